#include "platform/rtl/Text.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace rtl {

Text ToGbk(const QString& s) {
  // The encoder replaces a character that GBK cannot hold by '?', like the platform's conversion.
  QStringEncoder encoder("GBK");
  const QByteArray bytes = encoder.encode(s);
  return Text(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QString FromGbk(const Text& s) {
  QStringDecoder decoder("GBK");
  return decoder.decode(QByteArrayView(s.data(), static_cast<qsizetype>(s.size())));
}

}  // namespace rtl
