// Fresh deals without a restart: F5 asks for the feed again while the window goes on, a feed that
// arrives whole replaces the grid keeping the user's place, a failed one leaves what is shown and
// says why, a click in progress finishes first, and the clean-up afterwards keeps exactly the new
// feed's pictures. A scripted server stands in as the browser's proxy and answers by address.
#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QScrollBar>
#include <QtTest>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/Path.h"
#include "platform/os/ProgramFolder.h"
#include "platform/os/ui/ErrorReport.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/LocaleConvert.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempDir.h"
#include "zelnar2/feed/GridGeometry.h"
#include "zelnar2/feed/PictureCache.h"
#include "zelnar2/mainwindow/ui/TItemPanel.h"
#include "zelnar2/mainwindow/ui/TfrmZelnarMain.h"
#include "zelnar2/popup/ui/TfrmItem.h"
#include "zelnar_settings.h"

namespace {

using testsupport::ScriptedServer;

std::string Ok(const std::string& body) { return ScriptedServer::Reply("200 OK", body); }

std::string Jpeg() {
  QImage image(250, 250, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG");
  return bytes.toStdString();
}

std::string Picture(int id) { return "http://pictures.test/" + std::to_string(id) + ".jpg"; }

// A feed of the deals of these ids, each with a picture of its own.
std::string Feed(const std::vector<int>& ids) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<items>\r\n";
  const std::string stop = rtl::DateTimeToStr(rtl::Now() + 1);
  for (int id : ids) {
    const std::string n = std::to_string(id);
    xml += "<item><nick>n</nick><short_title>t" + n + "</short_title><full_title>t" + n +
           "</full_title><price>1</price><sprice>2</sprice><num_iid>" + n +
           "</num_iid><itemurl>u</itemurl><sales_num>3</sales_num><stock>100</stock><imagefile>" +
           Picture(id) + "</imagefile><stop_time>" + stop + "</stop_time></item>\r\n";
  }
  return xml + "</items>\r\n";
}

std::vector<int> Range(int from, int to) {
  std::vector<int> ids;
  for (int i = from; i < to; ++i) ids.push_back(i);
  return ids;
}

// The vendor and the picture server, behind the proxy: the feed of the moment (or a failure),
// every picture, and sold counts that can be held back.
class Vendor {
 public:
  Vendor() {
    proxy_.OtherConnections().ReadRequest().SendFor([this](const std::string& head) {
      const std::string target = head.substr(4, head.find(' ', 4) - 4);
      std::unique_lock<std::mutex> lock(mutex_);
      if (target.find("/software/zelnar2_items.php") != std::string::npos) {
        ++feedRequests;
        return feedStatus_.empty() ? Ok(feed_) : ScriptedServer::Reply(feedStatus_, "");
      }
      if (target.find("/software/zelnar2_item.php") != std::string::npos) {
        soldAsked = true;
        lock.unlock();
        while (holdSold) QThread::msleep(10);
        return Ok("77");
      }
      if (target.rfind("http://pictures.test", 0) == 0) return Ok(jpeg_);
      return ScriptedServer::Reply("404 Not Found", "");
    });
    qputenv("http_proxy", QByteArray::fromStdString(proxy_.Url("")));
  }
  void Serve(const std::vector<int>& ids) {
    std::lock_guard<std::mutex> lock(mutex_);
    feed_ = Feed(ids);
    feedStatus_.clear();
  }
  void Fail(const std::string& status) {
    std::lock_guard<std::mutex> lock(mutex_);
    feedStatus_ = status;
  }
  std::atomic<int> feedRequests{0};
  std::atomic<bool> holdSold{false}, soldAsked{false};

 private:
  ScriptedServer proxy_;
  std::mutex mutex_;
  std::string feed_, feedStatus_;
  const std::string jpeg_ = Jpeg();
};

std::vector<TItemPanel*> Tiles(TfrmZelnarMain& w) {
  std::vector<TItemPanel*> tiles;
  for (QObject* child : w.ScrollBox1->widget()->children())
    if (auto* tile = qobject_cast<TItemPanel*>(child)) tiles.push_back(tile);
  return tiles;
}

TItemPanel* TileOf(TfrmZelnarMain& w, const std::string& numIid) {
  for (TItemPanel* tile : Tiles(w))
    if (tile->Num_iid() == numIid) return tile;
  return nullptr;
}

TItemPanel* Focused(TfrmZelnarMain&) {
  for (QWidget* f = QApplication::focusWidget(); f; f = f->parentWidget())
    if (auto* tile = qobject_cast<TItemPanel*>(f)) return tile;
  return nullptr;
}

QList<TfrmItem*> ShownPopups(QWidget& w) {
  QList<TfrmItem*> shown;
  for (TfrmItem* p : w.findChildren<TfrmItem*>())
    if (p->isVisible()) shown.push_back(p);
  return shown;
}

bool Refreshed(TfrmZelnarMain& w) {
  return QTest::qWaitFor([&] { return !w.Refreshing(); }, 20000);
}

}  // namespace

class RefreshTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void theUsersPlaceIsKept_data();
  void theUsersPlaceIsKept();
  void theOpenPopupCountsOnAndTheCleanUpKeepsTheNewFeedsPicturesOnly();
  void aClickWaitingForItsSoldCountEndsFirst();
  void aFailedRefreshKeepsWhatIsShownAndSaysWhy();

 private:
  std::unique_ptr<TfrmZelnarMain> Open() {
    auto w = std::make_unique<TfrmZelnarMain>();
    w->show();
    w->activateWindow();
    if (!QTest::qWaitForWindowActive(w.get())) return nullptr;
    return w;
  }
  std::string Cached(int id) { return feed::CachedPicturePath(Picture(id), feed::kTileSuffix); }

  std::unique_ptr<testsupport::TempDir> program_, runtime_;
};

void RefreshTest::init() {
  program_ = std::make_unique<testsupport::TempDir>();
  runtime_ = std::make_unique<testsupport::TempDir>();
  os::SetProgramFolderForTesting(program_->path());
  qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime_->path()));
  QCoreApplication::setApplicationName(QString::fromUtf8("Zelnar\u2161"));
}

void RefreshTest::cleanup() {
  qunsetenv("http_proxy");
  os::SetProgramFolderForTesting("");
}

void RefreshTest::theUsersPlaceIsKept_data() {
  QTest::addColumn<QString>("change");
  QTest::addColumn<QString>("focus");
  for (const char* change : {"added", "removed", "reordered"})
    for (const char* focus : {"stays", "goes", "out of view"})
      QTest::newRow((std::string(change) + ", focused deal " + focus).c_str())
          << QString::fromLatin1(change) << QString::fromLatin1(focus);
}

// Thirty deals (ids 100 to 129), the focus on deal 112 in the middle of the screen; the new feed
// adds three deals in front, removes the first three, or lists them the other way round, with or
// without the focused deal. The focused deal keeps the focus and its place on screen; without it
// the nearest deal before it (111) takes both; a focused deal the wheel took out of view (the first,
// which has the keyboard from the start) keeps the focus, and the view stays where it is.
void RefreshTest::theUsersPlaceIsKept() {
  QFETCH(QString, change);
  QFETCH(QString, focus);
  Vendor vendor;
  vendor.Serve(Range(100, 130));
  auto w = Open();
  QVERIFY(w);
  QScrollBar* bar = w->ScrollBox1->verticalScrollBar();
  bar->setValue(grid::PlaceOf(12).top - 150);
  QApplication::processEvents();
  int onScreen = 0;
  if (focus != "out of view") {
    TItemPanel* tile = TileOf(*w, "112");
    QVERIFY(tile);
    tile->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(Focused(*w) == tile);
    onScreen = tile->y() - bar->value();
  }
  const int scrolled = bar->value();

  std::vector<int> ids;
  if (change == "added") {
    ids = {900, 901, 902};
    for (int id : Range(100, 130)) ids.push_back(id);
  } else if (change == "removed") {
    ids = Range(103, 130);
  } else {
    ids = Range(100, 130);
    std::reverse(ids.begin(), ids.end());
  }
  if (focus == "goes") ids.erase(std::find(ids.begin(), ids.end(), 112));
  vendor.Serve(ids);
  QTest::keyClick(w.get(), Qt::Key_F5);
  QVERIFY(w->Refreshing());
  QVERIFY(Refreshed(*w));
  QCOMPARE(w->StatusText(), QString());
  QVERIFY(TileOf(*w, "112") == nullptr || focus != "goes");

  if (focus == "out of view") {
    QCOMPARE(bar->value(), std::min(scrolled, bar->maximum()));
    // The first deal before, or the new first deal when it is gone.
    QVERIFY(Focused(*w));
    QCOMPARE(Focused(*w)->Num_iid(), rtl::Text(change == "removed" ? "103" : "100"));
    return;
  }
  const std::string kept = focus == "stays" ? "112" : "111";
  TItemPanel* now = Focused(*w);
  QVERIFY(now);
  QCOMPARE(now->Num_iid(), kept);
  const int index =
      static_cast<int>(std::find(ids.begin(), ids.end(), std::stoi(kept)) - ids.begin());
  QCOMPARE(now->pos(), QPoint(grid::PlaceOf(index).left, grid::PlaceOf(index).top));
  QCOMPARE(now->y() - bar->value(), onScreen);
}

// A popup open across a refresh stays open and its countdown goes on; once the new feed's pictures
// have come, the cache holds exactly them: the pictures of deals that left go, a download in
// progress (a "~" file being written) stays, a part file left long ago goes.
void RefreshTest::theOpenPopupCountsOnAndTheCleanUpKeepsTheNewFeedsPicturesOnly() {
  Vendor vendor;
  vendor.Serve(Range(100, 106));
  auto w = Open();
  QVERIFY(w);
  QTRY_VERIFY(QFileInfo::exists(os::ToQPath(Cached(100))));
  w->ItemPanelClick(TileOf(*w, "101"));
  QCOMPARE(ShownPopups(*w).size(), 1);
  TfrmItem* popup = ShownPopups(*w).first();
  const rtl::TDateTime before = popup->CurTime();

  const std::string folder = program_->path() + "image/";
  const std::string inProgress = program_->write("image/~0123456789abcdef_250x250.jpg", "part");
  const std::string leftOver = program_->write("image/~fedcba9876543210_250x250.jpg", "old");
  const QDateTime longAgo = QDateTime::currentDateTime().addSecs(-3600);
  QFile old(QString::fromStdString(leftOver));
  QVERIFY(old.open(QIODevice::ReadWrite));
  QVERIFY(old.setFileTime(longAgo, QFileDevice::FileModificationTime));
  old.close();

  vendor.Serve(Range(103, 110));
  QTest::keyClick(w.get(), Qt::Key_F5);
  QVERIFY(Refreshed(*w));
  QVERIFY(popup->isVisible());
  QTRY_VERIFY(popup->CurTime() > before);
  // The new deals' pictures arrive in the cache and on their tiles.
  QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(os::ToQPath(Cached(109))), 20000);
  QTRY_VERIFY(TileOf(*w, "107") && TileOf(*w, "107")->PictureImage()->HasPicture());
  QTRY_VERIFY(!QFileInfo::exists(os::ToQPath(Cached(100))));
  for (int id : Range(103, 110)) QVERIFY(QFileInfo::exists(os::ToQPath(Cached(id))));
  for (int id : Range(100, 103)) QVERIFY(!QFileInfo::exists(os::ToQPath(Cached(id))));
  QVERIFY(QFileInfo::exists(QString::fromStdString(inProgress)));
  QVERIFY(!QFileInfo::exists(QString::fromStdString(leftOver)));
  // And the new feed is the one kept for an offline start.
  // (Written by the request's thread once the grid is there.)
  QTRY_VERIFY(testsupport::ReadAll(program_->path() + "deals.xml").contains("<num_iid>109<"));
  QVERIFY(!testsupport::ReadAll(program_->path() + "deals.xml").contains("<num_iid>100<"));
}

// F5 while a click waits for its sold count: the click's popup opens for the deal clicked, with
// the count it asked for; the grid is replaced after.
void RefreshTest::aClickWaitingForItsSoldCountEndsFirst() {
  Vendor vendor;
  vendor.Serve(Range(100, 106));
  auto w = Open();
  QVERIFY(w);
  vendor.holdSold = true;
  vendor.Serve(Range(200, 206));
  QTimer press;
  press.setSingleShot(true);
  QObject::connect(&press, &QTimer::timeout, [&] {
    w->Refresh();
    // Long enough for the new feed to arrive while the click still waits.
    QTimer::singleShot(500, [&] { vendor.holdSold = false; });
  });
  QTimer waitForAsk;
  QObject::connect(&waitForAsk, &QTimer::timeout, [&] {
    if (vendor.soldAsked && !press.isActive() && !w->Refreshing()) press.start(0);
  });
  waitForAsk.start(10);
  w->ItemPanelClick(TileOf(*w, "102"));
  waitForAsk.stop();
  QCOMPARE(ShownPopups(*w).size(), 1);
  QCOMPARE(ShownPopups(*w).first()->num_iid(), std::string("102"));
  QCOMPARE(ShownPopups(*w).first()->Sales_Num(), 77);
  QVERIFY(Refreshed(*w));
  QVERIFY(TileOf(*w, "200"));
  QVERIFY(!TileOf(*w, "102"));
}

// The vendor failing, or gone: what is shown stays, and the status bar says why.
void RefreshTest::aFailedRefreshKeepsWhatIsShownAndSaysWhy() {
  auto vendor = std::make_unique<Vendor>();
  vendor->Serve(Range(100, 106));
  auto w = Open();
  QVERIFY(w);
  vendor->Fail("500 Internal Server Error");
  QTest::keyClick(w.get(), Qt::Key_F5);
  QCOMPARE(w->StatusText(), QStringLiteral(u"正在刷新团购......"));
  QVERIFY(Refreshed(*w));
  QCOMPARE(w->StatusText(), QStringLiteral(u"刷新失败：服务器出错（500）"));
  QVERIFY(TileOf(*w, "100"));
  QCOMPARE(Tiles(*w).size(), size_t{6});

  vendor->Serve(Range(100, 106));
  vendor.reset();  // stopped: nothing listens on its port any more
  // This time by a screen reader's action on the list of deals.
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(w->ScrollBox1->widget());
  QVERIFY(list && list->actionInterface());
  QVERIFY(list->actionInterface()->actionNames().contains(QStringLiteral(u"刷新")));
  list->actionInterface()->doAction(QStringLiteral(u"刷新"));
  QTRY_VERIFY(w->Refreshing());
  QVERIFY(Refreshed(*w));
  QCOMPARE(w->StatusText(), QStringLiteral(u"刷新失败：无法连接服务器"));
  QVERIFY(TileOf(*w, "100"));
}

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  os::ReportingApplication app(argc, argv);
  RefreshTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "Refresh_widget_test.moc"
