// Calendar time of the local zone (the monotonic tick is std::chrono::steady_clock, which
// needs no system call of its own).
#pragma once

#include <ctime>

namespace talvesso::platform {

// The broken-down local time of `seconds` (thread-safe: localtime_r / localtime_s).
std::tm LocalTime(std::time_t seconds);

}  // namespace talvesso::platform
