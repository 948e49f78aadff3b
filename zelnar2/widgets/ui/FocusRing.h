#pragma once

#include <QRect>

class QKeyEvent;
class QPainter;
class QWidget;

// What the keyboard's focus looks like and what presses a focused control, the same for the
// grid's tiles and the popup's buttons.
namespace focus {

inline constexpr int kRingWidth = 2;

// Return, Enter or Space without a modifier, and not repeated by a held key.
bool IsPressKey(const QKeyEvent* key);
// A ring kRingWidth pixels wide just inside rect, in w's highlight colour.
void PaintRing(QPainter& painter, const QWidget* w, const QRect& rect);
// The ring just inside w's edge while w has the focus; nothing otherwise.
void PaintRingIfFocused(QWidget* w);

}  // namespace focus
