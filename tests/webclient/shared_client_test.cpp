// The shared client: its extra headers, cookies, a new connection per request, progress, cancel.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "support/temp_dir.h"
#include "webclient/wire_helpers.h"

namespace talvesso::test {
namespace {

using ::testing::ElementsAre;

TEST(SharedClient, AddsCacheControlAndRefererInTheirPlaces) {
  TCaptureServer server;
  TSharedHttpClient client;
  // The "#x" fragment is dropped from both the request line and Referer.
  std::string url = server.BaseUrl() + "save_share_files.php?user_pno=7#x";
  EXPECT_EQ(client.ServicePostTracked(RequestTo(url)), "##%%OK%%##");
  ASSERT_TRUE(server.WaitForRequests(1));
  TCapturedRequest r = server.Requests()[0];
  EXPECT_EQ(r.RequestLine, "POST /save_share_files.php?user_pno=7 HTTP/1.0");
  // Cache-control comes right after Content-Length and Referer right after Accept-Encoding. The
  // rest keep the order of a fresh client.
  EXPECT_THAT(r.HeaderNames(),
              ElementsAre("Connection", "Content-Type", "Content-Length", "Cache-control", "Host",
                          "Accept", "Accept-Encoding", "Referer", "User-Agent"));
  EXPECT_EQ(r.Header("Cache-control"), "no-cache");
  EXPECT_EQ(r.Header("Referer"), server.BaseUrl() + "save_share_files.php?user_pno=7");
  EXPECT_EQ(r.Body, ExpectedBody(BoundaryOf(r), UidOf(r), {}));
}

TEST(SharedClient, KeepsCookiesAcrossRequestsUnlikeAFreshClient) {
  TCaptureServer server([](const TCapturedRequest& r) {
    if (r.RequestLine.find("/login") != std::string::npos)
      return TReply::Http(200, "##%%OK%%##", "Set-Cookie: sid=abc123; Path=/\r\n");
    return TReply::Http(200, "##%%OK%%##");
  });
  TSharedHttpClient client;
  client.ServicePostTracked(RequestTo(server.BaseUrl() + "login"));
  client.ServicePostTracked(RequestTo(server.BaseUrl() + "next"));
  // Requests 2 and 3 come from the free ServicePost. Request 3 has no Cookie although request 2
  // was sent sid, so each such call starts with no cookies.
  ServicePost(RequestTo(server.BaseUrl() + "login"));
  ServicePost(RequestTo(server.BaseUrl() + "next"));
  ASSERT_TRUE(server.WaitForRequests(4));
  auto requests = server.Requests();
  EXPECT_FALSE(requests[0].HasHeader("Cookie"));
  EXPECT_EQ(requests[1].Header("Cookie"), "sid=abc123");
  // The cookie line comes last, after the fixed lines in their order.
  EXPECT_THAT(requests[1].HeaderNames(),
              ElementsAre("Connection", "Content-Type", "Content-Length", "Cache-control", "Host",
                          "Accept", "Accept-Encoding", "Referer", "User-Agent", "Cookie"));
  EXPECT_FALSE(requests[3].HasHeader("Cookie"));
}

TEST(SharedClient, CookiesFollowTheirPathAndExpiryAndAreReplacedByName) {
  TCaptureServer server([](const TCapturedRequest& r) {
    std::string cookies;
    if (r.RequestLine.find("/set") != std::string::npos)
      cookies =
          "Set-Cookie: sid=one; Path=/\r\nSet-Cookie: area=p2p; Path=/p2p\r\n"
          "Set-Cookie: gone=x; Path=/\r\n";
    if (r.RequestLine.find("/change") != std::string::npos)
      cookies =
          "Set-Cookie: sid=two; Path=/\r\n"
          "Set-Cookie: gone=; Path=/; Expires=Thu, 01 Jan 1970 00:00:01 GMT\r\n";
    return TReply::Http(200, "##%%OK%%##", cookies);
  });
  TSharedHttpClient client;
  client.ServicePostTracked(RequestTo(server.BaseUrl() + "set"));
  client.ServicePostTracked(RequestTo(server.BaseUrl() + "p2p/x.php"));
  client.ServicePostTracked(RequestTo(server.BaseUrl() + "change"));
  client.ServicePostTracked(RequestTo(server.BaseUrl() + "p2p/x.php"));
  ASSERT_TRUE(server.WaitForRequests(4));
  auto requests = server.Requests();
  // Request 1 is under /p2p, so every cookie whose path matches goes out, in the order it was
  // stored.
  EXPECT_EQ(requests[1].Header("Cookie"), "sid=one; area=p2p; gone=x");
  // "/change" is outside /p2p, so "area" stays behind.
  EXPECT_EQ(requests[2].Header("Cookie"), "sid=one; gone=x");  // not under /p2p
  // "gone" has expired. The new sid replaces the old one by name and now follows "area", so a
  // replaced cookie moves to the end.
  EXPECT_EQ(requests[3].Header("Cookie"), "area=p2p; sid=two");
  EXPECT_EQ(requests[3].HeaderNames().back(), "Cookie");
}

TEST(SharedClient, OpensANewConnectionForEveryRequest) {
  TCaptureServer server([](const TCapturedRequest&) {
    // The server offers keep-alive and leaves the socket open, yet the client must still dial
    // again for each request.
    TReply reply = TReply::Http(200, "##%%OK%%##", "Connection: keep-alive\r\n");
    reply.KeepOpen = true;
    return reply;
  });
  TSharedHttpClient client;
  EXPECT_EQ(client.ServicePostTracked(RequestTo(server.BaseUrl() + "a")), "##%%OK%%##");
  EXPECT_EQ(client.ServicePostTracked(RequestTo(server.BaseUrl() + "b")), "##%%OK%%##");
  ASSERT_TRUE(server.WaitForRequests(2));
  auto requests = server.Requests();
  // Connection is the index of the accepted connection, so 0 then 1 means two separate
  // connections.
  EXPECT_EQ(requests[0].Connection, 0);
  EXPECT_EQ(requests[1].Connection, 1);
}

TEST(SharedClient, ReportsBytesSentThenBytesReceivedWithAnEndAfterEach) {
  TTempDir dir;
  // 3 MiB, large enough that the upload reports progress more than once.
  auto file = dir.WriteFile("fshare.txt", std::string(3 * 1024 * 1024, 'x'));
  const std::string answer = "##%%OK%%##" + std::string(200000, '.');
  TCaptureServer server([&](const TCapturedRequest&) { return TReply::Http(200, answer); });
  TSharedHttpClient client;
  // Counts are cumulative; -1 stands for an OnWorkEnd call.
  std::vector<int64_t> events;  // byte counts; -1 marks an end
  client.OnWork = [&](int64_t count) { events.push_back(count); };
  client.OnWorkEnd = [&] { events.push_back(-1); };
  TServiceRequest request = RequestTo(server.BaseUrl() + "save_share_files.php");
  request.File1 = file.string();
  EXPECT_EQ(client.ServicePostTracked(request), answer);
  ASSERT_TRUE(server.WaitForRequests(1));
  int64_t bodySize = static_cast<int64_t>(server.Requests()[0].Body.size());

  auto firstEnd = std::find(events.begin(), events.end(), -1);
  ASSERT_NE(firstEnd, events.end());
  // There are exactly two ends, one closing the upload and one closing the download, and the last
  // event is always an end.
  ASSERT_EQ(std::count(events.begin(), events.end(), -1), 2);
  EXPECT_EQ(events.back(), -1);
  std::vector<int64_t> sent(events.begin(), firstEnd);
  // Everything between the two ends is download progress; the final -1 is left out.
  std::vector<int64_t> received(firstEnd + 1, events.end() - 1);
  ASSERT_FALSE(sent.empty());
  EXPECT_TRUE(std::is_sorted(sent.begin(), sent.end()));
  EXPECT_GT(sent.size(), 1u) << "a 3 MiB upload should report progress on the way";
  // The last upload count is the whole multipart body, not just the file.
  EXPECT_EQ(sent.back(), bodySize);
  ASSERT_FALSE(received.empty());
  EXPECT_TRUE(std::is_sorted(received.begin(), received.end()));
  EXPECT_EQ(received.back(), static_cast<int64_t>(answer.size()));
}

TEST(SharedClient, CancelFromAnotherThreadEndsTheRequestEmpty) {
  TCaptureServer server([](const TCapturedRequest& r) {
    TReply reply = TReply::Http(200, "##%%OK%%##");
    reply.Hang = r.RequestLine.find("/hang") != std::string::npos;
    return reply;
  });
  TSharedHttpClient client;
  // Cancel with nothing in progress must not carry over: the next request still succeeds.
  client.Cancel();  // nothing under way: no effect on the next request
  EXPECT_EQ(client.ServicePostTracked(RequestTo(server.BaseUrl() + "ok")), "##%%OK%%##");

  std::thread canceller([&] {
    // The second request is the /hang one. The extra 100 ms lets the client settle into waiting
    // before it is cancelled.
    server.WaitForRequests(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    client.Cancel();
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client.ServicePostTracked(RequestTo(server.BaseUrl() + "hang")), "");
  // Ending within 5 s shows the cancel cut the wait short rather than a timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  canceller.join();
  // The client works again afterwards.
  EXPECT_EQ(client.ServicePostTracked(RequestTo(server.BaseUrl() + "ok")), "##%%OK%%##");
}

}  // namespace
}  // namespace talvesso::test
