#include "zelnar2/widgets/ui/TLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <algorithm>
#include <utility>
#include <vector>

TLabel::TLabel(QWidget* parent) : QWidget(parent) {}

void TLabel::setText(const QString& text) {
  text_ = text;
  resize(sizeHint());
  update();
}

QSize TLabel::sizeHint() const {
  // Measuring shapes the text, the dearest part of building a tile; the tiles' labels share a
  // few fonts and many texts (captions, starting values), so each font and text is measured once.
  // A short list, compared font by font: a font's key text costs more to build than a look-up.
  static auto& sizes = *new std::vector<std::pair<QFont, QHash<QString, QSize>>>;  // kept
  const QFont& face = font();
  auto of =
      std::find_if(sizes.begin(), sizes.end(), [&](const auto& f) { return f.first == face; });
  if (of == sizes.end() && sizes.size() < 16) of = sizes.insert(sizes.end(), {face, {}});
  if (of != sizes.end()) {
    const auto known = of->second.constFind(text_);
    if (known != of->second.constEnd()) return *known;
  }
  const QFontMetrics metrics(face);
  const QSize size(metrics.horizontalAdvance(text_), metrics.height());
  // Bounded: prices vary without end.
  if (of != sizes.end() && of->second.size() < 4096) of->second.insert(text_, size);
  return size;
}

void TLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawText(QRect(0, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, text_);
}

void TLabel::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) resize(sizeHint());
  QWidget::changeEvent(event);
}
