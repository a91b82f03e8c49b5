/*
 * Runs the web page's HTTP server on the agent's Asio loop. Start requires a web password before
 * it binds any non-loopback address, opens one acceptor per address, and creates the TWebApi with
 * a runner that moves blocking work onto one worker thread. It also subscribes to the agent's
 * change listener. Each accepted socket becomes a shared TConnection, held in Connections_ until
 * it closes; it parses requests, hands them to the API, writes replies from a queue, or becomes an
 * event stream. A timer folds changes into one push to every connection, and a periodic comment
 * line keeps idle streams open.
 */
#include "agent/web/web_server.h"

#include <algorithm>
#include <asio/ip/address.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/post.hpp>
#include <asio/write.hpp>
#include <deque>

#include "agent/web/web_password.h"

namespace talvesso {

using asio::ip::tcp;

TWebServerOptions WebServerOptionsFor(const std::filesystem::path& folder,
                                      const std::map<std::string, std::string>& settings) {
  TWebServerOptions options;
  options.Folder = folder;
  auto it = settings.find("web-port");
  // Only one to five digits pass, so stoi can't throw: "80a" or "123456" keep kDefaultWebPort, and
  // "0" then fails the range check.
  if (it != settings.end() && !it->second.empty() && it->second.size() <= 5 &&
      std::all_of(it->second.begin(), it->second.end(), ::isdigit)) {
    int port = std::stoi(it->second);
    if (port >= 1 && port <= 65535) options.Port = port;
  }
  return options;
}

bool IsLoopbackAddress(const std::string& address) {
  asio::error_code ec;
  auto a = asio::ip::make_address(address, ec);
  // An address that does not parse counts as not loopback.
  return !ec && a.is_loopback();
}

// One client: reads a request with the limits, hands it to the API, writes the answer; after
// an event stream's head it only writes pushed events.
class TWebServer::TConnection : public std::enable_shared_from_this<TConnection> {
 public:
  TConnection(TWebServer& server, tcp::socket socket)
      : Server_(server), Socket_(std::move(socket)), Timer_(Socket_.get_executor()),
        Reader_(server.Options_.Limits) {
    asio::error_code ec;
    auto remote = Socket_.remote_endpoint(ec);
    // The client address is taken once; if remote_endpoint fails, "?" stands in for it.
    Client_ = ec ? "?" : remote.address().to_string();
  }

  void Begin() {
    ArmIdle();
    Read();
  }

  void Refuse(int status, const std::string& text) {
    auto r = PlainResponse(status, text);
    r.Close = true;
    TWebApi::AddSecurityHeaders(r, false);
    // Sent with keep-alive off and closeAfter set, so the socket closes once the queue drains.
    Send(r.Serialize(false), true);
  }

  // A stream whose reader stopped reading is dropped rather than queued without end; the
  // browser reconnects and starts from a fresh snapshot.
  void Push(const std::string& events) {
    if (!Streaming_ || Closed_) return;
    // With 64 writes still queued, the next push closes the connection instead of queueing a 65th.
    if (Queue_.size() >= 64) return Close();
    Send(events, false);
  }
  bool Streaming() const { return Streaming_; }

  void Close() {
    if (Closed_) return;
    Closed_ = true;
    asio::error_code ec;
    Timer_.cancel();
    Socket_.shutdown(tcp::socket::shutdown_both, ec);
    Socket_.close(ec);
    // shared_from_this keeps the object alive through the erase; pending handlers hold their own
    // references and stop on Closed_.
    Server_.Connections_.erase(shared_from_this());
  }

 private:
  // One read at a time: an answer given at once may already have asked for the next one.
  void Read() {
    if (Closed_ || Busy_ || Reading_) return;
    Reading_ = true;
    auto self = shared_from_this();
    Socket_.async_read_some(asio::buffer(Buffer_), [self](asio::error_code ec, size_t n) {
      self->Reading_ = false;
      if (self->Closed_) return;
      if (ec) return self->Close();
      // Once streaming, bytes from the client are no longer fed to the reader.
      if (!self->Streaming_) {
        // Taken before Feed, so the request deadline is armed only when these bytes begin a new
        // request.
        bool first = !self->Reader_.Started();
        self->Fed(self->Reader_.Feed(self->Buffer_.data(), n), first);
      }
      self->Read();
    });
  }

  void Fed(THttpRequestReader::EState state, bool first) {
    if (state == THttpRequestReader::EState::Failed) {
      // Busy_ stops further reads and idle timers while the error reply goes out and the socket
      // closes.
      Busy_ = true;
      return Refuse(Reader_.FailStatus(), "bad request");
    }
    if (state == THttpRequestReader::EState::NeedMore) {
      if (first && Reader_.Started()) ArmRequest();
      ArmIdle();
      return;
    }
    Busy_ = true;
    // No idle or request timeout runs while the API handles the request.
    Timer_.cancel();
    TWebRequest request = Reader_.Take();
    bool keepAlive = request.KeepAlive;
    // Held weakly: if the connection closes before the API answers, the answer is dropped.
    std::weak_ptr<TConnection> weak = shared_from_this();
    Server_.Api_->Handle(request, Client_, [weak, keepAlive](TWebResponse response) {
      auto self = weak.lock();
      if (!self || self->Closed_) return;
      if (response.EventStream) {
        // The stream limit is checked when the API answers; this connection is not yet counted, so
        // with a limit of 16 a 17th stream gets 503 and is closed.
        if (self->Server_.StreamCount() >= self->Server_.Options_.Limits.EventStreams) {
          auto r = PlainResponse(503, "too many event streams");
          r.Close = true;
          TWebApi::AddSecurityHeaders(r, true);
          return self->Send(r.Serialize(false), true);
        }
        self->Streaming_ = true;
        TWebApi::AddSecurityHeaders(response, true);
        // The head and any body the API supplied go out together; Busy_ stays set, so no further
        // requests are read on this connection.
        self->Send(response.Serialize(true) + response.Body, false);
        return;
      }
      // The connection closes when the response asks for it or the parsed request did not keep
      // alive, for example HTTP/1.0 without Connection: keep-alive.
      bool close = response.Close || !keepAlive;
      self->Send(response.Serialize(!close), close);
      // Next runs as soon as the reply is queued, so a pipelined request can be parsed before the
      // write finishes; the queue keeps replies in order.
      if (!close) self->Next();
    });
  }

  // The next request on a kept-alive connection (maybe already in the buffer).
  void Next() {
    Busy_ = false;
    // The previous request's deadline is cleared; a new one is armed only if bytes of the next
    // request are already buffered.
    RequestDeadline_ = false;
    ArmIdle();
    bool started = Reader_.Started();
    if (started) {
      ArmRequest();
      Fed(Reader_.Resume(), false);
    }
    Read();
  }

  void Send(std::string bytes, bool closeAfter) {
    if (Closed_) return;
    Queue_.push_back(std::move(bytes));
    CloseAfter_ = CloseAfter_ || closeAfter;
    // Only the first queued item starts a write and WriteFront chains the rest, so at most one
    // async_write is outstanding.
    if (Queue_.size() == 1) WriteFront();
  }

  void WriteFront() {
    auto self = shared_from_this();
    asio::async_write(Socket_, asio::buffer(Queue_.front()), [self](asio::error_code ec, size_t) {
      if (self->Closed_) return;
      if (ec) return self->Close();
      self->Queue_.pop_front();
      if (!self->Queue_.empty()) return self->WriteFront();
      // CloseAfter_ never resets: once any queued message asked for a close, the connection closes
      // when the queue empties.
      if (self->CloseAfter_) self->Close();
    });
  }

  // Idle: no byte for IdleSeconds within a request, KeepAliveSeconds between requests.
  void ArmIdle() {
    if (Streaming_ || Busy_) return;
    const auto& limits = Server_.Options_.Limits;
    auto now = std::chrono::steady_clock::now();
    // With the defaults, a partly received request gets 15 s per gap and an idle kept-alive
    // connection 60 s, and an armed request deadline caps either one at 30 s from the request's
    // start.
    auto idle = now + std::chrono::seconds(Reader_.Started() ? limits.IdleSeconds : limits.KeepAliveSeconds);
    auto deadline = RequestDeadline_ ? std::min(idle, RequestEnd_) : idle;
    Timer_.expires_at(deadline);
    auto self = shared_from_this();
    Timer_.async_wait([self](asio::error_code ec) {
      // Cancellation by a re-arm or by Close arrives as an error and is ignored; an expiry that
      // comes while busy or streaming does nothing.
      if (ec || self->Closed_ || self->Busy_ || self->Streaming_) return;
      if (self->Reader_.Started()) {
        self->Busy_ = true;
        // A timeout within a request is answered with 408; between requests the connection is
        // closed without a reply.
        return self->Refuse(408, "request timed out");
      }
      self->Close();
    });
  }

  void ArmRequest() {
    RequestDeadline_ = true;
    RequestEnd_ = std::chrono::steady_clock::now() + std::chrono::seconds(Server_.Options_.Limits.RequestSeconds);
  }

  TWebServer& Server_;
  tcp::socket Socket_;
  asio::steady_timer Timer_;
  THttpRequestReader Reader_;
  std::string Client_;
  std::array<char, 4096> Buffer_{};
  std::deque<std::string> Queue_;
  bool CloseAfter_ = false;
  bool Busy_ = false;
  bool Reading_ = false;
  bool Streaming_ = false;
  bool Closed_ = false;
  bool RequestDeadline_ = false;
  std::chrono::steady_clock::time_point RequestEnd_{};
};

TWebServer::TWebServer(asio::io_context& loop, TAgentControl& control, TWebServerOptions options)
    : Loop_(loop), Control_(control), Options_(std::move(options)), CoalesceTimer_(loop), KeepAliveTimer_(loop) {}

TWebServer::~TWebServer() {
  *Alive_ = false;
  Stop();
  if (Worker_.joinable()) Worker_.join();
}

bool TWebServer::Start(std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    Stop();
    return false;
  };
  for (const auto& address : Options_.BindAddresses) {
    // Every address is checked before any is bound, so one refused address opens nothing.
    if (!IsLoopbackAddress(address) && !HasWebPassword(Options_.Folder)) {
      return fail("웹 페이지를 " + address +
                  " 에서 열려면 먼저 웹 비밀번호를 정하세요 (talvesso-agent web-password). "
                  "그때까지는 127.0.0.1 과 ::1 에서만 엽니다.");
    }
  }
  int port = Options_.Port;
  std::string lastError;
  for (const auto& address : Options_.BindAddresses) {
    asio::error_code ec;
    auto ip = asio::ip::make_address(address, ec);
    if (ec) return fail("웹 페이지의 주소가 잘못되었습니다: " + address);
    auto acceptor = std::make_unique<tcp::acceptor>(Loop_);
    tcp::endpoint endpoint(ip, static_cast<unsigned short>(port));
    acceptor->open(endpoint.protocol(), ec);
    if (!ec && ip.is_v6()) acceptor->set_option(asio::ip::v6_only(true), ec);
    if (!ec) acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor->bind(endpoint, ec);
    if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      // No IPv6 on this machine: IPv4 loopback alone is fine.
      if (address == "::1" && Options_.BindAddresses.size() > 1) continue;
      return fail("웹 페이지의 포트 " + std::to_string(port) + " 를 " + address + " 에서 열 수 없습니다: " +
                  ec.message());
    }
    // With Port 0 the first successful bind picks the port, and later addresses bind that same
    // port.
    if (port == 0) port = acceptor->local_endpoint().port();
    Acceptors_.push_back(std::move(acceptor));
  }
  if (Acceptors_.empty()) return fail("웹 페이지를 열 주소가 없습니다.");
  BoundPort_ = port;
  TWebApiConfig config;
  config.Folder = Options_.Folder;
  config.Port = port;
  config.BindAddresses = Options_.BindAddresses;
  config.HostNames = Options_.HostNames;
  Api_ = std::make_unique<TWebApi>(Control_, config);
  // The API lets one check run at a time, so the last worker has finished its work here.
  Api_->SetBlockingRunner([this](std::function<void()> work, std::function<void()> then) {
    if (Worker_.joinable()) Worker_.join();
    std::weak_ptr<bool> alive = Alive_;
    // The work runs off the loop; then is posted back to the loop and runs only while the server's
    // Alive_ flag is still true.
    Worker_ = std::thread([this, alive, work = std::move(work), then = std::move(then)] {
      work();
      asio::post(Loop_, [alive, then] {
        if (auto a = alive.lock(); a && *a) then();
      });
    });
  });
  // Called once so the API records the current state; the returned events are discarded.
  Api_->EventsChanged();  // what a new stream starts with is the baseline
  Running_ = true;
  for (auto& acceptor : Acceptors_) Accept(*acceptor);
  std::weak_ptr<bool> alive = Alive_;
  Control_.SetChangeListener([this, alive] {
    if (alive.lock() && *alive.lock()) Changed();
  });
  KeepAliveTick();
  return true;
}

void TWebServer::Stop() {
  // Only a running server has installed the listener, so only then is it removed.
  if (Running_) Control_.SetChangeListener({});
  Running_ = false;
  for (auto& acceptor : Acceptors_) {
    asio::error_code ec;
    acceptor->close(ec);
  }
  Acceptors_.clear();
  CoalesceTimer_.cancel();
  KeepAliveTimer_.cancel();
  // Copied because each Close erases itself from Connections_.
  auto connections = Connections_;
  for (auto& c : connections) c->Close();
  Connections_.clear();
}

std::string TWebServer::MintOneTimeLink() {
  if (!Api_) return {};
  return "http://127.0.0.1:" + std::to_string(BoundPort_) + "/signin?token=" + Api_->MintLinkToken();
}

size_t TWebServer::Connections() const { return Connections_.size(); }

size_t TWebServer::StreamCount() const {
  size_t n = 0;
  for (const auto& c : Connections_) n += c->Streaming() ? 1 : 0;
  return n;
}

void TWebServer::Accept(tcp::acceptor& acceptor) {
  std::weak_ptr<bool> alive = Alive_;
  acceptor.async_accept([this, alive, &acceptor](asio::error_code ec, tcp::socket socket) {
    if (!alive.lock() || !*alive.lock() || !Running_) return;
    if (!ec) {
      auto connection = std::make_shared<TConnection>(*this, std::move(socket));
      Connections_.insert(connection);
      // The new connection is counted before the check, so with the default limit of 64 the 65th
      // gets 503 and closes after the reply.
      if (Connections_.size() > Options_.Limits.Connections) {
        connection->Refuse(503, "too many connections");
      } else {
        connection->Begin();
      }
    }
    // Accepting goes on after errors too, until Stop closes the acceptor.
    if (acceptor.is_open()) Accept(acceptor);
  });
}

void TWebServer::Changed() {
  // While a push is scheduled further changes are absorbed, so changes within EventCoalesceMs (150
  // ms by default) go out as one push.
  if (!Running_ || PushScheduled_) return;
  PushScheduled_ = true;
  CoalesceTimer_.expires_after(std::chrono::milliseconds(Options_.EventCoalesceMs));
  std::weak_ptr<bool> alive = Alive_;
  CoalesceTimer_.async_wait([this, alive](asio::error_code ec) {
    if (ec || !alive.lock() || !*alive.lock()) return;
    // Cleared before the events are computed, so a change that comes later schedules a new push.
    PushScheduled_ = false;
    std::string events = Api_->EventsChanged();
    if (!events.empty()) PushEvents(events);
  });
}

void TWebServer::PushEvents(const std::string& events) {
  // Copied because Push may close a connection, which erases it from Connections_.
  auto connections = Connections_;
  for (auto& c : connections) c->Push(events);
}

void TWebServer::KeepAliveTick() {
  KeepAliveTimer_.expires_after(std::chrono::seconds(Options_.KeepAliveEventSeconds));
  std::weak_ptr<bool> alive = Alive_;
  KeepAliveTimer_.async_wait([this, alive](asio::error_code ec) {
    if (ec || !alive.lock() || !*alive.lock() || !Running_) return;
    // A line starting with a colon is a comment in the event stream format, so clients ignore it
    // while the connection stays busy.
    PushEvents(": keep-alive\n\n");
    KeepAliveTick();
  });
}

}  // namespace talvesso
