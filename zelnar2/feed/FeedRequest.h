#pragma once

#include <QString>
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

namespace feed {

// What a look at the cached tile picture of a deal found.
struct TPictureHead {
  enum class TKind {
    Unknown,  // not decided by a look at a cached file (missing, unreadable, a long header)
    Empty,    // an empty file: no picture
    Jpeg,     // a JPEG picture
    NotJpeg,  // a file that is not a JPEG picture
  };
  TKind kind = TKind::Unknown;
  rtl::Text path;
  QString error;  // why it is not a JPEG picture
};
// Looks at the cached tile picture of a URL; may run on any thread.
using TPictureHeadCheck = std::function<TPictureHead(const rtl::Text& url)>;
// Work on the cached picture file of one of the first deals, found a JPEG by the check (the first
// screen's tiles show those first), done once every deal is read.
using TFirstPictures = std::function<void(const rtl::Text& path)>;

// One exchange for the feed on client: a connection of its own, the feed's reply cap, closed
// after. The body byte for byte; raises what the request raises.
rtl::Text GetFeed(http::HttpClient& client, const rtl::Text& url);

// The deal feed asked for and read on a thread of its own, started as early as the program can,
// so that the download and the reading of a long feed overlap the building of the first windows.
// The window that shows the feed then takes the client and the document as if it had asked
// itself: the same request through the same proxy with the same cap, the client keeping its
// cookies for the requests it makes later.
//
// Then, while the window fills its grid, the thread reads the deals' texts one deal ahead of the
// parse after another, and with a picture check looks at each deal's cached tile picture: the
// parse takes them instead of reading and looking itself. Reading has no effects, and the
// findings are the same (nothing writes a cached file that is already there during the parse).
class TFeedRequest : public IDealTextsAhead {
 public:
  // Starts asking at once.
  explicit TFeedRequest(rtl::Text url, TPictureHeadCheck check = {},
                        TFirstPictures firstPictures = {});
  // How many deals from the start get firstPictures' work: a screen of tiles and a row.
  static constexpr size_t kFirstPictures = 9;
  // Ends the looking ahead and waits for the thread.
  ~TFeedRequest() override;
  TFeedRequest(const TFeedRequest&) = delete;
  TFeedRequest& operator=(const TFeedRequest&) = delete;

  // Both wait for the request and the reading, meanwhile handing the calling thread's events to
  // its anti-freeze as a blocking request would.
  // The client that asked, idle and disconnected; once. While it waits it also does the caller's
  // work in small steps (each call one step; false when there is none left).
  std::unique_ptr<http::HttpClient> TakeClient(const std::function<bool()>& whileWaiting = {});
  // How many deals the document holds (none when it failed), waited for.
  size_t DealCount();
  // Whether the reply has come, not empty: there may be deals to show. Does not wait.
  bool ReplyArrived() const { return replyArrived_; }
  // The document read from the reply, until the parse of it is over; raises the download's or
  // the parser's error.
  const xml::Document& Document();

  // While one lives, the parse of the request's document is running on this thread: Current()
  // answers with the request, and the end of the parse ends the looking ahead and lets the
  // thread free the document.
  class TParsing {
   public:
    explicit TParsing(TFeedRequest& request);
    ~TParsing();
    TParsing(const TParsing&) = delete;
    TParsing& operator=(const TParsing&) = delete;

   private:
    TFeedRequest& request_;
    TFeedRequest* previous_;
  };
  static TFeedRequest* Current();

  // The parse's own thread only (the one that takes the document), from here on.
  // The texts of the deal at that place, waited for; nothing once the parse is over.
  std::optional<TDealTexts> TakeTexts(size_t deal) override;
  // The finding for the picture of the deal whose texts were taken last, when url is that deal's
  // picture URL and the parse has not fetched that picture itself; nothing otherwise (the caller
  // looks itself).
  std::optional<TPictureHead> TakeHead(const rtl::Text& url);
  // The parse fetches this picture itself, which may write its cached file while the thread
  // looks at it: no finding about it holds from now on.
  void Fetching(const rtl::Text& url);

 private:
  void Run(const rtl::Text& url);
  void Wait(const std::function<bool()>& whileWaiting = {});
  void Stop();

  TPictureHeadCheck check_;
  TFirstPictures firstPictures_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<bool> replyArrived_{false};
  std::atomic<bool> read_{false};     // the request and the reading are over
  std::atomic<bool> stopped_{false};  // the parse is over (or the request is going)
  std::unique_ptr<http::HttpClient> client_;
  xml::Document document_;
  std::exception_ptr error_;
  // Each deal's texts and the finding about its picture, the deals done so far, and the deal whose
  // texts the parse took last.
  struct TDeal {
    TDealTexts texts;
    std::optional<rtl::Text> picture;  // its picture URL, when that reads
    TPictureHead head;
  };
  // deals_ is sized before read_ is set; the thread fills each deal before it counts it done, and
  // leaves it to the parse from then on.
  std::vector<TDeal> deals_;
  std::atomic<size_t> done_{0};
  std::atomic<bool> over_{false};  // no more deals come
  // How many deals the parse waits for; kNoneWanted while it does not wait.
  static constexpr size_t kNoneWanted = static_cast<size_t>(-1);
  std::atomic<size_t> wanted_{kNoneWanted};
  // The parse's own: one past the deal whose texts it took last (0 before the first), and the
  // pictures it fetched itself.
  size_t taken_ = 0;
  std::unordered_set<rtl::Text> fetched_;
  std::thread thread_;
};

}  // namespace feed
