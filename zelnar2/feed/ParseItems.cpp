#include "zelnar2/feed/ParseItems.h"

#include <optional>

#include "platform/rtl/LocaleConvert.h"
#include "platform/xml/Document.h"
#include "zelnar2/feed/PictureCache.h"

namespace feed {

void ParseItems(const rtl::Text& feedText, IDealGrid& grid, rtl::TextList& imageUrls) {
  xml::Document doc;
  doc.LoadFromText(feedText);
  ParseItems(doc, grid, imageUrls);
}

void ParseItems(const xml::Document& doc, IDealGrid& grid, rtl::TextList& imageUrls) {
  const xml::Node root = doc.DocumentElement();
  if (!root) return;

  // Every child node is a deal, whatever its kind or name; a comment is a deal without fields.
  const std::vector<xml::Node> deals = root.ChildNodes();
  // However many deals there are and however their picture servers behave, the pictures of this
  // start take a bounded time.
  // A caller may have set the budget already.
  std::optional<StartPictureBudget> pictures;
  if (!StartPictureBudget::Active()) pictures.emplace();
  const int n = static_cast<int>(deals.size());
  for (int i = 0; i < n; ++i) {
    const xml::Node& deal = deals[static_cast<size_t>(i)];
    IDealTile& tile = grid.CreateTile((i % 3) * 265 + 5, (i / 3) * 265 + 5);

    // Field by field, each read and converted before the next: the SPrice and Stock setters read
    // the Price and Sales_Num set just before them, and an error stops the deal where it stands.
    tile.SetNick(deal.ChildText("nick"));
    tile.SetShort_Title(deal.ChildText("short_title"));
    tile.SetFull_Title(deal.ChildText("full_title"));
    tile.SetPrice(rtl::StrToFloat(deal.ChildText("price")));
    tile.SetSPrice(rtl::StrToFloat(deal.ChildText("sprice")));
    tile.SetNum_iid(deal.ChildText("num_iid"));
    tile.SetItemUrl(deal.ChildText("itemurl"));
    tile.SetSales_Num(rtl::StrToIntLocale(deal.ChildText("sales_num")));
    tile.SetStock(rtl::StrToIntLocale(deal.ChildText("stock")));
    const rtl::Text imagefile = deal.ChildText("imagefile");
    tile.SetImagefile(imagefile);
    // The picture is in the cache now, so its URL must keep it there even if this deal fails below.
    imageUrls.push_back(imagefile);
    tile.SetStop_time(rtl::StrToDateTime(deal.ChildText("stop_time")));
    grid.ShowTile(tile);
  }
}

}  // namespace feed
