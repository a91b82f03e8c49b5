// The system's view of one TCP connection that the upload pacer needs. Linux only here.
#pragma once

#include "fileserver/upload_pacer.h"

namespace talvesso {

// Smoothed and lowest round-trip time of the connection; false when the system has none.
bool ReadTcpDelay(int fd, TTcpDelay& delay);

}  // namespace talvesso
