// The embedded pictures decoded the way the windows decode them, checked against what each one
// is meant to show: sizes, alpha, the colours at telling places, where the texts lie, the chat
// button's animation, and both program icons.

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QMovie>
#include <QtTest>

#include "torvek/ui/TorvekIcon.h"
#include "zelnar2/artwork/Artwork.h"
#include "zelnar2/artwork/ui/ZelnarIcon.h"

namespace {

// "splash" and "popup" name the pictures stored with windows; anything else is a MYIMAGE name.
QImage Load(const QString& source) {
  // The two window names are matched exactly, in lower case, before anything is looked up, so
  // "splash" and "popup" never reach LoadArtwork.
  const QByteArray bytes = source == "splash"  ? artwork::SplashPicture()
                           : source == "popup" ? artwork::PopupBackground()
                                               : artwork::LoadArtwork(source);
  QImage image;
  // Bytes that do not decode give a null image. A caller that reads single pixels has to check for
  // it first, as coloursAtTellingPlaces does.
  if (!image.loadFromData(bytes)) return QImage();
  // One pixel layout for all pictures: those stored without alpha come out with alpha 255, so the
  // tables can state an alpha for the splash too.
  return image.convertToFormat(QImage::Format_ARGB32);
}

// The largest difference in any one channel, not a sum, so a tolerance bounds red, green and blue
// separately. #FFF06A and #FFF572 differ by 0, 5 and 8, which gives 8. Alpha is ignored; callers
// that care about it check it themselves.
int Distance(QRgb a, QRgb b) {
  return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                   std::abs(qBlue(a) - qBlue(b))});
}

// The smallest rectangle inside `area` holding every pixel that differs from `ground`.
QRect InkBox(const QImage& image, const QRect& area, QRgb ground, int threshold) {
  // Starts as a null rectangle, and uniting that with the first pixel's 1 by 1 rectangle gives
  // just that pixel. If no pixel differs it stays null, with left 0 and right -1.
  QRect box;
  // QRect's right() and bottom() are the last column and row inside it, hence <= in both loops.
  // The area must lie within the image, since pixel() has no valid answer outside it.
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      // A pixel exactly at the threshold still counts as ground.
      if (Distance(image.pixel(x, y), ground) > threshold) box |= QRect(x, y, 1, 1);
    }
  }
  return box;
}

// Both corners belong to the box: Box(302, 93, 480, 119) is 179 wide and 27 high. QRect's
// constructor from four numbers would take the last two as width and height instead.
QRect Box(int x1, int y1, int x2, int y2) { return QRect(QPoint(x1, y1), QPoint(x2, y2)); }

int CountNear(const QImage& image, const QRect& area, QRgb colour, int tolerance) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb p = image.pixel(x, y);
      // Pixels that are largely transparent are left out, because their colour hardly shows. The
      // tolerance is inclusive, so 0 counts exact matches.
      if (qAlpha(p) > 200 && Distance(p, colour) <= tolerance) ++n;
    }
  }
  return n;
}

}  // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table for
// the slot it is named after, which then runs once per row. The slots share no state; each decodes
// what it needs.
class ArtworkPicturesTest : public QObject {
  Q_OBJECT

 private slots:
  void decodesWithSizeAndAlpha_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("alpha");
    const QSize popup(530, 250), tile(252, 211);
    QTest::newRow("BUT1") << "BUT1" << QSize(82, 29) << true;
    // Names are spelled in mixed case on purpose of the check: "but2" here and "BUT2" in the later
    // tables must both reach a picture, so LoadArtwork has to accept either spelling.
    QTest::newRow("BUT2") << "but2" << QSize(82, 29) << true;
    QTest::newRow("C1") << "c1" << QSize(63, 31) << true;
    QTest::newRow("C2") << "C2" << QSize(63, 31) << true;
    QTest::newRow("D1") << "d1" << QSize(57, 21) << true;
    QTest::newRow("D2") << "D2" << QSize(57, 21) << true;
    QTest::newRow("HOMEBAK") << "homebak" << tile << false;
    QTest::newRow("HOMEBAK1") << "homebak1" << QSize(250, 25) << true;
    QTest::newRow("HOMEBAK2") << "HomeBak2" << tile << false;
    QTest::newRow("ITEMBAK") << "itembak" << popup << true;
    QTest::newRow("ITEMBAK2") << "ITEMBAK2" << popup << true;
    QTest::newRow("popup background") << "popup" << popup << true;
    QTest::newRow("splash") << "splash" << QSize(380, 150) << false;
  }
  void decodesWithSizeAndAlpha() {
    QFETCH(QString, source);
    QFETCH(QSize, size);
    QFETCH(bool, alpha);
    // The source is chosen here again instead of through Load, because Load converts to ARGB32 and
    // hasAlphaChannel() would then be true for every picture.
    const QByteArray bytes = source == "splash"  ? artwork::SplashPicture()
                             : source == "popup" ? artwork::PopupBackground()
                                                 : artwork::LoadArtwork(source);
    QImage image;
    QVERIFY(image.loadFromData(bytes));
    QCOMPARE(image.size(), size);
    QCOMPARE(image.hasAlphaChannel(), alpha);
  }

  // Colours at places that tell the pictures apart; JPEGs get a wider tolerance.
  void coloursAtTellingPlaces_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QString>("colour");
    QTest::addColumn<int>("alpha");
    QTest::addColumn<int>("tolerance");
    struct Row {
      const char* tag;
      const char* source;
      QPoint at;
      const char* colour;
      int alpha, tolerance;
    };
    // Coordinates count from 0, so y 28 is the last row of the 29 rows of BUT1, and {62, 30} is
    // the bottom right corner of C1. Rows with alpha 0 carry a placeholder colour and tolerance
    // that are not compared.
    const Row rows[] = {
        // Buttons: corners cut away, gradient tops, the two dark bottom rows.
        {"BUT1 corner", "BUT1", {0, 0}, "#000000", 0, 255},
        {"BUT1 top", "BUT1", {6, 0}, "#FFF06A", 255, 6},
        {"BUT1 bottom rows", "BUT1", {6, 27}, "#B92915", 255, 0},
        {"BUT1 last row", "BUT1", {6, 28}, "#811E0F", 255, 0},
        {"BUT2 top", "BUT2", {6, 0}, "#FFDE25", 255, 6},
        {"BUT2 bottom rows", "BUT2", {6, 27}, "#EA7E08", 255, 0},
        {"BUT2 last row", "BUT2", {6, 28}, "#A52514", 255, 0},
        {"C1 corner", "C1", {62, 30}, "#000000", 0, 255},
        {"C1 top", "C1", {6, 0}, "#FFF572", 255, 6},
        {"C1 bottom rows", "C1", {6, 29}, "#CE5E12", 255, 0},
        {"C1 last row", "C1", {6, 30}, "#8C1611", 255, 0},
        {"C2 top", "C2", {6, 0}, "#FEEE6F", 255, 6},
        {"C2 bottom rows", "C2", {6, 29}, "#EE8108", 255, 0},
        {"C2 last row", "C2", {6, 30}, "#941B12", 255, 0},
        {"D1 corner", "D1", {56, 0}, "#000000", 0, 255},
        {"D1 outline", "D1", {28, 0}, "#227AA7", 140, 2},
        {"D1 highlight", "D1", {28, 1}, "#ABDDF4", 255, 0},
        {"D1 bottom", "D1", {5, 19}, "#5FA1ED", 255, 4},
        {"D2 bottom", "D2", {5, 19}, "#3982D7", 255, 4},
        // Popup backgrounds: frame, band, yellow box, picture area and its frame.
        {"ITEMBAK frame", "ITEMBAK", {0, 0}, "#666666", 255, 0},
        {"ITEMBAK band top", "ITEMBAK", {100, 1}, "#FA6048", 255, 4},
        {"ITEMBAK band bottom", "ITEMBAK", {100, 46}, "#C31F0C", 255, 4},
        {"ITEMBAK yellow box", "ITEMBAK", {100, 80}, "#FFF7AD", 255, 0},
        {"ITEMBAK left column", "ITEMBAK", {100, 200}, "#FFFFFF", 255, 0},
        {"ITEMBAK picture area", "ITEMBAK", {300, 50}, "#E2E2E2", 255, 0},
        {"ITEMBAK picture frame", "ITEMBAK", {211, 100}, "#CF1F09", 255, 12},
        {"ITEMBAK2 band", "ITEMBAK2", {60, 20}, "#9E9C9A", 255, 0},
        {"ITEMBAK2 top rows", "ITEMBAK2", {400, 3}, "#9E9C9A", 255, 0},
        {"ITEMBAK2 picture frame", "ITEMBAK2", {211, 100}, "#9E9C9A", 255, 0},
        {"ITEMBAK2 yellow box", "ITEMBAK2", {100, 80}, "#FFF7AD", 255, 0},
        // Tile backgrounds.
        {"HOMEBAK outline", "HOMEBAK", {0, 100}, "#CF8C86", 255, 10},
        {"HOMEBAK field", "HOMEBAK", {30, 30}, "#E8E8E8", 255, 6},
        {"HOMEBAK band line", "HOMEBAK", {30, 168}, "#FF775B", 255, 24},
        {"HOMEBAK band", "HOMEBAK", {30, 190}, "#DE2E18", 255, 12},
        {"HOMEBAK2 outline", "HOMEBAK2", {0, 100}, "#9D9C98", 255, 10},
        {"HOMEBAK2 band", "HOMEBAK2", {30, 190}, "#9D9C9A", 255, 6},
        // Splash.
        {"splash frame", "splash", {0, 75}, "#343434", 255, 16},
        {"splash field", "splash", {200, 130}, "#FFFFFF", 255, 4},
    };
    // Values must be streamed in the order the columns were added. Qt Test stores a const char* as
    // a QString, which is why the source and colour columns have that type.
    for (const Row& r : rows) {
      QTest::newRow(r.tag) << r.source << r.at << r.colour << r.alpha << r.tolerance;
    }
  }
  void coloursAtTellingPlaces() {
    QFETCH(QString, source);
    QFETCH(QPoint, at);
    QFETCH(QString, colour);
    QFETCH(int, alpha);
    QFETCH(int, tolerance);
    const QImage image = Load(source);
    QVERIFY(!image.isNull());
    const QRgb p = image.pixel(at);
    // Alpha may be off by two whatever the row's tolerance: the D1 outline, stated as 140, passes
    // from 138 to 142.
    QVERIFY2(std::abs(qAlpha(p) - alpha) <= 2, qPrintable(QString("alpha %1").arg(qAlpha(p))));
    // A fully transparent pixel shows no colour, so there is nothing more to compare.
    if (alpha == 0) return;
    QVERIFY2(Distance(p, QColor(colour).rgb()) <= tolerance,
             qPrintable(QString("found %1").arg(QColor(p).name())));
  }

  // Each text's ink lies in the box it is meant to fill, within two pixels on every side.
  void textsFillTheirBoxes_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QString>("ground");
    // The threshold has to exceed the ground's own variation, or noise would widen the box. The
    // HOMEBAK field may stray by 6 in the colour table, and its threshold here is 12.
    QTest::addColumn<int>("threshold");
    QTest::addColumn<QRect>("expected");
    // The area must leave out frames, which would count as ink: it starts at x 214 because the
    // picture frame is still found at x 211.
    QTest::newRow("ITEMBAK placeholder")
        << "ITEMBAK" << Box(214, 4, 526, 210) << "#E2E2E2" << 8 << Box(302, 93, 480, 119);
    QTest::newRow("ITEMBAK2 placeholder")
        << "ITEMBAK2" << Box(214, 4, 526, 210) << "#E2E2E2" << 8 << Box(302, 93, 480, 119);
    QTest::newRow("ITEMBAK2 sold out")
        << "ITEMBAK2" << Box(1, 4, 209, 46) << "#9E9C9A" << 8 << Box(137, 11, 206, 33);
    QTest::newRow("HOMEBAK placeholder")
        << "HOMEBAK" << Box(4, 4, 247, 165) << "#E8E8E8" << 12 << Box(64, 79, 204, 101);
    QTest::newRow("HOMEBAK2 sold out")
        << "HOMEBAK2" << Box(4, 170, 247, 206) << "#9D9C9A" << 24 << Box(154, 179, 243, 199);
    QTest::newRow("splash title") << "splash" << Box(2, 2, 377, 70) << "#FFFFFF" << 24
                                  << Box(39, 36, 130, 58);
    QTest::newRow("splash loading")
        << "splash" << Box(2, 71, 377, 147) << "#FFFFFF" << 24 << Box(95, 83, 321, 104);
  }
  void textsFillTheirBoxes() {
    QFETCH(QString, source);
    QFETCH(QRect, area);
    QFETCH(QString, ground);
    QFETCH(int, threshold);
    QFETCH(QRect, expected);
    const QRect ink = InkBox(Load(source), area, QColor(ground).rgb(), threshold);
    const QString found = QString("ink at x %1..%2, y %3..%4")
                              .arg(ink.left())
                              .arg(ink.right())
                              .arg(ink.top())
                              .arg(ink.bottom());
    // Missing text fails as well: the null box has left 0, while the smallest expected left is 39.
    QVERIFY2(std::abs(ink.left() - expected.left()) <= 2 &&
                 std::abs(ink.right() - expected.right()) <= 2 &&
                 std::abs(ink.top() - expected.top()) <= 2 &&
                 std::abs(ink.bottom() - expected.bottom()) <= 2,
             qPrintable(found));
  }

  void buttonCaptionsAreCentredAndColoured_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("colour");
    QTest::newRow("BUT1") << "BUT1"
                          << "#780C00";
    QTest::newRow("BUT2") << "BUT2"
                          << "#780C00";
    QTest::newRow("C1") << "C1"
                        << "#7D1818";
    QTest::newRow("C2") << "C2"
                        << "#931B12";
    QTest::newRow("D1") << "D1"
                        << "#FFFFFF";
    QTest::newRow("D2") << "D2"
                        << "#FFFFFF";
  }
  void buttonCaptionsAreCentredAndColoured() {
    QFETCH(QString, source);
    QFETCH(QString, colour);
    const QImage image = Load(source);
    // Leaves out two columns on each side, two rows at the top and three at the bottom; for BUT1
    // that keeps x 2..79 and y 2..25. Its last row, #811E0F, is within 18 of the caption colour
    // #780C00 and would otherwise be taken for ink.
    const QRect face(2, 2, image.width() - 4, image.height() - 5);
    const QRgb ink = QColor(colour).rgb();
    QRect box;
    for (int y = face.top(); y <= face.bottom(); ++y) {
      for (int x = face.left(); x <= face.right(); ++x) {
        // InkBox does not fit here, as the gradient offers no single ground colour; the caption is
        // found by its own colour instead.
        if (Distance(image.pixel(x, y), ink) <= 30) box |= QRect(x, y, 1, 1);
      }
    }
    // Also catches a caption that was not found at all, whose box has width 0, before the gaps are
    // worked out from it.
    QVERIFY2(box.width() > image.width() / 3, "caption missing or too narrow");
    // right() is the last column of ink, hence the -1: in a picture 82 wide, ink from 20 to 61
    // leaves 20 on both sides.
    const int leftGap = box.left(), rightGap = image.width() - 1 - box.right();
    QVERIFY2(std::abs(leftGap - rightGap) <= 3,
             qPrintable(QString("gaps %1 and %2").arg(leftGap).arg(rightGap)));
  }

  void stripIsUniformTranslucentGrey() {
    const QImage strip = Load("HOMEBAK1");
    for (int y = 0; y < strip.height(); ++y) {
      for (int x = 0; x < strip.width(); ++x) {
        // Compares the whole pixel value, so alpha must match exactly too, unlike in Distance.
        QCOMPARE(strip.pixel(x, y), qRgba(0x75, 0x75, 0x74, 163));
      }
    }
  }

  void chatButtonHopsTwiceThenRests() {
    // The buffers work on this array without copying it, so it must outlive them, the movie and
    // the reader.
    QByteArray bytes = artwork::ChatButtonGif();
    QBuffer buffer(&bytes);
    QMovie movie(&buffer);
    QVERIFY(movie.isValid());
    QCOMPARE(movie.frameCount(), 7);
    QCOMPARE(movie.loopCount(), -1);  // Qt's word for "forever"

    // The delays as stored; QMovie's own figure shrinks by the time its decoding took.
    const int delays[] = {1000, 500, 100, 100, 100, 100, 1000};
    // A second buffer gives the reader its own position in the data, so reading does not disturb
    // the movie.
    QBuffer again(&bytes);
    QImageReader reader(&again, "gif");
    for (int i = 0; i < 7; ++i) {
      QImage frame;
      QVERIFY(reader.read(&frame));
      // Asked after the read, so that the figure belongs to the frame just decoded.
      QCOMPARE(reader.nextImageDelay(), delays[i]);
    }

    std::vector<QImage> frames;
    for (int i = 0; i < 7; ++i) {
      QVERIFY(movie.jumpToFrame(i));
      // One common format, because comparing QImages takes the format into account as well as the
      // pixels.
      frames.push_back(movie.currentImage().convertToFormat(QImage::Format_ARGB32));
      QCOMPARE(frames.back().size(), QSize(77, 19));
    }
    // Frames 3 and 5 are the hops and the others the resting picture. With the delays above, one
    // round rests 1600 ms, hops for 100, rests 100, hops for 100 and rests 1000.
    for (int i : {1, 2, 4, 6}) QCOMPARE(frames[size_t(i)], frames[0]);
    QCOMPARE(frames[5], frames[3]);
    // Without this, seven identical frames would pass the comparisons above.
    QVERIFY(frames[3] != frames[0]);
    // Only the mascot moves.
    const QRect mascot(0, 0, 22, 19);
    for (int y = 0; y < 19; ++y) {
      // The mascot's rectangle ends at x 21, so columns 22 to 76 are compared.
      for (int x = mascot.right() + 1; x < 77; ++x) {
        QCOMPARE(frames[3].pixel(x, y), frames[0].pixel(x, y));
      }
    }

    const QImage& rest = frames[0];
    QCOMPARE(qAlpha(rest.pixel(0, 0)), 0);  // outside the rounded frame
    QCOMPARE(qAlpha(rest.pixel(76, 0)), 0);
    QCOMPARE(qAlpha(rest.pixel(40, 0)), 0);
    QVERIFY(Distance(rest.pixel(40, 2), QColor("#FF9739").rgb()) <= 8);               // outline
    QVERIFY(CountNear(rest, QRect(2, 14, 73, 4), QColor("#FEEC4B").rgb(), 8) > 100);  // foot
    QVERIFY(CountNear(rest, QRect(22, 2, 54, 15), QColor("#D22C00").rgb(), 0) > 60);  // text
    // Smoothed letters would have edge pixels near the text colour without matching it, which
    // would make the wider count larger than the exact one.
    QCOMPARE(CountNear(rest, QRect(22, 2, 54, 15), QColor("#D22C00").rgb(), 60),
             CountNear(rest, QRect(22, 2, 54, 15), QColor("#D22C00").rgb(), 0));      // unsmoothed
    QVERIFY(CountNear(rest, QRect(2, 0, 18, 17), QColor("#0C1A26").rgb(), 12) >= 4);  // eyes
    QVERIFY(CountNear(rest, QRect(2, 0, 18, 17), QColor("#56B6EE").rgb(), 30) > 80);  // blue body
  }

  void iconsAre48WithTransparentCorners() {
    // The second pair takes its type from the first. The name serves as the failure message, to
    // tell which icon failed.
    for (const auto& [icon, name] :
         {std::pair{artwork::ZelnarIcon(), "deal browser"}, {artwork::TorvekIcon(), "updater"}}) {
      QVERIFY2(!icon.isNull(), name);
      // QIcon scales a larger picture down on request, so the pixmap's size alone would not show
      // that a 48 by 48 picture is really there.
      QVERIFY2(icon.availableSizes().contains(QSize(48, 48)), name);
      const QImage image = icon.pixmap(48, 48).toImage().convertToFormat(QImage::Format_ARGB32);
      QCOMPARE(image.size(), QSize(48, 48));
      QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
      QCOMPARE(qAlpha(image.pixel(47, 47)), 0);
    }
    const QImage zelnar = artwork::ZelnarIcon().pixmap(48, 48).toImage();
    QVERIFY(CountNear(zelnar, QRect(0, 0, 48, 48), QColor("#FFF5D6").rgb(), 12) > 150);  // "Z"
    QVERIFY(CountNear(zelnar, QRect(0, 24, 48, 24), QColor("#931020").rgb(), 40) > 200);
    const QImage torvek = artwork::TorvekIcon().pixmap(48, 48).toImage();
    // The two rectangles meet at y 14, so each green must be found in its own part of the icon,
    // the lighter one below and the darker one above.
    QVERIFY(CountNear(torvek, QRect(0, 14, 48, 34), QColor("#A2DB03").rgb(), 30) > 150);
    QVERIFY(CountNear(torvek, QRect(0, 0, 48, 14), QColor("#6B9E00").rgb(), 10) >= 7 * 12);
  }
};

// Supplies main() and the application object, which must exist before the icon test can make
// pixmaps.
QTEST_MAIN(ArtworkPicturesTest)
#include "ArtworkPictures_widget_test.moc"
