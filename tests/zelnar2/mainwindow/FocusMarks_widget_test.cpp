// The keyboard's mark, measured in the pixels of the window as drawn at scale 1 and 2: around a
// focused tile and around each of the popup's buttons, the mark is drawn in its two tones, and
// every colour next to it (outside it and inside it, the control's own edge) stands at 3:1 or
// more against one of them.
#include <QApplication>
#include <QScrollArea>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <map>

#include "zelnar2/feed/GridGeometry.h"
#include "zelnar2/mainwindow/ui/TDealGrid.h"
#include "zelnar2/mainwindow/ui/TItemPanel.h"
#include "zelnar2/popup/ui/TfrmItem.h"
#include "zelnar2/widgets/ui/FocusRing.h"

namespace {

// WCAG's relative luminance and contrast ratio.
double Luminance(QColor c) {
  const auto channel = [](int v) {
    const double s = v / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

double Contrast(QColor a, QColor b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The window as drawn at scale.
QImage Shot(QWidget* window, int scale) {
  QImage shot(window->size() * scale, QImage::Format_RGB32);
  shot.setDevicePixelRatio(scale);
  shot.fill(Qt::magenta);
  window->render(&shot);
  return shot;
}

// Measures the mark (in window coordinates) in the shot: its band must be its two tones; the
// colours just outside and just inside it are its neighbours. Returns the lowest contrast of any
// neighbour against the better of the two tones, and the number of neighbours seen.
struct Measured {
  double lowest = 100;
  size_t neighbours = 0;
  int offTone = 0;
};

Measured Measure(const QImage& shot, QRect mark, int scale) {
  Measured m;
  const QRect px(mark.topLeft() * scale, mark.size() * scale);
  const int band = focus::kRingWidth * scale;
  const QRect inner = px.adjusted(band, band, -band, -band);
  std::map<QRgb, int> neighbours;
  for (int y = px.top() - 1; y <= px.bottom() + 1; ++y) {
    for (int x = px.left() - 1; x <= px.right() + 1; ++x) {
      if (!shot.rect().contains(x, y)) continue;
      const QPoint p(x, y);
      const QColor c = shot.pixelColor(p);
      const bool outside = !px.contains(p);
      const bool justInside = inner.contains(p) && !inner.adjusted(1, 1, -1, -1).contains(p);
      if (outside || justInside) {
        ++neighbours[c.rgb()];
      } else if (!inner.contains(p)) {
        if (c != focus::kDarkTone && c != focus::kLightTone) ++m.offTone;
      }
    }
  }
  for (const auto& [rgb, count] : neighbours) {
    const QColor n = QColor::fromRgb(rgb);
    m.lowest = std::min(m.lowest, std::max(Contrast(n, focus::kDarkTone),
                                           Contrast(n, focus::kLightTone)));
  }
  m.neighbours = neighbours.size();
  return m;
}

// The scales the window is drawn at.
void Scales() {
  QTest::addColumn<int>("scale");
  QTest::newRow("scale 1") << 1;
  QTest::newRow("scale 2") << 2;
}

QRect MarkIn(QWidget* window) {
  auto* mark = window->findChild<QWidget*>(QStringLiteral("FocusMark"));
  if (!mark || !mark->isVisible()) return {};
  return QRect(mark->mapTo(window, QPoint(0, 0)), mark->size());
}

}  // namespace

class FocusMarksTest : public QObject {
  Q_OBJECT

 private slots:
  void theTonesStandFarApart();
  void aFocusedTilesMarkStandsOutAgainstItsNeighbours_data();
  void aFocusedTilesMarkStandsOutAgainstItsNeighbours();
  void eachPopupButtonsMarkStandsOutAgainstItsNeighbours_data();
  void eachPopupButtonsMarkStandsOutAgainstItsNeighbours();
};

void FocusMarksTest::theTonesStandFarApart() {
  QVERIFY(Contrast(focus::kDarkTone, focus::kLightTone) >= 20.9);
  // Whatever a theme paints next to the mark, one tone stands at 3:1 against it: a grey scale and
  // the pure hues (the colours of least luminance spread).
  for (int v = 0; v < 256; ++v) {
    for (const QColor c : {QColor(v, v, v), QColor(v, 0, 0), QColor(0, v, 0), QColor(0, 0, v),
                           QColor(v, v, 0), QColor(0, v, v), QColor(v, 0, v)}) {
      QVERIFY2(std::max(Contrast(c, focus::kDarkTone), Contrast(c, focus::kLightTone)) >= 3.0,
               qPrintable(c.name()));
    }
  }
}

void FocusMarksTest::aFocusedTilesMarkStandsOutAgainstItsNeighbours_data() { Scales(); }

void FocusMarksTest::aFocusedTilesMarkStandsOutAgainstItsNeighbours() {
  QFETCH(int, scale);
  QWidget window;
  window.resize(grid::kClientWidth, grid::kClientHeight);
  auto* box = new QScrollArea(&window);
  box->setGeometry(0, 0, grid::kClientWidth, grid::kBoxHeight);
  auto* content = new QWidget;
  QPalette white = content->palette();
  white.setColor(QPalette::Window, Qt::white);
  content->setPalette(white);
  content->setAutoFillBackground(true);
  box->setWidget(content);
  TDealGrid grid(&window, box, nullptr);
  for (int i = 0; i < 9; ++i)
    grid.ShowTile(grid.CreateTile(grid::PlaceOf(i).left, grid::PlaceOf(i).top));
  window.show();
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  // A tile in the middle: neighbours on every side, tiles among them.
  QVERIFY(grid.FocusDeal(4));
  const QRect mark = MarkIn(&window);
  QVERIFY(!mark.isEmpty());
  const Measured m = Measure(Shot(&window, scale), mark, scale);
  qInfo("tile at scale %d: %zu colours next to the mark, the lowest at %.2f:1", scale,
        m.neighbours, m.lowest);
  QCOMPARE(m.offTone, 0);
  QVERIFY(m.neighbours >= 2);
  QVERIFY2(m.lowest >= 3.0, qPrintable(QString::number(m.lowest)));
}

void FocusMarksTest::eachPopupButtonsMarkStandsOutAgainstItsNeighbours_data() { Scales(); }

void FocusMarksTest::eachPopupButtonsMarkStandsOutAgainstItsNeighbours() {
  QFETCH(int, scale);
  TfrmItem popup(nullptr, /*byKey=*/true);
  popup.SetStopTime(1);
  popup.SetCurTime(0.5);
  popup.SetPrice(46);
  popup.SetSPrice(112);
  popup.SetSales_Num(10);
  popup.SetStock(1000);
  popup.SetTitle("deal");
  popup.SetNick("shop");
  popup.show();
  popup.TakeKeyboard();
  QVERIFY(QTest::qWaitForWindowActive(&popup));
  const QList<QWidget*> buttons = popup.ShownButtons();
  QCOMPARE(buttons.size(), 4);
  for (QWidget* button : buttons) {
    button->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), button);
    const QRect mark = MarkIn(&popup);
    QCOMPARE(mark, button->geometry().adjusted(-focus::kRingWidth, -focus::kRingWidth,
                                                focus::kRingWidth, focus::kRingWidth));
    const Measured m = Measure(Shot(&popup, scale), mark, scale);
    qInfo("%s at scale %d: %zu colours next to the mark, the lowest at %.2f:1",
          qPrintable(button->accessibleName()), scale, m.neighbours, m.lowest);
    QCOMPARE(m.offTone, 0);
    QVERIFY2(m.lowest >= 3.0, qPrintable(button->accessibleName()));
  }
}

QTEST_MAIN(FocusMarksTest)
#include "FocusMarks_widget_test.moc"
