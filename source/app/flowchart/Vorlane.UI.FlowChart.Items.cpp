/*
 * Provides the Qt graphics items that show a flow chart's patterns and lines in a view. A pattern
 * item and a line item each hold a guarded pointer to their model object. Sync copies that
 * object's size, position, route and colours into cached fields, and paint draws only from that
 * cache, so Sync must run after each model change. A line item owns a child unlink control that
 * forwards hover and button release to the line. The release queues the unlink through the view's
 * event loop, because the unlink frees both items.
 */
#include "Vorlane.UI.FlowChart.Items.h"

#include "Vorlane.Platform.Graphics.h"
#include "Vorlane.UI.FlowChart.Icons.h"
#include "Vorlane.UI.FlowChart.Line.h"
#include "Vorlane.UI.FlowChart.Shapes.h"
#include "Vorlane.UI.FlowChart.View.h"

#include <QGraphicsSceneMouseEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace Vorlane {

namespace {

// TAlphaColor packs alpha, red, green and blue from the high byte down. For example, 0x80336699
// gives red 0x33, green 0x66, blue 0x99 and alpha 0x80.
QColor ToQColor(TAlphaColor AColor) {
  return QColor((AColor >> 16) & 0xFF, (AColor >> 8) & 0xFF, AColor & 0xFF, (AColor >> 24) & 0xFF);
}

// The gradient runs from the top edge of ARect to its bottom edge, so a header fill spans only the
// header bar and not the whole body.
QBrush FillBrush(const TFlowChartFill& AFill, const QRectF& ARect) {
  switch (AFill.Kind) {
  case TFlowChartFillKind::None: return Qt::NoBrush;
  case TFlowChartFillKind::Solid: return ToQColor(AFill.Color);
  case TFlowChartFillKind::Gradient: {
    QLinearGradient Gradient(ARect.topLeft(), ARect.bottomLeft());
    Gradient.setColorAt(0, ToQColor(AFill.GradientStart));
    Gradient.setColorAt(1, ToQColor(AFill.GradientStop));
    return Gradient;
  }
  }
  // Reached only for a Kind value outside the three listed ones.
  return Qt::NoBrush;
}

QPointF ToQPoint(TPointF APoint) { return {APoint.X, APoint.Y}; }

// Each GetPixel value is used directly as a QRgb in the ARGB32 layout, one pixel at a time.
QImage ToQImage(const TBitmap& ABitmap) {
  QImage Image(ABitmap.Width(), ABitmap.Height(), QImage::Format_ARGB32);
  for (int Y = 0; Y < ABitmap.Height(); ++Y)
    for (int X = 0; X < ABitmap.Width(); ++X) Image.setPixel(X, Y, ABitmap.GetPixel(X, Y));
  return Image;
}

// The check box, icon and caption are fitted inside this height, and a container's text starts
// below it.
constexpr float kHeaderHeight = 32;

} // namespace

// --- patterns --------------------------------------------------------------------------------

TFlowChartPatternItem::TFlowChartPatternItem(TFlowChartView*, TFlowChartPattern* APattern)
    : FPattern(APattern) {
  setCursor(Qt::PointingHandCursor);
  // The item takes no button presses, so presses reach the view's drag controller.
  setAcceptedMouseButtons(Qt::NoButton); // the view's drag controller handles the mouse
}

// Size changes and shadow changes go through prepareGeometryChange before the cached value
// changes, so the scene re-indexes the new bounding rect.
void TFlowChartPatternItem::Sync() {
  if (!FPattern) return;
  const QSizeF Size(FPattern->Width(), FPattern->Height());
  if (Size != FSize) {
    prepareGeometryChange();
    FSize = Size;
  }
  setPos(ToQPoint(FPattern->Position()));
  setCursor(FPattern->IsDraggable() ? Qt::PointingHandCursor : Qt::ArrowCursor);
  // Only a pattern item without a parent item gets a shadow, and only while the pattern's shadow
  // is enabled.
  const bool Shadow = !parentItem() && FPattern->Shadow() && FPattern->Shadow()->Enabled();
  if (Shadow != FShadow) {
    prepareGeometryChange();
    FShadow = Shadow;
  }
  update();
}

namespace {

// The soft shadow below a top-level pattern: its outline offset down and right, in
// layers that fade outwards. Drawn with the pattern rather than as an effect on its
// item: an effect renders the item with all its children into one picture, and a
// nested pattern dragged far away made that picture as large as the distance.
constexpr qreal kShadowOffset = 3;
// Four layers at 1.5 each spread the shadow up to 6 beyond the offset outline.
constexpr int kShadowLayers = 4;
constexpr qreal kShadowStep = 1.5;

} // namespace

QRectF TFlowChartPatternItem::ShapeRect() const { return {QPointF(0, 0), FSize}; }

// For a 100 x 40 shape, the shadow rect is moved by 3 to (3,3)-(103,43) and grown by 6 to
// (-3,-3)-(109,49). The union with the shape is that same rect, 112 x 52.
QRectF TFlowChartPatternItem::boundingRect() const {
  const QRectF Shape = ShapeRect();
  if (!FShadow) return Shape;
  const qreal Spread = kShadowLayers * kShadowStep;
  return Shape.united(Shape.translated(kShadowOffset, kShadowOffset).adjusted(-Spread, -Spread, Spread, Spread));
}

// Hit testing uses only the plain rectangle: it excludes the shadow and ignores a circle's round
// outline.
QPainterPath TFlowChartPatternItem::shape() const {
  QPainterPath Path;
  Path.addRect(ShapeRect());
  return Path;
}

// Layers are painted from the largest to the smallest, each at alpha 160 / 5 = 32. Areas covered
// by more layers come out darker near the outline. The rounded corners grow with each layer so
// they stay parallel to the body's corners.
void TFlowChartPatternItem::PaintShadow(QPainter* P, const QRectF& ABounds) const {
  const auto* Circle = dynamic_cast<const TFlowChartCirclePattern*>(FPattern.Get());
  const auto* Rect = dynamic_cast<const TFlowChartRectanglePattern*>(FPattern.Get());
  const TFlowChartRectangle* Body = Rect ? Rect->Rectangle() : nullptr;
  P->save();
  P->setPen(Qt::NoPen);
  for (int I = kShadowLayers; I >= 1; --I) {
    const qreal Grow = I * kShadowStep;
    const QRectF Layer =
        ABounds.translated(kShadowOffset, kShadowOffset).adjusted(-Grow, -Grow, Grow, Grow);
    P->setBrush(QColor(0, 0, 0, 160 / (kShadowLayers + 1)));
    if (Circle)
      P->drawEllipse(Layer);
    else if (Body)
      P->drawRoundedRect(Layer, Body->XRadius() + Grow, Body->YRadius() + Grow);
    else
      P->drawRect(Layer);
  }
  P->restore();
}

// Returns an empty rect when there is no check box or it is hidden, and paint takes that as
// "skip". Otherwise its height fills the header minus the top and bottom margins: margins of 4 and
// 4 give 24.
QRectF TFlowChartPatternItem::CheckBoxRect() const {
  const auto* Item = dynamic_cast<const TFlowChartItemPattern*>(FPattern.Get());
  if (!Item || !Item->CheckBox() || !Item->CheckBox()->Visible()) return {};
  const TFlowChartMargins M = Item->CheckBox()->Margins();
  return {M.Left, M.Top, Item->CheckBox()->Width(), kHeaderHeight - M.Top - M.Bottom};
}

void TFlowChartPatternItem::paint(QPainter* P, const QStyleOptionGraphicsItem*, QWidget*) {
  if (!FPattern) return;
  P->setRenderHint(QPainter::Antialiasing);
  const QRectF Bounds = ShapeRect();
  if (FShadow) PaintShadow(P, Bounds);

  // A circle pattern shows only its ellipse and none of the header parts below.
  if (const auto* Circle = dynamic_cast<const TFlowChartCirclePattern*>(FPattern.Get())) {
    if (const TFlowChartCircle* Shape = Circle->Circle()) {
      P->setPen(QPen(Qt::black, 1));
      P->setBrush(FillBrush(Shape->Fill(), Bounds));
      P->drawEllipse(Bounds.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    return;
  }
  const auto* Rect = dynamic_cast<const TFlowChartRectanglePattern*>(FPattern.Get());
  // A pattern without a rectangle body is shown as a faint dashed outline.
  if (!Rect || !Rect->Rectangle()) {
    P->setPen(QPen(QColor(255, 255, 255, 90), 1, Qt::DashLine));
    P->setBrush(Qt::NoBrush);
    P->drawRect(Bounds.adjusted(0.5, 0.5, -0.5, -0.5));
    return;
  }
  const TFlowChartRectangle* Body = Rect->Rectangle();
  P->setPen(Body->Stroke() ? QPen(Qt::black, 1) : QPen(Qt::NoPen));
  P->setBrush(FillBrush(Body->Fill(), Bounds));
  P->drawRoundedRect(Bounds, Body->XRadius(), Body->YRadius());

  const auto* Item = dynamic_cast<const TFlowChartItemPattern*>(FPattern.Get());
  if (!Item) return;
  // Title bar: check box at the far left, then the icon, then the caption.
  if (const TFlowChartRectangle* Header = Item->Header(); Header && Header->Visible()) {
    const QRectF Bar(0, 0, Bounds.width(), kHeaderHeight);
    P->save();
    // Clipping to the rounded body keeps the square header bar's corners from showing past the
    // body's rounded corners.
    P->setClipPath([&] {
      QPainterPath Clip;
      Clip.addRoundedRect(Bounds, Body->XRadius(), Body->YRadius());
      return Clip;
    }());
    P->setPen(Header->Stroke() ? QPen(Qt::black, 1) : QPen(Qt::NoPen));
    P->setBrush(FillBrush(Header->Fill(), Bar));
    P->drawRect(Bar);
    P->restore();
  }
  // Left is where the next header part starts: after the check box, then after the icon.
  float Left = 0;
  if (const QRectF Box = CheckBoxRect(); !Box.isEmpty()) {
    // A 14 x 14 square, 2 from the box's left edge and centred vertically in it.
    const QRectF Square(Box.left() + 2, Box.center().y() - 7, 14, 14);
    P->setPen(QPen(QColor(40, 40, 40), 1));
    P->setBrush(QColor(245, 245, 245));
    P->drawRoundedRect(Square, 2, 2);
    if (Item->CheckBox()->IsChecked()) {
      P->setPen(QPen(QColor(20, 90, 200), 2));
      P->drawPolyline(QPolygonF({Square.topLeft() + QPointF(3, 7), Square.topLeft() + QPointF(6, 10),
                                 Square.topLeft() + QPointF(11, 3)}));
    }
    Left = Box.right();
  }
  if (const TFlowChartImage* Icon = Item->Icon(); Icon && Icon->Visible()) {
    const TFlowChartMargins M = Icon->Margins();
    const QRectF Area(Left + M.Left, M.Top, Icon->Width(), kHeaderHeight - M.Top - M.Bottom);
    QImage Picture;
    // An assigned bitmap takes precedence over a built-in icon.
    if (Icon->Bitmap())
      Picture = ToQImage(*Icon->Bitmap());
    else if (Icon->HasBuiltInIcon())
      Picture = FlowChartBuiltInIconImage(Icon->BuiltInIcon());
    if (!Picture.isNull()) {
      // The picture is drawn square, at the smaller of the area's sides: an area 20 wide and 24
      // high gives a 20 x 20 picture, centred vertically.
      const float Side = std::min<float>(Area.width(), Area.height());
      P->drawImage(QRectF(Area.left(), Area.center().y() - Side / 2, Side, Side), Picture);
    }
    // The caption starts after the whole icon area plus its right margin, whatever size the
    // picture was drawn at.
    Left = Area.right() + M.Right;
  }
  if (const TFlowChartLabel* Caption = Item->Caption(); Caption && Caption->Visible()) {
    const TFlowChartMargins M = Caption->Margins();
    P->setPen(Qt::black);
    P->drawText(QRectF(Left + M.Left, M.Top, Bounds.width() - Left - M.Left - M.Right, kHeaderHeight - M.Top - M.Bottom),
                Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(Caption->Text()));
  }
  if (const auto* Container = dynamic_cast<const TFlowChartContainerPattern*>(FPattern.Get())) {
    if (const TFlowChartLabel* Text = Container->Text(); Text && Text->Visible()) {
      const TFlowChartMargins M = Text->Margins();
      // Container text fills the space from below the header down to MinContainerHeight. The
      // height is clamped at 0 so a short pattern gets an empty rect rather than a negative one.
      const float Bottom = FPattern->MinContainerHeight();
      P->setPen(QColor(230, 230, 230));
      P->drawText(QRectF(M.Left, kHeaderHeight + M.Top, Bounds.width() - M.Left - M.Right,
                         std::max(0.0f, Bottom - kHeaderHeight - M.Top - M.Bottom)),
                  Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, QString::fromStdString(Text->Text()));
    }
  }
}

// --- lines -----------------------------------------------------------------------------------

TFlowChartLineItem::TFlowChartLineItem(TFlowChartView* AView, TFlowChartLine* ALine)
    : FLine(ALine) {
  // The unlink control is a Qt child of this item, which deletes it along with itself. It is found
  // again through Unlinker instead of being stored, because a caller may delete it earlier.
  new TFlowChartUnlinkItem(this, AView);
  // A z value of -1 puts the line behind the patterns.
  setZValue(-1); // behind the patterns
  setAcceptedMouseButtons(Qt::NoButton);
}

// controlPointRect includes the cubic's control points, so it can be larger than the curve but
// always contains it. Half the pen width is added for the stroke.
QRectF TFlowChartLineItem::boundingRect() const {
  const qreal Half = FPen.widthF() / 2;
  return FPath.controlPointRect().adjusted(-Half, -Half, Half, Half);
}

// The hit area is the path stroked at the pen's width, so only points near the drawn line count.
QPainterPath TFlowChartLineItem::shape() const {
  QPainterPathStroker Stroker(FPen);
  return Stroker.createStroke(FPath);
}

void TFlowChartLineItem::paint(QPainter* P, const QStyleOptionGraphicsItem*, QWidget*) {
  P->setPen(FPen);
  P->setBrush(Qt::NoBrush);
  P->drawPath(FPath);
}

TFlowChartUnlinkItem* TFlowChartLineItem::Unlinker() const {
  for (QGraphicsItem* Child : childItems())
    if (auto* Unlinker = dynamic_cast<TFlowChartUnlinkItem*>(Child)) return Unlinker;
  return nullptr;
}

// Unlinker is looked up before the line is checked, and a missing unlink control is then skipped.
void TFlowChartLineItem::Sync() {
  TFlowChartLine* Line = FLine;
  TFlowChartUnlinkItem* Unlink = Unlinker();
  if (!Line) return;
  setPos(ToQPoint(FLine->Position()));
  const QPen Pen(ToQColor(FLine->StrokeColor()), 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  QPainterPath Path;
  // The route is drawn as a straight segment, a cubic curve, then another straight segment. Each
  // arrow head follows as its own closed triangle.
  if (FLine->HasPath()) {
    const TFlowChartRoute& R = FLine->Route();
    Path.moveTo(ToQPoint(R.P[0]));
    Path.lineTo(ToQPoint(R.P[1]));
    Path.cubicTo(ToQPoint(R.P[2]), ToQPoint(R.P[3]), ToQPoint(R.P[4]));
    Path.lineTo(ToQPoint(R.P[5]));
    for (const TFlowChartArrowHead& Head : R.Arrows) {
      Path.moveTo(ToQPoint(Head.Corner1));
      Path.lineTo(ToQPoint(Head.Corner2));
      Path.lineTo(ToQPoint(Head.Tip));
      Path.lineTo(ToQPoint(Head.Corner1));
    }
  }
  // Comparing first avoids re-indexing the item when nothing changed.
  if (Path != FPath || Pen != FPen) {
    prepareGeometryChange();
    FPath = Path;
    FPen = Pen;
  }
  if (!Unlink) return; // the caller deleted it
  Unlink->setRect(0, 0, Line->UnlinkerSize().Width, Line->UnlinkerSize().Height);
  Unlink->setPos(ToQPoint(Line->UnlinkerPosition()));
  Unlink->setBrush(ToQColor(Line->UnlinkerColor()));
  // The unlink control is hidden while the line has no route.
  Unlink->setVisible(Line->HasPath());
}

TFlowChartUnlinkItem::TFlowChartUnlinkItem(TFlowChartLineItem* AParent, TFlowChartView* AView)
    : QGraphicsEllipseItem(AParent), FView(AView), FLineItem(AParent) {
  // This 16 x 16 size holds only until the first Sync sets the line's unlinker size.
  setRect(0, 0, 16, 16);
  setPen(QPen(Qt::black, 1));
  setCursor(Qt::PointingHandCursor);
  setAcceptHoverEvents(true);
  // Accepting all three buttons keeps their presses from reaching the view's drag handling.
  setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton | Qt::MiddleButton);
}

void TFlowChartUnlinkItem::RefreshHint() {
  // Owner and Line are taken before UnlinkerHint runs, since its hooks may delete these items.
  const QPointer<TFlowChartLineItem> Owner(FLineItem);
  const TGuardedPtr<TFlowChartLine> Line = FLineItem->Line();
  if (!Line) {
    setToolTip({});
    return;
  }
  const std::string Hint = Line->UnlinkerHint();
  // The name hooks may have deleted this control (the caller's to delete, as any item
  // the view hands out), its line item with the line, or the scene's items: the line
  // item, while it lives, knows whether this control is still its own.
  if (!Owner || Owner->Unlinker() != this) return;
  // Line is guarded, so it is checked again after the hooks have run.
  setToolTip(Line ? QString::fromStdString(Hint) : QString());
}

void TFlowChartUnlinkItem::hoverEnterEvent(QGraphicsSceneHoverEvent*) {
  if (TFlowChartLine* Line = FLineItem->Line()) Line->DoUnlinkerMouseEnter();
}

void TFlowChartUnlinkItem::hoverLeaveEvent(QGraphicsSceneHoverEvent*) {
  if (TFlowChartLine* Line = FLineItem->Line()) Line->DoUnlinkerMouseLeave();
}

// Accepting the press makes the scene send the matching release to this item.
void TFlowChartUnlinkItem::mousePressEvent(QGraphicsSceneMouseEvent* AEvent) { AEvent->accept(); }

void TFlowChartUnlinkItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* AEvent) {
  TGuardedPtr<TFlowChartLine> Line = FLineItem->Line();
  if (!Line || !FView) return;
  // Any button other than left or right is reported as middle.
  const auto Button = AEvent->button() == Qt::LeftButton    ? TFlowChartLine::TMouseButton::Left
                      : AEvent->button() == Qt::RightButton ? TFlowChartLine::TMouseButton::Right
                                                            : TFlowChartLine::TMouseButton::Middle;
  // Removing the link frees this item and its line: run it once this handler has
  // returned, and only if the line still exists then.
  QPointer<TFlowChartView> View(FView);
  QMetaObject::invokeMethod(
      FView,
      [View, Line, Button] {
        // The lambda runs later, so it checks three things first: that the view survived, that the
        // line survived, and that the view still has an item for the line.
        if (!View || !Line || !View->ItemOf(Line)) return;
        try {
          Line->DoUnlinkerMouseUp(Button);
        } catch (const std::exception& Error) {
          // View is checked again because the unlink's handlers may have freed it.
          if (View) View->ReportError(Error); // the unlink's handlers may have freed it
        }
      },
      Qt::QueuedConnection);
}

} // namespace Vorlane
