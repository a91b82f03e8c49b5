// One transfer row: the record behind a line of the transfer list and its states.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace talvesso {

// What became of a transfer. The numbers are the row codes the transfer list has always shown
// by (a clean-up keeps 0 and 3); texts and colours belong to the windows.
enum class TTransferState : int32_t {
  Waiting = 0,     // received, not yet examined (or cut off)
  NoFile = 1,      // no file at the requested path
  BadOffset = 2,   // offset beyond the end of the file
  Sending = 3,     // accepted: registering or streaming
  Cancelled = 4,   // ended before the last byte
  Error = 6,       // backend refused, or the peer went away
  Duplicate = 7,   // the peer already has the whole file
  NoPoints = 8,    // backend refused: not enough points
  TooMany = 9,     // too many open connections
  Complete = 10,   // every byte sent
};

// The fields of one row. Texts are UTF-8 for display; what goes back to the peer or the
// backend is kept as received by the sender, not here.
struct TTransferFields {
  int32_t FilePNo = 0;
  std::string TransferUid;
  std::string PeerUserId;
  TTransferState State = TTransferState::Waiting;
  std::string FilePath;
  int64_t FileSize = 0;
  int64_t Position = 0;  // start offset plus bytes sent
  int64_t StartOffset = 0;
  int32_t Speed = 0;  // bytes per second
  int32_t RemainSec = 0;
};

// A row as handed to observers and the display: its identity and a copy of its fields.
struct TTransferRowView {
  uint64_t Id = 0;
  TTransferFields Data;
};

// One row, shared by the store, the read loop and the sender. Every access goes through the
// row's lock, so a reader never sees half of a 64-bit update.
class TTransferRow {
 public:
  explicit TTransferRow(uint64_t id) : Id_(id) {}
  TTransferRow(const TTransferRow&) = delete;
  TTransferRow& operator=(const TTransferRow&) = delete;

  uint64_t Id() const { return Id_; }

  TTransferRowView View() const {
    std::lock_guard lock(Mutex_);
    return {Id_, Data_};
  }
  TTransferState State() const {
    std::lock_guard lock(Mutex_);
    return Data_.State;
  }
  // Changes fields in place; no copy is made (used on the data path).
  template <typename F>
  void Modify(F&& change) {
    std::lock_guard lock(Mutex_);
    change(Data_);
  }
  // Changes fields and returns the resulting view in the same step.
  template <typename F>
  TTransferRowView ModifyAndView(F&& change) {
    std::lock_guard lock(Mutex_);
    change(Data_);
    return {Id_, Data_};
  }

 private:
  const uint64_t Id_;
  mutable std::mutex Mutex_;
  TTransferFields Data_;
};

}  // namespace talvesso
