// A peer's byte stream through the read loop: line framing (the 16384-byte limit, CR LF and
// bare LF), command matching, the request lines and their numbers, and the senders the
// requests start (against a backend that always agrees). The input is everything the peer
// sends before it closes its side.
#include <sys/socket.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "harness/agreeing_backend.h"
#include "fileserver/file_server.h"

using namespace talvesso;

namespace {

// Files a request can name: /tmp/talvesso_fuzz_share/a.txt (the seeds use this path).
constexpr const char* kShare = "/tmp/talvesso_fuzz_share";

struct TWorld {
  TWorld() : Module(Settings, Backend, nullptr) {
    std::filesystem::create_directories(kShare);
    std::ofstream(std::string(kShare) + "/a.txt", std::ios::binary) << std::string(70000, 'a');
    TServerConfig config;
    config.UserID = "server";
    config.MaxConn = 10;
    Settings.Replace(config);
    Module.SetSharedRoots({kShare});
  }
  TSettings Settings;
  bench::TAgreeingBackend Backend;
  TFileServer Module;
  asio::io_context Io;
};

TWorld& World() {
  static TWorld* world = new TWorld();  // lives for the whole run
  return *world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TWorld& world = World();
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) std::abort();

  // The peer sends the whole input at once and closes its sending side; its socket buffer
  // holds it (inputs are at most a few tens of KiB). It never reads: the server's replies
  // stay in the buffer until the connection goes.
  const int buffer = 1 << 20;
  ::setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  ::setsockopt(ends[0], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::send(ends[1], data + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::shutdown(ends[1], SHUT_WR);

  asio::ip::tcp::socket socket(world.Io);
  std::error_code ec;
  socket.assign(asio::ip::tcp::v4(), ends[0], ec);
  if (ec) std::abort();
  world.Module.ServeConnection(std::move(socket));  // returns once its sender has ended
  ::close(ends[1]);

  if (world.Module.SessionCount() != 0) std::abort();
  world.Module.ClearStatusRecords();
  return 0;
}
