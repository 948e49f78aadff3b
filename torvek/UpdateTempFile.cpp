#include "torvek/UpdateTempFile.h"

#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <string>

namespace torvek {
namespace {

// What stands at the name is something other than a file of ours to write: refused, not an error.
bool RefusedEntry(int err) {
  return err == ELOOP || err == EISDIR || err == ENXIO || err == EWOULDBLOCK || err == ETXTBSY;
}

}  // namespace

UpdateTempFile::UpdateTempFile(int folderFd, const rtl::Text& name, const rtl::Text& displayName)
    : folderFd_(folderFd), name_(name), tempName_(name + updates::kTempSuffix) {
  // Not emptied on open, no link followed, and nothing that could block (a FIFO opens at once).
  const int fd = ::openat(folderFd_, tempName_.c_str(),
                          O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int err = errno;
    // Something at the name that this run may not open (another account's file, say) is refused
    // like any other; only a file that cannot be made where nothing stands raises.
    struct stat there {};
    if (RefusedEntry(err) ||
        ::fstatat(folderFd_, tempName_.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0)
      return;
    throw std::runtime_error("无法创建临时文件 \"" + rtl::FromGbk(displayName).toStdString() +
                             "\": " + ::strerror(err));
  }
  struct stat st {
  }, byName{};
  const bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
                    st.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                    // Still the file at that name: a run that just renamed it away must not
                    // have its target emptied here.
                    ::fstatat(folderFd_, tempName_.c_str(), &byName, AT_SYMLINK_NOFOLLOW) == 0 &&
                    byName.st_ino == st.st_ino && byName.st_dev == st.st_dev &&
                    ::ftruncate(fd, 0) == 0 && ::fchmod(fd, 0600) == 0;
  if (!ours) {
    ::close(fd);
    return;
  }
  fd_ = fd;
}

UpdateTempFile::~UpdateTempFile() { Discard(); }

std::optional<updates::StagedFile> UpdateTempFile::Stage(mode_t mode, const rtl::Text& target) {
  if (fd_ < 0) return std::nullopt;
  // Synced before any record may name it: a crash of the machine after the renames must not
  // leave a target with bytes that never reached the disk.
  std::optional<updates::StagedFile> staged;
  if (::fchmod(fd_, mode) == 0 && ::fsync(fd_) == 0) staged = updates::StagedFrom(fd_, target);
  if (!staged) {
    Discard();
    return std::nullopt;
  }
  Close();
  return staged;
}

void UpdateTempFile::Discard() {
  if (fd_ < 0) return;
  ::unlinkat(folderFd_, tempName_.c_str(), 0);
  Close();
}

void UpdateTempFile::Close() {
  if (fd_ < 0) return;
  ::close(fd_);  // releases the lock
  fd_ = -1;
}

mode_t NewFileMode() {
  // The kernel tells the umask in the process's status; setting it to learn it would change it
  // for every thread for a moment.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) != 0) continue;
    try {
      return 0666 & ~static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    } catch (const std::exception&) {
      break;
    }
  }
  // The usual umask where the kernel does not tell.
  return 0644;
}

}  // namespace torvek
