// The handler harness of the viewport scene: one row for every call out to caller
// code that the listing of calls out (tests/data/calls-out.txt) finds in the scene's
// files, checked against that listing so that an event added without a row fails.
// Each row sets a handler on its event that, in turn, frees each object the call can
// reach (its sender, the objects drawn before and after it, its proxy, the passes,
// the materials, the light and the camera), clears or replaces its own event, and
// asks for each structural change (a resize, a renderer switch or rebuild). Then:
// the call ends, or with the refusal of a structural change during a frame; nothing
// is left open or bound; the handler's own frame still draws every sentinel that
// lives; and after the drain the next frame equals the scene built without what
// went. An object the running calls pin (its sender, what it holds, and the owners
// of these) goes through FreeLater, and each member also gives its sender to
// FreeLater; a direct free of a pinned object (the row's Pinned: the sender and the
// viewport, the root of the scene) ends the program on the rule-4 line (a death
// case, one a member; every one under VORLANE_LIFETIME_FULL=1). VORLANE_LIFETIME_FULL=1 runs every row in every pass;
// the normal run takes each action once, in passes taken in turn.

#include "Vorlane.Viewport.Handlers.GLTestScene.h"

#include "Vorlane.CallsOutListing.h"
#include "Vorlane.Camera.h"
#include "Vorlane.Context.h"
#include "Vorlane.Context.PassController.h"
#include "Vorlane.Platform.CallOut.h"
#include "Vorlane.Platform.FreeLater.h"
#include "Vorlane.Platform.Objects3D.h"
#include "Vorlane.Renderer.h"
#include "Vorlane.TestSupport.h"
#include "Vorlane.Utils.Duplication.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <cctype>
#include <functional>
#include <ostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Vorlane::Testing {
namespace {

constexpr const char* ViewportBusy = "viewport cannot be resized or change its renderer while it draws";
constexpr const char* RendererBusy = "renderer cannot be resized or rebuilt while it draws";

bool FullRun() {
  const char* Value = std::getenv("VORLANE_LIFETIME_FULL");
  return Value != nullptr && std::string(Value) == "1";
}

class THarnessGLTest;

enum class TAction { Free, FreeLater, FreePinnedDirectly, ClearOwn, ReplaceOwn, SetSize, SwitchRenderer, RebuildRenderer, ResizeRenderer };

constexpr const char* RuleFour = "while that call still uses it: free it with FreeLater";

/// One event of the listing: how a handler is set on it in the scene, and the
/// public call that makes the framework call it.
struct TRow {
  std::string Member;
  /// The scene's name of the object that sends the event ("self" of the actions).
  std::string Sender;
  /// For events called while a frame draws: the pass whose call acts.
  TPassKind Where = TPassKind::Main;
  bool InFrame = true;
  /// Sets the handler: AAct runs the action once the row's condition holds.
  std::function<void(THarnessGLTest&, std::function<void()> AAct)> Install;
  /// Clears the event the handler was set on.
  std::function<void(THarnessGLTest&)> Clear;
  /// The call that makes the framework call the event (a frame by default).
  std::function<void(THarnessGLTest&)> Drive;
  /// A structural change from the handler may reach the renderer that calls it,
  /// which refuses it.
  bool RefusesOwnRenderer = false;
  /// Objects the README says this handler must not free, with its words.
  std::map<std::string, std::string> Forbidden;
  /// Objects the call pins, with the event its line names: a handler frees them only
  /// through FreeLater, and a direct free ends the program. The sender is added.
  std::set<std::string> Pinned;
  std::string PinningEvent;
};

struct TCase {
  const TRow* Row;
  TAction Action;
  std::string Victim; // for TAction::Free
  std::string Name;
};

// What a free takes with it besides the victim, for the sentinels' check of the
// handler's own frame.
std::set<std::string> Affected(const std::string& AVictim) {
  if (AVictim == "redpaint") return {"red"};
  if (AVictim == "greenpaint") return {"green"};
  if (AVictim == "camera") return {"red", "green"};
  return {AVictim};
}

// Every object of the scene a handler can reach and free (the viewport, which
// every call of the scene pins, has death cases of its own).
const std::vector<std::string>& Victims() {
  static const std::vector<std::string> Names = {"ball",  "echo",  "red",      "green", "floor",
                                                 "light", "camera", "shadow",  "mirror", "surroundings",
                                                 "metal", "shiny", "redpaint", "greenpaint", "rig", "rigcamera", "probe"};
  return Names;
}

void PrintTo(const TCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

// The refusal, as raised or as a drawing mesh passes it on (its own words first).
template <class F>
void ExpectRefused(F&& ACall, const std::string& ARefusal) {
  try {
    ACall();
    ADD_FAILURE() << "expected the refusal \"" << ARefusal << "\"";
  } catch (const Exception& E) {
    const std::string Text = E.what();
    EXPECT_TRUE(Text == ARefusal || Text.ends_with(": " + ARefusal)) << Text;
  }
}

class THarnessGLTest : public THandlerSceneGLTest, public ::testing::WithParamInterface<TCase> {
public:
  std::unique_ptr<TVorlaneDuplicator> FDuplicator;

  using THandlerSceneGLTest::Alive;
  using THandlerSceneGLTest::Control;
  using THandlerSceneGLTest::FRoot;
  using THandlerSceneGLTest::FViewport;
  using THandlerSceneGLTest::Object;
  using THandlerSceneGLTest::Pass;
  using THandlerSceneGLTest::PassOf;
  using THandlerSceneGLTest::RenderFrame;

  /// Runs one case on a fresh scene.
  void Run(const TCase& ACase) {
    const TRow& Row = *ACase.Row;
    Build({});
    ASSERT_NE(Object(Row.Sender), nullptr) << Row.Sender;
    std::string Victim = ACase.Victim == "self" ? Row.Sender : ACase.Victim;
    // The viewport's own events: the object given to FreeLater is a scene object.
    if (ACase.Action == TAction::FreeLater && Victim == "viewport") Victim = "ball";
    // The viewport's own events freeing the viewport: the direct free is the row's
    // death case, and with the viewport gone nothing is left to draw.
    if (ACase.Action == TAction::Free && Victim == "viewport")
      GTEST_SKIP() << "the viewport's direct free is the FreeDirectly_viewport case";
    if (ACase.Action == TAction::Free && Row.Forbidden.contains(Victim))
      GTEST_SKIP() << "README: " << Row.Forbidden.at(Victim);
    // A pinned object freed directly is a death case (FreePinnedDirectly); here it
    // goes through FreeLater, as the contract asks.
    bool Later = ACase.Action == TAction::FreeLater;
    int Calls = 0;
    bool Done = false;
    const auto Act = [this, &ACase, &Row, &Calls, &Done, &Later, Victim] {
      if (Done) return;
      Done = true;
      ++Calls;
      switch (ACase.Action) {
      case TAction::Free:
      case TAction::FreeLater:
        if (!Alive(Victim)) break;
        // Caller code frees nothing directly while a call runs.
        Later = true;
        FreeLater(Object(Victim));
        EXPECT_TRUE(Alive(Victim)) << "FreeLater freed at once inside the call";
        break;
      case TAction::FreePinnedDirectly: break;
      case TAction::ClearOwn: Row.Clear(*this); break;
      case TAction::ReplaceOwn: Row.Install(*this, [] {}); break;
      case TAction::SetSize: FViewport->SetSize(40, 24); break;
      case TAction::SwitchRenderer: FViewport->SetRendererType(TRendererType::LegacyRenderer); break;
      case TAction::RebuildRenderer: FViewport->MainPassRenderer()->Rebuild({40, 24}, 1); break;
      case TAction::ResizeRenderer: FViewport->MainPassRenderer()->Resize({40, 24}, 1); break;
      }
    };
    Row.Install(*this, Act);
    const bool Structural = ACase.Action >= TAction::SetSize;
    const auto Drive = [&] {
      if (Row.Drive) Row.Drive(*this);
      else RenderFrame();
    };
    if (Structural && Row.InFrame) {
      const bool OwnRenderer = ACase.Action == TAction::RebuildRenderer || ACase.Action == TAction::ResizeRenderer;
      ExpectRefused(Drive, OwnRenderer ? RendererBusy : ViewportBusy);
    } else {
      bool Refused = false;
      try {
        Drive();
      } catch (const std::exception& E) {
        // A change that reaches a renderer still making its picture is refused.
        const std::string Text = E.what();
        Refused = Structural && Row.RefusesOwnRenderer && Text.ends_with(RendererBusy);
        if (!Refused) ADD_FAILURE() << "the call failed: " << Text;
      }
      if (Refused) {
        ExpectNothingLeftOpen();
        EXPECT_NO_THROW(RenderFrame());
        EXPECT_EQ(FViewport->Bitmap()->Width(), static_cast<int>(FViewport->Width()));
        return;
      }
    }
    EXPECT_EQ(Calls, 1) << "the handler never ran";
    // What the handler gave to FreeLater goes as the event loop drains.
    EXPECT_TRUE(DrainFreeLater());
    const bool Freeing = ACase.Action == TAction::Free || ACase.Action == TAction::FreeLater;
    if (Later) {
      EXPECT_FALSE(Alive(Victim)) << "still there after the outermost call";
    }
    ExpectNothingLeftOpen();
    if (Row.InFrame && !Structural) {
      std::set<std::string> Except;
      if (Freeing) Except = Affected(Victim);
      ExpectSentinelsDrawn(Except);
    }
    // Handlers set by the row go with the scene; the next frame runs without them.
    if (ACase.Action != TAction::ClearOwn) {
      if (Alive(Row.Sender)) Row.Clear(*this);
    }
    if (Structural && !Row.InFrame) {
      // Between frames the change is made: the next frame draws at the new size.
      if (ACase.Action == TAction::SetSize) {
        EXPECT_NO_THROW(RenderFrame());
        EXPECT_EQ(FViewport->Bitmap()->Width(), 40);
      }
      return;
    }
    std::set<std::string> Gone;
    if (Freeing) Gone.insert(Victim);
    ExpectNextFrameEqualsSceneWithout(Gone);
  }

  /// Frees AVictim directly from the row's handler: the call pins it, and the
  /// program ends on the rule-4 line.
  void RunDirectFreeOfPinned(const TRow& ARow, const std::string& AVictim) {
    Build({});
    bool Done = false;
    ARow.Install(*this, [this, &Done, AVictim] {
      if (Done) return;
      Done = true;
      Free(AVictim);
    });
    if (ARow.Drive) ARow.Drive(*this);
    else RenderFrame();
  }
};

// The scene's files: the viewport, its passes and renderers, the scene's objects,
// and the platform's 3D controls and proxies.
std::function<bool(const TCallOutEntry&)> SceneGraphSelector() {
  return SitesIn({"source/lib/rendering/", "source/lib/scene/", "source/platform/Vorlane.Platform.Controls3D",
                  "source/platform/Vorlane.Platform.Objects3D"});
}

// Calls out of the listing with no row, each with the reason.
const std::map<std::string, std::string>& Exclusions() {
  // Virtuals of the framework's own classes (renderers, contexts, passes, the
  // viewport, meshes, lights, the rig, the duplicator): a caller changes what they
  // do through their events, whose rows free from the same calls.
  static const std::string kFramework = "overridden only by the framework's own classes; callers use its events";
  // The host the viewport draws for (the editor's widget): it schedules a paint
  // and answers its size and whether it shows; README says it must not free the
  // viewport.
  static const std::string kHost = "the viewport's host answers and schedules; it must not free the viewport";
  // A caller's override of a setter or of a change notice runs inside the
  // caller's own call (a property write, a reparenting), with no frame or walk of
  // the framework's above it.
  static const std::string kSetter = "runs inside the caller's own setter call; no frame or walk holds anything across it";
  static const std::string kPlain = "a value read (a message, a stream's size) that calls no caller code of the scene";
  static const std::map<std::string, std::string> Reasons = {
      {"Exception::what", kPlain},
      {"IDuplicatable::DoDuplicate", kFramework},
      {"IDuplicatable::RebuildsOwnedComponents", kFramework},
      {"IViewport3D::AddLight", kFramework},
      {"IViewport3D::GetContext", kFramework},
      {"IViewport3D::GetObject", kFramework},
      {"IViewport3D::NeedRender", kFramework},
      {"IViewport3D::RemoveLight", kFramework},
      {"IVorlaneAnimation::GetCurrentCachedFrame", kFramework},
      {"IVorlaneAnimationManager::GetCurrent", kFramework},
      {"IVorlaneModel::AnimationManager", kFramework},
      {"IVorlaneModel::Wireframe", kFramework},
      {"IVorlaneModel::WireframeMaterial", kFramework},
      {"IVorlaneViewportHost::DevicePixelRatio", kHost},
      {"IVorlaneViewportHost::IsShowing", kHost},
      {"IVorlaneViewportHost::Repaint", kHost},
      {"TBlurMaterial::GetInputTexture", kFramework},
      {"TBlurMaterial::SetBlurAmount", kFramework},
      {"TBlurMaterial::SetBlurType", kFramework},
      {"TComponent::SetName", kSetter},
      {"TCompositeRenderer::Composite", kFramework},
      {"TCompositeRenderer::CreateDeferredCompositeCtrl", kFramework},
      {"TCompositeRenderer::CreateEmissiveBlurCtrl", kFramework},
      {"TCompositeRenderer::CreateFXAACtrl", kFramework},
      {"TCompositeRenderer::CreateGlobalIllumCtrl", kFramework},
      {"TCompositeRenderer::DestroyDeferredCompositeCtrl", kFramework},
      {"TCompositeRenderer::DestroyEmissiveBlurCtrl", kFramework},
      {"TCompositeRenderer::DestroyFXAACtrl", kFramework},
      {"TCompositeRenderer::DestroyGlobalIllumCtrl", kFramework},
      {"TCompositeRenderer::RenderEmissiveBlur", kFramework},
      {"TCompositeRenderer::RenderFXAA", kFramework},
      {"TCompositeRenderer::RenderGlobalIllum", kFramework},
      {"TContext3D::AddLight", kFramework},
      {"TContext3D::ClearLights", kFramework},
      {"TContextClass::Valid", kFramework},
      {"TControl3D::DoRayCastIntersect", kSetter},
      {"TControl3D::MatrixChanged", kSetter},
      {"TControl3D::Resize3D", kSetter},
      {"TControl3D::SetDepth", kSetter},
      {"TControl3D::SetHeight", kSetter},
      {"TControl3D::SetNewViewport", kSetter},
      {"TControl3D::SetVisible", kSetter},
      {"TControl3D::SetWidth", kSetter},
      {"TCustomMeshDef::GetBoundingBox", kFramework},
      {"TCustomMeshDef::GetIndexSource", kFramework},
      {"TCustomMeshDef::GetVertexSource", kFramework},
      {"TCustomMeshDef::SetIsStatic", kFramework},
      {"TFXAAMaterial::GetInputTexture", kFramework},
      {"TFmxObject::BeginUpdate", kSetter},
      {"TFmxObject::EndUpdate", kSetter},
      {"TFmxObject::SetParent", kSetter},
      {"TFrameBufferObject::Bind", kFramework},
      {"TFrameBufferObject::Clear", kFramework},
      {"TFrameBufferObject::Prepare", kFramework},
      {"TFrameBufferObject::Reset", kFramework},
      {"TFrameBufferObject::Unbind", kFramework},
      {"TMeshDef::ApplyToMeshData", kFramework},
      {"TMeshDef::CalcFaceNormals", kFramework},
      {"TMeshDef::CalcSmoothNormals", kFramework},
      {"TMeshDef::CalcTangentBinormals", kFramework},
      {"TMeshDef::RayCastIntersect", kFramework},
      {"TObject::ClassType", kSetter},
      {"TPersistent::Assign", kSetter},
      {"TRenderer::Apply", kFramework},
      {"TRenderer::AttachRenderTargets", kFramework},
      {"TRenderer::BeginMainRenderPass", kFramework},
      {"TRenderer::BeginOpaqueRendering", kFramework},
      {"TRenderer::BeginTranslucentRendering", kFramework},
      {"TRenderer::CreateCompositeTexture", kFramework},
      {"TRenderer::CreateContext", kFramework},
      {"TRenderer::CreateRenderTargets", kFramework},
      {"TRenderer::DestroyRenderTargets", kFramework},
      {"TRenderer::DoResize", kFramework},
      {"TRenderer::EndMainRenderPass", kFramework},
      {"TRenderer::EndOpaqueRendering", kFramework},
      {"TRenderer::EndTranslucentRendering", kFramework},
      {"TRenderer::ForgetSubPass", kFramework},
      {"TRenderer::OpaqueDrawsPicture", kFramework},
      {"TRenderer::OpaqueRenderTargets", kFramework},
      {"TRenderer::Reset", kFramework},
      {"TRenderer::SetColor", kFramework},
      {"TStream::Position", kPlain},
      {"TStream::Size", kPlain},
      {"TTransformDef::GetModel", kFramework},
      {"TTransformDef::GetQualifiedComponentName", kFramework},
      {"TVorlaneAffineFilter::UpdateMatrix", kFramework},
      {"TVorlaneContext::DisableBlendingBuffers", kFramework},
      {"TVorlaneContext::EnableBlendingBuffers", kFramework},
      {"TVorlaneContext::FetchMemoryBarrierBit", kFramework},
      {"TVorlaneContext::GetContextSize", kFramework},
      {"TVorlaneContext::SetBlendingByIndex", kFramework},
      {"TVorlaneContext::SetColorTargetAlphaWrite", kFramework},
      {"TVorlaneContext::SetFlatShading", kFramework},
      {"TVorlaneContext::SetGlobalBlending", kFramework},
      {"TVorlaneContext::SetMemoryBarrierBit", kFramework},
      {"TVorlaneContext::SetMemoryBarrierBits", kFramework},
      {"TVorlaneContext::SetSmoothShading", kFramework},
      {"TVorlaneControl::AddControl", kFramework},
      {"TVorlaneControl::FindControlByDeepSearch", kFramework},
      {"TVorlaneControl::FindControlByDefDeepSearch", kFramework},
      {"TVorlaneControl::FindControlsByDeepSearch", kFramework},
      {"TVorlaneControl::GetAbsoluteBoundingBox", kFramework},
      {"TVorlaneControl::GetBoundingBox", kFramework},
      {"TVorlaneControl::GetControlName", kFramework},
      {"TVorlaneControl::LoadFromDefinition", kFramework},
      {"TVorlaneControl::NotifyParent", kFramework},
      {"TVorlaneControl::OwnsDef", kFramework},
      {"TVorlaneControl::ReferencedNameOrNull", kFramework},
      {"TVorlaneControl::RemoveControl", kFramework},
      {"TVorlaneControl::SetFrustumCullingCheck", kFramework},
      {"TVorlaneController::SetEnabled", kFramework},
      {"TVorlaneCube::RebuildMesh", kFramework},
      {"TVorlaneDuplicator::CopyFields", kFramework},
      {"TVorlaneDuplicator::DuplicateChildren", kFramework},
      {"TVorlaneDuplicator::RawDuplicate", kFramework},
      {"TVorlaneLight::GetScattering", kFramework},
      {"TVorlaneLight::LightDescriptionEx", kFramework},
      {"TVorlaneLight::SetAmbient", kFramework},
      {"TVorlaneLight::SetConstantAttenuation", kFramework},
      {"TVorlaneLight::SetLinearAttenuation", kFramework},
      {"TVorlaneLight::SetQuadraticAttenuation", kFramework},
      {"TVorlaneLight::SetScattering", kFramework},
      {"TVorlaneLight::SetSpecular", kFramework},
      {"TVorlaneMesh::ApplyDefToMeshData", kFramework},
      {"TVorlaneMesh::AttachToParentMesh", kFramework},
      {"TVorlaneMesh::DetachFromParentMesh", kFramework},
      {"TVorlaneMesh::GetMeshMatrix", kFramework},
      {"TVorlaneMesh::GetModel", kFramework},
      {"TVorlaneMesh::GetUnwrappedBoundingBox", kFramework},
      {"TVorlaneMesh::RayCastIntersect", kFramework},
      {"TVorlaneMesh::RenderNormals", kFramework},
      {"TVorlaneMesh::SetFlatShading", kFramework},
      {"TVorlaneMesh::SetHitTestValue", kFramework},
      {"TVorlaneMesh::SetIsStatic", kFramework},
      {"TVorlaneMesh::SetMaterialSource", kFramework},
      {"TVorlaneMesh::SetOpacityValue", kFramework},
      {"TVorlaneMesh::SetTwoSideValue", kFramework},
      {"TVorlaneMesh::SetVisibility", kFramework},
      {"TVorlaneMesh::SetWrapMode", kFramework},
      {"TVorlaneMesh::UpdateSubMeshInstances", kFramework},
      {"TVorlaneMeshInstance::MatrixChanged", kFramework},
      {"TVorlanePerspectiveFilter::UpdateMatrix", kFramework},
      {"TVorlaneRenderPassController::AllowControl", kFramework},
      // A controller's begin and end steps are a caller's overrides: the pass controllers'
      // own tests free from them everything their call names, through FreeLater too, and
      // expect the line that ends the program for what it does not name.
      {"TVorlaneRenderPassController::BeginRenderPassRendering", "tried in Vorlane.Controller.Passes.CallOut.GLTest.cpp"},
      {"TVorlaneRenderPassController::EndRenderPassRendering", "tried in Vorlane.Controller.Passes.CallOut.GLTest.cpp"},
      {"TVorlaneRenderPassController::ApplyRenderer", kFramework},
      {"TVorlaneRenderPassController::BindRenderer", kFramework},
      {"TVorlaneRenderPassController::CreateMaterialSource", kFramework},
      {"TVorlaneRenderPassController::CreateRenderer", kFramework},
      {"TVorlaneRenderPassController::DoBeginRendering", kFramework},
      {"TVorlaneRenderPassController::DoBeginSetup", kFramework},
      {"TVorlaneRenderPassController::DoCreateCompositeTexture", kFramework},
      {"TVorlaneRenderPassController::DoEndRendering", kFramework},
      {"TVorlaneRenderPassController::DoEndSetup", kFramework},
      {"TVorlaneRenderPassController::GetFBOTexture", kFramework},
      {"TVorlaneRenderPassController::GetOutputTexture", kFramework},
      {"TVorlaneRenderPassController::GetProjectionMatrix", kFramework},
      {"TVorlaneRenderPassController::GetViewMatrix", kFramework},
      {"TVorlaneRenderPassController::IgnoreControl", kFramework},
      {"TVorlaneRenderPassController::IsControlIgnored", kFramework},
      {"TVorlaneRenderPassController::IsInternalRenderPass", kFramework},
      {"TVorlaneRenderPassController::RecreateRenderer", kFramework},
      {"TVorlaneRenderPassController::RemoveRenderPassEntries", kFramework},
      {"TVorlaneRenderPassController::RenderPassUpdated", kFramework},
      {"TVorlaneRenderPassController::ResetRenderer", kFramework},
      {"TVorlaneRenderPassController::ResizeRenderer", kFramework},
      {"TVorlaneRenderPassController::SetId", kFramework},
      {"TVorlaneRenderPassController::SetIterations", kFramework},
      {"TVorlaneRenderPassController::SetRendererColor", kFramework},
      {"TVorlaneRenderPassController::SetType", kFramework},
      {"TVorlaneRenderPassController::SetViewport", kFramework},
      {"TVorlaneRenderPassController::SetViewportSize", kFramework},
      {"TVorlaneRenderPassController::UnbindRenderer", kFramework},
      {"TVorlaneRenderPassController::UnregisterRenderPass", kFramework},
      {"TVorlaneRenderPassController::UpdateBackgroundColor", kFramework},
      {"TVorlaneRenderPassController::UpdateOnResize", kFramework},
      {"TVorlaneRenderPassController::UpdateRenderPass", kFramework},
      {"TVorlaneRenderPassCustomDepth::NewMaterialSource", kFramework},
      {"TVorlaneRenderPassCustomDepth::SetupMatrices", kFramework},
      {"TVorlaneRenderPassCustomDepth::StoresMoments", kFramework},
      {"TVorlaneRenderPassEnvironment::SetupMatrices", kFramework},
      {"TVorlaneRenderPassMaterialSource::ApplyInputPass", kFramework},
      {"TVorlaneRenderPassMaterialSource::SetInputPass", kFramework},
      {"TVorlaneRenderPassReflection::SetupMatrices", kFramework},
      {"TVorlaneRenderPassRefraction::GetOutputDepthTexture", kFramework},
      {"TVorlaneRenderPassRefraction::UpdateMatrices", kFramework},
      {"TVorlaneSkyBox::CreateTextures", kFramework},
      {"TVorlaneSkyBox::DestroyTextures", kFramework},
      {"TVorlaneSkyBox::UpdateCubeMap", kFramework},
      {"TVorlaneSmoothCameraController::AddImpulse", kFramework},
      {"TVorlaneSmoothCameraController::SetCamera", kFramework},
      {"TVorlaneSmoothCameraController::Shift", kFramework},
      {"TVorlaneSmoothCameraController::Zoom", kFramework},
      {"TVorlaneTexture::GenerateMipMap", kFramework},
      {"TVorlaneTransform::LoadHierarchy", kFramework},
      {"TVorlaneTransform::SetLocalTransformMatrix", kFramework},
      {"TVorlaneViewport::CreateRenderer", kFramework},
      {"TVorlaneViewport::Paint", kFramework},
      {"TVorlaneViewport::Render", kFramework},
      {"TVorlaneViewport::RenderMainPass", kFramework},
      {"TVorlaneViewport::Resize", kFramework},
      {"TVorlaneViewport::UpdateFilterContext", kFramework},
      {"TVorlaneViewport::UpdateRenderingList", kFramework},
  };
  return Reasons;
}

// ---- The rows --------------------------------------------------------------------------

TRow OnRenderRow(TPassKind AWhere) {
  TRow Row;
  Row.Member = "TControl3D::OnRender";
  Row.Sender = "ball";
  Row.Where = AWhere;
  Row.Install = [AWhere](THarnessGLTest& T, std::function<void()> AAct) {
    T.Control("ball").OnRender = [&T, AWhere, AAct](TObject*, TContext3D* AContext) {
      if (T.PassOf(AContext) == AWhere) AAct();
    };
  };
  Row.Clear = [](THarnessGLTest& T) { T.Control("ball").OnRender = nullptr; };
  Row.Pinned = {"viewport"};
  return Row;
}

// A caller's object overriding the draw (or its children's draw) the framework calls.
TRow ProbeRow(const char* AMember, std::function<void()> THandlerProbe::*AHook, TPassKind AWhere) {
  TRow Row;
  Row.Member = AMember;
  Row.Sender = "probe";
  Row.Where = AWhere;
  Row.Install = [AHook, AWhere](THarnessGLTest& T, std::function<void()> AAct) {
    auto& Probe = dynamic_cast<THandlerProbe&>(T.Control("probe"));
    Probe.*AHook = [&T, &Probe, AWhere, AAct] {
      if (T.PassOf(Probe.Context()) == AWhere) AAct();
    };
  };
  Row.Clear = [AHook](THarnessGLTest& T) { dynamic_cast<THandlerProbe&>(T.Control("probe")).*AHook = nullptr; };
  Row.Pinned = {"viewport"};
  return Row;
}

using TPassEvent = TRenderPassEvent TVorlaneRenderPassController::*;

TRow PassEventRow(const char* AMember, TPassEvent AEvent, TPassKind AWhere) {
  TRow Row;
  Row.Member = AMember;
  Row.Sender = PassObjectName(AWhere);
  Row.Where = AWhere;
  Row.Install = [AEvent, AWhere](THarnessGLTest& T, std::function<void()> AAct) {
    T.Pass(AWhere)->*AEvent = [AAct](TObject*, TContext3D*, int, TRenderPass*) { AAct(); };
  };
  Row.Clear = [AEvent, AWhere](THarnessGLTest& T) {
    if (TVorlaneRenderPassController* P = T.Pass(AWhere)) P->*AEvent = nullptr;
  };
  return Row;
}

// A pass record's material hook, set on the record the pass's begin hook is handed.
TRow ApplyMaterialRow(TPassKind AWhere) {
  TRow Row;
  Row.Member = "TRenderPass::OnApplyMaterial";
  Row.Sender = PassObjectName(AWhere);
  Row.Where = AWhere;
  Row.Install = [AWhere](THarnessGLTest& T, std::function<void()> AAct) {
    T.Pass(AWhere)->OnBeginRender = [AAct](TObject*, TContext3D*, int, TRenderPass* APass) {
      if (APass != nullptr) APass->OnApplyMaterial = [AAct](TMaterial*, TMaterial*) { AAct(); };
    };
  };
  Row.Clear = [AWhere](THarnessGLTest& T) {
    if (TVorlaneRenderPassController* P = T.Pass(AWhere)) P->OnBeginRender = nullptr;
  };
  return Row;
}



// Events called outside a frame, by a public call of the viewport or of an object.
TRow OutOfFrameRow(std::string AMember, std::string ASender,
                   std::function<void(THarnessGLTest&, std::function<void()>)> AInstall,
                   std::function<void(THarnessGLTest&)> AClear, std::function<void(THarnessGLTest&)> ADrive) {
  TRow Row;
  Row.Member = std::move(AMember);
  Row.Sender = std::move(ASender);
  Row.InFrame = false;
  Row.Install = std::move(AInstall);
  Row.Clear = std::move(AClear);
  Row.Drive = std::move(ADrive);
  // The viewport is the root of what the scene's calls pin.
  if (Row.Sender == "viewport") Row.Pinned = {"viewport"};
  return Row;
}

using TViewportMouse = std::function<void(TObject*, TMouseButton, bool, float, float)>;

void AddViewportMouseRows(std::vector<TRow>& ARows) {
  ARows.push_back(OutOfFrameRow(
      "TVorlaneViewport::OnMouseDown", "viewport",
      [](THarnessGLTest& T, std::function<void()> AAct) {
        T.FViewport->OnMouseDown = [AAct](TObject*, TMouseButton, bool, float, float) { AAct(); };
      },
      [](THarnessGLTest& T) { T.FViewport->OnMouseDown = nullptr; },
      [](THarnessGLTest& T) { T.FViewport->MouseDown(TMouseButton::Left, false, 10, 10); }));
  ARows.push_back(OutOfFrameRow(
      "TVorlaneViewport::OnMouseMove", "viewport",
      [](THarnessGLTest& T, std::function<void()> AAct) {
        T.FViewport->OnMouseMove = [AAct](TObject*, bool, float, float) { AAct(); };
      },
      [](THarnessGLTest& T) { T.FViewport->OnMouseMove = nullptr; },
      [](THarnessGLTest& T) { T.FViewport->MouseMove(false, false, false, 12, 10); }));
  ARows.push_back(OutOfFrameRow(
      "TVorlaneViewport::OnMouseUp", "viewport",
      [](THarnessGLTest& T, std::function<void()> AAct) {
        T.FViewport->OnMouseUp = [AAct](TObject*, TMouseButton, bool, float, float) { AAct(); };
      },
      [](THarnessGLTest& T) { T.FViewport->OnMouseUp = nullptr; },
      [](THarnessGLTest& T) { T.FViewport->MouseUp(TMouseButton::Left, false, 10, 10); }));
  ARows.push_back(OutOfFrameRow(
      "TVorlaneViewport::OnMouseWheel", "viewport",
      [](THarnessGLTest& T, std::function<void()> AAct) {
        T.FViewport->OnMouseWheel = [AAct](TObject*, bool, int) { AAct(); };
      },
      [](THarnessGLTest& T) { T.FViewport->OnMouseWheel = nullptr; },
      [](THarnessGLTest& T) { T.FViewport->MouseWheel(false, 120); }));
}

// A pick that hits the red sentinel calls its mouse-move event; the pick answers
// with the object only while it lives.
TRow PickRow() {
  TRow Row = OutOfFrameRow(
      "TControl3D::OnMouseMove", "red",
      [](THarnessGLTest& T, std::function<void()> AAct) {
        T.Control("red").OnMouseMove = [AAct](TObject*, bool, float, float, const TVector3D&, const TVector3D&) {
          AAct();
        };
      },
      [](THarnessGLTest& T) { T.Control("red").OnMouseMove = nullptr; },
      [](THarnessGLTest& T) {
        const TPointF At = T.FViewport->WorldToScreen({-4, -2, 0});
        TControl3D* Hit = T.FViewport->RayCastIntersect(At);
        if (T.Alive("red")) EXPECT_EQ(Hit, T.Object("red"));
        else EXPECT_EQ(Hit, nullptr) << "the pick answers with an object its handler freed";
      });
  Row.Pinned = {"viewport"};
  return Row;
}

// The framework keeps its own handler on a position (the control's matrix follows
// it): the caller's handler runs after it, as a caller that chains does.
TRow PositionRow() {
  return OutOfFrameRow(
      "TPosition3D::OnChange", "ball",
      [](THarnessGLTest& T, std::function<void()> AAct) {
        TPosition3D* P = T.Control("ball").Position();
        P->OnChange = [Own = P->OnChange.Handler(), AAct](TObject* ASender) {
          if (Own) Own(ASender);
          AAct();
        };
      },
      [](THarnessGLTest& T) { T.Control("ball").Position()->OnChange = nullptr; },
      [](THarnessGLTest& T) {
        const TPoint3D Was{0, -1.5f, 1};
        for (const TPoint3D To : {TPoint3D{0, -1.5f, 1.0001f}, Was})
          if (T.Alive("ball")) T.Control("ball").Position()->SetPoint(To);
        if (T.Alive("ball")) T.Control("ball").MatrixChanged();
      });
}

// A handler of one axis replaces the position's change notice for that axis: a
// caller's handler passes the change on to the control, then acts.
TRow AxisRow(const char* AMember, TEvent<void(TObject*)> TPosition3D::*AEvent,
             void (TPosition3D::*ASetter)(float), float TPoint3D::*AAxis) {
  return OutOfFrameRow(
      AMember, "ball",
      [AEvent](THarnessGLTest& T, std::function<void()> AAct) {
        TPosition3D* P = T.Control("ball").Position();
        P->*AEvent = [P, Own = (P->*AEvent).Handler(), AAct](TObject* ASender) {
          if (Own) Own(ASender);
          else if (const auto Change = P->OnChange.Handler()) Change(ASender);
          AAct();
        };
      },
      [AEvent](THarnessGLTest& T) { T.Control("ball").Position()->*AEvent = nullptr; },
      [ASetter, AAxis](THarnessGLTest& T) {
        const float Was = T.Control("ball").Position()->Point().*AAxis;
        for (const float To : {Was + 0.0001f, Was})
          if (T.Alive("ball")) (T.Control("ball").Position()->*ASetter)(To);
        if (T.Alive("ball")) T.Control("ball").MatrixChanged();
      });
}

// The rig's steps: a zoom impulse, then a timer step that damps it.
TRow RigRow(const char* AMember, TOnCameraControllerEvent TVorlaneSmoothCameraController::*AEvent) {
  const auto Rig = [](THarnessGLTest& T) { return dynamic_cast<TVorlaneSmoothCameraController*>(T.Object("rig")); };
  return OutOfFrameRow(
      AMember, "rig",
      [AEvent, Rig](THarnessGLTest& T, std::function<void()> AAct) {
        Rig(T)->*AEvent = [AAct](TObject*, TVorlaneSmoothCameraControlType, float&) { AAct(); };
      },
      [AEvent, Rig](THarnessGLTest& T) {
        if (auto* R = Rig(T)) R->*AEvent = nullptr;
      },
      [Rig](THarnessGLTest& T) {
        Rig(T)->Zoom(5);
        if (auto* R = Rig(T)) R->DoTimer();
      });
}

// A duplicate of the green sentinel, made beside it and freed again, by a
// duplicator of the case's own.
TRow DuplicateRow() {
  TRow Row = OutOfFrameRow(
      "TVorlaneDuplicator::OnDuplicate", "green",
      [](THarnessGLTest& T, std::function<void()> AAct) {
        if (!T.FDuplicator) T.FDuplicator = std::make_unique<TVorlaneDuplicator>();
        T.FDuplicator->OnDuplicate = [AAct](TComponent*, TComponent*, TVorlaneDuplicator*) { AAct(); };
      },
      [](THarnessGLTest& T) {
        if (T.FDuplicator) T.FDuplicator->OnDuplicate = nullptr;
      },
      [](THarnessGLTest& T) {
        if (!T.Alive("green")) return;
        TGuardedPtr<TComponent> Clone = T.FDuplicator->Duplicate(T.Object("green"), T.FRoot.get(), {});
        if (TComponent* C = Clone.Get()) C->Owner()->RemoveComponent(C).reset();
      });
  // The object being copied is handed to the handler.
  Row.Pinned = {"green"};
  return Row;
}

// The mirror's renderer hands the making of its picture to the pass; a caller's
// handler chains after the pass's own. A rebuild at the size it has calls it.
TRow CompositeTextureRow() {
  const auto Renderer = [](THarnessGLTest& T) -> TRenderer* {
    auto* Mirror = T.Pass(TPassKind::Mirror);
    return Mirror != nullptr ? Mirror->Renderer() : nullptr;
  };
  TRow Row = OutOfFrameRow(
      "TRenderer::OnCreateCompositeTexture", "mirror",
      [Renderer](THarnessGLTest& T, std::function<void()> AAct) {
        TRenderer* R = Renderer(T);
        R->OnCreateCompositeTexture = [Own = R->OnCreateCompositeTexture.Handler(), AAct](
                                          TObject* ASender, TPoint ASize, float AScale,
                                          std::unique_ptr<TVorlaneTextureBitmap>& ATexture) {
          if (Own) Own(ASender, ASize, AScale, ATexture);
          AAct();
        };
      },
      [Renderer](THarnessGLTest& T) {
        if (TRenderer* R = Renderer(T)) R->OnCreateCompositeTexture = nullptr;
      },
      [Renderer](THarnessGLTest& T) {
        TRenderer* R = Renderer(T);
        R->Rebuild(R->Size(), R->Scale());
      });
  // The renderer's pass (which frees the renderer) and the viewport stay pinned.
  Row.Pinned = {"mirror", "viewport"};
  Row.RefusesOwnRenderer = true;
  return Row;
}

// The frame's clock: read at the frame's start and end.
TRow TickSourceRow() {
  TRow Row;
  Row.Member = "TVorlaneViewport::TickSource";
  Row.Sender = "viewport";
  Row.Install = [](THarnessGLTest& T, std::function<void()> AAct) {
    T.FViewport->TickSource = [AAct] {
      AAct();
      return 0.0;
    };
  };
  Row.Clear = [](THarnessGLTest& T) { T.FViewport->TickSource = [] { return 0.0; }; };
  Row.Pinned = {"viewport"};
  return Row;
}

std::vector<TRow> MakeRowsOwn();

std::vector<TRow> MakeRows() {
  std::vector<TRow> Rows = MakeRowsOwn();
  // Every call pins its sender.
  for (TRow& Row : Rows) Row.Pinned.insert(Row.Sender);
  return Rows;
}

std::vector<TRow> MakeRowsOwn() {
  std::vector<TRow> Rows;
  for (const TPassKind Where : kAllPasses) {
    Rows.push_back(OnRenderRow(Where));
    Rows.push_back(ProbeRow("TControl3D::Render", &THandlerProbe::OnDraw, Where));
    Rows.push_back(ProbeRow("TControl3D::RenderChildren", &THandlerProbe::OnDrawChildren, Where));
  }
  const std::pair<const char*, TPassEvent> PassEvents[] = {
      {"TVorlaneRenderPassController::OnBeginSetup", &TVorlaneRenderPassController::OnBeginSetup},
      {"TVorlaneRenderPassController::OnEndSetup", &TVorlaneRenderPassController::OnEndSetup},
      {"TVorlaneRenderPassController::OnBeginRender", &TVorlaneRenderPassController::OnBeginRender},
      {"TVorlaneRenderPassController::OnEndRender", &TVorlaneRenderPassController::OnEndRender}};
  for (const auto& [Member, Event] : PassEvents)
    for (const TPassKind Where : {TPassKind::Shadow, TPassKind::Mirror, TPassKind::Environment})
      Rows.push_back(PassEventRow(Member, Event, Where));
  Rows.push_back(ApplyMaterialRow(TPassKind::Shadow));
  Rows.push_back(TickSourceRow());
  AddViewportMouseRows(Rows);
  Rows.push_back(PickRow());
  Rows.push_back(PositionRow());
  Rows.push_back(AxisRow("TPosition3D::OnChangeX", &TPosition3D::OnChangeX, &TPosition3D::SetX, &TPoint3D::X));
  Rows.push_back(AxisRow("TPosition3D::OnChangeY", &TPosition3D::OnChangeY, &TPosition3D::SetY, &TPoint3D::Y));
  Rows.push_back(AxisRow("TPosition3D::OnChangeZ", &TPosition3D::OnChangeZ, &TPosition3D::SetZ, &TPoint3D::Z));
  Rows.push_back(RigRow("TVorlaneSmoothCameraController::OnBeforeModify", &TVorlaneSmoothCameraController::OnBeforeModify));
  Rows.push_back(RigRow("TVorlaneSmoothCameraController::OnAfterModify", &TVorlaneSmoothCameraController::OnAfterModify));
  Rows.push_back(DuplicateRow());
  Rows.push_back(CompositeTextureRow());
  return Rows;
}

const std::vector<TRow>& Rows() {
  static const std::vector<TRow> All = MakeRows();
  return All;
}

std::vector<TCase> Cases() {
  struct TStep {
    TAction Action;
    std::string Victim;
    std::string Label;
  };
  std::vector<TStep> Steps;
  for (const std::string& Victim : Victims()) Steps.push_back({TAction::Free, Victim, "Free_" + Victim});
  Steps.push_back({TAction::Free, "self", "Free_self"});
  Steps.push_back({TAction::FreeLater, "self", "FreeLater_self"});
  Steps.push_back({TAction::ClearOwn, "", "ClearOwn"});
  Steps.push_back({TAction::ReplaceOwn, "", "ReplaceOwn"});
  Steps.push_back({TAction::SetSize, "", "SetSize"});
  Steps.push_back({TAction::SwitchRenderer, "", "SwitchRenderer"});
  Steps.push_back({TAction::RebuildRenderer, "", "RebuildRenderer"});
  Steps.push_back({TAction::ResizeRenderer, "", "ResizeRenderer"});
  std::map<std::string, std::vector<const TRow*>> ByMember;
  for (const TRow& Row : Rows()) ByMember[Row.Member].push_back(&Row);
  std::vector<TCase> Result;
  const auto Add = [&](const TRow& ARow, const TStep& AStep) {
    std::string Name =
        fmt::format("{}_{}_{}", ARow.Member, ARow.InFrame ? PassName(ARow.Where) : "between frames", AStep.Label);
    for (char& C : Name)
      if (!std::isalnum(static_cast<unsigned char>(C))) C = '_';
    Result.push_back({&ARow, AStep.Action, AStep.Victim, Name});
  };
  // The normal run: every member frees its sender and clears its own event, and
  // takes every sixth of the other steps, the members starting one step apart, so
  // that together they take each step; a member's rows (its passes) in turn.
  constexpr std::size_t Stride = 6;
  std::size_t Offset = 0;
  for (const auto& [Member, MemberRows] : ByMember) {
    for (std::size_t I = 0; I < Steps.size(); ++I) {
      const bool Always = Steps[I].Victim == "self" || Steps[I].Action == TAction::ClearOwn;
      if (FullRun())
        for (const TRow* Row : MemberRows) Add(*Row, Steps[I]);
      else if (Always || I % Stride == Offset % Stride)
        Add(*MemberRows[I % MemberRows.size()], Steps[I]);
    }
    ++Offset;
    // A direct free of what the call pins: one death case a member (its first row's
    // first such object), every row and object under VORLANE_LIFETIME_FULL=1.
    for (const TRow* Row : MemberRows) {
      for (const std::string& Victim : Row->Pinned) {
        Add(*Row, {TAction::FreePinnedDirectly, Victim, "FreeDirectly_" + Victim});
        if (!FullRun()) break;
      }
      if (!FullRun() && !Row->Pinned.empty()) break;
    }
  }
  return Result;
}

TEST_P(THarnessGLTest, HandlerFreesOrChangesWhatItsCallReaches) {
  const TCase& Case = GetParam();
  if (Case.Action == TAction::FreePinnedDirectly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const TRow& Row = *Case.Row;
    const std::string Event = Row.PinningEvent.empty() ? Row.Member.substr(Row.Member.rfind(':') + 1) : Row.PinningEvent;
    EXPECT_DEATH(RunDirectFreeOfPinned(Row, Case.Victim), "was freed during " + Event + " " + RuleFour);
    return;
  }
  Run(Case);
}

INSTANTIATE_TEST_SUITE_P(Rows, THarnessGLTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<TCase>& AInfo) { return AInfo.param.Name; });

// Every call out the listing finds in the scene's files has a row; one the harness
// cannot make reach its objects has an exclusion with its reason.
TEST(THandlerHarness, TableCoversTheListing) {
  std::set<std::string> Covered;
  for (const TRow& Row : Rows()) Covered.insert(Row.Member);
  for (const auto& [Member, Reason] : Exclusions()) {
    EXPECT_FALSE(std::string(Reason).empty()) << Member;
    Covered.insert(Member);
  }
  ExpectTableCoversListing(Covered, SceneGraphSelector(), "viewport scene");
}

} // namespace
} // namespace Vorlane::Testing
