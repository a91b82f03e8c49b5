/*
 * Builds the fixed-size progress window by hand and updates its labels and bar from the folder
 * update flow's reports. The constructor places every child at absolute coordinates and sizes the
 * value columns from the widest text each may hold. showEvent resets the texts only while
 * Initialised is false, and BeginProgress clears it at each new run, so hiding and reshowing
 * within a run keeps the figures. ShowPhase applies each phase's texts and moves the bar into view
 * when the upload begins.
 */
#include "ui/catalogue/folder_update_window.h"

#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <climits>
#include <initializer_list>
#include <string>

#include "catalogue/elapsed_text.h"
#include "ui/catalogue/file_copy_animation.h"
#include "ui/catalogue/update_window_texts.h"
#include "common/text_format.h"

namespace talvesso {

namespace {

QString FromView(std::string_view text) {
  // The length is passed because a string_view need not end with a NUL.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QLabel* PlacedLabel(const char* text, int x, int y, const QColor& colour, QWidget* parent) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->move(x, y);
  label->setMinimumWidth(0);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
  return label;
}

const QColor kDarkGrey(69, 69, 69);
const QColor kGreen(0, 128, 0);
constexpr int kProgressHiddenTop = 382;  // below the visible area

}  // namespace

TFolderUpdateWindow::TFolderUpdateWindow(QWidget* parent) : QDialog(parent) {
  setObjectName("frmUpdateFolder");
  setWindowTitle(FromView(kUpdateWindowCaption));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
  setModal(false);
  setFixedSize(302, 155);
  QFont windowFont = font();
  // Font families are listed in order of preference, at 9 points. The value columns below are
  // measured in this font.
  windowFont.setFamilies({"GulimChe", "NanumGothicCoding", "NanumGothic"});
  windowFont.setPointSize(9);
  setFont(windowFont);

  Animate1 = new TFileCopyAnimation(this);
  Animate1->setGeometry(16, 0, 272, 60);

  lblName2 = PlacedLabel("폴더를 앍고 있습니다. (파일정보 추출)", 16, 66, kDarkGrey, this);
  lblName2->setFixedWidth(278);
  lblName = PlacedLabel("이  름", 16, 83, kGreen, this);
  lblName->setFixedWidth(278);

  auto* line = new QFrame(this);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  line->setGeometry(8, 101, 290, 2);

  // Two columns of caption and value, each value as wide as the longest text it can get,
  // measured in the window's font so nothing overlaps or is cut.
  const QFontMetrics metrics(windowFont);
  auto widest = [&metrics](std::initializer_list<const char*> texts) {
    int width = 0;
    for (const char* text : texts)
      width = std::max(width, metrics.horizontalAdvance(QString::fromUtf8(text)));
    // Two pixels of slack beyond the measured width.
    return width + 2;
  };
  const QColor captionColour = palette().color(QPalette::WindowText);
  const int captionWidth = widest({"파 일 수:", "폴 더 수:", "전체용량:", "경과시간:"});
  // The sample texts are the longest counts, sizes and times the columns must hold. The columns
  // run left caption, left value, right caption, right value, 2 or 4 px apart.
  const int leftValueWidth = widest({"9999999", "1,023 bytes", "16000.02 GB"});
  const int rightValueWidth = widest({"9999999", "99분59초"});
  const int leftCaptionX = 12;
  const int leftValueX = leftCaptionX + captionWidth + 2;
  const int rightCaptionX = leftValueX + leftValueWidth + 4;
  const int rightValueX = rightCaptionX + captionWidth + 2;
  const int rows[2] = {110, 128};
  const char* const captions[2][2] = {{"파 일 수:", "폴 더 수:"}, {"전체용량:", "경과시간:"}};
  // Pointers to the member pointers, so the loop stores each new value label into its field.
  QLabel** values[2][2] = {{&lblFileCnt, &lblFolderCnt}, {&lblTotalSize, &lblTime}};
  for (int row = 0; row < 2; ++row) {
    PlacedLabel(captions[row][0], leftCaptionX, rows[row], captionColour, this)
        ->setFixedWidth(captionWidth);
    *values[row][0] = PlacedLabel("0", leftValueX, rows[row], kGreen, this);
    (*values[row][0])->setFixedWidth(leftValueWidth);
    PlacedLabel(captions[row][1], rightCaptionX, rows[row], captionColour, this)
        ->setFixedWidth(captionWidth);
    *values[row][1] = PlacedLabel("0", rightValueX, rows[row], kGreen, this);
    (*values[row][1])->setFixedWidth(rightValueWidth);
  }

  btnAddFolder = new QPushButton(FromView(kUpdateStopButton), this);
  btnAddFolder->setObjectName("btnAddFolder");
  const int buttonX = rightValueX + rightValueWidth + 2;
  // The stop button takes the width left to the right of the last value column, minus a 6 px
  // margin, and is never narrower than 40.
  btnAddFolder->setGeometry(buttonX, 110, std::max(40, width() - 6 - buttonX), 26);
  btnAddFolder->setAutoDefault(false);

  Progress = new QProgressBar(this);
  Progress->setObjectName("Progress");
  Progress->setTextVisible(false);
  // At y 162 the bar is below the 155 px tall window. showEvent moves it further down, and
  // ShowPhase brings it into view.
  Progress->setGeometry(16, 162, 278, 13);

  connect(btnAddFolder, &QPushButton::clicked, this, &TFolderUpdateWindow::stopRequested);
}

void TFolderUpdateWindow::showEvent(QShowEvent* event) {
  // The animation starts on every show, including a reshow within a run; hideEvent stops it.
  Animate1->Start();
  if (!Initialised) {
    // Each new run starts with the bar out of sight and the value labels empty.
    Progress->move(16, kProgressHiddenTop);
    const TUpdatePhaseTexts shown = UpdatePhaseTexts(TUpdatePhase::Shown);
    lblName->setText(FromView(shown.Name));
    lblName2->setText(FromView(shown.Status));
    for (QLabel* value : {lblFileCnt, lblFolderCnt, lblTotalSize, lblTime}) value->clear();
    Initialised = true;
  }
  QDialog::showEvent(event);
}

void TFolderUpdateWindow::hideEvent(QHideEvent* event) {
  Animate1->Stop();
  QDialog::hideEvent(event);
}

void TFolderUpdateWindow::BeginProgress(bool visible) {
  // Cleared even when the window is not shown, so whenever the window is next shown it resets the
  // texts for the new run.
  Initialised = false;
  if (!visible) return;
  show();
  raise();
  // repaint paints at once rather than waiting for the event loop, so the window appears before
  // the run gets going.
  repaint();
}

void TFolderUpdateWindow::ShowPhase(TUpdatePhase phase) {
  const TUpdatePhaseTexts texts = UpdatePhaseTexts(phase);
  // Keep leaves a line untouched, while "" blanks it; for example Uploading keeps the status line
  // and clears the name line.
  if (!texts.KeepsStatus()) lblName2->setText(FromView(texts.Status));
  if (!texts.KeepsName()) lblName->setText(FromView(texts.Name));
  if (phase == TUpdatePhase::UploadBegins) {
    // At y 82 the bar takes the place of the name line, which UploadBegins blanks.
    Progress->move(16, 82);
    Progress->setRange(0, 0x7FFFFFFF);  // until the first report brings the file size
    Progress->setValue(0);
  }
}

void TFolderUpdateWindow::ShowScanProgress(const TScanProgress& progress) {
  // An empty folder name keeps the last name shown.
  if (!progress.FolderName.empty()) lblName->setText(QString::fromStdString(progress.FolderName));
  lblFolderCnt->setText(QString::number(progress.Counters.FolderCount));
  lblFileCnt->setText(QString::number(progress.Counters.FileCount));
  lblTotalSize->setText(QString::fromStdString(FormatByteSize(progress.Counters.TotalSize)));
  lblTime->setText(QString::fromStdString(FormatElapsedTime(progress.ElapsedMs)));
}

void TFolderUpdateWindow::ShowUploadProgress(int64_t bytesMoved, int64_t fileSize) {
  // The bar counts in steps that fit an int; the request's framing runs past the file size.
  UploadScale_ = 1;
  while (fileSize / UploadScale_ > INT_MAX) UploadScale_ *= 2;
  const int maximum = static_cast<int>(fileSize / UploadScale_);
  const int64_t position = bytesMoved / UploadScale_;
  Progress->setRange(0, maximum);
  // Positions beyond the maximum are held at a full bar.
  Progress->setValue(static_cast<int>(position > maximum ? maximum : position));
}

}  // namespace talvesso
