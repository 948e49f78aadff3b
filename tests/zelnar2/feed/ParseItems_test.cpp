#include "zelnar2/feed/ParseItems.h"

#include <gtest/gtest.h>

#include <QStringEncoder>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <tuple>

#include "platform/rtl/FormatNumber.h"
#include "platform/rtl/LocaleConvert.h"
#include "platform/xml/Document.h"
#include "zelnar2/feed/GridGeometry.h"

namespace {

// A tile that records every setter call in order. SetSPrice fails on 0 like the real tile, whose
// discount divides by it; SetImagefile fails for one chosen URL like a picture that is no JPEG.
struct FakeTile : feed::IDealTile {
  int left = 0, top = 0;
  bool shown = false;
  std::vector<std::string> calls;
  std::string nick, shortTitle, fullTitle, numIid, itemUrl, imagefile;
  double price = 0, sprice = 0;
  int sales = 0, stock = 0;
  rtl::TDateTime stop = 0;
  std::string failingImage = "\x01";

  void SetNick(const rtl::Text& v) override { calls.push_back("Nick"), nick = v; }
  void SetShort_Title(const rtl::Text& v) override {
    calls.push_back("Short_Title"), shortTitle = v;
  }
  void SetFull_Title(const rtl::Text& v) override { calls.push_back("Full_Title"), fullTitle = v; }
  void SetPrice(double v) override { calls.push_back("Price"), price = v; }
  void SetSPrice(double v) override {
    calls.push_back("SPrice");
    sprice = v;
    if (v == 0) throw std::domain_error("Floating point division by zero");
  }
  void SetNum_iid(const rtl::Text& v) override { calls.push_back("Num_iid"), numIid = v; }
  void SetItemUrl(const rtl::Text& v) override { calls.push_back("ItemUrl"), itemUrl = v; }
  void SetSales_Num(int v) override { calls.push_back("Sales_Num"), sales = v; }
  void SetStock(int v) override { calls.push_back("Stock"), stock = v; }
  void SetImagefile(const rtl::Text& v, const feed::TParseChannel&) override {
    calls.push_back("Imagefile");
    imagefile = v;
    if (v == failingImage) throw std::runtime_error("not a JPEG");
  }
  void SetStop_time(rtl::TDateTime v) override { calls.push_back("Stop_time"), stop = v; }
};

struct FakeGrid : feed::IDealGrid {
  std::vector<std::unique_ptr<FakeTile>> tiles;
  std::string failingImage = "\x01";

  feed::IDealTile& CreateTile(int left, int top) override {
    tiles.push_back(std::make_unique<FakeTile>());
    tiles.back()->left = left;
    tiles.back()->top = top;
    tiles.back()->failingImage = failingImage;
    return *tiles.back();
  }
  void ShowTile(feed::IDealTile& tile) override {
    auto& t = static_cast<FakeTile&>(tile);
    EXPECT_FALSE(t.shown) << "a tile is shown once";
    EXPECT_EQ(ended, 0) << "no tile after the end";
    t.shown = true;
  }
  int ended = 0;
  bool endFails = false;  // no room for the failed deal's tile, say
  void DealsEnded() override {
    ++ended;
    if (endFails) throw std::runtime_error("the end failed");
  }
  int Shown() const {
    int n = 0;
    for (const auto& t : tiles) n += t->shown;
    return n;
  }
};

// Numbers and dates as the user's regional settings write them, so that the fixtures read on any
// machine whatever its locale.
std::string Num(double v) { return rtl::FormatFixed(v, 2); }
const rtl::TDateTime kStop = 46000.5;  // noon of a day in 2025
std::string Stop() { return rtl::FromGbk(rtl::DateTimeToStr(kStop)).toStdString(); }

// One deal element in UTF-8. `raw` replaces a field's inner XML; `extra` is appended inside.
std::string Deal(const std::string& n, const std::map<std::string, std::string>& raw = {},
                 const std::string& extra = {}, const std::string& tag = "item") {
  const std::vector<std::pair<std::string, std::string>> fields = {
      {"nick", "seller" + n},
      {"short_title", "短标题" + n},
      {"full_title", "完整标题" + n},
      {"price", Num(29.9)},
      {"sprice", Num(59.8)},
      {"num_iid", "100" + n},
      {"itemurl", "http://item/" + n},
      {"sales_num", "99"},
      {"stock", "100"},
      {"imagefile", "http://pic/" + n + ".jpg"},
      {"stop_time", Stop()}};
  std::string xml = "<" + tag + ">";
  for (const auto& [name, value] : fields) {
    const auto it = raw.find(name);
    xml += "<" + name + ">" + (it == raw.end() ? value : it->second) + "</" + name + ">";
  }
  return xml + extra + "</" + tag + ">";
}

QByteArray Encode(const std::string& utf8, const char* encoding) {
  QStringEncoder enc(encoding);
  return enc.encode(QString::fromStdString(utf8));
}

rtl::Text Bytes(const QByteArray& b) {
  return rtl::Text(b.constData(), static_cast<size_t>(b.size()));
}

struct Parse {
  FakeGrid grid;
  rtl::TextList urls;
  bool raised = false;
  std::string error;
  explicit Parse(const rtl::Text& body, const std::string& failingImage = "\x01",
                 bool endFails = false) {
    grid.failingImage = failingImage;
    grid.endFails = endFails;
    try {
      feed::ParseItems(body, grid, urls);
    } catch (const std::exception& e) {
      raised = true;
      error = e.what();
    }
  }
};

struct DocCase {
  const char* name;
  rtl::Text body;
  size_t created;
  int shown;
  bool raises;
  const char* fullTitle0 = nullptr;  // UTF-8; compared with the first tile's GBK text
  const char* nick0 = nullptr;
};

std::vector<DocCase> DocCases() {
  const std::string two = Deal("1") + Deal("2");
  rtl::Text gbkBad = Bytes(
      Encode("<?xml version=\"1.0\" encoding=\"GBK\"?><items>" + Deal("1") + "</items>", "GBK"));
  gbkBad.insert(gbkBad.find("seller1") + 6, "\x81\x20");  // a lead byte without its trail byte
  std::string utf16 = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><items>" + two + "</items>";
  QByteArray u16 = QByteArray("\xFF\xFE", 2) + Encode(utf16, "UTF-16LE");
  return {
      {"gbk declared",
       Bytes(
           Encode("<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<items>\r\n  " + two + "\n</items>",
                  "GBK")),
       2, 2, false, "完整标题1"},
      {"gb2312 declared",
       Bytes(Encode("<?xml version=\"1.0\" encoding=\"gb2312\"?><items>" + two + "</items>",
                    "GB2312")),
       2, 2, false, "完整标题1"},
      {"utf-8 without declaration or bom", "<items>" + two + "</items>", 2, 2, false, "完整标题1"},
      {"utf-8 with bom", "\xEF\xBB\xBF<?xml version=\"1.0\"?><items>" + two + "</items>", 2, 2,
       false, "完整标题1"},
      {"utf-16 ends at its first zero byte", Bytes(u16), 0, 0, true},
      {"bytes that do not decode as declared", gbkBad, 0, 0, true},
      {"malformed", "<items>" + Deal("1"), 0, 0, true},
      {"cut at the first zero byte", "<items>" + two + "</items>" + std::string("\0<junk", 6), 2, 2,
       false},
      {"lines split at bare CR", "<items>\r" + Deal("1") + "\r\r" + Deal("2") + "\r</items>", 2, 2,
       false},
      {"cdata", "<items>" + Deal("1", {{"full_title", "<![CDATA[<b>粗</b> & ok]]>"}}) + "</items>",
       1, 1, false, "<b>粗</b> & ok"},
      {"comment under the root is a deal without fields",
       "<items>" + Deal("1") + "<!-- x -->" + Deal("2") + "</items>", 2, 1, true},
      {"capitalised element name is not found",
       "<items><item><Price>1.00</Price><sprice>2.00</sprice></item></items>", 1, 0, true},
      {"first of two elements of one name",
       "<items>" + Deal("1", {}, "<nick>second</nick>") + "</items>", 1, 1, false, nullptr,
       "seller1"},
      {"markup inside a field", "<items>" + Deal("1", {{"full_title", "a<br/>b"}}) + "</items>", 1,
       0, true},
      {"text and cdata side by side", "<items><item><nick>a<![CDATA[b]]></nick></item></items>", 1,
       0, true},
      {"comment inside a field", "<items><item><nick>a<!-- c --></nick></item></items>", 1, 0,
       true},
      {"zero sprice",
       "<items>" + Deal("1") + "<item><price>" + Num(1) +
           "</price><sprice>0</sprice></item></items>",
       2, 1, true},
      {"empty price", "<items>" + Deal("1", {{"price", " "}}) + "</items>", 1, 0, true},
      {"empty body", "", 0, 0, false},
      {"root without children", "<?xml version=\"1.0\"?>\n<items>\n  \n</items>\n", 0, 0, false},
      {"empty root element", "<items/>", 0, 0, false},
      {"any root name and deal name",
       "<anything>" + Deal("1") + Deal("2", {}, {}, "other") + "</anything>", 2, 2, false},
      {"entities of the document's own are not expanded",
       "<!DOCTYPE items [<!ENTITY e SYSTEM "
       "\"file:///etc/hostname\">]><items><item><nick>&e;</nick></item></items>",
       1, 0, true},
  };
}

TEST(ParseItems, DocumentsTable) {
  for (const DocCase& c : DocCases()) {
    SCOPED_TRACE(c.name);
    Parse run(c.body);
    EXPECT_EQ(run.raised, c.raises);
    EXPECT_EQ(run.grid.tiles.size(), c.created);
    EXPECT_EQ(run.grid.Shown(), c.shown);
    // However the parse ends, once it has made a tile the grid hears of its end, once.
    if (c.created > 0) {
      EXPECT_EQ(run.grid.ended, 1);
    }
    if (c.fullTitle0 != nullptr && !run.grid.tiles.empty()) {
      EXPECT_EQ(run.grid.tiles[0]->fullTitle, rtl::ToGbk(QString::fromUtf8(c.fullTitle0)));
    }
    if (c.nick0 != nullptr && !run.grid.tiles.empty()) {
      EXPECT_EQ(run.grid.tiles[0]->nick, c.nick0);
    }
  }
}

TEST(ParseItems, FieldsInOrderWithTheirValues) {
  Parse run(Bytes(
      Encode("<?xml version=\"1.0\" encoding=\"GBK\"?><items>" + Deal("7") + "</items>", "GBK")));
  ASSERT_FALSE(run.raised);
  ASSERT_EQ(run.grid.tiles.size(), 1u);
  const FakeTile& t = *run.grid.tiles[0];
  EXPECT_EQ(t.calls, (std::vector<std::string>{"Nick", "Short_Title", "Full_Title", "Price",
                                               "SPrice", "Num_iid", "ItemUrl", "Sales_Num", "Stock",
                                               "Imagefile", "Stop_time"}));
  EXPECT_TRUE(t.shown);
  EXPECT_EQ(t.nick, "seller7");
  EXPECT_EQ(t.shortTitle, rtl::ToGbk(QStringLiteral("短标题7")));
  EXPECT_DOUBLE_EQ(t.price, 29.9);
  EXPECT_DOUBLE_EQ(t.sprice, 59.8);
  EXPECT_EQ(t.numIid, "1007");
  EXPECT_EQ(t.itemUrl, "http://item/7");
  EXPECT_EQ(t.sales, 99);
  EXPECT_EQ(t.stock, 100);
  EXPECT_EQ(t.imagefile, "http://pic/7.jpg");
  EXPECT_NEAR(t.stop, kStop, 1e-9);
  EXPECT_EQ(run.urls, rtl::TextList{"http://pic/7.jpg"});
}

TEST(ParseItems, SevenDealsFillThreeColumns) {
  std::string body = "<items>";
  for (int i = 0; i < 7; ++i) body += Deal(std::to_string(i));
  Parse run(body + "</items>");
  ASSERT_FALSE(run.raised);
  const std::vector<std::pair<int, int>> expected = {{5, 5},     {270, 5},   {535, 5}, {5, 270},
                                                     {270, 270}, {535, 270}, {5, 535}};
  ASSERT_EQ(run.grid.tiles.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(run.grid.tiles[i]->left, expected[i].first) << i;
    EXPECT_EQ(run.grid.tiles[i]->top, expected[i].second) << i;
  }
  EXPECT_EQ(run.urls.size(), 7u);
}

TEST(ParseItems, UnreadableStopTimeKeepsThePictureUrlButHidesTheTile) {
  Parse run("<items>" + Deal("1") + Deal("2") + Deal("3", {{"stop_time", "tomorrow"}}) + Deal("4") +
            "</items>");
  EXPECT_TRUE(run.raised);
  ASSERT_EQ(run.grid.tiles.size(), 3u);  // the fourth deal is never read
  EXPECT_TRUE(run.grid.tiles[0]->shown);
  EXPECT_TRUE(run.grid.tiles[1]->shown);
  EXPECT_FALSE(run.grid.tiles[2]->shown);
  EXPECT_EQ(run.grid.tiles[2]->imagefile, "http://pic/3.jpg");
  EXPECT_EQ(run.urls, (rtl::TextList{"http://pic/1.jpg", "http://pic/2.jpg", "http://pic/3.jpg"}));
}

// Whether a refreshed feed replaces the grid: the deals it shows up to the first that does not
// read, counted without a grid and without any picture looked for.
TEST(ParseItems, ReadableDealsCountsUpToTheFirstThatDoesNotRead) {
  const struct {
    const char* name;
    std::string body;
    size_t readable;
  } cases[] = {
      {"whole", "<items>" + Deal("1") + Deal("2") + Deal("3") + "</items>", 3},
      {"the second fails", "<items>" + Deal("1") + Deal("2", {{"stop_time", "x"}}) + "</items>", 1},
      {"the first fails", "<items>" + Deal("1", {{"price", "abc"}}) + Deal("2") + "</items>", 0},
      {"none", "<items></items>", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(feed::ReadableDeals(feed::ReadFeedDeals(c.body)), c.readable);
  }
}

TEST(ParseItems, FailedPictureStepLeavesItsUrlOut) {
  Parse run("<items>" + Deal("1") + Deal("2") + Deal("3") + "</items>", "http://pic/2.jpg");
  EXPECT_TRUE(run.raised);
  ASSERT_EQ(run.grid.tiles.size(), 2u);
  EXPECT_FALSE(run.grid.tiles[1]->shown);
  EXPECT_EQ(run.urls, rtl::TextList{"http://pic/1.jpg"});
}

// The grid's end can fail too: after a whole feed its error reaches the caller; while a deal's
// error unwinds it is dropped, and the deal's is the one reported (the program goes on either way).
TEST(ParseItems, AnErrorAtTheEndNeverEndsTheProgram) {
  const std::string good = "<items>" + Deal("1") + Deal("2") + "</items>";
  const std::string failing = "<items>" + Deal("1") + Deal("2", {{"sprice", Num(0)}}) + "</items>";
  Parse whole(good, "\x01", /*endFails=*/true);
  EXPECT_TRUE(whole.raised);
  EXPECT_EQ(whole.error, "the end failed");
  EXPECT_EQ(whole.grid.Shown(), 2);
  Parse broken(failing, "\x01", /*endFails=*/true);
  EXPECT_TRUE(broken.raised);
  EXPECT_EQ(broken.error, "Floating point division by zero");
  EXPECT_EQ(broken.grid.Shown(), 1);
  EXPECT_EQ(broken.grid.ended, 1);
}

TEST(ParseItems, FieldErrorsStopBeforeLaterFields) {
  // A zero list price fails in the tile's setter: the fields after it are never given.
  Parse run("<items><item><nick>n</nick><price>" + Num(1) +
            "</price><sprice>0</sprice>"
            "<num_iid>5</num_iid></item></items>");
  EXPECT_TRUE(run.raised);
  ASSERT_EQ(run.grid.tiles.size(), 1u);
  EXPECT_EQ(run.grid.tiles[0]->calls.back(), "SPrice");
  EXPECT_TRUE(run.grid.tiles[0]->numIid.empty());
  EXPECT_TRUE(run.urls.empty());
}

// The message of a deal's reading error, or "" without one.
std::string ErrorOf(const feed::TDealTexts& deal) {
  if (!deal.error) return {};
  try {
    std::rethrow_exception(deal.error);
  } catch (const std::exception& e) {
    return e.what();
  }
}

// Deals read as the parser goes are the deals of the whole document: the same children of the
// document element with the same texts and reading errors, whatever the document, however long.
TEST(ParseItems, DealsReadAsTheParserGoesAreThoseOfTheWholeDocument) {
  std::vector<DocCase> cases = DocCases();
  // Long feeds, read in many pieces: a deal, a long text and a comment under the root may each
  // end in another piece than they begin.
  std::string manyDeals = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<items>\r\n";
  for (int i = 0; i < 700; ++i)
    manyDeals +=
        Deal(std::to_string(i), {{"full_title", std::string(static_cast<size_t>(i), 'x')}});
  manyDeals += std::string(40000, 'y') + "<!--" + std::string(40000, 'c') + "-->" + Deal("last");
  cases.push_back({"long feed", manyDeals + "</items>", 0, 0, false});
  cases.push_back({"long feed cut short", manyDeals, 0, 0, true});
  // A byte pair that is no GBK in a piece before the last: the feed fails whole, as a document.
  std::string gbkDeals = manyDeals;
  gbkDeals.replace(gbkDeals.find("UTF-8"), 5, "GBK");
  gbkDeals.insert(gbkDeals.find("xxx", 20000), "\x81\x20");
  cases.push_back({"long GBK feed, no GBK in its second piece", gbkDeals + "</items>", 0, 0, true});
  for (const DocCase& c : cases) {
    SCOPED_TRACE(c.name);
    xml::Document doc;
    bool docRaised = false;
    try {
      doc.LoadFromText(c.body);
    } catch (const xml::EXmlError&) {
      docRaised = true;
    }
    feed::TFeedDeals read;
    try {
      read = feed::ReadFeedDeals(c.body);
      EXPECT_FALSE(docRaised);
    } catch (const xml::EXmlError&) {
      EXPECT_TRUE(docRaised);
      continue;
    }
    if (docRaised) continue;
    EXPECT_EQ(read.hasRoot, !doc.DocumentElement().IsNull());
    const std::vector<xml::Node> nodes =
        doc.DocumentElement() ? doc.DocumentElement().ChildNodes() : std::vector<xml::Node>{};
    ASSERT_EQ(read.deals.size(), nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
      const feed::TDealTexts whole = feed::ReadDealTexts(nodes[i]);
      EXPECT_EQ(read.deals[i].texts, whole.texts) << i;
      EXPECT_EQ(read.deals[i].failed, whole.failed) << i;
      EXPECT_EQ(ErrorOf(read.deals[i]), ErrorOf(whole)) << i;
    }
  }
}

// The grid holds grid::kMaxDeals deals and the parse ends with its error at the next: no deal past
// that one is kept, however many the text holds, and the whole text must still parse.
TEST(ParseItems, NoDealIsKeptPastTheFirstTheGridCannotHold) {
  std::string body = "<items>";
  for (int i = 0; i < grid::kMaxDeals + 1000; ++i) body += "<a/>";
  const feed::TFeedDeals feed = feed::ReadFeedDeals(body + "</items>");
  EXPECT_EQ(feed.deals.size(), static_cast<size_t>(grid::kMaxDeals) + 1);
  EXPECT_THROW(feed::ReadFeedDeals(body + "</item>"), xml::EXmlError);
  // The last place the grid has is that of the last deal kept but one.
  EXPECT_LE(grid::PlaceOf(grid::kMaxDeals - 1).top + grid::kTileSize, grid::kMaxHeight);
  EXPECT_GT(grid::PlaceOf(grid::kMaxDeals).top + grid::kTileSize, grid::kMaxHeight);
}

TEST(ParseItems, EachDealsReadTextsAreTheOnesSet) {
  feed::TFeedDeals feed =
      feed::ReadFeedDeals("<items>" + Deal("0") + Deal("1") + Deal("2") + "</items>");
  ASSERT_EQ(feed.deals.size(), 3u);
  // The texts as they were read, not as the document has them; the third deal's sale price failed
  // to read, which raises where that field is taken.
  feed.deals[0].texts[feed::TDealTexts::kNick] = "read";
  feed.deals[2].failed = feed::TDealTexts::kSPrice;
  feed.deals[2].error = std::make_exception_ptr(xml::EXmlError("element 'sprice' holds more"));
  FakeGrid grid;
  rtl::TextList urls;
  EXPECT_THROW(feed::ParseItems(feed, grid, urls), xml::EXmlError);
  ASSERT_EQ(grid.tiles.size(), 3u);
  EXPECT_EQ(grid.tiles[0]->nick, "read");
  EXPECT_EQ(grid.tiles[1]->nick, "seller1");
  EXPECT_EQ(grid.tiles[2]->calls,
            (std::vector<std::string>{"Nick", "Short_Title", "Full_Title", "Price"}));
  EXPECT_EQ(grid.Shown(), 2);
  EXPECT_EQ(urls.size(), 2u);
}

}  // namespace

namespace {

TEST(ParseItemsEncoding, FeedDeclaredGb2312ReadsGbkOnlyNames) {
  // 喆 堃 镕 玥 lie outside GB2312 proper; a feed that declares gb2312 holds them all the same.
  for (const char* declared : {"gb2312", "GB_2312-80", "EUC-CN", "csGB2312"}) {
    SCOPED_TRACE(declared);
    const std::string xml = std::string("<?xml version=\"1.0\" encoding=\"") + declared +
                            "\"?><items>" + Deal("1", {{"nick", "喆堃镕玥"}}) + Deal("2") +
                            "</items>";
    Parse p(Bytes(Encode(xml, "GBK")));
    EXPECT_FALSE(p.raised);
    ASSERT_EQ(p.grid.Shown(), 2);
    EXPECT_EQ(p.grid.tiles[0]->nick, "\x86\xb4\x88\xd2\xe9\x46\xab\x68");
  }
}

}  // namespace
