// The shared-folder list and its add / change / delete commands with their dialog.
#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <filesystem>

#include "app/folder_registry.h"
#include "dialogs_support.h"
#include "ui/store/character_picker.h"
#include "ui/store/folder_dialog.h"
#include "ui/store/share_folder_panel.h"
#include "store/share_folder_store.h"
#include "support/fake_prompts.h"

using namespace talvesso;
using namespace talvesso::test;

namespace {

// Line1 of the notice shown after an accepted add, change or delete.
const std::string kAppliedLater = "서버를 재시작하거나 폴더 업데이트를 한후 적용됩니다!";
// Line1 of the notice shown when the chosen path equals a registered folder or lies inside one.
const std::string kFolderExists = "이미 존재하는 공유폴더입니다!";

// The dialog's three check boxes, all unchecked by default; NotUse and NotSearch are stored
// inverted, as Use and Search.
struct TSwitches {
  bool NotUse = false, Adult = false, NotSearch = false;
};

}  // namespace

// init builds a fresh temporary program folder, prompts, picker, dialog, registry and panel for
// each slot, and cleanup destroys them again, so no slot sees another's rows or scripted answers.
class TestShareFolders : public QObject {
  Q_OBJECT

  std::unique_ptr<TProgramFolder> Folder;
  std::unique_ptr<TFakePrompts> Prompts;
  std::unique_ptr<TCharacterPicker> CharacterPicker;
  std::unique_ptr<TFolderDialog> Setup;
  std::unique_ptr<TFolderRegistry> Registry;
  std::unique_ptr<TShareFolderPanel> Panel;
  // The replaced ChooseFolder hands this to the dialog at once; an empty string acts as a
  // cancelled chooser.
  QString NextChoice;  // what the folder chooser answers

  // Creates the folder with its parents under the temporary program folder; the dialog refuses a
  // path that is no folder, so tests create each one before choosing it.
  std::string MakeDir(const std::string& relative) {
    auto path = Folder->Dir.Path() / relative;
    std::filesystem::create_directories(path);
    return path.string();
  }

  // Runs one command that opens the folder dialog; `fill` acts inside it (and must close it).
  void WithDialog(QPushButton* command, const std::function<void()>& fill) {
    // The hook is set before the click so that `fill` runs inside the dialog once it shows;
    // `shown` tells a dialog that never opened from one that already closed.
    bool shown = false;
    WhenShown(Setup.get(), [&] {
      shown = true;
      fill();
    });
    QTest::mouseClick(command, Qt::LeftButton);
    // The dialog opens without a local loop: the command has returned; wait for it to close.
    QVERIFY2(QTest::qWaitFor([&] { return shown && !Setup->isVisible(); }, 10000),
             "the folder dialog did not open and close");
  }

  // Chooses `path` with the folder button, sets the switches and accepts.
  void Accept(const std::string& path, TSwitches switches = {}) {
    NextChoice = QString::fromStdString(path);
    // The folder button calls the replaced ChooseFolder, which answers NextChoice and fills the
    // path box, and the name box when the folder has a name.
    QTest::mouseClick(Setup->btnSelectFlder, Qt::LeftButton);
    Setup->chkNotUse->setChecked(switches.NotUse);
    Setup->chkAdult->setChecked(switches.Adult);
    Setup->chkNotSearch->setChecked(switches.NotSearch);
    // JvXPButton1 accepts the dialog and stores the folder; a refused folder leaves only a notice.
    QTest::mouseClick(Setup->JvXPButton1, Qt::LeftButton);
  }

  void AddFolder(const std::string& path, TSwitches switches = {}) {
    WithDialog(Panel->btnAddFolder, [&] { Accept(path, switches); });
  }

  // Clicks the path column of `row` with the mouse: only a mouse click makes the panel remember a
  // row, so selecting through the model would not do.
  void ClickRow(int row) {
    const QRect cell =
        Panel->lvShareFolder->visualRect(Panel->lvShareFolder->model()->index(row, 2));
    QTest::mouseClick(Panel->lvShareFolder->viewport(), Qt::LeftButton, {}, cell.center());
  }

  std::string LastNotice() const {
    // Gives an empty string when there is no notice, so a comparison fails with a readable value
    // instead of reading back() of an empty vector.
    return Prompts->Notices.empty() ? std::string() : Prompts->Notices.back().Line1;
  }

  QString Cell(int row, int column, int role = Qt::DisplayRole) const {
    return Panel->lvShareFolder->model()->index(row, column).data(role).toString();
  }

 private slots:
  // The panel is shown at 900 px wide so rows have on-screen cells to click and the 733 px of
  // fixed column widths fit; SetLoggedIn(true) turns the add, change and delete buttons on.
  void init() {
    Folder = std::make_unique<TProgramFolder>();
    Prompts = std::make_unique<TFakePrompts>();
    CharacterPicker = std::make_unique<TCharacterPicker>();
    Setup = std::make_unique<TFolderDialog>(*Prompts, *CharacterPicker);
    // Replacing the chooser keeps a real file dialog from opening and makes the choice arrive
    // during the button click.
    Setup->ChooseFolder = [this](QWidget*, std::function<void(QString)> chosen) {
      chosen(NextChoice);
    };
    // The registry works on the temporary folder's list and databases; the tests read the stored
    // rows straight back from Databases.DB with LoadFolderRows.
    Registry = std::make_unique<TFolderRegistry>(Folder->FolderList, Folder->Databases);
    Panel = std::make_unique<TShareFolderPanel>(*Registry, *Prompts, *Setup);
    Panel->resize(900, 400);
    Panel->show();
    Panel->SetLoggedIn(true);
    Panel->LoadFolderList();
  }
  // The panel refers to the registry, prompts and dialog, and the dialog to the prompts and
  // picker, so each object is destroyed before the ones it uses, the reverse of init.
  void cleanup() {
    Panel.reset();
    Registry.reset();
    Setup.reset();
    CharacterPicker.reset();
    Prompts.reset();
    Folder.reset();
  }

  void addStoresTheFolderAndReloads() {
    const std::string data = MakeDir("Data");
    // With NotUse off, Adult on and NotSearch on, the stored row must read Use 1, Adult 1, Search
    // 0.
    AddFolder(data, {.NotUse = false, .Adult = true, .NotSearch = true});
    QCOMPARE(LastNotice(), kAppliedLater);
    QCOMPARE(Prompts->Notices.back().Title, std::string("안 내"));
    const TFolderList rows = LoadFolderRows(Folder->Databases.DB);
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0].Path, data);
    // With no name typed, the name comes from the folder's last path part.
    QCOMPARE(rows[0].Name, std::string("Data"));  // the folder's own name
    QCOMPARE(rows[0].Use, 1);
    QCOMPARE(rows[0].Adult, 1);
    QCOMPARE(rows[0].Search, 0);
    QCOMPARE(Folder->FolderList.size(), size_t(1));
    // The list shows it: No, use, path, name, 0 bytes until measured, adult, search.
    QCOMPARE(Panel->lvShareFolder->model()->rowCount(), 1);
    QCOMPARE(Cell(0, 0), QString("1"));
    QCOMPARE(Cell(0, 1), QString::fromUtf8("사용"));
    QCOMPARE(Cell(0, 2), QString::fromStdString(data));
    QCOMPARE(Cell(0, 3), QString("Data"));
    QCOMPARE(Cell(0, 4), QString("0 bytes"));
    QCOMPARE(Cell(0, 5), QString::fromUtf8("성인"));
    // Search is 0, so the search column stays empty; an allowed search shows 허용 (see
    // listLooksAsDesigned).
    QCOMPARE(Cell(0, 6), QString());
  }

  void addRefusesTheSameFolderAndFoldersInsideIt() {
    const std::string data = MakeDir("Data");
    const std::string movies = MakeDir("Data/Movies");
    const std::string data2 = MakeDir("Data2");
    const std::string root = Folder->Dir.Path().string();
    AddFolder(data);
    // Each case is tried against the registered Data and the rows added by earlier accepted cases,
    // so expectedRows grows by one for each case that is not refused.
    struct TCase {
      std::string Path;
      bool Refused;
    } cases[] = {
        {data, true},
        {movies, true},
        {data2, false},  // a sibling that only starts with the same letters
        {root, false},   // the parent of a registered folder
    };
    int expectedRows = 1;
    for (const TCase& c : cases) {
      // Cleared so that LastNotice reflects only this attempt.
      Prompts->Notices.clear();
      WithDialog(Panel->btnAddFolder, [&] { Accept(c.Path); });
      if (c.Refused) {
        QCOMPARE(LastNotice(), kFolderExists);
      } else {
        QCOMPARE(LastNotice(), kAppliedLater);
        ++expectedRows;
      }
      QCOMPARE(LoadFolderRows(Folder->Databases.DB).size(), size_t(expectedRows));
    }
  }

  void changeKeepsTheRowAndItsSizeAndChecksConflictsWithOthers() {
    const std::string data = MakeDir("Data");
    const std::string other = MakeDir("Other");
    AddFolder(data);
    AddFolder(other);
    // A size measured by a folder update (over 4 GiB) survives the change.
    TFolderList rows = LoadFolderRows(Folder->Databases.DB);
    // 5,000,000,000 bytes is above 4,294,967,296 (2^32), so the size must travel as a 64-bit
    // number; 5,000,000,000 / 1,073,741,824 ≈ 4.66, the GB shown.
    rows[0].Size = 5'000'000'000LL;
    UpdateFolderRow(Folder->Databases.DB, rows[0]);
    // Clearing and reloading makes the panel read the new size from the database.
    Panel->ClearFolderList();
    Panel->LoadFolderList();
    QCOMPARE(Cell(0, 4), QString("4.66 GB"));

    // Only the switches change: its own row does not conflict.
    ClickRow(0);
    bool filled = false;
    // The change dialog opens filled from the clicked row; `filled` records that path, name and
    // the NotUse box matched the stored row before anything was changed.
    WithDialog(Panel->btnModifyFolder, [&] {
      filled = Setup->edtFolderPath->text() == QString::fromStdString(data) &&
               Setup->edtFolderName->text() == "Data" && !Setup->chkNotUse->isChecked();
      Setup->chkNotUse->setChecked(true);
      // The spaces around the name are dropped when it is stored.
      Setup->edtFolderName->setText(QString::fromUtf8(" 동영상 "));
      QTest::mouseClick(Setup->JvXPButton1, Qt::LeftButton);
    });
    QVERIFY(filled);
    QCOMPARE(LastNotice(), kAppliedLater);
    rows = LoadFolderRows(Folder->Databases.DB);
    QCOMPARE(rows.size(), size_t(2));
    QCOMPARE(rows[0].Use, 0);
    QCOMPARE(rows[0].Name, std::string("동영상"));
    QCOMPARE(rows[0].Size, 5'000'000'000LL);
    QCOMPARE(Cell(0, 1), QString::fromUtf8("미사용"));

    // Moving the second folder inside the first is refused.
    Prompts->Notices.clear();
    ClickRow(1);
    // Data/inner lies inside Data, row 0, so moving Other, row 1, there is refused and the row
    // keeps its old path.
    WithDialog(Panel->btnModifyFolder, [&] { Accept(MakeDir("Data/inner")); });
    QCOMPARE(LastNotice(), kFolderExists);
    QCOMPARE(LoadFolderRows(Folder->Databases.DB)[1].Path, other);

    // A double-click on a row opens the change too.
    bool opened = false;
    // reject closes the dialog without storing anything.
    WhenShown(Setup.get(), [&] {
      opened = Setup->edtFolderPath->text() == QString::fromStdString(other);
      Setup->reject();
    });
    const QRect cell = Panel->lvShareFolder->visualRect(Panel->lvShareFolder->model()->index(1, 3));
    QTest::mouseDClick(Panel->lvShareFolder->viewport(), Qt::LeftButton, {}, cell.center());
    QTRY_VERIFY(opened);
  }

  void deleteAsksAndOnlyYesDeletes() {
    AddFolder(MakeDir("One"));
    AddFolder(MakeDir("Two"));
    ClickRow(1);
    Prompts->Notices.clear();
    // The scripted No: the row stays and no notice is shown.
    Prompts->Answers = {false};
    QTest::mouseClick(Panel->btnDelFolder, Qt::LeftButton);
    QCOMPARE(
        Prompts->Messages.back().Text,
        std::string(
            "삭제를 하실경우 작성되어 있던 프리뷰 링크에서 모두 제거됩니다. 삭제 하시겠습니까?"));
    QVERIFY(Prompts->Messages.back().Question);
    QCOMPARE(LoadFolderRows(Folder->Databases.DB).size(), size_t(2));
    QVERIFY(Prompts->Notices.empty());

    // The scripted Yes deletes the clicked row 1, "Two".
    Prompts->Answers = {true};
    QTest::mouseClick(Panel->btnDelFolder, Qt::LeftButton);
    const TFolderList rows = LoadFolderRows(Folder->Databases.DB);
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0].Name, std::string("One"));
    QCOMPARE(LastNotice(), kAppliedLater);

    // The clicked folder is gone from the reloaded list: the commands now do nothing.
    QCOMPARE(Panel->ClickedFolderRow(), -1);
    // Nothing is asked any more: with no remembered row, delete shows no question, so the message
    // count stays and the scripted Yes is never used.
    const size_t asked = Prompts->Messages.size();
    Prompts->Answers = {true};
    QTest::mouseClick(Panel->btnDelFolder, Qt::LeftButton);
    QCOMPARE(Prompts->Messages.size(), asked);
    QCOMPARE(LoadFolderRows(Folder->Databases.DB).size(), size_t(1));
  }

  void commandsActOnTheClickedFolderAfterAReload() {
    AddFolder(MakeDir("A"));
    AddFolder(MakeDir("B"));
    AddFolder(MakeDir("C"));
    ClickRow(2);  // C
    // The list is rebuilt with A gone (as the panel's reload does): C moves up to row 1.
    DeleteFolderRow(Folder->Databases.DB, Folder->FolderList[0].PNo);
    Panel->ClearFolderList();
    Panel->LoadFolderList();
    QCOMPARE(Panel->ClickedFolderRow(), 1);
    Prompts->Answers = {true};
    QTest::mouseClick(Panel->btnDelFolder, Qt::LeftButton);
    std::vector<std::string> names;
    for (const auto& row : LoadFolderRows(Folder->Databases.DB)) names.push_back(row.Name);
    QCOMPARE(names, (std::vector<std::string>{"B"}));
  }

  void onlyAMouseClickOnARowRemembersIt() {
    AddFolder(MakeDir("A"));
    AddFolder(MakeDir("B"));
    // Nothing clicked yet: change and delete do nothing (no dialog, no question).
    QCOMPARE(Panel->ClickedFolderRow(), -1);
    // Yes is scripted so that a question, had one been asked, would delete; no message at all
    // shows that both clicks were ignored.
    Prompts->Answers = {true};
    QTest::mouseClick(Panel->btnDelFolder, Qt::LeftButton);
    QTest::mouseClick(Panel->btnModifyFolder, Qt::LeftButton);
    QVERIFY(!Setup->isVisible());
    QVERIFY(Prompts->Messages.empty());

    // Keyboard moves of the selection do not count.
    Panel->lvShareFolder->setFocus();
    QTest::keyClick(Panel->lvShareFolder, Qt::Key_Down);
    QCOMPARE(Panel->ClickedFolderRow(), -1);

    ClickRow(1);
    QCOMPARE(Panel->ClickedFolderRow(), 1);
    QTest::keyClick(Panel->lvShareFolder, Qt::Key_Up);
    QCOMPARE(Panel->ClickedFolderRow(), 1);

    // A click below the last row forgets it.
    QTest::mouseClick(Panel->lvShareFolder->viewport(), Qt::LeftButton, {},
                      QPoint(50, Panel->lvShareFolder->viewport()->height() - 5));
    QCOMPARE(Panel->ClickedFolderRow(), -1);
  }

  void dialogInsistsOnAFolderAndAName() {
    bool stayedOpen = false;
    // Three attempts are made in one dialog; each error is recorded as a message and checked in
    // order afterwards.
    WithDialog(Panel->btnAddFolder, [&] {
      QTest::mouseClick(Setup->JvXPButton1, Qt::LeftButton);  // no folder chosen
      // The root has no name of its own: the box stays empty and a name is required.
      NextChoice = "/";
      QTest::mouseClick(Setup->btnSelectFlder, Qt::LeftButton);
      QCOMPARE(Setup->edtFolderPath->text(), QDir::toNativeSeparators("/"));
      QVERIFY(Setup->edtFolderName->text().isEmpty());
      QTest::mouseClick(Setup->JvXPButton1, Qt::LeftButton);
      stayedOpen = Setup->isVisible();
      // A cancelled chooser changes nothing; a place that is no folder is refused.
      NextChoice.clear();
      QTest::mouseClick(Setup->btnSelectFlder, Qt::LeftButton);
      // A path that does not exist is refused with an error and also leaves the path "/".
      NextChoice = QString::fromStdString(Folder->Dir.Path().string() + "/no-such-folder");
      QTest::mouseClick(Setup->btnSelectFlder, Qt::LeftButton);
      QCOMPARE(Setup->edtFolderPath->text(), QDir::toNativeSeparators("/"));
      // JvXPButton2 closes the dialog without storing: no notice and no row follow.
      QTest::mouseClick(Setup->JvXPButton2, Qt::LeftButton);
    });
    QVERIFY(stayedOpen);
    std::vector<std::string> texts;
    for (const auto& m : Prompts->Messages) texts.push_back(m.Text);
    QCOMPARE(texts, (std::vector<std::string>{"공유폴더를 지정해 주시기 바랍니다!",
                                              "공유폴더 이름을 입력해 주시기 바랍니다!",
                                              "사용할 수 없는 폴더입니다."}));
    QVERIFY(Prompts->Notices.empty());
    QVERIFY(LoadFolderRows(Folder->Databases.DB).empty());
  }

  void listLooksAsDesigned() {
    AddFolder(MakeDir("A"), {.NotUse = true});
    AddFolder(MakeDir("B"));
    QTableView* list = Panel->lvShareFolder;
    // The fixed widths add up to 733 px.
    const int widths[] = {35, 70, 290, 150, 75, 48, 65};
    for (int c = 0; c < 7; ++c) QCOMPARE(list->columnWidth(c), widths[c]);
    QCOMPARE(list->horizontalHeader()->height(), 25);
    QCOMPARE(list->rowHeight(0), 25);
    const QStringList headers = {"No",       "사용여부", "폴더",    "공유이름",
                                 "전체용량", "성인",     "검색허용"};
    for (int c = 0; c < headers.size(); ++c) {
      QCOMPARE(list->model()->headerData(c, Qt::Horizontal).toString(), headers[c]);
    }
    // Row backgrounds alternate by row index: white for row 0, EFEFEF for row 1.
    QCOMPARE(list->model()->index(0, 0).data(Qt::BackgroundRole).value<QColor>(),
             QColor(Qt::white));
    QCOMPARE(list->model()->index(1, 0).data(Qt::BackgroundRole).value<QColor>(),
             QColor(0xEF, 0xEF, 0xEF));
    QCOMPARE(Cell(0, 1), QString::fromUtf8("미사용"));
    QCOMPARE(Cell(1, 6), QString::fromUtf8("허용"));
    // Different icons for a shared and a paused folder.
    const QIcon paused = list->model()->index(0, 1).data(Qt::DecorationRole).value<QIcon>();
    const QIcon shared = list->model()->index(1, 1).data(Qt::DecorationRole).value<QIcon>();
    QVERIFY(!paused.isNull() && !shared.isNull());
    // The icons are compared by their rendered 16x16 images.
    QVERIFY(paused.pixmap(16, 16).toImage() != shared.pixmap(16, 16).toImage());

    // Logged out: the commands are off and the view can be emptied without losing the list.
    Panel->SetLoggedIn(false);
    // Logged out, add and delete are off but the folder update button stays on.
    QVERIFY(!Panel->btnAddFolder->isEnabled() && !Panel->btnDelFolder->isEnabled());
    QVERIFY(Panel->btnUpdateFolder->isEnabled());
    // EmptyListView clears only the view; FolderList still holds both folders.
    Panel->EmptyListView();
    QCOMPARE(list->model()->rowCount(), 0);
    QCOMPARE(Folder->FolderList.size(), size_t(2));
  }
};

QTEST_MAIN(TestShareFolders)
#include "dialogs_folders.moc"
