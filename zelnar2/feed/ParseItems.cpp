#include "zelnar2/feed/ParseItems.h"

#include <QLocale>
#include <algorithm>
#include <optional>

#include "platform/rtl/LocaleConvert.h"
#include "platform/xml/Document.h"
#include "zelnar2/feed/GridGeometry.h"
#include "zelnar2/feed/PictureCache.h"

namespace feed {

void ParseItems(const rtl::Text& feedText, IDealGrid& grid, rtl::TextList& imageUrls,
                TParseChannel channel) {
  ParseItems(ReadFeedDeals(feedText), grid, imageUrls, channel);
}

TDealTexts ReadDealTexts(const xml::Node& deal) {
  static const char* const kNames[TDealTexts::kFields] = {
      "nick",    "short_title", "full_title", "price",     "sprice",   "num_iid",
      "itemurl", "sales_num",   "stock",      "imagefile", "stop_time"};
  TDealTexts read;
  for (int i = 0; i < TDealTexts::kFields; ++i) {
    try {
      read.texts[static_cast<size_t>(i)] = deal.ChildText(kNames[i]);
    } catch (...) {
      read.failed = i;
      read.error = std::current_exception();
      break;
    }
  }
  return read;
}

TFeedDeals ReadFeedDeals(const rtl::Text& feedText) {
  TFeedDeals feed;
  feed.hasRoot = xml::ReadChildNodes(feedText, [&feed](const xml::Node& deal) {
    // Past the first deal the grid cannot hold, the parse ends with the grid's error: the deals
    // after it are read through (a text that does not parse still gives none) but not kept. Kept,
    // a text of empty elements within the feed's byte cap would take gigabytes: a deal's texts
    // take some 370 bytes, "<a/>" four.
    if (feed.deals.size() <= static_cast<size_t>(grid::kMaxDeals))
      feed.deals.push_back(ReadDealTexts(deal));
  });
  return feed;
}

void ParseItems(const TFeedDeals& feed, IDealGrid& grid, rtl::TextList& imageUrls,
                TParseChannel channel, size_t from, size_t count) {
  if (!feed.hasRoot) return;
  // The grid learns of the end on every way out. While a deal's error unwinds, an error of the end
  // itself is dropped: the deal's says what went wrong, and a second one must not end the program.
  struct TEnd {
    IDealGrid& grid;
    bool told = false;
    ~TEnd() {
      if (told) return;
      try {
        grid.DealsEnded();
      } catch (...) {
      }
    }
  } end{grid};

  // However many deals there are and however their picture servers behave, the pictures of this
  // start take a bounded time.
  std::optional<StartPictureBudget> pictures;
  if (!channel.pictures) channel.pictures = &pictures.emplace();
  // Nothing writes a cached file that is already there during the parse: what the listing holds
  // stays there (a picture the parse downloads is not in it and is asked about itself).
  std::optional<TCacheListing> cached;
  if (!channel.cached) channel.cached = &cached.emplace();
  // Numbers and dates are read the system's way, as it was when the parse began: one reading for
  // the whole feed.
  const QLocale locale = QLocale::system();
  const int n =
      static_cast<int>(std::min(feed.deals.size(), from + std::min(count, feed.deals.size())));
  for (int i = static_cast<int>(std::min(from, feed.deals.size())); i < n; ++i) {
    const TDealTexts& read = feed.deals[static_cast<size_t>(i)];
    // A field's text as the deal's reading left it: its error raises where the field is taken.
    auto text = [&read](TDealTexts::TField field) -> const rtl::Text& {
      if (field == read.failed) std::rethrow_exception(read.error);
      return read.texts[field];
    };
    const grid::Place place = grid::PlaceOf(i);
    IDealTile& tile = grid.CreateTile(place.left, place.top);

    // Field by field, each taken and converted before the next: the SPrice and Stock setters read
    // the Price and Sales_Num set just before them, and an error stops the deal where it stands.
    tile.SetNick(text(TDealTexts::kNick));
    tile.SetShort_Title(text(TDealTexts::kShortTitle));
    tile.SetFull_Title(text(TDealTexts::kFullTitle));
    tile.SetPrice(rtl::StrToFloat(text(TDealTexts::kPrice), locale));
    tile.SetSPrice(rtl::StrToFloat(text(TDealTexts::kSPrice), locale));
    tile.SetNum_iid(text(TDealTexts::kNumIid));
    tile.SetItemUrl(text(TDealTexts::kItemUrl));
    tile.SetSales_Num(rtl::StrToIntLocale(text(TDealTexts::kSalesNum), locale));
    tile.SetStock(rtl::StrToIntLocale(text(TDealTexts::kStock), locale));
    const rtl::Text imagefile = text(TDealTexts::kImagefile);
    tile.SetImagefile(imagefile, channel);
    // The picture is in the cache now, so its URL must keep it there even if this deal fails below.
    imageUrls.push_back(imagefile);
    tile.SetStop_time(rtl::StrToDateTime(text(TDealTexts::kStopTime), locale));
    grid.ShowTile(tile);
  }
  end.told = true;
  grid.DealsEnded();
}

namespace {

// A grid that only counts the deals a parse shows, and tiles that take nothing (no picture is
// looked for): whether a feed's first deal reads, before the shown grid is given up for it.
class TCountingGrid : public IDealGrid {
 public:
  class TNoTile : public IDealTile {
   public:
    void SetNick(const rtl::Text&) override {}
    void SetShort_Title(const rtl::Text&) override {}
    void SetFull_Title(const rtl::Text&) override {}
    void SetPrice(double) override {}
    void SetSPrice(double) override {}
    void SetNum_iid(const rtl::Text&) override {}
    void SetItemUrl(const rtl::Text&) override {}
    void SetSales_Num(int) override {}
    void SetStock(int) override {}
    void SetImagefile(const rtl::Text&, const TParseChannel&) override {}
    void SetStop_time(rtl::TDateTime) override {}
  };
  IDealTile& CreateTile(int, int) override { return tile_; }
  void ShowTile(IDealTile&) override { ++shown; }
  int shown = 0;

 private:
  TNoTile tile_;
};

}  // namespace

bool FirstDealReads(const TFeedDeals& deals) {
  if (!deals.hasRoot || deals.deals.empty()) return false;
  TFeedDeals first;
  first.hasRoot = true;
  first.deals.push_back(deals.deals.front());
  return ReadableDeals(first) == 1;
}

size_t ReadableDeals(const TFeedDeals& deals) {
  TCountingGrid probe;
  rtl::TextList urls;
  try {
    ParseItems(deals, probe, urls, {});
  } catch (...) {
    // The deals before the first that does not read are the count.
  }
  return static_cast<size_t>(probe.shown);
}

}  // namespace feed
