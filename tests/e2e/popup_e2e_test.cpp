// Opening a deal, end to end: the real program under a real display and window manager, a
// scripted vendor server on loopback, clicks and keys sent with xdotool, what the screen shows
// read with ImageMagick. The test copy of the program reports each popup's state as it first
// paints. With ZELNAR_SCREENSHOT_DIR set, the popups are also saved there as pictures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/ProgramFolder.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/LocaleConvert.h"
#include "platform/rtl/Text.h"
#include "tests/support/Desktop.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempDir.h"
#include "zelnar2/feed/GridGeometry.h"
#include "zelnar2/feed/PictureCache.h"

namespace {

using testsupport::Ok;
using testsupport::ReadAll;
using testsupport::ScriptedServer;

using testsupport::kWaitMs;
using testsupport::RunTool;
using testsupport::WaitFor;
using testsupport::Xdotool;

void Pause(int ms) {
  WaitFor([] { return false; }, ms);
}

// The visible windows of the process with exactly that title.
QStringList Windows(qint64 pid, const QString& title) {
  QStringList found;
  const QString all =
      Xdotool({"search", "--all", "--onlyvisible", "--pid", QString::number(pid), "--class", "."});
  for (const QString& id : all.split('\n', Qt::SkipEmptyParts)) {
    if (Xdotool({"getwindowname", id}) == title) found << id;
  }
  return found;
}

QByteArray Jpeg(int size, QColor color) {
  QImage image(size, size, QImage::Format_RGB32);
  image.fill(color.lighter(160));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(color);
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(QRect(size / 4, size / 8, size / 2, size / 2));
  // Shapes only: text would need a GUI application object in this process.
  painter.setBrush(color.darker(130));
  painter.drawRoundedRect(QRect(size / 6, size * 11 / 16, size * 2 / 3, size / 8), 6, 6);
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 90);
  return bytes;
}

struct Deal {
  std::string numIid;
  QString title;
  int sales, stock;
  double stopInDays;  // from now; negative: already over
  QColor color;
};

// The tile at grid index i: its picture's middle, in the main window's client coordinates
// (the scroll box's one-pixel border, the grid's 265-pixel pitch, the picture at 5, 45).
QPoint TilePicture(int i) {
  return QPoint(1 + grid::PlaceOf(i).left + 5 + 125, 1 + grid::PlaceOf(i).top + 45 + 80);
}
// A point of the tile's bottom band, red in stock, grey sold out, that no label covers.
QPoint TileBand(int i) {
  return QPoint(1 + grid::PlaceOf(i).left + 134, 1 + grid::PlaceOf(i).top + 249);
}

class PopupE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
      GTEST_SKIP() << "needs a display: run under scripts/with-display.sh";
    folder_ = root_.path() + "program folder/";
    QFile::copy(ZELNAR2_E2E_PROGRAM, QString::fromStdString(root_.file("program folder/Zelnar2")));
    ::chmod((folder_ + "Zelnar2").c_str(), 0755);
    runtime_ = root_.path() + "runtime";
    ::mkdir(runtime_.c_str(), 0700);
  }
  void TearDown() override {
    if (p_ && p_->state() != QProcess::NotRunning) {
      p_->kill();
      p_->waitForFinished(10000);
    }
    os::SetProgramFolderForTesting("");
  }

  // The vendor answers the version and the feed of these deals; the pictures are in the cache
  // already (the popup's of the deal `badPicture` is a page of text instead of a JPEG).
  void Serve(const std::vector<Deal>& deals, const std::string& badPicture = "") {
    std::string xml = "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<items>\r\n";
    os::SetProgramFolderForTesting(folder_);
    for (const Deal& d : deals) {
      const std::string picture = vendor_.Url("/p/" + d.numIid + ".jpg");
      const rtl::Text title = rtl::ToGbk(d.title);
      xml += "<item><nick>" + rtl::ToGbk(QStringLiteral(u"好物小铺")) + "</nick><short_title>" +
             title + "</short_title><full_title>" +
             rtl::ToGbk(QStringLiteral(u"【限时特惠】") + d.title +
                        QStringLiteral(u" 品质保证 包邮 第%1期团购").arg(d.numIid.c_str())) +
             "</full_title><price>" + rtl::ToGbk(Local("46.90")) + "</price><sprice>" +
             rtl::ToGbk(Local("112.00")) + "</sprice><num_iid>" + d.numIid +
             "</num_iid><itemurl></itemurl><sales_num>" + std::to_string(d.sales) +
             "</sales_num><stock>" + std::to_string(d.stock) + "</stock><imagefile>" + picture +
             "</imagefile><stop_time>" + rtl::DateTimeToStr(rtl::Now() + d.stopInDays) +
             "</stop_time></item>\r\n";
      Cache(picture, feed::kTileSuffix, Jpeg(250, d.color));
      Cache(picture, feed::kPopupSuffix,
            d.numIid == badPicture ? QByteArray("<html>gone</html>") : Jpeg(310, d.color));
    }
    xml += "</items>\r\n";
    vendor_.AddConnection().ReadRequest().Send(Ok("3.0.0.0")).Close();
    vendor_.AddConnection().ReadRequest().Send(Ok(xml)).Close();
  }
  // The reply to the next sold-count request.
  void AnswerNextCount(const std::string& reply) {
    vendor_.AddConnection().ReadRequest().Send(Ok(reply)).Close();
  }

  void Start() {
    p_ = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
      env.remove(QString::fromLatin1(name));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime_));
    env.insert("ZELNAR_TEST_REPORT", QString::fromStdString(report()));
    p_->setProcessEnvironment(env);
    p_->setProcessChannelMode(QProcess::ForwardedChannels);
    p_->start(QString::fromStdString(folder_ + "Zelnar2"), {});
    ASSERT_TRUE(p_->waitForStarted(kWaitMs));
    ASSERT_TRUE(WaitFor([&] {
      const QStringList w = Windows(p_->processId(), QString::fromUtf8("Zelnar\u2161"));
      if (!w.isEmpty()) main_ = w[0];
      return !main_.isEmpty() || p_->state() == QProcess::NotRunning;
    }));
    ASSERT_FALSE(main_.isEmpty()) << "no main window";
    Pause(500);  // the first paint
  }

  void ClickMain(QPoint at, int repeat = 1) {
    Xdotool({"mousemove", "--window", main_, QString::number(at.x()), QString::number(at.y())});
    Pause(200);
    QStringList click{"click"};
    if (repeat > 1)
      click << "--repeat" << QString::number(repeat) << "--delay"
            << "60";
    click << "1";
    Xdotool(click);
  }
  QStringList Popups() { return Windows(p_->processId(), QStringLiteral("frmItem")); }
  QString WaitForPopup() {
    QString id;
    WaitFor([&] {
      const QStringList w = Popups();
      if (!w.isEmpty()) id = w[0];
      return !id.isEmpty();
    });
    return id;
  }
  // The popups reported so far, one line each.
  QStringList PopupLines() {
    QStringList lines;
    for (const QString& l : QString::fromUtf8(ReadAll(report())).split('\n', Qt::SkipEmptyParts))
      if (l.startsWith("popup: ")) lines << l;
    return lines;
  }
  size_t CountRequests(const std::string& numIid) {
    size_t n = 0;
    for (const std::string& r : vendor_.Requests())
      if (r.find("zelnar2_item.php?num_iid=" + numIid + " ") != std::string::npos) ++n;
    return n;
  }
  // The colour at a point of a window's client area.
  QColor Pixel(const QString& window, QPoint at) {
    const QString shot = QString::fromStdString(root_.path() + "shot.png");
    RunTool("import", {"-window", window, shot});
    const QImage image(shot);
    return image.valid(at) ? image.pixelColor(at) : QColor();
  }
  void Screenshot(const QString& window, const char* name) {
    const QByteArray dir = qgetenv("ZELNAR_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    Pause(1500);  // a few countdown ticks
    RunTool("import", {"-window", window, QString::fromLocal8Bit(dir) + "/" + name});
  }
  void ExpectCleanExit() {
    ASSERT_TRUE(WaitFor([&] { return p_->state() == QProcess::NotRunning; }));
    EXPECT_EQ(p_->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p_->exitCode(), 0);
  }

  std::string report() const { return root_.path() + "report.txt"; }

  static QString Local(const char* pointForm) {
    QString s = QString::fromLatin1(pointForm);
    return s.replace('.', QLocale::system().decimalPoint());
  }
  void Cache(const std::string& url, const char* suffix, const QByteArray& bytes) {
    root_.write(feed::CachedPicturePath(url, suffix).substr(root_.path().size()), bytes);
  }

  testsupport::TempDir root_;
  std::string folder_, runtime_;
  ScriptedServer vendor_{ZELNAR_E2E_VENDOR_PORT};
  std::unique_ptr<QProcess> p_;
  QString main_;
};

const QColor kBlue(0x4A, 0x6C, 0xD4), kPink(0xD4, 0x4A, 0x9A), kGreen(0x3A, 0xA0, 0x5A);

TEST_F(PopupE2e, ClickRefreshesTheCountOpensThePopupAndClosingTheMainWindowEndsTheProgram) {
  Serve({{"101", QStringLiteral(u"纯棉短袖T恤"), 10, 100, 0.2, kBlue},
         {"102", QStringLiteral(u"陶瓷马克杯"), 10, 60, 1.5, kPink},
         {"103", QStringLiteral(u"防摔手机壳"), 30, 90, -0.01, kGreen}});
  AnswerNextCount("57");
  AnswerNextCount("60");  // the second deal sells out
  AnswerNextCount("31");
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_TRUE(Popups().isEmpty()) << "the start-up popup stays hidden";

  // A click on the first tile: one count request, then the popup with the new count.
  ClickMain(TilePicture(0));
  QString popup = WaitForPopup();
  ASSERT_FALSE(popup.isEmpty()) << "no popup";
  // Only the main window is a task bar entry.
  EXPECT_TRUE(testsupport::SkipsTaskBar(popup));
  EXPECT_FALSE(testsupport::SkipsTaskBar(main_));
  ASSERT_TRUE(WaitFor([&] { return PopupLines().size() == 1; }));
  EXPECT_EQ(PopupLines()[0], "popup: num_iid=101 sales=57 look=instock");
  EXPECT_EQ(CountRequests("101"), 1u);
  // The main window stays the active window, and a click into the popup changes nothing.
  EXPECT_EQ(Xdotool({"getactivewindow"}), main_);
  Xdotool({"mousemove", "--window", popup, "60", "200", "click", "1"});
  Pause(500);
  EXPECT_EQ(Popups(), QStringList{popup});
  EXPECT_EQ(Xdotool({"getactivewindow"}), main_);
  Screenshot(popup, "popup-in-stock.png");

  // Another program coming to the front (as the browser does for the chat link) closes nothing.
  QProcess other;
  other.start(QStringLiteral("xmessage"), {"-geometry", "+0+0", "another program"});
  ASSERT_TRUE(other.waitForStarted(kWaitMs));
  QString otherWindow;
  ASSERT_TRUE(WaitFor([&] {
    // By its class: xmessage does not name its process on its window.
    otherWindow = Xdotool({"search", "--onlyvisible", "--class", "^Xmessage$"}).section('\n', 0, 0);
    return !otherWindow.isEmpty();
  }));
  Xdotool({"windowactivate", "--sync", otherWindow});
  ASSERT_EQ(Xdotool({"getactivewindow"}), otherWindow);
  Xdotool({"mousemove", "--window", otherWindow, "5", "5", "click", "1"});
  Pause(700);
  EXPECT_EQ(Popups(), QStringList{popup}) << "another program closed the popup";
  other.kill();
  other.waitForFinished(10000);

  // A click into the main window (its status bar) closes it.
  ClickMain(QPoint(400, 540));
  EXPECT_TRUE(WaitFor([&] { return Popups().isEmpty(); })) << "the popup stayed open";

  // The reply reaches the stock: the tile turns sold out, and the popup opens sold out.
  const QColor before = Pixel(main_, TileBand(1));
  EXPECT_GT(before.red(), before.green() + 60) << before.name().toStdString();
  ClickMain(TilePicture(1));
  popup = WaitForPopup();
  ASSERT_FALSE(popup.isEmpty());
  ASSERT_TRUE(WaitFor([&] { return PopupLines().size() == 2; }));
  EXPECT_EQ(PopupLines()[1], "popup: num_iid=102 sales=60 look=soldout");
  Screenshot(popup, "popup-sold-out.png");
  ClickMain(QPoint(400, 540));
  ASSERT_TRUE(WaitFor([&] { return Popups().isEmpty(); }));
  const QColor after = Pixel(main_, TileBand(1));
  EXPECT_LT(std::abs(after.red() - after.green()), 20) << after.name().toStdString();

  // A deal whose stop time has passed: the countdown counts up; then the main window closes
  // with the popup open, and the program ends.
  ClickMain(TilePicture(2));
  popup = WaitForPopup();
  ASSERT_FALSE(popup.isEmpty());
  Screenshot(popup, "popup-after-stop-time.png");
  Xdotool({"windowactivate", "--sync", main_});
  Xdotool({"key", "--clearmodifiers", "alt+F4"});
  ExpectCleanExit();
}

TEST_F(PopupE2e, DoubleClickOpensOnePopup) {
  Serve({{"201", QStringLiteral(u"防水双肩包"), 10, 100, 1, kBlue}});
  AnswerNextCount("11");
  AnswerNextCount("12");
  ASSERT_NO_FATAL_FAILURE(Start());
  ClickMain(TilePicture(0), 2);
  ASSERT_FALSE(WaitForPopup().isEmpty());
  Pause(1500);
  EXPECT_EQ(Popups().size(), 1);
  EXPECT_EQ(PopupLines().size(), 1);
  EXPECT_EQ(CountRequests("201"), 1u);
}

TEST_F(PopupE2e, UnreachableServerStillOpensThePopup) {
  Serve({{"301", QStringLiteral(u"不锈钢保温杯"), 42, 100, 1, kGreen}});
  ASSERT_NO_FATAL_FAILURE(Start());
  vendor_.Stop();
  ClickMain(TilePicture(0));
  ASSERT_FALSE(WaitForPopup().isEmpty());
  ASSERT_TRUE(WaitFor([&] { return PopupLines().size() == 1; }));
  EXPECT_EQ(PopupLines()[0], "popup: num_iid=301 sales=42 look=instock");
}

TEST_F(PopupE2e, PopupPictureThatIsNotAJpegShowsTheErrorBoxAndTheProgramGoesOn) {
  Serve({{"401", QStringLiteral(u"透气网面运动鞋"), 10, 100, 1, kPink},
         {"402", QStringLiteral(u"纯棉短袖T恤"), 10, 100, 1, kBlue}},
        "401");
  AnswerNextCount("10");
  AnswerNextCount("10");
  ASSERT_NO_FATAL_FAILURE(Start());
  ClickMain(TilePicture(0));
  // The box is captioned with the application title, like the main window but a window apart.
  QString box;
  ASSERT_TRUE(WaitFor([&] {
    for (const QString& w : Windows(p_->processId(), QString::fromUtf8("Zelnar\u2161")))
      if (w != main_) box = w;
    return !box.isEmpty();
  })) << "no error box";
  EXPECT_TRUE(Popups().isEmpty()) << "the popup of the failed click was shown";
  Xdotool({"windowactivate", "--sync", box});
  Xdotool({"key", "--clearmodifiers", "Return"});
  ASSERT_TRUE(WaitFor([&] {
    return Windows(p_->processId(), QString::fromUtf8("Zelnar\u2161")) == QStringList{main_};
  }));
  EXPECT_EQ(p_->state(), QProcess::Running);
  // The program goes on: the next tile opens its popup.
  ClickMain(TilePicture(1));
  ASSERT_FALSE(WaitForPopup().isEmpty());
  EXPECT_EQ(PopupLines(), QStringList{"popup: num_iid=402 sales=10 look=instock"});
  // The popup of the failed click is still there, hidden: closing the main window ends the
  // program all the same.
  Xdotool({"windowactivate", "--sync", main_});
  Xdotool({"key", "--clearmodifiers", "alt+F4"});
  ExpectCleanExit();
}

// A Wayland compositor of its own, headless, with Xwayland (weston): the desktop most users have
// today, where a Wayland client cannot place its windows. The X display it offers is read from its
// log; the Wayland one is given by its full path.
class Weston {
 public:
  Weston() {
    ::chmod(runtime_.path().c_str(), 0700);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime_.path()));
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    p_.setProcessEnvironment(env);
    p_.setProcessChannelMode(QProcess::ForwardedChannels);
    // The pixman renderer: with another, its screenshots wait for ever on this backend.
    p_.start("weston", {"--backend=headless-backend.so", "--use-pixman", "--xwayland",
                        "--socket=wayland-e2e", "--width=1280", "--height=1024", "--idle-time=0",
                        QString::fromStdString("--log=" + runtime_.path() + "weston.log")});
    WaitFor(
        [&] {
          const QByteArray log = ReadAll(runtime_.path() + "weston.log");
          const int at = log.indexOf("xserver listening on display :");
          if (at >= 0) x_ = QString::fromLatin1(log.mid(at + 29).split('\n')[0].trimmed());
          return !x_.isEmpty() || p_.state() == QProcess::NotRunning;
        },
        20000);
  }
  ~Weston() {
    p_.terminate();
    if (!p_.waitForFinished(10000)) p_.kill();
  }
  QString xDisplay() const { return x_; }
  QString waylandDisplay() const { return QString::fromStdString(runtime_.path() + "wayland-e2e"); }

 private:
  testsupport::TempDir runtime_;
  QProcess p_;
  QString x_;
};

// Where a window is on its display and how large, from xwininfo.
QRect WindowRect(const QString& window) {
  const QString info = RunTool("xwininfo", {"-id", window});
  const auto field = [&info](const char* name) {
    for (const QString& line : info.split('\n'))
      if (line.trimmed().startsWith(QLatin1String(name)))
        return line.section(':', 1).trimmed().toInt();
    return -1;
  };
  return QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
               field("Height"));
}

// The place a window asked for before it was shown (WM_NORMAL_HINTS), from xprop.
QPoint AskedPlace(const QString& window) {
  const QString hints = RunTool("xprop", {"-id", window, "WM_NORMAL_HINTS"});
  for (const QString& line : hints.split('\n')) {
    if (!line.contains(QLatin1String("specified location:"))) continue;
    const QStringList xy = line.section(':', 1).split(',');
    if (xy.size() == 2) return QPoint(xy[0].trimmed().toInt(), xy[1].trimmed().toInt());
  }
  return QPoint(-1, -1);
}

TEST_F(PopupE2e, OnAWaylandSessionTheWindowsGoToTheXDisplayWhereTheyAskForTheirPlaces) {
  if (QStandardPaths::findExecutable("weston").isEmpty())
    GTEST_SKIP() << "no weston here: scripts/install-deps.sh installs it";
  Weston weston;
  ASSERT_FALSE(weston.xDisplay().isEmpty()) << "weston offered no X display";
  Serve({{"101", QStringLiteral(u"纯棉短袖T恤"), 10, 100, 0.2, kBlue}});
  AnswerNextCount("57");
  // The program is offered both displays and chooses nothing itself; this test's tools then look
  // at the X display. A synthetic click into this Xwayland would end it: the test copy opens its
  // first popup itself.
  struct Environment {
    QByteArray display = qgetenv("DISPLAY");
    QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    ~Environment() {
      qputenv("DISPLAY", display);
      if (!platform.isEmpty()) qputenv("QT_QPA_PLATFORM", platform);
      for (const char* name : {"WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "ZELNAR_TEST_OPEN_POPUP"})
        qunsetenv(name);
    }
  } restore;
  qputenv("DISPLAY", weston.xDisplay().toLatin1());
  qputenv("WAYLAND_DISPLAY", weston.waylandDisplay().toLocal8Bit());
  qputenv("XDG_SESSION_TYPE", "wayland");
  qputenv("ZELNAR_TEST_OPEN_POPUP", "1");
  qunsetenv("QT_QPA_PLATFORM");
  ASSERT_NO_FATAL_FAILURE(Start());  // its main window is found on the X display
  const QString popup = WaitForPopup();
  ASSERT_FALSE(popup.isEmpty()) << "the popup is not on the X display";

  // The main window asks for the middle of the screen, by its outer size (grid::kOuterWidth x
  // grid::kOuterHeight).
  const QString dimensions = RunTool("xdpyinfo", {}).section("dimensions:", 1).trimmed();
  const QStringList wh = dimensions.section(' ', 0, 0).split('x');
  ASSERT_EQ(wh.size(), 2) << dimensions.toStdString();
  EXPECT_EQ(AskedPlace(main_), QPoint((wh[0].toInt() - grid::kOuterWidth) / 2,
                                      (wh[1].toInt() - grid::kOuterHeight) / 2));
  // The popup belongs to the main window, so that a compositor places it with its owner.
  EXPECT_TRUE(RunTool("xprop", {"-id", popup, "WM_TRANSIENT_FOR"})
                  .endsWith(QStringLiteral("0x%1").arg(main_.toULongLong(), 0, 16)));
  // Where the compositor put them is its own choice (weston 10 places every X11 window itself,
  // whatever it asks for); recorded for the reader.
  const QRect main = WindowRect(main_), shown = WindowRect(popup);
  std::printf(
      "weston with Xwayland: main window asked for (%d, %d), shown at (%d, %d) %dx%d; popup "
      "asked for (%d, %d), shown at (%d, %d) %dx%d\n",
      AskedPlace(main_).x(), AskedPlace(main_).y(), main.x(), main.y(), main.width(), main.height(),
      AskedPlace(popup).x(), AskedPlace(popup).y(), shown.x(), shown.y(), shown.width(),
      shown.height());
}

}  // namespace
