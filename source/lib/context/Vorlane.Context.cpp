#include "Vorlane.Context.h"

#include "Vorlane.Context.Buffers.h"
#include "Vorlane.Context.Extension.h"
#include "Vorlane.Context.Texturing.h"
#include "Vorlane.Context.Types.OpenGL.h"
#include "Vorlane.Platform.SceneStack.h"
#include "Vorlane.Platform.SysUtils.h"

#include <cmath>
#include <typeinfo>
#include <utility>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TVorlaneContext, TContext3D, "Vorlane.Context") {}

bool ContextDesignTime = false;
int DrawBufferCount = 0;

namespace {
std::unique_ptr<TExtensions> GExtensions;
} // namespace

std::unique_ptr<TTexture> TVorlaneContextClass::DoBitmapToTexture(const TBitmap* ABitmap) const {
  if (ABitmap == nullptr) return nullptr;
  std::unique_ptr<TTexture> Result = TVorlaneTexture::Create();
  Result->Assign(ABitmap);
  return Result;
}

const TVorlaneContextClass& TVorlaneContext::PlatformClass() {
  static const struct TAbstract : TVorlaneContextClass {
    std::string ClassName() const override { return "TVorlaneContext"; }

  protected:
    std::unique_ptr<TContext3D> NewInstance() const override {
      throw EAbstractError("Abstract error: TVorlaneContext cannot be created");
    }
  } Abstract;
  // Asked several times per draw: the cast is redone only when the default class changes.
  // The dynamic type is part of the key, as a class object of another type may
  // come to live at a freed one's address.
  static const TContextClass* LastDefault = nullptr;
  static const std::type_info* LastType = nullptr;
  static const TVorlaneContextClass* LastClass = &Abstract;
  const TContextClass* Default = TContextManager::DefaultContextClass();
  const std::type_info* Type = Default != nullptr ? &typeid(*Default) : nullptr;
  if (Default != LastDefault || Type != LastType) {
    const auto* Class = dynamic_cast<const TVorlaneContextClass*>(Default);
    LastClass = Class != nullptr ? Class : &Abstract;
    LastDefault = Default;
    LastType = Type;
  }
  return *LastClass;
}

TExtensions& TVorlaneContext::Extensions() {
  if (!GExtensions) GExtensions = ExtensionsClass->Create();
  return *GExtensions;
}

void FreeContextExtensions() noexcept { GExtensions.reset(); }

TVorlaneContext::TVorlaneContext() = default;

TVorlaneContext::~TVorlaneContext() {
  // Frame buffers still stacked here outlive this context: they must not reach it
  // when they are freed.
  for (TFrameBufferObject* Entry : FFBOStack) {
    if (Entry != nullptr) ForgetStackedOn(Entry);
  }
  FFBOStack.clear();
  FreeInstanceBuffer();
  FPasses.reset();
  if (FHoldsCanvasLock) {
    for (int I = 0; I < FCanvasLocks; ++I) UnlockCanvas();
  }
}

void TVorlaneContext::CreateFromWindow(TWindowHandle AParent, int AWidth, int AHeight, TMultisample AMultisample,
                                       bool ADepthStencil) {
  FPointThreshold = 5.0f;
  FPointSizeMin = 1.0f;
  FPointSizeMax = 512.0f;
  TContext3D::CreateFromWindow(AParent, AWidth, AHeight, AMultisample, ADepthStencil);
}

void TVorlaneContext::CreateFromTexture(TTexture* ATexture, TMultisample AMultisample, bool ADepthStencil) {
  TContext3D::CreateFromTexture(ATexture, AMultisample, ADepthStencil);
  FSmoothTargets = {};
  if (ContextClass() == nullptr || !ContextClass()->Valid()) {
    throw Exception("TVorlaneContext.CreateFromTexture failed - invalid context");
  }
  FPointThreshold = 5.0f;
  FPointSizeMin = 1.0f;
  FPointSizeMax = 512.0f;
  FPasses = std::make_unique<TRenderPasses>(this);
  CreateBuffer();
}

void TVorlaneContext::InitContext() {
  TContext3D::InitContext();
  FShaderLights.clear();
}

void TVorlaneContext::DoFreeBuffer() {
  DropRetiredBuffers();
  FRetired.MS = std::move(FDefaultMSFrameBuf);
  FRetired.Default = std::move(FDefaultFrameBuf);
  FRetired.Translucent = std::move(FTranslucentBuf);
}

void TVorlaneContext::RestackDefaultBuffers() {
  TFrameBufferObject* Default = FDefaultMSFrameBuf ? FDefaultMSFrameBuf.get() : FDefaultFrameBuf.get();
  std::vector<TFrameBufferObject*> Stack;
  Stack.reserve(FFBOStack.size());
  for (TFrameBufferObject* Entry : FFBOStack) {
    TFrameBufferObject* Successor = Entry;
    if (Entry != nullptr && (Entry == FRetired.MS.get() || Entry == FRetired.Default.get())) {
      Successor = Default;
    } else if (Entry != nullptr && Entry == FRetired.Translucent.get()) {
      Successor = FTranslucentBuf.get();
    }
    if (Successor != nullptr) Stack.push_back(Successor);
  }
  for (TFrameBufferObject* Old : {FRetired.MS.get(), FRetired.Default.get(), FRetired.Translucent.get()}) {
    if (Old != nullptr) ForgetStackedOn(Old);
  }
  FFBOStack = std::move(Stack);
  for (TFrameBufferObject* Entry : FFBOStack) NoteStacked(Entry);
}

void TVorlaneContext::DropRetiredBuffers() noexcept {
  FRetired.MS.reset();
  FRetired.Default.reset();
  FRetired.Translucent.reset();
}

void TVorlaneContext::RestoreRetiredBuffers() noexcept {
  FDefaultMSFrameBuf = std::move(FRetired.MS);
  FDefaultFrameBuf = std::move(FRetired.Default);
  FTranslucentBuf = std::move(FRetired.Translucent);
}

void TVorlaneContext::DropBuffers() noexcept {
  // The context is going (its weak references read null already): the buffers
  // cannot reach it to leave its stack, so it lets go of the stack first.
  for (TFrameBufferObject* Entry : FFBOStack) {
    if (Entry != nullptr) ForgetStackedOn(Entry);
  }
  FFBOStack.clear();
  DropRetiredBuffers();
  FDefaultMSFrameBuf.reset();
  FDefaultFrameBuf.reset();
  FTranslucentBuf.reset();
}

void TVorlaneContext::DoResize() {
  if (ContextClass() == nullptr || !ContextClass()->Valid()) return;
  if (FDefaultMSFrameBuf) FDefaultMSFrameBuf->Resize(Width(), Height());
  else if (FDefaultFrameBuf) FDefaultFrameBuf->Resize(Width(), Height());
  if (FTranslucentBuf) FTranslucentBuf->Resize(Width(), Height());
}

// ---- Scene ------------------------------------------------------------------------------

namespace {

// The frame buffer a context draws into now: its stack's top; 0 for a context
// that keeps no buffers of ours (or none, or one whose name went).
std::uint32_t TargetNameOf(const TContext3D* AContext) noexcept {
  const auto* Framework = dynamic_cast<const TVorlaneContext*>(AContext);
  if (Framework == nullptr) return 0;
  const TFrameBufferObject* Top = Framework->GetCurrentlyBoundBuffer();
  return Top != nullptr && Top->HasHandle() ? Top->Handle() : 0;
}

} // namespace

bool TVorlaneContext::BeginSceneRendering() {
  LockCanvas();
  // The states pushed for this begin go again when it does not complete.
  bool Pushed = false;
  const auto DropPushed = [&]() noexcept {
    if (!Pushed) return;
    try {
      PopContextStates();
    } catch (...) {
    }
  };
  try {
    // A nested begin only counts; the outermost one did the work.
    if (BeginSceneCount() == 0) {
      if (OpenSceneCount() > 1) {
        PushContextStates();
        Pushed = true;
      }
      if (!BeginScene()) {
        DropPushed();
        UnlockCanvas();
        return false;
      }
    } else {
      BeginScene();
    }
  } catch (...) {
    DropPushed();
    UnlockCanvas();
    throw;
  }
  FHoldsCanvasLock = true;
  ++FCanvasLocks;
  return true;
}

void TVorlaneContext::EndSceneRendering() {
  struct TUnlock {
    TVorlaneContext& C;
    ~TUnlock() {
      if (C.FCanvasLocks > 0) {
        --C.FCanvasLocks;
        C.FHoldsCanvasLock = C.FCanvasLocks > 0;
        UnlockCanvas();
      }
    }
  } Unlock{*this};
  if (BeginSceneCount() > 0) EndScene();
}

bool TVorlaneContext::DoBeginScene() {
  TGLErrorScope OwnErrors("DoBeginScene");
  if (ContextClass() == nullptr || !ContextClass()->Valid()) return false;
  StorePreviousContextSize();
  // A begin that does not complete (refused, or a step that raised) leaves the
  // scene it was asked in as it found it: its viewport, its target bound in GL,
  // and no mark of a nested scene that a later end or free would act on.
  struct TUndoBegin {
    TVorlaneContext& C;
    bool Done = false;
    ~TUndoBegin() {
      if (Done) return;
      if (C.FSceneNested) {
        C.GiveOuterSceneItsTarget(true);
        return;
      }
      try {
        C.SetContextSize(C.FOldViewport);
      } catch (...) {
      }
    }
  } Undo{*this};
  int W = 0;
  int H = 0;
  if (TTexture* Current = GetCurrentTexture()) {
    W = Current->Width();
    H = Current->Height();
  } else {
    W = static_cast<int>(std::nearbyint(static_cast<double>(Width()) * Scale()));
    H = static_cast<int>(std::nearbyint(static_cast<double>(Height()) * Scale()));
    // A window of no pixels has no target of its own: GL would go on drawing into
    // whatever is bound (another scene's picture, or none). It begins no scene,
    // and says so, before it touches GL; once it has pixels again it draws.
    if (W <= 0 || H <= 0) {
      RaiseContextException(nullptr, "cannot begin rendering scene for %s: the window has no pixels (%d x %d)",
                            {ClassName(), Width(), Height()});
    }
  }
  SetContextSize(0, 0, W, H);
  std::int64_t Error = 0;
  if (HasAnyErrors(Error)) {
    RaiseContextException(nullptr, "cannot begin rendering scene for %s: %d", {ClassName(), Error});
  }
  if (!CanBeginScene()) return false;
  if (!TContext3D::DoBeginScene()) return false;
  FSceneNested = OpenSceneCount() > 0;
  if (FFBOStack.empty()) {
    BindDefaultBuffer();
    if (!FFBOStack.empty()) FDefaultBufferFallbackBind = true;
  } else if (TFrameBufferObject* Top = FFBOStack.back(); Top != nullptr && Top->HasHandle()) {
    // Another context may have drawn since this one bound its top (a buffer
    // freed meanwhile does not take GL's binding from the context drawing): the
    // scene draws into this context's own top, bound again in its place.
    FFBOStack.pop_back();
    try {
      Top->Bind(this);
    } catch (...) {
      if (FFBOStack.empty() || FFBOStack.back() != Top) FFBOStack.push_back(Top);
      throw;
    }
  }
  Undo.Done = true;
  return true;
}

void TVorlaneContext::DoEndScene() {
  if (ContextClass() == nullptr || !ContextClass()->Valid()) return;
  // A scene begun inside this one that still draws keeps its viewport.
  if (SceneOpenInside(this) == nullptr) SetContextSize(FOldViewport);
  std::int64_t Error = 0;
  const bool Failed = HasAnyErrors(Error);
  // The error is raised once the scene's bindings are undone: the default frame
  // buffer must not stay bound into the next frame, nor into other contexts.
  if (FDefaultBufferFallbackBind) {
    FDefaultBufferFallbackBind = false;
    if (!FFBOStack.empty()) UnbindDefaultBuffer();
  }
  TContext3D::DoEndScene();
  GiveOuterSceneItsTarget();
  if (Failed) RaiseContextException(nullptr, "cannot end rendering scene for %s: %d", {ClassName(), Error});
}

void TVorlaneContext::GiveOuterSceneItsTarget(bool ARestoreSize) noexcept {
  const bool Nested = std::exchange(FSceneNested, false);
  // A scene begun inside this one still draws (this context goes, or ends out of
  // turn, the outermost one too): it keeps GL's viewport, and its own end is to
  // restore the size this scene found, which is the one the scene outside both
  // draws at (or the one found before any scene began).
  TContext3D* Inside = SceneOpenInside(this);
  if (!Nested && Inside == nullptr) return;
  if (auto* Inner = dynamic_cast<TVorlaneContext*>(Inside)) {
    Inner->FOldViewport = FOldViewport;
  } else if (Inside == nullptr && ARestoreSize) {
    try {
      SetContextSize(FOldViewport);
    } catch (...) {
    }
  }
  // GL draws for the innermost scene still open but this one's: its framework
  // context's current top, read now from the stack of open scenes (the context
  // this scene began in may be gone, a scene begun inside this one may still
  // draw, and a buffer bound at this scene's begin may be gone with its name
  // given to another). A context that keeps no buffers of ours has nothing to give.
  try {
    RebindFrameBufferName(TargetNameOf(InnermostOpenSceneBut(this)));
  } catch (...) {
  }
}

std::uint32_t TVorlaneContext::FrameBufferNameToBind() const noexcept {
  TContext3D* Drawing = InnermostOpenSceneBut(nullptr);
  if (Drawing == nullptr || Drawing == this) return TargetNameOf(this);
  return TargetNameOf(Drawing);
}

void TVorlaneContext::SetContextStates(TContextStates AStates) {
  ++FMultipleSetContextState;
  try {
    for (TContextState State : AStates) SetContextState(State);
  } catch (...) {
    --FMultipleSetContextState;
    throw;
  }
  --FMultipleSetContextState;
  ApplyContextStates(AStates);
}

std::uint32_t TVorlaneContext::MemoryBarrierFlagsToValue(TMemoryBarrierFlags AFlags) const {
  std::uint32_t Result = 0;
  for (TMemoryBarrierFlag Flag : AFlags) Result |= MemoryBarrierFlagToValue(Flag);
  return Result;
}

void TVorlaneContext::DirectDrawPrimitives(TVorlanePrimitivesKind AKind, const void* AVertices, const void* AIndices,
                                           const TVertexDeclaration& ADeclaration, int AVertexSize, int AVertexCount,
                                           int AIndexSize, int AIndexCount) {
  DoDrawPrimitives(static_cast<TPrimitivesKind>(AKind), AVertices, AIndices, ADeclaration, AVertexSize, AVertexCount,
                   AIndexSize, AIndexCount);
}

void TVorlaneContext::DrawPrimitivesDirect(TPrimitivesKind AKind, const void* AVertices, const void* AIndices,
                                           const TVertexDeclaration& ADeclaration, int AVertexSize, int AVertexCount,
                                           int AIndexSize, int AIndexCount) {
  DoDrawPrimitives(AKind, AVertices, AIndices, ADeclaration, AVertexSize, AVertexCount, AIndexSize, AIndexCount);
}

void TVorlaneContext::DrawScreenRectangle(TAlphaColor AColor) {
  DrawScreenRectangle(TAlphaColorF{static_cast<float>((AColor >> 16) & 0xFF) / 255.0f,
                                   static_cast<float>((AColor >> 8) & 0xFF) / 255.0f,
                                   static_cast<float>(AColor & 0xFF) / 255.0f,
                                   static_cast<float>((AColor >> 24) & 0xFF) / 255.0f});
}

TTexture* TVorlaneContext::GetCurrentTexture() const {
  if (!FFBOStack.empty()) return FFBOStack.back()->GetTextureByRenderTarget(TRenderTarget::Color_0);
  return Texture();
}

TTexture* TVorlaneContext::GetDefaultTexture() const {
  return FDefaultFrameBuf ? FDefaultFrameBuf->GetTextureByRenderTarget(TRenderTarget::Color_0) : nullptr;
}

TPoint3D TVorlaneContext::ScreenToWorld(TPointF AScreenPos, TProjection AProjection) const {
  TVector3D Origin;
  TVector3D Dir;
  Pick(AScreenPos.X, AScreenPos.Y, AProjection, Origin, Dir);
  const float Length = std::sqrt(Origin.X * Origin.X + Origin.Y * Origin.Y + Origin.Z * Origin.Z + Origin.W * Origin.W);
  return {Origin.X + Dir.X * Length, Origin.Y + Dir.Y * Length, Origin.Z + Dir.Z * Length};
}

} // namespace Vorlane
