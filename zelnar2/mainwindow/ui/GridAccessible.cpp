/*
 * Answers a screen reader's questions about the main window and raises the events that tell it of
 * changes. Factory picks the object for a widget; the list's object hands out a built tile's own
 * object, or one it makes and keeps for a deal that is still bare values. These objects store no
 * deal: they reach the grid afresh through GridOf and name a deal by its index, so they stay right
 * while scrolling builds tiles and takes them back. Opening a deal and refreshing the feed are put
 * off to the event loop.
 */
#include "zelnar2/mainwindow/ui/GridAccessible.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QWindow>
#include <map>

#include "zelnar2/feed/GridGeometry.h"
#include "zelnar2/mainwindow/ui/TDealGrid.h"
#include "zelnar2/mainwindow/ui/TDealTile.h"
#include "zelnar2/mainwindow/ui/TItemPanel.h"
#include "zelnar2/mainwindow/ui/TfrmZelnarMain.h"
#include "zelnar2/widgets/TileTexts.h"
#include "zelnar2/widgets/ui/LeafAccessible.h"
#include "zelnar2/widgets/ui/Notice.h"

namespace gridaccess {
namespace {

// The grid whose tiles content holds: the scroll box's content widget has one.
TDealGrid* GridOf(const QWidget* content) {
  // A scroll area puts its content inside a viewport widget, so the box is two parents up. The
  // check against box->widget() turns away other children of a viewport.
  const QWidget* viewport = content ? content->parentWidget() : nullptr;
  auto* box = viewport ? qobject_cast<QScrollArea*>(viewport->parentWidget()) : nullptr;
  if (!box || box->widget() != content) return nullptr;
  // The grid is a plain QObject made with the scroll box as its parent, so it is found among the
  // box's direct children; null before it is made.
  return box->findChild<TDealGrid*>(QString(), Qt::FindDirectChildrenOnly);
}

QString Number(const rtl::Text& ascii) { return QString::fromLatin1(ascii); }

// Whether the deal at index meets the view: what its item's showing and visible say.
bool InView(const TDealGrid* grid, int index) {
  // IndexOf gives -1 for what is no tile of the grid, which counts as out of view.
  if (!grid || index < 0) return false;
  const auto [first, end] = grid->OnScreen();
  return index >= first && index < end;
}

// Empty when there is no grid or no deal at index, so callers need not check first.
QString Description(const TDealGrid* grid, int index) {
  const TDealTile* deal = grid ? grid->DealAt(index) : nullptr;
  return deal ? DealDescription(*deal, index, grid->DealCount()) : QString();
}

// Opens the deal at index once the reader's call has returned: the opening waits for the server.
void OpenLater(TDealGrid* grid, int index) {
  QMetaObject::invokeMethod(
      grid,
      [grid = QPointer<TDealGrid>(grid), index] {
        // The index is carried, not the tile: a tile may go back to its values before this runs.
        // FocusDeal scrolls to the deal and builds its tile if need be, and gives null when the
        // feed no longer reaches that far.
        if (!grid) return;
        if (TItemPanel* tile = grid->FocusDeal(index)) grid->Open(tile, /*byKey=*/true);
      },
      Qt::QueuedConnection);
}

// A built tile: one item, its controls not read one by one.
class TTileAccessible : public QAccessibleWidget {
 public:
  explicit TTileAccessible(TItemPanel* tile) : QAccessibleWidget(tile, QAccessible::ListItem) {}

  QString text(QAccessible::Text t) const override {
    const auto* tile = static_cast<const TItemPanel*>(object());
    if (t == QAccessible::Name) return DealName(tile->Deal());
    if (t == QAccessible::Description) {
      const TDealGrid* grid = GridOf(widget()->parentWidget());
      // A tile's parent is the content widget, which is what GridOf expects.
      return grid ? Description(grid, grid->IndexOf(tile)) : QString();
    }
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.focusable = true;
    s.selectable = true;
    s.focused = widget()->hasFocus();
    // The deal the keyboard stands on, also while the popup has the keyboard.
    s.selected = widget()->window()->focusWidget() == widget();
    const TDealGrid* grid = GridOf(widget()->parentWidget());
    // isVisible stays true for a tile that is merely scrolled out of the viewport, so the grid's
    // range on screen has to be asked as well.
    if (!widget()->isVisible() || !InView(grid, grid ? grid->IndexOf(widget()) : -1)) {
      s.invisible = true;
      s.offscreen = true;
    }
    return s;
  }
  // This and the next three must agree that nothing lies below the tile; a base version left in
  // place would bring its child widgets back.
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }

  QStringList actionNames() const override { return {pressAction(), setFocusAction()}; }
  void doAction(const QString& name) override {
    TDealGrid* grid = GridOf(widget()->parentWidget());
    // Looked up at each call, since a tile has no index of its own: the grid works it out from the
    // tile's position.
    const int index = grid ? grid->IndexOf(object()) : -1;
    if (index < 0) return;
    if (name == pressAction()) OpenLater(grid, index);
    if (name == setFocusAction()) grid->FocusDeal(index);
  }
};

// A deal whose tile is not built: its values, and its place in the grid.
class TWaitingDealAccessible : public TLeafAccessible, public QAccessibleActionInterface {
 public:
  // Keeps no pointer to the deal, whose values move into a tile when that is built and back when
  // it is released.
  TWaitingDealAccessible(QWidget* content, int index) : content_(content), index_(index) {}

  int index() const { return index_; }
  // Stays true once the deal's tile is built, as DealAt finds the deal there too; false when the
  // index is past the grid's end or the content widget is gone.
  bool isValid() const override { return Deal() != nullptr; }
  QWindow* window() const override {
    return content_ ? content_->window()->windowHandle() : nullptr;
  }
  QAccessibleInterface* parent() const override {
    return content_ ? QAccessible::queryAccessibleInterface(content_) : nullptr;
  }
  QString text(QAccessible::Text t) const override {
    const TDealTile* deal = Deal();
    if (!deal) return {};
    if (t == QAccessible::Name) return DealName(*deal);
    if (t == QAccessible::Description) return Description(GridOf(content_), index_);
    return {};
  }
  QRect rect() const override {
    if (!content_) return {};
    // The place is worked out in the content's coordinates. Scrolling moves the content widget
    // itself, so mapToGlobal already allows for the scroll position.
    const grid::Place place = grid::PlaceOf(index_);
    return QRect(content_->mapToGlobal(QPoint(place.left, place.top)),
                 QSize(grid::kTileSize, grid::kTileSize));
  }
  QAccessible::Role role() const override { return QAccessible::ListItem; }
  QAccessible::State state() const override {
    QAccessible::State s;
    s.focusable = true;
    s.selectable = true;
    // Its tile is built before it comes into view: a waiting deal is out of sight.
    s.offscreen = true;
    s.invisible = true;
    return s;
  }
  void* interface_cast(QAccessible::InterfaceType t) override {
    // The toolkit casts the void pointer straight back to the interface type. With two bases, a
    // bare this would point at the wrong one, hence the cast to that base first.
    return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                             : nullptr;
  }
  QStringList actionNames() const override { return {pressAction(), setFocusAction()}; }
  void doAction(const QString& name) override {
    TDealGrid* grid = GridOf(content_);
    if (!grid) return;
    if (name == pressAction()) OpenLater(grid, index_);
    // Builds the tile, after which the list answers for this index with the tile's object instead
    // of this one.
    if (name == setFocusAction()) grid->FocusDeal(index_);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  const TDealTile* Deal() const {
    const TDealGrid* grid = GridOf(content_);
    return grid ? grid->DealAt(index_) : nullptr;
  }
  // Turns null when the content widget is destroyed, which a reader still holding this item may
  // outlive; the methods test it before use.
  QPointer<QWidget> content_;
  int index_;
};

// The grid's content widget: a list of every deal.
class TDealListAccessible : public QAccessibleWidget {
 public:
  explicit TDealListAccessible(QWidget* content) : QAccessibleWidget(content, QAccessible::List) {}
  ~TDealListAccessible() override {
    // The waiting items stand for no widget whose end would remove them, so the list takes them
    // out of the toolkit's registry, which also deletes them.
    for (const auto& [index, id] : waiting_) QAccessible::deleteAccessibleInterface(id);
  }

  // The list's own action: the feed asked for again, as F5 asks for it.
  QStringList actionNames() const override {
    return QAccessibleWidget::actionNames() << RefreshAction();
  }
  void doAction(const QString& name) override {
    if (name != RefreshAction()) return QAccessibleWidget::doAction(name);
    // Later, out of the reader's call: the refresh may replace this very list.
    if (auto* main = qobject_cast<TfrmZelnarMain*>(widget()->window()))
      QTimer::singleShot(0, main, &TfrmZelnarMain::Refresh);
  }
  static QString RefreshAction() { return QStringLiteral(u"刷新"); }

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return QStringLiteral(u"团购商品");
    if (t == QAccessible::Description)
      return Count() == 0 ? QStringLiteral(u"没有团购商品")
                          : QStringLiteral(u"共 %1 件商品").arg(static_cast<qulonglong>(Count()));
    return QAccessibleWidget::text(t);
  }
  int childCount() const override { return static_cast<int>(Count()); }
  QAccessibleInterface* child(int index) const override {
    TDealGrid* grid = GridOf(widget());
    if (!grid || index < 0 || static_cast<size_t>(index) >= grid->DealCount()) return nullptr;
    // A built tile goes first. The item made while its deal was waiting stays in waiting_ and
    // serves again if the tile is released.
    if (TItemPanel* tile = grid->TileAt(index)) return QAccessible::queryAccessibleInterface(tile);
    // Made when asked for, and kept (registered with the toolkit) as long as the list.
    auto& id = waiting_[index];
    // The id is 0 on the first request for this index, and an id whose object is gone looks up as
    // null; both lead to a new item.
    if (QAccessibleInterface* made = id ? QAccessible::accessibleInterface(id) : nullptr)
      return made;
    auto* made = new TWaitingDealAccessible(widget(), index);
    // Registering hands the object over to the toolkit; writing through the reference keeps its id
    // in waiting_.
    id = QAccessible::registerAccessibleInterface(made);
    return made;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (!child) return -1;
    // The grid answers -1 for an object that is not a tile on its own content. An item without an
    // object is told by its type below.
    if (const TDealGrid* grid = GridOf(widget()); grid && child->object())
      return grid->IndexOf(child->object());
    if (const auto* waiting = dynamic_cast<const TWaitingDealAccessible*>(child))
      return waiting->index();
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    const QPoint at = widget()->mapFromGlobal(QPoint(x, y));
    const int column = (at.x() - grid::kMargin) / grid::kPitch;
    const int row = (at.y() - grid::kMargin) / grid::kPitch;
    // Division rounds towards zero, so a point in the margin would pass for the first column: with
    // a margin of 10 and a pitch of 100, x = 5 gives -5 / 100 = 0. Hence the test of the point
    // itself.
    if (at.x() < grid::kMargin || at.y() < grid::kMargin || column >= grid::kColumns)
      return nullptr;
    // A row below the last deal gives an index past the count, for which child returns null.
    return child(row * grid::kColumns + column);
  }
  QAccessibleInterface* focusChild() const override {
    QWidget* focused = widget()->focusWidget();
    // With no deals the content widget itself may have the focus; it is not its own child, so
    // there is no item to give.
    if (!focused || focused->parentWidget() != widget()) return nullptr;
    return QAccessible::queryAccessibleInterface(focused);
  }

 private:
  size_t Count() const {
    const TDealGrid* grid = GridOf(widget());
    return grid ? grid->DealCount() : 0;
  }
  // Deal index to registered id, filled by child(), which the toolkit declares const; hence
  // mutable.
  mutable std::map<int, QAccessible::Id> waiting_;
};

// The main window: a frame named by its title, its controls, then its notice.
class TMainWindowAccessible : public QAccessibleWidget {
 public:
  explicit TMainWindowAccessible(QWidget* window) : QAccessibleWidget(window, QAccessible::Window) {}

  int childCount() const override { return QAccessibleWidget::childCount() + 1; }
  QAccessibleInterface* child(int index) const override {
    const int controls = QAccessibleWidget::childCount();
    // The notice follows the controls: with 2 controls, indexes 0 and 1 go to the base class and 2
    // is the notice. childCount and indexOfChild must keep to the same order.
    if (index == controls) return notice::NoticeOf(widget());
    return QAccessibleWidget::child(index);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (child && child == notice::NoticeOf(widget())) return QAccessibleWidget::childCount();
    return QAccessibleWidget::indexOfChild(child);
  }
};

}  // namespace

QString DealName(const TDealTile& deal) { return rtl::FromGbk(deal.Short_Title()); }

QString DealDescription(const TDealTile& deal, int index, size_t count) {
  // The parts are read in this order. Discount and sold-out appear only when they apply, and the
  // place turns from 0-based to 1-based: index 0 of 3 ends in "第 1 件，共 3 件".
  QStringList parts;
  parts << QStringLiteral(u"现价 ￥") + Number(tile::PriceText(deal.Price()));
  parts << QStringLiteral(u"原价 ￥") + Number(tile::PriceText(deal.SPrice()));
  if (deal.DiscountShown())
    parts << Number(tile::DiscountText(deal.Discount())) + QStringLiteral(u" 折");
  parts << QStringLiteral(u"已售 ") + Number(tile::SoldText(deal.Sales_Num())) +
               QStringLiteral(u" 件");
  if (deal.StockLook() == TDealTile::TStockLook::SoldOut) parts << QStringLiteral(u"已卖光");
  // Deals of the same title told apart, as list items are.
  parts << QStringLiteral(u"第 %1 件，共 %2 件")
               .arg(QString::number(index + 1), QString::number(static_cast<qulonglong>(count)));
  return parts.join(QStringLiteral(u"，"));
}

void ViewChanged(QWidget* content, std::pair<int, int> before, std::pair<int, int> now) {
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(content);
  if (!list) return;
  // Ranges are half open: second is the first index no longer in view.
  const auto within = [](int i, std::pair<int, int> range) {
    return i >= range.first && i < range.second;
  };
  const auto tell = [&](int index, QAccessible::Event type) {
    // Makes the item if the deal is waiting and was not asked for before; null for an index the
    // grid no longer has, which is then passed over.
    if (QAccessibleInterface* item = list->child(index)) {
      QAccessibleEvent event(item, type);
      QAccessible::updateAccessibility(&event);
    }
  };
  // Deals in both ranges are not told of: from 0..8 to 4..12, items 0 to 3 are hidden and 8 to 11
  // shown.
  for (int i = before.first; i < before.second; ++i)
    if (!within(i, now)) tell(i, QAccessible::ObjectHide);
  for (int i = now.first; i < now.second; ++i)
    if (!within(i, before)) tell(i, QAccessible::ObjectShow);
}

void SelectionChanged(QWidget* tile) {
  QAccessibleInterface* item = QAccessible::queryAccessibleInterface(tile);
  if (!item) return;
  // The kind of event is read from the item's own state, so call this once the focus has moved;
  // event and state then agree.
  QAccessibleEvent event(item, item->state().selected ? QAccessible::SelectionAdd
                                                      : QAccessible::SelectionRemove);
  QAccessible::updateAccessibility(&event);
}

void DealChanged(QWidget* tile) {
  // Tests for a reader itself, where the two functions above leave that to their callers.
  if (!QAccessible::isActive()) return;
  QAccessibleEvent event(tile, QAccessible::DescriptionChanged);
  QAccessible::updateAccessibility(&event);
}

namespace {
// A dynamic property shared by MarkAsDealList and Factory: the content widget is known by this
// mark, not by its class.
const char* const kDealList = "zelnarDealList";
}  // namespace

void MarkAsDealList(QWidget* content) { content->setProperty(kDealList, true); }

// The casts give null for a null object, which falls through to the end. A null result leaves the
// object to the toolkit's other factories.
QAccessibleInterface* Factory(const QString&, QObject* object) {
  if (auto* window = qobject_cast<TfrmZelnarMain*>(object)) return new TMainWindowAccessible(window);
  if (auto* tile = qobject_cast<TItemPanel*>(object)) return new TTileAccessible(tile);
  if (object && object->isWidgetType() && object->property(kDealList).toBool())
    return new TDealListAccessible(static_cast<QWidget*>(object));
  return nullptr;
}

}  // namespace gridaccess
