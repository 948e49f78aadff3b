#include "zelnar2/mainwindow/ui/TItemPanel.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <utility>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "platform/os/Path.h"
#include "zelnar2/artwork/Artwork.h"
#include "zelnar2/feed/PictureCache.h"
#include "zelnar2/feed/ui/LoadCachedPicture.h"
#include "zelnar2/mainwindow/TileTexts.h"
#include "zelnar2/mainwindow/ui/SongFont.h"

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

// Whether a JPEG reader gets through the header that the device starts with.
bool JpegHeaderReads(QIODevice* device, QString* error) {
  QImageReader reader(device);
  feed::ReadAsJpeg(reader);
  if (reader.canRead() && reader.size().isValid()) return true;
  *error = reader.errorString();
  return false;
}

// The first bytes of the cached tile picture when it is already there as a file, read with as few
// file system calls as it can (open, a read or two, close: the parse does this for every deal).
// Nothing when it is not there or cannot be read this way; the caller then takes the general way,
// which downloads a missing picture.
std::optional<QByteArray> CachedHead(const rtl::Text& path, qint64 size) {
#if defined(Q_OS_UNIX)
  // A pipe of that name: no wait.
  const int fd =
      ::open(QFile::encodeName(os::ToQPath(path)).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  QByteArray bytes(size, Qt::Uninitialized);
  // A read may bring fewer bytes than asked before the end of the file (network file systems
  // do): read on until size bytes are in, the file ends or a read fails.
  qint64 got = 0;
  ssize_t n = 0;
  while (got < size) {
    n = ::read(fd, bytes.data() + got, static_cast<size_t>(size - got));
    if (n > 0) {
      got += n;
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  std::optional<QByteArray> head;
  // Bytes read: a file (a folder or a pipe gives none). Nothing read: only an empty regular file
  // is an empty picture.
  struct stat status {};
  if (got > 0 || (n == 0 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode))) {
    bytes.truncate(static_cast<qsizetype>(got));
    head = std::move(bytes);
  }
  ::close(fd);
  return head;
#else
  (void)path;
  (void)size;
  return std::nullopt;
#endif
}

// One read holds the header of almost every picture; one with a longer header (large metadata) is
// read on from the file as far as its header goes.
constexpr qint64 kHead = 4096;

// The cached tile picture, its JPEG header read (never the whole file), so that a page of text or
// a PNG that the server answered with raises here. Empty when there is no picture (the download
// failed, or the file is empty). The look at a file already cached comes first, from the feed
// request's thread when it has looked ahead.
rtl::Text CheckedTilePicture(const rtl::Text& url, const feed::TParseChannel& channel) {
  std::optional<feed::TPictureHead> look;
  feed::IParseAhead* ahead = channel.ahead;
  if (ahead) look = ahead->TakeHead(url);
  if (!look) look = TItemPanel::LookAtCachedPicture(url);
  switch (look->kind) {
    case feed::TPictureHead::TKind::Empty:
      return {};  // nothing to reject
    case feed::TPictureHead::TKind::Jpeg:
      return look->path;
    case feed::TPictureHead::TKind::NotJpeg:
      feed::RaiseNotJpeg(look->path, look->error);
    case feed::TPictureHead::TKind::Unknown:
      break;  // the general way below
  }
  // A download writes the cached file in place: a later deal with the same picture must not take
  // a look that the thread made in the middle of it.
  if (ahead) ahead->Fetching(url);
  const rtl::Text path = feed::FetchCachedPicture(url, feed::kTileSuffix, channel.pictures);
  if (path.empty()) return {};
  QFile file(os::ToQPath(path));
  QString error;
  bool reads = false;
  if (file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
    QByteArray head = file.read(kHead);
    if (head.isEmpty() && file.error() == QFileDevice::NoError) return {};  // nothing to reject
    QBuffer buffer(&head);
    buffer.open(QIODevice::ReadOnly);
    reads = !head.isEmpty() && JpegHeaderReads(&buffer, &error);
    if (!reads && head.size() == kHead && file.seek(0)) reads = JpegHeaderReads(&file, &error);
  } else {
    error = file.errorString();
  }
  if (!reads) feed::RaiseNotJpeg(path, error);
  return path;
}

}  // namespace

feed::TPictureHead TItemPanel::LookAtCachedPicture(const rtl::Text& url) {
  using TKind = feed::TPictureHead::TKind;
  const rtl::Text path = feed::CachedPicturePath(url, feed::kTileSuffix);
  std::optional<QByteArray> head = CachedHead(path, kHead);
  if (!head) return {};
  if (head->isEmpty()) return {TKind::Empty, path, {}};
  if (feed::JpegHeaderParses(*head)) return {TKind::Jpeg, path, {}};
  // The reader itself tells why not, or reads it after all.
  QBuffer buffer(&*head);
  buffer.open(QIODevice::ReadOnly);
  QString error;
  if (JpegHeaderReads(&buffer, &error)) return {TKind::Jpeg, path, {}};
  if (head->size() < kHead) return {TKind::NotJpeg, path, error};
  return {};  // a longer header: read on from the file
}

TItemPanel::TItemPanel(QWidget* Owner, TBuild build) : QWidget(Owner) {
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
  if (build == TBuild::AtOnce) Realize();
}

TItemPanel::~TItemPanel() = default;

void TItemPanel::Realize() {
  if (IsRealized()) return;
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
  FBackImage->setGeometry(4, 44, 252, 211);  // its pictures are the tile's, held from creation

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

  // A tile built while it is on show would leave controls made after it hidden: show them as the
  // tile's own showing would have.
  for (QWidget* control : std::initializer_list<QWidget*>{
           FTitleBox, FBackImage, FPictureImage, FStripImage, FListPriceCaption, FListPriceLabel,
           FDiscountLabel, FSoldLabel, FSoldCaption, FPriceLabel, FBuyButton}) {
    control->show();
  }

  // Now the state the setters left, in their order.
  ShowTitle();
  if (FPriceShown) ShowPrice();
  if (FSPriceShown) ShowListPrice();
  if (FDiscountShown) ShowDiscount();
  if (FSalesShown) ShowSales();
  if (FStockLook != TStockLook::None) ShowStock();
  if (!FPictureFile.empty()) FPictureImage->SetPictureFile(os::ToQPath(FPictureFile));
}

void TItemPanel::showEvent(QShowEvent* event) {
  // Shown as a window of its own (not in the grid, which builds tiles before they come near):
  // nothing builds it otherwise.
  if (isWindow()) Realize();
  QWidget::showEvent(event);
}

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
  FShort_Title = v;
  if (IsRealized()) ShowTitle();
}

void TItemPanel::ShowTitle() {
  const QString text = ShownText(FShort_Title);
  FTitleBox->setText(text);
  // Show the title from its start; a long one is cut at the box's right edge.
  FTitleBox->setCursorPosition(0);
  FPictureImage->setToolTip(text);
}

void TItemPanel::SetPrice(double v) {
  FPrice = v;
  FPriceShown = true;
  if (IsRealized()) ShowPrice();
}

// Number texts hold digits, a minus sign and the decimal separator only: ASCII bytes.
void TItemPanel::ShowPrice() {
  FPriceLabel->setText(QStringLiteral(u"￥") + QString::fromLatin1(tile::PriceText(FPrice)));
}

void TItemPanel::SetSPrice(double v) {
  FSPrice = v;
  FSPriceShown = true;
  if (IsRealized()) ShowListPrice();
  FDiscount = tile::Discount(FPrice, FSPrice);  // raises for a zero list price
  FDiscountShown = true;
  if (IsRealized()) ShowDiscount();
}

void TItemPanel::ShowListPrice() {
  const rtl::Text listPrice = tile::PriceText(FSPrice);
  FListPriceLabel->setText(QString::fromLatin1(listPrice));
  FDiscountLabel->move(tile::DiscountLeft(listPrice, FListPriceLabel->x()), FDiscountLabel->y());
}

void TItemPanel::ShowDiscount() {
  FDiscountLabel->setText(QStringLiteral(u"元 ") +
                          QString::fromLatin1(tile::DiscountText(FDiscount)) +
                          QStringLiteral(u"折"));
}

void TItemPanel::SetSales_Num(int v) {
  FSales_Num = v;
  FSalesShown = true;
  if (IsRealized()) ShowSales();
}

void TItemPanel::ShowSales() {
  const rtl::Text sold = tile::SoldText(FSales_Num);
  FSoldLabel->setText(QString::fromLatin1(sold));
  FSoldLabel->move(tile::SoldLeft(sold, FSoldCaption->x()), FSoldLabel->y());
}

void TItemPanel::SetStock(int v) {
  FStock = v;
  FStockLook = tile::InStock(FSales_Num, FStock) ? TStockLook::InStock : TStockLook::SoldOut;
  if (IsRealized()) ShowStock();
}

void TItemPanel::ShowStock() {
  const bool inStock = FStockLook == TStockLook::InStock;
  FBuyButton->setVisible(inStock);
  FBackImage->SetPicture(inStock ? FInStockBack : FSoldOutBack);
}

void TItemPanel::SetImagefile(const rtl::Text& v, const feed::TParseChannel& channel) {
  FImagefile = v;
  // Only the header is read now; the part of the picture that the tile shows is decoded from the
  // file when it is drawn, and only the pictures on or near the screen stay decoded. No picture:
  // the one shown before stays.
  const rtl::Text path = CheckedTilePicture(v, channel);
  if (path.empty()) return;
  FPictureFile = path;
  if (IsRealized()) FPictureImage->SetPictureFile(os::ToQPath(path));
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
