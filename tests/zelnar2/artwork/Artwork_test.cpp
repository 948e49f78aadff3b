// The embedded pictures, read through the lookup and checked from their file headers, so that
// this runs without Qt Gui (and under the sanitizers).

#include "zelnar2/artwork/Artwork.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

enum class Format { kPng, kJpeg };

struct Expected {
  const char* name;
  Format format;
  int width, height;
  bool interlaced;  // PNG only
};

// Three tests loop over this table, so a picture added or renamed here changes the format, name
// list and letter case checks together. The interlaced flag is read for PNG rows alone, and JPEG
// rows leave it false.
const Expected kPictures[] = {
    {"BUT1", Format::kPng, 82, 29, true},         {"BUT2", Format::kPng, 82, 29, true},
    {"C1", Format::kPng, 63, 31, false},          {"C2", Format::kPng, 63, 31, false},
    {"D1", Format::kPng, 57, 21, false},          {"D2", Format::kPng, 57, 21, false},
    {"HOMEBAK", Format::kJpeg, 252, 211, false},  {"HOMEBAK1", Format::kPng, 250, 25, true},
    {"HOMEBAK2", Format::kJpeg, 252, 211, false}, {"ITEMBAK", Format::kPng, 530, 250, false},
    {"ITEMBAK2", Format::kPng, 530, 250, false},
};

// QByteArray holds plain char, which may be signed. Without the cast a byte such as 0xFF could
// come out as -1 and spoil every comparison and shift built on this helper.
uint8_t At(const QByteArray& b, qsizetype i) { return uint8_t(b.at(i)); }
// Each byte is widened to uint32_t before it is shifted, because a top byte of 0x80 or more
// shifted by 24 would not fit a signed int. The bytes 00 00 00 52 give 82.
uint32_t Be32(const QByteArray& b, qsizetype i) {
  return uint32_t(At(b, i)) << 24 | uint32_t(At(b, i + 1)) << 16 | uint32_t(At(b, i + 2)) << 8 |
         At(b, i + 3);
}
int Be16(const QByteArray& b, qsizetype i) { return At(b, i) << 8 | At(b, i + 1); }
// GIF stores its numbers low byte first, unlike PNG and JPEG: the bytes 4D 00 give 77 here, where
// Be16 would give 19712.
int Le16(const QByteArray& b, qsizetype i) { return At(b, i) | At(b, i + 1) << 8; }

struct PngHeader {
  int width, height, bitDepth, colourType, interlace;
};

std::optional<PngHeader> ReadPngHeader(const QByteArray& b) {
  // 33 bytes are the 8 of the signature plus a whole IHDR chunk: 4 of length, 4 of type, 13 of
  // data and 4 of checksum. Once this test passes, each fixed offset read below lies inside the
  // array.
  if (b.size() < 33 || !b.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)) ||
      b.mid(12, 4) != "IHDR") {
    return std::nullopt;
  }
  return PngHeader{int(Be32(b, 16)), int(Be32(b, 20)), At(b, 24), At(b, 25), At(b, 28)};
}

struct JpegHeader {
  std::vector<int> frameMarkers;  // SOFn markers met before the image data
  int width = 0, height = 0, components = 0;
};

// Hops from segment to segment and succeeds only on reaching the start of scan. Data that runs out
// first, or a segment that does not begin with 0xFF, gives nullopt even if a frame header was
// already read.
std::optional<JpegHeader> ReadJpegHeader(const QByteArray& b) {
  if (b.size() < 4 || At(b, 0) != 0xFF || At(b, 1) != 0xD8) return std::nullopt;
  JpegHeader h;
  qsizetype i = 2;
  while (i + 4 <= b.size() && At(b, i) == 0xFF) {
    const int marker = At(b, i + 1);
    const int length = Be16(b, i + 2);
    // The frame headers share the range C0 to CF with three other markers: C4 defines Huffman
    // tables, C8 is reserved and CC sets arithmetic coding. Those must not be recorded as frames.
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      h.frameMarkers.push_back(marker);
      // The byte at i + 4 is the sample precision, and the height comes before the width.
      h.height = Be16(b, i + 5);
      h.width = Be16(b, i + 7);
      h.components = At(b, i + 9);
    }
    if (marker == 0xDA) return h;  // start of scan: the header is over
    // The stored length counts its own two bytes but not the two of the marker. A segment at 2
    // with length 16 therefore ends at 20, where the next marker is expected.
    i += 2 + length;
  }
  return std::nullopt;
}

struct GifFrameInfo {
  // The numbers in the file are unsigned, so -1 can only mean that no value was read for this
  // frame.
  int disposal = -1, delayCs = -1, transparentIndex = -1;
  int left = -1, top = -1, width = -1, height = -1;
};

struct GifInfo {
  int width = 0, height = 0, paletteSize = 0;
  QByteArray palette;
  std::optional<int> loopCount;
  std::vector<GifFrameInfo> frames;
  bool trailer = false;
};

// Walks every block of a GIF89a file; any structural fault ends the walk with nullopt.
std::optional<GifInfo> ReadGif(const QByteArray& b) {
  if (b.size() < 13 || !b.startsWith("GIF89a")) return std::nullopt;
  GifInfo g;
  g.width = Le16(b, 6);
  g.height = Le16(b, 8);
  const int packed = At(b, 10);
  qsizetype i = 13;
  if (packed & 0x80) {
    // The low three bits hold the exponent less one: a field of 6 gives 2 << 6 = 128 entries,
    // which take 384 bytes.
    g.paletteSize = 2 << (packed & 7);
    g.palette = b.mid(i, 3 * g.paletteSize);
    i += 3 * g.paletteSize;
  }
  // Steps over a chain of length-prefixed blocks up to and including its zero terminator. If the
  // data ends before the terminator, the final increment leaves the position past the size and the
  // result is false.
  auto skipSubBlocks = [&](qsizetype& at) {
    while (at < b.size() && At(b, at) != 0) at += 1 + At(b, at);
    ++at;
    return at <= b.size();
  };
  // A graphic control extension comes before the image it describes, so its values wait here until
  // that image is reached. The reset after each frame keeps them from leaking into a later image
  // that has no extension.
  GifFrameInfo pending;
  while (i < b.size()) {
    const int introducer = At(b, i);
    if (introducer == 0x3B) {
      g.trailer = true;
      return g;
    }
    if (introducer == 0x21 && i + 2 < b.size()) {
      const int label = At(b, i + 1);
      if (label == 0xF9 && i + 8 <= b.size()) {
        // Disposal sits in bits 2 to 4 and the transparency flag in bit 0. A packed byte of 0x09
        // gives disposal 2 with a transparent index present.
        pending.disposal = (At(b, i + 3) >> 2) & 7;
        pending.delayCs = Le16(b, i + 4);
        pending.transparentIndex = (At(b, i + 3) & 1) ? At(b, i + 6) : -1;
      } else if (label == 0xFF && b.mid(i + 3, 11) == "NETSCAPE2.0") {
        // The 11-byte name ends at i + 13. A block length and a sub-block id follow it, so the
        // count starts at i + 16.
        g.loopCount = Le16(b, i + 16);
      }
      // Past the introducer and label stands the first block length, whatever the label, so
      // comments and other extensions are skipped the same way.
      i += 2;
      if (!skipSubBlocks(i)) return std::nullopt;
      continue;
    }
    if (introducer == 0x2C && i + 10 <= b.size()) {
      pending.left = Le16(b, i + 1);
      pending.top = Le16(b, i + 3);
      pending.width = Le16(b, i + 5);
      pending.height = Le16(b, i + 7);
      if (At(b, i + 9) & 0x80) return std::nullopt;  // a local palette is not expected
      i += 11;                                       // descriptor and LZW code size
      if (!skipSubBlocks(i)) return std::nullopt;
      g.frames.push_back(pending);
      pending = GifFrameInfo{};
      continue;
    }
    return std::nullopt;
  }
  // The bytes ran out without a trailer, so a file cut off between two blocks is refused too.
  return std::nullopt;
}

TEST(ArtworkTest, EveryPictureHasItsFormatSizeAndInterlacing) {
  for (const Expected& e : kPictures) {
    SCOPED_TRACE(e.name);
    const QByteArray bytes = artwork::LoadArtwork(e.name);
    if (e.format == Format::kPng) {
      const auto h = ReadPngHeader(bytes);
      ASSERT_TRUE(h.has_value());
      EXPECT_EQ(h->width, e.width);
      EXPECT_EQ(h->height, e.height);
      EXPECT_EQ(h->bitDepth, 8);
      EXPECT_EQ(h->colourType, 6) << "RGBA";
      EXPECT_EQ(h->interlace, e.interlaced ? 1 : 0);
    } else {
      const auto h = ReadJpegHeader(bytes);
      ASSERT_TRUE(h.has_value());
      // Comparing the whole list demands exactly one frame header. A progressive file would record
      // 0xC2 and fail, as would a second frame.
      EXPECT_EQ(h->frameMarkers, std::vector<int>{0xC0}) << "baseline only";
      EXPECT_EQ(h->width, e.width);
      EXPECT_EQ(h->height, e.height);
      EXPECT_EQ(h->components, 3) << "colour";
    }
  }
}

TEST(ArtworkTest, NamesAreTheElevenPictures) {
  QStringList expected;
  for (const Expected& e : kPictures) expected << e.name;
  // The table is not relied on to be in order, but ArtworkNames() is: it must return its names
  // already sorted as QStringList sorts them.
  expected.sort();
  EXPECT_EQ(artwork::ArtworkNames(), expected);
}

TEST(ArtworkTest, LetterCaseDoesNotMatter) {
  for (const Expected& e : kPictures) {
    SCOPED_TRACE(e.name);
    const QString upper = e.name;
    QString mixed = upper.toLower();
    // Gives a third spelling, such as "But1" beside "BUT1" and "but1".
    mixed[0] = mixed[0].toUpper();
    const QByteArray bytes = artwork::LoadArtwork(upper);
    ASSERT_FALSE(bytes.isEmpty());
    EXPECT_EQ(artwork::LoadArtwork(upper.toLower()), bytes);
    EXPECT_EQ(artwork::LoadArtwork(mixed), bytes);
  }
  // The loop above would still pass if two names led to the same picture. These pairs agree in
  // format and size, so only their bytes can tell them apart.
  EXPECT_NE(artwork::LoadArtwork("homebak"), artwork::LoadArtwork("homebak2"));
  EXPECT_NE(artwork::LoadArtwork("but1"), artwork::LoadArtwork("but2"));
}

TEST(ArtworkTest, UnknownNamesRaise) {
  const char* names[] = {"",
                         "BUT3",
                         "BUT1 ",
                         "ITEMBAK.png",
                         "/MYIMAGE/BUT1",
                         "Image1",
                         "../frmItem/Image5",
                         "MAINICON",
                         "HOMEBAK12"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    try {
      artwork::LoadArtwork(name);
      // Records the failure without throwing, so the remaining names are still tried. An exception
      // of another type is not caught below and fails the test.
      ADD_FAILURE() << "no error raised";
    } catch (const artwork::ResourceNotFound& e) {
      EXPECT_EQ(e.Name(), QString(name));
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos);
    }
  }
}

TEST(ArtworkTest, PopupBackgroundIsTheItembakFile) {
  EXPECT_EQ(artwork::PopupBackground(), artwork::LoadArtwork("ITEMBAK"));
}

TEST(ArtworkTest, SplashIsABaselineColourJpeg) {
  const auto h = ReadJpegHeader(artwork::SplashPicture());
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(h->frameMarkers, std::vector<int>{0xC0});
  EXPECT_EQ(h->width, 380);
  EXPECT_EQ(h->height, 150);
  EXPECT_EQ(h->components, 3);
}

TEST(ArtworkTest, ChatButtonIsALoopingSevenFrameGif) {
  const QByteArray bytes = artwork::ChatButtonGif();
  const auto g = ReadGif(bytes);
  ASSERT_TRUE(g.has_value()) << "malformed GIF";
  EXPECT_TRUE(g->trailer);
  EXPECT_EQ(g->width, 77);
  EXPECT_EQ(g->height, 19);
  EXPECT_EQ(g->paletteSize, 128);
  ASSERT_EQ(g->palette.size(), 3 * 128);
  EXPECT_EQ(g->palette.mid(3 * 65, 3), QByteArray("\xFF\xFF\xFF", 3)) << "entry 65 is white";
  // A count of 0 means loop for ever. A file without the loop extension leaves the optional empty,
  // which does not equal 0.
  EXPECT_EQ(g->loopCount, std::optional<int>(0));

  // Hundredths of a second: the first and last frames stay for one second each, and the whole
  // round takes 2.9 seconds.
  const int delays[] = {100, 50, 10, 10, 10, 10, 100};
  // Must stop the test on a mismatch, since the loop indexes delays, which has seven entries, by
  // frame number.
  ASSERT_EQ(g->frames.size(), 7u);
  for (size_t i = 0; i < g->frames.size(); ++i) {
    SCOPED_TRACE(i + 1);
    const GifFrameInfo& f = g->frames[i];
    EXPECT_EQ(f.delayCs, delays[i]);
    EXPECT_EQ(f.transparentIndex, 65);
    EXPECT_EQ(f.disposal, 2) << "restore to background";
    EXPECT_EQ(f.left, 0);
    EXPECT_EQ(f.top, 0);
    EXPECT_EQ(f.width, 77);
    EXPECT_EQ(f.height, 19);
  }
}

}  // namespace
