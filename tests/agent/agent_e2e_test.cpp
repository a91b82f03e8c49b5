// The real talvesso-agent against the stand-in backend and test server, as a home server
// runs it: it takes the lock the desktop program takes, shares by itself from the stored
// settings, serves a peer, and ends cleanly on SIGTERM or SIGINT (status-0 report, port
// closed, exit 0 within 5 s, also when the backend stalls); its log has the notice lines. A
// program folder it cannot use ends it with a status the service manager sees.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/single_instance.h"
#include "diagnostics/nettestd_fixture.h"
#include "e2e/program_seed.h"
#include "support/child_process.h"
#include "support/dev_backend.h"
#include "support/loopback.h"
#include "support/temp_dir.h"

using namespace std::chrono_literals;
using nlohmann::json;
using namespace talvesso::test;

namespace {

constexpr auto kEndLimit = 5s;
constexpr int kStallMs = 8000;  // longer than the end limit
// The agent's exit statuses (agent/agent_program.h).
constexpr int kExitAnotherCopy = 3;
constexpr int kExitDatabase = 4;
constexpr int kExitSharingNotStarted = 5;
constexpr int kExitLoginRefused = 6;

std::string Pattern(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed) % 251);
  return bytes;
}

class TAgentEndToEnd : public ::testing::Test {
 protected:
  // A sanitizer build reports into the agent's log, also where the agent ends by its deadline
  // (which skips the report at exit).
  void TearDown() override {
    Agent.Stop();
    const std::string log = LogText();
    EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
    EXPECT_EQ(log.find("runtime error:"), std::string::npos) << log;
  }
  // The agent with its stderr appended to `log` (the shell execs it: same process).
  static bool StartAgent(TChildProcess& agent, const std::string& log,
                         const std::vector<std::string>& args = {}) {
    std::vector<std::string> all{"-c", "exec \"$0\" \"$@\" 2>>'" + log + "'",
                                 BinPath("talvesso-agent")};
    all.insert(all.end(), args.begin(), args.end());
    return agent.Start("/bin/sh", all);
  }
  void Seed(bool autoShare = true) {
    TProgramSeed seed;
    seed.BackendUrl = Backend.BaseUrl();
    seed.NetTestPort = NetTest.Port();
    seed.SharePort = SharePort;
    seed.AutoShare = autoShare;
    seed.Shares = {(Program.Path() / "shares").string()};
    SeedProgramFolder(Program, seed);
    UseProgramSandbox(Program, Config, Runtime);
  }
  std::string LogText() const { return ReadWholeFile(LogPath); }
  std::vector<json> Requests(const std::string& path) const {
    std::vector<json> found;
    const json log = json::parse(Backend.Get("_log"), nullptr, false);
    if (!log.is_array()) return found;
    for (const json& entry : log)
      if (entry.value("path", "") == path) found.push_back(entry);
    return found;
  }
  std::vector<std::string> StatusValues() const {
    std::vector<std::string> values;
    for (const json& entry : Requests("/set_server_status.php"))
      values.push_back(entry["query"].value("status", std::string("?")));
    return values;
  }
  // Sends `signal`; how long the agent took to end with status 0, or nothing.
  std::optional<std::chrono::milliseconds> EndWith(int signal) {
    const auto sent = std::chrono::steady_clock::now();
    EXPECT_TRUE(Agent.Signal(signal));
    const auto status = Agent.WaitExit(kEndLimit + 2s);
    if (!status) return std::nullopt;
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << "\n" << LogText();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 sent);
  }
  // Runs the agent to its end; its exit status (-1 when it was still running after `limit`).
  int RunToEnd(std::chrono::seconds limit = 30s) {
    if (!StartAgent(Agent, LogPath)) return -1;
    const auto status = Agent.WaitExit(limit);
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  }

  TTempDir Program, Config, Runtime, Other, Downloads;
  const std::string LogPath = (Other.Path() / "agent.log").string();
  TDevBackend Backend;
  TNetTestServer NetTest;
  TChildProcess Agent;
  const int SharePort = FreePort();
};

TEST_F(TAgentEndToEnd, SharesByItselfServesAPeerAndEndsOnSigterm) {
  // A newer build is out: told in the log, never fetched.
  ASSERT_TRUE(Backend.Start({"--member", "demo:demo1234:1001:25000", "--member",
                             "peer:peerpw:2002:500", "--cost", "16,2", "--newest-build", "171"}));
  ASSERT_TRUE(NetTest.Start());
  const std::string bytes = Pattern(2 * 1024 * 1024 + 777, 5);
  const auto file = Program.WriteFile("shares/big.bin", bytes);
  Seed();
  // --folder names the program folder; the environment's folder stays untouched.
  setenv("TALVESSO_PROGRAM_FOLDER", (Other.Path() / "unused").c_str(), 1);
  ASSERT_TRUE(StartAgent(Agent, LogPath, {"--folder", Program.Path().string()}));

  ASSERT_TRUE(WaitFor([&] { return !StatusValues().empty(); }, 90s))
      << Backend.Get("_log") << LogText();
  EXPECT_EQ(StatusValues(), std::vector<std::string>{"1"});
  EXPECT_EQ(Requests("/login_user.php").size(), 1u);
  ASSERT_EQ(Requests("/save_share_files.php").size(), 1u);
  EXPECT_EQ(Requests("/get_cost.php").size(), 1u);
  EXPECT_EQ(Requests("/get_server_ver.php").size(), 1u);
  EXPECT_TRUE(Requests("/server_setup171.zip").empty());
  const json status = Requests("/set_server_status.php")[0];
  EXPECT_EQ(status["query"].value("port", ""), std::to_string(SharePort));
  EXPECT_EQ(status["query"].value("user_pno", ""), "1001");
  EXPECT_TRUE(Accepts(SharePort));
  EXPECT_FALSE(std::filesystem::exists(Other.Path() / "unused" / "share.dat"));

  // A second copy, agent or desktop program (it takes the same lock), is refused meanwhile.
  {
    TChildProcess second;
    const std::string secondLog = (Other.Path() / "second.log").string();
    ASSERT_TRUE(StartAgent(second, secondLog, {"--folder", Program.Path().string()}));
    const auto ended = second.WaitExit(20s);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == kExitAnotherCopy) << *ended;
    EXPECT_NE(ReadWholeFile(secondLog).find("another copy of the program runs"),
              std::string::npos);
    EXPECT_FALSE(talvesso::platform::TSingleInstanceLock(talvesso::platform::kInstanceMutexName).Acquired());
  }
#ifdef TALVESSO_TEST_DESKTOP
  // The real desktop program (offscreen) tells the member that one copy runs and starts
  // nothing; its box would wait for a click, so the test ends it.
  {
    const std::string messages = (Other.Path() / "desktop_messages.txt").string();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("TALVESSO_MESSAGE_LOG", messages.c_str(), 1);
    TChildProcess desktop;
    ASSERT_TRUE(desktop.Start(BinPath("talvesso-server"), {}));
    EXPECT_TRUE(WaitFor(
        [&] {
          return ReadWholeFile(messages).find("서버 프로그램은 한개만 실행할 수 있습니다!") !=
                 std::string::npos;
        },
        30s))
        << ReadWholeFile(messages);
    desktop.Stop();
    unsetenv("TALVESSO_MESSAGE_LOG");
    EXPECT_EQ(Requests("/login_user.php").size(), 1u);
  }
#endif

  // A peer downloads a file byte for byte; the backend hears the start and the volume.
  TChildProcess peer;
  const std::string out = (Downloads.Path() / "big.bin").string();
  ASSERT_TRUE(peer.Start(BinPath("peerget"), {"--port", std::to_string(SharePort), "--id", "peer",
                                              "--uid", "uid-agent", "--path", file.string(),
                                              "--out", out}));
  std::vector<std::string> lines;
  for (std::string line = peer.ReadLine(60s); !line.empty(); line = peer.ReadLine(60s)) {
    lines.push_back(line);
    if (line.rfind("summary", 0) == 0) break;
  }
  ASSERT_NE(::testing::PrintToString(lines).find("complete"), std::string::npos)
      << ::testing::PrintToString(lines);
  EXPECT_EQ(ReadWholeFile(out), bytes);
  ASSERT_TRUE(WaitFor([&] { return Requests("/set_cost.php").size() == 1; }, 20s));
  ASSERT_EQ(Requests("/set_down_start.php").size(), 1u);
  EXPECT_EQ(Requests("/set_down_start.php")[0]["query"].value("uid", ""), "uid-agent");
  const json cost = Requests("/set_cost.php")[0];
  EXPECT_EQ(cost["form"].value("uid", ""), "uid-agent");
  EXPECT_EQ(cost["form"].value("packet_cnt", ""), "2");  // whole MiB sent
  EXPECT_EQ(cost["form"].value("server_id", ""), "demo");

  const auto took = EndWith(SIGTERM);
  ASSERT_TRUE(took) << "still running\n" << LogText();
  EXPECT_LE(*took, kEndLimit);
  EXPECT_TRUE(WaitFor([&] { return StatusValues().size() == 2; }, 5s));
  EXPECT_EQ(StatusValues(), (std::vector<std::string>{"1", "0"}));
  EXPECT_FALSE(Accepts(SharePort));
  // The lock went with the agent.
  EXPECT_TRUE(talvesso::platform::TSingleInstanceLock(talvesso::platform::kInstanceMutexName).Acquired());

  // The log: one line per notice, the start of sharing among them, and the end.
  const std::string log = LogText();
  EXPECT_NE(log.find("\nnotice [서버시작] | 서버가 정상적으로 시작 되었습니다!\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("program folder " + Program.Folder()), std::string::npos) << log;
  EXPECT_NE(log.find("\na newer build is out: 171 (this is 170); the agent does not install it\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("\nlogged in as demo\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\nsignal SIGTERM: sharing ends\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\nended\n"), std::string::npos) << log;
}

TEST_F(TAgentEndToEnd, EndsInTimeWhenTheBackendStalls) {
  ASSERT_TRUE(Backend.Start(
      {"--member", "demo:demo1234:1001:100", "--slow-ms", std::to_string(kStallMs)}));
  ASSERT_TRUE(NetTest.Start());
  Program.WriteFile("shares/a.txt", "a\n");
  Seed();
  ASSERT_TRUE(StartAgent(Agent, LogPath));
  ASSERT_TRUE(WaitFor([&] { return StatusValues().size() == 1; }, 90s))
      << Backend.Get("_log") << LogText();
  Backend.Get("_mode?mode=slow");
  const auto took = EndWith(SIGINT);
  ASSERT_TRUE(took) << "still running\n" << LogText();
  EXPECT_LE(*took, kEndLimit);
  EXPECT_FALSE(Accepts(SharePort));
  // The stalled backend logs the report once its delay is over.
  EXPECT_TRUE(WaitFor([&] { return StatusValues().size() == 2; },
                      std::chrono::milliseconds(kStallMs) + 5s));
  EXPECT_EQ(StatusValues(), (std::vector<std::string>{"1", "0"}));
}

// A signal while the start is still under way (the test server never answers the check):
// nothing is reported as shared, and the agent is gone within the limit all the same.
TEST_F(TAgentEndToEnd, SignalDuringTheStartEndsInTime) {
  ASSERT_TRUE(Backend.Start({"--member", "demo:demo1234:1001:100"}));
  ASSERT_TRUE(NetTest.Start({"--mode", "silent"}));
  Program.WriteFile("shares/a.txt", "a\n");
  Seed();
  ASSERT_TRUE(StartAgent(Agent, LogPath));
  ASSERT_TRUE(WaitFor([&] { return LogText().find("\nlogged in as demo\n") != std::string::npos; },
                      30s))
      << LogText();
  const auto took = EndWith(SIGTERM);
  ASSERT_TRUE(took) << "still running\n" << LogText();
  EXPECT_LE(*took, kEndLimit);
  EXPECT_TRUE(StatusValues().empty());
  EXPECT_FALSE(Accepts(SharePort));
}

// The desktop program holds the lock (the same lock file, the same name): the agent refuses.
TEST_F(TAgentEndToEnd, RefusesWhileTheDesktopProgramRuns) {
  ASSERT_TRUE(Backend.Start({"--member", "demo:demo1234:1001:100"}));
  Seed();
  talvesso::platform::TSingleInstanceLock desktop(talvesso::platform::kInstanceMutexName);
  ASSERT_TRUE(desktop.Acquired());
  EXPECT_EQ(RunToEnd(), kExitAnotherCopy);
  EXPECT_NE(LogText().find("another copy of the program runs (" + desktop.LockPath() + ")"),
            std::string::npos)
      << LogText();
  EXPECT_TRUE(Requests("/login_user.php").empty());
}

TEST_F(TAgentEndToEnd, UnusableSettingsEndItWithAClearLine) {
  const struct {
    const char* Name;
    std::string Content;
  } kCases[] = {
      {"empty", ""},
      {"not a database", std::string(4096, 'x')},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Name);
    TTempDir program;
    program.WriteFile("share.dat", c.Content);
    UseProgramSandbox(program, Config, Runtime);
    std::filesystem::remove(LogPath);
    EXPECT_EQ(RunToEnd(), kExitDatabase);
    const std::string log = LogText();
    EXPECT_NE(log.find(program.Folder() + "share.dat holds no usable settings ("),
              std::string::npos)
        << log;
    EXPECT_EQ(ReadWholeFile(program.Path() / "share.dat"), c.Content);  // left as it was
  }
}

// Automatic sharing was set and the start was refused (here: no test server answers): the
// agent ends with a status, so that the service manager starts it again later.
TEST_F(TAgentEndToEnd, EndsWithAStatusWhenSharingDoesNotStart) {
  ASSERT_TRUE(Backend.Start({"--member", "demo:demo1234:1001:100"}));
  Program.WriteFile("shares/a.txt", "a\n");
  TProgramSeed seed;
  seed.BackendUrl = Backend.BaseUrl();
  seed.NetTestPort = FreePort();  // nobody listens there
  seed.SharePort = SharePort;
  seed.Shares = {(Program.Path() / "shares").string()};
  SeedProgramFolder(Program, seed);
  UseProgramSandbox(Program, Config, Runtime);
  EXPECT_EQ(RunToEnd(90s), kExitSharingNotStarted) << LogText();
  EXPECT_EQ(Requests("/login_user.php").size(), 1u);
  EXPECT_TRUE(StatusValues().empty());
  EXPECT_FALSE(Accepts(SharePort));
  EXPECT_NE(LogText().find("\nsharing did not start by itself\n"), std::string::npos)
      << LogText();
}

// The backend refuses the stored password: the agent ends with its own status (the service
// manager does not start it again to send the same refused login every 30 s).
TEST_F(TAgentEndToEnd, ARefusedStoredLoginEndsWithItsStatus) {
  ASSERT_TRUE(Backend.Start({"--member", "demo:demo1234:1001:100"}));
  ASSERT_TRUE(NetTest.Start());
  Program.WriteFile("shares/a.txt", "a\n");
  TProgramSeed seed;
  seed.BackendUrl = Backend.BaseUrl();
  seed.NetTestPort = NetTest.Port();
  seed.SharePort = SharePort;
  seed.Password = "changed-since";
  seed.Shares = {(Program.Path() / "shares").string()};
  SeedProgramFolder(Program, seed);
  UseProgramSandbox(Program, Config, Runtime);
  EXPECT_EQ(RunToEnd(60s), kExitLoginRefused) << LogText();
  EXPECT_EQ(Requests("/login_user.php").size(), 1u);
  EXPECT_TRUE(StatusValues().empty());
  EXPECT_NE(LogText().find("the stored ID or password was refused"), std::string::npos)
      << LogText();
}

}  // namespace
