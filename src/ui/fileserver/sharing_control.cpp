#include "ui/fileserver/sharing_control.h"

#include <QElapsedTimer>
#include <QTimer>
#include <cstdlib>

#include "ui/catalogue/frupdatefolder.h"
#include "catalogue/update_texts.h"
#include "ui/common/event_loop_wait.h"
#include "common/prompts.h"
#include "common/tick.h"
#include "diagnostics/TCPChk.h"
#include "app/sharing_session.h"
#include "ui/common/qt_executor.h"
#include "fileserver/check_port.h"
#include "fileserver/prSvrModule.h"
#include "fileserver/sharing_texts.h"
#include "ui/fileserver/transfer_list_model.h"
#include "ui/fileserver/transfer_panel.h"
#include "ui/shell/app_state.h"
#include "webclient/service_api.h"

namespace talvesso {

namespace {

bool IsBlank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

uint32_t ShareTickMs() {
  const char* knob = std::getenv(kShareTickEnv);
  if (!knob || !*knob) return kShareTickMs;
  char* end = nullptr;
  const long value = std::strtol(knob, &end, 10);
  return (*end == '\0' && value >= 10 && value <= static_cast<long>(kShareTickMs))
             ? static_cast<uint32_t>(value)
             : kShareTickMs;
}

}  // namespace

std::string ShareClockText(int32_t seconds) {
  const int32_t h = seconds / 3600;
  const int32_t m = (seconds % 3600) / 60;
  const int32_t s = seconds % 60;
  std::string text;
  if (h > 0) text += std::to_string(h) + "시간 ";
  if (m > 0) text += std::to_string(m) + "분 ";
  return text + std::to_string(s) + "초";
}

TSharingControl::TSharingControl(TAppState& state, TPrompts& prompts, TSharingView& view,
                                 TSvrModule& module, TTCPChk& check,
                                 TFolderUpdateCommand& folderUpdate, TTransferPanel& panel,
                                 QObject* parent)
    : QObject(parent),
      State_(state),
      Prompts_(prompts),
      View_(view),
      Module_(module),
      Check_(check),
      FolderUpdate_(folderUpdate),
      Panel_(panel),
      Backend_(state.BaseUrl),
      Server_(module),
      Executor_(std::make_unique<TQtExecutor>()) {
  Timers_ = std::make_unique<TShareTimers>(
      TShareTimers::TServices{Clock_, *Executor_, State_.Settings, State_, Backend_, Server_,
                              *this, *this},
      ShareTickMs());
  Timers_->OnHeartbeat = [this](int32_t bps) { emit heartbeatSent(bps); };
  tmrShare = static_cast<TQtTimer&>(Timers_->ShareTimer()).Native();
  tmrShare->setObjectName(QStringLiteral("tmrShare"));
  Chk_Timer = static_cast<TQtTimer&>(Timers_->CheckTimer()).Native();
  Chk_Timer->setObjectName(QStringLiteral("Chk_Timer"));

  // The folder update's question about running transfers looks at the same rows.
  FolderUpdate_.ActiveTransferCount = [this] { return Server_.ActiveTransferCount(); };
}

TSharingControl::~TSharingControl() {
  FolderUpdate_.ActiveTransferCount = nullptr;
  // Timers_, then Executor_ (it waits for the reports still under way) go first.
}

void TSharingControl::btnSvrStartClick() {
  if (Busy_) return;  // the button is disabled meanwhile; the start-up may still call
  Busy_ = true;
  State_.CommandRunning = true;
  View_.SetSharingBusy(true);

  if (Module_.Listening() || RunPreCheck()) {
    View_.ShowTransferPanel();
    ToggleSharing();
    if (Module_.Listening()) {
      State_.ShareStarted = true;
      State_.ShareStartTime = Clock_.NowMs();
    } else {
      State_.ShareStarted = false;
    }
  }

  Busy_ = false;
  State_.CommandRunning = false;
  View_.SetSharingBusy(false);
  emit commandFinished();
}

bool TSharingControl::RunPreCheck() {
  const std::string portText = std::to_string(State_.Settings.Snapshot().Port);
  // The check blocks for a few seconds; the window stays alive meanwhile.
  const TNetworkCheckOutcome outcome =
      AwaitInEventLoop([this, &portText] { return Check_.RunNetworkCheck(portText); });
  for (const std::string& error : outcome.SocketErrors) {
    Prompts_.ShowMessage(TMessageKind::Error, sharing_text::kCheckCaption, error);
  }
  if (!outcome.Finished) {
    // The port could not be opened for listening: another program holds it.
    Prompts_.ShowMessage(TMessageKind::Error, sharing_text::kCheckCaption,
                         outcome.PortUnavailable
                             ? PortUnavailableText(State_.Settings.Snapshot().Port, outcome.Error)
                             : outcome.Error);
    return false;
  }
  const TNetworkCheckResults results = Check_.Results();
  if (results.SpeedRounds < results.SpeedTarget) {
    Prompts_.ShowMessage(TMessageKind::Information, sharing_text::kCaption,
                         sharing_text::kLineTooSlow);
    return false;
  }
  if (results.PortTestResult > 0) {
    Prompts_.ShowMessage(TMessageKind::Information, sharing_text::kCaption,
                         portText + sharing_text::kCheckPortSuffix);
    return false;
  }
  if (!results.PublicReachable) {
    Prompts_.ShowMessage(TMessageKind::Information, sharing_text::kCaption,
                         sharing_text::kUnreachable);
    return false;
  }
  return true;
}

void TSharingControl::ToggleSharing() {
  const TServerConfig config = State_.Settings.Snapshot();
  if (IsBlank(config.Name) || config.Port < 1) {
    Prompts_.ShowNotice(kNoticeInfo, sharing_text::kNameOrPortMissing, "");
    View_.EditServerSettings();
    return;  // sharing does not start from here
  }
  if (Module_.Listening()) {
    StopSharing();
  } else {
    StartSharing();
  }
  View_.UpdateSessionView();
}

void TSharingControl::StopSharing() {
  ConfirmServerStop();
  if (Module_.Listening()) return;  // declined, or the listener did not stop
  const TServerConfig config = State_.Settings.Snapshot();
  // A plain GET whose answer nobody reads; it does not hold the window.
  Executor_->RunBlocking(
      [this, pno = config.UserPNo, port = config.Port] { Backend_.SetServerStatusOff(pno, port); },
      [] {});
  Timers_->StopShareTimer();
}

void TSharingControl::StartSharing() {
  Panel_.ClearRows();
  Module_.ClearSessions();

  const int result = FolderUpdate_.RunFolderUpdate();
  if (result != kUpdateAccepted) {
    Prompts_.ShowNotice(kNoticeError, std::string(UpdateFailureText(result)), "");
    return;
  }

  const int32_t port = State_.Settings.Snapshot().Port;
  std::string error;
  const int32_t checked = TSvrModule::CheckPort(port, &error);
  if (checked < 0) {
    Prompts_.ShowMessage(TMessageKind::Error, sharing_text::kStartTitle, error);
    return;
  }
  if (checked != port) {
    State_.Settings.Update([checked](TServerConfig& c) { c.Port = checked; });
    Prompts_.ShowNotice(kNoticeInfo, sharing_text::kPortMoved, "");
  }

  UpdateSharedRoots();
  StartServer();
  if (!Module_.Listening()) return;

  const std::string baseUrl = State_.BaseUrl;
  AwaitInEventLoop([&baseUrl, this] {
    TServiceApi(baseUrl).QueryCost([this](const TCostValues& cost) {
      State_.Settings.Update([&cost](TServerConfig& c) {
        c.CostValue1 = cost.CostValue1;
        c.CostValue2 = cost.CostValue2;
      });
    });
  });
  const TServerConfig config = State_.Settings.Snapshot();
  AwaitInEventLoop([&baseUrl, &config] {
    TServiceApi(baseUrl).SetServerStatusOn(config.UserPNo, config.Port, config.Name);
  });
  Timers_->StartShareTimer();
}

void TSharingControl::StartServer() {
  const TServerConfig config = State_.Settings.Snapshot();
  const int32_t result = Module_.StartListener(config.Port, config.MaxConn);
  if (result != kListenStarted && !Module_.Listening()) {
    Prompts_.ShowNotice(sharing_text::kStartTitle, sharing_text::kStartFailed,
                        sharing_text::kStartFailedHint);
  } else {
    Prompts_.ShowNotice(sharing_text::kStartTitle, sharing_text::kStarted, "");
  }
}

void TSharingControl::ConfirmServerStop() {
  if (!Module_.Listening()) return;
  if (!Prompts_.AskYesNo(TMessageKind::Information, sharing_text::kCaption,
                         sharing_text::kAskStop)) {
    return;
  }
  if (Module_.StopListener()) {
    Prompts_.ShowNotice(sharing_text::kStopTitle, sharing_text::kStopped, "");
  } else {
    Prompts_.ShowNotice(sharing_text::kStopTitle, sharing_text::kStopFailed, "");
  }
}

void TSharingControl::EndForSystem(std::function<void()> ended) {
  Timers_->StopAll();
  if (!Module_.Listening()) {
    ended();
    return;
  }
  Module_.StopListener();
  State_.ShareStarted = false;
  const TServerConfig config = State_.Settings.Snapshot();
  Executor_->RunBlocking(
      [this, pno = config.UserPNo, port = config.Port] { Backend_.SetServerStatusOff(pno, port); },
      [] {});
  auto* poll = new QTimer(this);
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  connect(poll, &QTimer::timeout, this, [this, poll, clock, ended = std::move(ended)] {
    if (Executor_->Pending() > 0 && clock->elapsed() < kStatusReportGraceMs) return;
    poll->stop();
    poll->deleteLater();
    ended();
  });
  poll->start(20);
}

void TSharingControl::ShowShareClock(int32_t seconds) {
  View_.ShowShareClock(sharing_text::kShareClockPrefix + ShareClockText(seconds));
}

void TSharingControl::ShowPoints() { View_.ShowPoints(); }

int TSharingControl::TransferRowCount() const { return Panel_.RowCount(); }

void TSharingControl::ClearFinishedTransfers() { Panel_.btnRefreshClick(); }

bool TSharingControl::Running() const { return FolderUpdate_.Running(); }

void TSharingControl::RunQuiet(std::function<void()> done) {
  FolderUpdate_.Run(/*quiet=*/true);
  done();
}

void TSharingControl::UpdateSharedRoots() {
  std::vector<std::string> roots;
  for (const TShareFolderNodeData& folder : State_.FolderList) {
    if (folder.Use == 1) roots.push_back(folder.Path);
  }
  Module_.SetSharedRoots(std::move(roots));
}

}  // namespace talvesso
