// The agent's local web page and JSON API on its Asio loop: listeners on loopback (127.0.0.1
// and ::1) by default, one connection object per client with the request limits, and the live
// event streams fed by the agent's change listener.
#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "agent/control/agent_control.h"
#include "agent/web/web_api.h"
#include "agent/web/web_http.h"

namespace talvesso {

// The page's port when the setting "web-port" is not set.
inline constexpr int kDefaultWebPort = 4180;

struct TWebServerOptions {
  std::filesystem::path Folder;                 // the program folder (web password, API key)
  int Port = kDefaultWebPort;                   // 0: any free port (tests)
  std::vector<std::string> BindAddresses{"127.0.0.1", "::1"};
  std::vector<std::string> HostNames;           // further names accepted in Host
  TWebLimits Limits;
  int KeepAliveEventSeconds = 15;               // a comment line on idle event streams
  int EventCoalesceMs = 150;                    // changes within this go out as one push
};

// The options for the agent: the program folder, and the port from the setting "web-port"
// (kDefaultWebPort when it is missing or not a port).
TWebServerOptions WebServerOptionsFor(const std::filesystem::path& folder,
                                      const std::map<std::string, std::string>& settings);

// True for 127.0.0.0/8 and ::1.
bool IsLoopbackAddress(const std::string& address);

class TWebServer {
 public:
  TWebServer(asio::io_context& loop, TAgentControl& control, TWebServerOptions options);
  ~TWebServer();
  TWebServer(const TWebServer&) = delete;
  TWebServer& operator=(const TWebServer&) = delete;

  // Opens the listeners and installs the change listener. False with the reason (Korean, for
  // the log) when an address other than loopback is asked for without a web password, or no
  // address could be bound. ::1 alone failing (no IPv6) is not an error.
  bool Start(std::string* error);
  // Closes the listeners and every connection; removes the change listener.
  void Stop();

  // A one-time sign-in link, "http://127.0.0.1:PORT/signin?token=...", single use and valid
  // for 10 minutes. Call on the loop thread (the control socket's handler runs there).
  std::string MintOneTimeLink();

  // The bound port (the real one when Port was 0); 0 before Start.
  int Port() const { return BoundPort_; }
  size_t Connections() const;
  TWebApi& Api() { return *Api_; }

 private:
  class TConnection;
  void Accept(asio::ip::tcp::acceptor& acceptor);
  void Changed();
  void PushEvents(const std::string& events);
  void KeepAliveTick();
  size_t StreamCount() const;

  asio::io_context& Loop_;
  TAgentControl& Control_;
  TWebServerOptions Options_;
  std::unique_ptr<TWebApi> Api_;
  std::vector<std::unique_ptr<asio::ip::tcp::acceptor>> Acceptors_;
  std::set<std::shared_ptr<TConnection>> Connections_;
  asio::steady_timer CoalesceTimer_;
  asio::steady_timer KeepAliveTimer_;
  bool PushScheduled_ = false;
  bool Running_ = false;
  int BoundPort_ = 0;
  std::shared_ptr<bool> Alive_ = std::make_shared<bool>(true);
  std::thread Worker_;   // the password check in progress (one at a time)
};

}  // namespace talvesso
