#pragma once

#include "platform/rtl/Text.h"

namespace updates {

// Whether a path from the manifest stays inside the program folder by its text alone: relative
// ("\" and "/" both separate folders), no empty or ".." piece, no drive prefix, no NUL
// or control byte. The manifest decides where files land, so nothing it says may reach beyond.
bool IsContainedPath(const rtl::Text& relative);

// A relative path with every "\" turned into "/": one text for one file, whichever separator the
// manifest wrote.
rtl::Text WithSlashes(const rtl::Text& relative);

// The path on this file system: appDir + WithSlashes(relative).
rtl::Text OnDiskPath(const rtl::Text& appDir, const rtl::Text& relative);

// The folder that holds the file a contained relative path names, reached from the program
// folder one piece at a time without following a link (openat with O_NOFOLLOW | O_DIRECTORY),
// and held open. What the update writes goes through fd() and name(), so a link swapped in on
// the way after the walk cannot redirect a write. (The file to run is checked this way and then
// started by its path: whoever can swap links in the program folder can replace the programs.)
class ContainedFolder {
 public:
  // Walks from appDir to the folder of relative, creating missing folders when create is true
  // (they stay, whatever happens next; each one's parent is synced). Not open when relative is
  // not contained, a piece on the way is a link or no folder, or a folder cannot be made or its
  // parent synced.
  ContainedFolder(const rtl::Text& appDir, const rtl::Text& relative, bool create);
  ~ContainedFolder();
  ContainedFolder(const ContainedFolder&) = delete;
  ContainedFolder& operator=(const ContainedFolder&) = delete;

  explicit operator bool() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // The file's own name, the last piece of the path.
  const rtl::Text& name() const { return name_; }

 private:
  int fd_ = -1;
  rtl::Text name_;
};

}  // namespace updates
