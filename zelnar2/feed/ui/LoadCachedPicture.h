#pragma once

#include <QImage>
#include <QString>

class QImageReader;

#include "platform/rtl/Text.h"

namespace feed {

// The cache holds JPEG files only: makes a reader take its device as JPEG whatever the bytes look
// like, so that a page of text or a PNG that the server answered with is an error, not a picture.
void ReadAsJpeg(QImageReader& reader);

// The error of a cached file that is not a JPEG picture.
[[noreturn]] void RaiseNotJpeg(const rtl::Text& path, const QString& why);

// The picture of that variant from the cache, downloaded on a miss and decoded as JPEG. A null
// image when the download failed (the caller keeps what it showed). Raises when the file cannot be
// created or does not decode as JPEG.
QImage LoadCachedPicture(const rtl::Text& url, const rtl::Text& suffix);

}  // namespace feed
