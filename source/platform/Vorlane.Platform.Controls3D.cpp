/*
 * Implements the change-notifying 3D point and the base 3D control: its transform, viewport link,
 * rendering call and hit test. A TPosition3D setter writes its point, then raises either the axis
 * event or OnChange. The control hooks OnChange of its position, rotation and scale so each change
 * rebuilds the local matrix. Each rebuild marks the absolute matrices of the 3D subtree stale, and
 * AbsoluteMatrix recomputes them on the next read by multiplying up the parent chain. SetParent
 * and ParentReleased push the viewport pointer down the subtree, and RenderInternal prepares the
 * context before calling the object's drawing code.
 */
#include "Vorlane.Platform.Controls3D.h"

#include "Vorlane.Platform.CallOut.h"

#include "Vorlane.Platform.Math.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Vorlane {

// Point and Vector are registered with public visibility; X, Y and Z take the macro's default.
VORLANE_DEFINE_CLASS(TPosition3D, "Vorlane.Platform.Controls3D") {
  VORLANE_PROPERTY(X);
  VORLANE_PROPERTY(Y);
  VORLANE_PROPERTY(Z);
  VORLANE_PROPERTY(Point, TMemberVisibility::mvPublic);
  VORLANE_PROPERTY(Vector, TMemberVisibility::mvPublic);
}

// The default and the current point start equal; later changes move only FPoint.
TPosition3D::TPosition3D(const TPoint3D& ADefaultValue) : FDefaultValue(ADefaultValue), FPoint(ADefaultValue) {}

void TPosition3D::SetX(float AValue) { SetAxis(&TPoint3D::X, AValue, OnChangeX, "OnChangeX"); }
void TPosition3D::SetY(float AValue) { SetAxis(&TPoint3D::Y, AValue, OnChangeY, "OnChangeY"); }
void TPosition3D::SetZ(float AValue) { SetAxis(&TPoint3D::Z, AValue, OnChangeZ, "OnChangeZ"); }

// The pointer to member picks the coordinate, so one body serves SetX, SetY and SetZ. When the
// axis event is set, only it is raised and OnChange is not. A control that listens on OnChange
// then misses that axis change. The compare is exact, so a NaN value is never equal and is always
// written and raised.
void TPosition3D::SetAxis(float TPoint3D::*AAxis, float AValue, const TEvent<void(TObject*)>& AAxisEvent,
                          const char* AEventName) {
  if (FPoint.*AAxis == AValue) return;
  FPoint.*AAxis = AValue;
  if (AAxisEvent) {
    AAxisEvent.Call({.Event = AEventName, .Sender = this}, this);
  } else {
    DoChange();
  }
}

// Each component is compared exactly; an equal point raises nothing.
void TPosition3D::SetPoint(const TPoint3D& AValue) {
  if (FPoint.X == AValue.X && FPoint.Y == AValue.Y && FPoint.Z == AValue.Z) return;
  FPoint = AValue;
  DoChange();
}

// Only the point is copied, not the default value. OnChange is raised even when the copied point
// equals the current one.
void TPosition3D::Assign(const TPersistent* ASource) {
  if (const auto* Source = dynamic_cast<const TPosition3D*>(ASource)) {
    FPoint = Source->FPoint;
    DoChange();
    return;
  }
  TPersistent::Assign(ASource);
}

void TPosition3D::DoChange() {
  // The control holding this position may go in the handler: nothing is read after it.
  OnChange.Call({.Event = "OnChange", .Sender = this}, this);
}

VORLANE_ENUM_TYPEINFO(TProjection, "Camera", "Screen")

VORLANE_DEFINE_CLASS(TControl3D, "Vorlane.Platform.Controls3D") {
  VORLANE_READONLY_PROPERTY(Position);
  VORLANE_READONLY_PROPERTY(RotationAngle);
  VORLANE_READONLY_PROPERTY(Scale);
  VORLANE_READONLY_PROPERTY(RotationCenter);
  VORLANE_PROPERTY(Width);
  VORLANE_PROPERTY(Height);
  VORLANE_PROPERTY(Depth);
  VORLANE_PROPERTY(Opacity);
  VORLANE_PROPERTY(Opaque);
  VORLANE_PROPERTY(Visible);
  VORLANE_PROPERTY(HitTest);
  VORLANE_PROPERTY(Locked);
  VORLANE_PROPERTY(TwoSide);
  VORLANE_PROPERTY(ZWrite);
  VORLANE_PROPERTY(Projection);
  VORLANE_PROPERTY(VisibleContextMenu);
  VORLANE_PROPERTY(AbsolutePosition, TMemberVisibility::mvPublic);
  VORLANE_READONLY_PROPERTY(AbsoluteMatrix, TMemberVisibility::mvPublic);
  VORLANE_PROPERTY(LocalMatrix, TMemberVisibility::mvPublic);
  VORLANE_PROPERTY(Quaternion, TMemberVisibility::mvPublic);
}

// Position, rotation and scale are the object's own sub-objects: a copy assigns them.
// The absolute matrix is a cache; the viewport and a temporary context come from
// where the copy is placed.
VORLANE_DEFINE_FIELDS(TControl3D) {
  VORLANE_OBJECT_FIELD(FPosition);
  VORLANE_OBJECT_FIELD(FRotationAngle);
  VORLANE_OBJECT_FIELD(FScale);
  VORLANE_OBJECT_FIELD(FRotationCenter);
  VORLANE_VALUE_FIELD(FWidth);
  VORLANE_VALUE_FIELD(FHeight);
  VORLANE_VALUE_FIELD(FDepth);
  VORLANE_VALUE_FIELD(FOpacity);
  VORLANE_VALUE_FIELD(FOpaque);
  VORLANE_VALUE_FIELD(FVisible);
  VORLANE_VALUE_FIELD(FHitTest);
  VORLANE_VALUE_FIELD(FLocked);
  VORLANE_VALUE_FIELD(FTwoSide);
  VORLANE_VALUE_FIELD(FZWrite);
  VORLANE_VALUE_FIELD(FVisibleContextMenu);
  VORLANE_VALUE_FIELD(FProjection);
  VORLANE_VALUE_FIELD(FLocalMatrix);
  VORLANE_VALUE_FIELD(FQuaternion);
  VORLANE_VALUE_FIELD(FSavedRotationAngle);
  VORLANE_UNTYPED_FIELD(FAbsoluteMatrix);
  VORLANE_UNTYPED_FIELD(FRecalcAbsolute);
  VORLANE_UNTYPED_FIELD(FViewport);
  VORLANE_UNTYPED_FIELD(FTempContext);
  VORLANE_VALUE_FIELD(OnRender);
}

namespace {

bool NearlyEqual(TPoint3D A, TPoint3D B, float AEpsilon) {
  return std::fabs(A.X - B.X) <= AEpsilon && std::fabs(A.Y - B.Y) <= AEpsilon && std::fabs(A.Z - B.Z) <= AEpsilon;
}

TVector3D Row(const TMatrix3D& M, int ARow) {
  return {M.Get(ARow, 0), M.Get(ARow, 1), M.Get(ARow, 2), 0};
}

TVector3D Normalized(TVector3D AVector) {
  const TPoint3D P = TPoint3D{AVector.X, AVector.Y, AVector.Z}.Normalize();
  return {P.X, P.Y, P.Z, 0};
}

} // namespace

// Scale starts at (1,1,1) so it leaves the matrix unchanged. RotationCenter gets no OnChange
// handler, so changing it does not rebuild the matrix. The lambdas capture this; the sub-objects
// are owned through unique_ptr and are destroyed with the control.
TControl3D::TControl3D(TComponent* AOwner)
    : TFmxObject(AOwner),
      FPosition(std::make_unique<TPosition3D>(TPoint3D{0, 0, 0})),
      FRotationAngle(std::make_unique<TPosition3D>(TPoint3D{0, 0, 0})),
      FScale(std::make_unique<TPosition3D>(TPoint3D{1, 1, 1})),
      FRotationCenter(std::make_unique<TPosition3D>(TPoint3D{0, 0, 0})) {
  FPosition->OnChange = [this](TObject*) { PositionChanged(); };
  FScale->OnChange = [this](TObject*) { MatrixChanged(); };
  FRotationAngle->OnChange = [this](TObject*) { RotationChanged(); };
}

TControl3D::~TControl3D() = default;

// Resize3D runs before Repaint, so a subclass can rebuild its geometry before the redraw is
// requested.
void TControl3D::SetWidth(float AValue) {
  if (FWidth == AValue) return;
  FWidth = AValue;
  Resize3D();
  Repaint();
}

void TControl3D::SetHeight(float AValue) {
  if (FHeight == AValue) return;
  FHeight = AValue;
  Resize3D();
  Repaint();
}

void TControl3D::SetDepth(float AValue) {
  if (FDepth == AValue) return;
  FDepth = AValue;
  Resize3D();
  Repaint();
}

// Out-of-range values are clamped: 1.5 becomes 1 and -0.2 becomes 0. There is no equality check,
// so every call requests a repaint.
void TControl3D::SetOpacity(float AValue) {
  FOpacity = std::clamp(AValue, 0.0f, 1.0f);
  Repaint();
}

float TControl3D::AbsoluteOpacity() const {
  const auto* ParentControl = dynamic_cast<const TControl3D*>(Parent());
  return ParentControl ? static_cast<float>(double(FOpacity) * ParentControl->AbsoluteOpacity()) : FOpacity;
}

void TControl3D::SetVisible(bool AValue) {
  if (FVisible == AValue) return;
  FVisible = AValue;
  Repaint();
}

// The counter is bumped so a proxy sees this change. No repaint is requested here.
void TControl3D::SetLocalMatrix(const TMatrix3D& AMatrix) {
  FLocalMatrix = AMatrix;
  ++FLocalMatrixChanges;
  RecalcAbsolute();
}

void TControl3D::PositionChanged() { MatrixChanged(); }

// Applies only the difference from the last applied angles, one axis at a time in X, Y, Z order.
// Going from (0,0,0) to (30,0,0) multiplies the quaternion by a 30-degree turn about X and saves
// (30,0,0). Setting X to 30 again then adds nothing. Because the turns accumulate, the final
// rotation depends on the order in which angles were changed, not only on their final values.
void TControl3D::RotationChanged() {
  const TPoint3D Angles = FRotationAngle->Point();
  const float Now[3] = {Angles.X, Angles.Y, Angles.Z};
  float Saved[3] = {FSavedRotationAngle.X, FSavedRotationAngle.Y, FSavedRotationAngle.Z};
  constexpr TPoint3D CAxes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int Axis = 0; Axis < 3; ++Axis) {
    const double Delta = double(Now[Axis]) - Saved[Axis];
    if (Delta == 0) continue;
    FQuaternion = FQuaternion * TQuaternion3D::Create(CAxes[Axis], static_cast<float>(DegToRad(Delta)));
    Saved[Axis] = Now[Axis];
  }
  FSavedRotationAngle = {Saved[0], Saved[1], Saved[2]};
  MatrixChanged();
}

// Builds the matrix as scale x rotation x translation for row vectors. Near-neutral parts are
// skipped: a position of (0.0005,0,0) lies within 0.001 of the origin, so no translation is
// applied at all.
void TControl3D::MatrixChanged() {
  TMatrix3D Result = TMatrix3D::Identity();
  const TPoint3D S = FScale->Point();
  if (!NearlyEqual(S, {1, 1, 1}, 1e-4f)) Result = Result * TMatrix3D::CreateScaling(S);
  Result = Result * TMatrix3D::Create(FQuaternion);
  const TPoint3D P = FPosition->Point();
  if (!NearlyEqual(P, {0, 0, 0}, 0.001f)) Result = Result * TMatrix3D::CreateTranslation(P);
  FLocalMatrix = Result;
  ++FLocalMatrixChanges;
  RecalcAbsolute();
  Repaint();
}

// Only sets flags, and AbsoluteMatrix does the work later. The descent passes only through
// children that are TControl3D.
void TControl3D::RecalcAbsolute() {
  FRecalcAbsolute = true;
  for (int I = 0; I < ChildrenCount(); ++I)
    if (auto* Child = dynamic_cast<TControl3D*>(Children(I))) Child->RecalcAbsolute();
}

// The parent's matrix is brought up to date first, through its own flag, and then multiplied in.
// Without a 3D parent, the absolute matrix is the local matrix.
const TMatrix3D& TControl3D::AbsoluteMatrix() const {
  if (FRecalcAbsolute) {
    const auto* ParentControl = dynamic_cast<const TControl3D*>(Parent());
    FAbsoluteMatrix = ParentControl ? FLocalMatrix * ParentControl->AbsoluteMatrix() : FLocalMatrix;
    FRecalcAbsolute = false;
  }
  return FAbsoluteMatrix;
}

// Row 4 of the absolute matrix holds the scene-space translation; W is 1 because it is a point.
TVector3D TControl3D::AbsolutePosition() const {
  const TMatrix3D& M = AbsoluteMatrix();
  return {M.m41, M.m42, M.m43, 1};
}

// Maps the scene point through the parent's inverse absolute matrix. SetPoint then raises
// OnChange, which rebuilds the matrix.
void TControl3D::SetAbsolutePosition(TVector3D AValue) {
  const auto* ParentControl = dynamic_cast<const TControl3D*>(Parent());
  const TVector3D Local = ParentControl ? ParentControl->AbsoluteToLocalVector(AValue) : AValue;
  FPosition->SetPoint({Local.X, Local.Y, Local.Z});
}

// Rows 2, 1 and 0 are the object's Z, Y and X axes in scene space. Normalising removes any scale.
TVector3D TControl3D::AbsoluteDirection() const { return Normalized(Row(AbsoluteMatrix(), 2)); }
TVector3D TControl3D::AbsoluteUp() const { return Normalized(Row(AbsoluteMatrix(), 1)); }
TVector3D TControl3D::AbsoluteLeft() const { return Normalized(Row(AbsoluteMatrix(), 0)); }

// W = 1 makes the inverse translation apply. The inverse is computed again on every call.
TVector3D TControl3D::AbsoluteToLocalVector(TVector3D APoint) const {
  APoint.W = 1;
  return APoint * AbsoluteMatrix().Inverse();
}

// W = 0 drops the translation, so only rotation and scale are undone.
TVector3D TControl3D::AbsoluteToLocalDirection(TVector3D ADirection) const {
  ADirection.W = 0;
  return ADirection * AbsoluteMatrix().Inverse();
}

// The angles are zeroed without an event, so RotationChanged does not run and the matrix is
// rebuilt once, by the MatrixChanged call below.
void TControl3D::ResetRotationAngle() {
  FQuaternion = TQuaternion3D::Identity();
  FSavedRotationAngle = {};
  FRotationAngle->SetPointNoChange({0, 0, 0});
  MatrixChanged();
}

// Transforms all eight corners, so a rotated object's box grows. With Width 2, the X corners are
// -1 and 1.
TBoundingBox TControl3D::AbsoluteBoundingBox() const {
  const float W = FWidth / 2, H = FHeight / 2, D = FDepth / 2;
  TPoint3D Corners[8];
  int I = 0;
  for (float X : {-W, W})
    for (float Y : {-H, H})
      for (float Z : {-D, D}) Corners[I++] = TPoint3D{X, Y, Z} * AbsoluteMatrix();
  return TBoundingBox::Create(Corners);
}

// Stores the viewport's object in a guarded pointer and gives the whole 3D subtree the same
// viewport.
void TControl3D::SetNewViewport(IViewport3D* AViewport) {
  FViewport = AViewport ? AViewport->GetObject() : nullptr;
  for (int I = 0; I < ChildrenCount(); ++I)
    if (auto* Child = dynamic_cast<TControl3D*>(Children(I))) Child->SetNewViewport(AViewport);
}

void TControl3D::ParentReleased(bool AParentWhole) {
  TFmxObject::ParentReleased(AParentWhole);
  // A whole parent (a group, or a viewport being deleted) can still be told: a light
  // leaves the light list of the viewport it had. A parent already half gone cannot.
  if (AParentWhole) SetNewViewport(nullptr);
  else ForgetViewport();
}

// Only clears pointers, so it can run while the parent is partly destroyed.
void TControl3D::ForgetViewport() noexcept {
  FViewport = nullptr;
  for (int I = 0; I < ChildrenCount(); ++I)
    if (auto* Child = dynamic_cast<TControl3D*>(Children(I))) Child->ForgetViewport();
}

// A temporary context takes priority over the viewport's context.
TContext3D* TControl3D::Context() const {
  if (FTempContext) return FTempContext;
  IViewport3D* Shown = Viewport();
  return Shown ? Shown->GetContext() : nullptr;
}

// Without a context, nothing is drawn and no event fires. The context state is set before any
// caller code runs.
void TControl3D::RenderInternal() {
  TContext3D* Ctx = Context();
  if (Ctx == nullptr) return;
  Ctx->SetMatrix(AbsoluteMatrix());
  Ctx->SetContextState(TContextState::csZTestOn);
  Ctx->SetContextState(FZWrite ? TContextState::csZWriteOn : TContextState::csZWriteOff);
  Ctx->SetContextState(FTwoSide ? TContextState::csAllFace : TContextState::csFrontFace);
  // Render and RenderChildren (virtuals a caller may override) and OnRender are
  // caller code: each pins this object with its owners, the group that holds it and
  // the context it draws into.
  auto* Group = dynamic_cast<TControl3D*>(Parent());
  TControl3D* const GroupOrSelf = Group != nullptr ? Group : this;
  CallOut({.Event = "Render", .Sender = this, .Holds = {GroupOrSelf, Ctx}}, [&] { Render(); });
  OnRender.Call({.Event = "OnRender", .Sender = this, .Holds = {GroupOrSelf, Ctx}}, this, Ctx);
  CallOut({.Event = "RenderChildren", .Sender = this, .Holds = {GroupOrSelf, Ctx}},
               [&] { RenderChildren(); });
}

// No render is requested without a viewport or while the object is being destroyed.
void TControl3D::Repaint() {
  if (IViewport3D* Shown = Viewport(); Shown && !ComponentState().Contains(TComponentStateFlag::csDestroying))
    Shown->NeedRender();
}

bool TControl3D::RayCastIntersect(const TVector3D& ARayPos, const TVector3D& ARayDir, TVector3D& AIntersection) {
  return DoRayCastIntersect(ARayPos, ARayDir, AIntersection);
}

// A unit box under Width 2 gives half-size 1 on X. A ray from (-5,0,0) along (1,0,0) enters the X
// slab at t = 4 and leaves at t = 6. Its Y and Z directions are zero, with the origin inside those
// slabs, so the hit is at (-1,0,0). T is measured in units of Dir, so Dir need not be normalised.
bool TControl3D::DoRayCastIntersect(const TVector3D& ARayPos, const TVector3D& ARayDir, TVector3D& AIntersection) {
  // Slab test against the local box.
  const double Half[3] = {FWidth / 2.0, FHeight / 2.0, FDepth / 2.0};
  const double Origin[3] = {ARayPos.X, ARayPos.Y, ARayPos.Z};
  const double Dir[3] = {ARayDir.X, ARayDir.Y, ARayDir.Z};
  double Near = -std::numeric_limits<double>::infinity(), Far = std::numeric_limits<double>::infinity();
  for (int A = 0; A < 3; ++A) {
    // A ray parallel to a slab misses unless its origin already lies within that slab.
    if (Dir[A] == 0) {
      if (Origin[A] < -Half[A] || Origin[A] > Half[A]) return false;
      continue;
    }
    double T1 = (-Half[A] - Origin[A]) / Dir[A], T2 = (Half[A] - Origin[A]) / Dir[A];
    if (T1 > T2) std::swap(T1, T2);
    Near = std::max(Near, T1);
    Far = std::min(Far, T2);
    if (Near > Far) return false;
  }
  // Far below 0 means the box lies behind the ray. An origin inside the box has Near below 0, so
  // the exit point at Far is returned.
  if (Far < 0) return false;
  const double T = Near >= 0 ? Near : Far;
  AIntersection = {static_cast<float>(Origin[0] + T * Dir[0]), static_cast<float>(Origin[1] + T * Dir[1]),
                   static_cast<float>(Origin[2] + T * Dir[2]), 1};
  return true;
}

// The base is called first so Parent() returns the new parent. The viewport comes from a 3D
// parent's viewport, or from the parent itself when it is a viewport, and is otherwise null. The
// absolute matrices are flagged because the parent's matrix is now different.
void TControl3D::SetParent(TFmxObject* AValue) {
  TFmxObject::SetParent(AValue);
  IViewport3D* NewViewport = nullptr;
  if (auto* ParentControl = dynamic_cast<TControl3D*>(AValue))
    NewViewport = ParentControl->Viewport();
  else
    NewViewport = dynamic_cast<IViewport3D*>(AValue);
  SetNewViewport(NewViewport);
  RecalcAbsolute();
}

} // namespace Vorlane
