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
  QStringEncoder encoder("GBK");
  const QByteArray bytes = encoder.encode(s);
  return Text(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QString FromGbk(const Text& s) {
  if (IsAscii(s)) return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
  QStringDecoder decoder("GBK");
  return decoder.decode(QByteArrayView(s.data(), static_cast<qsizetype>(s.size())));
}

}  // namespace rtl
