// The installer download window and the self-update it serves, against the stand-in backend.
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <optional>

#include "diagnostics/download_progress.h"
#include "ui/common/qt_executor.h"
#include "ui/diagnostics/download_window.h"
#include "dialogs_support.h"
#include "support/dev_backend.h"

using namespace talvesso;
using namespace talvesso::test;

namespace {

// The self-update of `build` on the program's own loop, shown by the desktop's download
// window; nullopt when it did not end.
std::optional<bool> SelfUpdate(QWidget& main, const TProgramPlace& place, int build) {
  // The executor, view, installer and flow are locals of this call, so they only last while it
  // runs; the wait below keeps the loop turning so that what the flow posts through the executor
  // can run before they are destroyed.
  TQtExecutor executor;
  TDesktopSelfUpdate view(&main);
  TBackendInstaller installer(place.BaseUrl, place.Folder);
  TSelfUpdateFlow update(executor, installer, view);
  std::optional<bool> started;
  // Offer reports its outcome only through this callback, so `started` stays empty until the flow
  // ends one way or the other.
  update.Offer(build, [&started](bool installerStarted) { started = installerStarted; });
  // qWaitFor processes events while it polls, which is what lets the flow's posted steps run on
  // this thread; after 30 s without an answer the result is nullopt, read by the tests as "it did
  // not end".
  if (!QTest::qWaitFor([&started] { return started.has_value(); }, 30000)) return std::nullopt;
  return started;
}

}  // namespace

class TestDownloadWindow : public QObject {
  Q_OBJECT

 private slots:
  void progressLineAndBarFollowTheReports() {
    TDownloadWindow window;
    QCOMPARE(window.windowTitle(), QString::fromUtf8("다운로드"));
    QCOMPARE(window.GroupBox1->title(), QString::fromUtf8(" 다운로드(Download) "));
    QVERIFY(window.lblDownStatus->text().isEmpty());
    QVERIFY(!window.Image2->pixmap().isNull());
    TDownloadProgressRelay callback(
        [&](const TDownloadProgressView& view) { window.ShowProgress(view); });
    callback.OnProgress(0, 3'145'728);  // the first report of 0 bytes changes nothing
    QVERIFY(window.lblDownStatus->text().isEmpty());
    // 1,572,864 of 3,145,728 bytes is exactly half; 1,572,864 / 1,048,576 = 1.50 and 3,145,728 /
    // 1,048,576 = 3.00, so the line reads 50% with sizes in units of 1,048,576 bytes.
    callback.OnProgress(1'572'864, 3'145'728);
    QCOMPARE(window.lblDownStatus->text(), QString("50% (1.50 MB/3.00 MB)"));
    // Comparing twice the value with the maximum checks "half full" whatever scale the bar uses.
    QCOMPARE(window.Progress->value() * 2, window.Progress->maximum());
    // Without an announced size: a busy bar and the bytes so far.
    callback.OnProgress(1'572'864, 0);
    // A maximum of 0 is how a QProgressBar shows a busy bar with no fixed end.
    QCOMPARE(window.Progress->maximum(), 0);
    QCOMPARE(window.lblDownStatus->text(), QString("1.50 MB"));
  }

  void selfUpdateDownloadsStartsTheInstallerAndShowsTheMainWindowAgain() {
    TTempDir store;
    // The "installer" notes that it ran, in its own folder (the program folder).
    store.WriteFile("server_setup171.zip", "#!/bin/sh\necho started > installer-ran.txt\n");
    TDevBackend backend;
    // The backend serves files from the store folder and announces 171 as the newest build.
    QVERIFY(backend.Start({"--store", store.Path().string(), "--newest-build", "171"}));
    TProgramFolder folder;
    folder.Place.BaseUrl = backend.BaseUrl();
    // An older file with the installer's name is already there, so the content check later shows
    // it was overwritten.
    folder.Dir.WriteFile("server_setup.exe", "an older download");

    QMainWindow main;
    main.show();
    bool mainHidden = false, windowShown = false;
    // The main window is hidden and shown again before SelfUpdate returns, so the end state alone
    // cannot prove it was ever hidden; a 1 ms timer samples the states while SelfUpdate spins the
    // loop.
    QTimer watch;
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      mainHidden = mainHidden || !main.isVisible();
      for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<TDownloadWindow*>(w) && w->isVisible()) windowShown = true;
    });
    watch.start();
    const std::optional<bool> started = SelfUpdate(main, folder.Place, 171);
    QVERIFY(started.has_value());  // it ended
    QVERIFY(*started);
    QVERIFY(mainHidden);
    QVERIFY(windowShown);
    QVERIFY(main.isVisible());
    QCOMPARE(ReadWholeFile(folder.Dir.Path() / "server_setup.exe"),
             std::string("#!/bin/sh\necho started > installer-ran.txt\n"));
    // The installer is a separate process, so its note may appear after the flow has reported;
    // WaitFor polls for it.
    QVERIFY(
        WaitFor([&] { return std::filesystem::exists(folder.Dir.Path() / "installer-ran.txt"); }));
  }

  void failedDownloadReturnsFalseAndShowsTheMainWindowAgain() {
    TDevBackend backend;
    // Without --store the backend has no installer to send.
    QVERIFY(backend.Start({"--newest-build", "171"}));
    TProgramFolder folder;
    folder.Place.BaseUrl = backend.BaseUrl();
    QMainWindow main;
    main.show();
    // No such installer on the server.
    const std::optional<bool> started = SelfUpdate(main, folder.Place, 172);
    QVERIFY(started.has_value());
    QVERIFY(!*started);
    QVERIFY(main.isVisible());
    // The failed download leaves no server_setup.exe behind in the program folder.
    QVERIFY(!std::filesystem::exists(folder.Dir.Path() / "server_setup.exe"));
    // topLevelWidgets also lists hidden windows, so finding no TDownloadWindow there means the
    // window was destroyed, not just hidden.
    for (QWidget* w : QApplication::topLevelWidgets()) QVERIFY(!qobject_cast<TDownloadWindow*>(w));
  }
};

QTEST_MAIN(TestDownloadWindow)
#include "dialogs_download.moc"
