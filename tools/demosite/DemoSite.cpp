// Writes the demo vendor site into a folder:
//   software/zelnar2_items.php   the deal feed, GBK, stop times in the user's regional format
//   software/zelnar_version.php  the current version
//   sold/<num_iid>.txt           the sold-count answers
//   pic/<n>.jpg_250x250.jpg, pic/<n>.jpg_310x310.jpg   drawn pictures of both sizes
// Usage: zelnar_demosite <folder> [--count N] [--base URL]
#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStringEncoder>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatNumber.h"
#include "platform/rtl/LocaleConvert.h"
#include "platform/rtl/Text.h"
#include "zelnar_settings.h"

namespace {

struct Kind {
  const char* name;       // shown on the picture and in the titles
  double basePrice;       // a typical deal price in yuan
  const char* detail[4];  // words for varied titles
};

// The position is the shape number: DrawProduct draws entry 0 as a T-shirt and so on, with entry 9
// reaching its default case. main picks entries with % 10, so adding or moving one affects all
// three places.
const Kind kKinds[] = {
    {"T恤", 39.9, {"纯棉短袖", "宽松圆领", "情侣款", "夏季新款"}},
    {"马克杯", 25.8, {"陶瓷", "大容量", "卡通", "办公室"}},
    {"手机壳", 19.9, {"防摔", "透明硅胶", "磨砂", "全包"}},
    {"双肩包", 89.0, {"防水", "大容量", "学生", "商务旅行"}},
    {"运动鞋", 129.0, {"透气网面", "轻便跑步", "休闲", "减震"}},
    {"保温杯", 49.9, {"不锈钢", "便携", "316真空", "儿童"}},
    {"台灯", 69.0, {"LED护眼", "可充电", "折叠", "学习"}},
    {"耳机", 99.0, {"蓝牙无线", "降噪", "头戴式", "运动"}},
    {"雨伞", 29.9, {"折叠", "晴雨两用", "自动", "防紫外线"}},
    {"零食礼盒", 59.9, {"坚果", "网红", "进口", "办公室"}},
};
const char* kShops[] = {"优品旗舰店", "好物小铺", "乐购生活馆", "星辰数码",
                        "暖暖家居",   "青青衣橱", "小满食品",   "远行户外"};
// Discounts in tenths of the original price: 3.5 means paying 35 %. main divides by them to work
// the original price back from the deal price, so none may be zero.
const double kDiscounts[] = {3.5, 4.2, 5.0, 5.8, 6.5, 7.3, 8.0, 8.8};

// The ampersand goes first; otherwise the ones brought in by the other two replacements would be
// escaped again. Quotes are left alone because the values are used as element text, not in
// attributes.
QString Escape(QString s) {
  return s.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
}

QString Local(const rtl::Text& gbk) { return rtl::FromGbk(gbk); }

// Creates missing parent folders, so callers need not prepare them. Failure is reported on stderr
// and returned; main then stops with exit code 1.
bool WriteFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
    std::fprintf(stderr, "zelnar_demosite: cannot write %s\n", qPrintable(path));
    return false;
  }
  return true;
}

// One simple product shape per kind, in a size-independent 100 x 100 frame.
void DrawProduct(QPainter& p, int kind, const QColor& c) {
  // Cases that change the pen or brush need not restore them, because DrawPicture saves and
  // restores the painter around the call. kind is the index in kKinds.
  p.setPen(QPen(c.darker(160), 2));
  p.setBrush(c);
  switch (kind) {
    case 0: {  // T-shirt
      QPainterPath s;
      s.moveTo(35, 20), s.lineTo(15, 32), s.lineTo(22, 45), s.lineTo(30, 41), s.lineTo(30, 80);
      s.lineTo(70, 80), s.lineTo(70, 41), s.lineTo(78, 45), s.lineTo(85, 32), s.lineTo(65, 20);
      s.quadTo(50, 32, 35, 20);
      p.drawPath(s);
      break;
    }
    case 1:  // mug
      p.drawRoundedRect(QRectF(28, 30, 36, 46), 4, 4);
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(c.darker(160), 6));
      // Qt measures arcs in sixteenths of a degree, counter-clockwise from three o'clock: 180
      // degrees starting at -90 is the right half, which makes the handle.
      p.drawArc(QRectF(56, 40, 22, 24), -90 * 16, 180 * 16);
      break;
    case 2:  // phone case
      p.drawRoundedRect(QRectF(34, 16, 32, 64), 7, 7);
      p.setBrush(c.darker(200));
      p.drawEllipse(QRectF(39, 21, 9, 9));
      break;
    case 3:  // backpack
      p.drawRoundedRect(QRectF(28, 24, 44, 56), 12, 12);
      p.setBrush(c.lighter(130));
      p.drawRoundedRect(QRectF(36, 52, 28, 20), 5, 5);
      p.setBrush(Qt::NoBrush);
      p.drawArc(QRectF(40, 14, 20, 20), 0, 180 * 16);
      break;
    case 4: {  // sneaker
      QPainterPath s;
      s.moveTo(18, 70), s.lineTo(20, 45), s.quadTo(35, 40, 45, 52), s.quadTo(65, 58, 82, 62);
      s.quadTo(88, 70, 82, 74), s.lineTo(18, 74);
      s.closeSubpath();
      p.drawPath(s);
      p.setBrush(Qt::white);
      p.drawRect(QRectF(18, 70, 66, 6));
      break;
    }
    case 5:  // vacuum bottle
      p.drawRoundedRect(QRectF(38, 26, 24, 56), 8, 8);
      p.setBrush(c.darker(150));
      p.drawRoundedRect(QRectF(40, 14, 20, 14), 3, 3);
      break;
    case 6: {  // desk lamp
      p.drawRect(QRectF(30, 76, 40, 6));
      p.drawRect(QRectF(48, 40, 4, 36));
      QPolygonF shade({QPointF(36, 42), QPointF(64, 42), QPointF(58, 20), QPointF(42, 20)});
      p.setBrush(QColor(255, 220, 120));
      p.drawPolygon(shade);
      break;
    }
    case 7:  // headphones
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(c.darker(140), 7));
      p.drawArc(QRectF(26, 20, 48, 50), 0, 180 * 16);
      p.setPen(QPen(c.darker(160), 2));
      p.setBrush(c);
      // The ear pads come after the band and hide its two ends at y = 45.
      p.drawRoundedRect(QRectF(20, 44, 14, 24), 5, 5);
      p.drawRoundedRect(QRectF(66, 44, 14, 24), 5, 5);
      break;
    case 8:  // umbrella
      p.drawPie(QRectF(18, 22, 64, 50), 0, 180 * 16);
      p.setPen(QPen(QColor(80, 60, 40), 3));
      p.drawLine(QPointF(50, 47), QPointF(50, 78));
      p.drawArc(QRectF(50, 72, 10, 10), 180 * 16, 180 * 16);
      break;
    default:  // gift box
      p.drawRect(QRectF(26, 36, 48, 42));
      p.setBrush(QColor(220, 40, 50));
      p.drawRect(QRectF(46, 36, 8, 42));
      p.drawEllipse(QRectF(38, 26, 12, 12));
      p.drawEllipse(QRectF(50, 26, 12, 12));
      break;
  }
}

// n chooses the colours and the printed number. Positions are fractions of size, so the 250 and
// 310 pixel versions have the same layout apart from integer rounding.
QImage DrawPicture(int size, int n, int kind, const QString& label, const QString& price) {
  QImage img(size, size, QImage::Format_RGB32);
  // 47 shares no factor with 360, so hues repeat only after 360 deals. The product takes the
  // opposite hue, 180 degrees on, which sets it off from the background.
  const QColor base = QColor::fromHsv((n * 47) % 360, 90, 245);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 0, size);
  g.setColorAt(0, base.lighter(115));
  g.setColorAt(1, base.darker(110));
  p.fillRect(img.rect(), g);

  p.save();
  // Maps the 100 x 100 frame of DrawProduct to the middle 40 % of the width and to 2 % to 42 % of
  // the height: at size 250 that is x 75 to 175 and y 5 to 105, ending where the title begins.
  p.translate(size * 0.30, size * 0.02);
  p.scale(size * 0.40 / 100.0, size * 0.40 / 100.0);
  DrawProduct(p, kind, QColor::fromHsv((n * 47 + 180) % 360, 170, 210));
  p.restore();

  QFont font(QStringLiteral("Noto Sans CJK SC"));
  font.setPixelSize(size / 11);
  font.setBold(true);
  p.setFont(font);
  p.setPen(QColor(60, 60, 60));
  // The tile shows only the top two thirds of its picture, and its lowest rows lie under the
  // tile's translucent strip; keep the title above that.
  p.drawText(QRect(0, size * 42 / 100, size, size / 8), Qt::AlignCenter, label);
  font.setPixelSize(size / 16);
  font.setBold(false);
  p.setFont(font);
  p.setPen(QColor(200, 30, 40));
  p.drawText(QRect(0, size * 72 / 100, size, size / 10), Qt::AlignCenter,
             QStringLiteral("特价 ￥") + price);
  p.setPen(QColor(255, 255, 255, 200));
  p.drawText(QRect(size / 30, size / 30, size, size / 10), Qt::AlignLeft | Qt::AlignTop,
             QStringLiteral("No.%1").arg(n));
  p.end();
  return img;
}

}  // namespace

int main(int argc, char** argv) {
  // Pictures are drawn off screen; no display is needed.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);

  QString folder;
  int count = 40;
  QString base = QString::fromLatin1(zelnar_settings::kVendorUrl);
  const QStringList args = app.arguments();
  // An option without its value, an unknown option or a second folder empties the folder and ends
  // the loop, which leads to the usage text below. A count that is not a number reads as 0 and
  // gives an empty feed.
  for (int i = 1; i < args.size(); ++i) {
    if (args[i] == "--count" && i + 1 < args.size())
      count = args[++i].toInt();
    else if (args[i] == "--base" && i + 1 < args.size())
      base = args[++i];
    else if (folder.isEmpty() && !args[i].startsWith("--"))
      folder = args[i];
    else
      folder.clear(), i = static_cast<int>(args.size());
  }
  if (folder.isEmpty() || count < 0) {
    std::fprintf(stderr, "usage: zelnar_demosite <folder> [--count N] [--base URL]\n");
    return 2;
  }
  while (base.endsWith('/')) base.chop(1);
  const QString root = QDir(folder).absolutePath() + "/";

  QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<items>\r\n");
  // Taken once, so that all stop times count from the same moment. Deal 1 ends 7200 + 7411 = 14611
  // seconds later, about 4 hours; the % keeps the offsets under 5 days and 2 hours.
  const rtl::TDateTime now = rtl::Now();
  for (int n = 1; n <= count; ++n) {
    const int kind = (n - 1) % 10;
    const Kind& k = kKinds[kind];
    // Moves on with every tenth deal, so kind and detail together give 40 different short titles
    // before one repeats.
    const QString detail = QString::fromUtf8(k.detail[(n / 10) % 4]);
    const QString name = QString::fromUtf8(k.name);
    const QString shortTitle = detail + name;
    const QString fullTitle = QStringLiteral("【限时特惠】") + detail + name +
                              QStringLiteral(" 品质保证 包邮 第%1期团购").arg(n);
    // The base price is scaled by 0.80 to 1.29, cut to whole yuan and ended with .9. Deal 1: 39.9
    // * 1.17 = 46.68 becomes 46.9, and with discount 4.2 its original price is 111.67, rounded up
    // to 112.
    const double price = static_cast<int>(k.basePrice * (0.8 + (n * 37 % 50) / 100.0)) + 0.9;
    const double sprice = std::ceil(price * 10 / kDiscounts[n % 8]);
    // Starts at 50, so the % stock below has no zero divisor. Deal 1 has 103 in stock, 97 sold in
    // the feed and 98 in its sold-count file.
    const int stock = 50 + (n * 53) % 450;
    // Every seventh deal is sold out; the rest are partly sold.
    const int sales = n % 7 == 3 ? stock : (n * 97) % stock;
    // The last in-stock deal of the first row sells out when it is clicked.
    const int soldNow = n == 2 ? stock : std::min(stock, sales + n % 5);
    const QString numIid = QString::number(520000000000LL + n * 7919LL);
    // The feed gives the address without a size; the files drawn below add one, as in
    // 1.jpg_250x250.jpg, so a reader has to append the suffix.
    const QString pictureUrl = base + QStringLiteral("/pic/%1.jpg").arg(n);
    // A few hours to a few days ahead, written as the user's regional settings read it.
    const rtl::TDateTime stop =
        rtl::IncMilliSecond(now, (2LL * 3600 + n * 7411LL % (5 * 86400)) * 1000);

    xml += QStringLiteral("  <item>\r\n");
    const std::pair<const char*, QString> fields[] = {
        {"nick", QString::fromUtf8(kShops[n % 8])},
        {"short_title", shortTitle},
        {"full_title", fullTitle},
        {"price", Local(rtl::FormatFixed(price, 2))},
        {"sprice", Local(rtl::FormatFixed(sprice, 2))},
        {"num_iid", numIid},
        {"itemurl", QString::fromLatin1(zelnar_settings::kItemHost) + "/item.htm?id=" + numIid},
        {"sales_num", QString::number(sales)},
        {"stock", QString::number(stock)},
        {"imagefile", pictureUrl},
        {"stop_time", Local(rtl::DateTimeToStr(stop))},
    };
    // Both values go into one arg call, so a % sign inside a value cannot be taken for a
    // placeholder.
    for (const auto& [tag, value] : fields)
      xml += QStringLiteral("    <%1>%2</%1>\r\n").arg(QLatin1String(tag), Escape(value));
    xml += QStringLiteral("  </item>\r\n");

    if (!WriteFile(root + "sold/" + numIid + ".txt", QByteArray::number(soldNow))) return 1;
    const QString priceText = Local(rtl::FormatFixed(price, 2));
    for (const int size : {250, 310}) {
      const QString path = root + QStringLiteral("pic/%1.jpg_%2x%2.jpg").arg(n).arg(size);
      QDir().mkpath(root + "pic");
      if (!DrawPicture(size, n, kind, shortTitle, priceText).save(path, "JPG", 88)) {
        std::fprintf(stderr, "zelnar_demosite: cannot write %s\n", qPrintable(path));
        return 1;
      }
    }
  }
  xml += QStringLiteral("</items>\r\n");

  QStringEncoder gbk("GBK");
  // Encoded as a whole to match the encoding named in the XML header. The feed is written after
  // the pictures and sold counts, so a run that fails on one of those leaves no new feed naming
  // absent files.
  const QByteArray feed = gbk.encode(xml);
  if (!WriteFile(root + "software/zelnar2_items.php", feed)) return 1;
  if (!WriteFile(root + "software/zelnar_version.php", "3.0.0.0")) return 1;
  std::printf("zelnar_demosite: %d deals in %s\n", count, qPrintable(root));
  return 0;
}
