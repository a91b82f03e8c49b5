// The pieces of a local control channel that only the same user may use: a private folder
// for the socket file, the connecting peer's user, and a one-line request from a client.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/sockets.h"

namespace talvesso::platform {

// Makes `folder` (and its parents) and leaves it to this user alone (mode 0700); false with
// `error` when it cannot be made so, or belongs to someone else.
bool MakePrivateFolder(const std::string& folder, std::string* error);

// Whether the peer of the connected local socket runs as this process's user.
bool PeerIsThisUser(TSocketHandle socket);

// Connects to the local socket at `path`, sends `line` and waits up to `timeoutSeconds` for one
// line back. Nothing when nobody listens there; otherwise the answer (without its line end),
// or an empty text when the other side closed or did not answer in time.
std::optional<std::string> AskLocalSocket(const std::string& path, const std::string& line,
                                          int timeoutSeconds);

#ifdef _WIN32
// The channel's name for this user: "\\.\pipe\<base>-<user SID>".
std::string LocalChannelName(const std::string& base);

// A channel that only this user can open, local clients only, served on a thread of its own:
// each client sends one request line and gets one answer line, one client after another
// (the next waits). AskLocalSocket is its client.
class TLocalChannelServer {
 public:
  // Gets a request line (without its end) and returns the answer line, or nothing to close
  // without one; `stopping` turns true once Close() begins.
  using TServe = std::function<std::optional<std::string>(const std::string& line,
                                                          const std::atomic<bool>& stopping)>;

  // `refusal` goes to a client of another user, `tooLong` to a request over `maxRequestBytes`.
  TLocalChannelServer(TServe serve, std::string refusal, std::string tooLong, size_t maxRequestBytes);
  ~TLocalChannelServer();
  TLocalChannelServer(const TLocalChannelServer&) = delete;
  TLocalChannelServer& operator=(const TLocalChannelServer&) = delete;

  // false with `error` when the channel cannot be made, or another process holds its name.
  bool Listen(const std::string& name, std::string* error);
  // Ends the thread; a request being served gets no answer.
  void Close();

 private:
  struct TState;
  void Run();

  TServe Serve_;
  std::string Refusal_;
  std::string TooLong_;
  size_t MaxRequestBytes_;
  std::atomic<bool> Stopping_{false};
  std::unique_ptr<TState> State_;
};
#endif

}  // namespace talvesso::platform
