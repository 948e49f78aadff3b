#include "platform/http/Connection.h"

#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <utility>

namespace http {

namespace {

using Clock = std::chrono::steady_clock;

int MsSince(Clock::time_point start) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

rtl::Text ErrorText(int err) { return std::strerror(err); }

// Waits for events on fd for at most ms milliseconds; true when they came. A raised cancel
// signal ends the wait with HttpCancelled.
bool WaitFor(int fd, short events, int ms, const CancelSignal* cancel) {
  pollfd p[2] = {{fd, events, 0}, {cancel ? cancel->fd() : -1, POLLIN, 0}};
  for (;;) {
    if (cancel) cancel->Check();
    const int r = ::poll(p, cancel && cancel->fd() >= 0 ? 2 : 1, ms);
    if (cancel) cancel->Check();
    if (r >= 0) return r > 0 && p[0].revents != 0;
    if (errno != EINTR) throw HttpError("Socket error: " + ErrorText(errno));
  }
}

// now + ms, without passing the end of the clock.
Clock::time_point After(Clock::time_point now, int ms) {
  if (ms <= 0 || Clock::time_point::max() - now <= std::chrono::milliseconds(ms))
    return Clock::time_point::max();
  return now + std::chrono::milliseconds(ms);
}

// Completes a connect that is in progress. Returns 0 or the socket's error.
int FinishConnect(int fd, const Limits& limits, const CancelSignal* cancel) {
  const Clock::time_point start = Clock::now();
  for (;;) {
    if (Clock::now() >= std::min(limits.deadline, limits.answerBy)) return ETIMEDOUT;
    if (WaitFor(fd, POLLOUT, kConnectSliceMs, cancel)) {
      int err = 0;
      socklen_t len = sizeof err;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
      return err;
    }
    // Only with an AntiFreeze is the attempt given up; otherwise the system's own bound holds.
    if (IPump* pump = AntiFreeze::Current()) {
      pump->Pump();
      if (MsSince(start) >= limits.connectTimeoutMs) return ETIMEDOUT;
    }
  }
}

}  // namespace

CancelSignal::CancelSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CancelSignal::~CancelSignal() {
  if (fd_ >= 0) ::close(fd_);
}

void CancelSignal::Raise() {
  raised_ = true;
  if (fd_ >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
  }
}

void CancelSignal::Check() const {
  if (raised_) throw HttpCancelled("Request cancelled");
}

Connection::~Connection() { Close(); }

void Connection::Open(const rtl::Text& host, int port, const Limits& limits) {
  Close();
  if (cancel_) cancel_->Check();
  limits_ = limits;
  rtl::Text name = host;
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
    name = name.substr(1, name.size() - 2);

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const rtl::Text service = std::to_string(port);
  const int rc = ::getaddrinfo(name.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) throw HttpError("Host not found: " + host + " (" + ::gai_strerror(rc) + ")");
  // The pump runs while connecting and may raise anything: the addresses and the socket under
  // way are released on every path.
  const std::unique_ptr<addrinfo, void (*)(addrinfo*)> addresses(found, ::freeaddrinfo);

  int lastError = ECONNREFUSED;
  for (addrinfo* a = found; a; a = a->ai_next) {
    const int fd =
        ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      lastError = errno;
      continue;
    }
    struct Socket {
      int fd;
      ~Socket() {
        if (fd >= 0) ::close(fd);
      }
    } attempt{fd};
    int err = 0;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      err = errno == EINPROGRESS ? FinishConnect(fd, limits, cancel_) : errno;
    }
    if (err == 0) {
      fd_ = std::exchange(attempt.fd, -1);
      break;
    }
    lastError = err;
    if (err == ETIMEDOUT) break;
  }
  if (fd_ < 0) {
    if (lastError == ETIMEDOUT) throw HttpTimeout("Connect timed out: " + host);
    throw HttpError("Cannot connect to " + host + ":" + service + " (" + ErrorText(lastError) +
                    ")");
  }
}

bool Connection::StillUsable() const {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return true;
  char c;
  const ssize_t n = ::recv(fd_, &c, 1, MSG_PEEK);
  return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

void Connection::Fail(int err) {
  if (err == ECONNRESET || err == EPIPE) peerGone_ = true;
  throw HttpError("Socket error: " + ErrorText(err));
}

void Connection::SetBounds(const Limits& limits, bool wholeReply) {
  limits_ = limits;
  wholeReply_ = wholeReply;
}

void Connection::Send(const rtl::Text& bytes) {
  received_ = 0;
  const Clock::time_point now = Clock::now();
  headDone_ = false;
  headDeadline_ =
      std::min({After(now, limits_.replyHeadTimeoutMs), limits_.deadline, limits_.answerBy});
  replyDeadline_ = wholeReply_ ? std::min(After(now, limits_.textReplyTimeoutMs), limits_.deadline)
                               : limits_.deadline;
  windowStart_ = now;
  windowBytes_ = 0;
  size_t done = 0;
  while (done < bytes.size()) {
    if (cancel_) cancel_->Check();
    const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n >= 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) Fail(errno);
    // Sending never pumps.
    if (!WaitFor(fd_, POLLOUT, limits_.replyIdleTimeoutMs, cancel_))
      throw HttpTimeout("Send timed out");
  }
}

void Connection::HeadComplete() {
  headDone_ = true;
  windowStart_ = Clock::now();
  windowBytes_ = 0;
}

void Connection::CheckBounds(size_t arrived) {
  const Clock::time_point now = Clock::now();
  if (!headDone_ && now >= headDeadline_) throw HttpTimeout("Reply head timed out");
  if (now >= replyDeadline_) throw HttpTimeout("Reply timed out");
  if (wholeReply_ || !headDone_ || limits_.minRateBytes <= 0 || limits_.rateWindowMs <= 0) return;
  // A file arrives at a minimum rate, measured over whole windows.
  windowBytes_ += static_cast<int64_t>(arrived);
  if (now - windowStart_ < std::chrono::milliseconds(limits_.rateWindowMs)) return;
  if (windowBytes_ < limits_.minRateBytes) throw HttpTimeout("Transfer too slow");
  windowStart_ = now;
  windowBytes_ = 0;
}

size_t Connection::Receive(char* buf, size_t size, bool scratch) {
  const Clock::time_point start = Clock::now();
  for (;;) {
    if (cancel_) cancel_->Check();
    CheckBounds(0);
    const ssize_t n = ::recv(fd_, buf, size, 0);
    if (n == 0) peerGone_ = true;
    if (n >= 0) {
      received_ += static_cast<size_t>(n);
      CheckBounds(static_cast<size_t>(n));
      // Data that keeps coming never holds the window's events back for longer than an idle
      // slice would.
      if (n > 0) PumpIfDue();
      return static_cast<size_t>(n);
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) Fail(errno);
    if (WaitFor(fd_, POLLIN, IdleSliceMs(), cancel_)) continue;
    const int idle = MsSince(start);
    if (scratch && idle >= limits_.errorBodyTimeoutMs) return 0;
    if (idle >= limits_.replyIdleTimeoutMs) throw HttpTimeout("Read timed out");
    PumpIfDue();
  }
}

int Connection::IdleSliceMs() const {
  if (!AntiFreeze::Current()) return kIdleSliceMs;
  // Ends an idle slice after the last pump, however long the data before this wait kept coming.
  const auto left = lastPump_ + std::chrono::milliseconds(kIdleSliceMs) - Clock::now();
  return static_cast<int>(std::clamp<int64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(left).count(), 1, kIdleSliceMs));
}

void Connection::PumpIfDue() {
  IPump* pump = AntiFreeze::Current();
  if (!pump || Clock::now() - lastPump_ < std::chrono::milliseconds(kFlowingPumpMs)) return;
  pump->Pump();
  // Counted from the pump's end: a slow handler never leaves the transfer no time of its own.
  lastPump_ = Clock::now();
}

void Connection::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  received_ = 0;
  peerGone_ = false;
}

}  // namespace http
