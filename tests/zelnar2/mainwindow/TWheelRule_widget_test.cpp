// The program-wide wheel rule: one 8-pixel line per wheel event, in every window.
#include <QtTest/qtestspontaneevent.h>

#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtTest>

#include "zelnar2/feed/GridGeometry.h"
#include "zelnar2/mainwindow/ui/TWheelRule.h"

namespace {

// A wheel event as the window system hands it to a window: the window passes it on to the
// widget under the pointer.
void Wheel(QWidget* window, QPoint at, QPoint angle) {
  QWindow* handle = window->windowHandle();
  QWheelEvent event(at, window->mapToGlobal(at), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  // Spontaneous, as from the window system, so it travels up from the widget under the pointer.
  // (sendEvent would mark it synthesized again; notify keeps the mark, as QtTest does.)
  QSpontaneKeyEvent::setSpontaneous(&event);
  qApp->notify(handle, &event);
}

}  // namespace

class TWheelRuleTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void oneLinePerEvent_data();
  void oneLinePerEvent();
  void wheelOverAnotherWindowScrollsTheGrid();
  void eventStillReachesItsWidget();

 private:
  QScrollArea* grid_ = nullptr;
  TWheelRule* rule_ = nullptr;
};

void TWheelRuleTest::init() {
  grid_ = new QScrollArea;
  grid_->resize(grid::kClientWidth, grid::kBoxHeight);
  auto* content = new QWidget;
  content->setMinimumSize(grid::kColumns * grid::kPitch, 5000);
  grid_->setWidget(content);
  rule_ = new TWheelRule(grid_, grid_);
  grid_->show();
  QVERIFY(QTest::qWaitForWindowExposed(grid_));
  grid_->verticalScrollBar()->setValue(400);
}

void TWheelRuleTest::cleanup() { delete grid_; }

void TWheelRuleTest::oneLinePerEvent_data() {
  QTest::addColumn<QPoint>("at");
  QTest::addColumn<QPoint>("angle");
  QTest::addColumn<int>("value");
  QTest::newRow("one notch away: up") << QPoint(300, 200) << QPoint(0, 120) << 392;
  QTest::newRow("one notch towards: down") << QPoint(300, 200) << QPoint(0, -120) << 408;
  QTest::newRow("zero distance: down") << QPoint(300, 200) << QPoint(0, 0) << 408;
  QTest::newRow("five notches at once: one line") << QPoint(300, 200) << QPoint(0, 600) << 392;
  QTest::newRow("fine-grained touchpad step") << QPoint(300, 200) << QPoint(0, -3) << 408;
  QTest::newRow("over the scroll bar") << QPoint(810, 200) << QPoint(0, -120) << 408;
  QTest::newRow("sideways tilt: no turn") << QPoint(300, 200) << QPoint(120, 0) << 400;
}

void TWheelRuleTest::oneLinePerEvent() {
  QFETCH(QPoint, at);
  QFETCH(QPoint, angle);
  Wheel(grid_, at, angle);
  QTEST(grid_->verticalScrollBar()->value(), "value");
}

void TWheelRuleTest::wheelOverAnotherWindowScrollsTheGrid() {
  QWidget popup;
  popup.resize(200, 100);
  popup.show();
  QVERIFY(QTest::qWaitForWindowExposed(&popup));
  Wheel(&popup, QPoint(50, 50), QPoint(0, -120));
  Wheel(&popup, QPoint(50, 50), QPoint(0, -120));
  QCOMPARE(grid_->verticalScrollBar()->value(), 416);
  grid_->verticalScrollBar()->setValue(0);
  Wheel(&popup, QPoint(50, 50), QPoint(0, 120));
  QCOMPARE(grid_->verticalScrollBar()->value(), 0);  // already at the top
}

void TWheelRuleTest::eventStillReachesItsWidget() {
  class WheelCounter : public QWidget {
   public:
    int wheels = 0;
    void wheelEvent(QWheelEvent* e) override {
      ++wheels;
      e->accept();
    }
  };
  WheelCounter other;
  other.resize(100, 100);
  other.show();
  QVERIFY(QTest::qWaitForWindowExposed(&other));
  Wheel(&other, QPoint(50, 50), QPoint(0, 120));
  QCOMPARE(other.wheels, 1);
  QCOMPARE(grid_->verticalScrollBar()->value(), 392);
}

QTEST_MAIN(TWheelRuleTest)
#include "TWheelRule_widget_test.moc"
