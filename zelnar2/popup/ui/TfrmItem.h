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
  // "剩余时间 4 小时 3 分 19 秒" (whole seconds).
  enum class TSpoken { kPrice, kListPrice, kDiscount, kSaving, kSold, kStock, kCountdown };
  static constexpr int kSpokenCount = 7;
  QString SpokenText(TSpoken which) const;
  // The buttons as they read, the hidden buy button of a sold-out deal left out.
  QList<QWidget*> ShownButtons() const;

  // The controls, bottom to top.
  TDxImage* Image1;
  TDxImage* Image4;
  TPopupLabel* LabelPrice;
  TPopupLabel* Label1;
  TPopupLabel* Label2;
  TPopupLabel* Label3;
  TPopupLabel* Label4;
  TPopupLabel* Label5;
  TPopupLabel* Label6;
  TPopupLabel* Label7;
  TPopupLabel* Label8;
  TPopupLabel* Label9;
  TPopupLabel* Label10;
  TDxImage* Image5;
  TPopupLabel* Label11;
  TPopupLabel* Label12;
  TPopupLabel* Label13;
  TPopupLabel* Label14;
  TDxImage* FBuyButton = nullptr;
  TDxImage* FCloseButton = nullptr;
  QTextEdit* Memo1;
  QTimer* Timer1;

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
};

// The popup created last; start-up sets it to the hidden instance, every tile click to its own.
extern QPointer<TfrmItem> frmItem;

namespace popup {

// Hands an address to the user's web browser, if it is an http or https address; anything else,
// or an address the system cannot open, is silently not opened.
void OpenInBrowser(const rtl::Text& address);

// Tests see the addresses that reach the browser instead of a browser opening. An empty opener
// restores the real one.
using BrowserOpener = std::function<void(const QUrl& url)>;
void SetBrowserOpenerForTesting(BrowserOpener opener);

// Tests see each popup's first paint (the click-to-popup benchmark too). Empty: nothing.
using FirstPaintObserver = std::function<void(QWidget* popup)>;
void SetFirstPaintObserver(FirstPaintObserver observer);

}  // namespace popup
