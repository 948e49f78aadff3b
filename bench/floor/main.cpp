// The floor under the deal browser's start: the least a Qt Widgets program does to show what the
// deal browser shows first. A borderless splash with a picture, painted once the window system
// has shown it, then a window of the main window's size with Chinese text in the tiles' face. Its
// first frame is reported as the deal browser reports its own (ZELNAR_BENCH_MARK; see
// zelnar2/benchhooks/ui/BenchMark.h), so bench/startup_bench.sh runs both in the same rounds and
// prints the deal browser's starts as ratios to this one.
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <cstdio>

#include "zelnar2/feed/GridGeometry.h"
#include "zelnar2/benchhooks/ui/BenchProcess.h"

namespace {

// Reports the window's first frame once it has been painted, then ends the program.
class FirstFrame : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && !reported_) {
      reported_ = true;
      QTimer::singleShot(0, [] {
        const long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
        std::fprintf(stderr, "zelnar-bench: shown %lld rss_kb %lld\n", ns,
                     benchprocess::ResidentKb());
        benchprocess::SaveMemoryMap();
        QCoreApplication::quit();
      });
    }
    return false;
  }

 private:
  bool reported_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);

  // The splash: a picture, painted once the window system shows it.
  QPixmap picture(380, 150);
  picture.fill(QColor(0xd0, 0x30, 0x20));
  QLabel splash(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint);
  splash.setPixmap(picture);
  splash.show();
  while (splash.windowHandle() && !splash.windowHandle()->isExposed())
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  splash.repaint();

  // The window, the main window's size, Chinese text in the face the tiles ask for.
  QWidget window;
  window.setFixedSize(grid::kClientWidth, grid::kClientHeight);
  window.setWindowTitle(QString::fromUtf8("Zelnar\u2161"));
  QFont song(QStringLiteral(u"宋体"));
  if (QFont::substitutes(song.family()).isEmpty())
    QFont::insertSubstitutions(
        song.family(), {QStringLiteral("Noto Serif CJK SC"), QStringLiteral("WenQuanYi Zen Hei")});
  song.setPixelSize(20);
  QLabel text(QStringLiteral(u"纯棉短袖T恤 陶瓷马克杯 防摔手机壳 ￥46.90 人已购买"), &window);
  text.setFont(song);
  text.move(10, 10);
  FirstFrame first;
  window.installEventFilter(&first);
  splash.close();
  window.show();
  return app.exec();
}
