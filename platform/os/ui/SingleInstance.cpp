#include "platform/os/ui/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <cerrno>
#include <cstring>

namespace os {
namespace {

// How often an instance that lost the name to another tries to take it again.
constexpr int kRetryMs = 500;

// The per-user runtime folder is private to the user (0700), so nobody else can plant a socket
// there; without one, the temporary folder and the user id in the name keep users apart.
QString SocketPath(const QString& windowClass) {
  QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (dir.isEmpty() || !QDir(dir).exists()) dir = QDir::tempPath();
  return dir + QLatin1Char('/') + windowClass + QLatin1Char('-') +
         QString::number(static_cast<qulonglong>(::getuid()));
}

// A socket file of ours that someone accepts connections on. Runs before the application object
// exists, so it speaks to the socket directly instead of through Qt's event-driven socket.
bool SomeoneListens(const QByteArray& path) {
  struct stat st {};
  if (::lstat(path.constData(), &st) != 0) return false;
  if (!S_ISSOCK(st.st_mode) || st.st_uid != ::getuid()) return false;

  sockaddr_un addr{};
  if (static_cast<size_t>(path.size()) >= sizeof(addr.sun_path)) return false;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.constData(), path.size());

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
  } while (rc != 0 && errno == EINTR);
  // Never blocks: a full backlog means a live listener that is busy, not a stale file.
  const bool listening = rc == 0 || errno == EAGAIN;
  ::close(fd);
  return listening;
}

// Serialises taking the name among our instances: between finding the socket file stale and
// listening on a new one, another instance must not do the same and remove a live socket. The
// lock is held on the socket's folder, so nothing is left behind.
class NameLock {
 public:
  explicit NameLock(const QString& socketPath)
      : fd_(::open(QFile::encodeName(QFileInfo(socketPath).absolutePath()).constData(),
                   O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ >= 0) {
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~NameLock() {
    if (fd_ >= 0) ::close(fd_);  // releases the lock
  }
  NameLock(const NameLock&) = delete;
  NameLock& operator=(const NameLock&) = delete;

 private:
  int fd_;
};

// Listens under path unless a live instance does. A file left behind by an instance that crashed
// does not keep this one from taking the name.
bool TakeName(QLocalServer& server, const QString& path) {
  // No access options: with them Qt binds elsewhere and renames the socket into place, which
  // would silently take the name from a live instance. The runtime folder is private anyway.
  const NameLock lock(path);
  if (server.listen(path)) return true;
  if (SomeoneListens(QFile::encodeName(path))) return false;
  return QLocalServer::removeServer(path) && server.listen(path);
}

}  // namespace

bool InstanceRunning(const QString& windowClass) {
  return SomeoneListens(QFile::encodeName(SocketPath(windowClass)));
}

void RegisterInstance(const QString& windowClass, QObject* owner) {
  const QString path = SocketPath(windowClass);
  auto* server = new QLocalServer(owner);
  // The connection itself is the answer; nothing is exchanged.
  QObject::connect(server, &QLocalServer::newConnection, server, [server] {
    while (QLocalSocket* peer = server->nextPendingConnection()) {
      peer->abort();
      peer->deleteLater();
    }
  });
  if (TakeName(*server, path)) return;
  // Two instances started together both pass the start test, and only one gets the name. The
  // other keeps trying, so that it becomes visible as soon as the name is free again and a later
  // start never misses a running instance.
  auto* retry = new QTimer(server);
  QObject::connect(retry, &QTimer::timeout, server, [server, retry, path] {
    if (TakeName(*server, path)) retry->stop();
  });
  retry->start(kRetryMs);
}

}  // namespace os
