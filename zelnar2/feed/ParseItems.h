#pragma once

#include <array>
#include <exception>
#include <optional>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Text.h"
#include "platform/xml/Document.h"

namespace feed {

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
  // Stores the picture URL and loads the tile picture through the cache.
  virtual void SetImagefile(const rtl::Text& v) = 0;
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
// not read. Reading has no effects, so they may be read ahead of the parse (on another thread).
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

// Texts read ahead of the parse, by the deal's place in the document; nothing for a deal not read
// ahead (the parse then reads it itself).
class IDealTextsAhead {
 public:
  virtual ~IDealTextsAhead() = default;
  virtual std::optional<TDealTexts> TakeTexts(size_t deal) = 0;
};

// Reads the feed text into tiles of the grid, deal by deal, appending each deal's Imagefile to
// imageUrls after its picture step. Raises the first error met; tiles completed before it stay.
void ParseItems(const rtl::Text& feedText, IDealGrid& grid, rtl::TextList& imageUrls);
// The same for a feed already read into a document, its deals' texts perhaps read ahead.
void ParseItems(const xml::Document& doc, IDealGrid& grid, rtl::TextList& imageUrls,
                IDealTextsAhead* ahead = nullptr);

}  // namespace feed
