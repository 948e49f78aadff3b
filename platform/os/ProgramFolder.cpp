#include "platform/os/ProgramFolder.h"

#include <QCoreApplication>

#if defined(__linux__)
#include <unistd.h>

#include <climits>
#endif

#include "platform/os/Path.h"

namespace os {
namespace {

rtl::Text& Override() {
  static rtl::Text folder;
  return folder;
}

rtl::Text FolderOfRunningExecutable() {
#if defined(__linux__)
  // The system's own record of the executable, links resolved. A replaced executable is named
  // "... (deleted)", in the same folder.
  char buf[PATH_MAX + 1];
  const ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
  if (n <= 0) return {};
  const rtl::Text path(buf, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  if (slash == rtl::Text::npos) return {};
  return path.substr(0, slash + 1);
#else
  return {};
#endif
}

rtl::Text FolderOfApplication() {
  rtl::Text dir = FolderOfRunningExecutable();
  if (!dir.empty()) return dir;
  dir = FromQPath(QCoreApplication::applicationDirPath());
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

}  // namespace

rtl::Text ExecutableFolder() { return FolderOfRunningExecutable(); }

rtl::Text ProgramFolder() {
  if (!Override().empty()) return Override();
  // Looked up once for the run: every deal's picture path starts with it, and the folder of a
  // running program does not change (a function-local static is made once, whichever thread
  // asks first).
  static const rtl::Text folder = FolderOfApplication();
  return folder;
}

void SetProgramFolderForTesting(const rtl::Text& folder) {
  Override() = folder;
  if (!Override().empty() && Override().back() != '/') Override() += '/';
}

}  // namespace os
