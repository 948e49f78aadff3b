#pragma once

#include <QImage>

#include "platform/rtl/Text.h"

namespace feed {

// The picture of that variant from the cache, downloaded on a miss and decoded as JPEG. A null
// image when the download failed (the caller keeps what it showed). Raises when the file cannot be
// created or does not decode as JPEG.
QImage LoadCachedPicture(const rtl::Text& url, const rtl::Text& suffix);

}  // namespace feed
