#include "zelnar2/widgets/ui/TDxImage.h"

#include <QCache>
#include <QEnterEvent>
#include <QImage>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/os/ui/ErrorReport.h"
#include "zelnar2/feed/ui/LoadCachedPicture.h"
#include "zelnar2/widgets/ui/FocusRing.h"

namespace {

// Decoded pictures of encoded controls, least recently drawn dropped first. The cost is in
// kilobytes; 16 MB holds about sixty tile pictures, several screens of the grid.
QCache<const TDxImage*, QPixmap>& DecodedPictures() {
  static QCache<const TDxImage*, QPixmap> cache(16 * 1024);
  return cache;
}

// The part of a JPEG file that a control of area's size shows: its top-left corner.
QImage DecodeShown(const QString& file, const QRect& area) {
  QImageReader reader(file);
  feed::ReadAsJpeg(reader);
  const QRect whole(QPoint(0, 0), reader.size());
  const QRect shown = whole.intersected(area);
  if (shown.isEmpty()) return QImage();
  if (shown != whole) reader.setClipRect(shown);
  return reader.read();
}

int CostOf(const QPixmap& p) {
  return std::max(1, static_cast<int>(static_cast<qint64>(p.width()) * p.height() *
                                      std::max(1, p.depth() / 8) / 1024));
}

}  // namespace

TDxImage::TDxImage(QWidget* parent) : QWidget(parent) {}

TDxImage::~TDxImage() { DropCached(); }

void TDxImage::DropCached() const {
  if (!encoded_.isEmpty() || !file_.isEmpty()) DecodedPictures().remove(this);
}

void TDxImage::SetPicture(const QPixmap& picture) {
  DropCached();
  encoded_.clear();
  file_.clear();
  picture_ = picture;
  if (autoSize_ && !picture.isNull()) resize(picture.size());
  update();
}

void TDxImage::SetEncodedPicture(const QByteArray& bytes, const char* format,
                                 const QPixmap& decoded) {
  DropCached();
  picture_ = QPixmap();
  file_.clear();
  encoded_ = bytes;
  format_ = format;
  // Kept whole: cutting would cost a copy, and drawing cuts it to the control anyway.
  if (!decoded.isNull()) DecodedPictures().insert(this, new QPixmap(decoded), CostOf(decoded));
  update();
}

void TDxImage::SetPictureFile(const QString& path) {
  DropCached();
  picture_ = QPixmap();
  encoded_.clear();
  file_ = path;
  update();
}

bool TDxImage::HasPicture() const {
  return !picture_.isNull() || !encoded_.isEmpty() || !file_.isEmpty();
}

QPixmap TDxImage::Picture() const {
  if (encoded_.isEmpty() && file_.isEmpty()) return picture_;
  if (const QPixmap* cached = DecodedPictures().object(this)) return *cached;
  QImage image;
  if (!file_.isEmpty()) {
    // Only the rows and columns that the control shows; a failure (the file changed, memory)
    // just shows nothing this time.
    image = DecodeShown(file_, rect());
  } else {
    // The bytes decoded once already; a later failure (memory) just shows nothing this time.
    image = QImage::fromData(encoded_, format_);
  }
  if (image.isNull()) return QPixmap();
  const QPixmap decoded = QPixmap::fromImage(std::move(image));
  DecodedPictures().insert(this, new QPixmap(decoded), CostOf(decoded));
  return decoded;
}

void TDxImage::paintEvent(QPaintEvent*) {
  if (HasPicture()) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, Picture());
  }
}

void TDxImage::keyPressEvent(QKeyEvent* event) {
  if (!OnClick || !focus::IsPressKey(event)) return QWidget::keyPressEvent(event);
  event->accept();
  os::Guarded([this] { OnClick(this); });
}

void TDxImage::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  if (OnEnterEvent) OnEnterEvent(this);
}

void TDxImage::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  if (OnLeaveEvent) OnLeaveEvent(this);
}

void TDxImage::mousePressEvent(QMouseEvent* event) {
  // The control takes the mouse where it lies, whether or not it handles clicks, so nothing
  // under it sees a press it covers.
  event->accept();
  if (event->button() == Qt::LeftButton) pressed_ = true;
}

void TDxImage::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  const bool click = pressed_ && rect().contains(event->position().toPoint());
  pressed_ = false;
  // A handler's error is reported here, before it could unwind through Qt's mouse handling.
  if (click && OnClick) os::Guarded([this] { OnClick(this); });
}

void TDxImage::mouseDoubleClickEvent(QMouseEvent* event) {
  // Qt hands the second press of a double-click here, and by default on to mousePressEvent, so
  // one double-click would count as two clicks. It is part of the first click instead.
  event->accept();
  pressed_ = false;
}
