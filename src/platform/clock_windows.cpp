/*
 * Converts epoch seconds to local calendar fields with localtime_s, whose arguments come in
 * reverse order.
 */
#include "platform/clock.h"

namespace talvesso::platform {

std::tm LocalTime(std::time_t seconds) {
  std::tm local{};
  localtime_s(&local, &seconds);
  return local;
}

}  // namespace talvesso::platform
