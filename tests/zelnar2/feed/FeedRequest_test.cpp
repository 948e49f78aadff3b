// The feed asked for on a thread of its own: what the window takes from it, and the looks at the
// cached pictures that it makes ahead of the parse.
#include "zelnar2/feed/FeedRequest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/Heap.h"
#include "tests/support/ScriptedServer.h"

namespace {

using testsupport::ScriptedServer;
using TKind = feed::TPictureHead::TKind;

std::string Feed(const std::vector<std::string>& pictures) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<items>\r\n";
  for (const std::string& p : pictures) xml += "<item><imagefile>" + p + "</imagefile></item>\r\n";
  return xml + "</items>\r\n";
}

// Finds a picture for every URL but "missing", records what it was asked, in order.
struct RecordingCheck {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> asked;
  feed::TPictureHeadCheck Check() {
    return [this](const rtl::Text& url) {
      std::lock_guard<std::mutex> lock(mutex);
      asked.push_back(url);
      changed.notify_all();
      if (url == "missing") return feed::TPictureHead{};
      return feed::TPictureHead{TKind::Jpeg, "cache/" + url};
    };
  }
  // Until the thread has looked at n pictures.
  void WaitForLooks(size_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return asked.size() >= n; }));
  }
};

class FeedRequest : public ::testing::Test {
 protected:
  // Straight to the server: no proxy from the environment.
  void SetUp() override { unsetenv("http_proxy"); }
  ScriptedServer server_;
};

TEST_F(FeedRequest, FindingsComeInFeedOrderWhileTheParseRuns) {
  // The third deal's picture text does not read: the parse stops there, nothing was looked at.
  const std::string feed = Feed({"a", "missing", "<x/>", "a"});
  server_.AnswerEveryConnection(ScriptedServer::Reply("200 OK", feed));
  RecordingCheck check;
  feed::TFeedRequest request(server_.Url("/software/zelnar2_items.php"), check.Check());
  check.WaitForLooks(3);  // every deal read ahead

  std::unique_ptr<http::HttpClient> client = request.TakeClient();
  ASSERT_TRUE(client);
  EXPECT_FALSE(client->Busy());
  ASSERT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(server_.Request(0).rfind("GET /software/zelnar2_items.php HTTP/1.1\r\n", 0), 0u);
  const feed::TFeedDeals& deals = request.Deals();
  EXPECT_TRUE(deals.hasRoot);
  ASSERT_EQ(deals.deals.size(), 4u);
  EXPECT_EQ(deals.deals[0].failed, feed::TDealTexts::kFields);
  EXPECT_EQ(deals.deals[0].texts[feed::TDealTexts::kImagefile], "a");
  // The third deal's picture text does not read: its error waits for the parse.
  EXPECT_EQ(deals.deals[2].failed, feed::TDealTexts::kImagefile);
  EXPECT_THROW(std::rethrow_exception(deals.deals[2].error), xml::EXmlError);

  {
    const feed::TFeedRequest::TParsing parsing(request);
    // A finding goes with the deal the parse reached last, and only with its own URL.
    EXPECT_FALSE(request.TakeHead("a"));
    request.Reach(0);
    EXPECT_FALSE(request.TakeHead("missing"));
    const auto found = request.TakeHead("a");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->kind, TKind::Jpeg);
    EXPECT_EQ(found->path, "cache/a");
    EXPECT_FALSE(request.TakeHead("a"));  // once

    request.Reach(1);
    const auto notFound = request.TakeHead("missing");
    ASSERT_TRUE(notFound);
    EXPECT_EQ(notFound->kind, TKind::Unknown);

    // Nothing was looked at for the third deal.
    request.Reach(2);
    EXPECT_FALSE(request.TakeHead("<x/>"));
    request.Reach(4);  // no such deal
    EXPECT_FALSE(request.TakeHead("a"));
  }
  request.Reach(3);  // the parse is over
  EXPECT_FALSE(request.TakeHead("a"));
  std::lock_guard<std::mutex> lock(check.mutex);
  EXPECT_EQ(check.asked, (std::vector<std::string>{"a", "missing", "a"}));
}

// A deal the thread has not begun when the parse comes to it is the parse's to read: the thread
// passes it by, and never reads a deal twice.
TEST_F(FeedRequest, TheParseReadsADealTheThreadHasNotBegun) {
  server_.AnswerEveryConnection(ScriptedServer::Reply("200 OK", Feed({"p0", "p1", "p2"})));
  std::mutex mutex;
  std::condition_variable changed;
  bool release = false;
  std::vector<std::string> asked;
  // The thread holds in its look at the first deal's picture until the test lets it go.
  feed::TFeedRequest request(server_.Url("/feed"), [&](const rtl::Text& url) {
    std::unique_lock<std::mutex> lock(mutex);
    asked.push_back(url);
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
    return feed::TPictureHead{TKind::Jpeg, "cache/" + url};
  });
  ASSERT_TRUE(request.TakeClient());
  const feed::TFeedRequest::TParsing parsing(request);
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return !asked.empty(); }));
  }
  request.Reach(1);  // not begun: the parse looks itself
  EXPECT_FALSE(request.TakeHead("p1"));
  {
    std::unique_lock<std::mutex> lock(mutex);
    release = true;
    changed.notify_all();
    // On to the third deal, passing the second by.
    ASSERT_TRUE(
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return asked.size() == 2; }));
  }
  for (size_t deal : {size_t{0}, size_t{2}}) {
    request.Reach(deal);  // being looked at or looked at: it waits for it
    ASSERT_TRUE(request.TakeHead("p" + std::to_string(deal))) << deal;
  }
  request.Reach(1);  // the parse's already
  EXPECT_FALSE(request.TakeHead("p1"));
  const std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(asked, (std::vector<std::string>{"p0", "p2"}));
}

// The parse and the thread take turns being ahead: every deal still comes whole and in its place,
// whether the parse finds it read, waits for it or reads it itself, and no deal is read twice.
TEST_F(FeedRequest, EveryDealArrivesWhoeverIsAhead) {
  constexpr int kDeals = 300;
  std::vector<std::string> pictures;
  for (int i = 0; i < kDeals; ++i) pictures.push_back("p" + std::to_string(i));
  server_.AnswerEveryConnection(ScriptedServer::Reply("200 OK", Feed(pictures)));
  // The thread dawdles now and then, so that the parse catches up and waits.
  std::mutex mutex;
  std::vector<std::string> looked;
  feed::TFeedRequest request(server_.Url("/feed"), [&](const rtl::Text& url) {
    if (std::stoi(url.substr(1)) % 37 == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const std::lock_guard<std::mutex> lock(mutex);
    looked.push_back(url);
    return feed::TPictureHead{TKind::Jpeg, "cache/" + url};
  });
  ASSERT_TRUE(request.TakeClient());
  EXPECT_EQ(request.Deals().deals.size(), static_cast<size_t>(kDeals));
  std::vector<std::string> taken;  // the deals that came from the thread
  {
    const feed::TFeedRequest::TParsing parsing(request);
    for (int i = 0; i < kDeals; ++i) {
      // And the parse dawdles too, so that the thread gets ahead.
      if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const std::string& picture = pictures[static_cast<size_t>(i)];
      request.Reach(static_cast<size_t>(i));
      const auto head = request.TakeHead(picture);
      if (!head) continue;
      taken.push_back(picture);
      EXPECT_EQ(head->path, "cache/" + picture);
      EXPECT_FALSE(request.TakeHead(picture)) << i;  // once
    }
  }
  // Every picture looked at ahead (by the thread, or by the parse while it waited for the thread)
  // reached the parse, once; none other was looked at ahead. Looking ahead on two threads, the
  // looks may come in any order.
  const std::lock_guard<std::mutex> lock(mutex);
  std::sort(looked.begin(), looked.end());
  std::sort(taken.begin(), taken.end());
  EXPECT_EQ(looked, taken);
}

TEST_F(FeedRequest, APictureTheParseFetchesItselfIsLookedAtAgain) {
  // The first and third deals share a picture that is not cached yet: the parse downloads it for
  // the first, and whatever the thread saw of it meanwhile must not count for the third.
  server_.AnswerEveryConnection(ScriptedServer::Reply("200 OK", Feed({"p", "b", "p"})));
  RecordingCheck check;
  feed::TFeedRequest request(server_.Url("/feed"), check.Check());
  check.WaitForLooks(3);
  ASSERT_TRUE(request.TakeClient());
  const feed::TFeedRequest::TParsing parsing(request);
  request.Reach(0);
  request.Fetching("p");
  EXPECT_FALSE(request.TakeHead("p"));
  request.Reach(1);
  EXPECT_TRUE(request.TakeHead("b"));
  request.Reach(2);
  EXPECT_FALSE(request.TakeHead("p"));
}

// A request whose server never answers, or never even accepts, is given up at once when it is
// destroyed (the window closed, say), not when its bounds of a minute and more run out.
TEST_F(FeedRequest, DestroyingARequestWhoseServerNeverAnswersReturnsAtOnce) {
  testsupport::StalledListener stalled;
  server_.AddConnection().ReadRequest().StaySilent();
  for (const std::string& url :
       {server_.Url("/feed"), "http://127.0.0.1:" + std::to_string(stalled.port()) + "/feed"}) {
    SCOPED_TRACE(url);
    RecordingCheck check;
    auto request = std::make_unique<feed::TFeedRequest>(url, check.Check());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // in flight by now
    const auto start = std::chrono::steady_clock::now();
    request.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  }
}

TEST_F(FeedRequest, ErrorsReachTheWindowWhenItTakesTheDeals) {
  struct Case {
    const char* what;
    std::string reply;
    bool http;  // else the parser's error
  };
  const std::vector<Case> cases{
      {"status", ScriptedServer::Reply("404 Not Found", "gone"), true},
      {"not XML", ScriptedServer::Reply("200 OK", "<items><item>"), false},
      {"bytes that are not GBK",
       ScriptedServer::Reply("200 OK", "<?xml version=\"1.0\" encoding=\"GBK\"?><a>\x81\x20</a>"),
       false},
  };
  for (const Case& c : cases) {
    ScriptedServer server;
    server.AnswerEveryConnection(c.reply);
    RecordingCheck check;
    feed::TFeedRequest request(server.Url("/feed"), check.Check());
    // The client passes on whatever its request met.
    EXPECT_TRUE(request.TakeClient()) << c.what;
    if (c.http) {
      EXPECT_THROW(request.Deals(), http::HttpError) << c.what;
    } else {
      EXPECT_THROW(request.Deals(), xml::EXmlError) << c.what;
    }
    EXPECT_THROW(request.Deals(), std::exception) << c.what << ": again";
    const feed::TFeedRequest::TParsing parsing(request);
    request.Reach(0);
    EXPECT_FALSE(request.TakeHead("a")) << c.what;
    std::lock_guard<std::mutex> lock(check.mutex);
    EXPECT_TRUE(check.asked.empty()) << c.what;
  }
}

// Whether a start has deals coming is known as soon as the reply is in: an empty or failed reply
// brings none.
class CountingPump : public http::IPump {
 public:
  void Pump() override { ++count; }
  std::atomic<int> count{0};
};

TEST_F(FeedRequest, WaitingForItKeepsTheCallersEventsFlowing) {
  CountingPump pump;
  // The reply comes once the waiting thread has handed over its events a few times; the request's
  // own thread never pumps.
  server_.AddConnection()
      .ReadRequest()
      .WaitUntil([&] { return pump.count >= 3; })
      .Send(ScriptedServer::Reply("200 OK", Feed({"a"})));
  http::AntiFreeze antiFreeze(pump);
  feed::TFeedRequest request(server_.Url("/feed"));
  ASSERT_TRUE(request.TakeClient());
  EXPECT_GE(pump.count, 3);
  EXPECT_TRUE(request.Deals().hasRoot);
  // Without a picture check nothing is looked at ahead.
  const feed::TFeedRequest::TParsing parsing(request);
  request.Reach(0);
  EXPECT_FALSE(request.TakeHead("a"));
}

// The deals' memory goes back to the system where the deals are freed, on the request's own
// thread once the parse is over: not from the parse's thread while the other one may still be
// freeing them.
TEST_F(FeedRequest, FreedMemoryIsHandedBackByTheThreadThatFreedTheDeals) {
  server_.AnswerEveryConnection(ScriptedServer::Reply("200 OK", Feed({"a", "b"})));
  std::mutex mutex;
  std::vector<std::thread::id> releases;
  os::SetReleaseObserverForTesting([&] {
    const std::lock_guard<std::mutex> lock(mutex);
    releases.push_back(std::this_thread::get_id());
  });
  {
    feed::TFeedRequest request(server_.Url("/feed"));
    ASSERT_TRUE(request.TakeClient());
    {
      const feed::TFeedRequest::TParsing parsing(request);
      request.Reach(0);
      const std::lock_guard<std::mutex> lock(mutex);
      EXPECT_TRUE(releases.empty()) << "memory handed back while the deals are in use";
    }
  }
  os::SetReleaseObserverForTesting({});
  ASSERT_EQ(releases.size(), 1u);
  EXPECT_NE(releases[0], std::this_thread::get_id());
}

}  // namespace
