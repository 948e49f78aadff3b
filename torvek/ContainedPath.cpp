#include "torvek/ContainedPath.h"

#include <sys/stat.h>

#include <algorithm>

namespace torvek {
namespace {

rtl::TextList Pieces(const rtl::Text& relative) {
  rtl::TextList pieces;
  rtl::Text piece;
  for (char c : relative) {
    if (c == '/' || c == '\\') {
      pieces.push_back(piece);
      piece.clear();
    } else {
      piece += c;
    }
  }
  pieces.push_back(piece);
  return pieces;
}

}  // namespace

bool IsContainedPath(const rtl::Text& relative) {
  for (char c : relative) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f) return false;
  }
  // A drive ("C:") or a stream name ("a:b") only means something on another file system, where
  // it would leave the folder.
  if (relative.find(':') != rtl::Text::npos) return false;
  // An absolute path has an empty first piece; "a//b" and "a/" have empty pieces too.
  for (const rtl::Text& piece : Pieces(relative))
    if (piece.empty() || piece == "..") return false;
  return true;
}

rtl::Text OnDiskPath(const rtl::Text& appDir, const rtl::Text& relative) {
  rtl::Text path = appDir + relative;
  std::replace(path.begin() + static_cast<std::ptrdiff_t>(appDir.size()), path.end(), '\\', '/');
  return path;
}

bool FoldersPassThroughLink(const rtl::Text& appDir, const rtl::Text& relative) {
  const rtl::TextList pieces = Pieces(relative);
  rtl::Text folder = appDir;
  for (size_t i = 0; i + 1 < pieces.size(); ++i) {
    folder += pieces[i];
    struct stat st;
    if (::lstat(folder.c_str(), &st) != 0) return false;  // not there yet: created as a folder
    if (S_ISLNK(st.st_mode)) return true;
    folder += '/';
  }
  return false;
}

}  // namespace torvek
