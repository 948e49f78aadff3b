#include "zelnar2/feed/ui/LoadCachedPicture.h"

#include <QFileInfo>
#include <QImageReader>
#include <stdexcept>

#include "platform/os/Path.h"
#include "zelnar2/feed/PictureCache.h"

namespace feed {

QImage LoadCachedPicture(const rtl::Text& url, const rtl::Text& suffix) {
  const rtl::Text path = FetchCachedPicture(url, suffix);
  if (path.empty()) return {};
  const QString file = os::ToQPath(path);
  // An empty file holds no header to reject; it shows as no picture, like a failed download.
  if (QFileInfo(file).size() == 0) return {};

  // The cache holds JPEG files only: decode as JPEG whatever the bytes look like, so that a page of
  // text or a PNG that the server answered with is an error rather than a picture.
  QImageReader reader(file, "jpg");
  reader.setAutoDetectImageFormat(false);
  reader.setDecideFormatFromContent(false);
  QImage image = reader.read();
  if (image.isNull())
    throw std::runtime_error("The cached picture " + path +
                             " is not a JPEG image: " + reader.errorString().toStdString());
  return image;
}

}  // namespace feed
