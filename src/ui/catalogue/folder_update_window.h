// The folder update's progress window: the view of the application's TFolderUpdateFlow. Its
// stop button asks the flow to stop (stopRequested, wired where the program is assembled).
#pragma once

#include <QDialog>
#include <cstdint>

#include "app/folder_update_flow.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace talvesso {

class TFileCopyAnimation;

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

}  // namespace talvesso
