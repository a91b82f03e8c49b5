#include "ui/fileserver/sharing_control.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QTimer>
#include <cstdlib>

#include "ui/catalogue/frupdatefolder.h"
#include "catalogue/update_texts.h"
#include "app/prompts.h"
#include "diagnostics/TCPChk.h"
#include "app/sharing_session.h"
#include "ui/common/qt_executor.h"
#include "fileserver/check_port.h"
#include "fileserver/prSvrModule.h"
#include "fileserver/sharing_texts.h"
#include "portmap/sharing_port_map.h"
#include "ui/fileserver/transfer_list_model.h"
#include "ui/fileserver/transfer_panel.h"
#include "ui/shell/app_state.h"
#include "ui/shell/server_program.h"

namespace talvesso {

namespace {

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
      NetworkCheck_(check),
      PortMap_(std::make_unique<TSharingPortMap>(
          QSettings(QSettings::NativeFormat, QSettings::UserScope, kRegistryKey)
              .fileName()
              .toStdString())),
      RouterPortMap_(std::make_unique<TRouterPortMap>(*PortMap_)),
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

  Command_ = std::make_unique<TSharingCommand>(TSharingCommand::TServices{
      Clock_, *Executor_, Prompts_, State_.Settings, State_, Backend_, Server_, NetworkCheck_,
      *this, *Timers_, *this, [this] {
        std::vector<std::string> roots;
        for (const TShareFolderNodeData& folder : State_.FolderList) {
          if (folder.Use == 1) roots.push_back(folder.Path);
        }
        return roots;
      },
      RouterPortMap_.get()});
  Command_->OnFinished = [this] { emit commandFinished(); };

  // The folder update's question about running transfers looks at the same rows.
  FolderUpdate_.ActiveTransferCount = [this] { return Server_.ActiveTransferCount(); };
}

TSharingControl::~TSharingControl() {
  FolderUpdate_.ActiveTransferCount = nullptr;
  // Timers_, then Executor_ (it waits for the reports still under way) go first.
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
  // The router's forwarding goes too, while the report is on its way (both are bounded).
  PortMap_->Close();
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
  FolderUpdate_.Run(/*quiet=*/true, [done](int) { done(); });
}

void TSharingControl::RunFolderUpdate(std::function<void(int)> done) {
  FolderUpdate_.RunFolderUpdate(std::move(done));
}

void TSharingControl::ShowTransferPanel() { View_.ShowTransferPanel(); }

void TSharingControl::UpdateSessionView() { View_.UpdateSessionView(); }

void TSharingControl::SetSharingBusy(bool busy) { View_.SetSharingBusy(busy); }

void TSharingControl::EditServerSettings(std::function<void()> closed) {
  View_.EditServerSettings(std::move(closed));
}

void TSharingControl::ClearTransferRows() { Panel_.ClearRows(); }

}  // namespace talvesso
