// The grid's bounds: every tile it makes can be scrolled to, even at the tallest grid the widgets
// can hold; and a tile whose click is being handled stays, however far the handler scrolls.
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>
#include <stdexcept>

#include "zelnar2/feed/GridGeometry.h"
#include "zelnar2/mainwindow/ui/TDealGrid.h"
#include "zelnar2/mainwindow/ui/TItemPanel.h"

namespace {
// As the main window holds the grid: a scroll box over a content widget, tiles owned by the window.
struct GridWindow {
  GridWindow() : box(new QScrollArea(&window)) {
    window.resize(grid::kClientWidth, grid::kClientHeight);
    box->setGeometry(0, 0, grid::kClientWidth, grid::kBoxHeight);
    box->setWidget(new QWidget);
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
};

void TDealGridTest::lowestTileCanBeScrolledTo() {
  GridWindow w;
  QWidget& window = w.window;
  QScrollArea* box = w.box;
  TDealGrid grid(&window, box, nullptr);

  // The last row that fits: its bottom edge is the tallest widget Qt allows.
  const int lastTop = TDealGrid::kMaxHeight - TItemPanel::kSize;
  grid.ShowTile(grid.CreateTile(5, lastTop));
  // One pixel lower the grid could not reach it: refused before anything is made.
  QVERIFY_THROWS_EXCEPTION(std::runtime_error, grid.CreateTile(5, lastTop + 1));
  QCOMPARE(grid.DealCount(), size_t{1});

  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QCOMPARE(box->widget()->height(), TDealGrid::kMaxHeight);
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

QTEST_MAIN(TDealGridTest)
#include "TDealGrid_widget_test.moc"
