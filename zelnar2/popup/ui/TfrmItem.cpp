#include "zelnar2/popup/ui/TfrmItem.h"

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QUrl>
#include <QWindow>
#include <mutex>
#include <stdexcept>

#include "platform/os/ui/ErrorReport.h"
#include "platform/os/ui/MessageBox.h"
#include "platform/os/ui/TaskBar.h"
#include "zelnar2/artwork/Artwork.h"
#include "zelnar2/feed/PictureCache.h"
#include "zelnar2/feed/ui/LoadCachedPicture.h"
#include "zelnar2/widgets/ui/Notice.h"
#include "zelnar2/widgets/ui/SongFont.h"
#include "zelnar2/popup/Countdown.h"
#include "zelnar2/popup/MarketplaceUrls.h"
#include "zelnar2/popup/PopupTexts.h"
#include "zelnar2/popup/ui/PopupAccessible.h"

namespace {

constexpr int kPopupWidth = 532;
constexpr int kPopupHeight = 315;
constexpr int kMemoLineHeight = 29;  // px, for the 27 px title face

const QColor kGrey(0x66, 0x66, 0x66);
const QColor kMemoBack(0xFF, 0xFF, 0xAE);
const QColor kSoldGreen(0x7F, 0xA6, 0x00);
const QColor kMaroon(0x80, 0x00, 0x00);
const QColor kNavy(0x00, 0x00, 0x80);

const QString kInStockText = QStringLiteral(u"数量有限,赶快下单吧!");
const QString kSoldOutText = QStringLiteral(u"已经卖光啦,下次早点来吧!");

// The popup's pictures, decoded once for the whole program: every popup holds shallow copies of
// these pixmaps, so opening a deal decodes nothing but the deal's own picture.
struct PopupArt {
  QPixmap layoutBack, inStockBack, soldOutBack, buyNormal, buyHover, closeNormal, closeHover;
};

QPixmap Decode(const QByteArray& bytes, const char* format, const char* name) {
  QPixmap picture;
  if (!picture.loadFromData(bytes, format)) {
    throw std::runtime_error(std::string("Picture ") + name + " does not decode");
  }
  return picture;
}

QPixmap DecodeArt(const char* name) {
  return Decode(artwork::LoadArtwork(QString::fromLatin1(name)), "PNG", name);
}

const PopupArt& SharedPopupArt() {
  // A failure here (a missing picture) fails this popup's creation; the next one tries again.
  static const PopupArt art{Decode(artwork::PopupBackground(), "PNG", "frmItem.Image1"),
                            DecodeArt("itembak"),
                            DecodeArt("itembak2"),
                            DecodeArt("c1"),
                            DecodeArt("c2"),
                            DecodeArt("d1"),
                            DecodeArt("d2")};
  return art;
}

// "黑体", the standard Chinese sans-serif face: mapped once onto the installed CJK sans faces.
QFont HeiFont(int pixels, bool bold = false) {
  static const QString kHeiName = QStringLiteral(u"黑体");
  static std::once_flag once;
  std::call_once(once, [] {
    QFont::insertSubstitutions(kHeiName, QStringList{QStringLiteral("Noto Sans CJK SC"),
                                                     QStringLiteral("WenQuanYi Zen Hei"),
                                                     QStringLiteral("Noto Serif CJK SC")});
  });
  QFont font(kHeiName);
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

// "宋体" with the substitutes the deal tiles use, at a size in pixels.
QFont SongFontPx(int pixels) {
  QFont font = widgets::SongFont(12);
  font.setPixelSize(pixels);
  return font;
}

QFont SansSerif(int pixels, bool bold = false) {
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

void SetTextColor(QWidget* w, const QColor& color) {
  QPalette pal = w->palette();
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    pal.setColor(group, QPalette::WindowText, color);
    pal.setColor(group, QPalette::Text, color);
  }
  w->setPalette(pal);
}

// Line breaks of any platform's form start a new line in the title box.
QString TitleLines(const rtl::Text& title) {
  QString text = rtl::FromGbk(title);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

// A countdown label as the tick sees it: number texts are ASCII.
class TCaption : public popup::ICaption {
 public:
  explicit TCaption(TPopupLabel* label) : label_(label) {}
  rtl::Text Caption() const override { return label_->text().toStdString(); }
  void SetCaption(const rtl::Text& text) override {
    label_->SetCaption(QString::fromStdString(text));
  }

 private:
  TPopupLabel* label_;
};

popup::BrowserOpener& Opener() {
  static popup::BrowserOpener opener;
  return opener;
}

popup::FirstPaintObserver& PaintObserver() {
  static popup::FirstPaintObserver observer;
  return observer;
}

}  // namespace

QPointer<TfrmItem> frmItem;

// ---------------------------------------------------------------------------------------------

TfrmItem::TfrmItem(QWidget* Owner, bool byKey)
    : QWidget(Owner, byKey ? Qt::Tool | Qt::FramelessWindowHint
                           : Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus),
      FByKey(byKey) {
  // A popup that a click made frees itself when it closes; the hidden start-up instance is owned
  // by whoever made it.
  if (Owner) setAttribute(Qt::WA_DeleteOnClose);
  if (!byKey) setAttribute(Qt::WA_ShowWithoutActivating);
  QAccessible::installFactory(&popupaccess::Factory);
  CreateComponents();
  FormCreate();
  connect(qApp, &QGuiApplication::focusWindowChanged, this,
          [this](QWindow* now) { FocusWindowChanged(now); });
}

TfrmItem::~TfrmItem() = default;

TPopupLabel* TfrmItem::NewLabel(int left, int top, const QFont& font, const QString& text) {
  auto* label = new TPopupLabel(this);
  label->setFont(font);
  label->move(left, top);
  label->SetCaption(text);
  return label;
}

void TfrmItem::CreateComponents() {
  setObjectName(QStringLiteral("frmItem"));
  setWindowTitle(QStringLiteral("frmItem"));
  setFixedSize(kPopupWidth, kPopupHeight);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  setAutoFillBackground(true);
  setFont(SansSerif(11));

  const PopupArt& art = SharedPopupArt();

  Image1 = new TDxImage(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->SetAutoSize(true);
  Image1->move(1, 63);
  Image1->SetPicture(art.layoutBack);

  Image4 = new TDxImage(this);
  Image4->setObjectName(QStringLiteral("Image4"));
  Image4->setGeometry(216, 66, 313, 209);
  Image4->setCursor(Qt::PointingHandCursor);
  Image4->OnClick = [this](QObject*) { Image4Click(); };

  LabelPrice = NewLabel(9, 74, HeiFont(24, true), QStringLiteral(u"￥10000.00"));
  LabelPrice->SetAutoSize(true);
  LabelPrice->SetCaption(LabelPrice->text());
  SetTextColor(LabelPrice, Qt::white);

  Label1 = NewLabel(33, 119, font(), QStringLiteral(u"原价"));
  Label1->resize(35, 13);
  Label2 = NewLabel(97, 119, font(), QStringLiteral(u"折扣"));
  Label2->resize(35, 13);
  Label3 = NewLabel(161, 119, font(), QStringLiteral(u"节省"));
  Label3->resize(35, 13);

  QFont struck = SansSerif(13, true);
  struck.setStrikeOut(true);
  Label4 = NewLabel(12, 145, struck, QStringLiteral(u"￥1000.00"));
  Label4->setGeometry(12, 145, 62, 13);
  Label5 = NewLabel(93, 145, SansSerif(13, true), QStringLiteral("3.1"));
  Label5->setGeometry(93, 145, 32, 13);
  Label6 = NewLabel(139, 145, SansSerif(13, true), QStringLiteral(u"￥300.20"));
  Label6->setGeometry(139, 145, 66, 13);
  for (TPopupLabel* l : {Label4, Label5, Label6}) l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

  Label7 = NewLabel(97, 191, HeiFont(24, true), QStringLiteral("12"));
  Label7->SetAutoSize(true);
  Label7->SetCaption(Label7->text());
  Label8 = NewLabel(129, 197, SongFontPx(16), QStringLiteral(u"人已购买"));
  Label8->SetAutoSize(true);
  Label8->SetCaption(Label8->text());
  Label9 = NewLabel(5, 242, SongFontPx(16), kInStockText);
  Label9->setGeometry(5, 242, 204, 16);
  Label9->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  Label10 = NewLabel(6, 286, SongFontPx(16), QStringLiteral(u"剩余时间    小时   分     秒"));
  Label10->SetAutoSize(true);
  for (TPopupLabel* l : {Label8, Label9, Label10}) l->SetCellPitch(true);

  Image5 = new TDxImage(this);
  Image5->setObjectName(QStringLiteral("Image5"));
  Image5->SetAutoSize(true);
  Image5->move(236, 284);
  Image5->setCursor(Qt::PointingHandCursor);
  Image5->OnClick = [this](QObject*) { Image5Click(); };
  // The chat button plays its own copy of the animation, with the file's own frame delays.
  auto* gif = new QBuffer(this);
  gif->setData(artwork::ChatButtonGif());
  FChatMovie = new QMovie(gif, "GIF", this);
  FChatMovie->setCacheMode(QMovie::CacheAll);
  connect(FChatMovie, &QMovie::frameChanged, this,
          [this](int) { Image5->SetPicture(FChatMovie->currentPixmap()); });
  FChatMovie->jumpToFrame(0);
  Image5->SetPicture(FChatMovie->currentPixmap());

  // The countdown's numbers stand in the gaps of Label10's text, on the window's colour.
  Label11 = NewLabel(69, 283, SansSerif(16, true), QStringLiteral("00"));
  Label11->setGeometry(69, 283, 34, 20);
  Label12 = NewLabel(136, 283, SansSerif(16, true), QStringLiteral("00"));
  Label12->setGeometry(136, 283, 21, 20);
  Label13 = NewLabel(175, 283, SansSerif(16, true), QStringLiteral("00"));
  Label13->setGeometry(175, 283, 36, 20);
  // Named, so that the toolkit tells no reader of their ten changes a second: the popup speaks
  // the countdown as one text (SpokenText).
  Label11->setAccessibleName(QStringLiteral(u"小时"));
  Label12->setAccessibleName(QStringLiteral(u"分"));
  Label13->setAccessibleName(QStringLiteral(u"秒"));
  for (TPopupLabel* l : {Label11, Label12, Label13}) {
    l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    SetTextColor(l, kMaroon);
    l->setAutoFillBackground(true);
  }

  QFont link = SongFontPx(14);
  link.setUnderline(true);
  Label14 = NewLabel(321, 287, link, QString());
  Label14->SetAutoSize(true);
  Label14->SetCellPitch(true);
  SetTextColor(Label14, kNavy);
  Label14->setAutoFillBackground(true);
  Label14->setCursor(Qt::PointingHandCursor);
  Label14->OnClick = [this](QObject*) { Label14Click(); };

  Memo1 = new QTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setGeometry(1, 1, 530, 62);
  Memo1->setFont(HeiFont(27));
  Memo1->setReadOnly(true);
  Memo1->setEnabled(false);
  Memo1->setFocusPolicy(Qt::NoFocus);
  Memo1->setLineWrapMode(QTextEdit::WidgetWidth);
  Memo1->setAcceptRichText(false);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->setFrameStyle(QFrame::Box | QFrame::Plain);
  Memo1->setLineWidth(1);
  Memo1->document()->setDocumentMargin(1);

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(popup::kTickMs);
  connect(Timer1, &QTimer::timeout, this, &TfrmItem::Timer1Timer);
}

void TfrmItem::FormCreate() {
  // The title box: pale yellow under grey text, its frame black, whatever state it is drawn in.
  {
    QPalette pal = Memo1->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
      pal.setColor(group, QPalette::Base, kMemoBack);
      pal.setColor(group, QPalette::Window, kMemoBack);
      pal.setColor(group, QPalette::Text, kGrey);
      pal.setColor(group, QPalette::WindowText, Qt::black);
    }
    Memo1->setPalette(pal);
  }
  for (TPopupLabel* l : {Label1, Label2, Label3, Label4, Label5, Label6}) SetTextColor(l, kGrey);
  SetTextColor(Label7, kSoldGreen);
  for (TPopupLabel* l : {Label8, Label9, Label10}) SetTextColor(l, kGrey);

  LoadBackPictures();

  FBuyButton = new TDxImage(this);
  FBuyButton->setObjectName(QStringLiteral("FBuyButton"));
  FBuyButton->SetAutoSize(true);
  LoadBuyPictures();
  FBuyButton->move(143, 70);
  FBuyButton->OnEnterEvent = [this](QObject*) { FBuyButton->SetPicture(FBuyHover); };
  FBuyButton->OnLeaveEvent = [this](QObject*) { FBuyButton->SetPicture(FBuyNormal); };
  FBuyButton->OnClick = [this](QObject*) { OpenItemPage(); };
  FBuyButton->setCursor(Qt::PointingHandCursor);

  FCloseButton = new TDxImage(this);
  FCloseButton->setObjectName(QStringLiteral("FCloseButton"));
  FCloseButton->SetAutoSize(true);
  LoadClosePictures();
  FCloseButton->move(465, 283);
  FCloseButton->OnEnterEvent = [this](QObject*) { FCloseButton->SetPicture(FCloseHover); };
  FCloseButton->OnLeaveEvent = [this](QObject*) { FCloseButton->SetPicture(FCloseNormal); };
  FCloseButton->OnClick = [this](QObject*) { CloseButtonClick(); };
  FCloseButton->setCursor(Qt::PointingHandCursor);

  // The title box is a window of its own on the original platform: above every other control.
  Memo1->raise();

  // The buttons, reached with Tab in the order they read when the popup has the keyboard (opened
  // by a key; a hidden buy button is passed by), and named for a screen reader.
  FBuyButton->setAccessibleName(QStringLiteral(u"参团"));
  Image5->setAccessibleName(QStringLiteral(u"和我联系"));
  // What it does here: it closes the deal, it does not quit the program.
  FCloseButton->setAccessibleName(QStringLiteral(u"关闭"));
  FMark = new focus::TMark(this);
  const QList<QWidget*> buttons = Buttons();
  for (qsizetype i = 0; i < buttons.size(); ++i) {
    buttons[i]->setFocusPolicy(Qt::TabFocus);
    buttons[i]->installEventFilter(this);
    if (i > 0) setTabOrder(buttons[i - 1], buttons[i]);
  }
}

void TfrmItem::LoadBackPictures() {
  const PopupArt& art = SharedPopupArt();
  FBackInStock = art.inStockBack;
  FBackSoldOut = art.soldOutBack;
}

void TfrmItem::LoadBuyPictures() {
  const PopupArt& art = SharedPopupArt();
  FBuyNormal = art.buyNormal;
  FBuyHover = art.buyHover;
  FBuyButton->SetPicture(FBuyNormal);
}

void TfrmItem::LoadClosePictures() {
  const PopupArt& art = SharedPopupArt();
  FCloseNormal = art.closeNormal;
  FCloseHover = art.closeHover;
  FCloseButton->SetPicture(FCloseNormal);
}

// Number texts hold digits, a minus sign and the decimal separator only: ASCII bytes.
void TfrmItem::SetPrice(double v) {
  FPrice = v;
  LabelPrice->SetCaption(QStringLiteral(u"￥") + QString::fromLatin1(popup::MoneyText(v)));
}

void TfrmItem::SetSPrice(double v) {
  FSPrice = v;
  Label4->SetCaption(QStringLiteral(u"￥") + QString::fromLatin1(popup::MoneyText(v)));
  Label5->SetCaption(QString::fromLatin1(popup::DiscountText(FPrice, FSPrice)));
  Label6->SetCaption(QStringLiteral(u"￥") +
                     QString::fromLatin1(popup::SavingText(FPrice, FSPrice)));
}

void TfrmItem::SetSales_Num(int v) {
  FSales_Num = v;
  const rtl::Text sold = popup::SoldText(v);
  Label7->SetCaption(QString::fromLatin1(sold));
  Label7->move(popup::SoldLeft(sold, Label8->x()), Label7->y());
}

void TfrmItem::SetStock(int v) {
  FStock = v;
  if (popup::InStock(FSales_Num, FStock)) {
    FBuyButton->setVisible(true);
    Image1->SetPicture(FBackInStock);
    Label9->SetCaption(kInStockText);
  } else {
    FBuyButton->setVisible(false);
    Image1->SetPicture(FBackSoldOut);
    Label9->SetCaption(kSoldOutText);
  }
}

void TfrmItem::SetTitle(const rtl::Text& v) {
  FTitle = v;
  Memo1->setPlainText(TitleLines(v));
  // Lines one character high, as the original face sets them: two lines fit in the box, whatever
  // line spacing the substitute face would add.
  QTextCursor cursor(Memo1->document());
  cursor.select(QTextCursor::Document);
  QTextBlockFormat lines;
  lines.setLineHeight(kMemoLineHeight, QTextBlockFormat::FixedHeight);
  cursor.mergeBlockFormat(lines);
}

void TfrmItem::SetImagefile(const rtl::Text& v) {
  FImagefile = v;
  const QImage picture = feed::LoadCachedPicture(v, feed::kPopupSuffix);
  // No picture: the background's placeholder stays visible through the empty control.
  if (!picture.isNull()) Image4->SetPicture(QPixmap::fromImage(picture));
}

void TfrmItem::SetNick(const rtl::Text& v) {
  FNick = v;
  Label14->SetCaption(rtl::FromGbk(v));
  Label14->setAccessibleName(QStringLiteral(u"店铺 ") + Label14->text());
}

void TfrmItem::SetCurTime(rtl::TDateTime v) {
  FCurTime = v;
  FShownAt = v;
  Timer1->start();
}

void TfrmItem::Timer1Timer() {
  TCaption hours(Label11), minutes(Label12), seconds(Label13);
  FShownAt = FCurTime;
  FCurTime = popup::CountdownTick(FCurTime, FStopTime, hours, minutes, seconds);
  // Ten ticks a second, one change a second for whoever listens; nothing to do without a reader.
  if (!QAccessible::isActive()) return;
  const QString spoken = SpokenText(TSpoken::kCountdown);
  if (spoken == FSpokenCountdown) return;
  FSpokenCountdown = spoken;
  QAccessibleInterface* popup = QAccessible::queryAccessibleInterface(this);
  if (QAccessibleInterface* countdown =
          popup ? popup->child(static_cast<int>(TSpoken::kCountdown)) : nullptr) {
    QAccessibleEvent event(countdown, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
  }
}

QString TfrmItem::SpokenText(TSpoken which) const {
  const auto pair = [](const QLabel* caption, const QLabel* value) {
    return caption->text() + QLatin1Char(' ') + value->text();
  };
  switch (which) {
    case TSpoken::kPrice:
      return QStringLiteral(u"现价 ") + LabelPrice->text();
    case TSpoken::kListPrice:
      return pair(Label1, Label4);
    case TSpoken::kDiscount:
      return pair(Label2, Label5) + QStringLiteral(u" 折");
    case TSpoken::kSaving:
      return pair(Label3, Label6);
    case TSpoken::kSold:
      return Label7->text() + QLatin1Char(' ') + Label8->text();
    case TSpoken::kStock:
      return Label9->text();
    case TSpoken::kCountdown: {
      // From the clock, not the labels: right as the popup opens, before the first tick has
      // written them. Whole seconds: what a listener can use.
      const popup::TCountdownParts left = popup::ComputeCountdown(FShownAt, FStopTime);
      const QString time = QStringLiteral(u"%1 小时 %2 分 %3 秒")
                               .arg(QString::number(left.Hours), QString::number(left.Minutes),
                                    QString::number(left.Seconds));
      return (FShownAt > FStopTime ? QStringLiteral(u"团购已结束，已过 ")
                                   : QStringLiteral(u"剩余时间 ")) +
             time;
    }
  }
  return {};
}

QRect TfrmItem::SpokenRect(TSpoken which) const {
  QList<const QWidget*> shown;
  switch (which) {
    case TSpoken::kPrice:
      shown = {LabelPrice};
      break;
    case TSpoken::kListPrice:
      shown = {Label1, Label4};
      break;
    case TSpoken::kDiscount:
      shown = {Label2, Label5};
      break;
    case TSpoken::kSaving:
      shown = {Label3, Label6};
      break;
    case TSpoken::kSold:
      shown = {Label7, Label8};
      break;
    case TSpoken::kStock:
      shown = {Label9};
      break;
    case TSpoken::kCountdown:
      shown = {Label10, Label11, Label12, Label13};
      break;
  }
  QRect extent;
  for (const QWidget* w : shown) extent |= w->geometry();
  return QRect(mapToGlobal(extent.topLeft()), extent.size());
}

QString TfrmItem::FactsText() const {
  QStringList facts;
  for (int i = 0; i < kSpokenCount; ++i) facts << SpokenText(static_cast<TSpoken>(i));
  return facts.join(QStringLiteral(u"，"));
}

QList<QWidget*> TfrmItem::Buttons() const {
  // Asked by a reader's filter while the popup is still being made, too: what exists so far.
  QList<QWidget*> buttons;
  for (QWidget* button : {static_cast<QWidget*>(FBuyButton), static_cast<QWidget*>(Image5),
                          static_cast<QWidget*>(Label14), static_cast<QWidget*>(FCloseButton)})
    if (button) buttons << button;
  return buttons;
}

QList<QWidget*> TfrmItem::ShownButtons() const {
  QList<QWidget*> shown;
  for (QWidget* button : Buttons())
    if (button->isVisibleTo(this)) shown << button;
  return shown;
}

QWidget* TfrmItem::Speaker() {
  // The main window outlives the popup, which the buy button closes.
  return FMainForm ? FMainForm->window() : window();
}

void TfrmItem::OpenItemPage() {
  popup::OpenInBrowser(popup::BuildItemPageUrl(FItemUrl, Fnum_iid), Speaker());
  Close();
}

void TfrmItem::Image4Click() { OpenItemPage(); }

void TfrmItem::Image5Click() {
  popup::OpenInBrowser(popup::BuildChatUrl(FNick, Fnum_iid), Speaker());
}

void TfrmItem::Label14Click() { popup::OpenInBrowser(popup::BuildShopUrl(FNick), Speaker()); }

void TfrmItem::CloseButtonClick() { Close(); }

void TfrmItem::Close() {
  if (FClosing) return;
  // The keyboard goes back to where it came from, the main window's focused tile, unless another
  // window has taken it meanwhile.
  const bool hadKeyboard = FByKey && isActiveWindow();
  close();
  if (hadKeyboard && FMainForm) FMainForm->activateWindow();
}

void TfrmItem::TakeKeyboard() {
  activateWindow();
  const QList<QWidget*> buttons = ShownButtons();
  if (!buttons.isEmpty()) buttons.front()->setFocus(Qt::TabFocusReason);
}

void TfrmItem::FormClose() { Timer1->stop(); }

void TfrmItem::closeEvent(QCloseEvent* event) {
  // Whatever asks again while the popup closes, or before it is gone, changes nothing.
  event->accept();
  if (FClosing) return;
  FClosing = true;
  FormClose();
}

void TfrmItem::FocusWindowChanged(QWindow* now) {
  // Another window of the program took the focus; nullptr means another program did. The main
  // window keeps or regains the focus the popup never takes, so its focus alone says nothing: a
  // click into it closes the popup through its press.
  if (!isVisible() || !now || now == windowHandle()) return;
  if (parentWidget() && now == parentWidget()->window()->windowHandle()) return;
  Close();
}

bool TfrmItem::eventFilter(QObject* watched, QEvent* event) {
  // The mark follows the keyboard among the buttons.
  if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
    if (watched == FBuyButton || watched == Image5 || watched == Label14 ||
        watched == FCloseButton) {
      if (event->type() == QEvent::FocusIn)
        FMark->Around(static_cast<QWidget*>(watched));
      else
        FMark->hide();
    }
  }
  // Escape in the popup or the main window closes the popup, however it was opened (a box of the
  // program keeps its own Escape).
  if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    const QWidget* window = static_cast<QWidget*>(watched)->window();
    if (window == this || (FMainForm && window == FMainForm->window())) {
      Close();
      return true;
    }
  }
  // A press into another window of the program (the main window above all) closes the popup and
  // still reaches its target. The second press of a double-click is no new press: a double-click
  // on a tile opens its popup once and leaves it open.
  if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() &&
      static_cast<QWidget*>(watched)->window() != this) {
    Close();
  }
  return QWidget::eventFilter(watched, event);
}

void TfrmItem::showEvent(QShowEvent* event) {
  // Centred over the window that owns it, by that window's outer size.
  if (!FPlaced) {
    FPlaced = true;
    QRect owner;
    if (parentWidget()) {
      owner = parentWidget()->frameGeometry();
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
      owner = screen->availableGeometry();
    }
    if (owner.isValid()) {
      move(owner.x() + (owner.width() - width()) / 2, owner.y() + (owner.height() - height()) / 2);
    }
    // Part of the main window: no task bar entry of its own (the window is not mapped yet).
    os::KeepOutOfTaskBar(this);
  }
  QWidget::showEvent(event);
  qApp->installEventFilter(this);
  FChatMovie->start();
}

void TfrmItem::hideEvent(QHideEvent* event) {
  qApp->removeEventFilter(this);
  FChatMovie->stop();
  QWidget::hideEvent(event);
}

void TfrmItem::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  if (!FPainted) {
    FPainted = true;
    if (PaintObserver()) PaintObserver()(this);
  }
}

namespace popup {

QString OpeningNotice() { return QStringLiteral(u"正在浏览器中打开页面"); }

QString NoBrowserText(const QUrl& url) {
  return QStringLiteral(u"没有找到可以打开网页的浏览器，页面未能打开。\n"
                        u"请复制下面的地址，粘贴到浏览器的地址栏中打开：\n\n") +
         url.toString();
}

namespace {

// How long the opener may take to say it found no browser; it goes through a dozen names at most.
constexpr qint64 kOpenerVerdictMs = 20000;

void ShowNoBrowser(QWidget* window, const QUrl& url) {
  os::ShowMessage(window, NoBrowserText(url), QCoreApplication::applicationName(),
                  os::MessageIcon::Warning);
}

// Runs the system's opener apart: it may wait for the browser it starts, and the program does
// not. The process object belongs to the application, not to the popup that the buy button
// closes, and goes once the opener has ended.
void StartOpener(const QUrl& url, QWidget* window) {
  auto* opener = new QProcess(qApp);
  opener->setProgram(QStringLiteral("xdg-open"));
  // One argument, never a shell's command line; the address is percent-encoded ASCII.
  opener->setArguments({QString::fromLatin1(url.toEncoded())});
  opener->setStandardInputFile(QProcess::nullDevice());
  opener->setStandardOutputFile(QProcess::nullDevice());
  opener->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  const QPointer<QWidget> owner(window);
  QElapsedTimer running;
  running.start();
  const auto failed = [opener, owner, url, running] {
    opener->deleteLater();
    // The opener waits for a browser it had to start: one that ran a while and then ended badly
    // (or was closed so) was there, and the page opened in it. The opener finds no browser in a
    // moment.
    if (running.hasExpired(kOpenerVerdictMs)) return;
    // Out of the process's signal: the box has an event loop of its own.
    QTimer::singleShot(0, qApp, [owner, url] { ShowNoBrowser(owner, url); });
  };
  QObject::connect(opener, &QProcess::finished, opener,
                   [opener, failed](int code, QProcess::ExitStatus status) {
                     if (status == QProcess::NormalExit && code == 0)
                       opener->deleteLater();
                     else
                       failed();
                   });
  QObject::connect(opener, &QProcess::errorOccurred, opener, [failed](QProcess::ProcessError e) {
    // A crash or a kill ends in finished as well.
    if (e == QProcess::FailedToStart) failed();
  });
  opener->start();
}

}  // namespace

void OpenInBrowser(const rtl::Text& address, QWidget* window) {
  if (!IsBrowsableUrl(address)) return;
  // Bytes outside ASCII (a feed address in GBK) travel percent-encoded, as a browser sends them.
  QByteArray encoded;
  for (const char c : address) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80) {
      encoded += '%';
      encoded += QByteArray::number(b, 16).toUpper();
    } else {
      encoded += c;
    }
  }
  const QUrl url = QUrl::fromEncoded(encoded, QUrl::TolerantMode);
  if (!url.isValid()) return;
  notice::Announce(window, OpeningNotice());
  if (Opener()) {
    Opener()(url);
  } else {
    StartOpener(url, window);
  }
}

void SetBrowserOpenerForTesting(BrowserOpener opener) { Opener() = std::move(opener); }

void SetFirstPaintObserver(FirstPaintObserver observer) { PaintObserver() = std::move(observer); }

}  // namespace popup
