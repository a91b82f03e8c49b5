// The application layer's executor on an Asio event loop: tasks and continuations are posted
// to the loop; blocking work runs on threads of its own. The destructor waits for the work
// still under way (each request has the request layer's time limits) and drops the
// continuations that had not run yet.
#pragma once

#include <asio/io_context.hpp>
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "app/executor.h"

namespace talvesso {

class TAsioExecutor : public TExecutor {
 public:
  explicit TAsioExecutor(asio::io_context& loop);
  ~TAsioExecutor() override;
  TAsioExecutor(const TAsioExecutor&) = delete;
  TAsioExecutor& operator=(const TAsioExecutor&) = delete;

  // Safe from any thread.
  void Post(std::function<void()> task) override;
  void RunBlocking(std::function<void()> work, std::function<void()> then) override;
  // Blocking work started and not yet finished.
  int Pending() const;

 private:
  struct TWorker {
    std::thread Thread;
    bool Done = false;
  };
  void JoinFinished();

  asio::io_context& Loop_;
  // Cleared by the destructor; continuations still queued on the loop then do nothing.
  std::shared_ptr<std::atomic<bool>> Alive_;
  mutable std::mutex Mutex_;
  std::list<TWorker> Workers_;
};

}  // namespace talvesso
