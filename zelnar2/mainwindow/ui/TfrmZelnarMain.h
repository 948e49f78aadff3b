#pragma once

#include <QScrollArea>
#include <QStatusBar>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/http/HttpClient.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Text.h"

class QLabel;
class TWheelRule;
class TDealGrid;
namespace feed {
class TFeedRequest;
class TPictureFetch;
struct TFeedDeals;
struct TKeptDeals;
}  // namespace feed

// The deal browser's main window: a fixed-size window with the deal grid in ScrollBox1 over an
// empty status bar. A running instance is recognised by this class's name, which the program
// takes before anything else (os::InstanceName in startup::Zelnar2Main). All of the start-up work
// (clock, feed, tiles, cache clean-up) happens while it is constructed, before it is first shown.
class TfrmZelnarMain : public QWidget {
  Q_OBJECT

 public:
  explicit TfrmZelnarMain(QWidget* parent = nullptr);
  // Takes the feed from a request started ahead of it (the client that asked becomes IdHTTP1)
  // instead of asking itself, unless there is none; the request must outlive the construction.
  explicit TfrmZelnarMain(feed::TFeedRequest* feedRequest, QWidget* parent = nullptr);
  ~TfrmZelnarMain() override;

  // The window class that a second start looks for.
  static constexpr char kWindowClass[] = "TfrmZelnarMain";

  // The published components, in declaration order.
  QScrollArea* ScrollBox1;
  TWheelRule* ApplicationEvents1;
  QTimer* Timer1;
  http::HttpClient* IdHTTP1;
  QStatusBar* StatusBar1;

  // Sets the program clock and starts its timer (popup::kTickMs).
  void SetClockTime(rtl::TDateTime value);
  // One tick of the program clock: popup::kTickMs more, however late the tick came.
  void Timer1Timer();
  // Fetches the feed (or takes it from the request started ahead) and fills the grid; swallows
  // every error.
  void LoadItems();
  // Fills the grid from the feed text; raises the first error, tiles made before it stay.
  void ParseItems(const rtl::Text& text);
  // Deletes the cached pictures of deals that are not in the feed any more.
  void CleanImageCache();
  // True when the start (or the last refresh) could not reach the vendor and the kept feed (or
  // none) shows.
  bool Offline() const { return FOffline; }
  // Asks for the feed again (F5, a screen reader's action on the grid, the retries after an
  // offline start), without waiting: a feed that arrives whole replaces the grid, keeping the
  // user's place, and is kept; a failed one leaves what is shown and the status bar says why. A
  // refresh asked while one is under way is that one.
  Q_INVOKABLE void Refresh();
  // True from Refresh until the new feed shows (its pictures may still come) or failed.
  Q_INVOKABLE bool Refreshing() const { return FRefresh != nullptr; }
  // True once a refresh and the pictures it brings are all done.
  Q_INVOKABLE bool RefreshSettled() const { return !FRefresh && !FPictureFetch && !FRetiring; }
  // The retries' delays after an offline start, for tests (empty: 15 s, 30 s, 1 min, 5 min).
  static void SetRetryStepsForTesting(std::vector<int> stepsMs);
  // The status bar's text.
  QString StatusText() const;
  // A tile's picture or buy button was clicked (or, byKey, Return or Space pressed on the tile):
  // refreshes the tile's sold count from the server, then opens the deal's detail popup in place
  // of any other; one opened by key takes the keyboard. A click that arrives while an earlier one
  // still waits for the server is refused.
  void ItemPanelClick(QObject* Sender, bool byKey = false);
  // True while a click waits for its sold count or its popup's picture.
  bool ClickRunning() const { return FClickRunning; }

  rtl::TDateTime ClockTime() const { return FClockTime; }
  const rtl::TextList& ImageUrls() const { return FImageUrls; }

  // Called once, right after the window's first frame (tiles included) has been painted: work
  // that need not be done before the user sees the window.
  std::function<void()> OnFirstPaint;

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // The form and its components as designed: sizes, border, colours, fonts.
  void CreateComponents();
  // The start-up work, done while the window is created and before it is first shown.
  void FormCreate();
  // Fills the grid from a feed that arrived; true when it was taken whole.
  bool TakeFeed(const feed::TFeedDeals& deals, const rtl::Text& appDir);
  // Fills the grid from a feed's deals; false when a deal failed (the deals before it stay).
  bool ParseFeed(const feed::TFeedDeals& deals, rtl::TextList& imageUrls,
                 bool cachedPicturesOnly = false);
  // After a failed feed request: the kept feed, and the status bar says so.
  void ShowKeptFeed(const std::optional<feed::TKeptDeals>& kept);
  void SetStatusText(const rtl::Text& text);
  // A new content widget for the grid, and the grid on it.
  void NewGrid();
  // Takes a refresh's feed once it has arrived and no click is running; schedules the next try.
  void PollRefresh();
  // Replaces the grid with the staged deals, keeping the focused deal (or the scroll position).
  void SwapGrid();
  // After a failed attempt while offline: the next one, later.
  void ScheduleRetry();
  // Shows the refresh's pictures as they are all in, then cleans the cache for the new feed.
  void PollPictures();

  feed::TFeedRequest* FFeedRequest = nullptr;  // while constructed, when started ahead
  bool FPlaced = false;
  bool FPainted = false;
  bool FClickRunning = false;
  bool FClosed = false;  // the program is ending
  bool FOffline = false;
  rtl::Text FOfflineNote;  // the status bar's words of the offline start
  QLabel* FStatusText = nullptr;
  rtl::TDateTime FClockTime = 0;
  rtl::TextList FImageUrls;
  // The tiles' grid in ScrollBox1: places them and builds each as it comes near the screen.
  TDealGrid* FGrid = nullptr;
  std::unique_ptr<http::HttpClient> FHttp;
  // A refresh's request while it runs, and the pictures its feed lacks while they come.
  std::unique_ptr<feed::TFeedRequest> FRefresh;
  std::unique_ptr<feed::TFeedRequest> FRetiring;  // taken, its thread still keeping the feed
  // The refresh's deals being made, a slice a turn; goes before the request it reads from.
  struct TStaging;
  std::unique_ptr<TStaging> FStaging;
  std::unique_ptr<feed::TPictureFetch> FPictureFetch;
  std::vector<std::unique_ptr<feed::TPictureFetch>> FOldFetches;  // replaced, still under way
  QTimer* FRefreshPoll = nullptr;
  QTimer* FRetryTimer = nullptr;
  int FRetries = 0;  // attempts since the vendor was last reached
  std::unique_ptr<http::IPump> FPump;
  // While it exists, every blocking request of the program keeps the GUI handling its events.
  std::unique_ptr<http::AntiFreeze> IdAntiFreeze1;
};
