// Bytes from a browser or anything else into the agent's web page: Beast's parser with the
// limits, fed in pieces of the size the first byte chooses, and every whole request through the
// page's rules and API over an agent that agrees to everything. In the input "@S" stands for a
// live session's cookie value and "@C" for its CSRF token, so signed-in paths are reached too.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "agent/web/web_api.h"
#include "agent/web/web_http.h"

namespace {

using namespace talvesso;

class TAgreeingControl : public TAgentControl {
 public:
  TControlStatus Status() const override {
    TControlStatus s;
    s.Member = "fuzz";
    s.LoggedIn = true;
    s.LastError = "\xff\xfe broken UTF-8";
    return s;
  }
  std::vector<TControlFolder> Folders() const override { return Folders_; }
  std::vector<TControlTransfer> Transfers() const override {
    return {{1, 3, "peer", "/srv/\xc0 file", 10, 5, 1}};
  }
  std::map<std::string, std::string> Settings() const override { return {{"port", "4100"}}; }
  std::vector<std::string> RecentLog(size_t count) const override { return std::vector<std::string>(count % 4, "line"); }
  void SetSetting(const std::string&, const std::string&, TDone done) override { done({}); }
  void AddFolder(const TControlFolder& f, TDone done) override {
    if (Folders_.size() < 8) Folders_.push_back(f);
    done({});
  }
  void ChangeFolder(const std::string&, const TControlFolder&, TDone done) override { done({false, "아니요"}); }
  void RemoveFolder(const std::string&, TDone done) override {
    if (!Folders_.empty()) Folders_.pop_back();
    done({});
  }
  void StartSharing(TDone done) override { done({}); }
  void StopSharing(TDone done) override { done({}); }
  void Reload(TDone done) override { done({}); }
  void SetChangeListener(std::function<void()>) override {}

 private:
  std::vector<TControlFolder> Folders_{{"영화", "/srv/movies", true, false, true, 1}};
};

void Replace(std::string& s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  TAgreeingControl control;
  TWebApiConfig config;
  config.Folder = "/nonexistent/talvesso-fuzz";  // no password, no API key
  config.Port = 4180;
  config.BindAddresses = {"127.0.0.1", "::1"};
  config.HostNames = {"nas.home"};
  TWebApi api(control, config);

  // A session to stand in for "@S" and "@C".
  std::string cookie, csrf;
  TWebRequest link;
  link.Method = "GET";
  link.Target = "/signin?token=" + api.MintLinkToken();
  link.Headers = {{"host", "127.0.0.1:4180"}};
  api.Handle(link, "127.0.0.1", [&](TWebResponse r) {
    for (const auto& [n, v] : r.Headers)
      if (n == "Set-Cookie") cookie = v.substr(v.find('=') + 1, v.find(';') - v.find('=') - 1);
  });
  TWebRequest session;
  session.Method = "GET";
  session.Target = "/api/v1/session";
  session.Headers = {{"host", "127.0.0.1:4180"}, {"cookie", "talvesso_session=" + cookie}};
  api.Handle(session, "127.0.0.1", [&](TWebResponse r) {
    auto at = r.Body.find("\"csrf\":\"");
    if (at != std::string::npos) csrf = r.Body.substr(at + 8, 48);
  });
  if (cookie.size() != 64 || csrf.size() != 48) throw std::logic_error("no session to fuzz with");

  std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  Replace(input, "@S", cookie);
  Replace(input, "@C", csrf);
  size_t piece = 1 + data[0] % 97;

  TWebLimits limits;
  limits.HeaderBytes = 2048;
  limits.BodyBytes = 4096;
  limits.HeaderCount = 24;
  THttpRequestReader reader(limits);
  size_t answered = 0;
  for (size_t at = 0; at < input.size(); at += piece) {
    auto state = reader.Feed(input.data() + at, std::min(piece, input.size() - at));
    while (state == THttpRequestReader::EState::Done) {
      TWebRequest request = reader.Take();
      bool got = false;
      api.Handle(request, "127.0.0.1", [&](TWebResponse r) {
        got = true;
        std::string bytes = r.Serialize(request.KeepAlive);
        if (bytes.rfind("HTTP/1.1 ", 0) != 0) throw std::logic_error("answer without a status line");
        // Whatever came in, every answer carries the page's policy.
        if (bytes.find("Content-Security-Policy: default-src 'self'") == std::string::npos)
          throw std::logic_error("answer without the security headers");
      });
      if (!got) throw std::logic_error("a request went unanswered");
      ++answered;
      state = reader.Resume();
    }
    if (state == THttpRequestReader::EState::Failed) {
      int status = reader.FailStatus();
      if (status != 400 && status != 413 && status != 431) throw std::logic_error("unexpected failure status");
      break;
    }
  }
  return 0;
}
