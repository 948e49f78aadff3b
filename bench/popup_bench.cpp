// Figures of opening a deal, in one process on a real display (run by bench/popup_bench.sh):
//   1. from the click on a tile to the popup's first paint, the popup picture cached and the
//      sold-count request refused at once (nothing listens at the proxy), against showing an
//      empty top-level window of the popup's size in the same process (target: under 3x);
//   2. the program's CPU time over a period with one popup open against the same period without
//      it (target: the popup with its countdown adds under 1 % of one core).
// Each round runs both contestants one after the other, so outside load falls on both alike.
#include <sys/resource.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QImage>
#include <QMouseEvent>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/os/ProgramFolder.h"
#include "platform/os/ui/ErrorReport.h"
#include "platform/rtl/DateTime.h"
#include "zelnar2/feed/PictureCache.h"
#include "zelnar2/mainwindow/ui/TItemPanel.h"
#include "zelnar2/mainwindow/ui/TfrmZelnarMain.h"
#include "zelnar2/popup/ui/TfrmItem.h"

namespace {

QWidget* g_painted = nullptr;

// The reference: an empty window that notes its first paint.
class EmptyWindow : public QWidget {
 public:
  EmptyWindow() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) { resize(532, 315); }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!g_painted) g_painted = this;
  }
};

double WaitForPaint(QElapsedTimer& clock) {
  while (!g_painted) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return clock.nsecsElapsed() / 1e6;
}

// Runs the event loop for a while, idle in between events as the program is.
void Settle(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double CpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
         (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

void Click(QWidget* w) {
  const QPointF at(w->width() / 2.0, w->height() / 2.0);
  for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton,
                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  const int periodMs = argc > 2 ? std::atoi(argv[2]) : 20000;
  const char* folder = std::getenv("POPUP_BENCH_FOLDER");
  if (!folder) {
    std::fprintf(stderr, "popup_bench: set POPUP_BENCH_FOLDER to an empty folder\n");
    return 2;
  }
  os::ReportingApplication app(argc, argv);
  os::SetProgramFolderForTesting(std::string(folder) + "/");

  // The deal's pictures are in the cache, as after the tile's own start-up download.
  const std::string picture = "http://pictures.bench/p.jpg";
  for (auto [suffix, size] : {std::pair{feed::kTileSuffix, 250}, {feed::kPopupSuffix, 310}}) {
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const std::string path = feed::CachedPicturePath(picture, suffix);
    QDir().mkpath(QFileInfo(QString::fromStdString(path)).path());
    image.save(QString::fromStdString(path), "JPEG");
  }

  TfrmZelnarMain main;  // its feed request is refused: an empty grid
  auto* tile = new TItemPanel(main.ScrollBox1->widget());
  tile->SetPrice(46.9);
  tile->SetSPrice(112);
  tile->SetNum_iid("520001");
  tile->SetSales_Num(10);
  tile->SetStock(100);
  tile->SetFull_Title("\xB2\xE2\xCA\xD4");
  tile->SetNick("nick");
  tile->SetImagefile(picture);
  tile->SetStop_time(main.ClockTime() + 1);
  tile->OnImageButClick = [&main](QObject* s) { main.ItemPanelClick(s); };
  tile->move(5, 5);
  tile->show();
  main.show();
  Settle(1000);

  popup::SetFirstPaintObserver([](QWidget* w) {
    if (!g_painted) g_painted = w;
  });
  std::vector<double> popupMs, emptyMs;
  for (int i = 0; i < rounds; ++i) {
    QElapsedTimer clock;
    g_painted = nullptr;
    clock.start();
    Click(tile->PictureImage());
    popupMs.push_back(WaitForPaint(clock));
    static_cast<TfrmItem*>(g_painted)->Close();
    Settle(150);

    auto* empty = new EmptyWindow;
    g_painted = nullptr;
    clock.start();
    empty->show();
    emptyMs.push_back(WaitForPaint(clock));
    delete empty;
    Settle(150);
  }
  const double p = Median(popupMs), e = Median(emptyMs);
  std::printf(
      "click to popup first paint:  popup %.2f ms   empty window %.2f ms   ratio %.2fx "
      "(target < 3x; medians of %d rounds)\n",
      p, e, p / e, rounds);

  // CPU over the period: the main window alone (its own 100 ms clock runs), then with a popup.
  Settle(500);
  double t0 = CpuMs();
  Settle(periodMs);
  const double without = CpuMs() - t0;
  g_painted = nullptr;
  Click(tile->PictureImage());
  while (!g_painted) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  Settle(500);
  t0 = CpuMs();
  Settle(periodMs);
  const double with = CpuMs() - t0;
  const double addedPercent = (with - without) / periodMs * 100.0;
  std::printf(
      "CPU over %.0f s:  without popup %.1f ms   with popup %.1f ms   added %.2f %% of one "
      "core (target < 1 %%)\n",
      periodMs / 1000.0, without, with, addedPercent);
  std::fflush(stdout);
  return 0;
}
