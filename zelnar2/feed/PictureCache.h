#pragma once

#include <QString>
#include <unordered_set>

#include "common/DownloadFile.h"
#include "platform/http/HttpLimits.h"
#include "platform/rtl/Text.h"

namespace feed {

inline constexpr char kTileSuffix[] = "_250x250.jpg";
inline constexpr char kPopupSuffix[] = "_310x310.jpg";

// Program folder + "image/" + MD5 hex of url + suffix.
rtl::Text CachedPicturePath(const rtl::Text& url, const rtl::Text& suffix);

// The plain files of the cache folder, listed at one go when made: a parse looks each deal's
// picture up here rather than asking the file system once per deal (3000 deals: the start took
// 11 ms longer with a call per deal; median of 11 rounds, quartiles +6 and +24 ms).
class TCacheListing {
 public:
  TCacheListing();
  // Whether the file at path, a path CachedPicturePath made, was there as a plain file.
  bool Holds(const rtl::Text& path) const;

 private:
  std::unordered_set<rtl::Text> names_;
};

// The picture downloads of one start (the feed parse) share one deadline, budgetMs from its
// making, and once one of them has timed out, or the deadline has passed, the others fail at once
// without a request (not even a name lookup), as if their server could not be reached: a picture
// server that accepts and never answers costs one time-out, not one per deal, one whose name never
// resolves costs no more than the budget and one lookup, and the main window appears in bounded
// time. Those tiles show their placeholder; nothing is cached for them, so the next start, or a
// popup opened later (which has no budget), tries again.
class StartPictureBudget {
 public:
  explicit StartPictureBudget(int budgetMs = http::kStartPicturesBudgetMs,
                              const http::Limits& limits = common::DownloadLimits());
  StartPictureBudget(const StartPictureBudget&) = delete;
  StartPictureBudget& operator=(const StartPictureBudget&) = delete;

  // Whether a download of this start has timed out.
  bool timedOut() const { return timedOut_; }

 private:
  friend rtl::Text FetchCachedPicture(const rtl::Text& url, const rtl::Text& suffix,
                                      StartPictureBudget* budget, http::HttpClient* client);
  http::Limits limits_;
  bool timedOut_ = false;
};

// Makes sure the picture of that variant is in the cache, downloading url + suffix on a miss,
// within the budget when one is given. Returns the path when a file is there afterwards, an empty
// text when the download failed (or was not tried: the budget had run out). Raises when the file
// cannot be created. With client, the download goes through it (another thread may Cancel it).
rtl::Text FetchCachedPicture(const rtl::Text& url, const rtl::Text& suffix,
                             StartPictureBudget* budget = nullptr,
                             http::HttpClient* client = nullptr);

// A download's part file ("~" before its name) written to within this long is in progress: a
// download that goes on at all writes far more often (its floor is 30 KiB per 30 s).
inline constexpr int kPartQuietMs = 120000;

// Deletes every cached ".jpg" (the cache folder and its subfolders) whose name is neither
// variant of any url in imageUrls, but never a download in progress. Raises nothing.
void CleanImageCache(const rtl::TextList& imageUrls);

}  // namespace feed
