#include "zelnar2/widgets/ui/FocusRing.h"

#include <QKeyEvent>
#include <QPainter>
#include <QWidget>

namespace focus {

bool IsPressKey(const QKeyEvent* key) {
  if (key->isAutoRepeat()) return false;
  if (key->modifiers() &
      (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
    return false;
  return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space;
}

void PaintRing(QPainter& painter, const QWidget* w, const QRect& r) {
  const QColor colour = w->palette().color(QPalette::Active, QPalette::Highlight);
  painter.fillRect(r.x(), r.y(), r.width(), kRingWidth, colour);
  painter.fillRect(r.x(), r.bottom() - kRingWidth + 1, r.width(), kRingWidth, colour);
  painter.fillRect(r.x(), r.y() + kRingWidth, kRingWidth, r.height() - 2 * kRingWidth, colour);
  painter.fillRect(r.right() - kRingWidth + 1, r.y() + kRingWidth, kRingWidth,
                   r.height() - 2 * kRingWidth, colour);
}

void PaintRingIfFocused(QWidget* w) {
  if (!w->hasFocus()) return;
  QPainter painter(w);
  PaintRing(painter, w, w->rect());
}

}  // namespace focus
