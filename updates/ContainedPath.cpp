#include "updates/ContainedPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace updates {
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

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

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

rtl::Text WithSlashes(const rtl::Text& relative) {
  rtl::Text path = relative;
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

rtl::Text OnDiskPath(const rtl::Text& appDir, const rtl::Text& relative) {
  return appDir + WithSlashes(relative);
}

ContainedFolder::ContainedFolder(const rtl::Text& appDir, const rtl::Text& relative, bool create) {
  if (!IsContainedPath(relative)) return;
  const rtl::TextList pieces = Pieces(relative);
  // The program folder itself is taken as the system names it: it may well be reached through a
  // link of the user's own.
  int fd = ::open(appDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (size_t i = 0; fd >= 0 && i + 1 < pieces.size(); ++i) {
    const char* piece = pieces[i].c_str();
    int next = ::openat(fd, piece, kFolderFlags);
    if (next < 0 && errno == ENOENT && create) {
      // Made by someone else meanwhile is as good as made here; a link put there is refused by
      // the open below all the same.
      if (::mkdirat(fd, piece, 0777) == 0) {
        // A folder made here survives a crash of the machine only once its parent is on disk:
        // otherwise the files later renamed into it could vanish with it.
        if (::fsync(fd) == 0) next = ::openat(fd, piece, kFolderFlags);
      } else if (errno == EEXIST) {
        next = ::openat(fd, piece, kFolderFlags);
      }
    }
    ::close(fd);
    fd = next;
  }
  if (fd < 0) return;
  fd_ = fd;
  name_ = pieces.back();
}

ContainedFolder::~ContainedFolder() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace updates
