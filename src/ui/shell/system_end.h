// The operating system ending the program: SIGTERM, SIGINT and the desktop session logging
// out. Each arrives on the UI thread as one endRequested() signal; a signal handler only
// writes a byte into a pipe that the event loop watches.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace talvesso {

class TSystemEndWatcher : public QObject {
  Q_OBJECT
 public:
  explicit TSystemEndWatcher(QObject* parent = nullptr);
  ~TSystemEndWatcher() override;

 signals:
  void endRequested();

 private:
  void ReadPipe();

  QSocketNotifier* Notifier_ = nullptr;
};

// After the system asked the program to end, the process is gone this long after the request
// whatever is still under way (a backend that never answers, a thread that never returns).
inline constexpr int kSystemEndLimitMs = 4500;
// Ends the process kSystemEndLimitMs from now unless it ended before.
void ArmSystemEndDeadline();

}  // namespace talvesso
