/*
 * Builds a font of the 宋体 family, naming substitutes for systems that lack it.
 */
#include "zelnar2/mainwindow/ui/SongFont.h"

#include <QStringList>
#include <cmath>
#include <mutex>

namespace mainwindow {

namespace {
const QString kSongName = QStringLiteral(u"宋体");
}

QFont SongFont(int points, bool bold) {
  static std::once_flag once;
  // The substitution table belongs to the whole process and inserting appends to it, so it is
  // filled once.
  std::call_once(once, [] {
    QFont::insertSubstitutions(kSongName, QStringList{QStringLiteral("Noto Serif CJK SC"),
                                           QStringLiteral("WenQuanYi Zen Hei"),
                                           QStringLiteral("Noto Sans CJK SC")});
  });
  QFont font(kSongName);
  // At 96 pixels an inch whatever the screen: 9 points give 12 pixels, 10 give 13.33, rounded to
  // 13.
  font.setPixelSize(static_cast<int>(std::lround(points * 96.0 / 72.0)));
  font.setBold(bold);
  return font;
}

}  // namespace mainwindow
