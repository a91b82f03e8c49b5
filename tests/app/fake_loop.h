// The application layer's loop by hand: a clock that only moves when a test advances it, its
// timers, and an executor whose blocking work waits until the test lets it run. So a test sees
// exactly what happens while a request is still out (a tick, a click) without any sleep.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "app/clock.h"
#include "app/executor.h"

namespace talvesso::test {

class TManualClock : public TClock {
 public:
  class TManualTimer : public TTimer {
   public:
    TManualTimer(TManualClock& clock, std::function<void()> tick)
        : Clock(clock), Tick(std::move(tick)) {}
    ~TManualTimer() override { std::erase(Clock.Timers, this); }
    void Start(uint32_t intervalMs) override {
      IntervalMs = intervalMs;
      Running = true;
      Elapsed = 0;
    }
    void Stop() override { Running = false; }
    bool Active() const override { return Running; }

    TManualClock& Clock;
    std::function<void()> Tick;
    uint32_t IntervalMs = 0;
    uint32_t Elapsed = 0;
    bool Running = false;
  };

  uint32_t NowMs() const override { return Now; }
  std::unique_ptr<TTimer> NewTimer(std::function<void()> tick) override {
    auto timer = std::make_unique<TManualTimer>(*this, std::move(tick));
    Timers.push_back(timer.get());
    return timer;
  }

  // Moves time on by `ms`, from one timer firing to the next: each running timer fires each
  // time its interval is full, in the order the timers were made.
  void Advance(uint32_t ms) {
    uint32_t left = ms;
    while (left > 0) {
      uint32_t step = left;
      for (const TManualTimer* timer : Timers) {
        if (timer->Running && timer->IntervalMs > 0)
          step = std::min(step, timer->IntervalMs - timer->Elapsed);
      }
      Now += step;
      left -= step;
      std::vector<TManualTimer*> due;
      for (TManualTimer* timer : Timers) {
        if (!timer->Running || timer->IntervalMs == 0) continue;
        timer->Elapsed += step;
        if (timer->Elapsed >= timer->IntervalMs) {
          timer->Elapsed = 0;
          due.push_back(timer);
        }
      }
      // A tick may stop, restart or destroy timers: each due one fires only while it still runs.
      for (TManualTimer* timer : due) {
        if (std::find(Timers.begin(), Timers.end(), timer) != Timers.end() && timer->Running)
          timer->Tick();
      }
    }
  }

  // The loop is held up for `ms` (a busy desktop): time passes without ticks, and each running
  // timer fires once when the loop is back; the ticks it missed are dropped, as a real loop
  // drops them.
  void Stall(uint32_t ms) {
    Now += ms;
    std::vector<TManualTimer*> due;
    for (TManualTimer* timer : Timers) {
      if (!timer->Running || timer->IntervalMs == 0) continue;
      timer->Elapsed = 0;
      due.push_back(timer);
    }
    for (TManualTimer* timer : due) {
      if (std::find(Timers.begin(), Timers.end(), timer) != Timers.end() && timer->Running)
        timer->Tick();
    }
  }

  uint32_t Now = 0;
  std::vector<TManualTimer*> Timers;  // each timer leaves the list when it goes
};

class TManualExecutor : public TExecutor {
 public:
  void Post(std::function<void()> task) override { Posted.push_back(std::move(task)); }
  void RunBlocking(std::function<void()> work, std::function<void()> then) override {
    Blocking.push_back({std::move(work), std::move(then)});
  }

  // Runs the oldest blocking work (here, on the test's thread) and queues its continuation.
  bool FinishOldestWork() {
    if (Blocking.empty()) return false;
    TWork item = std::move(Blocking.front());
    Blocking.pop_front();
    item.Work();
    Posted.push_back(std::move(item.Then));
    return true;
  }
  // Runs the posted steps, including those they post.
  void RunPosted() {
    while (!Posted.empty()) {
      auto task = std::move(Posted.front());
      Posted.pop_front();
      task();
    }
  }
  // Lets every blocking work finish and its continuation run.
  void Settle() {
    while (FinishOldestWork()) RunPosted();
    RunPosted();
  }

  struct TWork {
    std::function<void()> Work;
    std::function<void()> Then;
  };
  std::deque<TWork> Blocking;
  std::deque<std::function<void()>> Posted;
};

}  // namespace talvesso::test
