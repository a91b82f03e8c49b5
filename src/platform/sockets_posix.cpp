/*
 * Gives the network check socket work with hard time limits. ConnectWithin resolves a literal
 * address at once and a name on a detached helper thread. It then tries each address with a
 * non-blocking connect, polled in slices of at most 50 ms, so both the deadline and the stop flag
 * are seen promptly. The other calls serve the check's own listener and connections, or set
 * options on sockets the file server owns. TSocketFd owns each descriptor and closes it when
 * destroyed or reassigned.
 */
#include "platform/sockets.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace talvesso::platform {

namespace {

constexpr std::chrono::milliseconds kStopSlice{50};

int PollSliceMs(TCheckClock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TCheckClock::now());
  // Clamps the time left to 0..50 ms. With 120 ms left it gives 50, with 30 ms it gives 30, and a
  // passed deadline gives 0, so poll only checks.
  return static_cast<int>(std::clamp<int64_t>(left.count(), 0, kStopSlice.count()));
}

bool SetNonBlocking(int fd, bool on) {
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0) return false;
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return fcntl(fd, F_SETFL, flags) == 0;
}

struct TAddrInfoDeleter {
  void operator()(addrinfo* info) const { freeaddrinfo(info); }
};
using TAddrInfoPtr = std::unique_ptr<addrinfo, TAddrInfoDeleter>;

// A name lookup has no time limit of its own, so it runs on a helper thread that may outlive
// the wait; the state they share is reference counted.
struct TLookup {
  std::mutex Mutex;
  std::condition_variable Done;
  bool Finished = false;
  int Status = 0;
  TAddrInfoPtr Result;
};

TAddrInfoPtr LookUp(const std::string& host, int port, TCheckClock::time_point deadline,
                    const std::atomic<bool>& stop, std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // First tries the host as a literal address, which needs no lookup and cannot block.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  const std::string service = std::to_string(port);
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) == 0) return TAddrInfoPtr(found);

  auto lookup = std::make_shared<TLookup>();
  // AI_ADDRCONFIG returns only the address families this machine has configured.
  hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
  // The thread holds its own copies and a share of lookup. It may finish after this function has
  // returned and still writes only to state it keeps alive.
  std::thread([lookup, host, service, hints] {
    addrinfo* result = nullptr;
    int status = getaddrinfo(host.c_str(), service.c_str(), &hints, &result);
    std::lock_guard lock(lookup->Mutex);
    lookup->Status = status;
    lookup->Result.reset(result);
    lookup->Finished = true;
    lookup->Done.notify_all();
  }).detach();

  std::unique_lock lock(lookup->Mutex);
  // Waits in 50 ms slices, so a stop or the deadline ends the wait even when the lookup never
  // finishes.
  while (!lookup->Finished && !stop && TCheckClock::now() < deadline)
    lookup->Done.wait_for(lock, kStopSlice);
  // A stop or timeout leaves the error empty, which is how ConnectWithin tells it apart from a
  // failed lookup.
  if (!lookup->Finished) return nullptr;
  if (lookup->Status != 0) {
    *error = std::string("Host lookup failed for ") + host + ": " + gai_strerror(lookup->Status);
    return nullptr;
  }
  return std::move(lookup->Result);
}

// One non-blocking connect attempt; returns 0 when connected, else the error number.
int ConnectOne(const addrinfo& address, TCheckClock::time_point deadline,
               const std::atomic<bool>& stop, TSocketFd* out) {
  TSocketFd socketFd(
      socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC, address.ai_protocol));
  if (!socketFd.Valid()) return errno;
  if (!SetNonBlocking(socketFd.Get(), true)) return errno;
  if (connect(socketFd.Get(), address.ai_addr, address.ai_addrlen) != 0) {
    // EINPROGRESS means the connect goes on in the background; any other error failed at once.
    if (errno != EINPROGRESS) return errno;
    for (;;) {
      if (stop) return ECANCELED;
      if (TCheckClock::now() >= deadline) return ETIMEDOUT;
      pollfd pfd{socketFd.Get(), POLLOUT, 0};
      int ready = poll(&pfd, 1, PollSliceMs(deadline));
      if (ready < 0 && errno != EINTR) return errno;
      // A signal (EINTR) or an empty slice just goes round again; the stop and deadline checks at
      // the top end the loop.
      if (ready > 0) break;
    }
    int socketError = 0;
    socklen_t length = sizeof socketError;
    // A socket that turns writable after a non-blocking connect has only finished connecting.
    // SO_ERROR tells whether it succeeded, for example with ECONNREFUSED.
    if (getsockopt(socketFd.Get(), SOL_SOCKET, SO_ERROR, &socketError, &length) != 0) return errno;
    if (socketError != 0) return socketError;
  }
  if (!SetNonBlocking(socketFd.Get(), false)) return errno;
  int noDelay = 1;  // request blocks go out at once
  setsockopt(socketFd.Get(), IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
  *out = std::move(socketFd);
  return 0;
}

}  // namespace

TSocketFd& TSocketFd::operator=(TSocketFd&& other) noexcept {
  if (this != &other) {
    Close();
    Fd_ = other.Fd_;
    other.Fd_ = -1;
  }
  return *this;
}

void TSocketFd::Close() {
  // Only a valid descriptor is closed, and then it is set to -1. A second Close, or the destructor
  // after a move, therefore does nothing.
  if (Fd_ >= 0) {
    ::close(Fd_);
    Fd_ = -1;
  }
}

std::string SocketErrorText(int errorNumber, const char* api) {
  return "Socket error " + std::to_string(errorNumber) + ": " + std::strerror(errorNumber) +
         ", on API '" + api + "'";
}

TConnectResult ConnectWithin(const std::string& host, int port, TCheckClock::time_point deadline,
                             const std::atomic<bool>& stop) {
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
  int lastError = ECONNREFUSED;
  for (const addrinfo* address = addresses.get(); address; address = address->ai_next) {
    lastError = ConnectOne(*address, deadline, stop, &result.Socket);
    if (lastError == 0) {
      result.Status = TConnectStatus::Connected;
      return result;
    }
    // A stop or a passed deadline ends the tries. Any other error moves on to the next address,
    // and only the last address's error is reported.
    if (lastError == ECANCELED || lastError == ETIMEDOUT) break;
  }
  // For example, an IPv6 address failing with ENETUNREACH and then an IPv4 address that is refused
  // gives Refused.
  switch (lastError) {
    case ECANCELED:
      result.Status = TConnectStatus::Stopped;
      break;
    case ETIMEDOUT:
      result.Status = TConnectStatus::TimedOut;
      break;
    case ECONNREFUSED:
      result.Status = TConnectStatus::Refused;
      break;
    default:
      result.Status = TConnectStatus::Failed;
      result.Error = SocketErrorText(lastError, "connect");
  }
  return result;
}

TSocketFd OpenListener(int port, std::string* error) {
  // Made non-blocking from the start, so AcceptPending never waits.
  TSocketFd listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listener.Valid()) {
    *error = SocketErrorText(errno, "socket");
    return {};
  }
  // Lets a second check bind again while connections of the first sit in TIME_WAIT; on Linux
  // it never lets two sockets listen on one port.
  int reuse = 1;
  setsockopt(listener.Get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    *error = SocketErrorText(errno, "bind");
    return {};
  }
  if (listen(listener.Get(), SOMAXCONN) != 0) {
    *error = SocketErrorText(errno, "listen");
    return {};
  }
  return listener;
}

bool SendAll(TSocketHandle fd, const std::string& data, TCheckClock::time_point deadline) {
  size_t sent = 0;
  while (sent < data.size()) {
    // Checked first, so a socket that stays full cannot keep the loop going past the deadline.
    if (TCheckClock::now() >= deadline) return false;
    pollfd pfd{fd, POLLOUT, 0};
    int ready = poll(&pfd, 1, PollSliceMs(deadline));
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    // MSG_NOSIGNAL turns a vanished peer into EPIPE instead of SIGPIPE. MSG_DONTWAIT keeps the
    // blocking socket from ConnectWithin from waiting here.
    ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  return true;
}

int PollReadable(TPollItem* items, size_t count, int waitMs) {
  pollfd fds[8];
  // At most 8 sockets are waited on; items past the eighth are not polled and their Ready is left
  // as it was.
  if (count > sizeof fds / sizeof fds[0]) count = sizeof fds / sizeof fds[0];
  for (size_t i = 0; i < count; ++i) fds[i] = {items[i].Socket, POLLIN, 0};
  const int ready = poll(fds, static_cast<nfds_t>(count), waitMs);
  // Any returned event counts, so POLLERR or POLLHUP also sets Ready, and the following receive
  // collects it.
  for (size_t i = 0; i < count; ++i) items[i].Ready = ready > 0 && fds[i].revents != 0;
  return ready > 0 ? ready : 0;
}

TSocketFd AcceptPending(TSocketHandle listener) {
  // With no connection pending, accept4 returns -1, which gives an invalid TSocketFd.
  return TSocketFd(accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
}

TReceiveResult ReceiveNow(TSocketHandle socket, char* buffer, size_t capacity) {
  TReceiveResult result;
  const ssize_t n = recv(socket, buffer, capacity, MSG_DONTWAIT);
  if (n > 0) {
    result.Status = TReceiveStatus::Received;
    result.Bytes = static_cast<size_t>(n);
  } else if (n == 0) {
    result.Status = TReceiveStatus::Closed;
  } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
    result.Status = TReceiveStatus::WouldBlock;
  } else {
    result.Error = errno;
    result.Quiet = errno == ECONNREFUSED || errno == ETIMEDOUT;
  }
  return result;
}

void ShutdownSocket(TSocketHandle socket) { ::shutdown(socket, SHUT_RDWR); }

void SetCork(TSocketHandle socket, bool on) {
  const int value = on ? 1 : 0;
  ::setsockopt(socket, IPPROTO_TCP, TCP_CORK, &value, sizeof value);  // failure is harmless
}

}  // namespace talvesso::platform
