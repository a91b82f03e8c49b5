/*
 * Builds the fixed-size download progress window and the desktop self-update steps around it.
 * OpenDownload creates the window and hides the main window; ShowProgress forwards each progress
 * view to the bar and status line; CloseDownload deletes the window and shows the main window
 * again.
 */
#include "ui/diagnostics/download_window.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QSvgRenderer>

#include "diagnostics/download_progress.h"

// Q_INIT_RESOURCE must be used outside any namespace, hence this global helper.
static void InitDiagnosticsQrc() { Q_INIT_RESOURCE(diagnostics); }

namespace talvesso {

namespace {

QPixmap DownloadPicture(const QSize& size) {
  // A function-local static, so the resource is registered once, on the first picture.
  static const bool registered = (InitDiagnosticsQrc(), true);
  (void)registered;
  QPixmap picture(size);
  picture.fill(Qt::transparent);
  QSvgRenderer renderer(QStringLiteral(":/diagnostics/download.svg"));
  QPainter painter(&picture);
  // Without a target rectangle the SVG is drawn over the whole pixmap.
  renderer.render(&painter);
  return picture;
}

}  // namespace

TDownloadWindow::TDownloadWindow(QWidget* parent) : QDialog(parent) {
  setObjectName("frmDown");
  setWindowTitle(QString::fromUtf8("다운로드"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
  setFixedSize(448, 126);
  QFont windowFont = font();
  // Tahoma first, with NanumGothic where Tahoma is missing.
  windowFont.setFamilies({"Tahoma", "NanumGothic"});
  windowFont.setPixelSize(12);
  setFont(windowFont);

  auto* panel2 = new QFrame(this);
  panel2->setObjectName("Panel2");
  panel2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel2->setGeometry(5, 5, 118, 116);
  Image2 = new QLabel(panel2);
  Image2->setObjectName("Image2");
  Image2->setGeometry(3, 3, 112, 110);
  Image2->setPixmap(DownloadPicture(QSize(112, 110)));

  GroupBox1 = new QGroupBox(QString::fromUtf8(" 다운로드(Download) "), this);
  GroupBox1->setObjectName("GroupBox1");
  GroupBox1->setGeometry(131, 21, 313, 83);
  Progress = new QProgressBar(GroupBox1);
  Progress->setObjectName("Progress");
  Progress->setGeometry(13, 34, 286, 16);
  Progress->setTextVisible(false);
  Progress->setRange(0, 100);
  Progress->setValue(0);
  Progress->setStyleSheet(
      "QProgressBar { background: #DDDDDD; border: 1px solid #a0a0a0; }"
      "QProgressBar::chunk { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
      " stop:0 #6fa6e6, stop:1 #2f6dbf); }");
  auto* label1 = new QLabel(QString::fromUtf8("진행상태:"), GroupBox1);
  label1->setObjectName("Label1");
  label1->move(13, 57);
  lblDownStatus = new QLabel(GroupBox1);
  lblDownStatus->setObjectName("lblDownStatus");
  lblDownStatus->setGeometry(72, 57, 230, 16);
}

void TDownloadWindow::ShowProgress(const TDownloadProgressView& view) {
  // No announced size: a busy bar instead of an undefined fraction.
  Progress->setRange(0, view.BarMaximum);
  // The position is set only when there is a real range; with 0..0 it is left alone.
  if (view.BarMaximum > 0) Progress->setValue(view.BarPosition);
  // repaint() paints at once instead of waiting for the event loop, so the update shows even while
  // the caller keeps the UI thread busy.
  Progress->repaint();
  lblDownStatus->setText(QString::fromStdString(view.Line));
  lblDownStatus->repaint();
}

TDesktopSelfUpdate::~TDesktopSelfUpdate() { delete Window_.data(); }

void TDesktopSelfUpdate::OpenDownload() {
  // Main_ may be null; then the window has no parent and nothing is hidden.
  Window_ = new TDownloadWindow(Main_);
  Window_->show();
  if (Main_) Main_->hide();
}

void TDesktopSelfUpdate::ShowProgress(const TDownloadProgressView& view) {
  // Progress is dropped while no window is set.
  if (Window_) Window_->ShowProgress(view);
}

void TDesktopSelfUpdate::CloseDownload() {
  delete Window_.data();
  if (Main_) Main_->show();
}

}  // namespace talvesso
