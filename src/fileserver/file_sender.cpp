#include "fileserver/file_sender.h"

#include <algorithm>
#include <limits>

#include "common/cp949.h"
#include "common/file_size.h"
#include "common/tick.h"
#include "fileserver/protocol_words.h"
#include "fileserver/upload_pacer.h"

namespace talvesso {

namespace {

constexpr int64_t kPacketBytes = 1048576;  // one accounting "packet": a whole MiB
constexpr uint32_t kMinElapsedMs = 1000;   // speeds are measured over at least a second
// Blocks handed to the socket with one call while no rate holds the senders: each call is a
// trip into the kernel and back, and on a fast line those trips cost more than the bytes.
constexpr size_t kBlocksPerCall = 4;

int32_t ClampToInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace

int64_t DivideRoundHalfEven(int64_t numerator, int64_t denominator) {
  int64_t q = numerator / denominator;
  int64_t r = numerator % denominator;
  if (r < 0) {  // keep the remainder non-negative
    r += denominator;
    --q;
  }
  if (2 * r > denominator || (2 * r == denominator && (q & 1))) ++q;
  return q;
}

bool TFileSender::SendFile() {
  TTransferRow& row = *Request_.Row;
  if (Module_.StopRequested() || Session_.Connection().Closed()) return EndUnregistered();
  const TServerConfig settings = Module_.Settings_.Snapshot();
  std::string path;
  int64_t size = 0;
  if (!Check(settings, path, size)) return true;

  // Accepted.
  const uint32_t tick0 = TickCount32();
  Notify(row.ModifyAndView([&](TTransferFields& d) {
    d.FileSize = size;
    d.State = TTransferState::Sending;
    d.Position = Request_.StartOffset;
  }));

  const int answer = Register(settings);
  if (answer < 0) return EndUnregistered();
  if (answer != 100) {
    const bool noPoints = answer == 200;
    auto view = row.ModifyAndView(
        [&](TTransferFields& d) { d.State = noPoints ? TTransferState::NoPoints : TTransferState::Error; });
    Session_.Connection().SendLine(noPoints ? protocol::kFileSendNotMoney : protocol::kFileSendError);
    Notify(view);
    return false;
  }

  const TStreamResult result = SendHeaderAndFile(settings, path, size, tick0);
  return Finish(settings, result);
}

// A request whose connection ended, or that a stop overtook, before it registered ends
// without a word to the backend: nobody could receive the file.
bool TFileSender::EndUnregistered() {
  Notify(Request_.Row->ModifyAndView([](TTransferFields& d) { d.State = TTransferState::Cancelled; }));
  return false;
}

bool TFileSender::Check(const TServerConfig& settings, std::string& path, int64_t& size) {
  using namespace protocol;
  TTransferRow& row = *Request_.Row;
  TPeerConnection& connection = Session_.Connection();
  // Each refusal is one reply line and leaves the connection open.
  // Only regular files inside a shared folder in use exist for a peer; the path arrives in
  // CP949 and is opened in the file system's encoding.
  std::optional<std::string> resolved;
  if (auto utf8 = Cp949ToUtf8(Request_.FilePath)) resolved = Module_.Roots_.Resolve(*utf8);
  if (!resolved) {
    auto view = row.ModifyAndView([](TTransferFields& d) { d.State = TTransferState::NoFile; });
    connection.SendLine(kFileNotExists);
    Notify(view);
    return false;
  }

  // Refused only above the limit: the requesting connection itself counts.
  if (Module_.SessionCount() > settings.MaxConn) {
    auto view = row.ModifyAndView([](TTransferFields& d) { d.State = TTransferState::TooMany; });
    connection.SendLine(kFileSendMaxConnect);
    Notify(view);
    return false;
  }

  const int64_t startOffset = Request_.StartOffset;
  size = QueryFileSize(*resolved);
  if (size <= startOffset) {
    auto view = row.ModifyAndView([&](TTransferFields& d) {
      d.FileSize = size;
      d.State = size == startOffset ? TTransferState::Duplicate : TTransferState::BadOffset;
      d.Position = 0;
      d.StartOffset = 0;
      d.Speed = 0;
    });
    Notify(view);
    connection.SendLine(kFileSendComplete);
    connection.SendLine(std::to_string(size));
    return false;
  }
  path = std::move(*resolved);
  return true;
}

int TFileSender::Register(const TServerConfig& settings) {
  // One registration in flight at a time across all senders.
  std::lock_guard lock(Module_.RequestLock_);
  // The lock may have been held long (a slow backend): look again.
  if (Module_.StopRequested() || Session_.Connection().Closed()) return -1;
  try {
    return Module_.Backend_.SetDownStart(Request_.FilePNo, settings.UserID, Request_.PeerUserId,
                                         Request_.TransferUid, Request_.StartOffset != 0);
  } catch (...) {
    return 300;
  }
}

TFileSender::TStreamResult TFileSender::SendHeaderAndFile(const TServerConfig& settings,
                                                          const std::string& path, int64_t size,
                                                          uint32_t tick0) {
  using namespace protocol;
  TPeerConnection& connection = Session_.Connection();
  TStreamResult result;
  File_ = platform::TFile::OpenForReading(path);
  if (!File_.Valid()) {
    result.Aborted = true;
    connection.SendLine(kFileSendError);
    return result;
  }
  std::string header;
  header.append(kFileSend).append("\r\n");
  header.append(std::to_string(size)).append("\r\n");
  header.append(Request_.TransferUid).append("\r\n");
  header.append(std::to_string(settings.CostValue1)).append("\r\n");
  header.append(std::to_string(settings.CostValue2)).append("\r\n");
  connection.SetCork(true);
  connection.SendBytes(header.data(), header.size());  // a failed write shows at the data
  if (Request_.StartOffset < 0) {
    result.Aborted = true;  // the file cannot be positioned there
  } else {
    int64_t position = Request_.StartOffset;
    result = Stream(File_, size, tick0, position);
  }
  connection.SetCork(false);
  return result;
}

bool TFileSender::Finish(const TServerConfig& settings, TStreamResult result) {
  int64_t sent = 0;
  int64_t rowStartOffset = 0;
  auto view = Request_.Row->ModifyAndView([&](TTransferFields& d) {
    sent = d.Position - d.StartOffset;
    rowStartOffset = d.StartOffset;
    if (result.Aborted && result.WriteFailed) {
      d.State = TTransferState::Error;
    } else if (d.FileSize == d.Position) {
      d.State = TTransferState::Complete;
      result.Aborted = false;  // every byte went out before the error
      ++Module_.DownloadsCompleted_;
    } else {
      d.State = TTransferState::Cancelled;
    }
  });
  File_.Close();
  Notify(view);

  const int32_t packets = rowStartOffset == 0 ? ClampToInt32(sent / kPacketBytes) : -1;
  ++Module_.ReportsUnderWay_;
  try {
    Module_.Backend_.SetCost(settings.UserID, Request_.PeerUserId, packets, Module_.LastServerBps(),
                             Request_.FilePNo, Request_.TransferUid);
  } catch (...) {
    // The report is not retried.
  }
  --Module_.ReportsUnderWay_;
  // After an error other than a failed write the peer cannot tell where the bytes ended;
  // after a failed write the connection is gone anyway.
  return !result.Aborted;
}

TFileSender::TStreamResult TFileSender::Stream(const platform::TFile& file, int64_t size, uint32_t tick0,
                                               int64_t& position) {
  using TBlockResult = TPeerConnection::TBlockResult;
  TPeerConnection& connection = Session_.Connection();
  TTransferRow& row = *Request_.Row;
  const int64_t startOffset = Request_.StartOffset;
  TStreamResult result;
  int64_t fileOffset = position;
  bool useSendfile = true;
  int blocksSinceRefresh = 0;
  TUploadPacer& pacer = Module_.Pacer_;
  // Every sender's blocks go through the shared budget; while this one streams, its
  // connection's round-trip times count for the automatic mode.
  TPacedConnection paced(pacer, connection.NativeHandle(),
                         connection.PeerOnHomeNetwork() ? TPeerRoute::HomeNetwork
                                                        : TPeerRoute::Uplink);
  // The socket keeps its large send buffer even while paced: it carries an idle-priority
  // sender through the moments the CPU is busy elsewhere (capping the unsent bytes with
  // TCP_NOTSENT_LOWAT cut one peer to a tenth of the line on a busy machine).
  const auto stopped = [&] { return Session_.StopRequested() || connection.Closed(); };

  for (;;) {
    if (Session_.StopRequested()) {
      result.Aborted = true;
      break;
    }
    const size_t callBytes = paced.BlockBytes(
        protocol::kSendBlockBytes, useSendfile ? kBlocksPerCall * protocol::kSendBlockBytes
                                               : protocol::kSendBlockBytes);
    if (!paced.Acquire(static_cast<int64_t>(callBytes), stopped)) {
      result.Aborted = true;
      break;
    }
    size_t n = 0;
    TBlockResult block = useSendfile ? connection.SendFileBlock(file, fileOffset, callBytes, n)
                                     : ReadAndSendBlock(file, fileOffset, callBytes, n);
    if (n < callBytes) paced.Refund(static_cast<int64_t>(callBytes - n));
    if (block == TBlockResult::Unsupported) {
      useSendfile = false;
      continue;
    }
    if (block == TBlockResult::EndOfFile) break;
    if (block == TBlockResult::ReadFailed) {
      result.Aborted = true;
      break;
    }
    if (block == TBlockResult::WriteFailed) {
      result.Aborted = result.WriteFailed = true;
      break;
    }

    Module_.BytesSent_ += n;
    // The blocks of one call went out together and share one reading of the clock. Each
    // block still counts on its own for the refreshes; the row takes the values a refresh
    // shows and the call's last, as nobody could see the ones in between.
    uint32_t elapsed = TickCount32() - tick0;  // unsigned: a wrap of the tick count is harmless
    if (elapsed < kMinElapsedMs) elapsed = kMinElapsedMs;
    int32_t speed = 0;
    for (size_t left = n; left > 0;) {
      const size_t blockBytes = std::min(left, protocol::kSendBlockBytes);
      left -= blockBytes;
      position += static_cast<int64_t>(blockBytes);
      const bool refresh = blocksSinceRefresh == 0;
      if (++blocksSinceRefresh >= protocol::kRefreshEveryBlocks) blocksSinceRefresh = 0;
      if (!refresh && left > 0) continue;

      speed = ClampToInt32(DivideRoundHalfEven((position - startOffset) * 1000, elapsed));
      const int32_t remain =
          speed > 0
              ? ClampToInt32(std::max<int64_t>(0, DivideRoundHalfEven(size - position, speed)))
              : 0;
      row.Modify([&](TTransferFields& d) {
        d.Position = position;
        d.Speed = speed;
        d.RemainSec = remain;
      });
      if (refresh) {
        // The summary adds up the speed cells, this one's included.
        if (!connection.Closed()) Module_.SetSpeedSlot(Session_.Serial(), speed);
        Module_.UpdateTransferSummary();
        Notify(row.View());
      }
    }
    if (!connection.Closed()) Module_.SetSpeedSlot(Session_.Serial(), speed);
  }
  return result;
}

TPeerConnection::TBlockResult TFileSender::ReadAndSendBlock(const platform::TFile& file, int64_t& offset, size_t count,
                                                            size_t& sent) {
  using TBlockResult = TPeerConnection::TBlockResult;
  sent = 0;
  if (!Buffer_) Buffer_ = std::make_unique<char[]>(protocol::kSendBlockBytes);
  const int64_t n = file.ReadAt(Buffer_.get(), std::min(count, protocol::kSendBlockBytes), offset);
  if (n < 0) return TBlockResult::ReadFailed;
  if (n == 0) return TBlockResult::EndOfFile;
  if (!Session_.Connection().SendBytes(Buffer_.get(), static_cast<size_t>(n)))
    return TBlockResult::WriteFailed;
  offset += n;
  sent = static_cast<size_t>(n);
  return TBlockResult::Sent;
}

}  // namespace talvesso
