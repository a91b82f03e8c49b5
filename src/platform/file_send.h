// A file's bytes handed straight from the file to a socket, without passing through the
// program (sendfile on Linux, TransmitFile on Windows).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/files.h"
#include "platform/sockets.h"

namespace talvesso::platform {

enum class TFileSendResult { Sent, EndOfFile, ReadFailed, WriteFailed, Unsupported };

// Sends up to `count` bytes of `file` from `offset` on the blocking `socket`; `offset` and
// `sent` advance by what went out. Unsupported: the file system cannot do it, the caller reads
// and writes itself.
TFileSendResult SendFileBlock(TSocketHandle socket, const TFile& file, int64_t& offset,
                              size_t count, size_t& sent);

}  // namespace talvesso::platform
