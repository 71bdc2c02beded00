/*
 * Implements the abstract 3D context and the registry of context classes. A context class object
 * makes a bare context, records itself in it and runs the creation steps; resizing and retargeting
 * roll size and texture back when a backend step raises. Scenes nest per context and across
 * contexts: a process-wide counter and a stack of open scene entries are shared by every context
 * on the main thread, and each BeginScene must be matched by an EndScene. DrawPrimitives applies a
 * material and the matrices it names, hands the batch to the backend, then resets the material and
 * ends the draw on every exit. Texture and shader work with no context object is forwarded to the
 * default registered class.
 */
#include "Vorlane.Platform.Context3D.h"

#include "Vorlane.Platform.CallOut.h"
#include "Vorlane.Platform.FaultPoints.h"
#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.Platform.SceneStack.h"

#include "Vorlane.Platform.Graphics.h"
#include "Vorlane.Platform.Materials.h"
#include "Vorlane.Platform.Shaders.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <numbers>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TContext3D, "Vorlane.Platform.Context3D") {}

namespace {

// Counts every successful BeginScene on any context, nested ones included; EndScene and the
// destructor take them off again.
std::atomic<int> GOpenScenes{0};
// A context leaves the stack in its destructor.
std::vector<TContext3D*> GSceneStack; // innermost open scene last; main thread only
// Recursive, so the same thread may lock again while it holds the lock; each LockCanvas needs its
// own UnlockCanvas.
std::recursive_mutex GCanvasLock;

struct TRegistration {
  // A static context class, registered for the process.
  const TContextClass* Class;
  bool Default;
};

// A function-local static is built on first use, so classes may register from static initialisers
// in other translation units.
std::vector<TRegistration>& Registrations() {
  static std::vector<TRegistration> Instance;
  return Instance;
}

} // namespace

void LockCanvas() { GCanvasLock.lock(); }
void UnlockCanvas() { GCanvasLock.unlock(); }

// --- TContextClass ---------------------------------------------------------------

std::unique_ptr<TContext3D> TContextClass::CreateFromWindow(TWindowHandle AParent, int AWidth, int AHeight,
                                                            TMultisample AMultisample, bool ADepthStencil) const {
  // FClass is set before the creation steps run, so ContextClass() is already valid inside
  // InitContext.
  auto Result = NewInstance();
  Result->FClass = this;
  Result->CreateFromWindow(AParent, AWidth, AHeight, AMultisample, ADepthStencil);
  return Result;
}

std::unique_ptr<TContext3D> TContextClass::CreateFromTexture(TTexture* ATexture, TMultisample AMultisample,
                                                             bool ADepthStencil) const {
  auto Result = NewInstance();
  Result->FClass = this;
  Result->CreateFromTexture(ATexture, AMultisample, ADepthStencil);
  return Result;
}

// Copies the bitmap's picture into a new texture object through Assign; no GPU handle is made
// here.
std::unique_ptr<TTexture> TContextClass::DoBitmapToTexture(const TBitmap* ABitmap) const {
  if (ABitmap == nullptr) return nullptr;
  auto Result = std::make_unique<TTexture>();
  Result->Assign(ABitmap);
  return Result;
}

// --- TContext3D ------------------------------------------------------------------

TContext3D::TContext3D() = default;

TContext3D::~TContext3D() {
  // A context destroyed inside its own scene must not stay reachable, nor
  // counted: every later first begin would take itself for a nested one.
  std::erase(GSceneStack, this);
  // A context begun twice and destroyed inside both scenes has pushed itself twice; erase removes
  // every entry, and the counter drops by both begins.
  GOpenScenes -= FBeginSceneCount;
}

void TContext3D::CreateFromWindow(TWindowHandle AParent, int AWidth, int AHeight, TMultisample AMultisample,
                                  bool ADepthStencil) {
  FParent = AParent;
  FWidth = AWidth;
  FHeight = AHeight;
  FMultisample = AMultisample;
  FDepthStencil = ADepthStencil;
  InitContext();
}

// With a null texture the size stays as it was (0 x 0 for a new context); a texture without handle
// is initialised only after InitContext.
void TContext3D::CreateFromTexture(TTexture* ATexture, TMultisample AMultisample, bool ADepthStencil) {
  FTexture = ATexture;
  if (ATexture != nullptr) {
    FWidth = ATexture->Width();
    FHeight = ATexture->Height();
  }
  FMultisample = AMultisample;
  FDepthStencil = ADepthStencil;
  InitContext();
  if (ATexture != nullptr && ATexture->Handle() == 0) ATexture->Initialize();
}

void TContext3D::SetSize(int AWidth, int AHeight) {
  // An unchanged size returns before any buffer is freed. Example: 800x600 to 1024x768 whose
  // DoCreateBuffer raises leaves Width/Height at 800x600 and rethrows.
  if (AWidth == FWidth && AHeight == FHeight) return;
  const int OldWidth = FWidth;
  const int OldHeight = FHeight;
  FWidth = AWidth;
  FHeight = AHeight;
  try {
    DoFreeBuffer();
    DoResize();
    DoCreateBuffer();
  } catch (...) {
    // A context that could not make its buffers at the new size keeps the
    // ones it had (the framework context puts them back), so its size too.
    FWidth = OldWidth;
    FHeight = OldHeight;
    throw;
  }
}

void TContext3D::SetTexture(TTexture* ATexture) {
  if (ATexture == nullptr) throw EArgumentException("TContext3D.SetTexture: no texture");
  if (ATexture == FTexture.Get()) return;
  // The old texture is held as a guarded pointer, so if it has been freed meanwhile the rollback
  // restores null, not a dangling pointer.
  const TGuardedPtr<TTexture> OldTexture = FTexture;
  const int OldWidth = FWidth;
  const int OldHeight = FHeight;
  try {
    // Initialisation is inside the try so that a texture that fails to initialise leaves the
    // context on its old texture and size.
    if (ATexture->Handle() == 0) ATexture->Initialize();
    FTexture = ATexture;
    FWidth = ATexture->Width();
    FHeight = ATexture->Height();
    DoFreeBuffer();
    DoResize();
    DoCreateBuffer();
  } catch (...) {
    FTexture = OldTexture;
    FWidth = OldWidth;
    FHeight = OldHeight;
    throw;
  }
}

bool TContext3D::BeginScene() {
  // Only the outermost begin asks the backend; a refusal returns false with the count and the
  // stack untouched.
  if (FBeginSceneCount == 0) {
    if (!DoBeginScene()) return false;
  }
  ++FBeginSceneCount;
  ++GOpenScenes;
  // Each begin pushes another entry, so a context begun inside a scene nested in its own appears
  // more than once on the stack.
  GSceneStack.push_back(this);
  return true;
}

void TContext3D::EndScene() {
  // An EndScene with no open scene is ignored.
  if (FBeginSceneCount <= 0) return;
  // The scene is closed whatever DoEndScene raises: a context left counting an
  // open scene would never run DoBeginScene again.
  struct TClose {
    TContext3D* C;
    ~TClose() {
      --C->FBeginSceneCount;
      --GOpenScenes;
      auto Found = std::find(GSceneStack.rbegin(), GSceneStack.rend(), C);
      // The search runs from the back, so the latest entry of this context goes. Example: stack
      // [A, B, A], A ends a scene, leaving [A, B]; std::next(Found).base() is the forward iterator
      // to the same element.
      if (Found != GSceneStack.rend()) GSceneStack.erase(std::next(Found).base());
    }
  } Close{this};
  // The count is still the pre-decrement value here, so 1 means this is the last open scene;
  // Close's destructor then decrements even if DoEndScene raises.
  if (FBeginSceneCount == 1) DoEndScene();
}

int TContext3D::OpenSceneCount() noexcept { return GOpenScenes.load(); }

// The last entry may be a repeated begin of an outer context, not a context that opened its own
// scene there.
TContext3D* TContext3D::CurrentContext() noexcept { return GSceneStack.empty() ? nullptr : GSceneStack.back(); }

namespace {

// A context begun again inside scenes nested in its own only counts that begin: its
// scene is the one its first begin opened, and GL stays with the scene begun last.
bool OpensItsScene(std::vector<TContext3D*>::const_iterator AEntry) noexcept {
  // True only for the first entry of that context on the stack. Example: in [A, B, A] the entry at
  // index 2 gives false.
  return std::find(GSceneStack.cbegin(), AEntry, *AEntry) == AEntry;
}

} // namespace

// Walks from the innermost entry outwards, skipping AContext and repeated begins. Example: [A, B,
// A] gives B for A, and A (index 0) for B.
TContext3D* InnermostOpenSceneBut(const TContext3D* AContext) noexcept {
  for (auto It = GSceneStack.cend(); It != GSceneStack.cbegin();) {
    --It;
    if (*It != AContext && OpensItsScene(It)) return *It;
  }
  return nullptr;
}

// Null when AContext has no open scene. Example: [A, B, A, C] gives B for A, since the A at index
// 2 is a repeated begin and is skipped.
TContext3D* SceneOpenInside(const TContext3D* AContext) noexcept {
  const auto First = std::find(GSceneStack.cbegin(), GSceneStack.cend(), AContext);
  if (First == GSceneStack.cend()) return nullptr;
  for (auto It = std::next(First); It != GSceneStack.cend(); ++It)
    if (*It != AContext && OpensItsScene(It)) return *It;
  return nullptr;
}

void TContext3D::SetContextState(TContextState AState) {
  // The state is included first and its partners dropped afterwards, so the set never holds both
  // of a pair; the backend is told even if the state was already set.
  FStates.Include(AState);
  // A state excludes its partner (on/off) and, for culling, the other two.
  auto Drop = [this](TContextState S) { FStates.Exclude(S); };
  switch (AState) {
    case TContextState::cs2DScene: Drop(TContextState::cs3DScene); break;
    case TContextState::cs3DScene: Drop(TContextState::cs2DScene); break;
    case TContextState::csZTestOn: Drop(TContextState::csZTestOff); break;
    case TContextState::csZTestOff: Drop(TContextState::csZTestOn); break;
    case TContextState::csZWriteOn: Drop(TContextState::csZWriteOff); break;
    case TContextState::csZWriteOff: Drop(TContextState::csZWriteOn); break;
    case TContextState::csAlphaBlendOn: Drop(TContextState::csAlphaBlendOff); break;
    case TContextState::csAlphaBlendOff: Drop(TContextState::csAlphaBlendOn); break;
    case TContextState::csStencilOn: Drop(TContextState::csStencilOff); break;
    case TContextState::csStencilOff: Drop(TContextState::csStencilOn); break;
    case TContextState::csColorWriteOn: Drop(TContextState::csColorWriteOff); break;
    case TContextState::csColorWriteOff: Drop(TContextState::csColorWriteOn); break;
    case TContextState::csScissorOn: Drop(TContextState::csScissorOff); break;
    case TContextState::csScissorOff: Drop(TContextState::csScissorOn); break;
    case TContextState::csFrontFace:
      Drop(TContextState::csBackFace);
      Drop(TContextState::csAllFace);
      break;
    case TContextState::csBackFace:
      Drop(TContextState::csFrontFace);
      Drop(TContextState::csAllFace);
      break;
    case TContextState::csAllFace:
      Drop(TContextState::csFrontFace);
      Drop(TContextState::csBackFace);
      break;
  }
  DoSetContextState(AState);
}

void TContext3D::PushContextStates() { FStatesStack.push_back(FStates); }

void TContext3D::PopContextStates() {
  // Takes its message and exception type from the framework's list errors.
  if (FStatesStack.empty()) throw EListError("Unbalanced stack or queue operation");
  const TContextStates States = FStatesStack.back();
  FStatesStack.pop_back();
  // The loop bound assumes csAllFace is the highest ordinal; states are reapplied in ascending
  // order, each through SetContextState so the backend sees it.
  for (int I = 0; I <= static_cast<int>(TContextState::csAllFace); ++I) {
    const auto State = static_cast<TContextState>(I);
    if (States.Contains(State)) SetContextState(State);
  }
  // States absent from the saved set are not sent to the backend; the plain assignment makes the
  // recorded set exactly the popped one.
  FStates = States;
}

void TContext3D::SetStateFromContext(const TContext3D& AOther) {
  FCurrentMatrix = AOther.FCurrentMatrix;
  FCameraMatrix = AOther.FCameraMatrix;
  FAngleOfView = AOther.FAngleOfView;
  FProjectionMatrix = AOther.FProjectionMatrix;
  FRecalcProjection = AOther.FRecalcProjection;
  // States are applied on top of this context's own, so a state here whose partner AOther lacks is
  // kept.
  for (int I = 0; I <= static_cast<int>(TContextState::csAllFace); ++I) {
    const auto State = static_cast<TContextState>(I);
    if (AOther.FStates.Contains(State)) SetContextState(State);
  }
}

void TContext3D::SetCameraMatrix(const TMatrix3D& AMatrix) noexcept { FCameraMatrix = AMatrix; }

void TContext3D::SetCameraAngleOfView(float AAngle) noexcept {
  FAngleOfView = AAngle;
  FRecalcProjection = true;
}

void TContext3D::SetProjectionMatrix(const TMatrix3D& AMatrix) noexcept {
  FProjectionMatrix = AMatrix;
  FRecalcProjection = false;
}

TMatrix3D TContext3D::CurrentProjectionMatrix() const {
  if (!FRecalcProjection) return FProjectionMatrix;
  // Height 0 gives aspect 1. Example: 800x600 at 45 degrees gives aspect 1.333 and a vertical
  // angle of 0.785 radians.
  const float Aspect = FHeight > 0 ? static_cast<float>(FWidth) / static_cast<float>(FHeight) : 1.0f;
  return TMatrix3D::CreatePerspectiveFovRH(FAngleOfView * std::numbers::pi_v<float> / 180.0f, Aspect, 1.0f,
                                           10000.0f);
}

TMatrix3D TContext3D::CurrentModelViewProjectionMatrix() const {
  // Row vectors: a point is taken through the model matrix first, then the camera, then the
  // projection.
  return FCurrentMatrix * FCameraMatrix * CurrentProjectionMatrix();
}

TMatrix3D TContext3D::CurrentScreenMatrix() const {
  const float W = static_cast<float>(FWidth);
  const float H = static_cast<float>(FHeight);
  // Example for 800x600: x' = 400x + 400 and y' = 300 - 300y, so NDC (-1, 1) lands on pixel (0, 0)
  // and (1, -1) on (800, 600).
  return TMatrix3D::CreateScaling({W / 2, -H / 2, 1}) * TMatrix3D::CreateTranslation({W / 2, H / 2, 0});
}

int TContext3D::AddLight(const TLightDescription& ALight) {
  FLights.push_back(ALight);
  // Returns the new light's index; nothing here compares the count with MaxLightCount.
  return static_cast<int>(FLights.size()) - 1;
}

void TContext3D::ClearLights() { FLights.clear(); }

void TContext3D::SetShaders(TContextShader* AVertexShader, TContextShader* APixelShader) {
  // A handle of 0 marks a shader not yet initialised; it is initialised through the default
  // registered class, not this context's class.
  if (AVertexShader != nullptr && AVertexShader->Handle() == 0) TContextManager::InitializeShader(*AVertexShader);
  if (APixelShader != nullptr && APixelShader->Handle() == 0) TContextManager::InitializeShader(*APixelShader);
  DoSetShaders(AVertexShader, APixelShader);
}

void TContext3D::SetShaderVariable(const std::string& AName, TAlphaColor AColor) {
  // The colour goes out as one vec4 of floats. Example: 0xFF808080 gives (0.502, 0.502, 0.502, 1).
  const TAlphaColorF C = TAlphaColorF::Create(AColor);
  const TVector3D Value{C.R, C.G, C.B, C.A};
  DoSetShaderVariable(AName, std::span<const TVector3D>(&Value, 1));
}

void TContext3D::DoSetShaderVariable(const std::string& AName, const TMatrix3D& AMatrix) {
  // The rows of the transpose are the columns of AMatrix, so the shader receives four column
  // vectors as a vec4[4].
  const TMatrix3D T = AMatrix.Transpose();
  const TVector3D Rows[4] = {{T.m11, T.m12, T.m13, T.m14},
                             {T.m21, T.m22, T.m23, T.m24},
                             {T.m31, T.m32, T.m33, T.m34},
                             {T.m41, T.m42, T.m43, T.m44}};
  DoSetShaderVariable(AName, std::span<const TVector3D>(Rows));
}

void TContext3D::DrawPrimitives(TPrimitivesKind AKind, const void* AVertices, const void* AIndices,
                                const TVertexDeclaration& ADeclaration, int AVertexSize, int AVertexCount,
                                int AIndexSize, int AIndexCount, TMaterial* AMaterial, float AOpacity) {
  // Both are set before Apply so the material can read CurrentOpacity and CurrentMaterial while it
  // applies.
  FCurrentOpacity = AOpacity;
  FCurrentMaterial = AMaterial;
  // Every exit ends the draw, also a material that refuses it and a step that
  // raises: the material is reset, and what was set for this draw only (here and
  // in DoEndDraw) is not left for the next one.
  // The draw calls out (a pass's material hook), which may free this context or
  // the material: what went is not touched, and a material is reset only on the
  // context it was applied to.
  struct TEndOfDraw {
    TGuardedPtr<TContext3D> Context;
    TGuardedPtr<TMaterial> Material;
    ~TEndOfDraw() {
      TContext3D* Live = Context.Get();
      if (Live == nullptr) return;
      if (TMaterial* M = Material.Get()) {
        try {
          M->Reset(*Live);
        } catch (...) {
          // A reset must not mask the failure that ended the draw.
        }
      }
      // Cleared after the reset so the material's Reset still sees itself as current; DoEndDraw
      // runs last, as the header requires.
      Live->FCurrentMaterial = nullptr;
      Live->DoEndDraw();
    }
  } EndOfDraw{this, AMaterial};
  if (AMaterial != nullptr) {
    FaultPoint(TFaultStep::MaterialApply);
    AMaterial->Apply(*this);
    // A material that refuses the draw skips the backend call; EndOfDraw still resets it and ends
    // the draw.
    if (!AMaterial->CanDraw()) return;
    // Each matrix is formed only for a material that names it: most name none,
    // and the inverse would otherwise be paid on every draw.
    for (const TMaterialProperty Property : {TMaterialProperty::ModelViewProjection, TMaterialProperty::ModelView,
                                             TMaterialProperty::ModelViewInverseTranspose}) {
      const std::string Name = AMaterial->GetMaterialProperty(Property);
      // An empty name means the material does not use that matrix, so it is neither formed nor
      // sent.
      if (Name.empty()) continue;
      SetShaderVariable(Name, Property == TMaterialProperty::ModelViewProjection ? CurrentModelViewProjectionMatrix()
                              : Property == TMaterialProperty::ModelView      ? FCurrentMatrix
                                                                              : FCurrentMatrix.Inverse().Transpose());
    }
  }
  DoDrawPrimitives(AKind, AVertices, AIndices, ADeclaration, AVertexSize, AVertexCount, AIndexSize, AIndexCount);
}

void TContext3D::DrawTriangles(const TVertexBuffer& AVertices, const TIndexBuffer& AIndices, TMaterial* AMaterial,
                               float AOpacity) {
  DrawPrimitives(TPrimitivesKind::Triangles, AVertices.Buffer(), AIndices.Buffer(), AVertices.GetVertexDeclarations(),
                 AVertices.VertexSize(), AVertices.Length(), AIndices.IndexSize(), AIndices.Length(), AMaterial,
                 AOpacity);
}

void TContext3D::DrawLines(const TVertexBuffer& AVertices, const TIndexBuffer& AIndices, TMaterial* AMaterial,
                           float AOpacity) {
  DrawPrimitives(TPrimitivesKind::Lines, AVertices.Buffer(), AIndices.Buffer(), AVertices.GetVertexDeclarations(),
                 AVertices.VertexSize(), AVertices.Length(), AIndices.IndexSize(), AIndices.Length(), AMaterial,
                 AOpacity);
}

void TContext3D::DoDrawPrimitives(TPrimitivesKind AKind, const void* AVertices, const void* AIndices,
                                  const TVertexDeclaration& ADeclaration, int AVertexSize, int AVertexCount,
                                  int AIndexSize, int AIndexCount) {
  DoDrawPrimitivesBatch(AKind, AVertices, AIndices, ADeclaration, AVertexSize, AVertexCount, AIndexSize,
                        AIndexCount);
}

void TContext3D::DoCopyToBitmap(TBitmap& ADest, const TRect& ARect) {
  // The bitmap's change handlers run inside (SetSize), and the pixels are read into it
  // after them: the bitmap and this context stay pinned until the copy is done.
  const TRunningCall Copying({.Event = "CopyToBitmap", .Sender = &ADest, .Holds = {this}});
  // The bitmap only grows. Example: a 100x50 bitmap and an 80x60 rect give a 100x60 bitmap.
  if (ADest.Width() < ARect.Width() || ADest.Height() < ARect.Height()) {
    ADest.SetSize(std::max(ADest.Width(), ARect.Width()), std::max(ADest.Height(), ARect.Height()));
  }
  // The bits are fetched after SetSize, since a resize may replace the buffer they point to.
  DoCopyToBits(ADest.Bits().data(), ADest.Pitch(), ARect);
}

void TContext3D::Pick(float AX, float AY, TProjection AProjection, TVector3D& ARayPos, TVector3D& ARayDir) const {
  // Pixel to normalised device coordinates, then back through Camera * Projection.
  const float W = FWidth > 0 ? static_cast<float>(FWidth) : 1.0f;
  const float H = FHeight > 0 ? static_cast<float>(FHeight) : 1.0f;
  // Example for 800x600: pixel (400, 300) maps to NDC (0, 0), pixel (0, 0) to (-1, 1).
  const float NX = 2.0f * AX / W - 1.0f;
  const float NY = 1.0f - 2.0f * AY / H;
  const TMatrix3D Inverse = (FCameraMatrix * CurrentProjectionMatrix()).Inverse();
  auto Unproject = [&Inverse](float X, float Y, float Z) {
    const float RX = X * Inverse.m11 + Y * Inverse.m21 + Z * Inverse.m31 + Inverse.m41;
    const float RY = X * Inverse.m12 + Y * Inverse.m22 + Z * Inverse.m32 + Inverse.m42;
    const float RZ = X * Inverse.m13 + Y * Inverse.m23 + Z * Inverse.m33 + Inverse.m43;
    const float RW = X * Inverse.m14 + Y * Inverse.m24 + Z * Inverse.m34 + Inverse.m44;
    // A w near zero is not divided by; the point is taken as it stands.
    const float D = std::fabs(RW) > 1e-12f ? RW : 1.0f;
    return TPoint3D{RX / D, RY / D, RZ / D};
  };
  const TPoint3D Near = Unproject(NX, NY, -1);
  const TPoint3D Far = Unproject(NX, NY, 1);
  TPoint3D Dir{Far.X - Near.X, Far.Y - Near.Y, Far.Z - Near.Z};
  const float Len = std::sqrt(Dir.X * Dir.X + Dir.Y * Dir.Y + Dir.Z * Dir.Z);
  if (Len > 0) Dir = {Dir.X / Len, Dir.Y / Len, Dir.Z / Len};
  // Screen projection ignores the camera: the ray starts at the pixel itself and points straight
  // into the screen along +z.
  if (AProjection == TProjection::Screen) {
    ARayPos = {AX, AY, 0, 1};
    ARayDir = {0, 0, 1, 0};
    return;
  }
  ARayPos = {Near.X, Near.Y, Near.Z, 1};
  ARayDir = {Dir.X, Dir.Y, Dir.Z, 0};
}

TPoint3D TContext3D::WorldToScreen(TProjection AProjection, TPoint3D APoint) const {
  // In screen projection world and screen coordinates are the same, so the point comes back
  // unchanged.
  if (AProjection == TProjection::Screen) return APoint;
  const TMatrix3D M = FCameraMatrix * CurrentProjectionMatrix();
  const float X = APoint.X * M.m11 + APoint.Y * M.m21 + APoint.Z * M.m31 + M.m41;
  const float Y = APoint.X * M.m12 + APoint.Y * M.m22 + APoint.Z * M.m32 + M.m42;
  const float Z = APoint.X * M.m13 + APoint.Y * M.m23 + APoint.Z * M.m33 + M.m43;
  const float W = APoint.X * M.m14 + APoint.Y * M.m24 + APoint.Z * M.m34 + M.m44;
  const float D = std::fabs(W) > 1e-12f ? W : 1.0f;
  // Example for 800x600: NDC (0, 0) lands on pixel (400, 300); z stays in normalised depth.
  return {(X / D + 1.0f) * static_cast<float>(FWidth) / 2.0f, (1.0f - Y / D) * static_cast<float>(FHeight) / 2.0f,
          Z / D};
}

// --- TContextManager -------------------------------------------------------------

void TContextManager::RegisterContext(const TContextClass* AClass, bool ADefault) {
  // Null is ignored; the same class may be appended again, which changes nothing for
  // DefaultContextClass.
  if (AClass != nullptr) Registrations().push_back({AClass, ADefault});
}

void TContextManager::UnInitialize() { Registrations().clear(); }

int TContextManager::RegistrationCount() { return static_cast<int>(Registrations().size()); }

// The first entry flagged default wins, however many follow; without one, the first registered.
const TContextClass* TContextManager::DefaultContextClass() {
  const auto& List = Registrations();
  for (const auto& R : List) {
    if (R.Default) return R.Class;
  }
  return List.empty() ? nullptr : List.front().Class;
}

namespace {
const TContextClass& RequireClass() {
  const TContextClass* Class = TContextManager::DefaultContextClass();
  // Creation needs a class; the forwarding calls below quietly do nothing instead.
  if (Class == nullptr) throw EContext3DException("No 3D context class is registered");
  return *Class;
}
} // namespace

std::unique_ptr<TContext3D> TContextManager::CreateFromWindow(TWindowHandle AParent, int AWidth, int AHeight,
                                                              TMultisample AMultisample, bool ADepthStencil) {
  return RequireClass().CreateFromWindow(AParent, AWidth, AHeight, AMultisample, ADepthStencil);
}

std::unique_ptr<TContext3D> TContextManager::CreateFromTexture(TTexture* ATexture, TMultisample AMultisample,
                                                               bool ADepthStencil) {
  return RequireClass().CreateFromTexture(ATexture, AMultisample, ADepthStencil);
}

void TContextManager::InitializeShader(TContextShader& AShader) {
  // With no registered class the shader keeps handle 0 and will be tried again on the next
  // SetShaders.
  if (const TContextClass* Class = DefaultContextClass()) Class->DoInitializeShader(AShader);
}

void TContextManager::FinalizeShader(TContextShader& AShader) {
  if (const TContextClass* Class = DefaultContextClass()) Class->DoFinalizeShader(AShader);
  // The handle is zeroed even without a class, so the shader counts as uninitialised afterwards.
  AShader.SetHandle(0);
}

void TContextManager::InitializeTexture(TTexture& ATexture) {
  if (const TContextClass* Class = DefaultContextClass()) Class->DoInitializeTexture(ATexture);
}

void TContextManager::FinalizeTexture(TTexture& ATexture) {
  if (const TContextClass* Class = DefaultContextClass()) Class->DoFinalizeTexture(ATexture);
}

void TContextManager::UpdateTexture(TTexture& ATexture, const void* ABits, int APitch) {
  if (const TContextClass* Class = DefaultContextClass()) Class->DoUpdateTexture(ATexture, ABits, APitch);
}

} // namespace Vorlane
