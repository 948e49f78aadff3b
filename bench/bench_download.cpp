// One DownloadFile of a given address into a file, timed inside the process; download_vs_curl.sh
// runs it next to curl on the same file from the same loopback nginx.
//   bench_download <url> <file> [runs]
#include <QFileInfo>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "common/DownloadFile.h"
#include "tests/support/PatternFile.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <url> <file> [runs]\n", argv[0]);
    return 2;
  }
  const int runs = argc > 3 ? std::atoi(argv[3]) : 1;
  // The files measured are far beyond the picture cap: the transfer itself is what is timed.
  http::Limits limits = common::DownloadLimits();
  limits.maxBodyBytes = 0;
  double best = 0;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (!common::DownloadFile(argv[1], argv[2], limits)) {
      std::fprintf(stderr, "download failed\n");
      return 1;
    }
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double mib =
        static_cast<double>(QFileInfo(QString::fromLocal8Bit(argv[2])).size()) / (1 << 20);
    if (mib / s > best) best = mib / s;
    std::printf("run %d: %.1f MiB in %.3f s = %.1f MiB/s\n", i + 1, mib, s, mib / s);
  }
  std::printf("best %.1f MiB/s, peak resident %ld KiB\n", best, testsupport::PeakRssKb());
  return 0;
}
