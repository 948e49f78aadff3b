/*
 * Listens on loopback and serves one connection at a time on a background thread. The constructor
 * sets up the socket and the stop pipe before starting Serve, which polls both and hands each
 * accepted connection to Answer. Only the list of heads is shared while the thread runs, under
 * mutex_. The destructor writes a byte to the pipe and joins.
 */
#include "tests/e2e/ScriptedVendor.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace e2e {

ScriptedVendor::ScriptedVendor(std::string reply, uint16_t port) : reply_(std::move(reply)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  socklen_t len = sizeof(addr);
  // With port 0, bind picks a port and getsockname writes it back into addr, where port_ is read
  // from. The pipe comes last, so a failure leaves only the socket to close.
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::listen(listenFd_, 16) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      ::pipe2(stopPipe_, O_CLOEXEC) != 0) {
    ::close(listenFd_);
    throw std::runtime_error("scripted vendor: cannot listen on port " + std::to_string(port));
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

ScriptedVendor::~ScriptedVendor() {
  const char stop = 1;
  (void)!::write(stopPipe_[1], &stop, 1);
  // Joined before the closes, since Serve still polls these descriptors.
  thread_.join();
  ::close(listenFd_);
  ::close(stopPipe_[0]);
  ::close(stopPipe_[1]);
}

std::string ScriptedVendor::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> ScriptedVendor::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

// Each extra header line must bring its own "\r\n": "X: 1\r\n" fits, and the blank line follows
// it.
std::string ScriptedVendor::Reply(const std::string& status, const std::string& body,
                                  const std::string& headers) {
  return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n" + headers + "\r\n" + body;
}

void ScriptedVendor::Serve() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    // Checked before the listener, so waiting connections do not delay the stop.
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    Answer(fd);
    ::close(fd);
  }
}

void ScriptedVendor::Answer(int fd) {
  std::string head;
  char buf[1024];
  // A client that never finishes its head is given up after a generous pause.
  while (head.find("\r\n\r\n") == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 30000) <= 0) break;
    const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
    if (n <= 0) break;
    head.append(buf, static_cast<size_t>(n));
  }
  {
    // Recorded before replying, so a client holding its answer finds its request listed; a head
    // cut short is listed too.
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(head);
  }
  size_t sent = 0;
  while (sent < reply_.size()) {
    const ssize_t n = ::send(fd, reply_.data() + sent, reply_.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
}

}  // namespace e2e
