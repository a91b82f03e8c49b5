#include "ui/common/qt_executor.h"

#include <QPointer>

namespace talvesso {

TQtExecutor::TQtExecutor(QObject* parent) : QObject(parent), Workers_(new TBackgroundCalls) {}

TQtExecutor::~TQtExecutor() {
  // Joins the workers; continuations they posted to this object go with its events.
  delete Workers_;
}

void TQtExecutor::Post(std::function<void()> task) {
  QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

void TQtExecutor::RunBlocking(std::function<void()> work, std::function<void()> then) {
  Workers_->Run([this, work = std::move(work), then = std::move(then)]() mutable {
    try {
      work();
    } catch (...) {
      // A call that fails is as good as unanswered; the flow goes on.
    }
    // `this` lives until every worker has been joined (the destructor joins them first).
    QMetaObject::invokeMethod(this, std::move(then), Qt::QueuedConnection);
  });
}

}  // namespace talvesso
