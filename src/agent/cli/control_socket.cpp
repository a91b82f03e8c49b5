/*
 * Serves the running agent's control requests and sends one from the command line. On Windows a
 * local channel thread hands each request line to Serve, which posts it to the loop and blocks
 * until the handler answers or the channel stops. Elsewhere an acceptor on a Unix socket makes one
 * TConnection per client, which reads a line, passes the parsed object to the handler and writes
 * the answer before reading the next. The shared Alive_ flag, cleared by Close, keeps callbacks
 * still queued from reaching the handler, and AskAgent is the client side, used without a server
 * object.
 */
#include "agent/cli/control_socket.h"

#include <asio/post.hpp>
#include <asio/read_until.hpp>
#include <asio/streambuf.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "platform/paths.h"
#include "platform/files.h"
#include "platform/local_control.h"

namespace talvesso {

namespace {

// A request line longer than this is not one of ours.
constexpr size_t kMaxRequestBytes = 1 << 20;

}  // namespace

#ifdef _WIN32

std::string ControlSocketPath() { return platform::LocalChannelName("talvesso-control"); }

TControlServer::TControlServer(asio::io_context& loop, THandler handle)
    : Loop_(loop), Handle_(std::move(handle)) {}

TControlServer::~TControlServer() { Close(); }

// The channel gets both refusal lines ready-made, one for another user and one for a line over
// kMaxRequestBytes (1 MiB). On failure it is dropped, leaving the server as it was before Listen.
bool TControlServer::Listen(const std::string& path, std::string* error) {
  Channel_ = std::make_unique<platform::TLocalChannelServer>(
      [this](const std::string& line, const std::atomic<bool>& stopping) {
        return Serve(line, stopping);
      },
      nlohmann::json{{"ok", false}, {"message", kOtherUserRefused}}.dump(),
      nlohmann::json{{"ok", false}, {"message", "the request is too long"}}.dump(), kMaxRequestBytes);
  if (Channel_->Listen(path, error)) return true;
  Channel_.reset();
  return false;
}

void TControlServer::Close() {
  *Alive_ = false;
  // Joins the channel's thread, which gives up waiting for an answer once it is closing.
  Channel_.reset();
}

// On the channel's thread: the request goes to the loop, and the thread waits for its answer.
std::optional<std::string> TControlServer::Serve(const std::string& line,
                                                 const std::atomic<bool>& stopping) {
  // Held through a shared_ptr because `deliver` can run on the loop after Serve has returned on
  // stopping, and it still needs the mutex.
  struct TPending {
    std::mutex Lock;
    std::condition_variable Done;
    std::optional<std::string> Answer;
  };
  auto pending = std::make_shared<TPending>();
  auto deliver = [pending](nlohmann::json answer) {
    std::lock_guard<std::mutex> hold(pending->Lock);
    if (pending->Answer) return;
    // Invalid UTF-8 in strings is replaced instead of making dump throw, so an odd folder name
    // cannot lose the answer.
    pending->Answer = answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    pending->Done.notify_all();
  };
  nlohmann::json request = nlohmann::json::parse(line, nullptr, false);
  if (!request.is_object()) {
    deliver({{"ok", false}, {"message", "not a JSON request"}});
  } else {
    // Alive is captured by value, so a request still queued after Close sees false and is dropped;
    // its waiter then leaves only once the channel is stopping.
    asio::post(Loop_, [this, alive = Alive_, request = std::move(request), deliver] {
      if (*alive) Handle_(request, deliver);
    });
  }
  std::unique_lock<std::mutex> hold(pending->Lock);
  // Waits in 100 ms slices so that a stopping channel is noticed even when no answer comes, and
  // returns nothing in that case.
  while (!pending->Answer && !stopping)
    pending->Done.wait_for(hold, std::chrono::milliseconds(100));
  return pending->Answer;
}

#else

std::string ControlSocketPath() { return platform::UserRuntimeFolder() + "/talvesso/control.sock"; }

// Kept alive by the shared_from_this copy that each pending operation holds; when a callback
// returns without starting another, the last reference and the socket go.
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

  // Buffer's maximum size makes a line with no '\n' within 1 MiB end the read with an error, which
  // drops the connection. `size` counts up to and including the newline, and bytes after it stay
  // in Buffer for the next request.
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

  // Out holds the bytes until async_write completes; only one write is ever in flight, because the
  // next Read starts from its completion.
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
  const std::string folder = std::filesystem::path(path).parent_path().string();
  if (!platform::MakePrivateFolder(folder, error)) return false;
  // The single-instance lock is held: a socket file left here is a crashed run's.
  platform::RemoveFile(path);
  try {
    Acceptor_.open();
    Acceptor_.bind(asio::local::stream_protocol::endpoint(path));
    // Narrowed to the owner after bind but before listen, so no client can connect while the file
    // still has its default mode.
    platform::RestrictToOwner(path);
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
  // Closing the acceptor ends the pending accept with an error, whose handler sees Alive false and
  // does not re-arm. Path_ is empty unless Listen succeeded, so repeating Close does nothing more.
  if (Acceptor_.is_open()) Acceptor_.close(ignored);
  if (!Path_.empty()) platform::RemoveFile(Path_);
  Path_.clear();
}

void TControlServer::Accept() {
  Acceptor_.async_accept([this, alive = Alive_](std::error_code error,
                                                asio::local::stream_protocol::socket socket) {
    if (!*alive) return;
    if (!error) {
      auto connection = std::make_shared<TConnection>(std::move(socket), Handle_, Alive_);
      // The peer's user is checked before any byte is read, and another user gets only the refusal
      // line.
      if (!platform::PeerIsThisUser(connection->Socket.native_handle())) {
        connection->Refuse();
      } else {
        connection->Read();
      }
    }
    if (Acceptor_.is_open()) Accept();
  });
}

#endif  // _WIN32

std::optional<nlohmann::json> AskAgent(const std::string& path, const nlohmann::json& request,
                                       int timeoutSeconds) {
  // Nothing from AskLocalSocket means no agent listens. An empty answer means one accepted but
  // sent nothing, which becomes a failed answer instead of nothing.
  const auto answer = platform::AskLocalSocket(path, request.dump() + "\n", timeoutSeconds);
  if (!answer) return std::nullopt;
  if (answer->empty()) return nlohmann::json{{"ok", false}, {"message", "no answer from the agent"}};
  nlohmann::json parsed = nlohmann::json::parse(*answer, nullptr, false);
  if (!parsed.is_object())
    return nlohmann::json{{"ok", false}, {"message", "the agent's answer is not JSON"}};
  return parsed;
}

}  // namespace talvesso
