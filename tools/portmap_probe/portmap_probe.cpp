// portmap-probe: asks the home router for the sharing port the way the agent does, for the
// network lab and for looking at a real router by hand.
//
// Usage: portmap-probe --port P [--lease S] [--hold-ms N] [--serve TEXT]
//                      [--only upnp|natpmp] [--discovery-ms N]
// Prints "result: <Mapped|NoRouter|Refused|Conflict> method=<..> detail=<..>" and
// "open_ms: N" (how long Open took). When mapped, it keeps the forwarding for --hold-ms
// (default 0), printing "renew: <kind> ..." for each renewal; with --serve it listens on the
// port meanwhile and answers every connection with TEXT and a newline. Then it removes the
// forwarding and prints "closed". SIGTERM or SIGINT ends the hold early.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "portmap/nat_pmp.h"
#include "portmap/port_mapper.h"
#include "portmap/upnp_igd.h"

namespace {

using namespace talvesso;
using TClock = std::chrono::steady_clock;

std::atomic<bool> Quit{false};

const char* KindName(TPortMapKind kind) {
  switch (kind) {
    case TPortMapKind::Mapped: return "Mapped";
    case TPortMapKind::NoRouter: return "NoRouter";
    case TPortMapKind::Refused: return "Refused";
    case TPortMapKind::Conflict: return "Conflict";
  }
  return "?";
}

void Print(const char* label, const TPortMapResult& result) {
  std::printf("%s: %s method=%s detail=%s\n", label, KindName(result.Kind),
              result.Method.c_str(), result.Detail.c_str());
  std::fflush(stdout);
}

int Listen(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, 16) != 0) {
    std::perror("portmap-probe: listen");
    std::exit(2);
  }
  return fd;
}

int Usage() {
  std::fprintf(stderr,
               "usage: portmap-probe --port P [--lease S] [--hold-ms N] [--serve TEXT]\n"
               "                     [--only upnp|natpmp] [--discovery-ms N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  long holdMs = 0;
  std::string serve, only;
  TPortMapLimits limits;
  for (int i = 1; i < argc; i += 2) {
    const std::string_view name = argv[i];
    if (i + 1 >= argc) return Usage();
    const char* value = argv[i + 1];
    if (name == "--port") port = std::atoi(value);
    else if (name == "--lease") limits.LeaseSeconds = static_cast<uint32_t>(std::atol(value));
    else if (name == "--hold-ms") holdMs = std::atol(value);
    else if (name == "--serve") serve = value;
    else if (name == "--only") only = value;
    else if (name == "--discovery-ms") limits.DiscoveryMs = std::atoi(value);
    else return Usage();
  }
  if (argc % 2 == 0 || port < 1 || port > 65535 || (!only.empty() && only != "upnp" && only != "natpmp"))
    return Usage();

  signal(SIGTERM, [](int) { Quit = true; });
  signal(SIGINT, [](int) { Quit = true; });

  TPortMapper::TProtocols protocols;
  if (only != "natpmp") protocols.push_back(std::make_unique<TUpnpIgd>(limits.DiscoveryMs));
  if (only != "upnp") protocols.push_back(std::make_unique<TNatPmp>(limits.NatPmpAnswerMs));
  TPortMapper mapper(limits, std::move(protocols));
  mapper.SetRenewObserver([](const TPortMapResult& result) { Print("renew", result); });

  const int listener = serve.empty() ? -1 : Listen(static_cast<uint16_t>(port));
  const auto started = TClock::now();
  const TPortMapResult result = mapper.Open(static_cast<uint16_t>(port));
  const auto openMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - started).count();
  Print("result", result);
  std::printf("open_ms: %lld\n", static_cast<long long>(openMs));
  std::fflush(stdout);

  if (result.Kind == TPortMapKind::Mapped) {
    const auto until = TClock::now() + std::chrono::milliseconds(holdMs);
    while (!Quit && TClock::now() < until) {
      if (listener < 0) {
        usleep(50 * 1000);
        continue;
      }
      pollfd wait{listener, POLLIN, 0};
      if (poll(&wait, 1, 50) == 1) {
        const int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer >= 0) {
          const std::string line = serve + "\n";
          [[maybe_unused]] const ssize_t sent = send(peer, line.data(), line.size(), MSG_NOSIGNAL);
          close(peer);
        }
      }
    }
  }
  mapper.Close();
  if (listener >= 0) close(listener);
  std::printf("closed\n");
  std::fflush(stdout);
  return result.Kind == TPortMapKind::Mapped ? 0 : 1;
}
