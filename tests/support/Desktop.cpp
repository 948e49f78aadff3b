/*
 * Runs outside tools and waits for conditions by polling, each with a time limit.
 */
#include "tests/support/Desktop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

namespace testsupport {

void StopProgram(QProcess& p) {
  if (p.state() == QProcess::NotRunning) return;
  p.terminate();
  if (!p.waitForFinished(5000)) {
    p.kill();
    p.waitForFinished(5000);
  }
}

bool WaitFor(const std::function<bool()>& condition, int ms) {
  QElapsedTimer timer;
  timer.start();
  // The condition is tested before the clock, so it gets at least one try even when ms is 0.
  while (!condition()) {
    if (timer.elapsed() > ms) return false;
    // A condition on a QProcess, such as canReadLine, can change only when its events are handled.
    QCoreApplication::processEvents();
    QThread::msleep(20);
  }
  return true;
}

QString RunTool(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  // A tool that fails and one that prints nothing look the same to the caller.
  if (!p.waitForFinished(30000) || p.exitCode() != 0) return {};
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QString Xdotool(const QStringList& args) { return RunTool(QStringLiteral("xdotool"), args); }

bool SkipsTaskBar(const QString& window) {
  return RunTool(QStringLiteral("xprop"), {"-id", window, "_NET_WM_STATE"})
      .contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR"));
}

}  // namespace testsupport
