/*
 * Turns whole HTTP requests into answers for the agent's local web page and never touches a
 * socket: Handle checks the Host and target, then routes to the open routes, sign-in, /metrics,
 * the session-guarded JSON API or the embedded page files. Sign-in either spends a one-time link
 * token from Links_ or checks the password, with failures slowed per address in Throttle_. Both
 * ways end in NewSession, whose cookie token and CSRF value later requests must present. Changes
 * reach TAgentControl through callbacks, so an answer may come after Handle returns. The event
 * helpers build server-sent-event payloads from the same status, folder and transfer JSON.
 */
#include "agent/web/web_api.h"

#include <algorithm>
#include <asio/ip/address.hpp>
#include <cmath>
#include <nlohmann/json.hpp>
#include <sstream>

#include "agent/control/status_json.h"
#include "agent/web/web_page_files.h"
#include "agent/web/web_password.h"

namespace talvesso {

using nlohmann::json;

namespace {

constexpr const char* kCookieName = "talvesso_session";
constexpr const char* kCsrfHeader = "x-talvesso-csrf";
constexpr const char* kApiPrefix = "/api/v1/";

std::string Lower(std::string s) {
  // The cast to unsigned char keeps std::tolower defined for bytes above 127, such as UTF-8 in a
  // Host header.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

TWebResponse JsonResponse(int status, const json& body) {
  TWebResponse r;
  r.Status = status;
  r.Set("Content-Type", "application/json; charset=utf-8");
  // The replace handler puts U+FFFD in place of invalid UTF-8 (a file or folder name, say) instead
  // of throwing while the answer is built.
  r.Body = body.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  return r;
}

TWebResponse Refusal(int status, const std::string& message) {
  return JsonResponse(status, json{{"ok", false}, {"message", message}});
}

json ResultJson(const TControlResult& result) {
  json j{{"ok", result.Ok}};
  if (!result.Message.empty()) j["message"] = result.Message;
  return j;
}

json StatusJson(const TControlStatus& s) {
  // The keys here are the page's contract; renaming one breaks the page script and the "status"
  // event alike.
  return json{{"member", s.Member},
              {"logged_in", s.LoggedIn},
              {"points", s.Points},
              {"sharing", s.Sharing},
              {"starting", s.Starting},
              {"port", s.Port},
              {"reachability", s.Reachability},
              {"forwarding", s.Forwarding},
              {"reachable", ReachableJson(s)},
              {"router", RouterJson(s)},
              {"peers", s.Peers},
              {"bytes_today", s.BytesToday},
              {"rate", s.RateBytesPerSecond},
              {"upload_limit_kbps", s.UploadLimitKBps},
              {"folders", s.Folders},
              {"share_seconds", s.ShareSeconds},
              {"last_error", s.LastError}};
}

json FoldersJson(const std::vector<TControlFolder>& folders) {
  json list = json::array();
  for (const auto& f : folders) {
    list.push_back(json{{"name", f.Name},
                        {"path", f.Path},
                        {"in_use", f.InUse},
                        {"adult", f.Adult},
                        {"searchable", f.Searchable},
                        {"bytes", f.Bytes}});
  }
  return list;
}

json TransfersJson(const std::vector<TControlTransfer>& transfers) {
  json list = json::array();
  for (const auto& t : transfers) {
    list.push_back(json{{"id", t.Id},
                        {"state", t.State},
                        {"peer", t.Peer},
                        {"file", t.File},
                        {"size", t.Size},
                        {"sent", t.Sent},
                        {"rate", t.RateBytesPerSecond}});
  }
  return list;
}

std::string Event(const std::string& name, const json& data) {
  // A dump with no indentation keeps the payload on one line, and JSON escapes newlines inside
  // strings, so a single "data:" line always holds the whole event.
  return "event: " + name + "\ndata: " + data.dump(-1, ' ', false, json::error_handler_t::replace) +
         "\n\n";
}

// The query's value for a key (undecoded keys, decoded value); empty when missing.
std::string QueryValue(const std::string& query, const std::string& key) {
  // Keys are compared raw and only the value is decoded. The first pair whose value decodes wins;
  // a pair with a broken escape is skipped in favour of a later one with the same key.
  std::istringstream in(query);
  std::string part;
  while (std::getline(in, part, '&')) {
    auto eq = part.find('=');
    // Both tests together make the key match exactly: with key "lines", "linesx=3" fails the
    // length test and "line=3" fails the compare.
    if (eq == std::string::npos || part.compare(0, eq, key) != 0 || eq != key.size()) continue;
    std::string value;
    if (PercentDecode(part.substr(eq + 1), &value, true)) return value;
  }
  return {};
}

bool IsChangeMethod(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "DELETE";
}

// "application/json" with or without parameters ("; charset=utf-8").
bool IsJsonType(const std::string* type) {
  if (!type) return false;
  // Example: "Application/JSON ; charset=utf-8" is cut at ';', lowercased, and stripped of blanks,
  // giving "application/json".
  std::string t = Lower(type->substr(0, type->find(';')));
  t.erase(std::remove_if(t.begin(), t.end(), [](char c) { return c == ' ' || c == '\t'; }), t.end());
  return t == "application/json";
}

// A folder from JSON fields over a starting value; false when a field has the wrong type.
bool FolderFromJson(const json& body, TControlFolder* folder) {
  // A field that is absent leaves the starting value as it is, which lets PUT change only the
  // fields it sends.
  auto text = [&](const char* key, std::string* out) {
    if (!body.contains(key)) return true;
    if (!body[key].is_string()) return false;
    *out = body[key].get<std::string>();
    return true;
  };
  auto flag = [&](const char* key, bool* out) {
    if (!body.contains(key)) return true;
    if (!body[key].is_boolean()) return false;
    *out = body[key].get<bool>();
    return true;
  };
  // The && chain stops at the first field with a wrong type. Fields before it are already written
  // into *folder, so callers drop the folder when this returns false.
  return text("name", &folder->Name) && text("path", &folder->Path) && flag("in_use", &folder->InUse) &&
         flag("adult", &folder->Adult) && flag("searchable", &folder->Searchable);
}

// Sets the values one by one in order; the first refusal stops the rest and is the answer.
void ApplySettings(TAgentControl& control,
                   std::shared_ptr<const std::vector<std::pair<std::string, std::string>>> pending, size_t i,
                   TWebApi::TRespond respond) {
  // An empty settings object reaches this at once and answers 200 without calling SetSetting.
  if (i == pending->size()) return respond(JsonResponse(200, json{{"ok", true}}));
  const auto& [key, value] = (*pending)[i];
  // The key is copied into the lambda, and pending is held by shared_ptr, so both outlive this
  // frame when SetSetting answers later. The next setting starts only from inside this callback.
  control.SetSetting(key, value, [&control, pending, i, respond, key = key](TControlResult result) {
    if (!result.Ok) {
      json j = ResultJson(result);
      j["key"] = key;
      // 422 names the refused key. Earlier keys stay applied and later ones are never sent.
      return respond(JsonResponse(422, j));
    }
    ApplySettings(control, pending, i + 1, respond);
  });
}

}  // namespace

// Example: "a%2Fb+c" gives "a/b c" with plusIsSpace and "a/b+c" without it. "%4" at the end, "%zz"
// and "%00" all return false, and *out then holds only part of the text.
bool PercentDecode(const std::string& in, std::string* out, bool plusIsSpace) {
  out->clear();
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '%') {
      // Two characters must follow the '%'. For "%41", i is 0 and i + 2 is 2, which is below size
      // 3, so it decodes.
      if (i + 2 >= in.size()) return false;
      auto hex = [](char h) -> int {
        if (h >= '0' && h <= '9') return h - '0';
        if (h >= 'a' && h <= 'f') return h - 'a' + 10;
        if (h >= 'A' && h <= 'F') return h - 'A' + 10;
        return -1;
      };
      int hi = hex(in[i + 1]), lo = hex(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      char decoded = static_cast<char>(hi * 16 + lo);
      // A decoded NUL is refused so that no name or value carries an embedded zero byte onward.
      if (decoded == '\0') return false;
      out->push_back(decoded);
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      out->push_back(' ');
    } else {
      out->push_back(c);
    }
  }
  return true;
}

TWebApi::TWebApi(TAgentControl& control, TWebApiConfig config, std::function<TClock::time_point()> now)
    : Control_(control), Config_(std::move(config)), Now_(std::move(now)) {
  // Called once here, before any request can mint a token or check a password.
  SodiumReady();
}

void TWebApi::AddSecurityHeaders(TWebResponse& r, bool api) {
  // Scripts, styles, fetches and form posts may go only to the page's own origin, and images also
  // to data: URLs. Together with X-Frame-Options below, this keeps the page out of other sites'
  // frames.
  r.Set("Content-Security-Policy",
        "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
        "connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'self'; "
        "frame-ancestors 'none'");
  r.Set("X-Content-Type-Options", "nosniff");
  r.Set("Referrer-Policy", "no-referrer");
  r.Set("X-Frame-Options", "DENY");
  r.Set("Cross-Origin-Opener-Policy", "same-origin");
  r.Set("Cross-Origin-Resource-Policy", "same-origin");
  // Only API answers get no-store, so sessions, CSRF values and status are not cached. StaticFile
  // sets its own no-cache.
  if (api) r.Set("Cache-Control", "no-store");
}

bool TWebApi::HostAllowed(const std::string& header) const {
  std::string host = Lower(header);
  std::string name, port;
  // A bracketed name is an IPv6 literal and keeps its brackets, so it can be compared with the
  // bracketed bound addresses below.
  if (!host.empty() && host[0] == '[') {
    auto close = host.find(']');
    if (close == std::string::npos) return false;
    name = host.substr(0, close + 1);
    std::string rest = host.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return false;
      port = rest.substr(1);
    }
  } else {
    auto colon = host.find(':');
    name = host.substr(0, colon);
    if (colon != std::string::npos) {
      port = host.substr(colon + 1);
      // A second colon outside brackets means an unbracketed IPv6 address or a malformed header,
      // and such a header is refused.
      if (port.find(':') != std::string::npos) return false;
    }
  }
  if (name.empty()) return false;
  if (!port.empty()) {
    // The port is checked only for its form here; its value matters only for the names that are
    // not loopback.
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), ::isdigit)) return false;
  }
  // The loopback names on any port: a tunnel (ssh -L) may forward from another local port, and
  // no other site can make a browser send them.
  if (name == "localhost" || name == "127.0.0.1" || name == "[::1]") return true;
  // For the other names the port must match exactly. A Host without a port gives an empty string
  // here, which never equals the configured port's text.
  if (port != std::to_string(Config_.Port)) return false;
  for (const auto& bound : Config_.BindAddresses) {
    std::string b = Lower(bound);
    // Bound IPv6 addresses are written without brackets in the config, so brackets are added to
    // compare them with the Host form.
    if (b.find(':') != std::string::npos) b = "[" + b + "]";
    if (name == b) return true;
  }
  for (const auto& configured : Config_.HostNames) {
    if (name == Lower(configured)) return true;
  }
  return false;
}

void TWebApi::DropExpired() {
  auto now = Now_();
  for (auto it = Sessions_.begin(); it != Sessions_.end();) {
    // A session ends at whichever limit comes first. With the defaults, a session used every hour
    // still ends 7 days after Created, and one left alone ends 12 hours after LastUsed.
    bool expired = now - it->second.LastUsed > Config_.SessionIdle ||
                   now - it->second.Created > Config_.SessionLifetime;
    it = expired ? Sessions_.erase(it) : std::next(it);
  }
  // A link stops working at the very instant of its expiry.
  for (auto it = Links_.begin(); it != Links_.end();) it = now >= it->second ? Links_.erase(it) : std::next(it);
  for (auto it = Throttle_.begin(); it != Throttle_.end();) {
    // A throttle record is kept for an hour past its NextAllowed, so repeated failures inside that
    // hour keep doubling the delay.
    it = now - it->second.NextAllowed > std::chrono::hours(1) ? Throttle_.erase(it) : std::next(it);
  }
}

TWebApi::TSession* TWebApi::FindSession(const TWebRequest& request, std::string* tokenOut) {
  std::string token;
  for (const auto& [name, value] : request.Headers) {
    // Header names are compared in lowercase here, as they are stored in the request. Every cookie
    // header and every part of it is scanned, and the last talvesso_session value found wins.
    if (name != "cookie") continue;
    std::istringstream in(value);
    std::string part;
    while (std::getline(in, part, ';')) {
      auto start = part.find_first_not_of(' ');
      if (start == std::string::npos) continue;
      part = part.substr(start);
      std::string prefix = std::string(kCookieName) + "=";
      if (part.compare(0, prefix.size(), prefix) == 0) token = part.substr(prefix.size());
    }
  }
  if (token.empty()) return nullptr;
  // Expired sessions are removed before the search, so a stale cookie never matches.
  DropExpired();
  for (auto& [key, session] : Sessions_) {
    // The search checks each stored token with SameSecret instead of looking the token up by key.
    if (SameSecret(key, token)) {
      // Each match pushes back the idle expiry, but never the fixed lifetime counted from Created.
      session.LastUsed = Now_();
      if (tokenOut) *tokenOut = key;
      return &session;
    }
  }
  return nullptr;
}

std::string TWebApi::NewSession() {
  DropExpired();
  // At the limit, the session used least recently is evicted, so a new sign-in always succeeds.
  while (Sessions_.size() >= Config_.MaxSessions) {
    auto oldest = std::min_element(Sessions_.begin(), Sessions_.end(), [](const auto& a, const auto& b) {
      return a.second.LastUsed < b.second.LastUsed;
    });
    Sessions_.erase(oldest);
  }
  std::string token = RandomHex(32);
  auto now = Now_();
  // The cookie token and the CSRF value are drawn separately. A page that knows the CSRF value
  // still cannot rebuild the cookie, which is HttpOnly.
  Sessions_[token] = TSession{RandomHex(24), now, now};
  return token;
}

static std::string SessionCookie(const std::string& token, long maxAge) {
  // HttpOnly hides the token from page script, and SameSite=Strict keeps browsers from sending it
  // on requests that start on other sites. A Max-Age of 0 makes the browser delete the cookie.
  return std::string(kCookieName) + "=" + token + "; HttpOnly; SameSite=Strict; Path=/; Max-Age=" +
         std::to_string(maxAge);
}

std::string TWebApi::MintLinkToken() {
  DropExpired();
  // When the store is full, the link closest to expiring is dropped first.
  while (Links_.size() >= Config_.MaxLinks) {
    auto oldest = std::min_element(Links_.begin(), Links_.end(),
                                   [](const auto& a, const auto& b) { return a.second < b.second; });
    Links_.erase(oldest);
  }
  std::string token = RandomHex(32);
  Links_[token] = Now_() + Config_.LinkLifetime;
  return token;
}

TWebResponse TWebApi::SignInByLink(const std::string& query) {
  std::string token = QueryValue(query, "token");
  DropExpired();
  for (auto it = Links_.begin(); it != Links_.end(); ++it) {
    if (!SameSecret(it->first, token)) continue;
    // The link is erased before the session is made, so each link signs in only once, even if a
    // second request arrives with it.
    Links_.erase(it);
    TWebResponse r;
    // 303 sends the browser to "/" with a GET, now carrying the new cookie.
    r.Status = 303;
    r.Set("Location", "/");
    r.Set("Set-Cookie", SessionCookie(NewSession(), std::chrono::duration_cast<std::chrono::seconds>(
                                                        Config_.SessionLifetime).count()));
    r.Set("Cache-Control", "no-store");
    r.Set("Content-Type", "text/plain; charset=utf-8");
    r.Body = "로그인했습니다.\n";
    return r;
  }
  TWebResponse r;
  // 410 covers both a used link and an expired one, and the HTML tells the member how to get a new
  // link.
  r.Status = 410;
  r.Set("Content-Type", "text/html; charset=utf-8");
  r.Set("Cache-Control", "no-store");
  r.Body =
      "<!doctype html><html lang=\"ko\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>Talvesso 서버</title><link rel=\"stylesheet\" href=\"/app.css\"></head>"
      "<body class=\"notice-page\"><main class=\"card notice\"><h1>로그인 링크를 쓸 수 없습니다</h1>"
      "<p>이 링크는 이미 사용되었거나 만료되었습니다. 서버에서 <code>talvesso-agent web</code>을 "
      "다시 실행해 새 링크를 받으세요.</p><p><a href=\"/\">처음 화면으로</a></p></main></body></html>\n";
  return r;
}

std::string ThrottleKey(const std::string& client) {
  asio::error_code ec;
  auto address = asio::ip::make_address(client, ec);
  // Anything that is not a plain global IPv6 address is counted under its own text. This covers
  // text that does not parse, IPv4, loopback and IPv4-mapped addresses.
  if (ec || !address.is_v6() || address.is_loopback() || address.to_v6().is_v4_mapped()) return client;
  auto bytes = address.to_v6().to_bytes();
  // Example: "2001:db8:1:2:aa:bb:cc:dd" keeps its first 8 bytes and becomes "2001:db8:1:2::/64".
  std::fill(bytes.begin() + 8, bytes.end(), 0);
  return asio::ip::address_v6(bytes).to_string() + "/64";
}

void TWebApi::SignInByPassword(const TWebRequest& request, const std::string& client, TRespond respond) {
  DropExpired();
  const std::string key = ThrottleKey(client);
  auto tooEarly = [&](TClock::time_point until) {
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - Now_());
    // The wait is rounded up to whole seconds and is never less than 1. A 1200 ms wait gives 2,
    // and a busy check, passed the current time, gives 1.
    long seconds = std::max(1L, static_cast<long>((wait.count() + 999) / 1000));
    auto r = JsonResponse(429, json{{"ok", false}, {"message", "잠시 후 다시 시도하세요."}, {"retry_after", seconds}});
    r.Set("Retry-After", std::to_string(seconds));
    respond(std::move(r));
  };
  // Only one check runs at a time, and every address is turned away while it runs.
  if (Verifying_) return tooEarly(Now_());
  // The throttle is checked before the body is parsed, so a slowed address gets 429 even with a
  // broken body.
  if (auto it = Throttle_.find(key); it != Throttle_.end() && Now_() < it->second.NextAllowed)
    return tooEarly(it->second.NextAllowed);
  json body = json::parse(request.Body, nullptr, false);
  if (body.is_discarded() || !body.is_object() || !body.contains("password") || !body["password"].is_string()) {
    respond(Refusal(400, "요청을 읽을 수 없습니다."));
    return;
  }
  if (!HasWebPassword(Config_.Folder)) {
    respond(Refusal(403, "웹 비밀번호가 정해지지 않았습니다. 서버에서 talvesso-agent web 으로 로그인 링크를 받으세요."));
    return;
  }
  // The password sits in a shared_ptr because work may run on another thread after this frame is
  // gone. It is zeroed once the check is done.
  auto password = std::make_shared<std::string>(body["password"].get<std::string>());
  auto ok = std::make_shared<bool>(false);
  // work touches only its copies and the shared ok flag. All member state is changed in then, back
  // on the caller's loop.
  auto work = [folder = Config_.Folder, password, ok] {
    *ok = VerifyWebPassword(folder, *password);
    std::fill(password->begin(), password->end(), '\0');
  };
  auto then = [this, key, ok, respond] {
    Verifying_ = false;
    if (!*ok) {
      auto& throttle = Throttle_[key];
      ++throttle.Failures;
      // The delay doubles with each failure, with the shift capped at 20. With the defaults this
      // gives 1 s, 2 s, 4 s, 8 s and 16 s, then 32 s, which is cut to the 30 s ceiling.
      auto delay = Config_.FirstSignInDelay * (1LL << std::min(throttle.Failures - 1, 20));
      delay = std::min<std::chrono::milliseconds>(delay, Config_.MaxSignInDelay);
      throttle.NextAllowed = Now_() + delay;
      long seconds = static_cast<long>((delay.count() + 999) / 1000);
      auto r = JsonResponse(401, json{{"ok", false}, {"message", "비밀번호가 맞지 않습니다."}, {"retry_after", seconds}});
      r.Set("Retry-After", std::to_string(seconds));
      return respond(std::move(r));
    }
    // A correct password clears that address's record, so its next failure starts again at the
    // first delay.
    Throttle_.erase(key);
    std::string token = NewSession();
    // The CSRF value comes back in the body because the page cannot read the HttpOnly cookie, and
    // it must send this value with each change.
    auto r = JsonResponse(200, json{{"ok", true}, {"csrf", Sessions_[token].Csrf}});
    r.Set("Set-Cookie",
          SessionCookie(token, std::chrono::duration_cast<std::chrono::seconds>(Config_.SessionLifetime).count()));
    respond(std::move(r));
  };
  // Verifying_ is set before the runner starts and is cleared only in then. A runner that never
  // calls then would keep every sign-in refused.
  Verifying_ = true;
  if (Blocking_) {
    Blocking_(work, then);
  } else {
    work();
    then();
  }
}

void TWebApi::Handle(const TWebRequest& request, const std::string& client, TRespond respond) {
  int hosts = 0;
  const std::string* host = request.Header("host", &hosts);
  // Exactly one Host header is required. A missing or repeated header gets 400, and the connection
  // is closed.
  if (!host || hosts != 1) {
    auto r = PlainResponse(400, "Host header required");
    r.Close = true;
    AddSecurityHeaders(r, false);
    respond(std::move(r));
    return;
  }
  // Host is checked before any route, so a page on another site whose name points at this address
  // gets only 403.
  if (!HostAllowed(*host)) {
    auto r = PlainResponse(403, "unknown Host");
    r.Close = true;
    AddSecurityHeaders(r, false);
    respond(std::move(r));
    return;
  }
  if (request.Target.empty() || request.Target[0] != '/') {
    auto r = PlainResponse(400, "bad target");
    AddSecurityHeaders(r, false);
    respond(std::move(r));
    return;
  }
  auto q = request.Target.find('?');
  std::string path = request.Target.substr(0, q);
  std::string query = q == std::string::npos ? "" : request.Target.substr(q + 1);
  // This flag chooses only whether answers carry Cache-Control: no-store; each route's own checks
  // follow below.
  bool api = path.rfind(kApiPrefix, 0) == 0 || path == "/metrics" || path == "/signin";

  auto finish = [respond, api](TWebResponse r) {
    AddSecurityHeaders(r, api);
    respond(std::move(r));
  };

  // Health and the link sign-in need no session, so they are handled before the session and change
  // checks.
  if (path == "/api/v1/health") {
    if (request.Method != "GET") return finish(Refusal(405, "GET only"));
    return finish(JsonResponse(200, json{{"ok", true}}));
  }
  if (path == "/signin") {
    if (request.Method != "GET") return finish(PlainResponse(405, "GET only"));
    return finish(SignInByLink(query));
  }

  // Order matters: Origin, Sec-Fetch-Site and the JSON content type are checked before the
  // password sign-in, so a form on another site cannot even try passwords.
  if (IsChangeMethod(request.Method)) {
    // What a browser on another site could send: refused before anything is read or changed.
    if (const std::string* origin = request.Header("origin")) {
      if (Lower(*origin) != "http://" + Lower(*host)) return finish(Refusal(403, "cross-origin request"));
    }
    if (const std::string* site = request.Header("sec-fetch-site")) {
      if (*site == "cross-site" || *site == "same-site") return finish(Refusal(403, "cross-site request"));
    }
    // A JSON content type is something a plain HTML form cannot send, and it is required even on
    // DELETE.
    if (!IsJsonType(request.Header("content-type"))) return finish(Refusal(415, "application/json only"));
    if (path == "/api/v1/signin") {
      if (request.Method != "POST") return finish(Refusal(405, "POST only"));
      return SignInByPassword(request, client, finish);
    }
  } else if (request.Method != "GET") {
    return finish(Refusal(405, "method not allowed"));
  }

  std::string sessionToken;
  TSession* session = FindSession(request, &sessionToken);

  if (path == "/metrics") {
    bool allowed = session != nullptr;
    if (!allowed) {
      if (const std::string* auth = request.Header("authorization")) {
        const std::string bearer = "Bearer ";
        // An API key allows only /metrics; the JSON API needs a session.
        if (auth->compare(0, bearer.size(), bearer) == 0)
          allowed = VerifyWebApiKey(Config_.Folder, auth->substr(bearer.size()));
      }
    }
    // The method is checked after the key, but only GET and the change methods reach this point,
    // and the change methods already passed the JSON checks.
    if (request.Method != "GET") return finish(Refusal(405, "GET only"));
    if (!allowed) {
      auto r = PlainResponse(401, "sign-in or API key required");
      r.Set("WWW-Authenticate", "Bearer");
      return finish(std::move(r));
    }
    return finish(Metrics());
  }

  if (path.rfind(kApiPrefix, 0) == 0) {
    if (!session) {
      if (path == "/api/v1/session" && request.Method == "GET") {
        // The page learns from this whether a password exists, so it can choose between the
        // password form and the hint to get a link.
        return finish(JsonResponse(401, json{{"signed_in", false}, {"password", HasWebPassword(Config_.Folder)}}));
      }
      return finish(Refusal(401, "로그인이 필요합니다."));
    }
    if (IsChangeMethod(request.Method)) {
      const std::string* csrf = request.Header(kCsrfHeader);
      // Every change needs the session's own CSRF value in the header, even with a valid cookie.
      if (!csrf || !SameSecret(*csrf, session->Csrf)) return finish(Refusal(403, "CSRF token missing or wrong"));
      if (path == "/api/v1/signout") {
        // Signing out ends the session on the server too, not only in the browser, whose cookie is
        // cleared with Max-Age 0.
        Sessions_.erase(sessionToken);
        auto r = JsonResponse(200, json{{"ok", true}});
        r.Set("Set-Cookie", SessionCookie("", 0));
        return finish(std::move(r));
      }
    }
    return HandleApi(request, path, query, session, finish);
  }

  if (request.Method != "GET") return finish(Refusal(405, "GET only"));
  // Any other path is looked up among the embedded page files; an unknown one gets 404.
  finish(StaticFile(path));
}

void TWebApi::HandleApi(const TWebRequest& request, const std::string& path, const std::string& query,
                        TSession* session, TRespond respond) {
  const std::string& method = request.Method;
  if (method == "GET") {
    if (path == "/api/v1/session") return respond(JsonResponse(200, json{{"signed_in", true}, {"csrf", session->Csrf}}));
    if (path == "/api/v1/status") return respond(JsonResponse(200, StatusJson(Control_.Status())));
    if (path == "/api/v1/folders") return respond(JsonResponse(200, FoldersJson(Control_.Folders())));
    if (path == "/api/v1/transfers") return respond(JsonResponse(200, TransfersJson(Control_.Transfers())));
    if (path == "/api/v1/settings") return respond(JsonResponse(200, json(Control_.Settings())));
    if (path == "/api/v1/log") {
      size_t lines = 50;
      std::string value = QueryValue(query, "lines");
      // Up to four digits are read, and the count is capped at 500. "lines=120" gives 120,
      // "lines=9999" gives 500, and "lines=12345" or "lines=abc" keeps 50.
      if (!value.empty() && value.size() < 5 && std::all_of(value.begin(), value.end(), ::isdigit))
        lines = std::min<size_t>(std::stoul(value), 500);
      return respond(JsonResponse(200, json{{"lines", Control_.RecentLog(lines)}}));
    }
    if (path == "/api/v1/events") {
      TWebResponse r;
      // The body is only the first payload. EventStream tells the server to keep the answer open
      // and feed it EventsChanged later.
      r.EventStream = true;
      r.Set("Content-Type", "text/event-stream; charset=utf-8");
      // "retry: 3000" asks the browser to reconnect after 3 seconds if the stream drops.
      r.Body = "retry: 3000\n\n" + EventsSnapshot();
      return respond(std::move(r));
    }
    return respond(Refusal(404, "없는 주소입니다."));
  }
  HandleChange(request, path, std::move(respond));
}

void TWebApi::HandleChange(const TWebRequest& request, const std::string& path, TRespond respond) {
  json body = json::parse(request.Body, nullptr, false);
  // Every change must have a JSON object body, even DELETE and the share start and stop, so "{}"
  // is the least one can send.
  if (body.is_discarded() || !body.is_object()) return respond(Refusal(400, "JSON object expected"));
  const std::string& method = request.Method;
  auto done = [respond](TControlResult result) {
    respond(JsonResponse(result.Ok ? 200 : 422, ResultJson(result)));
  };

  if (path == "/api/v1/folders" && method == "POST") {
    TControlFolder folder;
    if (!FolderFromJson(body, &folder) || folder.Name.empty() || folder.Path.empty())
      return respond(Refusal(400, "name and path (text) expected"));
    return Control_.AddFolder(folder, done);
  }
  const std::string folderPrefix = "/api/v1/folders/";
  if (path.rfind(folderPrefix, 0) == 0 && (method == "PUT" || method == "DELETE")) {
    std::string name;
    // The name in the path is decoded with '+' kept as it is, so "%2F" or "%20" inside a name
    // survive, while a decoded NUL is refused.
    if (!PercentDecode(path.substr(folderPrefix.size()), &name, false) || name.empty())
      return respond(Refusal(400, "bad folder name"));
    if (method == "DELETE") return Control_.RemoveFolder(name, done);
    auto folders = Control_.Folders();
    auto it = std::find_if(folders.begin(), folders.end(), [&](const auto& f) { return f.Name == name; });
    if (it == folders.end()) return respond(Refusal(404, "없는 공유 폴더입니다."));
    // The change starts from the folder as it stands now, so fields left out of the body keep
    // their values. A name field in the body renames the folder.
    TControlFolder changed = *it;
    if (!FolderFromJson(body, &changed)) return respond(Refusal(400, "wrong field type"));
    return Control_.ChangeFolder(name, changed, done);
  }
  if (path == "/api/v1/settings" && method == "PUT") {
    // Applied one by one in order; the first refusal stops the rest.
    auto pending = std::make_shared<std::vector<std::pair<std::string, std::string>>>();
    // nlohmann::json keeps object keys sorted, so settings are applied in alphabetical key order,
    // not the order they were sent.
    for (const auto& [key, value] : body.items()) {
      if (value.is_string()) pending->emplace_back(key, value.get<std::string>());
      else if (value.is_boolean()) pending->emplace_back(key, value.get<bool>() ? "1" : "0");
      else if (value.is_number_integer()) pending->emplace_back(key, std::to_string(value.get<long long>()));
      else return respond(Refusal(400, "setting values are text, numbers or switches"));
    }
    ApplySettings(Control_, pending, 0, std::move(respond));
    return;
  }
  // Start and stop go straight to the agent, and its result becomes 200 or 422 through done.
  if (path == "/api/v1/share/start" && method == "POST") return Control_.StartSharing(done);
  if (path == "/api/v1/share/stop" && method == "POST") return Control_.StopSharing(done);
  respond(Refusal(404, "없는 주소입니다."));
}

TWebResponse TWebApi::Metrics() {
  TControlStatus s = Control_.Status();
  std::ostringstream out;
  // Each metric is written as HELP, TYPE and a value line, in the Prometheus text format that the
  // content type below names.
  auto metric = [&](const char* name, const char* type, const char* help, const std::string& value) {
    out << "# HELP " << name << ' ' << help << "\n# TYPE " << name << ' ' << type << '\n'
        << name << ' ' << value << '\n';
  };
  metric("talvesso_sharing", "gauge", "1 while sharing.", s.Sharing ? "1" : "0");
  metric("talvesso_bytes_sent_total", "counter", "File bytes sent since the agent started.",
         std::to_string(s.BytesSent));
  metric("talvesso_bytes_sent_today", "gauge", "File bytes sent since local midnight.",
         std::to_string(s.BytesToday));
  metric("talvesso_peers", "gauge", "Peers connected now.", std::to_string(s.Peers));
  metric("talvesso_downloads_total", "counter", "Downloads served since the agent started.",
         std::to_string(s.Downloads));
  metric("talvesso_reports_pending", "gauge", "Download reports on their way to the backend now.",
         std::to_string(s.ReportsPending));
  metric("talvesso_heartbeats_total", "counter", "Heartbeats sent to the backend.", std::to_string(s.Heartbeats));
  metric("talvesso_last_heartbeat_age_seconds", "gauge", "Seconds since the last heartbeat (NaN: none yet).",
         s.LastHeartbeatAgeSeconds < 0 ? "NaN" : std::to_string(s.LastHeartbeatAgeSeconds));
  metric("talvesso_upload_rate_bytes", "gauge", "Total sending rate now, bytes per second.",
         std::to_string(s.RateBytesPerSecond));
  TWebResponse r;
  r.Set("Content-Type", "text/plain; version=0.0.4; charset=utf-8");
  r.Body = out.str();
  return r;
}

TWebResponse TWebApi::StaticFile(const std::string& path) const {
  const TPageFile* file = FindPageFile(path == "/" ? "/index.html" : path);
  if (!file) return PlainResponse(404, "not found");
  TWebResponse r;
  r.Set("Content-Type", file->ContentType);
  // no-cache lets the browser keep the file but makes it check again each time, so a newer agent's
  // page is picked up.
  r.Set("Cache-Control", "no-cache");
  // The embedded bytes are copied into the body and are not read from disk.
  r.Body.assign(reinterpret_cast<const char*>(file->Data), file->Size);
  return r;
}

std::string TWebApi::EventsSnapshot() {
  // The snapshot leaves LastEvents_ alone, so the next EventsChanged still compares against what
  // it last sent itself.
  return Event("status", StatusJson(Control_.Status())) + Event("folders", FoldersJson(Control_.Folders())) +
         Event("transfers", TransfersJson(Control_.Transfers()));
}

std::string TWebApi::EventsChanged() {
  std::string out;
  auto changed = [&](const std::string& name, const json& data) {
    std::string text = Event(name, data);
    // LastEvents_ is one record for all listeners. The first call after construction compares
    // against empty text and so sends all three events.
    auto& last = LastEvents_[name];
    if (text != last) {
      last = text;
      out += text;
    }
  };
  changed("status", StatusJson(Control_.Status()));
  changed("folders", FoldersJson(Control_.Folders()));
  changed("transfers", TransfersJson(Control_.Transfers()));
  return out;
}

}  // namespace talvesso
