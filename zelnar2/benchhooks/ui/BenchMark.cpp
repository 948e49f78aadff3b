#include "zelnar2/benchhooks/ui/BenchMark.h"

#include <QCoreApplication>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

#include "zelnar2/benchhooks/ui/BenchProcess.h"

namespace benchhooks {

namespace {

// Notes when the window's pending paint has been asked for; the paint is done once the event
// that asked for it has been handled.
class PaintWatch : public QObject {
 public:
  bool asked = false;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::UpdateRequest) asked = true;
    return false;
  }
};

long long ThreadCpuUs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

struct Spread {
  long long slowest, p99, median;
};

Spread SpreadOf(std::vector<long long> values) {
  if (values.empty()) values.push_back(0);
  std::sort(values.begin(), values.end());
  return {values.back(), values[values.size() * 99 / 100], values[values.size() / 2]};
}

// One notch of the wheel over the grid, as the window system delivers it towards the user (to the
// window, which hands it on), until the frame it asked for is painted: its wall time in µs.
long long TimeOneNotch(QWidget* window, QWindow* handle, QPoint at, PaintWatch& watch) {
  using Clock = std::chrono::steady_clock;
  watch.asked = false;
  const auto t0 = Clock::now();
  QWheelEvent notch(at, window->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(handle, &notch);
  for (int i = 0; i < 1000 && !watch.asked; ++i) QCoreApplication::processEvents();
  QCoreApplication::processEvents();  // the paint that was asked for
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count();
}

void TurnTheWheelToTheEnd(QWidget* window, QScrollArea* grid) {
  QWindow* handle = window->windowHandle();
  QScrollBar* bar = grid->verticalScrollBar();
  PaintWatch watch;
  window->installEventFilter(&watch);
  const QPoint at = grid->geometry().center();
  // Wall time is what the user waits; the thread's own processor time leaves out the waits for
  // other programs on a busy machine.
  std::vector<long long> wall, cpu;
  while (handle && bar->value() < bar->maximum()) {
    const int before = bar->value();
    const long long c0 = ThreadCpuUs();
    wall.push_back(TimeOneNotch(window, handle, at, watch));
    cpu.push_back(ThreadCpuUs() - c0);
    if (bar->value() == before) break;
  }
  window->removeEventFilter(&watch);
  const Spread w = SpreadOf(wall), c = SpreadOf(cpu);
  std::fprintf(stderr,
               "zelnar-bench: wheel steps %zu slowest_us %lld p99_us %lld median_us %lld "
               "cpu_slowest_us %lld cpu_p99_us %lld cpu_median_us %lld\n",
               wall.size(), w.slowest, w.p99, w.median, c.slowest, c.p99, c.median);
  std::fflush(stderr);
}
bool Ask(QWidget* window, const char* what) {
  bool answer = false;
  QMetaObject::invokeMethod(window, what, Qt::DirectConnection, Q_RETURN_ARG(bool, answer));
  return answer;
}

// Ten refreshes of the same feed, one after another. While the first runs, from F5 until the
// new grid shows, the wheel turns notch by notch (back to the top at the end), each notch timed
// from the wheel event to its painted frame; resident memory after the first and the tenth, once
// each has settled.
void RefreshTenTimes(QWidget* window, QScrollArea* grid) {
  using Clock = std::chrono::steady_clock;
  QWindow* handle = window->windowHandle();
  QScrollBar* bar = grid->verticalScrollBar();
  PaintWatch watch;
  window->installEventFilter(&watch);
  const QPoint at = grid->geometry().center();
  std::vector<long long> wall;
  long long afterFirst = 0;
  for (int round = 1; round <= 10; ++round) {
    QMetaObject::invokeMethod(window, "Refresh", Qt::DirectConnection);
    while (Ask(window, "Refreshing")) {
      if (round > 1 || !handle) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        continue;
      }
      if (bar->value() >= bar->maximum()) bar->setValue(0);
      wall.push_back(TimeOneNotch(window, handle, at, watch));
    }
    while (!Ask(window, "RefreshSettled"))
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    // The feed thread hands its freed memory back once the parse is over.
    const auto settle = Clock::now() + std::chrono::milliseconds(300);
    while (Clock::now() < settle) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (round == 1) afterFirst = benchprocess::ResidentKb();
  }
  window->removeEventFilter(&watch);
  const Spread w = SpreadOf(wall);
  std::fprintf(stderr,
               "zelnar-bench: refresh notches %zu slowest_us %lld p99_us %lld median_us %lld "
               "rss_after_1_kb %lld rss_after_10_kb %lld\n",
               wall.size(), w.slowest, w.p99, w.median, afterFirst, benchprocess::ResidentKb());
  std::fflush(stderr);
}

}  // namespace

void BenchMarkFirstShown(QWidget* window, QScrollArea* grid) {
  if (!qEnvironmentVariableIsSet("ZELNAR_BENCH_MARK")) return;
  const long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  std::fprintf(stderr, "zelnar-bench: shown %lld rss_kb %lld\n", ns, benchprocess::ResidentKb());
  std::fflush(stderr);
  benchprocess::SaveMemoryMap();
  const QByteArray mode = qgetenv("ZELNAR_BENCH_MARK");
  if (mode == "wheel") {
    QTimer::singleShot(0, window, [window, grid] {
      TurnTheWheelToTheEnd(window, grid);
      QCoreApplication::quit();
    });
  } else if (mode == "refresh") {
    QTimer::singleShot(0, window, [window, grid] {
      RefreshTenTimes(window, grid);
      QCoreApplication::quit();
    });
  } else if (mode == "quit") {
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
  }
}

}  // namespace benchhooks
