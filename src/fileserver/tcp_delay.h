// The system's view of one TCP connection that the upload pacer needs. Linux only here.
#pragma once

#include "fileserver/upload_pacer.h"

namespace talvesso {

// Smoothed and lowest round-trip time of the connection; false when the system has none.
bool ReadTcpDelay(int fd, TTcpDelay& delay);

// Keeps at most about `bytes` not yet sent in the connection's buffer: a write waits beyond
// that, so what the pacer lets out reaches the line soon, not seconds later. A hint.
void LimitUnsentBytes(int fd, int bytes);

}  // namespace talvesso
