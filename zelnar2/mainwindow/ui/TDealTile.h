#pragma once

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Text.h"
#include "zelnar2/feed/ParseItems.h"

// One deal's values as the parse sets them, and what its tile's controls show of them, without
// the controls: the grid keeps a deal this way until the deal comes near the screen, and then
// builds its tile (TItemPanel) from it. Some setters read values set before them (Price before
// SPrice, Sales_Num before Stock), exactly as the tile's do.
class TDealTile : public feed::IDealTile {
 public:
  const rtl::Text& Nick() const { return FNick; }
  double Price() const { return FPrice; }
  double SPrice() const { return FSPrice; }
  const rtl::Text& Num_iid() const { return FNum_iid; }
  const rtl::Text& ItemUrl() const { return FItemUrl; }
  int Sales_Num() const { return FSales_Num; }
  int Stock() const { return FStock; }
  const rtl::Text& Short_Title() const { return FShort_Title; }
  const rtl::Text& Full_Title() const { return FFull_Title; }
  const rtl::Text& Imagefile() const { return FImagefile; }
  rtl::TDateTime Stop_time() const { return FStop_time; }

  void SetNick(const rtl::Text& v) override { FNick = v; }
  void SetShort_Title(const rtl::Text& v) override { FShort_Title = v; }
  void SetFull_Title(const rtl::Text& v) override { FFull_Title = v; }
  void SetPrice(double v) override;
  // Raises for a zero list price, the list price kept and the discount as it was.
  void SetSPrice(double v) override;
  void SetNum_iid(const rtl::Text& v) override { FNum_iid = v; }
  void SetItemUrl(const rtl::Text& v) override { FItemUrl = v; }
  void SetSales_Num(int v) override;
  void SetStock(int v) override;
  // Stores the URL, then finds the tile variant of the picture in the cache (downloading it on a
  // miss, within the channel's picture budget). The cache's errors pass on; a failed download
  // leaves the picture as it was. A file the channel's listing holds is judged when the tile is
  // built (JudgePictureFile); any other at once.
  void SetImagefile(const rtl::Text& v, const feed::TParseChannel& channel) override {
    FindPicture(v, channel, /*judgeNow=*/false);
  }
  // The same, telling whether a picture was found (it may be the one found before); judgeNow
  // judges a cached file at once too, and a file that is no JPEG leaves the picture as it was.
  bool FindPicture(const rtl::Text& v, const feed::TParseChannel& channel, bool judgeNow);
  // Judges the picture file once, when nobody has: a file that is not a JPEG is removed and the
  // deal has no picture (the next start fetches it again); an empty or missing one is no picture.
  // Whether the deal has a picture.
  bool JudgePictureFile();
  void SetStop_time(rtl::TDateTime v) override { FStop_time = v; }

  // What the controls show beyond their initial texts: whether each setter has run (a failing
  // SetSPrice shows its list price but leaves the discount), the discount as last computed (a
  // later Price does not change it), the back picture as the last Stock chose it (a later
  // Sales_Num does not change it) and the cached file of the deal picture (empty: none yet).
  enum class TStockLook : unsigned char { None, InStock, SoldOut };
  bool PriceShown() const { return FPriceShown; }
  bool SPriceShown() const { return FSPriceShown; }
  bool DiscountShown() const { return FDiscountShown; }
  long double Discount() const { return FDiscount; }
  bool SalesShown() const { return FSalesShown; }
  TStockLook StockLook() const { return FStockLook; }
  const rtl::Text& PictureFile() const { return FPictureFile; }

 private:
  rtl::Text FNick;
  double FPrice = 0;
  double FSPrice = 0;
  rtl::Text FNum_iid;
  rtl::Text FItemUrl;
  int FSales_Num = 0;
  int FStock = 0;
  rtl::Text FShort_Title;
  rtl::Text FFull_Title;
  rtl::Text FImagefile;
  rtl::TDateTime FStop_time = 0;

  bool FPriceShown = false;
  bool FSPriceShown = false;
  bool FDiscountShown = false;
  bool FSalesShown = false;
  TStockLook FStockLook = TStockLook::None;
  long double FDiscount = 0;
  rtl::Text FPictureFile;
  bool FPictureJudged = true;  // FPictureFile was judged a JPEG (or is empty)
};
