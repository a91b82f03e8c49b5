#include "catalogue/catalogue_worker.h"

#include "webclient/service_post.h"

namespace talvesso {

TCatalogueWorker::TCatalogueWorker(TCatalogueRunJob job, std::function<void()> onEnded)
    : Job_(std::move(job)), OnEnded_(std::move(onEnded)) {}

TCatalogueWorker::~TCatalogueWorker() {
  if (Thread_.joinable()) {
    RequestStop();
    Thread_.join();
  }
}

void TCatalogueWorker::Start() {
  Thread_ = std::thread([this] { Body(); });
}

void TCatalogueWorker::Body() {
  Outcome_ = BuildAndUploadCatalogue(Job_, Control_);  // never throws
  Ended_.store(true);
  if (OnEnded_) {
    try {
      OnEnded_();
    } catch (...) {
      // the caller's notification must not take the process down
    }
  }
}

TFolderUpdateOutcome TCatalogueWorker::Wait() {
  if (Thread_.joinable()) Thread_.join();
  return Outcome_;
}

void TCatalogueWorker::RequestStop() {
  Control_.StopRequested.store(true);
  // Cuts off an upload under way; the run itself checks the flag around the upload, so a
  // stop that comes just before the request starts is not lost either.
  if (Job_.Client) Job_.Client->Cancel();
}

}  // namespace talvesso
