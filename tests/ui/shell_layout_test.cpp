// Windows look finished at their own sizes: lists without a horizontal scroll bar, panels
// without a title row repeating their tab, the folder-update window's labels neither
// overlapping nor cut, the notice's countdown note whole, the picker opening empty.
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <functional>
#include <utility>

#include "fileserver/file_server.h"
#include "fileserver/transfer_store.h"
#include "ui/catalogue/file_copy_animation.h"
#include "ui/catalogue/folder_update_window.h"
#include "ui/common/notice_popup.h"
#include "ui/fileserver/transfer_list_model.h"
#include "ui/shell/main_window.h"
#include "ui/shell_fixture.h"
#include "ui/store/character_picker.h"

using namespace talvesso;
using namespace talvesso::test;

namespace {

// Only the single-line width is compared against the contents rect; wrapping and height are not
// considered.
bool Fits(const QLabel* label) {
  return label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width();
}

}  // namespace

class TestLayout : public QObject {
  Q_OBJECT
 private slots:
  // A few rows leave the vertical scroll bar off, while 60 rows bring it in and narrow the
  // viewport. Both widths must still fit the columns exactly.
  void listsHaveNoHorizontalScrollBar_data() {
    QTest::addColumn<int>("rows");
    QTest::newRow("a few rows") << 3;
    QTest::newRow("rows beyond the view") << 60;
  }
  void listsHaveNoHorizontalScrollBar() {
    QFETCH(int, rows);
    TShellSandbox sandbox;
    TRunningProgram running;
    QVERIFY(running.StartAndShow(sandbox.Options()));
    TMainWindow& main = running.Program.MainWindow();
    // Rows go into the store, and Sync() then carries them into the model the list shows.
    for (int i = 0; i < rows; ++i) running.Program.FileServer().StatusRecords().AddStatusRow();
    running.Program.TransferModel().Sync();
    // Each table is paired with the call that brings its panel to the front, since its viewport
    // width is only meaningful while it is shown.
    const std::pair<const char*, std::function<void()>> panels[] = {
        {"lvShareFolder", [&main] { main.ShowSharePanel(false); }},
        {"lvSendStatus", [&main] { main.ShowTransferPanel(); }}};
    for (const auto& [name, bringToFront] : panels) {
      auto* list = main.findChild<QTableView*>(QString::fromLatin1(name));
      QVERIFY2(list, name);
      bringToFront();
      // The short wait lets the layout settle before the widths are read.
      QTest::qWait(50);
      QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
      // The last column is the one that takes the room that is left.
      const int last = list->model()->columnCount() - 1;
      // The last column's right edge must reach the viewport's edge. For example, with a 500 px
      // viewport and the last column starting at 380, that column must be 120 px wide.
      QCOMPARE(list->columnViewportPosition(last) + list->columnWidth(last),
               list->viewport()->width());
    }
  }

  // While docked, each panel carries a title bar widget whose size hint has no height, so no title
  // row repeats its tab. Floating drops that widget so the window gets a title bar again.
  void dockedPanelsShowOnlyTheirTab() {
    TShellSandbox sandbox;
    TRunningProgram running;
    QVERIFY(running.StartAndShow(sandbox.Options()));
    TMainWindow& main = running.Program.MainWindow();
    for (QDockWidget* dock : {main.pnlHomePage, main.pnlShareFolder, main.pnlSendStatus}) {
      QVERIFY(dock->titleBarWidget());
      QCOMPARE(dock->titleBarWidget()->sizeHint().height() > 0, false);
    }
    main.pnlSendStatus->setFloating(true);
    QVERIFY(!main.pnlSendStatus->titleBarWidget());  // floating: its own title bar again
    main.pnlSendStatus->setFloating(false);
    QVERIFY(main.pnlSendStatus->titleBarWidget());
  }

  void updateWindowLabelsNeitherOverlapNorClip() {
    TFolderUpdateWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Long values are set so the widths are checked at their widest.
    window.lblFileCnt->setText(QStringLiteral("1234567"));
    window.lblFolderCnt->setText(QStringLiteral("1234567"));
    window.lblTotalSize->setText(QStringLiteral("1600.02 GB"));
    window.lblTime->setText(QStringLiteral("75분0초"));
    QList<QWidget*> lower;
    for (QLabel* label : window.findChildren<QLabel*>()) {
      // Only labels whose top is at y 105 or further down are checked.
      if (label->geometry().top() < 105) continue;
      QVERIFY2(Fits(label), qPrintable(label->text()));
      lower << label;
    }
    lower << window.findChild<QPushButton*>(QStringLiteral("btnAddFolder"));
    // The count confirms that the filter picked exactly the expected eight labels plus the button.
    QCOMPARE(lower.size(), 9);
    for (int i = 0; i < lower.size(); ++i) {
      QVERIFY(window.rect().contains(lower[i]->geometry()));
      for (int j = i + 1; j < lower.size(); ++j)
        QVERIFY2(!lower[i]->geometry().intersects(lower[j]->geometry()),
                 qPrintable(QStringLiteral("%1 / %2").arg(i).arg(j)));
    }
  }

  // Pages fly in an arc between the folders; no frame draws on the widget's top row.
  void updateAnimationStaysInside() {
    TFileCopyAnimation animation;
    animation.resize(272, 60);
    animation.Start();
    // Forty frames 25 ms apart sample about a second of the animation.
    for (int frame = 0; frame < 40; ++frame) {
      QTest::qWait(25);
      const QImage image = animation.grab().toImage();
      // Each pixel of the top row must be transparent or equal to the pixel at (0, 0).
      for (int x = 0; x < image.width(); ++x)
        QVERIFY2(qAlpha(image.pixel(x, 0)) == 0 || image.pixel(x, 0) == image.pixel(0, 0),
                 qPrintable(QStringLiteral("frame %1, x %2").arg(frame).arg(x)));
    }
  }

  // The longest texts each status panel shows, in the window's fixed width.
  void statusPanelsHoldTheirLongestText() {
    TShellSandbox sandbox;
    TRunningProgram running;
    QVERIFY(running.StartAndShow(sandbox.Options()));
    TMainWindow& main = running.Program.MainWindow();
    main.stBar[0]->setText(QStringLiteral("서버: 중지됨"));
    main.stBar[1]->setText(QStringLiteral("공유시간: 999시간 59분 59초"));
    main.stBar[2]->setText(QStringLiteral("내포인트: 99,999,999"));
    // The limit is shown before the summary is set, yet the text must end up holding both: the
    // summary, then " · ", then the limit with thousands separators (4194303 becomes "4,194,303
    // KB/s").
    main.ShowUploadLimit(4194303);
    main.SetTransferSummary(QStringLiteral("전송상태: 1,023 bytes/Sec (50/50)"));
    QCOMPARE(main.stBar[3]->text(),
             QStringLiteral("전송상태: 1,023 bytes/Sec (50/50) · 제한 4,194,303 KB/s"));
    QTest::qWait(50);
    const QRect bar = main.statusBar()->rect();
    // Every panel must fit its text and lie wholly inside the status bar.
    for (QLabel* panel : main.stBar) {
      QVERIFY2(Fits(panel), qPrintable(panel->text()));
      QVERIFY2(bar.contains(panel->geometry()), qPrintable(panel->objectName()));
    }
  }

  void noticeCountdownNoteIsWhole() {
    TNoticePopup dialog;
    dialog.Label3->setText(TNoticePopup::CountdownText(10));
    QVERIFY(dialog.rect().contains(dialog.Label3->geometry()));
    // The note must be at least one line of its font tall.
    QVERIFY(dialog.Label3->height() >= dialog.Label3->fontMetrics().height());
    QVERIFY(Fits(dialog.Label3));
  }

  void pickerOpensWithAnEmptyPreview() {
    TCharacterPicker picker;
    QLineEdit target;
    // The preview starts as "?", so an empty value afterwards proves it was read from the picker.
    QString preview = QStringLiteral("?");
    QString code;
    // The action is queued before OpenFor, because the picker only becomes visible once it opens.
    WhenShown(&picker, [&] {
      QTest::qWait(100);  // focus and activation have settled
      preview = picker.StaticText1->text();
      code = picker.Label4->text();
      // Clicking add with nothing picked must leave the target empty, and the dialog is then
      // dismissed.
      picker.btnAddFolder->click();
      picker.reject();
    });
    picker.OpenFor(&target);
    QTRY_VERIFY(!picker.isVisible());  // opened without a local loop: wait until it closed
    QVERIFY(preview.isEmpty());
    QCOMPARE(code, QStringLiteral("코드값 :    "));
    QVERIFY(target.text().isEmpty());
  }
};

QTEST_MAIN(TestLayout)
#include "shell_layout_test.moc"
