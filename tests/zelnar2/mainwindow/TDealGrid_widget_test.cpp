// The grid's bounds: every tile it makes can be scrolled to, even at the tallest grid the widgets
// can hold.
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>
#include <stdexcept>

#include "zelnar2/mainwindow/ui/TDealGrid.h"
#include "zelnar2/mainwindow/ui/TItemPanel.h"

class TDealGridTest : public QObject {
  Q_OBJECT

 private slots:
  void lowestTileCanBeScrolledTo();
};

void TDealGridTest::lowestTileCanBeScrolledTo() {
  // As the main window holds it: a scroll box over a content widget, tiles owned by the window.
  QWidget window;
  window.resize(818, 550);
  auto* box = new QScrollArea(&window);
  box->setGeometry(0, 0, 818, 531);
  box->setWidget(new QWidget);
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

QTEST_MAIN(TDealGridTest)
#include "TDealGrid_widget_test.moc"
