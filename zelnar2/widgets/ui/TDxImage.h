#pragma once

#include <QByteArray>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>

// A picture control: draws its picture at full size from its top-left corner, cut to its own
// size, and reports the pointer entering and leaving it. A click is a left press and release
// both on the control; the second press of a double-click starts no click of its own.
class TDxImage : public QWidget {
  Q_OBJECT

 public:
  // An event taking the control that raised it; an unassigned one is skipped.
  using TEnterLeaveEvent = std::function<void(QObject* Sender)>;
  using TNotifyEvent = std::function<void(QObject* Sender)>;

  explicit TDxImage(QWidget* parent = nullptr);
  ~TDxImage() override;

  TEnterLeaveEvent OnEnterEvent;
  TEnterLeaveEvent OnLeaveEvent;
  TNotifyEvent OnClick;

  // With AutoSize the control takes the size of each picture it is given.
  void SetAutoSize(bool on) { autoSize_ = on; }

  void SetPicture(const QPixmap& picture);
  // A picture kept encoded and decoded only while it is being looked at: the decoded pixels live
  // in a small cache shared by every control, so a grid of a thousand deals holds a thousand
  // small files rather than a thousand bitmaps. `decoded`, when given, is the picture already
  // decoded from those bytes.
  void SetEncodedPicture(const QByteArray& bytes, const char* format,
                         const QPixmap& decoded = QPixmap());
  // A JPEG file of which only the part the control shows is decoded (its top-left corner, the
  // control's size), read from the file while it is being looked at; the small result lives in
  // the same shared cache. Whatever the picture's own size, a repaint costs a small decode at most.
  void SetPictureFile(const QString& path);
  // What the control shows (decoded on demand); a null pixmap when it has no picture.
  QPixmap Picture() const;
  bool HasPicture() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  // With the focus (a popup's button opened by a key), Return or Space is a click.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void DropCached() const;

  QPixmap picture_;
  QByteArray encoded_;
  const char* format_ = nullptr;
  QString file_;
  bool autoSize_ = false;
  bool pressed_ = false;
};
