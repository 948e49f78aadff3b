/*
 * Finds a picture in the cache or downloads it there; the first time-out marks the shared budget,
 * and later misses on it return empty at once.
 */
#include <QFileInfo>
#include <chrono>

#include "common/DownloadFile.h"
#include "platform/os/Path.h"
#include "zelnar2/feed/PictureCache.h"

namespace feed {
namespace {

bool FileExists(const rtl::Text& path) { return QFileInfo(os::ToQPath(path)).isFile(); }

}  // namespace

StartPictureBudget::StartPictureBudget(int budgetMs, const http::Limits& limits) : limits_(limits) {
  // The earlier deadline wins: limits that end in 2 s still do with a budgetMs of 5000.
  limits_.deadline = std::min(
      limits_.deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(budgetMs));
}

rtl::Text FetchCachedPicture(const rtl::Text& url, const rtl::Text& suffix,
                             StartPictureBudget* budget) {
  const rtl::Text path = CachedPicturePath(url, suffix);
  // Checked before the budget, so cached pictures are found even after a time-out.
  if (FileExists(path)) return path;
  if (budget && budget->timedOut_) return {};
  bool timedOut = false;
  if (common::DownloadFile(url + suffix, path, budget ? budget->limits_ : common::DownloadLimits(),
                           &timedOut) &&
      FileExists(path))
    return path;
  // Any other failure leaves the budget open for the next miss.
  if (budget && timedOut) budget->timedOut_ = true;
  return {};
}

}  // namespace feed
