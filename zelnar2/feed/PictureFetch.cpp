#include "zelnar2/feed/PictureFetch.h"

#include <QFileInfo>
#include <chrono>

#include "common/DownloadFile.h"
#include "platform/os/Path.h"
#include "zelnar2/feed/PictureCache.h"

namespace feed {

TPictureFetch::TPictureFetch(rtl::TextList urls)
    : thread_([this, urls = std::move(urls)] { Run(urls); }) {}

TPictureFetch::~TPictureFetch() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    if (client_) client_->Cancel();
  }
  thread_.join();
}

bool TPictureFetch::Ready() {
  std::lock_guard<std::mutex> lock(mutex_);
  return done_;
}

void TPictureFetch::Run(const rtl::TextList& urls) {
  http::HttpClient client;
  http::Limits limits = common::DownloadLimits();
  limits.deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(http::kStartPicturesBudgetMs);
  client.SetLimits(limits);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    client_ = stop_ ? nullptr : &client;
  }
  for (const rtl::Text& url : urls) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) break;
    }
    if (std::chrono::steady_clock::now() >= limits.deadline) break;
    const rtl::Text path = CachedPicturePath(url, kTileSuffix);
    if (QFileInfo(os::ToQPath(path)).isFile()) continue;
    bool timedOut = false;
    try {
      common::DownloadFile(client, url + kTileSuffix, path, &timedOut);
    } catch (...) {
      // A file the cache cannot hold: that picture stays away, the others are still tried.
    }
    if (timedOut) break;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  client_ = nullptr;
  done_ = true;
}

}  // namespace feed
