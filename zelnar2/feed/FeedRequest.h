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
// that shows the feed then takes the client and the deals as if it had asked itself: the same
// request through the same proxy with the same cap, the client keeping its cookies for the requests
// it makes later.
//
// Then, while the window fills its grid, the thread looks at each deal's cached tile picture ahead
// of the parse: the parse takes the findings (it is the parse's IParseAhead) instead of looking
// itself. Looking has no effects, and the findings are the same: nothing writes a cached file
// that is already there during the parse, and a picture the parse downloads itself is looked at
// again.
//
// Each picture is looked at once, by whoever comes to it first, and the parse never waits idle: a
// deal the thread has not begun is the parse's to look at, and while the thread looks at the deal
// the parse comes to, the parse looks at the next deals nobody has begun.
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
  // The deals read from the reply, until the parse of them is over; raises the download's or the
  // parser's error.
  const TFeedDeals& Deals();

  // While one lives, the parse of the request's deals runs; its end ends the looking ahead and
  // lets the thread free the deals (and hand the freed memory back).
  class TParsing {
   public:
    explicit TParsing(TFeedRequest& request) : request_(request) {}
    ~TParsing() { request_.Stop(); }
    TParsing(const TParsing&) = delete;
    TParsing& operator=(const TParsing&) = delete;

   private:
    TFeedRequest& request_;
  };

  // The parse's own thread only (the one that takes the deals), from here on. Nothing once the
  // parse is over.
  void Reach(size_t deal) override;
  std::optional<TPictureHead> TakeHead(const rtl::Text& url) override;
  void Fetching(const rtl::Text& url) override;

 private:
  void Run(const rtl::Text& url);
  void Wait();
  void Stop();
  // Under the lock: the first deal from that place on that nobody has begun, now being read by
  // the caller; looks_.size() when there is none.
  size_t Claim(size_t from);
  // Outside the lock: looks at the picture of a deal the caller claimed and stores the finding.
  void LookClaimed(size_t deal);
  // The picture URL of a deal, when it reads.
  const rtl::Text* PictureOf(size_t deal) const;

  TPictureHeadCheck check_;
  // Guards everything below that both threads touch; changed_ tells of each change.
  std::mutex mutex_;
  std::condition_variable changed_;
  bool read_ = false;     // the request and the reading are over
  bool stopped_ = false;  // the parse is over (or the request is going)
  std::unique_ptr<http::HttpClient> client_;
  TFeedDeals deals_;  // not changed once read_ is set, until the parse is over
  std::exception_ptr error_;
  // The look at each deal's picture. looks_ is sized before read_ is set. A deal waits until
  // someone claims it: the thread, the parse looking ahead while it waits (both look outside the
  // lock and store the finding), or the parse taking it over to look itself. Once looked at it is
  // the parse's.
  struct TLook {
    enum TState : unsigned char { kWaiting, kLooking, kLooked, kParsed };
    TState state = kWaiting;
    TPictureHead head;
  };
  std::vector<TLook> looks_;
  // The parse's own: one past the deal it reached last when that deal's look was made ahead (0
  // otherwise), and the pictures it fetched itself.
  size_t taken_ = 0;
  std::unordered_set<rtl::Text> fetched_;
  std::thread thread_;
};

}  // namespace feed
