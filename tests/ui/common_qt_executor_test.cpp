// The application layer's executor on the Qt loop: what workers post arrives on the loop, each
// worker's tasks in the order it posted them (a folder update's end comes after its reports),
// and blocking work runs off the loop with its continuation back on it, even when it throws.
#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <atomic>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ui/common/qt_executor.h"

using namespace talvesso;

class TestQtExecutor : public QObject {
  Q_OBJECT

 private slots:
  void postsFromWorkersArriveInTheirOrder() {
    TQtExecutor executor;
    constexpr int kWorkers = 4;
    constexpr int kTasks = 500;
    std::map<int, std::vector<int>> seen;  // loop thread only
    bool offLoop = false;
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
      workers.emplace_back([&, w] {
        for (int i = 0; i <= kTasks; ++i) {  // the last one stands for the run's end
          executor.Post([&, w, i] {
            offLoop = offLoop || QThread::currentThread() != QCoreApplication::instance()->thread();
            seen[w].push_back(i);
          });
        }
      });
    }
    for (std::thread& worker : workers) worker.join();
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), size_t(kWorkers), 20000);
    for (int w = 0; w < kWorkers; ++w) {
      QTRY_COMPARE_WITH_TIMEOUT(seen[w].size(), size_t(kTasks + 1), 20000);
      for (int i = 0; i <= kTasks; ++i) QCOMPARE(seen[w][i], i);
    }
    QVERIFY(!offLoop);
  }

  void blockingWorkRunsOffTheLoopAndContinuesOnIt() {
    TQtExecutor executor;
    std::atomic<bool> workOnLoop{true};
    bool thenOnLoop = false;
    int continued = 0;
    executor.RunBlocking(
        [&] { workOnLoop = QThread::currentThread() == QCoreApplication::instance()->thread(); },
        [&] {
          thenOnLoop = QThread::currentThread() == QCoreApplication::instance()->thread();
          ++continued;
        });
    // A work that throws counts as done: the flow goes on.
    executor.RunBlocking([] { throw std::runtime_error("no answer"); }, [&] { ++continued; });
    QTRY_COMPARE_WITH_TIMEOUT(continued, 2, 20000);
    QVERIFY(!workOnLoop);
    QVERIFY(thenOnLoop);
  }
};

QTEST_GUILESS_MAIN(TestQtExecutor)
#include "common_qt_executor_test.moc"
