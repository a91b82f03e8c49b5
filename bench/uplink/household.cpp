// The household's bulk upload in the uplink lab: "household sink" on the outside counts what
// arrives, "household send" at the second home host pushes as fast as TCP lets it.
//   household sink --port P --seconds S   prints "t_ms=T bytes=N" every 100 ms from the
//                                         connection's arrival, N counted since then
//   household send --host H --port P --seconds S
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int Sink(int port, double seconds) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 1) != 0) {
    std::perror("household sink");
    return 1;
  }
  std::printf("listening\n");
  std::fflush(stdout);
  const int fd = ::accept(listener, nullptr, nullptr);
  if (fd < 0) return 1;
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  // Wakes at least every 20 ms, so a tick is never late by more than that.
  timeval timeout{0, 20000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::vector<char> buffer(1 << 16);
  long long total = 0;
  int tick = 1;
  for (;;) {
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n > 0) total += n;
    if (n == 0) break;
    const auto now = Clock::now();
    while (now >= start + std::chrono::milliseconds(100 * tick)) {
      std::printf("t_ms=%d bytes=%lld\n", 100 * tick, total);
      ++tick;
    }
    if (now >= end) break;
  }
  std::fflush(stdout);
  ::close(fd);
  ::close(listener);
  return 0;
}

int Send(const char* host, int port, double seconds) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, host, &address.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::perror("household send");
    return 1;
  }
  std::vector<char> buffer(1 << 16, 'x');
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < end)
    if (::send(fd, buffer.data(), buffer.size(), MSG_NOSIGNAL) < 0) break;
  ::close(fd);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  std::string host = "127.0.0.1";
  int port = 0;
  double seconds = 10;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--host") host = argv[i + 1];
    else if (arg == "--port") port = std::atoi(argv[i + 1]);
    else if (arg == "--seconds") seconds = std::atof(argv[i + 1]);
  }
  if (port <= 0) {
    std::fputs("usage: household sink|send --port P [--host H] [--seconds S]\n", stderr);
    return 2;
  }
  if (mode == "sink") return Sink(port, seconds);
  if (mode == "send") return Send(host.c_str(), port, seconds);
  return 2;
}
