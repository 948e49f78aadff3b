#include <QFileInfo>

#include "common/DownloadFile.h"
#include "platform/os/Path.h"
#include "zelnar2/feed/PictureCache.h"

namespace feed {
namespace {

bool FileExists(const rtl::Text& path) { return QFileInfo(os::ToQPath(path)).isFile(); }

}  // namespace

rtl::Text FetchCachedPicture(const rtl::Text& url, const rtl::Text& suffix) {
  const rtl::Text path = CachedPicturePath(url, suffix);
  if (FileExists(path)) return path;
  if (common::DownloadFile(url + suffix, path) && FileExists(path)) return path;
  return {};
}

}  // namespace feed
