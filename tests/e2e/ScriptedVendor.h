#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

// A vendor web server on the loopback address that answers every request with the same exact
// bytes and records the request heads it received. It runs on a thread of its own, so a test may
// block on the program under test meanwhile.
class ScriptedVendor {
 public:
  // port 0 takes a free port. Raises when the port cannot be bound.
  explicit ScriptedVendor(std::string reply, uint16_t port = 0);
  ~ScriptedVendor();
  ScriptedVendor(const ScriptedVendor&) = delete;
  ScriptedVendor& operator=(const ScriptedVendor&) = delete;

  uint16_t port() const { return port_; }
  std::string url() const;
  std::vector<std::string> requests() const;

  // A reply with the given status line tail ("200 OK"), extra header lines and body.
  static std::string Reply(const std::string& status, const std::string& body,
                           const std::string& headers = "");

 private:
  void Serve();
  void Answer(int fd);

  std::string reply_;
  uint16_t port_ = 0;
  int listenFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace e2e
