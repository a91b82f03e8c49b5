// The start/stop command on a hand-driven loop: the order of its steps, notices and backend
// calls; the pre-check's refusals; a press or a tick while the check, a box or a request is
// still out; the stop question.
#include "app/sharing_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/share_timers.h"
#include "app/sharing_session.h"
#include "app/folder_update_texts.h"
#include "fake_loop.h"
#include "fake_services.h"
#include "fileserver/port_check.h"
#include "app/sharing_texts.h"
#include "store/server_config.h"

namespace talvesso::test {
namespace {

using namespace std::string_literals;

// Backend, prompts and the command view all append to one Log, so the order of view changes, boxes
// and backend calls can be compared as a single list.
class SharingCommandTest : public ::testing::Test {
 public:
  // Port 4100 is what the check, the listener and the status report are expected to use.
  SharingCommandTest() {
    Settings.Update([](TServerConfig& c) {
      c.UserID = "demo";
      c.UserPNo = 7;
      c.Name = "데모";
      c.Port = 4100;
      c.MaxConn = 5;
    });
    Backend.Log = &Log;
    // A check that passes: the line is fast enough, the port free here and reachable.
    Check.Outcome.Finished = true;
    Check.Answers.SpeedRounds = 5;
    Check.Answers.SpeedTarget = 3;
    Check.Answers.PortTestResult = -1;
    Check.Answers.PublicReachable = true;
    // The last service returns the folders to share, which end up in Server.Roots.
    Command = std::make_unique<TSharingCommand>(TSharingCommand::TServices{
        Clock, Executor, Prompts, Settings, Session, Backend, Server, Check, Updates, Timers, View,
        [] { return std::vector<std::string>{"/srv/a"}; }});
    Command->OnFinished = [this] { ++Finished; };
  }

  // Sharing as it stands after a start.
  void SetListening() {
    Server.IsListening = true;
    // Marks sharing as started on 4100 without running the command, for the stop tests.
    Session.Started(Session.ShareStartTime(), 4100);  // started on the stored port
    Timers.StartShareTimer();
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
  TRecordingTimersView TimersView;
  // Built from the same clock, executor, session and updates as the command, and declared after
  // them so they exist first.
  TShareTimers Timers{{Clock, Executor, Settings, Session, Backend, Server, Updates, TimersView}};
  TRecordingCommandView View{Log};
  // Held by pointer so one test can destroy the command while its check is still out.
  std::unique_ptr<TSharingCommand> Command;
  int Finished = 0;
};

TEST_F(SharingCommandTest, StartRunsEveryStepInOrder) {
  // The start time recorded for the session comes from this clock value.
  Clock.Now = 5000;
  Command->PressStartStop();
  EXPECT_TRUE(Command->Busy());
  EXPECT_TRUE(Session.CommandRunning());
  // The check is queued as blocking work and has not run yet.
  ASSERT_EQ(Executor.Blocking.size(), 1u);  // the network check is out
  EXPECT_EQ(Check.Runs, 0);

  Executor.Settle();
  // The check gets the stored port as text.
  EXPECT_EQ(Check.PortText, "4100");
  ASSERT_EQ(Updates.Updates, 1);  // the folder update runs
  // Accepting the update lets the command go on; the next Settle runs the cost query and the
  // status report.
  Updates.FinishUpdate(TUpdateResult::Accepted);
  Executor.Settle();

  // The full order of a start. The status report carries 1, the member number, the port and the
  // name; a stop reports 0.
  const std::vector<std::string> expected = {
      "view busy",
      "view transfer panel",
      "view rows changed",
      "notice "s + sharing_text::kStartTitle + " | " + sharing_text::kStarted,
      "cost",
      "status 1 7 4100 데모",
      "view session",
      "view idle",
  };
  EXPECT_EQ(Log, expected);
  EXPECT_TRUE(Server.IsListening);
  EXPECT_EQ(Server.ListenPort, 4100);
  EXPECT_EQ(Server.SessionsCleared, 1);
  EXPECT_EQ(Server.RowsCleared, 1);  // the list starts empty
  EXPECT_EQ(Server.Roots, std::vector<std::string>{"/srv/a"});
  EXPECT_TRUE(Timers.ShareTimer().Active());
  EXPECT_TRUE(Session.ShareStarted());
  EXPECT_EQ(Session.ShareStartTime(), 5000u);
  EXPECT_FALSE(Session.CommandRunning());
  EXPECT_EQ(Finished, 1);
}

// A press during the check, during the folder update and during the cost query is each ignored. A
// press that brings an end callback has it called at once.
TEST_F(SharingCommandTest, PressesWhileTheCommandRunsDoNothing) {
  Command->PressStartStop();
  int secondEnded = 0;
  Command->PressStartStop([&secondEnded] { ++secondEnded; });  // while the check is out
  EXPECT_EQ(secondEnded, 1);                                     // refused at once
  EXPECT_EQ(Executor.Blocking.size(), 1u);                       // one check only
  Executor.Settle();
  Command->PressStartStop();  // while the folder update runs
  Updates.FinishUpdate(TUpdateResult::Accepted);
  // After RunPosted the cost query is still queued as blocking work, so the third press lands
  // while it is out.
  Executor.RunPosted();
  ASSERT_EQ(Executor.Blocking.size(), 1u);  // the cost query is out
  Command->PressStartStop();
  Executor.Settle();
  EXPECT_EQ(Check.Runs, 1);
  EXPECT_EQ(Updates.Updates, 1);
  EXPECT_EQ(Backend.Calls, (std::vector<std::string>{"cost", "status 1 7 4100 데모"}));
  EXPECT_EQ(Finished, 1);
}

// Each refusal shows one box and keeps the command busy until the box is closed. No update runs,
// nothing reaches the backend and no listener starts. Outcomes that did not finish use the check
// caption: PortUnavailable with the error text, otherwise kCheckBusy.
TEST_F(SharingCommandTest, ThePreCheckRefuses) {
  struct TCase {
    const char* What;
    std::function<void(TFakeCheck&)> Set;
    std::string Message;
  };
  const std::vector<TCase> cases = {
      {"line too slow", [](TFakeCheck& c) { c.Answers.SpeedRounds = 2; },
       "message "s + sharing_text::kCaption + " | " + sharing_text::kLineTooSlow},
      {"port in use here", [](TFakeCheck& c) { c.Answers.PortTestResult = 1; },
       "message "s + sharing_text::kCaption + " | 4100" + sharing_text::kCheckPortSuffix},
      {"not reachable", [](TFakeCheck& c) { c.Answers.PublicReachable = false; },
       "message "s + sharing_text::kCaption + " | " + sharing_text::kUnreachable},
      {"port cannot be opened",
       [](TFakeCheck& c) {
         c.Outcome.Finished = false;
         c.Outcome.PortUnavailable = true;
         c.Outcome.Error = "Address already in use";
       },
       "message "s + sharing_text::kCheckCaption + " | " +
           PortUnavailableText(4100, "Address already in use")},
      {"another check runs",
       [](TFakeCheck& c) {
         c.Outcome.Finished = false;
         c.Outcome.Error = "busy";
       },
       "message "s + sharing_text::kCheckCaption + " | " + sharing_text::kCheckBusy},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // A copy of the passing check, put back after each case.
    TFakeCheck passing = Check;
    c.Set(Check);
    Log.clear();
    Command->PressStartStop();
    Executor.Settle();
    EXPECT_EQ(Log, (std::vector<std::string>{"view busy", c.Message}));
    // The command ends when the member closes the box, not before.
    EXPECT_TRUE(Command->Busy());
    // Closing the box is what ends the command and brings "view idle".
    Prompts.CloseAll();
    EXPECT_FALSE(Command->Busy());
    EXPECT_EQ(Log.back(), "view idle");
    EXPECT_EQ(Updates.Updates, 0);
    EXPECT_TRUE(Backend.Calls.empty());
    EXPECT_FALSE(Server.IsListening);
    Check = passing;
  }
}

// Socket errors appear one box at a time in their order. The second appears only after the first
// is closed, and closing the last lets the start go on because the check otherwise passed.
TEST_F(SharingCommandTest, CheckErrorsComeOneBoxAfterTheOther) {
  Check.Outcome.SocketErrors = {"first", "second"};
  Command->PressStartStop();
  Executor.Settle();
  const std::string first = "message "s + sharing_text::kCheckCaption + " | " +
                            sharing_text::kCheckConnectFailed + " (first)";
  const std::string second = "message "s + sharing_text::kCheckCaption + " | " +
                             sharing_text::kCheckConnectFailed + " (second)";
  EXPECT_EQ(Log, (std::vector<std::string>{"view busy", first}));
  Prompts.CloseOldest();
  EXPECT_EQ(Log.back(), second);
  EXPECT_EQ(Updates.Updates, 0);
  Prompts.CloseOldest();
  EXPECT_EQ(Updates.Updates, 1);  // the check passed: sharing starts
}

// A blank name is caught only after the check: a notice, then the settings dialog, and sharing
// stays off.
TEST_F(SharingCommandTest, MissingNameAsksForTheSettingsAfterTheCheck) {
  Settings.Update([](TServerConfig& c) { c.Name = "  "; });
  Command->PressStartStop();
  Executor.Settle();
  EXPECT_EQ(Check.Runs, 1);
  EXPECT_EQ(Log, (std::vector<std::string>{
                     "view busy", "view transfer panel",
                     "notice "s + kNoticeInfo + " | " + sharing_text::kNameOrPortMissing,
                     "view settings dialog", "view idle"}));
  EXPECT_FALSE(Session.ShareStarted());
}

// Each update result other than Accepted gives an error notice with UpdateFailureText. The notice
// is third from the end of the log, nothing listens, the share timer stays off and the backend is
// never called.
TEST_F(SharingCommandTest, FailedOrStoppedUpdateLeavesSharingOff) {
  for (TUpdateResult result :
       {TUpdateResult::Rejected, TUpdateResult::StoppedByUser, TUpdateResult::NoResult}) {
    SCOPED_TRACE(static_cast<int>(result));
    Log.clear();
    Command->PressStartStop();
    Executor.Settle();
    Updates.FinishUpdate(result);
    Executor.Settle();
    EXPECT_EQ(Log.at(Log.size() - 3),
              "notice "s + kNoticeError + " | " + std::string(UpdateFailureText(result)));
    EXPECT_FALSE(Server.IsListening);
    EXPECT_FALSE(Timers.ShareTimer().Active());
    EXPECT_FALSE(Session.ShareStarted());
    EXPECT_TRUE(Backend.Calls.empty());
  }
}

// The server answers with 4101 as the port to use. The command stores it in the settings, listens
// there, shows kPortMoved and reports 4101 in the status.
TEST_F(SharingCommandTest, PortTakenMeanwhileMovesOrStops) {
  Server.PortAnswer = 4101;  // taken during the update: another free one
  Command->PressStartStop();
  Executor.Settle();
  Updates.FinishUpdate(TUpdateResult::Accepted);
  Executor.Settle();
  EXPECT_EQ(Settings.Snapshot().Port, 4101);
  EXPECT_EQ(Server.ListenPort, 4101);
  EXPECT_NE(std::find(Log.begin(), Log.end(),
                      "notice "s + kNoticeInfo + " | " + sharing_text::kPortMoved),
            Log.end());
  EXPECT_EQ(Backend.Calls.back(), "status 1 7 4101 데모");
}

// A listener that fails to start shows the failure notice with its hint, makes no backend call and
// leaves the command idle.
TEST_F(SharingCommandTest, ListenerThatDoesNotStartReportsNothing) {
  Server.ListenerStarts = false;
  Command->PressStartStop();
  Executor.Settle();
  Updates.FinishUpdate(TUpdateResult::Accepted);
  Executor.Settle();
  EXPECT_NE(std::find(Log.begin(), Log.end(),
                      "notice "s + sharing_text::kStartTitle + " | " + sharing_text::kStartFailed +
                          " | " + sharing_text::kStartFailedHint),
            Log.end());
  EXPECT_TRUE(Backend.Calls.empty());
  EXPECT_FALSE(Session.ShareStarted());
  EXPECT_FALSE(Command->Busy());
}

// Stopping asks first and runs no check; answering no leaves the listener, the session and the
// timer as they were.
TEST_F(SharingCommandTest, StopAsksFirst) {
  SetListening();
  Prompts.Answers = {false};
  Command->PressStartStop();
  EXPECT_EQ(Check.Runs, 0);      // no check to stop
  EXPECT_TRUE(Command->Busy());  // the question is open
  Prompts.CloseAll();
  Executor.Settle();
  EXPECT_TRUE(Server.IsListening);
  EXPECT_TRUE(Session.ShareStarted());
  EXPECT_TRUE(Timers.ShareTimer().Active());
  EXPECT_TRUE(Backend.Calls.empty());

  Log.clear();
  Prompts.Answers = {true};
  Command->PressStartStop();
  Prompts.CloseAll();
  // The status-0 report is handed to a worker; the command does not wait for it.
  EXPECT_EQ(Executor.Blocking.size(), 1u);
  EXPECT_FALSE(Command->Busy());
  Executor.Settle();
  EXPECT_EQ(Log, (std::vector<std::string>{
                     "view busy", "view transfer panel",
                     "ask "s + sharing_text::kCaption + " | " + sharing_text::kAskStop,
                     "notice "s + sharing_text::kStopTitle + " | " + sharing_text::kStopped,
                     "view session", "view idle", "status 0 7 4100"}));
  EXPECT_FALSE(Server.IsListening);
  EXPECT_FALSE(Session.ShareStarted());
  EXPECT_FALSE(Timers.ShareTimer().Active());
}

// The check's work still runs on Settle, but nothing follows it: no update and no further log
// entries.
TEST_F(SharingCommandTest, CommandGoneWhileTheCheckIsOut) {
  Command->PressStartStop();
  Command.reset();
  Executor.Settle();
  EXPECT_EQ(Updates.Updates, 0);
  EXPECT_EQ(Log, std::vector<std::string>{"view busy"});
}

// The router is handed over as an optional last service. Forwarding for 4100 opens before the
// check, and a refusal appends the router's Reason after "\r\n" and closes the forwarding.
TEST_F(SharingCommandTest, RouterForwardsThePortWhileSharing) {
  TLogPortMap router(Log);
  router.Reason = "공유기 응답 없음";
  Command = std::make_unique<TSharingCommand>(TSharingCommand::TServices{
      Clock, Executor, Prompts, Settings, Session, Backend, Server, Check, Updates, Timers, View,
      [] { return std::vector<std::string>{"/srv/a"}; }, &router});

  // Refused: the forwarding goes again, and the refusal names the router's reason.
  Check.Answers.PublicReachable = false;
  Command->PressStartStop();
  Executor.Settle();
  Prompts.CloseAll();
  Executor.Settle();
  EXPECT_EQ(Log, (std::vector<std::string>{"view busy", "router open 4100",
                                           "message "s + sharing_text::kCaption + " | " +
                                               sharing_text::kUnreachable + "\r\n공유기 응답 없음",
                                           "router close", "view idle"}));

  // Started: the forwarding stays; stopped: it goes before the command ends.
  Check.Answers.PublicReachable = true;
  Log.clear();
  Command->PressStartStop();
  Executor.Settle();
  Updates.FinishUpdate(TUpdateResult::Accepted);
  Executor.Settle();
  // After a successful start the forwarding stays open.
  EXPECT_EQ(std::count(Log.begin(), Log.end(), "router close"), 0);
  EXPECT_EQ(Log.back(), "view idle");
  Log.clear();
  Prompts.Answers = {true};
  Command->PressStartStop();
  Prompts.CloseAll();
  Executor.Settle();
  const auto close = std::find(Log.begin(), Log.end(), "router close");
  ASSERT_NE(close, Log.end());
  // On stop the forwarding is closed before the command reports idle.
  EXPECT_LT(close - Log.begin(), std::find(Log.begin(), Log.end(), "view idle") - Log.begin());
}

}  // namespace
}  // namespace talvesso::test
