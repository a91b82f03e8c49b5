#include "ui/shell/system_end.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

namespace talvesso {

namespace {

int gSignalPipe[2] = {-1, -1};

extern "C" void OnEndSignal(int) {
  const char byte = 1;
  // Nothing else is safe in a signal handler; a full pipe already carries the request.
  [[maybe_unused]] const ssize_t written = ::write(gSignalPipe[1], &byte, 1);
}

}  // namespace

TSystemEndWatcher::TSystemEndWatcher(QObject* parent) : QObject(parent) {
  if (gSignalPipe[0] < 0 &&
      ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, gSignalPipe) != 0) {
    gSignalPipe[0] = gSignalPipe[1] = -1;
  }
  if (gSignalPipe[0] >= 0) {
    Notifier_ = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, this);
    connect(Notifier_, &QSocketNotifier::activated, this, &TSystemEndWatcher::ReadPipe);
    struct sigaction action = {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
  }
  // The desktop session is logging out: the program does not hold the logout up.
  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(gui, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager&) { emit endRequested(); });
  }
}

TSystemEndWatcher::~TSystemEndWatcher() {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

void TSystemEndWatcher::ReadPipe() {
  char bytes[64];
  bool any = false;
  while (::read(gSignalPipe[0], bytes, sizeof bytes) > 0) any = true;
  if (any) emit endRequested();
}

void ArmSystemEndDeadline() {
  static std::atomic<bool> armed{false};
  if (armed.exchange(true)) return;
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(kSystemEndLimitMs));
    // Whatever still runs (a backend call without answer, a thread being joined) is
    // abandoned: the listener is closed and the status report went out before this.
    std::_Exit(0);
  }).detach();
}

}  // namespace talvesso
