#include "Vorlane.Platform.Objects3D.h"

#include "Vorlane.Platform.CallOut.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace Vorlane {

VORLANE_ENUM_TYPEINFO(TLightType, "Directional", "Point", "Spot")

VORLANE_DEFINE_CLASS(TDummy, "Vorlane.Platform.Objects3D") {
  B.Factory([](TComponent* AOwner) -> std::unique_ptr<TObject> { return Create<TDummy>(AOwner); });
}
VORLANE_DEFINE_CLASS(TCamera, "Vorlane.Platform.Objects3D") {
  VORLANE_PROPERTY(AngleOfView);
  VORLANE_PROPERTY(Target);
  B.Factory([](TComponent* AOwner) -> std::unique_ptr<TObject> { return Create<TCamera>(AOwner); });
}
VORLANE_DEFINE_CLASS(TLight, "Vorlane.Platform.Objects3D") {
  VORLANE_PROPERTY(LightType);
  VORLANE_PROPERTY(Color, TMemberVisibility::mvPublished, AlphaColorTypeInfo());
  VORLANE_PROPERTY(SpotCutOff);
  VORLANE_PROPERTY(SpotExponent);
  VORLANE_PROPERTY(Enabled);
  B.Factory([](TComponent* AOwner) -> std::unique_ptr<TObject> { return Create<TLight>(AOwner); });
}
VORLANE_DEFINE_CLASS(TProxyObject, "Vorlane.Platform.Objects3D") {
  VORLANE_PROPERTY(SourceObject);
  B.Factory([](TComponent* AOwner) -> std::unique_ptr<TObject> { return Create<TProxyObject>(AOwner); });
}
VORLANE_DEFINE_FIELDS(TProxyObject) { F.Reference("FSourceObject", &TProxyObject::FSourceObject, &TProxyObject::SetSourceObject); }

void TProxyObject::SetSourceObject(TControl3D* AValue) {
  if (FSourceObject == AValue) return;
  if (FSourceObject) FSourceObject->RemoveFreeNotification(this);
  FSourceObject = AValue;
  if (FSourceObject) FSourceObject->FreeNotification(this);
  TakeSourceShape();
  Repaint();
}

void TProxyObject::Notification(TComponent* AComponent, TOperation AOperation) {
  TControl3D::Notification(AComponent, AOperation);
  if (AOperation == TOperation::opRemove && AComponent == FSourceObject) FSourceObject = nullptr;
}

TControl3D* TProxyObject::ShownObject() const {
  // A chain that loops revisits its first proxy within as many steps as it has
  // proxies: walking two steps at a time beside one finds that without a list.
  const TControl3D* Slow = this;
  const TControl3D* Fast = this;
  const auto Next = [](const TControl3D* AObject) -> const TControl3D* {
    const auto* Proxy = dynamic_cast<const TProxyObject*>(AObject);
    return Proxy != nullptr ? Proxy->FSourceObject.Get() : AObject;
  };
  const auto IsProxy = [](const TControl3D* AObject) { return dynamic_cast<const TProxyObject*>(AObject) != nullptr; };
  while (Fast != nullptr && IsProxy(Fast)) {
    Fast = Next(Fast);
    if (Fast == nullptr || !IsProxy(Fast)) break;
    Fast = Next(Fast);
    Slow = Next(Slow);
    if (Fast == Slow) return nullptr;
  }
  return const_cast<TControl3D*>(Fast);
}

void TProxyObject::TakeSourceShape() {
  // A proxy that shows nothing keeps its own shape.
  if (FSourceObject == nullptr || ShownObject() == nullptr) return;
  if (Width() != FSourceObject->Width()) SetWidth(FSourceObject->Width());
  if (Height() != FSourceObject->Height()) SetHeight(FSourceObject->Height());
  if (Depth() != FSourceObject->Depth()) SetDepth(FSourceObject->Depth());
  // Drawn with the opaque or the translucent objects, as the source is.
  if (Opaque() != FSourceObject->Opaque()) SetOpaque(FSourceObject->Opaque());
}

namespace {

/// AObject and its visible 3D descendants, each into AContext; with APhase
/// only those whose Opaque is APhase (a proxy among them draws its source so).
void RenderTree(TControl3D* AObject, TContext3D* AContext, bool ACheckVisible, std::optional<bool> APhase) {
  if (ACheckVisible && !AObject->Visible()) return;
  // What the object draws runs caller code (its Render, its OnRender, its
  // children's) that may free the object, its children, the proxy drawing it or
  // the context it was lent: all are held weakly, and the children are those it
  // had when its turn came, each drawn if it still lives.
  const TGuardedPtr<TControl3D> Object(AObject);
  struct TRestore {
    const TGuardedPtr<TControl3D>& Object;
    TGuardedPtr<TContext3D> Saved;
    ~TRestore() {
      if (TControl3D* O = Object.Get()) O->SetTempContext(Saved.Get());
    }
  } Restore{Object, AObject->TempContext()};
  AObject->SetTempContext(AContext);
  auto* Proxy = dynamic_cast<TProxyObject*>(AObject);
  if (Proxy != nullptr && APhase) Proxy->RenderPhase(*APhase);
  else if (Proxy != nullptr || !APhase || AObject->Opaque() == *APhase) AObject->RenderInternal();
  if (Object == nullptr) return;
  std::vector<TGuardedPtr<TControl3D>> Children;
  for (int I = 0; I < Object->ChildrenCount(); ++I)
    if (auto* Child = dynamic_cast<TControl3D*>(Object->Children(I))) Children.emplace_back(Child);
  for (const TGuardedPtr<TControl3D>& Child : Children) {
    if (Object == nullptr) return;
    TContext3D* Ctx = Object->TempContext();
    if (Ctx == nullptr) return;
    if (TControl3D* Live = Child.Get()) RenderTree(Live, Ctx, true, APhase);
  }
}

} // namespace

void TProxyObject::Render() {
  TControl3D* Source = FSourceObject;
  TContext3D* Ctx = Context();
  if (Source == nullptr || Ctx == nullptr || FDrawingSource || ShownObject() == nullptr) return;
  TakeSourceShape();
  // The source's local matrix becomes the one that puts it where this object
  // is; its own matrix comes back after the draw, whatever the draw does,
  // unless the draw's caller code (the source's frame handler) placed the
  // source anew: that place is its own and stays. The draw may free the source
  // or this proxy, so both are held weakly.
  const TMatrix3D Saved = Source->LocalMatrix();
  const std::uint64_t SavedChanges = Source->FLocalMatrixChanges;
  const auto* SourceParent = dynamic_cast<const TControl3D*>(Source->Parent());
  Source->SetLocalMatrix(SourceParent != nullptr ? AbsoluteMatrix() * SourceParent->AbsoluteMatrix().Inverse()
                                                 : AbsoluteMatrix());
  FDrawingSource = true;
  struct TRestore {
    TGuardedPtr<TProxyObject> Proxy;
    TGuardedPtr<TControl3D> Source;
    const TMatrix3D& Matrix;
    std::uint64_t SavedChanges;
    std::uint64_t Lent;
    ~TRestore() {
      if (TControl3D* S = Source.Get(); S != nullptr && S->FLocalMatrixChanges == Lent) {
        S->SetLocalMatrix(Matrix);
        S->FLocalMatrixChanges = SavedChanges;
      }
      if (TProxyObject* P = Proxy.Get()) P->FDrawingSource = false;
    }
  } Restore{this, Source, Saved, SavedChanges, Source->FLocalMatrixChanges};
  // The proxy's visibility is what counts for the source itself.
  RenderTree(Source, Ctx, false, FPhase);
}

void TProxyObject::RenderPhase(bool AOpaque) {
  // The draw may free this proxy: its phase comes back only if it still lives.
  struct TRestore {
    TGuardedPtr<TProxyObject> Proxy;
    std::optional<bool> Saved;
    ~TRestore() {
      if (TProxyObject* P = Proxy.Get()) P->FPhase = Saved;
    }
  } Restore{this, FPhase};
  FPhase = AOpaque;
  RenderInternal();
}

bool TProxyObject::DoRayCastIntersect(const TVector3D& ARayPos, const TVector3D& ARayDir, TVector3D& AIntersection) {
  // Through a chain of proxies to the object at its end, never round a loop.
  if (FSourceObject == nullptr || ShownObject() == nullptr) return false;
  // The source's test may be a caller's override: it pins the source and this proxy.
  TControl3D* const Source = FSourceObject;
  bool Hit = false;
  CallOut({.Event = "RayCastIntersect", .Sender = Source, .Holds = {this}},
               [&] { Hit = Source->RayCastIntersect(ARayPos, ARayDir, AIntersection); });
  return Hit;
}

// The target is a reference set through its setter, which keeps the free
// notification that clears it.
VORLANE_DEFINE_FIELDS(TCamera) {
  VORLANE_VALUE_FIELD(FAngleOfView);
  F.Reference("FTarget", &TCamera::FTarget, &TCamera::SetTarget);
}

VORLANE_DEFINE_FIELDS(TLight) {
  VORLANE_VALUE_FIELD(FLightType);
  VORLANE_VALUE_FIELD(FColor);
  VORLANE_VALUE_FIELD(FSpotCutOff);
  VORLANE_VALUE_FIELD(FSpotExponent);
  VORLANE_VALUE_FIELD(FEnabled);
}

VORLANE_DEFINE_CLASS(TSphere, "Vorlane.Platform.Objects3D") {
  VORLANE_PROPERTY(MaterialSource);
  B.Factory([](TComponent* AOwner) -> std::unique_ptr<TObject> { return Create<TSphere>(AOwner); });
}

TDummy::TDummy(TComponent* AOwner) : TControl3D(AOwner) {}

// ---- TCamera ----

TCamera::TCamera(TComponent* AOwner) : TControl3D(AOwner) {}

TCamera::~TCamera() = default;

void TCamera::SetAngleOfView(float AValue) {
  FAngleOfView = AValue;
  Repaint();
}

void TCamera::SetTarget(TControl3D* AValue) {
  if (FTarget == AValue) return;
  if (FTarget) FTarget->RemoveFreeNotification(this);
  FTarget = AValue;
  if (FTarget) FTarget->FreeNotification(this);
  Repaint();
}

void TCamera::Notification(TComponent* AComponent, TOperation AOperation) {
  TControl3D::Notification(AComponent, AOperation);
  if (AOperation == TOperation::opRemove && AComponent == FTarget) FTarget = nullptr;
}

TMatrix3D TCamera::CameraMatrix() const {
  if (FTarget) {
    const TVector3D Eye = AbsolutePosition(), At = FTarget->AbsolutePosition();
    return TMatrix3D::CreateLookAtRH({Eye.X, Eye.Y, Eye.Z}, {At.X, At.Y, At.Z}, {0, -1, 0});
  }
  return AbsoluteMatrix().Inverse() * TMatrix3D::CreateScaling({1, -1, -1});
}

// ---- TLight ----

TLight::TLight(TComponent* AOwner) : TControl3D(AOwner) {}

TLight::~TLight() = default;

void TLight::BeforeDestruction() {
  if (Viewport()) Viewport()->RemoveLight(this);
  TControl3D::BeforeDestruction();
}

void TLight::SetLightType(TLightType AValue) {
  FLightType = AValue;
  Repaint();
}
void TLight::SetColor(TAlphaColor AValue) {
  FColor = AValue;
  Repaint();
}
void TLight::SetSpotCutOff(float AValue) {
  FSpotCutOff = AValue;
  Repaint();
}
void TLight::SetSpotExponent(float AValue) {
  FSpotExponent = AValue;
  Repaint();
}
void TLight::SetEnabled(bool AValue) {
  FEnabled = AValue;
  Repaint();
}

TLightDescription TLight::GetLightDescription() const {
  const TVector3D P = AbsolutePosition(), D = AbsoluteDirection();
  return {FEnabled, FColor, FLightType, FSpotCutOff, FSpotExponent, {P.X, P.Y, P.Z}, {D.X, D.Y, D.Z}};
}

void TLight::SetNewViewport(IViewport3D* AViewport) {
  IViewport3D* Old = Viewport();
  if (Old != AViewport && Old) Old->RemoveLight(this);
  TControl3D::SetNewViewport(AViewport);
  if (Old != AViewport && AViewport) AViewport->AddLight(this);
}

// ---- TSphere ----

namespace {

// A latitude-longitude sphere of radius 0.5 with a seam column; every triangle
// winds into the solid, as the framework's primitives do.
void BuildSphere(TMeshData& AData, int AAxes, int ARows) {
  const int R = AAxes + 1;
  TVertexBuffer Vertices({TVertexFormat::Vertex, TVertexFormat::Normal, TVertexFormat::TexCoord0}, (ARows + 1) * R);
  for (int I = 0; I <= ARows; ++I) {
    const double Theta = -M_PI / 2 + M_PI * I / ARows;
    for (int J = 0; J <= AAxes; ++J) {
      const double Phi = 2 * M_PI * J / AAxes;
      const TPoint3D N{float(std::cos(Theta) * std::cos(Phi)), float(std::sin(Theta)),
                       float(std::cos(Theta) * std::sin(Phi))};
      Vertices.SetVertices(I * R + J, N * 0.5f);
      Vertices.SetNormals(I * R + J, N);
      Vertices.SetTexCoord0(I * R + J, {float(J) / AAxes, float(I) / ARows});
    }
  }
  TIndexBuffer Indices(6 * AAxes * ARows);
  int K = 0;
  for (int I = 0; I < ARows; ++I)
    for (int J = 0; J < AAxes; ++J) {
      const std::uint32_t A = I * R + J, B = A + 1, C = A + R, D = C + 1;
      for (std::uint32_t V : {A, D, C, A, B, D}) Indices.SetIndices(K++, V);
    }
  AData.SetVertexBuffer(std::move(Vertices));
  AData.SetIndexBuffer(std::move(Indices));
}

} // namespace

TSphere::TSphere(TComponent* AOwner) : TControl3D(AOwner) { BuildSphere(FMeshData, 16, 12); }

TSphere::~TSphere() = default;

void TSphere::SetMaterialSource(TMaterialSource* AValue) {
  if (FMaterialSource == AValue) return;
  if (FMaterialSource) FMaterialSource->RemoveFreeNotification(this);
  FMaterialSource = AValue;
  if (FMaterialSource) FMaterialSource->FreeNotification(this);
  Repaint();
}

void TSphere::Notification(TComponent* AComponent, TOperation AOperation) {
  TControl3D::Notification(AComponent, AOperation);
  if (AOperation == TOperation::opRemove && AComponent == FMaterialSource) FMaterialSource = nullptr;
}

void TSphere::Render() {
  if (TContext3D* Ctx = Context())
    Ctx->DrawTriangles(FMeshData.VertexBuffer(), FMeshData.IndexBuffer(), TMaterialSource::ValidMaterial(FMaterialSource),
                       AbsoluteOpacity());
}

} // namespace Vorlane
