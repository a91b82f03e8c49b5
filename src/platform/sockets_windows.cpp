/*
 * Does the same socket work on Windows through Winsock, which is started once per process before
 * the first socket is made. Names are looked up through GetAddrInfoW on UTF-16 text, and waits go
 * through WSAPoll in slices of at most 50 ms. The connect path matches Linux, except that errors
 * are Winsock codes and a stop is a private code. SendAll and ReceiveNow limit each call to 1 MiB,
 * and ReceiveNow checks before reading from the blocking test socket. ShutdownSocket wakes a
 * blocked accept by connecting to the listener.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/sockets.h"
#include "platform/text_encoding.h"

namespace talvesso::platform {

namespace {

constexpr std::chrono::milliseconds kStopSlice{50};

// Winsock must be started before the first call; Asio does the same for its own sockets.
void StartWinsock() {
  // call_once starts Winsock only once, even when several threads make their first call together.
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

int PollSliceMs(TCheckClock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TCheckClock::now());
  // Same clamp as on Linux: 120 ms left gives 50, 30 ms gives 30, and a passed deadline gives 0.
  return static_cast<int>(std::clamp<int64_t>(left.count(), 0, kStopSlice.count()));
}

bool SetNonBlocking(SOCKET socket, bool on) {
  u_long mode = on ? 1 : 0;
  return ioctlsocket(socket, FIONBIO, &mode) == 0;
}

struct TAddrInfoDeleter {
  void operator()(ADDRINFOW* info) const { FreeAddrInfoW(info); }
};
using TAddrInfoPtr = std::unique_ptr<ADDRINFOW, TAddrInfoDeleter>;

struct TLookup {
  std::mutex Mutex;
  std::condition_variable Done;
  bool Finished = false;
  int Status = 0;
  TAddrInfoPtr Result;
};

TAddrInfoPtr LookUp(const std::string& host, int port, TCheckClock::time_point deadline,
                    const std::atomic<bool>& stop, std::string* error) {
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // A literal address resolves at once, without the helper thread.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  const std::wstring wideHost = Utf8ToWide(host);
  const std::wstring service = std::to_wstring(port);
  ADDRINFOW* found = nullptr;
  if (GetAddrInfoW(wideHost.c_str(), service.c_str(), &hints, &found) == 0) return TAddrInfoPtr(found);

  auto lookup = std::make_shared<TLookup>();
  hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
  // The detached thread keeps its own copies and a share of lookup. A lookup that ends after this
  // function returns still writes only to live state.
  std::thread([lookup, wideHost, service, hints] {
    ADDRINFOW* result = nullptr;
    const int status = GetAddrInfoW(wideHost.c_str(), service.c_str(), &hints, &result);
    std::lock_guard lock(lookup->Mutex);
    lookup->Status = status;
    lookup->Result.reset(result);
    lookup->Finished = true;
    lookup->Done.notify_all();
  }).detach();

  std::unique_lock lock(lookup->Mutex);
  // Each pass waits at most 50 ms, so a stop or the deadline is seen soon even if the lookup never
  // returns.
  while (!lookup->Finished && !stop && TCheckClock::now() < deadline)
    lookup->Done.wait_for(lock, kStopSlice);
  // An unfinished lookup means a stop or a timeout. The error stays empty, and ConnectWithin tells
  // these cases apart by the stop flag.
  if (!lookup->Finished) return nullptr;
  if (lookup->Status != 0) {
    *error = "Host lookup failed for " + host + ": " + SocketErrorText(lookup->Status, "getaddrinfo");
    return nullptr;
  }
  return std::move(lookup->Result);
}

// -1 is no Winsock error code, so a stop cannot be mistaken for a real failure.
constexpr int kCancelled = -1;
// A connect that the system itself times out also counts as TimedOut.
constexpr int kTimedOut = WSAETIMEDOUT;

int ConnectOne(const ADDRINFOW& address, TCheckClock::time_point deadline,
               const std::atomic<bool>& stop, TSocketFd* out) {
  TSocketFd socketFd(static_cast<TSocketHandle>(
      WSASocketW(address.ai_family, address.ai_socktype, address.ai_protocol, nullptr, 0,
                 WSA_FLAG_NO_HANDLE_INHERIT)));
  if (!socketFd.Valid()) return WSAGetLastError();
  const SOCKET s = static_cast<SOCKET>(socketFd.Get());
  if (!SetNonBlocking(s, true)) return WSAGetLastError();
  if (connect(s, address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0) {
    if (WSAGetLastError() != WSAEWOULDBLOCK) return WSAGetLastError();
    for (;;) {
      if (stop) return kCancelled;
      if (TCheckClock::now() >= deadline) return kTimedOut;
      WSAPOLLFD pfd{s, POLLWRNORM, 0};
      const int ready = WSAPoll(&pfd, 1, PollSliceMs(deadline));
      if (ready < 0) return WSAGetLastError();
      if (ready > 0) break;
    }
    int socketError = 0;
    int length = sizeof socketError;
    // POLLWRNORM only says the connect ended. SO_ERROR says whether it worked, for example with
    // WSAECONNREFUSED.
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&socketError), &length) != 0)
      return WSAGetLastError();
    if (socketError != 0) return socketError;
  }
  if (!SetNonBlocking(s, false)) return WSAGetLastError();
  BOOL noDelay = TRUE;  // request blocks go out at once
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
  *out = std::move(socketFd);
  return 0;
}

}  // namespace

TSocketFd& TSocketFd::operator=(TSocketFd&& other) noexcept {
  if (this != &other) {
    Close();
    Fd_ = other.Fd_;
    other.Fd_ = kNoSocket;
  }
  return *this;
}

void TSocketFd::Close() {
  // Resets to kNoSocket, so a second Close, or the destructor after a move, does nothing.
  if (Fd_ != kNoSocket) {
    closesocket(static_cast<SOCKET>(Fd_));
    Fd_ = kNoSocket;
  }
}

std::string SocketErrorText(int errorNumber, const char* api) {
  wchar_t* message = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                     FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, static_cast<DWORD>(errorNumber), 0, reinterpret_cast<wchar_t*>(&message),
                 0, nullptr);
  std::string text = message ? WideToUtf8(message) : std::string();
  if (message) LocalFree(message);
  // Trims trailing CR, LF and periods, so a message that ends in a period and CR LF reads well in
  // the middle of the line.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.'))
    text.pop_back();
  return "Socket error " + std::to_string(errorNumber) + ": " + text + ", on API '" + api + "'";
}

TConnectResult ConnectWithin(const std::string& host, int port, TCheckClock::time_point deadline,
                             const std::atomic<bool>& stop) {
  // Must run before any Winsock call, including GetAddrInfoW in the lookup.
  StartWinsock();
  TConnectResult result;
  std::string lookupError;
  TAddrInfoPtr addresses = LookUp(host, port, deadline, stop, &lookupError);
  if (!addresses) {
    if (stop) {
      result.Status = TConnectStatus::Stopped;
    } else if (lookupError.empty()) {
      result.Status = TConnectStatus::TimedOut;
    } else {
      result.Status = TConnectStatus::Failed;
      result.Error = lookupError;
    }
    return result;
  }
  int lastError = WSAECONNREFUSED;
  for (const ADDRINFOW* address = addresses.get(); address; address = address->ai_next) {
    lastError = ConnectOne(*address, deadline, stop, &result.Socket);
    if (lastError == 0) {
      result.Status = TConnectStatus::Connected;
      return result;
    }
    // A stop or a passed deadline ends the tries. Any other error tries the next address, and the
    // last address's error is reported.
    if (lastError == kCancelled || lastError == kTimedOut) break;
  }
  switch (lastError) {
    case kCancelled:
      result.Status = TConnectStatus::Stopped;
      break;
    case kTimedOut:
      result.Status = TConnectStatus::TimedOut;
      break;
    case WSAECONNREFUSED:
      result.Status = TConnectStatus::Refused;
      break;
    default:
      result.Status = TConnectStatus::Failed;
      result.Error = SocketErrorText(lastError, "connect");
  }
  return result;
}

TSocketFd OpenListener(int port, std::string* error) {
  StartWinsock();
  TSocketFd listener(static_cast<TSocketHandle>(
      WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT)));
  if (!listener.Valid()) {
    *error = SocketErrorText(WSAGetLastError(), "socket");
    return {};
  }
  const SOCKET s = static_cast<SOCKET>(listener.Get());
  // Non-blocking, so AcceptPending returns at once when nothing waits.
  SetNonBlocking(s, true);
  // Windows lets a second socket take a port with SO_REUSEADDR; exclusive use refuses that.
  BOOL exclusive = TRUE;
  // Set before bind, where it takes effect, so a second listener on the same port fails at bind.
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
             sizeof exclusive);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(static_cast<u_short>(port));
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    *error = SocketErrorText(WSAGetLastError(), "bind");
    return {};
  }
  if (listen(s, SOMAXCONN) != 0) {
    *error = SocketErrorText(WSAGetLastError(), "listen");
    return {};
  }
  return listener;
}

bool SendAll(TSocketHandle fd, const std::string& data, TCheckClock::time_point deadline) {
  const SOCKET s = static_cast<SOCKET>(fd);
  size_t sent = 0;
  while (sent < data.size()) {
    if (TCheckClock::now() >= deadline) return false;
    WSAPOLLFD pfd{s, POLLWRNORM, 0};
    const int ready = WSAPoll(&pfd, 1, PollSliceMs(deadline));
    if (ready < 0) return false;
    if (ready == 0) continue;
    // send takes an int length, so each call offers at most 1 << 20 = 1048576 bytes. For example,
    // 3 MiB goes out in at least three sends.
    const int piece = static_cast<int>(std::min<size_t>(data.size() - sent, 1 << 20));
    const int n = send(s, data.data() + sent, piece, 0);
    if (n == SOCKET_ERROR) {
      // WSAEWOULDBLOCK and WSAEINTR retry after the next poll; any other error fails the send.
      if (WSAGetLastError() == WSAEWOULDBLOCK || WSAGetLastError() == WSAEINTR) continue;
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  return true;
}

int PollReadable(TPollItem* items, size_t count, int waitMs) {
  WSAPOLLFD fds[8];
  // At most 8 sockets are waited on; items past the eighth keep their old Ready value.
  if (count > sizeof fds / sizeof fds[0]) count = sizeof fds / sizeof fds[0];
  for (size_t i = 0; i < count; ++i) fds[i] = {static_cast<SOCKET>(items[i].Socket), POLLRDNORM, 0};
  const int ready = WSAPoll(fds, static_cast<ULONG>(count), waitMs);
  // Any event counts, so an error or a hang-up also sets Ready for the receive to collect.
  for (size_t i = 0; i < count; ++i) items[i].Ready = ready > 0 && fds[i].revents != 0;
  return ready > 0 ? ready : 0;
}

TSocketFd AcceptPending(TSocketHandle listener) {
  const SOCKET accepted = accept(static_cast<SOCKET>(listener), nullptr, nullptr);
  // With nothing pending, the non-blocking listener fails with WSAEWOULDBLOCK, which gives an
  // invalid TSocketFd.
  if (accepted == INVALID_SOCKET) return {};
  // Matches the Linux accept4 flags: non-blocking and not inherited by child processes.
  SetNonBlocking(accepted, true);
  SetHandleInformation(reinterpret_cast<HANDLE>(accepted), HANDLE_FLAG_INHERIT, 0);
  return TSocketFd(static_cast<TSocketHandle>(accepted));
}

TReceiveResult ReceiveNow(TSocketHandle socket, char* buffer, size_t capacity) {
  // The test socket is blocking: ask first whether anything is there.
  TReceiveResult result;
  const SOCKET s = static_cast<SOCKET>(socket);
  u_long available = 0;
  // When no bytes are waiting, a zero-timeout WSAPoll checks whether a close or an error is there
  // to collect. If WSAPoll reports nothing, recv would block, so WouldBlock is returned.
  if (ioctlsocket(s, FIONREAD, &available) == 0 && available == 0) {
    WSAPOLLFD pfd{s, POLLRDNORM, 0};
    if (WSAPoll(&pfd, 1, 0) == 0) {
      result.Status = TReceiveStatus::WouldBlock;
      return result;
    }
  }
  // recv takes an int length, so at most 1 << 20 bytes are asked for at once.
  const int n = recv(s, buffer, static_cast<int>(std::min<size_t>(capacity, 1 << 20)), 0);
  if (n > 0) {
    result.Status = TReceiveStatus::Received;
    result.Bytes = static_cast<size_t>(n);
  } else if (n == 0) {
    result.Status = TReceiveStatus::Closed;
  } else {
    const int error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK || error == WSAEINTR) {
      result.Status = TReceiveStatus::WouldBlock;
    } else {
      result.Error = error;
      result.Quiet = error == WSAECONNREFUSED || error == WSAETIMEDOUT;
    }
  }
  return result;
}

void ShutdownSocket(TSocketHandle socket) {
  const SOCKET handle = static_cast<SOCKET>(socket);
  ::shutdown(handle, SD_BOTH);
  // Windows leaves an accept blocked through a shutdown: a connection of our own ends it (the
  // accepting thread then sees that it is told to stop).
  BOOL listening = FALSE;
  int length = sizeof(listening);
  // Only a listening socket needs the wake-up. For any other socket, or when the query fails, the
  // shutdown is all that happens.
  if (::getsockopt(handle, SOL_SOCKET, SO_ACCEPTCONN, reinterpret_cast<char*>(&listening),
                   &length) != 0 ||
      !listening)
    return;
  sockaddr_storage local{};
  int localLength = sizeof(local);
  if (::getsockname(handle, reinterpret_cast<sockaddr*>(&local), &localLength) != 0) return;
  // A listener on every address is reached through loopback.
  if (local.ss_family == AF_INET) {
    auto& v4 = reinterpret_cast<sockaddr_in&>(local);
    if (v4.sin_addr.s_addr == htonl(INADDR_ANY)) v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  } else if (local.ss_family == AF_INET6) {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(local);
    if (IN6_IS_ADDR_UNSPECIFIED(&v6.sin6_addr)) {
      v6.sin6_addr = in6_addr{};
      v6.sin6_addr.s6_addr[15] = 1;  // ::1
    }
  } else {
    return;
  }
  // A blocking connect to the listener's own address, closed at once, since only the accept it
  // wakes matters.
  const SOCKET poke = ::socket(local.ss_family, SOCK_STREAM, IPPROTO_TCP);
  if (poke == INVALID_SOCKET) return;
  ::connect(poke, reinterpret_cast<sockaddr*>(&local), localLength);
  ::closesocket(poke);
}

// Both arguments are unused, and the socket is left as it is.
void SetCork(TSocketHandle socket, bool on) {
  (void)socket;
  (void)on;
}

}  // namespace talvesso::platform
