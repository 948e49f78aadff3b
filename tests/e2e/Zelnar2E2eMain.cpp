// The test copy of the deal browser: the program itself, with a loopback vendor address linked in
// (see the CMakeLists) and start-up's report, then each popup's state at its first paint, appended
// to the file that ZELNAR_TEST_REPORT names. With ZELNAR_TEST_OPEN_POPUP set it opens the first
// tile's popup itself once its main window has shown, as a click would (where a test cannot
// click). With ZELNAR_TEST_REPORT_STATUS set it reports the status bar's text once its main window
// has shown, and each change of it and of the first deal after. ZELNAR_TEST_RETRY_MS shortens
// the retries after an offline start.
#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "zelnar2/feed/GridGeometry.h"
#include "zelnar2/mainwindow/ui/TItemPanel.h"
#include "zelnar2/mainwindow/ui/TfrmZelnarMain.h"
#include "zelnar2/popup/ui/TfrmItem.h"
#include "zelnar2/startup/ui/Zelnar2Main.h"

namespace {

// Looks for the shown main window every so often, then clicks its first tile's picture once.
void OpenFirstPopupWhenShown() {
  QTimer::singleShot(200, [] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* main = qobject_cast<TfrmZelnarMain*>(w);
      if (!main || !main->isVisible()) continue;
      TItemPanel* first = nullptr;
      for (TItemPanel* tile : main->findChildren<TItemPanel*>())
        if (!first || tile->y() < first->y() || (tile->y() == first->y() && tile->x() < first->x()))
          first = tile;
      if (first) main->ItemPanelClick(first);
      return;
    }
    OpenFirstPopupWhenShown();
  });
}

// Reports the shown main window's status bar text and its first deal's short title, and each
// change of either after (a refresh's).
void ReportStatusWhenShown(const std::function<void(const QString&)>& write) {
  QTimer::singleShot(200, [write] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* main = qobject_cast<TfrmZelnarMain*>(w);
      if (!main || !main->isVisible()) continue;
      auto* watch = new QTimer(main);
      auto last = std::make_shared<QString>();
      auto report = [write, main, last] {
        QString first;
        for (TItemPanel* tile : main->findChildren<TItemPanel*>())
          if (tile->isVisible() &&
              tile->pos() == QPoint(grid::PlaceOf(0).left, grid::PlaceOf(0).top))
            first = QString::fromStdString(tile->Num_iid());
        const QString now =
            QStringLiteral("status: ") + main->StatusText() + QStringLiteral("\nfirst: ") + first;
        if (now == *last) return;
        *last = now;
        write(now);
      };
      report();
      QObject::connect(watch, &QTimer::timeout, main, report);
      watch->start(250);
      return;
    }
    ReportStatusWhenShown(write);
  });
}

}  // namespace

int main(int argc, char** argv) {
  const QByteArray reportPath = qgetenv("ZELNAR_TEST_REPORT");
  const auto write = [reportPath](const QString& line) {
    if (reportPath.isEmpty()) return;
    QFile file(QFile::decodeName(reportPath));
    if (file.open(QIODevice::Append)) file.write(line.toUtf8() + '\n');
  };
  const bool openPopup = !qEnvironmentVariableIsEmpty("ZELNAR_TEST_OPEN_POPUP");
  const bool reportStatus = !qEnvironmentVariableIsEmpty("ZELNAR_TEST_REPORT_STATUS");
  // With ZELNAR_TEST_RETRY_MS="a,b,...", the retries after an offline start come after a, b, ...
  // milliseconds, the last repeating.
  std::vector<int> retry;
  for (const QByteArray& step : qgetenv("ZELNAR_TEST_RETRY_MS").split(','))
    if (!step.isEmpty()) retry.push_back(step.toInt());
  TfrmZelnarMain::SetRetryStepsForTesting(retry);
  // Once the splash shows, the application exists and its timers run with its event loop.
  startup::SetStartupObserver([write, openPopup, reportStatus](const QString& line) {
    write(line);
    if (openPopup) OpenFirstPopupWhenShown();
    if (reportStatus) ReportStatusWhenShown(write);
  });
  popup::SetFirstPaintObserver([write](QWidget* w) {
    const auto* p = qobject_cast<TfrmItem*>(w);
    if (!p) return;
    write(QStringLiteral("popup: num_iid=%1 sales=%2 look=%3")
              .arg(QString::fromStdString(p->num_iid()))
              .arg(p->Sales_Num())
              .arg(p->FBuyButton->isHidden() ? QStringLiteral("soldout")
                                             : QStringLiteral("instock")));
  });
  return startup::Zelnar2Main(argc, argv);
}
