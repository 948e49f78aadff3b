// The pictures fetched while the main window is created take a bounded time whatever the number
// of deals: a picture server that accepts and never answers costs one time-out, not one per deal.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/os/ProgramFolder.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatNumber.h"
#include "platform/rtl/LocaleConvert.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempDir.h"
#include "zelnar2/feed/ParseItems.h"
#include "zelnar2/feed/PictureCache.h"

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::ScriptedServer;

// A tile whose picture step goes through the cache, as the real tile's does.
struct CachingTile : feed::IDealTile {
  bool shown = false;
  rtl::Text picture;
  void SetNick(const rtl::Text&) override {}
  void SetShort_Title(const rtl::Text&) override {}
  void SetFull_Title(const rtl::Text&) override {}
  void SetPrice(double) override {}
  void SetSPrice(double) override {}
  void SetNum_iid(const rtl::Text&) override {}
  void SetItemUrl(const rtl::Text&) override {}
  void SetSales_Num(int) override {}
  void SetStock(int) override {}
  void SetImagefile(const rtl::Text& v, const feed::TParseChannel& channel) override {
    picture = feed::FetchCachedPicture(v, feed::kTileSuffix, channel.pictures);
  }
  void SetStop_time(rtl::TDateTime) override {}
};

struct Grid : feed::IDealGrid {
  std::vector<std::unique_ptr<CachingTile>> tiles;
  feed::IDealTile& CreateTile(int, int) override {
    tiles.push_back(std::make_unique<CachingTile>());
    return *tiles.back();
  }
  void ShowTile(feed::IDealTile& tile) override { static_cast<CachingTile&>(tile).shown = true; }
};

// A feed of n deals whose pictures all live at pictureBase + "/<i>.jpg", numbers and dates
// written the way the user's regional settings read them.
rtl::Text Feed(int n, const std::string& pictureBase) {
  const std::string stop = rtl::FromGbk(rtl::DateTimeToStr(46000.5)).toStdString();
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><items>";
  for (int i = 0; i < n; ++i) {
    xml += "<item><price>" + rtl::FormatFixed(29.9, 2) + "</price><sprice>" +
           rtl::FormatFixed(59.8, 2) + "</sprice><sales_num>1</sales_num><stock>5</stock>" +
           "<imagefile>" + pictureBase + "/" + std::to_string(i) + ".jpg</imagefile>" +
           "<stop_time>" + stop + "</stop_time></item>";
  }
  return xml + "</items>";
}

class StartPictureBudgetTest : public ::testing::Test {
 protected:
  void SetUp() override { os::SetProgramFolderForTesting(program.path()); }
  void TearDown() override { os::SetProgramFolderForTesting(""); }
  testsupport::TempDir program;
};

TEST_F(StartPictureBudgetTest, SilentPictureServerCostsOneTimeOutForAllDeals) {
  ScriptedServer pictures;
  pictures.OtherConnections().ReadRequest().StaySilent();
  http::Limits limits = common::DownloadLimits();
  limits.replyHeadTimeoutMs = 1000;  // stands for the minute of the real bound
  const Clock::time_point start = Clock::now();
  Grid grid;
  rtl::TextList urls;
  {
    feed::StartPictureBudget budget(60000, limits);
    feed::ParseItems(Feed(200, pictures.Url("/pic")), grid, urls, {&budget});
    EXPECT_TRUE(budget.timedOut());
  }
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 30);
  ASSERT_EQ(grid.tiles.size(), 200u);
  for (const auto& tile : grid.tiles) {
    EXPECT_TRUE(tile->shown);
    EXPECT_EQ(tile->picture, "");
  }
  EXPECT_EQ(pictures.Accepted(), 1u) << "only the first picture was asked for";
  EXPECT_EQ(urls.size(), 200u);
}

TEST_F(StartPictureBudgetTest, SharedDeadlineEndsASlowDownloadAndTheRestFailAtOnce) {
  // Every picture's head comes at once and its body never: the idle bound (a minute) would let
  // each deal wait; the start's shared deadline ends them all.
  ScriptedServer pictures;
  pictures.OtherConnections()
      .ReadRequest()
      .Send("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\nabc")
      .StaySilent();
  const Clock::time_point start = Clock::now();
  Grid grid;
  rtl::TextList urls;
  {
    feed::StartPictureBudget budget(5000, common::DownloadLimits());
    feed::ParseItems(Feed(50, pictures.Url("/pic")), grid, urls, {&budget});
    EXPECT_TRUE(budget.timedOut());
  }
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 30);
  EXPECT_EQ(pictures.Accepted(), 1u);
  ASSERT_EQ(grid.tiles.size(), 50u);
  EXPECT_TRUE(grid.tiles.back()->shown);
  // No partial file is left for the cache to take.
  EXPECT_FALSE(
      testsupport::Exists(feed::CachedPicturePath(pictures.Url("/pic/0.jpg"), feed::kTileSuffix)));
}

// Once the deadline has passed no picture is asked for, however the requests before it failed: a
// picture server whose name never resolves fails each deal after a lookup of its own, as "not
// found" rather than as a time-out, and only the budget ends that.
TEST_F(StartPictureBudgetTest, NothingIsAskedOnceTheDeadlineHasPassed) {
  ScriptedServer pictures;
  pictures.OtherConnections().ReadRequest().Close();
  Grid grid;
  rtl::TextList urls;
  feed::StartPictureBudget budget(0, common::DownloadLimits());
  feed::ParseItems(Feed(20, pictures.Url("/pic")), grid, urls, {&budget});
  ASSERT_EQ(grid.tiles.size(), 20u);
  for (const auto& tile : grid.tiles) {
    EXPECT_TRUE(tile->shown);
    EXPECT_EQ(tile->picture, "");
  }
  // A connection asked for would have been taken by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(pictures.Accepted(), 0u);
}

}  // namespace
