// What the system knows of one TCP connection's round trips, for pacing the uploads.
#pragma once

#include <cstdint>

#include "platform/sockets.h"

namespace talvesso::platform {

struct TTcpRoundTrip {
  int64_t RttUs = 0;        // smoothed round-trip time
  int64_t MinRttUs = 0;     // lowest seen
  uint64_t BytesAcked = 0;  // since the connection began
};

// false when the system keeps no such figures for the connection (or has none yet).
bool ReadTcpRoundTrip(TSocketHandle socket, TTcpRoundTrip& roundTrip);
// Whether this system gives those figures at all.
bool TcpRoundTripKnown();

// Caps what the system lets out onto the wire from the connection (bytes per second, spread
// evenly over time; 0 = no cap). False when the system cannot pace a connection.
bool SetTcpPacingRate(TSocketHandle socket, int64_t bytesPerSecond);

}  // namespace talvesso::platform
