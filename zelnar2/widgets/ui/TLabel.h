#pragma once

#include <QString>
#include <QWidget>

// A transparent one-line text that sizes itself to its text, as the tile's labels do. Lighter
// than QLabel (no rich text, no word wrap), which matters with a thousand tiles of six labels.
// It takes no mouse input of its own: a click goes to the control below it in the parent chain.
class TLabel : public QWidget {
  Q_OBJECT

 public:
  explicit TLabel(QWidget* parent = nullptr);

  const QString& text() const { return text_; }
  // Sets the text and resizes the label to it.
  void setText(const QString& text);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QString text_;
};
