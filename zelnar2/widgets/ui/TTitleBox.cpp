#include "zelnar2/widgets/ui/TTitleBox.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>

namespace {
// The line edit's own margins around its text line.
constexpr int kHorizontalMargin = 2;

// Characters a line edit shows as spaces rather than as boxes.
QString DisplayText(QString text) {
  for (QChar& c : text) {
    const char16_t u = c.unicode();
    if ((u < 0x20 && u != 0x09) || c == QChar::LineSeparator || c == QChar::ParagraphSeparator ||
        c == QChar::ObjectReplacementCharacter)
      c = QChar(0x20);
  }
  return text;
}
}  // namespace

TTitleBox::TTitleBox(QWidget* parent) : QWidget(parent) {
  setBackgroundRole(QPalette::Base);
  setForegroundRole(QPalette::Text);
  setCursor(Qt::IBeamCursor);
}

QString TTitleBox::text() const { return text_.isNull() ? QStringLiteral("") : text_; }

void TTitleBox::setText(const QString& text) {
  text_ = text.isEmpty() ? text : text.left(kMaxLength);
  cursor_ = static_cast<int>(text_.size());
  update();
}

void TTitleBox::setCursorPosition(int position) {
  if (position > text_.size()) return;
  cursor_ = std::max(0, position);
  update();
}

void TTitleBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPalette& pal = palette();
  painter.fillRect(rect(), pal.brush(QPalette::Base));
  if (text_.isEmpty()) return;
  const QRect r = rect();
  painter.setClipRect(r);

  // Laid out only when drawn: most tiles are never on screen.
  QTextLayout layout(DisplayText(text_), font());
  QTextOption option = layout.textOption();
  option.setTextDirection(layoutDirection());
  option.setFlags(QTextOption::IncludeTrailingSpaces);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  layout.endLayout();

  const QFontMetrics fm(font());
  const int vscroll = r.y() + (r.height() - fm.height() + 1) / 2;
  const QRect lineRect(r.x() + kHorizontalMargin, vscroll, r.width() - 2 * kHorizontalMargin,
                       fm.height());
  const int cix = qRound(line.cursorToX(cursor_));
  const int widthUsed = qRound(line.naturalTextWidth()) + 1;
  if (widthUsed <= lineRect.width()) {
    hscroll_ = 0;  // fits: left aligned
  } else if (cix - hscroll_ >= lineRect.width()) {
    hscroll_ = cix - lineRect.width() + 1;
  } else if (cix - hscroll_ < 0 && hscroll_ < widthUsed) {
    hscroll_ = cix;
  } else if (widthUsed - hscroll_ < lineRect.width()) {
    hscroll_ = widthUsed - lineRect.width() + 1;
  } else {
    hscroll_ = std::max(0, hscroll_);
  }
  // The baseline stays where the box's own font puts it, whatever fonts the text falls back to.
  const QPoint topLeft = lineRect.topLeft() - QPoint(hscroll_, qRound(line.ascent()) - fm.ascent());
  painter.setPen(pal.text().color());
  layout.draw(&painter, topLeft, {}, r);
}
