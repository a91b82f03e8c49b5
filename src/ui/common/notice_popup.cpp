/*
 * Lays out a fixed 400×204 frameless dialog: picture labels, text labels, an OK button, an
 * invisible close spot and a single-shot timer over an SVG background. ShowNotice either presents
 * a notice at once or queues it while one is shown. Every close, by timer, button or close spot,
 * passes through done(), which stops the timer and presents the next queued notice.
 */
#include "ui/common/notice_popup.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSvgRenderer>
#include <QTimer>

#include "ui/common/artwork.h"

namespace talvesso {

namespace {

// An invisible clickable area; the background picture draws what it stands for.
class TClickSpot : public QAbstractButton {
 public:
  using QAbstractButton::QAbstractButton;

 protected:
  // Paints nothing, so only the background's drawn close mark shows under the clickable area.
  void paintEvent(QPaintEvent*) override {}
};

// Renders at the screen's density: 200×44 at ratio 2 becomes a 400×88 pixmap shown at 200×44
// logical pixels. The transparent fill lets the background show around the drawing.
QPixmap RenderSvg(const QString& resource, QSize size, qreal ratio) {
  QPixmap pixmap(size * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QSvgRenderer renderer(resource);
  QPainter painter(&pixmap);
  renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
  return pixmap;
}

// Pixel sizes keep text the same height at any DPI, so it fits the fixed label geometry.
QFont PixelFont(const QFont& base, int pixels, bool bold = false) {
  QFont font(base);
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

}  // namespace

TNoticePopup::TNoticePopup(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("frmMsgDialog"));
  InitArtwork();
  setModal(true);
  setFixedSize(kWidth, kHeight);
  setAttribute(Qt::WA_TranslucentBackground, false);
  Background_ = new QSvgRenderer(QStringLiteral(":/talvesso/popup_background.svg"), this);

  const QFont base = font();
  // Read once here; the pictures are rendered at this ratio and nothing renders them again later.
  const qreal ratio = devicePixelRatioF();

  Image2 = new QLabel(this);
  Image2->setGeometry(186, 46, 200, 44);
  Image2->setPixmap(RenderSvg(QStringLiteral(":/talvesso/banner.svg"), {200, 44}, ratio));

  Image3 = new QLabel(this);
  Image3->setGeometry(42, 94, 42, 40);
  Image3->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Image3->setPixmap(RenderSvg(QStringLiteral(":/talvesso/message.svg"), {34, 34}, ratio));

  lblTitle = new QLabel(this);
  lblTitle->setObjectName(QStringLiteral("lblTitle"));
  lblTitle->setGeometry(15, 14, 300, 16);
  lblTitle->setFont(PixelFont(base, 12, true));
  lblTitle->setStyleSheet(QStringLiteral("color: white; background: transparent;"));

  lblMsg1 = new QLabel(this);
  lblMsg1->setObjectName(QStringLiteral("lblMsg1"));
  lblMsg1->setGeometry(90, 98, 300, 18);
  lblMsg1->setFont(PixelFont(base, 12, true));
  lblMsg1->setStyleSheet(QStringLiteral("color: #1d2a3a; background: transparent;"));

  lblMsg2 = new QLabel(this);
  lblMsg2->setObjectName(QStringLiteral("lblMsg2"));
  lblMsg2->setGeometry(90, 122, 300, 18);
  lblMsg2->setFont(PixelFont(base, 12));
  lblMsg2->setStyleSheet(QStringLiteral("color: #1d2a3a; background: transparent;"));

  Label3 = new QLabel(this);
  Label3->setObjectName(QStringLiteral("Label3"));
  Label3->setFont(PixelFont(base, 12));
  // As tall as its font needs, on the bottom edge, so the whole note shows.
  const int noteHeight = Label3->fontMetrics().height();
  // With a font 15 pixels high, the note sits at y = 204 − 15 − 1 = 188.
  Label3->setGeometry(8, kHeight - noteHeight - 1, 300, noteHeight);
  Label3->setStyleSheet(QStringLiteral("color: #8a8f96; background: transparent;"));

  btnSearch = new QPushButton(QStringLiteral("확 인"), this);
  btnSearch->setObjectName(QStringLiteral("btnSearch"));
  btnSearch->setGeometry(321, 149, 65, 26);
  // As the default button it takes Enter, which accepts the dialog.
  btnSearch->setDefault(true);
  connect(btnSearch, &QPushButton::clicked, this, &QDialog::accept);

  Image5 = new TClickSpot(this);
  Image5->setObjectName(QStringLiteral("Image5"));
  Image5->setGeometry(377, 12, 16, 15);
  Image5->setCursor(Qt::PointingHandCursor);
  // Takes no focus, so a click on it leaves focus on the OK button.
  Image5->setFocusPolicy(Qt::NoFocus);
  connect(Image5, &QAbstractButton::clicked, this, &QDialog::reject);

  Timer1 = new QTimer(this);
  Timer1->setSingleShot(true);
  // The note promises whole seconds: a coarse timer could close it a tenth early.
  Timer1->setTimerType(Qt::PreciseTimer);
  // Timing out counts as accepting, the same as pressing OK.
  connect(Timer1, &QTimer::timeout, this, &QDialog::accept);
}

QString TNoticePopup::CountdownText(int seconds) {
  return QStringLiteral("(") + QString::number(seconds) +
         QStringLiteral("초 후에 자동으로 닫힙니다.)");
}

void TNoticePopup::ShowNotice(const QString& title, const QString& line1, const QString& line2,
                               int closeSeconds) {
  const TNotice notice{title, line1, line2, closeSeconds};
  // While one is shown, the new notice waits as a copy with its own delay, and done() presents it
  // later.
  if (isVisible()) {
    Queue_.push_back(notice);
    return;
  }
  Present(notice);
}

void TNoticePopup::Present(const TNotice& notice) {
  lblTitle->setText(notice.Title);
  lblMsg1->setText(notice.Line1);
  lblMsg2->setText(notice.Line2);
  // Seconds become milliseconds (3 → 3000); start() restarts a timer still running. With 0 it
  // fires on the next pass of the event loop.
  Timer1->start(notice.CloseSeconds * 1000);
  // The note is written once per notice; nothing changes it while the timer runs.
  Label3->setText(CountdownText(notice.CloseSeconds));
  show();
  btnSearch->setFocus();
}

void TNoticePopup::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  Background_->render(&painter, QRectF(0, 0, kWidth, kHeight));
}

void TNoticePopup::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // Recentred on the primary screen's free area at every show; without a primary screen it keeps
    // its place.
    move(screen->availableGeometry().center() - rect().center());
  }
  raise();
  activateWindow();
}

void TNoticePopup::done(int result) {
  Timer1->stop();  // every way of closing ends the countdown
  QDialog::done(result);
  // Queued notices come out first in, first out; each is presented only after the previous one has
  // been hidden.
  if (Queue_.empty()) return;
  const TNotice next = Queue_.front();
  Queue_.pop_front();
  Present(next);
}

}  // namespace talvesso
