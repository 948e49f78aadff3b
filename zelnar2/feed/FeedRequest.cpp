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
  xml::Document document;
  std::exception_ptr error;
  try {
    common::SetHttpProxy(*client_);
    document.LoadFromText(GetFeed(*client_, url));
  } catch (...) {
    error = std::current_exception();
  }
  // Every child node of the document element is a deal, as the parse reads them.
  std::vector<xml::Node> deals;
  if (!error) {
    if (const xml::Node root = document.DocumentElement()) deals = root.ChildNodes();
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    document_ = std::move(document);
    error_ = error;
    deals_.resize(deals.size());
    for (size_t i = 0; i < deals.size(); ++i) deals_[i].node = deals[i];
    read_ = true;
  }
  changed_.notify_all();

  for (size_t next = 0;;) {
    size_t i = 0;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (stopped_) break;
      i = Claim(next);
      if (i == deals_.size()) break;
      next = i + 1;
    }
    ReadClaimed(i);
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // The document goes once the parse is over, here rather than on the GUI thread, and with it
  // the pages it took.
  changed_.wait(lock, [this] { return stopped_; });
  {
    const xml::Document gone = std::move(document_);
    lock.unlock();
  }  // freed here, outside the lock
  os::ReleaseFreedMemory();
}

size_t TFeedRequest::Claim(size_t from) {
  while (from < deals_.size() && deals_[from].state != TDeal::kWaiting) ++from;
  if (from < deals_.size()) deals_[from].state = TDeal::kReading;
  return from;
}

void TFeedRequest::ReadClaimed(size_t i) {
  // The claim makes the deal this thread's alone until it is stored read; its node never changes.
  TDeal deal;
  deal.node = deals_[i].node;
  deal.texts = ReadDealTexts(deal.node);
  if (deal.texts.failed > TDealTexts::kImagefile)
    deal.picture = deal.texts.texts[TDealTexts::kImagefile];
  if (check_ && deal.picture) {
    try {
      deal.head = check_(*deal.picture);
    } catch (...) {
      deal.head = TPictureHead{};  // the parse looks again and meets the error itself
    }
  }
  deal.state = TDeal::kRead;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    deals_[i] = std::move(deal);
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

const xml::Document& TFeedRequest::Document() {
  Wait();
  if (error_) std::rethrow_exception(error_);
  return document_;
}

std::optional<TDealTexts> TFeedRequest::TakeTexts(size_t deal) {
  std::unique_lock<std::mutex> lock(mutex_);
  taken_ = 0;
  if (!read_ || stopped_ || deal >= deals_.size()) return std::nullopt;
  TDeal& ahead = deals_[deal];
  if (ahead.state == TDeal::kWaiting) {
    // Not begun: the parse reads this deal itself rather than wait, and the thread passes it by.
    ahead.state = TDeal::kParsed;
    return std::nullopt;
  }
  // Being read by the thread: rather than wait idle for it, the parse reads the next deals that
  // nobody has begun meanwhile, each as the thread would.
  while (ahead.state == TDeal::kReading) {
    const size_t next = Claim(deal + 1);
    if (next == deals_.size()) {
      changed_.wait(lock, [&] { return ahead.state != TDeal::kReading; });
      break;
    }
    lock.unlock();
    ReadClaimed(next);
    lock.lock();
  }
  if (ahead.state != TDeal::kRead) return std::nullopt;
  ahead.state = TDeal::kParsed;
  taken_ = deal + 1;
  return std::move(ahead.texts);
}

std::optional<TPictureHead> TFeedRequest::TakeHead(const rtl::Text& url) {
  // The deal was read before its texts were taken: the thread no longer touches it.
  if (!check_ || taken_ == 0) return std::nullopt;
  TDeal& deal = deals_[taken_ - 1];
  if (deal.picture != url || fetched_.count(url) != 0) return std::nullopt;
  taken_ = 0;  // once
  return std::move(deal.head);
}

void TFeedRequest::Fetching(const rtl::Text& url) { fetched_.insert(url); }

}  // namespace feed
