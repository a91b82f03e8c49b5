// The sender's outcomes, row by row: reply, final state, volume report, connection.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "fileserver_fixture.h"

namespace talvesso::test {
namespace {

using namespace std::chrono_literals;

// Byte i is (i*31 + seed) mod 256, so with seed 0 the bytes run 0, 31, 62, 93 and so on. A
// misplaced or missing range therefore shows up as a mismatch, and a different seed gives
// different bytes at the same offsets.
std::string Pattern(size_t size, char seed = 0) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 31 + seed) & 0xFF);
  return s;
}

// One row of the outcome table: the setup (file size, requested offset, backend answer, an action
// taken during the backend call) and everything expected afterwards.
struct TOutcomeCase {
  const char* Name;
  int64_t FileSize;  // -1: no file
  int64_t Offset;
  // In the table, 100 lets the transfer proceed, 200 leads to FILE_SEND_NOT_MONEY and 300 to
  // FILE_SEND_ERROR.
  int BackendAnswer;  // what SetDownStart answers
  // Done to the file while the backend call runs (between the checks and the opening).
  std::function<void(const std::filesystem::path&)> DuringDownStart;
  std::string Reply;
  TTransferState State;
  // Counted from Offset. ReadReply is told to read exactly this many bytes after the header.
  int64_t BytesAfterHeader;  // file bytes the peer gets
  bool DownStartCalled;
  // When empty, the test also waits and checks that no report for T100 appears later. The table's
  // resumed and negative-offset rows expect -1.
  std::optional<int32_t> Packets;  // the volume report, if any
  // If true, the connection is checked by serving next.txt on it. Otherwise the test expects the
  // server to close it.
  bool StaysOpen;
};

// gtest calls PrintTo to show a parameter in failure messages, so a failing row is named instead
// of dumped as bytes.
void PrintTo(const TOutcomeCase& c, std::ostream* os) { *os << c.Name; }

// Combines the server fixture with gtest's parameter interface, so each table row runs against its
// own freshly started server.
class SenderOutcome : public TFileServerTest, public ::testing::WithParamInterface<TOutcomeCase> {};

// Sends one request for file.bin per row, then checks the reply header and bytes, the row's final
// state, the volume report, whether the backend registration ran, and whether the connection
// remains usable.
TEST_P(SenderOutcome, ReplyStateReportAndConnection) {
  const TOutcomeCase& c = GetParam();
  StartServer();
  auto path = Share / "file.bin";
  // Content stays empty when no file is created, so the later substr comparison still has a string
  // to work on.
  const std::string content = c.FileSize >= 0 ? Pattern(static_cast<size_t>(c.FileSize)) : "";
  if (c.FileSize >= 0) ShareFile("file.bin", content);
  // The hook runs inside the backend registration, after the server's checks and before it opens
  // the file, so Remove and Shrink act in exactly that window.
  Backend.OnDownStart = [&](const TDownStartCall&) {
    if (c.DuringDownStart) c.DuringDownStart(path);
    return c.BackendAnswer;
  };
  // A second shared file, so that a connection expected to stay open can prove it still serves
  // requests.
  ShareFile("next.txt", "next");

  TPeer peer;
  ASSERT_TRUE(peer.Connect(Port));
  ASSERT_TRUE(peer.Send(DownloadRequest(path.string(), c.Offset)));
  // The offset and the expected count let ReadReply consume exactly the data that follows the
  // header.
  TReply reply = ReadReply(peer, c.Offset, c.BytesAfterHeader);
  EXPECT_EQ(reply.Word, c.Reply);
  if (c.Reply == "FILE_SEND") {
    // The FILE_SEND header has four lines: the file size, the request's uid echoed back, then "16"
    // and "1".
    ASSERT_EQ(reply.Lines.size(), 4u);
    EXPECT_EQ(reply.Lines[0], std::to_string(c.FileSize));
    EXPECT_EQ(reply.Lines[1], "T100");
    EXPECT_EQ(reply.Lines[2], "16");
    EXPECT_EQ(reply.Lines[3], "1");
    ASSERT_EQ(static_cast<int64_t>(reply.Bytes.size()), c.BytesAfterHeader);
    // A negative offset delivers no bytes, and substr cannot take one, so only non-negative
    // offsets are compared.
    if (c.Offset >= 0) {
      EXPECT_EQ(reply.Bytes, content.substr(static_cast<size_t>(c.Offset), reply.Bytes.size()));
    }
  } else if (c.Reply == "FILE_SEND_COMPLETE") {
    // FILE_SEND_COMPLETE carries only the file size.
    EXPECT_EQ(reply.Lines, std::vector<std::string>{std::to_string(c.FileSize)});
  }

  ASSERT_TRUE(WaitForState(c.State)) << "state " << Rows()[0].Data.State;
  if (c.Packets) {
    ASSERT_TRUE(WaitForCosts(1));
    auto cost = Backend.Costs()[0];
    EXPECT_EQ(cost.PacketCount, *c.Packets);
    // These identities come from DownloadRequest's defaults, since this request overrides only the
    // path and offset.
    EXPECT_EQ(cost.ServerId, "server1");
    EXPECT_EQ(cost.PeerUserId, "peer1");
    EXPECT_EQ(cost.TransferUid, "T100");
    EXPECT_EQ(cost.FilePNo, 7);
  }
  // Refusals decided before the backend, such as a missing file or an offset at or past the end,
  // never reach it.
  EXPECT_EQ(Backend.DownStarts().size(), c.DownStartCalled ? 1u : 0u);

  if (c.StaysOpen) {
    ASSERT_TRUE(peer.Send(DownloadRequest((Share / "next.txt").string(), 0, "peer1", "NEXT")));
    TReply next = ReadReply(peer);
    EXPECT_EQ(next.Word, "FILE_SEND");
    EXPECT_EQ(next.Bytes, "next");
  } else {
    EXPECT_TRUE(peer.ClosedByServer());
  }
  // Reports can follow the reply, so the test waits 50 ms to give a stray one time to appear.
  if (!c.Packets) {
    // No report may follow later either.
    std::this_thread::sleep_for(50ms);
    for (const auto& cost : Backend.Costs()) EXPECT_NE(cost.TransferUid, "T100");
  }
}

// Makes the open fail after the existence and offset checks have already passed.
void Remove(const std::filesystem::path& p) { std::filesystem::remove(p); }
// Cuts the file to 100 bytes, so only 100 of the announced 5000 reach the peer.
void Shrink(const std::filesystem::path& p) { std::filesystem::resize_file(p, 100); }

// Each row's Name becomes its test name through the lambda. An offset equal to the size is
// Duplicate and one past it is BadOffset; both get FILE_SEND_COMPLETE and keep the connection. A
// negative offset sends a header, then no bytes, then the server closes.
INSTANTIATE_TEST_SUITE_P(
    Table, SenderOutcome,
    ::testing::Values(
        TOutcomeCase{"FileMissing",
                     -1,
                     0,
                     100,
                     {},
                     "FILE_NOT_EXISTS",
                     TTransferState::NoFile,
                     0,
                     false,
                     {},
                     true},
        TOutcomeCase{"OffsetEqualsSize",
                     500,
                     500,
                     100,
                     {},
                     "FILE_SEND_COMPLETE",
                     TTransferState::Duplicate,
                     0,
                     false,
                     {},
                     true},
        TOutcomeCase{"OffsetBeyondSize",
                     500,
                     501,
                     100,
                     {},
                     "FILE_SEND_COMPLETE",
                     TTransferState::BadOffset,
                     0,
                     false,
                     {},
                     true},
        TOutcomeCase{"NotEnoughPoints",
                     500,
                     0,
                     200,
                     {},
                     "FILE_SEND_NOT_MONEY",
                     TTransferState::NoPoints,
                     0,
                     true,
                     {},
                     false},
        TOutcomeCase{"BackendFailure",
                     500,
                     0,
                     300,
                     {},
                     "FILE_SEND_ERROR",
                     TTransferState::Error,
                     0,
                     true,
                     {},
                     false},
        TOutcomeCase{"CannotOpen", 500, 0, 100, Remove, "FILE_SEND_ERROR",
                     TTransferState::Cancelled, 0, true, 0, false},
        TOutcomeCase{
            "AllSent", 100, 0, 100, {}, "FILE_SEND", TTransferState::Complete, 100, true, 0, true},
        TOutcomeCase{"ResumedAllSent",
                     3000,
                     1000,
                     100,
                     {},
                     "FILE_SEND",
                     TTransferState::Complete,
                     2000,
                     true,
                     -1,
                     true},
        TOutcomeCase{"FileShrank", 5000, 0, 100, Shrink, "FILE_SEND", TTransferState::Cancelled,
                     100, true, 0, true},
        TOutcomeCase{"NegativeOffset",
                     500,
                     -10,
                     100,
                     {},
                     "FILE_SEND",
                     TTransferState::Cancelled,
                     0,
                     true,
                     -1,
                     false}),
    [](const auto& info) { return std::string(info.param.Name); });

// Blanks around the peer id and uid survive unchanged into the registration and the reply. The
// start is flagged Resumed, and the report's packet count is -1.
TEST_F(TFileServerTest, ResumedRequestIsRegisteredAndReportedAsResumed) {
  StartServer();
  const std::string content = Pattern(3000, 5);
  auto path = ShareFile("resume.bin", content);
  TPeer peer;
  ASSERT_TRUE(peer.Connect(Port));
  ASSERT_TRUE(peer.Send(DownloadRequest(path.string(), 1000, "peer 9 ", " uid ")));
  TReply reply = ReadReply(peer, 1000);
  EXPECT_EQ(reply.Bytes, content.substr(1000));
  EXPECT_EQ(reply.Lines.at(1), " uid ");  // the identifier goes back exactly as received
  ASSERT_TRUE(WaitForCosts(1));
  auto start = Backend.DownStarts().at(0);
  EXPECT_TRUE(start.Resumed);
  EXPECT_EQ(start.PeerUserId, "peer 9 ");
  EXPECT_EQ(start.TransferUid, " uid ");
  EXPECT_EQ(Backend.Costs()[0].PacketCount, -1);
  auto row = Rows()[0].Data;
  // StartOffset keeps the requested 1000 while Position climbs to the full 3000.
  EXPECT_EQ(row.StartOffset, 1000);
  EXPECT_EQ(row.Position, 3000);
  EXPECT_EQ(row.FileSize, 3000);
}

// Reports count whole mebibytes: 100 bytes give 0 and 5 MiB + 1 byte give 5. A sub-second transfer
// of 100 bytes divides by one second, so its speed is 100.
TEST_F(TFileServerTest, WholeMebibytesAreReportedAndShortTransfersCountOneSecond) {
  StartServer();
  auto big = SparseFile("big.bin", 5 * 1048576 + 1);
  auto small = ShareFile("small.bin", Pattern(100));
  TPeer peer;
  ASSERT_TRUE(peer.Connect(Port));
  ASSERT_TRUE(peer.Send(DownloadRequest(small.string())));
  EXPECT_EQ(ReadReply(peer).Bytes.size(), 100u);
  ASSERT_TRUE(WaitForState(TTransferState::Complete));
  // Well under a second: the elapsed time counts as one second.
  EXPECT_EQ(Rows()[0].Data.Speed, 100);
  EXPECT_EQ(Rows()[0].Data.RemainSec, 0);

  ASSERT_TRUE(peer.Send(DownloadRequest(big.string())));
  EXPECT_EQ(ReadReply(peer).Bytes.size(), 5u * 1048576 + 1);
  ASSERT_TRUE(WaitForCosts(2));
  EXPECT_EQ(Backend.Costs()[0].PacketCount, 0);
  EXPECT_EQ(Backend.Costs()[1].PacketCount, 5);
  // 161 blocks: refreshed on blocks 1, 42, 83, 124, plus the state changes; never per block.
  EXPECT_LE(Observer.ChangesOf(Rows()[0].Id), 10);
}

// The counters the agent's status and metrics read: bytes as they go out (a resumed request
// counts only what it sends), downloads sent to their last byte (not an aborted one), and a
// volume report while it waits for the backend.
TEST_F(TFileServerTest, CountersFollowBytesDownloadsAndReportsUnderWay) {
  StartServer();
  auto file = ShareFile("file.bin", Pattern(3000));
  auto large = SparseFile("large.bin", 64LL * 1048576);
  TPeer peer;
  ASSERT_TRUE(peer.Connect(Port));
  // The 400 ms delay keeps the first report in flight long enough to observe ReportsUnderWay at 1
  // before it drops back to 0.
  Backend.CostDelayMs = 400;
  ASSERT_TRUE(peer.Send(DownloadRequest(file.string())));
  EXPECT_EQ(ReadReply(peer).Bytes.size(), 3000u);
  EXPECT_TRUE(WaitFor([&] { return Server->ReportsUnderWay() == 1; }));
  EXPECT_EQ(Server->BytesSent(), 3000u);
  EXPECT_EQ(Server->DownloadsCompleted(), 1u);
  ASSERT_TRUE(WaitForCosts(1));
  EXPECT_TRUE(WaitFor([&] { return Server->ReportsUnderWay() == 0; }));
  Backend.CostDelayMs = 0;

  // Resumed from 1000, so only the 2000 bytes actually sent are added: 3000 + 2000 = 5000.
  ASSERT_TRUE(peer.Send(DownloadRequest(file.string(), 1000, "peer1", "T101")));
  EXPECT_EQ(ReadReply(peer, 1000).Bytes.size(), 2000u);
  ASSERT_TRUE(WaitForCosts(2));
  EXPECT_EQ(Server->BytesSent(), 5000u);
  EXPECT_EQ(Server->DownloadsCompleted(), 2u);

  TPeer gone;
  ASSERT_TRUE(gone.Connect(Port));
  ASSERT_TRUE(gone.Send(DownloadRequest(large.string(), 0, "peer1", "T102")));
  ASSERT_EQ(gone.ReadLine(), "FILE_SEND");
  EXPECT_EQ(gone.ReadBytes(1048576).size(), 1048576u);
  // The aborted transfer adds its bytes to BytesSent but does not count as a completed download.
  gone.Abort();
  ASSERT_TRUE(WaitForCosts(3));
  const auto rows = Rows();
  int64_t sent = 0;
  // The byte counter must equal the sum of Position minus StartOffset over every row.
  for (const auto& row : rows) sent += row.Data.Position - row.Data.StartOffset;
  EXPECT_EQ(Server->BytesSent(), static_cast<uint64_t>(sent));
  EXPECT_GT(Server->BytesSent(), 5000u + 1048576u - 1);
  EXPECT_EQ(Server->DownloadsCompleted(), 2u);
}

// However many blocks one write hands to the system, the display hears of the first block and
// then of every 41st, each time with that block's own position.
TEST_F(TFileServerTest, RefreshesFallOnTheFirstAndEveryFortyFirstBlock) {
  StartServer();
  // At 32768-byte blocks, 5242881 bytes are 160 full blocks plus one byte, giving 161 blocks. From
  // offset 1000, the 5241881 remaining bytes round up to 160 blocks.
  const int64_t size = 5 * 1048576 + 1;  // 161 blocks from offset 0, 160 from offset 1000
  auto path = SparseFile("blocks.bin", size);
  for (const int64_t offset : {int64_t{0}, int64_t{1000}}) {
    SCOPED_TRACE(offset);
    TPeer peer;
    ASSERT_TRUE(peer.Connect(Port));
    ASSERT_TRUE(peer.Send(DownloadRequest(path.string(), offset)));
    ASSERT_EQ(static_cast<int64_t>(ReadReply(peer, offset).Bytes.size()), size - offset);
    ASSERT_TRUE(WaitForState(TTransferState::Complete));
    const auto row = Rows()[0];
    std::vector<int64_t> refreshedAt;
    // Only Sending updates whose position has moved off the start count as refreshes. The state
    // change into Sending still shows Position at the offset.
    for (const auto& fields : Observer.ChangedFieldsOf(row.Id))
      if (fields.State == TTransferState::Sending && fields.Position != offset)
        refreshedAt.push_back(fields.Position);
    constexpr int64_t kBlock = 32768;
    // Blocks 1, 42, 83 and 124 are refreshed; the next would be 165, beyond the last block.
    // Positions are the offset plus the block number times kBlock, e.g. 1000 + 42*32768 = 1377256.
    EXPECT_EQ(refreshedAt, (std::vector<int64_t>{offset + kBlock, offset + 42 * kBlock,
                                                 offset + 83 * kBlock, offset + 124 * kBlock}));
    EXPECT_EQ(row.Data.Position, size);
    EXPECT_EQ(row.Data.RemainSec, 0);
  }
}

TEST_F(TFileServerTest, SparseFileOverFourGibResumesAboveFourGib) {
  StartServer();
  // The resume offset lies above 2^32, so truncating the size or the offset to 32 bits would send
  // the wrong bytes.
  const int64_t size = 5LL * 1024 * 1024 * 1024 + 100;
  const int64_t offset = size - 100;
  auto path = SparseFile("huge.bin", size);
  {
    int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const std::string tail = Pattern(100, 9);
    // Writes a known tail into the last 100 bytes of the otherwise sparse file, so the delivered
    // bytes can be recognised.
    ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), offset), 100);
    ::close(fd);
  }
  TPeer peer;
  ASSERT_TRUE(peer.Connect(Port));
  ASSERT_TRUE(peer.Send(DownloadRequest(path.string(), offset)));
  TReply reply = ReadReply(peer, offset);
  EXPECT_EQ(reply.Lines.at(0), std::to_string(size));
  EXPECT_EQ(reply.Bytes, Pattern(100, 9));
  ASSERT_TRUE(WaitForState(TTransferState::Complete));
  auto row = Rows()[0].Data;
  EXPECT_EQ(row.FileSize, size);
  EXPECT_EQ(row.Position, size);
  EXPECT_EQ(row.StartOffset, offset);
  EXPECT_EQ(row.Speed, 100);
}

// A peer that vanishes mid-transfer leaves the row in Error. Its report is the whole mebibytes of
// Position, at least 3 because the peer read over 3 MiB first.
TEST_F(TFileServerTest, PeerGoneMidTransferEndsInErrorWithItsVolumeReported) {
  StartServer();
  auto path = SparseFile("large.bin", 512LL * 1048576);
  TPeer peer;
  ASSERT_TRUE(peer.Connect(Port));
  ASSERT_TRUE(peer.Send(DownloadRequest(path.string())));
  ASSERT_EQ(peer.ReadLine(), "FILE_SEND");
  ASSERT_TRUE(WaitForState(TTransferState::Sending));
  EXPECT_EQ(peer.ReadBytes(3 * 1048576 + 1000).size(), 3u * 1048576 + 1000);
  peer.Abort();
  ASSERT_TRUE(WaitForState(TTransferState::Error));
  ASSERT_TRUE(WaitForCosts(1));
  auto row = Rows()[0].Data;
  EXPECT_LT(row.Position, row.FileSize);
  EXPECT_EQ(Backend.Costs()[0].PacketCount, row.Position / 1048576);
  EXPECT_GE(Backend.Costs()[0].PacketCount, 3);
  // The session is also dropped once the peer is gone.
  EXPECT_TRUE(WaitFor([&] { return Server->SessionCount() == 0; }));
}

// Each registration sleeps 30 ms, so overlapping calls from the four connections would push
// MaxInFlight above 1.
TEST_F(TFileServerTest, DownloadStartCallsNeverOverlap) {
  StartServer();
  auto path = ShareFile("f.txt", "content");
  Backend.OnDownStart = [](const TDownStartCall&) {
    std::this_thread::sleep_for(30ms);
    return 100;
  };
  constexpr int kPeers = 4;
  TPeer peers[kPeers];
  for (auto& p : peers) ASSERT_TRUE(p.Connect(Port));
  for (auto& p : peers) ASSERT_TRUE(p.Send(DownloadRequest(path.string())));
  for (auto& p : peers) EXPECT_EQ(ReadReply(p).Bytes, "content");
  EXPECT_EQ(Backend.DownStarts().size(), static_cast<size_t>(kPeers));
  EXPECT_EQ(Backend.MaxInFlight(), 1);
}

TEST_F(TFileServerTest, SilentBackendHoldsOnlyTheOtherRegistrationsAndReleasesTheLock) {
  StartServer();
  auto path = ShareFile("f.txt", "content");
  std::atomic<bool> release{false};
  // The stalled call spins until released, then returns 300 like a failed backend request.
  Backend.OnDownStart = [&](const TDownStartCall& call) {
    if (call.PeerUserId == "stalled") {
      while (!release) std::this_thread::sleep_for(1ms);
      return 300;  // the request finally failed (a timeout)
    }
    return 100;
  };
  TPeer stalled, other, refused;
  ASSERT_TRUE(stalled.Connect(Port));
  ASSERT_TRUE(stalled.Send(DownloadRequest(path.string(), 0, "stalled")));
  ASSERT_TRUE(WaitFor([&] { return Backend.DownStarts().size() == 1; }));
  // Refusals that need no backend are answered meanwhile.
  ASSERT_TRUE(refused.Connect(Port));
  // A missing file needs no backend call, so it is answered while the stalled call holds the lock.
  ASSERT_TRUE(refused.Send(DownloadRequest((Share / "missing").string())));
  EXPECT_EQ(ReadReply(refused).Word, "FILE_NOT_EXISTS");
  // A second registration waits for the lock...
  ASSERT_TRUE(other.Connect(Port));
  ASSERT_TRUE(other.Send(DownloadRequest(path.string(), 0, "other")));
  // After 50 ms the second registration has still not reached the backend.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(Backend.DownStarts().size(), 1u);
  // ...and gets it once the stalled call has failed.
  release = true;
  EXPECT_EQ(ReadReply(stalled).Word, "FILE_SEND_ERROR");
  EXPECT_EQ(ReadReply(other).Bytes, "content");
  EXPECT_EQ(Backend.MaxInFlight(), 1);
}

// With MaxConn 1, a download is refused only while the session count exceeds the limit.
TEST_F(TFileServerTest, PerDownloadCheckRefusesOnlyAboveMaxConn) {
  Settings.Update([](TServerConfig& c) { c.MaxConn = 1; });
  StartServer();
  auto path = ShareFile("f.txt", "abc");
  TPeer first;
  ASSERT_TRUE(first.Connect(Port));
  ASSERT_TRUE(first.Send(DownloadRequest(path.string())));
  EXPECT_EQ(ReadReply(first).Bytes, "abc");  // one connection with MaxConn 1 can download

  TPeer second;
  ASSERT_TRUE(second.Connect(Port));
  // Waiting until both sessions are counted ensures the check sees two.
  ASSERT_TRUE(WaitFor([&] { return Server->SessionCount() == 2; }));
  ASSERT_TRUE(second.Send(DownloadRequest(path.string())));
  EXPECT_EQ(ReadReply(second).Word, "FILE_SEND_MAX_CONNECT");
  ASSERT_TRUE(WaitForState(TTransferState::TooMany));
  // The connection stays open and is served once the other one has gone.
  first.Abort();
  // With one session left, the count no longer exceeds MaxConn, so the same connection is now
  // served.
  ASSERT_TRUE(WaitFor([&] { return Server->SessionCount() == 1; }));
  ASSERT_TRUE(second.Send(DownloadRequest(path.string())));
  EXPECT_EQ(ReadReply(second).Bytes, "abc");
}

}  // namespace
}  // namespace talvesso::test
