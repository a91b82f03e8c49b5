// A press of start reads the settings once: the router's forwarding, the network check, the
// listener and both status reports use the port that was bound, whatever the member changes
// in the settings while the start runs or while sharing. The change is kept and applies at the
// next start.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/share_timers.h"
#include "app/sharing_command.h"
#include "app/sharing_session.h"
#include "fake_loop.h"
#include "fake_services.h"
#include "store/server_config.h"

namespace talvesso::test {
namespace {

class SharingPortTest : public ::testing::Test {
 public:
  SharingPortTest() {
    Settings.Update([](TServerConfig& c) {
      c.UserPNo = 7;
      c.Name = "데모";
      c.Port = 4100;
      c.MaxConn = 5;
    });
    Backend.Log = &Log;
    Check.Outcome.Finished = true;
    Check.Answers.SpeedRounds = 5;
    Check.Answers.SpeedTarget = 3;
    Check.Answers.PortTestResult = -1;
    Check.Answers.PublicReachable = true;
    Command = std::make_unique<TSharingCommand>(TSharingCommand::TServices{
        Clock, Executor, Prompts, Settings, Session, Backend, Server, Check, Updates, Timers, View,
        [] { return std::vector<std::string>{"/srv/a"}; }, &Router});
  }

  // The member stores another port, as the settings editor does.
  void ChangePort(int32_t port) {
    Settings.Update([port](TServerConfig& c) { c.Port = port; });
  }

  // Presses start and changes the port while the check is out and again while the folder
  // update runs; the start then completes.
  void StartWhileThePortChanges() {
    Command->PressStartStop();
    ChangePort(4200);  // the check is still out
    Executor.Settle();
    ASSERT_EQ(Updates.Updates, 1);
    ChangePort(4300);  // the folder update runs
    Updates.FinishUpdate(TUpdateResult::Accepted);
    Executor.Settle();
    ASSERT_TRUE(Server.IsListening);
  }

  void Stop() {
    Prompts.Answers.push_back(true);
    Command->PressStartStop();
    Prompts.CloseAll();
    Executor.Settle();
    ASSERT_FALSE(Server.IsListening);
  }

  // The log lines that name a port.
  std::vector<std::string> PortLines() const {
    std::vector<std::string> lines;
    for (const std::string& line : Log) {
      if (line.rfind("router open", 0) == 0 || line.rfind("status", 0) == 0) lines.push_back(line);
    }
    return lines;
  }

  std::vector<std::string> Log;
  TManualClock Clock;
  TManualExecutor Executor;
  TLogPrompts Prompts{Log};
  TSettings Settings;
  TSharingSession Session;
  TRecordingBackend Backend;
  TFakeServer Server;
  TFakeCheck Check;
  TFakeRefresh Updates;
  TLogPortMap Router{Log};
  TRecordingTimersView TimersView;
  TShareTimers Timers{{Clock, Executor, Settings, Session, Backend, Server, Updates, TimersView}};
  TRecordingCommandView View{Log};
  std::unique_ptr<TSharingCommand> Command;
};

TEST_F(SharingPortTest, APortChangedDuringTheStartWaitsForTheNextStart) {
  StartWhileThePortChanges();
  EXPECT_EQ(Check.PortText, "4100");
  EXPECT_EQ(Server.ListenPort, 4100);
  EXPECT_EQ(Session.BoundPort(), 4100);

  ChangePort(4400);  // while sharing
  Stop();
  EXPECT_EQ(PortLines(), (std::vector<std::string>{"router open 4100", "status 1 7 4100 데모",
                                                   "status 0 7 4100"}));
  // The member's change is kept, and the next start uses it.
  EXPECT_EQ(Settings.Snapshot().Port, 4400);
  Log.clear();
  Command->PressStartStop();
  Executor.Settle();
  EXPECT_EQ(Check.PortText, "4400");
  Updates.FinishUpdate(TUpdateResult::Accepted);
  Executor.Settle();
  EXPECT_EQ(Server.ListenPort, 4400);
  EXPECT_EQ(PortLines(), (std::vector<std::string>{"router open 4400", "status 1 7 4400 데모"}));
}

TEST_F(SharingPortTest, APortMovedByTheCheckIsTheOneReportedAndStopped) {
  // The port is taken here when the listener is about to start: the system gives 4105.
  Server.PortAnswer = 4105;
  StartWhileThePortChanges();
  EXPECT_EQ(Server.ListenPort, 4105);
  EXPECT_EQ(Session.BoundPort(), 4105);
  Stop();
  EXPECT_EQ(PortLines(), (std::vector<std::string>{"router open 4100", "router open 4105",
                                                   "status 1 7 4105 데모",
                                                   "status 0 7 4105"}));
  // The move is not written over the member's own change made meanwhile.
  EXPECT_EQ(Settings.Snapshot().Port, 4300);
}

}  // namespace
}  // namespace talvesso::test
