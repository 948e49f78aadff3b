/*
 * Paints text, gradients and rounded pictures. Both text methods place glyphs by the bounds of
 * their outlines, taken from Ink, rather than by font metrics, and round the origin to whole
 * pixels.
 */
#include "tools/artwork/Paint.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainterPath>
#include <cmath>

namespace artdraw {
namespace {

QRectF Ink(const QString& text, const QFont& font) {
  QPainterPath path;
  path.addText(0, 0, font, text);
  return path.boundingRect();
}

}  // namespace

QImage NewImage(int w, int h, QColor fill) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(fill);
  return img;
}

// For rows 10 to 29 the gradient runs from 10.5 to 29.5.
QBrush VerticalBrush(const QRect& rect, const QGradientStops& stops) {
  // Gradients are sampled at pixel centres: put the end stops on the first and last row's.
  QLinearGradient g(0, rect.top() + 0.5, 0, rect.bottom() + 0.5);
  g.setStops(stops);
  return QBrush(g);
}

void FillVertical(QPainter& p, const QRect& rect, const QGradientStops& stops) {
  p.fillRect(rect, VerticalBrush(rect, stops));
}

void DrawTextInBox(QPainter& p, const QString& text, QFont font, const QRect& box,
                   const QBrush& brush) {
  constexpr qreal kProbe = 200;
  font.setPixelSize(int(kProbe));
  const QRectF probe = Ink(text, font);
  // Ink height grows roughly in step with the font size: if the probe's ink is 160 high, a box of
  // 40 asks for 200 * 40 / 160 = 50 pixels.
  font.setPixelSize(std::max(1, int(std::lround(kProbe * box.height() / probe.height()))));
  QRectF ink = Ink(text, font);
  // The leftover width is shared among the gaps, and is negative when the text is too wide: 12
  // pixels over 4 characters adds 4 to each gap. The spacing changes the ink, so it is measured
  // again.
  if (text.size() > 1) {
    font.setLetterSpacing(QFont::AbsoluteSpacing,
                          (box.width() - ink.width()) / qreal(text.size() - 1));
    ink = Ink(text, font);
  }
  const qreal left = text.size() > 1 ? box.left() : box.left() + (box.width() - ink.width()) / 2;
  const QPointF origin(std::round(left - ink.left()), std::round(box.top() - ink.top()));
  p.save();
  p.setFont(font);
  p.setPen(QPen(brush, 1));
  p.drawText(origin, text);
  p.restore();
}

void DrawTextCentred(QPainter& p, const QString& text, const QFont& font, const QRectF& area,
                     const QBrush& brush) {
  const QRectF ink = Ink(text, font);
  const QPointF origin(std::round(area.center().x() - ink.center().x()),
                       std::round(area.center().y() - ink.center().y()));
  p.save();
  p.setFont(font);
  p.setPen(QPen(brush, 1));
  p.drawText(origin, text);
  p.restore();
}

QImage RoundOff(const QImage& content, qreal radius) {
  QImage out = NewImage(content.width(), content.height());
  QPainter p(&out);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QBrush(content));
  // The content is the brush and starts at the image's corner, so its pixels stay in place;
  // outside the curve NewImage's fill remains.
  p.drawRoundedRect(QRectF(0, 0, content.width(), content.height()), radius, radius);
  return out;
}

}  // namespace artdraw
