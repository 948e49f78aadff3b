#include "zelnar2/feed/FeedRequest.h"

#include <chrono>
#include <utility>

#include "common/Proxy.h"
#include "platform/os/Heap.h"

namespace feed {

rtl::Text GetFeed(http::HttpClient& client, const rtl::Text& url) {
  client.Disconnect();
  client.SetMaxBodyBytes(http::kMaxFeedBytes);
  rtl::Text text = client.Get(url);
  client.Disconnect();
  return text;
}

TFeedRequest::TFeedRequest(rtl::Text url, http::Limits::Deadline answerBy, rtl::Text keptIn)
    : client_(std::make_unique<http::HttpClient>()) {
  http::Limits limits = client_->limits();
  limits.answerBy = answerBy;
  client_->SetLimits(limits);
  // The proxy is read here, not on the thread: the application object, built meanwhile, may
  // change the environment (it takes out the start-up notice's variable), and reading it while
  // another thread changes it is undefined.
  common::SetHttpProxy(*client_);
  thread_ =
      std::thread([this, url = std::move(url), keptIn = std::move(keptIn)] { Run(url, keptIn); });
}

TFeedRequest::~TFeedRequest() {
  Stop();
  if (thread_.joinable()) thread_.join();
}

void TFeedRequest::Run(const rtl::Text& url, const rtl::Text& keptIn) {
  TFeedDeals deals;
  rtl::Text text;
  std::exception_ptr error;
  std::optional<TKeptDeals> kept;
  try {
    text = GetFeed(*client_, url);
    deals = ReadFeedDeals(text);
  } catch (...) {
    error = std::current_exception();
    // What the window shows instead, read here too rather than on the GUI thread.
    if (!keptIn.empty()) kept = ReadKeptDeals(keptIn);
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    deals_ = std::move(deals);
    text_ = std::move(text);
    kept_ = std::move(kept);
    error_ = error;
    read_ = true;
  }
  changed_.notify_all();

  std::unique_lock<std::mutex> lock(mutex_);
  // The deals go once the parse is over, here rather than on the GUI thread, and with them the
  // pages they took.
  changed_.wait(lock, [this] { return stopped_; });
  {
    const TFeedDeals gone = std::move(deals_);
    const std::optional<TKeptDeals> keptGone = std::move(kept_);
    const rtl::Text text = std::move(text_);
    const rtl::Text keepIn = keepIn_;
    lock.unlock();
    // Written here, its syncs included, rather than on the GUI thread.
    if (!keepIn.empty()) KeepFeed(keepIn, text);
  }  // freed here, outside the lock
  os::ReleaseFreedMemory();
  const std::lock_guard<std::mutex> done(mutex_);
  finished_ = true;
}

bool TFeedRequest::Ready() {
  std::lock_guard<std::mutex> lock(mutex_);
  return read_;
}

bool TFeedRequest::Finished() {
  std::lock_guard<std::mutex> lock(mutex_);
  return finished_;
}

void TFeedRequest::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!read_) {
    http::IPump* pump = http::AntiFreeze::Current();
    if (pump == nullptr) {
      changed_.wait(lock, [this] { return read_; });
      break;
    }
    lock.unlock();
    pump->Pump();
    lock.lock();
    changed_.wait_for(lock, std::chrono::milliseconds(10), [this] { return read_; });
  }
}

void TFeedRequest::Stop() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    // Until the thread has read the feed, the client is the thread's, maybe waiting on a server
    // that never answers: ended at once rather than when its bounds run out.
    if (!read_ && client_) client_->Cancel();
  }
  changed_.notify_all();
}

void TFeedRequest::TParsing::KeepIn(const rtl::Text& appDir) {
  const std::lock_guard<std::mutex> lock(request_.mutex_);
  request_.keepIn_ = appDir;
}

std::unique_ptr<http::HttpClient> TFeedRequest::TakeClient() {
  Wait();
  return std::move(client_);
}

const std::optional<TKeptDeals>& TFeedRequest::Kept() {
  Wait();
  return kept_;
}

const TFeedDeals& TFeedRequest::Deals() {
  Wait();
  if (error_) std::rethrow_exception(error_);
  return deals_;
}

}  // namespace feed
