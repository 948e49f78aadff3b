#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <vector>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Text.h"
#include "platform/xml/Document.h"
#include "zelnar2/feed/PictureCache.h"

namespace feed {

struct TParseChannel;

// One deal tile as the feed parse fills it. The window side implements it with TItemPanel; tests
// record the calls. The parse calls the setters in a fixed order (the setters of SPrice and Stock
// read the Price and Sales_Num set just before them). Any setter may raise; the parse lets the
// error through.
class IDealTile {
 public:
  virtual ~IDealTile() = default;
  virtual void SetNick(const rtl::Text& v) = 0;
  virtual void SetShort_Title(const rtl::Text& v) = 0;
  virtual void SetFull_Title(const rtl::Text& v) = 0;
  virtual void SetPrice(double v) = 0;
  virtual void SetSPrice(double v) = 0;
  virtual void SetNum_iid(const rtl::Text& v) = 0;
  virtual void SetItemUrl(const rtl::Text& v) = 0;
  virtual void SetSales_Num(int v) = 0;
  virtual void SetStock(int v) = 0;
  // Stores the picture URL and finds the tile picture in the cache, downloading it on a miss
  // within the channel's picture budget.
  virtual void SetImagefile(const rtl::Text& v, const TParseChannel& channel) = 0;
  virtual void SetStop_time(rtl::TDateTime v) = 0;
};

// The grid that the parse fills: the main window with its scroll box.
class IDealGrid {
 public:
  virtual ~IDealGrid() = default;
  // A new tile owned by the window, placed at (left, top), not yet shown.
  virtual IDealTile& CreateTile(int left, int top) = 0;
  // Puts the tile in the grid and binds its click to the window: it becomes visible.
  virtual void ShowTile(IDealTile& tile) = 0;
  // The parse is over, however it ended (a tile may have been created and never shown).
  virtual void DealsEnded() {}
};

// The texts of a deal's fields, in the order the parse takes them, read up to the first that does
// not read; the error waits for the parse, which raises it where it takes that field.
struct TDealTexts {
  enum TField {
    kNick,
    kShortTitle,
    kFullTitle,
    kPrice,
    kSPrice,
    kNumIid,
    kItemUrl,
    kSalesNum,
    kStock,
    kImagefile,
    kStopTime,
    kFields
  };
  std::array<rtl::Text, kFields> texts;
  int failed = kFields;      // the first field whose text does not read
  std::exception_ptr error;  // why
};
TDealTexts ReadDealTexts(const xml::Node& deal);

// A feed's deals as read from its text: every child node of the document element is a deal,
// whatever its kind or name (a comment is a deal without fields).
struct TFeedDeals {
  bool hasRoot = false;  // no document element: no deals, and the parse does not even begin
  std::vector<TDealTexts> deals;
};
// Reads the feed text deal by deal as the parser goes, never holding the whole document. Raises
// EXmlError when the text does not parse: such a text gives no deal at all. Keeps no deal past
// the first that the grid cannot hold (grid::kMaxDeals).
TFeedDeals ReadFeedDeals(const rtl::Text& feedText);

// What the parse works with besides the deals and the grid, handed down by its one owner (the
// main window): the time its pictures may take together, and the cache as it was listed when the
// parse began (the parse makes each of them itself when none is handed down).
struct TParseChannel {
  StartPictureBudget* pictures = nullptr;  // none: no shared bound (a tile outside a parse)
  const TCacheListing* cached = nullptr;   // none: each picture's file is asked about itself
};

// Reads the feed text into tiles of the grid, deal by deal, appending each deal's Imagefile to
// imageUrls after its picture step. Raises the first error met; tiles completed before it stay.
// The pictures share a budget of their own unless the channel brings one.
void ParseItems(const rtl::Text& feedText, IDealGrid& grid, rtl::TextList& imageUrls,
                TParseChannel channel = {});
// The same for a feed already read; with from and count, only those deals (each at its place in
// the whole grid), so that a long feed can be taken a slice at a time.
void ParseItems(const TFeedDeals& feed, IDealGrid& grid, rtl::TextList& imageUrls,
                TParseChannel channel = {}, size_t from = 0, size_t count = SIZE_MAX);

// How many of the deals a parse shows, up to the first that does not read, without a grid and
// without looking for a picture: whether a feed is worth giving up a shown grid for.
size_t ReadableDeals(const TFeedDeals& deals);
// Whether the first deal reads (ReadableDeals of the first deal alone).
bool FirstDealReads(const TFeedDeals& deals);

}  // namespace feed
