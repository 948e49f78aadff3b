#pragma once

#include <QImage>
#include <QString>
#include <vector>

namespace artdraw {

struct SheetEntry {
  QString label;
  QImage image;
};

// One picture per row: its label, the picture at 1:1 and at 3x, all over a checkerboard so
// that transparent parts show as such.
QImage ContactSheet(const std::vector<SheetEntry>& entries, const QString& title);

}  // namespace artdraw
