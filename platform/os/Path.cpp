#include "platform/os/Path.h"

#include <QFile>

namespace os {

QString ToQPath(const rtl::Text& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

rtl::Text FromQPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace os
