/*
 * Runs nginx through a Daemon, which puts root and extraServerConfig in place of @ROOT@ and
 * @EXTRA@ in the template, and reads the access log from the Daemon's temporary folder.
 */
#include "tests/support/Nginx.h"

#include "tests/support/TempDir.h"

namespace testsupport {

Nginx::Nginx(const std::string& root, const std::string& extraServerConfig, int fixedPort)
    : daemon_("/usr/sbin/nginx", {"-p", "@TEMP@/", "-e", "@TEMP@/error.log", "-c", "@CONF@"},
              "nginx/nginx.conf.in", {{"ROOT", root}, {"EXTRA", extraServerConfig}}, fixedPort) {}

std::string Nginx::Url(const std::string& target) const {
  return "http://127.0.0.1:" + std::to_string(port()) + target;
}

std::string Nginx::AccessLog() const {
  return ReadAll(daemon_.temp() + "/access.log").toStdString();
}

}  // namespace testsupport
