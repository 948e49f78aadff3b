#include "zelnar2/mainwindow/ui/TItemPanel.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <stdexcept>

#include "zelnar2/artwork/Artwork.h"
#include "zelnar2/feed/PictureCache.h"
#include "zelnar2/feed/ui/LoadCachedPicture.h"
#include "zelnar2/mainwindow/TileTexts.h"
#include "zelnar2/mainwindow/ui/SongFont.h"

namespace {

constexpr int kTileSize = 260;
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

}  // namespace

TItemPanel::TItemPanel(QWidget* Owner) : QWidget(Owner) {
  // Owned by the window but not in the grid yet: hidden until the grid gives it its place.
  if (Owner) hide();
  resize(kTileSize, kTileSize);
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
  FTitleBox->setFont(mainwindow::SongFont(14, true));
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
  FBackImage->setGeometry(4, 44, 252, 211);
  LoadBackArt();

  FPictureImage = new TDxImage(this);
  FPictureImage->setGeometry(QRect(QPoint(5, 45), kPictureArea));
  FPictureImage->setCursor(Qt::PointingHandCursor);
  FPictureImage->OnClick = [this](QObject* s) { DoImageButClick(s); };

  FStripImage = new TDxImage(this);
  FStripImage->SetAutoSize(true);
  FStripImage->move(5, 188);
  LoadStripArt();

  const QFont small = mainwindow::SongFont(10);
  static const QFont& struck = *[] {
    auto* font = new QFont(mainwindow::SongFont(10));  // shared by every tile, never destroyed
    font->setStrikeOut(true);
    return font;
  }();
  FListPriceCaption = NewLabel(8, 194, small, kWhite, QStringLiteral(u"原价"));
  FListPriceLabel = NewLabel(34, 194, struck, kWhite, QStringLiteral("2000.00"));
  FDiscountLabel = NewLabel(85, 194, small, kWhite, QStringLiteral(u"元 折扣0.0折"));
  FSoldLabel = NewLabel(190, 194, mainwindow::SongFont(10, true), QColor(0xB0, 0xE5, 0x53),
                        QStringLiteral("0"));
  FSoldCaption = NewLabel(200, 194, small, kWhite, QStringLiteral(u"人已购买"));
  FPriceLabel = NewLabel(10, 220, mainwindow::SongFont(20, true), kWhite, QStringLiteral("0.00"));

  FBuyButton = new TDxImage(this);
  FBuyButton->SetAutoSize(true);
  FBuyButton->move(168, 220);
  LoadBuyArt();
  FBuyButton->setCursor(Qt::PointingHandCursor);
  FBuyButton->OnEnterEvent = [this](QObject* s) { BuyButtonEnter(s); };
  FBuyButton->OnLeaveEvent = [this](QObject* s) { BuyButtonLeave(s); };
  FBuyButton->OnClick = [this](QObject* s) { DoImageButClick(s); };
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

void TItemPanel::LoadBackArt() {
  const TileArt& art = SharedTileArt();
  FInStockBack = art.inStockBack;
  FSoldOutBack = art.soldOutBack;
}

void TItemPanel::LoadStripArt() { FStripImage->SetPicture(SharedTileArt().strip); }

void TItemPanel::LoadBuyArt() {
  const TileArt& art = SharedTileArt();
  FBuyNormal = art.buyNormal;
  FBuyHover = art.buyHover;
  FBuyButton->SetPicture(FBuyNormal);
}

void TItemPanel::SetShort_Title(const rtl::Text& v) {
  FShort_Title = v;
  const QString text = rtl::FromGbk(v);
  FTitleBox->setText(text);
  // Show the title from its start; a long one is cut at the box's right edge.
  FTitleBox->setCursorPosition(0);
  FPictureImage->setToolTip(text);
}

// Number texts hold digits, a minus sign and the decimal separator only: ASCII bytes.
void TItemPanel::SetPrice(double v) {
  FPrice = v;
  FPriceLabel->setText(QStringLiteral(u"￥") + QString::fromLatin1(tile::PriceText(v)));
}

void TItemPanel::SetSPrice(double v) {
  FSPrice = v;
  const rtl::Text listPrice = tile::PriceText(v);
  FListPriceLabel->setText(QString::fromLatin1(listPrice));
  FDiscountLabel->move(tile::DiscountLeft(listPrice, FListPriceLabel->x()), FDiscountLabel->y());
  const long double discount = tile::Discount(FPrice, FSPrice);  // raises for a zero list price
  FDiscountLabel->setText(QStringLiteral(u"元 ") +
                                   QString::fromLatin1(tile::DiscountText(discount)) +
                                   QStringLiteral(u"折"));
}

void TItemPanel::SetSales_Num(int v) {
  FSales_Num = v;
  const rtl::Text sold = tile::SoldText(v);
  FSoldLabel->setText(QString::fromLatin1(sold));
  FSoldLabel->move(tile::SoldLeft(sold, FSoldCaption->x()), FSoldLabel->y());
}

void TItemPanel::SetStock(int v) {
  FStock = v;
  if (tile::InStock(FSales_Num, FStock)) {
    FBuyButton->setVisible(true);
    FBackImage->SetPicture(FInStockBack);
  } else {
    FBuyButton->setVisible(false);
    FBackImage->SetPicture(FSoldOutBack);
  }
}

void TItemPanel::SetImagefile(const rtl::Text& v) {
  FImagefile = v;
  // The JPEG header is read at once, so a file that is not a JPEG (a page of text that the server
  // answered with) raises here; the pixels are decoded when the picture is drawn, and only the
  // pictures on or near the screen stay decoded. No bytes: the background's placeholder stays.
  const QByteArray bytes = feed::LoadCachedJpeg(v, feed::kTileSuffix);
  if (bytes.isEmpty()) return;
  FPictureImage->SetEncodedPicture(bytes, "JPEG");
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
