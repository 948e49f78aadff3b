#pragma once

#include <QByteArray>
#include <QImage>
#include <QRgb>
#include <vector>

namespace artdraw {

struct GifFrame {
  QImage image;  // every frame has the size of the first; pixels with alpha < 128 are see-through
  int delayCs = 0;  // how long the frame shows, in hundredths of a second
};

struct GifOptions {
  int paletteSize = 128;      // a power of two from 2 to 256
  int transparentIndex = 65;  // the palette entry that stands for "see-through"; it holds white
  int loopCount = 0;          // 0 = loop forever
};

// Encodes an animated GIF89a: one global palette shared by all frames, a NETSCAPE2.0 loop
// block, and per frame a graphic control block (delay, transparent entry, disposal "restore to
// background") and full-size LZW image data. Qt can read GIF but not write it.
QByteArray EncodeGif(const std::vector<GifFrame>& frames, const GifOptions& options = {});

// The palette EncodeGif builds for these frames (entry options.transparentIndex is white).
std::vector<QRgb> BuildGifPalette(const std::vector<GifFrame>& frames, const GifOptions& options);

}  // namespace artdraw
