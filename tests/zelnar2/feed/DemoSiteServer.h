#pragma once

// The demo vendor site's nginx configuration, started on a free loopback port over a folder that
// the test fills. The server stops when the object goes.
#include <unistd.h>

#include <QByteArray>
#include <string>

#include "tests/support/Daemon.h"
#include "tests/support/TempDir.h"

namespace testsupport {

class DemoSiteServer {
 public:
  DemoSiteServer()
      : daemon_("/usr/sbin/nginx",
                {"-p", "@TEMP@/", "-e", "@TEMP@/error.log", "-c", "@CONF@", "-g", "daemon off;"},
                "../../tools/demosite/nginx.conf.in",
                {{"USER_LINE", ::geteuid() == 0 ? "user root;" : ""},
                 {"RUN", "@TEMP@"},
                 {"ROOT", www()},
                 {"HOST", "127.0.0.1"}}) {}

  // The folder that the server serves, with a trailing '/'.
  std::string www() const { return dir_.path(); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(daemon_.port()); }
  // A put file at www() + rel.
  void Put(const std::string& rel, const QByteArray& bytes) const { dir_.write(rel, bytes); }
  int port() const { return daemon_.port(); }

 private:
  TempDir dir_;  // before daemon_: it names the served folder
  Daemon daemon_;
};

}  // namespace testsupport
