// The main window's start-up work against a real nginx on loopback: the feed becomes tiles in the
// grid, the cache is cleaned, the clock runs, the wheel scrolls the grid.
#include <QtTest/qtestspontaneevent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtTest>
#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <tuple>

#include "platform/os/ProgramFolder.h"
#include "platform/rtl/FormatNumber.h"
#include "platform/rtl/LocaleConvert.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/Nginx.h"
#include "tests/support/TempDir.h"
#include "zelnar2/feed/FeedRequest.h"
#include "zelnar2/feed/GridGeometry.h"
#include "zelnar2/feed/PictureCache.h"
#include "zelnar2/mainwindow/ui/TDealGrid.h"
#include "zelnar2/mainwindow/ui/TItemPanel.h"
#include "zelnar2/mainwindow/ui/TfrmZelnarMain.h"
#include "zelnar2/widgets/ui/FocusRing.h"
#include "zelnar_settings.h"

namespace {

QByteArray Jpeg(QColor color) {
  QImage image(250, 250, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG");
  return bytes;
}

struct Deal {
  std::string nick, title, price, sprice, sales, stock, picture, stop;
};

// A GBK feed; the stop time is written the way the user's regional settings read it.
QByteArray Feed(const std::vector<Deal>& deals) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<items>\r\n";
  for (const Deal& d : deals) {
    xml += "<item><nick>" + d.nick + "</nick><short_title>" + d.title +
           "</short_title><full_title>" + d.title + "</full_title><price>" + d.price +
           "</price><sprice>" + d.sprice + "</sprice><num_iid>1</num_iid><itemurl>u</itemurl>" +
           "<sales_num>" + d.sales + "</sales_num><stock>" + d.stock + "</stock><imagefile>" +
           d.picture + "</imagefile><stop_time>" + d.stop + "</stop_time></item>\r\n";
  }
  return QByteArray::fromStdString(xml + "</items>\r\n");
}

// A number as the feed writes it for this user: the regional decimal separator in place of '.'.
std::string Dec(std::string text) {
  for (char& c : text) {
    if (c == '.') c = rtl::SystemDecimalSeparator();
  }
  return text;
}

std::string Tomorrow() { return rtl::DateTimeToStr(rtl::Now() + 1); }

// The tiles built in the grid so far (a deal far from the screen has none yet).
std::vector<TItemPanel*> ShownTiles(TfrmZelnarMain& w) {
  std::vector<TItemPanel*> tiles;
  for (QObject* child : w.ScrollBox1->widget()->children()) {
    if (auto* tile = qobject_cast<TItemPanel*>(child)) tiles.push_back(tile);
  }
  return tiles;
}

TItemPanel* TileAt(TfrmZelnarMain& w, QPoint at) {
  for (TItemPanel* tile : ShownTiles(w)) {
    if (tile->pos() == at) return tile;
  }
  return nullptr;
}

// Where the grid places the deal at index i.
QPoint PlaceOf(int i) { return QPoint(grid::PlaceOf(i).left, grid::PlaceOf(i).top); }

}  // namespace

class TfrmZelnarMainTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void feedBecomesTheGrid_data() { AheadOrNot(); }
  void feedBecomesTheGrid();
  void failingDealKeepsItsPictureButShowsNoTile_data() { AheadOrNot(); }
  void failingDealKeepsItsPictureButShowsNoTile();
  void cachedPicturesOfEveryKind_data() { AheadOrNot(); }
  void cachedPicturesOfEveryKind();
  void sharedPicturesAreFetchedOnceAndShownOnEveryTile_data() { AheadOrNot(); }
  void sharedPicturesAreFetchedOnceAndShownOnEveryTile();
  void anUnreachableVendorShowsTheKeptDealsAndDeletesNoPicture_data() { AheadOrNot(); }
  void anUnreachableVendorShowsTheKeptDealsAndDeletesNoPicture();
  void aKeptCopyThatIsNoFeedIsLikeNone();
  void aFeedThatFailsPartWayIsNotKept();
  void aWindowShownBeforeTheBuildPaintsWhileTheGridFills_data() { AheadOrNot(); }
  void aWindowShownBeforeTheBuildPaintsWhileTheGridFills();
  void tenTicksAddOneSecond();
  void workLeftForAfterTheFirstFrameRunsOnceTheTilesArePainted();
  void wheelOverTheGridScrollsOneLine();
  void farTileAnswersAndClicksLikeAVisibleOne();
  void aFarDealsCachedFileIsJudgedWhenItsTileIsBuilt();
  void screensMatchTilesBuiltAtOnce();
  void keysMoveTheFocusAndScrollItsTileIntoView_data();
  void keysMoveTheFocusAndScrollItsTileIntoView();
  void theKeyboardStartsOnADealAndTheMarkChangesNoTilePixel();
  void theKeyboardsDealStaysWhileAnotherWindowIsActive();
  void anEmptyGridHasTheKeyboardAndSaysSo();

 private:
  // A feed of many different deals, each with a picture of its own colour (or none); every fifth
  // sold out.
  void ServeManyDeals(int count, bool pictures = true) {
    std::vector<Deal> deals;
    for (int i = 0; i < count; ++i) {
      const std::string n = std::to_string(i);
      if (pictures)
        site_->write("m/" + n + ".jpg_250x250.jpg",
                     Jpeg(QColor::fromHsv((i * 37) % 360, 200, 230)));
      deals.push_back({"nick" + n, rtl::ToGbk(QStringLiteral(u"好物") + QString::number(i)),
                       Dec(std::to_string(i) + ".5"), Dec(std::to_string(2 * i + 3) + ".25"),
                       std::to_string(i * 13), i % 5 == 4 ? std::to_string(i * 13) : "100000",
                       "http://pictures.test/m/" + n + ".jpg", Tomorrow()});
    }
    site_->write("software/zelnar2_items.php", Feed(deals));
    ServeSite();
  }
  // The vendor's address is fixed in the build; nginx stands in as the browser's proxy, which
  // every request of the program goes through.
  void ServeSite() {
    nginx_ = std::make_unique<testsupport::Nginx>(site_->path());
    qputenv("http_proxy", QByteArray::fromStdString(nginx_->Url("")));
  }
  // Both ways the window may get its feed: asking itself, or from the request that the program
  // starts ahead of it on a thread of its own.
  static void AheadOrNot() {
    QTest::addColumn<bool>("ahead");
    QTest::newRow("asking itself") << false;
    QTest::newRow("asked ahead") << true;
  }
  TfrmZelnarMain& Open(std::optional<TfrmZelnarMain>& window) {
    QFETCH(bool, ahead);
    if (ahead) {
      // As the program starts it: a failed request reads the kept feed in its place.
      request_ = std::make_unique<feed::TFeedRequest>(
          rtl::Text(zelnar_settings::kVendorUrl) + feed::kItemsPath,
          http::Limits::Deadline::max(), os::ProgramFolder());
      window.emplace(request_.get());
    } else {
      window.emplace();
    }
    return *window;
  }
  // The vendor cannot be reached: the browser's proxy is a loopback port nobody listens on.
  void Unreachable() {
    nginx_.reset();
    qputenv("http_proxy",
            QByteArray("http://127.0.0.1:") + QByteArray::number(testsupport::FreeLoopbackPort()));
  }
  // Closes a window and ends its request: a request's thread keeps the feed on its way out.
  void Close(std::optional<TfrmZelnarMain>& window) {
    window.reset();
    request_.reset();
  }
  std::string CachedTile(const std::string& url) {
    return feed::CachedPicturePath(url, feed::kTileSuffix);
  }

  std::unique_ptr<testsupport::TempDir> program_, site_, runtime_;
  std::unique_ptr<testsupport::Nginx> nginx_;
  std::unique_ptr<feed::TFeedRequest> request_;
};

void TfrmZelnarMainTest::init() {
  program_ = std::make_unique<testsupport::TempDir>();
  site_ = std::make_unique<testsupport::TempDir>();
  runtime_ = std::make_unique<testsupport::TempDir>();
  os::SetProgramFolderForTesting(program_->path());
  // The window registers as the running instance; keep that away from a real one.
  qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime_->path()));
}

void TfrmZelnarMainTest::cleanup() {
  request_.reset();
  nginx_.reset();
  qunsetenv("http_proxy");
  os::SetProgramFolderForTesting("");
}

void TfrmZelnarMainTest::feedBecomesTheGrid() {
  std::vector<Deal> deals;
  for (int i = 0; i < 7; ++i) {
    const std::string pic = "http://pictures.test/p/" + std::to_string(i) + ".jpg";
    site_->write("p/" + std::to_string(i) + ".jpg_250x250.jpg", Jpeg(Qt::blue));
    deals.push_back({"nick" + std::to_string(i), rtl::ToGbk(QStringLiteral(u"美")), Dec("29.9"),
                     Dec("59.8"), std::to_string(i), i == 1 ? "1" : "100", pic, Tomorrow()});
  }
  site_->write("software/zelnar2_items.php", Feed(deals));
  const std::string stale =
      program_->write("image/0123456789abcdef0123456789abcdef_250x250.jpg", Jpeg(Qt::red));
  ServeSite();

  std::optional<TfrmZelnarMain> window;
  TfrmZelnarMain& w = Open(window);
  const auto tiles = ShownTiles(w);
  QCOMPARE(tiles.size(), size_t{7});
  const QPoint places[] = {{5, 5}, {270, 5}, {535, 5}, {5, 270}, {270, 270}, {535, 270}, {5, 535}};
  for (int i = 0; i < 7; ++i) {
    QCOMPARE(tiles[i]->pos(), places[i]);
    QVERIFY(!tiles[i]->isHidden());
    QCOMPARE(tiles[i]->Nick(), "nick" + std::to_string(i));
    QCOMPARE(tiles[i]->DiscountLabel()->text(),
             QStringLiteral(u"元 ") + QString::fromLatin1(Dec("5.0")) + QStringLiteral(u"折"));
    QVERIFY(tiles[i]->PictureImage()->HasPicture());
    QVERIFY(tiles[i]->OnImageButClick);
  }
  QVERIFY(tiles[1]->BuyButton()->isHidden());  // 1 sold of 1
  QCOMPARE(tiles[0]->TitleBox()->text(), QStringLiteral(u"美"));
  QCOMPARE(w.ImageUrls().size(), size_t{7});
  QCOMPARE(w.ImageUrls()[6], "http://pictures.test/p/6.jpg");
  // The grid reaches the last row's bottom edge; the cache keeps exactly the feed's pictures.
  QCOMPARE(w.ScrollBox1->widget()->height(), 535 + 260);
  QVERIFY(testsupport::Exists(CachedTile("http://pictures.test/p/6.jpg")));
  QVERIFY(!testsupport::Exists(stale));
  QVERIFY(w.Timer1->isActive());
  QCOMPARE(w.Timer1->interval(), 100);
  // The feed was asked of the vendor's address, through the proxy.
  const std::string feedRequest =
      std::string("GET ") + zelnar_settings::kVendorUrl + "/software/zelnar2_items.php HTTP/1.1";
  QVERIFY(nginx_->AccessLog().find(feedRequest) != std::string::npos);
}

void TfrmZelnarMainTest::cachedPicturesOfEveryKind() {
  // Already in the cache: a picture, an empty file (no picture, the tile shows), a picture whose
  // header runs past the first read, and a page of text, which is dropped: its deal shows without
  // a picture, and the rest of the feed follows.
  QImage image(250, 250, QImage::Format_RGB32);
  image.fill(Qt::magenta);
  image.setText(QStringLiteral("Description"), QString(9000, QLatin1Char('x')));
  QByteArray longHeader;
  QBuffer buffer(&longHeader);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 95);
  const QByteArray cached[] = {Jpeg(Qt::yellow), QByteArray(), longHeader,
                               QByteArray("<html>not found</html>"), Jpeg(Qt::gray)};
  std::vector<Deal> deals;
  for (int i = 0; i < 5; ++i) {
    const std::string pic = "http://pictures.test/k/" + std::to_string(i) + ".jpg";
    program_->write("image/" + CachedTile(pic).substr(CachedTile(pic).rfind('/') + 1), cached[i]);
    deals.push_back({"n" + std::to_string(i), "t", "1", "2", "0", "5", pic, Tomorrow()});
  }
  site_->write("software/zelnar2_items.php", Feed(deals));
  ServeSite();

  std::optional<TfrmZelnarMain> window;
  TfrmZelnarMain& w = Open(window);
  const auto tiles = ShownTiles(w);
  QCOMPARE(tiles.size(), size_t{5});
  const bool pictures[] = {true, false, true, false, true};
  for (int i = 0; i < 5; ++i)
    QCOMPARE(TileAt(w, PlaceOf(i))->PictureImage()->HasPicture(), pictures[i]);
  QCOMPARE(w.ImageUrls().size(), size_t{5});
  // The page of text is gone from the cache, to be fetched again at the next start.
  const std::string text = "http://pictures.test/k/3.jpg";
  QVERIFY(!QFile::exists(QString::fromStdString(
      program_->path() + "image/" + CachedTile(text).substr(CachedTile(text).rfind('/') + 1))));
  // Every picture came from the cache: nothing was asked of the picture server.
  QVERIFY(nginx_->AccessLog().find("/k/") == std::string::npos);
}

void TfrmZelnarMainTest::sharedPicturesAreFetchedOnceAndShownOnEveryTile() {
  // Nine deals, three pictures, none cached yet: each is downloaded for its first deal and found
  // in the cache for the later ones.
  std::vector<Deal> deals;
  for (int i = 0; i < 9; ++i) {
    const std::string pic = "http://pictures.test/s/" + std::to_string(i % 3) + ".jpg";
    site_->write("s/" + std::to_string(i % 3) + ".jpg_250x250.jpg", Jpeg(Qt::darkYellow));
    deals.push_back({"n" + std::to_string(i), "t", "1", "2", "0", "5", pic, Tomorrow()});
  }
  site_->write("software/zelnar2_items.php", Feed(deals));
  ServeSite();

  std::optional<TfrmZelnarMain> window;
  TfrmZelnarMain& w = Open(window);
  const auto tiles = ShownTiles(w);
  QCOMPARE(tiles.size(), size_t{9});
  for (TItemPanel* t : tiles) {
    QVERIFY2(t->PictureImage()->HasPicture(), t->Nick().c_str());
    // The whole picture, down to its last shown row: a file read while it was being downloaded
    // would show grey below what had arrived.
    const QImage shown = t->PictureImage()->Picture().toImage();
    QCOMPARE(shown.size(), QSize(250, 167));
    for (const QPoint at : {QPoint(5, 5), QPoint(125, 83), QPoint(245, 164)}) {
      const QColor c = shown.pixelColor(at), want = QColor(Qt::darkYellow);
      QVERIFY2(std::abs(c.red() - want.red()) < 12 && std::abs(c.green() - want.green()) < 12 &&
                   std::abs(c.blue() - want.blue()) < 12,
               t->Nick().c_str());
    }
  }
  const std::string log = nginx_->AccessLog();
  for (int p = 0; p < 3; ++p) {
    const std::string request = "/s/" + std::to_string(p) + ".jpg_250x250.jpg";
    size_t count = 0;
    for (size_t at = log.find(request); at != std::string::npos; at = log.find(request, at + 1))
      ++count;
    QCOMPARE(count, size_t{1});
  }
}

void TfrmZelnarMainTest::failingDealKeepsItsPictureButShowsNoTile() {
  std::vector<Deal> deals;
  for (int i = 0; i < 4; ++i) {
    const std::string pic = "http://pictures.test/q/" + std::to_string(i) + ".jpg";
    site_->write("q/" + std::to_string(i) + ".jpg_250x250.jpg", Jpeg(Qt::green));
    deals.push_back({"n", "t", "1", "2", "0", "5", pic, i == 2 ? "not a time" : Tomorrow()});
  }
  site_->write("software/zelnar2_items.php", Feed(deals));
  ServeSite();

  std::optional<TfrmZelnarMain> window;
  TfrmZelnarMain& w = Open(window);
  QCOMPARE(ShownTiles(w).size(), size_t{2});
  // The third deal's tile was made and filled up to its stop time: it stays with the window,
  // never shown; its picture is in the cache and survives the clean-up. The fourth is not read.
  const auto all = w.findChildren<TItemPanel*>();
  QCOMPARE(all.size(), qsizetype{3});
  TItemPanel* failed = nullptr;
  for (TItemPanel* t : all) {
    if (t->parentWidget() == &w) failed = t;
  }
  QVERIFY(failed);
  QVERIFY(failed->isHidden());
  QCOMPARE(failed->Imagefile(), "http://pictures.test/q/2.jpg");
  QCOMPARE(w.ImageUrls().size(), size_t{3});
  QVERIFY(testsupport::Exists(CachedTile("http://pictures.test/q/2.jpg")));
  QVERIFY(!testsupport::Exists(CachedTile("http://pictures.test/q/3.jpg")));
}

void TfrmZelnarMainTest::anUnreachableVendorShowsTheKeptDealsAndDeletesNoPicture() {
  std::vector<Deal> deals;
  for (int i = 0; i < 3; ++i) {
    const std::string n = std::to_string(i);
    site_->write("k/" + n + ".jpg_250x250.jpg", Jpeg(Qt::green));
    deals.push_back({"nick" + n, "title" + n, Dec("9.5"), Dec("19.0"), "3", "100",
                     "http://pictures.test/k/" + n + ".jpg", Tomorrow()});
  }
  // The third deal's picture was never fetched: offline, its tile shows without it.
  ::unlink(site_->file("k/2.jpg_250x250.jpg").c_str());
  const QByteArray feed = Feed(deals);
  site_->write("software/zelnar2_items.php", feed);
  ServeSite();
  std::optional<TfrmZelnarMain> window;
  Open(window);
  QVERIFY(!window->Offline());
  QCOMPARE(window->StatusText(), QString());
  Close(window);
  QCOMPARE(testsupport::ReadAll(program_->path() + "deals.xml"), feed);

  // A picture of a deal the vendor will list again: a failed request is no reason to drop it.
  const std::string other =
      program_->write("image/0123456789abcdef0123456789abcdef_250x250.jpg", Jpeg(Qt::red));
  Unreachable();
  TfrmZelnarMain& w = Open(window);
  QVERIFY(w.Offline());
  const auto tiles = ShownTiles(w);
  QCOMPARE(tiles.size(), size_t{3});
  for (int i = 0; i < 3; ++i) QCOMPARE(tiles[i]->Short_Title(), "title" + std::to_string(i));
  QVERIFY(tiles[0]->PictureImage()->HasPicture());
  QVERIFY(!tiles[2]->PictureImage()->HasPicture());
  QVERIFY(testsupport::Exists(CachedTile("http://pictures.test/k/0.jpg")));
  QVERIFY(testsupport::Exists(other));
  struct stat st;
  QCOMPARE(::stat((program_->path() + "deals.xml").c_str(), &st), 0);
  const QString when =
      QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec).toString(QStringLiteral("M月d日 HH:mm"));
  QCOMPARE(w.StatusText(), QStringLiteral(u"无法连接服务器，显示的是 %1 的团购").arg(when));
  QCOMPARE(w.StatusBar1->accessibleDescription(), w.StatusText());
  Close(window);

  // Nothing kept: an empty grid that says why, and still nothing deleted.
  ::unlink((program_->path() + "deals.xml").c_str());
  TfrmZelnarMain& none = Open(window);
  QVERIFY(ShownTiles(none).empty());
  QCOMPARE(none.StatusText(), QStringLiteral(u"无法连接服务器，暂时没有可显示的团购"));
  QVERIFY(testsupport::Exists(CachedTile("http://pictures.test/k/0.jpg")));
  QVERIFY(testsupport::Exists(other));
}

// A kept copy cut short, of bytes that are no XML, or another XML document shows no deal: the
// start is as with no copy, and no picture goes.
void TfrmZelnarMainTest::aKeptCopyThatIsNoFeedIsLikeNone() {
  const QByteArray whole = Feed(
      {{"n", "t", Dec("1.5"), Dec("3.0"), "1", "100", "http://pictures.test/k/0.jpg", Tomorrow()}});
  const std::string cached = CachedTile("http://pictures.test/k/0.jpg");
  program_->write(cached.substr(program_->path().size()), Jpeg(Qt::green));
  const std::pair<const char*, QByteArray> copies[] = {
      {"cut inside the deal", whole.left(whole.indexOf("<price>"))},
      {"cut in its declaration", whole.left(20)},
      {"binary", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
      {"another XML document", "<?xml version=\"1.0\"?><html><body><p>Wi-Fi</p></body></html>"},
  };
  Unreachable();
  for (const auto& [name, bytes] : copies) {
    program_->write("deals.xml", bytes);
    std::optional<TfrmZelnarMain> window;
    window.emplace();
    QVERIFY2(ShownTiles(*window).empty(), name);
    QCOMPARE(window->StatusText(), QStringLiteral(u"无法连接服务器，暂时没有可显示的团购"));
    QVERIFY2(testsupport::Exists(cached), name);
  }
}

// Only a feed taken whole is kept: one whose third deal fails shows two deals, cleans the cache
// as ever, and leaves the copy kept before.
void TfrmZelnarMainTest::aFeedThatFailsPartWayIsNotKept() {
  program_->write("deals.xml", "kept before");
  std::vector<Deal> deals(3, {"n", "t", Dec("1.5"), Dec("3.0"), "1", "100", "", Tomorrow()});
  deals[2].price = "not a price";
  site_->write("software/zelnar2_items.php", Feed(deals));
  ServeSite();
  std::optional<TfrmZelnarMain> window;
  window.emplace();
  QCOMPARE(ShownTiles(*window).size(), size_t{2});
  QVERIFY(!window->Offline());
  QCOMPARE(testsupport::ReadAll(program_->path() + "deals.xml"), QByteArray("kept before"));
}

void TfrmZelnarMainTest::aWindowShownBeforeTheBuildPaintsWhileTheGridFills() {
  // As the splash is: shown just before the main window is built. Each time it paints it notes
  // how many tiles the window under construction holds, and asks to be painted again.
  std::vector<Deal> deals(
      3000, Deal{"n", "t", "1", "2", "0", "5", "http://pictures.test/p/0.jpg", Tomorrow()});
  site_->write("p/0.jpg_250x250.jpg", Jpeg(Qt::darkGreen));
  site_->write("software/zelnar2_items.php", Feed(deals));
  ServeSite();
  class Probe : public QWidget {
   public:
    bool building = false;
    qsizetype mostTilesSeen = -1;  // while building

   protected:
    void paintEvent(QPaintEvent*) override {
      if (!building) return;
      for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == QStringLiteral("frmZelnarMain"))
          mostTilesSeen = std::max(mostTilesSeen, top->findChildren<TItemPanel*>().size());
      }
      update();
    }
  } probe;
  probe.resize(100, 100);
  probe.show();

  probe.building = true;
  std::optional<TfrmZelnarMain> window;
  Open(window);
  probe.building = false;
  // Painted between deals, with tiles already in the grid: not only while the feed was awaited,
  // nor only once the build was over.
  QVERIFY2(probe.mostTilesSeen > 0, QByteArray::number(probe.mostTilesSeen).constData());
}

void TfrmZelnarMainTest::tenTicksAddOneSecond() {
  qputenv("http_proxy",
          QByteArray("http://127.0.0.1:") + QByteArray::number(testsupport::FreeLoopbackPort()));
  TfrmZelnarMain w;
  w.Timer1->stop();  // the ticks below are the only ones
  w.SetClockTime(45000.5);
  w.Timer1->stop();
  for (int i = 0; i < 10; ++i) w.Timer1Timer();
  QVERIFY(std::abs((w.ClockTime() - 45000.5) * 86400.0 - 1.0) < 1e-5);
}

// The start builds its hidden popup through OnFirstPaint: once, and only when the user already
// sees the window with its tiles.
void TfrmZelnarMainTest::workLeftForAfterTheFirstFrameRunsOnceTheTilesArePainted() {
  ServeManyDeals(3);
  TfrmZelnarMain w;
  int calls = 0;
  bool tilesPainted = false;
  w.OnFirstPaint = [&] {
    ++calls;
    const QImage shown = w.grab().toImage();
    const QPoint inPicture = PlaceOf(0) + QPoint(125, 100);
    tilesPainted = w.windowHandle() && w.windowHandle()->isExposed() &&
                   shown.pixelColor(inPicture) != QColor(Qt::white);
  };
  QCoreApplication::processEvents();
  QCOMPARE(calls, 0);  // built, never shown
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  QTRY_COMPARE(calls, 1);
  QVERIFY(tilesPainted);
  for (int i = 0; i < 3; ++i) {
    w.repaint();
    QTest::qWait(10);
  }
  QCOMPARE(calls, 1);
}

void TfrmZelnarMainTest::wheelOverTheGridScrollsOneLine() {
  std::vector<Deal> deals;
  for (int i = 0; i < 9; ++i) {
    deals.push_back({"n", "t", "1", "2", "0", "5", "http://pictures.test/none", Tomorrow()});
  }
  site_->write("software/zelnar2_items.php", Feed(deals));
  ServeSite();
  TfrmZelnarMain w;
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  QScrollBar* bar = w.ScrollBox1->verticalScrollBar();
  QCOMPARE(bar->maximum(), 3 * grid::kPitch - w.ScrollBox1->viewport()->height());
  bar->setValue(100);
  struct Turn {
    QPoint at;
    int angle;
    int value;
  };
  // Over a tile's picture, over the status bar, and up again.
  for (const Turn& t :
       {Turn{{100, 100}, -120, 108}, Turn{{400, 540}, -120, 116}, Turn{{300, 300}, 120, 108}}) {
    QWheelEvent event(t.at, w.mapToGlobal(t.at), QPoint(), QPoint(0, t.angle), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&event);
    qApp->notify(w.windowHandle(), &event);
    QCOMPARE(bar->value(), t.value);
  }
}

namespace {

// The part of the grid that the scroll box shows, in the grid's own coordinates.
QRect VisiblePart(TfrmZelnarMain& w) {
  return QRect(-w.ScrollBox1->widget()->pos(), w.ScrollBox1->viewport()->size());
}

void TurnTheWheel(TfrmZelnarMain& w, int angle) {
  const QPoint at(400, 540);  // over the status bar: the wheel rule scrolls the grid anyway
  QWheelEvent event(at, w.mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QSpontaneKeyEvent::setSpontaneous(&event);
  qApp->notify(w.windowHandle(), &event);
}

}  // namespace

void TfrmZelnarMainTest::farTileAnswersAndClicksLikeAVisibleOne() {
  // The first deal and one far down the grid are the same deal twice.
  std::vector<Deal> deals;
  site_->write("f/0.jpg_250x250.jpg", Jpeg(Qt::darkCyan));
  const Deal same{"nick", rtl::ToGbk(QStringLiteral(u"同一款")), Dec("12.5"), Dec("50"), "7",
                  "9",    "http://pictures.test/f/0.jpg",        Tomorrow()};
  for (int i = 0; i < 120; ++i) {
    deals.push_back(i == 0 || i == 110
                        ? same
                        : Deal{"n", "t", "1", "2", "0", "5", "http://p.test/x", Tomorrow()});
  }
  site_->write("software/zelnar2_items.php", Feed(deals));
  ServeSite();
  TfrmZelnarMain w;
  QVERIFY(TileAt(w, PlaceOf(0)));
  QVERIFY(!TileAt(w, PlaceOf(110)));  // never near the screen: not built yet
  QVERIFY(ShownTiles(w).size() < size_t{120});
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  // The mouse alone: the keyboard's deal, which stays built wherever the view goes, is none.
  w.focusWidget()->clearFocus();

  // What the click handler and the sold-count refresh read and write.
  auto values = [](TItemPanel* t) {
    return std::make_tuple(t->Nick(), t->Price(), t->SPrice(), t->Num_iid(), t->ItemUrl(),
                           t->Sales_Num(), t->Stock(), t->Short_Title(), t->Full_Title(),
                           t->Imagefile(), t->Stop_time());
  };
  using Values = decltype(values(nullptr));
  struct Seen {
    Values built, refreshed, rebuilt;
    QImage look, lookRebuilt;
  };
  auto scrollTo = [&](int deal) {
    w.ScrollBox1->verticalScrollBar()->setValue(PlaceOf(deal).y() - 5);
    TItemPanel* t = TileAt(w, PlaceOf(deal));
    return t && VisiblePart(w).contains(t->geometry()) ? t : nullptr;  // built before it is drawn
  };
  // Each of the two in turn: scrolled to (the other's tile, far away now, goes back to its
  // values), clicked through the window as a user clicks, refreshed to sold out; then both built
  // again after the other was scrolled to.
  std::array<Seen, 2> seen;
  const std::array<int, 2> deal{0, 110};
  for (size_t k = 0; k < 2; ++k) {
    TItemPanel* t = scrollTo(deal[k]);
    QVERIFY(t);
    QVERIFY(!TileAt(w, PlaceOf(deal[1 - k])));
    seen[k].built = values(t);
    QVERIFY(t->OnImageButClick);
    QObject* sender = nullptr;
    t->OnImageButClick = [&](QObject* s) { sender = s; };
    QTest::mouseClick(w.windowHandle(), Qt::LeftButton, {}, t->mapTo(&w, QPoint(120, 100)));
    QCoreApplication::processEvents();
    QCOMPARE(sender, t);
    t->SetSales_Num(9);
    t->SetStock(t->Stock());  // now sold out
    QVERIFY(t->BuyButton()->isHidden());
    seen[k].refreshed = values(t);
    seen[k].look = t->grab().toImage();
  }
  for (size_t k = 0; k < 2; ++k) {
    TItemPanel* t = scrollTo(deal[k]);
    QVERIFY(t);
    seen[k].rebuilt = values(t);
    seen[k].lookRebuilt = t->grab().toImage();
  }
  QVERIFY(seen[0].built == seen[1].built);
  QVERIFY(seen[0].refreshed == seen[1].refreshed);
  QVERIFY(seen[0].look == seen[1].look);
  // A tile built again is the one taken back, its refreshed sold count and look included.
  for (const Seen& s : seen) {
    QVERIFY(s.rebuilt == s.refreshed);
    QVERIFY(s.lookRebuilt == s.look);
  }
}

void TfrmZelnarMainTest::aFarDealsCachedFileIsJudgedWhenItsTileIsBuilt() {
  // Deal 110's cached picture is a page of text: nothing reads it while the feed is parsed, and
  // it is dropped once its tile is built, which then shows no picture; deal 111's is a picture.
  std::vector<Deal> deals;
  for (int i = 0; i < 120; ++i) {
    const std::string pic = "http://pictures.test/far/" + std::to_string(i) + ".jpg";
    const std::string name = CachedTile(pic).substr(CachedTile(pic).rfind('/') + 1);
    program_->write("image/" + name, i == 110 ? QByteArray("<html>gone</html>") : Jpeg(Qt::red));
    deals.push_back({"n" + std::to_string(i), "t", "1", "2", "0", "5", pic, Tomorrow()});
  }
  site_->write("software/zelnar2_items.php", Feed(deals));
  ServeSite();
  TfrmZelnarMain w;
  const QString text = QString::fromStdString(CachedTile("http://pictures.test/far/110.jpg"));
  QVERIFY(!TileAt(w, PlaceOf(110)));
  QVERIFY(QFile::exists(text));
  QCOMPARE(w.ImageUrls().size(), size_t{120});
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  w.ScrollBox1->verticalScrollBar()->setValue(PlaceOf(110).y() - 5);
  TItemPanel* far = TileAt(w, PlaceOf(110));
  QVERIFY(far);
  QVERIFY(!far->PictureImage()->HasPicture());
  QVERIFY(!QFile::exists(text));
  QVERIFY(TileAt(w, PlaceOf(111)) && TileAt(w, PlaceOf(111))->PictureImage()->HasPicture());
  // Every picture came from the cache.
  QVERIFY(nginx_->AccessLog().find("/far/") == std::string::npos);
}

void TfrmZelnarMainTest::screensMatchTilesBuiltAtOnce() {
  ServeManyDeals(120);
  const int deep = 30 * grid::kPitch + 100;
  auto screens = [&](bool atOnce) {
    TDealGrid::SetRealizeAtOnceForTesting(atOnce);
    TfrmZelnarMain w;
    TDealGrid::SetRealizeAtOnceForTesting(false);
    w.show();
    const bool exposed = QTest::qWaitForWindowExposed(&w);
    const QImage first = w.grab().toImage();
    w.ScrollBox1->verticalScrollBar()->setValue(deep);
    return std::make_tuple(exposed, first, w.grab().toImage());
  };
  const auto [exposedLater, firstLater, deepLater] = screens(false);
  const auto [exposedAtOnce, firstAtOnce, deepAtOnce] = screens(true);
  QVERIFY(exposedLater && exposedAtOnce);
  QCOMPARE(firstLater.size(), QSize(grid::kClientWidth, grid::kClientHeight));
  QVERIFY(firstLater == firstAtOnce);
  QVERIFY(deepLater == deepAtOnce);
  QVERIFY(deepLater != firstLater);

  // Turning the wheel line by line: whatever part of the grid shows is built before it is drawn.
  TfrmZelnarMain w;
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  QVERIFY(!TileAt(w, PlaceOf(119)));
  // The wheel alone: the keyboard's deal, which stays built wherever the view goes, is none.
  w.focusWidget()->clearFocus();
  // And only what lies within two screens of it has a tile; the rest waits as values, every
  // deal still in the grid.
  for (int notch = 0; notch < 500; ++notch) {
    TurnTheWheel(w, -120);
    const QRect visible = VisiblePart(w);
    const QSize screen = w.ScrollBox1->size();
    const QRect reach = visible.adjusted(-2 * screen.width(), -2 * screen.height(),
                                         2 * screen.width(), 2 * screen.height());
    for (int i = 0; i < 120; ++i) {
      const QRect place(PlaceOf(i), QSize(TItemPanel::kSize, TItemPanel::kSize));
      const QByteArray deal = QByteArray::number(i);
      if (place.intersects(visible)) QVERIFY2(TileAt(w, PlaceOf(i)), deal.constData());
      if (!place.intersects(reach)) QVERIFY2(!TileAt(w, PlaceOf(i)), deal.constData());
    }
  }
  QCOMPARE(w.ScrollBox1->verticalScrollBar()->value(), 500 * 8);
  QVERIFY(!TileAt(w, PlaceOf(0)));
}

void TfrmZelnarMainTest::keysMoveTheFocusAndScrollItsTileIntoView_data() {
  QTest::addColumn<int>("count");
  QTest::addColumn<int>("from");
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("to");
  // The grid's scroll position afterwards: the least that shows the focused tile whole, with the
  // gap around it where there is room (the scroll box shows 529 pixels).
  QTest::addColumn<int>("scroll");
  QTest::newRow("1: right stays") << 1 << 0 << int(Qt::Key_Right) << 0 << 0;
  QTest::newRow("1: end stays") << 1 << 0 << int(Qt::Key_End) << 0 << 0;
  QTest::newRow("2: right") << 2 << 0 << int(Qt::Key_Right) << 1 << 0;
  QTest::newRow("2: down stays") << 2 << 1 << int(Qt::Key_Down) << 1 << 0;
  QTest::newRow("3: left") << 3 << 2 << int(Qt::Key_Left) << 1 << 0;
  QTest::newRow("3: page down stays") << 3 << 0 << int(Qt::Key_PageDown) << 0 << 0;
  QTest::newRow("4: down to the shorter row") << 4 << 2 << int(Qt::Key_Down) << 3 << 1;
  QTest::newRow("4: up") << 4 << 3 << int(Qt::Key_Up) << 0 << 0;
  QTest::newRow("3000: right") << 3000 << 0 << int(Qt::Key_Right) << 1 << 0;
  QTest::newRow("3000: down") << 3000 << 0 << int(Qt::Key_Down) << 3 << 6;
  QTest::newRow("3000: page down") << 3000 << 0 << int(Qt::Key_PageDown) << 6 << 271;
  QTest::newRow("3000: up") << 3000 << 6 << int(Qt::Key_Up) << 3 << 265;
  QTest::newRow("3000: page up") << 3000 << 7 << int(Qt::Key_PageUp) << 1 << 0;
  QTest::newRow("3000: end") << 3000 << 0 << int(Qt::Key_End) << 2999 << 264471;
  QTest::newRow("3000: home") << 3000 << 2999 << int(Qt::Key_Home) << 0 << 0;
  QTest::newRow("3000: down at the end stays")
      << 3000 << 2999 << int(Qt::Key_Down) << 2999 << 264471;
}

void TfrmZelnarMainTest::keysMoveTheFocusAndScrollItsTileIntoView() {
  QFETCH(int, count);
  QFETCH(int, from);
  QFETCH(int, key);
  QFETCH(int, to);
  QFETCH(int, scroll);
  ServeManyDeals(count, /*pictures=*/false);
  TfrmZelnarMain w;
  w.show();
  w.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&w));
  auto* grid = w.ScrollBox1->findChild<TDealGrid*>();
  QVERIFY(grid);
  QCOMPARE(grid->DealCount(), size_t(count));
  QVERIFY(grid->FocusDeal(from));

  QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
  auto* focused = qobject_cast<TItemPanel*>(QApplication::focusWidget());
  QVERIFY(focused);
  QCOMPARE(focused->pos(), PlaceOf(to));
  QCOMPARE(w.ScrollBox1->verticalScrollBar()->value(), scroll);
  const QRect visible(-w.ScrollBox1->widget()->pos(), w.ScrollBox1->viewport()->size());
  QVERIFY(visible.contains(focused->geometry()));
  // The keys are the grid's: nothing else scrolled or moved the focus.
  QTest::keyClick(focused, Qt::Key(key));
  QVERIFY(qobject_cast<TItemPanel*>(QApplication::focusWidget()));
}

void TfrmZelnarMainTest::theKeyboardStartsOnADealAndTheMarkChangesNoTilePixel() {
  ServeManyDeals(30, /*pictures=*/false);
  TfrmZelnarMain w;
  w.show();
  w.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&w));
  // The window opens on the first deal, marked: no stop of the window shows or reads nothing.
  TItemPanel* first = TileAt(w, PlaceOf(0));
  QVERIFY(first);
  QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(first));
  auto* mark = w.ScrollBox1->widget()->findChild<QWidget*>(QStringLiteral("FocusMark"));
  QVERIFY(mark && mark->isVisible());
  QCOMPARE(mark->geometry(), first->geometry().adjusted(-focus::kRingWidth, -focus::kRingWidth,
                                                        focus::kRingWidth, focus::kRingWidth));
  // The mark lies in the gap: the tile's own pixels are those of a tile without the focus.
  const QImage focused = first->grab().toImage();
  first->clearFocus();
  QVERIFY(!mark->isVisible());
  QCOMPARE(first->grab().toImage(), focused);
  first->setFocus(Qt::OtherFocusReason);

  // The grid is the window's one control: Tab and Shift+Tab leave the keyboard where it is.
  QTest::keyClick(first, Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(first));
  QTest::keyClick(first, Qt::Key_Backtab, Qt::ShiftModifier);
  QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(first));
  QVERIFY(mark->isVisible());
  QCOMPARE(w.ScrollBox1->focusPolicy(), Qt::NoFocus);

  // A focused tile stays however far the wheel takes the view, and the keys go on from it.
  w.ScrollBox1->verticalScrollBar()->setValue(w.ScrollBox1->verticalScrollBar()->maximum());
  QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(first));
  QTest::keyClick(first, Qt::Key_Right);
  QCOMPARE(QApplication::focusWidget()->pos(), PlaceOf(1));
}

void TfrmZelnarMainTest::theKeyboardsDealStaysWhileAnotherWindowIsActive() {
  ServeManyDeals(120, /*pictures=*/false);
  TfrmZelnarMain w;
  w.show();
  w.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&w));
  const QPointer<TItemPanel> first = TileAt(w, PlaceOf(0));
  QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(first));
  // Another window has the keyboard (the popup, another program) while the wheel, which scrolls
  // the grid from anywhere, takes the view far away: the window's deal stays, and is the keyboard's
  // again once the window is active.
  QWidget other;
  other.show();
  other.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&other));
  w.ScrollBox1->verticalScrollBar()->setValue(w.ScrollBox1->verticalScrollBar()->maximum());
  QVERIFY(first);
  QCOMPARE(TileAt(w, PlaceOf(0)), first.data());
  QCOMPARE(w.focusWidget(), static_cast<QWidget*>(first));
  w.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&w));
  QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(first));
}

void TfrmZelnarMainTest::anEmptyGridHasTheKeyboardAndSaysSo() {
  ServeManyDeals(0, /*pictures=*/false);
  TfrmZelnarMain w;
  w.show();
  w.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&w));
  QCOMPARE(QApplication::focusWidget(), w.ScrollBox1->widget());
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(w.ScrollBox1->widget());
  QVERIFY(list);
  QCOMPARE(list->role(), QAccessible::List);
  QCOMPARE(list->text(QAccessible::Description), QStringLiteral(u"没有团购商品"));
  QVERIFY(list->state().focused);
  // The window is a frame with its title.
  QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&w);
  QCOMPARE(window->role(), QAccessible::Window);
  QCOMPARE(window->text(QAccessible::Name), w.windowTitle());
}

QTEST_MAIN(TfrmZelnarMainTest)
#include "TfrmZelnarMain_widget_test.moc"
