/*
 * Builds a dialog that lists double-byte code page characters in a fixed 14-column grid, grouped
 * under seven checkable buttons. Choosing a group empties the code list, expands each of the
 * group's byte ranges into every lead and trail pair, then fills the grid with one item per code,
 * carrying the raw bytes and showing the UTF-8 text. Selecting a cell copies its text to the large
 * preview and its two bytes to the code label. The insert button and a double-click put the
 * preview text into the line edit that OpenFor last named, and the dialog stays open.
 */
#include "ui/store/character_picker.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/cp949.h"
#include "ui/store/dialog_results.h"
#include "ui/store/store_ui_texts.h"

namespace talvesso {

namespace {

// Bounds are inclusive on both bytes, and every lead byte in the range is paired with every trail
// byte in it.
struct TCodeRange {
  unsigned char LeadFirst, LeadLast, TrailFirst, TrailLast;
};

// Caption is the text of the group's button; Ranges are expanded in the order listed, so their
// order is the grid order.
struct TCategoryDef {
  const char* Caption;
  std::vector<TCodeRange> Ranges;
};

// The seven groups, each a sequence of (lead, trail) ranges appended in this order.
const std::vector<TCategoryDef>& CategoryDefs() {
  // Built on the first call and shared by later calls; its entry order must match TCategory, since
  // SelectCategory and the button captions index it by that value.
  static const std::vector<TCategoryDef> defs = {
      {"전각문자", {{0xA3, 0xA3, 0xA1, 0xFE}}},
      {"도형문자", {{0xA1, 0xA2, 0xA1, 0xE5}}},
      {"선/원문자", {{0xA6, 0xA6, 0xA1, 0xE4}, {0xA8, 0xA9, 0xB1, 0xFE}}},
      {"일본어", {{0xAA, 0xAA, 0xA1, 0xF5}, {0xAB, 0xAB, 0xA1, 0xF6}}},
      {"단위문자", {{0xA7, 0xA7, 0xA1, 0xEF}, {0xA5, 0xA5, 0xA1, 0xAA}, {0xA5, 0xA5, 0xB0, 0xB9}}},
      {"기타문자",
       {{0xA5, 0xA5, 0xC1, 0xD8},
        {0xA5, 0xA5, 0xE1, 0xF8},
        {0xA8, 0xA8, 0xA1, 0xAF},
        {0xA9, 0xA9, 0xA1, 0xB0},
        {0xAC, 0xAC, 0xA1, 0xC1},
        {0xAC, 0xAC, 0xD1, 0xF1}}},
      {"한자", {{0xCA, 0xFD, 0xA1, 0xFE}}},
  };
  return defs;
}

// The CP949 bytes of a cell travel with its item; the text shown is the same character in
// UTF-8. A pair the code page leaves unassigned shows nothing (and inserts nothing).
constexpr int kCodeRole = Qt::UserRole;

// Cp949ToUtf8 gives no value for a pair it cannot convert, and that becomes an empty QString.
QString DisplayText(const std::string& code) {
  auto utf8 = Cp949ToUtf8(code);
  return utf8 ? QString::fromStdString(*utf8) : QString();
}

}  // namespace

TCharacterPicker::TCharacterPicker(QWidget* parent) : QDialog(parent) {
  setObjectName("frmCharBox");
  setWindowTitle(QString::fromUtf8(store_text::kCharBoxCaption));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  resize(408, 298);
  QFont windowFont = font();
  windowFont.setFamilies({"GulimChe", "NanumGothicCoding", "NanumGothic"});
  windowFont.setPointSize(9);
  setFont(windowFont);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(10, 10, 10, 8);
  auto* top = new QHBoxLayout;
  root->addLayout(top, 1);

  auto* gridFrame = new QFrame(this);
  gridFrame->setFrameStyle(QFrame::Panel | QFrame::Raised);
  auto* gridBox = new QVBoxLayout(gridFrame);
  gridBox->setContentsMargins(3, 3, 3, 3);
  // Starts with no rows; FillGrid sets the row count anew for each group.
  StringGrid1 = new QTableWidget(0, kColumns, gridFrame);
  StringGrid1->setObjectName("StringGrid1");
  StringGrid1->horizontalHeader()->hide();
  StringGrid1->verticalHeader()->hide();
  StringGrid1->horizontalHeader()->setMinimumSectionSize(20);
  StringGrid1->horizontalHeader()->setDefaultSectionSize(20);
  StringGrid1->verticalHeader()->setMinimumSectionSize(20);
  StringGrid1->verticalHeader()->setDefaultSectionSize(20);
  StringGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  StringGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  StringGrid1->setShowGrid(false);
  // Cells are never edited, so a double-click only selects and inserts.
  StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  StringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
  StringGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  StringGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Fixed 20 px columns, a fixed grid width, no horizontal scroll bar and an always-shown vertical
  // one keep all 14 columns in view however many rows a group has.
  StringGrid1->setFixedWidth(kColumns * 20 + 2 * StringGrid1->frameWidth() + 18);
  StringGrid1->setStyleSheet("QTableWidget { background: palette(button); }");
  QFont gridFont = font();
  gridFont.setFamilies({"Gulim", "NanumGothic"});
  gridFont.setPointSize(12);
  StringGrid1->setFont(gridFont);
  gridBox->addWidget(StringGrid1);
  top->addWidget(gridFrame);

  auto* side = new QVBoxLayout;
  side->setSpacing(2);
  Categories_ = new QButtonGroup(this);
  Categories_->setExclusive(true);
  // The button id i, the TCategory value and the index into CategoryDefs are the same number, so
  // buttons, names and CategoryDefs must list the groups in one order.
  QToolButton** buttons[] = {&btnJG, &btnDH, &btnLC, &btnJP, &btnDW, &btnGT, &btnHJ};
  const char* names[] = {"btnJG", "btnDH", "btnLC", "btnJP", "btnDW", "btnGT", "btnHJ"};
  for (int i = 0; i < 7; ++i) {
    auto* button = new QToolButton(this);
    button->setObjectName(names[i]);
    button->setText(QString::fromUtf8(CategoryDefs()[i].Caption));
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setFixedSize(79, 24);
    Categories_->addButton(button, i);
    side->addWidget(button);
    *buttons[i] = button;
  }
  side->addSpacing(6);
  StaticText1 = new QLabel(this);
  StaticText1->setObjectName("StaticText1");
  StaticText1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  StaticText1->setAlignment(Qt::AlignCenter);
  StaticText1->setFixedSize(53, 47);
  QFont previewFont = font();
  previewFont.setFamilies({"Dotum", "NanumGothic"});
  previewFont.setPixelSize(37);
  StaticText1->setFont(previewFont);
  StaticText1->setStyleSheet("background: white;");
  side->addWidget(StaticText1, 0, Qt::AlignHCenter);
  side->addStretch(1);
  top->addLayout(side);

  auto* bottom = new QHBoxLayout;
  Label4 = new QLabel(QString::fromUtf8("코드값 :    "), this);
  Label4->setObjectName("Label4");
  bottom->addWidget(Label4, 1);
  btnAddFolder = new QPushButton(QString::fromUtf8("넣 기 (더블클릭!)"), this);
  btnAddFolder->setObjectName("btnAddFolder");
  btnAddFolder->setAutoDefault(false);
  bottom->addWidget(btnAddFolder);
  JvXPButton1 = new QPushButton(QString::fromUtf8("닫 기"), this);
  JvXPButton1->setObjectName("JvXPButton1");
  JvXPButton1->setAutoDefault(false);
  bottom->addWidget(JvXPButton1);
  root->addLayout(bottom);

  // idClicked carries the id given to addButton, 0 to 6, which the cast turns straight into a
  // TCategory.
  connect(Categories_, &QButtonGroup::idClicked, this,
          [this](int id) { SelectCategory(static_cast<TCategory>(id)); });
  // Also fires on keyboard moves, so arrow keys update the preview the way clicks do.
  connect(StringGrid1, &QTableWidget::currentCellChanged, this,
          [this](int row, int column, int, int) { StringGrid1SelectCell(row, column); });
  connect(StringGrid1, &QTableWidget::cellDoubleClicked, this, [this] { InsertPreview(); });
  connect(btnAddFolder, &QPushButton::clicked, this, &TCharacterPicker::InsertPreview);
  // Closing ends with kDialogCancelled; the picker hands back no character through its result,
  // only through InsertPreview.
  connect(JvXPButton1, &QPushButton::clicked, this, [this] { done(kDialogCancelled); });

  // At construction: the full-width characters first.
  SelectCategory(JG);
}

void TCharacterPicker::OpenFor(QLineEdit* target) {
  // Each call retargets the picker, so one instance can serve the edit boxes of several dialogs;
  // the last opener receives every later insert.
  TargetEdit_ = target;
  // A grid that gets the focus on opening makes its first cell current by itself; until the
  // member picks a cell the focus rests on the close button and the preview stays empty.
  if (StringGrid1->currentRow() < 0) JvXPButton1->setFocus();
  // open() returns at once; inserts happen while the dialog is shown.
  open();
}

void TCharacterPicker::SelectCategory(TCategory category) {
  // The old list must go before the new ranges are appended, or the codes of two groups would mix.
  ClearGrid();
  for (const TCodeRange& r : CategoryDefs()[category].Ranges) {
    AddCodeRange(r.LeadFirst, r.LeadLast, r.TrailFirst, r.TrailLast);
  }
  FillGrid();
  // Checking the button here keeps the group buttons in step when a category is chosen from code,
  // as at construction; button() yields null for an id with no button.
  if (auto* button = Categories_->button(category)) button->setChecked(true);
}

void TCharacterPicker::AddCodeRange(unsigned char leadFirst, unsigned char leadLast,
                               unsigned char trailFirst, unsigned char trailLast) {
  // A reversed range adds nothing.
  if (leadLast < leadFirst || trailLast < trailFirst) return;
  // The int counters let a loop end at a last byte of 0xFF; an unsigned char counter would wrap to
  // 0 and never pass the bound.
  for (int lead = leadFirst; lead <= leadLast; ++lead) {
    for (int trail = trailFirst; trail <= trailLast; ++trail) {
      // Each code is a two-char string, lead then trail; lead 0xA1 with trails 0xA1 to 0xE5 gives
      // 69 codes, and leads 0xA1 to 0xA2 over those trails give 138.
      Codes_.push_back({static_cast<char>(lead), static_cast<char>(trail)});
    }
  }
}

void TCharacterPicker::ClearGrid() {
  Codes_.clear();
  // Every cell of the current size is emptied before the grid changes size.
  StringGrid1->clearContents();
}

void TCharacterPicker::FillGrid() {
  // The preview and code stay as they were; only a selection by the member changes them.
  const QSignalBlocker quiet(StringGrid1);
  const int n = static_cast<int>(Codes_.size());
  // One row more than the full rows holds the remainder: 138 codes give 138/14 + 1 = 10 rows, the
  // last with 12 cells filled. A count that is an exact multiple of 14 leaves the last row empty.
  StringGrid1->setRowCount(n / kColumns + 1);
  for (int i = 0; i < n; ++i) {
    auto* item = new QTableWidgetItem(DisplayText(Codes_[i]));
    item->setTextAlignment(Qt::AlignCenter);
    item->setData(kCodeRole, QByteArray::fromStdString(Codes_[i]));
    // Code i goes to row i/14, column i%14, so code 20 lands in row 1, column 6; the table takes
    // ownership of the item.
    StringGrid1->setItem(i / kColumns, i % kColumns, item);
  }
}

void TCharacterPicker::StringGrid1SelectCell(int row, int column) {
  const QTableWidgetItem* item = StringGrid1->item(row, column);
  // A cell past the end of the list has no item, and an unassigned pair has empty text; both leave
  // the preview empty, which InsertPreview then ignores.
  StaticText1->setText(item ? item->text() : QString());
  int b1 = 0, b2 = 0;
  if (item) {
    const QByteArray code = item->data(kCodeRole).toByteArray();
    if (code.size() == 2) {
      b1 = static_cast<unsigned char>(code[0]);
      b2 = static_cast<unsigned char>(code[1]);
    }
  }
  // Bytes are shown in decimal: a cell holding 0xA3 0xA1 reads 163+161, and a cell with no item
  // reads 0+0.
  Label4->setText(QString::fromUtf8("코드값 : %1+%2").arg(b1).arg(b2));
}

void TCharacterPicker::InsertPreview() {
  // The picker stays open, so several characters can go in one after another.
  if (!TargetEdit_) return;
  const QString text = StaticText1->text();
  if (text.isEmpty()) return;
  // insert() replaces any selected text in the target and leaves the caret after the inserted
  // character.
  TargetEdit_->insert(text);
}

}  // namespace talvesso
