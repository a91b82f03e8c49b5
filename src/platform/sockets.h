// Sockets below Asio: the network check's own sockets, each operation with a real time limit,
// and the options and shutdowns the file server sets on Asio's sockets.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace talvesso::platform {

// A socket as the system names it: a descriptor on Linux, a SOCKET on Windows.
#ifdef _WIN32
using TSocketHandle = uintptr_t;
inline constexpr TSocketHandle kNoSocket = ~uintptr_t{0};
#else
using TSocketHandle = int;
inline constexpr TSocketHandle kNoSocket = -1;
#endif

// Owns one socket.
class TSocketFd {
 public:
  TSocketFd() = default;
  explicit TSocketFd(TSocketHandle fd) : Fd_(fd) {}
  ~TSocketFd() { Close(); }
  TSocketFd(TSocketFd&& other) noexcept : Fd_(other.Fd_) { other.Fd_ = kNoSocket; }
  TSocketFd& operator=(TSocketFd&& other) noexcept;
  TSocketFd(const TSocketFd&) = delete;
  TSocketFd& operator=(const TSocketFd&) = delete;

  TSocketHandle Get() const { return Fd_; }
  bool Valid() const { return Fd_ != kNoSocket; }
  void Close();

 private:
  TSocketHandle Fd_ = kNoSocket;
};

using TCheckClock = std::chrono::steady_clock;

enum class TConnectStatus { Connected, Refused, TimedOut, Failed, Stopped };

struct TConnectResult {
  TSocketFd Socket;  // a connected, blocking socket when Status is Connected
  TConnectStatus Status = TConnectStatus::Failed;
  std::string Error;  // readable text for Failed
};

// Looks `host` up and connects to `port`, trying each address in turn, all before `deadline`;
// `stop` set from another thread ends the attempt within about 50 ms.
TConnectResult ConnectWithin(const std::string& host, int port, TCheckClock::time_point deadline,
                             const std::atomic<bool>& stop);

// A non-blocking socket listening on `port` on every local IPv4 address, or an invalid one
// with `error` naming the step that failed (e.g. "... on API 'bind'").
TSocketFd OpenListener(int port, std::string* error);

// "Socket error 98: Address already in use, on API 'bind'"
std::string SocketErrorText(int errorNumber, const char* api);

// Writes all of `data` (never raising SIGPIPE); false when the connection failed or the
// send did not finish before `deadline`.
bool SendAll(TSocketHandle fd, const std::string& data, TCheckClock::time_point deadline);

// One socket to wait for; Ready is set by PollSockets.
struct TPollItem {
  TSocketHandle Socket = kNoSocket;
  bool Ready = false;  // readable, or an error or hang-up to collect
};
// Waits up to `waitMs` until one of `items` can be read (a listener: has a connection to
// accept); the number of ready items, 0 when none.
int PollReadable(TPollItem* items, size_t count, int waitMs);

// Accepts one pending connection as a non-blocking socket; invalid when none is pending.
TSocketFd AcceptPending(TSocketHandle listener);

enum class TReceiveStatus { Received, Closed, WouldBlock, Failed };
struct TReceiveResult {
  TReceiveStatus Status = TReceiveStatus::Failed;
  size_t Bytes = 0;
  int Error = 0;        // the system's error number for Failed
  bool Quiet = false;   // Failed by a refused or timed-out connection (no message)
};
// Reads what has arrived, without waiting.
TReceiveResult ReceiveNow(TSocketHandle socket, char* buffer, size_t capacity);

// Ends a socket in both directions (a blocked read, write or accept returns), without closing it.
void ShutdownSocket(TSocketHandle socket);

// While corked, the system sends only full packets; uncorking pushes out what is left. A hint
// (no such option on Windows, where the send coalesces anyway).
void SetCork(TSocketHandle socket, bool on);

}  // namespace talvesso::platform
