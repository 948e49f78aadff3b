/*
 * Draws a text in a widget that resizes itself to fit whenever the text or the font changes.
 */
#include "zelnar2/mainwindow/ui/TLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

TLabel::TLabel(QWidget* parent) : QWidget(parent) {}

void TLabel::setText(const QString& text) {
  text_ = text;
  resize(sizeHint());
  // resize() does nothing when the new text measures the same as the old, so the repaint is
  // requested here.
  update();
}

QSize TLabel::sizeHint() const {
  const QFontMetrics metrics(font());
  return QSize(metrics.horizontalAdvance(text_), metrics.height());
}

void TLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawText(QRect(0, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, text_);
}

void TLabel::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) resize(sizeHint());
  QWidget::changeEvent(event);
}
