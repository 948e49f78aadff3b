#pragma once

#include <QFont>
#include <QString>

namespace artdraw {

// The Chinese faces the pictures use, loaded from Debian's font packages by file so that the
// output does not depend on which faces fontconfig prefers on this machine.
struct Faces {
  QString sans;       // Noto Sans CJK SC (regular and bold files)
  QString serif;      // Noto Serif CJK SC (regular and bold files)
  QString pixelSans;  // WenQuanYi Zen Hei Sharp, drawn without smoothing
};

// Loads the font files; raises std::runtime_error naming a file that is missing or unreadable.
Faces LoadFaces();

QFont MakeFont(const QString& family, int pixelSize, bool bold, bool smooth = true);

}  // namespace artdraw
