// The tray icon's menu: open, the start/stop command (the toolbar's own, with its question),
// start with the desktop session, and "종료" that ends the program only once sharing stopped.
#include <QAction>
#include <QFile>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

#include "ui/sharing_fixture.h"
#include "ui/shell/main_window.h"
#include "ui/shell/tray_menu.h"

using namespace talvesso;
using namespace talvesso::test;

namespace {

// The tray icon's context menu must be a TTrayMenu, since the result of the cast is dereferenced
// directly.
TTrayMenu& TrayMenu(TMainWindow& main) {
  return *qobject_cast<TTrayMenu*>(main.JvTrayIcon1->contextMenu());
}

// Separators are skipped, so a caption comparison sees only the commands, whatever separators the
// menu holds between them.
QStringList Captions(const QMenu& menu) {
  QStringList captions;
  for (QAction* action : menu.actions())
    if (!action->isSeparator()) captions << action->text();
  return captions;
}

}  // namespace

class TestTrayMenu : public QObject {
  Q_OBJECT
 private slots:
  // Prompts().Answers scripts the replies to the stop question in order, so each trigger of the
  // quit entry takes the next prepared answer.
  void startAndQuitFollowTheSharingCommand() {
    TSharingBench bench;
    QVERIFY(bench.Start());
    TMainWindow& main = bench.Main();
    TTrayMenu& menu = TrayMenu(main);
    QCOMPARE(Captions(menu), (QStringList{"열기", "서버시작", "로그인할 때 자동 실행", "종료"}));
    QVERIFY(menu.mnuSvrStart->isEnabled());

    menu.mnuSvrStart->trigger();
    // Starting runs on the event loop, so the test waits for listening first and then, separately,
    // for the caption to switch to the stop command.
    QVERIFY(QTest::qWaitFor([&] { return bench.Listening(); }, 60000));
    QVERIFY(QTest::qWaitFor([&] { return menu.mnuSvrStart->text() == "서버중지"; }, 5000));

    // "종료" while sharing asks the stop question first; "아니요" keeps everything going.
    QSignalSpy ended(&main, &TMainWindow::programEnds);
    bench.Prompts().Answers = {false};
    menu.mnuQuit->trigger();
    QVERIFY(bench.Listening());
    QCOMPARE(ended.count(), 0);
    // The only status report so far is the one from the start; declining the question sends
    // nothing more.
    QCOMPARE(bench.RequestCount("/set_server_status.php"), 1);

    // "예": sharing stops (status 0 reported), then the close rules end the program.
    bench.Prompts().Answers = {true};
    menu.mnuQuit->trigger();
    QVERIFY(!bench.Listening());
    // The end of the program and the status-0 report are awaited separately, since neither waits
    // for the other here.
    QVERIFY(QTest::qWaitFor([&] { return ended.count() == 1; }, 5000));
    QVERIFY(
        QTest::qWaitFor([&] { return bench.RequestCount("/set_server_status.php") == 2; }, 10000));
    QCOMPARE(bench.NoticeLines().back(), std::string("로그아웃 되었습니다."));
  }

  // XDG_CONFIG_HOME is pointed into the sandbox before the entry is toggled, so the desktop entry
  // is written and removed there. aboutToShow is emitted by hand because the menu is never popped
  // up.
  void autostartEntryIsWrittenAndRemoved() {
    TSharingBench bench;
    QVERIFY(bench.Start({.LogIn = false}));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(bench.Sandbox.Config.Folder()));
    // The folder string is joined directly to "autostart/", so it has to end with a separator.
    const QString entry = QString::fromStdString(bench.Sandbox.Config.Folder()) +
                          QStringLiteral("autostart/kr.co.veltomar.TalvessoServer.desktop");
    TTrayMenu& menu = TrayMenu(bench.Main());
    emit menu.aboutToShow();
    QVERIFY(menu.mnuAutostart->isCheckable());
    QVERIFY(!menu.mnuAutostart->isChecked());  // off until the member turns it on
    QVERIFY(!QFile::exists(entry));

    menu.mnuAutostart->trigger();
    QVERIFY(menu.mnuAutostart->isChecked());
    QFile file(entry);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // The file must open with the entry header, and the Exec line must hold the program's own path
    // in double quotes.
    QVERIFY(text.startsWith("[Desktop Entry]\nType=Application\n"));
    QVERIFY2(text.contains("\nExec=\"" + QCoreApplication::applicationFilePath() + "\"\n"),
             qPrintable(text));

    // A second trigger turns the option off, and the file must be gone again.
    menu.mnuAutostart->trigger();
    QVERIFY(!menu.mnuAutostart->isChecked());
    QVERIFY(!QFile::exists(entry));
    // The variable is cleared so it does not keep pointing at a sandbox folder after the bench is
    // gone.
    qunsetenv("XDG_CONFIG_HOME");
  }

  // The window is hidden first, so only the tray's open command can make it visible again.
  void openRestoresTheWindow() {
    TSharingBench bench;
    QVERIFY(bench.Start({.LogIn = false}));
    TMainWindow& main = bench.Main();
    main.hide();
    TrayMenu(main).mnuOpen->trigger();
    QVERIFY(main.isVisible());
  }
};

QTEST_MAIN(TestTrayMenu)
#include "sharing_tray_menu_test.moc"
