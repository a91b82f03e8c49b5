// Signals and console events: a write to a vanished peer fails instead of ending the program,
// and the program learns that the system asks it to end (SIGTERM/SIGINT on Linux; Ctrl+C,
// Ctrl+Break, closing the console, logoff and shutdown on Windows).
#pragma once

#include <asio/io_context.hpp>
#include <functional>
#include <memory>
#include <string>

namespace talvesso::platform {

// The whole process: a write to a closed connection reports an error (no SIGPIPE).
void IgnoreBrokenPipe();

// The calling thread only: the same, for a thread that must not depend on the process setting.
void BlockBrokenPipeOnThisThread();

// Waits on `loop` for the system's request to end; `handler` gets the request's name
// ("SIGTERM", "SIGINT", "CTRL_CLOSE_EVENT" ...) once, on the loop's thread. Taken at
// construction, so a request that arrives before the wait begins is not lost. On Windows a
// close, logoff or shutdown event is held (up to the system's limit) until this object goes,
// so the program can end in order.
class TStopRequests {
 public:
  explicit TStopRequests(asio::io_context& loop);
  ~TStopRequests();
  TStopRequests(const TStopRequests&) = delete;
  TStopRequests& operator=(const TStopRequests&) = delete;

  void AsyncWait(std::function<void(const std::string& name)> handler);
  // Stops waiting (the handler is not called).
  void Cancel();

 private:
  struct TImpl;
  std::unique_ptr<TImpl> Impl_;
};

// How long a close, logoff or shutdown request holds the system's thread for the program's end
// (the system itself waits about 5 s before it ends the process).
inline constexpr int kStopHoldMs = 4000;

// Hands the waiting TStopRequests the request `name` as the system's own would come, from any
// thread (the tray's session end; the tests play the console's events with it). With `hold`
// it returns only once the TStopRequests is gone or kStopHoldMs passed. false when nothing
// waits for a request; always false on Linux, where the requests are signals.
bool RequestStop(const std::string& name, bool hold);

// Waits on `loop` for the service manager's request to read the settings again (SIGHUP on
// Linux; Windows has no such request, so the handler is never called there). `handler` runs
// on the loop's thread for every request until the object goes.
class TReloadRequests {
 public:
  explicit TReloadRequests(asio::io_context& loop);
  ~TReloadRequests();
  TReloadRequests(const TReloadRequests&) = delete;
  TReloadRequests& operator=(const TReloadRequests&) = delete;

  void OnEach(std::function<void()> handler);

 private:
  struct TImpl;
  std::unique_ptr<TImpl> Impl_;
};

}  // namespace talvesso::platform
