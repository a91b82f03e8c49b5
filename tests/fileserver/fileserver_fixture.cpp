/*
 * Implements the shared test pieces. TFakeBackend records calls under one mutex and lets volume
 * reports and stalled registrations wait on one condition variable until AbandonCalls wakes them.
 * TRecordingObserver keeps every row change and the last summary. TPeer speaks the CR LF line
 * protocol over a loopback socket, each read giving up after five seconds, and ReadReply uses it
 * to read one answer to a DownloadRequest. The fixture builds an unstarted server at construction;
 * StartServer must run before peers connect, since it fills Port and sets the share root.
 */
#include "fileserver_fixture.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

namespace talvesso::test {

namespace {
constexpr int kReadTimeoutMs = 5000;
}

int TFakeBackend::SetDownStart(int32_t filePNo, const std::string& serverId,
                               const std::string& peer, const std::string& uid, bool resumed) {
  // Counts concurrent calls; the loop raises MaxInFlight_ only when `now` is larger, and a failed
  // exchange reloads `seen`, so two racers at 2 and 3 from 1 leave 3.
  const int now = ++InFlight_;
  int seen = MaxInFlight_.load();
  while (now > seen && !MaxInFlight_.compare_exchange_weak(seen, now)) {
  }
  TDownStartCall call{filePNo, serverId, peer, uid, resumed};
  {
    // Recorded before OnDownStart runs, so a call still stalled inside it already shows in
    // DownStarts().
    std::lock_guard lock(Mutex_);
    DownStarts_.push_back(call);
  }
  // Without a script every registration is answered 100.
  const int answer = OnDownStart ? OnDownStart(call) : 100;
  --InFlight_;
  return answer;
}

int TFakeBackend::SetCost(const std::string& serverId, const std::string& peer, int32_t packets,
                          int32_t serverBps, int32_t filePNo, const std::string& uid) {
  std::unique_lock lock(Mutex_);
  // Recorded before the wait, so WaitForCosts sees a report whose answer is still pending.
  Costs_.push_back({serverId, peer, packets, serverBps, filePNo, uid});
  const auto delay = std::chrono::milliseconds(CostDelayMs.load());
  // Returns true as soon as Abandoned_ is set, or at once if it already is; a delay of 0 only
  // tests the flag. Abandoned reports return -1, the others are counted as answered and return 0.
  if (AbandonChanged_.wait_for(lock, delay, [&] { return Abandoned_; })) {
    ++CallsAbandoned_;
    return -1;
  }
  ++CostsAnswered_;
  return 0;
}

void TFakeBackend::AbandonCalls() {
  std::lock_guard lock(Mutex_);
  // Wakes every waiter: late volume reports and StallUntilAbandoned alike.
  Abandoned_ = true;
  AbandonChanged_.notify_all();
}

void TFakeBackend::ResumeCalls() {
  std::lock_guard lock(Mutex_);
  // No notify is needed, since waiters only wait for the flag to become true; later calls wait out
  // their full delay again.
  Abandoned_ = false;
}

bool TFakeBackend::StallUntilAbandoned() {
  std::unique_lock lock(Mutex_);
  const bool abandoned =
      AbandonChanged_.wait_for(lock, std::chrono::minutes(1), [&] { return Abandoned_; });
  if (abandoned) ++CallsAbandoned_;
  return abandoned;
}

std::vector<TDownStartCall> TFakeBackend::DownStarts() const {
  std::lock_guard lock(Mutex_);
  // A copy, read under the lock, so callers never touch the live vector.
  return DownStarts_;
}

std::vector<TCostCall> TFakeBackend::Costs() const {
  std::lock_guard lock(Mutex_);
  return Costs_;
}

void TRecordingObserver::RowChanged(const TTransferRowView& row) {
  std::lock_guard lock(Mutex_);
  Changed_.push_back(row);
}

void TRecordingObserver::SummaryChanged(const TTransferSummary& summary) {
  std::lock_guard lock(Mutex_);
  Summary_ = summary;
}

// Counts RowChanged calls only; RowAdded is tallied separately in Added.
int TRecordingObserver::ChangesOf(uint64_t id) const {
  std::lock_guard lock(Mutex_);
  return static_cast<int>(std::count_if(Changed_.begin(), Changed_.end(),
                                       [id](const TTransferRowView& row) { return row.Id == id; }));
}

std::vector<TTransferFields> TRecordingObserver::ChangedFieldsOf(uint64_t id) const {
  std::lock_guard lock(Mutex_);
  std::vector<TTransferFields> fields;
  for (const auto& row : Changed_)
    if (row.Id == id) fields.push_back(row.Data);
  return fields;
}

TTransferSummary TRecordingObserver::LastSummary() const {
  std::lock_guard lock(Mutex_);
  return Summary_;
}

TPeer::~TPeer() {
  if (Fd_ >= 0) ::close(Fd_);
}

bool TPeer::Connect(int port) {
  Fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<uint16_t>(port));
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ::connect(Fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
}

bool TPeer::Send(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a closed connection into an error return instead of a SIGPIPE that would
    // kill the test process; the loop covers partial sends.
    ssize_t n = ::send(Fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool TPeer::Fill() {
  pollfd p{Fd_, POLLIN, 0};
  // Zero on timeout or an error ends the fill, as does end of stream below.
  if (::poll(&p, 1, kReadTimeoutMs) <= 0) return false;
  char buffer[65536];
  ssize_t n = ::recv(Fd_, buffer, sizeof buffer, 0);
  if (n <= 0) return false;
  Pending_.append(buffer, static_cast<size_t>(n));
  return true;
}

std::optional<std::string> TPeer::ReadLine() {
  for (;;) {
    // Only CR LF ends a line; a lone LF stays inside it.
    auto lf = Pending_.find("\r\n");
    if (lf != std::string::npos) {
      std::string line = Pending_.substr(0, lf);
      // Drops the line and its two terminator bytes.
      Pending_.erase(0, lf + 2);
      return line;
    }
    if (!Fill()) return std::nullopt;
  }
}

std::string TPeer::ReadBytes(size_t count) {
  while (Pending_.size() < count)
    if (!Fill()) break;
  // Fewer than `count` bytes come back when a fill timed out or the stream ended.
  std::string out = Pending_.substr(0, std::min(count, Pending_.size()));
  Pending_.erase(0, out.size());
  return out;
}

bool TPeer::ClosedByServer() {
  // Bytes already buffered mean the server sent data, so it does not count as closed.
  if (!Pending_.empty()) return false;
  pollfd p{Fd_, POLLIN, 0};
  if (::poll(&p, 1, kReadTimeoutMs) <= 0) return false;  // nothing at all: still open
  char c;
  // End of stream (0) or an error such as a reset counts as closed; a data byte means open, and
  // that byte is consumed.
  return ::recv(Fd_, &c, 1, 0) <= 0;
}

void TPeer::Abort() {
  // Linger on with a zero timeout makes close send a reset instead of an orderly shutdown.
  linger reset{1, 0};
  ::setsockopt(Fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(Fd_);
  // Prevents the destructor from closing the descriptor again.
  Fd_ = -1;
}

std::string DownloadRequest(const std::string& path, int64_t offset, const std::string& id,
                            const std::string& uid, const std::string& pno) {
  // Word, id, uid, three fixed filler lines, pno, path, offset: nine lines.
  return "REQUEST_DOWNLOAD_FILE\r\n" + id + "\r\n" + uid + "\r\nx\r\ny\r\nz\r\n" + pno + "\r\n" +
         path + "\r\n" + std::to_string(offset) + "\r\n";
}

TReply ReadReply(TPeer& peer, int64_t offset, int64_t expectedBytes) {
  TReply reply;
  auto word = peer.ReadLine();
  if (!word) return reply;
  reply.Word = *word;
  // FILE_SEND brings four lines, the first being the file size; FILE_SEND_COMPLETE one; any other
  // word none.
  int more = reply.Word == "FILE_SEND" ? 4 : reply.Word == "FILE_SEND_COMPLETE" ? 1 : 0;
  for (int i = 0; i < more; ++i) {
    auto line = peer.ReadLine();
    if (!line) return reply;
    reply.Lines.push_back(*line);
  }
  if (reply.Word == "FILE_SEND") {
    const int64_t size = std::stoll(reply.Lines[0]);
    // Example: size 5000 at offset 1000 reads 4000 bytes; an offset past the size reads 0.
    const int64_t count = expectedBytes >= 0 ? expectedBytes : std::max<int64_t>(0, size - offset);
    reply.Bytes = peer.ReadBytes(static_cast<size_t>(count));
  }
  return reply;
}

TFileServerTest::TFileServerTest() {
  Share = Dir.Path() / "share";
  std::filesystem::create_directories(Share);
  TServerConfig config;
  config.UserID = "server1";
  config.MaxConn = 10;
  config.CostValue1 = 16;
  config.CostValue2 = 1;
  Settings.Replace(config);
  // Settings, Backend and Observer are declared before Server, so they outlive it.
  Server = std::make_unique<TFileServer>(Settings, Backend, &Observer);
}

// Runs before any member is destroyed, so server threads calling Backend or Observer end while
// both still exist.
TFileServerTest::~TFileServerTest() { Server.reset(); }

void TFileServerTest::StartServer(int32_t listenMaxConn) {
  // A limit of 0 puts no cap on connections.
  ASSERT_EQ(Server->StartListener(0, listenMaxConn), TListenResult::Started);
  Port = Server->LocalPort();
  ASSERT_GT(Port, 0);
  Server->SetSharedRoots({Share.string()});
}

std::filesystem::path TFileServerTest::ShareFile(const std::string& relative,
                                                 const std::string& content) {
  auto path = Share / relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

std::filesystem::path TFileServerTest::SparseFile(const std::string& relative, int64_t size) {
  auto path = Share / relative;
  std::filesystem::create_directories(path.parent_path());
  // ftruncate sets the size without writing data, so a 1 GiB file takes almost no disk and its
  // send cannot finish quickly.
  int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
  return path;
}

bool TFileServerTest::WaitForState(TTransferState state, size_t index) {
  return WaitFor([&] {
    // Rows come newest first, so index 0 is the latest request.
    auto rows = Rows();
    return rows.size() > index && rows[index].Data.State == state;
  });
}

bool TFileServerTest::WaitForCosts(size_t count) {
  // At least `count`, so later extra reports still satisfy the wait.
  return WaitFor([&] { return Backend.Costs().size() >= count; });
}

}  // namespace talvesso::test
