#include "platform/rtl/Text.h"

#include <QStringDecoder>
#include <QStringEncoder>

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

Text Utf8ToGbk(const char* utf8, size_t size) {
  const auto* p = reinterpret_cast<const unsigned char*>(utf8);
  const unsigned char* const end = p + size;
  while (p < end && *p < 0x80) ++p;
  if (p == end) return Text(utf8, size);  // ASCII: the same bytes
  return ToGbk(QString::fromUtf8(utf8, static_cast<qsizetype>(size)));
}

QString FromGbk(const Text& s) {
  if (IsAscii(s)) return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
  thread_local QStringDecoder decoder("GBK");  // as the encoder above
  decoder.resetState();
  return decoder.decode(QByteArrayView(s.data(), static_cast<qsizetype>(s.size())));
}

}  // namespace rtl
