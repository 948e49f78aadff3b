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
  unshown_ = {QPoint(left, top), std::make_unique<TDealTile>()};
  return *unshown_.deal;
}

void TDealGrid::DealsEnded() {
  if (!unshown_.deal) return;
  // Made and filled as far as its deal went, then given to the window, never shown.
  auto* tile = new TItemPanel(owner_, std::move(*unshown_.deal));
  tile->move(unshown_.at);
  unshown_.deal.reset();
}

void TDealGrid::ShowTile(feed::IDealTile& dealTile) {
  if (&dealTile != unshown_.deal.get())
    throw std::logic_error("The deal grid shows only the tile it made last");
  Waiting entry = std::move(unshown_);
  // The scroll range reaches the farthest tile's edge.
  QWidget* content = scrollBox_->widget();
  const QRect bounds(entry.at, QSize(TItemPanel::kSize, TItemPanel::kSize));
  if (bounds.right() >= content->minimumWidth() || bounds.bottom() >= content->minimumHeight()) {
    const QSize extent(std::max(content->minimumWidth(), bounds.right() + 1),
                       std::max(content->minimumHeight(), bounds.bottom() + 1));
    content->setMinimumSize(extent);
    content->resize(content->size().expandedTo(extent));
  }
  if (realizeAtOnce) {
    Build(entry.at, std::move(*entry.deal));
    return;
  }
  // Kept as its values until it comes near the screen, and built only then: a tile's controls,
  // its widgets and their show events are then paid for the tiles a user sees, not for the whole
  // grid (3000 deals: the start took 5.1 times as long with every tile built and shown at once,
  // 1000 deals 2.8 times, and 2.3 times the memory). Not even a hidden widget waits for a deal:
  // with one per deal, 3000 deals took 6 to 7 ms longer (1.06 to 1.07 times) in two runs of 15 and
  // 25 rounds and 5 % more memory (59.5 against 56.6 MB); at 1000 deals the two are within the
  // noise.
  // The parse shows tiles from the top down: almost always an append.
  auto place = waiting_.end();
  if (!waiting_.empty() && waiting_.back().at.y() > entry.at.y()) {
    place = std::upper_bound(waiting_.begin(), waiting_.end(), entry.at.y(),
                             [](int top, const Waiting& w) { return top < w.at.y(); });
  }
  waiting_.insert(place, std::move(entry));
  Realize(kAllAhead);
}

TItemPanel* TDealGrid::Build(QPoint at, TDealTile&& deal) {
  auto* tile = new TItemPanel(scrollBox_->widget(), std::move(deal));
  tile->move(at);
  if (onClick_) {
    // The handler may hand events over while it waits for the server (the anti-freeze), and the
    // user may scroll meanwhile: the tile it was given, whose own mouse handler is still running
    // below it, must not be taken back until it returns.
    tile->OnImageButClick = [this](QObject* sender) {
      ++clicking_;
      const std::unique_ptr<int, void (*)(int*)> done(&clicking_, [](int* c) { --*c; });
      onClick_(sender);
    };
  }
  tile->show();
  return tile;
}

void TDealGrid::ReleaseOutside(const QRect& reach) {
  if (clicking_ > 0 || realizeAtOnce) return;
  const auto built =
      scrollBox_->widget()->findChildren<TItemPanel*>(QString(), Qt::FindDirectChildrenOnly);
  for (TItemPanel* tile : built) {
    if (tile->geometry().intersects(reach)) continue;
    Waiting entry{tile->pos(), std::make_unique<TDealTile>(tile->TakeDeal())};
    const auto place =
        std::upper_bound(waiting_.begin(), waiting_.end(), entry.at.y(),
                         [](int top, const Waiting& w) { return top < w.at.y(); });
    waiting_.insert(place, std::move(entry));
    // Far from the pointer and from any handler running (a click holds every tile), so nothing
    // of it is on the stack.
    delete tile;
  }
}

size_t TDealGrid::DealCount() const {
  const auto built =
      scrollBox_->widget()->findChildren<TItemPanel*>(QString(), Qt::FindDirectChildrenOnly);
  return static_cast<size_t>(built.size()) + waiting_.size();
}

QRect TDealGrid::Visible() const {
  // Before the window is first shown the viewport has not its size yet; the scroll box's own
  // size bounds it.
  const QWidget* viewport = scrollBox_->viewport();
  const int width = std::max(viewport->width(), scrollBox_->width());
  const int height = std::max(viewport->height(), scrollBox_->height());
  return QRect(scrollBox_->horizontalScrollBar()->value(),
               scrollBox_->verticalScrollBar()->value(), width, height);
}

void TDealGrid::RealizeNear() {
  Realize(kOneAhead);
  if (!scrollBox_) return;
  // Every tile shown registers with the toolkit's accessibility (an assistive technology running
  // or not), whose registry grows with the widgets that exist: with every tile kept once built,
  // turning the wheel through 3000 deals made some 36 000 entries, and the notch that grew the
  // registry past a power of two took 8 to 13 ms of the GUI thread. A tile twice as far as tiles
  // are built from goes back to its values; scrolling to and fro within a screen builds nothing
  // again. With fewer widgets every notch is cheaper too: through 3000 deals, four runs each,
  // alternating, the median notch took 0.62 to 0.69 ms against 1.05 to 1.30 ms with every tile
  // kept (GUI processor time 0.25 to 0.30 against 0.62 to 0.78 ms).
  const QRect visible = Visible();
  ReleaseOutside(visible.adjusted(-2 * visible.width(), -2 * visible.height(),
                                  2 * visible.width(), 2 * visible.height()));
}

void TDealGrid::Realize(Ahead ahead) {
  if (waiting_.empty() || !scrollBox_) return;
  const QRect visible = Visible();
  const int width = visible.width(), height = visible.height();
  const QRect near = visible.adjusted(-width, -height, width, height);
  const auto first =
      std::lower_bound(waiting_.begin(), waiting_.end(), near.top() - TItemPanel::kSize,
                       [](const Waiting& w, int top) { return w.at.y() < top; });
  auto last = first;
  while (last != waiting_.end() && last->at.y() <= near.bottom()) ++last;
  // What shows is built now, whatever it costs. Of the rest, a scroll step builds one tile: a row
  // comes within the screen's reach every few dozen wheel notches, so one a step keeps ahead of
  // it while no single step pays for a whole row.
  int ahead_budget = ahead == kAllAhead ? std::numeric_limits<int>::max() : 1;
  auto kept = first;
  for (auto it = first; it != last; ++it) {
    const QRect bounds(it->at, QSize(TItemPanel::kSize, TItemPanel::kSize));
    if (bounds.intersects(visible)) {
      Build(it->at, std::move(*it->deal));
    } else if (bounds.intersects(near) && ahead_budget > 0) {
      --ahead_budget;
      TItemPanel* tile = Build(it->at, std::move(*it->deal));
      // Its picture decoded now too, rather than in the step that first shows it.
      if (ahead == kOneAhead) tile->PictureImage()->Picture();
    } else {
      *kept++ = std::move(*it);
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
