// What ServicePost and ServiceGet put on the wire, byte for byte, and how they fail.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <ctime>
#include <thread>

#include "support/temp_dir.h"
#include "webclient/wire_helpers.h"

namespace talvesso::test {
namespace {

using std::chrono::system_clock;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;

// The names a fresh client sends, in order; they are compared with HeaderNames() as a whole
// vector, so adding, dropping or reordering a header in the request breaks the match.
const std::vector<std::string> kFreshHeaders{"Connection", "Content-Type", "Content-Length",
                                             "Host",       "Accept",       "Accept-Encoding",
                                             "User-Agent"};

// Reads the send time stamped into a boundary of eight dashes and fifteen digits, laid out as
// month, day, two-digit year, hour, minute and second (two digits each), then three digits of
// milliseconds; substr(8) skips the dashes.
system_clock::time_point BoundaryTime(const std::string& boundary) {
  std::string d = boundary.substr(8);
  std::tm local{};
  // std::tm counts months from zero, so "03" becomes 2.
  local.tm_mon = std::stoi(d.substr(0, 2)) - 1;
  local.tm_mday = std::stoi(d.substr(2, 2));
  // tm_year counts from 1900, so adding 100 puts the two-digit year at 2000 or later: "24" becomes
  // 124.
  local.tm_year = 100 + std::stoi(d.substr(4, 2));
  local.tm_hour = std::stoi(d.substr(6, 2));
  local.tm_min = std::stoi(d.substr(8, 2));
  local.tm_sec = std::stoi(d.substr(10, 2));
  // -1 lets mktime decide whether daylight saving applied, so the digits are read as local
  // wall-clock time.
  local.tm_isdst = -1;
  // std::tm has no sub-second field, so the last three digits are added as milliseconds after
  // mktime.
  return system_clock::from_time_t(std::mktime(&local)) +
         std::chrono::milliseconds(std::stoi(d.substr(12, 3)));
}

TEST(ServicePostWire, RequestWithoutFieldsIsTheFiveLineUidBody) {
  TCaptureServer server;
  auto before = system_clock::now();
  // A capture server built without a handler answers with the bare marker, which comes back here
  // unchanged.
  std::string answer = ServicePost(RequestTo(server.BaseUrl() + "p2p/get_server_ver.php"));
  auto after = system_clock::now();
  EXPECT_EQ(answer, "##%%OK%%##");
  ASSERT_TRUE(server.WaitForRequests(1));
  TCapturedRequest r = server.Requests()[0];

  EXPECT_EQ(r.RequestLine, "POST /p2p/get_server_ver.php HTTP/1.0");
  EXPECT_EQ(r.HeaderNames(), kFreshHeaders);
  EXPECT_EQ(r.Header("Connection"), "keep-alive");
  EXPECT_EQ(r.Header("Host"), "127.0.0.1:" + std::to_string(server.Port()));
  EXPECT_EQ(r.Header("Accept"), "text/html, */*");
  EXPECT_EQ(r.Header("Accept-Encoding"), "identity");
  EXPECT_EQ(r.Header("User-Agent"), "Mozilla/4.0 (compatible; MSIE 5.01; Windows NT)");
  // Content-Length must equal the body the server actually read, byte for byte.
  EXPECT_EQ(r.Header("Content-Length"), std::to_string(r.Body.size()));

  std::string boundary = BoundaryOf(r);
  ASSERT_THAT(boundary, MatchesRegex("--------[0-9]{15}"));
  auto stamped = BoundaryTime(boundary);
  // The stamp has millisecond resolution, so the lower bound is `before` truncated to
  // milliseconds, with one millisecond of slack. The stamp can never be later than `after`.
  EXPECT_GE(stamped, std::chrono::time_point_cast<std::chrono::milliseconds>(before) -
                         std::chrono::milliseconds(1));
  EXPECT_LE(stamped, after);

  std::string uid = UidOf(r);
  // The uid is 32 uppercase hex digits, and a fresh one is made for each request, as
  // EveryRequestCarriesANewUid checks.
  EXPECT_THAT(uid, MatchesRegex("[0-9A-F]{32}"));
  EXPECT_EQ(r.Body, ExpectedBody(boundary, uid, {}));
}

TEST(ServicePostWire, FieldsAndFilesFollowTheUidInOrder) {
  TTempDir dir;
  // The length 9 must be given because of the embedded NUL. The bytes also hold CR LF, a
  // boundary-like "--" and a high byte, none of which may be escaped or cut.
  std::string binary("a\0b\r\n--c\xFF", 9);
  // A name with a space checks that the file's path reaches ExpectedBody as it is.
  auto file1 = dir.WriteFile("cat alog.txt", binary);
  auto file2 = dir.WriteFile("two.txt", "second");
  TCaptureServer server;
  TServiceRequest request = RequestTo(server.BaseUrl() + "save.php?x=1");
  // Values go out as raw bytes, CR LF and quotes included.
  request.FieldNames = {"server_name", "memo"};
  // The high bytes are sent raw, with no charset conversion.
  request.FieldValues = {"\xB3\xBB \"srv\"", "line1\r\nline2"};
  request.File1 = file1.string();
  request.File2 = file2.string();
  ServicePost(request);
  ASSERT_TRUE(server.WaitForRequests(1));
  TCapturedRequest r = server.Requests()[0];
  EXPECT_EQ(r.RequestLine, "POST /save.php?x=1 HTTP/1.0");
  EXPECT_EQ(r.Header("Content-Length"), std::to_string(r.Body.size()));
  // The expected order is the uid part, then the fields in list order, then file1, then file2.
  EXPECT_EQ(r.Body,
            ExpectedBody(BoundaryOf(r), UidOf(r),
                         {{"server_name", "\xB3\xBB \"srv\""}, {"memo", "line1\r\nline2"}},
                         {{"file1", file1.string(), binary}, {"file2", file2.string(), "second"}}));
}

TEST(ServicePostWire, BlankMissingOrFolderPathsLeaveTheFilePartOut) {
  TTempDir dir;
  TCaptureServer server;
  // The three paths are whitespace only, a file that does not exist and a directory. None of them
  // is an error: the request still goes out and succeeds.
  for (std::string path :
       {std::string("   "), (dir.Path() / "missing.txt").string(), dir.Folder()}) {
    TServiceRequest request = RequestTo(server.BaseUrl() + "save.php");
    request.File1 = path;
    EXPECT_EQ(ServicePost(request), "##%%OK%%##") << path;
  }
  ASSERT_TRUE(server.WaitForRequests(3));
  for (const auto& r : server.Requests())
    EXPECT_EQ(r.Body, ExpectedBody(BoundaryOf(r), UidOf(r), {}));
}

TEST(ServicePostWire, ALargeFileIsSentWhole) {
  TTempDir dir;
  // 5 MiB plus 3 bytes, so the size is not a multiple of any power-of-two buffer.
  std::string content(5 * 1024 * 1024 + 3, '\0');
  // Bytes vary with position, so a dropped, repeated or shifted chunk changes the comparison: i=1
  // gives 131>>3=16, and i=2 gives 262>>3=32.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131) >> 3);
  auto file = dir.WriteFile("big.bin", content);
  TCaptureServer server;
  TServiceRequest request = RequestTo(server.BaseUrl() + "save.php");
  request.File1 = file.string();
  EXPECT_EQ(ServicePost(request), "##%%OK%%##");
  ASSERT_TRUE(server.WaitForRequests(1));
  TCapturedRequest r = server.Requests()[0];
  EXPECT_EQ(r.Header("Content-Length"), std::to_string(r.Body.size()));
  // EXPECT_TRUE on == keeps gtest from printing two 5 MiB strings when the check fails.
  EXPECT_TRUE(r.Body ==
              ExpectedBody(BoundaryOf(r), UidOf(r), {}, {{"file1", file.string(), content}}));
}

TEST(ServicePostWire, EveryRequestCarriesANewUid) {
  TCaptureServer server;
  ServicePost(RequestTo(server.BaseUrl() + "a.php"));
  ServicePost(RequestTo(server.BaseUrl() + "a.php"));
  ASSERT_TRUE(server.WaitForRequests(2));
  auto requests = server.Requests();
  EXPECT_THAT(UidOf(requests[0]), MatchesRegex("[0-9A-F]{32}"));
  EXPECT_NE(UidOf(requests[0]), UidOf(requests[1]));
}

TEST(ServicePostWire, UrlGoesOutAsGivenSaveSlashesAndFragment) {
  TCaptureServer server;
  struct TCase {
    std::string Tail;
    std::string RequestLine;
  } cases[] = {
      {"p2p\\login_user.php?user_id=\xB0\xA1&user_pass=ab#cd",
       "POST /p2p/login_user.php?user_id=\xB0\xA1&user_pass=ab HTTP/1.0"},
      {"a.php?dir=C:\\x\\y", "POST /a.php?dir=C:/x/y HTTP/1.0"},
      {"", "POST / HTTP/1.0"},
  };
  // The posts run one after another, so Requests() holds them in the same order as cases.
  for (const auto& c : cases) ServicePost(RequestTo(server.BaseUrl() + c.Tail));
  ASSERT_TRUE(server.WaitForRequests(std::size(cases)));
  auto requests = server.Requests();
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(requests[i].RequestLine, cases[i].RequestLine);
}

TEST(ServicePostWire, FailuresGiveAnEmptyAnswer) {
  TCaptureServer server([](const TCapturedRequest& r) {
    if (r.RequestLine.find("/404") != std::string::npos)
      return TReply::Http(404, "##%%OK%%## not found");
    if (r.RequestLine.find("/500") != std::string::npos)
      return TReply::Http(500, "##%%OK%%## oops");
    if (r.RequestLine.find("/garbage") != std::string::npos)
      return TReply{"this is not HTTP\r\n\r\n"};
    // Content-Length promises 100 bytes but only the marker follows, so the body is short.
    if (r.RequestLine.find("/cut") != std::string::npos)
      return TReply{"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n##%%OK%%##"};
    return TReply::Http(200, "##%%OK%%##");
  });
  // The cases are error statuses, a reply that is not HTTP, a cut body, a refused connection on an
  // unused port, and a relative URL with no scheme or host. All give "".
  for (std::string url :
       {server.BaseUrl() + "404", server.BaseUrl() + "500", server.BaseUrl() + "garbage",
        server.BaseUrl() + "cut", "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/a.php",
        std::string("get_cost.php")}) {
    EXPECT_EQ(ServicePost(RequestTo(url)), "") << url;
  }
  // Field lists that do not pair up are not sent at all.
  TServiceRequest uneven = RequestTo(server.BaseUrl() + "ok");
  uneven.FieldNames = {"a", "b"};
  uneven.FieldValues = {"1"};
  EXPECT_EQ(ServicePost(uneven), "");
  // The same server still answers a well-formed request, so the empty answer above comes from the
  // unmatched field lists and not from the server.
  EXPECT_EQ(ServicePost(RequestTo(server.BaseUrl() + "ok")), "##%%OK%%##");
}

TEST(ServicePostWire, RedirectsAreFollowedToTheFinalBody) {
  TTempDir dir;
  auto file = dir.WriteFile("f.txt", "payload");
  TCaptureServer target(
      [](const TCapturedRequest& r) { return TReply::Http(200, "final " + r.RequestLine); });
  TCaptureServer origin([&](const TCapturedRequest& r) {
    // The status is chosen from the request path, and the target URL carries the status in q, so
    // each hop can be told apart.
    std::string code = r.RequestLine.find("/307") != std::string::npos ? "307" : "302";
    return TReply{"HTTP/1.0 " + code + " Moved\r\nLocation: " + target.BaseUrl() +
                  "next.php?q=" + code + "\r\nContent-Length: 0\r\n\r\n"};
  });
  TServiceRequest request = RequestTo(origin.BaseUrl() + "302");
  request.File1 = file.string();
  // The target echoes its request line. 302 turns the POST into a GET, and the body check below
  // shows the GET carried no body.
  EXPECT_EQ(ServicePost(request), "final GET /next.php?q=302 HTTP/1.0");
  request.Url = origin.BaseUrl() + "307";
  EXPECT_EQ(ServicePost(request), "final POST /next.php?q=307 HTTP/1.0");
  ASSERT_TRUE(target.WaitForRequests(2));
  auto arrived = target.Requests();
  EXPECT_EQ(arrived[0].Body, "");
  // The Host header names the target after the hop, not the origin.
  EXPECT_EQ(arrived[0].Header("Host"), "127.0.0.1:" + std::to_string(target.Port()));
  // 307 repeats the POST as it was: same body, file included.
  auto first = origin.Requests()[1];
  EXPECT_EQ(arrived[1].Body, first.Body);
  EXPECT_EQ(arrived[1].Header("Host"), "127.0.0.1:" + std::to_string(target.Port()));
}

TEST(ServicePostWire, FifteenRedirectsAreFollowedNotSixteen) {
  for (int redirects : {15, 16}) {
    // The handler runs on the server's thread, so the counter is atomic.
    std::atomic<int> seen{0};
    TCaptureServer server([&](const TCapturedRequest&) {
      // Post-increment: requests 0 to redirects-1 are redirected. With 15, request 15 gets the
      // marker. With 16, request 15 is a 16th redirect, the client stops following, and the answer
      // is "". Both runs see 16 requests.
      if (seen++ < redirects)
        return TReply{"HTTP/1.0 302 Moved\r\nLocation: /again\r\nContent-Length: 0\r\n\r\n"};
      return TReply::Http(200, "##%%OK%%##");
    });
    std::string answer = ServicePost(RequestTo(server.BaseUrl() + "start"));
    EXPECT_EQ(answer, redirects == 15 ? "##%%OK%%##" : "") << redirects;
    EXPECT_EQ(seen.load(), 16) << redirects;
  }
}

TEST(ServicePostWire, AServerThatStallsIsGivenUp) {
  // Timeouts are shortened to one second, so a hanging reply fails well inside the ten seconds
  // allowed below.
  TShortTimeouts shortTimeouts(std::chrono::seconds(1));
  TCaptureServer server([](const TCapturedRequest&) {
    TReply reply;
    reply.Hang = true;
    return reply;
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ServicePost(RequestTo(server.BaseUrl() + "a.php")), "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(ServicePostWire, ManyThreadsAtOnce) {
  TCaptureServer server([](const TCapturedRequest& r) {
    TReply reply = TReply::Http(200, "##%%OK%%##\r\n" + r.RequestLine);
    // The delay keeps the eight requests in flight at the same time. Each answer echoes its own
    // request line, so an answer handed to the wrong thread shows up.
    reply.Delay = std::chrono::milliseconds(50);
    return reply;
  });
  constexpr int kThreads = 8;
  // Sized before any thread starts, so each thread writes only its own slot and the vector never
  // reallocates.
  std::vector<std::string> answers(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      answers[i] = ServicePost(RequestTo(server.BaseUrl() + "n" + std::to_string(i)));
    });
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i)
    EXPECT_EQ(answers[i], "##%%OK%%##\r\nPOST /n" + std::to_string(i) + " HTTP/1.0");
}

// ru_maxrss is the process's high-water mark, reported in KiB on Linux, so it can only grow over
// the test.
long PeakResidentKib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(ServicePostWire, AnswersUpToOneMebibyteAreReadAndLongerOnesFail) {
  constexpr size_t kLimit = 1024 * 1024;
  const std::string marker = "##%%OK%%##";
  struct {
    size_t Size;
    bool Read;
  } cases[] = {{kLimit - 1, true}, {kLimit, true}, {kLimit + 1, false}};
  for (const auto& c : cases) {
    // The dots pad the marker to exactly c.Size bytes.
    const std::string answer = marker + std::string(c.Size - marker.size(), '.');
    TCaptureServer server([&](const TCapturedRequest&) { return TReply::Http(200, answer); });
    EXPECT_EQ(ServicePost(RequestTo(server.BaseUrl() + "a.php")).size(), c.Read ? c.Size : 0)
        << c.Size;
  }
}

TEST(ServicePostWire, AHugeAnswerIsCutOffWithoutBeingHeld) {
  // 300 MiB, far over the 1 MiB answer limit.
  constexpr int64_t kHuge = 300LL * 1024 * 1024;
  // No length announced: the client learns the size only by reading.
  TCaptureServer server([&](const TCapturedRequest&) {
    TReply reply{"HTTP/1.0 200 OK\r\n\r\n##%%OK%%##\r\n"};
    reply.StreamBytes = kHuge;
    return reply;
  });
  const long peakBefore = PeakResidentKib();
  EXPECT_EQ(ServicePost(RequestTo(server.BaseUrl() + "get_point.php")), "");
  // ServiceGet keeps the same limit on an answer of unknown length.
  EXPECT_EQ(ServiceGet(server.BaseUrl() + "set_server_status.php"), "");
  // Reading stopped near the limit (socket buffers hold a few MiB more), and the process
  // never held the answer.
  EXPECT_LT(server.StreamedBytes(), 2 * 32LL * 1024 * 1024);
  // The peak grows by less than 32 MiB, which shows that neither 300 MiB stream was ever held in
  // memory.
  EXPECT_LT(PeakResidentKib() - peakBefore, 32 * 1024);
}

TEST(ServicePostWire, ACancelledRequestEndsWhileTheServerStalls) {
  TCaptureServer server([](const TCapturedRequest&) {
    TReply reply;
    reply.Hang = true;
    return reply;
  });
  std::atomic<bool> cancel{false};
  TServiceRequest request = RequestTo(server.BaseUrl() + "set_cost.php");
  // The request keeps a pointer to the flag and checks it while waiting, so the flag must outlive
  // the call.
  request.Cancel = &cancel;
  std::thread canceller([&] {
    // The flag is set only once the request has reached the server, so the cancel interrupts a
    // transfer that is already under way.
    server.WaitForRequests(1);
    cancel = true;
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ServicePost(request), "");
  // Well under the 60 s stall limit; the progress tick comes about every second.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  canceller.join();
  // Already cancelled: nothing goes out.
  EXPECT_EQ(ServicePost(request), "");
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(ServicePostWire, CookiesSetOnARedirectGoLastOnTheNextHop) {
  TCaptureServer origin([&](const TCapturedRequest&) {
    // Each reply redirects back to the origin and sets the same cookie, so the chain never ends.
    return TReply{"HTTP/1.0 302 Moved\r\nSet-Cookie: hop=1; Path=/\r\nLocation: " +
                  origin.BaseUrl() + "next\r\nContent-Length: 0\r\n\r\n"};
  });
  // The redirect limit ends the chain, so the answer is "".
  EXPECT_EQ(ServicePost(RequestTo(origin.BaseUrl() + "start")), "");  // redirects for ever
  auto requests = origin.Requests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_FALSE(requests[0].HasHeader("Cookie"));
  EXPECT_EQ(requests[1].Header("Cookie"), "hop=1");
  // The cookie line is appended after all the fixed headers.
  EXPECT_EQ(requests[1].HeaderNames().back(), "Cookie");
  // A fresh client forgets them with the exchange.
  const size_t before = origin.Requests().size();
  ServicePost(RequestTo(origin.BaseUrl() + "again"));
  EXPECT_FALSE(origin.Requests()[before].HasHeader("Cookie"));
}

TEST(ServiceGetWire, PlainGetWithoutBody) {
  TCaptureServer server(
      [](const TCapturedRequest&) { return TReply::Http(200, "<html>ok</html>"); });
  EXPECT_EQ(ServiceGet(server.BaseUrl() + "set_server_status.php?user_pno=1&port=2&status=0"),
            "<html>ok</html>");
  ASSERT_TRUE(server.WaitForRequests(1));
  TCapturedRequest r = server.Requests()[0];
  EXPECT_EQ(r.RequestLine, "GET /set_server_status.php?user_pno=1&port=2&status=0 HTTP/1.0");
  // A GET has no body, so neither Content-Type nor Content-Length is sent.
  EXPECT_FALSE(r.HasHeader("Content-Type"));
  EXPECT_FALSE(r.HasHeader("Content-Length"));
  EXPECT_EQ(r.Body, "");
}

}  // namespace
}  // namespace talvesso::test
