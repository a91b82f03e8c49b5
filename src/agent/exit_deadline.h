// The last resort of the end for the system: whatever still runs when the limit passes (a
// backend that never answers, a worker being joined), the process ends with status 0. The
// listener was closed and the status report sent before this could matter.
#pragma once

namespace talvesso {

// Under the 5 seconds a service manager or a session is told the program needs.
inline constexpr int kExitDeadlineMs = 4500;

// Ends the process `ms` from now unless it ended before. Only the first call counts.
void ArmExitDeadline(int ms = kExitDeadlineMs);

}  // namespace talvesso
