#pragma once

#include <sys/types.h>

#include <optional>

#include "updates/UpdateRecord.h"
#include "platform/rtl/Text.h"

namespace torvek {

// The temporary file of one target, "<name>.tmp" in the target's folder, held by this run alone
// from the moment it is opened until it has been renamed into place or given up.
//
// Whatever stands at that name must be a regular file of the user's with one link: a link to
// somewhere else (symbolic or hard), a FIFO or a folder is refused before a byte is changed, and
// so is a file that another run holds (an exclusive lock that is never waited for). Only then is
// the file emptied. The lock is kept while the bytes are written, so no other run can write into
// the file or take it for its own meanwhile; from then on the run's hold of the whole program
// folder keeps it (updates::FolderLock).
class UpdateTempFile {
 public:
  // Opens and takes the temporary file of name in the folder. Raises std::runtime_error, naming
  // displayName, when the file cannot be created at all (no room, a name too long, no right to
  // write); a refused file is no error but a file that is not open().
  UpdateTempFile(int folderFd, const rtl::Text& name, const rtl::Text& displayName);
  ~UpdateTempFile();
  UpdateTempFile(const UpdateTempFile&) = delete;
  UpdateTempFile& operator=(const UpdateTempFile&) = delete;

  bool open() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // Gives the file the mode, makes its bytes durable and lets it go, checked and waiting to be
  // renamed over the target: what it is then. Nothing when a step fails; the temporary file is
  // then removed.
  std::optional<updates::StagedFile> Stage(mode_t mode, const rtl::Text& target);
  // Removes the temporary file and lets it go; what is neither staged nor discarded when the
  // object goes is discarded then.
  void Discard();

 private:
  void Close();

  int folderFd_;
  rtl::Text name_;
  rtl::Text tempName_;
  int fd_ = -1;
};

// The mode a new file gets: 0666 less the process's umask, read without changing it.
mode_t NewFileMode();

}  // namespace torvek
