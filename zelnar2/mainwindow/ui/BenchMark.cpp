/*
 * Takes the clock before it reads the process's memory from /proc, so that the reading does not
 * count in the time printed.
 */
#include "zelnar2/mainwindow/ui/BenchMark.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <chrono>
#include <cstdio>

namespace mainwindow {

namespace {
long long ResidentKb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    // In "VmRSS:   5124 kB" the label takes 6 characters; trimmed, the first word of the rest is
    // 5124.
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
  }
  return -1;
}
}  // namespace

void BenchMarkFirstShown() {
  if (!qEnvironmentVariableIsSet("ZELNAR_BENCH_MARK")) return;
  const long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  std::fprintf(stderr, "zelnar-bench: shown %lld rss_kb %lld\n", ns, ResidentKb());
  std::fflush(stderr);
  if (qgetenv("ZELNAR_BENCH_MARK") == "quit") {
    // Through the event loop, since a quit called before the loop runs has no effect.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
  }
}

}  // namespace mainwindow
