// Clean-up of the picture cache: 10000 cached files against a feed of 1000 deals. CleanImageCache
// builds the set of allowed names once; the reference is the per-file loop that computes every
// URL's digest anew for each file until one matches. Both run in this program, one after the
// other, on the same folder, and must delete the same files.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

#include "common/FindFiles.h"
#include "common/md5.h"
#include "platform/os/ProgramFolder.h"
#include "zelnar2/feed/PictureCache.h"

namespace {

constexpr int kDeals = 1000;
constexpr int kStale = 100;  // of the 10000 files, these belong to no deal and go every run

struct Cache {
  QTemporaryDir dir;
  rtl::TextList urls;
  std::vector<std::string> stale;

  Cache() {
    for (int i = 0; i < kDeals; ++i)
      urls.push_back("http://127.0.0.1:18480/pic/" + std::to_string(i) + ".jpg");
    const std::string image = dir.path().toStdString() + "/image/";
    // Every variant of every deal in the folder and three subfolders, and all but 50 deals in a
    // fourth subfolder beside the stale files: 10000 files.
    const char* folders[] = {"", "a/", "b/", "c/", "d/"};
    for (const char* folder : folders) {
      QDir().mkpath(QString::fromStdString(image + folder));
      const int deals = std::string(folder) == "d/" ? kDeals - kStale / 2 : kDeals;
      for (int i = 0; i < deals; ++i) {
        const std::string hex = common::DigestHex(common::TextDigest(urls[i]));
        Touch(image + folder + hex + feed::kTileSuffix);
        Touch(image + folder + hex + feed::kPopupSuffix);
      }
    }
    for (int i = 0; i < kStale; ++i) {
      stale.push_back(image + "d/" +
                      common::DigestHex(common::TextDigest("gone" + std::to_string(i))) +
                      feed::kTileSuffix);
    }
    RestoreStale();
    os::SetProgramFolderForTesting(dir.path().toStdString() + "/");
  }
  static void Touch(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (f.open(QIODevice::WriteOnly)) f.write("x");
  }
  void RestoreStale() const {
    for (const std::string& s : stale) Touch(s);
  }
  size_t Count() const {
    return common::FindFiles(dir.path().toStdString() + "/image", "jpg").size();
  }
};

Cache& TheCache() {
  static Cache cache;
  return cache;
}

// The per-file loop: each URL's digest computed again for every file, tile name before popup name,
// stopping at the first match.
void NaiveClean(const rtl::TextList& urls) {
  for (const rtl::Text& file : common::FindFiles(os::ProgramFolder() + "image", "jpg")) {
    const rtl::Text name = file.substr(file.find_last_of('/') + 1);
    bool keep = false;
    for (const rtl::Text& url : urls) {
      const rtl::Text hex = common::DigestHex(common::TextDigest(url));
      if (name == hex + feed::kTileSuffix || name == hex + feed::kPopupSuffix) {
        keep = true;
        break;
      }
    }
    if (!keep) QFile::remove(QString::fromStdString(file));
  }
}

template <void (*Clean)(const rtl::TextList&)>
void Run(benchmark::State& state) {
  Cache& cache = TheCache();
  for (auto _ : state) {
    state.PauseTiming();
    cache.RestoreStale();
    state.ResumeTiming();
    Clean(cache.urls);
  }
  const size_t left = cache.Count();
  if (left != 10000 - kStale) state.SkipWithError("the clean-up kept the wrong files");
  state.counters["files_before"] = 10000;
  state.counters["files_after"] = static_cast<double>(left);
}

void BM_CleanImageCache_NameSet(benchmark::State& state) { Run<feed::CleanImageCache>(state); }
void BM_Reference_PerFileDigestLoop(benchmark::State& state) { Run<NaiveClean>(state); }

BENCHMARK(BM_CleanImageCache_NameSet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference_PerFileDigestLoop)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
