// The share timers on a hand-driven loop: the share clock, points and heartbeat on their
// ticks, the hourly quiet refresh and what holds it back, and ticks that come while a request
// or a refresh is still out.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>

#include "app/share_timers.h"
#include "app/sharing_session.h"
#include "fake_loop.h"
#include "fake_services.h"
#include "store/server_config.h"

namespace talvesso::test {
namespace {

constexpr uint32_t kSecond = 1000;
constexpr uint32_t kMinute = 60 * kSecond;

class ShareTimersTest : public ::testing::Test {
 public:
  ShareTimersTest() {
    Settings.Update([](TServerConfig& c) {
      c.UserID = "demo";
      c.UserPNo = 7;
      c.UserPoint = 100;
    });
    Timers = MakeTimers();
  }

  std::unique_ptr<TShareTimers> MakeTimers() {
    return std::make_unique<TShareTimers>(TShareTimers::TServices{
        Clock, Executor, Settings, Session, Backend, Server, Refresh, View});
  }

  // Sharing has been on since now.
  void StartSharing() {
    Server.IsListening = true;
    Session.Started(Session.ShareStartTime(), Session.BoundPort());
    Session.Refreshed(Clock.NowMs());
    Timers->StartShareTimer();
  }

  TManualClock Clock;
  TManualExecutor Executor;
  TSettings Settings;
  TSharingSession Session;
  TRecordingBackend Backend;
  TFakeServer Server;
  TFakeRefresh Refresh;
  TRecordingTimersView View;
  std::unique_ptr<TShareTimers> Timers;
};

TEST_F(ShareTimersTest, ShareClockCountsOnAcrossStopsAndStarts) {
  StartSharing();
  Clock.Advance(3 * kSecond);
  Timers->StopShareTimer();
  Clock.Advance(5 * kSecond);
  Timers->StartShareTimer();
  Clock.Advance(kSecond);
  EXPECT_EQ(View.Clock, (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(Timers->ShareSeconds(), 4);
}

TEST_F(ShareTimersTest, PointsEveryFifteenTicksWhileTheClockGoesOn) {
  struct TCase {
    int32_t Answer;
    int32_t Expected;
    int Shown;
  };
  for (const TCase& c : {TCase{1234, 1234, 1}, TCase{0, 100, 0}, TCase{-1, 100, 0}}) {
    SCOPED_TRACE(c.Answer);
    Settings.Update([](TServerConfig& config) { config.UserPoint = 100; });
    View = {};
    Executor = {};
    Backend = {};
    Timers = MakeTimers();
    Backend.Points = c.Answer;
    StartSharing();

    Clock.Advance(14 * kSecond);
    EXPECT_TRUE(Executor.Blocking.empty());
    Clock.Advance(kSecond);
    ASSERT_EQ(Executor.Blocking.size(), 1u);  // the query is out
    // The clock ticks on while the backend has not answered.
    Clock.Advance(5 * kSecond);
    EXPECT_EQ(View.Clock.back(), 20);
    EXPECT_EQ(Settings.Snapshot().UserPoint, 100);

    Executor.Settle();
    EXPECT_EQ(Backend.Calls, (std::vector<std::string>{"points demo"}));
    EXPECT_EQ(Settings.Snapshot().UserPoint, c.Expected);
    EXPECT_EQ(View.PointsShown, c.Shown);
  }
}

TEST_F(ShareTimersTest, HeartbeatEveryMinuteOnlyWhileListening) {
  std::vector<int32_t> beats;
  Timers->OnHeartbeat = [&beats](int32_t bps) { beats.push_back(bps); };
  Server.Bps = 5000;
  StartSharing();
  EXPECT_EQ(Timers->SecondsSinceHeartbeat(), -1);
  Clock.Advance(kMinute);
  Executor.Settle();
  EXPECT_EQ(Timers->HeartbeatsSent(), 1u);
  EXPECT_EQ(Timers->SecondsSinceHeartbeat(), 0);
  EXPECT_EQ(Backend.Calls, (std::vector<std::string>{"points demo", "points demo", "points demo",
                                                     "points demo", "watchdog 7 5000"}));
  EXPECT_EQ(beats, (std::vector<int32_t>{5000}));

  Server.IsListening = false;  // the listener went, the timer still runs
  Backend.Calls.clear();
  Clock.Advance(kMinute);
  Executor.Settle();
  EXPECT_EQ(std::count(Backend.Calls.begin(), Backend.Calls.end(), "watchdog 7 5000"), 0);
  EXPECT_EQ(beats.size(), 1u);
  // The figures the agent's metrics read: still the one heartbeat, a minute ago.
  EXPECT_EQ(Timers->HeartbeatsSent(), 1u);
  EXPECT_EQ(Timers->SecondsSinceHeartbeat(), 60);
}

// Ticks the loop could not run still count: the share clock keeps to the clock, and the
// minute and the quarter it passed meanwhile each bring their call once.
TEST_F(ShareTimersTest, ALoopHeldUpCountsTheSecondsItMissed) {
  std::vector<int32_t> beats;
  Timers->OnHeartbeat = [&beats](int32_t bps) { beats.push_back(bps); };
  StartSharing();
  Clock.Advance(58 * kSecond);
  Clock.Stall(5 * kSecond + 300);  // the ticks of seconds 59 to 63 never ran
  EXPECT_EQ(View.Clock.back(), 63);
  Executor.Settle();
  EXPECT_EQ(beats.size(), 1u);
  EXPECT_EQ(std::count(Backend.Calls.begin(), Backend.Calls.end(), "points demo"), 4);

  Clock.Advance(3 * kSecond);  // back to one second a tick, the fraction kept
  EXPECT_EQ(std::vector<int32_t>(View.Clock.end() - 4, View.Clock.end()),
            (std::vector<int32_t>{63, 64, 65, 66}));
}

TEST_F(ShareTimersTest, LongListLosesItsFinishedRowsAtTheHeartbeat) {
  for (int rows : {kMaxListRows, kMaxListRows + 1}) {
    SCOPED_TRACE(rows);
    Server.Rows = rows;
    Server.FinishedRemoved = 0;
    View.RowsChanged = 0;
    StartSharing();
    Clock.Advance(kMinute);
    // The file server's rows go, and the list is told.
    EXPECT_EQ(Server.FinishedRemoved, rows > kMaxListRows ? 1 : 0);
    EXPECT_EQ(View.RowsChanged, rows > kMaxListRows ? 1 : 0);
    Timers->StopShareTimer();
  }
}

TEST_F(ShareTimersTest, HourlyRefreshComesAfterAWholeHour) {
  StartSharing();
  Clock.Advance(kHourlyRefreshMs - kSecond);
  EXPECT_EQ(Refresh.Runs, 0);
  Clock.Advance(kSecond);
  EXPECT_EQ(Refresh.Runs, 1);
}

TEST_F(ShareTimersTest, HourlyRefreshCountsOverTheTickWrapping) {
  Clock.Now = std::numeric_limits<uint32_t>::max() - 10 * kSecond;
  StartSharing();
  Clock.Advance(kHourlyRefreshMs);
  EXPECT_EQ(Refresh.Runs, 1);
}

TEST_F(ShareTimersTest, WhatHoldsTheHourlyRefreshBack) {
  struct TCase {
    const char* What;
    std::function<void(ShareTimersTest&)> Set;
  };
  const TCase cases[] = {
      {"sharing off", [](ShareTimersTest& t) { t.Session.Stopped(); }},
      {"the start/stop command runs", [](ShareTimersTest& t) { t.Session.CommandBegan(); }},
      {"a transfer runs", [](ShareTimersTest& t) { t.Server.Active = 1; }},
      {"a folder update runs", [](ShareTimersTest& t) { t.Refresh.Other = true; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    Session = {};
    Server = {};
    Refresh.Runs = 0;
    Refresh.Other = false;
    StartSharing();
    c.Set(*this);
    Clock.Advance(kHourlyRefreshMs + kMinute);
    EXPECT_EQ(Refresh.Runs, 0);
    Timers->StopShareTimer();
  }
}

TEST_F(ShareTimersTest, TicksDuringARefreshDoNotStartAnother) {
  StartSharing();
  Clock.Advance(kHourlyRefreshMs);
  ASSERT_EQ(Refresh.Runs, 1);
  const uint32_t refreshStarted = Clock.NowMs();
  // The refresh takes long (a big walk, a slow upload); the check timer keeps ticking.
  Clock.Advance(kHourlyRefreshMs + kMinute);
  EXPECT_EQ(Refresh.Runs, 1);
  EXPECT_TRUE(Timers->Refreshing());

  Refresh.Finish();
  EXPECT_FALSE(Timers->Refreshing());
  // The next hour counts from when the refresh began, so it is already due.
  EXPECT_EQ(Session.ShareStartTime(), refreshStarted);
  Clock.Advance(kSecond);
  EXPECT_EQ(Refresh.Runs, 2);
}

TEST_F(ShareTimersTest, AnswerAfterTheTimersWentIsDropped) {
  Backend.Points = 999;
  StartSharing();
  Clock.Advance(15 * kSecond);
  ASSERT_EQ(Executor.Blocking.size(), 1u);
  Timers.reset();
  Executor.Settle();
  EXPECT_EQ(View.PointsShown, 0);
  EXPECT_EQ(Settings.Snapshot().UserPoint, 100);
}

TEST_F(ShareTimersTest, StopAllStopsBothTimers) {
  StartSharing();
  Timers->StopAll();
  Clock.Advance(kHourlyRefreshMs + kMinute);
  EXPECT_TRUE(View.Clock.empty());
  EXPECT_EQ(Refresh.Runs, 0);
}

}  // namespace
}  // namespace talvesso::test
