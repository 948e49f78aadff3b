#include "zelnar2/widgets/ui/SongFont.h"

#include <QStringList>
#include <cmath>
#include <map>
#include <mutex>

namespace widgets {

namespace {
const QString kSongName = QStringLiteral(u"宋体");
}

QFont SongFont(int points, bool bold) {
  // One font object per size and weight for the whole program: copies share the resolved face,
  // so a thousand tiles look it up once.
  // Never destroyed: fonts must not outlive the application object's font database.
  static auto& fonts = *new std::map<std::pair<int, bool>, QFont>;
  static std::once_flag once;
  std::call_once(once, [] {
    QFont::insertSubstitutions(kSongName, QStringList{QStringLiteral("Noto Serif CJK SC"),
                                                      QStringLiteral("WenQuanYi Zen Hei"),
                                                      QStringLiteral("Noto Sans CJK SC")});
  });
  auto [it, added] = fonts.try_emplace({points, bold}, kSongName);
  if (added) {
    it->second.setPixelSize(static_cast<int>(std::lround(points * 96.0 / 72.0)));
    it->second.setBold(bold);
  }
  return it->second;
}

}  // namespace widgets
