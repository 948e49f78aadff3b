// A click on a tile: the sold-count refresh on the main window's HTTP client, against a scripted
// server standing in as the browser's proxy, and the detail popup it opens. Runs under the
// program's own application object, so errors of handlers reach the error report as they would.
#include <QApplication>
#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/os/Path.h"
#include "platform/os/ProgramFolder.h"
#include "platform/os/ui/ErrorReport.h"
#include "platform/os/ui/MessageBox.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/LocaleConvert.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempDir.h"
#include "zelnar2/feed/PictureCache.h"
#include "zelnar2/mainwindow/ui/TDealGrid.h"
#include "zelnar2/mainwindow/ui/TItemPanel.h"
#include "zelnar2/mainwindow/ui/TfrmZelnarMain.h"
#include "zelnar2/popup/ui/TfrmItem.h"
#include "zelnar_settings.h"

namespace {

using testsupport::ScriptedServer;

std::string Ok(const std::string& body) { return ScriptedServer::Reply("200 OK", body); }

QByteArray Jpeg(int size) {
  QImage image(size, size, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG");
  return bytes;
}

QList<TfrmItem*> Popups(QWidget& w) { return w.findChildren<TfrmItem*>(); }

std::string SoldCountRequest(const std::string& numIid) {
  // Through the proxy: the absolute address of the vendor's server.
  return std::string("GET ") + zelnar_settings::kVendorUrl +
         "/software/zelnar2_item.php?num_iid=" + numIid + " HTTP/1.1\r\n";
}

}  // namespace

class ItemPanelClickTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void replyRefreshesTheTileAndOpensThePopup_data();
  void replyRefreshesTheTileAndOpensThePopup();
  void unreachableServerStillOpensThePopup();
  void clickWhileAnotherWaitsIsRefused();
  void pictureThatDoesNotDecodeEndsTheClickWithTheErrorBox();
  void returnSpaceOrAHeldKeyOpenOneDealWithTheClicksRequest();
  void closingTheWindowEndsTheRequestAClickWaitsFor_data();
  void closingTheWindowEndsTheRequestAClickWaitsFor();

 private:
  // The main window, its feed refused (an empty grid), the server then answering the sold-count
  // requests as scripted; tiles are made by the test.
  std::unique_ptr<TfrmZelnarMain> MainWindow(ScriptedServer& proxy) {
    proxy.AddConnection().ReadRequest().Send(ScriptedServer::Reply("404 Not Found", "")).Close();
    qputenv("http_proxy", QByteArray::fromStdString(proxy.Url("")));
    auto w = std::make_unique<TfrmZelnarMain>();
    w->Timer1->stop();  // a fixed program clock, to check the popup's start
    w->show();
    return w;
  }
  // The main window with one deal from its feed, in the grid, active; the server then answering
  // the sold-count requests as scripted.
  std::unique_ptr<TfrmZelnarMain> MainWindowWithOneDeal(ScriptedServer& proxy) {
    const std::string feed =
        "<?xml version=\"1.0\" encoding=\"GBK\"?><items><item><nick>nick</nick>"
        "<short_title>short</short_title><full_title>full title</full_title><price>99</price>"
        "<sprice>199</sprice><num_iid>520001</num_iid><itemurl></itemurl><sales_num>10</sales_num>"
        "<stock>100</stock><imagefile></imagefile><stop_time>" +
        rtl::DateTimeToStr(rtl::Now() + 1) + "</stop_time></item></items>";
    proxy.AddConnection().ReadRequest().Send(Ok(feed)).Close();
    qputenv("http_proxy", QByteArray::fromStdString(proxy.Url("")));
    auto w = std::make_unique<TfrmZelnarMain>();
    w->show();
    w->activateWindow();
    if (!QTest::qWaitForWindowActive(w.get())) return nullptr;
    return w;
  }
  TItemPanel* Tile(TfrmZelnarMain& w, int sales, int stock, const std::string& picture = "") {
    auto* tile = new TItemPanel(w.ScrollBox1->widget());
    tile->SetNick("nick");
    tile->SetFull_Title("full title");
    tile->SetPrice(99);
    tile->SetSPrice(199);
    tile->SetNum_iid("520001");
    tile->SetItemUrl("");
    tile->SetSales_Num(sales);
    tile->SetStock(stock);
    if (!picture.empty()) {
      program_->write(
          feed::CachedPicturePath(picture, feed::kTileSuffix).substr(program_->path().size()),
          Jpeg(250));
      tile->SetImagefile(picture);
    }
    tile->SetStop_time(w.ClockTime() + 1);
    tile->OnImageButClick = [&w](QObject* sender) { w.ItemPanelClick(sender); };
    tile->show();
    return tile;
  }

  std::unique_ptr<testsupport::TempDir> program_, runtime_;
  std::vector<QString> boxes_;
};

void ItemPanelClickTest::init() {
  program_ = std::make_unique<testsupport::TempDir>();
  runtime_ = std::make_unique<testsupport::TempDir>();
  os::SetProgramFolderForTesting(program_->path());
  qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime_->path()));
  boxes_.clear();
  os::SetMessageHookForTesting(
      [this](QWidget*, const QString& text, const QString& caption, os::MessageIcon icon) {
        QCOMPARE(caption, QString::fromUtf8("Zelnar\u2161"));
        QVERIFY(icon == os::MessageIcon::Error);
        boxes_.push_back(text);
      });
  QCoreApplication::setApplicationName(QString::fromUtf8("Zelnar\u2161"));
}

void ItemPanelClickTest::cleanup() {
  os::SetMessageHookForTesting({});
  qunsetenv("http_proxy");
  os::SetProgramFolderForTesting("");
}

void ItemPanelClickTest::replyRefreshesTheTileAndOpensThePopup_data() {
  QTest::addColumn<QString>("body");
  QTest::addColumn<int>("sales");
  QTest::addColumn<bool>("soldOut");
  QTest::newRow("count") << "57" << 57 << false;
  QTest::newRow("leading blank") << " 57" << 57 << false;
  QTest::newRow("line break keeps the count") << "57\r\n" << 10 << false;
  QTest::newRow("empty keeps the count") << "" << 10 << false;
  QTest::newRow("letters keep the count") << "many" << 10 << false;
  QTest::newRow("too large keeps the count") << "2147483648" << 10 << false;
  QTest::newRow("reaches the stock") << "100" << 100 << true;
}

void ItemPanelClickTest::replyRefreshesTheTileAndOpensThePopup() {
  QFETCH(QString, body);
  QFETCH(int, sales);
  QFETCH(bool, soldOut);
  ScriptedServer proxy;
  auto w = MainWindow(proxy);
  proxy.AnswerEveryConnection(Ok(body.toStdString()));
  TItemPanel* tile = Tile(*w, 10, 100);

  const double clock = w->ClockTime();
  w->ItemPanelClick(tile);

  QCOMPARE(tile->Sales_Num(), sales);
  QCOMPARE(tile->BuyButton()->isHidden(), soldOut);
  QCOMPARE(int(Popups(*w).size()), 1);
  TfrmItem* p = Popups(*w)[0];
  QCOMPARE(frmItem.data(), p);
  QVERIFY(p->isVisible());
  QCOMPARE(p->FMainForm.data(), static_cast<QWidget*>(w.get()));
  QCOMPARE(p->CurTime(), rtl::IncMilliSecond(clock, 300));
  QCOMPARE(p->StopTime(), tile->Stop_time());
  QCOMPARE(p->Sales_Num(), sales);
  QCOMPARE(p->FBuyButton->isHidden(), soldOut);
  QCOMPARE(p->Label9->text(), soldOut ? QStringLiteral(u"已经卖光啦,下次早点来吧!")
                                      : QStringLiteral(u"数量有限,赶快下单吧!"));
  QCOMPARE(p->Price(), 99.0);
  QCOMPARE(p->SPrice(), 199.0);
  QCOMPARE(p->Title(), "full title");
  QCOMPARE(p->Nick(), "nick");
  QCOMPARE(p->num_iid(), "520001");
  QVERIFY(p->Timer1->isActive());
  // Centred over the main window.
  QCOMPARE(p->geometry().center().x(), w->frameGeometry().center().x());

  const auto requests = proxy.Requests();
  QCOMPARE(int(requests.size()), 2);
  QVERIFY(requests[1].rfind(SoldCountRequest("520001"), 0) == 0);
  QVERIFY(boxes_.empty());
}

void ItemPanelClickTest::unreachableServerStillOpensThePopup() {
  ScriptedServer proxy;
  auto w = MainWindow(proxy);
  TItemPanel* tile = Tile(*w, 10, 11);
  proxy.Stop();  // nothing listens any more

  w->ItemPanelClick(tile);
  QCOMPARE(tile->Sales_Num(), 10);
  QCOMPARE(int(Popups(*w).size()), 1);
  QCOMPARE(Popups(*w)[0]->Sales_Num(), 10);
  QVERIFY(Popups(*w)[0]->FBuyButton->isVisibleTo(Popups(*w)[0]));
  QVERIFY(Popups(*w)[0]->isVisible());
  QVERIFY(!w->IdHTTP1->Busy());
  QVERIFY(boxes_.empty());
}

void ItemPanelClickTest::clickWhileAnotherWaitsIsRefused() {
  ScriptedServer proxy;
  auto w = MainWindow(proxy);
  std::atomic<bool> release{false};
  proxy.AddConnection()
      .ReadRequest()
      .WaitUntil([&] { return release.load(); })
      .Send(Ok("12"))
      .Close();
  proxy.AnswerEveryConnection(Ok("13"));
  TItemPanel* first = Tile(*w, 10, 100);
  TItemPanel* second = Tile(*w, 20, 100);

  // While the first click waits for its count, the anti-freeze hands over a second click, a
  // double-click's worth of clicks on the same tile, and a timer whose handler fails.
  bool sawBusy = false, sawRunning = false;
  QTimer::singleShot(300, [&] {
    sawBusy = w->IdHTTP1->Busy();
    sawRunning = w->ClickRunning();
    w->ItemPanelClick(second);
    w->ItemPanelClick(first);
  });
  QTimer::singleShot(400, [] { throw std::runtime_error("tick failed"); });
  QTimer::singleShot(1500, [&] { release = true; });
  w->ItemPanelClick(first);

  QVERIFY(sawBusy);
  QVERIFY(sawRunning);
  // The error reached the report from inside the wait, and the request went on to its reply.
  QCOMPARE(boxes_, std::vector<QString>{QStringLiteral("tick failed")});
  QCOMPARE(first->Sales_Num(), 12);
  QCOMPARE(second->Sales_Num(), 20);
  QCOMPARE(int(Popups(*w).size()), 1);
  QCOMPARE(Popups(*w)[0]->Sales_Num(), 12);
  QCOMPARE(int(proxy.Requests().size()), 2);  // the feed and one count: never two at once
  QVERIFY(!w->ClickRunning());

  // Once the first click is over, the next one is served.
  w->ItemPanelClick(second);
  QCOMPARE(second->Sales_Num(), 13);
  QCOMPARE(int(proxy.Requests().size()), 3);
}

void ItemPanelClickTest::pictureThatDoesNotDecodeEndsTheClickWithTheErrorBox() {
  ScriptedServer proxy;
  auto w = MainWindow(proxy);
  proxy.AnswerEveryConnection(Ok("10"));
  const std::string picture = "http://pictures.test/p.jpg";
  TItemPanel* tile = Tile(*w, 10, 100, picture);
  program_->write(
      feed::CachedPicturePath(picture, feed::kPopupSuffix).substr(program_->path().size()),
      "<html>gone</html>");

  // As the program runs it: the click arrives as an event, and its error reaches the report.
  QTest::mouseClick(tile->PictureImage(), Qt::LeftButton);
  QCOMPARE(int(boxes_.size()), 1);
  QVERIFY2(boxes_[0].contains(QStringLiteral("not a JPEG")), qPrintable(boxes_[0]));
  QCOMPARE(int(Popups(*w).size()), 1);
  TfrmItem* p = Popups(*w)[0];
  QVERIFY(p->isHidden());
  QCOMPARE(p->Nick(), "");  // the filling stopped at the picture
  QVERIFY(p->Timer1->isActive());
  QVERIFY(!w->ClickRunning());
  // The program goes on: the next click opens its popup.
  program_->write(
      feed::CachedPicturePath(picture, feed::kPopupSuffix).substr(program_->path().size()),
      Jpeg(310));
  QTest::mouseClick(tile->PictureImage(), Qt::LeftButton);
  QCOMPARE(int(Popups(*w).size()), 2);
  QCOMPARE(int(boxes_.size()), 1);
}

// Return, Enter and Space on the focused tile open its deal exactly as a click on its picture does:
// the same sold-count request, one popup; a held key opens one. Opened by a key, the popup has the
// keyboard, on its first button.
void ItemPanelClickTest::returnSpaceOrAHeldKeyOpenOneDealWithTheClicksRequest() {
  struct Way {
    const char* name;
    std::function<void(TItemPanel*)> press;
    bool byKey;
  };
  const auto held = [](TItemPanel* tile) {
    QTest::keyPress(tile, Qt::Key_Return);
    for (int i = 0; i < 5; ++i) {
      QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
      QApplication::sendEvent(QApplication::focusWidget(), &repeat);
      QKeyEvent onTile(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
      QApplication::sendEvent(tile, &onTile);
    }
    QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Return);
  };
  const std::vector<Way> ways = {
      {"click", [](TItemPanel* t) { QTest::mouseClick(t->PictureImage(), Qt::LeftButton); }, false},
      {"Return", [](TItemPanel* t) { QTest::keyClick(t, Qt::Key_Return); }, true},
      {"Enter", [](TItemPanel* t) { QTest::keyClick(t, Qt::Key_Enter); }, true},
      {"Space", [](TItemPanel* t) { QTest::keyClick(t, Qt::Key_Space); }, true},
      {"held Return", held, true},
  };
  std::string clickRequest;
  for (const Way& way : ways) {
    ScriptedServer proxy;
    auto w = MainWindowWithOneDeal(proxy);
    QVERIFY2(w, way.name);
    proxy.AnswerEveryConnection(Ok("57"));
    TItemPanel* tile = w->ScrollBox1->findChild<TDealGrid*>()->FocusDeal(0);
    QVERIFY2(tile, way.name);
    way.press(tile);

    QVERIFY2(Popups(*w).size() == 1, way.name);
    TfrmItem* p = Popups(*w)[0];
    QVERIFY2(p->isVisible(), way.name);
    QCOMPARE(p->Sales_Num(), 57);
    const auto requests = proxy.Requests();
    QVERIFY2(requests.size() == 2, way.name);  // the feed and one sold count
    if (clickRequest.empty()) clickRequest = requests[1];
    QCOMPARE(requests[1], clickRequest);
    if (way.byKey) {
      QVERIFY2(QTest::qWaitForWindowActive(p), way.name);
      QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(p->FBuyButton));
    } else {
      QVERIFY(w->isActiveWindow());
    }
    QVERIFY(boxes_.empty());
  }
}

void ItemPanelClickTest::closingTheWindowEndsTheRequestAClickWaitsFor_data() {
  QTest::addColumn<bool>("duringPicture");
  QTest::newRow("while the sold count is asked") << false;
  QTest::newRow("while the popup's picture is fetched") << true;
}

// The window closed while a click waits for the server: the program is ending, and the request
// ends at once rather than keep the windowless process (and its instance name) for as long as its
// bounds allow. The server answers only once the window is closed, so a click that still waited
// would take that answer.
void ItemPanelClickTest::closingTheWindowEndsTheRequestAClickWaitsFor() {
  QFETCH(bool, duringPicture);
  ScriptedServer proxy;
  auto w = MainWindow(proxy);
  std::atomic<bool> asked{false}, closed{false};
  if (duringPicture) proxy.AddConnection().ReadRequest().Send(Ok("12")).Close();
  proxy.AddConnection()
      .ReadRequest()
      .WaitUntil([&] {
        asked = true;
        return closed.load();
      })
      .Send(Ok(duringPicture ? Jpeg(310).toStdString() : std::string("12")))
      .Close();
  const std::string picture = "http://pictures.test/p.jpg";
  TItemPanel* tile = Tile(*w, 10, 100, duringPicture ? picture : "");
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (!asked || closed) return;
    w->close();
    closed = true;
  });
  closer.start(20);

  w->ItemPanelClick(tile);
  QVERIFY(closed);
  QVERIFY(!w->ClickRunning());
  QCOMPARE(tile->Sales_Num(), duringPicture ? 12 : 10);
  for (TfrmItem* popup : Popups(*w)) QVERIFY(!popup->isVisible());
  QVERIFY(!QFileInfo::exists(os::ToQPath(feed::CachedPicturePath(picture, feed::kPopupSuffix))));
  QVERIFY(boxes_.empty());
}

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  os::ReportingApplication app(argc, argv);
  ItemPanelClickTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "ItemPanelClick_widget_test.moc"
