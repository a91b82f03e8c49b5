// The folder update command (PressUpdateFolders) and the update that the start of sharing
// and the hourly quiet refresh run. The walk and the upload run on the update's own worker;
// its progress reports and its end come back to the loop in the order they were made, so the
// view has seen every report of a run before it is told the run ended. The folders are walked
// as a snapshot: the folder commands may change the list meanwhile, and the measured sizes go
// back into the records still registered.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/executor.h"
#include "app/folder_updates.h"
#include "catalogue/catalogue_run.h"
#include "catalogue/update_observer.h"
#include "store/share_folder.h"

namespace talvesso {

class TClock;
class TFolderUpdate;
class TPrompts;
class TServiceApi;
class TSettings;
class TSharedHttpClient;
class TSharingSession;

// One update on a worker: the program's TFolderUpdate, or a stand-in in tests.
class TFolderUpdateWork {
 public:
  virtual ~TFolderUpdateWork() = default;
  // Starts an update of a snapshot of `folders`; false (nothing started) when one exists.
  // `observer` hears the worker's reports on the worker; `onEnded` runs there after the last.
  virtual bool Start(const TFolderList& folders, int32_t userPNo,
                     TFolderUpdateObserver* observer, std::function<void()> onEnded) = 0;
  // Collects the ended update (waits for it if it still runs).
  virtual TFolderUpdateOutcome Finish() = 0;
  // The walk ends at its next entry; an upload under way is cut off. Any thread.
  virtual void RequestStop() = 0;
};

// The program's own update against the backend at `baseUrl`. Its destructor stops a running
// update and waits for its worker.
class TCoreFolderUpdateWork : public TFolderUpdateWork {
 public:
  TCoreFolderUpdateWork(std::string programFolder, std::string baseUrl,
                        TSharedHttpClient& client);
  ~TCoreFolderUpdateWork() override;
  bool Start(const TFolderList& folders, int32_t userPNo, TFolderUpdateObserver* observer,
             std::function<void()> onEnded) override;
  TFolderUpdateOutcome Finish() override;
  void RequestStop() override;

 private:
  std::unique_ptr<TServiceApi> Api_;
  std::unique_ptr<TFolderUpdate> Update_;
};

// What a run shows. The desktop program's progress window renders it (texts and colours are
// the window's); the agent writes it to its log.
class TFolderUpdateView {
 public:
  virtual ~TFolderUpdateView() = default;
  // A run begins: the progress starts afresh; not `visible` for the quiet refresh.
  virtual void BeginProgress(bool /*visible*/) {}
  virtual void ShowPhase(TUpdatePhase) {}
  virtual void ShowScanProgress(const TScanProgress&) {}
  virtual void ShowUploadProgress(int64_t /*bytesMoved*/, int64_t /*fileSize*/) {}
  // The run has ended, after its last report.
  virtual void EndProgress() {}
  // Measured sizes were written into the registered folders (the list shows them).
  virtual void FolderSizesChanged() {}
};

class TFolderUpdateFlow : public TFolderUpdates {
 public:
  struct TServices {
    TExecutor& Executor;
    TClock& Clock;
    TPrompts& Prompts;
    TSettings& Settings;      // the member's PNo
    TSharingSession& Session;  // ShareStarted, ShareStartTime
    TFolderList& Folders;     // the registered folders as last loaded
    TFolderUpdateWork& Work;
    TFolderUpdateView& View;
    // Transfers waiting or sending (the first question asks about them); none when empty.
    std::function<int()> ActiveTransfers;
  };
  explicit TFolderUpdateFlow(TServices services);
  // Stops a run still under way and waits for its worker.
  ~TFolderUpdateFlow() override;

  // The button's command: asks, runs, tells. Quiet is the hourly refresh: AutoUpdating holds
  // for the run, so there is no progress window and no success notice (a failure is still
  // told). Returns at once; `done` gets the result on the loop: 200 accepted, 300 failed,
  // 100 stopped, 0 no result, -1 refused (one runs already, or the member answered No).
  void Run(bool quiet, std::function<void(TUpdateResult)> done);
  void PressUpdateFolders() { Run(false, {}); }

  // RunFolderUpdate: one update without questions or outcome notices (the start of sharing):
  // the warning when one is already running (-1), the window unless AutoUpdating.
  void RunFolderUpdate(std::function<void(TUpdateResult)> done) override;
  // The hourly refresh: Run(quiet).
  void RunQuiet(std::function<void()> done) override;
  bool Running() const override { return Waiting_; }
  // The stop button.
  void RequestStop();
  // A quiet run is under way.
  bool AutoUpdating() const { return AutoUpdating_; }

 private:
  class TPostingObserver;
  void Finish(const std::function<void(TUpdateResult)>& done);

  TServices S_;
  std::unique_ptr<TPostingObserver> Observer_;
  bool Waiting_ = false;  // an update of this flow is under way
  bool AutoUpdating_ = false;
  TAliveToken Alive_;
};

}  // namespace talvesso
