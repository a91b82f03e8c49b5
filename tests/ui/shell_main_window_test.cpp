// The main window's frame: toolbar, panels, status bar, session look, tab switching and the
// rules for closing.
#include <QAction>
#include <QDockWidget>
#include <QLabel>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTableView>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>
#include <functional>
#include <utility>


#include "ui/fileserver/transfer_panel.h"
#include "ui/shell/account.h"
#include "ui/shell/main_window.h"
#include "ui/store/share_folder_panel.h"
#include "store/share_folder_store.h"
#include "ui/shell_fixture.h"

using namespace talvesso;
using namespace talvesso::test;

namespace {

// Always starts with the backend; LogIn goes through the account flow directly, so no dialog is
// shown.
struct TWindowBench {
  TShellSandbox Sandbox;
  TRunningProgram Running;
  bool Start() {
    if (!Sandbox.StartBackend()) return false;
    Sandbox.PointAtBackend();
    return Running.StartAndShow(Sandbox.Options());
  }
  TMainWindow& Main() { return Running.Program.MainWindow(); }
  TLocalDatabases& Databases() { return Running.Program.Databases(); }
  bool LogIn() { return LogInAndWait(Main().Account(), kDemoId, kDemoPassword); }
};

}  // namespace

class TestMainWindow : public QObject {
  Q_OBJECT
 private slots:
  void frame() {
    TWindowBench bench;
    QVERIFY(bench.Start());
    TMainWindow& main = bench.Main();
    QCOMPARE(main.size(), QSize(753, 584));
    auto* toolbar = main.findChild<QToolBar*>();
    QVERIFY(toolbar);
    QCOMPARE(toolbar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    QStringList captions;
    QList<bool> separators;
    bool pendingSeparator = false;
    // A separator is kept as a flag on the next button rather than as a caption, and several
    // separators in a row collapse into one flag; for example, the second flag being true means a
    // separator lies between "로 그 인" and "환경설정".
    for (QAction* action : toolbar->actions()) {
      if (action->isSeparator()) {
        pendingSeparator = true;
        continue;
      }
      captions << action->text();
      separators << pendingSeparator;
      pendingSeparator = false;
    }
    QCOMPARE(captions, (QStringList{"로 그 인", "환경설정", "서버시작", "공유설정", "전송상태",
                                    "트레이로", "홈페이지"}));
    QCOMPARE(separators, (QList<bool>{false, true, true, true, false, true, true}));

    QCOMPARE(main.pnlHomePage->windowTitle(), QStringLiteral("  홈페이지"));
    QCOMPARE(main.pnlShareFolder->windowTitle(), QStringLiteral("   서버 디렉토리 공유설정"));
    QCOMPARE(main.pnlSendStatus->windowTitle(), QStringLiteral("   파일 전송상태"));
    QVERIFY(!main.pnlShareFolder->features().testFlag(QDockWidget::DockWidgetFloatable));
    QVERIFY(main.pnlHomePage->features().testFlag(QDockWidget::DockWidgetFloatable));
    QVERIFY(main.pnlSendStatus->features().testFlag(QDockWidget::DockWidgetFloatable));
    // tabifiedDockWidgets lists the other panels sharing the home page's tab group, so a count of
    // 2 means all three panels share one group.
    QCOMPARE(main.tabifiedDockWidgets(main.pnlHomePage).size(), 2);
    // The panels hold the program's folder panel and transfer panel, not stand-ins.
    QCOMPARE(main.pnlShareFolder->widget(),
             static_cast<QWidget*>(&bench.Running.Program.SharePanel()));
    QCOMPARE(main.pnlSendStatus->widget(),
             static_cast<QWidget*>(&bench.Running.Program.TransferPanel()));

    // The four status fields have fixed widths and centred text.
    const int widths[4] = {90, 160, 130, 345};
    for (int i = 0; i < 4; ++i) {
      QCOMPARE(main.stBar[i]->width(), widths[i]);
      QVERIFY(main.stBar[i]->alignment().testFlag(Qt::AlignHCenter));
    }
    QCOMPARE(main.JvTrayIcon1->toolTip(), QStringLiteral("벨토마르 P2P 서버"));
    // Logged out look: the settings and sharing buttons are off until a login.
    QCOMPARE(main.stBar[0]->text(), QStringLiteral("로그인 필요"));
    QVERIFY(!main.btnServerCfg->isEnabled());
    QVERIFY(!main.btnSvrStart->isEnabled());
  }

  // The listening check is replaced by a local flag, and the flag change shows only after
  // UpdateSessionView is called. An icon change is detected through cacheKey, which differs when a
  // different icon is set.
  void sessionLookFollowsLoginAndListening() {
    TWindowBench bench;
    QVERIFY(bench.Start());
    TMainWindow& main = bench.Main();
    const QIcon loggedOutIcon = main.btnLogin->icon();
    bool listening = false;
    main.SetListeningQuery([&listening] { return listening; });
    main.SetSharingCommand([] {});
    QVERIFY(!main.btnSvrStart->isEnabled());
    QVERIFY(bench.LogIn());
    QVERIFY(bench.Main().Account().LoggedIn());
    QVERIFY(main.btnSvrStart->isEnabled());
    QCOMPARE(main.btnLogin->text(), QStringLiteral("로그아웃"));
    QVERIFY(main.btnLogin->icon().cacheKey() != loggedOutIcon.cacheKey());
    QCOMPARE(main.btnSvrStart->text(), QStringLiteral("서버시작"));
    const qint64 startIcon = main.btnSvrStart->icon().cacheKey();
    listening = true;
    main.UpdateSessionView();
    QCOMPARE(main.btnSvrStart->text(), QStringLiteral("서버중지"));
    QVERIFY(main.btnSvrStart->icon().cacheKey() != startIcon);
    QCOMPARE(main.stBar[0]->text(), QStringLiteral("서버: 시작됨"));
  }

  // A registered folder is not shown while nobody is logged in; logging in shows it,
  // logging out and in again shows it again.
  void sharePanelFollowsTheLogin() {
    // The folder row goes straight into the database, bypassing the panel. While logged out, the
    // panel shows no rows, even when its button or tab brings it to the front; each login loads
    // the row again.
    TWindowBench bench;
    QVERIFY(bench.Start());
    TFolderRecord folder;
    folder.Name = "자료";
    folder.Path = bench.Sandbox.Program.Path().string();
    folder.Use = 1;
    InsertFolderRow(bench.Databases().DB, folder);
    QTableView* list = bench.Running.Program.SharePanel().lvShareFolder;

    bench.Main().btnShareCfg->trigger();
    QCOMPARE(list->model()->rowCount(), 0);

    QVERIFY(bench.LogIn());
    QCOMPARE(list->model()->rowCount(), 1);
    bench.Main().btnLogin->trigger();  // logout
    bench.Main().btnAbout->trigger();
    // The member clicks the folder panel's tab.
    QTabBar* tabs = nullptr;
    // The tab bar of the three tabbed panels is found by its three tabs; if several matched, the
    // last one found would win.
    for (QTabBar* bar : bench.Main().findChildren<QTabBar*>()) {
      if (bar->count() == 3) tabs = bar;
    }
    QVERIFY(tabs);
    for (int i = 0; i < tabs->count(); ++i) {
      if (tabs->tabText(i) == QStringLiteral("   서버 디렉토리 공유설정")) tabs->setCurrentIndex(i);
    }
    QCOMPARE(ActivePanel(&bench.Main()), QStringLiteral("   서버 디렉토리 공유설정"));
    QCOMPARE(list->model()->rowCount(), 0);
    QVERIFY(bench.LogIn());
    QCOMPARE(list->model()->rowCount(), 1);
  }

  void panelButtons() {
    TWindowBench bench;
    QVERIFY(bench.Start());
    TMainWindow& main = bench.Main();
    int transferShown = 0;
    // Counts transferPanelShown; only the transfer button should emit it, exactly once here.
    QObject::connect(&main, &TMainWindow::transferPanelShown, [&transferShown] { ++transferShown; });
    QCOMPARE(ActivePanel(&main), QStringLiteral("  홈페이지"));
    main.btnSendStatus->trigger();
    QCOMPARE(ActivePanel(&main), QStringLiteral("   파일 전송상태"));
    QCOMPARE(transferShown, 1);
    main.btnAbout->trigger();
    QCOMPARE(ActivePanel(&main), QStringLiteral("  홈페이지"));
    main.btnShareCfg->trigger();
    QCOMPARE(ActivePanel(&main), QStringLiteral("   서버 디렉토리 공유설정"));
  }

  // While listening, close returns false and only hides or minimises the window: the account stays
  // logged in, no notice appears, and RestoreFromTray brings it back.
  void closeWhileListeningOnlyHides() {
    TWindowBench bench;
    QVERIFY(bench.Start());
    QVERIFY(bench.LogIn());
    bench.Main().SetListeningQuery([] { return true; });
    QVERIFY(!bench.Main().close());
    QVERIFY(bench.Main().Account().LoggedIn());
    // No notification area offscreen: hidden means minimised.
    QVERIFY(QTest::qWaitFor([&] { return bench.Main().isMinimized() || !bench.Main().isVisible(); },
                            3000));
    QVERIFY(bench.Running.Prompts.Notices.empty());
    bench.Main().RestoreFromTray();
    QVERIFY(bench.Main().isVisible());
    QVERIFY(!bench.Main().isMinimized());
  }

  // Closing while logged in logs out locally, with its notice and no new .php request, and then
  // lets the close go through.
  void closeLoggedInLogsOutThenEnds() {
    TWindowBench bench;
    QVERIFY(bench.Start());
    QVERIFY(bench.Running.WaitStartup());  // the update check is behind us
    QVERIFY(bench.LogIn());
    const int requests = bench.Sandbox.BackendPaths().filter(".php").size();
    QVERIFY(bench.Main().close());
    QVERIFY(!bench.Main().Account().LoggedIn());
    QCOMPARE(bench.Running.Prompts.Notices.back().Line1, std::string("로그아웃 되었습니다."));
    QCOMPARE(bench.Sandbox.BackendPaths().filter(".php").size(), requests);
  }

  // The tray's "종료" while sharing: the stop command's question is answered after the menu
  // action has returned; the program ends only once the command has ended with sharing off.
  void quitFromTrayWaitsForTheStopCommand() {
    // The sharing command keeps its end callback instead of running a stop, so the test plays the
    // member's answer by calling it later. std::exchange empties pressEnded before the call, so
    // the next QuitFromTray must set it again. programEnds fires only when listening is already
    // false as the callback runs.
    TWindowBench bench;
    QVERIFY(bench.Start());
    TMainWindow& main = bench.Main();
    bool listening = true;
    std::function<void()> pressEnded;
    main.SetListeningQuery([&listening] { return listening; });
    main.SetSharingCommand([&pressEnded](std::function<void()> ended) {
      pressEnded = std::move(ended);
    });
    QSignalSpy ends(&main, &TMainWindow::programEnds);

    main.QuitFromTray();  // the member answers "아니요": sharing goes on
    QVERIFY(pressEnded);
    std::exchange(pressEnded, nullptr)();
    QCOMPARE(ends.count(), 0);
    QVERIFY(main.isVisible());

    main.QuitFromTray();  // "예": the stop ends, then the close rules end the program
    QVERIFY(pressEnded);
    QCOMPARE(ends.count(), 0);
    listening = false;
    std::exchange(pressEnded, nullptr)();
    QCOMPARE(ends.count(), 1);
  }

  // When logged out, close succeeds without any notice.
  void closeLoggedOutEndsSilently() {
    TWindowBench bench;
    QVERIFY(bench.Start());
    QVERIFY(bench.Main().close());
    QVERIFY(bench.Running.Prompts.Notices.empty());
  }
};

QTEST_MAIN(TestMainWindow)
#include "shell_main_window_test.moc"
