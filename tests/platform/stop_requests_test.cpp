// The system's requests to end on Windows: a console's close, the member's logoff and the
// shutdown hold the system's thread until the program has ended in order (bounded); Ctrl+C
// and Ctrl+Break only ask. The console's own handler routine plays the events.
#include <gtest/gtest.h>

#include <windows.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/signals.h"

namespace talvesso::platform {
namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// The routine the system runs on a new thread of the process for a console event: it calls
// the registered handlers as for a real event.
using TCtrlRoutine = DWORD(WINAPI*)(void*);
TCtrlRoutine ConsoleRoutine() {
  return reinterpret_cast<TCtrlRoutine>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CtrlRoutine")));
}

// A program on its loop thread: on the request it "ends" in `endTakes`, then lets the
// requests object go, as the agent does when its end is done.
class TProgram {
 public:
  explicit TProgram(std::chrono::milliseconds endTakes, bool ends = true)
      : Requests(std::make_unique<TStopRequests>(Loop)), Timer(Loop) {
    Requests->AsyncWait([this, endTakes, ends](const std::string& name) {
      Name = name;
      if (!ends) return;
      Timer.expires_after(endTakes);
      Timer.async_wait([this](const std::error_code&) {
        Ended = true;
        Requests.reset();
      });
    });
    Thread = std::thread([this] { Loop.run(); });
  }
  ~TProgram() {
    Guard.reset();
    asio::post(Loop, [this] { Requests.reset(); });
    Thread.join();
  }

  asio::io_context Loop;
  asio::executor_work_guard<asio::io_context::executor_type> Guard{Loop.get_executor()};
  std::unique_ptr<TStopRequests> Requests;
  asio::steady_timer Timer;
  std::atomic<bool> Ended{false};
  std::string Name;  // written on the loop before Ended
  std::thread Thread;
};

struct TEventCase {
  DWORD Event;
  const char* Name;
  bool Held;
};

TEST(StopRequestsWindows, SessionEndsAreHeldUntilTheProgramHasEnded) {
  const TCtrlRoutine routine = ConsoleRoutine();
  if (!routine) GTEST_SKIP() << "kernel32 exports no CtrlRoutine here";
  const TEventCase cases[] = {
      {CTRL_CLOSE_EVENT, "CTRL_CLOSE_EVENT", true},
      {CTRL_LOGOFF_EVENT, "CTRL_LOGOFF_EVENT", true},
      {CTRL_SHUTDOWN_EVENT, "CTRL_SHUTDOWN_EVENT", true},
      {CTRL_C_EVENT, "CTRL_C_EVENT", false},
      {CTRL_BREAK_EVENT, "CTRL_BREAK_EVENT", false},
  };
  for (const TEventCase& c : cases) {
    SCOPED_TRACE(c.Name);
    bool ended = false;
    std::chrono::milliseconds took{};
    {
      TProgram program(800ms);
      const auto start = TClock::now();
      // On a thread of its own, as the system runs it.
      std::thread console([&] { routine(reinterpret_cast<void*>(static_cast<uintptr_t>(c.Event))); });
      console.join();
      took = std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start);
      ended = program.Ended;
      // Whatever returned first, the end comes (and the name was taken before it).
      for (int i = 0; i < 300 && !program.Ended; ++i) std::this_thread::sleep_for(10ms);
      ASSERT_TRUE(program.Ended);
      EXPECT_EQ(program.Name, c.Name);
    }
    if (c.Held) {
      EXPECT_TRUE(ended) << "the console's thread returned before the program had ended";
      // Released by the end itself, not by the bound.
      EXPECT_LT(took, std::chrono::milliseconds(kStopHoldMs - 1000)) << took.count() << " ms";
    } else {
      EXPECT_FALSE(ended) << "Ctrl+C only asks; the console's thread is not held";
    }
  }
}

TEST(StopRequestsWindows, HoldEndsAtTheBoundWhenTheEndNeverComes) {
  const TCtrlRoutine routine = ConsoleRoutine();
  if (!routine) GTEST_SKIP() << "kernel32 exports no CtrlRoutine here";
  TProgram program(0ms, /*ends=*/false);
  const auto start = TClock::now();
  std::thread console([&] { routine(reinterpret_cast<void*>(uintptr_t{CTRL_CLOSE_EVENT})); });
  console.join();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start);
  EXPECT_GE(took, std::chrono::milliseconds(kStopHoldMs - 100));
  // The system ends the process about 5 s after the event; the hold must end before.
  EXPECT_LT(took, std::chrono::milliseconds(kStopHoldMs + 900));
}

TEST(StopRequestsWindows, ARequestBeforeTheWaitIsKept) {
  asio::io_context loop;
  TStopRequests requests(loop);
  ASSERT_TRUE(RequestStop("WM_ENDSESSION", false));
  std::string name;
  requests.AsyncWait([&](const std::string& got) { name = got; });
  loop.run_for(2s);
  EXPECT_EQ(name, "WM_ENDSESSION");
}

TEST(StopRequestsWindows, OnlyTheFirstRequestIsDelivered) {
  asio::io_context loop;
  TStopRequests requests(loop);
  int calls = 0;
  requests.AsyncWait([&](const std::string&) { ++calls; });
  ASSERT_TRUE(RequestStop("CTRL_C_EVENT", false));
  ASSERT_TRUE(RequestStop("CTRL_CLOSE_EVENT", false));
  loop.run_for(500ms);
  EXPECT_EQ(calls, 1);
}

TEST(StopRequestsWindows, NothingWaitsAfterTheObjectWent) {
  {
    asio::io_context loop;
    TStopRequests requests(loop);
  }
  const auto start = TClock::now();
  EXPECT_FALSE(RequestStop("CTRL_CLOSE_EVENT", true));
  EXPECT_LT(TClock::now() - start, 1s) << "nothing to wait for";
}

}  // namespace
}  // namespace talvesso::platform
