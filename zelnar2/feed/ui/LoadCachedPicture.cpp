#include "zelnar2/feed/ui/LoadCachedPicture.h"

#include <QFile>
#include <QImageReader>
#include <stdexcept>

#include "platform/os/Path.h"
#include "zelnar2/feed/PictureCache.h"

namespace feed {

void ReadAsJpeg(QImageReader& reader) {
  reader.setFormat("jpg");
  reader.setAutoDetectImageFormat(false);
  reader.setDecideFormatFromContent(false);
}

void RaiseNotJpeg(const rtl::Text& path, const QString& why) {
  throw std::runtime_error("The cached picture " + path +
                           " is not a JPEG image: " + why.toStdString());
}

QImage LoadCachedPicture(const rtl::Text& url, const rtl::Text& suffix) {
  const rtl::Text path = FetchCachedPicture(url, suffix);
  if (path.empty()) return {};
  QFile file(os::ToQPath(path));
  if (!file.open(QIODevice::ReadOnly)) RaiseNotJpeg(path, file.errorString());
  // An empty file holds no header to reject; it shows as no picture, like a failed download.
  if (file.size() == 0) return {};
  // Decoded straight from the file: the decoder reads what the picture needs, not the whole file.
  QImageReader reader(&file);
  ReadAsJpeg(reader);
  if (!reader.canRead() || !reader.size().isValid()) RaiseNotJpeg(path, reader.errorString());
  QImage image = reader.read();
  if (image.isNull()) RaiseNotJpeg(path, reader.errorString());
  return image;
}

}  // namespace feed
