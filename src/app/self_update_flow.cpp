#include "app/self_update_flow.h"

#include <memory>
#include <utility>

#include "diagnostics/download_progress.h"
#include "diagnostics/installer_launch.h"

namespace talvesso {

TDownloadResult TBackendInstaller::Download(int32_t build,
                                            const TDownloadProgressHandler& onProgress) {
  return DownloadInstaller(BaseUrl_, ProgramFolder_, build, onProgress);
}

bool TBackendInstaller::Start() { return StartInstaller(InstallerPath(ProgramFolder_)); }

void TSelfUpdateFlow::RunSelfUpdate(int32_t newest, std::function<void(bool)> done) {
  if (Running_) {
    if (done) done(false);
    return;
  }
  Running_ = true;
  View_.OpenDownload();

  // Reports arrive on the downloading thread; the window is shown on the loop. Only the
  // executor and the guarded step cross over: the flow may be gone by then.
  TExecutor& executor = Executor_;
  auto showProgress = Alive_.Guard<TDownloadProgressView>(
      [this](TDownloadProgressView view) { View_.ShowProgress(view); });
  auto callback = std::make_shared<TDownloadProgressRelay>(
      [&executor, showProgress](const TDownloadProgressView& view) {
        executor.Post([showProgress, view] { showProgress(view); });
      });
  auto result = std::make_shared<TDownloadResult>();  // not Ok unless the download says so
  TInstaller& installer = Installer_;
  Executor_.RunBlocking(
      [&installer, callback, result, newest] {
        *result = installer.Download(newest, [callback](int64_t progress, int64_t total) {
          callback->OnProgress(progress, total);
        });
      },
      Alive_.Guard<>([this, result, done = std::move(done)] {
        View_.CloseDownload();
        // A failed download is not told: the start-up goes on.
        const bool started = result->Ok && Installer_.Start();
        Running_ = false;
        if (done) done(started);
      }));
}

}  // namespace talvesso
