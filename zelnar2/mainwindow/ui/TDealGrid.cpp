#include "zelnar2/mainwindow/ui/TDealGrid.h"

#include <QEvent>
#include <QScrollBar>
#include <algorithm>
#include <limits>
#include <stdexcept>

namespace {
bool realizeAtOnce = false;
}

TDealGrid::TDealGrid(QWidget* owner, QScrollArea* scrollBox, TItemPanel::TNotifyEvent onClick)
    : QObject(scrollBox), owner_(owner), scrollBox_(scrollBox), onClick_(std::move(onClick)) {
  // After the scroll area has moved its content, and before anything is painted.
  connect(scrollBox->verticalScrollBar(), &QScrollBar::valueChanged, this, &TDealGrid::RealizeNear);
  connect(scrollBox->horizontalScrollBar(), &QScrollBar::valueChanged, this,
          &TDealGrid::RealizeNear);
  scrollBox->viewport()->installEventFilter(this);
}

TDealGrid::~TDealGrid() = default;

void TDealGrid::SetRealizeAtOnceForTesting(bool on) { realizeAtOnce = on; }

feed::IDealTile& TDealGrid::CreateTile(int left, int top) {
  if (top > kMaxHeight - TItemPanel::kSize) {
    throw std::runtime_error("The deal grid cannot hold a tile at " + std::to_string(top));
  }
  DealsEnded();
  // Made hidden in its place in the grid, so that showing it moves nothing; a tile whose deal
  // fails goes back to the window, invisible (DealsEnded).
  auto* tile = new TItemPanel(scrollBox_->widget(), realizeAtOnce ? TItemPanel::TBuild::AtOnce
                                                                  : TItemPanel::TBuild::WhenNeeded);
  tile->move(left, top);
  unshown_ = tile;
  return *tile;
}

void TDealGrid::DealsEnded() {
  if (!unshown_) return;
  unshown_->setParent(owner_);
  unshown_->hide();
  unshown_ = nullptr;
}

void TDealGrid::ShowTile(feed::IDealTile& dealTile) {
  auto& tile = dynamic_cast<TItemPanel&>(dealTile);
  if (&tile == unshown_) unshown_ = nullptr;
  QWidget* content = scrollBox_->widget();
  tile.OnImageButClick = onClick_;
  // The scroll range reaches the farthest tile's edge.
  const QRect bounds = tile.geometry();
  if (bounds.right() >= content->minimumWidth() || bounds.bottom() >= content->minimumHeight()) {
    const QSize extent(std::max(content->minimumWidth(), bounds.right() + 1),
                       std::max(content->minimumHeight(), bounds.bottom() + 1));
    content->setMinimumSize(extent);
    content->resize(content->size().expandedTo(extent));
  }
  if (tile.IsRealized()) {
    tile.show();
    return;
  }
  // Hidden until it comes near the screen, and built only then: a tile's controls, their layout
  // and their show events are then paid for the tiles a user sees, not for the whole grid (3000
  // deals: the start took 5.1 times as long with every tile built and shown at once, 1000 deals
  // 2.8 times, and 2.3 times the memory). Its
  // polish it pays either way: showing the window polishes every child, hidden ones included.
  tallest_ = std::max(tallest_, tile.height());
  // The parse shows tiles from the top down: almost always an append.
  const Waiting entry{tile.y(), &tile};
  auto place = waiting_.end();
  if (!waiting_.empty() && waiting_.back().top > entry.top) {
    place = std::upper_bound(waiting_.begin(), waiting_.end(), entry.top,
                             [](int top, const Waiting& w) { return top < w.top; });
  }
  waiting_.insert(place, entry);
  Realize(kAllAhead);
}

void TDealGrid::RealizeNear() { Realize(kOneAhead); }

void TDealGrid::Realize(Ahead ahead) {
  if (waiting_.empty() || !scrollBox_) return;
  // Before the window is first shown the viewport has not its size yet; the scroll box's own
  // size bounds it.
  const QWidget* viewport = scrollBox_->viewport();
  const int width = std::max(viewport->width(), scrollBox_->width());
  const int height = std::max(viewport->height(), scrollBox_->height());
  const QRect visible(scrollBox_->horizontalScrollBar()->value(),
                      scrollBox_->verticalScrollBar()->value(), width, height);
  const QRect near = visible.adjusted(-width, -height, width, height);
  const auto first = std::lower_bound(waiting_.begin(), waiting_.end(), near.top() - tallest_,
                                      [](const Waiting& w, int top) { return w.top < top; });
  auto last = first;
  while (last != waiting_.end() && last->top <= near.bottom()) ++last;
  // What shows is built now, whatever it costs. Of the rest, a scroll step builds one tile: a row
  // comes within the screen's reach every few dozen wheel notches, so one a step keeps ahead of
  // it while no single step pays for a whole row.
  int ahead_budget = ahead == kAllAhead ? std::numeric_limits<int>::max() : 1;
  auto kept = first;
  for (auto it = first; it != last; ++it) {
    TItemPanel* tile = it->tile;
    if (!tile) continue;  // gone with its window
    const QRect bounds = tile->geometry();
    if (bounds.intersects(visible)) {
      tile->Realize();
      tile->show();
    } else if (bounds.intersects(near) && ahead_budget > 0) {
      --ahead_budget;
      tile->Realize();
      tile->show();
      // Its picture decoded now too, rather than in the step that first shows it.
      if (ahead == kOneAhead) tile->PictureImage()->Picture();
    } else {
      *kept++ = *it;
    }
  }
  waiting_.erase(kept, last);
}

bool TDealGrid::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize && scrollBox_ && watched == scrollBox_->viewport()) {
    Realize(kAllAhead);
  }
  return false;
}
