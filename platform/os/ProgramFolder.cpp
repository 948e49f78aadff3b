#include "platform/os/ProgramFolder.h"

#include <QCoreApplication>

#include "platform/os/Path.h"

namespace os {
namespace {
rtl::Text& Override() {
  static rtl::Text folder;
  return folder;
}
}  // namespace

rtl::Text ProgramFolder() {
  if (!Override().empty()) return Override();
  rtl::Text dir = FromQPath(QCoreApplication::applicationDirPath());
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

void SetProgramFolderForTesting(const rtl::Text& folder) {
  Override() = folder;
  if (!Override().empty() && Override().back() != '/') Override() += '/';
}

}  // namespace os
