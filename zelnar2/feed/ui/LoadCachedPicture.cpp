#include "zelnar2/feed/ui/LoadCachedPicture.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <stdexcept>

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

[[noreturn]] void NotJpeg(const rtl::Text& path, const QImageReader& reader) {
  throw std::runtime_error("The cached picture " + path +
                           " is not a JPEG image: " + reader.errorString().toStdString());
}

}  // namespace

QByteArray LoadCachedJpeg(const rtl::Text& url, const rtl::Text& suffix) {
  const rtl::Text path = FetchCachedPicture(url, suffix);
  if (path.empty()) return {};
  QFile file(os::ToQPath(path));
  QByteArray bytes;
  if (file.open(QIODevice::ReadOnly)) bytes = file.read(file.size());  // one allocation
  // An empty file holds no header to reject; it shows as no picture, like a failed download.
  if (bytes.isEmpty() && file.error() == QFileDevice::NoError) return {};

  QBuffer buffer(&bytes);
  QImageReader reader(&buffer);
  JpegReader(reader);
  if (bytes.isEmpty() || !reader.canRead() || !reader.size().isValid()) NotJpeg(path, reader);
  return bytes;
}

QImage LoadCachedPicture(const rtl::Text& url, const rtl::Text& suffix) {
  QByteArray bytes = LoadCachedJpeg(url, suffix);
  if (bytes.isEmpty()) return {};
  QBuffer buffer(&bytes);
  QImageReader reader(&buffer);
  JpegReader(reader);
  QImage image = reader.read();
  if (image.isNull()) NotJpeg(CachedPicturePath(url, suffix), reader);
  return image;
}

}  // namespace feed
