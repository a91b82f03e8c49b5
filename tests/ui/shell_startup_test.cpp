// Start-up: the single-instance guard, the program folder's files, the registry values, the
// first showing and the one-shot sequence (update check, then the silent login).
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <optional>

#include "common/app_constants.h"
#include "ui/common/program_folder.h"
#include "ui/common/registry.h"
#include "ui/fileserver/sharing_control.h"
#include "ui/shell/main_window.h"
#include "ui/shell/home_panel.h"
#include "ui/shell_fixture.h"

using namespace talvesso;
using namespace talvesso::test;

namespace {

// Builds a stored settings row with the ID and password saved and automatic login on; autoShare
// decides whether the start-up also starts sharing (1 in
// automaticShareStartsSharingWithoutNotice). MaxConn 10 is what the status bar shows as "(0/10)"
// after the first showing.
TServerConfig AutoLoginConfig(const std::string& id, const std::string& password, int autoShare) {
  TServerConfig config;
  config.UserID = id;
  config.UserPass = password;
  config.SaveID = 1;
  config.SavePass = 1;
  config.AutoLogin = 1;
  config.AutoShare = autoShare;
  config.PopupClose = 2;
  config.MaxConn = 10;
  return config;
}

// Reads from the user-scope native settings under "talvesso", where the registry helpers write; a
// missing value comes back as an empty string.
QString RegistryValue(const QString& name) {
  QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("talvesso"));
  return settings.value(name).toString();
}

}  // namespace

// Each test builds its own TShellSandbox and TRunningProgram and lets them end with the test's
// scope, so the locks, files and windows of one test end before the next starts.
class TestStartup : public QObject {
  Q_OBJECT
 private slots:
  void secondCopyIsRefusedAndFirstKeepsRunning() {
    TShellSandbox sandbox;
    TRunningProgram first;
    QVERIFY(first.Program.Start(sandbox.Options()));
    // Counted before the second copy starts, so the later comparison shows the refused copy
    // created no top-level window.
    const int windowsBefore = QApplication::topLevelWidgets().size();
    {
      TFakePrompts prompts;
      TServerProgram second(&prompts);
      QVERIFY(!second.Start(sandbox.Options()));
      QCOMPARE(prompts.Messages.size(), size_t(1));
      QCOMPARE(prompts.Messages[0].Kind, TMessageKind::Error);
      QCOMPARE(prompts.Messages[0].Caption, std::string("실행오류"));
      QCOMPARE(prompts.Messages[0].Text, std::string("서버 프로그램은 한개만 실행할 수 있습니다!"));
      QCOMPARE(QApplication::topLevelWidgets().size(), windowsBefore);  // no window made
    }
    // The refused copy released nothing of the first: a third is refused as well.
    TFakePrompts prompts;
    // The second copy is destroyed by now; if destroying it had freed the single-instance lock,
    // this third copy would start.
    TServerProgram third(&prompts);
    QVERIFY(!third.Start(sandbox.Options()));
    // The first copy still owns its main window, whose title keeps the program caption.
    QVERIFY(first.Program.MainWindow().windowTitle().startsWith(QString::fromUtf8(kMainCaption)));
  }

  // The first copy ends with its scope, which must free the lock, or the next Start would be
  // refused as in the test above.
  void lockIsFreeAgainAfterTheFirstCopyEnds() {
    TShellSandbox sandbox;
    {
      TRunningProgram first;
      QVERIFY(first.Program.Start(sandbox.Options()));
    }
    TRunningProgram next;
    QVERIFY(next.Program.Start(sandbox.Options()));
  }

  // Only the ends of the address are trimmed: blanks, tab and CR LF go, a line break inside stays.
  // An empty file gives an empty address rather than kDefaultBaseUrl, which only a missing file
  // falls back to.
  void backendAddressFile_data() {
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");
    QTest::newRow("missing") << false << QByteArray() << QString::fromLatin1(kDefaultBaseUrl);
    QTest::newRow("blanks and line break") << true << QByteArray("  http://127.0.0.1:9/x/ \t\r\n")
                                           << QStringLiteral("http://127.0.0.1:9/x/");
    QTest::newRow("empty file") << true << QByteArray() << QString();
    QTest::newRow("second line stays inside") << true << QByteArray("http://a/\r\nhttp://b/\r\n")
                                              << QStringLiteral("http://a/\r\nhttp://b/");
  }
  // Without PointAt the sandbox has no address file, which is the "missing" row.
  void backendAddressFile() {
    QFETCH(bool, present);
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    TShellSandbox sandbox;
    if (present) sandbox.PointAt(content.toStdString());
    TRunningProgram program;
    QVERIFY(program.Program.Start(sandbox.Options()));
    QCOMPARE(QString::fromStdString(program.Program.Place().BaseUrl), expected);
  }

  // "dir" is written only when the key is new, while "server_ver" is written on every start: after
  // it is forced to "1" and the program starts from another folder, "dir" still names the first
  // folder and "server_ver" is "170" again.
  void registryDirOnFirstRunOnly() {
    TShellSandbox sandbox;
    TTempDir otherFolder;
    {
      TRunningProgram program;
      QVERIFY(program.Program.Start(sandbox.Options()));
    }
    QCOMPARE(RegistryValue(QStringLiteral("dir")), sandbox.ProgramFolder());
    QCOMPARE(RegistryValue(QStringLiteral("server_ver")), QStringLiteral("170"));
    QVERIFY(WriteRegString(QStringLiteral("talvesso"), QStringLiteral("server_ver"),
                           QStringLiteral("1")));
    {
      TRunningProgram program;
      TStartOptions options = sandbox.Options();
      // A different program folder on the second run, so an overwrite of "dir" would show as a
      // changed value.
      options.ProgramFolder = QString::fromStdString(otherFolder.Folder());
      QVERIFY(program.Program.Start(options));
    }
    QCOMPARE(RegistryValue(QStringLiteral("dir")), sandbox.ProgramFolder());
    QCOMPARE(RegistryValue(QStringLiteral("server_ver")), QStringLiteral("170"));
  }

  // Any value under the key makes it count as existing: RegisterProgramFolder still reports
  // success but writes no "dir".
  void existingKeyWithoutDirCountsAsExisting() {
    TShellSandbox sandbox;
    QVERIFY(
        WriteRegString(QStringLiteral("talvesso"), QStringLiteral("other"), QStringLiteral("x")));
    QVERIFY(RegisterProgramFolder(QStringLiteral("talvesso"), sandbox.ProgramFolder()));
    QVERIFY(RegistryValue(QStringLiteral("dir")).isEmpty());
  }

  void programFolderOverride() {
    TTempDir folder;
    // The environment variable takes precedence over the usual folder lookup; it is unset right
    // after resolving so later tests resolve normally.
    qputenv(kProgramFolderEnv, QByteArray::fromStdString(folder.Path().string()));
    const QString resolved = ResolveProgramFolder();
    qunsetenv(kProgramFolderEnv);
    QCOMPARE(resolved, QString::fromStdString(folder.Folder()));
  }

  // The first showing opens the databases, loads the settings and the home page; a second
  // later the update check runs, then the silent login.
  void firstShowingThenUpdateCheckThenSilentLogin() {
    TShellSandbox sandbox;
    QVERIFY(sandbox.StartBackend());
    sandbox.PointAtBackend();
    sandbox.SeedSettings(AutoLoginConfig(kDemoId, kDemoPassword, 0));
    TRunningProgram program;
    QVERIFY(program.Program.Start(sandbox.Options()));
    TMainWindow& main = program.Program.MainWindow();
    // Start alone opens no database and only arms the start timer with kStartDelayMs; the
    // databases open on the first showing.
    QVERIFY(!program.Program.Databases().DB.IsOpen());
    QVERIFY(main.StartTimer->isActive());
    QCOMPARE(main.StartTimer->interval(), kStartDelayMs);
    // Connected before show so the flag is set even if the sequence finishes while the window is
    // still appearing.
    QObject::connect(&main, &TMainWindow::startupFinished, &main,
                     [&program] { program.StartupDone = true; });
    main.show();
    QVERIFY(QTest::qWaitFor([&main] { return main.FirstShowDone(); }, 5000));

    // The title carries build 170, the same number written as "server_ver".
    QCOMPARE(main.windowTitle(), QStringLiteral("벨토마르 - P2P 서버  Build No. 170"));
    QVERIFY(program.Program.Databases().DB.IsOpen());
    // The first showing creates both database files in the program folder even though the sandbox
    // seeded only the settings.
    QVERIFY(QFile::exists(sandbox.ProgramFolder() + "share.dat"));
    QVERIFY(QFile::exists(sandbox.ProgramFolder() + "fshare.dat"));
    QCOMPARE(program.Program.Settings().Snapshot().AutoLogin, 1);
    QCOMPARE(main.WB->Url(), HomePageUrl(program.Program.Place().BaseUrl));
    // Status-bar cell 3 shows the transfer rate and active connections over MaxConn: 0 of the
    // seeded 10.
    QCOMPARE(main.stBar[3]->text(), QStringLiteral("전송상태: 0 bytes/Sec (0/10)"));
    // Between the first showing and the timer, neither the login nor any notice has happened yet.
    QVERIFY(!main.Account().LoggedIn());
    QVERIFY(program.Prompts.Notices.empty());

    QVERIFY(program.WaitStartup());
    // The start timer fires once; after the sequence it stays stopped.
    QVERIFY(!main.StartTimer->isActive());  // runs once
    QVERIFY(main.Account().LoggedIn());
    // The silent login stores the member number the backend returned into the settings.
    QCOMPARE(program.Program.Settings().Snapshot().UserPNo, kDemoPNo);
    QCOMPARE(program.Prompts.Notices.size(), size_t(1));
    QCOMPARE(program.Prompts.Notices[0].Title, std::string("안 내"));
    QCOMPARE(program.Prompts.Notices[0].Line1, std::string("자동 로그인 되었습니다!"));
    // The backend's request log gives the order: the version check comes before the login.
    const QStringList paths = sandbox.BackendPaths();
    const int version = paths.indexOf(QStringLiteral("/get_server_ver.php"));
    const int login = paths.indexOf(QStringLiteral("/login_user.php"));
    QVERIFY(version >= 0);
    QVERIFY(login > version);
    // The stored password with "#" and a blank reaches the backend whole.
    QCOMPARE(
        sandbox.BackendQueryValues(QStringLiteral("/login_user.php"), QStringLiteral("user_pass")),
        QStringList{QString::fromUtf8(kDemoPassword)});
  }

  // A refused login gives two notices: the backend's refusal first, then the automatic-login
  // failure with its two lines.
  void failedSilentLoginTellsTheMember() {
    TShellSandbox sandbox;
    QVERIFY(sandbox.StartBackend());
    sandbox.PointAtBackend();
    sandbox.SeedSettings(AutoLoginConfig(kDemoId, "wrong", 0));
    TRunningProgram program;
    QVERIFY(program.StartAndShow(sandbox.Options()));
    QVERIFY(program.WaitStartup());
    QVERIFY(!program.Program.MainWindow().Account().LoggedIn());
    const auto& notices = program.Prompts.Notices;
    QCOMPARE(notices.size(), size_t(2));
    QCOMPARE(notices[0].Line1, std::string("아이디 또는 패스워드를 확인해 주십시요!"));
    QCOMPARE(notices[1].Title, std::string("에 러"));
    QCOMPARE(notices[1].Line1, std::string("자동 로그인에 실패 하였습니다."));
    QCOMPARE(notices[1].Line2, std::string("ID와 패스워드를 확인해주십시요!"));
  }

  void silentLoginWithoutBackendOnlyReportsTheFailure() {
    TShellSandbox sandbox;
    // Port 1 on the loopback address has no listener, so the login gets no answer and only the
    // failure notice appears.
    sandbox.PointAt("http://127.0.0.1:1/\n");
    sandbox.SeedSettings(AutoLoginConfig(kDemoId, kDemoPassword, 0));
    TRunningProgram program;
    QVERIFY(program.StartAndShow(sandbox.Options()));
    QVERIFY(program.WaitStartup());
    QCOMPARE(program.Prompts.Notices.size(), size_t(1));
    QCOMPARE(program.Prompts.Notices[0].Line1, std::string("자동 로그인에 실패 하였습니다."));
  }

  // With autoShare 1 the start-up presses the sharing command once after logging in and shows no
  // notice.
  void automaticShareStartsSharingWithoutNotice() {
    TShellSandbox sandbox;
    QVERIFY(sandbox.StartBackend());
    sandbox.PointAtBackend();
    sandbox.SeedSettings(AutoLoginConfig(kDemoId, kDemoPassword, 1));
    TRunningProgram program;
    QVERIFY(program.Program.Start(sandbox.Options()));
    // The start-up presses the application's start/stop command, the one btnSvrStart presses.
    QSignalSpy presses(&program.Program.Sharing(), &TSharingControl::commandFinished);
    program.Program.MainWindow().show();
    QObject::connect(&program.Program.MainWindow(), &TMainWindow::startupFinished,
                     [&program] { program.StartupDone = true; });
    QVERIFY(program.WaitStartup());
    QVERIFY(program.Program.MainWindow().Account().LoggedIn());
    // The press can finish after startupFinished, hence the longer wait; the extra 50 ms lets a
    // second press show up before counting exactly one.
    QVERIFY(QTest::qWaitFor([&presses] { return presses.count() > 0; }, 15000));
    QTest::qWait(50);
    QCOMPARE(presses.count(), 1);
    QVERIFY(program.Prompts.Notices.empty());
  }

  void withoutAutoLoginNothingHappens() {
    TShellSandbox sandbox;
    QVERIFY(sandbox.StartBackend());
    // With no AutoLogin the sequence sends no login request at all.
    sandbox.PointAtBackend();  // fresh databases: the settings row is empty
    TRunningProgram program;
    QVERIFY(program.StartAndShow(sandbox.Options()));
    QVERIFY(program.WaitStartup());
    QVERIFY(!program.Program.MainWindow().Account().LoggedIn());
    QVERIFY(program.Prompts.Notices.empty());
    QVERIFY(!sandbox.BackendPaths().contains(QStringLiteral("/login_user.php")));
  }

  // A "share.dat" that is no database holds no settings: the desktop runs on defaults (the
  // agent ends instead), without a word, and the window stays.
  void unusableSettingsFileRunsOnDefaults() {
    TShellSandbox sandbox;
    sandbox.PointAt("http://127.0.0.1:1/\n");
    // 4096 bytes of 'x' make a file that exists but cannot be opened as a database.
    sandbox.Program.WriteFile("share.dat", std::string(4096, 'x'));
    TRunningProgram program;
    QVERIFY(program.Program.Start(sandbox.Options()));
    TMainWindow& main = program.Program.MainWindow();
    // An empty optional tells "signal not yet emitted" apart from a false result.
    std::optional<bool> ok;
    QObject::connect(&main, &TMainWindow::firstShowFinished, [&ok](bool result) { ok = result; });
    main.show();
    QVERIFY(QTest::qWaitFor([&ok] { return ok.has_value(); }, 5000));
    QVERIFY(*ok);
    QVERIFY(main.FirstShowDone());
    QVERIFY(program.Prompts.Notices.empty());
    QVERIFY(program.Prompts.Messages.empty());
    const TServerConfig settings = program.Program.Settings().Snapshot();
    // Port and AutoLogin equal a default-constructed TServerConfig, and the ID is empty: nothing
    // was read from the file.
    QCOMPARE(settings.Port, TServerConfig{}.Port);
    QCOMPARE(settings.AutoLogin, TServerConfig{}.AutoLogin);
    QVERIFY(settings.UserID.empty());
    QVERIFY(program.Program.FolderList().empty());
    // The window is checked again after 100 ms, so a delayed close would be caught.
    QTest::qWait(100);
    QVERIFY(main.isVisible());
  }

  void databaseFailureEndsTheProgram() {
    TShellSandbox sandbox;
    sandbox.PointAt("http://127.0.0.1:1/\n");
    TRunningProgram program;
    TStartOptions options = sandbox.Options();
    // The appended "missing/" names a folder that does not exist, so no database file can be
    // created there.
    options.ProgramFolder += QStringLiteral("missing/");  // no folder: no database file
    QVERIFY(program.Program.Start(options));
    TMainWindow& main = program.Program.MainWindow();
    // ok starts true so that !ok proves the signal delivered false; finished alone records that it
    // arrived.
    bool ok = true;
    bool finished = false;
    QObject::connect(&main, &TMainWindow::firstShowFinished, [&](bool result) {
      ok = result;
      finished = true;
    });
    main.show();
    QVERIFY(QTest::qWaitFor([&] { return finished; }, 5000));
    QVERIFY(!ok);
    QCOMPARE(program.Prompts.Notices.size(), size_t(1));
    QCOMPARE(program.Prompts.Notices[0].Title, std::string("안 내"));
    QCOMPARE(program.Prompts.Notices[0].Line1, std::string("데이터베이스 초기화에 실패했습니다!"));
    QVERIFY(QTest::qWaitFor([&main] { return !main.isVisible(); }, 5000));
    // After a failed first showing the window hides and FirstShowDone stays false.
    QVERIFY(!main.FirstShowDone());
  }
};

// QTEST_MAIN creates the QApplication the widgets need and runs the private slots in order.
QTEST_MAIN(TestStartup)
#include "shell_startup_test.moc"
