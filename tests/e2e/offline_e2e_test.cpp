// A start that cannot reach the vendor, with the real deal browser under a real display: a first
// start with the vendor up keeps the feed and caches the pictures; each later start without the
// vendor shows the same grid, pixel for pixel, says so in the status bar and deletes no picture.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/LocaleConvert.h"
#include "platform/rtl/Text.h"
#include "tests/e2e/E2eVendor.h"
#include "tests/support/Desktop.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempDir.h"
#include "zelnar2/feed/GridGeometry.h"
#include "zelnar2/feed/KeptFeed.h"

namespace {

using testsupport::Ok;
using testsupport::ReadAll;
using testsupport::ScriptedServer;
using testsupport::WaitFor;
using testsupport::Xdotool;

std::string Jpeg(QColor color) {
  QImage image(250, 250, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 90);
  return bytes.toStdString();
}

// Six deals (ids from first on), each with a picture of its own colour.
std::string Feed(int first = 0) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<items>\r\n";
  for (int i = first; i < first + 6; ++i) {
    const std::string n = std::to_string(i);
    xml += "<item><nick>n</nick><short_title>" + rtl::ToGbk(QStringLiteral(u"好物 %1").arg(i)) +
           "</short_title><full_title>t</full_title><price>46</price><sprice>112</sprice>"
           "<num_iid>" +
           n + "</num_iid><itemurl></itemurl><sales_num>10</sales_num><stock>1000</stock>" +
           "<imagefile>" + VendorUrl("/p/" + n) + "</imagefile><stop_time>" +
           rtl::DateTimeToStr(rtl::Now() + 1) + "</stop_time></item>\r\n";
  }
  return xml + "</items>\r\n";
}

// The vendor's answer to one request head, by address.
std::string UpAnswer(const std::string& head) {
  if (head.find("/software/zelnar_version.php ") != std::string::npos) return Ok("3.0.0.0");
  if (head.find("/software/zelnar2_items.php ") != std::string::npos) return Ok(Feed());
  for (int i = 0; i < 100; ++i)
    if (head.find("/p/" + std::to_string(i) + "_250x250.jpg ") != std::string::npos)
      return Ok(Jpeg(QColor::fromHsv(i * 50 % 360, 200, 220)));
  return ScriptedServer::Reply("404 Not Found", "");
}

class OfflineE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
      GTEST_SKIP() << "needs a display: run under scripts/with-display.sh";
    folder_ = root_.path() + "program/";
    QFile::copy(ZELNAR2_E2E_PROGRAM, QString::fromStdString(root_.file("program/Zelnar2")));
    ::chmod((folder_ + "Zelnar2").c_str(), 0755);
    runtime_ = root_.path() + "runtime";
    ::mkdir(runtime_.c_str(), 0700);
  }
  void TearDown() override {
    if (p_) testsupport::StopProgram(*p_);
  }

  // Starts the deal browser (through prefix, when given) and waits for its main window, after
  // its first paint; how long the window took to show.
  qint64 Start(const QStringList& prefix = {}, const QString& retryMs = {}) {
    ::unlink(report().c_str());
    p_ = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
      env.remove(QString::fromLatin1(name));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime_));
    env.insert("ZELNAR_TEST_REPORT", QString::fromStdString(report()));
    env.insert("ZELNAR_TEST_REPORT_STATUS", "1");
    if (!retryMs.isEmpty()) env.insert("ZELNAR_TEST_RETRY_MS", retryMs);
    p_->setProcessEnvironment(env);
    p_->setProcessChannelMode(QProcess::ForwardedChannels);
    QStringList command = prefix;
    command << QString::fromStdString(folder_ + "Zelnar2");
    QElapsedTimer clock;
    clock.start();
    p_->start(command.takeFirst(), command);
    EXPECT_TRUE(p_->waitForStarted());
    WaitFor([&] { return ReadAll(report()).contains("status: "); }, 30000);
    const qint64 shown = clock.elapsed();
    main_ = Xdotool({"search", "--onlyvisible", "--pid", QString::number(p_->processId()), "--name",
                     QString::fromUtf8("^Zelnar\u2161$")})
                .section('\n', 0, 0);
    QThread::msleep(800);  // its first paint
    return shown;
  }
  void Quit() {
    testsupport::StopProgram(*p_);
    p_.reset();
  }

  // The grid as the screen shows it: the window without its status bar.
  QImage Grid() {
    const QString shot = QString::fromStdString(root_.path() + "shot.png");
    testsupport::RunTool("import", {"-window", main_, shot});
    const QImage image(shot);
    return image.copy(0, 0, grid::kClientWidth, grid::kClientHeight - grid::kStatusBarHeight);
  }
  QString Status() {
    for (const QString& line : QString::fromUtf8(ReadAll(report())).split('\n'))
      if (line.startsWith("status: ")) return line.mid(8);
    return "no status";
  }
  std::vector<std::string> Cached() {
    std::vector<std::string> names;
    for (const QString& n : QDir(QString::fromStdString(folder_ + "image")).entryList(QDir::Files))
      names.push_back(n.toStdString());
    return names;
  }
  std::string report() const { return root_.path() + "report.txt"; }

  testsupport::TempDir root_;
  std::string folder_, runtime_;
  std::unique_ptr<QProcess> p_;
  QString main_;
};

TEST_F(OfflineE2e, EachWayOfNotReachingTheVendorShowsTheKeptGridAndDeletesNothing) {
  QImage online;
  {
    ScriptedServer vendor(ZELNAR_E2E_VENDOR_PORT);
    vendor.OtherConnections().ReadRequest().SendFor(UpAnswer);
    Start();
    ASSERT_FALSE(main_.isEmpty());
    EXPECT_EQ(Status(), QString());
    online = Grid();
    Quit();
  }
  ASSERT_TRUE(ReadAll(folder_ + "deals.xml").contains("</items>")) << "the feed was not kept";
  const std::vector<std::string> cached = Cached();
  ASSERT_EQ(cached.size(), 6u);
  struct stat st;
  ASSERT_EQ(::stat((folder_ + "deals.xml").c_str(), &st), 0);
  const QString note = rtl::FromGbk(feed::OfflineNote(st.st_mtim.tv_sec));

  struct Case {
    const char* name;
    const char* answer;  // nullptr: no server at all
  };
  const bool root = ::geteuid() == 0 && !QStandardPaths::findExecutable("unshare").isEmpty();
  for (const Case& c :
       {Case{"site stopped", nullptr}, Case{"500", "500"}, Case{"a 200 page of HTML", "html"},
        Case{"no route", "route"}, Case{"accepted, never answered", "silent"}}) {
    SCOPED_TRACE(c.name);
    const std::string answer = c.answer ? c.answer : "";
    if (answer == "route" && !root) {
      std::printf("skipped %s: needs root and unshare for a network of its own\n", c.name);
      continue;
    }
    std::unique_ptr<ScriptedServer> vendor;
    if (answer == "500" || answer == "html" || answer == "silent") {
      vendor = std::make_unique<ScriptedServer>(ZELNAR_E2E_VENDOR_PORT);
      if (answer == "500")
        vendor->OtherConnections().ReadRequest().Send(
            ScriptedServer::Reply("500 Internal Server Error", "<html>oops</html>"));
      if (answer == "html")
        vendor->OtherConnections().ReadRequest().Send(
            Ok("<html><body><form>Wi-Fi login</form></body></html>"));
      if (answer == "silent") vendor->OtherConnections().ReadRequest().StaySilent();
    }
    // A network namespace with nothing in it but a loopback that is down: no route anywhere.
    const qint64 shown = Start(answer == "route" ? QStringList{"unshare", "--net"} : QStringList{});
    ASSERT_FALSE(main_.isEmpty());
    EXPECT_EQ(Status(), note);
    EXPECT_TRUE(Grid() == online) << "the grid differs from the one shown online";
    EXPECT_EQ(Cached(), cached);
    if (answer == "silent") {
      EXPECT_LT(shown, feed::kOfflineWaitMs + 1000);
    }
    Quit();
  }
}

// Started while the vendor's site was stopped, the program asks again by itself at growing
// intervals (shortened here); once the site is back with other deals, the grid shows them and the
// note goes, without a restart.
TEST_F(OfflineE2e, TheVendorsReturnIsFollowedWithoutARestart) {
  {
    ScriptedServer vendor(ZELNAR_E2E_VENDOR_PORT);
    vendor.OtherConnections().ReadRequest().SendFor(UpAnswer);
    Start();
    Quit();
  }
  ASSERT_TRUE(ReadAll(folder_ + "deals.xml").contains("</items>"));
  Start({}, "300,600,1200");
  ASSERT_FALSE(main_.isEmpty());
  EXPECT_NE(Status(), QString());
  EXPECT_TRUE(ReadAll(report()).contains("first: 0\n"));

  ScriptedServer vendor(ZELNAR_E2E_VENDOR_PORT);
  vendor.OtherConnections().ReadRequest().SendFor([](const std::string& head) {
    if (head.find("/software/zelnar2_items.php ") != std::string::npos) return Ok(Feed(10));
    return UpAnswer(head);
  });
  EXPECT_TRUE(WaitFor([&] { return ReadAll(report()).contains("status: \nfirst: 10\n"); }, 15000))
      << ReadAll(report()).toStdString();
  // Kept by the request's thread once the grid is there.
  EXPECT_TRUE(
      WaitFor([&] { return ReadAll(folder_ + "deals.xml").contains("<num_iid>10</num_iid>"); }));
  Quit();
}

}  // namespace
