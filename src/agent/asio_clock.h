// The application layer's clock on an Asio event loop: the millisecond tick of the steady
// clock and repeating timers built on asio::steady_timer. Loop thread only.
#pragma once

#include <asio/io_context.hpp>
#include <memory>

#include "app/clock.h"

namespace talvesso {

class TAsioClock : public TClock {
 public:
  explicit TAsioClock(asio::io_context& loop) : Loop_(loop) {}
  uint32_t NowMs() const override;
  std::unique_ptr<TTimer> NewTimer(std::function<void()> tick) override;

 private:
  asio::io_context& Loop_;
};

}  // namespace talvesso
