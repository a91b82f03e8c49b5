#include "platform/tcp_info.h"

namespace talvesso::platform {

// The automatic pacing needs the kernel's round-trip figures, which this build does not read
// on Windows: the pacer then keeps to the member's limit alone.
bool ReadTcpRoundTrip(TSocketHandle, TTcpRoundTrip&) { return false; }
bool TcpRoundTripKnown() { return false; }
bool SetTcpPacingRate(TSocketHandle, int64_t) { return false; }

}  // namespace talvesso::platform
