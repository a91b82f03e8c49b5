// The installer download window and the self-update it serves.
#pragma once

#include <QDialog>
#include <QPointer>

#include "app/self_update_flow.h"

class QGroupBox;
class QLabel;
class QProgressBar;

namespace talvesso {

struct TDownloadProgressView;

// Made for each download and freed after it.
class TDownloadWindow : public QDialog {
  Q_OBJECT
 public:
  explicit TDownloadWindow(QWidget* parent = nullptr);

  // One progress report: the bar (a busy bar without an announced size) and the line.
  void ShowProgress(const TDownloadProgressView& view);

  QLabel* Image2;
  QGroupBox* GroupBox1;
  QProgressBar* Progress;
  QLabel* lblDownStatus;
};

// The desktop program's self-update as the member sees it: the download window while the
// application's self-update downloads the installer. The main window hides while the window
// shows and comes back when it goes.
class TDesktopSelfUpdate : public TSelfUpdateView {
 public:
  explicit TDesktopSelfUpdate(QWidget* mainWindow) : Main_(mainWindow) {}
  ~TDesktopSelfUpdate() override;

  void OpenDownload() override;
  void ShowProgress(const TDownloadProgressView& view) override;
  void CloseDownload() override;

 private:
  QPointer<QWidget> Main_;
  QPointer<TDownloadWindow> Window_;  // while downloading
};

}  // namespace talvesso
