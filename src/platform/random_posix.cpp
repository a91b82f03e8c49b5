/*
 * Fills a buffer from getrandom, retrying after interrupts and continuing after short reads. When
 * getrandom fails, the remaining bytes come from /dev/urandom.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>
#include <fstream>

namespace talvesso::platform {

void FillRandomBytes(uint8_t* buffer, size_t size) {
  size_t filled = 0;
  while (filled < size) {
    const ssize_t got = getrandom(buffer + filled, size - filled, 0);
    if (got > 0) {
      filled += static_cast<size_t>(got);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  // Reached when getrandom returned zero or failed with an error other than EINTR; only the
  // unfilled tail is read from the file.
  if (filled < size) {
    std::ifstream urandom("/dev/urandom", std::ios::binary);
    urandom.read(reinterpret_cast<char*>(buffer + filled),
                 static_cast<std::streamsize>(size - filled));
  }
}

}  // namespace talvesso::platform
