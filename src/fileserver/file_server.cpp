#include "fileserver/file_server.h"

#include <chrono>
#include <limits>

#include "common/text_format.h"
#include "fileserver/port_check.h"
#include "fileserver/listen_socket.h"
#include "fileserver/file_sender.h"
#include "fileserver/peer_session.h"
#include "platform/sockets.h"

namespace talvesso {

namespace {
constexpr auto kStopWait = std::chrono::milliseconds(5000);
// Backend calls notice that they are abandoned within about a second (libcurl's progress
// tick), so the abandon comes this long before the end of the stop's wait.
constexpr auto kAbandonLead = std::chrono::milliseconds(1500);
constexpr auto kAcceptRetryPause = std::chrono::milliseconds(50);
}  // namespace

struct TFileServer::TListener {
  explicit TListener(asio::io_context& io) : Acceptor(io) {}
  asio::ip::tcp::acceptor Acceptor;
  std::thread Thread;
  std::atomic<bool> Stopping{false};
  int32_t MaxConn = 0;
};

struct TFileServer::TConnectionWorker {
  std::thread Thread;
  bool Done = false;  // guarded by SessionsMutex_
};

TFileServer::TFileServer(TSettings& settings, TDownloadBackend& backend,
                       TFileServerObserver* observer)
    : Settings_(settings), Backend_(backend), Observer_(observer), Records_(observer) {
  for (auto& slot : SpeedSlots_) slot.store(0);
}

TFileServer::~TFileServer() {
  StopListener();
  // Threads still ending use this object until they return; their backend calls are
  // abandoned by now, so they return at once.
  Backend_.AbandonCalls();
  ReapConnections(/*waitForAll=*/true);
}

int32_t TFileServer::CheckPort(int32_t port, std::string* error) {
  return talvesso::CheckPort(port, error);
}

TListenResult TFileServer::StartListener(int32_t port, int32_t maxConn) {
  ListenPort_ = port;
  ListenMaxConn_ = maxConn;
  if (Listener_) StopListener();  // a start always begins with a fresh listener
  // Senders of the previous run have ended (abandoned calls return at once); calls go out again.
  ReapConnections(/*waitForAll=*/true);
  Backend_.ResumeCalls();
  Stopping_ = false;
  auto listener = std::make_unique<TListener>(Io_);
  listener->MaxConn = maxConn;
  if (OpenListener(listener->Acceptor, port, protocol::kListenBacklog)) return TListenResult::Failed;
  std::error_code ec;
  const auto local = listener->Acceptor.local_endpoint(ec);
  if (ec || !listener->Acceptor.is_open()) return TListenResult::Inactive;
  try {
    listener->Thread = std::thread(&TFileServer::AcceptLoop, this, listener.get());
  } catch (const std::system_error&) {
    return TListenResult::Inactive;
  }
  LocalPort_ = local.port();
  Listener_ = std::move(listener);
  Listening_ = true;
  return TListenResult::Started;
}

bool TFileServer::StopListener() {
  const auto deadline = std::chrono::steady_clock::now() + kStopWait;
  Stopping_ = true;
  if (Listener_) {
    Listener_->Stopping = true;
    // Wakes the blocked accept; the thread then sees Stopping and returns.
    platform::ShutdownSocket(Listener_->Acceptor.native_handle());
    if (Listener_->Thread.joinable()) Listener_->Thread.join();
    std::error_code ignored;
    Listener_->Acceptor.close(ignored);
    Listener_.reset();
  }
  {
    std::unique_lock lock(SessionsMutex_);
    for (auto& session : SessionList_) session->Connection().Close();
    // Registered transfers send their volume reports meanwhile; what is still under way
    // shortly before the limit is abandoned.
    auto done = [this] { return AllConnectionsDone(); };
    if (!SessionsChanged_.wait_until(lock, deadline - kAbandonLead, done)) {
      Backend_.AbandonCalls();
      SessionsChanged_.wait_until(lock, deadline, done);
    }
  }
  ReapConnections(/*waitForAll=*/false);
  Listening_ = false;
  LocalPort_ = 0;
  return true;
}

void TFileServer::ClearSessions() { ReapConnections(/*waitForAll=*/false); }

void TFileServer::AcceptLoop(TListener* listener) {
  for (;;) {
    asio::ip::tcp::socket socket(Io_);
    std::error_code ec;
    listener->Acceptor.accept(socket, ec);
    if (listener->Stopping) return;
    if (ec) {
      // Out of descriptors or a connection that died in the queue: try again shortly.
      std::this_thread::sleep_for(kAcceptRetryPause);
      continue;
    }
    ReapConnections(/*waitForAll=*/false);
    if (listener->MaxConn > 0 && SessionCount_.load() >= listener->MaxConn) {
      socket.close(ec);  // over the limit: closed at once, not a byte sent
      continue;
    }
    // Replies are short lines that the peer waits for; send each at once.
    socket.set_option(asio::ip::tcp::no_delay(true), ec);
    StartConnection(std::move(socket));
  }
}

bool TFileServer::AllConnectionsDone() const {
  for (auto& c : Connections_)
    if (!c->Done) return false;
  return true;
}

std::shared_ptr<TPeerSession> TFileServer::OpenSession(asio::ip::tcp::socket socket) {
  // SessionsMutex_ held.
  if (++SessionSerial_ > protocol::kSpeedSlotCount) SessionSerial_ = 1;
  auto session = std::make_shared<TPeerSession>(
      std::move(socket), SessionSerial_,
      [this](const TTransferRowView& row) { NotifyRowChanged(row); });
  SessionList_.push_back(session);
  SessionCount_ = static_cast<int32_t>(SessionList_.size());
  return session;
}

void TFileServer::StartConnection(asio::ip::tcp::socket socket) {
  std::lock_guard lock(SessionsMutex_);
  auto slot = std::make_unique<TConnectionWorker>();
  TConnectionWorker* self = slot.get();
  auto session = OpenSession(std::move(socket));
  try {
    // Started under the lock, so the thread cannot report itself done before it is stored.
    slot->Thread = std::thread([this, session, self]() mutable {
      RunConnection(std::move(session));
      std::lock_guard lock(SessionsMutex_);
      self->Done = true;
      SessionsChanged_.notify_all();
    });
  } catch (const std::system_error&) {
    std::erase(SessionList_, session);  // the socket closes with the session
    SessionCount_ = static_cast<int32_t>(SessionList_.size());
    return;
  }
  Connections_.push_back(std::move(slot));
}

void TFileServer::ServeConnection(asio::ip::tcp::socket socket) {
  std::shared_ptr<TPeerSession> session;
  {
    std::lock_guard lock(SessionsMutex_);
    session = OpenSession(std::move(socket));
  }
  RunConnection(std::move(session));
}

void TFileServer::RunConnection(std::shared_ptr<TPeerSession> session) {
  ListenerExecute(*session);
  // The loop ended (peer closed, line too long, socket error, stop). The session leaves at
  // once, so the count, the connection limit and the summary see the connection gone; its
  // sender may still owe the backend a call and finishes on its own meanwhile.
  session->Connection().Close();
  RemoveSession(session);
  UpdateTransferSummary();
  session->FinishSending();
  session->Connection().Release();
  SetSpeedSlot(session->Serial(), 0);  // in case the sender wrote its cell after it was cleared
}

void TFileServer::RemoveSession(const std::shared_ptr<TPeerSession>& session) {
  std::lock_guard lock(SessionsMutex_);
  SpeedSlots_[session->Serial() - 1].store(0);
  std::erase(SessionList_, session);
  SessionCount_ = static_cast<int32_t>(SessionList_.size());
}

void TFileServer::ReapConnections(bool waitForAll) {
  std::list<std::unique_ptr<TConnectionWorker>> finished;
  {
    std::unique_lock lock(SessionsMutex_);
    if (waitForAll)
      SessionsChanged_.wait(lock, [this] {
        for (auto& c : Connections_)
          if (!c->Done) return false;
        return true;
      });
    for (auto it = Connections_.begin(); it != Connections_.end();) {
      auto next = std::next(it);
      if ((*it)->Done) finished.splice(finished.end(), Connections_, it);
      it = next;
    }
  }
  for (auto& c : finished) c->Thread.join();
}

void TFileServer::SetSpeedSlot(int32_t serial, int32_t speed) {
  if (serial >= 1 && serial <= protocol::kSpeedSlotCount)
    SpeedSlots_[serial - 1].store(speed, std::memory_order_relaxed);
}

int32_t TFileServer::SumSpeeds() {
  {
    std::lock_guard lock(SessionsMutex_);
    if (SessionList_.empty()) {
      for (auto& slot : SpeedSlots_) slot.store(0);
      return 0;
    }
  }
  int64_t total = 0;
  for (auto& slot : SpeedSlots_) {
    const int32_t v = slot.load(std::memory_order_relaxed);
    if (v > 0) total += v;
  }
  return static_cast<int32_t>(std::min<int64_t>(total, std::numeric_limits<int32_t>::max()));
}

void TFileServer::UpdateTransferSummary() {
  const int32_t total = SumSpeeds();
  if (total > 0) LastServerBps_ = total;
  TTransferSummary summary;
  summary.TotalBps = total;
  summary.SessionCount = SessionCount_.load();
  summary.MaxConn = Settings_.Snapshot().MaxConn;
  if (Observer_) Observer_->SummaryChanged(summary);
}

void TFileServer::NotifyRowChanged(const TTransferRowView& row) {
  if (Observer_) Observer_->RowChanged(row);
}

bool TFileServer::Serve(TPeerSession& session, const TSendRequest& request) {
  TFileSender sender(*this, session, request);
  return sender.SendFile();
}

}  // namespace talvesso
