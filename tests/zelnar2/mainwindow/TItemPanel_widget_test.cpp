// The deal tile as the user meets it: texts, positions, sold-out look, hover, clicks, pictures.
#include <sys/types.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QtTest>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/os/ProgramFolder.h"
#include "platform/rtl/FormatNumber.h"
#include "tests/support/TempDir.h"
#include "zelnar2/feed/PictureCache.h"
#include "zelnar2/widgets/TileTexts.h"
#include "zelnar2/widgets/ui/TDxImage.h"
#include "zelnar2/mainwindow/ui/TItemPanel.h"

// Reads of the program's own code (not Qt's), capped at this many bytes while a test row asks
// for it, as a network file system may return fewer bytes than asked before a file ends: the test
// links with --wrap=read. Global because the wrapper is a plain C function the linker puts in.
std::atomic<size_t> g_readCap{0};
extern "C" ssize_t __real_read(int fd, void* buf, size_t count);
extern "C" ssize_t __wrap_read(int fd, void* buf, size_t count) {
  const size_t cap = g_readCap.load();
  return __real_read(fd, buf, cap > 0 && count > cap ? cap : count);
}

namespace {

QByteArray Jpeg(QColor top, QColor bottom, QSize size = QSize(250, 250)) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(top);
  QPainter(&image).fillRect(0, 170, size.width(), size.height() - 170, bottom);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 95);
  return bytes;
}

// A number text as the program writes it: the user's decimal separator in place of '.'.
QString Dec(QString text) {
  return text.replace(QLatin1Char('.'), QLatin1Char(rtl::SystemDecimalSeparator()));
}

bool Near(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 &&
         std::abs(a.blue() - b.blue()) < 12;
}

}  // namespace

class TItemPanelTest : public QObject {
  Q_OBJECT

 private slots:
  void initialLayout();
  void prices_data();
  void prices();
  void zeroListPriceRaisesAfterMovingTheDiscount_data();
  void zeroListPriceRaisesAfterMovingTheDiscount();
  void soldCount_data();
  void soldCount();
  void soldOut_data();
  void soldOut();
  void stockComparesWithTheSalesSetBeforeIt();
  void artworkIsSharedBetweenTiles();
  void titleAndTooltip();
  void colorsHoldOverTheWhiteGrid();
  void hoverSwapsTheBuyButtonPicture();
  void clicks_data();
  void clicks();
  void pictureFromTheCache();
  void aCachedPictureThatIsNotAJpegIsDroppedAndTheTileHasNone();
  void picturesOutOfTheDecodedCacheAreDecodedAgain();
  void pictureCutShortAfterItsHeaderRaisesNothing();
  void cachedFilesOfEveryKind_data();
  void cachedFilesOfEveryKind();
  void tileBuiltLaterShowsWhatItsSettersLeft();
  void tileBuiltLaterShownOnItsOwnIsComplete();
  void longTitleIsCutBeforeItReachesTheBox();
  void largePictureDecodesOnlyTheCornerItShows();
};

void TItemPanelTest::initialLayout() {
  TItemPanel tile;
  QCOMPARE(tile.size(), QSize(260, 260));
  QCOMPARE(tile.TitleBox()->geometry().topLeft(), QPoint(5, 14));
  QCOMPARE(tile.TitleBox()->width(), 250);
  QVERIFY(!tile.TitleBox()->isEnabled());
  QCOMPARE(tile.TitleBox()->text(), QString());
  QCOMPARE(tile.BackImage()->pos(), QPoint(4, 44));
  QVERIFY(!tile.BackImage()->HasPicture());  // empty until Stock is set
  QCOMPARE(tile.PictureImage()->geometry(), QRect(5, 45, 250, 167));
  QCOMPARE(tile.StripImage()->geometry(), QRect(5, 188, 250, 25));
  QCOMPARE(tile.BuyButton()->geometry(), QRect(168, 220, 82, 29));
  QCOMPARE(tile.BuyButton()->Picture().cacheKey(), tile.BuyNormal().cacheKey());

  struct Expect {
    TLabel* label;
    QPoint pos;
    QString text;
  };
  const Expect labels[] = {
      {tile.ListPriceCaption(), {8, 194}, QStringLiteral(u"原价")},
      {tile.ListPriceLabel(), {34, 194}, QStringLiteral("2000.00")},
      // Where the rule puts it for the seven characters of "2000.00".
      {tile.DiscountLabel(), {85, 194}, QStringLiteral(u"元 折扣0.0折")},
      {tile.SoldLabel(), {190, 194}, QStringLiteral("0")},
      {tile.SoldCaption(), {200, 194}, QStringLiteral(u"人已购买")},
      {tile.PriceLabel(), {10, 220}, QStringLiteral("0.00")},
  };
  for (const Expect& e : labels) {
    QCOMPARE(e.label->pos(), e.pos);
    QCOMPARE(e.label->text(), e.text);
    QCOMPARE(e.label->size(), e.label->sizeHint());
  }
  QCOMPARE(tile.DiscountLabel()->pos().x(), tile::DiscountLeft("2000.00", 34));
  QVERIFY(tile.ListPriceLabel()->font().strikeOut());
  QCOMPARE(tile.SoldLabel()->palette().color(QPalette::WindowText), QColor(0xB0, 0xE5, 0x53));
  QCOMPARE(tile.PriceLabel()->font().pixelSize(), 27);
  QCOMPARE(tile.ListPriceLabel()->font().pixelSize(), 13);
  QCOMPARE(tile.TitleBox()->font().pixelSize(), 19);
}

void TItemPanelTest::prices_data() {
  QTest::addColumn<double>("price");
  QTest::addColumn<double>("sprice");
  QTest::addColumn<QString>("priceText");
  QTest::addColumn<QString>("listPriceText");
  QTest::addColumn<int>("discountLeft");
  QTest::addColumn<QString>("discountText");
  QTest::newRow("half price") << 29.9 << 59.8 << Dec(QStringLiteral(u"￥29.90")) << Dec("59.80")
                              << 71 << Dec(QStringLiteral(u"元 5.0折"));
  QTest::newRow("half away from zero") << 0.125 << 1.0 << Dec(QStringLiteral(u"￥0.13"))
                                       << Dec("1.00") << 64 << Dec(QStringLiteral(u"元 1.3折"));
  // 0.15 is stored just below; taken to 18 digits it is 0.15 and rounds up.
  QTest::newRow("discount 0.2") << 1.5 << 100.0 << Dec(QStringLiteral(u"￥1.50")) << Dec("100.00")
                                << 78 << Dec(QStringLiteral(u"元 0.2折"));
  QTest::newRow("above list price") << 120.0 << 100.0 << Dec(QStringLiteral(u"￥120.00"))
                                    << Dec("100.00") << 78 << Dec(QStringLiteral(u"元 12.0折"));
}

void TItemPanelTest::prices() {
  QFETCH(double, price);
  QFETCH(double, sprice);
  TItemPanel tile;
  tile.SetPrice(price);
  QTEST(tile.PriceLabel()->text(), "priceText");
  tile.SetSPrice(sprice);
  QTEST(tile.ListPriceLabel()->text(), "listPriceText");
  QTEST(tile.DiscountLabel()->x(), "discountLeft");
  QCOMPARE(tile.DiscountLabel()->y(), 194);
  QTEST(tile.DiscountLabel()->text(), "discountText");
  QCOMPARE(tile.DiscountLabel()->size(), tile.DiscountLabel()->sizeHint());
  QCOMPARE(tile.Price(), price);
  QCOMPARE(tile.SPrice(), sprice);
}

void TItemPanelTest::zeroListPriceRaisesAfterMovingTheDiscount_data() {
  QTest::addColumn<double>("price");
  QTest::addColumn<bool>("invalidOp");
  QTest::newRow("non-zero price: division by zero") << 5.0 << false;
  QTest::newRow("zero price: invalid operation") << 0.0 << true;
}

void TItemPanelTest::zeroListPriceRaisesAfterMovingTheDiscount() {
  QFETCH(double, price);
  QFETCH(bool, invalidOp);
  TItemPanel tile;
  tile.SetPrice(price);
  bool zeroDivide = false, invalid = false;
  try {
    tile.SetSPrice(0);
  } catch (const tile::EZeroDivide&) {
    zeroDivide = true;
  } catch (const tile::EInvalidOp&) {
    invalid = true;
  }
  QCOMPARE(invalid, invalidOp);
  QCOMPARE(zeroDivide, !invalidOp);
  // The value, the list price and the discount's place were written before the division.
  QCOMPARE(tile.SPrice(), 0.0);
  QCOMPARE(tile.ListPriceLabel()->text(), Dec("0.00"));
  QCOMPARE(tile.DiscountLabel()->x(), 64);
  QCOMPARE(tile.DiscountLabel()->text(), QStringLiteral(u"元 折扣0.0折"));
}

void TItemPanelTest::soldCount_data() {
  QTest::addColumn<int>("sales");
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("left");
  QTest::newRow("zero") << 0 << "0" << 188;
  QTest::newRow("four digits") << 1234 << "1234" << 167;
  QTest::newRow("negative") << -5 << "-5" << 181;
  QTest::newRow("smallest") << INT_MIN << "-2147483648" << 118;
}

void TItemPanelTest::soldCount() {
  QFETCH(int, sales);
  TItemPanel tile;
  tile.SetSales_Num(sales);
  QTEST(tile.SoldLabel()->text(), "text");
  QTEST(tile.SoldLabel()->x(), "left");
  QCOMPARE(tile.SoldLabel()->y(), 194);
  QCOMPARE(tile.SoldLabel()->size(), tile.SoldLabel()->sizeHint());
}

void TItemPanelTest::soldOut_data() {
  QTest::addColumn<int>("sales");
  QTest::addColumn<int>("stock");
  QTest::addColumn<bool>("inStock");
  QTest::newRow("all sold") << 100 << 100 << false;
  QTest::newRow("one left") << 99 << 100 << true;
  QTest::newRow("negative stock") << 0 << -1 << false;
  QTest::newRow("more sold than offered") << 101 << 100 << false;
  QTest::newRow("negative sales") << -5 << 0 << true;
}

void TItemPanelTest::soldOut() {
  QFETCH(int, sales);
  QFETCH(int, stock);
  QFETCH(bool, inStock);
  TItemPanel tile;
  tile.SetSales_Num(sales);
  tile.SetStock(stock);
  QCOMPARE(tile.Stock(), stock);
  QCOMPARE(!tile.BuyButton()->isHidden(), inStock);
  const QPixmap& expected = inStock ? tile.InStockBack() : tile.SoldOutBack();
  QCOMPARE(tile.BackImage()->Picture().cacheKey(), expected.cacheKey());
  QCOMPARE(tile.BackImage()->size(), QSize(252, 211));
}

void TItemPanelTest::stockComparesWithTheSalesSetBeforeIt() {
  TItemPanel tile;
  tile.SetSales_Num(5);
  tile.SetStock(10);
  QVERIFY(!tile.BuyButton()->isHidden());
  // A new sold count alone changes nothing; writing Stock again applies it.
  tile.SetSales_Num(10);
  QVERIFY(!tile.BuyButton()->isHidden());
  tile.SetStock(tile.Stock());
  QVERIFY(tile.BuyButton()->isHidden());
  QCOMPARE(tile.BackImage()->Picture().cacheKey(), tile.SoldOutBack().cacheKey());
}

void TItemPanelTest::artworkIsSharedBetweenTiles() {
  TItemPanel a, b;
  a.SetStock(1);
  b.SetStock(1);
  QCOMPARE(a.InStockBack().size(), QSize(252, 211));
  QCOMPARE(a.SoldOutBack().size(), QSize(252, 211));
  QCOMPARE(a.BuyNormal().size(), QSize(82, 29));
  QCOMPARE(a.BuyHover().size(), QSize(82, 29));
  QVERIFY(a.InStockBack().cacheKey() != a.SoldOutBack().cacheKey());
  // One decoded copy of each picture for the whole program.
  QCOMPARE(a.InStockBack().cacheKey(), b.InStockBack().cacheKey());
  QCOMPARE(a.SoldOutBack().cacheKey(), b.SoldOutBack().cacheKey());
  QCOMPARE(a.BuyHover().cacheKey(), b.BuyHover().cacheKey());
  QCOMPARE(a.BackImage()->Picture().cacheKey(), b.BackImage()->Picture().cacheKey());
  QCOMPARE(a.StripImage()->Picture().cacheKey(), b.StripImage()->Picture().cacheKey());
  QCOMPARE(a.BuyButton()->Picture().cacheKey(), b.BuyButton()->Picture().cacheKey());
}

void TItemPanelTest::titleAndTooltip() {
  TItemPanel tile;
  const QString title = QStringLiteral(u"超长的标题").repeated(10);
  tile.SetShort_Title(rtl::ToGbk(title));
  QCOMPARE(tile.TitleBox()->text(), title);
  // The box shows the title from its start and cuts it at its right edge.
  QCOMPARE(tile.TitleBox()->cursorPosition(), 0);
  QCOMPARE(tile.PictureImage()->toolTip(), title);
  QCOMPARE(tile.Short_Title(), rtl::ToGbk(title));
}

void TItemPanelTest::colorsHoldOverTheWhiteGrid() {
  // In the program the tile sits on the grid's white content, painted in the Base role.
  QWidget grid;
  QPalette white = grid.palette();
  white.setColor(QPalette::Window, Qt::white);
  white.setColor(QPalette::Base, Qt::white);
  grid.setPalette(white);
  grid.setBackgroundRole(QPalette::Base);
  auto* tile = new TItemPanel(&grid);
  tile->setParent(&grid);
  tile->SetPrice(88.8);
  tile->SetStock(1);  // the red band behind the price
  tile->show();
  const QImage shown = tile->grab().toImage();
  // The panel keeps the button face; the price is white on the band.
  const QColor face = QGuiApplication::palette().color(QPalette::Button);
  QVERIFY(face != QColor(Qt::white));
  QCOMPARE(shown.pixelColor(3, 40), face);
  int whitePixels = 0;
  const QRect price = tile->PriceLabel()->geometry();
  for (int y = price.top(); y <= price.bottom(); ++y) {
    for (int x = price.left(); x <= price.right(); ++x) {
      const QColor c = shown.pixelColor(x, y);
      if (c.red() > 230 && c.green() > 230 && c.blue() > 230) ++whitePixels;
    }
  }
  QVERIFY2(whitePixels > 30, qPrintable(QString::number(whitePixels)));
}

void TItemPanelTest::hoverSwapsTheBuyButtonPicture() {
  TItemPanel tile;
  tile.SetStock(1);
  tile.show();
  QVERIFY(QTest::qWaitForWindowExposed(&tile));
  QWindow* window = tile.windowHandle();
  QTest::mouseMove(window, QPoint(100, 100));
  QCOMPARE(tile.BuyButton()->Picture().cacheKey(), tile.BuyNormal().cacheKey());
  QTest::mouseMove(window, QPoint(200, 235));
  QTRY_COMPARE(tile.BuyButton()->Picture().cacheKey(), tile.BuyHover().cacheKey());
  QTest::mouseMove(window, QPoint(100, 235));
  QTRY_COMPARE(tile.BuyButton()->Picture().cacheKey(), tile.BuyNormal().cacheKey());
}

void TItemPanelTest::clicks_data() {
  QTest::addColumn<QPoint>("at");
  QTest::addColumn<bool>("soldOut");
  QTest::addColumn<bool>("raises");
  QTest::newRow("picture") << QPoint(120, 100) << false << true;
  QTest::newRow("picture, sold out") << QPoint(120, 100) << true << true;
  QTest::newRow("buy button") << QPoint(200, 235) << false << true;
  QTest::newRow("where the hidden buy button was") << QPoint(200, 235) << true << false;
  // The strip and its labels lie over the picture's bottom band and take its clicks.
  QTest::newRow("strip over the picture") << QPoint(150, 209) << false << false;
  QTest::newRow("list price over the picture") << QPoint(40, 200) << false << false;
  QTest::newRow("sold caption over the picture") << QPoint(215, 200) << false << false;
  QTest::newRow("title") << QPoint(40, 20) << false << false;
  QTest::newRow("price") << QPoint(30, 235) << false << false;
  QTest::newRow("background below the strip") << QPoint(130, 250) << false << false;
  QTest::newRow("bevel") << QPoint(1, 1) << false << false;
}

void TItemPanelTest::clicks() {
  QFETCH(QPoint, at);
  QFETCH(bool, soldOut);
  QFETCH(bool, raises);
  TItemPanel tile;
  tile.SetSales_Num(3);
  tile.SetStock(soldOut ? 3 : 4);
  std::vector<QObject*> senders;
  tile.OnImageButClick = [&](QObject* sender) { senders.push_back(sender); };
  tile.show();
  QVERIFY(QTest::qWaitForWindowExposed(&tile));
  // Through the window, so the control under the pointer gets the click as for a user.
  QTest::mouseClick(tile.windowHandle(), Qt::LeftButton, {}, at);
  QCoreApplication::processEvents();
  if (raises) {
    QCOMPARE(senders.size(), size_t{1});
    QCOMPARE(senders[0], static_cast<QObject*>(&tile));
  } else {
    QVERIFY(senders.empty());
  }
}

void TItemPanelTest::pictureFromTheCache() {
  testsupport::TempDir dir;
  os::SetProgramFolderForTesting(dir.path());
  const rtl::Text url = "http://127.0.0.1:9/p/1";
  dir.write(feed::CachedPicturePath(url, feed::kTileSuffix).substr(dir.path().size()),
            Jpeg(Qt::blue, Qt::green));
  TItemPanel tile;
  tile.SetImagefile(url);
  QCOMPARE(tile.Imagefile(), url);
  // Drawn at full size from the top left and cut to the picture area: the top 167 rows, the only
  // part that is decoded.
  QCOMPARE(tile.PictureImage()->Picture().size(), QSize(250, 167));
  const QImage shown = tile.PictureImage()->grab().toImage();
  QCOMPARE(shown.size(), QSize(250, 167));
  QVERIFY(Near(shown.pixelColor(0, 0), Qt::blue));
  QVERIFY(Near(shown.pixelColor(249, 166), Qt::blue));
  os::SetProgramFolderForTesting("");
}

// A cached file that is no JPEG (a page the picture server answered with) leaves the tile without
// its picture, and goes, so that the next start fetches the picture again.
void TItemPanelTest::aCachedPictureThatIsNotAJpegIsDroppedAndTheTileHasNone() {
  testsupport::TempDir dir;
  os::SetProgramFolderForTesting(dir.path());
  const rtl::Text url = "http://127.0.0.1:9/p/text";
  const rtl::Text path = feed::CachedPicturePath(url, feed::kTileSuffix);
  dir.write(path.substr(dir.path().size()), "<html>not found</html>");
  TItemPanel tile;
  tile.SetImagefile(url);
  QCOMPARE(tile.Imagefile(), url);
  QVERIFY(!tile.PictureImage()->HasPicture());
  QVERIFY(!QFile::exists(QString::fromStdString(path)));
  os::SetProgramFolderForTesting("");
}

void TItemPanelTest::picturesOutOfTheDecodedCacheAreDecodedAgain() {
  testsupport::TempDir dir;
  os::SetProgramFolderForTesting(dir.path());
  // More tiles than the decoded pictures kept at once: the first one's pixels are dropped and
  // come back from its file's bytes when it is drawn again.
  std::vector<std::unique_ptr<TItemPanel>> tiles;
  for (int i = 0; i < 160; ++i) {
    const rtl::Text url = "http://127.0.0.1:9/p/" + std::to_string(i);
    const QColor color = QColor::fromHsv(i * 2, 255, 200);
    dir.write(feed::CachedPicturePath(url, feed::kTileSuffix).substr(dir.path().size()),
              Jpeg(color, Qt::black));
    tiles.push_back(std::make_unique<TItemPanel>());
    tiles.back()->SetImagefile(url);
  }
  for (int i : {0, 159, 1, 80}) {
    const QImage shown = tiles[i]->PictureImage()->Picture().toImage();
    QCOMPARE(shown.size(), QSize(250, 167));
    QVERIFY2(Near(shown.pixelColor(10, 10), QColor::fromHsv(i * 2, 255, 200)),
             qPrintable(QString::number(i)));
  }
  os::SetProgramFolderForTesting("");
}

void TItemPanelTest::pictureCutShortAfterItsHeaderRaisesNothing() {
  testsupport::TempDir dir;
  os::SetProgramFolderForTesting(dir.path());
  const rtl::Text url = "http://127.0.0.1:9/p/short";
  const QByteArray whole = Jpeg(Qt::red, Qt::red);
  dir.write(feed::CachedPicturePath(url, feed::kTileSuffix).substr(dir.path().size()),
            whole.left(whole.size() - 20));
  TItemPanel tile;
  tile.SetImagefile(url);  // the header is sound: no error, whatever the rest shows
  tile.PictureImage()->grab();
  QVERIFY(tile.PictureImage()->HasPicture());
  os::SetProgramFolderForTesting("");
}

// What the parse's header check makes of every kind of cached file: a header longer than the
// first read, text longer than it, an empty file, and a folder where the file would be (the
// download then cannot write its file).
void TItemPanelTest::cachedFilesOfEveryKind_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<bool>("folder");
  QTest::addColumn<bool>("raises");
  QTest::addColumn<bool>("picture");
  QTest::addColumn<size_t>("readCap");
  QImage image(250, 250, QImage::Format_RGB32);
  image.fill(Qt::blue);
  image.setText(QStringLiteral("Description"), QString(9000, QLatin1Char('x')));
  QByteArray longHeader;
  QBuffer buffer(&longHeader);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 95);
  QVERIFY(longHeader.indexOf(QByteArray(9000, 'x')) > 0);  // the text lies in the header
  QByteArray plain;
  QBuffer plainBuffer(&plain);
  plainBuffer.open(QIODevice::WriteOnly);
  QImage(250, 250, QImage::Format_RGB32).save(&plainBuffer, "JPEG", 95);
  const size_t all = 0;
  QTest::newRow("header longer than 4 KB") << longHeader << false << false << true << all;
  QTest::newRow("text longer than 4 KB")
      << QByteArray(10000, '<') << false << false << false << all;
  QTest::newRow("text of exactly 4 KB") << QByteArray(4096, '<') << false << false << false << all;
  QTest::newRow("empty file") << QByteArray() << false << false << false << all;
  QTest::newRow("folder") << QByteArray() << true << true << false << all;
  // Reads that bring 512 bytes at a time, before the file ends.
  QTest::newRow("plain JPEG, short reads") << plain << false << false << true << size_t{512};
  QTest::newRow("header longer than 4 KB, short reads")
      << longHeader << false << false << true << size_t{512};
  QTest::newRow("text, short reads")
      << QByteArray(10000, '<') << false << false << false << size_t{512};
}

void TItemPanelTest::cachedFilesOfEveryKind() {
  QFETCH(QByteArray, bytes);
  QFETCH(bool, folder);
  QFETCH(bool, raises);
  QFETCH(bool, picture);
  QFETCH(size_t, readCap);
  testsupport::TempDir dir;
  os::SetProgramFolderForTesting(dir.path());
  const rtl::Text url = "http://127.0.0.1:9/p/kind";
  const rtl::Text path = feed::CachedPicturePath(url, feed::kTileSuffix);
  if (folder) {
    QVERIFY(QDir().mkpath(QString::fromStdString(path)));
  } else {
    dir.write(path.substr(dir.path().size()), bytes);
  }
  TItemPanel tile;
  g_readCap = readCap;
  struct Uncap {
    ~Uncap() { g_readCap = 0; }
  } uncap;
  if (raises) {
    QVERIFY_THROWS_EXCEPTION(std::exception, tile.SetImagefile(url));
  } else {
    tile.SetImagefile(url);
  }
  g_readCap = 0;
  QCOMPARE(tile.PictureImage()->HasPicture(), picture);
  if (picture) QCOMPARE(tile.PictureImage()->Picture().size(), QSize(250, 167));
  // A file of bytes that are no picture is dropped, to be fetched again.
  if (!folder && !bytes.isEmpty() && !picture)
    QVERIFY(!QFile::exists(QString::fromStdString(path)));
  os::SetProgramFolderForTesting("");
}

// Everything a user sees of a tile's controls, as text.
QStringList Snapshot(TItemPanel& tile) {
  QStringList out;
  const QList<QWidget*> controls = tile.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  for (QWidget* w : controls) {
    QString line = QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') +
                   QString::number(w->geometry().x()) + QLatin1Char(',') +
                   QString::number(w->geometry().y()) + QLatin1Char(' ') +
                   QString::number(w->width()) + QLatin1Char('x') + QString::number(w->height()) +
                   (w->isHidden() ? QStringLiteral(" hidden") : QString()) + QLatin1Char(' ') +
                   w->toolTip();
    if (auto* label = qobject_cast<TLabel*>(w)) line += QLatin1Char(' ') + label->text();
    if (auto* box = qobject_cast<TTitleBox*>(w)) {
      line += QLatin1Char(' ') + box->text() + QLatin1Char(' ') +
              QString::number(box->cursorPosition());
    }
    if (auto* image = qobject_cast<TDxImage*>(w)) {
      line += QLatin1Char(' ') + QString::number(image->Picture().cacheKey());
    }
    out << line;
  }
  return out;
}

void TItemPanelTest::tileBuiltLaterShowsWhatItsSettersLeft() {
  // The grid keeps a deal as its values and builds its tile when the deal first comes near the
  // screen; whatever the setters did before, including a failed list price and values set after
  // the ones they depend on, the tile built from them must be the one whose setters ran on it.
  struct Case {
    const char* name;
    std::function<void(feed::IDealTile&)> fill;
  };
  const auto zeroListPrice = [](feed::IDealTile& t) {
    try {
      t.SetSPrice(0);
    } catch (const std::exception&) {
    }
  };
  const Case cases[] = {
      {"nothing set", [](feed::IDealTile&) {}},
      {"a whole deal",
       [](feed::IDealTile& t) {
         t.SetNick("n");
         t.SetShort_Title(rtl::ToGbk(QStringLiteral(u"夏季新款T恤")));
         t.SetPrice(29.9);
         t.SetSPrice(59.8);
         t.SetSales_Num(1234);
         t.SetStock(5000);
       }},
      {"sold out",
       [](feed::IDealTile& t) {
         t.SetSales_Num(7);
         t.SetStock(7);
       }},
      {"zero list price after a good one",
       [&](feed::IDealTile& t) {
         t.SetPrice(5);
         t.SetSPrice(20);
         zeroListPrice(t);
       }},
      {"price changed after the list price",
       [](feed::IDealTile& t) {
         t.SetPrice(1);
         t.SetSPrice(2);
         t.SetPrice(5);
       }},
      {"sold count changed after the stock",
       [](feed::IDealTile& t) {
         t.SetSales_Num(5);
         t.SetStock(10);
         t.SetSales_Num(10);
       }},
      {"sold count refreshed and stock applied again",
       [](feed::IDealTile& t) {
         t.SetSales_Num(5);
         t.SetStock(10);
         t.SetSales_Num(10);
         t.SetStock(10);
       }},
  };
  for (const Case& c : cases) {
    TItemPanel atOnce;
    TDealTile deal;
    c.fill(atOnce);
    c.fill(deal);
    QCOMPARE(deal.Price(), atOnce.Price());
    QCOMPARE(deal.SPrice(), atOnce.SPrice());
    QCOMPARE(deal.Sales_Num(), atOnce.Sales_Num());
    QCOMPARE(deal.Stock(), atOnce.Stock());
    QCOMPARE(deal.Short_Title(), atOnce.Short_Title());
    TItemPanel later(nullptr, deal);
    QCOMPARE(Snapshot(later), Snapshot(atOnce));
    QVERIFY2(later.findChildren<QWidget*>().size() == atOnce.findChildren<QWidget*>().size(),
             c.name);
    QVERIFY2(later.grab().toImage() == atOnce.grab().toImage(), c.name);
  }
}

void TItemPanelTest::tileBuiltLaterShownOnItsOwnIsComplete() {
  TDealTile deal;
  deal.SetStock(1);
  TItemPanel later(nullptr, deal);
  later.show();  // as a window of its own
  QVERIFY(QTest::qWaitForWindowExposed(&later));
  TItemPanel atOnce;
  atOnce.SetStock(1);
  QVERIFY(later.grab().toImage() == atOnce.grab().toImage());
}

void TItemPanelTest::longTitleIsCutBeforeItReachesTheBox() {
  // A hostile feed's 9 MB title: only its start is decoded and handed to the box and tooltip.
  // An ASCII letter first puts every later two-byte character across the cut's byte boundary.
  const QString unit = QStringLiteral(u"标");
  const rtl::Text title = "a" + rtl::ToGbk(unit.repeated(4'500'000));
  for (bool fromDeal : {false, true}) {
    TDealTile deal;
    if (fromDeal) deal.SetShort_Title(title);
    TItemPanel tile(nullptr, deal);
    if (!fromDeal) tile.SetShort_Title(title);
    const QString shown = QStringLiteral("a") + unit.repeated(TItemPanel::kMaxShownText - 1);
    QCOMPARE(tile.TitleBox()->text(), shown);
    QCOMPARE(tile.PictureImage()->toolTip(), shown);
    QCOMPARE(tile.TitleBox()->cursorPosition(), 0);
    QCOMPARE(tile.Short_Title().size(), title.size());  // the deal's value stays whole
  }
}

void TItemPanelTest::largePictureDecodesOnlyTheCornerItShows() {
  testsupport::TempDir dir;
  os::SetProgramFolderForTesting(dir.path());
  // A picture far larger than the tile, with detail in the corner that shows: only that corner
  // is decoded and kept, pixel for pixel what decoding the whole picture would show there.
  QImage big(5700, 5700, QImage::Format_Grayscale8);
  big.fill(200);
  for (int y = 0; y < 400; ++y) {
    for (int x = 0; x < 400; ++x) big.setPixel(x, y, qRgb((x * 7) % 256, (y * 5) % 256, 0));
  }
  QByteArray bytes;
  {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(big.save(&buffer, "JPEG", 90));
  }
  big = QImage();
  const rtl::Text url = "http://127.0.0.1:9/p/big";
  const std::string path =
      dir.write(feed::CachedPicturePath(url, feed::kTileSuffix).substr(dir.path().size()), bytes);
  TItemPanel tile;
  tile.SetImagefile(url);
  const QImage shown = tile.PictureImage()->Picture().toImage();
  QCOMPARE(shown.size(), QSize(250, 167));
  const QImage whole(QString::fromStdString(path), "JPEG");
  QCOMPARE(whole.size(), QSize(5700, 5700));
  QVERIFY(shown.convertToFormat(QImage::Format_RGB32) ==
          whole.copy(0, 0, 250, 167).convertToFormat(QImage::Format_RGB32));
  os::SetProgramFolderForTesting("");
}

QTEST_MAIN(TItemPanelTest)
#include "TItemPanel_widget_test.moc"
