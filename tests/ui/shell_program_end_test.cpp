// The program ends only when the main window's close rules let it: a notice closing while the
// main window is hidden in the tray leaves it running.
#include <QApplication>
#include <QTest>
#include <QTimer>

#include "ui/common/notice_popup.h"
#include "ui/shell/main_window.h"
#include "ui/shell_fixture.h"

using namespace talvesso;
using namespace talvesso::test;

namespace {

constexpr int kStillRunning = 42;

// Runs the application's event loop until the program ends or `limitMs` passes; returns the
// loop's exit code (kStillRunning when nothing ended it).
int RunEventLoop(int limitMs) {
  QTimer::singleShot(limitMs, qApp, [] { QCoreApplication::exit(kStillRunning); });
  return QCoreApplication::exec();
}

}  // namespace

class TestProgramEnd : public QObject {
  Q_OBJECT
 private slots:
  void aNoticeClosingWithTheWindowHiddenEndsNothing() {
    TShellSandbox sandbox;
    TRunningProgram running;
    QVERIFY(running.StartAndShow(sandbox.Options()));
    KeepRunningUntilProgramEnds(*qApp, running.Program);
    running.Program.MainWindow().hide();
    // The real notice popup, one second, opened from the event loop as a command would.
    QTimer::singleShot(0, qApp, [&running] {
      running.Program.NoticePopup().ShowNotice(QStringLiteral("에 러"), QStringLiteral("첫 줄"),
                                             QString(), 1);
    });
    QCOMPARE(RunEventLoop(3000), kStillRunning);
    QVERIFY(!running.Program.NoticePopup().isVisible());
  }

  void closingTheMainWindowByItsRulesEndsTheProgram() {
    TShellSandbox sandbox;
    TRunningProgram running;
    QVERIFY(running.StartAndShow(sandbox.Options()));
    KeepRunningUntilProgramEnds(*qApp, running.Program);
    QTimer::singleShot(0, qApp, [&running] { running.Program.MainWindow().close(); });
    QCOMPARE(RunEventLoop(3000), 0);
  }
};

QTEST_MAIN(TestProgramEnd)
#include "shell_program_end_test.moc"
