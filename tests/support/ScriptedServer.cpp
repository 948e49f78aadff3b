/*
 * Plays prepared scripts to TCP clients on loopback and records what they send. An acceptor thread
 * numbers the connections in order of arrival, copies the script with that number, or else the
 * shared one from OtherConnections, and starts a thread that runs its steps in Serve. A script
 * therefore has to be complete before its client connects. mutex_ guards the script lists and the
 * records shared with the test's thread. The loops watch stopping_, so that Stop can join the
 * threads.
 */
#include "tests/support/ScriptedServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace testsupport {

namespace {

// Threads waiting for a socket look at stopping_ again after at most this time, which bounds how
// long Stop waits for them.
constexpr int kPollMs = 20;

// port 0 takes a free port; the bound one is returned in port.
int ListenLoopback(int backlog, int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  // Lets a fixed port be bound again while connections of an earlier server still linger in
  // TIME_WAIT.
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot listen on loopback port " + std::to_string(port));
  }
  port = ntohs(a.sin_port);
  return fd;
}

// Also true on a hang-up or an error, which the recv that follows then reports.
bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, kPollMs) > 0;
}

bool SendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // A client that has gone gives an error here; without MSG_NOSIGNAL the signal SIGPIPE would
    // end the whole test process. send may take fewer bytes than offered, hence the loop.
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// Each of these calls appends one step and returns the script, so chained calls run in the order
// written.
ScriptedServer::Script& ScriptedServer::Script::ReadRequest() {
  steps_.push_back({Step::kRead, {}, {}, {}});
  return *this;
}
ScriptedServer::Script& ScriptedServer::Script::Send(std::string bytes) {
  steps_.push_back({Step::kSend, std::move(bytes), {}, {}});
  return *this;
}
ScriptedServer::Script& ScriptedServer::Script::SendPaced(std::string bytes, size_t stepBytes,
                                                          int stepMs) {
  steps_.push_back({Step::kPaced, std::move(bytes), {}, {}, stepBytes, stepMs});
  return *this;
}
ScriptedServer::Script& ScriptedServer::Script::WaitUntil(std::function<bool()> condition) {
  steps_.push_back({Step::kWait, {}, std::move(condition), {}});
  return *this;
}
ScriptedServer::Script& ScriptedServer::Script::Close() {
  steps_.push_back({Step::kClose, {}, {}, {}});
  return *this;
}
ScriptedServer::Script& ScriptedServer::Script::Reset() {
  steps_.push_back({Step::kReset, {}, {}, {}});
  return *this;
}
ScriptedServer::Script& ScriptedServer::Script::StaySilent() {
  steps_.push_back({Step::kSilent, {}, {}, {}});
  return *this;
}
ScriptedServer::Script& ScriptedServer::Script::SendFor(
    std::function<std::string(const std::string& head)> reply) {
  steps_.push_back({Step::kSendFor, {}, {}, std::move(reply)});
  return *this;
}

ScriptedServer::ScriptedServer(int port) : port_(port) {
  // The listener must exist before the thread that polls it, and port_ now holds the bound port
  // even when 0 was asked for.
  listener_ = ListenLoopback(16, port_);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

ScriptedServer::~ScriptedServer() { Stop(); }

std::string ScriptedServer::Url(const std::string& target) const {
  return "http://127.0.0.1:" + std::to_string(port_) + target;
}

ScriptedServer::Script& ScriptedServer::AddConnection() {
  std::lock_guard<std::mutex> lock(mutex_);
  scripts_.push_back(std::make_unique<Script>());
  return *scripts_.back();
}

ScriptedServer::Script& ScriptedServer::OtherConnections() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Later calls get the same script, so their steps are added behind those already there.
  if (!others_) others_ = std::make_unique<Script>();
  return *others_;
}

void ScriptedServer::AnswerEveryConnection(std::string reply) {
  // Connections with a script from AddConnection keep it, since AcceptLoop looks there first.
  OtherConnections().ReadRequest().Send(std::move(reply)).Close();
}

// The length counts the bytes of body. Each line in headers must bring its own "\r\n", because the
// blank line that ends the head follows directly.
std::string ScriptedServer::Reply(const std::string& status, const std::string& body,
                                  const std::string& headers) {
  return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n" + headers + "\r\n" + body;
}

std::vector<std::string> ScriptedServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

// Counts request heads over all connections in the order they were completed, whereas Received
// counts connections. An index not reached yet gives an empty string, so a test can poll.
std::string ScriptedServer::Request(size_t i) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return i < requests_.size() ? requests_[i] : std::string();
}

std::string ScriptedServer::Received(size_t connection) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connection < received_.size() ? received_[connection] : std::string();
}

size_t ScriptedServer::Accepted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // AcceptLoop adds one entry per connection, even for one without a script.
  return received_.size();
}

void ScriptedServer::Stop() {
  // The first call does the work; a later one, such as the destructor's, returns at once.
  if (stopping_.exchange(true)) return;
  // The acceptor is joined first because it adds to threads_; after that the list no longer
  // changes and can be walked without a lock.
  if (acceptor_.joinable()) acceptor_.join();
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
}

void ScriptedServer::AcceptLoop() {
  while (!stopping_) {
    if (!Readable(listener_)) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    size_t index;
    Script script;
    bool scripted = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      index = received_.size();
      // Made under the same lock as the index, so received_[index] exists before Serve starts to
      // fill it.
      received_.emplace_back();
      // The script is copied while the lock is held: tests may add more meanwhile.
      if (index < scripts_.size()) {
        script = *scripts_[index];
        scripted = true;
      } else if (others_) {
        script = *others_;
        scripted = true;
      }
    }
    if (!scripted) {
      ::close(fd);
      continue;
    }
    threads_.emplace_back([this, fd, index, script] { Serve(fd, index, script); });
  }
}

// Waits for one successful recv and adds its bytes both to pending, which Serve consumes, and to
// the connection's lasting record. False means that the client closed, the read failed or the
// server is stopping.
bool ScriptedServer::ReadMore(int fd, size_t index, std::string& pending) {
  while (!stopping_) {
    if (!Readable(fd)) continue;
    char buf[16384];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    pending.append(buf, static_cast<size_t>(n));
    // Taken only after the blocking calls, so that a quiet client does not hold up the other
    // threads.
    std::lock_guard<std::mutex> lock(mutex_);
    received_[index].append(buf, static_cast<size_t>(n));
    return true;
  }
  return false;
}

void ScriptedServer::Serve(int fd, size_t index, Script script) {
  std::string pending;
  std::string lastHead;
  bool open = true;
  for (const Script::Step& step : script.steps_) {
    if (!open || stopping_) break;
    switch (step.kind) {
      case Script::Step::kRead: {
        size_t end;
        // A head may arrive in several pieces or together with later bytes. With "GET /
        // HTTP/1.1\r\n\r\nabc" pending, end is 14, the head is the first 18 bytes and "abc" stays.
        // A request body is not skipped, so the next ReadRequest would take it as the start of its
        // head.
        while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
          if (!ReadMore(fd, index, pending)) {
            open = false;
            // Leaves only the inner loop, which is why open is tested again below.
            break;
          }
        }
        if (!open) break;
        lastHead = pending.substr(0, end + 4);
        {
          std::lock_guard<std::mutex> lock(mutex_);
          requests_.push_back(lastHead);
        }
        pending.erase(0, end + 4);
        break;
      }
      case Script::Step::kSend:
        open = SendAll(fd, step.bytes);
        break;
      case Script::Step::kSendFor:
        // The reply is built from the last head read, which is empty when no ReadRequest came
        // before.
        open = SendAll(fd, step.reply(lastHead));
        break;
      case Script::Step::kPaced: {
        const auto start = std::chrono::steady_clock::now();
        // With a step of 0 bytes the loop would never advance.
        const size_t stepBytes = std::max<size_t>(step.stepBytes, 1);
        for (size_t done = 0, i = 0; open && !stopping_ && done < step.bytes.size(); ++i) {
          // Times count from the start, so a slow send does not shift the later ones. 10 bytes in
          // steps of 4 every 50 ms go out as 4 at 0 ms, 4 at 50 ms and 2 at 100 ms.
          std::this_thread::sleep_until(start + std::chrono::milliseconds(step.stepMs) * i);
          const size_t n = std::min(stepBytes, step.bytes.size() - done);
          open = SendAll(fd, step.bytes.substr(done, n));
          done += n;
        }
        break;
      }
      case Script::Step::kWait:
        // The condition runs on this connection's thread without mutex_ held, so it may call
        // Requests or Accepted.
        while (!stopping_ && !step.condition())
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        break;
      case Script::Step::kClose:
        // Only the sending side: what the client still sends is read and recorded below, so
        // that the close stays orderly.
        ::shutdown(fd, SHUT_WR);
        break;
      case Script::Step::kReset: {
        // Lingering for 0 seconds makes close drop unsent data and send a reset instead of an
        // orderly end. Clearing open skips the final reading loop, so the close follows at once.
        const linger l{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        open = false;
        break;
      }
      // Holds the connection open until Stop without reading, so what the client sends meanwhile
      // is not recorded.
      case Script::Step::kSilent:
        while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        open = false;
        break;
    }
  }
  // An unfinished script keeps listening until the client goes.
  while (open && ReadMore(fd, index, pending)) {
  }
  ::close(fd);
}

StalledListener::StalledListener() {
  int port = 0;
  listener_ = ListenLoopback(0, port);
  port_ = port;
  // One connection fills the backlog of 0; the kernel drops the attempts after it.
  filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port_));
  // This succeeds although nothing calls accept, because the kernel completes the handshake by
  // itself.
  if (::connect(filler_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    throw std::runtime_error("cannot fill the backlog");
}

StalledListener::~StalledListener() {
  ::close(filler_);
  ::close(listener_);
}

}  // namespace testsupport
