/*
 * Decides whether a Wayland session should be given Qt's "xcb" platform, which takes an X display
 * that really accepts connections. CurrentDesktopEnvironment gathers the variables and passes
 * XDisplayAnswers along as the probe; PreferredPlatform rules out the other cases first, so the
 * probe opens sockets only when its answer counts. An empty result names no platform.
 */
#include "platform/os/DesktopPlatform.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <cerrno>
#include <cstring>

namespace os {
namespace {

// How long a display on another host may take to accept a connection.
constexpr int kConnectWaitMs = 300;

// Needs a non-blocking socket, or connect itself could wait beyond the limit. A refused attempt
// also ends the poll, so SO_ERROR tells whether the connection was made.
bool ConnectsWithin(int fd, const sockaddr* addr, socklen_t len) {
  if (::connect(fd, addr, len) == 0) return true;
  if (errno != EINPROGRESS && errno != EAGAIN) return false;
  pollfd p{fd, POLLOUT, 0};
  if (::poll(&p, 1, kConnectWaitMs) <= 0) return false;
  int err = 0;
  socklen_t errLen = sizeof err;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &errLen) == 0 && err == 0;
}

bool LocalXSocketAnswers(const std::string& number) {
  const std::string path = "/tmp/.X11-unix/X" + number;
  // The X server listens on the file and on the abstract name of the same path.
  for (const bool abstract : {false, true}) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // An abstract name starts with a zero byte, which the zeroed address already holds, so the
    // path moves up by one.
    const size_t at = abstract ? 1 : 0;
    if (path.size() + at >= sizeof(addr.sun_path)) return false;
    std::memcpy(addr.sun_path + at, path.data(), path.size());
    // Every byte counted here belongs to an abstract name, so passing the full structure size
    // would name another socket. For display 1 the path has 17 bytes, and the abstract length is
    // the offset of sun_path plus 18.
    const socklen_t len =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + at + path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    const bool ok = ConnectsWithin(fd, reinterpret_cast<const sockaddr*>(&addr), len);
    ::close(fd);
    if (ok) return true;
  }
  return false;
}

bool TcpXServerAnswers(const std::string& host, int number) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(6000 + number).c_str(), &hints, &found) != 0)
    return false;
  bool ok = false;
  // Tries the addresses in turn until one accepts. The wait applies to each, so three silent
  // addresses take about 900 ms.
  for (addrinfo* a = found; a && !ok; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) continue;
    ok = ConnectsWithin(fd, a->ai_addr, a->ai_addrlen);
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return ok;
}

// ":1", ":1.0", "unix:1" are local; "host:1" is the host's TCP port 6001.
bool XDisplayAnswers(const std::string& display) {
  const size_t colon = display.rfind(':');
  if (colon == std::string::npos) return false;
  std::string number = display.substr(colon + 1);
  // Drops the screen: "host:1.0" leaves "1", as one server socket serves all screens of a display.
  number = number.substr(0, number.find('.'));
  // Digits only, and at most five of them, keep std::stoi below from throwing; the number also
  // becomes part of a socket path.
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos ||
      number.size() > 5)
    return false;
  const std::string host = display.substr(0, colon);
  if (host.empty() || host == "unix") return LocalXSocketAnswers(number);
  return TcpXServerAnswers(host, std::stoi(number));
}

// An unset variable gives an empty string, so unset and empty count the same.
std::string Env(const char* name) { return qEnvironmentVariable(name).toStdString(); }

}  // namespace

std::string PreferredPlatform(const DesktopEnvironment& env) {
  // A platform already chosen through the environment is left to stand.
  if (!env.qpaPlatform.empty()) return {};
  const bool wayland = !env.waylandDisplay.empty() || env.sessionType == "wayland";
  if (!wayland || env.display.empty()) return {};
  // A missing probe counts as an unreachable display.
  return env.xReachable && env.xReachable(env.display) ? "xcb" : std::string();
}

DesktopEnvironment CurrentDesktopEnvironment() {
  // The values are matched to the fields by position, and swapped strings would still compile.
  return {Env("QT_QPA_PLATFORM"), Env("WAYLAND_DISPLAY"), Env("XDG_SESSION_TYPE"), Env("DISPLAY"),
          XDisplayAnswers};
}

}  // namespace os
