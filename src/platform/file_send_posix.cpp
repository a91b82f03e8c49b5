/*
 * Sends a file block with Linux sendfile, which advances a local copy of the offset; that copy is
 * written back only after bytes went out. An interrupted call is repeated, and errno decides which
 * result a failure gives.
 */
#include "platform/file_send.h"

#include <sys/sendfile.h>

#include <cerrno>

namespace talvesso::platform {

TFileSendResult SendFileBlock(TSocketHandle socket, const TFile& file, int64_t& offset,
                              size_t count, size_t& sent) {
  sent = 0;
  off_t position = static_cast<off_t>(offset);
  for (;;) {
    const ssize_t n = ::sendfile(socket, static_cast<int>(file.Native()), &position, count);
    if (n > 0) {
      sent = static_cast<size_t>(n);
      offset = position;
      return TFileSendResult::Sent;
    }
    // 0 means `offset` is at or past the end, or `count` was 0.
    if (n == 0) return TFileSendResult::EndOfFile;
    switch (errno) {
      case EINTR:
        continue;
      case EINVAL:
      case ENOSYS:
        return TFileSendResult::Unsupported;
      case EIO:
      case EOVERFLOW:
      case ESPIPE:
      case ENOMEM:
        return TFileSendResult::ReadFailed;
      default:
        return TFileSendResult::WriteFailed;
    }
  }
}

}  // namespace talvesso::platform
