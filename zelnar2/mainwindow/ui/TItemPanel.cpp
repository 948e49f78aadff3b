#include "zelnar2/mainwindow/ui/TItemPanel.h"

#include <QGuiApplication>
#include <QPainter>
#include <stdexcept>
#include <utility>

#include "platform/os/Path.h"
#include "zelnar2/artwork/Artwork.h"
#include "zelnar2/widgets/TileTexts.h"
#include "zelnar2/widgets/ui/SongFont.h"

namespace {

const QSize kPictureArea(250, 167);
const QColor kWhite(0xFF, 0xFF, 0xFF);

// The tile's artwork, decoded once for the whole program: every tile holds shallow copies of
// these pixmaps, so a thousand tiles share one set of pixels.
struct TileArt {
  QPixmap inStockBack, soldOutBack, strip, buyNormal, buyHover;
};

QPixmap DecodeArt(const char* name, const char* format) {
  QPixmap picture;
  if (!picture.loadFromData(artwork::LoadArtwork(QString::fromLatin1(name)), format)) {
    throw std::runtime_error(std::string("Picture ") + name + " does not decode");
  }
  return picture;
}

const TileArt& SharedTileArt() {
  // A failure here (a missing picture) fails this tile's creation; the next tile tries again.
  static const TileArt art{DecodeArt("homebak", "JPEG"), DecodeArt("homebak2", "JPEG"),
                           DecodeArt("homebak1", "PNG"), DecodeArt("but1", "PNG"),
                           DecodeArt("but2", "PNG")};
  return art;
}

// The start of a GBK text, at most kMaxShownText characters, decoded without touching the rest:
// a GBK character takes one or two bytes, so twice as many bytes hold enough whole characters,
// and a character cut in two at the end falls beyond the kept ones.
QString ShownText(const rtl::Text& gbk) {
  constexpr size_t kBytes = 2 * TItemPanel::kMaxShownText + 2;
  if (gbk.size() <= kBytes) return rtl::FromGbk(gbk).left(TItemPanel::kMaxShownText);
  return rtl::FromGbk(gbk.substr(0, kBytes)).left(TItemPanel::kMaxShownText);
}

}  // namespace

TItemPanel::TItemPanel(QWidget* Owner, TDealTile deal) : QWidget(Owner), FDeal(std::move(deal)) {
  // Hidden until shown: the grid shows a tile once its deal is complete and it comes near the
  // screen.
  if (Owner) hide();
  resize(kSize, kSize);
  // The artwork is decoded with the first tile: a missing picture fails the tile's creation.
  const TileArt& art = SharedTileArt();
  FInStockBack = art.inStockBack;
  FSoldOutBack = art.soldOutBack;
  FBuyNormal = art.buyNormal;
  FBuyHover = art.buyHover;

  // The platform's panel colour, the button face, whatever the grid behind it is painted with;
  // the roles are fixed here so the controls take their colours from the tile, not the grid.
  {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QGuiApplication::palette().color(QPalette::Button));
    setPalette(pal);
  }
  setBackgroundRole(QPalette::Window);
  setForegroundRole(QPalette::WindowText);
  setAutoFillBackground(true);

  FTitleBox = new TTitleBox(this);
  FTitleBox->setFont(widgets::SongFont(14, true));
  FTitleBox->setEnabled(false);
  {
    QPalette pal = FTitleBox->palette();
    const QColor face = palette().color(QPalette::Button);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
      pal.setColor(group, QPalette::Base, face);
      pal.setColor(group, QPalette::Text, QColor(0x66, 0x66, 0x66));
    }
    FTitleBox->setPalette(pal);
  }
  static const int titleHeight = QFontMetrics(FTitleBox->font()).height();  // from the font
  FTitleBox->setGeometry(5, 14, 250, titleHeight);

  FBackImage = new TDxImage(this);
  FBackImage->SetAutoSize(true);
  FBackImage->setGeometry(4, 44, 252, 211);  // its pictures are the tile's, held from creation

  FPictureImage = new TDxImage(this);
  FPictureImage->setGeometry(QRect(QPoint(5, 45), kPictureArea));
  FPictureImage->setCursor(Qt::PointingHandCursor);
  FPictureImage->OnClick = [this](QObject* s) { DoImageButClick(s); };

  FStripImage = new TDxImage(this);
  FStripImage->SetAutoSize(true);
  FStripImage->move(5, 188);
  LoadStripArt();

  const QFont small = widgets::SongFont(10);
  static const QFont& struck = *[] {
    auto* font = new QFont(widgets::SongFont(10));  // shared by every tile, never destroyed
    font->setStrikeOut(true);
    return font;
  }();
  FListPriceCaption = NewLabel(8, 194, small, kWhite, QStringLiteral(u"原价"));
  FListPriceLabel = NewLabel(34, 194, struck, kWhite, QStringLiteral("2000.00"));
  FDiscountLabel = NewLabel(85, 194, small, kWhite, QStringLiteral(u"元 折扣0.0折"));
  FSoldLabel = NewLabel(190, 194, widgets::SongFont(10, true), QColor(0xB0, 0xE5, 0x53),
                        QStringLiteral("0"));
  FSoldCaption = NewLabel(200, 194, small, kWhite, QStringLiteral(u"人已购买"));
  FPriceLabel = NewLabel(10, 220, widgets::SongFont(20, true), kWhite, QStringLiteral("0.00"));

  FBuyButton = new TDxImage(this);
  FBuyButton->SetAutoSize(true);
  FBuyButton->move(168, 220);
  LoadBuyArt();
  FBuyButton->setCursor(Qt::PointingHandCursor);
  FBuyButton->OnEnterEvent = [this](QObject* s) { BuyButtonEnter(s); };
  FBuyButton->OnLeaveEvent = [this](QObject* s) { BuyButtonLeave(s); };
  FBuyButton->OnClick = [this](QObject* s) { DoImageButClick(s); };

  // Now the state the deal's setters left, in their order.
  ShowTitle();
  if (FDeal.PriceShown()) ShowPrice();
  if (FDeal.SPriceShown()) ShowListPrice();
  if (FDeal.DiscountShown()) ShowDiscount();
  if (FDeal.SalesShown()) ShowSales();
  if (FDeal.StockLook() != TDealTile::TStockLook::None) ShowStock();
  if (FDeal.JudgePictureFile()) FPictureImage->SetPictureFile(os::ToQPath(FDeal.PictureFile()));
}

TItemPanel::~TItemPanel() = default;

TLabel* TItemPanel::NewLabel(int left, int top, const QFont& font, const QColor& color,
                             const QString& text) {
  auto* label = new TLabel(this);
  label->setFont(font);
  QPalette pal = label->palette();
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    pal.setColor(group, QPalette::WindowText, color);
  }
  label->setPalette(pal);
  label->move(left, top);
  label->setText(text);
  return label;
}

void TItemPanel::LoadStripArt() { FStripImage->SetPicture(SharedTileArt().strip); }

void TItemPanel::LoadBuyArt() { FBuyButton->SetPicture(FBuyNormal); }

void TItemPanel::SetShort_Title(const rtl::Text& v) {
  FDeal.SetShort_Title(v);
  ShowTitle();
}

void TItemPanel::ShowTitle() {
  const QString text = ShownText(FDeal.Short_Title());
  FTitleBox->setText(text);
  // Show the title from its start; a long one is cut at the box's right edge.
  FTitleBox->setCursorPosition(0);
  FPictureImage->setToolTip(text);
}

void TItemPanel::SetPrice(double v) {
  FDeal.SetPrice(v);
  ShowPrice();
}

// Number texts hold digits, a minus sign and the decimal separator only: ASCII bytes.
void TItemPanel::ShowPrice() {
  FPriceLabel->setText(QStringLiteral(u"￥") + QString::fromLatin1(tile::PriceText(FDeal.Price())));
}

void TItemPanel::SetSPrice(double v) {
  try {
    FDeal.SetSPrice(v);
  } catch (...) {
    ShowListPrice();  // the discount keeps its text
    throw;
  }
  ShowListPrice();
  ShowDiscount();
}

void TItemPanel::ShowListPrice() {
  const rtl::Text listPrice = tile::PriceText(FDeal.SPrice());
  FListPriceLabel->setText(QString::fromLatin1(listPrice));
  FDiscountLabel->move(tile::DiscountLeft(listPrice, FListPriceLabel->x()), FDiscountLabel->y());
}

void TItemPanel::ShowDiscount() {
  FDiscountLabel->setText(QStringLiteral(u"元 ") +
                          QString::fromLatin1(tile::DiscountText(FDeal.Discount())) +
                          QStringLiteral(u"折"));
}

void TItemPanel::SetSales_Num(int v) {
  FDeal.SetSales_Num(v);
  ShowSales();
}

void TItemPanel::ShowSales() {
  const rtl::Text sold = tile::SoldText(FDeal.Sales_Num());
  FSoldLabel->setText(QString::fromLatin1(sold));
  FSoldLabel->move(tile::SoldLeft(sold, FSoldCaption->x()), FSoldLabel->y());
}

void TItemPanel::SetStock(int v) {
  FDeal.SetStock(v);
  ShowStock();
}

void TItemPanel::ShowStock() {
  const bool inStock = FDeal.StockLook() == TDealTile::TStockLook::InStock;
  FBuyButton->setVisible(inStock);
  FBackImage->SetPicture(inStock ? FInStockBack : FSoldOutBack);
}

void TItemPanel::SetImagefile(const rtl::Text& v, const feed::TParseChannel& channel) {
  // Decoded from the file when drawn, and only the pictures on or near the screen stay decoded.
  if (FDeal.FindPicture(v, channel, /*judgeNow=*/true))
    FPictureImage->SetPictureFile(os::ToQPath(FDeal.PictureFile()));
}

void TItemPanel::BuyButtonEnter(QObject*) { FBuyButton->SetPicture(FBuyHover); }

void TItemPanel::BuyButtonLeave(QObject*) { FBuyButton->SetPicture(FBuyNormal); }

void TItemPanel::DoImageButClick(QObject*) {
  if (OnImageButClick) OnImageButClick(this);
}

void TItemPanel::paintEvent(QPaintEvent*) {
  // One-pixel raised outer bevel, one-pixel lowered inner bevel.
  QPainter painter(this);
  const QColor light = palette().color(QPalette::Light);
  const QColor shadow = palette().color(QPalette::Dark);
  auto frame = [&](QRect r, const QColor& topLeft, const QColor& bottomRight) {
    painter.setPen(topLeft);
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    painter.setPen(bottomRight);
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
  };
  frame(rect(), light, shadow);
  frame(rect().adjusted(1, 1, -1, -1), shadow, light);
}
