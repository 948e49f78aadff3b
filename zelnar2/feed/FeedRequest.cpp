#include "zelnar2/feed/FeedRequest.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "common/Proxy.h"
#include "platform/os/Heap.h"

namespace feed {

namespace {
// Only the GUI thread parses the feed into the grid.
TFeedRequest* g_current = nullptr;
}  // namespace

rtl::Text GetFeed(http::HttpClient& client, const rtl::Text& url) {
  client.Disconnect();
  client.SetMaxBodyBytes(http::kMaxFeedBytes);
  rtl::Text text = client.Get(url);
  client.Disconnect();
  return text;
}

TFeedRequest::TFeedRequest(rtl::Text url, TPictureHeadCheck check, TFirstPictures firstPictures)
    : check_(std::move(check)),
      firstPictures_(std::move(firstPictures)),
      client_(std::make_unique<http::HttpClient>()) {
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
    const rtl::Text reply = GetFeed(*client_, url);
    replyArrived_ = !reply.empty();
    // The document and the deals' texts take some ten times the reply.
    if (!reply.empty()) os::PrepareHeapFor(reply.size() * 12);
    document.LoadFromText(reply);
  } catch (...) {
    error = std::current_exception();
  }
  // Every child node of the document element is a deal, as the parse reads them.
  std::vector<xml::Node> deals;
  if (!error) {
    if (const xml::Node root = document.DocumentElement()) deals = root.ChildNodes();
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    document_ = std::move(document);
    error_ = error;
    deals_.resize(deals.size());
    read_ = true;
  }
  changed_.notify_all();

  std::vector<rtl::Text> firstPictures;
  for (size_t i = 0; i < deals.size(); ++i) {
    TDeal deal;
    deal.texts = ReadDealTexts(deals[i]);
    if (deal.texts.failed > TDealTexts::kImagefile)
      deal.picture = deal.texts.texts[TDealTexts::kImagefile];
    if (check_ && deal.picture) {
      try {
        deal.head = check_(*deal.picture);
      } catch (...) {
        deal.head = TPictureHead{};  // the parse looks again and meets the error itself
      }
      if (firstPictures_ && i < kFirstPictures && deal.head.kind == TPictureHead::TKind::Jpeg)
        firstPictures.push_back(deal.head.path);
    }
    if (stopped_) break;
    deals_[i] = std::move(deal);
    done_ = i + 1;
    // The parse is woken only when it waits for this many: a wake-up costs the system a call on
    // each side, per deal it was a good part of the handover.
    if (done_ >= wanted_) {
      { const std::lock_guard<std::mutex> lock(mutex_); }
      changed_.notify_all();
    }
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    over_ = true;
  }
  changed_.notify_all();
  // Once every deal is read: the parse needs the texts first, the pictures only when it draws.
  for (const rtl::Text& path : firstPictures) {
    try {
      firstPictures_(path);
    } catch (...) {
      // Only work ahead: what it did not do is done when needed.
    }
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // The document goes once the parse is over, here rather than on the GUI thread.
  changed_.wait(lock, [this] { return stopped_.load(); });
  xml::Document gone = std::move(document_);
  lock.unlock();
}

void TFeedRequest::Wait(const std::function<bool()>& whileWaiting) {
  std::unique_lock<std::mutex> lock(mutex_);
  bool work = static_cast<bool>(whileWaiting);
  while (!read_) {
    http::IPump* pump = http::AntiFreeze::Current();
    if (pump == nullptr && !work) {
      changed_.wait(lock, [this] { return read_.load(); });
      break;
    }
    lock.unlock();
    if (pump) pump->Pump();
    if (work) work = whileWaiting();
    lock.lock();
    if (!work)
      changed_.wait_for(lock, std::chrono::milliseconds(10), [this] { return read_.load(); });
  }
}

void TFeedRequest::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}

std::unique_ptr<http::HttpClient> TFeedRequest::TakeClient(
    const std::function<bool()>& whileWaiting) {
  Wait(whileWaiting);
  return std::move(client_);
}

size_t TFeedRequest::DealCount() {
  Wait();
  return deals_.size();
}

const xml::Document& TFeedRequest::Document() {
  Wait();
  if (error_) std::rethrow_exception(error_);
  return document_;
}

TFeedRequest::TParsing::TParsing(TFeedRequest& request) : request_(request), previous_(g_current) {
  g_current = &request;
}

TFeedRequest::TParsing::~TParsing() {
  g_current = previous_;
  request_.Stop();
}

TFeedRequest* TFeedRequest::Current() { return g_current; }

std::optional<TDealTexts> TFeedRequest::TakeTexts(size_t deal) {
  if (!read_ || stopped_ || deal >= deals_.size()) return std::nullopt;
  if (done_ <= deal) {
    // Caught up with the thread: wait for a few deals at once, woken once for them.
    constexpr size_t kBatch = 16;
    wanted_ = std::min(deal + kBatch, deals_.size());
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return done_ >= wanted_ || over_; });
    wanted_ = kNoneWanted;
  }
  if (done_ <= deal) return std::nullopt;
  taken_ = deal + 1;
  return std::move(deals_[deal].texts);
}

std::optional<TPictureHead> TFeedRequest::TakeHead(const rtl::Text& url) {
  if (stopped_ || !check_ || taken_ == 0) return std::nullopt;
  TDeal& deal = deals_[taken_ - 1];
  if (deal.picture != url || fetched_.count(url) != 0) return std::nullopt;
  taken_ = 0;  // once
  return std::move(deal.head);
}

void TFeedRequest::Fetching(const rtl::Text& url) { fetched_.insert(url); }

}  // namespace feed
