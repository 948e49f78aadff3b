/*
 * Writes and checks files whose bytes are computed from their offsets, one 1 MiB buffer at a time,
 * and reads or resets the process's peak memory through /proc. Writer and checker share Fill, so
 * they agree on the pattern.
 */
#include "tests/support/PatternFile.h"

#include <QFile>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace testsupport {

namespace {

constexpr size_t kPiece = 1 << 20;

void Fill(std::vector<char>& buf, uint64_t offset, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const uint64_t x = offset + i;
    // The low byte of the first term repeats every 2 MiB, and the second term tells those
    // stretches apart: offset 0 gives 0, offset 2 MiB gives 0 ^ 2 = 2.
    buf[i] = static_cast<char>((x * 2654435761u) >> 13 ^ (x >> 20));
  }
}

}  // namespace

void WritePatternFile(const std::string& path, uint64_t size) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw std::runtime_error("cannot write " + path);
  std::vector<char> buf(kPiece);
  for (uint64_t at = 0; at < size; at += kPiece) {
    // The last piece may be short: for a size of 1 MiB + 5 the second round handles 5 bytes.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kPiece, size - at));
    Fill(buf, at, n);
    if (f.write(buf.data(), static_cast<qint64>(n)) != static_cast<qint64>(n))
      throw std::runtime_error("cannot write " + path);
  }
}

bool HoldsPattern(const std::string& path, uint64_t size) {
  QFile f(QString::fromStdString(path));
  // The size is compared first, since the loop would not notice extra bytes at the end.
  if (!f.open(QIODevice::ReadOnly) || static_cast<uint64_t>(f.size()) != size) return false;
  std::vector<char> want(kPiece), got(kPiece);
  for (uint64_t at = 0; at < size; at += kPiece) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kPiece, size - at));
    Fill(want, at, n);
    if (f.read(got.data(), static_cast<qint64>(n)) != static_cast<qint64>(n)) return false;
    if (!std::equal(want.begin(), want.begin() + static_cast<long>(n), got.begin())) return false;
  }
  return true;
}

long PeakRssKb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      long kb = 0;
      status >> kb;
      return kb;
    }
    // Drops the rest of the line, so that the next word read is again a key.
    status.ignore(1 << 16, '\n');
  }
  return -1;
}

void ResetPeakRss() {
  std::ofstream clear("/proc/self/clear_refs");
  // The value 5 selects the peak reset; the write reaches the kernel when the stream closes at the
  // end of the function.
  clear << "5";
}

}  // namespace testsupport
