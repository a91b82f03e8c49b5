// The one-shot start-up on a fake clock: the delay and the single run, the update check's
// outcomes, the automatic login and sharing with their notices, and what happens when the
// window goes while the version query is out.
#include "app/startup_flow.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/account_flow.h"
#include "app/sharing_session.h"
#include "common/app_constants.h"
#include "fake_account.h"
#include "fake_loop.h"
#include "fake_services.h"
#include "store/server_config.h"

namespace talvesso::test {
namespace {

using TLog = std::vector<std::string>;

// Fixture that wires a start-up flow to fakes which all write into one log, so each test can check
// the whole order of requests, views, notices and endings; the stored account is demo/pw and the
// backend's login succeeds unless a test turns it off.
class StartupFlowTest : public ::testing::Test {
 public:
  StartupFlowTest() {
    Backend.Log = &Log;
    Backend.Login.Empty = false;
    Backend.Login.Ok = true;
    Settings.Update([](TServerConfig& c) {
      c.UserID = "demo";
      c.UserPass = "pw";
    });
  }

  // Builds a fresh flow and arms it. When shareWired is false, Share stays null, which shows the
  // flow with no sharing command behind it.
  void Make(bool installed = false, bool shareWired = true) {
    TStartupFlow::TServices services{.Clock = Clock,
                                     .Executor = Executor,
                                     .Prompts = Prompts,
                                     .Settings = Settings,
                                     .Backend = Backend,
                                     .Account = Account,
                                     .SelfUpdate = SelfUpdate,
                                     .Installed = installed,
                                     .Share = nullptr,
                                     .EndProgram = [this] { Log.push_back("end program"); }};
    if (shareWired) {
      // The callback is kept rather than called, so the start-up stays unfinished until a test
      // calls ShareFinished itself.
      services.Share = [this](std::function<void()> finished) {
        Log.push_back("share");
        ShareFinished = std::move(finished);
      };
    }
    Startup = std::make_unique<TStartupFlow>(std::move(services));
    // Each ending counts once and logs "finished", which lets tests tell an ended start-up from
    // one still waiting.
    Startup->OnFinished = [this] {
      ++Finished;
      Log.push_back("finished");
    };
    Startup->Arm();
  }
  void SetAuto(int autoLogin, int autoShare) {
    Settings.Update([&](TServerConfig& c) {
      c.AutoLogin = autoLogin;
      c.AutoShare = autoShare;
    });
  }
  // The first tick and the version query's answer.
  void RunToVersion(int32_t newest) {
    // Newest is the build the version query answers with; in the case table, 0 stands for no
    // usable answer.
    Backend.Newest = newest;
    // Advancing by exactly the delay fires the first tick; Settle then runs the query on its
    // worker and delivers the posted answer.
    Clock.Advance(kStartDelayMs);
    Executor.Settle();
  }

  TLog Log;
  TManualClock Clock;
  TManualExecutor Executor;
  TLogPrompts Prompts{Log};
  TSettings Settings;
  TMemorySettingsRow Row;
  TSharingSession Session;
  TRecordingBackend Backend;
  TScriptedLoginDialog Dialog{Log};
  TRecordingAccountView View{Log};
  // The account flow shares the executor, prompts, settings, session and backend with the
  // start-up, so an automatic login and a member's press go through the same backend calls and the
  // same log.
  TAccountFlow Account{
      {Executor, Prompts, Settings, Row, Session, Backend, Dialog, View, [] { return false; }}};
  TFakeSelfUpdate SelfUpdate;
  std::function<void()> ShareFinished;
  std::unique_ptr<TStartupFlow> Startup;
  int Finished = 0;
};

TEST_F(StartupFlowTest, TheFirstTickComesAfterTheDelayAndTheSequenceRunsOnce) {
  Make();
  // One millisecond short of the delay, nothing has gone out yet.
  Clock.Advance(kStartDelayMs - 1);
  EXPECT_TRUE(Executor.Blocking.empty());
  Clock.Advance(1);
  ASSERT_EQ(Executor.Blocking.size(), 1u);  // the version query, on a worker
  // Once the timer has fired it is inactive, so the tick runs a single time.
  EXPECT_FALSE(Startup->StartTimer().Active());
  Executor.Settle();
  EXPECT_EQ(Finished, 1);

  // Arming again after the run starts nothing: after ten more delays, Calls still holds the one
  // "version".
  Startup->Arm();  // nothing arms it again
  Clock.Advance(10 * kStartDelayMs);
  Executor.Settle();
  EXPECT_EQ(Backend.Calls, (TLog{"version"}));
  EXPECT_EQ(Finished, 1);
}

TEST_F(StartupFlowTest, TheNewestBuildDecidesWhetherTheUpdateIsOffered) {
  struct TCase {
    int32_t Newest;
    bool Installed;
    std::vector<int32_t> Offers;
    TLog Notices;
  };
  // Only a strictly newer build is offered. For an installed program it is told instead; that
  // notice names Build No. 171, which is kBuildNumber + 1, so the case holds only while
  // kBuildNumber is 170.
  const TCase cases[] = {
      {0, false, {}, {}},  // no usable answer
      {kBuildNumber - 1, false, {}, {}},
      {kBuildNumber, false, {}, {}},  // equal is not newer
      {kBuildNumber + 1, false, {kBuildNumber + 1}, {}},
      {kBuildNumber + 1,
       true,
       {},
       {"notice 안 내 | 새로운 버전(Build No. 171)이 나왔습니다. | "
        "패키지 관리자로 업데이트해 주십시요."}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Newest) + (c.Installed ? " installed" : ""));
    // Each case resets the update fake, the log and the count, so offers and notices from an
    // earlier case do not carry over.
    SelfUpdate = TFakeSelfUpdate();
    Log.clear();
    Finished = 0;
    Make(c.Installed);
    RunToVersion(c.Newest);
    EXPECT_EQ(SelfUpdate.Offers, c.Offers);
    TLog notices;
    for (const auto& line : Log)
      if (line.rfind("notice", 0) == 0) notices.push_back(line);
    EXPECT_EQ(notices, c.Notices);
    // Without an offer out, the start-up has ended.
    EXPECT_EQ(Finished, c.Offers.empty() ? 1 : 0);
  }
}

TEST_F(StartupFlowTest, AStartedInstallerEndsTheProgramBeforeAnyLogin) {
  SetAuto(1, 1);
  Make();
  RunToVersion(kBuildNumber + 1);
  ASSERT_EQ(SelfUpdate.Offers, (std::vector<int32_t>{kBuildNumber + 1}));
  // A started installer logs "end program" and then "finished", with no login even though
  // automatic login is on.
  SelfUpdate.Finish(true);
  Executor.Settle();
  EXPECT_EQ(Log, (TLog{"version", "end program", "finished"}));
  EXPECT_FALSE(Account.LoggedIn());
}

TEST_F(StartupFlowTest, AFailedUpdateGoesOnWithTheAutomaticLogin) {
  SetAuto(1, 0);
  Make();
  RunToVersion(kBuildNumber + 1);
  // No login goes out while the update is pending.
  EXPECT_TRUE(Executor.Blocking.empty());  // no login before the update has ended
  SelfUpdate.Finish(false);
  Executor.Settle();
  EXPECT_TRUE(Account.LoggedIn());
  EXPECT_EQ(Log, (TLog{"version", "login demo pw", "view session", "view share panel reload",
                       "notice 안 내 | 자동 로그인 되었습니다!", "finished"}));
}

TEST_F(StartupFlowTest, AutomaticLoginAndSharingEndWhenTheSharingCommandHas) {
  SetAuto(1, 1);
  Make();
  // An equal build number is not newer, so the flow goes straight on to login and sharing.
  RunToVersion(kBuildNumber);
  EXPECT_TRUE(Account.LoggedIn());
  EXPECT_EQ(Log, (TLog{"version", "login demo pw", "view session", "view share panel reload",
                       "share"}));  // and no automatic-login notice
  EXPECT_EQ(Finished, 0);
  ASSERT_TRUE(ShareFinished);
  ShareFinished();
  EXPECT_EQ(Finished, 1);
}

TEST_F(StartupFlowTest, AutomaticSharingWithoutASharingCommandOnlyLogsIn) {
  SetAuto(1, 1);
  // With no Share wired, AutoShare is ignored and the start-up finishes right after the login.
  Make(false, false);
  RunToVersion(0);
  EXPECT_TRUE(Account.LoggedIn());
  EXPECT_EQ(Log, (TLog{"version", "login demo pw", "view session", "view share panel reload",
                       "finished"}));
}

TEST_F(StartupFlowTest, AFailedAutomaticLoginIsToldAfterTheLoginsOwnNotice) {
  SetAuto(1, 1);
  // On a refused login, the account flow's own notice comes first and the start-up's error notice
  // follows it.
  Backend.Login.Ok = false;
  Make();
  RunToVersion(0);
  EXPECT_FALSE(Account.LoggedIn());
  EXPECT_EQ(Log, (TLog{"version", "login demo pw",
                       "notice 안 내 | 아이디 또는 패스워드를 확인해 주십시요!",
                       "notice 에 러 | 자동 로그인에 실패 하였습니다. | "
                       "ID와 패스워드를 확인해주십시요!",
                       "finished"}));
}

TEST_F(StartupFlowTest, WithoutAutomaticLoginNothingElseHappens) {
  SetAuto(0, 1);
  Make();
  RunToVersion(0);
  // With AutoLogin off, AutoShare has no effect.
  EXPECT_EQ(Log, (TLog{"version", "finished"}));
}

TEST_F(StartupFlowTest, TheMembersLoginStillOutWhenTheVersionComesIsJoined) {
  SetAuto(1, 0);
  // Row.Stored holds what the login button reads back, so PressLogin proposes demo/pw.
  Row.Stored = Settings.Snapshot();  // what the login button reads back
  Make();
  Clock.Advance(kStartDelayMs);  // the version query is out
  Account.PressLogin();
  Dialog.Answer(kLoginNoSave, "demo", "pw");  // and the member's login request
  // Two jobs are out: the version query and the member's login.
  ASSERT_EQ(Executor.Blocking.size(), 2u);
  Executor.Settle();
  // One login request: the automatic login ended with the member's.
  EXPECT_EQ(Backend.Calls, (TLog{"version", "login demo pw"}));
  EXPECT_TRUE(Account.LoggedIn());
  EXPECT_EQ(Finished, 1);
}

TEST_F(StartupFlowTest, AWindowThatWentWhileTheQueryWasOutEndsNothing) {
  SetAuto(1, 1);
  Make();
  Clock.Advance(kStartDelayMs);
  // The flow is destroyed while its query is still on a worker. Settling afterwards delivers the
  // answer, and nothing follows it.
  Startup.reset();
  Executor.Settle();
  EXPECT_EQ(Log, (TLog{"version"}));
  EXPECT_FALSE(Account.LoggedIn());
  EXPECT_EQ(Finished, 0);
}

TEST_F(StartupFlowTest, ADisarmedStartupNeverRuns) {
  Make();
  // Disarming before the delay means the tick never fires.
  Startup->Disarm();
  Clock.Advance(10 * kStartDelayMs);
  EXPECT_TRUE(Executor.Blocking.empty());
}

}  // namespace
}  // namespace talvesso::test
