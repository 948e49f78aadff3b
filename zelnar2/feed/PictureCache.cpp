#include "zelnar2/feed/PictureCache.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <string_view>
#include <vector>

#include "common/DownloadFile.h"
#include "common/FindFiles.h"
#include "common/md5.h"
#include "platform/os/Path.h"
#include "platform/os/ProgramFolder.h"
#include "updates/UpdateRecord.h"

namespace feed {
namespace {

rtl::Text CacheName(const rtl::Text& url, const rtl::Text& suffix) {
  return common::DigestHex(common::TextDigest(url)) + suffix;
}

bool FileExists(const rtl::Text& path) { return QFileInfo(os::ToQPath(path)).isFile(); }

}  // namespace

rtl::Text CachedPicturePath(const rtl::Text& url, const rtl::Text& suffix) {
  return os::ProgramFolder() + updates::kPictureFolderName + "/" + CacheName(url, suffix);
}

TCacheListing::TCacheListing() {
  for (rtl::Text& name : common::PlainFileNames(os::ProgramFolder() + updates::kPictureFolderName))
    names_.insert(std::move(name));
}

bool TCacheListing::Holds(const rtl::Text& path) const {
  const size_t slash = path.find_last_of('/');
  return names_.count(slash == rtl::Text::npos ? path : path.substr(slash + 1)) != 0;
}

void CleanImageCache(const rtl::TextList& imageUrls) {
  // A file survives when its name is either variant of any current URL: the URL's digest followed
  // by one of the two suffixes. The digests are worked out once and sorted; that keeps exactly the
  // files a per-file search over the URLs would keep.
  std::vector<rtl::Text> digests;
  digests.reserve(imageUrls.size());
  for (const rtl::Text& url : imageUrls)
    digests.push_back(common::DigestHex(common::TextDigest(url)));
  std::sort(digests.begin(), digests.end());
  const auto kept = [&digests](const rtl::Text& name) {
    for (const std::string_view suffix :
         {std::string_view(kTileSuffix), std::string_view(kPopupSuffix)}) {
      if (name.size() <= suffix.size() ||
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        continue;
      const std::string_view digest(name.data(), name.size() - suffix.size());
      if (std::binary_search(digests.begin(), digests.end(), digest,
                             [](std::string_view a, std::string_view b) { return a < b; }))
        return true;
    }
    return false;
  };
  for (const rtl::Text& file :
       common::FindFiles(os::ProgramFolder() + updates::kPictureFolderName, "jpg")) {
    const size_t slash = file.find_last_of('/');
    const rtl::Text name = slash == rtl::Text::npos ? file : file.substr(slash + 1);
    // A download in progress ("~" and its name, written to within kPartQuietMs) is its
    // downloader's to rename or remove; one left by a program that ended is removed.
    if (name[0] == '~' &&
        QFileInfo(os::ToQPath(file)).lastModified().msecsTo(QDateTime::currentDateTime()) <
            kPartQuietMs)
      continue;
    if (!kept(name)) QFile::remove(os::ToQPath(file));  // a failed deletion is skipped
  }
}

StartPictureBudget::StartPictureBudget(int budgetMs, const http::Limits& limits) : limits_(limits) {
  limits_.deadline = std::min(
      limits_.deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(budgetMs));
}

rtl::Text FetchCachedPicture(const rtl::Text& url, const rtl::Text& suffix,
                             StartPictureBudget* budget, http::HttpClient* client) {
  const rtl::Text path = CachedPicturePath(url, suffix);
  if (FileExists(path)) return path;
  // Past the deadline nothing is asked, not even the server's name: the lookup comes before the
  // request's first look at the deadline, and a lookup that fails, however long it took, is no
  // time-out, so without this every deal would wait for one of its own.
  if (budget && std::chrono::steady_clock::now() >= budget->limits_.deadline)
    budget->timedOut_ = true;
  if (budget && budget->timedOut_) return {};
  bool timedOut = false;
  const http::Limits& limits = budget ? budget->limits_ : common::DownloadLimits();
  bool fetched;
  if (client) {
    client->SetLimits(limits);
    fetched = common::DownloadFile(*client, url + suffix, path, &timedOut);
  } else {
    fetched = common::DownloadFile(url + suffix, path, limits, &timedOut);
  }
  if (fetched && FileExists(path)) return path;
  if (budget && timedOut) budget->timedOut_ = true;
  return {};
}

}  // namespace feed
