// The share timer (clock, points, clean-up and heartbeat at the minute), the quiet hourly
// refresh and the status-bar summary, through the whole program.
#include <QEventLoop>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <thread>

#include "ui/catalogue/folder_update_window.h"
#include "common/text_format.h"
#include "fileserver/file_server.h"
#include "ui/fileserver/sharing_control.h"
#include "ui/fileserver/transfer_feed.h"
#include "ui/fileserver/transfer_list_model.h"
#include "ui/fileserver/transfer_panel.h"
#include "fileserver/transfer_store.h"
#include "ui/shell/main_window.h"
#include "ui/sharing_fixture.h"

using namespace talvesso;
using namespace talvesso::test;

namespace {

constexpr uint32_t kMinute = 60u * 1000u;
constexpr uint32_t kHour = 60u * kMinute;

void Tick(TSharingControl& sharing, int times) {
  for (int i = 0; i < times; ++i) sharing.OnShareTick();
}

// One tick of the check timer; a refresh it starts runs on the event loop, so this waits in a local
// loop of the test (the watches keep sampling) until it has ended.
void CheckTick(TSharingControl& sharing) {
  sharing.OnIdleCheck();
  if (!sharing.Refreshing()) return;
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (!sharing.Refreshing()) loop.quit();
  });
  poll.start(1);
  QTimer::singleShot(120000, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace

class TestSharingTimers : public QObject {
  Q_OBJECT
 private slots:
  void shareClockText_data() {
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0 << "0초";
    QTest::newRow("59 s") << 59 << "59초";
    QTest::newRow("a minute") << 60 << "1분 0초";
    QTest::newRow("2 min 5 s") << 125 << "2분 5초";
    QTest::newRow("an hour") << 3600 << "1시간 0초";
    QTest::newRow("hour and 5 s") << 3605 << "1시간 5초";
    QTest::newRow("all three") << 3725 << "1시간 2분 5초";
    QTest::newRow("over a day") << 90000 << "25시간 0초";
  }
  void shareClockText() {
    QFETCH(int, seconds);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(ShareClockText(seconds)), text);
  }

  // One minute of sharing: the clock every tick, the points every 15, and at the minute the
  // clean-up of a list above 100 rows and the heartbeat.
  void aMinuteOfSharing() {
    TSharingBench bench;
    QVERIFY(bench.Start());
    bench.Press();
    QVERIFY(bench.Listening());
    TSharingControl& sharing = bench.Sharing();
    QVERIFY(sharing.ShareTimer->isActive());
    QCOMPARE(sharing.ShareTimer->interval(), 1000);
    sharing.ShareTimer->setInterval(24 * 3600 * 1000);  // the test ticks by hand
    const int start = sharing.ShareSeconds();

    // 101 rows, 90 of them finished.
    TTransferStore& store = bench.Module().StatusRecords();
    for (int i = 0; i < 101; ++i) {
      store.AddStatusRow()->Modify([i](TTransferFields& d) {
        d.State = i < 90 ? TTransferState::Complete : (i % 2 ? TTransferState::Sending : TTransferState::Waiting);
      });
    }
    bench.Program().TransferModel().Sync();

    bench.Settings().Update([](TServerConfig& c) { c.UserPoint = 1; });
    bench.Main().stBar[2]->clear();
    Tick(sharing, 14 - start % 15);
    QTest::qWait(200);
    QCOMPARE(bench.RequestCount(QStringLiteral("/get_point.php")), 0);
    Tick(sharing, 1);
    QCOMPARE(sharing.ShareSeconds() % 15, 0);
    QVERIFY(QTest::qWaitFor(
        [&] { return bench.Main().stBar[2]->text() == QStringLiteral("내포인트: 25,000"); }, 5000));
    QCOMPARE(bench.Settings().Snapshot().UserPoint, kDemoPoints);
    QCOMPARE(bench.RequestCount(QStringLiteral("/get_point.php")), 1);

    // Up to the last second before the minute nothing is cleaned or sent.
    Tick(sharing, 59 - sharing.ShareSeconds() % 60);
    QCOMPARE(bench.Main().stBar[1]->text(),
             QString::fromUtf8("공유시간: ") +
                 QString::fromStdString(ShareClockText(sharing.ShareSeconds())));
    QCOMPARE(bench.Panel().RowCount(), 101);
    QSignalSpy beats(&sharing, &TSharingControl::heartbeatSent);
    Tick(sharing, 1);
    QCOMPARE(sharing.ShareSeconds() % 60, 0);
    QCOMPARE(bench.Panel().RowCount(), 11);
    QCOMPARE(bench.Program().TransferModel().rowCount(), 11);
    QCOMPARE(beats.size(), 1);
    QVERIFY(QTest::qWaitFor(
        [&] { return bench.RequestCount(QStringLiteral("/set_server_watchdog.php")) == 1; }, 5000));
    const QJsonValue beat = bench.Requests(QStringLiteral("/set_server_watchdog.php"))[0];
    QCOMPARE(QueryValue(beat, "user_pno"), QString::number(kDemoPNo));
    QCOMPARE(QueryValue(beat, "server_bps"), QString::number(bench.Module().LastServerBps()));
    QCOMPARE(QueryValue(beat, "status"), QStringLiteral("1"));

    // A list of 100 rows or fewer is left alone at the minute.
    for (int i = 0; i < 89; ++i) {
      store.AddStatusRow()->Modify([](TTransferFields& d) { d.State = TTransferState::Error; });
    }
    Tick(sharing, 60);
    QCOMPARE(bench.Panel().RowCount(), 100);
    QCOMPARE(beats.size(), 2);

    // Stopping and starting again keeps counting from where the clock stood.
    const int before = sharing.ShareSeconds();
    bench.Prompts().Answers = {true};
    bench.Press();
    QVERIFY(!bench.Listening());
    bench.Press();
    QVERIFY(bench.Listening());
    QCOMPARE(sharing.ShareSeconds(), before);  // not reset by the stop or the start
    Tick(sharing, 1);
    QCOMPARE(bench.Main().stBar[1]->text(),
             QString::fromUtf8("공유시간: ") + QString::fromStdString(ShareClockText(before + 1)));
  }

  // The quiet refresh after an idle hour, counted on a clock the test moves.
  void hourlyRefresh() {
    TSharingBench bench;
    QVERIFY(bench.Start());
    TSharingControl& sharing = bench.Sharing();
    QVERIFY(sharing.CheckTimer->isActive());
    sharing.CheckTimer->stop();      // the test ticks by hand
    uint32_t now = 4'000'000'000u;  // close to the wrap of the 32-bit tick
    sharing.SetClock([&now] { return now; });
    TFolderUpdateWindow& window = bench.Program().FolderUpdateWindow();
    bool windowSeen = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] { windowSeen |= window.isVisible(); });
    watch.start(5);
    auto uploads = [&] { return bench.RequestCount(QStringLiteral("/save_share_files.php")); };

    // Nothing before sharing has started.
    bench.Session().Stopped();
    now += 2 * kHour;
    CheckTick(sharing);
    QCOMPARE(uploads(), 0);

    bench.Session().Started(bench.Session().ShareStartTime(), bench.Session().BoundPort());
    bench.Session().Refreshed(now);
    now += kHour - 1;
    CheckTick(sharing);
    QCOMPARE(uploads(), 0);
    now += 1;  // the hour is full (and the tick has wrapped meanwhile)
    CheckTick(sharing);
    QCOMPARE(uploads(), 1);
    QCOMPARE(bench.Session().ShareStartTime(), now);
    QVERIFY(!bench.Program().FolderUpdate().AutoUpdating());
    QVERIFY(!windowSeen);
    QVERIFY(bench.Prompts().Notices.empty());
    QVERIFY(bench.Prompts().Messages.empty());

    // Again an hour later, not before.
    now += 30 * kMinute;
    CheckTick(sharing);
    QCOMPARE(uploads(), 1);
    now += 30 * kMinute;
    CheckTick(sharing);
    QCOMPARE(uploads(), 2);

    // A running transfer postpones it until it ends; so does a waiting one.
    auto row = bench.Module().StatusRecords().AddStatusRow();
    row->Modify([](TTransferFields& d) { d.State = TTransferState::Sending; });
    now += 3 * kHour;
    CheckTick(sharing);
    QCOMPARE(uploads(), 2);
    row->Modify([](TTransferFields& d) { d.State = TTransferState::Waiting; });
    CheckTick(sharing);
    QCOMPARE(uploads(), 2);
    row->Modify([](TTransferFields& d) { d.State = TTransferState::Complete; });
    CheckTick(sharing);
    QCOMPARE(uploads(), 3);

    // The whole elapsed time counts: after a busy day and a half hour the refresh comes at
    // once instead of waiting for the 25th hour.
    row->Modify([](TTransferFields& d) { d.State = TTransferState::Sending; });
    now += 24 * kHour + 30 * kMinute;
    CheckTick(sharing);
    QCOMPARE(uploads(), 3);
    row->Modify([](TTransferFields& d) { d.State = TTransferState::Complete; });
    CheckTick(sharing);
    QCOMPARE(uploads(), 4);
    QVERIFY(!windowSeen);
    QVERIFY(bench.Prompts().Notices.empty());
  }

  void quietRefreshStillReportsAFailure() {
    TSharingBench bench;
    QVERIFY(bench.Start());
    TSharingControl& sharing = bench.Sharing();
    sharing.CheckTimer->stop();
    uint32_t now = 1000;
    sharing.SetClock([&now] { return now; });
    bench.Session().Started(bench.Session().ShareStartTime(), bench.Session().BoundPort());
    bench.Session().Refreshed(now);
    bench.Sandbox.Backend.Get("_mode?mode=broken");
    now += kHour;
    CheckTick(sharing);
    QCOMPARE(bench.NoticeLines(), std::vector<std::string>{"서버 적용에 실패했습니다!"});
    QVERIFY(!bench.Program().FolderUpdate().AutoUpdating());
  }

  void summaryReachesTheStatusBar() {
    TSharingBench bench;
    QVERIFY(bench.Start());
    // From the file server itself: no sessions, MaxConn 10.
    std::thread([&] { bench.Module().UpdateTransferSummary(); }).join();
    const QString idle = QString::fromUtf8("전송상태: ") +
                         QString::fromStdString(FormatByteSize(0)) + QStringLiteral("/Sec (0/10)");
    QVERIFY(QTest::qWaitFor([&] { return bench.Main().stBar[3]->text() == idle; }, 2000));
    // A summary reported by a sender thread.
    std::thread([&] {
      TTransferSummary summary;
      summary.TotalBps = 1310720;
      summary.SessionCount = 3;
      summary.MaxConn = 10;
      bench.Program().TransferFeed().SummaryChanged(summary);
    }).join();
    QVERIFY(QTest::qWaitFor(
        [&] {
          return bench.Main().stBar[3]->text() == QStringLiteral("전송상태: 1.25 MB/Sec (3/10)");
        },
        2000));
  }
};

QTEST_MAIN(TestSharingTimers)
#include "sharing_timers_test.moc"
