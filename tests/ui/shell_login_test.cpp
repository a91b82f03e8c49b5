// Login through the real dialog against the stand-in backend: the choice codes, what is sent,
// what is stored, the answers and notices; the local logout.
#include <QAction>
#include <QCheckBox>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "ui/shell/account.h"
#include "ui/shell/login_dialog.h"
#include "ui/shell/main_window.h"
#include "fileserver/file_server.h"
#include "ui/shell_fixture.h"

using namespace talvesso;
using namespace talvesso::test;

namespace {

// Fills the dialog when it shows, sets the boxes and presses "로그인".
void AnswerDialog(TQtLoginDialog& dialog, const QString& id, const QString& password, bool saveId,
                  bool savePass) {
  // Only the dialog is captured by reference, while the texts and the two flags are copied; that
  // keeps the lambda valid after AnswerDialog returns, provided the dialog is still alive when it
  // is finally shown.
  WhenShown(&dialog, [&dialog, id, password, saveId, savePass] {
    dialog.edtID->setText(id);
    dialog.edtPass->setText(password);
    dialog.chkSaveID->setChecked(saveId);
    dialog.chkSavePass->setChecked(savePass);
    QTest::mouseClick(dialog.btnLogin, Qt::LeftButton);
  });
}

// Joins a sandbox to a running program; Start must succeed before any accessor is used, because
// every accessor except the sandbox itself reaches into Running.
struct TLoginBench {
  TShellSandbox Sandbox;
  TRunningProgram Running;
  // With backend true, Start fails early if the sandbox backend does not start, then points the
  // settings at it; with false it points at port 1 on the loopback address, which the no-backend
  // test relies on to fail. A seed is written before StartAndShow, so the dialog sees it on its
  // first show.
  bool Start(const TServerConfig* seed = nullptr, bool backend = true) {
    if (backend) {
      if (!Sandbox.StartBackend()) return false;
      Sandbox.PointAtBackend();
    } else {
      Sandbox.PointAt("http://127.0.0.1:1/\n");
    }
    if (seed) Sandbox.SeedSettings(*seed);
    return Running.StartAndShow(Sandbox.Options());
  }
  TMainWindow& Main() { return Running.Program.MainWindow(); }
  TQtLoginDialog& Dialog() { return Running.Program.LoginDialog(); }
  TSettings& Settings() { return Running.Program.Settings(); }
  TSharingSession& Session() { return Running.Program.Session(); }
  TAccountFlow& Account() { return Running.Program.MainWindow().Account(); }
  bool LoggedIn() { return Account().LoggedIn(); }
  // The toolbar's login button, and the login it starts has ended.
  bool PressLogin() {
    // The same toolbar action logs in when logged out and logs out when logged in, as the tests
    // below press it both ways; every caller checks the bool with QVERIFY.
    Main().btnLogin->trigger();
    return WaitLoginEnded(Account());
  }
  TFakePrompts& Prompts() { return Running.Prompts; }
};

}  // namespace

class TestLogin : public QObject {
  Q_OBJECT
 private slots:
  // Each row's code is 100 plus 1 for save-id plus 2 for save-password; for example, both boxes
  // ticked gives 100 + 1 + 2 = 103.
  void choiceCodes_data() {
    QTest::addColumn<bool>("saveId");
    QTest::addColumn<bool>("savePass");
    QTest::addColumn<int>("code");
    QTest::newRow("neither") << false << false << 100;
    QTest::newRow("id") << true << false << 101;
    QTest::newRow("password") << false << true << 102;
    QTest::newRow("both") << true << true << 103;
  }
  void choiceCodes() {
    QFETCH(bool, saveId);
    QFETCH(bool, savePass);
    QFETCH(int, code);
    TFakePrompts prompts;
    TQtLoginDialog dialog(prompts);
    AnswerDialog(dialog, QStringLiteral("a"), QStringLiteral("b"), saveId, savePass);
    // The ids typed are "a" and "b", which only need to be non-blank to pass the dialog's checks;
    // no backend takes part, so the code alone is compared.
    QCOMPARE(AskAndWait(dialog, "", ""), code);
  }

  // Ticking save-password forces save-id on, but save-id can still be unticked afterwards, which
  // gives the password-only code 102.
  void tickingSavePasswordTicksSaveId() {
    TFakePrompts prompts;
    TQtLoginDialog dialog(prompts);
    QVERIFY(dialog.chkSaveID->isChecked());  // as the program starts
    QVERIFY(!dialog.chkSavePass->isChecked());
    int code = 0;
    WhenShown(&dialog, [&dialog] {
      dialog.chkSaveID->setChecked(false);
      QTest::mouseClick(dialog.chkSavePass, Qt::LeftButton);
      QVERIFY(dialog.chkSaveID->isChecked());
      QTest::mouseClick(dialog.chkSaveID, Qt::LeftButton);  // untick: password only
      QTest::mouseClick(dialog.btnLogin, Qt::LeftButton);
    });
    // A failed QVERIFY inside the WhenShown lambda only returns from the lambda; the failure is
    // still recorded, and this line still runs.
    code = AskAndWait(dialog, "a", "b");
    QCOMPARE(code, 102);
  }

  // An id of three spaces counts as blank, so the dialog trims before checking. Each refused press
  // keeps the dialog visible and adds exactly one message; reject then ends with code 0 and adds
  // none, which gives the total of two.
  void blankBoxesKeepTheDialogOpen() {
    TFakePrompts prompts;
    TQtLoginDialog dialog(prompts);
    WhenShown(&dialog, [&] {
      dialog.edtID->setText(QStringLiteral("   "));
      dialog.edtPass->setText(QStringLiteral("x"));
      QTest::mouseClick(dialog.btnLogin, Qt::LeftButton);
      QVERIFY(dialog.isVisible());
      QCOMPARE(prompts.Messages.back().Text, std::string("아이디를 입력해 주십시요!"));
      dialog.edtID->setText(QStringLiteral("id"));
      dialog.edtPass->setText(QStringLiteral(" "));
      QTest::mouseClick(dialog.btnLogin, Qt::LeftButton);
      QVERIFY(dialog.isVisible());
      QCOMPARE(prompts.Messages.back().Text, std::string("패스워드를 입력해 주십시요!"));
      dialog.reject();
    });
    QCOMPARE(AskAndWait(dialog, "", ""), 0);
    QCOMPARE(prompts.Messages.size(), size_t(2));
  }

  // Return in the id box only moves focus to the password box, while Return there logs in; the
  // default boxes (save-id on, save-password off) give code 101.
  void enterMovesFromIdToPasswordThenLogsIn() {
    TFakePrompts prompts;
    TQtLoginDialog dialog(prompts);
    WhenShown(&dialog, [&dialog] {
      QTest::keyClick(dialog.edtID, Qt::Key_Return);
      QVERIFY(dialog.isVisible());
      QVERIFY(dialog.edtPass->hasFocus());
      QTest::keyClick(dialog.edtPass, Qt::Key_Return);
    });
    QCOMPARE(AskAndWait(dialog, "id", "pw"), 101);
  }

  // The id typed with spaces around it must reach the backend and the settings trimmed, or the
  // login and the UserID comparison below would fail.
  void successfulLoginWithBothBoxes() {
    TLoginBench bench;
    QVERIFY(bench.Start());
    AnswerDialog(bench.Dialog(), QStringLiteral("  demo "), QString::fromUtf8(kDemoPassword), true,
                 true);
    QVERIFY(bench.PressLogin());

    QVERIFY(bench.LoggedIn());
    // Snapshot reads the program's settings in memory, while Sandbox.StoredSettings below reads
    // what was written out; the test checks both.
    const TServerConfig config = bench.Settings().Snapshot();
    QCOMPARE(config.UserID, std::string(kDemoId));  // sent and kept trimmed
    QCOMPARE(config.UserPNo, kDemoPNo);
    QCOMPARE(config.UserPoint, kDemoPoints);
    QCOMPARE(bench.Prompts().Notices.size(), size_t(1));
    QCOMPARE(bench.Prompts().Notices[0].Title, std::string("로그인"));
    QCOMPARE(bench.Prompts().Notices[0].Line1, std::string("로그인 되었습니다."));
    QCOMPARE(bench.Main().btnLogin->text(), QStringLiteral("로그아웃"));
    QVERIFY(bench.Main().btnServerCfg->isEnabled());
    // The status reads as stopped because the account is logged in but no sharing has started.
    QCOMPARE(bench.Main().stBar[0]->text(), QStringLiteral("서버: 중지됨"));
    // The folder panel came to the front.
    QCOMPARE(ActivePanel(&bench.Main()), QStringLiteral("   서버 디렉토리 공유설정"));

    // With both boxes ticked, both flags are stored as 1 together with the trimmed id and the
    // password.
    const TServerConfig stored = bench.Sandbox.StoredSettings();
    QCOMPARE(stored.SaveID, 1);
    QCOMPARE(stored.SavePass, 1);
    QCOMPARE(stored.UserID, std::string(kDemoId));
    QCOMPARE(stored.UserPass, std::string(kDemoPassword));

    // Log out, then the next press prefills both boxes.
    QVERIFY(bench.PressLogin());
    QVERIFY(!bench.LoggedIn());
    QString shownId, shownPass;
    WhenShown(&bench.Dialog(), [&] {
      shownId = bench.Dialog().edtID->text();
      shownPass = bench.Dialog().edtPass->text();
      bench.Dialog().reject();
    });
    QVERIFY(bench.PressLogin());
    QCOMPARE(shownId, QString::fromUtf8(kDemoId));
    QCOMPARE(shownPass, QString::fromUtf8(kDemoPassword));
    QVERIFY(!bench.LoggedIn());  // cancelled
  }

  // The seed has save-id on and save-password off, so only the id is prefilled. Logging in with
  // both boxes unticked leaves the stored row untouched: the old id and password stay, and SaveID
  // stays 1.
  void withoutBoxesTheRowIsNotWritten() {
    TServerConfig seed;
    seed.UserID = "olduser";
    seed.UserPass = "oldpass";
    seed.SaveID = 1;
    seed.SavePass = 0;
    TLoginBench bench;
    QVERIFY(bench.Start(&seed));
    QString shownId, shownPass;
    WhenShown(&bench.Dialog(), [&] {
      shownId = bench.Dialog().edtID->text();
      shownPass = bench.Dialog().edtPass->text();  // SavePass 0: not prefilled
      bench.Dialog().edtID->setText(QString::fromUtf8(kDemoId));
      bench.Dialog().edtPass->setText(QString::fromUtf8(kDemoPassword));
      bench.Dialog().chkSaveID->setChecked(false);
      bench.Dialog().chkSavePass->setChecked(false);
      QTest::mouseClick(bench.Dialog().btnLogin, Qt::LeftButton);
    });
    QVERIFY(bench.PressLogin());
    QCOMPARE(shownId, QStringLiteral("olduser"));
    QCOMPARE(shownPass, QString());
    QVERIFY(bench.LoggedIn());
    const TServerConfig stored = bench.Sandbox.StoredSettings();
    QCOMPARE(stored.UserID, std::string("olduser"));
    QCOMPARE(stored.UserPass, std::string("oldpass"));
    QCOMPARE(stored.SaveID, 1);
  }

  // Save-id alone still writes the password to storage, but records SavePass 0; prefilling follows
  // SavePass, as withoutBoxesTheRowIsNotWritten shows.
  void onlySaveIdStillStoresThePassword() {
    TLoginBench bench;
    QVERIFY(bench.Start());
    AnswerDialog(bench.Dialog(), QString::fromUtf8(kDemoId), QString::fromUtf8(kDemoPassword), true,
                 false);
    QVERIFY(bench.PressLogin());
    QVERIFY(bench.LoggedIn());
    const TServerConfig stored = bench.Sandbox.StoredSettings();
    QCOMPARE(stored.SaveID, 1);
    QCOMPARE(stored.SavePass, 0);
    QCOMPARE(stored.UserPass, std::string(kDemoPassword));
  }

  // A refused login posts one notice and stores nothing, so SaveID stays 0 even with both boxes
  // ticked, and the button keeps its logged-out caption.
  void wrongPasswordChangesNothing() {
    TLoginBench bench;
    QVERIFY(bench.Start());
    AnswerDialog(bench.Dialog(), QString::fromUtf8(kDemoId), QStringLiteral("nope"), true, true);
    QVERIFY(bench.PressLogin());
    QVERIFY(!bench.LoggedIn());
    QCOMPARE(bench.Prompts().Notices.size(), size_t(1));
    QCOMPARE(bench.Prompts().Notices[0].Title, std::string("안 내"));
    QCOMPARE(bench.Prompts().Notices[0].Line1,
             std::string("아이디 또는 패스워드를 확인해 주십시요!"));
    QCOMPARE(bench.Sandbox.StoredSettings().SaveID, 0);
    QCOMPARE(bench.Main().btnLogin->text(), QStringLiteral("로 그 인"));
  }

  // Through the dialog, a failed connection posts one error notice; the direct LogInAndWait path
  // posts none, so the count stays at one. Its true result only means the flow ended.
  void noBackendInteractiveAndSilent() {
    TLoginBench bench;
    QVERIFY(bench.Start(nullptr, false));
    AnswerDialog(bench.Dialog(), QStringLiteral("a"), QStringLiteral("b"), true, false);
    QVERIFY(bench.PressLogin());
    QVERIFY(!bench.LoggedIn());
    QCOMPARE(bench.Prompts().Notices.size(), size_t(1));
    QCOMPARE(bench.Prompts().Notices[0].Title, std::string("에 러"));
    QCOMPARE(bench.Prompts().Notices[0].Line1, std::string("서버접속이 원할하지 못합니다!"));

    QVERIFY(LogInAndWait(bench.Account(), "a", "b"));  // silent: nothing told here
    QCOMPARE(bench.Prompts().Notices.size(), size_t(1));
  }

  // The direct path sends " demo" as given; the dialog path would have trimmed it.
  // BackendQueryValues lists each user_id sent to /login_user.php, and only one was sent so far.
  // The refused answer posts a notice, while the later successful direct login posts none, hence
  // the count of one.
  void silentLoginSendsStoredValuesUntrimmed() {
    TLoginBench bench;
    QVERIFY(bench.Start());
    QVERIFY(LogInAndWait(bench.Account(), std::string(" ") + kDemoId, kDemoPassword));
    QVERIFY(!bench.LoggedIn());
    QCOMPARE(bench.Sandbox.BackendQueryValues(QStringLiteral("/login_user.php"),
                                              QStringLiteral("user_id")),
             QStringList{QStringLiteral(" demo")});
    QVERIFY(LogInAndWait(bench.Account(), kDemoId, kDemoPassword));
    QVERIFY(bench.LoggedIn());
    QVERIFY(bench.Prompts().Notices.size() == 1);  // only the failed answer's notice
  }

  void logoutRefusedWhileListening() {
    TLoginBench bench;
    QVERIFY(bench.Start());
    QVERIFY(LogInAndWait(bench.Account(), kDemoId, kDemoPassword));
    QVERIFY(bench.LoggedIn());
    // Marks the sharing session as started, reusing its current start time and bound port.
    bench.Session().Started(bench.Session().ShareStartTime(), bench.Session().BoundPort());
    // The program's own file server listens (the login asks the application, not the window).
    QCOMPARE(bench.Running.Program.FileServer().StartListener(0, 0), TListenResult::Started);
    bench.Main().UpdateSessionView();
    QCOMPARE(bench.Main().btnSvrStart->text(), QStringLiteral("서버중지"));
    QCOMPARE(bench.Main().stBar[0]->text(), QStringLiteral("서버: 시작됨"));
    // Pressing logout while the server listens refuses the logout with a two-line error notice,
    // yet the session's started flag is still cleared.
    QVERIFY(bench.PressLogin());
    QVERIFY(bench.LoggedIn());
    QVERIFY(!bench.Session().ShareStarted());  // cleared even so
    const auto& notice = bench.Prompts().Notices.back();
    QCOMPARE(notice.Title, std::string("에 러"));
    QCOMPARE(notice.Line1, std::string("현재 서버가 동작중입니다!"));
    QCOMPARE(notice.Line2, std::string("중지후 시도해 주십시요!"));
  }

  // WaitStartup comes first so startup requests are already counted in the baseline. Logout must
  // then add no .php request, and it resets the number to -1, the points to 0, and the id to
  // empty, turns the status fields back, and disables both sharing buttons.
  void logoutIsLocal() {
    TLoginBench bench;
    QVERIFY(bench.Start());
    QVERIFY(bench.Running.WaitStartup());  // the update check is behind us
    QVERIFY(LogInAndWait(bench.Account(), kDemoId, kDemoPassword));
    bench.Main().ShowPoints();
    QCOMPARE(bench.Main().stBar[2]->text(), QStringLiteral("내포인트: 25,000"));
    const int requests = bench.Sandbox.BackendPaths().filter(".php").size();
    QVERIFY(bench.PressLogin());
    QVERIFY(!bench.LoggedIn());
    const TServerConfig config = bench.Settings().Snapshot();
    QCOMPARE(config.UserPNo, -1);
    QCOMPARE(config.UserPoint, 0);
    QVERIFY(config.UserID.empty());
    QCOMPARE(bench.Main().stBar[0]->text(), QStringLiteral("로그인 필요"));
    QVERIFY(bench.Main().stBar[2]->text().isEmpty());
    QCOMPARE(bench.Main().stBar[3]->text(), QString::fromLatin1(kProductBanner));
    QCOMPARE(bench.Prompts().Notices.back().Line1, std::string("로그아웃 되었습니다."));
    QCOMPARE(bench.Sandbox.BackendPaths().filter(".php").size(), requests);  // nothing sent
    QCOMPARE(bench.Main().btnLogin->text(), QStringLiteral("로 그 인"));
    QVERIFY(!bench.Main().btnServerCfg->isEnabled());
    QVERIFY(!bench.Main().btnSvrStart->isEnabled());
  }

  // Digits are grouped in threes with commas, and the sign stays in front; for example, -1234
  // gives "-1,234".
  void pointsText_data() {
    QTest::addColumn<int>("points");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0 << QStringLiteral("내포인트: 0");
    QTest::newRow("thousands") << 1234567 << QStringLiteral("내포인트: 1,234,567");
    QTest::newRow("negative") << -1234 << QStringLiteral("내포인트: -1,234");
  }
  void pointsText() {
    QFETCH(int, points);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(PointsText(points)), text);
  }
};

QTEST_MAIN(TestLogin)
#include "shell_login_test.moc"
