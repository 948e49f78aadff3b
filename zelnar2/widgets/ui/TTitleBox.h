#pragma once

#include <QString>
#include <QWidget>

// The tile's title: a one-line text box that never takes input, drawn as a frameless, disabled
// line edit (its Base colour behind its Text colour, the text from the cursor's scroll position,
// cut at the right edge). A line edit per tile weighed more than anything else in a tile while a
// thousand were built; this keeps its look and its text and cursor properties only.
class TTitleBox : public QWidget {
  Q_OBJECT

 public:
  explicit TTitleBox(QWidget* parent = nullptr);

  QString text() const;
  // Sets the text (at most kMaxLength characters kept) with the cursor after its end.
  void setText(const QString& text);
  int cursorPosition() const { return cursor_; }
  // A position past the end of the text is ignored, a negative one means 0.
  void setCursorPosition(int position);

  static constexpr int kMaxLength = 32767;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  int cursor_ = 0;
  int hscroll_ = 0;  // kept from paint to paint, as the line edit scrolls
};
