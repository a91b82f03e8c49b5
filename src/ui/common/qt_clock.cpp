/*
 * Adapts QTimer and a replaceable tick function to the application's timer and clock interfaces;
 * NewTimer hands out timers whose timeouts call the given function.
 */
#include "ui/common/qt_clock.h"

#include "common/tick.h"

namespace talvesso {

TQtTimer::TQtTimer(std::function<void()> tick) {
  QObject::connect(&Timer_, &QTimer::timeout, [tick = std::move(tick)] { tick(); });
}

void TQtTimer::Start(uint32_t intervalMs) { Timer_.start(static_cast<int>(intervalMs)); }

TQtClock::TQtClock() : Now_(&TickCount32) {}

std::unique_ptr<TTimer> TQtClock::NewTimer(std::function<void()> tick) {
  return std::make_unique<TQtTimer>(std::move(tick));
}

}  // namespace talvesso
