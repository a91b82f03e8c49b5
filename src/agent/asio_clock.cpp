#include "agent/asio_clock.h"

#include <asio/steady_timer.hpp>
#include <chrono>

#include "common/tick.h"

namespace talvesso {

namespace {

// What a pending wait needs; the wait holds it too, so a tick may stop, restart or destroy
// its own timer.
struct TTimerState {
  explicit TTimerState(asio::io_context& loop) : Timer(loop) {}
  asio::steady_timer Timer;
  std::function<void()> Tick;
  std::chrono::milliseconds Interval{0};
  uint64_t Generation = 0;  // a Start or Stop makes older waits stale
  bool Active = false;
};

void Arm(const std::shared_ptr<TTimerState>& state) {
  state->Timer.async_wait([state, generation = state->Generation](const std::error_code& error) {
    if (error || !state->Active || generation != state->Generation) return;
    // The next expiry counts from this one, so the ticks keep their pace; after a long stall
    // (a loaded machine) the timer does not fire the missed ticks in a burst.
    const auto now = asio::steady_timer::clock_type::now();
    auto next = state->Timer.expiry() + state->Interval;
    if (next <= now) next = now + state->Interval;
    state->Timer.expires_at(next);
    Arm(state);
    std::function<void()> tick = state->Tick;  // survives the timer's own destruction
    tick();
  });
}

class TAsioTimer : public TTimer {
 public:
  TAsioTimer(asio::io_context& loop, std::function<void()> tick)
      : State_(std::make_shared<TTimerState>(loop)) {
    State_->Tick = std::move(tick);
  }
  ~TAsioTimer() override { Stop(); }

  void Start(uint32_t intervalMs) override {
    Stop();
    State_->Interval = std::chrono::milliseconds(intervalMs);
    State_->Active = true;
    State_->Timer.expires_after(State_->Interval);
    Arm(State_);
  }
  void Stop() override {
    State_->Active = false;
    ++State_->Generation;
    State_->Timer.cancel();
  }
  bool Active() const override { return State_->Active; }

 private:
  std::shared_ptr<TTimerState> State_;
};

}  // namespace

uint32_t TAsioClock::NowMs() const { return TickCount32(); }

std::unique_ptr<TTimer> TAsioClock::NewTimer(std::function<void()> tick) {
  return std::make_unique<TAsioTimer>(Loop_, std::move(tick));
}

}  // namespace talvesso
