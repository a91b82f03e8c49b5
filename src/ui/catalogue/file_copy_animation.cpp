/*
 * Paints two folders and, while the timer runs, two pages flying in an arc from the open left
 * folder into the closed right one. The timer moves Frame_ through a cycle of kFrames and asks for
 * a repaint. paintEvent derives everything from Frame_ and the widget's size, so after Stop the
 * next paint shows only the folders.
 */
#include "ui/catalogue/file_copy_animation.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace talvesso {

namespace {

// 36 frames of 45 ms make one flight about 1.6 s long.
constexpr int kFrames = 36;  // one page's flight
constexpr int kFrameMs = 45;
// Half the diagonal of a page, rounded up: the highest a page's centre may fly and still be
// drawn whole, however it is turned.
constexpr qreal kPageReach = 12;

void DrawFolder(QPainter& p, const QRectF& r, bool open) {
  QPainterPath back;
  back.moveTo(r.left(), r.top() + 6);
  back.lineTo(r.left() + r.width() * 0.38, r.top() + 6);
  back.lineTo(r.left() + r.width() * 0.45, r.top());
  back.lineTo(r.right(), r.top());
  back.lineTo(r.right(), r.bottom());
  back.lineTo(r.left(), r.bottom());
  back.closeSubpath();
  QLinearGradient backFill(r.topLeft(), r.bottomLeft());
  backFill.setColorAt(0, QColor(0xF2, 0xC2, 0x4C));
  backFill.setColorAt(1, QColor(0xD9, 0x9A, 0x1E));
  p.setPen(QPen(QColor(0xA8, 0x72, 0x10), 1));
  p.setBrush(backFill);
  p.drawPath(back);

  QPainterPath front;
  // The open folder's front panel sits lower (10 rather than 4) and leans out by 6 px on the left
  // and 4 on the right, which leaves a gap at the top.
  const qreal lift = open ? 10 : 4;
  front.moveTo(r.left() + (open ? 6 : 0), r.top() + lift + 6);
  front.lineTo(r.right() + (open ? 4 : 0), r.top() + lift + 6);
  front.lineTo(r.right(), r.bottom());
  front.lineTo(r.left(), r.bottom());
  front.closeSubpath();
  QLinearGradient frontFill(r.topLeft(), r.bottomLeft());
  frontFill.setColorAt(0, QColor(0xFF, 0xE2, 0x8A));
  frontFill.setColorAt(1, QColor(0xF0, 0xB4, 0x34));
  p.setBrush(frontFill);
  p.drawPath(front);
}

void DrawPage(QPainter& p, const QPointF& centre, qreal angle) {
  p.save();
  p.translate(centre);
  p.rotate(angle);
  // A 14 by 18 page centred on the origin, so rotation turns it about its centre. Its half
  // diagonal is about 11.4, which kPageReach rounds up to 12.
  const QRectF page(-7, -9, 14, 18);
  p.setPen(QPen(QColor(0x60, 0x70, 0x88), 1));
  p.setBrush(Qt::white);
  p.drawRect(page);
  p.setPen(QPen(QColor(0x7A, 0x9C, 0xD0), 1));
  for (int i = 0; i < 4; ++i) p.drawLine(QPointF(-4, -5 + i * 3.5), QPointF(4, -5 + i * 3.5));
  p.restore();
}

}  // namespace

TFileCopyAnimation::TFileCopyAnimation(QWidget* parent) : QWidget(parent) {
  // The widget paints no background of its own, so its parent shows through around the drawing.
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  Timer_.setInterval(kFrameMs);
  connect(&Timer_, &QTimer::timeout, this, [this] {
    Frame_ = (Frame_ + 1) % kFrames;
    update();
  });
}

void TFileCopyAnimation::Start() {
  // Restarting at frame 0 puts both pages back at their starting points.
  Frame_ = 0;
  Timer_.start();
  update();
}

void TFileCopyAnimation::Stop() { Timer_.stop(); }

void TFileCopyAnimation::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal w = width(), h = height();
  // Both folders sit 6 px above the bottom edge and 12 px in from their sides.
  const QRectF source(12, h - 38, 46, 32);
  const QRectF target(w - 58, h - 38, 46, 32);
  DrawFolder(p, source, true);
  DrawFolder(p, target, false);

  // Two pages in flight, half a flight apart, along an arc from folder to folder.
  if (Timer_.isActive()) {
    for (int k = 0; k < 2; ++k) {
      // The second page runs half a cycle behind, so at frame 0 the two pages are at t 0 and 0.5.
      // fmod wraps t back below 1.
      const qreal t = std::fmod((Frame_ + k * kFrames / 2.0) / kFrames, 1.0);
      const qreal x = source.center().x() + (target.center().x() - source.center().x()) * t;
      // y is source.top()+2 at t 0 and 1 and rises along a sine to kPageReach at t 0.5. On a 60 px
      // tall widget the page goes from 24 up to 12.
      const qreal y = source.top() + 2 - std::sin(t * M_PI) * (source.top() + 2 - kPageReach);
      // The tilt sweeps from -20 to +20 degrees over the flight.
      DrawPage(p, QPointF(x, y), -20 + 40 * t);
    }
  }
}

}  // namespace talvesso
