#pragma once

#include "platform/rtl/Text.h"

namespace feed {

inline constexpr char kTileSuffix[] = "_250x250.jpg";
inline constexpr char kPopupSuffix[] = "_310x310.jpg";

// Program folder + "image/" + MD5 hex of url + suffix.
rtl::Text CachedPicturePath(const rtl::Text& url, const rtl::Text& suffix);

// Makes sure the picture of that variant is in the cache, downloading url + suffix on a miss.
// Returns the path when a file is there afterwards, an empty text when the download failed.
// Raises when the file cannot be created.
rtl::Text FetchCachedPicture(const rtl::Text& url, const rtl::Text& suffix);

// Deletes every cached ".jpg" (the cache folder and its subfolders) whose name is neither
// variant of any url in imageUrls. Raises nothing.
void CleanImageCache(const rtl::TextList& imageUrls);

}  // namespace feed
