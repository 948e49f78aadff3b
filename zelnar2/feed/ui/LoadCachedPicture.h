#pragma once

#include <QImage>
#include <QString>

class QImageReader;

#include "platform/rtl/Text.h"

namespace feed {

// The cache holds JPEG files only: makes a reader take its device as JPEG whatever the bytes look
// like, so that a page of text or a PNG that the server answered with is an error, not a picture.
void ReadAsJpeg(QImageReader& reader);

// Whether the JPEG decoder gets through a whole header (up to the image data) at the start of
// these bytes. A header the JPEG reader of a QImageReader set up by ReadAsJpeg reads, this reads
// too, at a fraction of the cost (no plugin look-up, no device); a tile's cached picture is judged
// with it, that reader asked only about the rest. Never raises.
bool JpegHeaderParses(const QByteArray& bytes);

// The error of a cached file that is not a JPEG picture.
[[noreturn]] void RaiseNotJpeg(const rtl::Text& path, const QString& why);

// The picture of that variant from the cache, downloaded on a miss and decoded as JPEG. A null
// image when the download failed (the caller keeps what it showed). Raises when the file cannot be
// created or does not decode as JPEG.
QImage LoadCachedPicture(const rtl::Text& url, const rtl::Text& suffix);

}  // namespace feed
