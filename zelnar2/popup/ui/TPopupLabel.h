#pragma once

#include <QLabel>
#include <functional>

// A one-line text that can act as a link: with OnClick set, a left press and release both on it
// is one click, and the second press of a double-click is not another.
class TPopupLabel : public QLabel {
  Q_OBJECT

 public:
  using TNotifyEvent = std::function<void(QObject* Sender)>;
  explicit TPopupLabel(QWidget* parent);

  // With AutoSize the label takes the size of its text each time the text is set.
  void SetAutoSize(bool on) { autoSize_ = on; }
  void SetCaption(const QString& text);
  // Lays the text out as the Song face of the original does: every full-width character one em
  // wide, every ASCII one half an em, whatever the substitute face measures. Runs of blanks then
  // leave exactly the gaps that other controls are placed into.
  void SetCellPitch(bool on);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  TNotifyEvent OnClick;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  // With the focus, Return or Space is a click.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  int CellWidth(QChar c) const;

  bool autoSize_ = false;
  bool cellPitch_ = false;
  bool pressed_ = false;
};
