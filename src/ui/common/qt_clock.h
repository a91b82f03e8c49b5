// The application layer's clock on Qt: the millisecond tick and QTimer-based timers. The
// tick can be replaced (tests of the windows set their own time).
#pragma once

#include <QTimer>
#include <functional>

#include "app/clock.h"

namespace talvesso {

class TQtTimer : public TTimer {
 public:
  explicit TQtTimer(std::function<void()> tick);
  void Start(uint32_t intervalMs) override;
  void Stop() override { Timer_.stop(); }
  bool Active() const override { return Timer_.isActive(); }
  // The QTimer itself (a window's tests look at it and tick by hand).
  QTimer* Native() { return &Timer_; }

 private:
  QTimer Timer_;
};

class TQtClock : public TClock {
 public:
  TQtClock();
  uint32_t NowMs() const override { return Now_(); }
  std::unique_ptr<TTimer> NewTimer(std::function<void()> tick) override;
  void SetNow(std::function<uint32_t()> now) { Now_ = std::move(now); }

 private:
  std::function<uint32_t()> Now_;
};

}  // namespace talvesso
