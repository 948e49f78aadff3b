#include "zelnar2/feed/FeedRequest.h"

#include <chrono>
#include <utility>

#include "common/Proxy.h"

namespace feed {

namespace {
// Only the GUI thread parses the feed into the grid.
TFeedRequest* g_current = nullptr;
}  // namespace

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
  std::vector<std::optional<rtl::Text>> urls;
  try {
    common::SetHttpProxy(*client_);
    client_->Disconnect();
    client_->SetMaxBodyBytes(http::kMaxFeedBytes);
    const rtl::Text text = client_->Get(url);
    client_->Disconnect();
    document.LoadFromText(text);
    // Every child node of the document element is a deal, as the parse reads them.
    if (check_) {
      if (const xml::Node root = document.DocumentElement()) {
        for (const xml::Node& deal : root.ChildNodes()) {
          try {
            urls.emplace_back(deal.ChildText("imagefile"));
          } catch (...) {
            urls.emplace_back();  // the parse stops at this deal
          }
        }
      }
    }
  } catch (...) {
    error = std::current_exception();
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    document_ = std::move(document);
    error_ = error;
    urls_ = std::move(urls);
    heads_.resize(urls_.size());
    read_ = true;
  }
  changed_.notify_all();

  for (size_t i = 0; i < urls_.size(); ++i) {
    TPictureHead head;
    if (urls_[i]) {
      try {
        head = check_(*urls_[i]);
      } catch (...) {
        head = TPictureHead{};  // the parse looks again and meets the error itself
      }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) break;
    heads_[i] = std::move(head);
    found_ = i + 1;
    changed_.notify_all();
  }
  std::unique_lock<std::mutex> lock(mutex_);
  looked_ = true;
  changed_.notify_all();
  // The document goes once the parse is over, here rather than on the GUI thread.
  changed_.wait(lock, [this] { return stopped_; });
  xml::Document gone = std::move(document_);
  lock.unlock();
}

void TFeedRequest::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!read_) {
    if (http::IPump* pump = http::AntiFreeze::Current()) {
      lock.unlock();
      pump->Pump();
      lock.lock();
      changed_.wait_for(lock, std::chrono::milliseconds(10), [this] { return read_; });
    } else {
      changed_.wait(lock, [this] { return read_; });
    }
  }
}

void TFeedRequest::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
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

TFeedRequest::TParsing::TParsing(TFeedRequest& request)
    : request_(request), previous_(g_current) {
  g_current = &request;
}

TFeedRequest::TParsing::~TParsing() {
  g_current = previous_;
  request_.Stop();
}

TFeedRequest* TFeedRequest::Current() { return g_current; }

std::optional<TPictureHead> TFeedRequest::TakeHead(const rtl::Text& url) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!read_ || stopped_ || next_ >= urls_.size() || urls_[next_] != url) return std::nullopt;
  const size_t deal = next_++;
  changed_.wait(lock, [&] { return found_ > deal || looked_; });
  if (found_ <= deal) return std::nullopt;
  return std::move(heads_[deal]);
}

}  // namespace feed
