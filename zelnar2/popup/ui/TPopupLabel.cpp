/*
 * Draws a line of text either as QLabel does or in fixed cells, and turns a left click or a key
 * press into a call of OnClick. Measuring and painting both take their widths from CellWidth, so
 * sizeHint agrees with what paintEvent draws. A mouse click travels through pressed_, set on press
 * and used up on release. While OnClick is empty, input goes to QLabel.
 */
#include "zelnar2/popup/ui/TPopupLabel.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "platform/os/ui/ErrorReport.h"
#include "zelnar2/widgets/ui/FocusRing.h"

TPopupLabel::TPopupLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setMargin(0);
  setIndent(0);
  setWordWrap(false);
}

void TPopupLabel::SetCaption(const QString& text) {
  setText(text);
  if (autoSize_) adjustSize();
}

void TPopupLabel::SetCellPitch(bool on) {
  cellPitch_ = on;
  // The pitch changes what sizeHint returns, so an auto-sized label has to be measured again.
  if (autoSize_) adjustSize();
  update();
}

int TPopupLabel::CellWidth(QChar c) const {
  // pixelSize() is -1 for a font set in points; the font's height then serves as the em.
  const int em = font().pixelSize() > 0 ? font().pixelSize() : fontMetrics().height();
  // At 16 px an ASCII character takes 8 and any other 16; at 13 px the half rounds down to 6.
  return c.unicode() < 0x80 ? em / 2 : em;
}

QSize TPopupLabel::sizeHint() const {
  if (!cellPitch_) return QLabel::sizeHint();
  int width = 0;
  for (const QChar c : text()) width += CellWidth(c);
  const int em = font().pixelSize() > 0 ? font().pixelSize() : fontMetrics().height();
  return QSize(width, em);
}

void TPopupLabel::paintEvent(QPaintEvent* event) {
  if (!cellPitch_) return QLabel::paintEvent(event);
  QPainter painter(this);
  if (autoFillBackground()) painter.fillRect(rect(), palette().color(backgroundRole()));
  painter.setFont(font());
  painter.setPen(palette().color(foregroundRole()));
  int width = 0;
  for (const QChar c : text()) width += CellWidth(c);
  int x = (alignment() & Qt::AlignHCenter) ? (this->width() - width) / 2 : 0;
  for (const QChar c : text()) {
    const int w = CellWidth(c);
    if (!c.isSpace()) painter.drawText(QRect(x, 0, w, height()), Qt::AlignCenter, QString(c));
    x += w;
  }
  if (font().underline() && width > 0) {
    // The link's underline runs along the whole text, blanks included.
    const int y = height() - 1;
    painter.drawLine(0, y, width - 1, y);
  }
}

void TPopupLabel::mousePressEvent(QMouseEvent* event) {
  if (!OnClick) return QLabel::mousePressEvent(event);
  event->accept();
  if (event->button() == Qt::LeftButton) pressed_ = true;
}

void TPopupLabel::mouseReleaseEvent(QMouseEvent* event) {
  if (!OnClick) return QLabel::mouseReleaseEvent(event);
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  // A release outside the label is no click, but it still clears pressed_.
  const bool click = pressed_ && rect().contains(event->position().toPoint());
  pressed_ = false;
  if (click) os::Guarded([this] { OnClick(this); });
}

void TPopupLabel::keyPressEvent(QKeyEvent* event) {
  if (!OnClick || !focus::IsPressKey(event)) return QLabel::keyPressEvent(event);
  event->accept();
  os::Guarded([this] { OnClick(this); });
}

void TPopupLabel::mouseDoubleClickEvent(QMouseEvent* event) {
  // The second press of a double-click belongs to the first click; it starts no other.
  if (!OnClick) return QLabel::mouseDoubleClickEvent(event);
  event->accept();
  // Qt sends press, release, double-click, release: with pressed_ false, the last release calls
  // nothing.
  pressed_ = false;
}
