#include "agent/cli/control_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <asio/read_until.hpp>
#include <asio/streambuf.hpp>
#include <asio/write.hpp>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "common/single_instance.h"

namespace talvesso {

namespace {

// A request line longer than this is not one of ours.
constexpr size_t kMaxRequestBytes = 1 << 20;

}  // namespace

std::string ControlSocketPath() { return UserRuntimeFolder() + "/talvesso/control.sock"; }

struct TControlServer::TConnection : std::enable_shared_from_this<TConnection> {
  TConnection(asio::local::stream_protocol::socket socket, THandler& handle,
              std::shared_ptr<bool> alive)
      : Socket(std::move(socket)), Handle(handle), Alive(std::move(alive)), Buffer(kMaxRequestBytes) {}

  void Refuse() {
    Out = nlohmann::json{{"ok", false}, {"message", kOtherUserRefused}}.dump() + "\n";
    asio::async_write(Socket, asio::buffer(Out),
                      [self = shared_from_this()](std::error_code, size_t) {
                        std::error_code ignored;
                        self->Socket.close(ignored);
                      });
  }

  void Read() {
    asio::async_read_until(
        Socket, Buffer, '\n', [self = shared_from_this()](std::error_code error, size_t size) {
          if (error || !*self->Alive) return;
          std::string line(asio::buffers_begin(self->Buffer.data()),
                           asio::buffers_begin(self->Buffer.data()) + static_cast<long>(size));
          self->Buffer.consume(size);
          nlohmann::json request = nlohmann::json::parse(line, nullptr, false);
          if (!request.is_object()) {
            self->Write({{"ok", false}, {"message", "not a JSON request"}});
            return;
          }
          auto alive = self->Alive;
          self->Handle(request, [self, alive](nlohmann::json answer) {
            if (*alive) self->Write(std::move(answer));
          });
        });
  }

  void Write(nlohmann::json answer) {
    Out = answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    asio::async_write(Socket, asio::buffer(Out),
                      [self = shared_from_this()](std::error_code error, size_t) {
                        if (!error) self->Read();
                      });
  }

  asio::local::stream_protocol::socket Socket;
  THandler& Handle;
  std::shared_ptr<bool> Alive;
  asio::streambuf Buffer;
  std::string Out;
};

TControlServer::TControlServer(asio::io_context& loop, THandler handle)
    : Loop_(loop), Handle_(std::move(handle)), Acceptor_(loop) {}

TControlServer::~TControlServer() { Close(); }

bool TControlServer::Listen(const std::string& path, std::string* error) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // The folder keeps everyone else out before any uid check: nobody else may even connect.
  if (::chmod(folder.c_str(), 0700) != 0) {
    if (error) *error = folder.string() + ": " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
    if (error) *error = folder.string() + " is not a folder of this user";
    return false;
  }
  // The single-instance lock is held: a socket file left here is a crashed run's.
  ::unlink(path.c_str());
  try {
    Acceptor_.open();
    Acceptor_.bind(asio::local::stream_protocol::endpoint(path));
    ::chmod(path.c_str(), 0600);
    Acceptor_.listen();
  } catch (const std::system_error& failure) {
    if (error) *error = path + ": " + failure.what();
    std::error_code ignored;
    Acceptor_.close(ignored);
    return false;
  }
  Path_ = path;
  Accept();
  return true;
}

void TControlServer::Close() {
  *Alive_ = false;
  std::error_code ignored;
  if (Acceptor_.is_open()) Acceptor_.close(ignored);
  if (!Path_.empty()) ::unlink(Path_.c_str());
  Path_.clear();
}

void TControlServer::Accept() {
  Acceptor_.async_accept([this, alive = Alive_](std::error_code error,
                                                asio::local::stream_protocol::socket socket) {
    if (!*alive) return;
    if (!error) {
      auto connection = std::make_shared<TConnection>(std::move(socket), Handle_, Alive_);
      struct ucred peer {};
      socklen_t size = sizeof(peer);
      if (::getsockopt(connection->Socket.native_handle(), SOL_SOCKET, SO_PEERCRED, &peer,
                       &size) != 0 ||
          peer.uid != ::geteuid()) {
        connection->Refuse();
      } else {
        connection->Read();
      }
    }
    if (Acceptor_.is_open()) Accept();
  });
}

std::optional<nlohmann::json> AskAgent(const std::string& path, const nlohmann::json& request,
                                       int timeoutSeconds) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) {
    ::close(fd);
    return std::nullopt;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  const std::string line = request.dump() + "\n";
  for (size_t sent = 0; sent < line.size();) {
    const ssize_t n = ::send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      ::close(fd);
      return nlohmann::json{{"ok", false}, {"message", "the agent closed the control socket"}};
    }
    sent += static_cast<size_t>(n);
  }
  std::string answer;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  char chunk[4096];
  while (answer.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
    if (n <= 0) break;
    answer.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  const size_t end = answer.find('\n');
  if (end == std::string::npos)
    return nlohmann::json{{"ok", false}, {"message", "no answer from the agent"}};
  nlohmann::json parsed = nlohmann::json::parse(answer.substr(0, end), nullptr, false);
  if (!parsed.is_object())
    return nlohmann::json{{"ok", false}, {"message", "the agent's answer is not JSON"}};
  return parsed;
}

}  // namespace talvesso
