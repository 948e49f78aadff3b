#pragma once

#include <string>

#include "tests/support/Daemon.h"

namespace testsupport {

// A real tinyproxy on a free loopback port that forwards plain HTTP requests from loopback.
// Its configuration is tests/support/tinyproxy/tinyproxy.conf.in; it runs in the foreground
// with its log and pid file in a private temporary folder and is stopped when the object goes.
//
//   testsupport::Tinyproxy proxy;
//   client.SetProxyServer("127.0.0.1");  client.SetProxyPort(proxy.port());
class Tinyproxy {
 public:
  Tinyproxy();

  int port() const { return daemon_.port(); }
  // What tinyproxy logged so far.
  std::string Log() const;

 private:
  Daemon daemon_;
};

}  // namespace testsupport
