#include "platform/signals.h"

#include <windows.h>

#include <asio/post.hpp>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace talvesso::platform {

void IgnoreBrokenPipe() {}  // Windows sockets report a vanished peer as an error already

void BlockBrokenPipeOnThisThread() {}

namespace {

// The console handler runs on a thread of its own; it reaches the waiting object through this.
std::mutex gMutex;
std::condition_variable gEnded;
TStopRequests* gWaiting = nullptr;
std::function<void(const std::string&)> gHandler;
asio::io_context* gLoop = nullptr;
std::string gPendingName;  // a request that came before the wait began
bool gObjectGone = true;

const char* EventName(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      return "CTRL_C_EVENT";
    case CTRL_BREAK_EVENT:
      return "CTRL_BREAK_EVENT";
    case CTRL_CLOSE_EVENT:
      return "CTRL_CLOSE_EVENT";
    case CTRL_LOGOFF_EVENT:
      return "CTRL_LOGOFF_EVENT";
    case CTRL_SHUTDOWN_EVENT:
      return "CTRL_SHUTDOWN_EVENT";
    default:
      return "CTRL_EVENT";
  }
}

void Deliver(const std::string& name) {  // gMutex held
  if (!gHandler || !gLoop) {
    if (gPendingName.empty()) gPendingName = name;
    return;
  }
  auto handler = std::move(gHandler);
  gHandler = nullptr;
  asio::post(*gLoop, [handler = std::move(handler), name] { handler(name); });
}

bool Request(const std::string& name, bool hold) {
  std::unique_lock lock(gMutex);
  if (!gWaiting) return false;
  Deliver(name);
  if (hold) gEnded.wait_for(lock, std::chrono::milliseconds(kStopHoldMs), [] { return gObjectGone; });
  return true;
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  // After a close, logoff or shutdown event returns, the system ends the process: hold it
  // until the program has ended in order.
  const bool ends =
      event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
  return Request(EventName(event), ends) ? TRUE : FALSE;
}

}  // namespace

bool RequestStop(const std::string& name, bool hold) { return Request(name, hold); }

struct TStopRequests::TImpl {
  asio::io_context& Loop;
};

TStopRequests::TStopRequests(asio::io_context& loop) : Impl_(std::make_unique<TImpl>(TImpl{loop})) {
  {
    std::lock_guard lock(gMutex);
    gWaiting = this;
    gLoop = &loop;
    gObjectGone = false;
    gPendingName.clear();
  }
  SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);
}

TStopRequests::~TStopRequests() {
  {
    std::lock_guard lock(gMutex);
    gWaiting = nullptr;
    gLoop = nullptr;
    gHandler = nullptr;
    gObjectGone = true;
    gEnded.notify_all();
  }
  // Only after the release: the console's thread may hold its lock, that this call needs too,
  // while it waits in the handler for this very moment.
  SetConsoleCtrlHandler(&OnConsoleEvent, FALSE);
}

void TStopRequests::AsyncWait(std::function<void(const std::string& name)> handler) {
  std::lock_guard lock(gMutex);
  gHandler = std::move(handler);
  if (!gPendingName.empty()) {
    const std::string name = std::move(gPendingName);
    gPendingName.clear();
    Deliver(name);
  }
}

void TStopRequests::Cancel() {
  std::lock_guard lock(gMutex);
  gHandler = nullptr;
}

struct TReloadRequests::TImpl {};

TReloadRequests::TReloadRequests(asio::io_context&) : Impl_(std::make_unique<TImpl>()) {}

TReloadRequests::~TReloadRequests() = default;

// The service manager of Windows asks for no reload; the settings are read at the next start.
void TReloadRequests::OnEach(std::function<void()>) {}

}  // namespace talvesso::platform
