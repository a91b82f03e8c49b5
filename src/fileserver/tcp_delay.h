// The round trips of one TCP connection as the upload pacer reads them.
#pragma once

#include "fileserver/upload_pacer.h"

namespace talvesso {

// Smoothed and lowest round-trip time of the connection; false when the system has none.
bool ReadTcpDelay(int fd, TTcpDelay& delay);
// Whether the system gives those figures at all (the automatic mode needs them).
bool TcpDelayKnown();
// Caps what goes out onto the wire from the connection (bytes per second; 0 = no cap).
bool SetTcpPace(int fd, int64_t bytesPerSecond);

}  // namespace talvesso
