#include "platform/os/ProgramFolder.h"

#include <QCoreApplication>

#include "platform/os/Path.h"

namespace os {
namespace {
rtl::Text& Override() {
  static rtl::Text folder;
  return folder;
}

rtl::Text ApplicationFolder() {
  rtl::Text dir = FromQPath(QCoreApplication::applicationDirPath());
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}
}  // namespace

rtl::Text ProgramFolder() {
  if (!Override().empty()) return Override();
  if (QCoreApplication::instance() == nullptr) return ApplicationFolder();
  // Looked up once for the run: a thread that reads the picture cache (the feed request's) may ask
  // at the same time as the GUI thread.
  static const rtl::Text folder = ApplicationFolder();
  return folder;
}

void SetProgramFolderForTesting(const rtl::Text& folder) {
  Override() = folder;
  if (!Override().empty() && Override().back() != '/') Override() += '/';
}

}  // namespace os
