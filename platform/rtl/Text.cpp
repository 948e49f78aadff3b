#include "platform/rtl/Text.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <array>
#include <cstdint>
#include <memory>

namespace rtl {

namespace {
// GBK keeps ASCII as it is; most texts (element names, numbers, addresses) need no converter.
bool IsAscii(QStringView s) {
  for (QChar c : s)
    if (c.unicode() >= 0x80) return false;
  return true;
}
bool IsAscii(const Text& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}
}  // namespace

Text ToGbk(const QString& s) {
  if (IsAscii(s)) return s.toLatin1().toStdString();
  // The encoder replaces a character that GBK cannot hold by '?', like the platform's conversion.
  // Making one looks the converter up anew, and a feed holds a few Chinese texts per deal: each
  // thread keeps one, its state cleared before every text, so each text converts on its own.
  thread_local QStringEncoder encoder("GBK");
  encoder.resetState();
  const QByteArray bytes = encoder.encode(s);
  return Text(bytes.constData(), static_cast<size_t>(bytes.size()));
}

namespace {
// What the converter makes of each character of the Basic Multilingual Plane, learnt as the
// characters come: 0 not asked yet, 0x00XX one byte XX, 0xLLTT two bytes (a GBK lead byte is never
// zero), kUnusual for an answer of another length. GBK keeps no state between characters, so a
// text converts as its characters do one by one.
constexpr std::uint16_t kUnusual = 0xFFFF;

std::uint16_t GbkOf(char16_t code) {
  thread_local std::unique_ptr<std::array<std::uint16_t, 0x10000>> known;
  if (!known) known = std::make_unique<std::array<std::uint16_t, 0x10000>>();
  std::uint16_t& entry = (*known)[code];
  if (entry == 0) {
    const QChar character(code);
    const Text bytes = ToGbk(QString(&character, 1));
    const auto b = [&bytes](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() == 1 && b(0) != 0) {
      entry = b(0);
    } else if (bytes.size() == 2 && b(0) != 0 && !(b(0) == 0xFF && b(1) == 0xFF)) {
      entry = static_cast<std::uint16_t>(b(0) << 8 | b(1));
    } else {
      entry = kUnusual;
    }
  }
  return entry;
}
}  // namespace

Text Utf8ToGbk(const char* utf8, size_t size) {
  const auto* p = reinterpret_cast<const unsigned char*>(utf8);
  const unsigned char* const end = p + size;
  while (p < end && *p < 0x80) ++p;
  if (p == end) return Text(utf8, size);  // ASCII: the same bytes
  p = reinterpret_cast<const unsigned char*>(utf8);
  // No character takes more bytes in GBK than in UTF-8.
  Text out(size, '\0');
  char* o = out.data();
  while (p < end) {
    if (*p < 0x80) {
      *o++ = static_cast<char>(*p++);
      continue;
    }
    const unsigned char c = *p;
    // Two and three byte forms only: anything else (beyond the plane, surrogates, a malformed
    // sequence) takes the general way for the whole text.
    char32_t code = 0;
    if ((c & 0xE0) == 0xC0 && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
      code = char32_t(c & 0x1F) << 6 | (p[1] & 0x3F);
      if (code < 0x80) break;
      p += 2;
    } else if ((c & 0xF0) == 0xE0 && end - p >= 3 && (p[1] & 0xC0) == 0x80 &&
               (p[2] & 0xC0) == 0x80) {
      code = char32_t(c & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
      if (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF)) break;
      p += 3;
    } else {
      break;
    }
    const std::uint16_t gbk = GbkOf(static_cast<char16_t>(code));
    if (gbk == kUnusual) break;
    if (gbk > 0xFF) *o++ = static_cast<char>(gbk >> 8);
    *o++ = static_cast<char>(gbk & 0xFF);
  }
  if (p == end) {
    out.resize(static_cast<size_t>(o - out.data()));
    return out;
  }
  return ToGbk(QString::fromUtf8(utf8, static_cast<qsizetype>(size)));
}

QString FromGbk(const Text& s) {
  if (IsAscii(s)) return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
  thread_local QStringDecoder decoder("GBK");  // as the encoder above
  decoder.resetState();
  return decoder.decode(QByteArrayView(s.data(), static_cast<qsizetype>(s.size())));
}

}  // namespace rtl
