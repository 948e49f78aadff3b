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

TFeedRequest::TFeedRequest(rtl::Text url, TPictureHeadCheck check)
    : check_(std::move(check)), client_(std::make_unique<http::HttpClient>()) {
  thread_ = std::thread([this, url = std::move(url)] { Run(url); });
}

TFeedRequest::~TFeedRequest() {
  Stop();
  if (thread_.joinable()) thread_.join();
}

void TFeedRequest::Run(const rtl::Text& url) {
  TFeedDeals deals;
  std::exception_ptr error;
  try {
    common::SetHttpProxy(*client_);
    deals = ReadFeedDeals(GetFeed(*client_, url));
  } catch (...) {
    error = std::current_exception();
    deals = {};
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    deals_ = std::move(deals);
    error_ = error;
    looks_.resize(deals_.deals.size());
    read_ = true;
  }
  changed_.notify_all();

  for (size_t next = 0; check_;) {
    size_t i = 0;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (stopped_) break;
      i = Claim(next);
      if (i == looks_.size()) break;
      next = i + 1;
    }
    LookClaimed(i);
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // The deals go once the parse is over, here rather than on the GUI thread, and with them the
  // pages they took.
  changed_.wait(lock, [this] { return stopped_; });
  {
    const TFeedDeals gone = std::move(deals_);
    lock.unlock();
  }  // freed here, outside the lock
  os::ReleaseFreedMemory();
}

size_t TFeedRequest::Claim(size_t from) {
  while (from < looks_.size() && looks_[from].state != TLook::kWaiting) ++from;
  if (from < looks_.size()) looks_[from].state = TLook::kLooking;
  return from;
}

const rtl::Text* TFeedRequest::PictureOf(size_t deal) const {
  const TDealTexts& texts = deals_.deals[deal];
  if (texts.failed <= TDealTexts::kImagefile) return nullptr;
  return &texts.texts[TDealTexts::kImagefile];
}

void TFeedRequest::LookClaimed(size_t i) {
  // The claim makes the look this thread's alone until it is stored; the deals never change.
  TPictureHead head;
  if (const rtl::Text* picture = PictureOf(i); check_ && picture) {
    try {
      head = check_(*picture);
    } catch (...) {
      head = TPictureHead{};  // the parse looks again and meets the error itself
    }
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    looks_[i].head = std::move(head);
    looks_[i].state = TLook::kLooked;
  }
  changed_.notify_all();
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

std::unique_ptr<http::HttpClient> TFeedRequest::TakeClient() {
  Wait();
  return std::move(client_);
}

const TFeedDeals& TFeedRequest::Deals() {
  Wait();
  if (error_) std::rethrow_exception(error_);
  return deals_;
}

void TFeedRequest::Reach(size_t deal) {
  std::unique_lock<std::mutex> lock(mutex_);
  taken_ = 0;
  if (!read_ || stopped_ || deal >= looks_.size()) return;
  TLook& ahead = looks_[deal];
  if (ahead.state == TLook::kWaiting) {
    // Not begun: the parse looks at this picture itself rather than wait, and the thread passes
    // it by.
    ahead.state = TLook::kParsed;
    return;
  }
  // Being looked at by the thread: rather than wait idle for it, the parse looks at the next
  // deals' pictures that nobody has begun meanwhile, each as the thread would.
  while (ahead.state == TLook::kLooking) {
    const size_t next = Claim(deal + 1);
    if (next == looks_.size()) {
      changed_.wait(lock, [&] { return ahead.state != TLook::kLooking; });
      break;
    }
    lock.unlock();
    LookClaimed(next);
    lock.lock();
  }
  if (ahead.state != TLook::kLooked) return;
  ahead.state = TLook::kParsed;
  taken_ = deal + 1;
}

std::optional<TPictureHead> TFeedRequest::TakeHead(const rtl::Text& url) {
  // The look was made before the parse reached its deal: the thread no longer touches it.
  if (!check_ || taken_ == 0) return std::nullopt;
  const rtl::Text* picture = PictureOf(taken_ - 1);
  if (picture == nullptr || *picture != url || fetched_.count(url) != 0) return std::nullopt;
  TLook& look = looks_[taken_ - 1];
  taken_ = 0;  // once
  return std::move(look.head);
}

void TFeedRequest::Fetching(const rtl::Text& url) { fetched_.insert(url); }

}  // namespace feed
