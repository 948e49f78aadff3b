#include "zelnar2/feed/PictureCache.h"

#include <QFile>
#include <unordered_set>

#include "common/FindFiles.h"
#include "common/md5.h"
#include "platform/os/Path.h"
#include "platform/os/ProgramFolder.h"

namespace feed {
namespace {

rtl::Text CacheName(const rtl::Text& url, const rtl::Text& suffix) {
  return common::DigestHex(common::TextDigest(url)) + suffix;
}

}  // namespace

rtl::Text CachedPicturePath(const rtl::Text& url, const rtl::Text& suffix) {
  return os::ProgramFolder() + "image/" + CacheName(url, suffix);
}

void CleanImageCache(const rtl::TextList& imageUrls) {
  // A file survives when its name is either variant of any current URL. The names are computed
  // once into a set; that keeps exactly the files a per-file search over the URLs would keep.
  std::unordered_set<rtl::Text> keep;
  keep.reserve(imageUrls.size() * 2);
  for (const rtl::Text& url : imageUrls) {
    const rtl::Text hex = common::DigestHex(common::TextDigest(url));
    keep.insert(hex + kTileSuffix);
    keep.insert(hex + kPopupSuffix);
  }
  for (const rtl::Text& file : common::FindFiles(os::ProgramFolder() + "image", "jpg")) {
    const size_t slash = file.find_last_of('/');
    const rtl::Text name = slash == rtl::Text::npos ? file : file.substr(slash + 1);
    if (keep.count(name) == 0) QFile::remove(os::ToQPath(file));  // a failed deletion is skipped
  }
}

}  // namespace feed
