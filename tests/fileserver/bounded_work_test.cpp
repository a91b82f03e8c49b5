// What a peer or a slow backend can make the file server hold: a session leaves with its
// connection, at most 20 requests wait or run per connection, and stopping or ending the
// server is bounded whatever the backend does.
#include <gtest/gtest.h>

#include <chrono>

#include "fileserver/protocol_words.h"
#include "fileserver_fixture.h"

namespace talvesso::test {
namespace {

using std::chrono::steady_clock;

TEST_F(TFileServerTest, SessionLeavesWithItsConnectionWhileItsVolumeReportIsAnsweredLate) {
  StartServer(/*listenMaxConn=*/1);
  Backend.CostDelayMs = 4000;
  auto path = ShareFile("f.txt", "first");
  {
    TPeer peer;
    ASSERT_TRUE(peer.Connect(Port));
    ASSERT_TRUE(peer.Send(DownloadRequest(path.string())));
    EXPECT_EQ(ReadReply(peer).Bytes, "first");
    ASSERT_TRUE(WaitForCosts(1));  // the report is out; its answer takes 4 s
  }
  // Gone at once from the count, the limit and the summary, while the report still waits.
  ASSERT_TRUE(WaitFor([&] { return Server->SessionCount() == 0; }, std::chrono::seconds(2)));
  EXPECT_TRUE(WaitFor([&] { return Observer.LastSummary().SessionCount == 0; }));
  TPeer next;
  ASSERT_TRUE(next.Connect(Port));
  ASSERT_TRUE(next.Send(DownloadRequest(path.string(), 0, "peer2", "T200")));
  EXPECT_EQ(ReadReply(next).Bytes, "first");
  EXPECT_EQ(Backend.CostsAnswered(), 0);  // the first report is still waiting
  EXPECT_TRUE(WaitFor([&] { return Backend.CostsAnswered() == 2; }, std::chrono::seconds(15)));
}

TEST_F(TFileServerTest, TwentyRequestsMayWaitOrRunAndTheTwentyFirstClosesTheConnection) {
  StartServer();
  auto big = SparseFile("big.bin", 1024LL * 1048576);
  TPeer peer;  // never reads: the first transfer blocks, the others wait behind it
  ASSERT_TRUE(peer.Connect(Port));
  std::string twenty;
  for (int i = 0; i < protocol::kMaxRequestsPerConnection; ++i)
    twenty += DownloadRequest(big.string(), 0, "peer1", "T" + std::to_string(i));
  ASSERT_TRUE(peer.Send(twenty));
  ASSERT_TRUE(WaitFor([&] { return Rows().size() == 20u; }));
  ASSERT_TRUE(WaitForState(TTransferState::Sending, 19));  // the oldest row runs
  EXPECT_EQ(Server->SessionCount(), 1);
  for (size_t i = 0; i < 19; ++i) EXPECT_EQ(Rows()[i].Data.State, TTransferState::Waiting) << i;

  ASSERT_TRUE(peer.Send(DownloadRequest(big.string(), 0, "peer1", "T20")));
  ASSERT_TRUE(WaitFor([&] { return Server->SessionCount() == 0; }));
  // No row for the 21st; the running transfer ends as its connection went (with its volume
  // report), the 19 waiting ones as cancelled without a backend call.
  ASSERT_TRUE(WaitForState(TTransferState::Error, 19));
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 20u);
  for (size_t i = 0; i < 19; ++i) {
    EXPECT_TRUE(WaitForState(TTransferState::Cancelled, i)) << i;
    EXPECT_EQ(Rows()[i].Data.TransferUid, "T" + std::to_string(19 - i));
  }
  EXPECT_TRUE(WaitForCosts(1));
  EXPECT_EQ(Backend.DownStarts().size(), 1u);
  EXPECT_EQ(Backend.Costs().size(), 1u);
}

TEST_F(TFileServerTest, RequestsThatEndedDoNotCountTowardsTheTwenty) {
  StartServer();
  auto path = ShareFile("f.txt", "xyz");
  TPeer peer;
  ASSERT_TRUE(peer.Connect(Port));
  for (int i = 0; i < 2 * protocol::kMaxRequestsPerConnection + 5; ++i) {
    ASSERT_TRUE(peer.Send(DownloadRequest(path.string(), 0, "peer1", "T" + std::to_string(i))));
    ASSERT_EQ(ReadReply(peer).Bytes, "xyz") << i;
    ASSERT_TRUE(WaitForState(TTransferState::Complete));
  }
  EXPECT_EQ(Server->SessionCount(), 1);
}

// Stop and exit while the backend stalls: one finished transfer owes its volume report, one
// request hangs in its registration, one waits for the registration lock behind it.
class TStallingBackendTest : public TFileServerTest {
 protected:
  void StallEverything() {
    StartServer();
    Backend.CostDelayMs = 60000;
    Backend.OnDownStart = [this](const TDownStartCall& call) {
      if (call.TransferUid == "T-hang") Backend.StallUntilAbandoned();
      return call.TransferUid == "T-hang" ? 300 : 100;
    };
    auto path = ShareFile("f.txt", "done");
    ASSERT_TRUE(Finished.Connect(Port));
    ASSERT_TRUE(Finished.Send(DownloadRequest(path.string(), 0, "a", "T-done")));
    ASSERT_EQ(ReadReply(Finished).Bytes, "done");
    ASSERT_TRUE(WaitForCosts(1));
    ASSERT_TRUE(Hanging.Connect(Port));
    ASSERT_TRUE(Hanging.Send(DownloadRequest(path.string(), 0, "b", "T-hang")));
    ASSERT_TRUE(WaitFor([&] { return Backend.DownStarts().size() == 2; }));
    ASSERT_TRUE(Queued.Connect(Port));
    ASSERT_TRUE(Queued.Send(DownloadRequest(path.string(), 0, "c", "T-queued")));
    // Its row shows "sending" while it waits for the registration lock.
    ASSERT_TRUE(WaitFor([&] {
      auto rows = Rows();
      return rows.size() == 3 && rows[0].Data.State == TTransferState::Sending;
    }));
  }
  void ExpectBoundedOutcome(steady_clock::duration took) {
    // 5 s by design; the rest is margin for a loaded machine.
    EXPECT_LT(took, std::chrono::milliseconds(6500));
    EXPECT_EQ(Backend.DownStarts().size(), 2u);  // the queued request never asked
    EXPECT_EQ(Backend.CostsAnswered(), 0);
    EXPECT_EQ(Backend.CallsAbandoned(), 2);  // the late report and the hanging registration
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].Data.TransferUid, "T-queued");
    EXPECT_EQ(rows[0].Data.State, TTransferState::Cancelled);
    EXPECT_EQ(rows[1].Data.State, TTransferState::Error);
    EXPECT_EQ(rows[2].Data.State, TTransferState::Complete);
  }
  TPeer Finished, Hanging, Queued;
};

TEST_F(TStallingBackendTest, StopReturnsWithinFiveSeconds) {
  StallEverything();
  const auto start = steady_clock::now();
  EXPECT_TRUE(Server->StopListener());
  const auto took = steady_clock::now() - start;
  EXPECT_EQ(Server->SessionCount(), 0);
  ExpectBoundedOutcome(took);
  // The next start asks the backend again.
  Backend.CostDelayMs = 0;
  ASSERT_EQ(Server->StartListener(0, 0), TListenResult::Started);
  TPeer again;
  ASSERT_TRUE(again.Connect(Server->LocalPort()));
  ASSERT_TRUE(again.Send(DownloadRequest(ShareFile("g.txt", "g").string(), 0, "d", "T-again")));
  EXPECT_EQ(ReadReply(again).Bytes, "g");
  EXPECT_TRUE(WaitFor([&] { return Backend.CostsAnswered() == 1; }));
}

TEST_F(TStallingBackendTest, EndingTheServerReturnsWithinFiveSeconds) {
  StallEverything();
  const auto start = steady_clock::now();
  Server.reset();
  EXPECT_LT(steady_clock::now() - start, std::chrono::milliseconds(6500));
  EXPECT_EQ(Backend.DownStarts().size(), 2u);  // the queued request never asked
  EXPECT_EQ(Backend.CostsAnswered(), 0);
  EXPECT_EQ(Backend.CallsAbandoned(), 2);
}

}  // namespace
}  // namespace talvesso::test
