// The application layer's executor on the Qt event loop: tasks and continuations are queued
// to this object's thread; blocking work runs on threads of its own. The destructor waits for
// the work still under way (each request has the request layer's time limits) and drops its
// continuations. Post is safe from any thread: it queues an event to this object, which Qt
// delivers on the object's own thread.
#pragma once

#include <QObject>

#include "app/executor.h"
#include "ui/fileserver/background_calls.h"

namespace talvesso {

class TQtExecutor : public QObject, public TExecutor {
  Q_OBJECT
 public:
  explicit TQtExecutor(QObject* parent = nullptr);
  ~TQtExecutor() override;

  void Post(std::function<void()> task) override;
  void RunBlocking(std::function<void()> work, std::function<void()> then) override;
  // Blocking work started and not yet finished.
  int Pending() const { return Workers_->Pending(); }

 private:
  TBackgroundCalls* Workers_;
};

}  // namespace talvesso
