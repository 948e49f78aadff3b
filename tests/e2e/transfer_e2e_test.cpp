// The programs while bytes flow and where the folder cannot be locked: the real updater and deal
// browser under a real display, a scripted vendor that sends at a set rate, and the questions a
// screen reader asks over a real accessibility bus (tests/e2e/screen_reader.py).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/ProgramFolder.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/LocaleConvert.h"
#include "platform/rtl/Text.h"
#include "tests/e2e/E2eVendor.h"
#include "tests/support/AccessibilityBus.h"
#include "tests/support/Desktop.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempDir.h"
#include "tests/torvek/UpdateFixtures.h"
#include "zelnar2/feed/GridGeometry.h"
#include "zelnar2/feed/PictureCache.h"
#include "zelnar_settings.h"

namespace {

using testsupport::Ok;
using testsupport::ReadAll;
using testsupport::ScriptedServer;
using testsupport::WaitFor;
using testsupport::Xdotool;

// The most value changes a reader was told of within any one second.
int MostChangesInASecond(const QJsonArray& changesMs) {
  std::vector<int> at;
  for (const QJsonValue& v : changesMs) at.push_back(v.toInt());
  int most = 0;
  for (size_t i = 0, j = 0; j < at.size(); ++j) {
    while (at[j] - at[i] >= 1000) ++i;
    most = std::max(most, static_cast<int>(j - i + 1));
  }
  return most;
}

// A program folder with the deal browser and the updater, a private runtime folder, the vendor's
// key for this run, and the accessibility bus the programs are started on.
class TransferE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString missing = testsupport::AccessibilityBus::Missing();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    folder_ = root_.path() + "program/";
    Install(ZELNAR2_E2E_PROGRAM, "Zelnar2");
    Install(TORVEK_E2E_PROGRAM, "torvek");
    runtime_ = root_.path() + "runtime";
    ::mkdir(runtime_.c_str(), 0700);
    bus_ = std::make_unique<testsupport::AccessibilityBus>(runtime_);
    ASSERT_TRUE(bus_->started());
  }
  void TearDown() override {
    for (auto& p : programs_) {
      if (p->state() == QProcess::NotRunning) continue;
      p->kill();
      p->waitForFinished(10000);
    }
    os::SetProgramFolderForTesting("");
  }

  void Install(const char* from, const std::string& name) {
    QFile::copy(from, QString::fromStdString(root_.file("program/" + name)));
    ::chmod((folder_ + name).c_str(), 0755);
  }

  // lockFail: which of the folder's lock calls fail ("flock", "fcntl", both, or none).
  QProcess& Start(const std::string& program, const QStringList& args,
                  const QString& lockFail = {}) {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = bus_->Environment(/*reader=*/true);
    env.insert("ZELNAR_TEST_REPORT", QString::fromStdString(root_.path() + "report.txt"));
    env.insert("ZELNAR_TEST_UPDATE_KEY", QString::fromStdString(key_.PublicBase64()));
    if (!lockFail.isEmpty()) {
      env.insert("LD_PRELOAD", ZELNAR_LOCKFAIL_LIBRARY);
      env.insert("ZELNAR_TEST_LOCK_FAIL", lockFail);
      env.insert("ZELNAR_TEST_LOCK_FAIL_IN", QString::fromStdString(folder_));
    }
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::ForwardedChannels);
    p->start(QString::fromStdString(folder_ + program), args);
    EXPECT_TRUE(p->waitForStarted());
    programs_.push_back(std::move(p));
    return *programs_.back();
  }
  QProcess& StartUpdater(const QString& lockFail = {}) {
    return Start("torvek", {QString::fromLatin1(zelnar_settings::kLaunchToken)}, lockFail);
  }

  // The two requests of a deal browser's start: it is up to date, and its feed fails.
  void ServeBrowserStart() {
    vendor_.AddConnection().ReadRequest().Send(Ok("3.0.0.0")).Close();
    vendor_.AddConnection().ReadRequest().Send(ScriptedServer::Reply("404 Not Found", "")).Close();
  }

  // A server step that waits until the reader has begun to ask (Watch).
  std::function<bool()> ReaderReady() const {
    return [ready = ready_] { return ::access(ready.c_str(), F_OK) == 0; };
  }
  // What a reader asking the program every 50 ms for that long met, once it has found the
  // program on the bus (a program joins it a little after its start).
  QJsonObject Watch(const QProcess& p, double seconds) {
    QJsonObject watched;
    WaitFor([&] {
      watched =
          bus_->Read(p.processId(),
                     {"watch", QString::number(seconds, 'f', 1), QString::fromStdString(ready_)},
                     static_cast<int>(seconds * 1000) + 120000);
      return watched["found"].toBool();
    });
    // The figures, for the log.
    std::cout << "reader: " << QJsonDocument(watched).toJson(QJsonDocument::Compact).toStdString()
              << "\n";
    return watched;
  }

  bool Requested(const std::string& target) {
    for (const std::string& r : vendor_.Requests())
      if (r.rfind("GET " + target + " ", 0) == 0) return true;
    return false;
  }

  // The window of that process whose title matches, once it shows.
  static QString WindowOf(const QProcess& p, const QString& title) {
    QString id;
    WaitFor([&] {
      id = Xdotool({"search", "--onlyvisible", "--pid", QString::number(p.processId()), "--name",
                    title})
               .section('\n', 0, 0);
      return !id.isEmpty() || p.state() == QProcess::NotRunning;
    });
    return id;
  }

  // Closes the deal browser the updater started, once it shows.
  void CloseStartedBrowser() {
    QString main;
    ASSERT_TRUE(WaitFor([&] {
      main = Xdotool({"search", "--onlyvisible", "--name", QString::fromUtf8("^Zelnar\u2161$")})
                 .section('\n', 0, 0);
      return !main.isEmpty();
    }));
    Xdotool({"windowactivate", "--sync", main});
    Xdotool({"key", "--clearmodifiers", "alt+F4"});
    EXPECT_TRUE(WaitFor([&] {
      return Xdotool({"search", "--onlyvisible", "--name", QString::fromUtf8("^Zelnar\u2161$")})
          .isEmpty();
    }));
  }

  testsupport::TempDir root_;
  std::string folder_, runtime_;
  std::string ready_ = root_.path() + "reader-ready";
  torvektest::VendorKey key_;
  std::unique_ptr<testsupport::AccessibilityBus> bus_;
  ScriptedServer vendor_{ZELNAR_E2E_VENDOR_PORT};
  std::vector<std::unique_ptr<QProcess>> programs_;
};

// A file streamed in fast and slowly, in 20 ms steps: throughout, the updater's window answers a
// reader's question within 300 ms, its bar moves, and the reader is told of at most ten values a
// second.
TEST_F(TransferE2e, TheUpdaterAnswersWhileAFileStreamsIn) {
  struct Case {
    const char* name;
    size_t bytes;
    size_t stepBytes;  // each 20 ms
  };
  for (const Case& c :
       {Case{"48 MiB at 4 MB/s", 48u << 20, 80000}, Case{"16 MiB at 400 kB/s", 16u << 20, 8000}}) {
    SCOPED_TRACE(c.name);
    const std::string content(c.bytes, 'z');
    const std::string manifest =
        torvektest::Manifest(torvektest::FileElement(VendorUrl("/files/big"), "big.dat", content));
    vendor_.AddConnection().ReadRequest().Send(Ok(manifest)).Close();
    vendor_.AddConnection().ReadRequest().Send(Ok(key_.Sign(manifest))).Close();
    // The file flows once the reader is ready to ask.
    vendor_.AddConnection()
        .ReadRequest()
        .WaitUntil(ReaderReady())
        .SendPaced(Ok(content), c.stepBytes, 20);
    ServeBrowserStart();  // the browser it starts

    QProcess& updater = StartUpdater();
    ASSERT_TRUE(WaitFor([&] { return Requested("/files/big"); })) << "the file was never asked";
    // The transfer but its last two seconds.
    const double seconds = static_cast<double>(c.bytes) / (c.stepBytes * 50.0) - 2;
    const QJsonObject watched = Watch(updater, seconds);
    ASSERT_TRUE(watched["found"].toBool()) << "the updater was not on the bus";
    EXPECT_GE(watched["asked"].toInt(), static_cast<int>(seconds * 2));
    // Every answer within 300 ms but one in a hundred at most: a busy machine may stall the
    // reader's client or its buses now and then, whatever the program does.
    EXPECT_LE(watched["lateOver300Ms"].toInt(), 1 + watched["asked"].toInt() / 100)
        << QJsonDocument(watched).toJson(QJsonDocument::Compact).toStdString();
    EXPECT_GE(watched["values"].toArray().size(), 5)
        << QJsonDocument(watched).toJson(QJsonDocument::Compact).toStdString();
    EXPECT_LE(MostChangesInASecond(watched["changesMs"].toArray()), 10)
        << QJsonDocument(watched).toJson(QJsonDocument::Compact).toStdString();

    ASSERT_TRUE(WaitFor([&] { return updater.state() == QProcess::NotRunning; }, 120000));
    EXPECT_EQ(ReadAll(folder_ + "big.dat").size(), static_cast<qsizetype>(c.bytes));
    CloseStartedBrowser();
    ::unlink((folder_ + "version.note").c_str());
    ::unlink(ready_.c_str());
  }
}

// The popup's picture streamed in slowly after a click: the main window answers throughout.
TEST_F(TransferE2e, TheDealBrowserAnswersWhileThePopupPictureStreamsIn) {
  QImage image(310, 310, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 90);
  // A picture of 4 MiB: the JPEG, then bytes a decoder never reads past its end.
  const std::string picture = jpeg.toStdString() + std::string((4u << 20) - jpeg.size(), '\0');

  const std::string url = VendorUrl("/p/1");
  const std::string xml = "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<items><item><nick>" +
                          rtl::ToGbk(QStringLiteral(u"好物小铺")) + "</nick><short_title>" +
                          rtl::ToGbk(QStringLiteral(u"蓝牙耳机")) +
                          "</short_title><full_title>x</full_title><price>46</price><sprice>112"
                          "</sprice><num_iid>7</num_iid><itemurl></itemurl><sales_num>10"
                          "</sales_num><stock>1000</stock><imagefile>" +
                          url + "</imagefile><stop_time>" + rtl::DateTimeToStr(rtl::Now() + 0.25) +
                          "</stop_time></item></items>";
  os::SetProgramFolderForTesting(folder_);
  root_.write(feed::CachedPicturePath(url, feed::kTileSuffix).substr(root_.path().size()), jpeg);
  vendor_.AddConnection().ReadRequest().Send(Ok("3.0.0.0")).Close();
  vendor_.AddConnection().ReadRequest().Send(Ok(xml)).Close();
  vendor_.AddConnection().ReadRequest().Send(Ok("57")).Close();
  vendor_.AddConnection().ReadRequest().WaitUntil(ReaderReady()).SendPaced(Ok(picture), 8000, 20);

  QProcess& browser = Start("Zelnar2", {});
  // The main window once the splash has gone, after its first paint.
  ASSERT_TRUE(WaitFor([&] { return Requested("/software/zelnar2_items.php"); }));
  QThread::msleep(1000);
  const QString main = WindowOf(browser, QString::fromUtf8("^Zelnar\u2161$"));
  ASSERT_FALSE(main.isEmpty());
  // The tile's picture, inside the scroll box's one-pixel border.
  Xdotool({"mousemove", "--window", main, QString::number(1 + grid::PlaceOf(0).left + 130),
           QString::number(1 + grid::PlaceOf(0).top + 125)});
  QThread::msleep(200);
  Xdotool({"click", "1"});
  ASSERT_TRUE(WaitFor([&] { return Requested("/p/1_310x310.jpg"); })) << "no popup picture asked";
  const QJsonObject watched = Watch(browser, 8);
  ASSERT_TRUE(watched["found"].toBool()) << "the deal browser was not on the bus";
  EXPECT_GE(watched["asked"].toInt(), 16);
  EXPECT_LE(watched["lateOver300Ms"].toInt(), 1 + watched["asked"].toInt() / 100)
      << QJsonDocument(watched).toJson(QJsonDocument::Compact).toStdString();
  // The picture arrives whole and the popup opens.
  EXPECT_FALSE(WindowOf(browser, QStringLiteral("frmItem")).isEmpty());
}

// Where the folder's file system refuses a flock on a folder (NFS), the lock file alone holds the
// folder and the update runs; where no lock can be had at all, the updater says the update failed
// and changes nothing, with its box in Chinese, and the deal browser still starts.
TEST_F(TransferE2e, AFolderLockThatCannotBeHadIsReportedAndTheBrowserStillRuns) {
  const std::string manifest =
      torvektest::Manifest(torvektest::FileElement(VendorUrl("/files/a"), "a.dat", "new a"));
  vendor_.AddConnection().ReadRequest().Send(Ok(manifest)).Close();
  vendor_.AddConnection().ReadRequest().Send(Ok(key_.Sign(manifest))).Close();
  vendor_.AddConnection().ReadRequest().Send(Ok("new a")).Close();
  ServeBrowserStart();  // the browser it starts

  QProcess& onNfs = StartUpdater("flock");
  ASSERT_TRUE(WaitFor([&] { return onNfs.state() == QProcess::NotRunning; }));
  EXPECT_EQ(ReadAll(folder_ + "a.dat"), QByteArray("new a"));
  CloseStartedBrowser();

  // No lock at all: the box, and nothing asked of the vendor.
  root_.write("program/update.record", "left by a killed run");
  const size_t asked = vendor_.Requests().size();
  QProcess& noLock = StartUpdater("flock fcntl");
  const QString box = WindowOf(noLock, QString::fromUtf8("^系统升级提示$"));
  ASSERT_FALSE(box.isEmpty()) << "no failure box";
  const QJsonObject read = bus_->Read(noLock.processId(), {"box"});
  // A desktop's theme may add its mnemonic ("确定(O)").
  const QString button = read["buttons"].toArray().first().toString();
  EXPECT_EQ(read["buttons"].toArray().size(), 1);
  EXPECT_EQ(QString(button).remove(QRegularExpression(QStringLiteral("\\(.\\)$"))),
            QStringLiteral(u"确定"))
      << QJsonDocument(read).toJson(QJsonDocument::Compact).toStdString();
  Xdotool({"windowactivate", "--sync", box});
  Xdotool({"key", "--clearmodifiers", "Return"});
  ASSERT_TRUE(WaitFor([&] { return noLock.state() == QProcess::NotRunning; }));
  EXPECT_EQ(noLock.exitCode(), 0);
  EXPECT_EQ(vendor_.Requests().size(), asked);
  EXPECT_EQ(ReadAll(folder_ + "update.record"), QByteArray("left by a killed run"));

  // The deal browser starts normally beside the record it cannot finish.
  ServeBrowserStart();
  QProcess& browser = Start("Zelnar2", {}, "flock fcntl");
  EXPECT_FALSE(WindowOf(browser, QString::fromUtf8("^Zelnar\u2161$")).isEmpty());
}

}  // namespace
