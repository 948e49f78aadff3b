#include "common/FindFiles.h"

#include <dirent.h>
#include <sys/stat.h>

#include "platform/os/Path.h"

namespace common {
namespace {

// Appends a separator, then collapses each pair of adjacent separators in one left-to-right pass,
// so a folder given with or without a final separator yields the same prefix.
rtl::Text FolderPrefix(const rtl::Text& folder) {
  // The program folder is taken as the system gave it; only the rest has its separators mapped.
  const rtl::Text p = os::MapSeparators(folder + "/");
  rtl::Text out;
  out.reserve(p.size());
  for (size_t i = 0; i < p.size(); ++i) {
    out += p[i];
    if (p[i] == '/' && i + 1 < p.size() && p[i + 1] == '/') ++i;
  }
  return out;
}

bool ExtensionMatches(const char* name, const rtl::Text& ext) {
  if (ext == "*") return true;
  const rtl::Text n(name);
  const size_t dot = n.rfind('.');
  const rtl::Text nameExt = dot == rtl::Text::npos ? rtl::Text() : n.substr(dot);
  return nameExt == "." + ext;
}

// prefix ends with '/'; names met below it are the file system's own and are never mapped.
void Collect(const rtl::Text& prefix, const rtl::Text& ext, rtl::TextList& out) {
  DIR* dir = ::opendir(prefix.c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    const rtl::Text full = prefix + name;
    // The folder's own record says when an entry is a plain file: no status call is needed for
    // it (the picture cache lists one file per deal at every start).
#if defined(_DIRENT_HAVE_D_TYPE)
    if (entry->d_type == DT_REG) {
      if (ExtensionMatches(name, ext)) out.push_back(full);
      continue;
    }
#endif
    struct stat st;
    if (::lstat(full.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (std::string_view(name) == "." || std::string_view(name) == "..") continue;
      Collect(full + "/", ext, out);
      continue;
    }
    if (S_ISLNK(st.st_mode)) {
      // A link to a folder is never followed: a link loop would otherwise recurse without end.
      struct stat target;
      if (::stat(full.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) continue;
    }
    if (ExtensionMatches(name, ext)) out.push_back(full);
  }
  ::closedir(dir);
}

}  // namespace

rtl::TextList PlainFileNames(const rtl::Text& folder) {
  rtl::TextList out;
  const rtl::Text prefix = FolderPrefix(folder);
  DIR* dir = ::opendir(prefix.c_str());
  if (!dir) return out;
  while (const dirent* entry = ::readdir(dir)) {
#if defined(_DIRENT_HAVE_D_TYPE)
    if (entry->d_type == DT_REG) {
      out.emplace_back(entry->d_name);
      continue;
    }
    if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) continue;
#endif
    struct stat st;
    if (::stat((prefix + entry->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
      out.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  return out;
}

rtl::TextList FindFiles(const rtl::Text& folder, const rtl::Text& ext) {
  rtl::TextList out;
  Collect(FolderPrefix(folder), ext, out);
  return out;
}

}  // namespace common
