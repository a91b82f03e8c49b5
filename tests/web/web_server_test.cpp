// The server on real loopback sockets: where it binds, the request limits, kept-alive and
// pipelined requests, and the live event stream pushed on a change.
#include <gtest/gtest.h>

#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <future>
#include <thread>

#include "agent/web/web_password.h"
#include "agent/web/web_server.h"
#include "web/fake_agent_control.h"

namespace talvesso {
namespace {

using asio::ip::tcp;

// A blocking client socket with a receive time limit.
struct TClient {
  // The client has its own io_context, separate from the server's loop, and is used only from the
  // test thread.
  asio::io_context Io;
  tcp::socket Socket{Io};

  // connect throws when the address has no listener, and the ::1 test catches that. The 5 s
  // receive limit makes a read that never gets an answer return a failure instead of hanging.
  explicit TClient(int port, const std::string& address = "127.0.0.1") {
    Socket.connect(tcp::endpoint(asio::ip::make_address(address), static_cast<unsigned short>(port)));
#ifdef _WIN32
    const DWORD limitMs = 5000;
    ::setsockopt(Socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO,
                 reinterpret_cast<const char*>(&limitMs), sizeof limitMs);
#else
    timeval tv{5, 0};
    ::setsockopt(Socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
#endif
  }
  // One receive: > 0 bytes, 0 closed, < 0 failed or timed out.
  long Receive(char* buf, int size) {
    // A plain recv on the native handle is used so that the SO_RCVTIMEO limit set above applies to
    // each read.
    return static_cast<long>(::recv(Socket.native_handle(), buf, size, 0));
  }
  void Write(const std::string& bytes) { asio::write(Socket, asio::buffer(bytes)); }
  // Everything until the server closes (or the time limit); Closed tells which.
  std::string ReadAll(bool* closed = nullptr) {
    std::string out;
    char buf[4096];
    for (;;) {
      const long n = Receive(buf, static_cast<int>(sizeof buf));
      if (n > 0) {
        out.append(buf, static_cast<size_t>(n));
        continue;
      }
      // closed is true only for an orderly close (0 bytes). A timeout or a socket error leaves it
      // false.
      if (closed) *closed = n == 0;
      return out;
    }
  }
  // Reads until the text appears (or the time limit).
  std::string ReadUntil(const std::string& text) {
    std::string out;
    char buf[4096];
    while (out.find(text) == std::string::npos) {
      const long n = Receive(buf, static_cast<int>(sizeof buf));
      // The loop stops on a close or a timeout, so the text may be missing; callers check for it
      // themselves.
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
};

// Returns 0 when the reply does not start with an HTTP/1.1 status line, for example an empty reply
// after a timeout.
int StatusOf(const std::string& reply) {
  if (reply.rfind("HTTP/1.1 ", 0) != 0) return 0;
  return std::stoi(reply.substr(9, 3));
}

class WebServerTest : public ::testing::Test {
 protected:
  // Runs f on the loop thread and blocks until it finishes. This keeps every server call on its
  // own loop, and capturing by reference is fine because the caller waits. An exception from f is
  // rethrown by get(). The loop thread must already be running (Start begins it), or get() would
  // wait forever.
  template <typename F>
  auto OnLoop(F f) {
    std::packaged_task<decltype(f())()> task(f);
    auto result = task.get_future();
    asio::post(Loop, [&] { task(); });
    return result.get();
  }

  // Port 0 lets the system choose a free port. Start reads the real port back from the server.
  void SetUp() override {
    Folder = std::filesystem::temp_directory_path() /
             ("talvesso_web_srv_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(Folder);
    std::filesystem::create_directories(Folder);
    Options.Folder = Folder;
    Options.Port = 0;
  }
  // The server is destroyed on its loop thread while the loop still runs. Only then is the work
  // guard released and the loop stopped, so the thread can be joined.
  void TearDown() override {
    if (Server) OnLoop([&] { Server.reset(); });
    Work.reset();
    Loop.stop();
    if (Thread.joinable()) Thread.join();
    std::filesystem::remove_all(Folder);
  }

  // Starts the server on its own loop thread; the error when it refused.
  std::string Start() {
    // The thread starts before OnLoop, because OnLoop waits on work posted to this loop.
    Thread = std::thread([this] { Loop.run(); });
    std::string error;
    bool ok = OnLoop([&] {
      Server = std::make_unique<TWebServer>(Loop, Control, Options);
      return Server->Start(&error);
    });
    if (ok) Port = Server->Port();
    return ok ? "" : error;
  }


  // Opens one fresh connection per request and reads until the server closes or the time limit
  // hits. Requests without "Connection: close" depend on the server closing after an error.
  std::string Exchange(const std::string& request, bool* closed = nullptr) {
    TClient c(Port);
    c.Write(request);
    return c.ReadAll(closed);
  }

  // The minted link is absolute, with the chosen port. Only its path is sent, under a Host with no
  // port. The cookie is cut at the first ';', and 12 is the length of "Set-Cookie: ".
  std::string CookieFromLink() {
    std::string link = OnLoop([&] { return Server->MintOneTimeLink(); });
    std::string prefix = "http://127.0.0.1:" + std::to_string(Port) + "/signin?token=";
    EXPECT_EQ(link.rfind(prefix, 0), 0u) << link;
    std::string reply = Exchange("GET " + link.substr(link.find("/signin")) +
                                 " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(StatusOf(reply), 303) << reply;
    auto at = reply.find("Set-Cookie: ");
    if (at == std::string::npos) return {};
    auto end = reply.find(';', at);
    return reply.substr(at + 12, end - at - 12);
  }

  std::filesystem::path Folder;
  asio::io_context Loop;
  // Keeps run() from returning while no work is queued. It is optional so that TearDown can
  // release it.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> Work{Loop.get_executor()};
  std::thread Thread;
  TFakeAgentControl Control{&Loop};
  TWebServerOptions Options;
  std::unique_ptr<TWebServer> Server;
  int Port = 0;
};

TEST_F(WebServerTest, LoopbackByDefaultOtherAddressesOnlyWithPassword) {
  // By default the server binds to loopback only, on 4180.
  EXPECT_EQ(TWebServerOptions{}.Port, 4180);
  EXPECT_EQ(TWebServerOptions{}.BindAddresses, (std::vector<std::string>{"127.0.0.1", "::1"}));
  for (const char* address : {"127.0.0.1", "127.0.0.2", "::1"}) EXPECT_TRUE(IsLoopbackAddress(address)) << address;
  for (const char* address : {"0.0.0.0", "::", "192.168.0.2", "::ffff:10.0.0.1", "localhost"})
    EXPECT_FALSE(IsLoopbackAddress(address)) << address;

  EXPECT_EQ(WebServerOptionsFor(Folder, {{"web-port", "8443"}}).Port, 8443);
  // A web-port value that is empty, zero, out of range, negative or not all digits falls back to
  // the default port instead of failing.
  for (const char* bad : {"", "0", "65536", "80a", "-1", "999999"})
    EXPECT_EQ(WebServerOptionsFor(Folder, {{"web-port", bad}}).Port, kDefaultWebPort) << bad;
  EXPECT_EQ(WebServerOptionsFor(Folder, {}).Port, kDefaultWebPort);

  // A non-loopback bind address without a password is refused. The error names the command that
  // sets a password, and the server is left with no port.
  Options.BindAddresses = {"127.0.0.1", "0.0.0.0"};
  std::string error = Start();
  EXPECT_NE(error.find("talvesso-agent web-password"), std::string::npos) << error;
  // Nothing was left listening.
  EXPECT_EQ(OnLoop([&] { return Server->Port(); }), 0);

  // With a password set it listens there (the client still comes over loopback).
  ASSERT_TRUE(SetWebPassword(Folder, "pw"));
  Options.BindAddresses = {"0.0.0.0"};
  // The refused server is replaced on the loop thread, which destroys the old one there.
  OnLoop([&] { Server = std::make_unique<TWebServer>(Loop, Control, Options); });
  EXPECT_EQ(OnLoop([&] {
              std::string e;
              return Server->Start(&e) ? std::string() : e;
            }),
            "");
  Port = Server->Port();
  std::string reply = Exchange("GET /api/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(StatusOf(reply), 200);
}

TEST_F(WebServerTest, AnswersOnBothLoopbacksAndSignsInByLink) {
  ASSERT_EQ(Start(), "");
  std::string reply = Exchange("GET /api/v1/health HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(StatusOf(reply), 200);
  EXPECT_NE(reply.find("{\"ok\":true}"), std::string::npos);
  try {
    TClient v6(Port, "::1");
    v6.Write("GET /api/v1/health HTTP/1.1\r\nHost: [::1]\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(StatusOf(v6.ReadAll()), 200);
  } catch (const std::exception&) {
    GTEST_LOG_(INFO) << "no IPv6 loopback here";
  }
  std::string cookie = CookieFromLink();
  ASSERT_FALSE(cookie.empty());
  reply = Exchange("GET /api/v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookie +
                   "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(StatusOf(reply), 200);
  EXPECT_NE(reply.find("\"member\":\"demo\""), std::string::npos);
  // A request with no Host is 400 over a real socket too.
  EXPECT_EQ(StatusOf(Exchange("GET / HTTP/1.1\r\nConnection: close\r\n\r\n")), 400);  // no Host
}

TEST_F(WebServerTest, PasswordIsCheckedOffTheLoop) {
  ASSERT_TRUE(SetWebPassword(Folder, "비밀"));
  ASSERT_EQ(Start(), "");
  // The request has no "Connection: close", so the read stops at the closing brace of the JSON
  // body instead of waiting for a close.
  auto signIn = [&](const std::string& password) {
    std::string body = "{\"password\":\"" + password + "\"}";
    TClient c(Port);
    c.Write("POST /api/v1/signin HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
            "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    return c.ReadUntil("}");
  };
  std::string right = signIn("비밀");
  EXPECT_EQ(StatusOf(right), 200) << right;
  EXPECT_NE(right.find("Set-Cookie: talvesso_session="), std::string::npos);
  EXPECT_EQ(StatusOf(signIn("틀림")), 401);
  // The failure just before started a 1 s wait, so the right password right after it is 429.
  EXPECT_EQ(StatusOf(signIn("비밀")), 429);  // the slowdown after a failure
}

TEST_F(WebServerTest, MalformedOrOversizedRequestsGetTheirStatusAndTheConnectionCloses) {
  // The limits are small so that each case below can cross one of them.
  Options.Limits.HeaderBytes = 4096;
  Options.Limits.BodyBytes = 1024;
  Options.Limits.HeaderCount = 20;
  ASSERT_EQ(Start(), "");
  std::string manyHeaders = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (int i = 0; i < 30; ++i) manyHeaders += "X-H" + std::to_string(i) + ": v\r\n";
  struct TCase {
    const char* What;
    std::string Request;
    int Status;
  };
  // "endless head" never ends its header block and goes past the 4096-byte limit. A chunk size of
  // 800 hex is 2048 bytes, more than the 1024-byte body limit.
  const TCase cases[] = {
      {"garbage", "HELLO THERE\r\n\r\n", 400},
      {"bad version", "GET / HTTP/9.9\r\nHost: 127.0.0.1\r\n\r\n", 400},
      {"header too large", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: " + std::string(5000, 'a') + "\r\n\r\n", 431},
      {"endless head", "GET / HTTP/1.1\r\nX-Big: " + std::string(9000, 'a'), 431},
      {"too many headers", manyHeaders + "\r\n", 431},
      {"body too large", "POST /api/v1/signin HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                         "Content-Length: 5000\r\n\r\n" + std::string(5000, '{'), 413},
      {"chunked body too large", "POST /api/v1/signin HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                                 "800\r\n" + std::string(2048, 'a') + "\r\n0\r\n\r\n", 413},
      {"bad chunk", "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
      {"bad content length", "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: -1\r\n\r\n", 400},
  };
  for (const auto& c : cases) {
    bool closed = false;
    std::string reply = Exchange(c.Request, &closed);
    EXPECT_EQ(StatusOf(reply), c.Status) << c.What << ": " << reply.substr(0, 80);
    EXPECT_TRUE(closed) << c.What;
  }
}

TEST_F(WebServerTest, SlowRequestsTimeOutAndConnectionsAreCounted) {
  // The idle case sends part of a header and then nothing, so the 1 s idle limit answers 408 and
  // closes.
  Options.Limits.IdleSeconds = 1;
  Options.Limits.RequestSeconds = 2;
  Options.Limits.Connections = 3;
  ASSERT_EQ(Start(), "");
  {
    TClient idle(Port);
    idle.Write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    bool closed = false;
    std::string reply = idle.ReadAll(&closed);
    EXPECT_EQ(StatusOf(reply), 408);
    EXPECT_TRUE(closed);
  }
  {
    // A byte every 400 ms never hits the idle limit, but the whole request has 2 s.
    TClient trickle(Port);
    auto start = std::chrono::steady_clock::now();
    std::string head = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    trickle.Write(head);
    for (int i = 0; i < 12; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      try {
        trickle.Write("a");
      } catch (const std::exception&) {
        break;
      }
    }
    bool closed = false;
    std::string reply = trickle.ReadAll(&closed);
    EXPECT_EQ(StatusOf(reply), 408);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
  }
  // The pause gives the server time to release the earlier connections before the count is tested.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::vector<std::unique_ptr<TClient>> held;
  // Three connections, each holding a partial request, fill Connections = 3. The fourth is
  // answered 503 and closed. Once they are released and 200 ms pass, a new connection is served
  // again.
  for (int i = 0; i < 3; ++i) {
    held.push_back(std::make_unique<TClient>(Port));
    held.back()->Write("GET / HTTP/1.1\r\n");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  bool closed = false;
  std::string reply = Exchange("GET /api/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", &closed);
  EXPECT_EQ(StatusOf(reply), 503);
  EXPECT_TRUE(closed);
  held.clear();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(StatusOf(Exchange("GET /api/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")), 200);
}

TEST_F(WebServerTest, KeptAliveConnectionAnswersPipelinedRequestsInOrder) {
  ASSERT_EQ(Start(), "");
  TClient c(Port);
  // Three requests arrive in one write. The last one carries "Connection: close", so the server
  // answers all three and then closes.
  c.Write("GET /api/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
          "GET /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
          "GET /api/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  bool closed = false;
  std::string all = c.ReadAll(&closed);
  EXPECT_TRUE(closed);
  size_t first = all.find("HTTP/1.1 200");
  size_t second = all.find("HTTP/1.1 404");
  // The search for the third answer starts after the first, so the two 200 answers are found
  // separately.
  size_t third = all.find("HTTP/1.1 200", first + 1);
  EXPECT_NE(first, std::string::npos);
  EXPECT_NE(second, std::string::npos);
  EXPECT_NE(third, std::string::npos);
  EXPECT_TRUE(first < second && second < third) << all;
}

TEST_F(WebServerTest, EventStreamPushesTransfersLiveWithKeepAlive) {
  // A keep-alive comment is sent every second, so the test can wait for one within the client's 5
  // s read limit.
  Options.KeepAliveEventSeconds = 1;
  ASSERT_EQ(Start(), "");
  std::string cookie = CookieFromLink();
  TClient stream(Port);
  stream.Write("GET /api/v1/events HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookie + "\r\n\r\n");
  // The stream opens with the current status and an empty transfer list. It has no Content-Length
  // because it has no fixed end.
  std::string head = stream.ReadUntil("event: transfers\ndata: []\n\n");
  EXPECT_EQ(StatusOf(head), 200) << head;
  EXPECT_NE(head.find("Content-Type: text/event-stream"), std::string::npos);
  EXPECT_NE(head.find("Cache-Control: no-store"), std::string::npos);
  EXPECT_EQ(head.find("Content-Length"), std::string::npos);

  // The transfer reaches the open stream without the client sending anything. The file name, with
  // a space and Korean characters, must arrive intact.
  Control.PutTransfer({1, 2, "peer01", "/srv/share/movies/큰 파일.mkv", 1 << 30, 1 << 20, 4 << 20});
  std::string pushed = stream.ReadUntil("큰 파일.mkv");
  EXPECT_NE(pushed.find("event: transfers\ndata: [{"), std::string::npos) << pushed;
  EXPECT_NE(stream.ReadUntil(": keep-alive\n\n").find(": keep-alive"), std::string::npos);

  // Without a session there is no stream.
  EXPECT_EQ(StatusOf(Exchange("GET /api/v1/events HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")), 401);
  // Stopping the server removes its listener from the agent.
  OnLoop([&] { Server->Stop(); });
  EXPECT_FALSE(Control.HasListener());
}

}  // namespace
}  // namespace talvesso
