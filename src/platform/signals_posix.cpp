/*
 * On Linux, stop requests are SIGTERM and SIGINT and reload requests are SIGHUP. Each is caught by
 * an Asio signal_set bound to the caller's loop, so handlers run on that loop's thread. Broken
 * pipes are ignored for the whole process or blocked for one thread.
 */
#include "platform/signals.h"

#include <pthread.h>
#include <signal.h>

#include <asio/signal_set.hpp>

namespace talvesso::platform {

void IgnoreBrokenPipe() { ::signal(SIGPIPE, SIG_IGN); }

void BlockBrokenPipeOnThisThread() {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

struct TStopRequests::TImpl {
  explicit TImpl(asio::io_context& loop) : Signals(loop, SIGTERM, SIGINT) {}
  asio::signal_set Signals;
};

TStopRequests::TStopRequests(asio::io_context& loop) : Impl_(std::make_unique<TImpl>(loop)) {}

TStopRequests::~TStopRequests() = default;

void TStopRequests::AsyncWait(std::function<void(const std::string& name)> handler) {
  Impl_->Signals.async_wait([handler = std::move(handler)](const std::error_code& error, int number) {
    if (error) return;
    // Runs once per AsyncWait, so another request needs another call. A cancelled wait reports an
    // error and skips the handler.
    handler(number == SIGTERM ? "SIGTERM" : "SIGINT");
  });
}

void TStopRequests::Cancel() {
  std::error_code ignored;
  Impl_->Signals.cancel(ignored);
}

bool RequestStop(const std::string&, bool) { return false; }

struct TReloadRequests::TImpl {
  explicit TImpl(asio::io_context& loop) : Signals(loop, SIGHUP) {}
  void Wait() {
    Signals.async_wait([this](const std::error_code& error, int) {
      if (error) return;
      Handler();
      // Each request arms the wait again. Cancelling in the destructor makes the pending wait end
      // with an error, which stops the chain.
      Wait();
    });
  }
  asio::signal_set Signals;
  std::function<void()> Handler;
};

TReloadRequests::TReloadRequests(asio::io_context& loop) : Impl_(std::make_unique<TImpl>(loop)) {}

TReloadRequests::~TReloadRequests() {
  std::error_code ignored;
  Impl_->Signals.cancel(ignored);
}

void TReloadRequests::OnEach(std::function<void()> handler) {
  Impl_->Handler = std::move(handler);
  Impl_->Wait();
}

}  // namespace talvesso::platform
