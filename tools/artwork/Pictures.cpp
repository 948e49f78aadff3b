/*
 * Paints the program's pictures with QPainter and returns them as QImages, or as a list of timed
 * frames for the animated button; nothing is saved to disk here. Two of the push buttons only fill
 * in a ButtonLook and share DrawButton, which rounds the corners as its last step, while the close
 * button is composed separately. Everything is painted back to front at fixed pixel coordinates,
 * so later fills rely on covering earlier ones. No state is kept between calls.
 */
#include "tools/artwork/Pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include "tools/artwork/Paint.h"

namespace artdraw {
namespace {

QColor Hex(const char* rgb) { return QColor(QString::fromLatin1(rgb)); }

QGradientStops Stops(std::initializer_list<std::pair<qreal, const char*>> list) {
  QGradientStops stops;
  for (const auto& [at, rgb] : list) stops.append({at, Hex(rgb)});
  return stops;
}

QBrush Solid(const char* rgb) { return QBrush(Hex(rgb)); }

// A pushbutton face: gradient body, two darker rows along the bottom, centred caption,
// corners rounded off to transparency.
struct ButtonLook {
  int w, h;
  qreal radius;
  QGradientStops body;
  // Colours of the last two rows. The callers start them as null and must set them before
  // DrawButton turns them into colours.
  const char* bottom1;
  const char* bottom2;
  QString caption;
  QFont font;
  QGradientStops captionColours;
};

// The rows are split from the bottom up: with h = 31 the body fills rows 0 to 28, bottom1 is row
// 29 and bottom2 is row 30. The caption is centred in the body rows alone, so the dark rows do not
// pull it down, and its gradient spans rows 6 to 24.
QImage DrawButton(const ButtonLook& look) {
  QImage face = NewImage(look.w, look.h, Hex("#000000"));
  QPainter p(&face);
  const int faceBottom = look.h - 3;
  FillVertical(p, QRect(0, 0, look.w, look.h - 2), look.body);
  p.fillRect(QRect(0, look.h - 2, look.w, 1), Hex(look.bottom1));
  p.fillRect(QRect(0, look.h - 1, look.w, 1), Hex(look.bottom2));
  p.setRenderHint(QPainter::TextAntialiasing);
  const QRect textRows(0, 0, look.w, faceBottom + 1);
  DrawTextCentred(p, look.caption, look.font, QRectF(textRows),
                  VerticalBrush(QRect(0, 6, look.w, look.h - 12), look.captionColours));
  p.end();
  return RoundOff(face, look.radius);
}

// The red or grey frame with its grey picture field, shared by the popup backgrounds.
void DrawPictureArea(QPainter& p, const Faces& faces, bool soldOut) {
  // A QRect built from two points includes both corners, so this is 319 x 214 pixels. The field
  // painted over it leaves a border of 4 pixels on the left, 2 on the right, 3 on top and 4 below.
  const QRect frame(QPoint(210, 1), QPoint(528, 214));
  if (soldOut) {
    p.fillRect(frame, Hex("#9E9C9A"));
  } else {
    FillVertical(p, frame, Stops({{0, "#D82A12"}, {1, "#C61300"}}));
  }
  p.fillRect(QRect(QPoint(214, 4), QPoint(526, 210)), Hex("#E2E2E2"));
  DrawTextInBox(p, QStringLiteral("下载图片....."), MakeFont(faces.serif, 26, true),
                QRect(QPoint(302, 93), QPoint(480, 119)), Solid("#B6B0AF"));
}

}  // namespace

QImage DrawItemBack(const Faces& faces, bool soldOut) {
  QImage img = NewImage(530, 250, Qt::white);
  QPainter p(&img);
  p.setRenderHint(QPainter::TextAntialiasing);

  // Price band with the shadow it casts on the white below and on the yellow box's top edge.
  const QRect band(QPoint(1, 1), QPoint(209, 46));
  if (soldOut) {
    p.fillRect(band, Hex("#9E9C9A"));
  } else {
    FillVertical(p, band,
                 Stops({{0, "#FA6048"},
                        {0.1, "#F23213"},
                        {0.5, "#EC361A"},
                        {0.9, "#CF301A"},
                        {1, "#C31F0C"}}));
  }
  p.fillRect(QRect(QPoint(9, 49), QPoint(209, 104)), Hex("#FFF7AD"));
  const int shadow[] = {70, 36, 18, 8};  // rows 47..50, fading downwards
  for (int i = 0; i < 4; ++i) p.fillRect(QRect(1, 47 + i, 209, 1), QColor(60, 30, 20, shadow[i]));

  DrawPictureArea(p, faces, soldOut);

  // The one-pixel outer frame; the sold-out look greys the top four rows across the width.
  p.setPen(Hex("#666666"));
  // The one-pixel outline reaches one past the given width and height, so 529 x 249 ends on the
  // last column and row of the 530 x 250 image.
  p.drawRect(QRect(0, 0, 529, 249));
  if (soldOut) {
    // Painted after the outline and the frame, because it covers row 0 of the one and rows 1 to 3
    // of the other. It stops right above the picture field, which begins at row 4.
    p.fillRect(QRect(0, 0, 530, 4), Hex("#9E9C9A"));
    DrawTextInBox(p, QStringLiteral("卖光了"), MakeFont(faces.sans, 22, true),
                  QRect(QPoint(137, 11), QPoint(206, 33)), QBrush(Qt::white));
  }
  return img;
}

// The look is filled in field order with the state-dependent fields left empty; both branches must
// set all four of body, bottom1, bottom2 and captionColours.
QImage DrawBuyButton(const Faces& faces, bool hover) {
  ButtonLook look{
      63, 31, 4, {}, nullptr, nullptr, QStringLiteral("参团"), MakeFont(faces.sans, 18, true), {}};
  if (hover) {
    look.body = Stops({{0, "#FEEE6F"}, {0.45, "#FFDD25"}, {1, "#FFA801"}});
    look.bottom1 = "#EE8108";
    look.bottom2 = "#941B12";
    look.captionColours = Stops({{0, "#931B12"}, {1, "#931B12"}});
  } else {
    look.body = Stops({{0, "#FFF572"}, {0.45, "#FFE305"}, {1, "#FFD30A"}});
    look.bottom1 = "#CE5E12";
    look.bottom2 = "#8C1611";
    look.captionColours = Stops({{0, "#6E0000"}, {1, "#8D3234"}});
  }
  return DrawButton(look);
}

QImage DrawTileButton(const Faces& faces, bool hover) {
  ButtonLook look{82,
                  29,
                  4,
                  {},
                  nullptr,
                  nullptr,
                  QStringLiteral("去看看"),
                  MakeFont(faces.sans, 17, false),
                  Stops({{0, "#780C00"}, {1, "#780C00"}})};
  if (hover) {
    look.body = Stops({{0, "#FFDE25"}, {1, "#FFA801"}});
    look.bottom1 = "#EA7E08";
    look.bottom2 = "#A52514";
  } else {
    look.body = Stops({{0, "#FFF06A"}, {1, "#FFCF0A"}});
    look.bottom1 = "#B92915";
    look.bottom2 = "#811E0F";
  }
  return DrawButton(look);
}

// Works in two layers: an opaque body is painted into a full-size image, which then serves as a
// texture inside a translucent rounded outline.
QImage DrawCloseButton(const Faces& faces, bool hover) {
  const int w = 57, h = 21;
  QImage inner = NewImage(w, h, Qt::black);
  {
    QPainter p(&inner);
    FillVertical(
        p, QRect(0, 0, w, h),
        hover ? Stops({{0, "#5FA1ED"}, {1, "#3982D7"}}) : Stops({{0, "#6CB0EF"}, {1, "#5FA1ED"}}));
    // Row 0 of this image never shows, so the highlight goes in row 1, the first visible row of
    // the body.
    p.fillRect(QRect(1, 1, w - 2, 1), Hex("#ABDDF4"));
    p.setRenderHint(QPainter::TextAntialiasing);
    DrawTextCentred(p, QStringLiteral("退出"), MakeFont(faces.sans, 12, true),
                    QRectF(0, 1, w, h - 1), QBrush(Qt::white));
  }
  // The outline is itself translucent (55 %), so it is painted alone first and the body then
  // replaces everything inside it.
  QImage img = NewImage(w, h);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  QColor outline = Hex("#227AA7");
  outline.setAlpha(140);
  p.setBrush(outline);
  p.drawRoundedRect(QRectF(0, 0, w, h), 4, 4);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  // The texture is anchored at (0, 0) and not at the rounded rectangle, so each body pixel lands
  // at its own coordinates. The inset of one pixel leaves out the body's outermost ring and keeps
  // the outline visible there.
  p.setBrush(QBrush(inner));
  p.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), 3, 3);
  return img;
}

QImage DrawHomeBack(const Faces& faces, bool soldOut) {
  // The whole image starts in the border colour, and the fills below leave two pixels of it on
  // each side: they cover columns 2 to 249 of 252 and rows 2 to 208 of 211.
  QImage img = NewImage(252, 211, soldOut ? Hex("#9D9C98") : Hex("#CF8C86"));
  QPainter p(&img);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.fillRect(QRect(QPoint(2, 2), QPoint(249, 167)), Hex("#E8E8E8"));
  DrawTextInBox(p, QStringLiteral("下载图片..."), MakeFont(faces.sans, 22, false),
                QRect(QPoint(64, 79), QPoint(204, 101)), Solid("#C8C8C8"));
  const QRect band(QPoint(2, 168), QPoint(249, 208));
  if (soldOut) {
    p.fillRect(band, Hex("#9D9C9A"));
    DrawTextInBox(p, QStringLiteral("卖光了.."), MakeFont(faces.sans, 20, true),
                  QRect(QPoint(154, 179), QPoint(243, 199)), QBrush(Qt::white));
  } else {
    p.fillRect(QRect(2, 168, 248, 1), Hex("#FF775B"));
    FillVertical(p, band.adjusted(0, 1, 0, 0), Stops({{0, "#F13319"}, {1, "#CC2916"}}));
  }
  return img;
}

QImage DrawHomeStrip() {
  // Straight alpha on purpose: drawing through a premultiplied surface would round the colour.
  QImage img(250, 25, QImage::Format_ARGB32);
  img.fill(qRgba(0x75, 0x75, 0x74, 163));
  return img;
}

namespace {

// Only the mascot depends on squashed, so the frame and the caption stay still between animation
// frames. The orange frame starts at row 2, which lets the resting mascot stick out two rows above
// it.
QImage ChatFrame(const Faces& faces, bool squashed) {
  const int w = 77, h = 19;
  QImage img = NewImage(w, h);
  QPainter p(&img);

  // Frame: orange outline, white inside shading to pale orange at the edges, yellow foot.
  const QRect frame(0, 2, w, h - 2);
  QPainterPath outer;
  outer.addRoundedRect(QRectF(frame), 3, 3);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillPath(outer, Hex("#FF9739"));
  const QColor shade[] = {Hex("#FFDDBA"), Hex("#FFEBD6"), Hex("#FFF6EC")};
  // Each fill is inset one pixel more and covers the middle of the one before, leaving thin rings
  // that get paler inwards. For i = 2 the rectangle is 71 x 11 at (3, 5).
  for (int i = 0; i < 3; ++i) {
    QPainterPath ring;
    ring.addRoundedRect(QRectF(frame).adjusted(1 + i, 1 + i, -1 - i, -1 - i), 2, 2);
    p.fillPath(ring, shade[i]);
  }
  p.fillRect(QRect(4, 6, w - 8, 8), Qt::white);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.fillRect(QRect(2, h - 4, w - 4, 1), Hex("#FEF29A"));
  p.fillRect(QRect(1, h - 3, w - 2, 2), Hex("#FEEC4B"));

  // Mascot: a round blue body lit from the upper left, two dark eyes. In its hop frames it is
  // squashed flat and pushed sideways.
  p.setRenderHint(QPainter::Antialiasing);
  // Both bodies are centred on x = 11 and end at y = 17, so squashing lowers the top from 0 to 4
  // while the foot stays in place.
  const QRectF body = squashed ? QRectF(1, 4, 20, 13) : QRectF(2, 0, 18, 17);
  QRadialGradient light(body.left() + body.width() * 0.38, body.top() + body.height() * 0.3,
                        body.width() * 0.75);
  light.setColorAt(0, Hex("#6FD1FB"));
  light.setColorAt(0.55, Hex("#56B6EE"));
  light.setColorAt(1, Hex("#419AE1"));
  p.setPen(Qt::NoPen);
  p.setBrush(light);
  p.drawEllipse(body);
  p.setRenderHint(QPainter::Antialiasing, false);
  // Truncation puts the eyes on whole pixels: at rest 0.3 * 17 = 5.1 gives row 5, squashed 4 + 0.3
  // * 13 = 7.9 gives row 7. With mid = 11 they fill columns 7-8 and 13-14.
  const int eyeTop = int(body.top() + body.height() * 0.3);
  const int eyeRows = squashed ? 2 : 3;
  const int mid = int(body.center().x());
  p.fillRect(QRect(mid - 4, eyeTop, 2, eyeRows), Hex("#0C1A26"));
  p.fillRect(QRect(mid + 2, eyeTop, 2, eyeRows), Hex("#0C1A26"));

  DrawTextCentred(p, QStringLiteral("和我联系"), MakeFont(faces.pixelSans, 12, false, false),
                  QRectF(22, 3, 53, 13), Solid("#D22C00"));
  return img;
}

}  // namespace

// Two pictures are drawn and reused for seven frames; the hops are the fourth and the sixth. The
// sheet label in main.cpp has "of 7" as fixed text, so a new frame count must be changed there
// too.
std::vector<GifFrame> DrawChatButton(const Faces& faces) {
  const QImage rest = ChatFrame(faces, false), hop = ChatFrame(faces, true);
  return {{rest, 100}, {rest, 50}, {rest, 10}, {hop, 10}, {rest, 10}, {hop, 10}, {rest, 100}};
}

QImage DrawSplash(const Faces& faces) {
  QImage img = NewImage(380, 150, Qt::white);
  QPainter p(&img);
  p.setPen(Hex("#343434"));
  p.drawRect(QRect(0, 0, 379, 149));
  p.setRenderHint(QPainter::TextAntialiasing);
  DrawTextInBox(p, QStringLiteral("ZelnarⅡ"), MakeFont(faces.sans, 22, true),
                QRect(QPoint(39, 36), QPoint(130, 58)), Solid("#151515"));
  DrawTextInBox(p, QStringLiteral("数据正在加载... ..."), MakeFont(faces.sans, 21, false),
                QRect(QPoint(95, 83), QPoint(321, 104)), Solid("#7C7676"));
  return img;
}

QImage DrawZelnarIcon(const Faces& faces) {
  QImage img = NewImage(48, 48);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  QPainterPath square;
  square.addRoundedRect(QRectF(1, 1, 46, 46), 9, 9);
  p.fillPath(square, VerticalBrush(QRect(1, 1, 46, 46), Stops({{0, "#AB0822"}, {1, "#7D0F15"}})));

  // Gloss: a pale pink band over the top, its lower edge a shallow curve.
  QPainterPath gloss;
  gloss.moveTo(1, 20);
  gloss.lineTo(1, 1);
  gloss.lineTo(47, 1);
  gloss.lineTo(47, 20);
  gloss.quadTo(24, 12, 1, 20);
  QColor top = Hex("#E4C7C8"), bottom = Hex("#E4C7C8");
  top.setAlpha(170);
  bottom.setAlpha(40);
  // The gloss path has square corners, so without the clip it would paint into the transparent
  // corners of the rounded square.
  p.setClipPath(square);
  p.fillPath(gloss, VerticalBrush(QRect(1, 1, 46, 19), {{0, top}, {1, bottom}}));
  p.setClipping(false);

  DrawTextInBox(p, QStringLiteral("Z"), MakeFont(faces.sans, 36, true),
                QRect(QPoint(10, 7), QPoint(37, 40)), Solid("#FFF5D6"));
  return img;
}

QImage DrawTorvekIcon() {
  QImage img = NewImage(48, 48);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);

  // Faint shadow under the tip.
  QRadialGradient shadow(24, 45.5, 10);
  shadow.setColorAt(0, QColor(0x5B, 0x9D, 0x00, 90));
  shadow.setColorAt(1, QColor(0x5B, 0x9D, 0x00, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(shadow);
  p.drawEllipse(QRectF(13, 42, 22, 6));

  // The arrow: a square shaft and a wide triangular head.
  QPainterPath arrow;
  arrow.moveTo(16.5, 15.5);
  arrow.lineTo(31.5, 15.5);
  arrow.lineTo(31.5, 26.5);
  arrow.lineTo(42.5, 26.5);
  arrow.lineTo(24, 44.5);
  arrow.lineTo(5.5, 26.5);
  arrow.lineTo(16.5, 26.5);
  arrow.closeSubpath();
  QLinearGradient inside(10, 15, 38, 44);
  inside.setColorAt(0, Hex("#CEEAAE"));
  inside.setColorAt(0.55, Hex("#A2DB03"));
  inside.setColorAt(1, Hex("#A2DB03"));
  QLinearGradient edge(0, 15, 0, 45);
  edge.setColorAt(0, Hex("#6B9E00"));
  edge.setColorAt(1, Hex("#5B9D00"));
  p.setBrush(inside);
  // The mitred join keeps the tip sharp and lengthens it: at a corner of about 91 degrees this pen
  // reaches roughly 1.4 pixels beyond y = 44.5, still inside the 48 rows.
  p.setPen(QPen(QBrush(edge), 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  p.drawPath(arrow);

  // Gloss along the shaft's left half.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 70));
  p.drawRect(QRectF(18, 17, 6, 9));

  // Seven small squares above the arrow in a loose pattern.
  const QPoint squares[] = {{13, 2}, {21, 1}, {29, 3}, {36, 1}, {17, 8}, {25, 9}, {32, 8}};
  p.setRenderHint(QPainter::Antialiasing, false);
  for (const QPoint& at : squares) {
    p.fillRect(QRect(at, QSize(4, 4)), Hex("#6B9E00"));
    p.fillRect(QRect(at + QPoint(1, 1), QSize(2, 2)), Hex("#A2DB03"));
  }
  return img;
}

}  // namespace artdraw
