// The end for the system on a hand-driven loop: at once when not listening; otherwise the
// listener stops, the status-0 report and the router's closing go out on workers, and the end
// comes when both are done or when the grace time has passed on the clock, once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/share_timers.h"
#include "app/sharing_end.h"
#include "app/sharing_session.h"
#include "fake_loop.h"
#include "fake_services.h"
#include "store/server_config.h"

namespace talvesso::test {
namespace {

class SharingEndTest : public ::testing::Test {
 public:
  SharingEndTest() {
    Settings.Update([](TServerConfig& c) {
      c.UserPNo = 7;
      c.Port = 9011;
    });
    Backend.Log = &Log;
    Server.IsListening = true;
    Session.Started(Session.ShareStartTime(), 9011);  // started on the stored port
    Timers.StartShareTimer();
  }

  void End() {
    End_.EndForSystem([this] {
      ++Ended;
      Log.push_back("ended");
    });
  }

  TManualClock Clock;
  TManualExecutor Executor;
  std::vector<std::string> Log;
  TSettings Settings;
  TSharingSession Session;
  TRecordingBackend Backend;
  TFakeServer Server;
  TFakeRefresh Refresh;
  TRecordingTimersView TimersView;
  TShareTimers Timers{{Clock, Executor, Settings, Session, Backend, Server, Refresh, TimersView}};
  TLogPortMap Router{Log};
  TSharingEnd End_{{Clock, Executor, Settings, Session, Backend, Server, Timers, &Router}};
  int Ended = 0;
};

TEST_F(SharingEndTest, NotListeningEndsAtOnce) {
  Server.IsListening = false;
  End();
  EXPECT_EQ(Log, std::vector<std::string>{"ended"});
  EXPECT_TRUE(Executor.Blocking.empty());
  EXPECT_FALSE(Timers.ShareTimer().Active());
  EXPECT_FALSE(Timers.CheckTimer().Active());
}

// A start still under way may have forwarded the port: the forwarding goes, nothing is
// reported (the backend never heard of this start), and a router that hangs is not waited for.
TEST_F(SharingEndTest, StartUnderWayClosesTheForwarding) {
  for (bool routerAnswers : {true, false}) {
    SCOPED_TRACE(routerAnswers);
    Log.clear();
    Ended = 0;
    Executor = {};
    Server.IsListening = false;
    Session.CommandBegan();
    TSharingEnd end{{Clock, Executor, Settings, Session, Backend, Server, Timers, &Router}};
    end.EndForSystem([this] {
      ++Ended;
      Log.push_back("ended");
    });
    EXPECT_EQ(Ended, 0);
    ASSERT_EQ(Executor.Blocking.size(), 1u);
    if (routerAnswers) {
      Executor.FinishOldestWork();
      Executor.RunPosted();
      EXPECT_EQ(Log, (std::vector<std::string>{"router close", "ended"}));
    } else {
      Clock.Advance(kStatusReportGraceMs);
      EXPECT_EQ(Log, std::vector<std::string>{"ended"});
    }
    EXPECT_EQ(Ended, 1);
  }
}

TEST_F(SharingEndTest, ListeningEndsWhenTheReportIsAnswered) {
  // A port stored while sharing does not change what the report names: the bound one.
  Settings.Update([](TServerConfig& c) { c.Port = 9999; });
  End();
  EXPECT_FALSE(Server.IsListening);
  EXPECT_FALSE(Session.ShareStarted());
  EXPECT_FALSE(Timers.ShareTimer().Active());
  EXPECT_FALSE(Timers.CheckTimer().Active());
  // Nothing blocks the loop: both go out on workers.
  EXPECT_TRUE(Log.empty());
  ASSERT_EQ(Executor.Blocking.size(), 2u);

  Executor.FinishOldestWork();
  Executor.RunPosted();
  EXPECT_EQ(Log, std::vector<std::string>{"status 0 7 9011"});
  Executor.FinishOldestWork();
  Executor.RunPosted();
  EXPECT_EQ(Log, (std::vector<std::string>{"status 0 7 9011", "router close", "ended"}));

  // The grace time passing later ends nothing a second time, nor does a second request.
  Clock.Advance(10 * kStatusReportGraceMs);
  End();
  Executor.Settle();
  EXPECT_EQ(Ended, 1);
  EXPECT_EQ(Backend.Calls.size(), 1u);
}

TEST_F(SharingEndTest, AStalledBackendEndsAtTheGraceTime) {
  End();
  Executor.FinishOldestWork();  // the report is out; the router's answer is too
  Executor.FinishOldestWork();
  // ...but the loop has not heard back (a stalled request looks the same from here).
  Executor.Posted.clear();
  Clock.Advance(kStatusReportGraceMs - 1);
  EXPECT_EQ(Ended, 0);
  Clock.Advance(1);
  EXPECT_EQ(Ended, 1);
  Clock.Advance(10 * kStatusReportGraceMs);
  EXPECT_EQ(Ended, 1);
}

TEST_F(SharingEndTest, AnAnswerAfterTheGraceTimeEndsNothingAgain) {
  End();
  Clock.Advance(kStatusReportGraceMs);
  EXPECT_EQ(Ended, 1);
  Executor.Settle();
  EXPECT_EQ(Ended, 1);
  EXPECT_EQ(Log, (std::vector<std::string>{"ended", "status 0 7 9011", "router close"}));
}

}  // namespace
}  // namespace talvesso::test
