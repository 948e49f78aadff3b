#pragma once

// What the benchmark hook (BenchMark.h) and the start's floor (bench/floor) report of their own
// process at the first frame, read the same way in both. Header-only: the floor links nothing of
// the programs.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

namespace benchprocess {

// The process's resident memory in kB (VmRSS), -1 when it cannot be read.
inline long long ResidentKb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
  return -1;
}

// With ZELNAR_BENCH_SMAPS=<file>, the process's memory map (/proc/self/smaps) as it stands is
// copied to that file, through a small buffer so that the copy adds next to nothing to the memory
// it accounts for.
inline void SaveMemoryMap() {
  const QString to = qEnvironmentVariable("ZELNAR_BENCH_SMAPS");
  if (to.isEmpty()) return;
  QFile map(QStringLiteral("/proc/self/smaps"));
  QFile out(to);
  if (!map.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) return;
  char buffer[16 * 1024];
  for (qint64 n; (n = map.read(buffer, sizeof buffer)) > 0;) out.write(buffer, n);
}

}  // namespace benchprocess
