#pragma once

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/http/HttpClient.h"
#include "platform/rtl/Text.h"
#include "zelnar2/feed/KeptFeed.h"
#include "zelnar2/feed/ParseItems.h"

namespace feed {

// The feed's path on the vendor's web server.
inline constexpr char kItemsPath[] = "/software/zelnar2_items.php";

// One exchange for the feed on client: a connection of its own, the feed's reply cap, closed
// after. The body byte for byte; raises what the request raises.
rtl::Text GetFeed(http::HttpClient& client, const rtl::Text& url);

// The deal feed asked for and read on a thread of its own, started as early as the program can,
// so that the download and the reading of a long feed overlap the building of the first windows
// (3000 deals: the start took 1.35 times as long without it, 1000 deals 1.21 times). The window
// that shows the feed then takes the client and the deals as if it had asked itself: the same
// request through the same proxy with the same cap, the client keeping its cookies for the requests
// it makes later.
class TFeedRequest {
 public:
  // Starts asking at once; the server must have answered by answerBy. When the request fails, the
  // thread reads the feed kept in keptIn instead (none: nowhere). Raises std::system_error when
  // the system gives no thread.
  explicit TFeedRequest(rtl::Text url,
                        http::Limits::Deadline answerBy = http::Limits::Deadline::max(),
                        rtl::Text keptIn = {});
  // Ends the request, at once even while its server has not answered, and waits for the thread.
  ~TFeedRequest();
  TFeedRequest(const TFeedRequest&) = delete;
  TFeedRequest& operator=(const TFeedRequest&) = delete;

  // Whether the request and the reading are over, without waiting: Deals() then returns at once.
  bool Ready();
  // Whether the thread has done everything, keeping and freeing the feed included: the request
  // then goes without a wait.
  bool Finished();

  // Both wait for the request and the reading, meanwhile handing the calling thread's events to
  // its anti-freeze as a blocking request would.
  // The client that asked, idle and disconnected; once.
  std::unique_ptr<http::HttpClient> TakeClient();
  // The deals read from the reply, until the parse of them is over; raises the download's or the
  // parser's error.
  const TFeedDeals& Deals();
  // Once Deals() has raised, the kept feed's deals read in its place, until the parse of them is
  // over; nothing when there is no kept feed that parses.
  const std::optional<TKeptDeals>& Kept();

  // While one lives, the parse of the request's deals runs; its end lets the thread free the deals
  // (and hand the freed memory back), after keeping the feed's text in appDir (KeepFeed) when
  // the parse took it whole.
  class TParsing {
   public:
    explicit TParsing(TFeedRequest& request) : request_(request) {}
    ~TParsing() { request_.Stop(); }
    TParsing(const TParsing&) = delete;
    TParsing& operator=(const TParsing&) = delete;
    void KeepIn(const rtl::Text& appDir);

   private:
    TFeedRequest& request_;
  };

 private:
  void Run(const rtl::Text& url, const rtl::Text& keptIn);
  void Wait();
  void Stop();

  // Guards everything below that both threads touch; changed_ tells of each change.
  std::mutex mutex_;
  std::condition_variable changed_;
  bool read_ = false;      // the request and the reading are over
  bool stopped_ = false;   // the parse is over (or the request is going)
  bool finished_ = false;  // the thread's work is done
  std::unique_ptr<http::HttpClient> client_;
  TFeedDeals deals_;                // not changed once read_ is set, until the parse is over
  rtl::Text text_;                  // the feed as it came, likewise
  std::optional<TKeptDeals> kept_;  // read when the request failed, likewise
  rtl::Text keepIn_;  // where the thread keeps it once the parse is over; empty: nowhere
  std::exception_ptr error_;
  std::thread thread_;
};

}  // namespace feed
