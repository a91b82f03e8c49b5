/*
 * Coalesces file-server reports into UI refreshes. Any thread marks rows or the summary pending
 * under Mutex_, and the first mark queues a start of the single-shot flush timer on this object's
 * thread. When the timer fires, Flush clears the marks, syncs the list model and emits the latest
 * summary text.
 */
#include "ui/fileserver/transfer_feed.h"

#include <QMetaObject>
#include <QTimer>
#include <string>

#include "common/text_format.h"
#include "ui/fileserver/transfer_list_model.h"

namespace talvesso {

TTransferFeed::TTransferFeed(QObject* parent) : QObject(parent), FlushTimer_(new QTimer(this)) {
  FlushTimer_->setSingleShot(true);
  FlushTimer_->setInterval(kTransferFlushMs);
  connect(FlushTimer_, &QTimer::timeout, this, &TTransferFeed::Flush);
}

TTransferFeed::~TTransferFeed() = default;

// The row itself is ignored; Flush re-reads every row from the store through the model.
void TTransferFeed::RowAdded(const TTransferRowView&) { MarkPending(true); }

void TTransferFeed::RowChanged(const TTransferRowView&) { MarkPending(true); }

std::string TransferSummaryText(const TTransferSummary& summary) {
  return "전송상태: " + FormatByteSize(summary.TotalBps) + "/Sec (" +
         std::to_string(summary.SessionCount) + "/" + std::to_string(summary.MaxConn) + ")";
}

void TTransferFeed::SummaryChanged(const TTransferSummary& summary) {
  const QString text = QString::fromStdString(TransferSummaryText(summary));
  {
    std::lock_guard lock(Mutex_);
    Summary_ = text;
    SummaryPending_ = true;
  }
  MarkPending(false);
}

void TTransferFeed::MarkPending(bool rows) {
  {
    std::lock_guard lock(Mutex_);
    if (rows) RowsPending_ = true;
    if (Scheduled_) return;
    Scheduled_ = true;
  }
  // One hand-over per interval, whatever the traffic; the timer lives on the UI thread.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (!FlushTimer_->isActive()) FlushTimer_->start();
      },
      Qt::QueuedConnection);
}

void TTransferFeed::Flush() {
  bool rows = false;
  bool summary = false;
  QString text;
  {
    std::lock_guard lock(Mutex_);
    // Cleared before the work below, so a report arriving during Sync schedules a fresh flush
    // instead of being lost.
    Scheduled_ = false;
    rows = RowsPending_;
    summary = SummaryPending_;
    RowsPending_ = SummaryPending_ = false;
    if (summary) text = Summary_;
  }
  ++FlushCount_;
  if (rows && Model_) Model_->Sync();
  if (summary) emit summaryChanged(text);
}

}  // namespace talvesso
