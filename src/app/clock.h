// Time for the application layer: a millisecond tick and repeating timers that fire on the
// loop. The desktop program uses QTimer, the agent Asio timers; tests advance a fake clock by
// hand, so no test sleeps for a tick.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace talvesso {

class TTimer {
 public:
  virtual ~TTimer() = default;
  // (Re)starts the timer: it fires every `intervalMs` until stopped.
  virtual void Start(uint32_t intervalMs) = 0;
  virtual void Stop() = 0;
  virtual bool Active() const = 0;
};

class TClock {
 public:
  virtual ~TClock() = default;
  // Milliseconds of a monotonic clock as an unsigned 32-bit value (it wraps like the tick).
  virtual uint32_t NowMs() const = 0;
  // A stopped timer that runs `tick` on the loop each time it fires.
  virtual std::unique_ptr<TTimer> NewTimer(std::function<void()> tick) = 0;
};

}  // namespace talvesso
