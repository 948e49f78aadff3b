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
#include <QSet>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/LocaleConvert.h"
#include "platform/rtl/Text.h"
#include "zelnar2/popup/PopupTexts.h"
#include "zelnar2/widgets/TileTexts.h"
#include "tests/support/AccessibilityBus.h"
#include "tests/support/Desktop.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::Ok;
using testsupport::ScriptedServer;
using testsupport::WaitFor;
using testsupport::Xdotool;

// A deal of the feed: its title, sold count and stock, and its stop time in days from now.
struct Deal {
  QString title;
  int sales = 10;
  int stock = 1000;
  double stopInDays = 0.25;
};

// The first deal in stock, the second sold out once its count (57) comes, the third past its stop
// time, the fourth of the first one's title.
const std::vector<Deal> kDeals = {{QStringLiteral(u"全棉四件套")},
                                  {QStringLiteral(u"不锈钢保温杯"), 10, 30},
                                  {QStringLiteral(u"儿童积木"), 10, 1000, -1.0 / 24 / 6},
                                  {QStringLiteral(u"全棉四件套")}};

QString Text(const rtl::Text& ascii) { return QString::fromLatin1(ascii); }

QString Dump(const QJsonValue& value) {
  return QString::fromUtf8(value.isArray() ? QJsonDocument(value.toArray()).toJson()
                                           : QJsonDocument(value.toObject()).toJson());
}

// What the popup says as it opens: the facts a glance takes in, in the description of the control
// that has the focus, with the popup's name (the full title).
struct Opening {
  QString name, facts, focusedButton;
  QStringList texts;
  QList<QJsonArray> places;
  QJsonArray dialogPlace;
};

Opening ReadOpening(const QJsonObject& popup) {
  Opening o;
  o.name = popup["name"].toString();
  o.dialogPlace = popup["extents"].toArray();
  for (const QJsonValue& v : popup["children"].toArray()) {
    const QJsonObject c = v.toObject();
    if (c["role"].toString() == QStringLiteral("push button")) {
      if (c["focused"].toBool()) {
        o.focusedButton = c["name"].toString();
        o.facts = c["description"].toString();
      }
    } else {
      o.texts << c["name"].toString();
      o.places << c["extents"].toArray();
    }
  }
  return o;
}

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
    if (recorder_) testsupport::StopProgram(*recorder_);
    if (program_) testsupport::StopProgram(*program_);
    bus_.reset();
  }

  // The vendor's server, answering by address: the deals, each sold count "57". Serving again
  // changes the feed the next request gets.
  void Serve(const std::vector<Deal>& deals) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<items>\r\n";
    for (size_t i = 0; i < deals.size(); ++i) {
      const std::string n = std::to_string(520001 + i);
      const Deal& d = deals[i];
      xml += "<item><nick>" + rtl::ToGbk(QStringLiteral(u"好物小铺")) + "</nick><short_title>" +
             rtl::ToGbk(d.title) + "</short_title><full_title>" +
             rtl::ToGbk(QStringLiteral(u"【限时特惠】") + d.title) + "</full_title><price>46" +
             "</price><sprice>112</sprice><num_iid>" + n +
             "</num_iid><itemurl></itemurl><sales_num>" + std::to_string(d.sales) +
             "</sales_num><stock>" + std::to_string(d.stock) +
             "</stock><imagefile></imagefile><stop_time>" +
             rtl::DateTimeToStr(rtl::Now() + d.stopInDays) + "</stop_time></item>\r\n";
    }
    xml += "</items>\r\n";
    const bool first = [&] {
      std::lock_guard<std::mutex> lock(feedLock_);
      const bool none = feed_.empty();
      feed_ = xml;
      return none;
    }();
    if (!first) return;
    vendor_.OtherConnections().ReadRequest().SendFor([this](const std::string& head) {
      if (head.find("/software/zelnar_version.php ") != std::string::npos) return Ok("3.0.0.0");
      if (head.find("/software/zelnar2_items.php ") != std::string::npos) {
        std::lock_guard<std::mutex> lock(feedLock_);
        return Ok(feed_);
      }
      if (head.find("zelnar2_item.php?num_iid=") != std::string::npos) return Ok("57");
      return ScriptedServer::Reply("404 Not Found", "");
    });
  }

  // The program, as a desktop with a reader starts it; path first in its search path.
  void Start(const QString& path = {}) {
    program_ = std::make_unique<QProcess>();
    QProcessEnvironment env = bus_->Environment(/*reader=*/true);
    if (!path.isEmpty()) env.insert("PATH", path + ":" + env.value("PATH"));
    program_->setProcessEnvironment(env);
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

  // Every event on the bus from now until Heard(), as a reader hears it.
  void Record() {
    const QString ready = QString::fromStdString(root_.path() + "recording");
    stop_ = QString::fromStdString(root_.path() + "heard");
    QFile::remove(ready);
    QFile::remove(stop_);
    recorder_ = bus_->Start(0, {"record", stop_, ready});
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(ready); }, 30000)) << "the reader never listened";
  }
  QJsonArray Heard() {
    QFile(stop_).open(QIODevice::WriteOnly);
    const QJsonObject heard = testsupport::AccessibilityBus::Finish(*recorder_);
    recorder_.reset();
    return heard["events"].toArray();
  }

  // What the screen reader's client reads now.
  QJsonObject Read(const QStringList& what) { return bus_->Read(program_->processId(), what); }
  QJsonArray Items(int count = 12) {
    return Read({"grid", QString::number(count)})["items"].toArray();
  }
  // The popup once a button of it has the focus, its facts with it; empty if none comes.
  QJsonObject OpenedPopup() {
    QJsonObject popup;
    WaitFor(
        [&] {
          popup = Read({"popup"});
          return popup["found"].toBool() && !ReadOpening(popup).facts.isEmpty();
        },
        30000);
    return popup;
  }
  bool Focused(int index) {
    const QJsonArray items = Items(index + 1);
    return items.size() > index && items[index].toObject()["focused"].toBool();
  }

  void Keys(const QStringList& keys) {
    Xdotool({"windowactivate", "--sync", main_});
    for (const QString& key : keys) Xdotool({"key", "--clearmodifiers", key});
  }

  size_t CountFeedRequests() {
    size_t n = 0;
    for (const std::string& r : vendor_.Requests())
      if (r.find("/software/zelnar2_items.php ") != std::string::npos) ++n;
    return n;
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
  std::unique_ptr<QProcess> program_, recorder_;
  QString main_, stop_;
  std::mutex feedLock_;
  std::string feed_;  // the server's thread reads it
};

// The events heard of the given type (and detail, unless -1) from objects of that role.
QJsonArray Events(const QJsonArray& heard, const QString& type, const QString& role,
                  int detail = -1) {
  QJsonArray found;
  for (const QJsonValue& v : heard) {
    const QJsonObject e = v.toObject();
    if (e["type"].toString() == type && e["role"].toString() == role &&
        (detail < 0 || e["detail1"].toInt() == detail))
      found.append(e);
  }
  return found;
}

// The names of the objects those events came from.
QStringList Names(const QJsonArray& events) {
  QStringList names;
  for (const QJsonValue& v : events) names << v.toObject()["name"].toString();
  return names;
}

TEST_F(ScreenReaderE2e, DealsAreReadOpenedAndClosedWithTheKeyboardAlone) {
  Serve(kDeals);
  ASSERT_NO_FATAL_FAILURE(Record());
  ASSERT_NO_FATAL_FAILURE(Start());

  // The first screen's tiles, read with title, price and place.
  QJsonObject grid;
  ASSERT_TRUE(WaitFor([&] { return (grid = Read({"grid"}))["found"].toBool(); }, 30000))
      << "no list over AT-SPI";
  EXPECT_EQ(grid["count"].toInt(), static_cast<int>(kDeals.size()));
  const QJsonArray items = grid["items"].toArray();
  ASSERT_EQ(items.size(), static_cast<int>(kDeals.size()));
  for (int i = 0; i < items.size(); ++i) {
    const QJsonObject item = items[i].toObject();
    EXPECT_EQ(item["role"].toString(), QStringLiteral("list item"));
    EXPECT_EQ(item["name"].toString(), kDeals[i].title);
    const QString description = item["description"].toString();
    EXPECT_TRUE(description.contains(QStringLiteral(u"现价 ￥46")) &&
                description.contains(QStringLiteral(u"原价 ￥112")) &&
                description.endsWith(QStringLiteral(u"第 %1 件，共 4 件").arg(i + 1)))
        << description.toStdString();
    EXPECT_TRUE(item["actions"].toArray().contains(QStringLiteral("Press")) ||
                item["actions"].toArray().contains(QStringLiteral("press")))
        << Dump(item).toStdString();
  }
  // Two deals of one title are told apart.
  EXPECT_NE(items[0].toObject()["description"], items[3].toObject()["description"]);

  // The window opens with the keyboard on the first deal; Tab leaves it there.
  Xdotool({"windowactivate", "--sync", main_});
  ASSERT_TRUE(WaitFor([&] { return Focused(0); }, 30000)) << "no deal has the keyboard at start";
  Keys({"Tab"});
  EXPECT_TRUE(WaitFor([&] { return Focused(0); }, 30000));

  // Right to the second deal: the reader follows the focus, and the selection with it.
  Keys({"Right"});
  ASSERT_TRUE(WaitFor([&] { return Focused(1); }, 30000))
      << "the second deal never had the focus";
  const QJsonArray moved = Items(2);
  EXPECT_TRUE(moved[1].toObject()["selected"].toBool());
  EXPECT_FALSE(moved[0].toObject()["selected"].toBool());

  // Return opens it: one sold-count request, and the popup read whole as it opens.
  Keys({"Return"});
  const QJsonObject popup = OpenedPopup();
  ASSERT_FALSE(ReadOpening(popup).facts.isEmpty())
      << "no popup with the focus on a button over AT-SPI";
  EXPECT_EQ(CountRequests("520002"), 1u);
  const QJsonArray heard = Heard();

  // Over the start and the opening, every event came from an object the reader can reach.
  QJsonArray stray;
  for (const QJsonValue& v : heard)
    // The registry's own desktop, telling of the program's arrival, is not the program's; an
    // object gone before the reader could ask (the splash) cannot be placed either way.
    if (!v.toObject()["inTree"].toBool() && !v.toObject().contains("gone") &&
        v.toObject()["role"].toString() != QStringLiteral("desktop frame"))
      stray.append(v);
  EXPECT_TRUE(stray.isEmpty()) << stray.size() << " events from outside the tree:\n"
                               << Dump(stray).toStdString();
  // The click's new sold count reached the reader; the selection's changes were sent.
  bool toldSold = false;
  for (const QJsonValue& v :
       Events(heard, "object:property-change:accessible-description", "list item"))
    toldSold |= v.toObject()["description"].toString().contains(QStringLiteral(u"已售 57 件"));
  EXPECT_TRUE(toldSold) << Dump(heard).toStdString();
  const QStringList selected =
      Names(Events(heard, "object:state-changed:selected", "list item", 1));
  EXPECT_TRUE(selected.contains(kDeals[1].title)) << selected.join('|').toStdString();

  // Its texts are there to read again, each at its own place.
  const Opening opening = ReadOpening(popup);
  EXPECT_TRUE(opening.texts.contains(QStringLiteral(u"57 人已购买")))
      << opening.texts.join('|').toStdString();
  QStringList places;
  for (const QJsonArray& place : opening.places) {
    EXPECT_NE(place, opening.dialogPlace);
    places << Dump(place);
  }
  EXPECT_EQ(QSet<QString>(places.begin(), places.end()).size(), places.size())
      << places.join('|').toStdString();
  // The popup says the same (the countdown a moment on).
  const QString facts = opening.facts.left(opening.facts.indexOf(QStringLiteral(u"剩余时间")));
  EXPECT_FALSE(facts.isEmpty());
  EXPECT_TRUE(Read({"popup"})["description"].toString().startsWith(facts));

  // The countdown tells the reader of its change once a second, not at each of its ten ticks.
  const QJsonArray changed = Read({"events", "3"})["names"].toArray();
  int countdownChanges = 0;
  for (const QJsonValue& name : changed)
    if (name.toString().startsWith(QStringLiteral(u"剩余时间 ")) ||
        name.toString().startsWith(QStringLiteral(u"团购已结束")))
      ++countdownChanges;
  EXPECT_GE(countdownChanges, 1);
  EXPECT_LE(countdownChanges, 4);
  EXPECT_LE(changed.size(), 6) << Dump(changed).toStdString();

  // Escape closes it; the second deal has the keyboard again.
  Xdotool({"key", "--clearmodifiers", "Escape"});
  EXPECT_TRUE(WaitFor([&] { return !Read({"popup"})["found"].toBool(); }, 30000));
  EXPECT_TRUE(WaitFor([&] { return Focused(1); }, 30000));
  EXPECT_EQ(CountRequests("520002"), 1u);

  Keys({"alt+F4"});
  EXPECT_TRUE(program_->waitForFinished(30000));
}

// What a sighted user takes in at a glance is what the reader hears as the popup opens by key: a
// deal in stock, one sold out, one past its stop time (whose countdown then counts on, and which
// the reader hears as ended, with the time since).
TEST_F(ScreenReaderE2e, ThePopupIsReadWholeAsItOpens) {
  Serve(kDeals);
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(WaitFor([&] { return Focused(0); }, 30000)) << "no deal has the keyboard at start";
  const QString money = QStringLiteral(u"现价 ￥") + Text(popup::MoneyText(46)) +
                        QStringLiteral(u"，原价 ￥") + Text(popup::MoneyText(112)) +
                        QStringLiteral(u"，折扣 ") + Text(popup::DiscountText(46, 112)) +
                        QStringLiteral(u" 折，节省 ￥") + Text(popup::SavingText(46, 112)) +
                        QStringLiteral(u"，") + Text(popup::SoldText(57)) +
                        QStringLiteral(u" 人已购买，");
  const struct {
    int deal;
    QStringList keys;
    QString button, stock, time;
  } rows[] = {
      {0, {}, QStringLiteral(u"参团"), QStringLiteral(u"数量有限,赶快下单吧!"),
       QStringLiteral(u"剩余时间 5 小时 ")},
      {1, {"Right"}, QStringLiteral(u"和我联系"), QStringLiteral(u"已经卖光啦,下次早点来吧!"),
       QStringLiteral(u"剩余时间 5 小时 ")},
      {2, {"Right"}, QStringLiteral(u"参团"), QStringLiteral(u"数量有限,赶快下单吧!"),
       QStringLiteral(u"团购已结束，已过 0 小时 ")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(kDeals[row.deal].title.toStdString());
    Keys(row.keys);
    ASSERT_TRUE(WaitFor([&] { return Focused(row.deal); }, 30000));
    Keys({"Return"});
    const Opening opening = ReadOpening(OpenedPopup());
    ASSERT_FALSE(opening.facts.isEmpty());
    EXPECT_EQ(opening.name, QStringLiteral(u"【限时特惠】") + kDeals[row.deal].title);
    EXPECT_EQ(opening.focusedButton, row.button);
    EXPECT_TRUE(opening.facts.startsWith(money + row.stock + QStringLiteral(u"，") + row.time) &&
                opening.facts.endsWith(QStringLiteral(u" 秒")))
        << opening.facts.toStdString() << "\n" << (money + row.stock).toStdString();
    Xdotool({"key", "--clearmodifiers", "Escape"});
    ASSERT_TRUE(WaitFor([&] { return !Read({"popup"})["found"].toBool(); }, 30000));
  }
}

// A page down the grid: the reader is told that exactly the deals that left the view no longer
// show, and that exactly those that came into it do.
TEST_F(ScreenReaderE2e, ScrollingTellsWhichDealsLeftAndCameIntoView) {
  std::vector<Deal> deals;
  for (int i = 1; i <= 30; ++i) deals.push_back({QStringLiteral(u"商品 %1").arg(i)});
  Serve(deals);
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(WaitFor([&] { return Focused(0); }, 30000)) << "no deal has the keyboard at start";
  const auto showing = [&] {
    QSet<QString> names;
    for (const QJsonValue& v : Items(30))
      if (v.toObject()["showing"].toBool()) {
        EXPECT_TRUE(v.toObject()["visible"].toBool());
        names << v.toObject()["name"].toString();
      }
    return names;
  };
  const QSet<QString> before = showing();
  ASSERT_FALSE(before.isEmpty());
  EXPECT_LT(before.size(), 30);

  ASSERT_NO_FATAL_FAILURE(Record());
  Keys({"Next"});
  ASSERT_TRUE(WaitFor([&] { return !Focused(0); }, 30000)) << "Page Down moved nothing";
  const QSet<QString> after = showing();
  const QJsonArray heard = Heard();
  const QStringList left = Names(Events(heard, "object:state-changed:showing", "list item", 0));
  const QStringList came = Names(Events(heard, "object:state-changed:showing", "list item", 1));
  const QSet<QString> hidden(left.begin(), left.end()), shown(came.begin(), came.end());
  EXPECT_FALSE((before - after).isEmpty());
  EXPECT_EQ(hidden, before - after) << Dump(heard).toStdString();
  EXPECT_EQ(shown, after - before) << Dump(heard).toStdString();
}

// A refresh that brings the focused deal a new sold count tells the reader of it.
TEST_F(ScreenReaderE2e, ARefreshTellsTheFocusedDealsNewValues) {
  Serve(kDeals);
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(WaitFor([&] { return Focused(0); }, 30000)) << "no deal has the keyboard at start";
  std::vector<Deal> sold = kDeals;
  sold[0].sales = 20;
  Serve(sold);
  ASSERT_NO_FATAL_FAILURE(Record());
  Keys({"F5"});
  ASSERT_TRUE(WaitFor(
      [&] {
        const QJsonArray items = Items(1);
        return !items.isEmpty() && items[0].toObject()["focused"].toBool() &&
               items[0].toObject()["description"].toString().contains(
                   QStringLiteral(u"已售 ") + Text(tile::SoldText(20)) + QStringLiteral(u" 件"));
      },
      30000))
      << "the refresh never showed the new count: " << Dump(Read({"tree"})).toStdString()
      << CountFeedRequests();
  const QJsonArray heard = Heard();
  bool told = false;
  for (const QJsonValue& v :
       Events(heard, "object:property-change:accessible-description", "list item"))
    told |= v.toObject()["name"].toString() == kDeals[0].title &&
            v.toObject()["description"].toString().contains(Text(tile::SoldText(20)));
  EXPECT_TRUE(told) << Dump(heard).toStdString();
}

// What leaves the program: the reader hears that the page opens in the browser; when the system's
// opener finds no browser (it says so only by its exit status), a box of the program's shows the
// address to copy.
TEST_F(ScreenReaderE2e, BuyTellsThatThePageOpensOrShowsTheAddress) {
  const struct {
    const char* name;
    const char* opener;
    bool opens;
  } rows[] = {
      {"a browser", "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.opened\"\nexit 0\n", true},
      {"no browser", "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\n"
                     "exit 3\n", false},
  };
  Serve(kDeals);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string bin = root_.path() + row.name + "/";
    {
      QFile opener(QString::fromStdString(root_.file(std::string(row.name) + "/xdg-open")));
      ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
      opener.write(row.opener);
    }
    ::chmod((bin + "xdg-open").c_str(), 0755);
    ASSERT_NO_FATAL_FAILURE(Record());
    ASSERT_NO_FATAL_FAILURE(Start(QString::fromStdString(bin)));
    ASSERT_TRUE(WaitFor([&] { return Focused(0); }, 30000)) << "no deal has the keyboard";
    Keys({"Return"});
    ASSERT_FALSE(ReadOpening(OpenedPopup()).facts.isEmpty());
    // To the popup, which has the keyboard: the buy button has the focus.
    Xdotool({"key", "--clearmodifiers", "Return"});
    QJsonObject box;
    if (row.opens) {
      QFile opened(QString::fromStdString(bin + "xdg-open.opened"));
      ASSERT_TRUE(WaitFor([&] { return opened.exists(); }, 30000));
      ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
      EXPECT_TRUE(opened.readAll().contains("520001"));
    } else {
      // The popup closes as the box opens: the box is the alert that names the address.
      EXPECT_TRUE(WaitFor(
          [&] {
            box = Read({"box"});
            return box["texts"].toVariant().toStringList().join('\n').contains("520001");
          },
          30000))
          << "no box naming the address when no browser starts: " << Dump(box).toStdString();
    }
    const QJsonArray heard = Heard();
    const QStringList notices =
        Names(Events(heard, "object:state-changed:showing", "notification", 1));
    EXPECT_TRUE(notices.contains(QStringLiteral(u"正在浏览器中打开页面")))
        << Dump(heard).toStdString();
    if (row.opens) {
      EXPECT_FALSE(Read({"box"})["found"].toBool());
    }
    testsupport::StopProgram(*program_);
  }
}

// The offline start's note, new in the status bar, is told at once.
TEST_F(ScreenReaderE2e, TheStatusBarsNewTextIsTold) {
  vendor_.OtherConnections().ReadRequest().SendFor(
      [](const std::string&) { return ScriptedServer::Reply("500 Internal Server Error", ""); });
  ASSERT_NO_FATAL_FAILURE(Record());
  ASSERT_NO_FATAL_FAILURE(Start());
  QJsonObject grid;
  ASSERT_TRUE(WaitFor([&] { return (grid = Read({"grid"}))["found"].toBool(); }, 30000));
  EXPECT_EQ(grid["count"].toInt(), 0);
  const QJsonArray heard = Heard();
  const QStringList notices =
      Names(Events(heard, "object:state-changed:showing", "notification", 1));
  EXPECT_FALSE(notices.isEmpty()) << Dump(heard).toStdString();
  for (const QString& notice : notices)
    EXPECT_TRUE(notice.startsWith(QStringLiteral(u"无法连接服务器"))) << notice.toStdString();
}

}  // namespace
