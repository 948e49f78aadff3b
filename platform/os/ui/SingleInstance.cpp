#include "platform/os/ui/SingleInstance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <cerrno>
#include <cstring>

namespace os {
namespace {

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

}  // namespace

bool InstanceRunning(const QString& windowClass) {
  return SomeoneListens(QFile::encodeName(SocketPath(windowClass)));
}

void RegisterInstance(const QString& windowClass, QObject* owner) {
  const QString path = SocketPath(windowClass);
  auto* server = new QLocalServer(owner);
  // No access options: with them Qt binds elsewhere and renames the socket into place, which
  // would silently take the name from a live instance. The runtime folder is private anyway.
  if (!server->listen(path)) {
    // A file left behind by an instance that crashed must not keep later ones from registering;
    // a live instance that got there first keeps its socket.
    if (SomeoneListens(QFile::encodeName(path)) || !QLocalServer::removeServer(path) ||
        !server->listen(path)) {
      delete server;
      return;
    }
  }
  // The connection itself is the answer; nothing is exchanged.
  QObject::connect(server, &QLocalServer::newConnection, server, [server] {
    while (QLocalSocket* peer = server->nextPendingConnection()) {
      peer->abort();
      peer->deleteLater();
    }
  });
}

}  // namespace os
