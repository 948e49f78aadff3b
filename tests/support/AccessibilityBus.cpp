/*
 * Starts a D-Bus session daemon and an accessibility launcher on it, then runs a Python client
 * whose JSON output tells what a program shows on that bus. The constructor takes the session's
 * address from the daemon's first output line and hands it to the launcher. It stores the address
 * in address_ last, so an empty one means that a step failed. Environment passes the address on to
 * the programs under test and to the client, and Read is Start followed by Finish.
 */
#include "tests/support/AccessibilityBus.h"

#include <QFile>
#include <QJsonDocument>

#include "tests/support/Desktop.h"

namespace testsupport {

namespace {

constexpr char kLauncher[] = "/usr/libexec/at-spi-bus-launcher";
constexpr char kPython[] = "/usr/bin/python3";

}  // namespace

QString AccessibilityBus::Missing() {
  if (qEnvironmentVariableIsEmpty("DISPLAY"))
    return QStringLiteral("needs a display: run under scripts/with-display.sh");
  if (!QFile::exists(kLauncher) || !QFile::exists(kPython) ||
      QProcess::execute(kPython, {"-c", "import pyatspi"}) != 0)
    return QStringLiteral("needs at-spi2-core and python3-pyatspi (scripts/install-deps.sh)");
  return {};
}

AccessibilityBus::AccessibilityBus(const std::string& runtimeDir) : runtime_(runtimeDir) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");
  // An inherited address would lead the new processes to the buses of the desktop the tests run
  // on.
  env.remove("DBUS_SESSION_BUS_ADDRESS");
  env.remove("AT_SPI_BUS_ADDRESS");
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime_));
  session_.setProcessEnvironment(env);
  session_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
  // Without an address line within 10 s the constructor returns early instead of throwing, so
  // callers have to ask started().
  if (!session_.waitForStarted() || !WaitFor([&] { return session_.canReadLine(); }, 10000)) return;
  const QString address = QString::fromUtf8(session_.readLine()).trimmed();
  env.insert("DBUS_SESSION_BUS_ADDRESS", address);
  launcher_.setProcessEnvironment(env);
  launcher_.start(kLauncher, {"--launch-immediately"});
  if (launcher_.waitForStarted()) address_ = address;
}

AccessibilityBus::~AccessibilityBus() {
  // The launcher lives on the session bus, so it ends before the bus does.
  StopProgram(launcher_);
  StopProgram(session_);
}

QProcessEnvironment AccessibilityBus::Environment(bool reader) const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
    env.remove(QString::fromLatin1(name));
  env.remove("AT_SPI_BUS_ADDRESS");
  env.insert("DBUS_SESSION_BUS_ADDRESS", address_);
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime_));
  if (reader) env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
  return env;
}

std::unique_ptr<QProcess> AccessibilityBus::Start(qint64 pid, const QStringList& what) const {
  auto client = std::make_unique<QProcess>();
  client->setProcessEnvironment(Environment(false));
  // What goes wrong in the client shows in the test's output.
  client->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  client->start(kPython, QStringList{qEnvironmentVariable("ZELNAR_SOURCE_DIR") +
                                         "/tests/e2e/screen_reader.py",
                                     QString::number(pid)} +
                             what);
  return client;
}

QJsonObject AccessibilityBus::Finish(QProcess& client, int timeoutMs) {
  if (!client.waitForFinished(timeoutMs)) {
    StopProgram(client);
    return {};
  }
  // Output that is not a JSON object also gives an empty object, the same result as a client that
  // ran out of time.
  return QJsonDocument::fromJson(client.readAllStandardOutput()).object();
}

QJsonObject AccessibilityBus::Read(qint64 pid, const QStringList& what, int timeoutMs) const {
  // The temporary pointer from Start lives until the whole expression ends, so the process
  // outlasts Finish.
  return Finish(*Start(pid, what), timeoutMs);
}

}  // namespace testsupport
