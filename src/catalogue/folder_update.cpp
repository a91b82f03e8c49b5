/*
 * Keeps at most one catalogue worker at a time in Worker_, guarded by Mutex_. StartFolderUpdate
 * builds a job from a copy of the folders and starts a worker. FinishFolderUpdate waits for that
 * worker outside the lock and only then drops it, which lets a new start succeed. RunFolderUpdate
 * chains the two. RequestStop, Running and the destructor touch Worker_ only under the lock.
 */
#include "catalogue/folder_update.h"

namespace talvesso {

TFolderUpdate::TFolderUpdate(std::string programFolder, TSharedHttpClient& client, TServiceApi& api)
    : ProgramFolder_(std::move(programFolder)), Client_(client), Api_(api) {}

TFolderUpdate::~TFolderUpdate() {
  std::unique_ptr<TCatalogueWorker> thread;
  {
    // Moving the worker out under the lock empties Worker_ at once, so Running reports false while
    // the stop and join happen below.
    std::lock_guard lock(Mutex_);
    thread = std::move(Worker_);
  }
  thread.reset();  // stops and joins, outside the lock
}

int TFolderUpdate::StartFolderUpdate(const TFolderList& folders, int32_t userPNo,
                                     TFolderUpdateObserver* observer,
                                     std::function<void()> onEnded) {
  std::lock_guard lock(Mutex_);
  if (Worker_) return -1;  // the running update is not disturbed
  TCatalogueRunJob job;
  // The list is copied into the job, so the caller may change its own list while the worker runs.
  job.Folders = folders;
  job.ProgramFolder = ProgramFolder_;
  job.UserPNo = userPNo;
  // The job holds plain pointers to the members' referents, which is why the client and API must
  // outlive this object.
  job.Client = &Client_;
  job.Api = &Api_;
  job.Observer = observer;
  Worker_ = std::make_unique<TCatalogueWorker>(std::move(job), std::move(onEnded));
  Worker_->Start();
  return 0;
}

TFolderUpdateOutcome TFolderUpdate::FinishFolderUpdate() {
  TCatalogueWorker* thread = nullptr;
  {
    std::lock_guard lock(Mutex_);
    thread = Worker_.get();
  }
  // With no worker there is nothing to wait for; the caller gets a default-constructed outcome.
  if (!thread) return {};
  // Joined outside the lock, so RequestStop can reach the worker meanwhile. Only this
  // (controlling) thread discards the update, so the pointer stays valid.
  TFolderUpdateOutcome outcome = thread->Wait();
  // The worker is moved into a local so that its destructor runs after the lock is released, at
  // return.
  std::unique_ptr<TCatalogueWorker> discarded;
  {
    std::lock_guard lock(Mutex_);
    discarded = std::move(Worker_);
  }
  return outcome;
}

TUpdateResult TFolderUpdate::RunFolderUpdate(const TFolderList& folders, int32_t userPNo,
                                             TFolderUpdateObserver* observer,
                                             TFolderUpdateOutcome* outcome) {
  // No onEnded is passed, since this call collects the outcome itself.
  if (StartFolderUpdate(folders, userPNo, observer) == -1) return TUpdateResult::Refused;
  TFolderUpdateOutcome finished = FinishFolderUpdate();
  // The result is read before the outcome is moved into the caller's slot.
  const TUpdateResult result = finished.UpdateResult;
  if (outcome) *outcome = std::move(finished);
  return result;
}

void TFolderUpdate::RequestStop() {
  std::lock_guard lock(Mutex_);
  // Forwarding under the lock keeps FinishFolderUpdate from discarding the worker during the call.
  if (Worker_) Worker_->RequestStop();
}

bool TFolderUpdate::Running() const {
  std::lock_guard lock(Mutex_);
  return Worker_ != nullptr;
}

}  // namespace talvesso
