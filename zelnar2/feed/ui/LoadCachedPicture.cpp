#include "zelnar2/feed/ui/LoadCachedPicture.h"

#include <QFile>
#include <QImageReader>
#include <algorithm>
#include <stdexcept>

#include "platform/http/HttpLimits.h"
#include "platform/os/Path.h"
#include "zelnar2/feed/PictureCache.h"

namespace feed {
namespace {

// The cache holds JPEG files only: read as JPEG whatever the bytes look like, so that a page of
// text or a PNG that the server answered with is an error rather than a picture.
void JpegReader(QImageReader& reader) {
  reader.setFormat("jpg");
  reader.setAutoDetectImageFormat(false);
  reader.setDecideFormatFromContent(false);
}

[[noreturn]] void NotJpeg(const rtl::Text& path, const QString& why) {
  throw std::runtime_error("The cached picture " + path +
                           " is not a JPEG image: " + why.toStdString());
}

}  // namespace

QByteArray LoadCachedJpeg(const rtl::Text& url, const rtl::Text& suffix) {
  const rtl::Text path = FetchCachedPicture(url, suffix);
  if (path.empty()) return {};
  QFile file(os::ToQPath(path));
  if (!file.open(QIODevice::ReadOnly)) NotJpeg(path, file.errorString());
  // An empty file holds no header to reject; it shows as no picture, like a failed download.
  if (file.size() == 0) return {};
  {
    // The header is read from the file itself, not from a copy of all of it.
    QImageReader reader(&file);
    JpegReader(reader);
    if (!reader.canRead() || !reader.size().isValid()) NotJpeg(path, reader.errorString());
  }
  // A download never writes more than the picture cap; a larger file (left by an older version,
  // or by hand) is not read beyond it: what follows a picture that size is no picture.
  file.seek(0);
  return file.read(std::min<qint64>(file.size(), http::kMaxPictureBytes));
}

QImage LoadCachedPicture(const rtl::Text& url, const rtl::Text& suffix) {
  const rtl::Text path = FetchCachedPicture(url, suffix);
  if (path.empty()) return {};
  QFile file(os::ToQPath(path));
  if (!file.open(QIODevice::ReadOnly)) NotJpeg(path, file.errorString());
  if (file.size() == 0) return {};
  // Decoded straight from the file: the decoder reads what the picture needs, not the whole file.
  QImageReader reader(&file);
  JpegReader(reader);
  if (!reader.canRead() || !reader.size().isValid()) NotJpeg(path, reader.errorString());
  QImage image = reader.read();
  if (image.isNull()) NotJpeg(path, reader.errorString());
  return image;
}

}  // namespace feed
