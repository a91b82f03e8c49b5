// The self-update: the installer of the newer build is downloaded on a worker while the
// download window shows the progress (the main window hidden meanwhile), then started.
// A failed download is not told; the start-up goes on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/executor.h"
#include "app/self_update.h"
#include "diagnostics/installer_download.h"

namespace talvesso {

struct TDownloadProgressView;

// The download window. Open before the download, Close after it, whatever its outcome.
class TSelfUpdateView {
 public:
  virtual ~TSelfUpdateView() = default;
  // The download window shows; the main window hides.
  virtual void OpenDownload() = 0;
  virtual void ShowProgress(const TDownloadProgressView& view) = 0;
  // The download window goes; the main window shows again.
  virtual void CloseDownload() = 0;
};

// Where the installer comes from and how it starts.
class TInstaller {
 public:
  virtual ~TInstaller() = default;
  // Blocks; `onProgress` runs on the calling (worker) thread.
  virtual TDownloadResult Download(int32_t build, const TDownloadProgressHandler& onProgress) = 0;
  // true when the start was attempted.
  virtual bool Start() = 0;
};

// The installer of the backend at `baseUrl`, kept as "server_setup.exe" in the program folder.
class TBackendInstaller : public TInstaller {
 public:
  TBackendInstaller(std::string baseUrl, std::string programFolder)
      : BaseUrl_(std::move(baseUrl)), ProgramFolder_(std::move(programFolder)) {}
  TDownloadResult Download(int32_t build, const TDownloadProgressHandler& onProgress) override;
  bool Start() override;

 private:
  const std::string BaseUrl_;
  const std::string ProgramFolder_;
};

class TSelfUpdateFlow : public TSelfUpdate {
 public:
  TSelfUpdateFlow(TExecutor& executor, TInstaller& installer, TSelfUpdateView& view)
      : Executor_(executor), Installer_(installer), View_(view) {}

  // Downloads and starts the installer of `newest`; a second run while one is under way ends
  // at once with false.
  void RunSelfUpdate(int32_t newest, std::function<void(bool installerStarted)> done);
  void Offer(int32_t newest, std::function<void(bool installerStarted)> done) override {
    RunSelfUpdate(newest, std::move(done));
  }
  bool Running() const { return Running_; }

 private:
  TExecutor& Executor_;
  TInstaller& Installer_;
  TSelfUpdateView& View_;
  bool Running_ = false;
  TAliveToken Alive_;
};

}  // namespace talvesso
