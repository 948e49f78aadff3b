/*
 * Turns a list of equally sized images into the bytes of an animated GIF. EncodeGif checks its
 * input, has BuildGifPalette count the opaque colours of all frames and reduce them with
 * MedianCut, then maps each frame's pixels to palette entries and packs them with Lzw through a
 * BitWriter. The palette and the colour lookup are shared by all frames. One palette entry is
 * reserved for see-through pixels, and opaque pixels are never mapped to it.
 */
#include "tools/artwork/GifWriter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <stdexcept>

namespace artdraw {
namespace {

bool Transparent(QRgb c) { return qAlpha(c) < 128; }

struct ColourCount {
  QRgb rgb;
  long count;
};

int Channel(QRgb c, int ch) { return ch == 0 ? qRed(c) : ch == 1 ? qGreen(c) : qBlue(c); }

// Median cut: split the colour box with the widest channel range at its weighted median until
// there are `boxCount` boxes; each box becomes the count-weighted mean of its colours.
std::vector<QRgb> MedianCut(std::vector<ColourCount> colours, size_t boxCount) {
  // Few enough colours are kept exactly, with no averaging.
  if (colours.size() <= boxCount) {
    std::vector<QRgb> out;
    for (const auto& c : colours) out.push_back(c.rgb);
    return out;
  }
  using Box = std::vector<ColourCount>;
  std::vector<Box> boxes{std::move(colours)};
  auto widest = [](const Box& b, int* channel) {
    int bestRange = -1;
    for (int ch = 0; ch < 3; ++ch) {
      int lo = 255, hi = 0;
      for (const auto& c : b) {
        lo = std::min(lo, Channel(c.rgb, ch));
        hi = std::max(hi, Channel(c.rgb, ch));
      }
      if (hi - lo > bestRange) {
        bestRange = hi - lo;
        *channel = ch;
      }
    }
    return bestRange;
  };
  while (boxes.size() < boxCount) {
    int pick = -1, pickChannel = 0, pickRange = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
      int ch = 0;
      int range = boxes[i].size() > 1 ? widest(boxes[i], &ch) : 0;
      // Only a box with at least two differing colours has a range above 0 and can be split; on a
      // tie the earlier box wins.
      if (range > pickRange) {
        pick = int(i);
        pickRange = range;
        pickChannel = ch;
      }
    }
    if (pick < 0) break;
    Box& box = boxes[size_t(pick)];
    std::sort(box.begin(), box.end(), [&](const ColourCount& a, const ColourCount& b) {
      return Channel(a.rgb, pickChannel) < Channel(b.rgb, pickChannel);
    });
    long total = 0;
    for (const auto& c : box) total += c.count;
    long running = 0;
    // The cut stays between 1 and size - 1, so neither half is empty. Counts 5, 1, 1, 1 total 8:
    // after the first colour 5 * 2 >= 8, so the halves hold one and three colours.
    size_t cut = 1;
    for (; cut < box.size() - 1; ++cut) {
      running += box[cut - 1].count;
      if (running * 2 >= total) break;
    }
    // The upper half is copied out before the resize drops it, and the push comes last because it
    // may move the boxes and leave the reference dangling.
    Box upper(box.begin() + long(cut), box.end());
    box.resize(cut);
    boxes.push_back(std::move(upper));
  }
  std::vector<QRgb> out;
  for (const Box& b : boxes) {
    double r = 0, g = 0, bl = 0, n = 0;
    for (const auto& c : b) {
      r += double(qRed(c.rgb)) * c.count;
      g += double(qGreen(c.rgb)) * c.count;
      bl += double(qBlue(c.rgb)) * c.count;
      n += double(c.count);
    }
    out.push_back(qRgb(int(r / n + 0.5), int(g / n + 0.5), int(bl / n + 0.5)));
  }
  return out;
}

// Picks the entry with the smallest squared RGB distance, leaving out `skip`; the lowest index
// wins a tie, and -1 means there was no other entry.
int Nearest(const std::vector<QRgb>& palette, int skip, QRgb c) {
  int best = -1;
  long bestDistance = 0;
  for (size_t i = 0; i < palette.size(); ++i) {
    if (int(i) == skip) continue;
    long dr = qRed(c) - qRed(palette[i]), dg = qGreen(c) - qGreen(palette[i]),
         db = qBlue(c) - qBlue(palette[i]);
    long d = dr * dr + dg * dg + db * db;
    if (best < 0 || d < bestDistance) {
      best = int(i);
      bestDistance = d;
    }
  }
  return best;
}

class BitWriter {
 public:
  // Codes are packed from the lowest bit up. At most 7 bits wait between calls, so a 12-bit code
  // fits in the 32. Codes 4, 1, 6, 5 of 3 bits each come out as the bytes 0x8C 0x0B.
  void Put(int code, int bits) {
    acc_ |= uint32_t(code) << used_;
    used_ += bits;
    while (used_ >= 8) {
      bytes_.push_back(uint8_t(acc_));
      acc_ >>= 8;
      used_ -= 8;
    }
  }
  // Moves the bytes out, so this must be the last call on a writer; leftover bits are padded with
  // zeros.
  std::vector<uint8_t> Finish() {
    if (used_ > 0) bytes_.push_back(uint8_t(acc_));
    return std::move(bytes_);
  }

 private:
  uint32_t acc_ = 0;
  int used_ = 0;
  std::vector<uint8_t> bytes_;
};

// Variable-width LZW as GIF defines it (codes up to 12 bits, clear code when the table is full).
std::vector<uint8_t> Lzw(const std::vector<uint8_t>& indices, int minCodeSize) {
  const int clear = 1 << minCodeSize, end = clear + 1, alphabet = 1 << minCodeSize;
  // One row per code and one column per index: the cell is the code for that string plus that
  // index, or -1 while the table has none. Indices must be below the alphabet size.
  std::vector<int16_t> next(size_t(4096) * size_t(alphabet), -1);
  BitWriter out;
  int codeSize = minCodeSize + 1, last = end;  // `last` is the newest code in the table
  out.Put(clear, codeSize);
  int current = -1;
  // Extends the current string while the table knows it, otherwise writes its code and adds the
  // longer string. With minCodeSize 2, indices 1, 1, 1 give the codes 4 (clear), 1, 6, 5 (end).
  for (uint8_t v : indices) {
    if (current < 0) {
      current = v;
      continue;
    }
    int16_t& slot = next[size_t(current) * size_t(alphabet) + v];
    if (slot >= 0) {
      current = slot;
      continue;
    }
    out.Put(current, codeSize);
    slot = int16_t(++last);
    // The decoder is one entry behind, so the width grows only when the new code no longer fits:
    // with 8-bit codes at entry 256, not 255.
    if (last >= (1 << codeSize) && codeSize < 12) ++codeSize;
    if (last == 4095) {
      out.Put(clear, codeSize);
      std::fill(next.begin(), next.end(), int16_t(-1));
      codeSize = minCodeSize + 1;
      last = end;
    }
    current = v;
  }
  if (current >= 0) {
    out.Put(current, codeSize);
    // The decoder adds one more entry on reading that code and may widen before the end code.
    if (last + 1 < 4096 && last + 1 >= (1 << codeSize) && codeSize < 12) ++codeSize;
  }
  out.Put(end, codeSize);
  return out.Finish();
}

void PutU16(QByteArray& out, int v) { out.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); }

}  // namespace

std::vector<QRgb> BuildGifPalette(const std::vector<GifFrame>& frames, const GifOptions& options) {
  std::map<QRgb, long> counts;
  for (const GifFrame& f : frames) {
    const QImage img = f.image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
      const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
      for (int x = 0; x < img.width(); ++x) {
        // Alpha is dropped, so the same colour at alpha 128 and 255 counts as one.
        if (!Transparent(line[x])) ++counts[qRgb(qRed(line[x]), qGreen(line[x]), qBlue(line[x]))];
      }
    }
  }
  std::vector<ColourCount> colours;
  for (const auto& [rgb, n] : counts) colours.push_back({rgb, n});
  // One entry less than the palette holds, to leave room for the see-through one.
  std::vector<QRgb> chosen = MedianCut(std::move(colours), size_t(options.paletteSize - 1));
  std::vector<QRgb> palette;
  for (QRgb c : chosen) {
    // With the default index 65, colours 0 to 64 keep their places and colour 65 moves to entry
    // 66.
    if (int(palette.size()) == options.transparentIndex) palette.push_back(qRgb(255, 255, 255));
    palette.push_back(c);
  }
  while (int(palette.size()) < options.paletteSize) {
    palette.push_back(int(palette.size()) == options.transparentIndex ? qRgb(255, 255, 255)
                                                                      : qRgb(0, 0, 0));
  }
  return palette;
}

QByteArray EncodeGif(const std::vector<GifFrame>& frames, const GifOptions& options) {
  int minCodeSize = 1;
  while ((1 << minCodeSize) < options.paletteSize) ++minCodeSize;
  // A size of 100 stops the loop at 7 bits, and 128 != 100 is refused.
  if ((1 << minCodeSize) != options.paletteSize || options.paletteSize > 256 ||
      options.paletteSize < 2) {
    throw std::invalid_argument("EncodeGif: palette size must be a power of two up to 256");
  }
  if (options.transparentIndex < 0 || options.transparentIndex >= options.paletteSize) {
    throw std::invalid_argument("EncodeGif: transparent entry outside the palette");
  }
  if (frames.empty()) throw std::invalid_argument("EncodeGif: no frames");
  const int w = frames[0].image.width(), h = frames[0].image.height();
  for (const GifFrame& f : frames) {
    if (f.image.size() != frames[0].image.size()) {
      throw std::invalid_argument("EncodeGif: frames differ in size");
    }
  }
  const std::vector<QRgb> palette = BuildGifPalette(frames, options);
  const int tableBits = minCodeSize - 1;  // the table holds 2^(bits+1) entries
  // LZW needs a minimum code size of at least 2, even for a two-colour palette.
  const int lzwMin = std::max(2, minCodeSize);

  QByteArray out("GIF89a");
  PutU16(out, w);
  PutU16(out, h);
  out.append(char(0x80 | (7 << 4) | tableBits));  // global table, 8 bits per primary
  out.append(char(options.transparentIndex));     // background = the see-through entry
  out.append(char(0));                            // square pixels
  for (QRgb c : palette) out.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c)));

  out.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16);
  PutU16(out, options.loopCount);
  out.append(char(0));

  std::map<QRgb, int> lookup;
  for (const GifFrame& f : frames) {
    out.append("\x21\xF9\x04", 3);
    // Without the restore, pixels of the previous frame would show through this frame's
    // see-through ones.
    out.append(char((2 << 2) | 1));  // disposal: restore to background; transparency on
    PutU16(out, f.delayCs);
    out.append(char(options.transparentIndex));
    out.append(char(0));

    out.append(char(0x2C));
    PutU16(out, 0);
    PutU16(out, 0);
    PutU16(out, w);
    PutU16(out, h);
    out.append(char(0));  // no local table, not interlaced

    const QImage img = f.image.convertToFormat(QImage::Format_ARGB32);
    std::vector<uint8_t> indices;
    indices.reserve(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
      const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
      for (int x = 0; x < w; ++x) {
        if (Transparent(line[x])) {
          indices.push_back(uint8_t(options.transparentIndex));
          continue;
        }
        const QRgb key = qRgb(qRed(line[x]), qGreen(line[x]), qBlue(line[x]));
        auto it = lookup.find(key);
        if (it == lookup.end()) {
          // The search runs once per distinct colour, which works across frames because the
          // palette stays the same.
          it = lookup.emplace(key, Nearest(palette, options.transparentIndex, key)).first;
        }
        indices.push_back(uint8_t(it->second));
      }
    }
    const std::vector<uint8_t> data = Lzw(indices, lzwMin);
    out.append(char(lzwMin));
    // A data block's length is one byte, so 600 bytes go out as 255, 255 and 90; the zero after
    // the loop ends the chain.
    for (size_t i = 0; i < data.size(); i += 255) {
      const size_t n = std::min<size_t>(255, data.size() - i);
      out.append(char(n));
      out.append(reinterpret_cast<const char*>(data.data() + i), qsizetype(n));
    }
    out.append(char(0));
  }
  out.append(char(0x3B));
  return out;
}

}  // namespace artdraw
