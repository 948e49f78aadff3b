#pragma once

#include <QObject>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "zelnar2/feed/ParseItems.h"
#include "zelnar2/mainwindow/ui/TItemPanel.h"

// The grid that the feed parse fills: tiles owned by the window, placed in the scroll box's
// content widget, their clicks bound to the window's handler. It lives as long as the window and
// builds and shows each deal's tile when the deal comes within one screen of the visible part of
// the grid (a tile that shows at once, always before it is drawn); until then the deal waits as
// its values (TDealTile), and it goes back to them when its tile lies more than two screens away,
// so a long feed costs little more than its data however far it is scrolled.
class TDealGrid : public QObject, public feed::IDealGrid {
  Q_OBJECT

 public:
  TDealGrid(QWidget* owner, QScrollArea* scrollBox, TItemPanel::TNotifyEvent onClick);
  ~TDealGrid() override;

  // Raises, before making anything, when the tile would reach past the tallest grid that the
  // widgets can hold (every tile made must be one that can be scrolled to).
  feed::IDealTile& CreateTile(int left, int top) override;
  // Takes the deal made last by CreateTile; raises for any other.
  void ShowTile(feed::IDealTile& tile) override;
  // A deal made but never shown (its deal failed) leaves the grid: its tile stays with the
  // window, hidden.
  void DealsEnded() override;

  // Builds the tiles that meet the visible part, and one more of those within one screen of it;
  // takes back the deals of tiles more than two screens away.
  void RealizeNear();

  // The deals in the grid: their tiles built, or waiting to be.
  size_t DealCount() const;

  // The tallest grid: Qt's limit of a widget's size.
  static constexpr int kMaxHeight = QWIDGETSIZE_MAX;
  // For tests that compare with tiles whose controls are built with them, as they always were.
  static void SetRealizeAtOnceForTesting(bool on);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // How many tiles within reach but out of sight one call builds.
  enum Ahead { kOneAhead, kAllAhead };
  void Realize(Ahead ahead);

  QWidget* owner_;
  QPointer<QScrollArea> scrollBox_;
  TItemPanel::TNotifyEvent onClick_;
  // Builds and shows the tile of a deal at its place.
  TItemPanel* Build(QPoint at, TDealTile&& deal);
  // The part of the grid the scroll box shows.
  QRect Visible() const;
  // Destroys the built tiles outside reach, their deals waiting again.
  void ReleaseOutside(const QRect& reach);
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
