#include "zelnar2/feed/PictureFetch.h"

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
  StartPictureBudget budget;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    client_ = stop_ ? nullptr : &client;
  }
  for (const rtl::Text& url : urls) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) break;
    }
    try {
      FetchCachedPicture(url, kTileSuffix, &budget, &client);
    } catch (...) {
      // A file the cache cannot hold: that picture stays away, the others are still tried.
    }
    // Past the budget every later one fails at once, without a request.
    if (budget.timedOut()) break;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  client_ = nullptr;
  done_ = true;
}

}  // namespace feed
