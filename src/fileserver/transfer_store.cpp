/*
 * Holds every transfer row as a shared pointer in creation order under the store's mutex, hands
 * out copies newest first, and drops finished rows on clean-up.
 */
#include "fileserver/transfer_store.h"

namespace talvesso {

std::shared_ptr<TTransferRow> TTransferStore::AddStatusRow() {
  // The id comes from the atomic before the lock, so under concurrent adds ids stay unique but may
  // reach the list out of order.
  auto row = std::make_shared<TTransferRow>(NextId_.fetch_add(1));
  {
    std::lock_guard lock(Mutex_);
    Records_.push_back(row);
  }
  // The observer is called outside the store lock, so it may call Rows or Count without blocking
  // on it.
  if (Observer_) Observer_->RowAdded(row->View());
  return row;
}

std::vector<TTransferRowView> TTransferStore::Rows() const {
  std::vector<std::shared_ptr<TTransferRow>> rows;
  {
    std::lock_guard lock(Mutex_);
    // Only pointers are copied under the lock; each view is taken afterwards under the row's own
    // lock, so rows may change between the two.
    rows.assign(Records_.rbegin(), Records_.rend());
  }
  std::vector<TTransferRowView> views;
  views.reserve(rows.size());
  for (const auto& row : rows) views.push_back(row->View());
  return views;
}

size_t TTransferStore::Count() const {
  std::lock_guard lock(Mutex_);
  return Records_.size();
}

std::vector<uint64_t> TTransferStore::RemoveFinished() {
  std::vector<uint64_t> removed;
  std::lock_guard lock(Mutex_);
  std::vector<std::shared_ptr<TTransferRow>> kept;
  kept.reserve(Records_.size());
  for (auto& row : Records_) {
    const TTransferState state = row->State();
    if (state == TTransferState::Waiting || state == TTransferState::Sending)
      kept.push_back(std::move(row));
    else
      removed.push_back(row->Id());
  }
  Records_ = std::move(kept);
  return removed;
}

void TTransferStore::Clear() {
  std::vector<std::shared_ptr<TTransferRow>> old;
  {
    std::lock_guard lock(Mutex_);
    // The pointers are released after the lock is dropped, when `old` goes out of scope.
    old.swap(Records_);
  }
  // Rows still held by a sender live on until it lets go.
}

int CountActiveTransfers(const TTransferStore& store) {
  int active = 0;
  for (const TTransferRowView& row : store.Rows()) {
    if (row.Data.State == TTransferState::Waiting || row.Data.State == TTransferState::Sending) ++active;
  }
  return active;
}

}  // namespace talvesso
