// The listener: port checks, connection limits, stop and restart, the status summary.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "fileserver_fixture.h"

namespace talvesso::test {
namespace {

using namespace std::chrono_literals;

TEST(CheckPort, FreeTakenAndSystemChosenPorts) {
  std::string error;
  // Port 0 asks the system to choose; the chosen port is returned.
  const int chosen = TFileServer::CheckPort(0, &error);
  ASSERT_GT(chosen, 0);
  // Checking does not keep the port bound.
  EXPECT_EQ(TFileServer::CheckPort(chosen, &error), chosen);  // free again after the check

  // Another program listens on it.
  int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
  // With IPV6_V6ONLY off the socket is dual stack, so it holds the port for IPv4 as well.
  int off = 0;
  ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  sockaddr_in6 at{};
  at.sin6_family = AF_INET6;
  at.sin6_addr = in6addr_any;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  socklen_t len = sizeof at;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len);
  // The system-chosen port, converted to host order.
  const int taken = ntohs(at.sin6_port);
  error.clear();
  EXPECT_EQ(TFileServer::CheckPort(taken, &error), -1);
  // The member reads the port and the reason in Korean; the system's text follows.
  EXPECT_EQ(error.rfind(std::to_string(taken) + "번 포트를 사용할 수 없습니다.", 0), 0u) << error;
  // After the Korean message comes " (" and the system's own text.
  EXPECT_NE(error.find(" ("), std::string::npos) << error;
  // 70000 does not fit a 16-bit port and is refused.
  EXPECT_EQ(TFileServer::CheckPort(70000, &error), -1);

  TSettings settings;
  TFakeBackend backend;
  TFileServer server(settings, backend, nullptr);
  // Starting fails while the other socket listens, and the server is left not listening.
  EXPECT_EQ(server.StartListener(taken, 0), TListenResult::Failed);
  EXPECT_FALSE(server.Listening());
  ::close(fd);
  // A failed start leaves the server usable: once the port is free, the same port starts.
  EXPECT_EQ(server.StartListener(taken, 0), TListenResult::Started);
  EXPECT_TRUE(server.Listening());
  EXPECT_EQ(server.LocalPort(), taken);
}

TEST_F(TFileServerTest, ConnectionLimitAcceptsNAndClosesTheNextWithoutAByte) {
  constexpr int kLimit = 3;
  StartServer(kLimit);
  TPeer peers[kLimit];
  for (auto& p : peers) ASSERT_TRUE(p.Connect(Port));
  ASSERT_TRUE(WaitFor([&] { return Server->SessionCount() == kLimit; }));

  TPeer extra;
  // The kernel completes the handshake before the server sees the connection, so connect succeeds
  // even past the limit.
  ASSERT_TRUE(extra.Connect(Port));  // the kernel accepts; the server closes it at once
  EXPECT_TRUE(extra.ClosedByServer());
  EXPECT_EQ(Server->SessionCount(), kLimit);

  // A reset frees a slot, so the count drops and a new peer is served.
  peers[0].Abort();
  ASSERT_TRUE(WaitFor([&] { return Server->SessionCount() == kLimit - 1; }));
  TPeer next;
  ASSERT_TRUE(next.Connect(Port));
  ASSERT_TRUE(WaitFor([&] { return Server->SessionCount() == kLimit; }));
  auto path = ShareFile("f.txt", "ok");
  ASSERT_TRUE(next.Send(DownloadRequest(path.string())));
  EXPECT_EQ(ReadReply(next).Bytes, "ok");
}

TEST_F(TFileServerTest, LimitZeroAcceptsAnyNumber) {
  StartServer(0);
  // Twelve is above the fixture's MaxConn of 10, yet all are accepted when the listen limit is 0.
  TPeer peers[12];
  for (auto& p : peers) ASSERT_TRUE(p.Connect(Port));
  EXPECT_TRUE(WaitFor([&] { return Server->SessionCount() == 12; }));
}

TEST_F(TFileServerTest, StopClosesRunningTransfersAndAFreshStartWorks) {
  StartServer();
  // 1 GiB cannot be sent before the stop, since the peer reads only the first line.
  auto big = SparseFile("big.bin", 1024LL * 1048576);
  TPeer peer;
  ASSERT_TRUE(peer.Connect(Port));
  ASSERT_TRUE(peer.Send(DownloadRequest(big.string())));
  ASSERT_EQ(peer.ReadLine(), "FILE_SEND");
  ASSERT_TRUE(WaitForState(TTransferState::Sending));
  // The peer stops reading; the sender blocks on a full socket until the stop.
  EXPECT_TRUE(Server->StopListener());
  EXPECT_FALSE(Server->Listening());
  EXPECT_EQ(Server->SessionCount(), 0);
  // A stopped transfer ends as an error and still sends its volume report.
  EXPECT_TRUE(WaitForState(TTransferState::Error));
  EXPECT_TRUE(WaitForCosts(1));

  // Port 0 again, so the new port is read back through LocalPort().
  ASSERT_EQ(Server->StartListener(0, 0), TListenResult::Started);
  TPeer again;
  ASSERT_TRUE(again.Connect(Server->LocalPort()));
  auto small = ShareFile("s.txt", "again");
  ASSERT_TRUE(again.Send(DownloadRequest(small.string())));
  EXPECT_EQ(ReadReply(again).Bytes, "again");
}

TEST_F(TFileServerTest, SummaryCountsSessionsAndKeepsTheLastPositiveRate) {
  StartServer();
  auto path = ShareFile("f.txt", std::string(5000, 'x'));
  {
    TPeer peer;
    ASSERT_TRUE(peer.Connect(Port));
    ASSERT_TRUE(peer.Send(DownloadRequest(path.string())));
    EXPECT_EQ(ReadReply(peer).Bytes.size(), 5000u);
    ASSERT_TRUE(WaitForState(TTransferState::Complete));
    // A finished transfer still counts until its peer leaves.
    EXPECT_EQ(Server->SumSpeeds(), 5000);
    // Pushes the current summary to the observer at once instead of waiting for it.
    Server->UpdateTransferSummary();
    EXPECT_EQ(Observer.LastSummary().TotalBps, 5000);
    EXPECT_EQ(Observer.LastSummary().SessionCount, 1);
    EXPECT_EQ(Observer.LastSummary().MaxConn, 10);
  }
  // Once the peer leaves, the session count and total rate drop to 0, while LastServerBps keeps
  // the last positive rate.
  ASSERT_TRUE(WaitFor([&] { return Server->SessionCount() == 0; }));
  ASSERT_TRUE(WaitFor([&] { return Observer.LastSummary().SessionCount == 0; }));
  EXPECT_EQ(Observer.LastSummary().TotalBps, 0);
  EXPECT_EQ(Observer.LastSummary().MaxConn, 10);
  EXPECT_EQ(Server->LastServerBps(), 5000);
  EXPECT_EQ(Server->SumSpeeds(), 0);
}

TEST_F(TFileServerTest, DestroyingTheModuleWhileTransfersRunEndsThemCleanly) {
  StartServer();
  auto big = SparseFile("big.bin", 1024LL * 1048576);
  TPeer peers[3];
  for (auto& p : peers) {
    ASSERT_TRUE(p.Connect(Port));
    ASSERT_TRUE(p.Send(DownloadRequest(big.string())));
  }
  // All three must be registered so each has a running transfer when the server is destroyed.
  ASSERT_TRUE(WaitFor([&] { return Backend.DownStarts().size() == 3; }));
  Server.reset();  // must neither hang nor leave a thread behind
  // Every transfer ended (write failed) and was accounted before the module went.
  EXPECT_EQ(Backend.Costs().size(), 3u);
}

}  // namespace
}  // namespace talvesso::test
