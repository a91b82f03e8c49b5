// The page's rules at the request level: the Host check, sign-in by link and password, what a
// change must carry, the headers every answer has, the API over a fake agent.
#include <gtest/gtest.h>

#include <functional>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "agent/web/web_api.h"
#include "agent/web/web_page_files.h"
#include "agent/web/web_password.h"
#include "web/fake_agent_control.h"

namespace talvesso {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The two things a signed-in browser holds: the cookie reduced to its "name=value" pair with no
// attributes, and the CSRF token read from the session endpoint. Change copies both into a
// request.
struct TSessionKeys {
  std::string Cookie;  // "talvesso_session=..."
  std::string Csrf;
};

class WebApiTest : public ::testing::Test {
 protected:
  // Each test gets its own folder, named from the process id and the test name, so password and
  // key files never carry over between tests or runs. Removing the folder first clears anything
  // left by a run that crashed.
  void SetUp() override {
    Folder = std::filesystem::temp_directory_path() /
             ("talvesso_web_api_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(Folder);
    std::filesystem::create_directories(Folder);
    TWebApiConfig config;
    config.Folder = Folder;
    // Together with BindAddresses and HostNames, the port decides which Host values pass. Loopback
    // names pass on any port, but "nas.home" passes only on 4180, as the Host test's cases show.
    config.Port = 4180;
    config.BindAddresses = {"127.0.0.1", "::1"};
    config.HostNames = {"nas.home"};
    // The clock lambda returns the fixture's Now, so a test moves time only by adding to Now. Api
    // is declared last, so it is destroyed before Control and Now.
    Api = std::make_unique<TWebApi>(Control, config, [this] { return Now; });
  }
  void TearDown() override { std::filesystem::remove_all(Folder); }

  // Builds a request and puts a loopback Host for the page's port first, unless the caller already
  // gave a header. A test that needs no Host at all clears Headers afterwards.
  static TWebRequest Req(const std::string& method, const std::string& target,
                         std::vector<std::pair<std::string, std::string>> headers = {}, std::string body = {}) {
    TWebRequest r;
    r.Method = method;
    r.Target = target;
    bool hasHost = false;
    // The match is case-sensitive, so a caller overrides the default Host only by passing the name
    // in lowercase: "host".
    for (auto& [n, v] : headers) hasHost = hasHost || n == "host";
    if (!hasHost) headers.insert(headers.begin(), {"host", "127.0.0.1:4180"});
    r.Headers = std::move(headers);
    r.Body = std::move(body);
    return r;
  }

  // Handle answers through a callback. The fake agent answers before Handle returns, so answer is
  // already set. If it is not, the expectation fails and an empty default response is returned
  // instead of throwing. The client address defaults to IPv4 loopback, and password throttling is
  // counted by it.
  TWebResponse Send(const TWebRequest& request, const std::string& client = "127.0.0.1") {
    std::optional<TWebResponse> answer;
    Api->Handle(request, client, [&](TWebResponse r) { answer = std::move(r); });
    EXPECT_TRUE(answer.has_value()) << "no answer (the fake agent answers at once)";
    return answer.value_or(TWebResponse{});
  }

  // Only the response's header names are lowercased, so callers must pass the name in lowercase.
  // An empty result means the header was absent or empty; the tests use "" for "no such header".
  static std::string HeaderOf(const TWebResponse& r, const std::string& name) {
    for (const auto& [n, v] : r.Headers) {
      std::string lower = n;
      for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower == name) return v;
    }
    return {};
  }

  // Mints a link, follows it, keeps the cookie up to the first ';', and then reads the CSRF token
  // from /api/v1/session. Each call creates a new, separate session, which the CSRF test relies
  // on.
  TSessionKeys SignIn() {
    auto r = Send(Req("GET", "/signin?token=" + Api->MintLinkToken()));
    EXPECT_EQ(r.Status, 303);
    std::string cookie = HeaderOf(r, "set-cookie");
    cookie = cookie.substr(0, cookie.find(';'));
    auto session = Send(Req("GET", "/api/v1/session", {{"cookie", cookie}}));
    EXPECT_EQ(session.Status, 200);
    return {cookie, json::parse(session.Body).value("csrf", "")};
  }

  // Builds a request that passes every rule a change must meet: session cookie, JSON content type,
  // that session's CSRF token, and an Origin equal to the page's own origin. Tests remove or
  // replace exactly one header so that a single rule does the refusing.
  TWebRequest Change(const std::string& method, const std::string& target, const std::string& body,
                     const TSessionKeys& keys) {
    return Req(method, target,
               {{"cookie", keys.Cookie},
                {"content-type", "application/json"},
                {"x-talvesso-csrf", keys.Csrf},
                {"origin", "http://127.0.0.1:4180"}},
               body);
  }

  std::filesystem::path Folder;
  TFakeAgentControl Control;
  // Now starts 100 h past the clock's epoch, and tests only ever move it forward.
  TWebApi::TClock::time_point Now = TWebApi::TClock::time_point{} + 100h;
  std::unique_ptr<TWebApi> Api;
};

TEST_F(WebApiTest, HostHeaderDecidesBeforeAnythingElse) {
  struct TCase {
    std::string Host;
    int Status;
  };
  // Loopback names pass on any port and in any letter case, and the configured name passes only on
  // 4180. Malformed values get 403: an unclosed bracket, a non-numeric port, an unbracketed IPv6
  // address with a port, or an empty value. So do other names and addresses the page is not bound
  // to.
  const TCase cases[] = {
      {"127.0.0.1:4180", 200}, {"localhost:4180", 200},  {"[::1]:4180", 200},  {"LocalHost:4180", 200},
      {"localhost:8080", 200},  // a tunnel from another local port
      {"localhost", 200},      {"nas.home:4180", 200},   {"NAS.home:4180", 200},
      {"nas.home:4181", 403},   // a configured name only on the page's port
      {"evil.example:4180", 403}, {"127.0.0.1.evil.example:4180", 403}, {"localhost.evil.example", 403},
      {"[::1", 403},           {"127.0.0.1:41a0", 403},   {"::1:4180", 403},   {"", 403},
      {"192.168.1.5:4180", 403},  // not bound there
  };
  for (const auto& c : cases) {
    auto r = Send(Req("GET", "/api/v1/health", {{"host", c.Host}}));
    EXPECT_EQ(r.Status, c.Status) << "Host: " << c.Host;
  }
  // A request with no Host header, or with two, is malformed and gets 400. That differs from the
  // 403 given for a well-formed but foreign Host.
  TWebRequest none = Req("GET", "/api/v1/health");
  none.Headers.clear();
  EXPECT_EQ(Send(none).Status, 400);
  TWebRequest twice = Req("GET", "/api/v1/health", {{"host", "127.0.0.1:4180"}, {"host", "evil.example"}});
  EXPECT_EQ(Send(twice).Status, 400);

  // A rebinding page that got a session cookie somehow still gets nothing.
  auto keys = SignIn();
  // A valid session cookie does not get past a foreign Host. The body also lacks the member name
  // that a good status answer carries.
  auto rebound = Send(Req("GET", "/api/v1/status", {{"host", "evil.example:4180"}, {"cookie", keys.Cookie}}));
  EXPECT_EQ(rebound.Status, 403);
  EXPECT_EQ(rebound.Body.find("demo"), std::string::npos);
}

TEST_F(WebApiTest, HealthTellsOnlyOkAndEverythingElseNeedsSignIn) {
  auto health = Send(Req("GET", "/api/v1/health"));
  EXPECT_EQ(health.Status, 200);
  EXPECT_EQ(json::parse(health.Body), json({{"ok", true}}));
  // None of these answers, including the metrics, may carry the member name before sign-in.
  for (const char* path : {"/api/v1/status", "/api/v1/folders", "/api/v1/transfers", "/api/v1/settings",
                           "/api/v1/log", "/api/v1/events", "/metrics"}) {
    auto r = Send(Req("GET", path));
    EXPECT_EQ(r.Status, 401) << path;
    EXPECT_EQ(r.Body.find("demo"), std::string::npos) << path;
  }
}

TEST_F(WebApiTest, OneTimeLinkSignsInOnceWithStrictCookie) {
  std::string token = Api->MintLinkToken();
  // A token is 64 characters. The bad-token cases below use that length to show that the right
  // length alone is not enough.
  EXPECT_EQ(token.size(), 64u);
  auto first = Send(Req("GET", "/signin?token=" + token));
  EXPECT_EQ(first.Status, 303);
  EXPECT_EQ(HeaderOf(first, "location"), "/");
  std::string cookie = HeaderOf(first, "set-cookie");
  EXPECT_EQ(cookie.rfind("talvesso_session=", 0), 0u) << cookie;
  EXPECT_NE(cookie.find("; HttpOnly"), std::string::npos) << cookie;
  EXPECT_NE(cookie.find("; SameSite=Strict"), std::string::npos) << cookie;
  EXPECT_NE(cookie.find("; Path=/"), std::string::npos) << cookie;
  EXPECT_EQ(HeaderOf(first, "cache-control"), "no-store");

  std::string pair = cookie.substr(0, cookie.find(';'));
  // The session cookie is found even when another cookie comes before it in the same header.
  auto status = Send(Req("GET", "/api/v1/status", {{"cookie", "other=1; " + pair}}));
  ASSERT_EQ(status.Status, 200);
  EXPECT_EQ(json::parse(status.Body)["member"], "demo");

  // A token is used up on the first visit. A second visit is 410 with the Korean explanation in
  // the body, and no new cookie is set.
  auto second = Send(Req("GET", "/signin?token=" + token));
  EXPECT_EQ(second.Status, 410);
  EXPECT_EQ(HeaderOf(second, "set-cookie"), "");
  EXPECT_NE(second.Body.find("이미 사용되었거나 만료되었습니다"), std::string::npos);

  // The bad tokens are: empty, a single digit, a 64-character string of 'a', and the real token
  // cut to 63 characters. Each one gets 410 and never a cookie.
  for (const std::string& bad : std::vector<std::string>{"", "0", std::string(64, 'a'), token.substr(0, 63)}) {
    auto r = Send(Req("GET", "/signin?token=" + bad));
    EXPECT_EQ(r.Status, 410) << bad;
    EXPECT_EQ(HeaderOf(r, "set-cookie"), "");
  }
  // Sign-in by link answers only GET. A POST is 405 even when it carries a fresh, valid token.
  EXPECT_EQ(Send(Req("POST", "/signin?token=" + Api->MintLinkToken())).Status, 405);
}

TEST_F(WebApiTest, OneTimeLinkLastsTenMinutesAndSessionsExpire) {
  std::string late = Api->MintLinkToken();
  std::string inTime = Api->MintLinkToken();
  // Both tokens were minted at the same moment. Used at +599 s a token is accepted; used at +601 s
  // it is refused. So a link lives somewhere between those two times.
  Now += 599s;
  EXPECT_EQ(Send(Req("GET", "/signin?token=" + inTime)).Status, 303);
  Now += 2s;
  EXPECT_EQ(Send(Req("GET", "/signin?token=" + late)).Status, 410);

  auto keys = SignIn();
  // Eleven hours after sign-in the session still answers. After 13 more hours without use (24 h
  // after sign-in) the same cookie is 401.
  Now += 11h;
  EXPECT_EQ(Send(Req("GET", "/api/v1/status", {{"cookie", keys.Cookie}})).Status, 200);
  Now += 13h;  // unused for longer than the idle limit
  EXPECT_EQ(Send(Req("GET", "/api/v1/status", {{"cookie", keys.Cookie}})).Status, 401);
}

TEST_F(WebApiTest, ChangesNeedJsonCsrfAndSameOrigin) {
  auto keys = SignIn();
  // A second session whose CSRF token must not work with the first session's cookie. This shows
  // the token is tied to its session, not just well-formed.
  auto other = SignIn();
  const std::string body = R"({"name":"사진","path":"/srv/share/photos"})";
  auto valid = [&] { return Change("POST", "/api/v1/folders", body, keys); };
  // Removes the header by its exact lowercase name. with() then adds a replacement, so each case
  // changes one header.
  auto without = [&](const std::string& header) {
    auto r = valid();
    r.Headers.erase(std::remove_if(r.Headers.begin(), r.Headers.end(), [&](auto& h) { return h.first == header; }),
                    r.Headers.end());
    return r;
  };
  auto with = [&](const std::string& header, const std::string& value) {
    auto r = without(header);
    r.Headers.emplace_back(header, value);
    return r;
  };
  struct TCase {
    const char* What;
    TWebRequest Request;
    int Status;
  };
  // The form case also gets a form body, so the 415 comes from the content-type rule and not from
  // a JSON parse.
  TWebRequest form = with("content-type", "application/x-www-form-urlencoded");
  form.Body = "name=x&path=/tmp";
  TWebRequest patch = valid();
  patch.Method = "PATCH";
  // The statuses split by rule: CSRF and origin failures are 403, any non-JSON media type is 415,
  // a missing session is 401, and an unsupported method is 405.
  const TCase cases[] = {
      {"no CSRF header", without("x-talvesso-csrf"), 403},
      {"wrong CSRF header", with("x-talvesso-csrf", std::string(48, '0')), 403},
      {"another session's CSRF header", with("x-talvesso-csrf", other.Csrf), 403},
      {"cross-origin", with("origin", "http://evil.example"), 403},
      {"origin on another port", with("origin", "http://127.0.0.1:9999"), 403},
      {"opaque origin", with("origin", "null"), 403},
      {"cross-site fetch", with("sec-fetch-site", "cross-site"), 403},
      {"form-encoded", form, 415},
      {"text/plain (a simple CORS request)", with("content-type", "text/plain"), 415},
      {"multipart", with("content-type", "multipart/form-data; boundary=x"), 415},
      {"no content type", without("content-type"), 415},
      {"no session", without("cookie"), 401},
      {"PATCH", patch, 405},
  };
  for (const auto& c : cases) {
    auto r = Send(c.Request);
    EXPECT_EQ(r.Status, c.Status) << c.What;
  }
  // Broken JSON passes every header check and is refused with 400. The Calls() check below covers
  // this request too: nothing refused so far reached the agent.
  TWebRequest notJson = valid();
  notJson.Body = "{name:";
  EXPECT_EQ(Send(notJson).Status, 400);
  EXPECT_EQ(Control.Calls(), 0) << "a refused request reached the agent";
  // The fake agent starts with two folders, so 2 means nothing was added.
  EXPECT_EQ(Control.Folders().size(), 2u);

  // Without Origin (some clients send none) and with the charset parameter it goes through.
  auto accepted = Send(with("content-type", "application/json; charset=UTF-8"));
  EXPECT_EQ(accepted.Status, 200) << accepted.Body;
  // A missing Origin passes the origin rule. The request reaches the agent, which refuses the
  // repeated name with 422. That is the second agent call counted below.
  EXPECT_EQ(Send(without("origin")).Status, 422);  // same name again: the agent's refusal
  EXPECT_EQ(Control.Calls(), 2);
  EXPECT_EQ(Control.Folders().size(), 3u);
}

TEST_F(WebApiTest, EveryAnswerCarriesTheSecurityHeaders) {
  auto keys = SignIn();
  // The requests cover a page file, an unknown path, the public health check, status with and
  // without a session, a bad sign-in link, a foreign Host and a change. So the headers must appear
  // on success, refusal and error answers alike.
  const TWebRequest requests[] = {
      Req("GET", "/"),
      Req("GET", "/app.js"),
      Req("GET", "/nothing-here"),
      Req("GET", "/api/v1/health"),
      Req("GET", "/api/v1/status", {{"cookie", keys.Cookie}}),
      Req("GET", "/api/v1/status"),
      Req("GET", "/signin?token=x"),
      Req("GET", "/", {{"host", "evil.example"}}),
      Change("POST", "/api/v1/share/start", "{}", keys),
  };
  for (const auto& request : requests) {
    auto r = Send(request);
    std::string csp = HeaderOf(r, "content-security-policy");
    EXPECT_NE(csp.find("default-src 'self'"), std::string::npos) << request.Target;
    EXPECT_NE(csp.find("script-src 'self';"), std::string::npos) << request.Target;
    EXPECT_NE(csp.find("frame-ancestors 'none'"), std::string::npos) << request.Target;
    // unsafe-inline must be absent anywhere in the policy, not just in script-src.
    EXPECT_EQ(csp.find("unsafe-inline"), std::string::npos) << request.Target;
    EXPECT_EQ(HeaderOf(r, "x-content-type-options"), "nosniff") << request.Target;
    EXPECT_EQ(HeaderOf(r, "referrer-policy"), "no-referrer") << request.Target;
    // no-store is required only for API and sign-in answers; page files are not checked for it.
    if (request.Target.rfind("/api/", 0) == 0 || request.Target.rfind("/signin", 0) == 0) {
      EXPECT_EQ(HeaderOf(r, "cache-control"), "no-store") << request.Target;
    }
  }
}

TEST_F(WebApiTest, PasswordSignInSlowsDownPerClientWithoutLockingOut) {
  // Password attempts send JSON with no Origin, which the origin rule lets through. client selects
  // whose failures are counted.
  auto attempt = [&](const std::string& password, const std::string& client = "127.0.0.1") {
    return Send(Req("POST", "/api/v1/signin", {{"content-type", "application/json"}},
                    json{{"password", password}}.dump()),
                client);
  };
  auto noPassword = attempt("anything");
  // With no password set, password sign-in is refused with 403, before the password is even
  // judged.
  EXPECT_EQ(noPassword.Status, 403);
  ASSERT_TRUE(SetWebPassword(Folder, "correct horse"));

  // Each failure doubles the wait, up to 30 s; inside the wait even the right password waits.
  int expected[] = {1, 2, 4, 8, 16, 30, 30};
  // Each round gives a wrong password, then the right one inside the wait (429, no cookie), then
  // moves time forward by exactly the wait. The waits keep doubling 1, 2, 4, ..., so the refused
  // early attempts do not count as failures, and a wait ends no later than the value given in
  // Retry-After.
  for (int seconds : expected) {
    auto wrong = attempt("wrong");
    ASSERT_EQ(wrong.Status, 401);
    EXPECT_EQ(HeaderOf(wrong, "retry-after"), std::to_string(seconds));
    auto early = attempt("correct horse");
    EXPECT_EQ(early.Status, 429);
    EXPECT_EQ(HeaderOf(early, "set-cookie"), "");
    Now += std::chrono::seconds(seconds);
  }
  // Another client is not slowed by this one, and a one-time link always works.
  EXPECT_EQ(attempt("wrong", "::1").Status, 401);
  // The eighth failure keeps the wait at 30 s, and the right password is refused at once. A
  // one-time link still signs in during the wait.
  auto wrongAgain = attempt("wrong");
  EXPECT_EQ(attempt("correct horse").Status, 429);
  EXPECT_EQ(Send(Req("GET", "/signin?token=" + Api->MintLinkToken())).Status, 303);
  Now += 30s;  // never longer than the cap
  auto right = attempt("correct horse");
  ASSERT_EQ(right.Status, 200) << right.Body;
  std::string cookie = HeaderOf(right, "set-cookie");
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  // Password sign-in returns its CSRF token in the body, 48 characters long, so no call to
  // /api/v1/session is needed.
  std::string csrf = json::parse(right.Body)["csrf"];
  EXPECT_EQ(csrf.size(), 48u);
  // After a success the count starts again.
  EXPECT_EQ(HeaderOf(attempt("wrong"), "retry-after"), "1");

  // The sign-in itself takes JSON from this origin only.
  Now += 1h;
  EXPECT_EQ(Send(Req("POST", "/api/v1/signin", {{"content-type", "application/x-www-form-urlencoded"}},
                     "password=correct+horse"))
                .Status,
            415);
  EXPECT_EQ(Send(Req("POST", "/api/v1/signin",
                     {{"content-type", "application/json"}, {"origin", "http://evil.example"}},
                     json{{"password", "correct horse"}}.dump()))
                .Status,
            403);
}

TEST_F(WebApiTest, MetricsNeedSignInOrApiKey) {
  // These counters feed the metric lines checked below, so each value is distinct and easy to find
  // in the body.
  TControlStatus s = Control.Status();
  s.BytesSent = 123456789;
  s.Peers = 3;
  s.Downloads = 42;
  s.ReportsPending = 2;
  s.Heartbeats = 17;
  s.LastHeartbeatAgeSeconds = 35;
  Control.SetStatus(s);

  EXPECT_EQ(Send(Req("GET", "/metrics")).Status, 401);
  auto key = CreateWebApiKey(Folder);
  ASSERT_TRUE(key);
  // A wrong key of the right length is refused. The right key is also refused under the Basic
  // scheme: only "Bearer" is accepted.
  EXPECT_EQ(Send(Req("GET", "/metrics", {{"authorization", "Bearer " + std::string(64, '0')}})).Status, 401);
  EXPECT_EQ(Send(Req("GET", "/metrics", {{"authorization", "Basic " + *key}})).Status, 401);
  auto byKey = Send(Req("GET", "/metrics", {{"authorization", "Bearer " + *key}}));
  ASSERT_EQ(byKey.Status, 200);
  // Prometheus text exposition format, version 0.0.4.
  EXPECT_NE(HeaderOf(byKey, "content-type").find("text/plain; version=0.0.4"), std::string::npos);
  // Each metric is matched as a full "name value" line. The bytes-sent counter must also have its
  // TYPE line.
  for (const char* line : {"talvesso_bytes_sent_total 123456789\n", "talvesso_peers 3\n",
                           "talvesso_downloads_total 42\n", "talvesso_reports_pending 2\n",
                           "talvesso_heartbeats_total 17\n", "talvesso_last_heartbeat_age_seconds 35\n",
                           "# TYPE talvesso_bytes_sent_total counter\n"}) {
    EXPECT_NE(byKey.Body.find(line), std::string::npos) << line;
  }
  auto keys = SignIn();
  // A session cookie alone also opens the metrics, with no key.
  EXPECT_EQ(Send(Req("GET", "/metrics", {{"cookie", keys.Cookie}})).Status, 200);
  // A new key replaces the old one.
  auto newer = CreateWebApiKey(Folder);
  EXPECT_EQ(Send(Req("GET", "/metrics", {{"authorization", "Bearer " + *key}})).Status, 401);
  EXPECT_EQ(Send(Req("GET", "/metrics", {{"authorization", "Bearer " + *newer}})).Status, 200);
}

TEST_F(WebApiTest, PageFilesComeFromTheBuiltInTableOnly) {
  // The page comes from the built-in table with fixed content types. The index is the
  // Korean-language page.
  auto index = Send(Req("GET", "/"));
  ASSERT_EQ(index.Status, 200);
  EXPECT_EQ(HeaderOf(index, "content-type"), "text/html; charset=utf-8");
  EXPECT_NE(index.Body.find("<html lang=\"ko\""), std::string::npos);
  EXPECT_EQ(HeaderOf(Send(Req("GET", "/app.js")), "content-type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(HeaderOf(Send(Req("GET", "/app.css")), "content-type"), "text/css; charset=utf-8");
  // A file placed where the page's sources were is not served, nor anything by a path.
  std::ofstream(Folder / "secret.txt") << "secret";
  // The paths are traversal (plain and encoded), an escape hidden in a path, a doubled slash,
  // source names, an embedded NUL and a case variant. Each is 404, or 401 where the path starts
  // with /api/ and needs a session first. None may show system file contents.
  for (const char* path : {"/../../../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd", "/index.html/../app.js",
                           "//etc/passwd", "/web_api.cpp", "/page/index.html", "/secret.txt", "/index.html%00",
                           "/APP.JS", "/api/v1/../../etc/passwd"}) {
    auto r = Send(Req("GET", path));
    EXPECT_TRUE(r.Status == 404 || r.Status == 401) << path << " " << r.Status;
    EXPECT_EQ(r.Body.find("root:"), std::string::npos) << path;
  }
  size_t count = 0;
  // The table has at least the index, app.js and app.css served above, and every entry has
  // content.
  const TPageFile* files = PageFiles(&count);
  EXPECT_GE(count, 3u);
  for (size_t i = 0; i < count; ++i) EXPECT_GT(files[i].Size, 0u) << files[i].Path;
}

TEST_F(WebApiTest, FoldersSettingsSharingAndLogThroughTheApi) {
  auto keys = SignIn();
  // Fetches with the session cookie, expects 200 and returns the parsed body.
  auto get = [&](const std::string& path) {
    auto r = Send(Req("GET", path, {{"cookie", keys.Cookie}}));
    EXPECT_EQ(r.Status, 200) << path;
    return json::parse(r.Body);
  };
  EXPECT_EQ(get("/api/v1/folders").size(), 2u);
  // Korean name and path with both flags set. in_use is not sent, and the fake reports it as true.
  auto added = Send(Change("POST", "/api/v1/folders",
                           R"({"name":"사진 모음","path":"/srv/사진","adult":true,"searchable":false})", keys));
  ASSERT_EQ(added.Status, 200) << added.Body;
  auto folders = get("/api/v1/folders");
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_EQ(folders[2]["name"], "사진 모음");
  EXPECT_EQ(folders[2]["adult"], true);
  EXPECT_EQ(folders[2]["searchable"], false);
  EXPECT_EQ(folders[2]["in_use"], true);

  // The fake already has a folder with this name. Its refusal comes back as 422, with the agent's
  // Korean message in "message".
  auto duplicate = Send(Change("POST", "/api/v1/folders", R"({"name":"영화","path":"/x"})", keys));
  EXPECT_EQ(duplicate.Status, 422);
  EXPECT_EQ(json::parse(duplicate.Body)["message"], "같은 이름의 공유 폴더가 이미 있습니다.");
  // A missing path, or a flag that is a string instead of a boolean, is refused with 400 at the
  // API.
  EXPECT_EQ(Send(Change("POST", "/api/v1/folders", R"({"name":"x"})", keys)).Status, 400);
  EXPECT_EQ(Send(Change("POST", "/api/v1/folders", R"({"name":"x","path":"/x","adult":"yes"})", keys)).Status, 400);

  // Pause by name (percent-encoded Korean, a space); the other fields stay.
  auto paused = Send(Change("PUT", "/api/v1/folders/%EC%82%AC%EC%A7%84%20%EB%AA%A8%EC%9D%8C", R"({"in_use":false})", keys));
  ASSERT_EQ(paused.Status, 200) << paused.Body;
  folders = get("/api/v1/folders");
  EXPECT_EQ(folders[2]["in_use"], false);
  EXPECT_EQ(folders[2]["path"], "/srv/사진");
  EXPECT_EQ(folders[2]["adult"], true);
  // An unknown folder name is 404.
  EXPECT_EQ(Send(Change("PUT", "/api/v1/folders/none", R"({"in_use":false})", keys)).Status, 404);
  // Deletes one of the fake's starting folders, leaving the one added above plus one other.
  EXPECT_EQ(Send(Change("DELETE", "/api/v1/folders/%EC%98%81%ED%99%94", "{}", keys)).Status, 200);
  EXPECT_EQ(get("/api/v1/folders").size(), 2u);
  // A broken escape in the name is 400 before any folder is looked up.
  EXPECT_EQ(Send(Change("DELETE", "/api/v1/folders/%ZZ", "{}", keys)).Status, 400);

  // Settings come back as strings. The JSON false and 30 sent below read back as "0" and "30".
  EXPECT_EQ(get("/api/v1/settings")["web-port"], "4180");
  auto set = Send(Change("PUT", "/api/v1/settings", R"({"name":"새 이름","upnp":false,"max-connections":30})", keys));
  ASSERT_EQ(set.Status, 200) << set.Body;
  auto settings = get("/api/v1/settings");
  EXPECT_EQ(settings["name"], "새 이름");
  EXPECT_EQ(settings["upnp"], "0");
  EXPECT_EQ(settings["max-connections"], "30");
  // Refusals of a value come from the agent as 422, with "key" naming the setting and a Korean
  // message. A value of the wrong JSON type, such as an array, is 400 at the API.
  auto refused = Send(Change("PUT", "/api/v1/settings", R"({"port":"0"})", keys));
  EXPECT_EQ(refused.Status, 422);
  EXPECT_EQ(json::parse(refused.Body)["key"], "port");
  EXPECT_EQ(json::parse(refused.Body)["message"], "포트는 1에서 65535 사이여야 합니다.");
  EXPECT_EQ(Send(Change("PUT", "/api/v1/settings", R"({"port":[1]})", keys)).Status, 400);

  // Start and stop each answer 200 and flip "sharing" in the status.
  EXPECT_EQ(get("/api/v1/status")["sharing"], false);
  EXPECT_EQ(Send(Change("POST", "/api/v1/share/start", "{}", keys)).Status, 200);
  EXPECT_EQ(get("/api/v1/status")["sharing"], true);
  EXPECT_EQ(Send(Change("POST", "/api/v1/share/stop", "{}", keys)).Status, 200);
  EXPECT_EQ(get("/api/v1/status")["sharing"], false);

  // lines=2 limits the answer to two entries. The line expected at index 1 is the stop message.
  auto log = get("/api/v1/log?lines=2")["lines"];
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1], "서버를 멈췄습니다");

  // Signing out ends the session.
  EXPECT_EQ(Send(Change("POST", "/api/v1/signout", "{}", keys)).Status, 200);
  EXPECT_EQ(Send(Req("GET", "/api/v1/status", {{"cookie", keys.Cookie}})).Status, 401);
}

// The status tells the last network check (with when) and the router's answer; the old words
// stay beside the objects.
TEST_F(WebApiTest, StatusTellsReachabilityAndForwarding) {
  // Set edits a baseline status. Reachable and Router are the exact JSON objects expected under
  // "reachable" and "router".
  struct TCase {
    const char* Name;
    std::function<void(TControlStatus&)> Set;
    json Reachable;
    json Router;
  };
  // A zero check time gives checked_at null, and a set time gives an ISO UTC string ending in Z.
  // Port, problem and external_port appear only when set. Empty strings read as not_checked and
  // none. "upnp" and "nat-pmp" are reported as mapped, with the method names "UPnP" and "NAT-PMP".
  const std::vector<TCase> cases = {
      {"nothing checked or asked yet",
       [](TControlStatus& s) { s.Reachability = s.Forwarding = ""; },
       {{"state", "not_checked"}, {"checked_at", nullptr}},
       {{"state", "none"}}},
      {"reachable, mapped by UPnP",
       [](TControlStatus& s) {
         s.Reachability = "ok";
         s.ReachabilityCheckedAt = 1'797'150'062;  // 2026-12-13 08:21:02 UTC
         s.ReachabilityPort = 4100;
         s.Forwarding = "upnp";
         s.ForwardingPort = 4100;
       },
       {{"state", "reachable"}, {"checked_at", "2026-12-13T08:21:02Z"}, {"port", 4100}},
       {{"state", "mapped"}, {"method", "UPnP"}, {"external_port", 4100}}},
      {"unreachable, the router refused",
       [](TControlStatus& s) {
         s.Reachability = "unreachable";
         s.ReachabilityCheckedAt = 946'684'800;  // 2000-01-01 00:00:00 UTC
         s.ReachabilityPort = 4098;
         s.ReachabilityProblem = "방화벽 또는 공유기로인해 접근이 불가능합니다. 확인해주세요";
         s.Forwarding = "failed";
         s.ForwardingProblem = "공유기가 포트 열기를 거부했습니다: UPnP 718";
       },
       {{"state", "unreachable"},
        {"checked_at", "2000-01-01T00:00:00Z"},
        {"port", 4098},
        {"problem", "방화벽 또는 공유기로인해 접근이 불가능합니다. 확인해주세요"}},
       {{"state", "failed"}, {"problem", "공유기가 포트 열기를 거부했습니다: UPnP 718"}}},
      {"the member turned forwarding off",
       [](TControlStatus& s) { s.Forwarding = "off"; },
       {{"state", "reachable"}, {"checked_at", nullptr}},
       {{"state", "off"}}},
      {"mapped by NAT-PMP",
       [](TControlStatus& s) {
         s.Forwarding = "nat-pmp";
         s.ForwardingPort = 5000;
       },
       {{"state", "reachable"}, {"checked_at", nullptr}},
       {{"state", "mapped"}, {"method", "NAT-PMP"}, {"external_port", 5000}}},
  };
  auto keys = SignIn();
  for (const TCase& c : cases) {
    // Each case starts from the fake's current status, which the previous case wrote back. So
    // reachability, times, ports and problems are reset here. Forwarding is not reset, because
    // every case sets it.
    TControlStatus s = Control.Status();
    s.Reachability = "ok";
    s.ReachabilityCheckedAt = 0;
    s.ReachabilityPort = 0;
    s.ReachabilityProblem.clear();
    s.ForwardingPort = 0;
    s.ForwardingProblem.clear();
    c.Set(s);
    Control.SetStatus(s);
    auto r = Send(Req("GET", "/api/v1/status", {{"cookie", keys.Cookie}}));
    ASSERT_EQ(r.Status, 200) << c.Name;
    const json status = json::parse(r.Body);
    EXPECT_EQ(status["reachable"], c.Reachable) << c.Name << ": " << status.dump();
    EXPECT_EQ(status["router"], c.Router) << c.Name << ": " << status.dump();
    // The old string fields are still reported, unchanged, next to the new objects.
    EXPECT_EQ(status["reachability"], s.Reachability) << c.Name;
    EXPECT_EQ(status["forwarding"], s.Forwarding) << c.Name;
  }
}

TEST_F(WebApiTest, EventsCarryOnlyWhatChanged) {
  auto keys = SignIn();
  // Opening the stream returns 200 with EventStream set. The first body already holds the current
  // status and an empty transfer list.
  auto stream = Send(Req("GET", "/api/v1/events", {{"cookie", keys.Cookie}}));
  ASSERT_EQ(stream.Status, 200);
  EXPECT_TRUE(stream.EventStream);
  EXPECT_NE(stream.Body.find("event: status\ndata: {"), std::string::npos);
  EXPECT_NE(stream.Body.find("event: transfers\ndata: []"), std::string::npos);

  // The first call takes whatever is pending. The second returns "" because nothing changed since
  // the first, which shows EventsChanged only reports differences from the last call.
  Api->EventsChanged();
  EXPECT_EQ(Api->EventsChanged(), "");
  // One new transfer changes the transfers event and the status event, which carries the peer
  // count. Folders are untouched and send no event.
  Control.PutTransfer({7, 2, "peer01", "/srv/share/movies/a.mkv", 1000, 100, 50});
  std::string changed = Api->EventsChanged();
  EXPECT_NE(changed.find("event: transfers\ndata: [{"), std::string::npos);
  EXPECT_NE(changed.find("\"peer\":\"peer01\""), std::string::npos);
  EXPECT_NE(changed.find("event: status"), std::string::npos);  // the peer count moved
  EXPECT_EQ(changed.find("event: folders"), std::string::npos);
}

// IPv4 addresses, loopback and IPv4-mapped addresses are used whole. Other IPv6 addresses share a
// key when their first 64 bits match, as in the aaaa/bbbb pair, and differ when the fourth group
// differs.
TEST(WebThrottleKey, IPv6CountsByItsSlash64) {
  EXPECT_EQ(ThrottleKey("127.0.0.1"), "127.0.0.1");
  EXPECT_EQ(ThrottleKey("::1"), "::1");
  EXPECT_EQ(ThrottleKey("2001:db8:1:2:aaaa::1"), ThrottleKey("2001:db8:1:2:bbbb::9"));
  EXPECT_NE(ThrottleKey("2001:db8:1:2::1"), ThrottleKey("2001:db8:1:3::1"));
  EXPECT_EQ(ThrottleKey("::ffff:10.0.0.1"), "::ffff:10.0.0.1");
}

// The third argument makes '+' a space when true. When false, '+' stays as it is. The refused
// inputs are: a lone '%', an escape cut short, non-hex digits, an escape that decodes to NUL, and
// an escape cut short at the end.
TEST(WebPercentDecode, RefusesBrokenEscapesAndNul) {
  std::string out;
  EXPECT_TRUE(PercentDecode("%EC%98%81%ED%99%94+a", &out, false));
  EXPECT_EQ(out, "영화+a");
  EXPECT_TRUE(PercentDecode("a+b", &out, true));
  EXPECT_EQ(out, "a b");
  for (const char* bad : {"%", "%4", "a%zz", "%00", "x%0"}) EXPECT_FALSE(PercentDecode(bad, &out, false)) << bad;
}

}  // namespace
}  // namespace talvesso
