#include "zelnar2/mainwindow/ui/TDealTile.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <optional>
#include <utility>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "platform/os/Path.h"
#include "zelnar2/feed/PictureCache.h"
#include "zelnar2/feed/ui/LoadCachedPicture.h"
#include "zelnar2/widgets/TileTexts.h"

namespace {

// Whether a JPEG reader gets through the header that the device starts with.
bool JpegHeaderReads(QIODevice* device, QString* error) {
  QImageReader reader(device);
  feed::ReadAsJpeg(reader);
  if (reader.canRead() && reader.size().isValid()) return true;
  *error = reader.errorString();
  return false;
}

// The first bytes of a cached picture when it is there as a file, read with as few file system
// calls as it can (open, a read or two, close). Nothing when it is not there or cannot be read
// this way.
std::optional<QByteArray> CachedHead(const rtl::Text& path, qint64 size) {
#if defined(Q_OS_UNIX)
  // A pipe of that name: no wait.
  const int fd =
      ::open(QFile::encodeName(os::ToQPath(path)).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  QByteArray bytes(size, Qt::Uninitialized);
  // A read may bring fewer bytes than asked before the end of the file (network file systems
  // do): read on until size bytes are in, the file ends or a read fails.
  qint64 got = 0;
  ssize_t n = 0;
  while (got < size) {
    n = ::read(fd, bytes.data() + got, static_cast<size_t>(size - got));
    if (n > 0) {
      got += n;
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  std::optional<QByteArray> head;
  // Bytes read: a file (a folder or a pipe gives none). Nothing read: only an empty regular file
  // is an empty picture.
  struct stat status {};
  if (got > 0 || (n == 0 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode))) {
    bytes.truncate(static_cast<qsizetype>(got));
    head = std::move(bytes);
  }
  ::close(fd);
  return head;
#else
  (void)path;
  (void)size;
  return std::nullopt;
#endif
}

// One read holds the header of almost every picture; one with a longer header (large metadata) is
// read on from the file as far as its header goes.
constexpr qint64 kHead = 4096;

// Whether the cached file at path holds a JPEG picture, its header read (never the whole file).
// A file of bytes that are no JPEG (a page of text or a PNG that the server answered with) is
// removed, so that the next start fetches the picture again; an empty file is no picture and
// stays; a missing or unreadable one is no picture.
bool JudgePicture(const rtl::Text& path) {
  std::optional<QByteArray> head = CachedHead(path, kHead);
  if (!head || head->isEmpty()) return false;
  if (feed::JpegHeaderParses(*head)) return true;
  // A header that libjpeg does not judge from the first bytes (a long one): the toolkit's reader,
  // on the bytes read and then on the file itself, as far as its header goes.
  QString error;
  QBuffer buffer(&*head);
  buffer.open(QIODevice::ReadOnly);
  bool reads = JpegHeaderReads(&buffer, &error);
  if (!reads && head->size() == kHead) {
    QFile file(os::ToQPath(path));
    reads =
        file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) && JpegHeaderReads(&file, &error);
  }
  if (!reads) QFile::remove(os::ToQPath(path));
  return reads;
}

}  // namespace

void TDealTile::SetPrice(double v) {
  FPrice = v;
  FPriceShown = true;
}

void TDealTile::SetSPrice(double v) {
  FSPrice = v;
  FSPriceShown = true;
  FDiscount = tile::Discount(FPrice, FSPrice);  // raises for a zero list price
  FDiscountShown = true;
}

void TDealTile::SetSales_Num(int v) {
  FSales_Num = v;
  FSalesShown = true;
}

void TDealTile::SetStock(int v) {
  FStock = v;
  FStockLook = tile::InStock(FSales_Num, FStock) ? TStockLook::InStock : TStockLook::SoldOut;
}

bool TDealTile::FindPicture(const rtl::Text& v, const feed::TParseChannel& channel, bool judgeNow) {
  FImagefile = v;
  // A file the parse's listing holds is taken as it is and judged when the tile is built: of a
  // long feed only the deals near the screen ever are. With every deal's file opened and its
  // header read during the parse, the start needed a second thread to read them ahead to be as
  // quick (3000 deals: 4 ms apart, within the noise).
  rtl::Text path = feed::CachedPicturePath(v, feed::kTileSuffix);
  if (!judgeNow && channel.cached && channel.cached->Holds(path)) {
    FPictureFile = std::move(path);
    FPictureJudged = false;
    return true;
  }
  // Otherwise downloaded on a miss and judged at once. No picture: the one found before stays.
  path = feed::FetchCachedPicture(v, feed::kTileSuffix, channel.pictures);
  if (path.empty() || !JudgePicture(path)) return false;
  FPictureFile = std::move(path);
  FPictureJudged = true;
  return true;
}

bool TDealTile::JudgePictureFile() {
  if (!FPictureJudged && !FPictureFile.empty() && !JudgePicture(FPictureFile)) FPictureFile.clear();
  FPictureJudged = true;
  return !FPictureFile.empty();
}
