#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/http/HttpClient.h"
#include "platform/rtl/Text.h"
#include "platform/xml/Document.h"
#include "zelnar2/feed/ParseItems.h"
#include "zelnar2/feed/PictureCache.h"

namespace feed {

// Looks at the cached tile picture of a URL; may run on any thread.
using TPictureHeadCheck = std::function<TPictureHead(const rtl::Text& url)>;

// One exchange for the feed on client: a connection of its own, the feed's reply cap, closed
// after. The body byte for byte; raises what the request raises.
rtl::Text GetFeed(http::HttpClient& client, const rtl::Text& url);

// The deal feed asked for and read on a thread of its own, started as early as the program can,
// so that the download and the reading of a long feed overlap the building of the first windows
// (3000 deals: the start took 1.35 times as long without it, 1000 deals 1.21 times). The window
// that shows the feed then takes the client and the document as if it had asked itself: the same
// request through the same proxy with the same cap, the client keeping its cookies for the requests
// it makes later.
//
// Then, while the window fills its grid, the thread reads the deals' texts ahead of the parse and,
// with a picture check, looks at each deal's cached tile picture: the parse takes them (it is the
// parse's IParseAhead) instead of reading and looking itself (3000 deals: the start took 1.27
// times as long without it, 1000 deals 1.17 times). Reading has no effects, and the findings are
// the same: nothing writes a cached file that is already there during the parse, and a picture the
// parse downloads itself is looked at again.
//
// Each deal is read once, by whoever comes to it first, and the parse never waits idle: a deal
// the thread has not begun is the parse's to read, and while the thread reads the deal the parse
// wants, the parse reads the next deals nobody has begun. With the parse waiting for the thread's
// every deal instead, 3000 deals took 13 ms longer (median of 25 rounds, each against a copy of
// this build; quartiles +4 and +24 ms), and with it waiting for the deal the thread is on, 12 ms
// (+2, +18); at 1000 deals, where the thread is mostly done before the parse begins, both are
// within the noise.
class TFeedRequest : public IParseAhead {
 public:
  // Starts asking at once. Raises std::system_error when the system gives no thread.
  explicit TFeedRequest(rtl::Text url, TPictureHeadCheck check = {});
  // Ends the request, at once even while its server has not answered, and waits for the thread.
  ~TFeedRequest() override;
  TFeedRequest(const TFeedRequest&) = delete;
  TFeedRequest& operator=(const TFeedRequest&) = delete;

  // Both wait for the request and the reading, meanwhile handing the calling thread's events to
  // its anti-freeze as a blocking request would.
  // The client that asked, idle and disconnected; once.
  std::unique_ptr<http::HttpClient> TakeClient();
  // The document read from the reply, until the parse of it is over; raises the download's or
  // the parser's error.
  const xml::Document& Document();

  // While one lives, the parse of the request's document runs; its end ends the reading ahead
  // and lets the thread free the document (and hand the freed memory back).
  class TParsing {
   public:
    explicit TParsing(TFeedRequest& request) : request_(request) {}
    ~TParsing() { request_.Stop(); }
    TParsing(const TParsing&) = delete;
    TParsing& operator=(const TParsing&) = delete;

   private:
    TFeedRequest& request_;
  };

  // The parse's own thread only (the one that takes the document), from here on. Nothing once the
  // parse is over.
  std::optional<TDealTexts> TakeTexts(size_t deal) override;
  std::optional<TPictureHead> TakeHead(const rtl::Text& url) override;
  void Fetching(const rtl::Text& url) override;

 private:
  void Run(const rtl::Text& url);
  void Wait();
  void Stop();
  // Under the lock: the first deal from that place on that nobody has begun, now being read by
  // the caller; deals_.size() when there is none.
  size_t Claim(size_t from);
  // Outside the lock: reads a deal the caller claimed and stores it read.
  void ReadClaimed(size_t deal);

  TPictureHeadCheck check_;
  // Guards everything below that both threads touch; changed_ tells of each change.
  std::mutex mutex_;
  std::condition_variable changed_;
  bool read_ = false;     // the request and the reading are over
  bool stopped_ = false;  // the parse is over (or the request is going)
  std::unique_ptr<http::HttpClient> client_;
  xml::Document document_;
  std::exception_ptr error_;
  // Each deal's texts and the look at its picture. deals_ is sized before read_ is set. A deal
  // waits until someone claims it: the thread, the parse reading ahead while it waits (both read
  // it outside the lock and store it read), or the parse taking it over to read itself. Once read
  // it is the parse's.
  struct TDeal {
    enum TState : unsigned char { kWaiting, kReading, kRead, kParsed };
    TState state = kWaiting;
    xml::Node node;
    TDealTexts texts;
    std::optional<rtl::Text> picture;  // its picture URL, when that reads
    TPictureHead head;
  };
  std::vector<TDeal> deals_;
  // The parse's own: one past the deal whose texts it took last (0 before the first), and the
  // pictures it fetched itself.
  size_t taken_ = 0;
  std::unordered_set<rtl::Text> fetched_;
  std::thread thread_;
};

}  // namespace feed
