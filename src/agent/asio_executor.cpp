#include "agent/asio_executor.h"

#include <asio/post.hpp>

namespace talvesso {

TAsioExecutor::TAsioExecutor(asio::io_context& loop)
    : Loop_(loop), Alive_(std::make_shared<std::atomic<bool>>(true)) {}

TAsioExecutor::~TAsioExecutor() {
  *Alive_ = false;
  std::list<TWorker> workers;
  {
    std::lock_guard lock(Mutex_);
    workers.swap(Workers_);
  }
  for (TWorker& worker : workers) {
    if (worker.Thread.joinable()) worker.Thread.join();
  }
}

void TAsioExecutor::Post(std::function<void()> task) {
  asio::post(Loop_, [alive = Alive_, task = std::move(task)] {
    if (*alive) task();
  });
}

void TAsioExecutor::RunBlocking(std::function<void()> work, std::function<void()> then) {
  JoinFinished();
  std::lock_guard lock(Mutex_);
  TWorker& worker = Workers_.emplace_back();
  TWorker* slot = &worker;
  // Started under the lock, so the thread cannot mark itself done before it is stored.
  worker.Thread = std::thread([this, slot, work = std::move(work), then = std::move(then)] {
    try {
      work();
    } catch (...) {
      // A call that fails is as good as unanswered; the flow goes on.
    }
    // `this` lives until every worker has been joined (the destructor joins them first).
    Post(then);
    std::lock_guard lock(Mutex_);
    slot->Done = true;
  });
}

int TAsioExecutor::Pending() const {
  std::lock_guard lock(Mutex_);
  int pending = 0;
  for (const TWorker& worker : Workers_) pending += worker.Done ? 0 : 1;
  return pending;
}

void TAsioExecutor::JoinFinished() {
  std::list<TWorker> finished;
  {
    std::lock_guard lock(Mutex_);
    for (auto it = Workers_.begin(); it != Workers_.end();) {
      auto next = std::next(it);
      if (it->Done) finished.splice(finished.end(), Workers_, it);
      it = next;
    }
  }
  for (TWorker& worker : finished) worker.Thread.join();
}

}  // namespace talvesso
