// How the application layer runs: every step of a flow runs on one loop, and blocking work (a
// backend request, the folder walk and upload, the network check, a download) runs on a worker
// whose continuation comes back to that loop. No step ever waits inside a nested loop. The
// desktop program implements this on the Qt event loop, the agent on Asio, tests by hand.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace talvesso {

class TExecutor {
 public:
  virtual ~TExecutor() = default;
  // Runs `task` on the loop, after the step that posts it. Safe from any thread (a worker
  // hands its reports to the loop this way); tasks posted from one thread run in the order
  // they were posted. The desktop program's executor queues them as events to one object,
  // which Qt delivers in order; the agent's must keep that order too.
  virtual void Post(std::function<void()> task) = 0;
  // Runs `work` on a worker, then `then` on the loop. A `work` that throws counts as done.
  // Implementations wait for the workers still under way when they go, and drop their
  // continuations.
  virtual void RunBlocking(std::function<void()> work, std::function<void()> then) = 0;
};

// Runs `work` on a worker and hands its result to `then` on the loop (not called when `work`
// threw).
template <typename T>
void RunThen(TExecutor& executor, std::function<T()> work, std::function<void(T)> then) {
  auto result = std::make_shared<std::optional<T>>();
  executor.RunBlocking([result, work = std::move(work)] { result->emplace(work()); },
                       [result, then = std::move(then)] {
                         if (result->has_value()) then(std::move(**result));
                       });
}

// A flow's continuations may come back after the flow is gone (its owner was destroyed while
// a request ran); each flow holds one of these and its continuations check it.
class TAliveToken {
 public:
  TAliveToken() : Alive_(std::make_shared<bool>(true)) {}
  ~TAliveToken() { *Alive_ = false; }
  TAliveToken(const TAliveToken&) = delete;
  TAliveToken& operator=(const TAliveToken&) = delete;

  // Wraps `step` so that it does nothing once the owner is gone.
  template <typename... Args>
  std::function<void(Args...)> Guard(
      std::type_identity_t<std::function<void(Args...)>> step) const {
    return [alive = Alive_, step = std::move(step)](Args... args) {
      if (*alive) step(std::forward<Args>(args)...);
    };
  }

 private:
  std::shared_ptr<bool> Alive_;
};

}  // namespace talvesso
