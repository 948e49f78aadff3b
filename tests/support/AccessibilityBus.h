#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <memory>
#include <string>

namespace testsupport {

// A session bus of a test's own and the accessibility bus on it (at-spi2-core's bus launcher),
// and the screen reader's client that reads programs over it (tests/e2e/screen_reader.py,
// pyatspi). Neither bus sees the display, so no other program on it finds them.
class AccessibilityBus {
 public:
  // Why the bus cannot be had here; empty when it can.
  static QString Missing();

  // runtimeDir: a private folder for the buses' sockets.
  explicit AccessibilityBus(const std::string& runtimeDir);
  ~AccessibilityBus();
  AccessibilityBus(const AccessibilityBus&) = delete;
  AccessibilityBus& operator=(const AccessibilityBus&) = delete;

  bool started() const { return !address_.isEmpty(); }
  // The environment of a program on this bus, without a proxy; with reader set, as a desktop
  // with a screen reader running starts it.
  QProcessEnvironment Environment(bool reader) const;
  // What the client prints about the program of that process: screen_reader.py PID what...
  QJsonObject Read(qint64 pid, const QStringList& what, int timeoutMs = 60000) const;
  // The client started and left running (a recording); Finish reads what it printed once done.
  std::unique_ptr<QProcess> Start(qint64 pid, const QStringList& what) const;
  static QJsonObject Finish(QProcess& client, int timeoutMs = 60000);

 private:
  std::string runtime_;
  QProcess session_, launcher_;
  QString address_;
};

}  // namespace testsupport
