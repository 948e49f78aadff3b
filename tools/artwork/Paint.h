#pragma once

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QGradientStops>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>

namespace artdraw {

// Pictures are drawn in ARGB32 premultiplied and handed to the writers from there.
QImage NewImage(int w, int h, QColor fill = Qt::transparent);

// Fills the inclusive pixel rectangle with a top-to-bottom gradient whose first stop is exactly
// the top row's colour and whose last stop is exactly the bottom row's.
void FillVertical(QPainter& p, const QRect& rect, const QGradientStops& stops);

// The brush of a top-to-bottom gradient over the rows of `rect`, for text and outlines.
QBrush VerticalBrush(const QRect& rect, const QGradientStops& stops);

// Draws `text` so that its ink fills the inclusive pixel box: the pixel size makes the ink as
// tall as the box, then letter spacing makes it as wide (a single character is centred).
void DrawTextInBox(QPainter& p, const QString& text, QFont font, const QRect& box,
                   const QBrush& brush);

// Draws `text` at the font's own size with its ink centred in `area`.
void DrawTextCentred(QPainter& p, const QString& text, const QFont& font, const QRectF& area,
                     const QBrush& brush);

// `content` cut to a rectangle with smoothly rounded corners; outside is transparent.
QImage RoundOff(const QImage& content, qreal radius);

}  // namespace artdraw
