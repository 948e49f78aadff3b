// The feed asked for and read on a thread of its own: what the window takes from it.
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
#include "tests/support/TempDir.h"
#include "zelnar2/feed/KeptFeed.h"

namespace {

using testsupport::ScriptedServer;

std::string Feed(const std::vector<std::string>& pictures) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<items>\r\n";
  for (const std::string& p : pictures) xml += "<item><imagefile>" + p + "</imagefile></item>\r\n";
  return xml + "</items>\r\n";
}

class FeedRequest : public ::testing::Test {
 protected:
  // Straight to the server: no proxy from the environment.
  void SetUp() override { unsetenv("http_proxy"); }
  ScriptedServer server_;
};

TEST_F(FeedRequest, TheWindowTakesTheClientAndTheDealsAsIfItHadAsked) {
  // The third deal's picture text does not read: its error waits for the parse.
  server_.AnswerEveryConnection(
      ScriptedServer::Reply("200 OK", Feed({"a", "missing", "<x/>", "a"})));
  feed::TFeedRequest request(server_.Url("/software/zelnar2_items.php"));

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
  EXPECT_EQ(deals.deals[2].failed, feed::TDealTexts::kImagefile);
  EXPECT_THROW(std::rethrow_exception(deals.deals[2].error), xml::EXmlError);
}

// The proxy is the one the environment named when the request was made, whatever the environment
// says once the request's thread runs.
// (The proxy is a scripted one that answers for the vendor: a proxy program would be started by a
// fork, which the thread sanitizer's run of these tests does not allow once threads run.)
TEST_F(FeedRequest, GoesThroughTheProxyNamedWhenItWasMade) {
  server_.AnswerEveryConnection(ScriptedServer::Reply("200 OK", Feed({"a"})));
  setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(server_.port()) + "/").c_str(), 1);
  feed::TFeedRequest request("http://vendor.test/software/zelnar2_items.php");
  unsetenv("http_proxy");
  EXPECT_EQ(request.Deals().deals.size(), 1u);
  ASSERT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(server_.Request(0).rfind(
                "GET http://vendor.test:80/software/zelnar2_items.php HTTP/1.1\r\n", 0),
            0u);
}

// A request whose server never answers, or never even accepts, is given up at once when it is
// destroyed (the window closed, say), not when its bounds of a minute and more run out.
TEST_F(FeedRequest, DestroyingARequestWhoseServerNeverAnswersReturnsAtOnce) {
  testsupport::StalledListener stalled;
  server_.AddConnection().ReadRequest().StaySilent();
  for (const std::string& url :
       {server_.Url("/feed"), "http://127.0.0.1:" + std::to_string(stalled.port()) + "/feed"}) {
    SCOPED_TRACE(url);
    auto request = std::make_unique<feed::TFeedRequest>(url);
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
    feed::TFeedRequest request(server.Url("/feed"));
    // The client passes on whatever its request met.
    EXPECT_TRUE(request.TakeClient()) << c.what;
    if (c.http) {
      EXPECT_THROW(request.Deals(), http::HttpError) << c.what;
    } else {
      EXPECT_THROW(request.Deals(), xml::EXmlError) << c.what;
    }
    EXPECT_THROW(request.Deals(), std::exception) << c.what << ": again";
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
      EXPECT_EQ(request.Deals().deals.size(), 2u);
      const std::lock_guard<std::mutex> lock(mutex);
      EXPECT_TRUE(releases.empty()) << "memory handed back while the deals are in use";
    }
  }
  os::SetReleaseObserverForTesting({});
  ASSERT_EQ(releases.size(), 1u);
  EXPECT_NE(releases[0], std::this_thread::get_id());
}

}  // namespace

namespace {

// A request that fails reads the kept feed in its place, on its own thread; one that arrives
// reads nothing kept.
TEST_F(FeedRequest, AFailedRequestReadsTheKeptFeedInItsPlace) {
  testsupport::TempDir dir;
  ASSERT_TRUE(feed::KeepFeed(dir.path(), Feed({"a", "b"})));
  server_.AnswerEveryConnection(ScriptedServer::Reply("500 Internal Server Error", "down"));
  feed::TFeedRequest failed(server_.Url("/software/zelnar2_items.php"),
                            http::Limits::Deadline::max(), dir.path());
  EXPECT_THROW(failed.Deals(), http::HttpError);
  ASSERT_TRUE(failed.Kept());
  EXPECT_EQ(failed.Kept()->deals.deals.size(), 2u);
  EXPECT_EQ(failed.Kept()->deals.deals[1].texts[feed::TDealTexts::kImagefile], "b");

  ScriptedServer up;
  up.AnswerEveryConnection(ScriptedServer::Reply("200 OK", Feed({"c"})));
  feed::TFeedRequest arrived(up.Url("/software/zelnar2_items.php"), http::Limits::Deadline::max(),
                             dir.path());
  EXPECT_EQ(arrived.Deals().deals.size(), 1u);
  EXPECT_FALSE(arrived.Kept());
}

}  // namespace
