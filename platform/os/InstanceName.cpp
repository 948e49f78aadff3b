#include "platform/os/InstanceName.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace os {
namespace {

// Fallback folders tried in the temporary folder, in this order, when one is squatted by another
// account; every instance of the user walks the same list and so agrees on the first usable one.
constexpr int kFallbackFolders = 8;
// How long taking over a name left by a crashed instance waits for the folder's lock, which only
// another start of the same user can hold, and only for a moment.
constexpr auto kLockWait = std::chrono::milliseconds(100);
constexpr auto kLockRetry = std::chrono::milliseconds(5);

bool IsPrivateFolder(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

bool FillAddress(const std::string& path, sockaddr_un& addr) {
  if (path.empty() || path.size() >= sizeof(addr.sun_path)) return false;
  addr = sockaddr_un{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

// A socket file of ours at path that someone accepts connections on. Never waits: a full
// backlog means a live listener that is busy, not a stale file.
bool SomeoneListens(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) return false;
  sockaddr_un addr;
  if (!FillAddress(path, addr)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
  } while (rc != 0 && errno == EINTR);
  const bool listening = rc == 0 || errno == EAGAIN;
  ::close(fd);
  return listening;
}

// Serialises taking over a stale name (and giving one up) among the user's own starts: between
// finding a socket file stale and putting a new one in its place, another start must not do the
// same. The lock is on the private folder, so no other account can hold it; it is never waited
// for long, and without it the stale name is simply not taken over.
class TakeoverLock {
 public:
  explicit TakeoverLock(const std::string& folder)
      : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {
    if (fd_ < 0) return;
    const auto until = std::chrono::steady_clock::now() + kLockWait;
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= until) {
        ::close(fd_);
        fd_ = -1;
        return;
      }
      std::this_thread::sleep_for(kLockRetry);
    }
  }
  ~TakeoverLock() {
    if (fd_ >= 0) ::close(fd_);  // releases the lock
  }
  TakeoverLock(const TakeoverLock&) = delete;
  TakeoverLock& operator=(const TakeoverLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_;
};

std::string NamePath(const std::string& folder, const QString& windowClass) {
  if (folder.empty()) return {};
  return folder + '/' + QFile::encodeName(windowClass).toStdString() + '-' +
         std::to_string(static_cast<unsigned long>(::geteuid()));
}

// A listening socket under a name of its own beside path, to be linked into place.
int ListenAside(const std::string& aside) {
  sockaddr_un addr;
  if (!FillAddress(aside, addr)) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  ::unlink(aside.c_str());
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::listen(fd, 16) != 0) {
    ::close(fd);
    ::unlink(aside.c_str());
    return -1;
  }
  return fd;
}

enum class Taking { Taken, AnotherHasIt, NotTaken };

// Gives the listening socket at aside the name path, where no live instance holds it.
Taking LinkIntoPlace(const std::string& aside, const std::string& path, const std::string& folder) {
  if (::link(aside.c_str(), path.c_str()) == 0) return Taking::Taken;
  if (errno != EEXIST) return Taking::NotTaken;
  if (SomeoneListens(path)) return Taking::AnotherHasIt;
  // A name left behind by an instance that crashed: taken over under the folder's lock, looked
  // at once more there, since another start may have taken it meanwhile.
  const TakeoverLock lock(folder);
  if (!lock.held()) return Taking::NotTaken;
  if (SomeoneListens(path)) return Taking::AnotherHasIt;
  ::unlink(path.c_str());
  if (::link(aside.c_str(), path.c_str()) == 0) return Taking::Taken;
  // A start that did not need the lock got there first.
  return SomeoneListens(path) ? Taking::AnotherHasIt : Taking::NotTaken;
}

}  // namespace

std::string InstanceFolder() {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && IsPrivateFolder(runtime.toStdString())) return runtime.toStdString();
  const std::string base = QFile::encodeName(QDir::tempPath()).toStdString() + "/zelnar-" +
                           std::to_string(static_cast<unsigned long>(::geteuid()));
  for (int i = 0; i < kFallbackFolders; ++i) {
    const std::string folder = i == 0 ? base : base + '-' + std::to_string(i);
    // Made private from the start; the mode is set again past the umask. A folder that was
    // there already must be the user's own and closed to others, or it is passed over.
    if (::mkdir(folder.c_str(), 0700) == 0) ::chmod(folder.c_str(), 0700);
    if (IsPrivateFolder(folder)) return folder;
  }
  return {};
}

InstanceName::InstanceName(const QString& windowClass)
    : folder_(InstanceFolder()), path_(NamePath(folder_, windowClass)) {
  sockaddr_un probe;
  if (!FillAddress(path_, probe)) return;

  // The socket listens before it is given the name, and link() gives it only where no name is:
  // a start that finds the name finds a listener behind it.
  // Per process: two takers in one process (the tests have them) need different names aside.
  static std::atomic<unsigned> serial{0};
  // Short, so that it fits a socket address wherever the name itself fits.
  const std::string aside =
      folder_ + "/.n" + std::to_string(::getpid()) + '-' + std::to_string(serial++);
  const int fd = ListenAside(aside);
  if (fd < 0) return;
  const Taking outcome = LinkIntoPlace(aside, path_, folder_);
  ::unlink(aside.c_str());
  anotherRunning_ = outcome == Taking::AnotherHasIt;
  if (outcome != Taking::Taken) {
    ::close(fd);
    return;
  }
  fd_ = fd;
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0) {
    ino_ = st.st_ino;
    dev_ = st.st_dev;
  }
}

InstanceName::~InstanceName() { Release(); }

void InstanceName::Release() {
  if (fd_ < 0) return;
  {
    // The file is removed only while it is still this socket's: a later start may already have
    // taken the name over.
    const TakeoverLock lock(folder_);
    struct stat st {};
    if (lock.held() && ::lstat(path_.c_str(), &st) == 0 && st.st_ino == ino_ && st.st_dev == dev_)
      ::unlink(path_.c_str());
  }
  ::close(fd_);
  fd_ = -1;
}

bool InstanceRunning(const QString& windowClass) {
  return SomeoneListens(NamePath(InstanceFolder(), windowClass));
}

}  // namespace os
