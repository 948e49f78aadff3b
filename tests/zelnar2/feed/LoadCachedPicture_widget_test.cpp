/*
 * Checks what becomes of a cached picture's bytes once they are decoded, using images encoded on
 * the spot, a loopback site and a temporary program folder. Bytes reach LoadCachedPicture by
 * download or straight from a file laid in the cache; it gives the decoded image, a null image
 * when there are no bytes to decode, or an exception when the bytes are no JPEG. A separate test
 * holds JpegHeaderParses to the answers of QImageReader. The cache folder and the site live as
 * long as the test object, so each test uses picture names of its own.
 */
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLoggingCategory>
#include <QtTest>

#include "platform/os/ProgramFolder.h"
#include "tests/support/PatternFile.h"
#include "tests/support/TempDir.h"
#include "tests/zelnar2/feed/DemoSiteServer.h"
#include "zelnar2/feed/PictureCache.h"
#include "zelnar2/feed/ui/LoadCachedPicture.h"

namespace {

// Encodes a solid red square in memory. The buffer writes straight into the byte array it points
// to, so the array is complete when save() returns.
QByteArray Encoded(const char* format, int size) {
  QImage image(size, size, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

}  // namespace

class LoadCachedPictureTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs init and cleanup around each test function, and around each row of a data-driven
  // one; files already in program_ stay there between them.
  void init() { os::SetProgramFolderForTesting(program_.path()); }
  void cleanup() { os::SetProgramFolderForTesting(""); }

  void jpegIsDecodedFromDownloadAndCache() {
    site_.Put("pic/a.jpg_250x250.jpg", Encoded("JPG", 250));
    const std::string url = site_.url() + "/pic/a.jpg";
    const QImage fresh = feed::LoadCachedPicture(url, feed::kTileSuffix);
    QCOMPARE(fresh.size(), QSize(250, 250));
    QVERIFY(testsupport::Exists(feed::CachedPicturePath(url, feed::kTileSuffix)));
    // A second load reads the cached file.
    site_.Put("pic/a.jpg_250x250.jpg", "gone");
    // "gone" is no JPEG and would raise if it were fetched, so a 250x250 result can only come from
    // the file.
    QCOMPARE(feed::LoadCachedPicture(url, feed::kTileSuffix).size(), QSize(250, 250));
  }

  // The row name becomes part of the picture's name, which gives each row its own cache file. The
  // PNG row shows that even a valid picture is refused when it is not a JPEG.
  void otherBytesRaiseAndStay_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("text_page") << QByteArray("<html>sorry</html>");
    QTest::newRow("png_picture") << Encoded("PNG", 310);
  }
  void otherBytesRaiseAndStay() {
    QFETCH(QByteArray, body);
    const std::string url = site_.url() + "/pic/" + QTest::currentDataTag() + ".jpg";
    site_.Put(std::string("pic/") + QTest::currentDataTag() + ".jpg_310x310.jpg", body);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, feed::LoadCachedPicture(url, feed::kPopupSuffix));
    // The rejected bytes stay in the cache unchanged; raising does not delete the file.
    QCOMPARE(testsupport::ReadAll(feed::CachedPicturePath(url, feed::kPopupSuffix)), body);
  }

  // The quick header check answers as the reader does, for whole pictures of several kinds, every
  // cut of their headers, and bytes that are no JPEG at all.
  void quickHeaderCheckAgreesWithTheReader() {
    // The reader's decoder warns about every cut header; those are expected here.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio.jpeg.warning=false"));
    auto jpeg = [](QImage image, int quality, bool progressive) {
      QByteArray bytes;
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::WriteOnly);
      QImageWriter writer(&buffer, "JPEG");
      writer.setQuality(quality);
      writer.setProgressiveScanWrite(progressive);
      writer.write(image);
      return bytes;
    };
    QImage colour(250, 250, QImage::Format_RGB32);
    colour.fill(Qt::darkGreen);
    QImage grey(40, 30, QImage::Format_Grayscale8);
    grey.fill(90);
    // setText detaches this copy, so colour stays without text; the 300 characters lengthen the
    // header that the cuts below run through.
    QImage described = colour;
    described.setText(QStringLiteral("Description"), QString(300, QLatin1Char('d')));
    const QByteArray pictures[] = {jpeg(colour, 75, false), jpeg(colour, 100, true),
                                   jpeg(grey, 50, false), jpeg(described, 90, false)};
    std::vector<QByteArray> cases{QByteArray(),
                                  QByteArray("\xff\xd8"),
                                  QByteArray("\xff\xd8\xff\xd9"),
                                  QByteArray("<html>sorry</html>"),
                                  Encoded("PNG", 20),
                                  Encoded("BMP", 20)};
    // Each picture adds at most 1,200 cuts, from 0 to 1,199 bytes, then the whole file and a
    // damaged copy. A picture shorter than 1,200 bytes is cut at every length below its own.
    for (const QByteArray& whole : pictures) {
      // Every cut up to well past where the image data starts, and the whole file.
      for (qsizetype cut = 0; cut < std::min<qsizetype>(whole.size(), 1200); ++cut)
        cases.push_back(whole.left(cut));
      cases.push_back(whole);
      QByteArray broken = whole;
      broken[3] = '\x00';  // the first marker's segment damaged
      cases.push_back(broken);
    }
    int accepted = 0;
    for (const QByteArray& bytes : cases) {
      // QBuffer needs a pointer to a modifiable array, and the cases are const here.
      QByteArray copy = bytes;
      QBuffer buffer(&copy);
      buffer.open(QIODevice::ReadOnly);
      QImageReader reader(&buffer);
      feed::ReadAsJpeg(reader);
      // canRead can be content with the first few bytes, so a valid size is asked for as well:
      // that needs the header to be parsed.
      const bool reads = reader.canRead() && reader.size().isValid();
      QVERIFY2(feed::JpegHeaderParses(bytes) == reads,
               qPrintable(QStringLiteral("%1 bytes starting %2, reader says %3")
                              .arg(bytes.size())
                              .arg(QString::fromLatin1(bytes.left(8).toHex()))
                              .arg(reads)));
      accepted += reads;
    }
    // Without this, two checks that both refused everything would agree on every case and pass.
    // The four whole pictures account for 4, so at least one cut must be accepted too.
    QVERIFY(accepted > 4);  // the cuts past the headers and the whole pictures at least
    QLoggingCategory::setFilterRules(QString());
  }

  // A default QImage is already null, so an exception has to fail the test by itself; otherwise
  // the last check would pass without the load having returned.
  void failedDownloadGivesNullImage() {
    QImage image;
    try {
      image = feed::LoadCachedPicture(site_.url() + "/pic/none.jpg", feed::kTileSuffix);
    } catch (const std::exception& e) {
      QFAIL(e.what());
    }
    QVERIFY(image.isNull());
  }

  void pictureFollowedByHundredsOfMegabytesIsNeverReadWhole() {
    // A valid picture, then 300 MB of zeros (a sparse file: no disk is used).
    const std::string url = site_.url() + "/pic/padded.jpg";
    const std::string path = program_.write(
        "image/" +
            feed::CachedPicturePath(url, feed::kTileSuffix).substr(program_.path().size() + 6),
        Encoded("jpg", 250));
    // 300 << 20 is 314,572,800 bytes; the JPEG keeps its place at the start and the rest is
    // padding.
    QVERIFY(QFile::resize(QString::fromStdString(path), 300ll << 20));
    // The peak is reset before the baseline is taken, so that an earlier, higher peak cannot hide
    // growth during the load. A 250x250 picture at 4 bytes a pixel takes 250,000 bytes, well
    // within the 64 MB allowed.
    testsupport::ResetPeakRss();
    const long before = testsupport::PeakRssKb();
    QCOMPARE(feed::LoadCachedPicture(url, feed::kTileSuffix).size(), QSize(250, 250));
    // The decoded picture, with room to spare; far below the file's 300 MB.
    QVERIFY2(testsupport::PeakRssKb() - before < 64 * 1024,
             qPrintable(QString::number(testsupport::PeakRssKb() - before)));
  }

  // An empty file counts as no picture and gives a null image, whereas a file with other bytes in
  // it raises.
  void emptyCachedFileGivesNullImage() {
    const std::string url = site_.url() + "/pic/empty.jpg";
    program_.write(
        "image/" +
            feed::CachedPicturePath(url, feed::kTileSuffix).substr(program_.path().size() + 6),
        QByteArray());
    QVERIFY(feed::LoadCachedPicture(url, feed::kTileSuffix).isNull());
  }

 private:
  testsupport::TempDir program_;
  testsupport::DemoSiteServer site_;
};

// Supplies main() and runs the private slots on one LoadCachedPictureTest. The class has Q_OBJECT
// inside a .cpp file, so its moc output is included after it.
QTEST_MAIN(LoadCachedPictureTest)
#include "LoadCachedPicture_widget_test.moc"
