// One verified update download (DownloadUpdateFile: the temporary file, SHA-256 and size checked
// as the bytes arrive, fsync; then CommitStaged: the record, the rename, the folder synced) of a
// given address into a program folder, timed inside the process; update_vs_curl.sh runs it next
// to curl and curl + sha256sum on the same file from the same loopback nginx.
//   bench_update <url> <program-folder> <sha256> <size>
// Or a whole update of several files, each line of the list "<url> <target> <sha256> <size>":
//   bench_update --list <list-file> <program-folder>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/PatternFile.h"
#include "torvek/THttpObj.h"
#include "torvek/TUpdateRun.h"

namespace {

class Quiet : public torvek::IMemoLog,
              public torvek::IProgressBar,
              public torvek::IUpdateHost,
              public torvek::IProcessStarter {
 public:
  void Add(const rtl::Text&) override {}
  void AppendToLast(const rtl::Text&) override {}
  void SetPosition(int64_t) override {}
  void RequestTermination() override {}
  void ShowFailureBox() override {}
  bool Start(const rtl::Text&) override { return true; }
};

}  // namespace

int main(int argc, char** argv) {
  const bool list = argc == 4 && std::string(argv[1]) == "--list";
  if (argc < 5 && !list) {
    std::fprintf(stderr,
                 "usage: %s <url> <program-folder> <sha256> <size>\n"
                 "       %s --list <list-file> <program-folder>\n",
                 argv[0], argv[0]);
    return 2;
  }
  rtl::Text folder = list ? argv[3] : argv[2];
  if (folder.empty() || folder.back() != '/') folder += '/';
  Quiet quiet;
  torvek::THttpObj client;
  torvek::TUpdateRun run({folder, "http://127.0.0.1", ""}, quiet, quiet, client, quiet, quiet);
  const auto start = std::chrono::steady_clock::now();
  double mib = 0;
  if (list) {
    std::ifstream in(argv[2]);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string url, target, sha256, size;
      if (!(fields >> url >> target >> sha256 >> size)) continue;
      if (!run.DownloadUpdateFile(url, target, sha256, size)) {
        std::fprintf(stderr, "verified download of %s failed\n", target.c_str());
        return 1;
      }
      mib += std::strtod(size.c_str(), nullptr) / (1 << 20);
    }
  } else {
    if (!run.DownloadUpdateFile(argv[1], "update.bin", argv[3], argv[4])) {
      std::fprintf(stderr, "verified download failed\n");
      return 1;
    }
    mib = std::strtod(argv[4], nullptr) / (1 << 20);
  }
  if (!run.CommitStaged()) {
    std::fprintf(stderr, "commit failed\n");
    return 1;
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.1f MiB in %.3f s = %.1f MiB/s, peak resident %ld KiB\n", mib, s, mib / s,
              testsupport::PeakRssKb());
  return 0;
}
