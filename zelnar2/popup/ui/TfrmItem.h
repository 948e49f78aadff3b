#pragma once

#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Text.h"
#include "zelnar2/widgets/ui/TDxImage.h"
#include "zelnar2/popup/ui/TPopupLabel.h"
#include "zelnar2/widgets/ui/FocusRing.h"

class QMovie;
class QWindow;

// The deal detail popup: a borderless window centred over the main window with the deal's full
// title, a larger picture, prices, the live countdown, a buy button, the seller chat button, the
// shop link and a close button. Owned by the main window, it frees itself when it closes; the
// hidden instance made at start has no owner and is never shown.
//
// On X11 the window manager draws a title bar as active exactly while its window has the input
// focus, and no window message can ask it to draw the main window active while another window
// holds the focus. So the popup never takes the focus (Qt::WindowDoesNotAcceptFocus): the main
// window stays the active window with its title bar, and a click into the popup cannot activate
// it, while the click itself is handled. The popup closes on any press into another window of
// the program (a click into the main window, which activates nothing there since that window is
// active already), and when the focus moves to a window of the program other than the main
// window and the popup. Another program coming to the front closes nothing.
//
// Opened by a key the popup does take the focus, so that its buttons (buy, chat, shop, close) are
// reached with Tab and pressed with Return or Space, and a screen reader follows; Escape closes
// it however it was opened, and the main window's focused tile has the keyboard again.
class TfrmItem : public QWidget {
  Q_OBJECT

 public:
  explicit TfrmItem(QWidget* Owner = nullptr, bool byKey = false);
  ~TfrmItem() override;

  // Published properties. Some setters read others: Price before SPrice, Sales_Num before Stock.
  double Price() const { return FPrice; }
  void SetPrice(double v);
  double SPrice() const { return FSPrice; }
  // Shows the list price, discount and saving; raises for a zero list price after the list price.
  void SetSPrice(double v);
  int Sales_Num() const { return FSales_Num; }
  void SetSales_Num(int v);
  int Stock() const { return FStock; }
  void SetStock(int v);
  const rtl::Text& Title() const { return FTitle; }
  void SetTitle(const rtl::Text& v);
  const rtl::Text& num_iid() const { return Fnum_iid; }
  void Setnum_iid(const rtl::Text& v) { Fnum_iid = v; }
  const rtl::Text& ItemUrl() const { return FItemUrl; }
  void SetItemUrl(const rtl::Text& v) { FItemUrl = v; }
  const rtl::Text& Imagefile() const { return FImagefile; }
  // Loads the popup variant of the picture through the cache (downloading on a miss). A failed
  // download leaves the background's placeholder; a file that cannot be created or does not
  // decode raises.
  void SetImagefile(const rtl::Text& v);
  const rtl::Text& Nick() const { return FNick; }
  void SetNick(const rtl::Text& v);
  rtl::TDateTime StopTime() const { return FStopTime; }
  void SetStopTime(rtl::TDateTime v) { FStopTime = v; }
  rtl::TDateTime CurTime() const { return FCurTime; }
  // Stores the clock and starts the countdown.
  void SetCurTime(rtl::TDateTime v);

  // The main window, set by the opener; null in the hidden start-up instance.
  QPointer<QWidget> FMainForm;

  // Closes the popup once; later requests while or after it closes do nothing.
  void Close();
  // Activates the popup (opened by a key) and focuses its first button.
  void TakeKeyboard();

  // What a screen reader says of each thing the popup shows, with its meaning: "原价 ￥112.00",
  // "剩余时间 4 小时 3 分 19 秒" (whole seconds; once the stop time has passed, the time since,
  // which the countdown then shows: "团购已结束，已过 0 小时 2 分 5 秒").
  enum class TSpoken { kPrice, kListPrice, kDiscount, kSaving, kSold, kStock, kCountdown };
  static constexpr int kSpokenCount = 7;
  QString SpokenText(TSpoken which) const;
  // Where that text stands on screen: its controls' extent, in screen coordinates.
  QRect SpokenRect(TSpoken which) const;
  // Every one of them, in reading order: what a glance at the popup takes in, spoken as it opens
  // (the description of the control that then has the focus, and of the popup).
  QString FactsText() const;
  // The buttons as they read, the hidden buy button of a sold-out deal left out.
  QList<QWidget*> ShownButtons() const;

  // The controls, bottom to top.
  TDxImage* Image1 = nullptr;
  TDxImage* Image4 = nullptr;
  TPopupLabel* LabelPrice = nullptr;
  TPopupLabel* Label1 = nullptr;
  TPopupLabel* Label2 = nullptr;
  TPopupLabel* Label3 = nullptr;
  TPopupLabel* Label4 = nullptr;
  TPopupLabel* Label5 = nullptr;
  TPopupLabel* Label6 = nullptr;
  TPopupLabel* Label7 = nullptr;
  TPopupLabel* Label8 = nullptr;
  TPopupLabel* Label9 = nullptr;
  TPopupLabel* Label10 = nullptr;
  TDxImage* Image5 = nullptr;
  TPopupLabel* Label11 = nullptr;
  TPopupLabel* Label12 = nullptr;
  TPopupLabel* Label13 = nullptr;
  TPopupLabel* Label14 = nullptr;
  TDxImage* FBuyButton = nullptr;
  TDxImage* FCloseButton = nullptr;
  QTextEdit* Memo1 = nullptr;
  QTimer* Timer1 = nullptr;

  // The pictures of the two looks and the two buttons.
  const QPixmap& BackInStock() const { return FBackInStock; }
  const QPixmap& BackSoldOut() const { return FBackSoldOut; }
  const QPixmap& BuyNormal() const { return FBuyNormal; }
  const QPixmap& BuyHover() const { return FBuyHover; }
  const QPixmap& CloseNormal() const { return FCloseNormal; }
  const QPixmap& CloseHover() const { return FCloseHover; }
  QMovie* ChatMovie() const { return FChatMovie; }

  // Event handlers.
  void Timer1Timer();
  void OpenItemPage();
  void Image4Click();
  void Image5Click();
  void Label14Click();
  void CloseButtonClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateComponents();
  void FormCreate();
  void FormClose();
  void LoadBackPictures();
  void LoadBuyPictures();
  void LoadClosePictures();
  void FocusWindowChanged(QWindow* now);
  // The window that tells a reader what the buttons did.
  QWidget* Speaker();
  // The buttons in reading order: buy, chat, shop, close.
  QList<QWidget*> Buttons() const;
  TPopupLabel* NewLabel(int left, int top, const QFont& font, const QString& text);

  double FPrice = 0;
  double FSPrice = 0;
  int FSales_Num = 0;
  int FStock = 0;
  rtl::Text FTitle;
  rtl::Text Fnum_iid;
  rtl::Text FItemUrl;
  rtl::Text FImagefile;
  rtl::Text FNick;
  rtl::TDateTime FStopTime = 0;
  rtl::TDateTime FCurTime = 0;

  QPixmap FBackInStock;
  QPixmap FBackSoldOut;
  QPixmap FBuyNormal;
  QPixmap FBuyHover;
  QPixmap FCloseNormal;
  QPixmap FCloseHover;
  QMovie* FChatMovie = nullptr;

  bool FPlaced = false;
  bool FPainted = false;
  bool FClosing = false;
  bool FByKey = false;
  // The countdown as last told to a screen reader: it hears of a change once a second.
  QString FSpokenCountdown;
  // The moment the countdown shows: the clock before its last tick.
  rtl::TDateTime FShownAt = 0;
  // Around the focused button.
  focus::TMark* FMark = nullptr;
};

// The popup created last; start-up sets it to the hidden instance, every tile click to its own.
extern QPointer<TfrmItem> frmItem;

namespace popup {

// Hands an address to the system's opener (xdg-open), if it is an http or https address; anything
// else is not opened. A reader hears that the page opens, through window's notice. The opener
// says it has opened something even when it found no browser: its exit status decides, and when
// no browser could be started a box over window says so and shows the address for copying.
void OpenInBrowser(const rtl::Text& address, QWidget* window);

// What the reader hears as an address goes to the browser, and the box's text when none starts.
QString OpeningNotice();
QString NoBrowserText(const QUrl& url);

// Tests see the addresses that reach the browser instead of the system's opener running. An
// empty opener restores the real one.
using BrowserOpener = std::function<void(const QUrl& url)>;
void SetBrowserOpenerForTesting(BrowserOpener opener);

// Tests see each popup's first paint (the click-to-popup benchmark too). Empty: nothing.
using FirstPaintObserver = std::function<void(QWidget* popup)>;
void SetFirstPaintObserver(FirstPaintObserver observer);

}  // namespace popup
