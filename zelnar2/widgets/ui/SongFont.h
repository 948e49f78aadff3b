#pragma once

#include <QFont>

namespace widgets {

// The face the windows name for their Chinese texts ("宋体", a Song face). Linux has no such
// face; the first use maps the name, once per program, onto installed CJK faces: Noto Serif CJK SC
// (a Song style like the original), then WenQuanYi Zen Hei and Noto Sans CJK SC.
// Sizes are given in pixels as the original computes them at 96 dpi (points * 96 / 72, rounded),
// so layout does not depend on the display's dpi: 10 pt = 13 px, 14 pt = 19 px, 20 pt = 27 px.
QFont SongFont(int points, bool bold = false);

}  // namespace widgets
