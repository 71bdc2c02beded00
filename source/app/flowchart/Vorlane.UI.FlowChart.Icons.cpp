/*
 * Draws the built-in icon pictures into 24 x 24 transparent images. FlowChartBuiltInIconImage
 * first decides whether a number has a picture of its own. If it does, the number picks both the
 * tile's hue and the glyph. If not, the number becomes -1, which gets a grey tile and falls to
 * DrawGlyph's question-mark branch. The painter is set up once per image: the tile is drawn first,
 * then the glyph in white on top of it.
 */
#include "Vorlane.UI.FlowChart.Icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <array>

namespace Vorlane {

namespace {

constexpr int kSize = 24;

// Only saturation and value are fixed. The hue steps by 37 degrees per picture and wraps at 360:
// picture 3 gives 111 and picture 10 gives 370 % 360 = 10. Callers pass only numbers of their own,
// so the hue is never negative.
QColor Hue(int APicture) { return QColor::fromHsv((APicture * 37) % 360, 170, 230); }

// Each picture is a small glyph on a rounded tile of its own colour.
void DrawGlyph(QPainter& P, int APicture) {
  const QColor Ink(255, 255, 255);
  P.setPen(QPen(Ink, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  P.setBrush(Qt::NoBrush);
  // Any number without a case, including 15 to 21 and -1, reaches the default branch.
  switch (APicture) {
  case 0: P.drawEllipse(QRectF(7, 7, 10, 10)); break;                                      // node
  case 1: P.drawRect(QRectF(6, 6, 12, 12)); break;                                         // box
  case 2: P.drawPolygon(QPolygonF({QPointF(12, 5), QPointF(19, 18), QPointF(5, 18)})); break; // triangle
  case 3: P.drawLine(QPointF(6, 12), QPointF(18, 12)); P.drawLine(QPointF(12, 6), QPointF(12, 18)); break; // plus
  case 4: P.drawLine(QPointF(6, 12), QPointF(18, 12)); break;                              // minus
  case 5: P.drawLine(QPointF(7, 7), QPointF(17, 17)); P.drawLine(QPointF(17, 7), QPointF(7, 17)); break; // cross
  case 6: P.drawPolyline(QPolygonF({QPointF(6, 13), QPointF(10, 17), QPointF(18, 7)})); break; // tick
  case 7: P.drawLine(QPointF(5, 12), QPointF(18, 12)); P.drawPolyline(QPolygonF({QPointF(13, 7), QPointF(18, 12), QPointF(13, 17)})); break; // arrow
  case 8: P.drawEllipse(QRectF(5, 5, 14, 14)); P.drawPoint(QPointF(12, 12)); break;        // target
  case 9: P.drawPolygon(QPolygonF({QPointF(12, 4), QPointF(20, 12), QPointF(12, 20), QPointF(4, 12)})); break; // diamond
  case 10: for (int Y : {8, 12, 16}) P.drawLine(QPointF(6, Y), QPointF(18, Y)); break;     // list
  case 11: P.drawEllipse(QRectF(6, 6, 5, 5)); P.drawEllipse(QRectF(13, 13, 5, 5)); P.drawLine(QPointF(10, 10), QPointF(14, 14)); break; // link
  case 12: P.drawRect(QRectF(5, 8, 14, 10)); P.drawLine(QPointF(5, 11), QPointF(19, 11)); break; // card
  case 13: P.drawArc(QRectF(6, 6, 12, 12), 30 * 16, 300 * 16); break;                     // cycle
  case 14: { QPainterPath Wave; Wave.moveTo(4, 12); Wave.cubicTo(8, 4, 12, 20, 20, 12); P.drawPath(Wave); break; } // curve
  case 22: P.setBrush(Ink); P.drawEllipse(QRectF(9, 9, 6, 6)); break;                      // dot
  case 23: P.drawRect(QRectF(5, 5, 6, 6)); P.drawRect(QRectF(13, 13, 6, 6)); break;       // pair
  case 24: P.drawPolygon(QPolygonF({QPointF(12, 4), QPointF(14, 10), QPointF(20, 10), QPointF(15, 14), QPointF(17, 20), QPointF(12, 16), QPointF(7, 20), QPointF(9, 14), QPointF(4, 10), QPointF(10, 10)})); break; // star
  default: // fallback: a question mark
    P.drawArc(QRectF(8, 5, 8, 8), 0, 180 * 16);
    P.drawArc(QRectF(8, 5, 8, 8), -90 * 16, 90 * 16);
    P.drawLine(QPointF(12, 13), QPointF(12, 15));
    P.drawPoint(QPointF(12, 19));
    break;
  }
}

} // namespace

QImage FlowChartBuiltInIconImage(int APicture) {
  // These ranges must match the cases in DrawGlyph. For example, 15 is not its own picture, so it
  // becomes -1, gets a grey tile and shows the question mark instead of a blank tile.
  const bool Own = (APicture >= 0 && APicture <= 14) || (APicture >= 22 && APicture <= 24);
  const int Picture = Own ? APicture : -1;
  QImage Image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
  // Clearing to transparent keeps the corners outside the rounded tile at alpha 0.
  Image.fill(Qt::transparent);
  QPainter P(&Image);
  P.setRenderHint(QPainter::Antialiasing);
  P.setPen(Qt::NoPen);
  P.setBrush(Own ? Hue(Picture) : QColor(128, 128, 128));
  // The tile is inset by one pixel on each side, which gives a 22 x 22 rectangle with 5-pixel
  // corner radii.
  P.drawRoundedRect(QRectF(1, 1, kSize - 2, kSize - 2), 5, 5);
  DrawGlyph(P, Picture);
  // Painting ends while Image is still local, before it is returned.
  P.end();
  return Image;
}

} // namespace Vorlane
