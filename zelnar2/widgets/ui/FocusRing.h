#pragma once

#include <QColor>
#include <QRect>
#include <QWidget>

class QKeyEvent;
class QPainter;

// What the keyboard's focus looks like and what presses a focused control, the same for the
// grid's tiles and the popup's buttons.
namespace focus {

// The mark is two rings side by side, a dark one outside a light one, each kToneWidth pixels wide.
// Two fixed tones far apart rather than the theme's highlight colour: whatever colour lies next
// to the mark (a tile's dark edge, the red panel, a yellow button face, any theme's window), one
// of the two stands at 3:1 or more against it (black against anything of luminance 0.1 or more,
// white against anything of 0.3 or less), and they stand 21:1 against each other.
inline constexpr int kToneWidth = 2;
inline constexpr int kRingWidth = 2 * kToneWidth;
inline const QColor kDarkTone{0x00, 0x00, 0x00};
inline const QColor kLightTone{0xFF, 0xFF, 0xFF};

// Return, Enter or Space without a modifier, and not repeated by a held key.
bool IsPressKey(const QKeyEvent* key);
// The mark kRingWidth pixels wide just inside rect: the dark ring at its edge, the light one
// within.
void PaintRing(QPainter& painter, const QRect& rect);

// The mark around a focused control, drawn just outside its edge over whatever lies there (the
// gap between tiles, the popup's panel), so that nothing of the control itself changes. It takes
// no mouse and is hidden until it marks something.
class TMark : public QWidget {
 public:
  explicit TMark(QWidget* parent);
  // Around target, a control of the same parent, above every other control.
  void Around(const QWidget* target);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace focus
