// Random sequences of public calls on a viewport scene. The input is read as a list
// of calls: objects, groups and proxies made, placed, re-parented and freed;
// materials of every kind (colour, default, textured, shadowed, layered, PBR) made,
// handed out and freed; shadow, reflection and environment passes made, resized,
// rebuilt and freed; pictures edited in place or given another texture through
// their bitmap; the viewport resized, its renderer rebuilt or switched; a GL error
// left pending; a frame drawn, or drawn with its k-th step failing; a pick.
// Frame handlers (an object's OnRender, a pass's begin and end events and hooks)
// whose body runs the next calls of the input during a frame; resizes and rebuilds
// failing at a context made anew or a frame buffer bound. Handlers of every event
// kind of the scene's listing of calls out (a pass record's material hook, the
// frame's clock, mouse events, a pick, a position, a renderer's picture, a
// duplicator, a camera rig) that free their own object, the pass drawing or a proxy
// of their object, or clear or replace their own event; an object that frees itself
// in its own OnRender leaves its frame's picture as the frame before.
//
// After every frame the contexts' stacks, states and counts are as before it, and
// a failed frame leaves nothing behind. At the end the picture of the scene equals,
// pixel for pixel, the picture of the same scene built directly from scratch: a
// copy made from what survived, by the plain calls, on a fresh viewport.
//
// To take a finding apart: VORLANE_SCENE_TRACE=1 prints the calls,
// VORLANE_SCENE_STOP=N stops after the N-th call, VORLANE_SCENE_SKIP=,8,12, turns
// the calls of those kinds into plain frames.

#include "Vorlane.Context.GLFunctions.h"
#include "Vorlane.Context.GLState.h"
#include "Vorlane.Context.Texturing.h"
#include "Vorlane.Context.h"
#include "Vorlane.Context.EGL.h"
#include "Vorlane.Context.GLES.EGL.h"
#include "Vorlane.Controller.Passes.Environment.h"
#include "Vorlane.Controller.Passes.Reflection.h"
#include "Vorlane.Controller.Passes.SMStoreDepth.h"
#include "Vorlane.Camera.h"
#include "Vorlane.Cube.h"
#include "Vorlane.DefTypes.Mesh.h"
#include "Vorlane.FaultInjection.h"
#include "Vorlane.Light.h"
#include "Vorlane.Mesh.Instances.h"
#include "Vorlane.Material.Default.Source.h"
#include "Vorlane.Material.Layered.h"
#include "Vorlane.Material.Variants.h"
#include "Vorlane.Platform.ColorMaterial.h"
#include "Vorlane.Platform.FmxObject.h"
#include "Vorlane.Platform.FreeLater.h"
#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.Platform.Objects3D.h"
#include "Vorlane.Platform.Threads.h"
#include "Vorlane.Renderer.h"
#include "Vorlane.Sphere.h"
#include "Vorlane.Utils.Duplication.h"
#include "Vorlane.Viewport.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Vorlane;

[[noreturn]] void Fail(const std::string& AWhat) {
  std::fprintf(stderr, "scene sequence: %s\n", AWhat.c_str());
  std::fflush(stderr);
  std::abort();
}

bool Tracing() {
  static const bool On = std::getenv("VORLANE_SCENE_TRACE") != nullptr;
  return On;
}

/// With VORLANE_SCENE_TRACE set, what a call did, for taking a finding apart.
void Trace(const char* AFormat, ...) {
  if (!Tracing()) return;
  va_list Args;
  va_start(Args, AFormat);
  std::vfprintf(stderr, AFormat, Args);
  va_end(Args);
  std::fputc('\n', stderr);
}

class TReader {
public:
  TReader(const std::uint8_t* AData, std::size_t ASize) : FData(AData), FSize(ASize) {}
  bool Done() const { return FPos >= FSize; }
  std::uint8_t Byte() { return FPos < FSize ? FData[FPos++] : 0; }
  int Below(int AN) { return Byte() % AN; }

private:
  const std::uint8_t* FData;
  std::size_t FSize;
  std::size_t FPos = 0;
};

class THost : public IVorlaneViewportHost {
public:
  float Ratio = 1; // the display's device pixel ratio
  void Repaint() override {}
  float DevicePixelRatio() const override { return Ratio; }
  bool IsShowing() const override { return true; }
};

// Mesa keeps some allocations until the process ends; keeping its libraries loaded
// lets the leak checker name them (see the suppressions below).
void PinDriverLibraries() {
  dl_iterate_phdr(
      [](dl_phdr_info* AInfo, std::size_t, void*) {
        const std::string Name = AInfo->dlpi_name != nullptr ? AInfo->dlpi_name : "";
        for (const char* Driver : {"libEGL_mesa.so", "libglapi.so", "libgallium", "_dri.so", "libLLVM"})
          if (!Name.empty() && Name.find(Driver) != std::string::npos)
            dlopen(AInfo->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        return 0;
      },
      nullptr);
}

void CreateSharedContextOnce() {
  static bool Done = false;
  if (Done) return;
  Done = true;
  InitPlatform();
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  try {
    RegisterContextOpenGLEGL();
    ContextOpenGLEGLClass().CreateSharedContext();
    PinDriverLibraries();
  } catch (const Exception& E) {
    Fail(std::string("no OpenGL 4.3 context through EGL: ") + E.what());
  }
  if (SharedContext() == nullptr) Fail("no OpenGL 4.3 context through EGL");
}

/// The bitmap of a material's first texture slot, or null where the slot is off.
TBitmap* TextureOf(TVorlaneDefaultMaterialSource* ASource) {
  try {
    return ASource->Texture();
  } catch (const Exception&) {
    return nullptr;
  }
}

std::unique_ptr<TBitmap> Picture(std::uint32_t AColour) {
  auto Bitmap = std::make_unique<TBitmap>(2, 2);
  for (int Y = 0; Y < 2; ++Y)
    for (int X = 0; X < 2; ++X) Bitmap->SetPixel(X, Y, AColour);
  return Bitmap;
}

std::uint32_t ColourOf(TReader& AIn) {
  static constexpr std::array<std::uint32_t, 8> Colours = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00,
                                                           0xFF00FFFF, 0xFFFF00FF, 0xFF808080, 0xFFFFFFFF};
  return Colours[static_cast<std::size_t>(AIn.Below(8))];
}

// The kinds after Count are made by their own call (op 22), not by op 3.
enum class TMaterialKind { Colour, Default, Textured, Shadowed, Layered, PBR, Count, Discarding, Block };

/// What the sequence made, held weakly: a freed thing reads null.
struct TMade {
  TMaterialKind Kind = TMaterialKind::Colour;
  TGuardedPtr<TMaterialSource> Source;
  // The texture the picture's bitmap was handed, or the texels written to its
  // GPU side alone, when that was the last write (their colour).
  bool TextureReplaced = false;
  std::uint32_t ReplacedColour = 0;
  bool TextureDropped = false;
  // The picture was edited in place, which sends no change: the texture shows
  // the edit from the pool's next change on.
  bool EditPending = false;
  // A coat that discards (Discarding: 0 by alpha cut-off, 1 by colour clipping)
  // over a picture of two columns, A and B; a picture kept in its bitmap's
  // block (Block: the format, and the colour last written there).
  int Variant = 0;
  std::uint32_t ColourA = 0;
  std::uint32_t ColourB = 0;
  std::uint32_t BlockColour = 0;
};

/// The state one context keeps between frames, which a frame must give back.
struct TContextState {
  std::size_t FrameBuffers = 0;
  std::size_t Passes = 0;
  int Scenes = 0;
  int PushedStates = 0;
  int Instances = 0;
  bool Translucent = false;
  bool HasLayered = false;
  bool HasMaterial = false;
  bool operator==(const TContextState&) const = default;
  static TContextState Of(TVorlaneContext& C) {
    TContextState S;
    S.FrameBuffers = C.FrameBufferStack().size();
    S.Passes = C.RenderPassStack().size();
    S.Scenes = C.BeginSceneCount();
    S.PushedStates = C.PushedContextStates();
    S.Instances = C.InstanceCount();
    S.Translucent = C.TranslucentRendering();
    S.HasLayered = C.CurrentLayeredMaterial() != nullptr;
    S.HasMaterial = C.CurrentMaterial() != nullptr;
    return S;
  }
  std::string Describe() const {
    return "fbos " + std::to_string(FrameBuffers) + ", passes " + std::to_string(Passes) + ", scenes " +
           std::to_string(Scenes) + ", pushed " + std::to_string(PushedStates) + ", instances " +
           std::to_string(Instances) + ", translucent " + std::to_string(Translucent) + ", layered " +
           std::to_string(HasLayered) + ", material " + std::to_string(HasMaterial);
  }
};

class TScene {
public:
  TScene() {
    FRoot = Create<TFmxObject>(nullptr);
    FViewport = CreateOwned<TVorlaneViewport>(FRoot.get());
    FViewport->SetUseFixedFrameRate(false);
    FViewport->SetHost(&FHost);
    FViewport->SetSize(32, 24);
    FViewport->SetFXAA(0);
    FViewport->SetColor(0xFF000000);
    auto* Camera = CreateOwned<TCamera>(FRoot.get());
    Camera->SetParent(FViewport);
    Camera->Position()->SetPoint({0, 0, -10});
    FViewport->SetCamera(Camera);
    FViewport->SetUsingDesignCamera(false);
    FLight = CreateOwned<TVorlaneLight>(FRoot.get());
    FLight->SetLightType(TLightType::Directional);
    FLight->Position()->SetPoint({-4, -6, -6});
    FLight->RotationAngle()->SetX(-45);
    FLight->SetParent(FViewport);
  }

  TVorlaneViewport* Viewport() const { return FViewport; }
  THost& Host() { return FHost; }
  TFmxObject* Root() const { return FRoot.get(); }
  TVorlaneLight* Light() const { return FLight; }

  std::vector<std::uint32_t> Pixels() const {
    std::vector<std::uint32_t> Result;
    const TBitmap* B = FViewport->Bitmap();
    for (int Y = 0; Y < B->Height(); ++Y)
      for (int X = 0; X < B->Width(); ++X) Result.push_back(B->GetPixel(X, Y));
    return Result;
  }

  std::vector<TContextState> States() const {
    std::vector<TContextState> Result;
    if (auto* C = dynamic_cast<TVorlaneContext*>(FViewport->MainContext())) Result.push_back(TContextState::Of(*C));
    for (const auto& Pass : Passes)
      if (Pass && Pass->Renderer())
        if (auto* C = dynamic_cast<TVorlaneContext*>(Pass->Renderer()->SharedContext()))
          Result.push_back(TContextState::Of(*C));
    return Result;
  }

  std::vector<TGuardedPtr<TVorlaneRenderPassController>> Passes;

private:
  THost FHost;
  std::unique_ptr<TFmxObject> FRoot;
  TVorlaneViewport* FViewport = nullptr;
  TVorlaneLight* FLight = nullptr;
};

// ---- Mesh kinds and instances, and the relations between them ----------------

/// Both faces of AMesh drawn: a closed mesh then lies over itself.
void MakeTwoSided(TVorlaneMesh& AMesh) {
  if (auto* Def = dynamic_cast<TMeshDef*>(AMesh.Def())) Def->SetFaceOrientation(TFaceOrientation::TwoFace);
  AMesh.SetTwoSideValue(true);
}

/// One more instance of AMesh, AOffset away from where the mesh itself lies.
void AddInstanceAt(TVorlaneMesh& AMesh, TPoint3D AOffset) {
  AMesh.Instances().AddInstance(AMesh.GetMeshMatrix() * AMesh.AbsoluteMatrix() *
                                    TMatrix3D::CreateTranslation(AOffset),
                                true, "instance");
}

/// The faces and instances of AFrom given to its copy.
void CopyShape(TVorlaneMesh& AFrom, TVorlaneMesh& ATo) {
  if (AFrom.TwoSide()) MakeTwoSided(ATo);
  if (AFrom.Instances().Count() > 0) ATo.Instances().Assign(AFrom.Instances());
}

/// GL programs (the context's and GL's own count) and GL shader objects alive.
struct TGLCounts {
  int Programs = 0;
  int GLPrograms = 0;
  int GLShaders = 0;
  static TGLCounts Now() {
    TGLCounts C;
    C.Programs = TVorlaneContext::ProgramCount();
    for (GLuint Name = 1; Name < 8192; ++Name) {
      C.GLPrograms += GL::glIsProgram(Name) == GL_TRUE ? 1 : 0;
      C.GLShaders += GL::glIsShader(Name) == GL_TRUE ? 1 : 0;
    }
    return C;
  }
  bool Within(const TGLCounts& A) const {
    return Programs <= A.Programs && GLPrograms <= A.GLPrograms && GLShaders <= A.GLShaders;
  }
  std::string Describe() const {
    return std::to_string(Programs) + " programs, " + std::to_string(GLPrograms) + " GL programs, " +
           std::to_string(GLShaders) + " GL shaders";
  }
};

bool Near(const std::vector<std::uint32_t>& A, const std::vector<std::uint32_t>& B, std::size_t& AAt) {
  if (A.size() != B.size()) return false;
  for (AAt = 0; AAt < A.size(); ++AAt)
    for (int Shift = 0; Shift < 32; Shift += 8) {
      const int X = static_cast<int>(A[AAt] >> Shift & 0xFF), Y = static_cast<int>(B[AAt] >> Shift & 0xFF);
      if (std::abs(X - Y) > 3) return false;
    }
  return true;
}

class TSequence {
public:
  explicit TSequence(TReader& AIn) : FIn(AIn) {}

  void Run() {
    int Calls = 0;
    int Stop = 48;
    if (const char* S = std::getenv("VORLANE_SCENE_STOP")) Stop = std::atoi(S);
    while (!FIn.Done() && Calls++ < Stop) {
      try {
        Step();
      } catch (const Exception& E) {
        // A call the system refuses with its own message; the scene goes on.
        Trace("  refused: %s", E.what());
      }
      // What the step's handlers gave to FreeLater goes now, as at a turn of the
      // editor's event loop.
      DrainFreeLater();
    }
    Finish();
  }

private:
  TMaterialSource* Material(int AIndex) const {
    if (FMaterials.empty()) return nullptr;
    return FMaterials[static_cast<std::size_t>(AIndex) % FMaterials.size()].Source.Get();
  }
  template <class T>
  static T* Pick(const std::vector<TGuardedPtr<T>>& AList, int AIndex) {
    if (AList.empty()) return nullptr;
    return AList[static_cast<std::size_t>(AIndex) % AList.size()].Get();
  }
  TMade* MadeOf(const TMaterialSource* ASource) {
    for (TMade& M : FMaterials)
      if (ASource && M.Source.Get() == ASource) return &M;
    return nullptr;
  }
  /// How the trace names something the sequence made.
  std::string Name(const TObject* AThing) const {
    if (AThing == nullptr) return "none";
    if (AThing == FScene.Viewport()) return "viewport";
    for (std::size_t I = 0; I < FMaterials.size(); ++I)
      if (FMaterials[I].Source.Get() == AThing) return "material " + std::to_string(I);
    for (std::size_t I = 0; I < FObjects.size(); ++I)
      if (FObjects[I].Get() == AThing) return "object " + std::to_string(I);
    for (std::size_t I = 0; I < FGroups.size(); ++I)
      if (FGroups[I].Get() == AThing) return "group " + std::to_string(I);
    for (std::size_t I = 0; I < FProxies.size(); ++I)
      if (FProxies[I].Get() == AThing) return "proxy " + std::to_string(I);
    for (std::size_t I = 0; I < FScene.Passes.size(); ++I)
      if (FScene.Passes[I].Get() == AThing) return "pass " + std::to_string(I);
    return "another";
  }
  TPoint3D Place() { return {static_cast<float>(FIn.Below(9) - 4), static_cast<float>(FIn.Below(7) - 3), static_cast<float>(FIn.Below(5))}; }

  TMaterialSource* MakeMaterial(TMaterialKind AKind) {
    TComponent* Root = FScene.Root();
    TMaterialSource* Made = nullptr;
    switch (AKind) {
    case TMaterialKind::Colour: {
      auto* S = CreateOwned<TColorMaterialSource>(Root);
      S->SetColor(ColourOf(FIn));
      Made = S;
      break;
    }
    case TMaterialKind::Default:
    case TMaterialKind::Textured:
    case TMaterialKind::Shadowed: {
      auto* S = CreateOwned<TVorlaneDefaultMaterialSource>(Root);
      S->SetUseLighting(AKind == TMaterialKind::Shadowed);
      S->SetDiffuseF(TAlphaColorF::Create(ColourOf(FIn)));
      if (AKind == TMaterialKind::Textured) {
        S->SetUseTexture0(true);
        S->SetTexture(Picture(ColourOf(FIn)).get());
      }
      if (AKind == TMaterialKind::Shadowed) {
        S->SetShadows(true);
        if (auto* Shadow = dynamic_cast<TVorlaneRenderPassSMStoreDepth*>(Pick(FScene.Passes, FIn.Byte())))
          S->SetMainShadowMapPass(Shadow);
      }
      Made = S;
      break;
    }
    case TMaterialKind::Layered: {
      auto* S = CreateOwned<TVorlaneLayeredMaterialSource>(Root);
      const int Coats = 1 + FIn.Below(2);
      for (int I = 0; I < Coats; ++I) {
        TMaterialSource* Coat = Material(FIn.Byte());
        S->AddLayer("coat", Coat);
        Trace("  coat %s", Name(Coat).c_str());
      }
      Made = S;
      break;
    }
    case TMaterialKind::PBR: {
      auto* S = CreateOwned<TVorlanePBRMaterialSource>(Root);
      S->SetUseLighting(true);
      S->SetTexture(Picture(ColourOf(FIn)).get());
      Made = S;
      break;
    }
    case TMaterialKind::Count:
    case TMaterialKind::Discarding:
    case TMaterialKind::Block: break;
    }
    if (Made) FMaterials.push_back({AKind, Made});
    Trace("  material %zu: kind %d (colour, default, textured, shadowed, layered, PBR)", FMaterials.size() - 1,
          static_cast<int>(AKind));
    return Made;
  }

  void Step() {
    TComponent* Root = FScene.Root();
    TVorlaneViewport* Viewport = FScene.Viewport();
    // Kinds 0 to 20 (20: a plain frame, which every skipped call becomes too) take the
    // bytes below 252, as the inputs kept so far expect; the kinds added later take the rest.
    const std::uint8_t OpByte = FIn.Byte();
    int Op = OpByte >= 252 ? 21 : OpByte % 21;
    if (OpByte == 255) Op = 22; // coats that discard and pictures in their block
    if (OpByte == 254) Op = 23; // handlers of every event kind, in their block
    if (const char* Skip = std::getenv("VORLANE_SCENE_SKIP");
        Skip && std::string(Skip).find("," + std::to_string(Op) + ",") != std::string::npos)
      Op = 20;
    Trace("op %d", Op);
    switch (Op) {
    case 0: { // an object in the viewport or in a group
      TVorlaneMesh* Mesh = nullptr;
      if (FIn.Below(2) == 0) Mesh = CreateOwned<TVorlaneCube>(Root);
      else Mesh = CreateOwned<TVorlaneSphere>(Root);
      Mesh->SetMaterialSource(Material(FIn.Byte()));
      TFmxObject* Parent = Viewport;
      if (FIn.Below(3) == 0)
        if (TDummy* Group = Pick(FGroups, FIn.Byte())) Parent = Group;
      Mesh->SetParent(Parent);
      Mesh->Position()->SetPoint(Place());
      if (FIn.Below(3) == 0) {
        Mesh->SetOpaque(false);
        Mesh->SetOpacity(FIn.Below(2) == 0 ? 0.5f : 0.95f);
      }
      Mesh->SetHitTest(true);
      FObjects.push_back(Mesh);
      Trace("  object %zu: %s, material %s, in %s at (%g, %g, %g), opaque %d, opacity %g", FObjects.size() - 1,
            Mesh->ClassName().c_str(), Name(Mesh->MaterialSource()).c_str(), Name(Parent).c_str(),
            static_cast<double>(Mesh->Position()->X()), static_cast<double>(Mesh->Position()->Y()),
            static_cast<double>(Mesh->Position()->Z()), Mesh->Opaque(), static_cast<double>(Mesh->Opacity()));
      break;
    }
    case 1: { // a group, opaque or glass
      auto* Group = CreateOwned<TDummy>(Root);
      Group->SetParent(Viewport);
      Group->Position()->SetPoint(Place());
      if (FIn.Below(3) == 0) {
        Group->SetOpaque(false);
        Group->SetOpacity(0.5f);
      }
      FGroups.push_back(Group);
      Trace("  group %zu, opaque %d", FGroups.size() - 1, Group->Opaque());
      break;
    }
    case 2: { // a proxy of an object or of a group
      TControl3D* Source = FIn.Below(2) == 0 ? static_cast<TControl3D*>(Pick(FObjects, FIn.Byte()))
                                              : static_cast<TControl3D*>(Pick(FGroups, FIn.Byte()));
      auto* Proxy = CreateOwned<TProxyObject>(Root);
      Proxy->SetSourceObject(Source);
      Proxy->SetParent(Viewport);
      Proxy->Position()->SetPoint(Place());
      FProxies.push_back(Proxy);
      Trace("  proxy %zu of %s", FProxies.size() - 1, Name(Source).c_str());
      break;
    }
    case 3: MakeMaterial(static_cast<TMaterialKind>(FIn.Below(static_cast<int>(TMaterialKind::Count)))); break;
    case 4: // hand an object another material (or none)
      if (auto* Mesh = dynamic_cast<TVorlaneMesh*>(Pick(FObjects, FIn.Byte()))) {
        Mesh->SetMaterialSource(FIn.Below(4) == 0 ? nullptr : Material(FIn.Byte()));
        Trace("  %s gets %s", Name(Mesh).c_str(), Name(Mesh->MaterialSource()).c_str());
      } else
        FIn.Byte();
      break;
    case 5: { // free something
      const int Which = FIn.Below(5);
      const int Index = FIn.Byte();
      TComponent* Victim = nullptr;
      if (Which == 0) Victim = Pick(FObjects, Index);
      if (Which == 1) Victim = Pick(FGroups, Index);
      if (Which == 2) Victim = Pick(FProxies, Index);
      if (Which == 3) Victim = Material(Index);
      if (Which == 4) Victim = Pick(FScene.Passes, Index);
      Trace("  frees %s", Name(Victim).c_str());
      Free(Victim);
      break;
    }
    case 6: { // take out of its parent, or put into another
      TControl3D* Object = Pick(FObjects, FIn.Byte());
      const int How = FIn.Below(3);
      TDummy* Group = Pick(FGroups, FIn.Byte());
      if (!Object) break;
      if (How == 0) Object->SetParent(nullptr);
      else if (How == 1) Object->SetParent(Viewport);
      else if (Group) Object->SetParent(Group);
      Trace("  %s into %s", Name(Object).c_str(), Name(Object->Parent()).c_str());
      break;
    }
    case 7: { // a pass
      const int Kind = FIn.Below(3);
      TVorlaneRenderPassController* Pass = nullptr;
      if (Kind == 0) {
        auto* Shadow = CreateOwned<TVorlaneRenderPassSMStoreDepth>(Viewport, "shadow" + std::to_string(FSerial++));
        Shadow->SetLight(FScene.Light());
        Shadow->SetMapSize({32, 32});
        Pass = Shadow;
      } else if (Kind == 1) {
        auto* Mirror = CreateOwned<TVorlaneRenderPassReflection>(Viewport, "mirror" + std::to_string(FSerial++));
        Mirror->SetMirrorNormal({0, -1, 0});
        Pass = Mirror;
      } else {
        auto* Around = CreateOwned<TVorlaneRenderPassEnvironment>(Viewport, "around" + std::to_string(FSerial++));
        Around->SetMapSize(8);
        Pass = Around;
      }
      Pass->SetViewport(Viewport);
      FScene.Passes.push_back(Pass);
      Trace("  pass %zu: kind %d", FScene.Passes.size() - 1, Kind);
      break;
    }
    case 8: { // resize or rebuild a pass's renderer, or its map
      TVorlaneRenderPassController* Pass = Pick(FScene.Passes, FIn.Byte());
      const int How = FIn.Below(5);
      const int Size = 8 << FIn.Below(3);
      if (!Pass) break;
      Trace("  %s: how %d, size %d", Name(Pass).c_str(), How, Size);
      TRenderer* Renderer = Pass->Renderer();
      if (How == 0 && Renderer) Renderer->Rebuild({Size, Size}, 1);
      if (How == 1 && Renderer) Renderer->Resize({Size, Size}, 1);
      if (How == 2 && Renderer) Renderer->SetSize({Size, Size});
      if (How == 3 && Renderer) Renderer->SetScale(1);
      if (How == 4) Pass->SetViewportSize({Size, Size});
      break;
    }
    case 9: { // the viewport's size, anti-aliasing and renderer
      const int How = FIn.Below(4);
      if (How == 0) Viewport->SetSize(static_cast<float>(8 + FIn.Below(40)), static_cast<float>(8 + FIn.Below(30)));
      if (How == 1) Viewport->SetFXAA(FIn.Below(2));
      if (How == 2)
        Viewport->SetRendererType(FIn.Below(2) ? TRendererType::LegacyRenderer : TRendererType::ForwardRenderer);
      Trace("  viewport: how %d, %gx%g, fxaa %d, renderer %d", How, static_cast<double>(Viewport->Width()),
            static_cast<double>(Viewport->Height()), Viewport->FXAA(), static_cast<int>(Viewport->RendererType()));
      if (How == 3 && Viewport->MainPassRenderer())
        Viewport->MainPassRenderer()->Rebuild({static_cast<int>(Viewport->Width()), static_cast<int>(Viewport->Height())}, 1);
      break;
    }
    case 10: { // a picture edited in place, or its texture dropped or replaced through its bitmap
      TMade* Made = nullptr;
      const int Index = FIn.Byte();
      for (std::size_t I = 0; I < FMaterials.size() && !Made; ++I) {
        TMade& M = FMaterials[(static_cast<std::size_t>(Index) + I) % FMaterials.size()];
        if (M.Source && (M.Kind == TMaterialKind::Textured || M.Kind == TMaterialKind::PBR)) Made = &M;
      }
      const int How = FIn.Below(3);
      const std::uint32_t Colour = ColourOf(FIn);
      if (!Made) break;
      Trace("  picture of %s: how %d colour %08X", Name(Made->Source.Get()).c_str(), How, Colour);
      auto* Source = static_cast<TVorlaneDefaultMaterialSource*>(Made->Source.Get());
      TBitmap* Bitmap = TextureOf(Source);
      if (!Bitmap) break;
      if (How == 0) {
        for (int Y = 0; Y < Bitmap->Height(); ++Y)
          for (int X = 0; X < Bitmap->Width(); ++X) Bitmap->SetPixel(X, Y, Colour);
        Made->EditPending = true;
        // The edit is the last write: it is drawn, not what the GPU side held.
        Made->TextureReplaced = false;
      } else if (auto* TextureBitmap = dynamic_cast<TVorlaneTextureBitmap*>(Bitmap)) {
        if (How == 1) {
          TextureBitmap->UnsetTextureReference();
          Made->TextureDropped = true;
        } else {
          auto Texture = TVorlaneTexture::Create();
          Texture->Assign(Picture(Colour).get());
          TextureBitmap->SetTextureReference(std::move(Texture));
          Made->TextureReplaced = true;
          Made->ReplacedColour = Colour;
        }
      }
      break;
    }
    case 11: // a GL error left pending by somebody else
      glEnable(0x7FFF);
      FErrorLeft = true;
      break;
    case 12: { // a frame whose k-th step fails
      const int K = 1 + FIn.Byte();
      Trace("  step %d fails", K);
      Frame(K);
      break;
    }
    case 13: { // a pick
      const TPointF At{static_cast<float>(FIn.Below(32)), static_cast<float>(FIn.Below(24))};
      TControl3D* Hit = Viewport->ObjectAtPoint(At);
      if (Hit != nullptr) (void)Hit->ClassName();
      if (auto* Proxy = dynamic_cast<TProxyObject*>(Hit); Proxy && !Proxy->ShownObject())
        Fail(Name(Proxy) + ", which shows nothing, was picked");
      break;
    }
    case 14: { // move something
      if (TControl3D* Object = Pick(FObjects, FIn.Byte())) {
        Object->Position()->SetPoint(Place());
        Trace("  %s to (%g, %g, %g)", Name(Object).c_str(), static_cast<double>(Object->Position()->X()),
              static_cast<double>(Object->Position()->Y()), static_cast<double>(Object->Position()->Z()));
      }
      break;
    }
    case 18: ResizeFailing(); break;
    case 19: SetHandler(); break;
    case 15: { // a proxy's source changed
      TProxyObject* Proxy = Pick(FProxies, FIn.Byte());
      TControl3D* Source = FIn.Below(2) == 0 ? static_cast<TControl3D*>(Pick(FObjects, FIn.Byte()))
                                              : static_cast<TControl3D*>(Pick(FGroups, FIn.Byte()));
      if (Proxy) Proxy->SetSourceObject(Source);
      if (Proxy) Trace("  %s of %s", Name(Proxy).c_str(), Name(Source).c_str());
      break;
    }
    case 16: ProxyOfProxy(); break;
    case 17: GPUWrite(); break;
    case 21: ShapeStep(); break;
    case 22: CoatsAndPictures(); break;
    case 23: EveryEventStep(); break;
    default: Frame(0); break;
    }
  }

  // ---- Handlers of every event kind of the scene's listing of calls out -------------------
  // A handler is set on one event kind; when the event's call comes, it frees its
  // own object, the pass drawing, a proxy of its object, clears or replaces its own
  // event, or runs the next calls of the input. Freeing its own object from its own
  // OnRender in the main pass (the object drawn already) leaves that frame's picture
  // as the frame before it drew.

  enum class TEventKind {
    OnRender, BeginSetup, EndSetup, BeginRender, EndRender, ApplyMaterial, TickSource, MouseDown, MouseMove,
    MouseUp, MouseWheel, PickMove, PositionChange, CompositeTexture, Duplicate, BeforeModify, AfterModify,
    AxisChange, Count
  };
  enum class TEventAct { FreeOwnObject, FreePass, FreeProxy, ClearOwn, ReplaceOwn, NextCalls, Count };

  /// Frees AObject: directly between calls, through FreeLater from a handler, as
  /// the contract asks of caller code.
  static void Free(TComponent* AObject) {
    if (AObject == nullptr) return;
    if (RunningCallOuts() > 0) {
      Trace("  (through FreeLater: a handler frees it)");
      FreeLater(AObject);
      return;
    }
    delete AObject;
  }

  /// The next ACount calls of the input, made from a handler: they run at the
  /// drain after the step, as the editor's loop runs what its handlers queue.
  void StepsLater(int ACount) {
    for (int I = 0; I < ACount; ++I)
      FreeLater([this] {
        if (FIn.Done() || FFinishing) return;
        try {
          Step();
        } catch (const Exception& E) {
          Trace("  refused in a queued call: %s", E.what());
        }
      });
  }

  /// A proxy that shows AObject (through any chain), or null.
  TProxyObject* ProxyShowing(const TControl3D* AObject) const {
    for (const auto& P : FProxies)
      if (P && AObject && P->ShownObject() == AObject) return P.Get();
    return nullptr;
  }

  /// The pass whose renderer draws on AContext, or null (the viewport's own).
  TVorlaneRenderPassController* PassDrawingOn(const TContext3D* AContext) const {
    for (const auto& P : FScene.Passes)
      if (P && P->Renderer() && P->Renderer()->SharedContext() == AContext) return P.Get();
    return nullptr;
  }

  /// Whether a handler of op 19 is set anywhere: its calls would change the frame.
  bool OtherHandlersSet(const TControl3D* AMine) const {
    for (const auto& O : FObjects)
      if (O && O.Get() != AMine && O->OnRender) return true;
    for (const auto& P : FScene.Passes)
      if (P && (P->OnBeginRender || P->OnEndRender || P->OnBeginSetup || P->OnEndSetup)) return true;
    return false;
  }

  void EveryEventStep() {
    TVorlaneViewport* Viewport = FScene.Viewport();
    const auto Kind = static_cast<TEventKind>(FIn.Below(static_cast<int>(TEventKind::Count)));
    // The handler's own object, its pass and its proxy come up often.
    const auto Act = static_cast<TEventAct>(FIn.Below(static_cast<int>(TEventAct::Count)));
    TControl3D* Object = Pick(FObjects, FIn.Byte());
    TVorlaneRenderPassController* Pass = Pick(FScene.Passes, FIn.Byte());
    const int Calls = 1 + FIn.Below(3);
    const bool MainOnly = FIn.Below(2) == 0;
    Trace("  event kind %d, act %d, object %s, pass %s", static_cast<int>(Kind), static_cast<int>(Act),
          Name(Object).c_str(), Name(Pass).c_str());
    TGuardedPtr<TControl3D> Own(Object);
    TGuardedPtr<TVorlaneRenderPassController> OwnPass(Pass);
    auto Fired = std::make_shared<bool>(false);
    // Clearing or replacing its own event: set by the kind's installer below.
    auto ClearOwn = std::make_shared<std::function<void()>>();
    auto Body = [this, Act, Calls, Own, OwnPass, Fired, ClearOwn](const TContext3D* AContext) {
      TSequence* const Self = this;
      const TEventAct What = Act;
      const int Count = Calls;
      const TGuardedPtr<TControl3D> Mine = Own;
      TGuardedPtr<TVorlaneRenderPassController> Drawing = OwnPass;
      const std::shared_ptr<std::function<void()>> Clear = ClearOwn;
      if (*Fired || Self->FFinishing) return;
      *Fired = true;
      Self->FHandlerRan = true;
      if (AContext != nullptr)
        if (auto* P = Self->PassDrawingOn(AContext)) Drawing = P;
      Trace("  event handler acts %d", static_cast<int>(What));
      switch (What) {
      case TEventAct::FreeOwnObject: Free(Mine.Get()); break;
      case TEventAct::FreePass: Free(Drawing.Get()); break;
      case TEventAct::FreeProxy: Free(Self->ProxyShowing(Mine.Get())); break;
      case TEventAct::ClearOwn:
      case TEventAct::ReplaceOwn:
        if (*Clear) (*Clear)();
        break;
      case TEventAct::NextCalls: Self->StepsLater(Count); break;
      case TEventAct::Count: break;
      }
    };
    const bool Replace = Act == TEventAct::ReplaceOwn;
    const auto PassEvent = [&](TRenderPassEvent TVorlaneRenderPassController::*AEvent) {
      if (!Pass) return;
      Pass->*AEvent = [Body](TObject*, TContext3D* AContext, int, TRenderPass*) { Body(AContext); };
      *ClearOwn = [OwnPass, AEvent, Replace] {
        if (auto* P = OwnPass.Get()) P->*AEvent = Replace ? TRenderPassEvent([](TObject*, TContext3D*, int, TRenderPass*) {}) : nullptr;
      };
    };
    switch (Kind) {
    case TEventKind::OnRender: {
      if (!Object) return;
      // Freeing its own object in the main pass: the frame before is the oracle.
      const bool Oracle = Act == TEventAct::FreeOwnObject && MainOnly && ProxyShowing(Object) == nullptr &&
                          !OtherHandlersSet(Object);
      std::vector<std::uint32_t> Before;
      if (Oracle) {
        Frame(0);
        Before = FScene.Pixels();
      }
      Object->OnRender = [Body, MainOnly, Viewport](TObject*, TContext3D* AContext) {
        if (!MainOnly || AContext == Viewport->MainContext()) Body(AContext);
      };
      *ClearOwn = [Own, Replace] {
        if (auto* O = Own.Get()) O->OnRender = Replace ? decltype(O->OnRender)([](TObject*, TContext3D*) {}) : nullptr;
      };
      if (!Oracle) return;
      const bool WasDrawn = Object->Visible() && Object->Opacity() > 0 && Object->Parent() != nullptr;
      Frame(0);
      // The object goes at the drain; its frame drew it still.
      DrainFreeLater();
      if (!WasDrawn || !*Fired || Own != nullptr) return;
      std::size_t At = 0;
      if (!Near(Before, FScene.Pixels(), At))
        Fail("an object that freed itself in its own OnRender changed its frame's picture at pixel " +
             std::to_string(At));
      return;
    }
    case TEventKind::BeginSetup: PassEvent(&TVorlaneRenderPassController::OnBeginSetup); return;
    case TEventKind::EndSetup: PassEvent(&TVorlaneRenderPassController::OnEndSetup); return;
    case TEventKind::BeginRender: PassEvent(&TVorlaneRenderPassController::OnBeginRender); return;
    case TEventKind::EndRender: PassEvent(&TVorlaneRenderPassController::OnEndRender); return;
    case TEventKind::ApplyMaterial:
      if (!Pass) return;
      // The record the pass's begin hook is handed gets the material hook.
      Pass->OnBeginRender = [Body, ClearOwn, Replace](TObject*, TContext3D*, int, TRenderPass* ARecord) {
        if (ARecord == nullptr) return;
        TGuardedPtr<TRenderPass> Record(ARecord);
        ARecord->OnApplyMaterial = [Body](TMaterial*, TMaterial*) { Body(nullptr); };
        *ClearOwn = [Record, Replace] {
          if (auto* R = Record.Get())
            R->OnApplyMaterial = Replace ? TOnRenderPassApplyMaterial([](TMaterial*, TMaterial*) {}) : nullptr;
        };
      };
      return;
    case TEventKind::TickSource:
      Viewport->TickSource = [Body] {
        Body(nullptr);
        return 0.0;
      };
      *ClearOwn = [Viewport] { Viewport->TickSource = [] { return 0.0; }; };
      return;
    case TEventKind::MouseDown:
      Viewport->OnMouseDown = [Body](TObject*, TMouseButton, bool, float, float) { Body(nullptr); };
      *ClearOwn = [Viewport] { Viewport->OnMouseDown = nullptr; };
      Viewport->MouseDown(TMouseButton::Left, false, 4, 4);
      return;
    case TEventKind::MouseMove:
      Viewport->OnMouseMove = [Body](TObject*, bool, float, float) { Body(nullptr); };
      *ClearOwn = [Viewport] { Viewport->OnMouseMove = nullptr; };
      Viewport->MouseMove(false, false, false, 5, 4);
      return;
    case TEventKind::MouseUp:
      Viewport->OnMouseUp = [Body](TObject*, TMouseButton, bool, float, float) { Body(nullptr); };
      *ClearOwn = [Viewport] { Viewport->OnMouseUp = nullptr; };
      Viewport->MouseUp(TMouseButton::Left, false, 4, 4);
      return;
    case TEventKind::MouseWheel:
      Viewport->OnMouseWheel = [Body](TObject*, bool, int) { Body(nullptr); };
      *ClearOwn = [Viewport] { Viewport->OnMouseWheel = nullptr; };
      Viewport->MouseWheel(false, 120);
      return;
    case TEventKind::PickMove: {
      if (!Object) return;
      Object->OnMouseMove = [Body](TObject*, bool, float, float, const TVector3D&, const TVector3D&) { Body(nullptr); };
      *ClearOwn = [Own] {
        if (auto* O = Own.Get()) O->OnMouseMove = nullptr;
      };
      const TVector3D Centre = Object->AbsolutePosition();
      TControl3D* Hit = Viewport->RayCastIntersect(Viewport->WorldToScreen({Centre.X, Centre.Y, Centre.Z}));
      // The pick names a live object or none.
      if (Hit != nullptr && std::none_of(FObjects.begin(), FObjects.end(), [&](const auto& O) { return O.Get() == Hit; }) &&
          std::none_of(FProxies.begin(), FProxies.end(), [&](const auto& P) { return P.Get() == Hit; }))
        (void)Hit->ClassName();
      return;
    }
    case TEventKind::PositionChange: {
      if (!Object) return;
      TPosition3D* Position = Object->Position();
      Position->OnChange = [Framework = Position->OnChange.Handler(), Body](TObject* ASender) {
        if (Framework) Framework(ASender);
        Body(nullptr);
      };
      *ClearOwn = [Own] {
        if (auto* O = Own.Get()) O->Position()->OnChange = nullptr;
      };
      const TPoint3D Was = Position->Point();
      Position->SetPoint({Was.X, Was.Y, Was.Z + 0.5f});
      if (auto* O = Own.Get()) {
        // The control's own handler may have been cleared: its matrix follows by hand.
        O->Position()->SetPoint(Was);
        O->MatrixChanged();
      }
      return;
    }
    case TEventKind::CompositeTexture: {
      TRenderer* R = Pass ? Pass->Renderer() : nullptr;
      if (!R || !Pass->OwnsRenderer()) return;
      TGuardedPtr<TRenderer> Renderer(R);
      // Its renderer's pass is not freed from here (README): the pass draws on.
      const auto Safe = [Body, Act](const TContext3D* AContext) {
        if (Act != TEventAct::FreePass) Body(AContext);
      };
      R->OnCreateCompositeTexture = [Framework = R->OnCreateCompositeTexture.Handler(), Safe](
                                        TObject* ASender, TPoint ASize, float AScale,
                                        std::unique_ptr<TVorlaneTextureBitmap>& ATexture) {
        if (Framework) Framework(ASender, ASize, AScale, ATexture);
        Safe(nullptr);
      };
      *ClearOwn = [Renderer] {
        if (auto* Live = Renderer.Get()) Live->OnCreateCompositeTexture = nullptr;
      };
      R->Rebuild(R->Size(), R->Scale());
      return;
    }
    case TEventKind::Duplicate: {
      if (!Object) return;
      TVorlaneDuplicator Duplicator;
      Duplicator.OnDuplicate = [Body](TComponent*, TComponent*, TVorlaneDuplicator*) { Body(nullptr); };
      TVorlaneDuplicator* const At = &Duplicator;
      *ClearOwn = [At] { At->OnDuplicate = nullptr; };
      TGuardedPtr<TComponent> Clone = Duplicator.Duplicate(Object, FScene.Root(), {});
      *ClearOwn = nullptr;
      // The copy is not part of the scene the sequence made.
      delete Clone.Get();
      return;
    }
    case TEventKind::BeforeModify:
    case TEventKind::AfterModify: {
      if (!FRig) {
        auto* RigCamera = CreateOwned<TCamera>(FScene.Root());
        FRig = CreateOwned<TVorlaneSmoothCameraController>(FScene.Root());
        FRig->SetCamera(RigCamera);
      }
      const auto Event = Kind == TEventKind::BeforeModify ? &TVorlaneSmoothCameraController::OnBeforeModify
                                                          : &TVorlaneSmoothCameraController::OnAfterModify;
      FRig.Get()->*Event = [Body](TObject*, TVorlaneSmoothCameraControlType, float&) { Body(nullptr); };
      TGuardedPtr<TVorlaneSmoothCameraController> Rig = FRig;
      *ClearOwn = [Rig, Event] {
        if (auto* R = Rig.Get()) R->*Event = nullptr;
      };
      FRig->Zoom(5);
      if (FRig) FRig->DoTimer();
      return;
    }
    case TEventKind::AxisChange: {
      // One axis's own event replaces the position's change notice for that axis.
      if (!Object) return;
      using TAxisEvent = TEvent<void(TObject*)> TPosition3D::*;
      static constexpr TAxisEvent Events[] = {&TPosition3D::OnChangeX, &TPosition3D::OnChangeY, &TPosition3D::OnChangeZ};
      static constexpr void (TPosition3D::*Setters[])(float) = {&TPosition3D::SetX, &TPosition3D::SetY, &TPosition3D::SetZ};
      const int Axis = static_cast<int>(Object->Position()->Point().X + 8) % 3;
      TPosition3D* Position = Object->Position();
      Position->*Events[Axis] = [Position, Body](TObject* ASender) {
        if (const auto Change = Position->OnChange.Handler()) Change(ASender);
        Body(nullptr);
      };
      *ClearOwn = [Own, Axis] {
        if (auto* O = Own.Get()) O->Position()->*Events[Axis] = nullptr;
      };
      const TPoint3D Was = Position->Point();
      const float Value = Axis == 0 ? Was.X : Axis == 1 ? Was.Y : Was.Z;
      (Position->*Setters[Axis])(Value + 0.5f);
      if (auto* O = Own.Get()) {
        (O->Position()->*Setters[Axis])(Value);
        O->MatrixChanged();
        O->Position()->*Events[Axis] = nullptr;
      }
      return;
    }
    case TEventKind::Count: return;
    }
  }

  // A camera rig made by the first rig event, steering a camera of its own.
  TGuardedPtr<TVorlaneSmoothCameraController> FRig;

  /// A proxy shows another proxy, or itself. Each proxy is then hit by a ray
  /// exactly where the object it shows is (its local space is that object's),
  /// and one that shows nothing is never hit.
  void ProxyOfProxy() {
    TProxyObject* Proxy = Pick(FProxies, FIn.Byte());
    TProxyObject* Source = Pick(FProxies, FIn.Byte());
    if (!Proxy) return;
    Proxy->SetSourceObject(Source);
    Trace("  %s of %s", Name(Proxy).c_str(), Name(Source).c_str());
    for (const auto& Each : FProxies) {
      if (!Each) continue;
      TControl3D* Shown = Each->ShownObject();
      for (const float X : {0.0f, 0.3f}) {
        TVector3D ProxyHit, ShownHit;
        const bool ByProxy = Each->RayCastIntersect({X, 0, -10, 1}, {0, 0, 1, 0}, ProxyHit);
        const bool ByShown = Shown != nullptr && Shown->RayCastIntersect({X, 0, -10, 1}, {0, 0, 1, 0}, ShownHit);
        if (ByProxy != ByShown || (ByProxy && !(ProxyHit == ShownHit)))
          Fail(Name(Each.Get()) + " is not hit as " + Name(Shown) + ", which it shows");
      }
    }
  }

  /// Texels written to the GPU side of a picture's texture alone: drawn until
  /// the picture itself is written again.
  void GPUWrite() {
    TMade* Made = nullptr;
    const int Index = FIn.Byte();
    for (std::size_t I = 0; I < FMaterials.size() && !Made; ++I) {
      TMade& M = FMaterials[(static_cast<std::size_t>(Index) + I) % FMaterials.size()];
      if (M.Source && (M.Kind == TMaterialKind::Textured || M.Kind == TMaterialKind::PBR)) Made = &M;
    }
    const std::uint32_t Colour = ColourOf(FIn);
    if (!Made) return;
    auto* Bitmap = dynamic_cast<TVorlaneTextureBitmap*>(TextureOf(static_cast<TVorlaneDefaultMaterialSource*>(Made->Source.Get())));
    if (!Bitmap || Bitmap->IsEmpty()) return;
    Trace("  GPU side of %s's picture: colour %08X", Name(Made->Source.Get()).c_str(), Colour);
    // B, G, R, A, as the picture holds its pixels.
    std::vector<std::uint8_t> Block(static_cast<std::size_t>(Bitmap->Width()) * Bitmap->Height() * 4);
    for (std::size_t I = 0; I < Block.size(); I += 4) {
      Block[I] = Colour & 0xFF;
      Block[I + 1] = (Colour >> 8) & 0xFF;
      Block[I + 2] = (Colour >> 16) & 0xFF;
      Block[I + 3] = (Colour >> 24) & 0xFF;
    }
    Bitmap->UpdateBuffer(Block.data(), static_cast<std::int64_t>(Block.size()));
    Made->TextureReplaced = true;
    Made->ReplacedColour = Colour;
  }

  /// A frame handler: an object's OnRender or one of a pass's events, which hands
  /// the next calls of the input once to FreeLater, from inside a frame.
  void SetHandler() {
    const int Where = FIn.Below(5);
    const int Index = FIn.Byte();
    const int Calls = 1 + FIn.Below(3);
    // The byte that chose whether a refusal in the handler ended its frame: kept,
    // so that the corpus reads as before.
    FIn.Below(2);
    auto Body = [this, Calls, Fired = std::make_shared<bool>(false)] {
      if (*Fired || FFinishing) return;
      *Fired = true;
      FHandlerRan = true;
      Trace("  handler queues %d calls", Calls);
      StepsLater(Calls);
    };
    if (Where == 0) {
      TControl3D* Object = Pick(FObjects, Index);
      if (!Object) return;
      Trace("  OnRender of %s", Name(Object).c_str());
      Object->OnRender = [Body](TObject*, TContext3D*) { Body(); };
      return;
    }
    TVorlaneRenderPassController* Pass = Pick(FScene.Passes, Index);
    if (!Pass) return;
    Trace("  handler %d of %s", Where, Name(Pass).c_str());
    const auto Event = [Body](TObject*, TContext3D*, int, TRenderPass*) { Body(); };
    if (Where == 1) Pass->OnBeginRender = Event;
    if (Where == 2) Pass->OnEndRender = Event;
    if (Where == 3) Pass->OnBeginSetup = Event;
    if (Where == 4) Pass->OnEndSetup = Event;
  }

  /// A resize or rebuild whose k-th context made anew or frame buffer bound fails:
  /// it leaves the state it started from, and the next frame draws clean.
  void ResizeFailing() {
    TVorlaneViewport* Viewport = FScene.Viewport();
    // Kinds 0 to 4 take the bytes below 250, as the inputs kept so far expect;
    // the high resolution (5) and the display's scale (6) take the rest.
    const std::uint8_t HowByte = FIn.Byte();
    const int How = HowByte >= 250 ? 5 + HowByte % 2 : HowByte % 5;
    const int K = 1 + FIn.Below(32);
    const int Size = 8 << FIn.Below(3);
    const float Width = static_cast<float>(8 + FIn.Below(40)), Height = static_cast<float>(8 + FIn.Below(30));
    TVorlaneRenderPassController* Pass = Pick(FScene.Passes, FIn.Byte());
    Trace("  resize %d failing at step %d", How, K);
    const Testing::TFaultRun Run = Testing::RunWithFault(
        {TFaultStep::ContextResize, TFaultStep::FrameBufferBind}, K, [&] {
          if (How == 0) Viewport->SetSize(Width, Height);
          if (How == 1)
            Viewport->SetRendererType(Viewport->RendererType() == TRendererType::ForwardRenderer
                                          ? TRendererType::LegacyRenderer
                                          : TRendererType::ForwardRenderer);
          if (How == 2 && Viewport->MainPassRenderer())
            Viewport->MainPassRenderer()->Rebuild(Viewport->MainPassRenderer()->Size(), 1);
          if (How == 3 && Pass) Pass->SetViewportSize({Size, Size});
          if (How == 4 && Pass && Pass->Renderer()) Pass->Renderer()->Rebuild({Size, Size}, 1);
          if (How == 5) Viewport->SetHighRes(!Viewport->HighRes());
          if (How == 6) {
            // The window moved to a display of another scale.
            FScene.Host().Ratio = FScene.Host().Ratio == 1 ? 2 : 1;
            Viewport->ScaleChanged();
          }
        });
    if (Run.Raised && !Run.Fired) Fail("a resize raised without a fault: " + Run.Message);
    while (glGetError() != GL_NO_ERROR) {
    }
    Frame(0);
  }

  /// A mesh gets an instance or both faces, or the relations are checked that
  /// need no second implementation.
  void ShapeStep() {
    const int Kind = FIn.Below(3);
    auto* Mesh = dynamic_cast<TVorlaneMesh*>(Pick(FObjects, FIn.Byte()));
    if (Kind == 0 && Mesh) {
      AddInstanceAt(*Mesh, Place());
      Trace("  %s gets instance %d", Name(Mesh).c_str(), Mesh->Instances().Count());
    } else if (Kind == 1 && Mesh) {
      MakeTwoSided(*Mesh);
      Trace("  %s draws both faces", Name(Mesh).c_str());
    } else if (Kind == 2) {
      CheckShapeRelations();
    }
  }

  /// A layered material of one coat draws as the coat's own material, opaque
  /// and as glass; a mesh with N instances draws as N meshes at their places;
  /// and making, drawing and freeing the same again leaves no more GL programs
  /// or shader objects than the first time did.
  void CheckShapeRelations() {
    TMaterialSource* Coat = Material(FIn.Byte());
    const TMade* Made = MadeOf(Coat);
    // A shadowed coat samples a pass of the sequence's own viewport.
    if (!Coat || !Made || Made->Kind == TMaterialKind::Layered || Made->Kind == TMaterialKind::Shadowed) return;
    const bool Cube = FIn.Below(2) == 0;
    const bool TwoSided = FIn.Below(2) == 0;
    // The colour material places every instance at the mesh's own matrix.
    const int Instances = Made->Kind == TMaterialKind::Colour ? (FIn.Byte(), 1) : 1 + FIn.Below(3);
    const bool Glass = FIn.Below(2) == 0;
    const TRendererType Renderer = FScene.Viewport()->RendererType();
    Trace("  relations: coat %s, cube %d, two-sided %d, %d instance(s), glass %d", Name(Coat).c_str(), Cube, TwoSided,
          Instances, Glass);
    const auto Draw = [&](bool ALayered, bool ASeparate) {
      TScene S;
      S.Viewport()->SetRendererType(Renderer);
      TMaterialSource* Paint = Coat;
      if (ALayered) {
        auto* Layered = CreateOwned<TVorlaneLayeredMaterialSource>(S.Root());
        Layered->AddLayer("coat", Coat);
        Paint = Layered;
      }
      TVorlaneMesh* First = nullptr;
      for (int I = 0; I < (ASeparate ? Instances : 1); ++I) {
        TVorlaneMesh* Mesh = nullptr;
        if (Cube) Mesh = CreateOwned<TVorlaneCube>(S.Root());
        else Mesh = CreateOwned<TVorlaneSphere>(S.Root());
        Mesh->SetMaterialSource(Paint);
        Mesh->SetParent(S.Viewport());
        Mesh->Position()->SetPoint({-3.0f + 3.0f * static_cast<float>(I), 0, 0});
        if (Glass) {
          Mesh->SetOpaque(false);
          Mesh->SetOpacity(0.5f);
        }
        if (TwoSided) MakeTwoSided(*Mesh);
        if (!First) First = Mesh;
      }
      // Instances side by side, apart: no overlap whose order could matter.
      if (!ASeparate)
        for (int I = 1; I < Instances; ++I) AddInstanceAt(*First, {3.0f * static_cast<float>(I), 0, 0});
      for (int I = 0; I < 2; ++I) {
        try {
          S.Viewport()->Paint();
        } catch (const std::exception& E) {
          Fail(std::string("a scene of the relations does not draw: ") + E.what());
        }
      }
      return S.Pixels();
    };
    const auto Round = [&] {
      const std::vector<std::uint32_t> Own = Draw(false, false);
      const std::vector<std::uint32_t> Layered = Draw(true, false);
      const std::vector<std::uint32_t> Separate = Draw(false, true);
      std::size_t At = 0;
      const auto Pixels = [&](const std::vector<std::uint32_t>& AOther, const std::vector<std::uint32_t>& AOwn) {
        char Text[64];
        std::snprintf(Text, sizeof Text, " (%08X against %08X)", At < AOther.size() ? AOther[At] : 0u,
                      At < AOwn.size() ? AOwn[At] : 0u);
        return std::string(Text);
      };
      // The default material clamps its colour on the legacy renderer's opaque
      // picture, where the coats stack, and not in its glass: a colour brighter
      // than white differs there by design.
      const bool Bright = Renderer == TRendererType::LegacyRenderer && Made->Kind != TMaterialKind::Colour;
      // A layered mesh lays its coats on every surface it has at a pixel: drawn
      // with both faces, its inner faces' coats lie under the outer ones, where
      // the coat alone shows its nearest face. One-sided, the meshes have one
      // surface a pixel.
      if (!Bright && !TwoSided && !Near(Own, Layered, At))
        Fail("a layered material of one coat draws otherwise than the coat, at pixel " + std::to_string(At) +
             Pixels(Layered, Own));
      if (!Near(Own, Separate, At))
        Fail("a mesh with instances draws otherwise than as many meshes, at pixel " + std::to_string(At) +
             Pixels(Separate, Own));
    };
    Round();
    const TGLCounts First = TGLCounts::Now();
    Round();
    const TGLCounts Again = TGLCounts::Now();
    if (!Again.Within(First))
      Fail("the same scenes made, drawn and freed again leave more behind: " + Again.Describe() + " after " +
           First.Describe());
  }

  // ---- Coats that discard, pictures in their bitmap's block (op 22) ---------

  /// The block formats: float, half float, 16-bit, each four components.
  static constexpr TPixelFormatEx CBlockComponents[3] = {TPixelFormatEx::RGBA32F, TPixelFormatEx::RGBA16F,
                                                         TPixelFormatEx::RGBA16};
  static constexpr TVorlaneTextureDataType CBlockTypes[3] = {
      TVorlaneTextureDataType::dtFloat, TVorlaneTextureDataType::dtHalfFloat, TVorlaneTextureDataType::dtUnsignedShort};

  /// AColour's R, G, B, A in block format AFormat, repeated over ABytes.
  static std::vector<std::uint8_t> BlockOf(int AFormat, std::uint32_t AColour, std::size_t ABytes) {
    std::vector<std::uint8_t> Texel;
    for (const int Shift : {16, 8, 0, 24}) {
      const float V = static_cast<float>((AColour >> Shift) & 0xFF) / 255.0f;
      if (AFormat == 0) {
        const auto* P = reinterpret_cast<const std::uint8_t*>(&V);
        Texel.insert(Texel.end(), P, P + sizeof V);
        continue;
      }
      std::uint16_t U = 0;
      if (AFormat == 2) {
        U = static_cast<std::uint16_t>(V * 65535.0f + 0.5f);
      } else if (V > 0) {
        // A half float of a value in (0, 1]: the exponent rebiased, the mantissa cut.
        std::uint32_t Bits = 0;
        std::memcpy(&Bits, &V, sizeof Bits);
        const int Exponent = static_cast<int>((Bits >> 23) & 0xFF) - 127 + 15;
        if (Exponent > 0) U = static_cast<std::uint16_t>((Exponent << 10) | ((Bits >> 13) & 0x3FF));
      }
      const auto* P = reinterpret_cast<const std::uint8_t*>(&U);
      Texel.insert(Texel.end(), P, P + sizeof U);
    }
    std::vector<std::uint8_t> Result(ABytes);
    for (std::size_t I = 0; I + Texel.size() <= ABytes; I += Texel.size())
      std::copy(Texel.begin(), Texel.end(), Result.begin() + static_cast<std::ptrdiff_t>(I));
    return Result;
  }

  /// The material AMade describes, made anew in AOwner; a block picture holds AColour.
  static TMaterialSource* BuildCoatOrBlock(const TMade& AMade, TComponent* AOwner, std::uint32_t AColour) {
    auto* S = CreateOwned<TVorlaneDefaultMaterialSource>(AOwner);
    S->SetUseLighting(false);
    S->SetDiffuseF({1, 1, 1, 1});
    S->SetAmbientF({0, 0, 0, 1});
    S->SetSpecularF({0, 0, 0, 1});
    S->SetEmissiveF({0, 0, 0, 1});
    S->SetUseTexture0(true);
    if (AMade.Kind == TMaterialKind::Discarding) {
      // Columns A and B; cut off, B is transparent, clipped, A goes.
      auto Columns = std::make_unique<TBitmap>(2, 2);
      for (int Y = 0; Y < 2; ++Y) {
        Columns->SetPixel(0, Y, AMade.ColourA);
        Columns->SetPixel(1, Y, AMade.Variant == 0 ? AMade.ColourB & 0x00FFFFFF : AMade.ColourB);
      }
      S->SetTexture(Columns.get());
      if (AMade.Variant == 0) {
        S->SetUseAlphaCutoff(true);
        S->SetAlphaCutoff(0.5f);
      } else {
        TAlphaColorF Clip = TAlphaColorF::Create(AMade.ColourA);
        Clip.A = 0.2f;
        S->SetUseColorClipping(true);
        S->SetClippingColorF(Clip);
      }
      return S;
    }
    S->SetTexture(Picture(0xFF000000).get());
    TVorlaneBitmapPoolEntry* Entry = S->FindBitmapEntryByName("Texture0");
    if (!Entry) return S;
    const int Format = AMade.Variant;
    Entry->SetPixelFormat(TVorlaneTextureKind::Texture2D, CBlockComponents[Format], TPixelFormatEx::RGBA,
                          CBlockTypes[Format], false);
    TVorlaneTextureBitmap* Bitmap = Entry->Bitmap();
    if (std::uint8_t* Block = Bitmap->MutableBuffer()) {
      const std::vector<std::uint8_t> Bytes = BlockOf(Format, AColour, static_cast<std::size_t>(Bitmap->BufferSize()));
      std::copy(Bytes.begin(), Bytes.end(), Block);
    }
    return S;
  }

  /// A coat that discards or a picture kept in its block is made, a block is
  /// written (in place or on the GPU side alone), or the layered relations are
  /// checked.
  void CoatsAndPictures() {
    const int Kind = FIn.Below(4);
    if (Kind == 0 || Kind == 1) {
      TMade Made;
      Made.Kind = Kind == 0 ? TMaterialKind::Discarding : TMaterialKind::Block;
      Made.Variant = FIn.Below(Kind == 0 ? 2 : 3);
      Made.ColourA = ColourOf(FIn);
      Made.ColourB = ColourOf(FIn);
      Made.BlockColour = Made.ColourA;
      Made.Source = BuildCoatOrBlock(Made, FScene.Root(), Made.BlockColour);
      FMaterials.push_back(Made);
      Trace("  material %zu: %s %d, colours %08X %08X", FMaterials.size() - 1,
            Kind == 0 ? "coat that discards" : "block picture", Made.Variant, Made.ColourA, Made.ColourB);
      return;
    }
    if (Kind == 2) {
      WriteBlock();
      return;
    }
    CheckLayeredRelations();
  }

  /// A block picture written in place (drawn from the pool's next change on) or
  /// on its GPU side alone (drawn at once): whichever wrote last is drawn.
  void WriteBlock() {
    TMade* Made = nullptr;
    const int Index = FIn.Byte();
    for (std::size_t I = 0; I < FMaterials.size() && !Made; ++I) {
      TMade& M = FMaterials[(static_cast<std::size_t>(Index) + I) % FMaterials.size()];
      if (M.Source && M.Kind == TMaterialKind::Block) Made = &M;
    }
    const bool OnGPU = FIn.Below(2) == 0;
    const std::uint32_t Colour = ColourOf(FIn);
    if (!Made) return;
    auto* Source = static_cast<TVorlaneDefaultMaterialSource*>(Made->Source.Get());
    TVorlaneBitmapPoolEntry* Entry = Source->FindBitmapEntryByName("Texture0");
    TVorlaneTextureBitmap* Bitmap = Entry ? Entry->Bitmap() : nullptr;
    if (!Bitmap || Bitmap->Buffer() == nullptr) return;
    Trace("  block of %s %s: colour %08X", Name(Source).c_str(), OnGPU ? "on the GPU side" : "in place", Colour);
    const std::vector<std::uint8_t> Bytes =
        BlockOf(Made->Variant, Colour, static_cast<std::size_t>(Bitmap->BufferSize()));
    if (OnGPU) {
      Bitmap->UpdateBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
      Made->TextureReplaced = true;
      Made->ReplacedColour = Colour;
      return;
    }
    std::copy(Bytes.begin(), Bytes.end(), Bitmap->MutableBuffer());
    Made->BlockColour = Colour;
    Made->EditPending = true;
    Made->TextureReplaced = false;
  }

  /// A layered material of one or two coats (which may discard) on one mesh
  /// whose instances lie apart, two-sided or not, opaque or glass, under a clip
  /// plane or not, draws as on as many meshes at the instances' places.
  void CheckLayeredRelations() {
    std::vector<TMaterialSource*> Coats;
    const int Count = 1 + FIn.Below(2);
    for (int I = 0; I < Count; ++I) {
      TMaterialSource* Coat = Material(FIn.Byte());
      const TMade* Made = MadeOf(Coat);
      // The colour material places every instance at the mesh's own matrix; a
      // shadowed coat samples a pass of the sequence's own viewport.
      if (!Coat || !Made || Made->Kind == TMaterialKind::Layered || Made->Kind == TMaterialKind::Shadowed ||
          Made->Kind == TMaterialKind::Colour)
        continue;
      Coats.push_back(Coat);
    }
    const bool Cube = FIn.Below(2) == 0;
    const bool TwoSided = FIn.Below(2) == 0;
    const bool Glass = FIn.Below(2) == 0;
    const bool Clip = FIn.Below(2) == 0;
    const int Instances = 2 + FIn.Below(2);
    // Apart, also in the picture: where instances overlap, the coats of every
    // surface at a pixel lie on each other in one mesh, each mesh's own in many.
    const TPoint3D Offset{4.0f + 0.5f * static_cast<float>(FIn.Below(3) - 1),
                          0.5f * static_cast<float>(FIn.Below(3) - 1), 1.5f};
    if (Coats.empty()) return;
    const TRendererType Renderer = FScene.Viewport()->RendererType();
    Trace("  layered relations: %zu coat(s), cube %d, two-sided %d, glass %d, clip %d, %d instances", Coats.size(),
          Cube, TwoSided, Glass, Clip, Instances);
    const auto Draw = [&](bool ASeparate) {
      TScene S;
      S.Viewport()->SetRendererType(Renderer);
      auto* Layered = CreateOwned<TVorlaneLayeredMaterialSource>(S.Root());
      for (TMaterialSource* Coat : Coats) Layered->AddLayer("coat", Coat);
      TVorlaneMesh* First = nullptr;
      for (int I = 0; I < (ASeparate ? Instances : 1); ++I) {
        TVorlaneMesh* Mesh = nullptr;
        if (Cube) Mesh = CreateOwned<TVorlaneCube>(S.Root());
        else Mesh = CreateOwned<TVorlaneSphere>(S.Root());
        Mesh->SetMaterialSource(Layered);
        Mesh->SetParent(S.Viewport());
        const float At = static_cast<float>(I);
        Mesh->Position()->SetPoint({Offset.X * At, Offset.Y * At, Offset.Z * At});
        Mesh->Scale()->SetPoint({2, 2, 2});
        if (Glass) {
          Mesh->SetOpaque(false);
          Mesh->SetOpacity(0.5f);
        }
        if (TwoSided) MakeTwoSided(*Mesh);
        if (!First) First = Mesh;
      }
      if (!ASeparate)
        for (int I = 1; I < Instances; ++I) {
          const float At = static_cast<float>(I);
          AddInstanceAt(*First, {Offset.X * At, Offset.Y * At, Offset.Z * At});
        }
      for (int I = 0; I < 2; ++I) {
        // The plane is the context's: every coat of the frame is clipped by it.
        auto* Context = dynamic_cast<TVorlaneContext*>(S.Viewport()->MainContext());
        if (Clip && Context) Context->ActivateClipPlane(0, TPlaneF::Create(1, 0.25, 0, -0.2));
        try {
          S.Viewport()->Paint();
        } catch (const std::exception& E) {
          Fail(std::string("a scene of the layered relations does not draw: ") + E.what());
        }
        if (Context) Context->DeactivateClipPlane(0);
      }
      return S.Pixels();
    };
    const std::vector<std::uint32_t> One = Draw(false);
    const std::vector<std::uint32_t> Separate = Draw(true);
    std::size_t At = 0;
    if (!Near(One, Separate, At)) {
      if (Tracing()) {
        const int Width = static_cast<int>(FScene.Viewport()->Width());
        for (const auto* Picture : {&One, &Separate}) {
          Trace("  %s:", Picture == &One ? "one mesh" : "as many meshes");
          for (std::size_t Row = 0; Width > 0 && Row * static_cast<std::size_t>(Width) < Picture->size(); ++Row) {
            std::string Line;
            for (int X = 0; X < Width; ++X) {
              char Hex[8];
              std::snprintf(Hex, sizeof Hex, "%06X ", (*Picture)[Row * static_cast<std::size_t>(Width) + static_cast<std::size_t>(X)] & 0xFFFFFF);
              Line += Hex;
            }
            Trace("  %s", Line.c_str());
          }
        }
      }
      char Text[64];
      std::snprintf(Text, sizeof Text, " (%08X against %08X)", At < One.size() ? One[At] : 0u,
                    At < Separate.size() ? Separate[At] : 0u);
      Fail("a layered material on a mesh with instances draws otherwise than on as many meshes, at pixel " +
           std::to_string(At) + Text);
    }
  }

  /// Draws one frame, with its AFailAt-th step failing (0: none), and checks that
  /// the contexts are as before it.
  void Frame(int AFailAt) {
    const std::vector<TContextState> Before = FScene.States();
    Testing::TFaultRun Run;
    if (AFailAt > 0) {
      Run = Testing::RunWithFault(Testing::FrameFaultSteps, AFailAt, [&] { FScene.Viewport()->Paint(); });
    } else {
      try {
        FScene.Viewport()->Paint();
      } catch (const std::exception& E) {
        Run.Raised = true;
        Run.Message = E.what();
      }
    }
    const bool Handled = std::exchange(FHandlerRan, false);
    if (Run.Raised && !Run.Fired && !FErrorLeft && !Handled)
      Fail(std::string("a clean frame raised: ") + Run.Message);
    FErrorLeft = false;
    // A handler's calls may leave a GL error for the next frame to find; it is
    // not that frame's.
    if (Handled) FErrorLeft = glGetError() != GL_NO_ERROR;
    const std::vector<TContextState> After = FScene.States();
    // A handler may free or make passes during the frame: only the main context
    // keeps its place in the list.
    const std::size_t Compared = Handled ? std::min<std::size_t>(1, Before.size()) : Before.size();
    // A frame may add a pass's context (made on its first frame); the ones that
    // were there before it are as they were.
    for (std::size_t I = 0; I < Compared && I < After.size(); ++I)
      if (!(Before[I] == After[I]))
        Fail("context " + std::to_string(I) + " changed by a frame (" + Run.Describe() + "): " + Before[I].Describe() +
             " -> " + After[I].Describe());
  }

  /// A copy of the surviving scene, made by the plain calls on a fresh viewport.
  void Finish() {
    FFinishing = true;
    while (glGetError() != GL_NO_ERROR) {
    }
    FErrorLeft = false;
    for (const TMade& M : FMaterials)
      if (M.Source && M.TextureDropped) return; // what a dropped picture shows is the renderer's choice
    // The copy is made from the pictures as they are: an edit not yet drawn is
    // announced the way a caller does, by a change of the material's pool.
    for (TMade& M : FMaterials) {
      if (!M.Source || !M.EditPending) continue;
      M.EditPending = false;
      try {
        static_cast<TVorlaneDefaultMaterialSource*>(M.Source.Get())->DoBitmapsUpdate(M.Source.Get());
      } catch (const std::exception& E) {
        Fail(std::string("the pool's change after an edit failed: ") + E.what());
      }
    }
    Frame(0);
    Frame(0);
    const std::vector<std::uint32_t> Fuzzed = FScene.Pixels();

    TScene Copy;
    TVorlaneViewport* From = FScene.Viewport();
    TVorlaneViewport* To = Copy.Viewport();
    Copy.Host().Ratio = FScene.Host().Ratio;
    To->SetHighRes(From->HighRes());
    To->SetSize(From->Width(), From->Height());
    To->SetFXAA(From->FXAA());
    To->SetRendererType(From->RendererType());
    std::map<const TObject*, TVorlaneRenderPassController*> PassCopies;
    for (const auto& Pass : FScene.Passes) {
      if (!Pass) continue;
      TVorlaneRenderPassController* Made = nullptr;
      if (auto* Shadow = dynamic_cast<TVorlaneRenderPassSMStoreDepth*>(Pass.Get())) {
        auto* S = CreateOwned<TVorlaneRenderPassSMStoreDepth>(To, Shadow->Id());
        S->SetLight(Copy.Light());
        S->SetMapSize(Shadow->MapSize());
        Made = S;
      } else if (auto* Mirror = dynamic_cast<TVorlaneRenderPassReflection*>(Pass.Get())) {
        auto* M = CreateOwned<TVorlaneRenderPassReflection>(To, Mirror->Id());
        M->SetMirrorNormal(Mirror->MirrorNormal()->Point());
        M->SetViewportSize(Mirror->ViewportSize());
        Made = M;
      } else if (auto* Around = dynamic_cast<TVorlaneRenderPassEnvironment*>(Pass.Get())) {
        auto* A = CreateOwned<TVorlaneRenderPassEnvironment>(To, Around->Id());
        A->SetViewportSize(Around->ViewportSize());
        Made = A;
      }
      if (!Made) continue;
      Made->SetViewport(To);
      Copy.Passes.push_back(Made);
      PassCopies[Pass.Get()] = Made;
    }
    std::map<const TObject*, TMaterialSource*> MaterialCopies;
    for (TMade& M : FMaterials) {
      if (!M.Source) continue;
      MaterialCopies[M.Source.Get()] = CopyMaterial(M, Copy.Root(), MaterialCopies, PassCopies);
    }
    std::map<const TObject*, TControl3D*> ObjectCopies;
    CopyChildren(From, To, Copy.Root(), MaterialCopies, ObjectCopies);
    // An object taken out of the scene still draws where a proxy in it shows it
    // (and so may a proxy in that object): it survived too.
    for (bool More = true; More;) {
      More = false;
      for (const auto& Proxy : FProxies) {
        if (!Proxy || !ObjectCopies.contains(Proxy.Get())) continue;
        TControl3D* Source = Proxy->ShownObject();
        if (!Source || ObjectCopies.contains(Source)) continue;
        CopyObject(Source, nullptr, Copy.Root(), MaterialCopies, ObjectCopies);
        More = true;
      }
    }
    // Proxies name their sources once every object has its copy. A proxy of a
    // proxy draws as the object at the end of its chain, so the copy shows that
    // object at once; a proxy whose chain loops shows nothing, as one without a
    // source does.
    for (const auto& Proxy : FProxies) {
      if (!Proxy) continue;
      auto At = ObjectCopies.find(Proxy.Get());
      if (At == ObjectCopies.end()) continue;
      auto Source = ObjectCopies.find(Proxy->ShownObject());
      static_cast<TProxyObject*>(At->second)
          ->SetSourceObject(Source == ObjectCopies.end() ? nullptr : Source->second);
    }
    for (int I = 0; I < 2; ++I) {
      try {
        To->Paint();
      } catch (const std::exception& E) {
        Fail(std::string("the scene built directly does not draw: ") + E.what());
      }
    }
    const std::vector<std::uint32_t> Direct = Copy.Pixels();
    if (Direct.size() != Fuzzed.size()) Fail("the pictures differ in size");
    for (std::size_t I = 0; I < Direct.size(); ++I) {
      if (Direct[I] != Fuzzed[I]) {
        char Text[160];
        std::snprintf(Text, sizeof Text, "pixel %zu of %gx%g: %08X after the sequence, %08X built directly", I,
                      static_cast<double>(From->Width()), static_cast<double>(From->Height()), Fuzzed[I], Direct[I]);
        Fail(Text);
      }
    }
  }

  TMaterialSource* CopyMaterial(const TMade& AMade, TComponent* AOwner,
                                std::map<const TObject*, TMaterialSource*>& ACopies,
                                const std::map<const TObject*, TVorlaneRenderPassController*>& APasses) {
    TMaterialSource* From = AMade.Source.Get();
    if (AMade.Kind == TMaterialKind::Discarding || AMade.Kind == TMaterialKind::Block)
      return BuildCoatOrBlock(AMade, AOwner, AMade.TextureReplaced ? AMade.ReplacedColour : AMade.BlockColour);
    if (auto* Colour = dynamic_cast<TColorMaterialSource*>(From)) {
      auto* S = CreateOwned<TColorMaterialSource>(AOwner);
      S->SetColor(Colour->Color());
      return S;
    }
    if (auto* Layered = dynamic_cast<TVorlaneLayeredMaterialSource*>(From)) {
      auto* S = CreateOwned<TVorlaneLayeredMaterialSource>(AOwner);
      for (int I = 0; I < Layered->Materials().Count(); ++I) {
        TMaterialSource* Coat = Layered->Materials().Items(I)->Material.Get();
        auto At = ACopies.find(Coat);
        S->AddLayer(Layered->Materials().Items(I)->Name, At == ACopies.end() ? nullptr : At->second);
      }
      return S;
    }
    auto* Default = dynamic_cast<TVorlaneDefaultMaterialSource*>(From);
    if (!Default) return nullptr;
    TVorlaneDefaultMaterialSource* S = nullptr;
    if (dynamic_cast<TVorlanePBRMaterialSource*>(From)) S = CreateOwned<TVorlanePBRMaterialSource>(AOwner);
    else S = CreateOwned<TVorlaneDefaultMaterialSource>(AOwner);
    S->SetUseLighting(Default->UseLighting());
    S->SetDiffuseF(Default->DiffuseF());
    S->SetUseTexture0(Default->UseTexture0());
    if (TBitmap* Texture = TextureOf(Default)) {
      if (AMade.TextureReplaced) S->SetTexture(Picture(AMade.ReplacedColour).get());
      else S->SetTexture(Texture);
    }
    S->SetShadows(Default->Shadows());
    if (TVorlaneRenderPassController* Shadow = Default->MainShadowMapPass()) {
      auto At = APasses.find(Shadow);
      if (At != APasses.end()) S->SetMainShadowMapPass(At->second);
    }
    return S;
  }

  void CopyChildren(TFmxObject* AFrom, TFmxObject* ATo, TComponent* AOwner,
                    const std::map<const TObject*, TMaterialSource*>& AMaterials,
                    std::map<const TObject*, TControl3D*>& AObjects) {
    for (int I = 0; I < AFrom->ChildrenCount(); ++I)
      if (auto* Child = dynamic_cast<TControl3D*>(AFrom->Children(I)))
        CopyObject(Child, ATo, AOwner, AMaterials, AObjects);
  }

  /// A copy of AFrom and what lies in it, put into AParent (none: outside any tree).
  void CopyObject(TControl3D* AFrom, TFmxObject* AParent, TComponent* AOwner,
                  const std::map<const TObject*, TMaterialSource*>& AMaterials,
                  std::map<const TObject*, TControl3D*>& AObjects) {
    if (dynamic_cast<TCamera*>(AFrom) || dynamic_cast<TLight*>(AFrom)) return;
    TControl3D* Made = nullptr;
    if (auto* Mesh = dynamic_cast<TVorlaneMesh*>(AFrom)) {
      TVorlaneMesh* M = nullptr;
      if (dynamic_cast<TVorlaneCube*>(Mesh)) M = CreateOwned<TVorlaneCube>(AOwner);
      else M = CreateOwned<TVorlaneSphere>(AOwner);
      auto At = AMaterials.find(Mesh->MaterialSource());
      M->SetMaterialSource(At == AMaterials.end() ? nullptr : At->second);
      M->SetHitTest(true);
      CopyShape(*Mesh, *M);
      Made = M;
    } else if (dynamic_cast<TProxyObject*>(AFrom)) {
      Made = CreateOwned<TProxyObject>(AOwner);
    } else if (dynamic_cast<TDummy*>(AFrom)) {
      Made = CreateOwned<TDummy>(AOwner);
    } else {
      return;
    }
    Made->SetOpaque(AFrom->Opaque());
    Made->SetOpacity(AFrom->Opacity());
    if (AParent) Made->SetParent(AParent);
    Made->Position()->SetPoint(AFrom->Position()->Point());
    AObjects[AFrom] = Made;
    CopyChildren(AFrom, Made, AOwner, AMaterials, AObjects);
  }

  TReader& FIn;
  TScene FScene;
  std::vector<TMade> FMaterials;
  std::vector<TGuardedPtr<TControl3D>> FObjects;
  std::vector<TGuardedPtr<TDummy>> FGroups;
  std::vector<TGuardedPtr<TProxyObject>> FProxies;
  int FSerial = 0;
  bool FErrorLeft = false;
  // A frame handler ran during the current frame, and how deep handlers nest.
  bool FHandlerRan = false;
  bool FFinishing = false;
};

} // namespace

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libEGL_mesa.so\n"
         "leak:libglapi.so\n"
         "leak:libgallium\n"
         "leak:swrast_dri.so\n"
         "leak:libLLVM\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  CreateSharedContextOnce();
  TReader In(AData, ASize);
  {
    TSequence Sequence(In);
    Sequence.Run();
  }
  while (glGetError() != GL_NO_ERROR) {
  }
  TGLState::Invalidate();
  return 0;
}
