// The sender against the stand-in web backend over real HTTP: registration, points, the
// volume report, and a backend that misbehaves or is gone.
#include <nlohmann/json.hpp>

#include "fileserver_fixture.h"
#include "support/dev_backend.h"
#include "webclient/service_api.h"

namespace talvesso::test {
namespace {

// Each test gets a backend with three members, a server whose own UserID is "owner", and a
// listener on a system-chosen port sharing only Dir/share. The server reaches the backend through
// TServiceApi over HTTP, so the tests check the real request forms in the backend's log. "rich"
// carries 1000 in its last member field and "poor" 0, and only poor is refused for lack of points.
class DevBackendFileServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Backend.Start(
        {"--member", "owner:pw:1:0", "--member", "rich:pw:2:1000", "--member", "poor:pw:3:0"}));
    // Server keeps a reference to *Api, so Api must outlive it; Server is declared last and is
    // destroyed first.
    Api = std::make_unique<TServiceApi>(Backend.BaseUrl());
    TServerConfig config;
    config.UserID = "owner";
    config.MaxConn = 10;
    config.CostValue1 = 16;
    config.CostValue2 = 1;
    Settings.Replace(config);
    Share = Dir.Path() / "share";
    std::filesystem::create_directories(Share);
    Server = std::make_unique<TFileServer>(Settings, *Api, nullptr);
    // Port 0 lets the system choose; tests read it back with LocalPort().
    ASSERT_EQ(Server->StartListener(0, 0), TListenResult::Started);
    Server->SetSharedRoots({Share.string()});
  }

  // The form of every set_cost.php request the backend saw.
  std::vector<nlohmann::json> CostReports() {
    std::vector<nlohmann::json> reports;
    // With exceptions off, unparsable text gives a discarded value, so a garbled log yields no
    // reports instead of throwing.
    auto log = nlohmann::json::parse(Backend.Get("_log"), nullptr, false);
    if (log.is_discarded()) return reports;
    for (auto& entry : log)
      if (entry.value("path", "") == "/set_cost.php") reports.push_back(entry["form"]);
    return reports;
  }

  TTransferState FinalState() {
    TTransferState state = TTransferState::Waiting;
    // Polls row 0, the newest, until it leaves Waiting and Sending; on a timeout the last state
    // seen is returned as is.
    WaitFor([&] {
      state = Server->StatusRecords().Rows().at(0).Data.State;
      return state != TTransferState::Waiting && state != TTransferState::Sending;
    });
    return state;
  }

  TTempDir Dir;
  std::filesystem::path Share;
  TDevBackend Backend;
  std::unique_ptr<TServiceApi> Api;
  TSettings Settings;
  std::unique_ptr<TFileServer> Server;
};

TEST_F(DevBackendFileServer, DownloadIsRegisteredAndItsWholeMebibytesReported) {
  // 2 MiB plus 5 bytes: only whole mebibytes are reported, so packet_cnt must be "2", not 3.
  auto path = Dir.WriteFile("share/two.bin", std::string(2 * 1048576 + 5, 'z'));
  TPeer peer;
  ASSERT_TRUE(peer.Connect(Server->LocalPort()));
  // "42" is the pno line, which comes back as file_pno in the report.
  ASSERT_TRUE(peer.Send(DownloadRequest(path.string(), 0, "rich", "TX1", "42")));
  TReply reply = ReadReply(peer);
  ASSERT_EQ(reply.Word, "FILE_SEND");
  EXPECT_EQ(reply.Bytes.size(), 2u * 1048576 + 5);
  EXPECT_EQ(FinalState(), TTransferState::Complete);
  ASSERT_TRUE(WaitFor([&] { return !CostReports().empty(); }));
  auto form = CostReports()[0];
  EXPECT_EQ(form.value("packet_cnt", ""), "2");
  EXPECT_EQ(form.value("uid", ""), "TX1");
  EXPECT_EQ(form.value("user_id", ""), "rich");
  EXPECT_EQ(form.value("server_id", ""), "owner");
  EXPECT_EQ(form.value("file_pno", ""), "42");
}

TEST_F(DevBackendFileServer, MemberWithoutPointsIsRefusedAndDisconnected) {
  auto path = Dir.WriteFile("share/f.bin", "data");
  TPeer peer;
  ASSERT_TRUE(peer.Connect(Server->LocalPort()));
  ASSERT_TRUE(peer.Send(DownloadRequest(path.string(), 0, "poor", "TX2")));
  // A refusal carries no extra lines or bytes, and the server then closes.
  EXPECT_EQ(ReadReply(peer).Word, "FILE_SEND_NOT_MONEY");
  EXPECT_TRUE(peer.ClosedByServer());
  EXPECT_EQ(FinalState(), TTransferState::NoPoints);
  // A refused request sends no volume report.
  EXPECT_TRUE(CostReports().empty());
}

TEST_F(DevBackendFileServer, GarbledAnswerIsAFailure) {
  // The mode holds for every later backend call in this test.
  Backend.Get("_mode?mode=broken");
  auto path = Dir.WriteFile("share/f.bin", "data");
  TPeer peer;
  ASSERT_TRUE(peer.Connect(Server->LocalPort()));
  ASSERT_TRUE(peer.Send(DownloadRequest(path.string(), 0, "rich", "TX3")));
  EXPECT_EQ(ReadReply(peer).Word, "FILE_SEND_ERROR");
  EXPECT_TRUE(peer.ClosedByServer());
  EXPECT_EQ(FinalState(), TTransferState::Error);
}

// Both requests reach the server while the backend is down; the second gets its error too, so a
// failed call must not keep the registration lock held.
TEST_F(DevBackendFileServer, BackendDownFailsEveryRequestPromptlyAndReleasesTheLock) {
  Backend.Stop();
  auto path = Dir.WriteFile("share/f.bin", "data");
  TPeer first, second;
  ASSERT_TRUE(first.Connect(Server->LocalPort()));
  ASSERT_TRUE(second.Connect(Server->LocalPort()));
  ASSERT_TRUE(first.Send(DownloadRequest(path.string(), 0, "rich", "A")));
  ASSERT_TRUE(second.Send(DownloadRequest(path.string(), 0, "rich", "B")));
  EXPECT_EQ(ReadReply(first).Word, "FILE_SEND_ERROR");
  EXPECT_EQ(ReadReply(second).Word, "FILE_SEND_ERROR");
  EXPECT_TRUE(first.ClosedByServer());
  EXPECT_TRUE(second.ClosedByServer());
}

}  // namespace
}  // namespace talvesso::test
