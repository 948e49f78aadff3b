#pragma once

#include <sys/types.h>

#include "platform/rtl/Text.h"

namespace torvek {

// The temporary file of one target, "<name>.tmp" in the target's folder, held by this run alone
// from the moment it is opened until it has been renamed into place or given up.
//
// Whatever stands at that name must be a regular file of the user's with one link: a link to
// somewhere else (symbolic or hard), a FIFO or a folder is refused before a byte is changed, and
// so is a file that another run holds (an exclusive lock that is never waited for). Only then is
// the file emptied. The lock is kept until the rename, so no other run can rename bytes this one
// is still writing, or write into a file this one renames.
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

  // Gives the file the mode, makes its bytes durable and renames it over the target while it is
  // still held. False when any step fails; the temporary file is then removed.
  bool Commit(mode_t mode);
  // Removes the temporary file and lets it go.
  void Discard();
  // Lets it go as it is: a transfer that broke leaves what arrived for the next run to empty.
  void Close();

 private:
  int folderFd_;
  rtl::Text name_;
  rtl::Text tempName_;
  int fd_ = -1;
};

// The mode a new file gets: 0666 less the process's umask, read without changing it.
mode_t NewFileMode();

}  // namespace torvek
