/*
 * Draws a two-tone focus ring on a click-through overlay that is moved around a target widget, and
 * decides which keys count as a button press.
 */
#include "zelnar2/widgets/ui/FocusRing.h"

#include <QKeyEvent>
#include <QPainter>
#include <QWidget>

namespace focus {
namespace {

// A frame width pixels wide just inside r.
void PaintFrame(QPainter& painter, const QRect& r, int width, const QColor& colour) {
  painter.fillRect(r.x(), r.y(), r.width(), width, colour);
  // QRect::bottom() is the last row inside the rectangle, hence the + 1; right() works the same
  // way.
  painter.fillRect(r.x(), r.bottom() - width + 1, r.width(), width, colour);
  // The sides leave out the rows the top and bottom bars cover, so no corner is painted twice.
  painter.fillRect(r.x(), r.y() + width, width, r.height() - 2 * width, colour);
  painter.fillRect(r.right() - width + 1, r.y() + width, width, r.height() - 2 * width, colour);
}

}  // namespace

bool IsPressKey(const QKeyEvent* key) {
  // A held key counts as one press.
  if (key->isAutoRepeat()) return false;
  // The keypad modifier is not in this mask, so the keypad's Enter still passes.
  if (key->modifiers() &
      (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
    return false;
  return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space;
}

void PaintRing(QPainter& painter, const QRect& r) {
  PaintFrame(painter, r, kToneWidth, kDarkTone);
  PaintFrame(painter, r.adjusted(kToneWidth, kToneWidth, -kToneWidth, -kToneWidth), kToneWidth,
             kLightTone);
}

TMark::TMark(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("FocusMark"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  hide();
}

void TMark::Around(const QWidget* target) {
  // geometry() is relative to the target's parent, so the mark must share that parent to land in
  // the right place.
  setGeometry(target->geometry().adjusted(-kRingWidth, -kRingWidth, kRingWidth, kRingWidth));
  show();
  raise();
}

void TMark::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PaintRing(painter, rect());
}

}  // namespace focus
