// The ten backend operations: their addresses and fields on the wire, and how answers are read.
#include "webclient/service_api.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "support/temp_dir.h"
#include "webclient/wire_helpers.h"

namespace talvesso::test {
namespace {

// A capture server whose answer the test sets before each call.
class TScriptedBackend {
 public:
  // Every request is answered 200 with the current Answer_. It is read under the mutex because the
  // handler runs on a serving thread while the test thread may change it.
  TScriptedBackend()
      : Server_([this](const TCapturedRequest&) {
          std::lock_guard lock(Mutex_);
          return TReply::Http(200, Answer_);
        }) {}
  void Answer(std::string answer) {
    std::lock_guard lock(Mutex_);
    Answer_ = std::move(answer);
  }
  // The client is pointed below p2p/, so each expected request line starts with /p2p/.
  std::string BaseUrl() const { return Server_.BaseUrl() + "p2p/"; }
  TCapturedRequest Last() {
    auto requests = Server_.Requests();
    // An empty request stands in when nothing has arrived yet, so checks fail on its fields
    // instead of crashing.
    return requests.empty() ? TCapturedRequest{} : requests.back();
  }
  size_t Count() { return Server_.Requests().size(); }

 private:
  std::mutex Mutex_;
  std::string Answer_ = "##%%OK%%##";
  // Declared last so it is destroyed first, joining its threads before the mutex and answer that
  // its handler uses are gone.
  TCaptureServer Server_;
};

// Ids, passwords and names are converted to the code page before percent-escaping, so the escaped
// bytes differ from the UTF-8 input. Spaces become %20 and &, # and + are escaped. A resumed start
// adds PacketCnt=-1, status off is the only GET, and the report and upload carry their fields
// outside the query.
TEST(ServiceApiWire, AddressesOfTheOperations) {
  TScriptedBackend backend;
  TServiceApi api(backend.BaseUrl());
  TSharedHttpClient client;
  TTempDir dir;
  auto catalogue = dir.WriteFile("fshare.txt", "1||0||1||D:\\S\\||S||0||0||1||1\r\n");
  struct TCase {
    std::function<void()> Call;
    std::string RequestLine;
  } cases[] = {
      {[&] { api.QueryServerVersion(); }, "POST /p2p/get_server_ver.php HTTP/1.0"},
      {[&] { api.LogIn("a&b #+\xEA\xB0\x80", "p w#d"); },
       "POST /p2p/login_user.php?user_id=a%26b%20%23%2B%B0%A1&user_pass=p%20w%23d HTTP/1.0"},
      {[&] { api.QueryPoints("\xEA\xB0\x80\xEB\x82\x98"); },
       "POST /p2p/get_point.php?user_id=%B0%A1%B3%AA HTTP/1.0"},
      {[&] { api.SetServerStatusOn(12345, 6000, "srv"); },
       "POST /p2p/set_server_status.php?user_pno=12345&port=6000&status=1 HTTP/1.0"},
      {[&] { api.SetServerStatusOff(-1, 6000); },
       "GET /p2p/set_server_status.php?user_pno=-1&port=6000&status=0 HTTP/1.0"},
      {[&] { api.SendWatchdog(12345, 250000); },
       "POST /p2p/set_server_watchdog.php?user_pno=12345&server_bps=250000&status=1 HTTP/1.0"},
      {[&] { api.QueryCost([](const TCostValues&) {}); }, "POST /p2p/get_cost.php HTTP/1.0"},
      {[&] { api.SetDownStart(77, "\xEA\xB0\x80", "peer\xB3\xAA", "T#1&", false); },
       "POST /p2p/set_down_start.php?server_mode=ON&file_pno=77&server_id=%B0%A1"
       "&user_id=peer%B3%AA&uid=T%231%26 HTTP/1.0"},
      {[&] { api.SetDownStart(77, "srv", "peer", "T1", true); },
       "POST /p2p/set_down_start.php?server_mode=ON&file_pno=77&server_id=srv&user_id=peer&uid=T1"
       "&PacketCnt=-1 HTTP/1.0"},
      {[&] { api.SetCost("srv", "peer", 5, 1000, 77, "T1"); }, "POST /p2p/set_cost.php HTTP/1.0"},
      {[&] { api.UploadCatalogue(client, 12345, catalogue.string()); },
       "POST /p2p/save_share_files.php?user_pno=12345 HTTP/1.0"},
  };
  // ASSERT stops at the first operation that sent no request or more than one, naming its expected
  // line.
  for (const auto& c : cases) {
    size_t before = backend.Count();
    c.Call();
    ASSERT_EQ(backend.Count(), before + 1) << c.RequestLine;
    EXPECT_EQ(backend.Last().RequestLine, c.RequestLine);
  }
}

TEST(ServiceApiWire, FormsOfTheOperationsThatSendFields) {
  TScriptedBackend backend;
  TServiceApi api(backend.BaseUrl());

  api.SetServerStatusOn(1, 2, "\xEB\x82\xB4 \xEC\x84\x9C\xEB\xB2\x84");  // a Korean server name
  TCapturedRequest status = backend.Last();
  // The boundary and UID are read back from the captured request, so only the fields, their order
  // and their converted bytes are compared.
  EXPECT_EQ(status.Body, ExpectedBody(BoundaryOf(status), UidOf(status),
                                      {{"server_name", "\xB3\xBB \xBC\xAD\xB9\xF6"}}));

  // The volume report carries "UID" (fresh) first and "uid" (the transfer's) last.
  api.SetCost("\xEA\xB0\x80", "peer\xB3\xAA", -1, 4096, 77, "TRANSFER-1");
  TCapturedRequest cost = backend.Last();
  std::string uid = UidOf(cost);
  // A fresh UID is 32 uppercase hexadecimal digits, unlike the transfer's uid sent at the end.
  EXPECT_THAT(uid, ::testing::MatchesRegex("[0-9A-F]{32}"));
  EXPECT_EQ(cost.Body, ExpectedBody(BoundaryOf(cost), uid,
                                    {{"server_id", "\xB0\xA1"},
                                     {"user_id", "peer\xB3\xAA"},
                                     {"packet_cnt", "-1"},
                                     {"server_bps", "4096"},
                                     {"file_pno", "77"},
                                     {"uid", "TRANSFER-1"}}));

  TTempDir dir;
  auto catalogue = dir.WriteFile("fshare.txt", "1||0||1||D:\\S\\||S||0||0||1||1\r\n");
  TSharedHttpClient client;
  EXPECT_TRUE(api.UploadCatalogue(client, 9, catalogue.string()));
  TCapturedRequest upload = backend.Last();
  // The upload sends no plain fields, only one file part named file1 holding the file's path and
  // its exact bytes.
  EXPECT_EQ(upload.Body, ExpectedBody(BoundaryOf(upload), UidOf(upload), {},
                                      {{"file1", catalogue.string(), ReadWholeFile(catalogue)}}));
}

// Text that cannot be converted makes each call fail locally with its usual failure value: a login
// that is not OK, -1 points, 300 for a start and -1 for a report. The server sees no request at
// all.
TEST(ServiceApiWire, TextTheCodePageCannotHoldIsNotSentAsALookAlike) {
  TScriptedBackend backend;
  TServiceApi api(backend.BaseUrl());
  const std::string emoji = "a\xF0\x9F\x98\x80";
  TLoginAnswer login = api.LogIn(emoji, "pw");
  EXPECT_FALSE(login.Empty);
  EXPECT_FALSE(login.Ok);
  EXPECT_EQ(api.QueryPoints(emoji), -1);
  EXPECT_EQ(api.SetDownStart(1, emoji, "peer", "T", false), 300);
  EXPECT_EQ(api.SetCost(emoji, "peer", 1, 1, 1, "T"), -1);
  EXPECT_EQ(backend.Count(), 0u);
}

TEST(ServiceApiAnswers, ServerVersion) {
  TScriptedBackend backend;
  TServiceApi api(backend.BaseUrl());
  struct TCase {
    std::string Answer;
    int32_t Expected;
  } cases[] = {{"", 0},
               {"##%%OK%%##", 0},
               {"##%%OK%%##\r\n171", 171},
               {"x ##%%OK%%## y\n172\n", 172},
               {"##%%ok%%##\r\n171", 0},
               {"171", 0}};
  for (const auto& c : cases) {
    backend.Answer(c.Answer);
    EXPECT_EQ(api.QueryServerVersion(), c.Expected) << c.Answer;
  }
}

TEST(ServiceApiAnswers, Login) {
  TScriptedBackend backend;
  TServiceApi api(backend.BaseUrl());
  struct TCase {
    std::string Answer;
    bool Empty;
    bool Ok;
    std::optional<int32_t> PNo;
    // Empty only when no bytes came back; anything without the marker is a failed login. The
    // number and points are read from their leading digits and sign, so "12a" gives 12 and "-3"
    // gives -3. A line that is not there stays unset.
    std::optional<int32_t> Point;
  } cases[] = {
      {"", true, false, {}, {}},
      {"LOGIN FAILED", false, false, {}, {}},
      {"##%%OK%%##", false, true, {}, {}},
      {"##%%OK%%##\r\n12345", false, true, 12345, {}},
      {"##%%OK%%##\r\n12345\r\n1500", false, true, 12345, 1500},
      {"##%%OK%%##\n12a\n-3", false, true, 12, -3},
  };
  for (const auto& c : cases) {
    backend.Answer(c.Answer);
    TLoginAnswer login = api.LogIn("id", "pw");
    EXPECT_EQ(login.Empty, c.Empty) << c.Answer;
    EXPECT_EQ(login.Ok, c.Ok) << c.Answer;
    EXPECT_EQ(login.UserPNo, c.PNo) << c.Answer;
    EXPECT_EQ(login.UserPoint, c.Point) << c.Answer;
  }
}

TEST(ServiceApiAnswers, Points) {
  TScriptedBackend backend;
  TServiceApi api(backend.BaseUrl());
  struct TCase {
    std::string Answer;
    int32_t Expected;
  } cases[] = {{"", -1},
               {"##%%OK%%##\r\n500", 500},
               {"##%%OK%%##", -1},
               {"##%%OK%%##\r\n0", 0},
               {"##%%NOT_EXISTS%%##", -2},
               {"##%%OK%%##\r\n5\r\n##%%NOT_EXISTS%%##", 5},  // OK is tested first
               {"junk", -1}};
  for (const auto& c : cases) {
    backend.Answer(c.Answer);
    EXPECT_EQ(api.QueryPoints("id"), c.Expected) << c.Answer;
  }
}

TEST(ServiceApiAnswers, CostValues) {
  TScriptedBackend backend;
  TServiceApi api(backend.BaseUrl());
  struct TCase {
    std::string Answer;
    int32_t First;
    int32_t Second;
  } cases[] = {{"##%%OK%%##\r\n20\r\nx", 20, 1},
               {"##%%OK%%##\r\n0\r\n3", 16, 3},
               {"", 16, 1},
               {"##%%OK%%##\r\n  25\r\n7\r\n", 25, 7},
               {"##%%OK%%##\r\n25 \r\n7x", 16, 1},
               {"##%%OK%%##\r\n-4\r\n2", 16, 2},
               {"20\r\n3\r\n4", 16, 1},
               {"##%%OK%%##", 16, 1}};
  for (const auto& c : cases) {
    backend.Answer(c.Answer);
    TCostValues values;
    api.QueryCost([&](const TCostValues& v) { values = v; });
    EXPECT_EQ(values.CostValue1, c.First) << c.Answer;
    EXPECT_EQ(values.CostValue2, c.Second) << c.Answer;
  }
}

// The callback gets the fallback values before the answer and is called again with the answer's
// values, so a reader is never left without costs.
TEST(ServiceApiAnswers, CostsAre16And1WhileTheCostQueryWaits) {
  std::promise<void> release, arrived;
  std::shared_future<void> released = release.get_future().share();
  TCaptureServer server([&](const TCapturedRequest&) {
    arrived.set_value();
    released.wait();
    return TReply::Http(200, "##%%OK%%##\r\n20\r\n3");
  });
  TServiceApi api(server.BaseUrl());
  std::mutex mutex;
  std::vector<std::pair<int32_t, int32_t>> stored;
  std::thread query([&] {
    api.QueryCost([&](const TCostValues& v) {
      std::lock_guard lock(mutex);
      stored.emplace_back(v.CostValue1, v.CostValue2);
    });
  });
  // The handler has been entered but has not returned, so only the first call of the callback can
  // have happened.
  arrived.get_future().wait();  // the question is out, its answer held back
  {
    std::lock_guard lock(mutex);
    EXPECT_THAT(stored, ::testing::ElementsAre(std::pair(16, 1)));
  }
  release.set_value();
  query.join();
  EXPECT_THAT(stored, ::testing::ElementsAre(std::pair(16, 1), std::pair(20, 3)));
}

// While calls are abandoned, a start and a report fail with 300 and -1 and send nothing.
// ResumeCalls lets the next call go out again.
TEST(ServiceApiWire, AbandonedDownloadCallsFailWithoutGoingOut) {
  TScriptedBackend backend;
  TServiceApi api(backend.BaseUrl());
  api.AbandonCalls();
  EXPECT_EQ(api.SetDownStart(1, "srv", "peer", "T", false), 300);
  EXPECT_EQ(api.SetCost("srv", "peer", 1, 1, 1, "T"), -1);
  EXPECT_EQ(backend.Count(), 0u);
  api.ResumeCalls();
  EXPECT_EQ(api.SetDownStart(1, "srv", "peer", "T", false), 100);
  EXPECT_EQ(backend.Count(), 1u);
}

TEST(ServiceApiAnswers, DownloadStartVolumeReportAndUpload) {
  TScriptedBackend backend;
  TServiceApi api(backend.BaseUrl());
  TSharedHttpClient client;
  TTempDir dir;
  auto catalogue = dir.WriteFile("fshare.txt", "");
  struct TCase {
    std::string Answer;
    int DownStart;
    int Cost;
    bool Upload;
  } cases[] = {
      {"##%%OK%%##", 100, 0, true},
      {"##%%NOT_MONEY%%##", 200, -1, false},
      {"##%%NOT_MONEY%%##\r\n##%%OK%%##", 100, 0, true},
      {"", 300, -1, false},
      {"<html>error</html>", 300, -1, false},
  };
  for (const auto& c : cases) {
    backend.Answer(c.Answer);
    EXPECT_EQ(api.SetDownStart(1, "srv", "peer", "T", false), c.DownStart) << c.Answer;
    EXPECT_EQ(api.SetCost("srv", "peer", 1, 1, 1, "T"), c.Cost) << c.Answer;
    EXPECT_EQ(api.UploadCatalogue(client, 1, catalogue.string()), c.Upload) << c.Answer;
  }
}

}  // namespace
}  // namespace talvesso::test
