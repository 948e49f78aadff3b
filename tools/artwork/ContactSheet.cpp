/*
 * Draws a labelled sheet of pictures, one row each. A first pass over the entries measures the
 * sheet and a second paints the rows; both must work out the row height alike, or the last rows
 * would run off the bottom. The checkerboard goes down before the picture that covers it.
 */
#include "tools/artwork/ContactSheet.h"

#include <QFont>
#include <QPainter>
#include <algorithm>

namespace artdraw {
namespace {

constexpr int kMargin = 16, kLabelWidth = 190, kGap = 24, kScale = 3, kTitleHeight = 40,
              kMinRow = 64;

// Cells count from the corner of r, so the top-left one is light wherever the picture lies, and
// they are clipped at its edges: 14 pixels across gives cells of 6, 6 and 2.
void Checker(QPainter& p, const QRect& r) {
  constexpr int kCell = 6;
  for (int y = r.top(); y <= r.bottom(); y += kCell) {
    for (int x = r.left(); x <= r.right(); x += kCell) {
      const bool dark = (((x - r.left()) / kCell) + ((y - r.top()) / kCell)) % 2 == 1;
      p.fillRect(QRect(x, y, kCell, kCell).intersected(r),
                 dark ? QColor(0xC4, 0xC4, 0xC4) : QColor(0xF4, 0xF4, 0xF4));
    }
  }
}

}  // namespace

QImage ContactSheet(const std::vector<SheetEntry>& entries, const QString& title) {
  int widest = 0, height = kMargin + kTitleHeight;
  for (const auto& e : entries) {
    widest = std::max(widest, e.image.width());
    // A picture 20 high needs 60 at 3x, so the minimum of 64 applies and the row takes 88 with its
    // gap.
    height += std::max(e.image.height() * kScale, kMinRow) + kGap;
  }
  const int width = kMargin + kLabelWidth + widest + kGap + widest * kScale + kMargin;
  QImage sheet(width, height + kMargin, QImage::Format_RGB32);
  sheet.fill(QColor(0x50, 0x50, 0x58));
  QPainter p(&sheet);
  QFont font("Noto Sans CJK SC");
  font.setPixelSize(15);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRect(kMargin, kMargin, width, kTitleHeight), Qt::AlignLeft | Qt::AlignTop, title);

  int y = kMargin + kTitleHeight;
  for (const auto& e : entries) {
    const QSize one = e.image.size(), big = one * kScale;
    p.setPen(Qt::white);
    p.drawText(QRect(kMargin, y, kLabelWidth - 8, std::max(big.height(), kMinRow)),
               Qt::AlignLeft | Qt::TextWordWrap,
               e.label + QString("\n%1 x %2").arg(one.width()).arg(one.height()));
    const QRect at1(QPoint(kMargin + kLabelWidth, y), one);
    const QRect at3(QPoint(kMargin + kLabelWidth + widest + kGap, y), big);
    Checker(p, at1);
    Checker(p, at3);
    p.drawImage(at1.topLeft(), e.image);
    // Fast scaling repeats pixels without blending, so single pixels stay visible as 3 by 3
    // blocks.
    p.drawImage(at3, e.image.scaled(big, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    y += std::max(big.height(), kMinRow) + kGap;
  }
  return sheet;
}

}  // namespace artdraw
