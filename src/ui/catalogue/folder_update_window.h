// The folder update's progress window, and the folder update command joined to it on the
// desktop (the command itself is the application layer's TFolderUpdateFlow).
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/folder_update_flow.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace talvesso {

class TClock;
class TPrompts;
class TQtExecutor;
class TSettings;
class TSharedHttpClient;
class TFileCopyAnimation;
class TSharingSession;

// The progress window: shown (not modal, above other windows) while an update runs, unless
// the update is the quiet hourly refresh. It renders what the folder update flow hands it.
class TFolderUpdateWindow : public QDialog, public TFolderUpdateView {
  Q_OBJECT
 public:
  explicit TFolderUpdateWindow(QWidget* parent = nullptr);

  // Cleared when an update is created: the next showing resets the texts for the new run.
  bool Initialised = false;

  // What the run reports (on the UI thread).
  void BeginProgress(bool visible) override;
  void ShowPhase(TUpdatePhase phase) override;
  void ShowScanProgress(const TScanProgress& progress) override;
  void ShowUploadProgress(int64_t bytesMoved, int64_t fileSize) override;
  void EndProgress() override { hide(); }
  void FolderSizesChanged() override { emit folderSizesChanged(); }

  TFileCopyAnimation* Animate1;
  QLabel* lblName2;
  QLabel* lblName;
  QLabel* lblFileCnt;
  QLabel* lblFolderCnt;
  QLabel* lblTotalSize;
  QLabel* lblTime;
  QPushButton* btnAddFolder;  // "중 지"
  QProgressBar* Progress;

 signals:
  void stopRequested();
  // Measured folder sizes were written into the registered folders.
  void folderSizesChanged();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  int64_t UploadScale_ = 1;  // bytes per bar step when the file is larger than an int
};

// The folder update on the desktop: the flow with the program's own update, its progress
// posted through a Qt executor, and the window's stop button. `activeTransfers` counts the
// transfers waiting or sending (state 0 or 3). Objects handed in must outlive this one.
class TDesktopFolderUpdate {
 public:
  struct TParts {
    TClock& Clock;
    TPrompts& Prompts;
    TSettings& Settings;
    TSharingSession& Session;
    TFolderList& Folders;
    std::string ProgramFolder;  // ends with a separator
    std::string BaseUrl;
    TSharedHttpClient& HttpClient;
    TFolderUpdateWindow& Window;
    std::function<int()> ActiveTransfers;
  };
  explicit TDesktopFolderUpdate(TParts parts);
  ~TDesktopFolderUpdate();

  TFolderUpdateFlow& Flow() { return *Flow_; }
  TFolderUpdateWindow& Window() { return Window_; }

 private:
  TFolderUpdateWindow& Window_;
  // Destroyed in reverse: the flow waits for a run still under way, the work's worker is gone
  // before the executor its reports went through.
  std::unique_ptr<TQtExecutor> Executor_;
  std::unique_ptr<TCoreFolderUpdateWork> Work_;
  std::unique_ptr<TFolderUpdateFlow> Flow_;
  QMetaObject::Connection StopButton_;
};

}  // namespace talvesso
