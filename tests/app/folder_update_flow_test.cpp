// The folder update command on a hand-driven loop: its questions, the refusal of a second run,
// the notices after a run (quiet or not), the progress that reaches the view before the run's
// end, the sizes that go back into the folders still registered, ticks and clicks while the
// worker runs, and the stop button.
#include "app/folder_update_flow.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/share_timers.h"
#include "app/sharing_session.h"
#include "fake_folder_update.h"
#include "fake_loop.h"
#include "fake_services.h"
#include "store/server_config.h"

namespace talvesso::test {
namespace {

const std::string kAskFolders =
    "ask 확 인 | 공유폴더의 정보를 업데이트 하시겠습니까?\r\n\r\n파일의 수에 따라 10초 ~ "
    "5분이상 소요될수 있습니다.";
const std::string kAskWhileSending =
    "ask 확 인 | 데이터 전송중인 파일이 있습니다.\r\n중지하시고 업데이트 하시겠습니까?\r\n\r\n"
    "파일의 수에 따라 10초 ~ 5분이상 소요될수 있습니다.";
const std::string kSucceeded = "notice 안 내 | 서버에 성공적으로 적용되었습니다.";
const std::string kFailed = "notice 에 러 | 서버 적용에 실패했습니다!";
const std::string kStopped = "notice 에 러 | 사용자에 의해 중단되었습니다.";
const std::string kAlreadyRunning =
    "notice 경 고 | 폴더 업데이트 쓰레드가 이미 동작중입니다. | 이중으로 동작될수 없으므로 "
    "대기해 주십시요!";
constexpr uint32_t kHour = 60u * 60u * 1000u;

TFolderRecord Folder(int32_t pno, const std::string& path) {
  TFolderRecord folder;
  folder.PNo = pno;
  folder.Use = 1;
  folder.Name = path;
  folder.Path = path;
  return folder;
}

class FolderUpdateFlowTest : public ::testing::Test {
 public:
  FolderUpdateFlowTest() {
    Settings.Update([](TServerConfig& c) { c.UserPNo = 7; });
    Folders = {Folder(1, "/shares/movies"), Folder(2, "/shares/music")};
    Clock.Now = 5000;
    Flow = MakeFlow();
  }

  std::unique_ptr<TFolderUpdateFlow> MakeFlow() {
    return std::make_unique<TFolderUpdateFlow>(
        TFolderUpdateFlow::TServices{Executor, Clock, Prompts, Settings, Session, Folders, Work,
                                     View, [this] { return ActiveTransfers; }});
  }

  // Starts the button's command; the result lands in Result.
  void Press(bool quiet = false) {
    Result.reset();
    Flow->Run(quiet, [this](TUpdateResult code) { Result = code; });
  }

  // The worker ends with `result`, and the loop runs what it posted.
  void EndWork(TUpdateResult result) {
    Work.Outcome.UpdateResult = result;
    Work.End();
    Executor.RunPosted();
  }

  TManualClock Clock;
  TManualExecutor Executor;
  std::vector<std::string> Log;
  TLogPrompts Prompts{Log};
  TSettings Settings;
  TSharingSession Session;
  TFolderList Folders;
  TFakeUpdateWork Work;
  TLogUpdateView View{Log};
  int ActiveTransfers = 0;
  std::unique_ptr<TFolderUpdateFlow> Flow;
  std::optional<TUpdateResult> Result;
};

TEST_F(FolderUpdateFlowTest, QuestionsBeforeTheUpdate) {
  struct TCase {
    const char* Name;
    int Active;
    bool ShareStarted;
    std::deque<bool> Answers;
    std::vector<std::string> Asked;
    bool Updates;
  };
  const TCase cases[] = {
      {"first press, yes", 0, false, {true}, {kAskFolders}, true},
      {"first press, no", 0, false, {false}, {kAskFolders}, false},
      {"already shared: no question", 0, true, {}, {}, true},
      {"sending, no", 2, true, {false}, {kAskWhileSending}, false},
      {"sending and shared, yes", 1, true, {true}, {kAskWhileSending}, true},
      {"sending, first press, yes then yes",
       1,
       false,
       {true, true},
       {kAskWhileSending, kAskFolders},
       true},
      {"sending, first press, yes then no",
       1,
       false,
       {true, false},
       {kAskWhileSending, kAskFolders},
       false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Log.clear();
    Work = {};
    Session = {};
    if (c.ShareStarted) Session.Started(Session.ShareStartTime(), 0); else Session.Stopped();
    ActiveTransfers = c.Active;
    Prompts.Answers = c.Answers;
    Press();
    Prompts.CloseAll();

    std::vector<std::string> asked;
    for (const std::string& line : Log)
      if (line.rfind("ask ", 0) == 0) asked.push_back(line);
    EXPECT_EQ(asked, c.Asked);
    EXPECT_EQ(Work.Starts, c.Updates ? 1 : 0);
    if (!c.Updates) {
      // No: nothing ran, nothing told, and sharing counts as not started by this press.
      EXPECT_EQ(Result, TUpdateResult::Refused);
      EXPECT_EQ(Log, asked);
      EXPECT_EQ(Session.ShareStarted(), c.ShareStarted);
      continue;
    }
    EXPECT_FALSE(Result.has_value());  // the worker still runs
    EXPECT_TRUE(Session.ShareStarted());
    EXPECT_EQ(Session.ShareStartTime(), 5000u);
    EXPECT_EQ(Work.UserPNo, 7);
    EndWork(TUpdateResult::Accepted);
    EXPECT_EQ(Result, TUpdateResult::Accepted);
    EXPECT_EQ(Log.back(), kSucceeded);
  }
}

TEST_F(FolderUpdateFlowTest, NoticesAfterARun) {
  struct TCase {
    bool Quiet;
    TUpdateResult Result;
    std::vector<std::string> Told;  // after the window went
  };
  const TCase cases[] = {
      {false, TUpdateResult::Accepted, {kSucceeded}},
      {false, TUpdateResult::Rejected, {kFailed}},
      {false, TUpdateResult::StoppedByUser, {kStopped}},
      {false, TUpdateResult::NoResult, {kFailed}},
      {true, TUpdateResult::Accepted, {}},
      {true, TUpdateResult::Rejected, {kFailed}},
      {true, TUpdateResult::StoppedByUser, {kStopped}},
  };
  Session.Started(Session.ShareStartTime(), Session.BoundPort());
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Quiet) + " " + std::to_string(static_cast<int>(c.Result)));
    Log.clear();
    Press(c.Quiet);
    EXPECT_EQ(Flow->AutoUpdating(), c.Quiet);
    EndWork(c.Result);
    EXPECT_EQ(Result, c.Result);
    EXPECT_FALSE(Flow->AutoUpdating());
    std::vector<std::string> expected = {c.Quiet ? "window hidden" : "window shown", "window gone"};
    expected.insert(expected.end(), c.Told.begin(), c.Told.end());
    EXPECT_EQ(Log, expected);
  }
}

TEST_F(FolderUpdateFlowTest, TheRunEndsAfterItsLastProgressReport) {
  Session.Started(Session.ShareStartTime(), Session.BoundPort());
  Press();
  // The worker reports and ends before the loop has run any of it.
  TScanProgress scan;
  scan.FolderName = "movies";
  scan.Counters.FileCount = 3;
  Work.Observer->OnPhase(TUpdatePhase::WalkBegins);
  Work.Observer->OnScanProgress(scan);
  Work.Observer->OnPhase(TUpdatePhase::UploadBegins);
  Work.Observer->OnUploadProgress(512, 1024);
  Work.Outcome.UpdateResult = TUpdateResult::Accepted;
  Work.End();
  EXPECT_EQ(Log, std::vector<std::string>{"window shown"});  // nothing on the worker's stack
  EXPECT_FALSE(Result.has_value());
  EXPECT_TRUE(Flow->Running());

  Executor.RunPosted();
  EXPECT_EQ(Log, (std::vector<std::string>{"window shown", "phase 1", "scan movies 3", "phase 4",
                                           "upload 512/1024", "window gone", kSucceeded}));
  EXPECT_EQ(Result, TUpdateResult::Accepted);
  EXPECT_FALSE(Flow->Running());
  EXPECT_EQ(Work.Finishes, 1);
}

TEST_F(FolderUpdateFlowTest, SizesGoIntoTheFoldersStillRegistered) {
  Session.Started(Session.ShareStartTime(), Session.BoundPort());
  Press();
  EXPECT_EQ(Work.Snapshot.size(), 2u);
  // Meanwhile the member removes the first folder and adds another.
  Folders = {Folders[1], Folder(3, "/shares/books")};
  Work.Outcome.MeasuredSizes = {{1, "/shares/movies", 3000}, {2, "/shares/music", 1000}};
  EndWork(TUpdateResult::Accepted);
  EXPECT_EQ(Folders[0].Size, 1000);
  EXPECT_EQ(Folders[1].Size, 0);
  EXPECT_EQ(Log, (std::vector<std::string>{"window shown", "window gone", "sizes", kSucceeded}));

  // Nothing measured (a stop during the walk): the list is not told.
  Log.clear();
  Work.Outcome.MeasuredSizes.clear();
  Press();
  EndWork(TUpdateResult::StoppedByUser);
  EXPECT_EQ(Log, (std::vector<std::string>{"window shown", "window gone", kStopped}));
}

TEST_F(FolderUpdateFlowTest, ASecondRunWhileOneRunsIsRefusedAndTheFirstGoesOn) {
  Session.Started(Session.ShareStartTime(), Session.BoundPort());
  Press();
  ASSERT_TRUE(Flow->Running());

  // The button again, and the start of sharing: each gets the warning and a refusal at once.
  std::optional<TUpdateResult> second;
  Flow->Run(false, [&](TUpdateResult code) { second = code; });
  std::optional<TUpdateResult> fromSharing;
  Flow->RunFolderUpdate([&](TUpdateResult code) { fromSharing = code; });
  EXPECT_EQ(second, TUpdateResult::Refused);
  EXPECT_EQ(fromSharing, TUpdateResult::Refused);
  EXPECT_EQ(Work.Starts, 1);
  EXPECT_EQ(Log, (std::vector<std::string>{"window shown", kAlreadyRunning, kAlreadyRunning}));

  EndWork(TUpdateResult::Accepted);
  EXPECT_EQ(Result, TUpdateResult::Accepted);
  EXPECT_EQ(Log.back(), kSucceeded);
  EXPECT_FALSE(Flow->Running());

  // The core refusing to start (an update of its own not yet collected) is told the same way.
  Log.clear();
  Work.Refuses = true;
  Press();
  EXPECT_EQ(Result, TUpdateResult::Refused);
  EXPECT_FALSE(Flow->Running());
  EXPECT_EQ(Log, (std::vector<std::string>{"window shown", "window gone", kAlreadyRunning}));
}

TEST_F(FolderUpdateFlowTest, TheHourlyTickWaitsForAMembersUpdateAndThenRunsQuietly) {
  // The share timers use this flow as their refresh, on the same clock.
  TSharingSession& session = Session;
  TRecordingBackend backend;
  TFakeServer server;
  server.IsListening = true;
  TRecordingTimersView timersView;
  TShareTimers timers({Clock, Executor, Settings, Session, backend, server, *Flow, timersView});
  session.Started(session.ShareStartTime(), session.BoundPort());
  session.Refreshed(Clock.Now);

  Clock.Advance(kHour - 1000);
  Press();  // the member's update, started just before the hour is full
  Clock.Advance(5000);
  EXPECT_EQ(Work.Starts, 1);  // the ticks leave it alone
  EXPECT_FALSE(timers.Refreshing());
  EndWork(TUpdateResult::Accepted);
  EXPECT_EQ(Log, (std::vector<std::string>{"window shown", "window gone", kSucceeded}));

  // The member's run counts as the last update: the quiet one comes an hour after it began.
  Log.clear();
  const uint32_t memberStart = Session.ShareStartTime();
  Clock.Advance(memberStart + kHour - Clock.Now - 1000);
  EXPECT_EQ(Work.Starts, 1);
  Clock.Advance(1000);
  EXPECT_EQ(Work.Starts, 2);
  EXPECT_TRUE(timers.Refreshing());
  EXPECT_TRUE(Flow->AutoUpdating());

  // A click while the quiet run's worker runs is refused; the quiet run is not disturbed.
  std::optional<TUpdateResult> click;
  Flow->Run(false, [&](TUpdateResult code) { click = code; });
  EXPECT_EQ(click, TUpdateResult::Refused);
  EXPECT_TRUE(Flow->AutoUpdating());
  EndWork(TUpdateResult::Accepted);
  EXPECT_FALSE(timers.Refreshing());
  EXPECT_FALSE(Flow->AutoUpdating());
  EXPECT_EQ(Log, (std::vector<std::string>{"window hidden", kAlreadyRunning, "window gone"}));
}

TEST_F(FolderUpdateFlowTest, StopGoesToTheRunningWorkOnly) {
  Flow->RequestStop();
  EXPECT_EQ(Work.Stops, 0);

  Session.Started(Session.ShareStartTime(), Session.BoundPort());
  Press();
  Flow->RequestStop();
  EXPECT_EQ(Work.Stops, 1);
  EndWork(TUpdateResult::StoppedByUser);
  EXPECT_EQ(Log.back(), kStopped);
  Flow->RequestStop();
  EXPECT_EQ(Work.Stops, 1);
}

TEST_F(FolderUpdateFlowTest, AFlowDestroyedWhileItsWorkerRunsStopsAndCollectsIt) {
  Session.Started(Session.ShareStartTime(), Session.BoundPort());
  Press();
  Work.Observer->OnPhase(TUpdatePhase::WalkBegins);  // queued for the loop
  Flow.reset();
  EXPECT_EQ(Work.Stops, 1);
  EXPECT_EQ(Work.Finishes, 1);
  Executor.RunPosted();  // neither the report nor the end reach anyone
  EXPECT_EQ(Log, std::vector<std::string>{"window shown"});
  EXPECT_FALSE(Result.has_value());
}

}  // namespace
}  // namespace talvesso::test
