/*
 * Converts paths between byte texts and Qt strings, and turns backslashes into slashes behind the
 * program folder.
 */
#include "platform/os/Path.h"

#include <QFile>
#include <algorithm>

#include "platform/os/ProgramFolder.h"

namespace os {

QString ToQPath(const rtl::Text& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

rtl::Text FromQPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

rtl::Text MapSeparators(const rtl::Text& path) {
  if (path.find('\\') == rtl::Text::npos) return path;
  const rtl::Text root = ProgramFolder();
  // With root "/a\b/", the path "/a\b/c\d" keeps 5 bytes and becomes "/a\b/c/d"; a relative path
  // keeps none.
  const size_t keep = path.compare(0, root.size(), root) == 0 ? root.size() : 0;
  rtl::Text out = path;
  std::replace(out.begin() + static_cast<std::ptrdiff_t>(keep), out.end(), '\\', '/');
  return out;
}

}  // namespace os
