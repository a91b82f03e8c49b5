#include "app/folder_update_flow.h"

#include <string>
#include <utility>

#include "app/clock.h"
#include "app/prompts.h"
#include "app/sharing_session.h"
#include "catalogue/folder_update.h"
#include "app/folder_update_texts.h"
#include "catalogue/update_phase.h"
#include "store/server_config.h"
#include "webclient/service_api.h"

namespace talvesso {

namespace {

constexpr const char* kQuestionCaption = "확 인";

}  // namespace

// ---------------------------------------------------------------- the program's update

TCoreFolderUpdateWork::TCoreFolderUpdateWork(std::string programFolder, std::string baseUrl,
                                             TSharedHttpClient& client)
    : Api_(std::make_unique<TServiceApi>(std::move(baseUrl))),
      Update_(std::make_unique<TFolderUpdate>(std::move(programFolder), client, *Api_)) {}

TCoreFolderUpdateWork::~TCoreFolderUpdateWork() = default;

bool TCoreFolderUpdateWork::Start(const TFolderList& folders, int32_t userPNo,
                                  TFolderUpdateObserver* observer,
                                  std::function<void()> onEnded) {
  return Update_->StartFolderUpdate(folders, userPNo, observer, std::move(onEnded)) == 0;
}

TFolderUpdateOutcome TCoreFolderUpdateWork::Finish() { return Update_->FinishFolderUpdate(); }

void TCoreFolderUpdateWork::RequestStop() { Update_->RequestStop(); }

// ---------------------------------------------------------------- the flow

// Hands every report of the worker to the view on the loop. The loop runs the posted reports
// in order, and the run's end is posted after the last of them.
class TFolderUpdateFlow::TPostingObserver : public TFolderUpdateObserver {
 public:
  TPostingObserver(TExecutor& executor, TFolderUpdateView& view, const TAliveToken& alive)
      : Executor_(executor), View_(view), Alive_(alive) {}
  void OnPhase(TUpdatePhase phase) override {
    Post([this, phase] { View_.ShowPhase(phase); });
  }
  void OnScanProgress(const TScanProgress& progress) override {
    Post([this, progress] { View_.ShowScanProgress(progress); });
  }
  void OnUploadProgress(int64_t bytesMoved, int64_t fileSize) override {
    Post([this, bytesMoved, fileSize] { View_.ShowUploadProgress(bytesMoved, fileSize); });
  }

 private:
  void Post(std::function<void()> show) { Executor_.Post(Alive_.Guard<>(std::move(show))); }

  TExecutor& Executor_;
  TFolderUpdateView& View_;
  const TAliveToken& Alive_;
};

TFolderUpdateFlow::TFolderUpdateFlow(TServices services)
    : S_(std::move(services)),
      Observer_(std::make_unique<TPostingObserver>(S_.Executor, S_.View, Alive_)) {}

TFolderUpdateFlow::~TFolderUpdateFlow() {
  // A run still under way is stopped and waited for: its worker reports to Observer_. What it
  // posted to the loop finds this flow gone (Alive_) and does nothing.
  if (Waiting_) {
    S_.Work.RequestStop();
    S_.Work.Finish();
  }
}

void TFolderUpdateFlow::RequestStop() {
  if (Waiting_) S_.Work.RequestStop();
}

void TFolderUpdateFlow::RunQuiet(std::function<void()> done) {
  Run(/*quiet=*/true, [done = std::move(done)](TUpdateResult) {
    if (done) done();
  });
}

void TFolderUpdateFlow::Run(bool quiet, std::function<void(TUpdateResult)> done) {
  // The hourly refresh presses the button with AutoUpdating set, for the whole run.
  const bool autoUpdatingBefore = AutoUpdating_;
  if (quiet) AutoUpdating_ = true;
  auto finish = [this, quiet, autoUpdatingBefore, done = std::move(done)](TUpdateResult code) {
    if (quiet) AutoUpdating_ = autoUpdatingBefore;
    if (done) done(code);
  };
  auto update = [this, finish] {
    S_.Session.UpdateBegan(S_.Clock.NowMs());
    RunFolderUpdate([this, finish](TUpdateResult code) {
      if (code == TUpdateResult::Accepted) {
        if (!AutoUpdating_) S_.Prompts.ShowNotice(kNoticeInfo, std::string(kUpdateSucceeded), "");
      } else if (code != TUpdateResult::Refused) {  // a refusal's warning was shown
        S_.Prompts.ShowNotice(kNoticeError, std::string(UpdateFailureText(code)), "");
      }
      finish(code);
    });
  };
  auto askFolders = [this, update, finish] {
    if (S_.Session.ShareStarted()) {
      update();
      return;
    }
    S_.Prompts.Ask(TMessageKind::Information, kQuestionCaption, std::string(kAskUpdateFolders),
                   Alive_.Guard<bool>([update, finish](bool yes) {
                     yes ? update() : finish(TUpdateResult::Refused);
                   }));
  };
  const int active = S_.ActiveTransfers ? S_.ActiveTransfers() : 0;
  if (active > 0) {
    S_.Prompts.Ask(TMessageKind::Information, kQuestionCaption,
                   std::string(kAskUpdateWhileSending),
                   Alive_.Guard<bool>([askFolders, finish](bool yes) {
                     yes ? askFolders() : finish(TUpdateResult::Refused);
                   }));
    return;
  }
  askFolders();
}

void TFolderUpdateFlow::RunFolderUpdate(std::function<void(TUpdateResult)> done) {
  auto refuse = [this, &done] {
    S_.Prompts.ShowNotice(kNoticeWarning, std::string(kUpdateRunningLine1),
                          std::string(kUpdateRunningLine2));
    done(TUpdateResult::Refused);
  };
  if (Waiting_) {
    refuse();
    return;
  }
  Waiting_ = true;
  S_.View.BeginProgress(/*visible=*/!AutoUpdating_);
  // Runs on the worker after its last report: the end queues behind the reports.
  auto onEnded = [this, done] {
    S_.Executor.Post(Alive_.Guard<>([this, done] { Finish(done); }));
  };
  const int32_t userPNo = S_.Settings.Snapshot().UserPNo;
  if (!S_.Work.Start(S_.Folders, userPNo, Observer_.get(), std::move(onEnded))) {
    Waiting_ = false;
    S_.View.EndProgress();
    refuse();
  }
  // The window, the timers and the other commands keep working while the worker runs.
}

void TFolderUpdateFlow::Finish(const std::function<void(TUpdateResult)>& done) {
  const TFolderUpdateOutcome outcome = S_.Work.Finish();
  S_.View.EndProgress();
  Waiting_ = false;
  // The walk worked on a snapshot: sizes go into the folders that are still registered.
  if (ApplyMeasuredSizes(S_.Folders, outcome.MeasuredSizes) > 0) S_.View.FolderSizesChanged();
  done(outcome.UpdateResult);
}

}  // namespace talvesso
