// The agent's loop: blocking work runs off the loop and continues on it, a destroyed executor
// waits for its workers and drops their continuations, and the repeating timers keep ticking
// until stopped, also when a tick stops or destroys its own timer.
#include <gtest/gtest.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "agent/asio_clock.h"
#include "agent/asio_executor.h"

using namespace std::chrono_literals;

namespace talvesso {
namespace {

// Runs the loop until `done` holds or a generous limit passes (the machine may be loaded).
template <typename Predicate>
bool RunUntil(asio::io_context& loop, Predicate done, std::chrono::seconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  auto guard = asio::make_work_guard(loop);
  while (!done() && std::chrono::steady_clock::now() < end) {
    loop.restart();
    loop.run_for(10ms);
  }
  return done();
}

TEST(AsioExecutor, WorkRunsOnAWorkerAndContinuesOnTheLoop) {
  asio::io_context loop;
  TAsioExecutor executor(loop);
  const auto loopThread = std::this_thread::get_id();
  std::thread::id workThread;
  std::thread::id thenThread;
  int continued = 0;
  executor.RunBlocking([&] { workThread = std::this_thread::get_id(); },
                       [&] {
                         thenThread = std::this_thread::get_id();
                         ++continued;
                       });
  // Work that throws still continues: the flow goes on as after an unanswered call.
  executor.RunBlocking([] { throw std::runtime_error("no answer"); }, [&] { ++continued; });
  ASSERT_TRUE(RunUntil(loop, [&] { return continued == 2; }));
  EXPECT_NE(workThread, loopThread);
  EXPECT_EQ(thenThread, loopThread);
  EXPECT_TRUE(RunUntil(loop, [&] { return executor.Pending() == 0; }));

  // Post is safe from any thread and runs the task on the loop.
  std::thread::id postedThread;
  std::thread([&] { executor.Post([&] { postedThread = std::this_thread::get_id(); }); }).join();
  ASSERT_TRUE(RunUntil(loop, [&] { return postedThread != std::thread::id(); }));
  EXPECT_EQ(postedThread, loopThread);
}

TEST(AsioExecutor, DestructionWaitsForWorkersAndDropsTheirContinuations) {
  asio::io_context loop;
  std::atomic<bool> workEnded = false;
  bool continued = false;
  bool posted = false;
  {
    TAsioExecutor executor(loop);
    executor.RunBlocking(
        [&] {
          std::this_thread::sleep_for(300ms);
          workEnded = true;
        },
        [&] { continued = true; });
    executor.Post([&] { posted = true; });
    EXPECT_EQ(executor.Pending(), 1);
  }
  EXPECT_TRUE(workEnded);  // joined, not abandoned
  loop.run();              // what was queued before the executor went
  EXPECT_FALSE(continued);
  EXPECT_FALSE(posted);
}

TEST(AsioClock, TimerRepeatsUntilStoppedAndRestarts) {
  asio::io_context loop;
  TAsioClock clock(loop);
  int ticks = 0;
  std::unique_ptr<TTimer> timer;
  timer = clock.NewTimer([&] {
    if (++ticks == 3) timer->Stop();  // a tick may stop its own timer
  });
  EXPECT_FALSE(timer->Active());
  const uint32_t started = clock.NowMs();
  timer->Start(20);
  EXPECT_TRUE(timer->Active());
  ASSERT_TRUE(RunUntil(loop, [&] { return ticks == 3; }));
  EXPECT_FALSE(timer->Active());
  EXPECT_GE(clock.NowMs() - started, 3u * 20u);
  // Stopped means stopped: no tick comes in a time worth many intervals.
  loop.restart();
  loop.run_for(200ms);
  EXPECT_EQ(ticks, 3);

  timer->Start(20);
  ASSERT_TRUE(RunUntil(loop, [&] { return ticks == 4; }));
  // A restart before the interval is over starts the interval again.
  timer->Start(60'000);
  loop.restart();
  loop.run_for(200ms);
  EXPECT_EQ(ticks, 4);
  EXPECT_TRUE(timer->Active());
}

TEST(AsioClock, TickMayDestroyItsOwnTimer) {
  asio::io_context loop;
  TAsioClock clock(loop);
  int ticks = 0;
  std::unique_ptr<TTimer> timer;
  timer = clock.NewTimer([&] {
    ++ticks;
    timer.reset();
  });
  timer->Start(10);
  ASSERT_TRUE(RunUntil(loop, [&] { return ticks == 1; }));
  loop.restart();
  loop.run_for(100ms);
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(timer, nullptr);
}

}  // namespace
}  // namespace talvesso
