// The state of sharing that several flows look at: whether it runs, since when (for the
// hourly refresh), and whether the start/stop command is under way. Loop thread only.
#pragma once

#include <cstdint>

namespace talvesso {

struct TSharingSession {
  bool ShareStarted = false;
  uint32_t ShareStartTime = 0;  // clock milliseconds of the start or the last refresh
  // The start/stop command runs (its button is disabled): timers leave sharing alone.
  bool CommandRunning = false;
};

}  // namespace talvesso
