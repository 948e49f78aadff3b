#pragma once

#include <string>

#include "tests/support/Daemon.h"

namespace testsupport {

// A real nginx serving a folder of static files on a free loopback port, for whole exchanges.
// Its configuration is tests/support/nginx/nginx.conf.in; it runs in the foreground as the
// current user, with pid file, logs and temporary files in a private temporary folder, and is
// stopped when the object goes.
//
//   testsupport::TempDir site;  site.write("a.txt", "hello");
//   testsupport::Nginx nginx(site.path());
//   client.Get(nginx.Url("/a.txt"));
//
// extraServerConfig is placed inside the server block, e.g. "location = /gone { return 404; }".
class Nginx {
 public:
  // fixedPort: listens there instead of on a free port (a program's built-in vendor address).
  explicit Nginx(const std::string& root, const std::string& extraServerConfig = {},
                 int fixedPort = 0);

  int port() const { return daemon_.port(); }
  // "http://127.0.0.1:<port>" + target.
  std::string Url(const std::string& target) const;
  // The requests nginx logged so far, one line each.
  std::string AccessLog() const;

 private:
  Daemon daemon_;
};

}  // namespace testsupport
