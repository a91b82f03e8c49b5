#include "fileserver/peer_session.h"

#include "platform/signals.h"
#include "platform/thread_priority.h"

namespace talvesso {

TPeerSession::TPeerSession(asio::ip::tcp::socket socket, int32_t serial, TRowChanged rowChanged)
    : Connection_(std::move(socket)), Serial_(serial), RowChanged_(std::move(rowChanged)) {}

TPeerSession::~TPeerSession() { FinishSending(); }

void TPeerSession::QueueRequest(TSendRequest request, const TServeFunction& serve) {
  bool start = false;
  {
    std::lock_guard lock(Mutex_);
    Pending_.push_back(std::move(request));
    ++Outstanding_;
    if (!SenderActive_) SenderActive_ = start = true;
  }
  if (!start) return;  // the running sender takes it when the current transfer ends
  // The previous sender has already given up its turn; it is at most returning.
  if (Sender_.joinable()) Sender_.join();
  try {
    Sender_ = std::thread(&TPeerSession::RunSender, this, serve);
  } catch (const std::system_error&) {
    std::deque<TSendRequest> pending;
    {
      std::lock_guard lock(Mutex_);
      pending.swap(Pending_);
      Outstanding_ -= static_cast<int>(pending.size());
      SenderActive_ = false;
    }
    Connection_.Close();
    Cancel(pending);
  }
}

int TPeerSession::Outstanding() const {
  std::lock_guard lock(Mutex_);
  return Outstanding_;
}

void TPeerSession::RequestStop() {
  std::lock_guard lock(Mutex_);
  if (SenderActive_) StopRequested_ = true;
}

void TPeerSession::RunSender(TServeFunction serve) {
  // Transfers take only the processor time nothing else wants; refusal is harmless.
  platform::SetCurrentThreadIdlePriority();
  // A peer that vanishes must show up as a failed write, not as a signal.
  platform::BlockBrokenPipeOnThisThread();

  bool served = false;
  for (;;) {
    TSendRequest request;
    std::deque<TSendRequest> cancelled;
    {
      std::lock_guard lock(Mutex_);
      if (served) --Outstanding_;
      served = false;
      if (Connection_.Closed()) {
        cancelled.swap(Pending_);
        Outstanding_ -= static_cast<int>(cancelled.size());
      }
      if (Pending_.empty()) {
        SenderActive_ = false;
        StopRequested_ = false;
      } else {
        request = std::move(Pending_.front());
        Pending_.pop_front();
        StopRequested_ = false;  // a stop concerns the transfer that was running
      }
    }
    Cancel(cancelled);
    if (!request.Row) return;
    if (!serve(request)) Connection_.Close();
    served = true;
  }
}

void TPeerSession::Cancel(std::deque<TSendRequest>& requests) {
  for (auto& request : requests) {
    auto view =
        request.Row->ModifyAndView([](TTransferFields& d) { d.State = TTransferState::Cancelled; });
    if (RowChanged_) RowChanged_(view);
  }
  requests.clear();
}

void TPeerSession::FinishSending() {
  Connection_.Close();
  if (Sender_.joinable()) Sender_.join();
}

}  // namespace talvesso
