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
#include "zelnar2/mainwindow/TileTexts.h"

namespace {

// Whether a JPEG reader gets through the header that the device starts with.
bool JpegHeaderReads(QIODevice* device, QString* error) {
  QImageReader reader(device);
  feed::ReadAsJpeg(reader);
  if (reader.canRead() && reader.size().isValid()) return true;
  *error = reader.errorString();
  return false;
}

// The first bytes of the cached tile picture when it is already there as a file, read with as few
// file system calls as it can (open, a read or two, close: the parse does this for every deal).
// Nothing when it is not there or cannot be read this way; the caller then takes the general way,
// which downloads a missing picture.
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

// The cached tile picture, its JPEG header read (never the whole file). Empty when there is no
// picture: the download failed, the file is empty, or it is no JPEG (a page of text or a PNG that
// the server answered with), which is then removed so that the next start fetches it again; the
// deal shows without its picture and the rest of the feed goes on. The look at a file already
// cached comes first, from the feed request's thread when it has looked ahead.
rtl::Text CheckedTilePicture(const rtl::Text& url, const feed::TParseChannel& channel) {
  std::optional<feed::TPictureHead> look;
  feed::IParseAhead* ahead = channel.ahead;
  if (ahead) look = ahead->TakeHead(url);
  if (!look) look = TDealTile::LookAtCachedPicture(url);
  switch (look->kind) {
    case feed::TPictureHead::TKind::Empty:
      return {};  // nothing to reject
    case feed::TPictureHead::TKind::Jpeg:
      return look->path;
    case feed::TPictureHead::TKind::Unknown:
      break;  // the general way below
  }
  // A download writes the cached file in place: a later deal with the same picture must not take
  // a look that the thread made in the middle of it.
  if (ahead) ahead->Fetching(url);
  const rtl::Text path = feed::FetchCachedPicture(url, feed::kTileSuffix, channel.pictures);
  if (path.empty()) return {};
  QFile file(os::ToQPath(path));
  QString error;
  bool reads = false;
  if (file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
    QByteArray head = file.read(kHead);
    if (head.isEmpty() && file.error() == QFileDevice::NoError) return {};  // nothing to reject
    QBuffer buffer(&head);
    buffer.open(QIODevice::ReadOnly);
    reads = !head.isEmpty() && JpegHeaderReads(&buffer, &error);
    if (!reads && head.size() == kHead && file.seek(0)) reads = JpegHeaderReads(&file, &error);
  } else {
    error = file.errorString();
  }
  if (reads) return path;
  file.close();
  QFile::remove(os::ToQPath(path));
  return {};
}

}  // namespace

feed::TPictureHead TDealTile::LookAtCachedPicture(const rtl::Text& url) {
  using TKind = feed::TPictureHead::TKind;
  const rtl::Text path = feed::CachedPicturePath(url, feed::kTileSuffix);
  std::optional<QByteArray> head = CachedHead(path, kHead);
  if (!head) return {};
  if (head->isEmpty()) return {TKind::Empty, path};
  if (feed::JpegHeaderParses(*head)) return {TKind::Jpeg, path};
  // Anything else is judged on the GUI thread with the toolkit's reader: this may run on the feed
  // request's thread, before the application object exists, where no GUI class belongs.
  return {};
}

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

bool TDealTile::FindPicture(const rtl::Text& v, const feed::TParseChannel& channel) {
  FImagefile = v;
  // Only the header is read now; the part of the picture that the tile shows is decoded from the
  // file when it is drawn. No picture: the one found before stays.
  rtl::Text path = CheckedTilePicture(v, channel);
  if (path.empty()) return false;
  FPictureFile = std::move(path);
  return true;
}
