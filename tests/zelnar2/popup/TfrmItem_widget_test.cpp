// The deal detail popup offscreen: its controls, texts and looks, its buttons and links, and which
// actions close it.
#include <QAccessible>
#include <QBuffer>
#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <QMovie>
#include <QPointer>
#include <QUrl>
#include <QtTest>
#include <functional>
#include <memory>
#include <vector>

#include "platform/os/ProgramFolder.h"
#include "platform/rtl/FormatNumber.h"
#include "tests/support/TempDir.h"
#include "zelnar2/feed/GridGeometry.h"
#include "zelnar2/feed/PictureCache.h"
#include "zelnar2/popup/PopupTexts.h"
#include "zelnar2/popup/ui/TfrmItem.h"
#include "zelnar_settings.h"

namespace {

// A number text as the program forms it, with the user's decimal separator.
QString Num(const char* pointForm) {
  QString s = QString::fromLatin1(pointForm);
  s.replace(QLatin1Char('.'), QLatin1Char(rtl::SystemDecimalSeparator()));
  return s;
}

bool SamePicture(const QPixmap& a, const QPixmap& b) {
  return !a.isNull() && a.cacheKey() == b.cacheKey();
}

QByteArray Jpeg(int w, int h, QColor color) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG");
  return bytes;
}

// A left click as Qt delivers it to a widget.
void Send(QWidget* w, QEvent::Type type) {
  const QPointF at(w->width() / 2.0, w->height() / 2.0);
  QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton,
                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}
void Click(QWidget* w) {
  Send(w, QEvent::MouseButtonPress);
  Send(w, QEvent::MouseButtonRelease);
}
// Press, release, then the second press as a double-click, then its release.
void DoubleClick(QWidget* w) {
  Click(w);
  Send(w, QEvent::MouseButtonDblClick);
  Send(w, QEvent::MouseButtonRelease);
}

void Hover(QWidget* w, bool enter) {
  if (enter) {
    QEnterEvent e(QPointF(1, 1), QPointF(1, 1), w->mapToGlobal(QPointF(1, 1)));
    QApplication::sendEvent(w, &e);
  } else {
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
  }
}

QUrl Url(const std::string& encoded) {
  return QUrl::fromEncoded(QByteArray::fromStdString(encoded), QUrl::StrictMode);
}

void Deliver() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

}  // namespace

class TfrmItemTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void layoutAsDesigned();
  void pricesDiscountAndSaving_data();
  void pricesDiscountAndSaving();
  void soldCountStandsBeforeItsCaption();
  void stockDecidesTheLook();
  void hoverPicturesOnBothButtons();
  void chatButtonAnimatesWhileShown();
  void titleWrapsAndNickGrowsRight();
  void pictureIsUnscaledAndCut();
  void pictureThatIsNotAJpegRaises();
  void countdownStartsWithItsClock();
  void actionsOpenAddressesAndSomeClose();
  void onlyHttpAddressesReachTheBrowser();
  void doubleClickIsOneClick();
  void otherWindowsOfTheProgramCloseIt();
  void secondCloseHasNoEffect();
  void keysReachAndPressEveryButtonAsAClickDoes();
  void escapeClosesThePopupHoweverItWasOpened();
  void aScreenReaderReadsTheTextsWithTheirMeaningAndPressesTheButtons();

 private:
  // A shown popup owned by a stand-in main window, the way a tile click makes it.
  TfrmItem* OpenPopup(bool byKey = false) {
    main_ = std::make_unique<QWidget>();
    main_->resize(grid::kClientWidth, grid::kClientHeight);
    main_->show();
    auto* p = new TfrmItem(main_.get(), byKey);
    p->FMainForm = main_.get();
    p->Setnum_iid("520001");
    p->SetNick("\xC2\xF4\xBC\xD2 a-b");  // "卖家 a-b"
    p->show();
    return p;
  }

  std::unique_ptr<testsupport::TempDir> program_;
  std::unique_ptr<QWidget> main_;
  std::vector<QUrl> opened_;
};

void TfrmItemTest::init() {
  program_ = std::make_unique<testsupport::TempDir>();
  os::SetProgramFolderForTesting(program_->path());
  opened_.clear();
  popup::SetBrowserOpenerForTesting([this](const QUrl& url) { opened_.push_back(url); });
}

void TfrmItemTest::cleanup() {
  popup::SetBrowserOpenerForTesting({});
  main_.reset();
  Deliver();
  os::SetProgramFolderForTesting("");
}

void TfrmItemTest::layoutAsDesigned() {
  TfrmItem p;
  QCOMPARE(p.size(), QSize(532, 315));
  QVERIFY(p.windowFlags() & Qt::FramelessWindowHint);
  QVERIFY(p.windowFlags() & Qt::WindowDoesNotAcceptFocus);
  QCOMPARE(p.Image1->geometry(), QRect(1, 63, 530, 250));
  QCOMPARE(p.Image4->geometry(), QRect(216, 66, 313, 209));
  QCOMPARE(p.FBuyButton->geometry(), QRect(143, 70, 63, 31));
  QCOMPARE(p.FCloseButton->geometry(), QRect(465, 283, 57, 21));
  QCOMPARE(p.Image5->geometry(), QRect(236, 284, 77, 19));
  QCOMPARE(p.Label11->geometry(), QRect(69, 283, 34, 20));
  QCOMPARE(p.Label12->geometry(), QRect(136, 283, 21, 20));
  QCOMPARE(p.Label13->geometry(), QRect(175, 283, 36, 20));
  QCOMPARE(p.Label9->geometry(), QRect(5, 242, 204, 16));
  // The countdown row's gaps, one Song em per character and half an em per blank.
  QCOMPARE(p.Label10->geometry(), QRect(6, 286, 224, 16));
  QCOMPARE(p.Label8->geometry(), QRect(129, 197, 64, 16));
  for (auto* l : {p.Label11, p.Label12, p.Label13}) QCOMPARE(l->text(), QStringLiteral("00"));
  QCOMPARE(p.Label9->text(), QStringLiteral(u"数量有限,赶快下单吧!"));
  QCOMPARE(p.Label7->palette().color(QPalette::WindowText), QColor(0x7F, 0xA6, 0x00));
  QCOMPARE(p.Label14->palette().color(QPalette::WindowText), QColor(0x00, 0x00, 0x80));
  QVERIFY(p.Label14->font().underline());
  QCOMPARE(p.Label14->cursor().shape(), Qt::PointingHandCursor);
  QCOMPARE(p.Image4->cursor().shape(), Qt::PointingHandCursor);
  // The title box lies above every other control, takes neither focus nor mouse, never scrolls.
  QWidget* top = nullptr;
  for (QObject* child : p.children()) {
    // The focus mark comes up only around a focused button, clear of the title box.
    if (child->isWidgetType() && child->objectName() != QStringLiteral("FocusMark"))
      top = static_cast<QWidget*>(child);
  }
  QCOMPARE(top, static_cast<QWidget*>(p.Memo1));
  QCOMPARE(p.Memo1->geometry(), QRect(1, 1, 530, 62));
  QVERIFY(!p.Memo1->isEnabled());
  QVERIFY(p.Memo1->isReadOnly());
  QCOMPARE(p.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  QCOMPARE(p.Memo1->palette().color(QPalette::Disabled, QPalette::Base), QColor(0xFF, 0xFF, 0xAE));
  QCOMPARE(p.Memo1->palette().color(QPalette::Disabled, QPalette::Text), QColor(0x66, 0x66, 0x66));
  // Until the stock is known the layout's background shows; the timer waits for its clock.
  QVERIFY(p.Image1->HasPicture());
  QVERIFY(!p.Timer1->isActive());
  QCOMPARE(p.Timer1->interval(), 100);
}

void TfrmItemTest::pricesDiscountAndSaving_data() {
  QTest::addColumn<double>("price");
  QTest::addColumn<double>("sprice");
  QTest::addColumn<QString>("priceText");
  QTest::addColumn<QString>("listText");
  QTest::addColumn<QString>("discount");
  QTest::addColumn<QString>("saving");
  QTest::newRow("half") << 99.0 << 199.0 << Num("99.00") << Num("199.00") << Num("5.0")
                        << Num("100.00");
  // 2.25 rounds half away from zero.
  QTest::newRow("rounding") << 45.0 << 200.0 << Num("45.00") << Num("200.00") << Num("2.3")
                            << Num("155.00");
  QTest::newRow("dearer") << 300.0 << 200.0 << Num("300.00") << Num("200.00") << Num("15.0")
                          << Num("-100.00");
}

void TfrmItemTest::pricesDiscountAndSaving() {
  QFETCH(double, price);
  QFETCH(double, sprice);
  TfrmItem p;
  p.SetPrice(price);
  p.SetSPrice(sprice);
  QFETCH(QString, priceText);
  QFETCH(QString, listText);
  QFETCH(QString, discount);
  QFETCH(QString, saving);
  QCOMPARE(p.LabelPrice->text(), QStringLiteral(u"￥") + priceText);
  QCOMPARE(p.Label4->text(), QStringLiteral(u"￥") + listText);
  QCOMPARE(p.Label5->text(), discount);
  QCOMPARE(p.Label6->text(), QStringLiteral(u"￥") + saving);
  // The fixed labels keep their place and size whatever they show.
  QCOMPARE(p.Label4->geometry(), QRect(12, 145, 62, 13));
  QCOMPARE(p.Label6->geometry(), QRect(139, 145, 66, 13));
  QCOMPARE(p.LabelPrice->pos(), QPoint(9, 74));
}

void TfrmItemTest::soldCountStandsBeforeItsCaption() {
  TfrmItem p;
  p.SetSales_Num(12345);
  QCOMPARE(p.Label7->text(), QStringLiteral("12345"));
  QCOMPARE(p.Label7->x(), 62);
  QCOMPARE(p.Label7->y(), 191);
  p.SetSales_Num(0);
  QCOMPARE(p.Label7->text(), QStringLiteral("0"));
  QCOMPARE(p.Label7->x(), 110);
}

void TfrmItemTest::stockDecidesTheLook() {
  TfrmItem p;
  p.show();
  p.SetSales_Num(10);
  p.SetStock(10);
  QVERIFY(p.FBuyButton->isHidden());
  QVERIFY(SamePicture(p.Image1->Picture(), p.BackSoldOut()));
  QCOMPARE(p.Label9->text(), QStringLiteral(u"已经卖光啦,下次早点来吧!"));
  p.SetStock(11);
  QVERIFY(p.FBuyButton->isVisible());
  QVERIFY(SamePicture(p.Image1->Picture(), p.BackInStock()));
  QCOMPARE(p.Label9->text(), QStringLiteral(u"数量有限,赶快下单吧!"));
  // Signed: a negative stock is sold out.
  p.SetSales_Num(0);
  p.SetStock(-1);
  QVERIFY(p.FBuyButton->isHidden());
  // The two looks really differ: the sold-out band is grey where the in-stock one is red.
  const QImage in = p.BackInStock().toImage(), out = p.BackSoldOut().toImage();
  QVERIFY(in.pixelColor(100, 20) != out.pixelColor(100, 20));
}

void TfrmItemTest::hoverPicturesOnBothButtons() {
  TfrmItem p;
  p.show();
  QVERIFY(SamePicture(p.FBuyButton->Picture(), p.BuyNormal()));
  Hover(p.FBuyButton, true);
  QVERIFY(SamePicture(p.FBuyButton->Picture(), p.BuyHover()));
  Hover(p.FBuyButton, false);
  QVERIFY(SamePicture(p.FBuyButton->Picture(), p.BuyNormal()));
  QVERIFY(SamePicture(p.FCloseButton->Picture(), p.CloseNormal()));
  Hover(p.FCloseButton, true);
  QVERIFY(SamePicture(p.FCloseButton->Picture(), p.CloseHover()));
  Hover(p.FCloseButton, false);
  QVERIFY(SamePicture(p.FCloseButton->Picture(), p.CloseNormal()));
  QVERIFY(p.BuyNormal().toImage() != p.BuyHover().toImage());
  QCOMPARE(p.FBuyButton->cursor().shape(), Qt::PointingHandCursor);
  QCOMPARE(p.FCloseButton->cursor().shape(), Qt::PointingHandCursor);
}

void TfrmItemTest::chatButtonAnimatesWhileShown() {
  TfrmItem p;
  QCOMPARE(p.ChatMovie()->frameCount(), 7);
  QVERIFY(p.ChatMovie()->state() != QMovie::Running);  // the hidden instance costs nothing
  p.show();
  QCOMPARE(p.ChatMovie()->state(), QMovie::Running);
  QCOMPARE(p.Image5->size(), QSize(77, 19));
  // The first frame lasts a second; the picture follows the movie past it.
  const qint64 first = p.Image5->Picture().cacheKey();
  QTRY_VERIFY_WITH_TIMEOUT(p.Image5->Picture().cacheKey() != first, 5000);
  // Transparent where the GIF is: the window shows through the corners.
  QCOMPARE(p.Image5->Picture().toImage().pixelColor(0, 0).alpha(), 0);
  p.hide();
  QVERIFY(p.ChatMovie()->state() != QMovie::Running);
}

void TfrmItemTest::titleWrapsAndNickGrowsRight() {
  TfrmItem p;
  p.SetTitle(rtl::ToGbk(QStringLiteral(u"第一行\r\n第二行")));
  QCOMPARE(p.Memo1->toPlainText(), QStringLiteral(u"第一行\n第二行"));
  QCOMPARE(p.Memo1->lineWrapMode(), QTextEdit::WidgetWidth);
  p.SetNick("ab");
  const int shortWidth = p.Label14->width();
  p.SetNick(rtl::ToGbk(QStringLiteral(u"好物小铺 shop")));
  QCOMPARE(p.Label14->text(), QStringLiteral(u"好物小铺 shop"));
  QCOMPARE(p.Label14->x(), 321);
  QVERIFY(p.Label14->width() > shortWidth);
}

void TfrmItemTest::pictureIsUnscaledAndCut() {
  const std::string url = "http://pictures.test/a.jpg";
  const std::string cached = feed::CachedPicturePath(url, feed::kPopupSuffix);
  QFile f(QString::fromStdString(cached));
  QDir().mkpath(QFileInfo(f).path());
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(Jpeg(310, 310, Qt::blue));
  f.close();
  TfrmItem p;
  QVERIFY(!p.Image4->HasPicture());
  p.SetImagefile(url);
  QCOMPARE(p.Imagefile(), url);
  QCOMPARE(p.Image4->Picture().size(), QSize(310, 310));
  QCOMPARE(p.Image4->size(), QSize(313, 209));
}

void TfrmItemTest::pictureThatIsNotAJpegRaises() {
  const std::string url = "http://pictures.test/b.jpg";
  const std::string cached = feed::CachedPicturePath(url, feed::kPopupSuffix);
  QDir().mkpath(QFileInfo(QString::fromStdString(cached)).path());
  QFile f(QString::fromStdString(cached));
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write("<html>not found</html>");
  f.close();
  TfrmItem p;
  QVERIFY_THROWS_EXCEPTION(std::exception, p.SetImagefile(url));
  QVERIFY(!p.Image4->HasPicture());
}

void TfrmItemTest::countdownStartsWithItsClock() {
  TfrmItem p;
  const double now = 46006.5;
  p.SetStopTime(now + 0.0625);
  p.SetCurTime(now);
  QVERIFY(p.Timer1->isActive());
  p.Timer1Timer();
  QCOMPARE(p.Label11->text(), QStringLiteral("1"));
  QCOMPARE(p.Label12->text(), QStringLiteral("30"));
  QCOMPARE(p.Label13->text(), QStringLiteral("0.0"));
  p.Timer1Timer();
  QCOMPARE(p.Label13->text(), QStringLiteral("59.8"));
  // Closing stops the countdown for good.
  p.Close();
  QVERIFY(!p.Timer1->isActive());
}

void TfrmItemTest::actionsOpenAddressesAndSomeClose() {
  const std::string main = zelnar_settings::kMainHost;
  const std::string shop = zelnar_settings::kShopHost;
  const std::string item = zelnar_settings::kItemHost;
  // The chat and the shop leave the popup open.
  QPointer<TfrmItem> p = OpenPopup();
  Click(p->Image5);
  Click(p->Label14);
  Deliver();
  QVERIFY(p && p->isVisible());
  QCOMPARE(int(opened_.size()), 2);
  // The address as built (QUrl holds "%2D" as the equivalent "-", the one normalisation it makes).
  QCOMPARE(opened_[0], Url(main + "/webww/?ver=1&&touid=cntaobao%C2%F4%BC%D2+a%2Db"
                                  "&siteid=cntaobao&status=2&portalId=&gid=520001&itemsId="));
  QCOMPARE(opened_[0].query(QUrl::FullyEncoded).toStdString(),
           "ver=1&&touid=cntaobao%C2%F4%BC%D2+a-b&siteid=cntaobao&status=2&portalId=&gid=520001"
           "&itemsId=");
  QCOMPARE(opened_[1], Url(shop + "/view_shop.htm?shop_nick=%C2%F4%BC%D2+a%2Db"));
  // The buy button opens the item page and closes.
  Click(p->FBuyButton);
  Deliver();
  QVERIFY(!p);
  QCOMPARE(opened_.back(), Url(item + "/item.htm?id=520001"));

  // The picture opens the feed's address in the sold-out look too, and closes.
  p = OpenPopup();
  p->SetItemUrl("http://shop.test/item?id=9");
  p->SetSales_Num(5);
  p->SetStock(5);
  Click(p->Image4);
  Deliver();
  QVERIFY(!p);
  QCOMPARE(opened_.back(), QUrl(QStringLiteral("http://shop.test/item?id=9")));

  // The close button opens nothing.
  p = OpenPopup();
  const size_t before = opened_.size();
  Click(p->FCloseButton);
  Deliver();
  QVERIFY(!p);
  QCOMPARE(opened_.size(), before);
}

void TfrmItemTest::onlyHttpAddressesReachTheBrowser() {
  for (const char* address :
       {"file:///etc/passwd", "javascript:alert(1)", "/home/u/x.desktop", "smb://host/share",
        "http://x.test/\r\nEvil: 1", "HTTPS://X.TEST/A"}) {
    QPointer<TfrmItem> p = OpenPopup();
    p->SetItemUrl(address);
    opened_.clear();
    Click(p->FBuyButton);
    Deliver();
    QVERIFY2(!p, address);  // the buy action still closes
    if (QByteArray(address).startsWith("HTTPS")) {
      QCOMPARE(int(opened_.size()), 1);
      QCOMPARE(opened_[0].host(), QStringLiteral("x.test"));
    } else {
      QVERIFY2(opened_.empty(), address);
    }
  }
}

void TfrmItemTest::doubleClickIsOneClick() {
  QPointer<TfrmItem> p = OpenPopup();
  DoubleClick(p->Image5);
  DoubleClick(p->Label14);
  QCOMPARE(int(opened_.size()), 2);
  // The same rule holds for every picture button, the tiles' included.
  TDxImage button;
  int clicks = 0;
  button.OnClick = [&](QObject*) { ++clicks; };
  button.resize(20, 20);
  DoubleClick(&button);
  QCOMPARE(clicks, 1);
  Click(&button);
  QCOMPARE(clicks, 2);
}

void TfrmItemTest::otherWindowsOfTheProgramCloseIt() {
  // Another program coming to the front (no window of ours takes the focus) changes nothing, nor
  // does the popup's own window, nor a press into the popup.
  QPointer<TfrmItem> p = OpenPopup();
  emit qApp->focusWindowChanged(nullptr);
  emit qApp->focusWindowChanged(p->windowHandle());
  // The main window keeps the focus that the popup never takes; coming back to it by keyboard
  // from another program is no click into it.
  emit qApp->focusWindowChanged(main_->windowHandle());
  Click(p->Label1);
  Click(p->Image1);
  Deliver();
  QVERIFY(p && p->isVisible());
  // A press into the main window closes it, and still reaches the main window.
  int pressed = 0;
  struct Counter : QObject {
    int* n;
    explicit Counter(int* c) : n(c) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::MouseButtonPress) ++*n;
      return false;
    }
  } counter(&pressed);
  main_->installEventFilter(&counter);
  Send(main_.get(), QEvent::MouseButtonPress);
  Deliver();
  QVERIFY(!p);
  QCOMPARE(pressed, 1);
  main_->removeEventFilter(&counter);

  // Another window of the program taking the focus closes it too.
  p = OpenPopup();
  QWidget other;
  other.show();
  emit qApp->focusWindowChanged(other.windowHandle());
  Deliver();
  QVERIFY(!p);

  // The hidden start-up instance is never touched by either.
  TfrmItem hidden;
  Send(main_.get(), QEvent::MouseButtonPress);
  emit qApp->focusWindowChanged(other.windowHandle());
  Deliver();
  QVERIFY(!hidden.testAttribute(Qt::WA_DeleteOnClose));
}

void TfrmItemTest::secondCloseHasNoEffect() {
  QPointer<TfrmItem> p = OpenPopup();
  int destroyed = 0;
  connect(p, &QObject::destroyed, this, [&] { ++destroyed; });
  p->SetCurTime(46006.0);
  p->Close();
  QVERIFY(p);  // freed once the closing event has run to its end, not inside it
  QVERIFY(p->isHidden());
  QVERIFY(!p->Timer1->isActive());
  p->Close();
  p->close();
  Deliver();
  QVERIFY(!p);
  QCOMPARE(destroyed, 1);
}

// Opened by a key the popup has the keyboard: Tab goes through its buttons in reading order, and
// Return or Space on each does what a click on it does.
void TfrmItemTest::keysReachAndPressEveryButtonAsAClickDoes() {
  QPointer<TfrmItem> p = OpenPopup(/*byKey=*/true);
  p->TakeKeyboard();
  QVERIFY(QTest::qWaitForWindowActive(p));
  const QList<QWidget*> order = {p->FBuyButton, p->Image5, p->Label14, p->FCloseButton};
  for (qsizetype i = 0; i <= order.size(); ++i) {
    QCOMPARE(QApplication::focusWidget(), order[i % order.size()]);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }

  struct Case {
    const char* name;
    std::function<QWidget*(TfrmItem*)> button;
    Qt::Key key;
    bool closes;
  };
  const std::vector<Case> cases = {
      {"chat", [](TfrmItem* p) { return p->Image5; }, Qt::Key_Space, false},
      {"shop", [](TfrmItem* p) { return p->Label14; }, Qt::Key_Return, false},
      {"buy", [](TfrmItem* p) { return p->FBuyButton; }, Qt::Key_Return, true},
      {"close", [](TfrmItem* p) { return p->FCloseButton; }, Qt::Key_Space, true},
  };
  for (const Case& c : cases) {
    QPointer<TfrmItem> clicked = OpenPopup();
    opened_.clear();
    Click(c.button(clicked));
    Deliver();
    const std::vector<QUrl> byClick = opened_;
    if (clicked) clicked->Close();

    QPointer<TfrmItem> pressed = OpenPopup(/*byKey=*/true);
    pressed->TakeKeyboard();
    QVERIFY(QTest::qWaitForWindowActive(pressed));
    opened_.clear();
    c.button(pressed)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(c.button(pressed), c.key);
    Deliver();
    QVERIFY2(opened_ == byClick, c.name);
    QVERIFY2(pressed.isNull() == c.closes, c.name);
    if (pressed) pressed->Close();
    Deliver();
  }

  // A sold-out deal has no buy button: the keyboard starts at the chat.
  p = OpenPopup(/*byKey=*/true);
  p->SetSales_Num(5);
  p->SetStock(5);
  p->TakeKeyboard();
  QVERIFY(QTest::qWaitForWindowActive(p));
  QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(p->Image5));
}

void TfrmItemTest::escapeClosesThePopupHoweverItWasOpened() {
  // Opened by a key: Escape in the popup, and the main window has the keyboard again.
  QPointer<TfrmItem> p = OpenPopup(/*byKey=*/true);
  p->TakeKeyboard();
  QVERIFY(QTest::qWaitForWindowActive(p));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  Deliver();
  QVERIFY(!p);
  QVERIFY(QTest::qWaitForWindowActive(main_.get()));

  // Opened by the mouse it never has the keyboard: Escape in the main window closes it.
  p = OpenPopup();
  main_->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(main_.get()));
  QTest::keyClick(main_.get(), Qt::Key_Escape);
  Deliver();
  QVERIFY(!p);
}

void TfrmItemTest::aScreenReaderReadsTheTextsWithTheirMeaningAndPressesTheButtons() {
  QPointer<TfrmItem> p = OpenPopup();
  p->SetTitle(rtl::ToGbk(QStringLiteral(u"全棉四件套 特价")));
  p->SetPrice(47);
  p->SetSPrice(112);
  p->SetSales_Num(57);
  p->SetStock(100);
  p->SetCurTime(46006.0);
  p->SetStopTime(46006.0 + (4 * 3600 + 3 * 60 + 19.5) / 86400.0);
  p->Timer1Timer();
  QAccessibleInterface* popup = QAccessible::queryAccessibleInterface(p.data());
  QVERIFY(popup);
  QCOMPARE(popup->role(), QAccessible::Dialog);
  QCOMPARE(popup->text(QAccessible::Name), QStringLiteral(u"全棉四件套 特价"));
  QStringList texts, buttons;
  for (int i = 0; i < popup->childCount(); ++i) {
    QAccessibleInterface* child = popup->child(i);
    QVERIFY(child);
    QCOMPARE(popup->indexOfChild(child), i);
    if (child->role() == QAccessible::StaticText) texts << child->text(QAccessible::Name);
    if (child->role() == QAccessible::Button) {
      buttons << child->text(QAccessible::Name);
      QVERIFY(child->actionInterface());
      QVERIFY(child->actionInterface()->actionNames().contains(
          QAccessibleActionInterface::pressAction()));
    }
  }
  // Numbers as the popup writes them, in the user's regional settings.
  const auto money = [](double v) { return QString::fromLatin1(popup::MoneyText(v)); };
  QCOMPARE(texts.size(), 7);
  QCOMPARE(texts[0], QStringLiteral(u"现价 ￥") + money(47));
  QCOMPARE(texts[1], QStringLiteral(u"原价 ￥") + money(112));
  QVERIFY2(
      texts[2].startsWith(QStringLiteral(u"折扣 ")) && texts[2].endsWith(QStringLiteral(u" 折")),
      qPrintable(texts[2]));
  QCOMPARE(texts[3], QStringLiteral(u"节省 ￥") + QString::fromLatin1(popup::SavingText(47, 112)));
  QCOMPARE(texts[4], QStringLiteral(u"57 人已购买"));
  QCOMPARE(texts[5], QStringLiteral(u"数量有限,赶快下单吧!"));
  QVERIFY2(texts[6].startsWith(QStringLiteral(u"剩余时间 4 小时 3 分 1")), qPrintable(texts[6]));
  QVERIFY2(texts[6].endsWith(QStringLiteral(u" 秒")), qPrintable(texts[6]));
  QCOMPARE(buttons, (QStringList{QStringLiteral(u"参团"), QStringLiteral(u"和我联系"),
                                 QStringLiteral(u"店铺 卖家 a-b"), QStringLiteral(u"关闭")}));

  // A press through the reader does what a click does, once its call has returned.
  opened_.clear();
  popup->child(TfrmItem::kSpokenCount + 1)
      ->actionInterface()
      ->doAction(QAccessibleActionInterface::pressAction());
  QVERIFY(opened_.empty());
  Deliver();
  QCOMPARE(int(opened_.size()), 1);
}

QTEST_MAIN(TfrmItemTest)
#include "TfrmItem_widget_test.moc"
