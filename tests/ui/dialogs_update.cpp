// The folder update command: questions, the progress window, the outcome notices, the quiet
// hourly mode, refusal of a second run, the stop button; against the stand-in backend.
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <optional>

#include "ui/catalogue/folder_update_window.h"
#include "ui/common/qt_clock.h"
#include "ui/common/qt_executor.h"
#include "dialogs_support.h"
#include "store/share_folder_store.h"
#include "support/dev_backend.h"
#include "support/fake_prompts.h"
#include "webclient/service_post.h"

using namespace talvesso;
using namespace talvesso::test;

namespace {

// The expected texts are compared exactly with what the prompts recorded, including the line
// breaks.
const std::string kAskFolders =
    "공유폴더의 정보를 업데이트 하시겠습니까?\r\n\r\n파일의 수에 따라 10초 ~ 5분이상 소요될수 "
    "있습니다.";
const std::string kAskWhileSending =
    "데이터 전송중인 파일이 있습니다.\r\n중지하시고 업데이트 하시겠습니까?\r\n\r\n파일의 수에 "
    "따라 10초 ~ 5분이상 소요될수 있습니다.";
const std::string kSucceeded = "서버에 성공적으로 적용되었습니다.";
const std::string kFailed = "서버 적용에 실패했습니다!";
const std::string kStopped = "사용자에 의해 중단되었습니다.";
// The same 7 appears in the backend's --member argument and in the uploaded file's name.
constexpr int32_t kMemberPNo = 7;

// Records whether a widget was ever shown while the test's command ran. It listens for the
// show event itself: polling isVisible() misses a short showing on a loaded machine.
class TVisibilityWatch : public QObject {
 public:
  // Starts as true when the widget is already visible, since no show event would come for that
  // showing.
  explicit TVisibilityWatch(QWidget* widget) : Widget_(widget) {
    Seen = widget->isVisible();
    widget->installEventFilter(this);
  }
  // The QPointer is null once the widget is destroyed, so the filter is only removed from a live
  // widget.
  ~TVisibilityWatch() override {
    if (Widget_) Widget_->removeEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Set from the show event itself, so even a showing too short to be polled is recorded.
    if (watched == Widget_ && event->type() == QEvent::Show) Seen = true;
    // Returning false lets the event go on to the widget.
    return false;
  }
  bool Seen = false;

 private:
  QPointer<QWidget> Widget_;
};

}  // namespace

class TestFolderUpdate : public QObject {
  Q_OBJECT

  std::unique_ptr<TTempDir> Store;
  std::unique_ptr<TDevBackend> Backend;
  std::unique_ptr<TProgramFolder> Folder;
  std::unique_ptr<TFakePrompts> Prompts;
  std::unique_ptr<TFolderUpdateWindow> Window;
  std::unique_ptr<TSharedHttpClient> Http;
  TQtClock Clock;
  // Read through a lambda at each run, so a test can set it before running.
  int ActiveTransfers = 0;
  // The folder update as the program joins it to its window.
  struct TWindowedUpdate {
    // Flow_ is declared before Guard_, so Guard_ is destroyed first; that drops the stop
    // connection before the flow it calls is gone.
    TWindowedUpdate(TFolderUpdateFlow::TServices services, TFolderUpdateWindow& window)
        : Flow_(services) {
      QObject::connect(&window, &TFolderUpdateWindow::stopRequested, &Guard_,
                       [this] { Flow_.RequestStop(); });
    }
    TFolderUpdateFlow& Flow() { return Flow_; }

   private:
    TFolderUpdateFlow Flow_;
    QObject Guard_;  // the stop button's connection goes with this object
  };
  std::unique_ptr<TQtExecutor> Executor;
  std::unique_ptr<TCoreFolderUpdateWork> Work;
  std::unique_ptr<TWindowedUpdate> Update;

  // Each call gives the backend a fresh store folder; extra arguments follow the fixed ones.
  void StartBackend(const std::vector<std::string>& extra = {}) {
    Store = std::make_unique<TTempDir>();
    Backend = std::make_unique<TDevBackend>();
    std::vector<std::string> args = {"--member", "demo:pw:7:100", "--store",
                                     Store->Path().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    // QVERIFY in a void function returns from it on failure, leaving BaseUrl unset.
    QVERIFY(Backend->Start(args));
    // init() calls this before building the work object, which takes the URL from Place.
    Folder->Place.BaseUrl = Backend->BaseUrl();
  }

  // Registers `relative` (created with `files` files of `bytes` bytes) and reloads the list.
  void ShareFolder(const std::string& relative, int files, int bytes) {
    const auto path = Folder->Dir.Path() / "shares" / relative;
    // Created even with zero files, so the folder exists for the walk.
    std::filesystem::create_directories(path);
    for (int i = 0; i < files; ++i)
      Folder->Dir.WriteFile("shares/" + relative + "/f" + std::to_string(i) + ".bin",
                            std::string(bytes, 'x'));
    TFolderRecord record;
    record.Use = 1;
    record.Search = 1;
    record.Name = relative;
    record.Path = path.string();
    InsertFolderRow(Folder->Databases.DB, record);
    // Assigning into the same list object keeps the reference the flow was given pointing at the
    // new rows.
    Folder->FolderList = LoadFolderRows(Folder->Databases.DB);
  }

  std::filesystem::path CatalogueFile() const { return Folder->Dir.Path() / "fshare.txt"; }
  std::filesystem::path Uploaded() const {
    return Store->Path() / ("fshare_" + std::to_string(kMemberPNo) + ".txt");
  }

  // Keeps only the messages that asked a question, in the order they were asked.
  std::vector<std::string> Questions() const {
    std::vector<std::string> texts;
    for (const auto& m : Prompts->Messages)
      if (m.Question) texts.push_back(m.Text);
    return texts;
  }

 private slots:
  void init() {
    Folder = std::make_unique<TProgramFolder>();
    // Set before the flow is built; the uploaded file's name uses this number.
    Folder->Settings.Update([](TServerConfig& c) { c.UserPNo = kMemberPNo; });
    Prompts = std::make_unique<TFakePrompts>();
    Window = std::make_unique<TFolderUpdateWindow>();
    Http = std::make_unique<TSharedHttpClient>();
    // Must come before the work object below, which reads Place.BaseUrl.
    StartBackend();
    ActiveTransfers = 0;
    Executor = std::make_unique<TQtExecutor>();
    Work = std::make_unique<TCoreFolderUpdateWork>(Folder->Place.Folder, Folder->Place.BaseUrl,
                                                   *Http);
    Update = std::make_unique<TWindowedUpdate>(
        TFolderUpdateFlow::TServices{*Executor, Clock, *Prompts, Folder->Settings,
                                     Folder->Session, Folder->FolderList, *Work, *Window,
                                     [this] { return ActiveTransfers; }},
        *Window);
    // Three files of 1000 bytes, so the measured size is 3000.
    ShareFolder("movies", 3, 1000);
  }
  // Runs the command and waits in a local event loop of the test until it has ended (the
  // window's timers and the watches keep running meanwhile); the result's code.
  int RunAndWait(bool quiet) {
    // Shared so the callback still writes to a live object if it runs after this function has
    // returned.
    auto result = std::make_shared<std::optional<int>>();
    QEventLoop loop;
    // Becomes null once the loop is gone, so a late callback does not quit a destroyed loop.
    QPointer<QEventLoop> loopRef(&loop);
    Update->Flow().Run(quiet, [result, loopRef](TUpdateResult code) {
      *result = static_cast<int>(code);
      if (loopRef) loopRef->quit();
    });
    // The run can end inside Run() (declined or refused); a quit() sent before exec() would be
    // lost, so the loop is skipped then.
    if (!result->has_value()) {
      // Caps the wait at 120000 ms so a hung run fails the test instead of blocking it.
      QTimer::singleShot(120000, &loop, &QEventLoop::quit);
      loop.exec();
    }
    // -999 marks a run that never reported a result.
    return result->value_or(-999);
  }

  // The update goes first, as it holds references to the executor, work, window, prompts and
  // program folder.
  void cleanup() {
    Update.reset();
    Work.reset();
    Executor.reset();
    Http.reset();
    Window.reset();
    Prompts.reset();
    Backend.reset();
    Store.reset();
    Folder.reset();
  }

  void firstPressAsksShowsTheWindowAndTellsSuccess() {
    QSignalSpy sizes(Window.get(), &TFolderUpdateWindow::folderSizesChanged);
    Prompts->Answers = {true};
    TVisibilityWatch watch(Window.get());
    // 200 is the code that goes with the success notice.
    QCOMPARE(RunAndWait(false), 200);
    QCOMPARE(Questions(), std::vector<std::string>{kAskFolders});
    QCOMPARE(Prompts->Notices.size(), size_t(1));
    QCOMPARE(Prompts->Notices[0].Title, std::string("안 내"));
    QCOMPARE(Prompts->Notices[0].Line1, kSucceeded);
    // The window was shown during the run and hidden again by its end.
    QVERIFY(watch.Seen);
    QVERIFY(!Window->isVisible());
    QVERIFY(Folder->Session.ShareStarted());
    QVERIFY(std::filesystem::exists(CatalogueFile()));
    // The backend stored a copy of the local catalogue under the member's name.
    QCOMPARE(ReadWholeFile(Uploaded()), ReadWholeFile(CatalogueFile()));
    // The measured size went into the live record.
    QCOMPARE(Folder->FolderList[0].Size, int64_t(3000));
    // One size change for the one shared folder.
    QCOMPARE(sizes.count(), 1);
    // The window ended the run with the upload's texts.
    QCOMPARE(Window->lblName2->text(), QString::fromUtf8("서버의 처리결과를 기다리고 있습니다."));
    QCOMPARE(Window->lblFolderCnt->text(), QString("1"));
    QCOMPARE(Window->lblFileCnt->text(), QString("3"));

    // The second press asks nothing.
    Prompts->Messages.clear();
    Prompts->Notices.clear();
    QCOMPARE(RunAndWait(false), 200);
    QVERIFY(Prompts->Messages.empty());
    QCOMPARE(Prompts->Notices.back().Line1, kSucceeded);
  }

  void answeringNoRunsNothing() {
    Prompts->Answers = {false};
    // Declining the question gives -1, with no notice and nothing written.
    QCOMPARE(RunAndWait(false), -1);
    QVERIFY(Prompts->Notices.empty());
    QVERIFY(!Folder->Session.ShareStarted());
    QVERIFY(!std::filesystem::exists(CatalogueFile()));
  }

  void transfersUnderWayAskFirst() {
    // One transfer running makes the flow ask the sending question first.
    ActiveTransfers = 1;
    Prompts->Answers = {false};
    QCOMPARE(RunAndWait(false), -1);
    QCOMPARE(Questions(), std::vector<std::string>{kAskWhileSending});

    // Both questions, one after the other, when sharing was never started.
    Prompts->Messages.clear();
    // Both answered yes: the sending question, then the folder question, since sharing has not
    // started.
    Prompts->Answers = {true, true};
    QCOMPARE(RunAndWait(false), 200);
    QCOMPARE(Questions(), (std::vector<std::string>{kAskWhileSending, kAskFolders}));
  }

  void quietModeShowsNoWindowAndNoSuccessButTellsFailure() {
    // Marks sharing as started with its current time and port, so the flow asks no question.
    Folder->Session.Started(Folder->Session.ShareStartTime(), Folder->Session.BoundPort());
    TVisibilityWatch watch(Window.get());
    QCOMPARE(RunAndWait(true), 200);
    QVERIFY(!watch.Seen);
    QVERIFY(Prompts->Notices.empty());
    // The automatic mode is off again once the quiet run has ended.
    QVERIFY(!Update->Flow().AutoUpdating());

    Backend->Get("_mode?mode=broken");  // answers without the success marker
    // 300 is the failure code; a failure is told even in quiet mode.
    QCOMPARE(RunAndWait(true), 300);
    QVERIFY(!watch.Seen);
    QCOMPARE(Prompts->Notices.size(), size_t(1));
    QCOMPARE(Prompts->Notices[0].Title, std::string("에 러"));
    QCOMPARE(Prompts->Notices[0].Line1, kFailed);
  }

  void noBackendFails() {
    Folder->Session.Started(Folder->Session.ShareStartTime(), Folder->Session.BoundPort());
    Backend->Stop();
    // With the backend stopped the run fails with 300 and the failure notice.
    QCOMPARE(RunAndWait(false), 300);
    QCOMPARE(Prompts->Notices.back().Line1, kFailed);
  }

  void aSecondPressWhileOneRunsIsRefusedAndTheFirstGoesOn() {
    Folder->Session.Started(Folder->Session.ShareStartTime(), Folder->Session.BoundPort());
    Backend->Get("_mode?mode=slow");  // answers after 3 s
    int second = 0;
    bool runningMeanwhile = false;
    // Fires 300 ms into the slow first run, inside RunAndWait's loop, so the second run starts
    // while the first is busy.
    QTimer::singleShot(300, [&] {
      runningMeanwhile = Update->Flow().Running();
      second = RunAndWait(false);
    });
    QCOMPARE(RunAndWait(false), 200);
    QVERIFY(runningMeanwhile);
    QCOMPARE(second, -1);
    // The refusal warning of the second press, then the first run's success.
    QCOMPARE(Prompts->Notices.size(), size_t(2));
    QCOMPARE(Prompts->Notices[0].Title, std::string("경 고"));
    QCOMPARE(Prompts->Notices[0].Line1, std::string("폴더 업데이트 쓰레드가 이미 동작중입니다."));
    QCOMPARE(Prompts->Notices[0].Line2, std::string("이중으로 동작될수 없으므로 대기해 주십시요!"));
    QCOMPARE(Prompts->Notices[1].Line1, kSucceeded);
    // The running flag is cleared when the first run ends.
    QVERIFY(!Update->Flow().Running());
  }

  void foldersMayChangeWhileAnUpdateRuns() {
    ShareFolder("music", 2, 500);
    Folder->Session.Started(Folder->Session.ShareStartTime(), Folder->Session.BoundPort());
    Backend->Get("_mode?mode=slow");
    // Meanwhile the member deletes the first folder (the list is reloaded from the rows).
    QTimer::singleShot(300, [&] {
      DeleteFolderRow(Folder->Databases.DB, Folder->FolderList[0].PNo);
      Folder->FolderList = LoadFolderRows(Folder->Databases.DB);
    });
    QCOMPARE(RunAndWait(false), 200);
    QCOMPARE(Folder->FolderList.size(), size_t(1));
    QCOMPARE(Folder->FolderList[0].Name, std::string("music"));
    // The remaining folder holds two files of 500 bytes, so its measured size is 1000.
    QCOMPARE(Folder->FolderList[0].Size, int64_t(1000));
  }

  void stopDuringTheUploadFails() {
    Folder->Session.Started(Folder->Session.ShareStartTime(), Folder->Session.BoundPort());
    Backend->Get("_mode?mode=slow");
    // The click lands 500 ms in, during the slow upload; the run ends with the failure code and
    // notice, not the stopped one.
    QTimer::singleShot(500, [&] { QTest::mouseClick(Window->btnAddFolder, Qt::LeftButton); });
    QCOMPARE(RunAndWait(false), 300);
    QCOMPARE(Prompts->Notices.back().Title, std::string("에 러"));
    QCOMPARE(Prompts->Notices.back().Line1, kFailed);
    QVERIFY(!Window->isVisible());
  }

  void stopDuringTheWalkEndsTheRunWithoutWriting() {
    // A tree big enough that the walk is still going when the stop arrives.
    for (int d = 0; d < 200; ++d)
      for (int f = 0; f < 25; ++f)
        Folder->Dir.WriteFile("shares/big/d" + std::to_string(d) + "/f" + std::to_string(f), "");
    // Registers the tree with no extra files of its own.
    ShareFolder("big", 0, 0);
    // An existing catalogue whose text must survive the stopped run.
    Folder->Dir.WriteFile("fshare.txt", "old catalogue");
    Folder->Session.Started(Folder->Session.ShareStartTime(), Folder->Session.BoundPort());
    // Stop as soon as the window says the walk began.
    QTimer poll;
    // Interval 0 fires on each pass of the event loop, so the click follows the label change
    // closely.
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (Window->lblName2->text() == QString::fromUtf8("폴더를 앍고 있습니다. (파일정보 추출)")) {
        poll.stop();
        QTest::mouseClick(Window->btnAddFolder, Qt::LeftButton);
      }
    });
    poll.start();
    // 100 goes with the stopped notice, and the old catalogue is left unchanged.
    QCOMPARE(RunAndWait(false), 100);
    QCOMPARE(Prompts->Notices.back().Title, std::string("에 러"));
    QCOMPARE(Prompts->Notices.back().Line1, kStopped);
    QCOMPARE(ReadWholeFile(CatalogueFile()), std::string("old catalogue"));
  }

  void windowResetsItsTextsOncePerRun() {
    Window->lblName->setText("stale");
    Window->lblFileCnt->setText("99");
    // Cleared so that the next show resets the texts.
    Window->Initialised = false;
    Window->show();
    QCOMPARE(Window->lblName->text(), QString::fromUtf8("업데이트 준비중입니다."));
    QCOMPARE(Window->lblName2->text(), QString::fromUtf8("잠시 기다려 주시기 바랍니다."));
    QVERIFY(Window->lblFileCnt->text().isEmpty());
    // The progress bar sits below the window's height, out of view.
    QVERIFY(Window->Progress->y() > Window->height());  // out of view until the upload
    Window->lblName->setText("running");
    Window->hide();
    Window->show();  // shown again in the same run: the texts stay
    QCOMPARE(Window->lblName->text(), QString("running"));
    Window->hide();
  }
};

// Each private slot runs as a test, with init() before it and cleanup() after it.
QTEST_MAIN(TestFolderUpdate)
#include "dialogs_update.moc"
