// The grid's bounds: every tile it makes can be scrolled to, even at the tallest grid the widgets
// can hold; and a tile whose click is being handled stays, however far the handler scrolls.
#include <QAccessible>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>
#include <stdexcept>

#include "platform/os/ui/MessageBox.h"
#include "zelnar2/feed/GridGeometry.h"
#include "zelnar2/widgets/TileTexts.h"
#include "zelnar2/mainwindow/ui/GridAccessible.h"
#include "zelnar2/mainwindow/ui/TDealGrid.h"
#include "zelnar2/mainwindow/ui/TItemPanel.h"

namespace {
// As the main window holds the grid: a scroll box over a content widget, tiles owned by the window.
struct GridWindow {
  GridWindow() : box(new QScrollArea(&window)) {
    window.resize(grid::kClientWidth, grid::kClientHeight);
    box->setGeometry(0, 0, grid::kClientWidth, grid::kBoxHeight);
    auto* content = new QWidget;
    gridaccess::MarkAsDealList(content);
    box->setWidget(content);
  }
  QWidget window;
  QScrollArea* box;
};
}  // namespace

class TDealGridTest : public QObject {
  Q_OBJECT

 private slots:
  void lowestTileCanBeScrolledTo();
  void aClickedTileStaysWhileItsHandlerScrollsAway();
  void anErrorBoxOfAClickHoldsItsTileToo();
  void aScreenReaderFindsAListOfEveryDeal();
};

void TDealGridTest::lowestTileCanBeScrolledTo() {
  GridWindow w;
  QWidget& window = w.window;
  QScrollArea* box = w.box;
  TDealGrid grid(&window, box, nullptr);

  // The last row that fits: its bottom edge is the tallest widget Qt allows.
  const int lastTop = grid::kMaxHeight - TItemPanel::kSize;
  grid.ShowTile(grid.CreateTile(5, lastTop));
  // One pixel lower the grid could not reach it: refused before anything is made.
  QVERIFY_THROWS_EXCEPTION(std::runtime_error, grid.CreateTile(5, lastTop + 1));
  QCOMPARE(grid.DealCount(), size_t{1});

  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QCOMPARE(box->widget()->height(), grid::kMaxHeight);
  QScrollBar* bar = box->verticalScrollBar();
  bar->setValue(bar->maximum());
  auto* tile = window.findChild<TItemPanel*>();  // built once it came near
  const QRect visible(-box->widget()->pos(), box->viewport()->size());
  QVERIFY(tile);
  QVERIFY(visible.contains(tile->geometry()));
}

void TDealGridTest::aClickedTileStaysWhileItsHandlerScrollsAway() {
  GridWindow w;
  QWidget& window = w.window;
  QScrollArea* box = w.box;
  QScrollBar* bar = box->verticalScrollBar();
  QPointer<TItemPanel> clicked;
  bool stayed = false;
  // As the window's handler does while it waits for the server: events handed over, and the
  // user meanwhile scrolling far from the tile.
  TDealGrid grid(&window, box, [&](QObject* sender) {
    clicked = qobject_cast<TItemPanel*>(sender);
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    stayed = !clicked.isNull();
  });
  for (int i = 0; i < 120; ++i)
    grid.ShowTile(grid.CreateTile(grid::PlaceOf(i).left, grid::PlaceOf(i).top));
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  TItemPanel* first = nullptr;
  for (TItemPanel* tile : box->widget()->findChildren<TItemPanel*>())
    if (tile->pos() == QPoint(5, 5)) first = tile;
  QVERIFY(first);

  QTest::mouseClick(first->PictureImage(), Qt::LeftButton, {}, QPoint(120, 100));
  QVERIFY(clicked);
  QVERIFY(stayed);
  // Once the handler has returned, the next scroll step takes it back to its values.
  bar->setValue(bar->maximum() - 8);
  QVERIFY(clicked.isNull());
  QCOMPARE(grid.DealCount(), size_t{120});
}

// A click whose handler fails ends in an error box with an event loop of its own, in which the
// wheel scrolls the grid: the clicked tile, whose mouse handler is below the box on the stack,
// stays until the box is gone.
void TDealGridTest::anErrorBoxOfAClickHoldsItsTileToo() {
  GridWindow w;
  QScrollBar* bar = w.box->verticalScrollBar();
  QPointer<TItemPanel> clicked;
  bool stayedWhileShown = false;
  int boxes = 0;
  os::SetMessageHookForTesting([&](QWidget*, const QString&, const QString&, os::MessageIcon) {
    ++boxes;
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    stayedWhileShown = !clicked.isNull();
  });
  TDealGrid grid(&w.window, w.box, [&](QObject* sender) {
    clicked = qobject_cast<TItemPanel*>(sender);
    throw std::runtime_error("the picture is not a JPEG");
  });
  for (int i = 0; i < 120; ++i)
    grid.ShowTile(grid.CreateTile(grid::PlaceOf(i).left, grid::PlaceOf(i).top));
  w.window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w.window));
  QTest::mouseClick(grid.TileAt(0)->PictureImage(), Qt::LeftButton, {}, QPoint(120, 100));
  os::SetMessageHookForTesting({});
  QCOMPARE(boxes, 1);
  QVERIFY(stayedWhileShown);
  bar->setValue(bar->maximum() - 8);
  QVERIFY(clicked.isNull());
}

// Every deal is an item of one list, whether its tile is built or not: named by its short title,
// described by what its tile shows, pressed to open it.
void TDealGridTest::aScreenReaderFindsAListOfEveryDeal() {
  GridWindow w;
  QAccessible::installFactory(&gridaccess::Factory);
  std::vector<QObject*> opened;
  TDealGrid grid(
      &w.window, w.box, [&](QObject* s) { opened.push_back(s); },
      [&](QObject* s) { opened.push_back(s); });
  for (int i = 0; i < 300; ++i) {
    feed::IDealTile& deal = grid.CreateTile(grid::PlaceOf(i).left, grid::PlaceOf(i).top);
    deal.SetShort_Title(rtl::ToGbk(QStringLiteral(u"好物 %1").arg(i)));
    deal.SetPrice(29.9);
    deal.SetSPrice(59.8);
    deal.SetSales_Num(i);
    deal.SetStock(i % 2 ? 1000 : i);
    grid.ShowTile(deal);
  }
  w.window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w.window));

  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(w.box->widget());
  QVERIFY(list);
  QCOMPARE(list->role(), QAccessible::List);
  QCOMPARE(list->childCount(), 300);
  QVERIFY(list->text(QAccessible::Description).contains(QStringLiteral("300")));
  for (int i : {0, 1, 299}) {
    QAccessibleInterface* item = list->child(i);
    QVERIFY(item);
    QCOMPARE(item->role(), QAccessible::ListItem);
    QCOMPARE(item->text(QAccessible::Name), QStringLiteral(u"好物 %1").arg(i));
    QCOMPARE(list->indexOfChild(item), i);
    QCOMPARE(item->parent()->object(), static_cast<QObject*>(w.box->widget()));
    // Built near the view, or its values far from it: read the same.
    QCOMPARE(item->object() != nullptr, i < 10);
    const QString description = item->text(QAccessible::Description);
    QVERIFY2(description.contains(QString::fromLatin1(tile::PriceText(29.9))),
             qPrintable(description));
    QVERIFY2(description.contains(QString::fromLatin1(tile::PriceText(59.8))),
             qPrintable(description));
    QCOMPARE(description.contains(QStringLiteral(u"已卖光")), i % 2 == 0);
    QCOMPARE(item->childCount(), 0);  // the tile's controls are not read one by one
    QVERIFY(
        item->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
  }
  QCOMPARE(gridaccess::DealDescription(*grid.DealAt(299), 299, 300),
           list->child(299)->text(QAccessible::Description));
  // Its place among the deals, as list items are read.
  QVERIFY(list->child(299)->text(QAccessible::Description).endsWith(QStringLiteral(u"第 300 件，共 300 件")));

  // Pressed through the reader, a far deal is scrolled to, built and opened as by a key, once the
  // reader's call has returned.
  list->child(299)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  QVERIFY(opened.empty());
  QTRY_COMPARE(opened.size(), size_t{1});
  QCOMPARE(opened[0], static_cast<QObject*>(grid.TileAt(299)));
}

QTEST_MAIN(TDealGridTest)
#include "TDealGrid_widget_test.moc"
