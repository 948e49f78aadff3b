// The deal browser as a screen reader user meets it: a real accessibility bus (at-spi2-core's bus
// launcher on a private session bus), the program started as a desktop with assistive technology
// starts it, a client reading the tree over AT-SPI as a screen reader does (tests/e2e/
// screen_reader.py, pyatspi), and the keyboard alone (xdotool) to reach and open a deal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/LocaleConvert.h"
#include "platform/rtl/Text.h"
#include "tests/support/AccessibilityBus.h"
#include "tests/support/Desktop.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::Ok;
using testsupport::ScriptedServer;
using testsupport::WaitFor;
using testsupport::Xdotool;

const QStringList kTitles = {QStringLiteral(u"全棉四件套"), QStringLiteral(u"不锈钢保温杯"),
                             QStringLiteral(u"儿童积木"), QStringLiteral(u"蓝牙耳机")};

class ScreenReaderE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString missing = testsupport::AccessibilityBus::Missing();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    folder_ = root_.path() + "program/";
    QFile::copy(ZELNAR2_E2E_PROGRAM, QString::fromStdString(root_.file("program/Zelnar2")));
    ::chmod((folder_ + "Zelnar2").c_str(), 0755);
    runtime_ = root_.path() + "runtime";
    ::mkdir(runtime_.c_str(), 0700);
    bus_ = std::make_unique<testsupport::AccessibilityBus>(runtime_);
    ASSERT_TRUE(bus_->started());
  }
  void TearDown() override {
    if (program_) testsupport::StopProgram(*program_);
    bus_.reset();
  }

  // The vendor's server, answering by address: four deals, each sold count "57".
  void Serve() {
    std::string xml = "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<items>\r\n";
    for (int i = 0; i < kTitles.size(); ++i) {
      const std::string n = std::to_string(520001 + i);
      xml += "<item><nick>" + rtl::ToGbk(QStringLiteral(u"好物小铺")) + "</nick><short_title>" +
             rtl::ToGbk(kTitles[i]) + "</short_title><full_title>" +
             rtl::ToGbk(QStringLiteral(u"【限时特惠】") + kTitles[i]) + "</full_title><price>46" +
             "</price><sprice>112</sprice><num_iid>" + n +
             "</num_iid><itemurl></itemurl><sales_num>10</sales_num><stock>1000</stock>" +
             "<imagefile></imagefile><stop_time>" + rtl::DateTimeToStr(rtl::Now() + 0.25) +
             "</stop_time></item>\r\n";
    }
    xml += "</items>\r\n";
    vendor_.OtherConnections().ReadRequest().SendFor([xml](const std::string& head) {
      if (head.find("/software/zelnar_version.php ") != std::string::npos) return Ok("3.0.0.0");
      if (head.find("/software/zelnar2_items.php ") != std::string::npos) return Ok(xml);
      if (head.find("zelnar2_item.php?num_iid=") != std::string::npos) return Ok("57");
      return ScriptedServer::Reply("404 Not Found", "");
    });
  }

  void Start() {
    program_ = std::make_unique<QProcess>();
    program_->setProcessEnvironment(bus_->Environment(/*reader=*/true));
    program_->setProcessChannelMode(QProcess::ForwardedChannels);
    program_->start(QString::fromStdString(folder_ + "Zelnar2"), {});
    ASSERT_TRUE(program_->waitForStarted());
    ASSERT_TRUE(WaitFor([&] {
      main_ = Xdotool({"search", "--onlyvisible", "--pid", QString::number(program_->processId()),
                       "--name", QString::fromUtf8("^Zelnar\u2161$")})
                  .section('\n', 0, 0);
      return !main_.isEmpty();
    }));
  }

  // What the screen reader's client reads now.
  QJsonObject Read(const QStringList& what) { return bus_->Read(program_->processId(), what); }

  void Keys(const QStringList& keys) {
    Xdotool({"windowactivate", "--sync", main_});
    for (const QString& key : keys) Xdotool({"key", "--clearmodifiers", key});
  }

  size_t CountRequests(const std::string& numIid) {
    size_t n = 0;
    for (const std::string& r : vendor_.Requests())
      if (r.find("zelnar2_item.php?num_iid=" + numIid + " ") != std::string::npos) ++n;
    return n;
  }

  testsupport::TempDir root_;
  std::string folder_, runtime_;
  std::unique_ptr<testsupport::AccessibilityBus> bus_;
  ScriptedServer vendor_{ZELNAR_E2E_VENDOR_PORT};
  std::unique_ptr<QProcess> program_;
  QString main_;
};

TEST_F(ScreenReaderE2e, DealsAreReadOpenedAndClosedWithTheKeyboardAlone) {
  Serve();
  ASSERT_NO_FATAL_FAILURE(Start());

  // The first screen's tiles, read with title and price.
  QJsonObject grid;
  ASSERT_TRUE(WaitFor([&] { return (grid = Read({"grid"}))["found"].toBool(); }, 30000))
      << "no list over AT-SPI";
  EXPECT_EQ(grid["count"].toInt(), kTitles.size());
  const QJsonArray items = grid["items"].toArray();
  ASSERT_EQ(items.size(), kTitles.size());
  for (int i = 0; i < kTitles.size(); ++i) {
    const QJsonObject item = items[i].toObject();
    EXPECT_EQ(item["role"].toString(), QStringLiteral("list item"));
    EXPECT_EQ(item["name"].toString(), kTitles[i]);
    const QString description = item["description"].toString();
    EXPECT_TRUE(description.contains(QStringLiteral(u"现价 ￥46")) &&
                description.contains(QStringLiteral(u"原价 ￥112")))
        << description.toStdString();
    EXPECT_TRUE(item["actions"].toArray().contains(QStringLiteral("Press")) ||
                item["actions"].toArray().contains(QStringLiteral("press")))
        << QJsonDocument(item).toJson().toStdString();
  }

  // Tab into the grid, Right to the second deal: the reader follows the focus.
  Keys({"Tab", "Right"});
  ASSERT_TRUE(WaitFor(
      [&] {
        const QJsonArray now = Read({"grid"})["items"].toArray();
        return now.size() > 1 && now[1].toObject()["focused"].toBool();
      },
      30000))
      << "the second deal never had the focus";

  // Return opens it: one sold-count request, and the popup read with its title and countdown.
  Keys({"Return"});
  QJsonObject popup;
  ASSERT_TRUE(WaitFor([&] { return (popup = Read({"popup"}))["found"].toBool(); }, 30000))
      << "no popup over AT-SPI";
  EXPECT_EQ(CountRequests("520002"), 1u);
  EXPECT_EQ(popup["name"].toString(), QStringLiteral(u"【限时特惠】") + kTitles[1]);
  QStringList texts, buttons;
  for (const QJsonValue& child : popup["children"].toArray()) {
    const QJsonObject c = child.toObject();
    if (c["role"].toString() == QStringLiteral("push button"))
      buttons << c["name"].toString();
    else
      texts << c["name"].toString();
  }
  EXPECT_TRUE(texts.contains(QStringLiteral(u"57 人已购买"))) << texts.join('|').toStdString();
  const QStringList countdown = texts.filter(QStringLiteral(u"剩余时间 "));
  ASSERT_EQ(countdown.size(), 1) << texts.join('|').toStdString();
  EXPECT_TRUE(countdown[0].contains(QStringLiteral(u" 小时 ")) &&
              countdown[0].endsWith(QStringLiteral(u" 秒")))
      << countdown[0].toStdString();
  EXPECT_EQ(buttons, (QStringList{QStringLiteral(u"参团"), QStringLiteral(u"和我联系"),
                                  QStringLiteral(u"店铺 好物小铺"), QStringLiteral(u"关闭")}));

  // The countdown tells the reader of its change once a second, not at each of its ten ticks.
  const QJsonArray changed = Read({"events", "3"})["names"].toArray();
  int countdownChanges = 0;
  for (const QJsonValue& name : changed)
    if (name.toString().startsWith(QStringLiteral(u"剩余时间 "))) ++countdownChanges;
  EXPECT_GE(countdownChanges, 1);
  // Six hours from the feed's stop time: read in whole hours, minutes and seconds.
  ASSERT_FALSE(changed.isEmpty());
  EXPECT_TRUE(changed.last().toString().startsWith(QStringLiteral(u"剩余时间 5 小时 59 分 ")))
      << QJsonDocument(changed).toJson().toStdString();
  EXPECT_LE(countdownChanges, 4);
  EXPECT_LE(changed.size(), 6) << QJsonDocument(changed).toJson().toStdString();

  // Escape closes it; the second deal has the keyboard again.
  Xdotool({"key", "--clearmodifiers", "Escape"});
  EXPECT_TRUE(WaitFor([&] { return !Read({"popup"})["found"].toBool(); }, 30000));
  EXPECT_TRUE(WaitFor(
      [&] {
        const QJsonArray now = Read({"grid"})["items"].toArray();
        return now.size() > 1 && now[1].toObject()["focused"].toBool();
      },
      30000));
  EXPECT_EQ(CountRequests("520002"), 1u);

  Keys({"alt+F4"});
  EXPECT_TRUE(program_->waitForFinished(30000));
}

}  // namespace
