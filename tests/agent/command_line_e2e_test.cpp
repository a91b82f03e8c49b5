// A member set up from nothing with the command line only, against the stand-ins: an empty
// program folder (only the stand-ins' addresses), `login`, `config`, `folders add`; then the
// agent runs, the verbs reach it through its control socket (status, folders, share
// stop/start), a peer downloads, and the verbs tell when no agent runs. Another user's
// client gets nothing from the socket.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/single_instance.h"
#include "diagnostics/nettestd_fixture.h"
#include "support/child_process.h"
#include "support/dev_backend.h"
#include "support/loopback.h"
#include "support/temp_dir.h"

using namespace std::chrono_literals;
using nlohmann::json;
using namespace talvesso::test;

namespace {

struct TVerbResult {
  int Status = -1;
  std::string Output;  // stdout and stderr
};

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs a shell line, its output and exit status.
TVerbResult RunShell(const std::string& line) {
  TVerbResult result;
  FILE* pipe = ::popen(line.c_str(), "r");
  if (!pipe) return result;
  char chunk[4096];
  for (size_t n; (n = ::fread(chunk, 1, sizeof(chunk), pipe)) > 0;) result.Output.append(chunk, n);
  const int status = ::pclose(pipe);
  result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + 7) % 251);
  return bytes;
}

// The service manager's end of the notify protocol: a datagram socket whose messages the
// test collects.
class TNotifySocket {
 public:
  explicit TNotifySocket(const std::string& path) : Path_(path) {
    Fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    Bound_ = ::bind(Fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  }
  ~TNotifySocket() { ::close(Fd_); }
  bool Bound() const { return Bound_; }
  // Every message so far, each ending with a newline.
  const std::string& Messages() {
    char buffer[4096];
    for (ssize_t n; (n = ::recv(Fd_, buffer, sizeof(buffer), 0)) > 0;) {
      Messages_.append(buffer, static_cast<size_t>(n));
      Messages_ += '\n';
    }
    return Messages_;
  }
  bool Saw(const std::string& line) { return Messages().find(line + "\n") != std::string::npos; }

 private:
  std::string Path_;
  int Fd_ = -1;
  bool Bound_ = false;
  std::string Messages_;
};

class TCommandLineEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", Config.Path().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", Runtime.Path().c_str(), 1);
    std::filesystem::permissions(Runtime.Path(), std::filesystem::perms::owner_all);
    unsetenv("TALVESSO_PROGRAM_FOLDER");
  }
  void TearDown() override {
    Agent.Stop();
    const std::string log = ReadWholeFile(LogPath);
    EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
    EXPECT_EQ(log.find("runtime error:"), std::string::npos) << log;
  }
  // `talvesso-agent --folder <program> <args>`, with `input` on stdin.
  TVerbResult Verb(const std::vector<std::string>& args, const std::string& input = {},
                   const std::string& prefix = {}) const {
    std::string line = prefix + Quote(BinPath("talvesso-agent")) + " --folder " +
                       Quote(Program.Path().string());
    for (const std::string& arg : args) line += " " + Quote(arg);
    line += input.empty() ? " 2>&1 </dev/null" : " 2>&1 <<'EOF'\n" + input + "\nEOF\n";
    return RunShell(line);
  }
  json StatusJson() const {
    const TVerbResult result = Verb({"status", "--json"});
    json parsed = json::parse(result.Output, nullptr, false);
    if (parsed.is_object()) parsed["exit"] = result.Status;
    return parsed;
  }
  bool StartAgent() {
    return Agent.Start("/bin/sh", {"-c", "exec \"$0\" \"$@\" 2>>'" + LogPath + "'",
                                   BinPath("talvesso-agent"), "--folder",
                                   Program.Path().string()});
  }

  TTempDir Program, Config, Runtime, Shares, Downloads, Other;
  const std::string LogPath = (Other.Path() / "agent.log").string();
  TDevBackend Backend;
  TNetTestServer NetTest;
  TChildProcess Agent;
  const int SharePort = FreePort();
};

TEST_F(TCommandLineEndToEnd, SetsUpAMemberFromNothingAndShares) {
  ASSERT_TRUE(Backend.Start({"--member", "demo:demo1234:1001:25000", "--member",
                             "peer:peerpw:2002:500", "--cost", "16,2"}));
  ASSERT_TRUE(NetTest.Start());
  // The box's only files: where the stand-ins are (a real install talks to the service).
  Program.WriteFile("svr_addr.cfg", Backend.BaseUrl() + "\n");
  Program.WriteFile("chk_addr.cfg", "127.0.0.1:" + std::to_string(NetTest.Port()) + "\n");
  const std::string bytes = Pattern(3 * 1024 * 1024 + 5);
  const auto file = Shares.WriteFile("movies/clip.bin", bytes);

  // Nothing runs: status says so.
  EXPECT_EQ(Verb({"status"}).Status, 3);
  // A wrong password is refused in the program's words and nothing is stored.
  TVerbResult login = Verb({"login", "demo", "--password-stdin"}, "wrong");
  EXPECT_EQ(login.Status, 1) << login.Output;
  EXPECT_NE(login.Output.find("아이디 또는 패스워드를 확인해 주십시요!"), std::string::npos)
      << login.Output;
  EXPECT_EQ(Verb({"config", "auto-login"}).Output, "0\n");
  login = Verb({"login", "demo", "--password-stdin"}, "demo1234");
  ASSERT_EQ(login.Status, 0) << login.Output;
  EXPECT_EQ(login.Output.find("demo1234"), std::string::npos);

  // The settings dialog's rules: a blank name, a bad switch, a folder that is not one.
  TVerbResult refused = Verb({"config", "name", "  "});
  EXPECT_EQ(refused.Status, 2);
  EXPECT_NE(refused.Output.find("서버명은 반드시 입력해야 합니다!"), std::string::npos);
  EXPECT_EQ(Verb({"config", "auto-share", "2"}).Status, 2);
  refused = Verb({"folders", "add", "없음", (Shares.Path() / "missing").string()});
  EXPECT_EQ(refused.Status, 2);
  EXPECT_NE(refused.Output.find("사용할 수 없는 폴더입니다."), std::string::npos);

  ASSERT_EQ(Verb({"config", "name", "데모 서버"}).Status, 0);
  ASSERT_EQ(Verb({"config", "port", std::to_string(SharePort)}).Status, 0);
  ASSERT_EQ(Verb({"config", "upnp", "0"}).Status, 0);  // loopback only: no router search
  const int webPort = FreePort();
  ASSERT_EQ(Verb({"config", "web-port", std::to_string(webPort)}).Status, 0);
  const TVerbResult added =
      Verb({"folders", "add", "영화", (Shares.Path() / "movies").string(), "--no-search"});
  ASSERT_EQ(added.Status, 0) << added.Output;
  refused = Verb({"folders", "add", "또", (Shares.Path() / "movies" / "").string()});
  EXPECT_EQ(refused.Status, 2);
  EXPECT_NE(refused.Output.find("이미 존재하는 공유폴더입니다!"), std::string::npos);
  const TVerbResult settings = Verb({"config"});
  EXPECT_NE(settings.Output.find("auto-login=1\n"), std::string::npos) << settings.Output;
  EXPECT_NE(settings.Output.find("auto-share=1\n"), std::string::npos) << settings.Output;
  EXPECT_NE(settings.Output.find("port=" + std::to_string(SharePort) + "\n"), std::string::npos);

  // The agent shares by itself from what the verbs stored, and tells the service manager.
  TNotifySocket notify((Other.Path() / "notify").string());
  ASSERT_TRUE(notify.Bound());
  setenv("NOTIFY_SOCKET", (Other.Path() / "notify").c_str(), 1);
  ASSERT_TRUE(StartAgent());
  unsetenv("NOTIFY_SOCKET");
  json status;
  ASSERT_TRUE(WaitFor(
      [&] {
        status = StatusJson();
        return status.is_object() && status.value("sharing", false);
      },
      90s))
      << status.dump() << ReadWholeFile(LogPath) << Backend.Get("_log");
  EXPECT_EQ(status["exit"], 0);
  EXPECT_EQ(status["member"], "demo");
  EXPECT_EQ(status["points"], 25000);
  EXPECT_EQ(status["port"], SharePort);
  EXPECT_EQ(status["folders"], 1);
  for (const char* key : {"peers", "bytes_today", "last_error"}) EXPECT_TRUE(status.contains(key)) << key;
  // The check before the start reached the port through the stand-in; the member turned the
  // router's forwarding off.
  EXPECT_EQ(status["reachability"], "ok");
  EXPECT_EQ(status["reachable"]["state"], "reachable") << status.dump();
  EXPECT_EQ(status["reachable"]["port"], SharePort) << status.dump();
  EXPECT_TRUE(status["reachable"]["checked_at"].is_string()) << status.dump();
  EXPECT_EQ(status["forwarding"], "off");
  EXPECT_EQ(status["router"], json({{"state", "off"}})) << status.dump();
  const std::string told = Verb({"status"}).Output;
  EXPECT_NE(told.find("reachable from outside: yes (checked "), std::string::npos) << told;
  EXPECT_NE(told.find("router forwarding: off\n"), std::string::npos) << told;
  EXPECT_TRUE(notify.Saw("READY=1")) << notify.Messages();
  EXPECT_TRUE(WaitFor([&] { return notify.Saw("STATUS=공유 중: 폴더 1, 접속 0"); }, 10s))
      << notify.Messages();
  // The verbs now go through the socket: the list is the agent's.
  const TVerbResult listed = Verb({"folders"});
  EXPECT_NE(listed.Output.find("영화\t" + (Shares.Path() / "movies").string()), std::string::npos)
      << listed.Output;
  EXPECT_NE(listed.Output.find("no-search"), std::string::npos) << listed.Output;
  // The page's one-time link is the last line of `web`.
  const TVerbResult web = Verb({"web"});
  ASSERT_EQ(web.Status, 0) << web.Output << ReadWholeFile(LogPath);
  const std::string link = web.Output.substr(web.Output.rfind('\n', web.Output.size() - 2) + 1);
  EXPECT_EQ(link.rfind("http://127.0.0.1:" + std::to_string(webPort) + "/", 0), 0u) << web.Output;
  EXPECT_NE(link.find("token="), std::string::npos) << web.Output;
  // A refused value through the running agent: the same rule and exit status.
  EXPECT_EQ(Verb({"config", "max-connections", "51"}).Status, 2);

  // A peer downloads byte for byte; the day's volume counts it.
  TChildProcess peer;
  const std::string out = (Downloads.Path() / "clip.bin").string();
  ASSERT_TRUE(peer.Start(BinPath("peerget"), {"--port", std::to_string(SharePort), "--id", "peer",
                                              "--uid", "uid-cli", "--path", file.string(),
                                              "--out", out}));
  std::vector<std::string> lines;
  for (std::string line = peer.ReadLine(60s); !line.empty(); line = peer.ReadLine(60s)) {
    lines.push_back(line);
    if (line.rfind("summary", 0) == 0) break;
  }
  ASSERT_NE(::testing::PrintToString(lines).find("complete"), std::string::npos)
      << ::testing::PrintToString(lines);
  EXPECT_EQ(ReadWholeFile(out), bytes);
  // Counted exactly as the bytes went out: no more, no less.
  EXPECT_TRUE(WaitFor(
      [&] { return StatusJson().value("bytes_today", uint64_t{0}) == bytes.size(); }, 10s))
      << StatusJson().dump();

  // Another user reaches nothing: the socket's folder keeps them out, the uid check backs it.
  if (::geteuid() == 0) {
    const TVerbResult other = Verb({"status"}, {}, "setpriv --reuid=65534 --regid=65534 --clear-groups ");
    EXPECT_EQ(other.Status, 3) << other.Output;
    EXPECT_EQ(other.Output.find("demo"), std::string::npos) << other.Output;
  } else {
    std::cout << "another user's client: skipped: needs root\n";
  }

  // No new login while sharing: the desktop program's refusal.
  const TVerbResult busy = Verb({"login", "demo", "--password-stdin"}, "demo1234");
  EXPECT_EQ(busy.Status, 1);
  EXPECT_NE(busy.Output.find("현재 서버가 동작중입니다!"), std::string::npos) << busy.Output;

  // Stop and start through the socket; status follows with its exit status.
  const TVerbResult stopped = Verb({"share", "stop"});
  ASSERT_EQ(stopped.Status, 0) << stopped.Output << ReadWholeFile(LogPath);
  status = StatusJson();
  EXPECT_FALSE(status.value("sharing", true));
  EXPECT_EQ(status["exit"], 1);
  EXPECT_FALSE(Accepts(SharePort));
  // The account through the socket: out and in again while nothing is shared.
  const TVerbResult loggedOut = Verb({"logout"});
  ASSERT_EQ(loggedOut.Status, 0) << loggedOut.Output;
  EXPECT_EQ(StatusJson()["member"], "");
  EXPECT_EQ(Verb({"share", "start"}).Status, 1);
  EXPECT_EQ(Verb({"login", "demo", "--password-stdin"}, "wrong").Status, 1);
  const TVerbResult loggedIn = Verb({"login", "demo", "--password-stdin"}, "demo1234");
  ASSERT_EQ(loggedIn.Status, 0) << loggedIn.Output;
  EXPECT_EQ(StatusJson()["member"], "demo");
  EXPECT_EQ(Verb({"config", "auto-login"}).Output, "1\n");
  const TVerbResult started = Verb({"share", "start"});
  ASSERT_EQ(started.Status, 0) << started.Output << ReadWholeFile(LogPath);
  EXPECT_EQ(StatusJson()["exit"], 0);
  EXPECT_TRUE(Accepts(SharePort));

  // A reload (systemctl reload) keeps the listener and a connected peer, and keeps what was
  // stored meanwhile.
  ASSERT_EQ(Verb({"config", "name", "새 이름"}).Status, 0);
  const int idle = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<uint16_t>(SharePort));
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(idle, reinterpret_cast<sockaddr*>(&local), sizeof(local)), 0);
  EXPECT_TRUE(WaitFor([&] { return StatusJson().value("peers", 0) >= 1; }, 10s));
  EXPECT_TRUE(Agent.Signal(SIGHUP));
  EXPECT_TRUE(WaitFor([&] { return notify.Saw("RELOADING=1"); }, 10s)) << notify.Messages();
  EXPECT_TRUE(WaitFor(
      [&] { return ReadWholeFile(LogPath).find("settings read again") != std::string::npos; },
      10s));
  status = StatusJson();
  EXPECT_EQ(status["exit"], 0);
  EXPECT_GE(status.value("peers", 0), 1) << status.dump();
  char byte = 0;
  EXPECT_EQ(::recv(idle, &byte, 1, MSG_DONTWAIT), -1);  // still open, nothing said
  ::close(idle);
  EXPECT_EQ(Verb({"config", "name"}).Output, "새 이름\n");

  // Folder changes through the running agent, with the registry's rules.
  const TVerbResult paused = Verb({"folders", "set", "영화", "--paused"});
  EXPECT_EQ(paused.Status, 0) << paused.Output;
  EXPECT_NE(Verb({"folders"}).Output.find("paused"), std::string::npos);
  const TVerbResult unknown = Verb({"folders", "remove", "없음"});
  EXPECT_EQ(unknown.Status, 2);
  EXPECT_NE(unknown.Output.find("등록되지 않은 공유폴더입니다."), std::string::npos) << unknown.Output;

  ASSERT_TRUE(Agent.Signal(SIGTERM));
  const auto ended = Agent.WaitExit(10s);
  ASSERT_TRUE(ended);
  EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0);
  EXPECT_TRUE(notify.Saw("STOPPING=1")) << notify.Messages();
  EXPECT_EQ(Verb({"status"}).Status, 3);
  EXPECT_EQ(Verb({"share", "start"}).Status, 3);
  // The registry record the desktop program keeps.
  const std::string registry = ReadWholeFile(Config.Path() / "talvesso.conf");
  EXPECT_NE(registry.find("dir=" + Program.Path().string() + "/"), std::string::npos) << registry;
  EXPECT_NE(registry.find("server_ver="), std::string::npos) << registry;
}

TEST_F(TCommandLineEndToEnd, StoredSettingsWaitWhileTheDesktopProgramRuns) {
  // The desktop program holds the single-instance lock and no control socket answers.
  talvesso::platform::TSingleInstanceLock desktop(talvesso::platform::kInstanceMutexName);
  ASSERT_TRUE(desktop.Acquired());
  const TVerbResult result = Verb({"config", "name", "데모 서버"});
  EXPECT_EQ(result.Status, 3);
  EXPECT_NE(result.Output.find("close it first"), std::string::npos) << result.Output;
  EXPECT_FALSE(std::filesystem::exists(Program.Path() / "share.dat"));
}

}  // namespace
