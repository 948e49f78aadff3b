#pragma once

#include <QProcess>
#include <QTemporaryDir>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// A server program run in the foreground on a free loopback port, with its configuration made
// from a template kept in the repository; the base of Nginx and Tinyproxy. The template's
// @PORT@ and @TEMP@ (a private temporary folder) are filled in, as is every other @KEY@ given.
// The program is stopped when the object goes.
class Daemon {
 public:
  // templateFile is relative to the tests/support folder of the source tree. args may use
  // @CONF@ (the written configuration) and @TEMP@. With fixedPort it listens there, for programs
  // whose server address is built in.
  Daemon(const std::string& program, const std::vector<std::string>& args,
         const std::string& templateFile, const std::map<std::string, std::string>& values,
         int fixedPort = 0);
  ~Daemon();
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;

  int port() const { return port_; }
  // The private temporary folder, without a trailing '/'.
  std::string temp() const;
  void Stop();

 private:
  bool TryStart(const std::string& program, const std::vector<std::string>& args,
                const std::string& text);

  QTemporaryDir temp_;
  int fixedPort_ = 0;
  std::unique_ptr<QProcess> process_;
  int port_ = 0;
};

// The source folder of the tests' support files (tests/support), ending with '/'.
std::string SupportDir();

}  // namespace testsupport
