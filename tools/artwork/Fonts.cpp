/*
 * Registers a fixed set of font files with Qt and builds fonts by family name. LoadFaces has to
 * run before MakeFont can count on the names it returns, as the files supply those families.
 */
#include "tools/artwork/Fonts.h"

#include <QFontDatabase>
#include <stdexcept>

namespace artdraw {
namespace {

constexpr const char* kFontFolder = "/usr/share/fonts";

void AddFile(const QString& relative) {
  const QString path = QString::fromLatin1(kFontFolder) + '/' + relative;
  // Qt answers -1 for a file it cannot load; throwing here stops LoadFaces at the first such file.
  if (QFontDatabase::addApplicationFont(path) < 0) {
    throw std::runtime_error("cannot load font file " + path.toStdString() +
                             " (install fonts-noto-cjk and fonts-wqy-zenhei)");
  }
}

}  // namespace

Faces LoadFaces() {
  AddFile("opentype/noto/NotoSansCJK-Regular.ttc");
  AddFile("opentype/noto/NotoSansCJK-Bold.ttc");
  AddFile("opentype/noto/NotoSerifCJK-Regular.ttc");
  AddFile("opentype/noto/NotoSerifCJK-Bold.ttc");
  AddFile("truetype/wqy/wqy-zenhei.ttc");
  return Faces{"Noto Sans CJK SC", "Noto Serif CJK SC", "WenQuanYi Zen Hei Sharp"};
}

QFont MakeFont(const QString& family, int pixelSize, bool bold, bool smooth) {
  QFont font(family);
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  // Without merging, a glyph the face lacks is not borrowed from another font.
  font.setStyleStrategy(QFont::StyleStrategy(
      (smooth ? QFont::PreferAntialias : QFont::NoAntialias) | QFont::NoFontMerging));
  font.setHintingPreference(QFont::PreferFullHinting);
  return font;
}

}  // namespace artdraw
