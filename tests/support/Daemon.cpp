/*
 * Fills in a configuration template, starts the server with it and waits until its port accepts
 * connections. The constructor fills in what stays the same for all attempts; TryStart adds the
 * port, writes the file and starts the process. TryStart returns false when the program exits
 * before its port opens, which leads to another attempt, while other failures throw. Stop ends the
 * process and may be called again.
 */
#include "tests/support/Daemon.h"

#include <QFile>
#include <QStringList>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "tests/support/LoopbackPort.h"

namespace testsupport {

namespace {

void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a value that holds its own placeholder is not
  // expanded again without end.
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

std::string ReadText(const std::string& path) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path);
  return f.readAll().toStdString();
}

}  // namespace

std::string SupportDir() {
  if (const char* src = std::getenv("ZELNAR_SOURCE_DIR"); src && *src)
    return std::string(src) + "/tests/support/";
  // Without the variable the folder comes from this source's own path:
  // "/src/tests/support/Daemon.cpp" gives "/src/tests/support/".
  std::string here = __FILE__;
  return here.substr(0, here.rfind('/') + 1);
}

Daemon::Daemon(const std::string& program, const std::vector<std::string>& args,
               const std::string& templateFile, const std::map<std::string, std::string>& values,
               int fixedPort)
    : fixedPort_(fixedPort) {
  if (!temp_.isValid()) throw std::runtime_error("cannot create a temporary folder");
  std::string text = ReadText(SupportDir() + templateFile);
  for (const auto& [key, value] : values) ReplaceAll(text, "@" + key + "@", value);
  // Filled in after the given values, so a value may itself contain @TEMP@. @PORT@ stays in the
  // text because each attempt may use another port.
  ReplaceAll(text, "@TEMP@", temp());
  // Another program may take the free port between the look-up and the start: try again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (TryStart(program, args, text)) return;
  }
  throw std::runtime_error(program + " did not start; see " + temp());
}

Daemon::~Daemon() { Stop(); }

std::string Daemon::temp() const { return temp_.path().toStdString(); }

bool Daemon::TryStart(const std::string& program, const std::vector<std::string>& args,
                      const std::string& text) {
  port_ = fixedPort_ ? fixedPort_ : FreeLoopbackPort();
  std::string conf = text;
  ReplaceAll(conf, "@PORT@", std::to_string(port_));
  const std::string confPath = temp() + "/server.conf";
  {
    QFile f(QString::fromStdString(confPath));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        f.write(conf.data(), static_cast<qint64>(conf.size())) != static_cast<qint64>(conf.size()))
      throw std::runtime_error("cannot write " + confPath);
  }
  QStringList qargs;
  // Each argument is copied, so the caller's list keeps its placeholders for the next attempt.
  for (std::string a : args) {
    ReplaceAll(a, "@CONF@", confPath);
    ReplaceAll(a, "@TEMP@", temp());
    qargs << QString::fromStdString(a);
  }
  process_ = std::make_unique<QProcess>();
  process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_->setStandardOutputFile(QString::fromStdString(temp() + "/stdout.log"));
  process_->start(QString::fromStdString(program), qargs);
  if (!process_->waitForStarted(30000)) throw std::runtime_error("cannot start " + program);
  // Ready once the port accepts; a program that exits meanwhile lost the port or failed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    // No event loop runs here, and waitForFinished(0) lets QProcess notice an exit. This comes
    // before the port check because a port taken by another program would accept as well.
    if (process_->state() == QProcess::NotRunning || process_->waitForFinished(0)) {
      process_.reset();
      return false;
    }
    if (LoopbackPortOpen(port_)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The destructor does not run when the constructor throws, so the program is ended here.
  Stop();
  throw std::runtime_error(program + " never opened its port");
}

void Daemon::Stop() {
  if (!process_) return;
  if (process_->state() != QProcess::NotRunning) {
    process_->terminate();
    if (!process_->waitForFinished(15000)) {
      process_->kill();
      process_->waitForFinished(15000);
    }
  }
  // An empty process_ makes a later Stop, such as the destructor's, return at once.
  process_.reset();
}

}  // namespace testsupport
