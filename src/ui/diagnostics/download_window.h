// The installer download window and the self-update it serves.
#pragma once

#include <QDialog>
#include <QPointer>
#include <string>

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

// The desktop program's self-update: the download window over the flow. The main window
// hides while the window shows and comes back when it goes.
class TDesktopSelfUpdate : public TSelfUpdate, private TSelfUpdateView {
 public:
  TDesktopSelfUpdate(TExecutor& executor, QWidget* mainWindow, std::string baseUrl,
                     std::string programFolder);
  ~TDesktopSelfUpdate() override;

  void Offer(int32_t newest, std::function<void(bool installerStarted)> done) override {
    Flow_.RunSelfUpdate(newest, std::move(done));
  }

 private:
  void OpenDownload() override;
  void ShowProgress(const TDownloadProgressView& view) override;
  void CloseDownload() override;

  QPointer<QWidget> Main_;
  TBackendInstaller Installer_;
  QPointer<TDownloadWindow> Window_;  // while downloading
  TSelfUpdateFlow Flow_;
};

}  // namespace talvesso
