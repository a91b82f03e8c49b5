// The special-character picker: categories, grid, preview with its code, insertion.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include "dialogs_support.h"
#include "ui/store/character_picker.h"

using namespace talvesso;
using namespace talvesso::test;

// Each slot builds its own picker; choosing a category fills StringGrid1 with that category's
// two-byte codes, 14 to a row, in the order Codes() returns them.
class TestCharacterPicker : public QObject {
  Q_OBJECT

  // Selects a cell as the member does, by clicking it.
  static void ClickCell(TCharacterPicker& box, int row, int column) {
    // Scrolls first because an off-screen cell's visual rect lies outside the viewport and the
    // click would miss; the Hanja grid has 350 rows.
    box.StringGrid1->scrollToItem(box.StringGrid1->item(row, column));
    const QRect rect = box.StringGrid1->visualRect(box.StringGrid1->model()->index(row, column));
    QTest::mouseClick(box.StringGrid1->viewport(), Qt::LeftButton, {}, rect.center());
  }

  // Counts only cells whose item exists and has text, so items left over from a bigger category
  // would show up as extra.
  static int FilledCells(const TCharacterPicker& box) {
    int filled = 0;
    for (int r = 0; r < box.StringGrid1->rowCount(); ++r)
      for (int c = 0; c < box.StringGrid1->columnCount(); ++c)
        if (box.StringGrid1->item(r, c) && !box.StringGrid1->item(r, c)->text().isEmpty()) ++filled;
    return filled;
  }

 private slots:
  void categoriesHaveTheirCodesAndRows_data() {
    QTest::addColumn<int>("category");
    QTest::addColumn<int>("codes");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("lastRowItems");
    QTest::addColumn<QString>("first");
    // rows = codes / 14 rounded up: 94 = 6 × 14 + 10 gives 7 rows with 10 items in the last.
    QTest::newRow("전각문자") << int(TCharacterPicker::JG) << 94 << 7 << 10 << QString::fromUtf8("！");
    QTest::newRow("도형문자") << int(TCharacterPicker::DH) << 138 << 10 << 12 << QString::fromUtf8("　");
    // 224 = 16 × 14 fills 16 rows exactly, yet the grid has 17, the last without items (clicked in
    // anEmptyCellShowsNothingAndInsertsNothing).
    QTest::newRow("선/원문자") << int(TCharacterPicker::LC) << 224 << 17 << 0 << QString::fromUtf8("─");
    QTest::newRow("일본어") << int(TCharacterPicker::JP) << 171 << 13 << 3 << QString::fromUtf8("ぁ");
    QTest::newRow("단위문자") << int(TCharacterPicker::DW) << 99 << 8 << 1 << QString::fromUtf8("㎕");
    QTest::newRow("기타문자") << int(TCharacterPicker::GT) << 145 << 11 << 5 << QString::fromUtf8("Α");
    // 4888 = 349 × 14 + 2 gives 350 rows with 2 items in the last.
    QTest::newRow("한자") << int(TCharacterPicker::HJ) << 4888 << 350 << 2 << QString::fromUtf8("伽");
  }
  void categoriesHaveTheirCodesAndRows() {
    QFETCH(int, category);
    QFETCH(int, codes);
    QFETCH(int, rows);
    QFETCH(int, lastRowItems);
    QFETCH(QString, first);
    TCharacterPicker box;
    box.SelectCategory(static_cast<TCharacterPicker::TCategory>(category));
    QCOMPARE(int(box.Codes().size()), codes);
    QCOMPARE(box.StringGrid1->rowCount(), rows);
    QCOMPARE(box.StringGrid1->columnCount(), 14);
    QCOMPARE(box.StringGrid1->item(0, 0)->text(), first);
    int inLastRow = 0;
    // Counts items, not text, so a last-row item with no text would still count.
    for (int c = 0; c < 14; ++c)
      if (box.StringGrid1->item(rows - 1, c)) ++inLastRow;
    QCOMPARE(inLastRow, lastRowItems);
  }

  void startsWithFullWidthFormsAndShowsTheCode() {
    TCharacterPicker box;
    box.show();
    QVERIFY(box.btnJG->isChecked());
    QCOMPARE(box.Label4->text(), QString::fromUtf8("코드값 :    "));
    QVERIFY(box.StaticText1->text().isEmpty());
    // Codes are raw byte pairs; the first pair of this category is A3 A1.
    QCOMPARE(box.Codes().front(), std::string("\xA3\xA1"));
    ClickCell(box, 0, 0);
    QCOMPARE(box.StaticText1->text(), QString::fromUtf8("！"));
    // The code shows the two bytes in decimal: A3 = 163, A1 = 161.
    QCOMPARE(box.Label4->text(), QString::fromUtf8("코드값 : 163+161"));
    // The last Hanja is 詰 (FD FE).
    QTest::mouseClick(box.btnHJ, Qt::LeftButton);
    QVERIFY(box.btnHJ->isChecked() && !box.btnJG->isChecked());
    // The 4888th code has index 4887 = 349 × 14 + 1: row 349, column 1.
    ClickCell(box, 349, 1);
    QCOMPARE(box.StaticText1->text(), QString::fromUtf8("詰"));
    // FD = 253 and FE = 254.
    QCOMPARE(box.Label4->text(), QString::fromUtf8("코드값 : 253+254"));
  }

  void anEmptyCellShowsNothingAndInsertsNothing() {
    TCharacterPicker box;
    QLineEdit target("abc");
    box.SetTargetEdit(&target);
    box.show();
    QTest::mouseClick(box.btnLC, Qt::LeftButton);  // 224 codes: the 17th row stays empty
    // Row 16 holds no items, so there is no code and the label reads 0+0.
    ClickCell(box, 16, 3);
    QVERIFY(box.StaticText1->text().isEmpty());
    QCOMPARE(box.Label4->text(), QString::fromUtf8("코드값 : 0+0"));
    // btnAddFolder is the picker's insert button; with no character picked it leaves the target as
    // it was.
    QTest::mouseClick(box.btnAddFolder, Qt::LeftButton);
    QCOMPARE(target.text(), QString("abc"));
  }

  void unassignedPairsShowTheirCodeButNoCharacter() {
    TCharacterPicker box;
    QLineEdit target("x");
    box.SetTargetEdit(&target);
    box.show();
    QTest::mouseClick(box.btnJP, Qt::LeftButton);
    // AA F4 is the 84th code: row 5, column 13.
    QCOMPARE(box.Codes()[83], std::string("\xAA\xF4"));
    ClickCell(box, 5, 13);
    QVERIFY(box.StaticText1->text().isEmpty());
    QCOMPARE(box.Label4->text(), QString::fromUtf8("코드값 : 170+244"));
    // A pair with a code but no character inserts nothing.
    QTest::mouseClick(box.btnAddFolder, Qt::LeftButton);
    QCOMPARE(target.text(), QString("x"));
  }

  void switchingCategoriesLeavesNoStaleCells() {
    TCharacterPicker box;
    box.SelectCategory(TCharacterPicker::HJ);
    // 4888 filled cells for Hanja, then 99 and 8 rows for the unit characters: the old items are
    // removed, not only hidden.
    QCOMPARE(FilledCells(box), 4888);
    box.SelectCategory(TCharacterPicker::DW);
    QCOMPARE(box.StringGrid1->rowCount(), 8);
    QCOMPARE(FilledCells(box), 99);
  }

  void insertsAtTheCaretReplacingTheSelectionAndStaysOpen() {
    TCharacterPicker box;
    QLineEdit target("AXYB");
    // Selects from position 1, two characters: "XY".
    target.setSelection(1, 2);  // "XY"
    bool stillOpen = false;
    WhenShown(&box, [&] {
      ClickCell(box, 0, 2);  // ＃
      const QRect rect = box.StringGrid1->visualRect(box.StringGrid1->model()->index(0, 2));
      // The single click only picks the cell; the double-click inserts ＃ over "XY" and the button
      // inserts it again at the caret, giving "A＃＃B" with the caret at 3.
      QTest::mouseDClick(box.StringGrid1->viewport(), Qt::LeftButton, {}, rect.center());
      QTest::mouseClick(box.btnAddFolder, Qt::LeftButton);  // and once more with the button
      stillOpen = box.isVisible();
      // This close gives the result of 200 checked below.
      QTest::mouseClick(box.JvXPButton1, Qt::LeftButton);
    });
    // OpenFor returns at once; the hook above runs once the picker shows.
    box.OpenFor(&target);
    QTRY_VERIFY(!box.isVisible());  // opened without a local loop: wait until it closed
    QVERIFY(stillOpen);
    QCOMPARE(box.result(), 200);
    QCOMPARE(target.text(), QString::fromUtf8("A＃＃B"));
    QCOMPARE(target.cursorPosition(), 3);
  }

  void keepsItsCategoryBetweenShowings() {
    TCharacterPicker box;
    QLineEdit target;
    box.SelectCategory(TCharacterPicker::JP);
    // Closing with reject must not reset the chosen category.
    WhenShown(&box, [&] { box.reject(); });
    box.OpenFor(&target);
    QTRY_VERIFY(!box.isVisible());  // opened without a local loop: wait until it closed
    QVERIFY(box.btnJP->isChecked());
    QCOMPARE(int(box.Codes().size()), 171);
  }
};

QTEST_MAIN(TestCharacterPicker)
#include "dialogs_picker.moc"
