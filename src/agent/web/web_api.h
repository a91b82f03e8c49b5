// The page's rules, apart from sockets: which Host is ours, sign-in by one-time link or
// password, sessions with their CSRF token, what a change request must carry, the JSON API
// over TAgentControl, the page's files, and the live events' payloads. The server feeds it
// whole requests; the fuzz target and the tests do the same without a socket.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "agent/control/agent_control.h"
#include "agent/web/web_http.h"

namespace talvesso {

struct TWebApiConfig {
  std::filesystem::path Folder;                 // where the web password and API key live
  int Port = 0;                                 // the port the page is served on
  std::vector<std::string> BindAddresses;       // also accepted as Host
  std::vector<std::string> HostNames;           // further names the member configured
  std::chrono::seconds LinkLifetime{600};
  std::chrono::seconds SessionIdle{12 * 3600};
  std::chrono::seconds SessionLifetime{7 * 24 * 3600};
  size_t MaxSessions = 32;
  size_t MaxLinks = 16;
  std::chrono::milliseconds FirstSignInDelay{1000};  // after the first failed password
  std::chrono::milliseconds MaxSignInDelay{30000};   // the slowdown never grows past this
};

class TWebApi {
 public:
  using TClock = std::chrono::steady_clock;
  using TRespond = std::function<void(TWebResponse)>;

  TWebApi(TAgentControl& control, TWebApiConfig config,
          std::function<TClock::time_point()> now = [] { return TClock::now(); });

  // Answers one request from a client address ("127.0.0.1", "::1", ...). The answer may come
  // later (a change waits for the agent), always on the caller's thread of the loop.
  void Handle(const TWebRequest& request, const std::string& client, TRespond respond);

  // Runs the password check (argon2id takes a tenth of a second and 64 MiB) away from the loop:
  // work on another thread, then back on the loop. Without one it runs inline (tests, fuzzing).
  using TBlockingRunner = std::function<void(std::function<void()> work, std::function<void()> then)>;
  void SetBlockingRunner(TBlockingRunner runner) { Blocking_ = std::move(runner); }

  // A new one-time sign-in token (single use, valid LinkLifetime).
  std::string MintLinkToken();

  // The live stream: the first payload for a new listener, and what changed since the last
  // call (empty when nothing did). Each is a run of "event: ...\ndata: ...\n\n".
  std::string EventsSnapshot();
  std::string EventsChanged();

  // The headers every answer carries (and Cache-Control on the API's).
  static void AddSecurityHeaders(TWebResponse& response, bool api);

  const TWebApiConfig& Config() const { return Config_; }
  // For the tests: sessions alive now.
  size_t Sessions() const { return Sessions_.size(); }

 private:
  struct TSession {
    std::string Csrf;
    TClock::time_point Created;
    TClock::time_point LastUsed;
  };
  struct TThrottle {
    int Failures = 0;
    TClock::time_point NextAllowed{};
  };

  bool HostAllowed(const std::string& host) const;
  TSession* FindSession(const TWebRequest& request, std::string* token = nullptr);
  std::string NewSession();
  void DropExpired();
  TWebResponse SignInByLink(const std::string& query);
  void SignInByPassword(const TWebRequest& request, const std::string& client, TRespond respond);
  void HandleApi(const TWebRequest& request, const std::string& path, const std::string& query,
                 TSession* session, TRespond respond);
  void HandleChange(const TWebRequest& request, const std::string& path, TRespond respond);
  TWebResponse Metrics();
  TWebResponse StaticFile(const std::string& path) const;

  TAgentControl& Control_;
  TWebApiConfig Config_;
  std::function<TClock::time_point()> Now_;
  std::map<std::string, TSession> Sessions_;
  std::map<std::string, TClock::time_point> Links_;   // token -> expiry
  std::map<std::string, TThrottle> Throttle_;         // client address -> failures
  std::map<std::string, std::string> LastEvents_;     // event name -> last payload sent
  TBlockingRunner Blocking_;
  bool Verifying_ = false;                            // one password check at a time
};

// The key failed sign-ins are counted under: the address, an IPv6 address by its /64 (one
// household gets a whole /64 and could walk through it).
std::string ThrottleKey(const std::string& client);

// Decodes %XX (and '+' as a space in a query) and refuses (false) a decoded NUL or a broken
// escape.
bool PercentDecode(const std::string& in, std::string* out, bool plusIsSpace);

}  // namespace talvesso
