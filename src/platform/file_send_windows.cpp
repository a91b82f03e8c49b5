#include "platform/file_send.h"

#include <winsock2.h>
#include <mswsock.h>
#include <windows.h>

namespace talvesso::platform {

TFileSendResult SendFileBlock(TSocketHandle socket, const TFile& file, int64_t& offset,
                              size_t count, size_t& sent) {
  sent = 0;
  const HANDLE handle = reinterpret_cast<HANDLE>(file.Native());
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle, &size)) return TFileSendResult::ReadFailed;
  if (offset >= size.QuadPart) return TFileSendResult::EndOfFile;
  const int64_t left = size.QuadPart - offset;
  const DWORD piece = static_cast<DWORD>(left < static_cast<int64_t>(count) ? left : count);
  // TransmitFile sends from the handle's file position; the socket is blocking, so the call
  // returns when the kernel has taken the bytes.
  LARGE_INTEGER position{};
  position.QuadPart = offset;
  if (!SetFilePointerEx(handle, position, nullptr, FILE_BEGIN)) return TFileSendResult::ReadFailed;
  if (!TransmitFile(static_cast<SOCKET>(socket), handle, piece, 0, nullptr, nullptr, 0)) {
    const int error = WSAGetLastError();
    if (error == WSAEOPNOTSUPP || error == ERROR_NOT_SUPPORTED) return TFileSendResult::Unsupported;
    return TFileSendResult::WriteFailed;
  }
  offset += piece;
  sent = piece;
  return TFileSendResult::Sent;
}

}  // namespace talvesso::platform
