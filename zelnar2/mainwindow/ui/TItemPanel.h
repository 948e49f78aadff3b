#pragma once

#include <QPixmap>
#include <QWidget>
#include <functional>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Text.h"
#include "zelnar2/feed/ParseItems.h"
#include "zelnar2/mainwindow/ui/TDxImage.h"
#include "zelnar2/mainwindow/ui/TLabel.h"
#include "zelnar2/mainwindow/ui/TTitleBox.h"

// One deal in the grid: a 260 x 260 panel with the short title, the deal picture, list price,
// discount, sold count, price and a buy button while the deal is not sold out. Its values are the
// deal's; some setters redraw it and read values set before them (Price before SPrice, Sales_Num
// before Stock).
//
// A long feed makes thousands of tiles of which a handful are ever on screen, so the grid makes
// tiles that build their controls only when first needed: when the grid brings them near the
// visible part (Realize), when shown as a window of their own, or when a caller asks for one of
// their controls. Until then the setters keep what the controls would show, and Realize builds
// them in that state; the values and events are the same either way.
class TItemPanel : public QWidget, public feed::IDealTile {
  Q_OBJECT

 public:
  using TNotifyEvent = std::function<void(QObject* Sender)>;
  static constexpr int kSize = 260;  // width and height

  // When the controls are built: with the tile, or on first need.
  enum class TBuild { AtOnce, WhenNeeded };

  // Built without a place in the grid: a hidden child of the owner until the grid shows it.
  explicit TItemPanel(QWidget* Owner = nullptr, TBuild build = TBuild::AtOnce);
  ~TItemPanel() override;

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
  void SetShort_Title(const rtl::Text& v) override;
  void SetFull_Title(const rtl::Text& v) override { FFull_Title = v; }
  void SetPrice(double v) override;
  // Raises for a zero list price after the list price is shown and the discount label moved.
  void SetSPrice(double v) override;
  void SetNum_iid(const rtl::Text& v) override { FNum_iid = v; }
  void SetItemUrl(const rtl::Text& v) override { FItemUrl = v; }
  void SetSales_Num(int v) override;
  void SetStock(int v) override;
  // Stores the URL, then shows the tile variant of the picture from the cache (downloading it on
  // a miss, within the channel's picture budget; a look made ahead at the cached file is taken
  // from the channel). The cache's errors pass on, and a file that is not a JPEG raises; a failed
  // download leaves the picture as it was.
  void SetImagefile(const rtl::Text& v, const feed::TParseChannel& channel) override;
  void SetImagefile(const rtl::Text& v) { SetImagefile(v, feed::TParseChannel{}); }
  void SetStop_time(rtl::TDateTime v) override { FStop_time = v; }

  // A look at the cached tile picture of a URL, its JPEG header read (never the whole file); may
  // run on any thread. Unknown when no cached file decides it.
  static feed::TPictureHead LookAtCachedPicture(const rtl::Text& url);

  // Raised with the tile as Sender by a click on the picture or on the buy button.
  TNotifyEvent OnImageButClick;

  // Builds the controls in the state that the values set so far give them; once only.
  void Realize();
  bool IsRealized() const { return FTitleBox != nullptr; }

  // The controls, for the window around the tile and for tests; asking for one builds them all.
  TTitleBox* TitleBox() const { return Controls().FTitleBox; }
  TDxImage* BackImage() const { return Controls().FBackImage; }
  TDxImage* PictureImage() const { return Controls().FPictureImage; }
  TDxImage* StripImage() const { return Controls().FStripImage; }
  TLabel* ListPriceCaption() const { return Controls().FListPriceCaption; }
  TLabel* ListPriceLabel() const { return Controls().FListPriceLabel; }
  TLabel* DiscountLabel() const { return Controls().FDiscountLabel; }
  TLabel* SoldLabel() const { return Controls().FSoldLabel; }
  TLabel* SoldCaption() const { return Controls().FSoldCaption; }
  TLabel* PriceLabel() const { return Controls().FPriceLabel; }
  TDxImage* BuyButton() const { return Controls().FBuyButton; }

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
  void showEvent(QShowEvent* event) override;

 private:
  void LoadStripArt();
  void LoadBuyArt();
  void BuyButtonEnter(QObject* Sender);
  void BuyButtonLeave(QObject* Sender);
  void DoImageButClick(QObject* Sender);
  TLabel* NewLabel(int left, int top, const QFont& font, const QColor& color, const QString& text);
  // A tile is never a const object; a const caller asking for a control builds them all.
  const TItemPanel& Controls() const {
    const_cast<TItemPanel*>(this)->Realize();
    return *this;
  }
  void ShowTitle();
  void ShowPrice();
  void ShowListPrice();
  void ShowDiscount();
  void ShowSales();
  void ShowStock();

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

  // What the controls show beyond their initial texts, kept from the setters: whether each setter
  // has run (a failing SetSPrice moves the discount but leaves its text), the discount as last
  // computed (a later Price does not change it), the back picture as the last Stock chose it (a
  // later Sales_Num does not change it) and the cached file of the deal picture.
  enum class TStockLook : unsigned char { None, InStock, SoldOut };
  bool FPriceShown = false;
  bool FSPriceShown = false;
  bool FDiscountShown = false;
  bool FSalesShown = false;
  TStockLook FStockLook = TStockLook::None;
  long double FDiscount = 0;
  rtl::Text FPictureFile;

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
