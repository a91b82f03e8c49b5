/*
 * Checks the millisecond tick counter and the helper that moves a thread onto the SCHED_IDLE
 * scheduling policy. The policy is read back with pthread_getschedparam both inside the worker and
 * on the main thread, which shows the change applies to one thread only.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <thread>

#include "platform/thread_priority.h"
#include "common/tick.h"

namespace talvesso {
namespace {

TEST(TickCount32, CountsMillisecondsForward) {
  const uint32_t before = TickCount32();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const uint32_t elapsed = TickCount32() - before;  // modulo 2^32, as callers take it
  // The upper bound rejects a wrong unit or a backwards step, which the unsigned subtraction would
  // turn into a huge value.
  EXPECT_GE(elapsed, 30u);
  EXPECT_LT(elapsed, 60000u);
}

TEST(SetCurrentThreadIdlePriority, PutsOnlyTheCallingThreadOnTheIdlePolicy) {
  int workerPolicy = -1;
  bool lowered = false;
  std::thread worker([&] {
    lowered = platform::SetCurrentThreadIdlePriority();
    sched_param param{};
    pthread_getschedparam(pthread_self(), &workerPolicy, &param);
  });
  worker.join();
  ASSERT_TRUE(lowered);
  EXPECT_EQ(workerPolicy, SCHED_IDLE);

  int mainPolicy = -1;
  sched_param param{};
  pthread_getschedparam(pthread_self(), &mainPolicy, &param);
  EXPECT_NE(mainPolicy, SCHED_IDLE);
}

}  // namespace
}  // namespace talvesso
