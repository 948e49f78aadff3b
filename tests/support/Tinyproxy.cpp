#include "tests/support/Tinyproxy.h"

#include "tests/support/TempDir.h"

namespace testsupport {

Tinyproxy::Tinyproxy()
    : daemon_("/usr/bin/tinyproxy", {"-d", "-c", "@CONF@"}, "tinyproxy/tinyproxy.conf.in", {}) {}

std::string Tinyproxy::Log() const {
  return ReadAll(daemon_.temp() + "/tinyproxy.log").toStdString();
}

}  // namespace testsupport
