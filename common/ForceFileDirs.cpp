#include "common/ForceFileDirs.h"

#include <sys/stat.h>

#include <algorithm>

#include "common/SplitString.h"

namespace common {
namespace {

bool FolderExists(const rtl::Text& path) {
  struct stat st;
  // The root of an absolute path is an empty first piece; it always exists, like a drive.
  if (path.empty()) return true;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool ForceFileDirs(const rtl::Text& path) {
  // Both separators are accepted; the file system here takes '/'.
  rtl::Text p = path;
  std::replace(p.begin(), p.end(), '\\', '/');
  const rtl::TextList pieces = SplitString(p, "/");

  bool result = false;
  rtl::Text accumulated;
  for (size_t i = 0; i + 1 < pieces.size(); ++i) {
    accumulated += pieces[i];
    if (FolderExists(accumulated))
      result = true;
    else
      result = ::mkdir(accumulated.c_str(), 0777) == 0;
    accumulated += '/';
  }
  return result;
}

}  // namespace common
