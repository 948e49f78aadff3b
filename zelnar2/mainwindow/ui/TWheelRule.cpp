#include "zelnar2/mainwindow/ui/TWheelRule.h"

#include <QApplication>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWindow>

TWheelRule::TWheelRule(QScrollArea* grid, QObject* parent) : QObject(parent), grid_(grid) {
  grid->verticalScrollBar()->setSingleStep(kLine);
  grid->horizontalScrollBar()->setSingleStep(kLine);
  // The scroll area and its bars would scroll by several lines of their own.
  grid->viewport()->installEventFilter(this);
  grid->verticalScrollBar()->installEventFilter(this);
  grid->horizontalScrollBar()->installEventFilter(this);
  qApp->installEventFilter(this);
}

TWheelRule::~TWheelRule() {
  if (qApp) qApp->removeEventFilter(this);
}

bool TWheelRule::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Wheel || !grid_) return false;
  if (watched->isWindowType()) {
    // A wheel event reaches a window once, before the window hands it to the widget under the
    // pointer (and on to its parents); counting it here counts it once.
    const QPoint delta = static_cast<QWheelEvent*>(event)->angleDelta();
    // A sideways tilt is no turn of the wheel.
    if (delta.y() == 0 && delta.x() != 0) return false;
    grid_->verticalScrollBar()->triggerAction(delta.y() > 0 ? QAbstractSlider::SliderSingleStepSub
                                                            : QAbstractSlider::SliderSingleStepAdd);
    return false;
  }
  if (watched == grid_->viewport() || watched == grid_->verticalScrollBar() ||
      watched == grid_->horizontalScrollBar()) {
    return true;
  }
  return false;
}
