/*
 * Turns an image into a complete PNG byte stream in memory. The pixels are converted to straight
 * RGBA, taken as one pass or as seven interlace passes, filtered row by row into a single buffer,
 * compressed with zlib in one go and wrapped in chunks. The order matters: the filter bytes must
 * be in place before compression, and each checksum is taken over a finished chunk body.
 */
#include "tools/artwork/PngWriter.h"

#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace artdraw {
namespace {

constexpr int kBytesPerPixel = 4;

struct Pass {
  int x0, y0, dx, dy;
};
// Adam7: each pass samples the picture on a coarser grid, so a decoder can show it early.
constexpr std::array<Pass, 7> kAdam7{{{0, 0, 8, 8},
                                      {4, 0, 8, 8},
                                      {0, 4, 4, 8},
                                      {2, 0, 4, 4},
                                      {0, 2, 2, 4},
                                      {1, 0, 2, 2},
                                      {0, 1, 1, 2}}};

// PNG numbers are big-endian: 250 becomes 00 00 00 FA.
void PutU32(QByteArray& out, uint32_t v) {
  out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

// The length counts the data alone, while the checksum covers the four type bytes as well.
void PutChunk(QByteArray& out, const char type[4], const QByteArray& data) {
  PutU32(out, uint32_t(data.size()));
  QByteArray body(type, 4);
  body.append(data);
  out.append(body);
  PutU32(out,
         uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))));
}

// The tie order a, b, c is part of the format, since decoders repeat this choice. With a = 10, b =
// 20, c = 12 the estimate p is 18 and b is nearest.
int Paeth(int a, int b, int c) {
  int p = a + b - c;
  int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Appends one filtered scanline, choosing the filter with the smallest sum of absolute
// differences (the usual heuristic; any filter is valid, this one keeps files small).
void PutFilteredRow(std::vector<uint8_t>& out, const std::vector<uint8_t>& row,
                    const std::vector<uint8_t>& prior) {
  const size_t n = row.size();
  std::vector<uint8_t> best, trial(n);
  long bestScore = -1;
  for (uint8_t filter = 0; filter <= 4; ++filter) {
    long score = 0;
    for (size_t i = 0; i < n; ++i) {
      int a = i >= kBytesPerPixel ? row[i - kBytesPerPixel] : 0;
      int b = prior[i];
      int c = i >= kBytesPerPixel ? prior[i - kBytesPerPixel] : 0;
      int predictor = 0;
      switch (filter) {
        case 1:
          predictor = a;
          break;
        case 2:
          predictor = b;
          break;
        case 3:
          predictor = (a + b) / 2;
          break;
        case 4:
          predictor = Paeth(a, b, c);
          break;
        default:
          break;
      }
      // Wraps modulo 256, which decoders undo: 3 - 250 is stored as 9. The score reads the byte as
      // signed, so 255 counts as 1.
      trial[i] = uint8_t(row[i] - predictor);
      score += std::abs(int(int8_t(trial[i])));
    }
    if (bestScore < 0 || score < bestScore) {
      bestScore = score;
      best = trial;
      best.insert(best.begin(), filter);
    }
  }
  out.insert(out.end(), best.begin(), best.end());
}

// Filters the sub-image of the pixels (x0 + i*dx, y0 + j*dy); empty passes add nothing.
void PutPass(std::vector<uint8_t>& out, const QImage& rgba, const Pass& p) {
  const int w = rgba.width(), h = rgba.height();
  if (p.x0 >= w || p.y0 >= h) return;
  // Rounds up: for w = 82, x0 = 4, dx = 8 this is 85 / 8 = 10 columns, at 4 to 76.
  const int cols = (w - p.x0 + p.dx - 1) / p.dx;
  // The row above starts as zeros in each pass, because passes are filtered as separate pictures.
  std::vector<uint8_t> prior(size_t(cols) * kBytesPerPixel, 0), row(prior.size());
  for (int y = p.y0; y < h; y += p.dy) {
    const uint8_t* line = rgba.constScanLine(y);
    for (int c = 0; c < cols; ++c) {
      const uint8_t* px = line + size_t(p.x0 + c * p.dx) * kBytesPerPixel;
      std::copy(px, px + kBytesPerPixel, row.begin() + c * kBytesPerPixel);
    }
    PutFilteredRow(out, row, prior);
    // prior now holds the unfiltered row just written; the other buffer is fully overwritten next
    // time.
    prior.swap(row);
  }
}

}  // namespace

QByteArray EncodePng(const QImage& image, bool interlaced) {
  if (image.isNull()) throw std::invalid_argument("EncodePng: empty image");
  const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);

  std::vector<uint8_t> raw;
  if (interlaced) {
    for (const Pass& p : kAdam7) PutPass(raw, rgba, p);
  } else {
    PutPass(raw, rgba, Pass{0, 0, 1, 1});
  }

  // Holds the worst-case size going in; compress2 replaces it with the real size, to which the
  // buffer is then cut.
  uLongf packedSize = compressBound(uLong(raw.size()));
  QByteArray packed(qsizetype(packedSize), Qt::Uninitialized);
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, raw.data(), uLong(raw.size()),
                Z_BEST_COMPRESSION) != Z_OK) {
    throw std::runtime_error("EncodePng: zlib failed");
  }
  packed.truncate(qsizetype(packedSize));

  QByteArray header;
  PutU32(header, uint32_t(rgba.width()));
  PutU32(header, uint32_t(rgba.height()));
  header
      .append(char(8))                    // bits per channel
      .append(char(6))                    // RGBA
      .append(char(0))                    // deflate
      .append(char(0))                    // adaptive filtering
      .append(char(interlaced ? 1 : 0));  // Adam7 or none

  QByteArray out("\x89PNG\r\n\x1a\n", 8);
  PutChunk(out, "IHDR", header);
  PutChunk(out, "IDAT", packed);
  PutChunk(out, "IEND", QByteArray());
  return out;
}

}  // namespace artdraw
