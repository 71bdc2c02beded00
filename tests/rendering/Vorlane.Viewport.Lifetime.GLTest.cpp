// Every object of a viewport scene is taken away in turn, by each public route
// there is for it, and what is left is then used: a frame is drawn, a surviving
// object shows its colour and is picked where it is drawn. The objects are found
// by walking the scene's own structure (the owner lists, the children, every
// published reference, the pools of the materials and the layers of layered
// ones), so that a class added later is covered without a word here. Each
// route runs on a fresh copy of the scene. VORLANE_LIFETIME_FULL=1 selects a
// larger scene.

#include "Vorlane.Context.Texturing.h"
#include "Vorlane.Controller.Passes.CustomDepth.h"
#include "Vorlane.Controller.Passes.Environment.h"
#include "Vorlane.Controller.Passes.Reflection.h"
#include "Vorlane.Controller.Passes.Refraction.h"
#include "Vorlane.Controller.Passes.SMStoreDepth.h"
#include "Vorlane.Controller.Passes.VSMBlur.h"
#include "Vorlane.Controller.Passes.VSMStoreDepth.h"
#include "Vorlane.Cube.h"
#include "Vorlane.Cylinder.h"
#include "Vorlane.Light.h"
#include "Vorlane.Material.Default.Source.h"
#include "Vorlane.Material.Default.h"
#include "Vorlane.Material.Layered.h"
#include "Vorlane.Material.Types.Pools.h"
#include "Vorlane.Material.Variants.h"
#include "Vorlane.Platform.ColorMaterial.h"
#include "Vorlane.Platform.Objects3D.h"
#include "Vorlane.Platform.Rtti.h"
#include "Vorlane.Renderer.h"
#include "Vorlane.Rendering.GLTestFixture.h"
#include "Vorlane.SkyBox.h"
#include "Vorlane.SkyBox.Material.h"
#include "Vorlane.Sphere.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Vorlane::Testing {
namespace {

bool FullScene() {
  const char* Value = std::getenv("VORLANE_LIFETIME_FULL");
  return Value != nullptr && std::string(Value) == "1";
}

std::unique_ptr<TBitmap> Picture(std::uint32_t AColor) {
  auto Bitmap = std::make_unique<TBitmap>(2, 2);
  for (int Y = 0; Y < 2; ++Y)
    for (int X = 0; X < 2; ++X) Bitmap->SetPixel(X, Y, AColor);
  return Bitmap;
}

// An object of the scene and how it was reached.
struct TFound {
  TObject* Object = nullptr;
  std::string Path;
  // The published references that hold it: (holder, property).
  std::vector<std::pair<TObject*, const TPropertyInfo*>> Holders;
};

// Walks everything reachable from ARoot, depth first, in a fixed order.
class TSceneWalk {
public:
  explicit TSceneWalk(TComponent* ARoot) { Visit(ARoot, ARoot->ClassName()); }
  std::vector<TFound> Found;

private:
  void Visit(TObject* AObject, const std::string& APath) {
    if (AObject == nullptr) return;
    if (const auto At = FIndex.find(AObject); At != FIndex.end()) return;
    FIndex[AObject] = Found.size();
    Found.push_back({AObject, APath, {}});
    const auto Step = [&](TObject* AChild, const std::string& AName) {
      if (AChild != nullptr) Visit(AChild, APath + "/" + AName);
    };
    if (auto* Component = dynamic_cast<TComponent*>(AObject)) {
      for (int I = 0; I < Component->ComponentCount(); ++I) {
        TComponent* Member = Component->Components(I);
        // Names of sub-passes carry serial numbers; the place in the list does not.
        Step(Member, fmt::format("{}#{}", Member->ClassName(), I));
      }
    }
    if (auto* Fmx = dynamic_cast<TFmxObject*>(AObject)) {
      for (int I = 0; I < Fmx->ChildrenCount(); ++I) Step(Fmx->Children(I), Fmx->Children(I)->ClassName());
    }
    for (const TPropertyInfo* Property : AObject->ClassType()->GetProperties()) {
      if (Property->Kind() != TTypeKind::tkClass) continue;
      TObject* Value = nullptr;
      try {
        Value = Property->GetValue(AObject).AsObject();
      } catch (const std::exception&) {
        continue; // a property that cannot be read here holds nothing to walk
      }
      if (Value == nullptr) continue;
      Step(Value, Property->Name());
      if (Property->Writable()) Found[FIndex.at(Value)].Holders.emplace_back(AObject, Property);
    }
    // The pictures of the viewport's and the passes' renderers (each renderer's
    // own bitmap, reached through its owner).
    if (auto* Pass = dynamic_cast<TVorlaneRenderPassController*>(AObject); Pass && Pass->Renderer()) {
      Step(Pass->Renderer()->CompositeTexture(), "Renderer/Picture");
    }
    if (auto* Viewport = dynamic_cast<TVorlaneViewport*>(AObject); Viewport && Viewport->MainPassRenderer()) {
      Step(Viewport->MainPassRenderer()->CompositeTexture(), "Renderer/Picture");
    }
    // Collections keep their items apart from the published properties.
    if (auto* Pool = dynamic_cast<TVorlaneBitmapPool*>(AObject)) {
      for (const auto& Entry : *Pool) Step(Entry.get(), Entry->Name());
    }
    if (auto* Layers = dynamic_cast<TVorlaneLayeredMaterialCollection*>(AObject)) {
      for (int I = 0; I < Layers->Count(); ++I) Step(Layers->Items(I), fmt::format("Layer{}", I));
    }
    if (auto* Source = dynamic_cast<TVorlaneDefaultMaterialSource*>(AObject)) {
      for (const auto& [Key, Pass] : Source->Inputs()) Step(Pass, Key);
      if (TVorlaneDefaultMaterial* Material = Source->DefaultMaterial(); Material && Material->Textures()) {
        for (const auto& Entry : *Material->Textures()) Step(Entry.get(), "Textures/" + Entry->Name());
      }
    }
  }

  std::map<TObject*, std::size_t> FIndex;
};

enum class TRoute {
  Free,
  RemoveFromParent,
  Writer,
  DeleteEntry,
  UnsetTexture,
  ReplaceTexture,
  // What makes a renderer (the viewport's or a pass's) anew while everything
  // that drew with it stays.
  RendererRebuild,
  RendererResize,
  RendererSetSize,
  RendererSetScale,
  PassViewportSize,
  PassMapSize,
};

const char* RouteName(TRoute ARoute) {
  switch (ARoute) {
  case TRoute::Free: return "free";
  case TRoute::RemoveFromParent: return "remove from parent";
  case TRoute::Writer: return "replace through writer";
  case TRoute::DeleteEntry: return "delete pool entry";
  case TRoute::UnsetTexture: return "unset texture reference";
  case TRoute::ReplaceTexture: return "write texture reference";
  case TRoute::RendererRebuild: return "rebuild its renderer";
  case TRoute::RendererResize: return "resize its renderer";
  case TRoute::RendererSetSize: return "set its renderer's size";
  case TRoute::RendererSetScale: return "set its renderer's scale";
  case TRoute::PassViewportSize: return "set the pass's viewport size";
  case TRoute::PassMapSize: return "set the pass's map size";
  }
  return "?";
}

struct TTarget {
  std::size_t Index;
  TRoute Route;
  std::size_t Holder = 0; // which of the object's holders, for the writer route
  std::string Label;
  std::string Path;
  std::string Kind; // the object's class and the route, without the object's place
};

// Two unlit objects that nothing else in the scene depends on: whatever is
// taken away, at least one of them is left to be seen and picked.
struct TSentinel {
  TControl3D* Object;
  TPoint3D Centre;
  std::uint32_t Colour;
};

// The renderer the object draws with: the viewport's own or a pass's.
TRenderer* RendererOf(TObject* AObject) {
  if (auto* Viewport = dynamic_cast<TVorlaneViewport*>(AObject)) return Viewport->MainPassRenderer();
  // A pass's own renderer: the composite pass draws with the viewport's.
  if (auto* Pass = dynamic_cast<TVorlaneRenderPassController*>(AObject)) return Pass->OwnsRenderer() ? Pass->Renderer() : nullptr;
  return nullptr;
}

bool HasMapSize(TObject* AObject) {
  return dynamic_cast<TVorlaneRenderPassCustomDepth*>(AObject) != nullptr ||
         dynamic_cast<TVorlaneRenderPassEnvironment*>(AObject) != nullptr;
}

class TViewportLifetimeGLTest : public TViewportGLTest {
protected:
  // A fresh scene under FRoot (the viewport made anew as well).
  void BuildScene(bool AFull) {
    FRoot = Create<TFmxObject>(nullptr);
    FViewport = CreateOwned<TVorlaneViewport>(FRoot.get());
    FViewport->SetUseFixedFrameRate(false);
    FViewport->SetHost(&FHost);
    FViewport->SetSize(48, 32);
    FSentinels.clear();
    TComponent* Root = FRoot.get();
    UseOwnCamera({0, 0, -10});

    auto* Light = CreateOwned<TVorlaneLight>(Root);
    Light->SetLightType(TLightType::Directional);
    Light->Position()->SetPoint({-4, -6, -6});
    Light->RotationAngle()->SetX(-45);
    Light->SetParent(FViewport);

    auto* Shadow = CreateOwned<TVorlaneRenderPassSMStoreDepth>(FViewport, "shadow");
    Shadow->SetLight(Light);
    Shadow->SetMapSize({64, 64});
    Shadow->SetViewport(FViewport);
    auto* Mirror = CreateOwned<TVorlaneRenderPassReflection>(FViewport, "mirror");
    Mirror->SetMirrorNormal({0, -1, 0});
    Mirror->SetViewport(FViewport);
    auto* Surroundings = CreateOwned<TVorlaneRenderPassEnvironment>(FViewport, "surroundings");
    Surroundings->SetMapSize(8);
    Surroundings->SetViewport(FViewport);

    // The sentinels wear the plain colour material: drawn as their colour alone.
    const auto Plain = [&](TAlphaColor AColour) {
      auto* Source = CreateOwned<TColorMaterialSource>(Root);
      Source->SetColor(AColour);
      return Source;
    };
    auto* Red = Plain(0xFFFF0000);
    auto* Green = Plain(0xFF00FF00);

    auto* Metal = CreateOwned<TVorlanePBRMaterialSource>(Root);
    Metal->SetUseLighting(true);
    Metal->SetTexture(Picture(0xFFC08040).get());
    Metal->SetShadows(true);
    Metal->SetMainShadowMapPass(Shadow);
    Metal->SetEnvironment(true);
    Metal->SetEnvironmentPass(Surroundings);
    Metal->SetReflectionPower(0.3f);

    auto* Shiny = CreateOwned<TVorlaneDefaultMaterialSource>(Root);
    Shiny->SetUseLighting(true);
    Shiny->SetDiffuseF({0.6f, 0.6f, 0.7f, 1});
    Shiny->SetUseTexture0(true);
    Shiny->SetTexture(Picture(0xFFE0E0FF).get());
    Shiny->SetReflections(true);
    Shiny->SetReflectionPass(Mirror);
    Shiny->SetReflectionPower(0.4f);
    Shiny->SetShadows(true);
    Shiny->SetMainShadowMapPass(Shadow);
    auto* Layered = CreateOwned<TVorlaneLayeredMaterialSource>(Root);
    Layered->AddLayer("base", Shiny);

    const auto Place = [&](TControl3D* AObject, TPoint3D APosition) {
      AObject->SetParent(FViewport);
      AObject->Position()->SetPoint(APosition);
      return AObject;
    };
    auto* Left = CreateOwned<TVorlaneCube>(Root);
    Left->SetWidth(1.6f);
    Left->SetHeight(1.6f);
    Left->SetDepth(1.6f);
    Left->SetMaterialSource(Red);
    Left->SetHitTest(true);
    Place(Left, {-4, -2, 0});
    auto* Right = CreateOwned<TVorlaneSphere>(Root);
    Right->SetWidth(1.8f);
    Right->SetHeight(1.8f);
    Right->SetDepth(1.8f);
    Right->SetMaterialSource(Green);
    Right->SetHitTest(true);
    Place(Right, {4, -2, 0});
    FSentinels = {{Left, {-4, -2, 0}, 0xFFFF0000}, {Right, {4, -2, 0}, 0xFF00FF00}};

    auto* Ball = CreateOwned<TVorlaneSphere>(Root);
    Ball->SetWidth(1.5f);
    Ball->SetHeight(1.5f);
    Ball->SetDepth(1.5f);
    Ball->SetMaterialSource(Metal);
    Place(Ball, {0, -1.5f, 1});
    auto* Floor = CreateOwned<TVorlaneCube>(Root);
    Floor->SetWidth(7);
    Floor->SetHeight(0.2f);
    Floor->SetDepth(5);
    Floor->SetMaterialSource(Layered);
    Place(Floor, {0, 2.5f, 2});
    auto* Echo = CreateOwned<TProxyObject>(Root);
    Echo->SetSourceObject(Ball);
    Place(Echo, {0, 0.8f, 0});

    if (!AFull) return;
    // The larger scene: variance shadows, refraction, a group with a child, a
    // second proxy and the variants that sample further maps.
    auto* Variance = CreateOwned<TVorlaneRenderPassVSMStoreDepth>(FViewport, "variance");
    Variance->SetLight(Light);
    Variance->SetViewport(FViewport);
    auto* Blur = CreateOwned<TVorlaneRenderPassVSMBlur>(FViewport, "varianceblur");
    Blur->SetVSMStoreDepth(Variance);
    Blur->SetViewport(FViewport);
    auto* Glass = CreateOwned<TVorlaneRenderPassRefraction>(FViewport, "glass");
    Glass->SetViewport(FViewport);
    auto* Bumpy = CreateOwned<TVorlaneNormalMapMaterialSource>(Root);
    Bumpy->SetUseLighting(true);
    Bumpy->SetTexture(Picture(0xFF8080FF).get());
    Bumpy->SetNormalMap(Picture(0xFF8080FF).get());
    Bumpy->SetShadows(true);
    Bumpy->SetShadowMethod(TVorlaneShadowMethod::VarianceShadowMapping);
    Bumpy->SetMainShadowMapPass(Blur);
    Bumpy->SetRefractions(true);
    Bumpy->SetRefractionPass(Glass);
    Bumpy->SetRefractionPower(0.3f);
    Layered->AddLayer("bumps", Bumpy);
    auto* Group = CreateOwned<TDummy>(Root);
    Place(Group, {0, 0, 3});
    auto* Column = CreateOwned<TVorlaneCylinder>(Root);
    Column->SetMaterialSource(Bumpy);
    Column->SetParent(Group);
    Column->Position()->SetPoint({-2, 0, 0});
    auto* Pillar = CreateOwned<TVorlaneCube>(Root);
    Pillar->SetMaterialSource(Metal);
    Pillar->SetParent(Group);
    Pillar->Position()->SetPoint({2, 0, 0});
    auto* Twin = CreateOwned<TProxyObject>(Root);
    Twin->SetSourceObject(Group);
    Place(Twin, {0, 3, 4});
  }

  // Whether ACandidate is AObject or one of its parents or owners.
  static bool Encloses(const TObject* ACandidate, TObject* AObject) {
    for (auto* F = dynamic_cast<TFmxObject*>(AObject); F != nullptr; F = F->Parent())
      if (F == ACandidate) return true;
    for (auto* C = dynamic_cast<TComponent*>(AObject); C != nullptr; C = C->Owner())
      if (C == ACandidate) return true;
    return false;
  }

  // Draws a frame and looks at what is left: at least one sentinel shows its
  // colour where it stands and is picked there (unless the eye itself was
  // taken away, which changes every view).
  void UseWhatIsLeft(const std::string& AWhat, bool AEyeTaken) {
    SCOPED_TRACE(AWhat);
    try {
      RenderFrame();
    } catch (const std::exception& E) {
      ADD_FAILURE() << "the frame failed: " << E.what();
      return;
    }
    if (AEyeTaken) {
      (void)FViewport->ObjectAtPoint({FViewport->Width() / 2, FViewport->Height() / 2});
      return;
    }
    int Shown = 0;
    std::string Seen;
    for (const TSentinel& S : FSentinels) {
      if (!FAlive.contains(S.Object)) continue;
      const TPointF P = FViewport->WorldToScreen(S.Centre);
      const std::uint32_t Pixel = PixelAt(static_cast<int>(P.X), static_cast<int>(P.Y));
      Seen += fmt::format(" {:08X}", Pixel);
      if (!SameColor(Pixel, S.Colour, 6)) continue;
      ++Shown;
      EXPECT_EQ(FViewport->ObjectAtPoint(P), S.Object) << "the sentinel drawn at " << P.X << ", " << P.Y;
    }
    EXPECT_GE(Shown, 1) << "no sentinel shows its colour:" << Seen;
  }

  // Routes that exist for each object of a fresh scene.
  std::vector<TTarget> Targets(bool AFull) {
    BuildScene(AFull);
    // The first frame makes the passes' renderers and their sub-passes.
    RenderFrame();
    TSceneWalk Walk(FRoot.get());
    std::vector<TTarget> Result;
    for (std::size_t I = 0; I < Walk.Found.size(); ++I) {
      const TFound& F = Walk.Found[I];
      const std::string Name = F.Path + " (" + F.Object->ClassName() + ")";
      if (F.Object == FRoot.get()) continue;
      // A renderer's picture is a bitmap apart from the materials' pictures.
      const std::string Class =
          F.Object->ClassName() + (F.Path.ends_with("Renderer/Picture") ? " (a renderer's picture)" : "");
      const auto Add = [&](TRoute ARoute, std::size_t AHolder = 0, const std::string& AMore = {}) {
        Result.push_back({I, ARoute, AHolder, Name + ": " + RouteName(ARoute) + AMore, F.Path,
                          Class + ": " + RouteName(ARoute) + AMore});
      };
      // Renderers made anew by their own calls; the routes take the same path
      // whichever pass's renderer it is, so the normal run takes each once for
      // the viewport's renderer and once for a pass's.
      const auto AddRendererRoute = [&](TRoute ARoute) {
        const std::string Owner = F.Object == FViewport ? "the viewport" : "a pass";
        // A new size goes the same way whichever call gives it.
        const TRoute Path = ARoute == TRoute::RendererSetSize ? TRoute::RendererResize : ARoute;
        Result.push_back({I, ARoute, 0, Name + ": " + RouteName(ARoute), F.Path, Owner + ": " + RouteName(Path)});
      };
      if (RendererOf(F.Object) != nullptr) {
        for (TRoute R : {TRoute::RendererRebuild, TRoute::RendererResize, TRoute::RendererSetSize,
                         TRoute::RendererSetScale})
          AddRendererRoute(R);
      }
      if (auto* Pass = dynamic_cast<TVorlaneRenderPassController*>(F.Object)) {
        AddRendererRoute(TRoute::PassViewportSize);
        if (HasMapSize(Pass)) AddRendererRoute(TRoute::PassMapSize);
      }
      if (F.Object == FViewport) {
        // What refers to the viewport may let go of it, and the viewport may go.
        for (std::size_t H = 0; H < F.Holders.size(); ++H)
          Add(TRoute::Writer, H, " " + F.Holders[H].second->Name() + " of " + F.Holders[H].first->ClassName());
        Add(TRoute::Free);
        continue;
      }
      if (auto* C = dynamic_cast<TComponent*>(F.Object); C && C->Owner() && Freeable(C)) Add(TRoute::Free);
      if (auto* Fmx = dynamic_cast<TFmxObject*>(F.Object); Fmx && Fmx->Parent()) Add(TRoute::RemoveFromParent);
      if (dynamic_cast<TComponent*>(F.Object)) {
        for (std::size_t H = 0; H < F.Holders.size(); ++H)
          Add(TRoute::Writer, H, " " + F.Holders[H].second->Name() + " of " + F.Holders[H].first->ClassName());
      }
      if (auto* Entry = dynamic_cast<TVorlaneBitmapPoolEntry*>(F.Object); Entry && Entry->Collection()) {
        Add(TRoute::DeleteEntry);
      }
      // Every picture, a renderer's included: the context made on it reads its
      // texture at use.
      if (dynamic_cast<TVorlaneTextureBitmap*>(F.Object)) {
        Add(TRoute::UnsetTexture);
        Add(TRoute::ReplaceTexture);
      }
    }
    FRoot.reset();
    FViewport = nullptr;
    return Result;
  }

  // Whether the component's owner frees it, so that a caller may free it too:
  // asked by taking it out of the owner's list and putting it back.
  static bool Freeable(TComponent* AComponent) {
    TComponent* Owner = AComponent->Owner();
    std::unique_ptr<TComponent> Owned = Owner->RemoveComponent(AComponent);
    const bool Result = Owned != nullptr;
    if (Owned) Owner->Adopt(std::move(Owned));
    else Owner->InsertComponent(AComponent);
    return Result;
  }

  // Runs ATarget on a fresh scene.
  void Run(const TTarget& ATarget, bool AFull) {
    BuildScene(AFull);
    RenderFrame();
    TSceneWalk Walk(FRoot.get());
    ASSERT_LT(ATarget.Index, Walk.Found.size());
    const TFound& F = Walk.Found[ATarget.Index];
    // Every copy of the scene has the same structure, so the walk finds the same
    // object at the same place.
    ASSERT_EQ(F.Path, ATarget.Path) << ATarget.Label;
    TObject* X = F.Object;
    FAlive.clear();
    for (const TSentinel& S : FSentinels) FAlive.insert(S.Object);
    // Routes that make a renderer anew take nothing of the scene away.
    const bool EyeTaken = ATarget.Route < TRoute::RendererRebuild && Encloses(X, FViewport->CurrentCamera());
    const auto Gone = [&](TObject* AObject) {
      for (const TSentinel& S : FSentinels)
        if (Encloses(AObject, S.Object)) FAlive.erase(S.Object);
    };
    switch (ATarget.Route) {
    case TRoute::Free: {
      auto* C = static_cast<TComponent*>(X);
      if (X == FViewport) {
        // Nothing is left to draw: what outlives the viewport is used, then freed.
        C->Owner()->RemoveComponent(C).reset();
        FViewport = nullptr;
        UseWhatOutlivesTheViewport();
        return;
      }
      Gone(X);
      C->Owner()->RemoveComponent(C).reset();
      break;
    }
    case TRoute::RendererRebuild: {
      TRenderer* R = RendererOf(X);
      ASSERT_NE(R, nullptr);
      R->Rebuild(R->Size(), R->Scale());
      break;
    }
    case TRoute::RendererResize:
      RendererOf(X)->Resize({20, 12}, 1);
      break;
    case TRoute::RendererSetSize: RendererOf(X)->SetSize({40, 24}); break;
    case TRoute::RendererSetScale: RendererOf(X)->SetScale(2); break;
    case TRoute::PassViewportSize: static_cast<TVorlaneRenderPassController*>(X)->SetViewportSize({24, 20}); break;
    case TRoute::PassMapSize:
      if (auto* Depth = dynamic_cast<TVorlaneRenderPassCustomDepth*>(X)) Depth->SetMapSize({32, 32});
      if (auto* Environment = dynamic_cast<TVorlaneRenderPassEnvironment*>(X)) Environment->SetMapSize(16);
      break;
    case TRoute::RemoveFromParent:
      Gone(X);
      static_cast<TFmxObject*>(X)->SetParent(nullptr);
      break;
    case TRoute::Writer: {
      const auto [Holder, Property] = F.Holders[ATarget.Holder];
      // Another of the same class where the class can be made by name.
      TObject* Replacement = nullptr;
      try {
        if (X == FViewport) {
        } else if (std::unique_ptr<TObject> Made = X->ClassType()->CreateInstance(FRoot.get())) {
          if (auto* Component = dynamic_cast<TComponent*>(Made.get())) {
            Made.release();
            Replacement = FRoot->Adopt(std::unique_ptr<TComponent>(Component));
          }
        }
      } catch (const std::exception&) {
        Replacement = nullptr;
      }
      for (const TSentinel& S : FSentinels)
        if (Encloses(Holder, S.Object)) FAlive.erase(S.Object);
      Property->SetValue(Holder, TValue::FromObject(Property->TypeInfo(), Replacement));
      UseWhatIsLeft(ATarget.Label + ", replaced", EyeTaken);
      // The replaced object then goes.
      if (auto* C = dynamic_cast<TComponent*>(X); X != FViewport && C && C->Owner() && Freeable(C)) {
        Gone(X);
        C->Owner()->RemoveComponent(C).reset();
      } else {
        return;
      }
      break;
    }
    case TRoute::DeleteEntry: {
      auto* Entry = static_cast<TVorlaneBitmapPoolEntry*>(X);
      Entry->Collection()->Delete(Entry->Collection()->IndexOf(Entry));
      break;
    }
    case TRoute::UnsetTexture: static_cast<TVorlaneTextureBitmap*>(X)->UnsetTextureReference(); break;
    case TRoute::ReplaceTexture: {
      auto Texture = TVorlaneTexture::Create();
      Texture->Assign(Picture(0xFF808080).get());
      static_cast<TVorlaneTextureBitmap*>(X)->SetTextureReference(std::move(Texture));
      break;
    }
    }
    UseWhatIsLeft(ATarget.Label, EyeTaken);
    // And once more: a second frame uses whatever the first one left behind.
    UseWhatIsLeft(ATarget.Label + ", next frame", EyeTaken);
  }

  // Every pass left after its viewport went is asked what a caller may ask of it.
  void UseWhatOutlivesTheViewport() {
    TSceneWalk Walk(FRoot.get());
    for (const TFound& F : Walk.Found) {
      auto* Pass = dynamic_cast<TVorlaneRenderPassController*>(F.Object);
      if (Pass == nullptr) continue;
      SCOPED_TRACE(F.Path);
      EXPECT_EQ(Pass->Viewport(), nullptr);
      EXPECT_EQ(Pass->GetOutputTexture(), nullptr);
      Pass->UpdateOnResize();
      Pass->UpdateRenderPass();
      (void)Pass->GetViewMatrix();
      (void)Pass->GetProjectionMatrix();
    }
  }

  std::vector<TSentinel> FSentinels;
  std::set<TObject*> FAlive;
};

// The routes run in slices, so that the test programs' shards share them out.
constexpr int CLifetimeSlices = 8;

class TViewportLifetimeSliceGLTest : public TViewportLifetimeGLTest, public ::testing::WithParamInterface<int> {};

TEST_P(TViewportLifetimeSliceGLTest, EveryObjectTakenAwayByEveryRouteLeavesAWorkingScene) {
  FRoot.reset();
  const bool Full = FullScene();
  std::vector<TTarget> All = Targets(Full);
  std::set<std::size_t> Objects;
  for (const TTarget& T : All) Objects.insert(T.Index);
  EXPECT_GE(Objects.size(), 20u) << "the walk should reach the scene's objects";
  if (!Full) {
    // Each copy of the scene costs seconds under the sanitisers (its materials
    // generate and compile their programs), so the normal run takes each route
    // once for each class of object that has it, on the first such object the
    // walk finds: objects of one class taken away by one route take the same path.
    std::vector<TTarget> Chosen;
    std::set<std::string> Kinds;
    for (const TTarget& T : All)
      if (Kinds.insert(T.Kind).second) Chosen.push_back(T);
    All = std::move(Chosen);
  }
  if (GetParam() == 0)
    std::cout << "[ lifetime ] " << Objects.size() << " objects, " << All.size() << " routes"
              << (Full ? " (full scene)" : "") << " in " << CLifetimeSlices << " slices\n";
  // VORLANE_LIFETIME_ONLY=text runs only the routes whose label holds the text.
  const char* Only = std::getenv("VORLANE_LIFETIME_ONLY");
  FRoot.reset();
  FViewport = nullptr;
  for (std::size_t I = static_cast<std::size_t>(GetParam()); I < All.size(); I += CLifetimeSlices) {
    const TTarget& Target = All[I];
    if (Only != nullptr && Target.Label.find(Only) == std::string::npos) continue;
    std::cout << "[ lifetime ] " << Target.Label << std::endl;
    Run(Target, Full);
    FRoot.reset();
    FViewport = nullptr;
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Slices, TViewportLifetimeSliceGLTest, ::testing::Range(0, CLifetimeSlices));

// The sky box's cube map is a bitmap anyone may reach; when it drops its texture
// or is handed another, the next frame draws with what it holds then.
TEST_F(TViewportLifetimeGLTest, SkyBoxCubeMapDroppedOrReplacedByItsBitmapDrawsSafely) {
  UseOwnCamera({0, 0, 0});
  auto* Sky = CreateOwned<TVorlaneSkyBox>(FRoot.get());
  Sky->SetMode(TVorlaneSkyBoxMode::CubeMapSkyBox);
  Sky->SetSize({100, 100, 100});
  for (int I = 0; I < 6; ++I) Sky->SetTexture(static_cast<TVorlaneCubeMapFace>(I), Picture(0xFF2040C0).get());
  Sky->SetParent(FViewport);
  RenderFrame();
  TVorlaneTextureBitmap* CubeMap = Sky->SkyMaterialSource()->CubeMap();
  ASSERT_NE(CubeMap, nullptr);
  TVorlaneSkyBoxMaterial* Material = Sky->SkyMaterialSource()->SkyMaterial();
  ASSERT_NE(Material, nullptr);
  // What the material names as its cube map is what the bitmap holds now.
  const auto SameAsBitmap = [&] {
    TTexture* Named = Material->CubeMap();
    EXPECT_EQ(Named, CubeMap->IsEmpty() ? nullptr : CubeMap->Texture());
    if (Named != nullptr) {
      EXPECT_GT(Named->Width(), 0);
    }
  };
  SameAsBitmap();
  CubeMap->UnsetTextureReference();
  SameAsBitmap();
  EXPECT_NO_THROW(RenderFrame());
  auto Other = TVorlaneTexture::Create();
  Other->SetKind(TVorlaneTextureKind::CubeMap);
  Other->Assign(Picture(0xFF808080).get());
  CubeMap->SetTextureReference(std::move(Other));
  SameAsBitmap();
  EXPECT_NO_THROW(RenderFrame());
}

} // namespace
} // namespace Vorlane::Testing

namespace Vorlane::Testing {
namespace {

// A form that holds passes and the viewport they draw for frees what it owns
// last-made first, and members of one owner hear nothing of each other's end:
// whichever was made first, closing the form after a frame must not reach the
// one already gone.
TEST_F(TViewportLifetimeGLTest, PassesAndViewportOfOneOwnerGoInEitherOrder) {
  FRoot.reset();
  FViewport = nullptr;
  // Nothing, the viewport or a pass is freed by its owner before the form closes.
  enum class TTaken { Nothing, Viewport, Pass };
  for (const bool PassesFirst : {true, false})
  for (const TTaken Taken : {TTaken::Nothing, TTaken::Viewport, TTaken::Pass}) {
    SCOPED_TRACE(fmt::format("{}, {} taken first", PassesFirst ? "passes made first" : "viewport made first",
                             Taken == TTaken::Nothing ? "nothing" : Taken == TTaken::Viewport ? "the viewport" : "a pass"));
    auto Form = Create<TFmxObject>(nullptr);
    std::vector<TVorlaneRenderPassController*> Passes;
    auto* Light = CreateOwned<TVorlaneLight>(Form.get());
    const auto MakePasses = [&] {
      auto* Shadow = CreateOwned<TVorlaneRenderPassSMStoreDepth>(Form.get(), "shadow");
      Shadow->SetLight(Light);
      auto* Surroundings = CreateOwned<TVorlaneRenderPassEnvironment>(Form.get(), "surroundings");
      Surroundings->SetMapSize(8);
      Passes = {Shadow, CreateOwned<TVorlaneRenderPassReflection>(Form.get(), "mirror"), Surroundings,
                CreateOwned<TVorlaneRenderPassVSMBlur>(Form.get(), "blur")};
    };
    if (PassesFirst) MakePasses();
    auto* Viewport = CreateOwned<TVorlaneViewport>(Form.get());
    if (!PassesFirst) MakePasses();
    Viewport->SetUseFixedFrameRate(false);
    Viewport->SetHost(&FHost);
    Viewport->SetSize(24, 16);
    Light->SetParent(Viewport);
    for (TVorlaneRenderPassController* Pass : Passes) Pass->SetViewport(Viewport);
    Viewport->Paint();
    EXPECT_EQ(Viewport->RenderPassCount(), static_cast<int>(Passes.size()));
    if (Taken == TTaken::Viewport) {
      Form->RemoveComponent(Viewport).reset();
      for (TVorlaneRenderPassController* Pass : Passes) EXPECT_EQ(Pass->Viewport(), nullptr);
    } else if (Taken == TTaken::Pass) {
      Form->RemoveComponent(Passes.front()).reset();
      Viewport->Paint();
      EXPECT_EQ(Viewport->RenderPassCount(), static_cast<int>(Passes.size()) - 1);
    }
    Form.reset();
  }
}

// The widget that shows a viewport may go first (a window closing before the
// scene it shows): the viewport then draws for nobody and asks nobody to repaint.
TEST_F(TViewportLifetimeGLTest, HostFreedBeforeItsViewportIsNotCalledAgain) {
  auto Host = std::make_unique<TFakeViewportHost>();
  Host->Ratio = 2;
  FViewport->SetHighRes(true);
  FViewport->SetHost(Host.get());
  FViewport->Paint();
  EXPECT_GT(Host->Repaints, 0);
  Host.reset();
  EXPECT_EQ(FViewport->Host(), nullptr);
  FViewport->Invalidate();
  FViewport->Paint();
  FViewport->SetSize(20, 10);
  EXPECT_EQ(FViewport->Bitmap()->Width(), 20);
}

} // namespace
} // namespace Vorlane::Testing
