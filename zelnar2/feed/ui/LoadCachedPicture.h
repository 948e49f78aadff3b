#pragma once

#include <QByteArray>
#include <QImage>

#include "platform/rtl/Text.h"

namespace feed {

// The bytes of that variant's cached file, downloaded on a miss, once its JPEG header has been
// read. Empty when there is no picture (the download failed, or the file is empty). Raises when
// the file cannot be created or is not a JPEG. Callers that draw later decode from these bytes.
QByteArray LoadCachedJpeg(const rtl::Text& url, const rtl::Text& suffix);

// The picture of that variant from the cache, downloaded on a miss and decoded as JPEG. A null
// image when the download failed (the caller keeps what it showed). Raises when the file cannot be
// created or does not decode as JPEG.
QImage LoadCachedPicture(const rtl::Text& url, const rtl::Text& suffix);

}  // namespace feed
