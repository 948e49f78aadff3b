#pragma once

#include <QPixmap>
#include <QWidget>
#include <functional>
#include <utility>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Text.h"
#include "zelnar2/feed/GridGeometry.h"
#include "zelnar2/feed/ParseItems.h"
#include "zelnar2/mainwindow/ui/TDealTile.h"
#include "zelnar2/widgets/ui/TDxImage.h"
#include "zelnar2/widgets/ui/TLabel.h"
#include "zelnar2/widgets/ui/TTitleBox.h"

// One deal in the grid: a grid::kTileSize square panel with the short title, the deal picture, list price,
// discount, sold count, price and a buy button while the deal is not sold out. Its values are the
// deal's (TDealTile); some setters redraw it and read values set before them (Price before SPrice,
// Sales_Num before Stock).
//
// A long feed has thousands of deals of which a handful are ever on screen, so the grid keeps
// each deal as a TDealTile and builds its tile from it only when the deal first comes near the
// visible part (and takes it back when the tile drifts far from it). A tile built from a deal looks
// and answers exactly like one whose setters ran after it was built.
class TItemPanel : public QWidget, public feed::IDealTile {
  Q_OBJECT

 public:
  using TNotifyEvent = std::function<void(QObject* Sender)>;
  static constexpr int kSize = grid::kTileSize;  // width and height

  // Built with its controls, in the state the deal's values give them; with an owner, a hidden
  // child of it until the grid shows it.
  explicit TItemPanel(QWidget* Owner = nullptr, TDealTile deal = {});
  ~TItemPanel() override;

  const rtl::Text& Nick() const { return FDeal.Nick(); }
  double Price() const { return FDeal.Price(); }
  double SPrice() const { return FDeal.SPrice(); }
  const rtl::Text& Num_iid() const { return FDeal.Num_iid(); }
  const rtl::Text& ItemUrl() const { return FDeal.ItemUrl(); }
  int Sales_Num() const { return FDeal.Sales_Num(); }
  int Stock() const { return FDeal.Stock(); }
  const rtl::Text& Short_Title() const { return FDeal.Short_Title(); }
  const rtl::Text& Full_Title() const { return FDeal.Full_Title(); }
  const rtl::Text& Imagefile() const { return FDeal.Imagefile(); }
  rtl::TDateTime Stop_time() const { return FDeal.Stop_time(); }

  void SetNick(const rtl::Text& v) override { FDeal.SetNick(v); }
  void SetShort_Title(const rtl::Text& v) override;
  void SetFull_Title(const rtl::Text& v) override { FDeal.SetFull_Title(v); }
  void SetPrice(double v) override;
  // Raises for a zero list price after the list price is shown and the discount label moved.
  void SetSPrice(double v) override;
  void SetNum_iid(const rtl::Text& v) override { FDeal.SetNum_iid(v); }
  void SetItemUrl(const rtl::Text& v) override { FDeal.SetItemUrl(v); }
  void SetSales_Num(int v) override;
  void SetStock(int v) override;
  // As TDealTile::SetImagefile, then shows the picture found.
  void SetImagefile(const rtl::Text& v, const feed::TParseChannel& channel) override;
  void SetImagefile(const rtl::Text& v) { SetImagefile(v, feed::TParseChannel{}); }
  void SetStop_time(rtl::TDateTime v) override { FDeal.SetStop_time(v); }

  // Raised with the tile as Sender by a click on the picture or on the buy button.
  TNotifyEvent OnImageButClick;

  // The deal's values as they stand, for a tile about to be destroyed: a tile built from them
  // later is this one again.
  TDealTile TakeDeal() { return std::move(FDeal); }
  // The deal's values as they stand (what a screen reader reads of the tile).
  const TDealTile& Deal() const { return FDeal; }

  // The controls, for the window around the tile and for tests.
  TTitleBox* TitleBox() const { return FTitleBox; }
  TDxImage* BackImage() const { return FBackImage; }
  TDxImage* PictureImage() const { return FPictureImage; }
  TDxImage* StripImage() const { return FStripImage; }
  TLabel* ListPriceCaption() const { return FListPriceCaption; }
  TLabel* ListPriceLabel() const { return FListPriceLabel; }
  TLabel* DiscountLabel() const { return FDiscountLabel; }
  TLabel* SoldLabel() const { return FSoldLabel; }
  TLabel* SoldCaption() const { return FSoldCaption; }
  TLabel* PriceLabel() const { return FPriceLabel; }
  TDxImage* BuyButton() const { return FBuyButton; }

  // The most characters of a text that reach a title box or a tooltip: far more than either can
  // show, and short enough that a hostile feed's megabyte title costs nothing to lay out.
  static constexpr int kMaxShownText = 256;

  // The tile's artwork; every tile shares one decoded copy of each picture.
  const QPixmap& InStockBack() const { return FInStockBack; }
  const QPixmap& SoldOutBack() const { return FSoldOutBack; }
  const QPixmap& BuyNormal() const { return FBuyNormal; }
  const QPixmap& BuyHover() const { return FBuyHover; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void LoadStripArt();
  void LoadBuyArt();
  void BuyButtonEnter(QObject* Sender);
  void BuyButtonLeave(QObject* Sender);
  void DoImageButClick(QObject* Sender);
  TLabel* NewLabel(int left, int top, const QFont& font, const QColor& color, const QString& text);
  void ShowTitle();
  void ShowPrice();
  void ShowListPrice();
  void ShowDiscount();
  void ShowSales();
  void ShowStock();

  TDealTile FDeal;

  QPixmap FInStockBack;
  QPixmap FSoldOutBack;
  QPixmap FBuyNormal;
  QPixmap FBuyHover;

  TTitleBox* FTitleBox = nullptr;
  TDxImage* FBackImage = nullptr;
  TDxImage* FPictureImage = nullptr;
  TDxImage* FStripImage = nullptr;
  TLabel* FListPriceCaption = nullptr;
  TLabel* FListPriceLabel = nullptr;
  TLabel* FDiscountLabel = nullptr;
  TLabel* FSoldLabel = nullptr;
  TLabel* FSoldCaption = nullptr;
  TLabel* FPriceLabel = nullptr;
  TDxImage* FBuyButton = nullptr;
};
