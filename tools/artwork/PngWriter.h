#pragma once

#include <QByteArray>
#include <QImage>

namespace artdraw {

// Encodes `image` as an 8-bit RGBA PNG (colour type 6) with straight (not premultiplied) alpha.
// Qt's own writer cannot interlace, and some of the program's buttons and strips are stored
// Adam7-interlaced, so the encoder is ours. Output depends only on the pixels, so redrawing
// the same picture gives the same bytes.
QByteArray EncodePng(const QImage& image, bool interlaced);

}  // namespace artdraw
