#include "common/ForceFileDirs.h"

#include <sys/stat.h>

#include "common/SplitString.h"
#include "platform/os/Path.h"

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
  // Both separators are accepted in what the programs build; the program folder stays as it is.
  const rtl::TextList pieces = SplitString(os::MapSeparators(path), "/");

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
