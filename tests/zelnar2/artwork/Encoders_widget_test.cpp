// The drawing program's own PNG and GIF writers, checked by decoding their output with Qt's
// readers, and the drawing program's interlaced pictures checked against its plain rendering.

#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include "tests/support/TempDir.h"
#include "tools/artwork/GifWriter.h"
#include "tools/artwork/PngWriter.h"

namespace {

// Bytes that do not decode leave a null image, and converting that gives a null image again, so a
// failure shows up in the caller's comparison. The common format lets images from different
// sources be compared pixel by pixel.
QImage Decode(const QByteArray& bytes) {
  QImage image;
  image.loadFromData(bytes);
  return image.convertToFormat(QImage::Format_ARGB32);
}

// Random straight-alpha pixels; fully transparent ones are black, as a decoder may drop their
// colour.
QImage Noise(QSize size, quint32 seed) {
  // The same size and seed give the same pixels on each run, so a failure can be repeated.
  QRandomGenerator random(seed);
  QImage image(size, QImage::Format_ARGB32);
  for (int y = 0; y < size.height(); ++y) {
    for (int x = 0; x < size.width(); ++x) {
      const quint32 v = random.generate();
      // The top byte becomes the alpha, except that multiples of 4 turn into 0: 200 becomes 0
      // while 201 stays. About a quarter of the pixels are therefore fully transparent.
      const int alpha = int(v >> 24) % 4 == 0 ? 0 : int(v >> 24);
      image.setPixel(x, y, alpha == 0 ? 0 : (v & 0xFFFFFF) | quint32(alpha) << 24);
    }
  }
  return image;
}

// Offset 28 is the last data byte of IHDR, the interlace method: 0 for none, 1 for Adam7. Data too
// short to hold it gives -1, which matches neither.
int InterlaceByte(const QByteArray& png) { return png.size() > 28 ? int(uchar(png[28])) : -1; }

QList<QImage> ReadFrames(const QByteArray& gif, QList<int>* delays) {
  // QBuffer wants a pointer to a modifiable array and does not own it, so the copy has to outlive
  // both the buffer and the reader.
  QByteArray copy = gif;
  QBuffer buffer(&copy);
  QImageReader reader(&buffer, "gif");
  QList<QImage> frames;
  while (reader.canRead()) {
    frames << reader.read().convertToFormat(QImage::Format_ARGB32);
    // Asked for after read(), so that the delay belongs to the frame just appended. Qt gives it in
    // milliseconds.
    if (delays) *delays << reader.nextImageDelay();
  }
  return frames;
}

// The largest difference in any one colour channel, with alpha ignored: (10, 20, 30) against (12,
// 15, 30) gives 5.
int Distance(QRgb a, QRgb b) {
  return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                   std::abs(qBlue(a) - qBlue(b))});
}

}  // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data is not a test itself:
// it fills the table whose rows are fed one by one to the slot of the same name.
class EncodersTest : public QObject {
  Q_OBJECT

 private slots:
  // Adam7 passes are empty, partial or full depending on the size: cover each case.
  void pngDecodesToTheSamePixelsInterlacedOrNot_data() {
    QTest::addColumn<QSize>("size");
    // At 1x1 only the first pass holds a pixel, while from 8x8 upwards all seven do. Sizes such as
    // 9x9 and 17x33 add passes that end partway through an 8x8 cell.
    for (const QSize s : {QSize(1, 1), QSize(2, 1), QSize(1, 9), QSize(3, 5), QSize(5, 3),
                          QSize(8, 8), QSize(9, 9), QSize(17, 33), QSize(82, 29), QSize(250, 25)}) {
      QTest::newRow(qPrintable(QString("%1x%2").arg(s.width()).arg(s.height()))) << s;
    }
  }
  void pngDecodesToTheSamePixelsInterlacedOrNot() {
    // The name must match the column added in the _data slot, as QFETCH looks the value up by it.
    QFETCH(QSize, size);
    const QImage source = Noise(size, quint32(size.width() * 1000 + size.height()));
    const QByteArray interlaced = artdraw::EncodePng(source, true);
    const QByteArray plain = artdraw::EncodePng(source, false);
    // The decoded pixels are equal in both modes, so they cannot show whether the flag was obeyed.
    // Only this byte can.
    QCOMPARE(InterlaceByte(interlaced), 1);
    QCOMPARE(InterlaceByte(plain), 0);
    QCOMPARE(Decode(interlaced), source);
    QCOMPARE(Decode(plain), source);
  }

  void gifKeepsFramesDelaysAndTransparency_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("1x1") << QSize(1, 1);
    QTest::newRow("5x3") << QSize(5, 3);
    QTest::newRow("77x19") << QSize(77, 19);
    // Noise fills the 4096-entry code table many times over, so the clear code is exercised.
    QTest::newRow("120x90") << QSize(120, 90);
  }
  void gifKeepsFramesDelaysAndTransparency() {
    QFETCH(QSize, size);
    QRandomGenerator random(7);
    std::vector<QRgb> colours;  // 127 colours: the palette holds them all exactly
    // Red is i * 2, from 0 to 252, and differs for each i, so no two of the colours coincide.
    for (int i = 0; i < 127; ++i) colours.push_back(qRgb(i * 2, 255 - i, (i * 37) % 256));
    std::vector<artdraw::GifFrame> frames;
    for (int f = 0; f < 3; ++f) {
      QImage image(size, QImage::Format_ARGB32);
      for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
          // Values run from 0 to 139: the first 127 pick a colour and the other 13 give a
          // see-through pixel, about one in eleven.
          const quint32 v = random.bounded(140u);
          image.setPixel(x, y, v >= 127 ? qRgba(0, 0, 0, 0) : colours[v]);
        }
      }
      // Delays go in as hundredths of a second, 10, 20 and 30, and are read back as 100, 200 and
      // 300 milliseconds.
      frames.push_back({image, 10 * (f + 1)});
    }
    QList<int> delays;
    const QList<QImage> decoded = ReadFrames(artdraw::EncodeGif(frames), &delays);
    QCOMPARE(decoded.size(), 3);
    QCOMPARE(delays, QList<int>({100, 200, 300}));
    // Premultiplied, so that see-through pixels compare equal whatever colour they carry.
    const auto p = QImage::Format_ARGB32_Premultiplied;
    for (int f = 0; f < 3; ++f) {
      QCOMPARE(decoded[f].convertToFormat(p), frames[size_t(f)].image.convertToFormat(p));
    }
  }

  void gifWithManyColoursStaysClose() {
    QImage image(64, 64, QImage::Format_ARGB32);
    for (int y = 0; y < 64; ++y) {
      // Red depends on x alone and green on y alone, so all 4096 pixels differ in colour. That is
      // far beyond the 256 entries of a GIF palette, and the writer has to approximate.
      for (int x = 0; x < 64; ++x) image.setPixel(x, y, qRgb(x * 4, y * 4, (x + y) * 2));
    }
    const QList<QImage> decoded = ReadFrames(artdraw::EncodeGif({{image, 10}}), nullptr);
    QCOMPARE(decoded.size(), 1);
    int worst = 0;
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        // No source pixel is transparent, so none may be mapped to the see-through entry, however
        // near its colour is.
        QCOMPARE(qAlpha(decoded[0].pixel(x, y)), 255);
        worst = std::max(worst, Distance(decoded[0].pixel(x, y), image.pixel(x, y)));
      }
    }
    QVERIFY2(worst <= 24, qPrintable(QString("worst channel error %1").arg(worst)));
  }

  void gifRejectsWhatItCannotWrite() {
    const QImage a(4, 4, QImage::Format_ARGB32), b(5, 4, QImage::Format_ARGB32);
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, artdraw::EncodeGif({}));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, artdraw::EncodeGif({{a, 1}, {b, 1}}));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                             artdraw::EncodeGif({{a, 1}}, {100, 65, 0}));  // not a power of 2
    // 64 is a power of 2, so this refusal has to come from 65, which lies outside a table numbered
    // 0 to 63.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, artdraw::EncodeGif({{a, 1}}, {64, 65, 0}));
  }

  // What redraw.sh commits: every file, and the interlaced ones equal to a plain rendering.
  void drawingProgramWritesEveryFile() {
    testsupport::TempDir dir;
    QProcess tool;
    tool.start(ZELNAR_ARTWORK_TOOL, {QString::fromStdString(dir.path()), "--plain"});
    // Allows five minutes. A tool that cannot be started also ends here, as waitForFinished then
    // returns false.
    QVERIFY(tool.waitForFinished(300000));
    // The exit code means something only after a normal exit, so the status is tested first.
    QVERIFY2(tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0,
             tool.readAllStandardError().constData());

    const QDir out(QString::fromStdString(dir.path()));
    const QStringList expected = {"BUT1.png",     "BUT2.png",    "C1.png",       "C2.png",
                                  "D1.png",       "D2.png",      "HOMEBAK.jpg",  "HOMEBAK1.png",
                                  "HOMEBAK2.jpg", "ITEMBAK.png", "ITEMBAK2.png", "chat.gif",
                                  "splash.jpg",   "Zelnar2.png", "Torvek.png"};
    for (const QString& name : expected) QVERIFY2(out.exists(name), qPrintable(name));

    for (const QString name : {"BUT1", "BUT2", "HOMEBAK1"}) {
      const QByteArray interlaced = testsupport::ReadAll(dir.file((name + ".png").toStdString()));
      const QByteArray plain = testsupport::ReadAll(dir.file((name + ".plain.png").toStdString()));
      QCOMPARE(InterlaceByte(interlaced), 1);
      QCOMPARE(InterlaceByte(plain), 0);
      const QImage a = Decode(interlaced), b = Decode(plain);
      // Two null images compare equal, so without this check a pair of undecodable files would
      // pass.
      QVERIFY(!a.isNull());
      QCOMPARE(a, b);
    }
  }
};

// Supplies main(). The .moc include after it is needed because a class with Q_OBJECT is defined in
// a .cpp file, and the generated code must see that definition.
QTEST_MAIN(EncodersTest)
#include "Encoders_widget_test.moc"
