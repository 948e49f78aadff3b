#include "zelnar2/feed/ui/LoadCachedPicture.h"

#include <jpeglib.h>

#include <QFile>
#include <QImageReader>
#include <csetjmp>
#include <cstdio>
#include <stdexcept>

#include "platform/os/Path.h"
#include "zelnar2/feed/PictureCache.h"

namespace feed {

void ReadAsJpeg(QImageReader& reader) {
  reader.setFormat("jpg");
  reader.setAutoDetectImageFormat(false);
  reader.setDecideFormatFromContent(false);
}

namespace {
// The decoder's errors end the header read through a jump; its warnings (a corrupt but readable
// header) are not ours to print.
struct TJumpingErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void JumpOut(j_common_ptr info) {
  std::longjmp(reinterpret_cast<TJumpingErrors*>(info->err)->jump, 1);
}

void Quiet(j_common_ptr) {}

// Only plain C data lives between the jump's set-up and its target, and what changes in between
// and is read after a jump is volatile.
bool HeaderParses(const unsigned char* data, unsigned long size) {
  jpeg_decompress_struct info{};
  TJumpingErrors errors{};
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = JumpOut;
  errors.manager.output_message = Quiet;
  volatile bool parses = false;
  if (setjmp(errors.jump) == 0) {
    jpeg_create_decompress(&info);
    // Past the end of the bytes the source reads an end-of-image marker, as the reader's does.
    jpeg_mem_src(&info, data, size);
    parses = jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK;
    if (parses) {
      jpeg_calc_output_dimensions(&info);
      parses = info.output_width > 0 && info.output_height > 0;
    }
  }
  jpeg_destroy_decompress(&info);
  return parses;
}
}  // namespace

bool JpegHeaderParses(const QByteArray& bytes) {
  if (bytes.isEmpty()) return false;
  return HeaderParses(reinterpret_cast<const unsigned char*>(bytes.constData()),
                      static_cast<unsigned long>(bytes.size()));
}

void RaiseNotJpeg(const rtl::Text& path, const QString& why) {
  throw std::runtime_error("The cached picture " + path +
                           " is not a JPEG image: " + why.toStdString());
}

QImage LoadCachedPicture(const rtl::Text& url, const rtl::Text& suffix) {
  const rtl::Text path = FetchCachedPicture(url, suffix);
  if (path.empty()) return {};
  QFile file(os::ToQPath(path));
  if (!file.open(QIODevice::ReadOnly)) RaiseNotJpeg(path, file.errorString());
  // An empty file holds no header to reject; it shows as no picture, like a failed download.
  if (file.size() == 0) return {};
  // Decoded straight from the file: the decoder reads what the picture needs, not the whole file.
  QImageReader reader(&file);
  ReadAsJpeg(reader);
  if (!reader.canRead() || !reader.size().isValid()) RaiseNotJpeg(path, reader.errorString());
  QImage image = reader.read();
  if (image.isNull()) RaiseNotJpeg(path, reader.errorString());
  return image;
}

}  // namespace feed
