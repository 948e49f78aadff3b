#include "zelnar2/mainwindow/ui/TDealGrid.h"

#include <QAccessible>
#include <QEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <limits>
#include <optional>
#include <stdexcept>

#include "platform/os/Path.h"
#include "platform/os/ui/ErrorReport.h"
#include "zelnar2/feed/GridGeometry.h"
#include "zelnar2/feed/PictureCache.h"
#include "zelnar2/mainwindow/GridKeys.h"
#include "zelnar2/mainwindow/ui/GridAccessible.h"
#include "zelnar2/widgets/ui/FocusRing.h"

namespace {
// Set by tests only, for the whole test program: tiles built as they are shown.
bool realizeAtOnce = false;

std::optional<mainwindow::TGridMove> MoveOf(int key) {
  using mainwindow::TGridMove;
  switch (key) {
    case Qt::Key_Left:
      return TGridMove::kLeft;
    case Qt::Key_Right:
      return TGridMove::kRight;
    case Qt::Key_Up:
      return TGridMove::kUp;
    case Qt::Key_Down:
      return TGridMove::kDown;
    case Qt::Key_PageUp:
      return TGridMove::kPageUp;
    case Qt::Key_PageDown:
      return TGridMove::kPageDown;
    case Qt::Key_Home:
      return TGridMove::kHome;
    case Qt::Key_End:
      return TGridMove::kEnd;
    default:
      return std::nullopt;
  }
}
}  // namespace

TDealGrid::TDealGrid(QWidget* owner, QScrollArea* scrollBox, TItemPanel::TNotifyEvent onClick,
                     TItemPanel::TNotifyEvent onKeyOpen)
    : QObject(scrollBox),
      owner_(owner),
      scrollBox_(scrollBox),
      onClick_(std::move(onClick)),
      onKeyOpen_(std::move(onKeyOpen)) {
  // After the scroll area has moved its content, and before anything is painted.
  connect(scrollBox->verticalScrollBar(), &QScrollBar::valueChanged, this, &TDealGrid::RealizeNear);
  connect(scrollBox->horizontalScrollBar(), &QScrollBar::valueChanged, this,
          &TDealGrid::RealizeNear);
  scrollBox->viewport()->installEventFilter(this);
  focusMark_ = new focus::TMark(scrollBox->widget());
}

TDealGrid::~TDealGrid() = default;

void TDealGrid::SetRealizeAtOnceForTesting(bool on) { realizeAtOnce = on; }

feed::IDealTile& TDealGrid::CreateTile(int left, int top) {
  static_assert(grid::kMaxHeight == QWIDGETSIZE_MAX);
  if (top > grid::kMaxHeight - TItemPanel::kSize) {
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

void TDealGrid::Adopt(std::vector<Placed> shown, Placed failed) {
  if (failed.deal) {
    unshown_ = {failed.at, std::move(failed.deal)};
    DealsEnded();
  }
  if (shown.empty()) return;
  QWidget* content = scrollBox_->widget();
  QSize extent = content->minimumSize();
  for (const Placed& p : shown)
    extent = extent.expandedTo(QSize(p.at.x() + TItemPanel::kSize, p.at.y() + TItemPanel::kSize));
  content->setMinimumSize(extent);
  content->resize(content->size().expandedTo(extent));
  for (Placed& p : shown) {
    if (realizeAtOnce) {
      Build(p.at, std::move(*p.deal));
      continue;
    }
    waiting_.push_back({p.at, std::move(p.deal)});
  }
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
  if (onClick_) tile->OnImageButClick = [this, tile](QObject*) { Open(tile, /*byKey=*/false); };
  tile->installEventFilter(this);
  tile->show();
  return tile;
}

void TDealGrid::Open(TItemPanel* tile, bool byKey) {
  const TItemPanel::TNotifyEvent& handler = byKey && onKeyOpen_ ? onKeyOpen_ : onClick_;
  if (!tile || !handler) return;
  // The handler may hand events over while it waits for the server (the anti-freeze), and the
  // user may scroll meanwhile: the tile it was given, whose own mouse or key handler is still
  // running below it, must not be taken back until it returns. An error it ends in is shown here,
  // within that hold: the box's own event loop lets the wheel scroll the grid too.
  ++clicking_;
  const std::unique_ptr<int, void (*)(int*)> done(&clicking_, [](int* c) { --*c; });
  os::Guarded([&] { handler(tile); });
}

void TDealGrid::TakeArrivedPictures() {
  if (!scrollBox_) return;
  // Only a file that is there: finding a picture fetches a missing one, which must not happen
  // here on the GUI thread.
  const auto arrived = [](const TDealTile& deal) {
    return deal.PictureFile().empty() && !deal.Imagefile().empty() &&
           QFileInfo(os::ToQPath(feed::CachedPicturePath(deal.Imagefile(), feed::kTileSuffix)))
               .isFile();
  };
  for (TItemPanel* tile :
       scrollBox_->widget()->findChildren<TItemPanel*>(QString(), Qt::FindDirectChildrenOnly))
    if (arrived(tile->Deal())) tile->SetImagefile(tile->Imagefile());
  for (Waiting& w : waiting_)
    if (arrived(*w.deal)) w.deal->FindPicture(w.deal->Imagefile(), feed::TParseChannel{}, false);
}

TItemPanel* TDealGrid::TileAt(int index) const {
  if (!scrollBox_ || index < 0) return nullptr;
  const grid::Place place = grid::PlaceOf(index);
  for (QObject* child : scrollBox_->widget()->children()) {
    auto* tile = qobject_cast<TItemPanel*>(child);
    if (tile && tile->x() == place.left && tile->y() == place.top) return tile;
  }
  return nullptr;
}

const TDealTile* TDealGrid::DealAt(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= DealCount()) return nullptr;
  if (const TItemPanel* tile = TileAt(index)) return &tile->Deal();
  const grid::Place place = grid::PlaceOf(index);
  auto it = std::lower_bound(waiting_.begin(), waiting_.end(), place.top,
                             [](const Waiting& w, int top) { return w.at.y() < top; });
  for (; it != waiting_.end() && it->at.y() == place.top; ++it)
    if (it->at.x() == place.left) return it->deal.get();
  return nullptr;
}

int TDealGrid::IndexOf(const QObject* object) const {
  const auto* tile = qobject_cast<const TItemPanel*>(object);
  if (!tile || !scrollBox_ || tile->parentWidget() != scrollBox_->widget()) return -1;
  return grid::IndexAt(tile->x(), tile->y());
}

TItemPanel* TDealGrid::FocusDeal(int index, bool scroll) {
  if (!scrollBox_ || index < 0 || static_cast<size_t>(index) >= DealCount()) return nullptr;
  const grid::Place place = grid::PlaceOf(index);
  if (scroll) {
    // Whole in view with the gap around it, by the least scroll that does it.
    QScrollBar* bar = scrollBox_->verticalScrollBar();
    const int height = scrollBox_->viewport()->height();
    const int top = place.top - grid::kMargin;
    const int bottom = place.top + grid::kTileSize + grid::kMargin;
    if (top < bar->value()) {
      bar->setValue(top);
    } else if (bottom > bar->value() + height) {
      bar->setValue(bottom - height);
    }
  }
  TItemPanel* tile = TileAt(index);
  if (!tile) {
    Realize(kAllAhead);
    tile = TileAt(index);
  }
  if (!tile) {
    // Out of reach of the view: its tile alone, which the focus then keeps built.
    const auto it = std::find_if(waiting_.begin(), waiting_.end(), [&](const Waiting& w) {
      return w.at == QPoint(place.left, place.top);
    });
    if (it != waiting_.end()) {
      tile = Build(it->at, std::move(*it->deal));
      waiting_.erase(it);
    }
  }
  if (tile) tile->setFocus(Qt::OtherFocusReason);
  return tile;
}

int TDealGrid::FirstOnScreen() const {
  const QRect visible = Visible();
  const int count = static_cast<int>(DealCount());
  int first = -1;
  for (int row = std::max(0, (visible.top() - grid::kMargin) / grid::kPitch);; ++row) {
    const int index = row * grid::kColumns;
    if (index >= count) break;
    const int top = grid::PlaceOf(index).top;
    if (top > visible.bottom()) break;
    if (first < 0) first = index;
    if (top >= visible.top() && top + grid::kTileSize - 1 <= visible.bottom()) return index;
  }
  return std::max(first, 0);
}

void TDealGrid::TakeFocus() {
  if (!scrollBox_) return;
  if (DealCount() == 0) {
    // Nothing to stand on but the list itself, which a reader then reads as empty.
    scrollBox_->widget()->setFocus(Qt::OtherFocusReason);
    return;
  }
  // Already whole on screen: nothing to scroll (before the window first shows, its viewport has
  // not its size yet and would seem to need it).
  FocusDeal(FirstOnScreen(), /*scroll=*/false);
}

std::pair<int, int> TDealGrid::OnScreen() const {
  if (!scrollBox_) return {0, 0};
  // What the viewport shows, nothing more.
  const QRect visible(QPoint(scrollBox_->horizontalScrollBar()->value(),
                             scrollBox_->verticalScrollBar()->value()),
                      scrollBox_->viewport()->size());
  const int count = static_cast<int>(DealCount());
  int row = std::max(0, (visible.top() - grid::kMargin) / grid::kPitch - 1);
  while (row * grid::kColumns < count &&
         grid::PlaceOf(row * grid::kColumns).top + grid::kTileSize <= visible.top())
    ++row;
  const int first = std::min(count, row * grid::kColumns);
  while (row * grid::kColumns < count && grid::PlaceOf(row * grid::kColumns).top <= visible.bottom())
    ++row;
  return {first, std::min(count, row * grid::kColumns)};
}

bool TDealGrid::TileKey(TItemPanel* tile, QKeyEvent* key) {
  if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  switch (key->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      // The grid is the window's one control: Tab and Shift+Tab leave the keyboard on its deal,
      // as in a box of one button, rather than on something that shows nothing.
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      // A held key opens one deal.
      if (focus::IsPressKey(key)) Open(tile, /*byKey=*/true);
      return true;
    default:
      break;
  }
  const std::optional<mainwindow::TGridMove> move = MoveOf(key->key());
  if (!move) return false;
  const int index = IndexOf(tile);
  if (index < 0) return false;
  // A screen's worth of rows, a row that shows all but a few pixels counted.
  const int rowsPerPage =
      std::max(1, (scrollBox_->viewport()->height() + grid::kPitch / 2) / grid::kPitch);
  FocusDeal(mainwindow::KeyTarget(*move, index, static_cast<int>(DealCount()), rowsPerPage));
  // Used at the edges too: the scroll box must not scroll the focused tile away.
  return true;
}

void TDealGrid::ReleaseOutside(const QRect& reach) {
  if (clicking_ > 0 || realizeAtOnce) return;
  const auto built =
      scrollBox_->widget()->findChildren<TItemPanel*>(QString(), Qt::FindDirectChildrenOnly);
  for (TItemPanel* tile : built) {
    // The window's focused tile stays wherever the wheel takes the view, the window active or not
    // (the popup, or another program, may have the keyboard meanwhile): the keys go on from it.
    if (tile->geometry().intersects(reach) || tile->window()->focusWidget() == tile) continue;
    Waiting entry{tile->pos(), std::make_unique<TDealTile>(tile->TakeDeal())};
    const auto place = std::upper_bound(waiting_.begin(), waiting_.end(), entry.at.y(),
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
  return QRect(scrollBox_->horizontalScrollBar()->value(), scrollBox_->verticalScrollBar()->value(),
               width, height);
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
  ReleaseOutside(visible.adjusted(-2 * visible.width(), -2 * visible.height(), 2 * visible.width(),
                                  2 * visible.height()));
  // A reader hears which deals the scroll took out of view and which it brought in.
  const std::pair<int, int> now = OnScreen();
  if (told_ && *told_ != now && QAccessible::isActive())
    gridaccess::ViewChanged(scrollBox_->widget(), *told_, now);
  told_ = now;
}

void TDealGrid::Realize(Ahead ahead) {
  if (!scrollBox_) return;
  // Deals come into the view as the feed fills it, or the view grows: no scroll, nothing told;
  // a reader asks the items' states as it reads them. What scrolling changes is told from here on
  // (RealizeNear).
  if (ahead == kAllAhead) told_ = OnScreen();
  if (waiting_.empty()) return;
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
  if (!scrollBox_) return false;
  if (event->type() == QEvent::Resize && watched == scrollBox_->viewport()) {
    Realize(kAllAhead);
    return false;
  }
  auto* tile = qobject_cast<TItemPanel*>(watched);
  if (!tile) return false;
  switch (event->type()) {
    case QEvent::KeyPress:
      return TileKey(tile, static_cast<QKeyEvent*>(event));
    case QEvent::FocusIn:
    case QEvent::FocusOut: {
      if (event->type() == QEvent::FocusIn)
        focusMark_->Around(tile);
      else
        focusMark_->hide();
      // The deal the keyboard stands on is the selected one, the window active or not.
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason &&
          QAccessible::isActive())
        gridaccess::SelectionChanged(tile);
      return false;
    }
    default:
      return false;
  }
}
