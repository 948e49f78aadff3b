// The demo vendor site's feed must read in full with this machine's regional settings: every deal
// becomes a tile, some of them sold out, each stop time ahead of now.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <map>

#include "platform/rtl/DateTime.h"
#include "tests/support/TempDir.h"
#include "zelnar2/feed/ParseItems.h"

namespace {

// Stands in for a tile on screen and keeps just the values that the test looks at. The setters
// with empty bodies exist because the interface calls for them.
struct Tile : feed::IDealTile {
  std::string title, imagefile, numIid;
  double price = 0, sprice = 0;
  int sales = 0, stock = 0;
  rtl::TDateTime stop = 0;
  void SetNick(const rtl::Text&) override {}
  void SetShort_Title(const rtl::Text& v) override { title = v; }
  void SetFull_Title(const rtl::Text&) override {}
  void SetPrice(double v) override { price = v; }
  void SetSPrice(double v) override { sprice = v; }
  void SetNum_iid(const rtl::Text& v) override { numIid = v; }
  void SetItemUrl(const rtl::Text&) override {}
  void SetSales_Num(int v) override { sales = v; }
  void SetStock(int v) override { stock = v; }
  void SetImagefile(const rtl::Text& v, const feed::TParseChannel&) override { imagefile = v; }
  void SetStop_time(rtl::TDateTime v) override { stop = v; }
};

struct Grid : feed::IDealGrid {
  // Each tile is allocated on its own, so the reference handed out by CreateTile stays valid when
  // the vector grows and moves its pointers.
  std::vector<std::unique_ptr<Tile>> tiles;
  // Counted apart from the creations, so a tile that was made but never shown is noticed.
  int shown = 0;
  feed::IDealTile& CreateTile(int, int) override {
    tiles.push_back(std::make_unique<Tile>());
    return *tiles.back();
  }
  void ShowTile(feed::IDealTile&) override { ++shown; }
};

TEST(DemoSiteFeed, EveryDealReadsWithTheUsersSettings) {
  const QString generator =
      qEnvironmentVariable("ZELNAR_BINARY_DIR") + "/tools/demosite/zelnar_demosite";
  if (!QFileInfo(generator).isExecutable()) GTEST_SKIP() << "the demo site generator is not built";
  testsupport::TempDir site;
  QProcess run;
  run.start(generator, {QString::fromStdString(site.path() + "www"), "--base", "http://h:1"});
  ASSERT_TRUE(run.waitForFinished(120000));
  ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();

  const QByteArray body = testsupport::ReadAll(site.path() + "www/software/zelnar2_items.php");
  ASSERT_TRUE(body.startsWith("<?xml version=\"1.0\" encoding=\"GBK\"?>"));
  Grid grid;
  rtl::TextList urls;
  // The length is passed along with the pointer, so the text does not depend on a terminator.
  feed::ParseItems(rtl::Text(body.constData(), static_cast<size_t>(body.size())), grid, urls);

  ASSERT_EQ(grid.tiles.size(), 40u);
  EXPECT_EQ(grid.shown, 40);
  const rtl::TDateTime now = rtl::Now();
  int soldOut = 0;
  for (const auto& t : grid.tiles) {
    SCOPED_TRACE(t->imagefile);
    // The comparison adds 1 when it holds. A deal with 50 sold out of 50 counts as sold out, one
    // with 49 does not.
    soldOut += t->sales >= t->stock;
    EXPECT_GT(t->sprice, t->price);
    // TDateTime counts in days, so 1.0 / 24 is an hour and the 7 below is a week.
    EXPECT_GT(t->stop, now + 1.0 / 24);  // at least an hour ahead
    EXPECT_LT(t->stop, now + 7);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. The prefix comes from the --base value given to the generator.
    EXPECT_EQ(t->imagefile.rfind("http://h:1/pic/", 0), 0u);
    // Both picture sizes and the sold count are there for the client to fetch.
    const std::string pic = t->imagefile.substr(std::string("http://h:1/").size());
    EXPECT_TRUE(testsupport::Exists(site.path() + "www/" + pic + "_250x250.jpg"));
    EXPECT_TRUE(testsupport::Exists(site.path() + "www/" + pic + "_310x310.jpg"));
    EXPECT_FALSE(testsupport::ReadAll(site.path() + "www/sold/" + t->numIid + ".txt").isEmpty());
  }
  // With 40 deals, both kinds must be present: some sold out, but at most a quarter.
  EXPECT_GE(soldOut, 3);
  EXPECT_LE(soldOut, 10);
  EXPECT_EQ(testsupport::ReadAll(site.path() + "www/software/zelnar_version.php"), "3.0.0.0");
}

}  // namespace
