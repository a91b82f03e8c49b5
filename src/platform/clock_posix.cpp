/*
 * Converts epoch seconds to local calendar fields with the reentrant localtime_r.
 */
#include "platform/clock.h"

namespace talvesso::platform {

std::tm LocalTime(std::time_t seconds) {
  std::tm local{};
  localtime_r(&seconds, &local);
  return local;
}

}  // namespace talvesso::platform
