// The self-update on a hand-driven loop: the window around the download, the progress
// reports coming back to the loop, the installer's start, failures, and the flow going away
// while the download runs.
#include "app/self_update_flow.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_account.h"
#include "fake_loop.h"

namespace talvesso::test {
namespace {

using TLog = std::vector<std::string>;

class SelfUpdateFlowTest : public ::testing::Test {
 public:
  // Offers build 171 and records the outcome in the log.
  void Offer() {
    Flow->Offer(171, [this](bool started) {
      Log.push_back(started ? "done started" : "done not started");
    });
  }

  TLog Log;
  TManualExecutor Executor;
  TFakeInstaller Installer{Log};
  TRecordingDownloadView View{Log};
  std::unique_ptr<TSelfUpdateFlow> Flow =
      std::make_unique<TSelfUpdateFlow>(Executor, Installer, View);
};

TEST_F(SelfUpdateFlowTest, DownloadsOnAWorkerShowsProgressThenStartsTheInstaller) {
  Installer.Reports = {{0, 3145728}, {1572864, 3145728}, {3145728, 3145728}};
  Offer();
  EXPECT_EQ(Log, (TLog{"window open"}));
  EXPECT_TRUE(Flow->Running());
  Executor.Settle();
  // A report of 0 bytes shows nothing; the others arrive on the loop before the end.
  EXPECT_EQ(Log,
            (TLog{"window open", "download 171", "progress 1572864/3145728 50% (1.50 MB/3.00 MB)",
                  "progress 3145728/3145728 100% (3.00 MB/3.00 MB)", "window close",
                  "start installer", "done started"}));
  EXPECT_FALSE(Flow->Running());
}

TEST_F(SelfUpdateFlowTest, OnlyAStartedInstallerCountsAsStarted) {
  struct TCase {
    bool DownloadOk;
    bool Starts;
    TLog Tail;
  };
  const TCase cases[] = {
      {false, true, {"window close", "done not started"}},  // no message, the window goes
      {true, false, {"window close", "start installer", "done not started"}},
  };
  for (const TCase& c : cases) {
    Log.clear();
    Installer.DownloadOk = c.DownloadOk;
    Installer.Starts = c.Starts;
    Offer();
    Executor.Settle();
    TLog expected{"window open", "download 171"};
    expected.insert(expected.end(), c.Tail.begin(), c.Tail.end());
    EXPECT_EQ(Log, expected);
  }
}

TEST_F(SelfUpdateFlowTest, ASecondOfferWhileDownloadingEndsAtOnce) {
  Offer();
  Offer();
  EXPECT_EQ(Log, (TLog{"window open", "done not started"}));
  EXPECT_EQ(Executor.Blocking.size(), 1u);
}

TEST_F(SelfUpdateFlowTest, AFlowThatWentWhileDownloadingTouchesNothing) {
  Installer.Reports = {{1572864, 3145728}};
  Offer();
  Flow.reset();
  Executor.Settle();
  EXPECT_EQ(Log, (TLog{"window open", "download 171"}));
}

}  // namespace
}  // namespace talvesso::test
