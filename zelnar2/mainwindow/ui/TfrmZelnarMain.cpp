#include "zelnar2/mainwindow/ui/TfrmZelnarMain.h"

#include <QAccessible>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <chrono>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "common/Proxy.h"
#include "platform/os/Heap.h"
#include "platform/os/Path.h"
#include "platform/os/ProgramFolder.h"
#include "zelnar2/artwork/ui/ZelnarIcon.h"
#include "zelnar2/benchhooks/ui/BenchMark.h"
#include "zelnar2/feed/FeedRequest.h"
#include "zelnar2/feed/GridGeometry.h"
#include "zelnar2/feed/KeptFeed.h"
#include "zelnar2/feed/ParseItems.h"
#include "zelnar2/feed/PictureCache.h"
#include "zelnar2/feed/PictureFetch.h"
#include "zelnar2/mainwindow/SoldCount.h"
#include "zelnar2/mainwindow/ui/GridAccessible.h"
#include "zelnar2/mainwindow/ui/TDealGrid.h"
#include "zelnar2/mainwindow/ui/TItemPanel.h"
#include "zelnar2/mainwindow/ui/TWheelRule.h"
#include "zelnar2/popup/Countdown.h"
#include "zelnar2/popup/ui/TfrmItem.h"
#include "zelnar2/widgets/ui/Notice.h"
#include "zelnar2/widgets/ui/TDxImage.h"
#include "zelnar2/widgets/ui/TreeEvents.h"
#include "zelnar_settings.h"

namespace {
using grid::kClientHeight;
using grid::kClientWidth;
using grid::kOuterHeight;
using grid::kOuterWidth;
using grid::kStatusBarHeight;
// A popup's countdown starts this far ahead of the program clock.
constexpr int kPopupClockLead = 300;  // ms
// How often the window looks whether a refresh's feed or pictures have come, and how long a
// refresh waits for the vendor's answer.
constexpr int kRefreshPollMs = 50;
// A refresh's parse takes its deals in slices of this many, for at most this long a turn of the
// event loop: 3000 deals then never hold the window for a frame.
constexpr size_t kStagingSlice = 50;
constexpr qint64 kStagingTurnMs = 3;
constexpr int kRefreshWaitMs = 30000;

// The retries' delays after an offline start. A process-wide setting: the tests' copy of the
// program sets it before its window exists, to shorten the schedule; the program leaves it empty.
std::vector<int>& RetrySteps() {
  static std::vector<int> steps;
  return steps;
}

// Hands pending GUI events to their handlers while a request blocks. Once the window is closed
// the program is ending, and the request that waits ends at once, whichever client makes it:
// otherwise the process, windowless, would live on for as long as the request's bounds allow
// (minutes), holding the instance name that makes every new start give way.
class TPumpUntilClosed : public http::IPump {
 public:
  explicit TPumpUntilClosed(const bool& closed) : closed_(closed) {}
  void Pump() override {
    if (!closed_) QCoreApplication::processEvents();
    if (closed_) throw http::HttpCancelled("The program is ending");
  }

 private:
  const bool& closed_;
};

// The grid as the start's parse fills it: every few milliseconds, between deals, the window
// system's events (input aside) go to their handlers. The splash, shown just before the main
// window is built, then paints itself as soon as the window system has put it on the screen, and
// the build goes on while the window system works on that rather than after it: with the build
// waiting until the splash was painted, 1000 deals took 11 ms longer (median of 25 rounds, each
// against a copy of this build; quartiles +8 and +15 ms), 3000 deals 7 ms (+1, +18).
class TPumpingGrid : public feed::IDealGrid {
 public:
  explicit TPumpingGrid(feed::IDealGrid& grid) : grid_(grid) { sincePump_.start(); }
  feed::IDealTile& CreateTile(int left, int top) override { return grid_.CreateTile(left, top); }
  void ShowTile(feed::IDealTile& tile) override {
    grid_.ShowTile(tile);
    if (sincePump_.elapsed() >= kPumpStepMs) {
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
      sincePump_.restart();
    }
  }
  void DealsEnded() override { grid_.DealsEnded(); }

 private:
  static constexpr qint64 kPumpStepMs = 2;
  feed::IDealGrid& grid_;
  QElapsedTimer sincePump_;
};
}  // namespace

TfrmZelnarMain::TfrmZelnarMain(QWidget* parent) : TfrmZelnarMain(nullptr, parent) {}

TfrmZelnarMain::TfrmZelnarMain(feed::TFeedRequest* feedRequest, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      FPump(std::make_unique<TPumpUntilClosed>(FClosed)),
      IdAntiFreeze1(std::make_unique<http::AntiFreeze>(*FPump)) {
  CreateComponents();
  FFeedRequest = feedRequest;
  FormCreate();
  FFeedRequest = nullptr;
}

TfrmZelnarMain::~TfrmZelnarMain() = default;

void TfrmZelnarMain::CreateComponents() {
  // What a screen reader reads of the grid; the toolkit keeps one factory however often asked.
  QAccessible::installFactory(&gridaccess::Factory);
  readerevents::KeepToTheTree();
  setObjectName(QStringLiteral("frmZelnarMain"));
  setWindowTitle(QString::fromUtf8("Zelnar\u2161"));
  setWindowIcon(artwork::ZelnarIcon());
  // Single, non-sizeable border: the client area never changes.
  setFixedSize(kClientWidth, kClientHeight);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, pal.color(QPalette::Button));
  setPalette(pal);
  QFont face(QStringLiteral("MS Sans Serif"));
  face.setPixelSize(11);
  setFont(face);

  ScrollBox1 = new QScrollArea(this);
  ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
  ScrollBox1->setGeometry(0, 0, kClientWidth, kClientHeight - kStatusBarHeight);
  // A flat single-line border, no bevels, white inside.
  ScrollBox1->setFrameStyle(QFrame::Box | QFrame::Plain);
  ScrollBox1->setLineWidth(1);
  QPalette white = ScrollBox1->palette();
  white.setColor(QPalette::Window, Qt::white);
  white.setColor(QPalette::Base, Qt::white);
  ScrollBox1->setPalette(white);
  ScrollBox1->setBackgroundRole(QPalette::Base);
  ScrollBox1->setWidgetResizable(false);
  // The keyboard stands on a deal, never on the box that holds them (see TDealGrid).
  ScrollBox1->setFocusPolicy(Qt::NoFocus);
  NewGrid();

  // The wheel anywhere in the program scrolls the grid one 8-pixel line.
  ApplicationEvents1 = new TWheelRule(ScrollBox1, this);
  ApplicationEvents1->setObjectName(QStringLiteral("ApplicationEvents1"));

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(popup::kTickMs);
  connect(Timer1, &QTimer::timeout, this, &TfrmZelnarMain::Timer1Timer);

  FHttp = std::make_unique<http::HttpClient>();
  IdHTTP1 = FHttp.get();

  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setSizeGripEnabled(false);
  StatusBar1->setGeometry(0, kClientHeight - kStatusBarHeight, kClientWidth, kStatusBarHeight);
  StatusBar1->setAccessibleName(QStringLiteral(u"状态栏"));
  FStatusText = new QLabel(StatusBar1);
  FStatusText->setObjectName(QStringLiteral("StatusText"));
  StatusBar1->addWidget(FStatusText, 1);

  // F5 asks for the feed again, wherever the focus is in this window.
  auto* refresh = new QShortcut(QKeySequence(Qt::Key_F5), this);
  refresh->setContext(Qt::WindowShortcut);
  connect(refresh, &QShortcut::activated, this, &TfrmZelnarMain::Refresh);
  FRefreshPoll = new QTimer(this);
  FRefreshPoll->setInterval(kRefreshPollMs);
  connect(FRefreshPoll, &QTimer::timeout, this, [this] {
    PollRefresh();
    PollPictures();
    if (FRetiring && FRetiring->Finished()) FRetiring.reset();
    std::erase_if(FOldFetches, [](const auto& fetch) { return fetch->Ready(); });
    if (!FRefresh && !FPictureFetch && !FRetiring && FOldFetches.empty()) FRefreshPoll->stop();
  });
  FRetryTimer = new QTimer(this);
  FRetryTimer->setSingleShot(true);
  connect(FRetryTimer, &QTimer::timeout, this, &TfrmZelnarMain::Refresh);
}

void TfrmZelnarMain::NewGrid() {
  QPalette white = ScrollBox1->palette();
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("ScrollBox1Content"));
  gridaccess::MarkAsDealList(content);
  content->setPalette(white);
  content->setAutoFillBackground(true);
  content->resize(ScrollBox1->viewport()->size());
  // The content it held goes with every tile built on it, hidden at once (no input reaches it)
  // and destroyed on the event loop's next turn: not in the turn that shows the new grid.
  if (QWidget* old = ScrollBox1->takeWidget()) {
    old->hide();
    old->deleteLater();
  }
  ScrollBox1->setWidget(content);
  FGrid = new TDealGrid(
      this, ScrollBox1, [this](QObject* sender) { ItemPanelClick(sender); },
      [this](QObject* sender) { ItemPanelClick(sender, /*byKey=*/true); });
}

void TfrmZelnarMain::SetRetryStepsForTesting(std::vector<int> stepsMs) {
  RetrySteps() = std::move(stepsMs);
}

void TfrmZelnarMain::Refresh() {
  if (FRefresh || FClosed) return;
  // The previous request's thread may still be keeping its feed: the new one waits for that.
  FRetiring.reset();
  FRetryTimer->stop();
  try {
    // The start's request, on a thread of its own: the window never waits for it.
    FRefresh = std::make_unique<feed::TFeedRequest>(
        rtl::Text(zelnar_settings::kVendorUrl) + feed::kItemsPath,
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kRefreshWaitMs));
  } catch (const std::system_error&) {
    SetStatusText(feed::RefreshFailedNote(nullptr));
    return;
  }
  SetStatusText(feed::RefreshingNote());
  FRefreshPoll->start();
}

// A refresh's feed being made into deals' values, a slice at a time, while the shown grid stays.
struct TfrmZelnarMain::TStaging : feed::IDealGrid {
  explicit TStaging(feed::TFeedRequest& request) : parsing(request) {}
  feed::IDealTile& CreateTile(int left, int top) override {
    current = {QPoint(left, top), std::make_unique<TDealTile>()};
    return *current.deal;
  }
  void ShowTile(feed::IDealTile&) override { shown.push_back(std::move(current)); }

  feed::TFeedRequest::TParsing parsing;  // the request's deals stay while it lives
  const feed::TFeedDeals* deals = nullptr;
  size_t next = 0;     // the first deal not taken yet
  bool ended = false;  // a deal did not read: none after it is taken
  std::vector<TDealGrid::Placed> shown;
  TDealGrid::Placed current;  // made, not shown: a deal that failed
  rtl::TextList imageUrls;
  feed::TCacheListing cached;  // the picture cache as it was when the refresh's parse began
  feed::StartPictureBudget noDownloads{0};
};

void TfrmZelnarMain::PollRefresh() {
  // A click's handler holds its tile while it waits for the sold count: it ends first.
  if (!FRefresh || !FRefresh->Ready() || FClickRunning || FGrid->Busy()) return;
  std::exception_ptr failed;
  if (!FStaging) {
    FStaging = std::make_unique<TStaging>(*FRefresh);
    try {
      FStaging->deals = &FRefresh->Deals();
      // A reply of which not even the first deal reads is no feed: the grid stays.
      if (!feed::FirstDealReads(*FStaging->deals)) throw std::runtime_error("the reply is no feed");
    } catch (...) {
      failed = std::current_exception();
    }
    // The slices begin on the next turn: the listing of the cache took this one.
    if (!failed) {
      FRefreshPoll->setInterval(0);
      return;
    }
  }
  if (!failed) {
    const size_t n = FStaging->deals->deals.size();
    const bool staged = FStaging->ended || FStaging->next >= n;
    // At most a few milliseconds a turn, so the wheel, the keys and the clock go on; from cached
    // pictures only (the missing ones come on a thread once the grid is there).
    QElapsedTimer turn;
    turn.start();
    while (!staged && !FStaging->ended && FStaging->next < n && turn.elapsed() < kStagingTurnMs) {
      try {
        feed::ParseItems(*FStaging->deals, *FStaging, FStaging->imageUrls,
                         {&FStaging->noDownloads, &FStaging->cached}, FStaging->next,
                         kStagingSlice);
        FStaging->next += kStagingSlice;
      } catch (...) {
        FStaging->ended = true;
      }
    }
    // The next turn as soon as the event loop has handled what came meanwhile; the swap takes a
    // turn of its own.
    if (!staged) return;
    FRefreshPoll->setInterval(kRefreshPollMs);
    SwapGrid();
    if (!FStaging->ended) FStaging->parsing.KeepIn(os::ProgramFolder());
  }
  FStaging.reset();
  // Its thread keeps the feed (synced to the disk) and frees the deals: the request goes once
  // that is done, not by waiting for it here.
  FRetiring = std::move(FRefresh);
  if (failed) {
    // What is shown stays; the status bar says why, and after an offline start the kept copy's
    // note with it.
    rtl::Text note = feed::RefreshFailedNote(failed);
    if (FOffline) note += rtl::ToGbk(QStringLiteral(u"。")) + FOfflineNote;
    SetStatusText(note);
    ScheduleRetry();
    return;
  }
  FOffline = false;
  FRetries = 0;
  SetStatusText({});
}

void TfrmZelnarMain::ScheduleRetry() {
  if (!FOffline || FClosed) return;
  FRetryTimer->start(feed::RetryDelayMs(FRetries++, RetrySteps()));
}

void TfrmZelnarMain::SwapGrid() {
  // Where the user is: the focused deal and where it stands on screen, else the scroll position.
  QScrollBar* bar = ScrollBox1->verticalScrollBar();
  const int scrolled = bar->value();
  int focused = -1;
  for (QWidget* w = focusWidget(); w && focused < 0; w = w->parentWidget())
    focused = FGrid->IndexOf(w);
  // The empty grid's list, or nothing at all, had the keyboard: the new grid takes it.
  const bool gridHadFocus =
      focused >= 0 || !focusWidget() || focusWidget() == ScrollBox1->widget();
  std::vector<rtl::Text> before;
  if (focused >= 0)
    for (int i = 0; i <= focused; ++i) before.push_back(FGrid->DealAt(i)->Num_iid());
  const QString toldBefore =
      focused >= 0 ? gridaccess::DealDescription(*FGrid->DealAt(focused), focused,
                                                 FGrid->DealCount())
                   : QString();
  const int onScreen = focused >= 0 ? grid::PlaceOf(focused).top - scrolled : 0;
  // A focused deal the wheel took out of view keeps the focus, and the view stays where it is.
  const auto [firstShown, endShown] = FGrid->OnScreen();
  const bool focusedInView = focused >= firstShown && focused < endShown;

  // The old grid goes whole: its tiles, its hidden tiles, the deals waiting, their accessible
  // objects.
  delete FGrid;
  FGrid = nullptr;
  for (TItemPanel* hidden : findChildren<TItemPanel*>(QString(), Qt::FindDirectChildrenOnly))
    delete hidden;
  NewGrid();
  FGrid->Adopt(std::move(FStaging->shown), std::move(FStaging->current));
  FImageUrls = std::move(FStaging->imageUrls);

  // The focused deal, or the nearest before it that is still there, keeps the focus and its place
  // on screen; without focus the scroll position stays as far as the grid allows.
  int target = -1;
  if (focused >= 0) {
    std::unordered_map<rtl::Text, int> now;
    for (int j = static_cast<int>(FGrid->DealCount()) - 1; j >= 0; --j)
      now[FGrid->DealAt(j)->Num_iid()] = j;
    for (auto i = before.rbegin(); i != before.rend() && target < 0; ++i)
      if (const auto found = now.find(*i); found != now.end()) target = found->second;
    if (target < 0) target = 0;
  }
  if (target >= 0) {
    bar->setValue(focusedInView ? grid::PlaceOf(target).top - onScreen : scrolled);
    // The same deal with new values (its sold count, its stock): a reader is told of them.
    TItemPanel* tile = FGrid->FocusDeal(target, /*scroll=*/focusedInView);
    if (tile && tile->Num_iid() == before.back() &&
        gridaccess::DealDescription(tile->Deal(), target, FGrid->DealCount()) != toldBefore)
      gridaccess::DealChanged(tile);
  } else {
    bar->setValue(scrolled);
    if (gridHadFocus) FGrid->TakeFocus();
  }
  FGrid->RealizeNear();

  // The pictures the cache lacks come on a thread (which looks for them there too); the clean-up
  // waits for them.
  // An earlier refresh's fetch still under way (a name lookup no cancel reaches) goes on apart
  // and goes once done: the window does not wait for it here.
  if (FPictureFetch && !FPictureFetch->Ready()) FOldFetches.push_back(std::move(FPictureFetch));
  FPictureFetch.reset();
  try {
    FPictureFetch = std::make_unique<feed::TPictureFetch>(FImageUrls);
  } catch (const std::system_error&) {
    // No thread: the tiles show without pictures until the next start; nothing is cleaned.
  }
  FRefreshPoll->start();
}

void TfrmZelnarMain::PollPictures() {
  if (!FPictureFetch || !FPictureFetch->Ready() || FClickRunning || FGrid->Busy()) return;
  FPictureFetch.reset();
  FGrid->TakeArrivedPictures();
  // The clean-up knows the new feed's pictures only now; a download in progress (a popup's) is a
  // "~" file, which it leaves.
  CleanImageCache();
}

void TfrmZelnarMain::FormCreate() {
  FImageUrls.clear();
  // The outer size (grid::kOuterWidth x grid::kOuterHeight) is the fixed client area plus the
  // frame the window system draws.
  SetClockTime(rtl::Now());
  LoadItems();
  // The window opens with the keyboard on the first deal on screen: a reader announces the list
  // and that deal as soon as the window is active.
  FGrid->TakeFocus();
  // Whatever a feed that arrived achieved; after a failed request the cache holds the pictures of
  // the deals shown and of those the vendor will send again, and nothing goes.
  if (!FOffline) CleanImageCache();
  // The start-up work (the feed's reply and deals above all) leaves much freed memory scattered
  // in the heap: its whole pages go back to the system before the window is shown. A feed asked
  // ahead is freed on its own thread, which hands the pages back once it has freed it.
  if (!FFeedRequest) os::ReleaseFreedMemory();
}

void TfrmZelnarMain::SetClockTime(rtl::TDateTime value) {
  FClockTime = value;
  Timer1->start();
}

void TfrmZelnarMain::Timer1Timer() { FClockTime = rtl::IncMilliSecond(FClockTime, popup::kTickMs); }

void TfrmZelnarMain::LoadItems() {
  // Asked ahead: the client that asked becomes this window's, with what it learnt (cookies).
  if (FFeedRequest) {
    FHttp = FFeedRequest->TakeClient();
    IdHTTP1 = FHttp.get();
  }
  // Outside the guard: the client keeps this proxy for all its later requests.
  common::SetHttpProxy(*IdHTTP1);
  FOffline = false;
  const rtl::Text appDir = os::ProgramFolder();
  if (FFeedRequest) {
    feed::TFeedRequest::TParsing parsing(*FFeedRequest);
    const feed::TFeedDeals* deals = nullptr;
    try {
      deals = &FFeedRequest->Deals();
    } catch (...) {
      // The request's thread has read the kept feed too.
      ShowKeptFeed(FFeedRequest->Kept());
      return;
    }
    // Kept by the request's thread once the parse is over.
    if (TakeFeed(*deals, appDir)) parsing.KeepIn(appDir);
    return;
  }
  rtl::Text text;
  feed::TFeedDeals deals;
  try {
    text = feed::GetFeed(*IdHTTP1, rtl::Text(zelnar_settings::kVendorUrl) + feed::kItemsPath);
    deals = feed::ReadFeedDeals(text);
  } catch (...) {
    ShowKeptFeed(feed::ReadKeptDeals(appDir));
    return;
  }
  if (TakeFeed(deals, appDir)) feed::KeepFeed(appDir, text);
}

bool TfrmZelnarMain::TakeFeed(const feed::TFeedDeals& deals, const rtl::Text& appDir) {
  if (ParseFeed(deals, FImageUrls)) return true;
  // A reply whose very first deal does not read is no feed at all, whatever its XML (a captive
  // portal's page parses as a document of one deal): as for a failed request, the kept one shows.
  if (FGrid->DealCount() == 0) ShowKeptFeed(feed::ReadKeptDeals(appDir));
  return false;
}

bool TfrmZelnarMain::ParseFeed(const feed::TFeedDeals& deals, rtl::TextList& imageUrls,
                               bool cachedPicturesOnly) {
  // The time the pictures may take together, counted once the feed is in; none at all when
  // only cached pictures are to be shown.
  feed::StartPictureBudget pictures(cachedPicturesOnly ? 0 : http::kStartPicturesBudgetMs);
  TPumpingGrid grid(*FGrid);
  try {
    feed::ParseItems(deals, grid, imageUrls, {&pictures});
    return true;
  } catch (...) {
    // Only the deals before the failure: the grid shows what it has, without a word.
    return false;
  }
}

void TfrmZelnarMain::ShowKeptFeed(const std::optional<feed::TKeptDeals>& kept) {
  // The vendor could not be reached: no answer, no name, a failed status, or a body that is no
  // feed at all (a captive portal's page: no XML, or XML whose first deal does not read). That is
  // not "no deals": the last feed that came whole is shown instead, from cached pictures only,
  // and nothing is cleaned from the cache.
  FOffline = true;
  std::optional<std::time_t> shownFrom;
  if (kept) {
    ParseFeed(kept->deals, FImageUrls, /*cachedPicturesOnly=*/true);
    // A copy of which not even the first deal reads is like none.
    if (FGrid->DealCount() > 0) shownFrom = kept->fetched;
  }
  FOfflineNote = feed::OfflineNote(shownFrom);
  SetStatusText(FOfflineNote);
  // Asked again in the background, at growing intervals, until the vendor answers.
  ScheduleRetry();
}

void TfrmZelnarMain::SetStatusText(const rtl::Text& text) {
  const QString shown = rtl::FromGbk(text);
  const bool changed = shown != FStatusText->text();
  FStatusText->setText(shown);
  // What a screen reader reads of the status bar: its text; a new text is told at once.
  StatusBar1->setAccessibleDescription(shown);
  if (changed) notice::Announce(this, shown);
}

void TfrmZelnarMain::ParseItems(const rtl::Text& text) {
  feed::ParseItems(text, *FGrid, FImageUrls);
}

void TfrmZelnarMain::CleanImageCache() { feed::CleanImageCache(FImageUrls); }

void TfrmZelnarMain::ItemPanelClick(QObject* Sender, bool byKey) {
  auto* tile = qobject_cast<TItemPanel*>(Sender);
  if (!tile) return;
  // The anti-freeze hands input to its handlers while this click waits for the server, so a
  // second click can arrive in the middle of the first. It is refused rather than queued: IdHTTP1
  // never carries two requests, and a queued click would open a second popup that at once
  // replaces the one the user asked for first. The user clicks again once the popup is there.
  if (FClickRunning) return;
  FClickRunning = true;
  const std::unique_ptr<bool, void (*)(bool*)> running(&FClickRunning, [](bool* b) { *b = false; });

  const int remembered = tile->Sales_Num();
  try {
    IdHTTP1->Disconnect();
    IdHTTP1->SetMaxBodyBytes(http::kMaxSoldCountBytes);
    // After a start that could not reach the vendor, a click waits for it a few seconds at most.
    http::Limits limits = IdHTTP1->limits();
    limits.answerBy = FOffline ? std::chrono::steady_clock::now() +
                                     std::chrono::milliseconds(feed::kOfflineWaitMs)
                               : http::Limits::Deadline::max();
    IdHTTP1->SetLimits(limits);
    const rtl::Text body = IdHTTP1->Get(rtl::Text(zelnar_settings::kVendorUrl) +
                                        mainwindow::kItemPath + tile->Num_iid());
    const TDealTile::TStockLook look = tile->Deal().StockLook();
    tile->SetSales_Num(mainwindow::ReadSoldCount(body, remembered));
    // The tile decides again whether it is sold out, against the new count.
    tile->SetStock(tile->Stock());
    if (tile->Sales_Num() != remembered || tile->Deal().StockLook() != look)
      gridaccess::DealChanged(tile);
    IdHTTP1->Disconnect();
  } catch (...) {
    // The popup opens with what the tile holds; no network error reaches the user.
    try {
      IdHTTP1->Disconnect();
    } catch (...) {
    }
  }

  // Closed while the count was asked: the program is ending, nothing more to fetch or show.
  if (!isVisible()) return;
  // A click into the main window has closed the popup already; a key has not.
  for (TfrmItem* shown : findChildren<TfrmItem*>(QString(), Qt::FindDirectChildrenOnly))
    if (shown->isVisible()) shown->Close();
  auto* popup = new TfrmItem(this, byKey);
  frmItem = popup;
  popup->FMainForm = this;
  popup->SetStopTime(tile->Stop_time());
  popup->SetCurTime(rtl::IncMilliSecond(FClockTime, kPopupClockLead));
  popup->SetPrice(tile->Price());
  popup->SetSPrice(tile->SPrice());
  popup->SetSales_Num(tile->Sales_Num());
  popup->SetStock(tile->Stock());
  popup->SetTitle(tile->Full_Title());
  popup->Setnum_iid(tile->Num_iid());
  popup->SetItemUrl(tile->ItemUrl());
  // May download the picture; its errors end the click here and reach the error report, the
  // popup staying hidden until the program ends.
  popup->SetImagefile(tile->Imagefile());
  popup->SetNick(tile->Nick());
  // Closed while the picture was fetched: nothing to show either.
  if (!isVisible()) return;
  popup->show();
  // Opened by the mouse the popup takes no focus of its own (see TfrmItem): raising it is all
  // that "focus" means. Opened by a key, the keyboard goes on in it.
  popup->raise();
  if (byKey) popup->TakeKeyboard();
}

void TfrmZelnarMain::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  // Closing the main window ends the program, whatever popups exist, shown or hidden, and a
  // request that a click waits for (see TPumpUntilClosed).
  FClosed = true;
  QCoreApplication::exit(0);
}

void TfrmZelnarMain::showEvent(QShowEvent* event) {
  // Centred on the whole desktop (every screen together) when first shown, by the outer size.
  if (!FPlaced) {
    FPlaced = true;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect all = screen->virtualGeometry();
      move(all.x() + (all.width() - kOuterWidth) / 2, all.y() + (all.height() - kOuterHeight) / 2);
    }
  }
  QWidget::showEvent(event);
}

void TfrmZelnarMain::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Whatever took the keyboard's deal away (it is never left to be), the window has the
  // keyboard on a deal again once active.
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && !focusWidget() && FGrid)
    FGrid->TakeFocus();
}

void TfrmZelnarMain::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  if (!FPainted) {
    FPainted = true;
    // Once the whole first frame, tiles included, is painted.
    QTimer::singleShot(0, this, [this] {
      benchhooks::BenchMarkFirstShown(this, ScrollBox1);
      if (OnFirstPaint) OnFirstPaint();
    });
  }
}

QString TfrmZelnarMain::StatusText() const { return FStatusText->text(); }
