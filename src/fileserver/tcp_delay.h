// The round trips of one TCP connection as the upload pacer reads them.
#pragma once

#include "fileserver/upload_pacer.h"

namespace talvesso {

// Smoothed and lowest round-trip time of the connection; false when the system has none.
bool ReadTcpDelay(int fd, TTcpDelay& delay);

}  // namespace talvesso
