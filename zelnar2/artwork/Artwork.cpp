#include "zelnar2/artwork/Artwork.h"

#include <QDir>
#include <QFile>

// The resources live in this static library; an explicit initialisation makes sure the linker
// keeps them and Qt registers them before the first lookup.
static void InitArtworkResources() {
  static const bool done = [] {
    Q_INIT_RESOURCE(artwork);
    return true;
  }();
  (void)done;
}

namespace artwork {
namespace {

const QString kImageFolder = QStringLiteral(":/MYIMAGE");

QByteArray ReadResource(const QString& path, const QString& name) {
  InitArtworkResources();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw ResourceNotFound(name);
  return file.readAll();
}

}  // namespace

ResourceNotFound::ResourceNotFound(const QString& name)
    : std::runtime_error("no embedded picture named \"" + name.toStdString() + "\""), name_(name) {}

QStringList ArtworkNames() {
  InitArtworkResources();
  QStringList names = QDir(kImageFolder).entryList(QDir::Files, QDir::Name);
  return names;
}

QByteArray LoadArtwork(const QString& name) {
  // Compared against the stored names rather than joined into a path, so that a name can only
  // ever reach a MYIMAGE entry.
  for (const QString& stored : ArtworkNames()) {
    if (stored.compare(name, Qt::CaseInsensitive) == 0) {
      return ReadResource(kImageFolder + '/' + stored, name);
    }
  }
  throw ResourceNotFound(name);
}

QByteArray PopupBackground() {
  return ReadResource(QStringLiteral(":/frmItem/Image1"), QStringLiteral("frmItem.Image1"));
}

QByteArray ChatButtonGif() {
  return ReadResource(QStringLiteral(":/frmItem/Image5"), QStringLiteral("frmItem.Image5"));
}

QByteArray SplashPicture() {
  return ReadResource(QStringLiteral(":/frmLoad/Image1"), QStringLiteral("frmLoad.Image1"));
}

}  // namespace artwork
