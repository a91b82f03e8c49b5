// The running agent's control socket: a Unix socket in the user's runtime folder
// ("talvesso/control.sock", the folder mode 0700), one JSON request per line and one JSON
// answer per line. Only the agent's own user is served (SO_PEERCRED); anyone else gets one
// refusal line and the connection closes. On Windows the same requests and answers go through
// a named pipe of the user's own (see platform/local_control.h).
#pragma once

#include <asio/io_context.hpp>
#ifndef _WIN32
#include <asio/local/stream_protocol.hpp>
#endif
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#ifdef _WIN32
#include "platform/local_control.h"
#endif

namespace talvesso {

// "<runtime folder>/talvesso/control.sock"; on Windows the user's pipe name.
std::string ControlSocketPath();

// The refusal another user's connection gets.
inline constexpr const char* kOtherUserRefused = "refused: the agent serves only its own user";

class TControlServer {
 public:
  // `handle` gets each request on the loop and answers through `answer` (once, on the loop).
  using THandler =
      std::function<void(const nlohmann::json& request, std::function<void(nlohmann::json)> answer)>;

  TControlServer(asio::io_context& loop, THandler handle);
  ~TControlServer();
  TControlServer(const TControlServer&) = delete;
  TControlServer& operator=(const TControlServer&) = delete;

  // Makes the folder (0700), replaces a stale socket file and listens. false with `error`.
  bool Listen(const std::string& path, std::string* error);
  // Stops accepting; connections under way close; the socket file goes.
  void Close();

 private:
  asio::io_context& Loop_;
  THandler Handle_;
#ifdef _WIN32
  std::optional<std::string> Serve(const std::string& line, const std::atomic<bool>& stopping);

  std::unique_ptr<platform::TLocalChannelServer> Channel_;
#else
  struct TConnection;
  void Accept();

  asio::local::stream_protocol::acceptor Acceptor_;
  std::string Path_;
#endif
  std::shared_ptr<bool> Alive_ = std::make_shared<bool>(true);
};

// The command line's side: one request, one answer. Nothing when no agent listens at `path`
// (no socket file, nobody accepting); an answer {"ok":false,...} for a refusal.
std::optional<nlohmann::json> AskAgent(const std::string& path, const nlohmann::json& request,
                                       int timeoutSeconds = 120);

}  // namespace talvesso
