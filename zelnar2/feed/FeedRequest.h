#pragma once

#include <QString>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/http/HttpClient.h"
#include "platform/rtl/Text.h"
#include "platform/xml/Document.h"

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

// The deal feed asked for and read on a thread of its own, started as early as the program can,
// so that the download and the reading of a long feed overlap the building of the first windows.
// The window that shows the feed then takes the client and the document as if it had asked
// itself: the same request through the same proxy with the same cap, the client keeping its
// cookies for the requests it makes later.
//
// With a picture check, the thread then looks at the cached tile picture of every deal, in feed
// order, while the window fills its grid: the parse takes each deal's finding instead of looking
// itself (the findings are the same: nothing writes a cached file that is already there during
// the parse).
class TFeedRequest {
 public:
  // Starts asking at once.
  explicit TFeedRequest(rtl::Text url, TPictureHeadCheck check = {});
  // Ends the looking ahead and waits for the thread.
  ~TFeedRequest();
  TFeedRequest(const TFeedRequest&) = delete;
  TFeedRequest& operator=(const TFeedRequest&) = delete;

  // Both wait for the request and the reading, meanwhile handing the calling thread's events to
  // its anti-freeze as a blocking request would.
  // The client that asked, idle and disconnected; once.
  std::unique_ptr<http::HttpClient> TakeClient();
  // The document read from the reply; raises the download's or the parser's error.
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

  // The finding for the next deal's picture, waited for, when url is that deal's picture URL;
  // nothing otherwise (the caller looks itself).
  std::optional<TPictureHead> TakeHead(const rtl::Text& url);

 private:
  void Run(const rtl::Text& url);
  void Wait();
  void Stop();

  TPictureHeadCheck check_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool read_ = false;     // the request and the reading are over
  bool stopped_ = false;  // the parse is over (or the request is going)
  std::unique_ptr<http::HttpClient> client_;
  xml::Document document_;
  std::exception_ptr error_;
  // The deals' picture URLs (none for a deal whose URL does not read), the findings made so far
  // and the next deal the parse asks about.
  std::vector<std::optional<rtl::Text>> urls_;
  std::vector<TPictureHead> heads_;
  size_t found_ = 0;
  bool looked_ = false;  // no more findings come
  size_t next_ = 0;
  std::thread thread_;
};

}  // namespace feed
