#pragma once

#include <QObject>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "zelnar2/feed/ParseItems.h"
#include "zelnar2/mainwindow/ui/TItemPanel.h"
#include "zelnar2/widgets/ui/FocusRing.h"

// The grid that the feed parse fills: tiles owned by the window, placed in the scroll box's
// content widget, their clicks bound to the window's handler. It lives as long as the window and
// builds and shows each deal's tile when the deal comes within one screen of the visible part of
// the grid (a tile that shows at once, always before it is drawn); until then the deal waits as
// its values (TDealTile), and it goes back to them when its tile lies more than two screens away,
// so a long feed costs little more than its data however far it is scrolled.
//
// The keyboard reaches every deal: the grid takes it at start on the first deal wholly on screen
// (TakeFocus), Tab and Shift+Tab leave it there (the grid is the window's one control), the
// arrows, Page Up/Down and Home/End move between deals (mainwindow::KeyTarget), scrolling the
// focused tile whole into view, and Return or Space opens the focused deal as a click on its
// picture does. The focused tile has a mark just outside its edge; nothing of the tile itself
// changes.
class TDealGrid : public QObject, public feed::IDealGrid {
  Q_OBJECT

 public:
  // onClick runs for a click on a tile's picture or buy button, onKeyOpen for Return or Space on
  // a focused tile (or a screen reader's press); each gets the tile.
  TDealGrid(QWidget* owner, QScrollArea* scrollBox, TItemPanel::TNotifyEvent onClick,
            TItemPanel::TNotifyEvent onKeyOpen = {});
  ~TDealGrid() override;

  // Raises, before making anything, when the tile would reach past the tallest grid that the
  // widgets can hold (every tile made must be one that can be scrolled to).
  feed::IDealTile& CreateTile(int left, int top) override;
  // Takes the deal made last by CreateTile; raises for any other.
  void ShowTile(feed::IDealTile& tile) override;
  // A deal made but never shown (its deal failed) leaves the grid: its tile stays with the
  // window, hidden.
  void DealsEnded() override;

  // A deal's values at its place, made away from the grid (a refresh's parse, a slice at a time).
  struct Placed {
    QPoint at;
    std::unique_ptr<TDealTile> deal;
  };
  // Takes deals made elsewhere at once, in the order of their places, as if each had been shown:
  // they wait for RealizeNear. A failed deal's values (deal set) become its hidden tile.
  void Adopt(std::vector<Placed> shown, Placed failed);

  // True while an opening's handler runs on a tile of this grid (an error box it ended in
  // included): the grid and its tiles must stay.
  bool Busy() const { return clicking_ > 0; }

  // Builds the tiles that meet the visible part, and one more of those within one screen of it;
  // takes back the deals of tiles more than two screens away.
  void RealizeNear();

  // The deals in the grid: their tiles built, or waiting to be.
  size_t DealCount() const;
  // The deal at index (0 is the feed's first): its tile when built, else nothing.
  TItemPanel* TileAt(int index) const;
  // Its values, whether its tile is built or not; nothing past the last deal.
  const TDealTile* DealAt(int index) const;
  // The index of a tile of this grid; -1 for anything else.
  int IndexOf(const QObject* tile) const;
  // Scrolls the deal's tile whole into view (unless scroll is false), builds it if need be and
  // gives it the focus.
  TItemPanel* FocusDeal(int index, bool scroll = true);
  // Gives the keyboard to the grid: the first deal wholly on screen, or the empty grid itself.
  void TakeFocus();
  // The deals whose tiles meet the visible part: indexes from first up to, not with, second.
  std::pair<int, int> OnScreen() const;
  // Shows the pictures that have arrived in the cache since for deals shown without one, built or
  // waiting; asks for nothing.
  void TakeArrivedPictures();
  // Opens the tile's deal as a click on its picture does (byKey: as Return does). The tile stays
  // while the handler runs, and so does an error box it ends in.
  void Open(TItemPanel* tile, bool byKey);

  // For tests that compare with tiles whose controls are built with them, as they always were.
  static void SetRealizeAtOnceForTesting(bool on);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // How many tiles within reach but out of sight one call builds.
  enum Ahead { kOneAhead, kAllAhead };
  void Realize(Ahead ahead);
  // Keys on a tile of the grid; true when used.
  bool TileKey(TItemPanel* tile, QKeyEvent* key);
  // The first deal whose tile shows whole (or at least in part) in the scroll box.
  int FirstOnScreen() const;

  QWidget* owner_;
  QPointer<QScrollArea> scrollBox_;
  TItemPanel::TNotifyEvent onClick_;
  TItemPanel::TNotifyEvent onKeyOpen_;
  // The mark around the focused tile, drawn in the gap between tiles.
  focus::TMark* focusMark_ = nullptr;
  // Builds and shows the tile of a deal at its place.
  TItemPanel* Build(QPoint at, TDealTile&& deal);
  // The part of the grid the scroll box shows.
  QRect Visible() const;
  // Destroys the built tiles outside reach, their deals waiting again.
  void ReleaseOutside(const QRect& reach);
  // The deals on screen as a reader was last told (RealizeNear): none told before the first.
  std::optional<std::pair<int, int>> told_;
  // Clicks whose handlers are running: their tiles stay, whatever the handler scrolls.
  int clicking_ = 0;

  // Deals whose tiles are not built (yet, or again), by their top edge (tiles never move).
  struct Waiting {
    QPoint at;
    std::unique_ptr<TDealTile> deal;
  };
  std::vector<Waiting> waiting_;
  Waiting unshown_;  // made by CreateTile, not shown yet
};
