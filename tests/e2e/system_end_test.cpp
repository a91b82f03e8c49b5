// The system ends the real program (SIGTERM, SIGINT): while sharing, the listener closes and the
// status-0 report reaches the backend, and the process is gone within 5 seconds even when the
// backend stalls; without sharing it ends at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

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

class TSystemEnd : public ::testing::Test {
 protected:
  void StartProgram(bool autoShare) {
    ASSERT_TRUE(Backend.Start(
        {"--member", "demo:demo1234:1001:100", "--slow-ms", std::to_string(kStallMs)}));
    ASSERT_TRUE(NetTest.Start());
    TProgramSeed seed;
    seed.BackendUrl = Backend.BaseUrl();
    seed.NetTestPort = NetTest.Port();
    seed.SharePort = SharePort;
    seed.AutoShare = autoShare;
    seed.Shares = {Program.WriteFile("shares/a.txt", "a\n").parent_path().string()};
    SeedProgramFolder(Program, seed);
    UseProgramSandbox(Program, Config, Runtime);
    ASSERT_TRUE(App.Start(BinPath("talvesso-server"), {}));
  }
  std::vector<std::string> StatusValues() const {
    std::vector<std::string> values;
    const json log = json::parse(Backend.Get("_log"), nullptr, false);
    if (!log.is_array()) return values;
    for (const json& entry : log)
      if (entry.value("path", "") == "/set_server_status.php")
        values.push_back(entry["query"].value("status", std::string("?")));
    return values;
  }
  bool LoggedIn() const { return Backend.Get("_log").find("/login_user.php") != std::string::npos; }
  // Sends `signal` and returns how long the process took to end, or nothing when it lives on.
  std::optional<std::chrono::milliseconds> EndWith(int signal) {
    const auto sent = std::chrono::steady_clock::now();
    EXPECT_TRUE(App.Signal(signal));
    const auto status = App.WaitExit(kEndLimit + 2s);
    if (!status) return std::nullopt;
    EXPECT_TRUE(WIFEXITED(*status)) << *status;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 sent);
  }

  TTempDir Program, Config, Runtime;
  TDevBackend Backend;
  TNetTestServer NetTest;
  TChildProcess App;
  const int SharePort = FreePort();
};

TEST_F(TSystemEnd, WhileSharingReportsStatusZeroAndEnds) {
  StartProgram(true);
  ASSERT_TRUE(WaitFor([&] { return StatusValues().size() == 1; }, 90s)) << Backend.Get("_log");
  ASSERT_TRUE(Accepts(SharePort));
  const auto took = EndWith(SIGTERM);
  ASSERT_TRUE(took) << "still running";
  EXPECT_LE(*took, kEndLimit);
  EXPECT_TRUE(WaitFor([&] { return StatusValues().size() == 2; }, 5s));
  EXPECT_EQ(StatusValues(), (std::vector<std::string>{"1", "0"}));
  EXPECT_FALSE(Accepts(SharePort));
}

TEST_F(TSystemEnd, WhileSharingEndsInTimeWhenTheBackendStalls) {
  StartProgram(true);
  ASSERT_TRUE(WaitFor([&] { return StatusValues().size() == 1; }, 90s)) << Backend.Get("_log");
  Backend.Get("_mode?mode=slow");
  const auto took = EndWith(SIGINT);
  ASSERT_TRUE(took) << "still running";
  EXPECT_LE(*took, kEndLimit);
  // The stalled backend logs the report once its delay is over.
  EXPECT_TRUE(WaitFor([&] { return StatusValues().size() == 2; },
                      std::chrono::milliseconds(kStallMs) + 5s));
  EXPECT_EQ(StatusValues(), (std::vector<std::string>{"1", "0"}));
}

TEST_F(TSystemEnd, WithoutSharingEndsAtOnce) {
  StartProgram(false);
  ASSERT_TRUE(WaitFor([&] { return LoggedIn(); }, 30s));
  const auto took = EndWith(SIGTERM);
  ASSERT_TRUE(took) << "still running";
  EXPECT_LE(*took, 1500ms);
  EXPECT_TRUE(StatusValues().empty());
}

}  // namespace
