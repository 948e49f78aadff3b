#pragma once

#include <memory>
#include <mutex>
#include <thread>

#include "platform/http/HttpClient.h"
#include "platform/rtl/Text.h"

namespace feed {

// The tile pictures of a refreshed feed that the cache lacks, fetched on a thread of their own
// while the window goes on (a tile shows without its picture until it arrives): one client, one
// after another, all of them within one budget as the start's are (kStartPicturesBudgetMs), and
// none after the first time-out.
class TPictureFetch {
 public:
  // Starts at once. Raises std::system_error when the system gives no thread.
  explicit TPictureFetch(rtl::TextList urls);
  // Ends the download under way at once (bar a name lookup) and waits for the thread.
  ~TPictureFetch();
  TPictureFetch(const TPictureFetch&) = delete;
  TPictureFetch& operator=(const TPictureFetch&) = delete;

  // Whether every picture has been tried, without waiting.
  bool Ready();

 private:
  void Run(const rtl::TextList& urls);

  std::mutex mutex_;
  bool done_ = false;
  bool stop_ = false;
  http::HttpClient* client_ = nullptr;  // the thread's, while it downloads
  std::thread thread_;
};

}  // namespace feed
