// Every public call of the viewport, its renderers and its passes, failing at
// each step that makes GL objects (a context made anew, a frame buffer bound,
// texels uploaded): the call leaves the state it found, no GL error pending and
// no component half made, and the same call made again does the whole work and
// draws the picture worked out for the scene. The table of calls is checked
// against the public setters the classes declare, so that a setter added without
// a row fails here; the loop runs at device scale 1 and 2 on both renderers.

#include "Vorlane.Camera.h"
#include "Vorlane.Context.GLFunctions.h"
#include "Vorlane.Context.h"
#include "Vorlane.Controller.Passes.CustomDepth.h"
#include "Vorlane.Controller.Passes.Deferred.Composite.h"
#include "Vorlane.Controller.Passes.EmissiveBlur.h"
#include "Vorlane.Controller.Passes.Environment.h"
#include "Vorlane.Controller.Passes.FXAA.h"
#include "Vorlane.Controller.Passes.Reflection.h"
#include "Vorlane.Controller.Passes.Refraction.h"
#include "Vorlane.Controller.Passes.SMStoreDepth.h"
#include "Vorlane.Controller.Passes.VSMBlur.h"
#include "Vorlane.Controller.Passes.VSMStoreDepth.h"
#include "Vorlane.Cube.h"
#include "Vorlane.FaultInjection.h"
#include "Vorlane.Light.h"
#include "Vorlane.Platform.ColorMaterial.h"
#include "Vorlane.Platform.Threads.h"
#include "Vorlane.Rendering.GLTestFixture.h"
#include "Vorlane.Renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace Vorlane::Testing {
namespace {

// Pixels read back from the viewport's bitmap are compared with these exact values: Red is the
// cube material's colour, and Black is what the corners of every drawn frame must show.
constexpr std::uint32_t Red = 0xFFFF0000, Black = 0xFF000000;

// ---- The public setters, read from the class declarations ---------------------------------

/// The headers that declare the viewport, its renderers and its passes.
std::vector<std::filesystem::path> DeclaringHeaders() {
  // The headers are read from the source tree while the test runs, found two levels up from the
  // test data directory, so the test only works when VORLANE_TEST_DATA_DIR lies inside that tree.
  const std::filesystem::path Source = std::filesystem::path(VORLANE_TEST_DATA_DIR) / ".." / ".." / "source" / "lib";
  // The viewport, renderer and pass controller headers are listed by hand; the pass headers are
  // picked up by file name, so a new pass header in rendering is read with no change here.
  std::vector<std::filesystem::path> Headers{Source / "rendering" / "Vorlane.Viewport.h",
                                             Source / "rendering" / "Vorlane.Renderer.h",
                                             Source / "context" / "Vorlane.Context.PassController.h"};
  // The directory order does not matter, because ReadDeclaredClasses gathers every header into one
  // map keyed by class name.
  for (const auto& Entry : std::filesystem::directory_iterator(Source / "rendering")) {
    const std::string Name = Entry.path().filename().string();
    if (Name.starts_with("Vorlane.Controller.Passes.") && Name.ends_with(".h")) Headers.push_back(Entry.path());
  }
  // The result holds the three fixed headers first, then one path for each matching file name.
  return Headers;
}

// Strips comments so that commented-out declarations give no setters. A line comment is cut up to
// its newline, which is kept so the lines stay apart; a block comment is cut together with its
// closing mark; an unclosed comment drops the rest of the text.
std::string WithoutComments(const std::string& AText) {
  std::string Out;
  for (std::size_t I = 0; I < AText.size();) {
    if (AText.compare(I, 2, "//") == 0) {
      I = AText.find('\n', I);
      if (I == std::string::npos) break;
    } else if (AText.compare(I, 2, "/*") == 0) {
      I = AText.find("*/", I);
      if (I == std::string::npos) break;
      // Steps past the two characters of the closing mark.
      I += 2;
    } else {
      Out += AText[I++];
    }
  }
  return Out;
}

// Bases keeps the base names in the order written. Setters keeps bare member names, so overloads
// of one setter count once.
struct TDeclaredClass {
  std::vector<std::string> Bases;
  std::set<std::string> Setters;
};

/// Every class of the headers with its bases and the public calls it declares
/// that set or make something anew: Set..., Resize..., Rebuild..., Recreate...
/// (inline bodies are skipped: only the class's own level is read).
std::map<std::string, TDeclaredClass> ReadDeclaredClasses() {
  std::map<std::string, TDeclaredClass> Classes;
  // Matches a class or struct head up to its opening brace, with the name in group 2 and the raw
  // base list in group 3. For "class TVorlaneRenderPassBlur : public TVorlaneRenderPassController
  // {" group 3 is " public TVorlaneRenderPassController ". A forward declaration "class X;" has no
  // brace after the name and does not match.
  const std::regex Head(R"(\b(class|struct)\s+(\w+)\s*(?:final\s*)?(?::([^{;]*))?\{)");
  // Finds the access labels; each one closes the part of the class that the label before it
  // governs.
  const std::regex Access(R"(\b(public|protected|private)\s*:)");
  // A name followed by "(" counts as a setter. Set must be followed by a capital letter, so names
  // such as "Settings(" are left out, while plain "Resize(" or "Rebuild(" still count.
  const std::regex Setter(R"(\b(Set[A-Z]\w*|Resize\w*|Rebuild\w*|Recreate\w*)\s*\()");
  // Takes each comma-separated base and captures its last word before the comma or the end; the
  // access keyword in front is optional and is never captured.
  const std::regex Base(R"((?:public|protected|private)?\s*(\w+)\s*(?:,|$))");
  for (const auto& Path : DeclaringHeaders()) {
    std::ifstream In(Path);
    // EXPECT rather than ASSERT: an unreadable header is reported, its text reads as empty, and
    // the other headers are still read.
    EXPECT_TRUE(In.good()) << "cannot read " << Path;
    std::stringstream Buffer;
    Buffer << In.rdbuf();
    const std::string Text = WithoutComments(Buffer.str());
    // The iterator resumes right after each head, not after the body, so a nested class's head
    // also matches and gets its own entry.
    for (std::sregex_iterator It(Text.begin(), Text.end(), Head), End; It != End; ++It) {
      const std::smatch& M = *It;
      // operator[] makes the entry or reuses it, so a name whose head appears in two headers gets
      // both sets of bases and setters.
      TDeclaredClass& Class = Classes[M[2].str()];
      const std::string Bases = M[3].str();
      for (std::sregex_iterator B(Bases.begin(), Bases.end(), Base); B != End; ++B) {
        // Keeps the base name only; the access keyword never lands in Bases.
        if (!(*B)[1].str().empty()) Class.Bases.push_back((*B)[1].str());
      }
      // The class's own level, bodies of its members left out.
      std::string Own;
      // Starts at depth 1, just after the head's brace. Braces are never copied, and only text at
      // depth 1 is, so "void SetX(int A) { F = A; }" leaves "void SetX(int A) " in Own. Nested
      // class bodies drop out too and are read under their own head instead.
      int Depth = 1;
      // Stops at the brace that closes the class, or at the end of the text.
      for (std::size_t I = static_cast<std::size_t>(M.position(0) + M.length(0)); I < Text.size() && Depth > 0; ++I) {
        if (Text[I] == '{') ++Depth;
        else if (Text[I] == '}') --Depth;
        else if (Depth == 1) Own += Text[I];
      }
      // Members before the first label are public in a struct and private in a class.
      bool Public = M[1].str() == "struct";
      std::size_t From = 0;
      // Collect scans Own from From to AEnd, and only while Public holds. Each segment is
      // therefore judged by the access in force before the label that ends it.
      const auto Collect = [&](std::size_t AEnd) {
        if (!Public) return;
        const std::string Part = Own.substr(From, AEnd - From);
        for (std::sregex_iterator S(Part.begin(), Part.end(), Setter); S != End; ++S) Class.Setters.insert((*S)[1]);
      };
      for (std::sregex_iterator A(Own.begin(), Own.end(), Access); A != End; ++A) {
        // The text up to this label belongs to the access that was in force before it.
        Collect(static_cast<std::size_t>(A->position(0)));
        // Protected and private both turn collection off until the next public label.
        Public = (*A)[1].str() == "public";
        From = static_cast<std::size_t>(A->position(0) + A->length(0));
      }
      // The segment after the last label, or the whole body when there is no label.
      Collect(Own.size());
    }
  }
  return Classes;
}

/// "Class::Call" of every public setter of the viewport, the renderers, the pass
/// controller base and every class derived from it.
std::set<std::string> DeclaredSetters() {
  // Every setter is read fresh from the headers on each call; nothing is cached between tests.
  const auto Classes = ReadDeclaredClasses();
  // The seeds are kept whatever their bases are. Only pass classes are pulled in by inheritance
  // below, so renderers must be listed here by name.
  std::set<std::string> Chosen{"TVorlaneViewport",   "TRenderer",        "TLegacyRenderer",
                               "TCompositeRenderer", "TForwardRenderer", "TVorlaneController",
                               "TVorlaneRenderPassController"};
  // Repeats until a sweep adds nothing, so a chain such as VSM blur, then blur, then the pass
  // controller is found whatever the map's order. A class joins only through a base that is
  // already chosen and whose name starts with TVorlaneRenderPass.
  for (bool Grew = true; Grew;) {
    Grew = false;
    for (const auto& [Name, Class] : Classes) {
      if (Chosen.contains(Name)) continue;
      for (const std::string& B : Class.Bases) {
        if (Chosen.contains(B) && B.starts_with("TVorlaneRenderPass")) {
          Chosen.insert(Name);
          Grew = true;
          break;
        }
      }
    }
  }
  std::set<std::string> Result;
  for (const std::string& Name : Chosen) {
    const auto It = Classes.find(Name);
    // A seed that is renamed, or declared outside the headers read, fails here instead of quietly
    // giving no setters.
    EXPECT_NE(It, Classes.end()) << Name << " is declared in none of the headers read";
    if (It == Classes.end()) continue;
    // Entries look like "TVorlaneRenderPassBlur::SetBlurAmount". A setter is listed under each
    // class that declares it, so an inherited one appears only under its base.
    for (const std::string& S : It->second.Setters) Result.insert(Name + "::" + S);
  }
  return Result;
}

// ---- The scene and its state ------------------------------------------------------------

/// The configuration of one run: the host's device scale and the viewport's renderer.
struct TRebuildConfig {
  // Assigned to the host's ratio in SetUp, before the viewport is sized.
  float Scale;
  // Handed to SetRendererType in SetUp.
  TRendererType Renderer;
};

// Names the run from its parameter, e.g. {2, LegacyRenderer} gives "LegacyScale2". Any renderer
// other than the forward one is named Legacy, and the scale is cut to an integer.
std::string ConfigName(const ::testing::TestParamInfo<TRebuildConfig>& AInfo) {
  return std::string(AInfo.param.Renderer == TRendererType::ForwardRenderer ? "Forward" : "Legacy") + "Scale" +
         std::to_string(static_cast<int>(AInfo.param.Scale));
}

/// What a call may change and a failed call must leave as it found it.
struct TRebuildState {
  // Sorted, with the renderer numbers stripped from sub-pass names, so a remade sub-pass compares
  // equal to the one it replaced.
  std::vector<std::string> Components; // the viewport's components, by name
  // Laid out in a fixed order: the viewport's width and height; four values for the main renderer;
  // the bitmap's size; four for each composite sub-pass; then, for each pass in FPasses order, its
  // viewport size followed by its renderer's four. Any absent object gives -1.
  std::vector<int> Sizes;              // the viewport, its renderer, its bitmap, each pass and its renderer
  // One entry for the main renderer, one for each sub-pass renderer, and two for each pass: its
  // viewport scale, then its renderer's scale.
  std::vector<float> Scales;
  int RendererType = 0;
  bool HighRes = false;
  int Passes = 0;
  // Compares every field, element by element, so a state with one sub-pass more or fewer is
  // unequal because its vectors differ in length.
  bool operator==(const TRebuildState&) const = default;
};

// gtest uses this to print both states when EXPECT_EQ on two TRebuildState values fails.
std::ostream& operator<<(std::ostream& AOut, const TRebuildState& S) {
  AOut << "components";
  for (const auto& C : S.Components) AOut << ' ' << C;
  AOut << "; sizes";
  for (int I : S.Sizes) AOut << ' ' << I;
  AOut << "; scales";
  for (float F : S.Scales) AOut << ' ' << F;
  return AOut << "; renderer " << S.RendererType << ", high res " << S.HighRes << ", passes " << S.Passes;
}

/// One public call: Do makes the change, Undo goes back to the scene's state
/// without faults. A call that makes no GL object does nothing under the loop.
struct TRebuildRow {
  // Must match a "Class::Call" from DeclaredSetters exactly, or the table test fails.
  std::string Call;
  // Run before each try of Do, with no faults armed; afterwards State() must equal the row's
  // Before.
  std::function<void()> Undo;
  // Run once to count steps, then once for each failing step, then again after each raised
  // failure.
  std::function<void()> Do;
  /// Back to the scene's state after the row, when Undo leaves another.
  std::function<void()> Restore = {};
};

// Each parameter gives one device scale and one main renderer for the whole row table.
class TViewportRebuildsGLTest : public TViewportGLTest, public ::testing::WithParamInterface<TRebuildConfig> {
protected:
  // Builds a 64x48 high-res viewport seen from a camera at z -10, with a directional light, a red
  // opaque 2x2x2 cube and seven passes. The frame at the end is the starting picture every row
  // must return to.
  void SetUp() override {
    TViewportGLTest::SetUp();
    // Set before the viewport is sized, so the first bitmap is already made at the parameter's
    // scale.
    FHost.Ratio = GetParam().Scale;
    FViewport->SetSize(64, 48);
    FViewport->SetHighRes(true);
    FViewport->SetRendererType(GetParam().Renderer);
    UseOwnCamera({0, 0, -10});
    FLight = CreateOwned<TVorlaneLight>(FRoot.get());
    FLight->SetLightType(TLightType::Directional);
    FLight->SetParent(FViewport);
    auto* Material = CreateOwned<TColorMaterialSource>(FRoot.get());
    Material->SetColor(Red);
    FCube = CreateOwned<TVorlaneCube>(FRoot.get());
    FCube->SetParent(FViewport);
    FCube->SetWidth(2);
    FCube->SetHeight(2);
    FCube->SetDepth(2);
    FCube->SetOpaque(true);
    FCube->SetMaterialSource(Material);

    // Every pass is made with AddPass, so each one is owned by the viewport and listed in FPasses.
    FMirror = AddPass<TVorlaneRenderPassReflection>("reflection");
    FMirror->SetMirrorNormal({0, 1, 0});
    FMirror->SetMirrorPosition({0, 2, 0});
    FRefraction = AddPass<TVorlaneRenderPassRefraction>("refraction");
    FEnvironment = AddPass<TVorlaneRenderPassEnvironment>("environment");
    FEnvironment->SetMapSize(16);
    FDepth = AddPass<TVorlaneRenderPassCustomDepth>("depth");
    FShadow = AddPass<TVorlaneRenderPassSMStoreDepth>("sm");
    FShadow->SetLight(FLight);
    FVariance = AddPass<TVorlaneRenderPassVSMStoreDepth>("vsm");
    FVariance->SetLight(FLight);
    FVarianceBlur = AddPass<TVorlaneRenderPassVSMBlur>("vsmblur");
    // The blur pass is pointed at the variance store pass made just above it.
    FVarianceBlur->SetVSMStoreDepth(FVariance);
    CheckSynchronize();
    // The passes take the viewport's size at its next resize.
    FViewport->Resize();
    // State() and the pictures are taken only after this first frame has drawn.
    RenderFrame();
  }

  template <class T>
  T* AddPass(const char* AId) {
    // Owned by the viewport, so the pass goes away with it; the test keeps only a raw pointer.
    auto* Pass = CreateOwned<T>(FViewport, AId);
    Pass->SetViewport(FViewport);
    // FPasses order fixes the order of the pass entries in TRebuildState::Sizes and Scales.
    FPasses.push_back(Pass);
    return Pass;
  }

  TRenderer* Main() const { return FViewport->MainPassRenderer(); }
  // Null while the main renderer is the legacy one; State() then records no sub-passes.
  TCompositeRenderer* Composite() const { return dynamic_cast<TCompositeRenderer*>(Main()); }

  TRebuildState State() const {
    TRebuildState S;
    // A sub-pass is named after its renderer, and a renderer made anew gives
    // new names; what counts is which kinds there are, and how many.
    static const std::regex Renderer(R"(_(DeferredComposite|EmissiveBlur|FXAA)_\d+_\d+$)");
    for (int I = 0; I < FViewport->ComponentCount(); ++I) {
      S.Components.push_back(std::regex_replace(FViewport->Components(I)->Name(), Renderer, "_$1"));
    }
    // A sub-pass made anew joins the end of the list.
    std::sort(S.Components.begin(), S.Components.end());
    // Adds four sizes and a scale for one renderer. An absent renderer fills the same slots with
    // -1, so a missing renderer is told apart from a zero-sized one.
    const auto AddContext = [&](const TRenderer* R) {
      const TContext3D* C = R != nullptr ? R->SharedContext() : nullptr;
      S.Sizes.insert(S.Sizes.end(), {R != nullptr ? R->Size().X : -1, R != nullptr ? R->Size().Y : -1,
                                     C != nullptr ? C->Width() : -1, C != nullptr ? C->Height() : -1});
      S.Scales.push_back(R != nullptr ? R->Scale() : -1);
    };
    S.Sizes.push_back(static_cast<int>(FViewport->Width()));
    S.Sizes.push_back(static_cast<int>(FViewport->Height()));
    AddContext(Main());
    S.Sizes.push_back(FViewport->Bitmap() != nullptr ? FViewport->Bitmap()->Width() : -1);
    S.Sizes.push_back(FViewport->Bitmap() != nullptr ? FViewport->Bitmap()->Height() : -1);
    // Only a composite renderer has sub-passes; a sub-pass that is switched off adds no entries.
    if (TCompositeRenderer* C = Composite()) {
      for (TVorlaneRenderPassController* Sub :
           {static_cast<TVorlaneRenderPassController*>(C->EmissiveBlurCtrl()),
            static_cast<TVorlaneRenderPassController*>(C->FXAACtrl())}) {
        if (Sub != nullptr) AddContext(Sub->Renderer());
      }
    }
    // One block per pass in FPasses order; a pass with no renderer still gets its -1 values.
    for (TVorlaneRenderPassController* Pass : FPasses) {
      S.Sizes.push_back(Pass->ViewportSize().X);
      S.Sizes.push_back(Pass->ViewportSize().Y);
      S.Scales.push_back(Pass->ViewportScale());
      AddContext(Pass->Renderer());
    }
    // Stored as an int so that the defaulted comparison and operator<< work on it directly.
    S.RendererType = static_cast<int>(FViewport->RendererType());
    S.HighRes = FViewport->HighRes();
    S.Passes = FViewport->RenderPassCount();
    return S;
  }

  /// The frame drawn right: the viewport's pixel size, the cube's face in the
  /// middle in ACentre, the clear colour in the corners, and ARedPixels of red
  /// (when not negative).
  void ExpectPicture(std::uint32_t ACentre, int ARedPixels) const {
    // The bitmap must be the viewport's size times its scale, rounded: 64x48 at scale 2 gives
    // 128x96.
    const float Scale = FViewport->ViewportScale();
    const TBitmap* B = FViewport->Bitmap();
    ASSERT_NE(B, nullptr);
    ASSERT_EQ(B->Width(), static_cast<int>(std::nearbyint(FViewport->Width() * Scale)));
    ASSERT_EQ(B->Height(), static_cast<int>(std::nearbyint(FViewport->Height() * Scale)));
    // The centre pixel falls on the cube's front face, which faces the camera.
    EXPECT_EQ(B->GetPixel(B->Width() / 2, B->Height() / 2), ACentre);
    // The corners are checked one pixel in from each edge, on the clear colour.
    EXPECT_EQ(B->GetPixel(1, 1), Black);
    EXPECT_EQ(B->GetPixel(B->Width() - 2, B->Height() - 2), Black);
    // A negative count skips the exact red-pixel check, as SetUp's picture and the row-by-row
    // pictures do.
    if (ARedPixels >= 0) {
      EXPECT_EQ(RedPixels(), ARedPixels);
    }
  }

  // The same pixel ExpectPicture checks, read back so a later picture can be compared with it.
  std::uint32_t Centre() const {
    const TBitmap* B = FViewport->Bitmap();
    return B->GetPixel(B->Width() / 2, B->Height() / 2);
  }

  // Counts only pixels exactly equal to Red, so blended edge pixels and tinted faces count as not
  // red.
  int RedPixels() const {
    const TBitmap* B = FViewport->Bitmap();
    int Count = 0;
    for (int Y = 0; Y < B->Height(); ++Y)
      for (int X = 0; X < B->Width(); ++X) Count += B->GetPixel(X, Y) == Red ? 1 : 0;
    return Count;
  }

  /// The red pixels of the cube's front face, worked out from where the
  /// viewport's projection puts its corners.
  int ExpectedRedPixels() const {
    // The corners at z -1 are those of the face turned toward the camera at z -10.
    const float Scale = FViewport->ViewportScale();
    const TPointF A = FViewport->WorldToScreen({-1, -1, -1});
    const TPointF B = FViewport->WorldToScreen({1, 1, -1});
    // WorldToScreen gives viewport units, so both spans are scaled to bitmap pixels; abs makes the
    // corner order on screen irrelevant. Spans of 20 and 20 at scale 2 give 40 * 40 = 1600.
    return static_cast<int>(std::lround(std::abs((B.X - A.X) * Scale) * std::abs((B.Y - A.Y) * Scale)));
  }

  // Built anew on each call, so every row works on the fixture's current objects.
  std::vector<TRebuildRow> Rows();

  // Owned by the root or the viewport; the fixture keeps only raw pointers.
  TVorlaneLight* FLight = nullptr;
  TVorlaneCube* FCube = nullptr;
  TVorlaneRenderPassReflection* FMirror = nullptr;
  TVorlaneRenderPassRefraction* FRefraction = nullptr;
  TVorlaneRenderPassEnvironment* FEnvironment = nullptr;
  TVorlaneRenderPassCustomDepth* FDepth = nullptr;
  TVorlaneRenderPassSMStoreDepth* FShadow = nullptr;
  TVorlaneRenderPassVSMStoreDepth* FVariance = nullptr;
  TVorlaneRenderPassVSMBlur* FVarianceBlur = nullptr;
  // The same passes as the named fields, in AddPass order.
  std::vector<TVorlaneRenderPassController*> FPasses;
};

/// A row whose Do sets what is there already (Undo then has nothing to do).
#define SAME(CALL, ...) TRebuildRow{CALL, [] {}, [=, this] { __VA_ARGS__; }}
/// A row that sets ON and goes back with OFF.
#define FLIP(CALL, OFF, ON) TRebuildRow{CALL, [=, this] { OFF; }, [=, this] { ON; }}

// The lambdas keep V, S and the pass pointers by value. Renderers are looked up when a row runs,
// since a row may remake them.
std::vector<TRebuildRow> TViewportRebuildsGLTest::Rows() {
  TVorlaneViewport* V = FViewport;
  const float S = GetParam().Scale;
  const TRendererType Type = GetParam().Renderer;
  // The renderer type a SetRendererType row switches to: the one this run does not use.
  const TRendererType Other =
      Type == TRendererType::ForwardRenderer ? TRendererType::LegacyRenderer : TRendererType::ForwardRenderer;
  // The viewport's size in bitmap pixels at the time of the call: 64x48 at scale 2 gives {128,
  // 96}.
  const auto Pixels = [V] {
    const float Scale = V->ViewportScale();
    return TPoint{static_cast<int>(std::nearbyint(V->Width() * Scale)),
                  static_cast<int>(std::nearbyint(V->Height() * Scale))};
  };
  // The composite renderer's own calls and its sub-passes' exist on the forward
  // renderer only; on the legacy one they run on the mirror's renderer.
  const auto CR = [this] {
    // The viewport's own composite renderer, when the forward renderer is in use.
    if (TCompositeRenderer* C = Composite()) return C;
    // On the legacy run the composite calls go to the mirror pass's renderer, which is looked up
    // anew on each call.
    return dynamic_cast<TCompositeRenderer*>(FMirror->Renderer());
  };
  // Looked up through CR on every call, so it finds the current renderer's deferred sub-pass.
  const auto Deferred = [CR] { return CR()->DeferredCompositeCtrl(); };
  // Local copies, so the row macros capture the pass pointers themselves rather than reaching
  // through this.
  TVorlaneRenderPassReflection* M = FMirror;
  TVorlaneRenderPassEnvironment* E = FEnvironment;
  TVorlaneRenderPassVSMBlur* Blur = FVarianceBlur;
  return {
      // The viewport.
      FLIP("TVorlaneViewport::Resize", V->Resize(), V->Resize()),
      TRebuildRow{"TVorlaneViewport::ScaleChanged",
                  [=, this] {
                    // Undo puts the run's own ratio back and lets the viewport take it up.
                    FHost.Ratio = S;
                    V->ScaleChanged();
                  },
                  [=, this] {
                    // Do switches to the other ratio: a run at 2 goes to 1, and a run at 1 goes to
                    // 2.
                    FHost.Ratio = S == 1 ? 2 : 1;
                    V->ScaleChanged();
                  }},
      SAME("TVorlaneViewport::SetCamera", V->SetCamera(V->Camera())),
      SAME("TVorlaneViewport::SetColor", V->SetColor(V->Color())),
      FLIP("TVorlaneViewport::SetCompositeSaturation", V->SetCompositeSaturation(0), V->SetCompositeSaturation(0.5f)),
      SAME("TVorlaneViewport::SetCurrentCamera", V->SetCurrentCamera(V->CurrentCamera())),
      SAME("TVorlaneViewport::SetCurrentRenderer", V->SetCurrentRenderer(Main())),
      SAME("TVorlaneViewport::SetEditMode", V->SetEditMode(V->EditMode())),
      FLIP("TVorlaneViewport::SetEmissiveBlur", V->SetEmissiveBlur(0), V->SetEmissiveBlur(2)),
      FLIP("TVorlaneViewport::SetFXAA", V->SetFXAA(1), V->SetFXAA(0)),
      SAME("TVorlaneViewport::SetFixedFrameRate", V->SetFixedFrameRate(V->FixedFrameRate())),
      FLIP("TVorlaneViewport::SetFog", V->SetFog(false), V->SetFog(true)),
      SAME("TVorlaneViewport::SetFogColor", V->SetFogColor(V->FogColor())),
      SAME("TVorlaneViewport::SetFogColorF", V->SetFogColorF(V->FogColorF())),
      SAME("TVorlaneViewport::SetFogDensity", V->SetFogDensity(V->FogDensity())),
      SAME("TVorlaneViewport::SetFogEnd", V->SetFogEnd(V->FogEnd())),
      SAME("TVorlaneViewport::SetFogMode", V->SetFogMode(V->FogMode())),
      SAME("TVorlaneViewport::SetFogStart", V->SetFogStart(V->FogStart())),
      SAME("TVorlaneViewport::SetFrustumCulling", V->SetFrustumCulling(V->FrustumCulling())),
      SAME("TVorlaneViewport::SetGlobalIllumDetail", V->SetGlobalIllumDetail(V->GlobalIllumDetail())),
      SAME("TVorlaneViewport::SetGlobalIllumSoftness", V->SetGlobalIllumSoftness(V->GlobalIllumSoftness())),
      FLIP("TVorlaneViewport::SetHeight", V->SetHeight(48), V->SetHeight(40)),
      TRebuildRow{"TVorlaneViewport::SetHighRes", [=] { V->SetHighRes(false); }, [=] { V->SetHighRes(true); },
                  [=] { V->SetHighRes(true); }},
      SAME("TVorlaneViewport::SetHost", V->SetHost(&FHost)),
      SAME("TVorlaneViewport::SetLockRendering", V->SetLockRendering(V->LockRendering())),
      SAME("TVorlaneViewport::SetManualRendering", V->SetManualRendering(V->ManualRendering())),
      SAME("TVorlaneViewport::SetMultisample", V->SetMultisample(V->Multisample())),
      FLIP("TVorlaneViewport::SetOpaqueSaturation", V->SetOpaqueSaturation(0), V->SetOpaqueSaturation(0.5f)),
      SAME("TVorlaneViewport::SetReflectionStrength", V->SetReflectionStrength(V->ReflectionStrength())),
      FLIP("TVorlaneViewport::SetRendererType", V->SetRendererType(Type), V->SetRendererType(Other)),
      SAME("TVorlaneViewport::SetSaturation", V->SetSaturation(V->Saturation())),
      SAME("TVorlaneViewport::SetSaturationByIndex", V->SetSaturationByIndex(1, V->TranslucentSaturation())),
      SAME("TVorlaneViewport::SetSceneBounds", V->SetSceneBounds(V->SceneBounds())),
      SAME("TVorlaneViewport::SetShadowStrength", V->SetShadowStrength(V->ShadowStrength())),
      FLIP("TVorlaneViewport::SetSize", V->SetSize(64, 48), V->SetSize(80, 56)),
      SAME("TVorlaneViewport::SetSmooth", V->SetSmooth(V->Smooth())),
      SAME("TVorlaneViewport::SetTranslucentSaturation", V->SetTranslucentSaturation(V->TranslucentSaturation())),
      SAME("TVorlaneViewport::SetUseFixedFrameRate", V->SetUseFixedFrameRate(V->UseFixedFrameRate())),
      SAME("TVorlaneViewport::SetUsingDesignCamera", V->SetUsingDesignCamera(V->UsingDesignCamera())),
      FLIP("TVorlaneViewport::SetWidth", V->SetWidth(64), V->SetWidth(72)),
      SAME("TVorlaneViewport::RebuildRenderingList", V->RebuildRenderingList()),

      // Its renderer (the frame sizes it back to the viewport's size).
      FLIP("TRenderer::Rebuild", (void)0, Main()->Rebuild(Pixels(), V->ViewportScale())),
      FLIP("TRenderer::Resize", (void)0, Main()->Resize({Pixels().X + 8, Pixels().Y}, V->ViewportScale())),
      SAME("TRenderer::SetColor", Main()->SetColor(Main()->Color())),
      SAME("TRenderer::SetOwner", Main()->SetOwner(Main()->Owner())),
      SAME("TRenderer::SetRenderTargets", Main()->SetRenderTargets(Main()->RenderTargets())),
      FLIP("TRenderer::SetScale", (void)0, Main()->SetScale(Main()->Scale() + 1)),
      FLIP("TRenderer::SetSize", (void)0, Main()->SetSize({Pixels().X, Pixels().Y + 8})),
      SAME("TRenderer::SetTranslucentTargetsClear", Main()->SetTranslucentTargetsClear(false)),
      FLIP("TCompositeRenderer::SetEmissiveBlur", CR()->SetEmissiveBlur(V->EmissiveBlur()), CR()->SetEmissiveBlur(3)),
      FLIP("TCompositeRenderer::SetFXAA", CR()->SetFXAA(V->FXAA()), CR()->SetFXAA(2)),
      SAME("TCompositeRenderer::SetGlobalIllumDetail", CR()->SetGlobalIllumDetail(CR()->GlobalIllumDetail())),
      SAME("TCompositeRenderer::SetGlobalIllumSoftness", CR()->SetGlobalIllumSoftness(CR()->GlobalIllumSoftness())),
      SAME("TCompositeRenderer::SetReflectionStrength", CR()->SetReflectionStrength(CR()->ReflectionStrength())),
      SAME("TCompositeRenderer::SetSaturation", CR()->SetSaturation(CR()->Saturation())),
      SAME("TCompositeRenderer::SetShadowStrength", CR()->SetShadowStrength(CR()->ShadowStrength())),
      SAME("TCompositeRenderer::SetTranslucentDistance", CR()->SetTranslucentDistance(CR()->TranslucentDistance())),
      SAME("TCompositeRenderer::SetTranslucentExpected", CR()->SetTranslucentExpected(true)),

      // Its sub-passes.
      SAME("TVorlaneRenderPassDeferredComposite::SetAlbedo", Deferred()->SetAlbedo(CR()->AlbedoTexture())),
      SAME("TVorlaneRenderPassDeferredComposite::SetAlpha", Deferred()->SetAlpha(CR()->AlphaTexture())),
      SAME("TVorlaneRenderPassDeferredComposite::SetEmissive", Deferred()->SetEmissive(CR()->EmissiveTexture())),
      SAME("TVorlaneRenderPassDeferredComposite::SetEmissiveBlur", Deferred()->SetEmissiveBlur(CR()->EmissiveBlur())),
      SAME("TVorlaneRenderPassDeferredComposite::SetGlobalIllumPass", Deferred()->SetGlobalIllumPass(nullptr)),
      SAME("TVorlaneRenderPassDeferredComposite::SetNormals", Deferred()->SetNormals(CR()->NormalsTexture())),
      SAME("TVorlaneRenderPassDeferredComposite::SetPosition", Deferred()->SetPosition(CR()->PositionTexture())),
      SAME("TVorlaneRenderPassDeferredComposite::SetSaturation", Deferred()->SetSaturation(CR()->Saturation())),
      SAME("TVorlaneRenderPassDeferredComposite::SetTranslucentAlbedo",
           Deferred()->SetTranslucentAlbedo(CR()->TranslucentAlbedoTexture())),
      SAME("TVorlaneRenderPassDeferredComposite::SetTranslucentEmpty", Deferred()->SetTranslucentEmpty(false)),
      SAME("TVorlaneRenderPassEmissiveBlur::SetEmissiveTexture",
           if (auto* Ctrl = CR()->EmissiveBlurCtrl()) Ctrl->SetEmissiveTexture(CR()->EmissiveTexture())),
      SAME("TVorlaneRenderPassFXAA::SetCompositeInputTexture",
           if (auto* Ctrl = CR()->FXAACtrl()) Ctrl->SetCompositeInputTexture(Deferred()->GetOutputTexture())),

      // The pass controller's own calls, on the mirror.
      SAME("TVorlaneController::SetEnabled", M->SetEnabled(true)),
      FLIP("TVorlaneRenderPassController::RecreateRenderer", (void)0, M->RecreateRenderer(nullptr, 0, 0)),
      FLIP("TVorlaneRenderPassController::ResizeRenderer", M->ResizeRenderer(Pixels(), S),
           M->ResizeRenderer({40, 24}, S)),
      SAME("TVorlaneRenderPassController::SetAllowedControls", TVorlaneManagedControls None;
           M->SetAllowedControls(&None)),
      SAME("TVorlaneRenderPassController::SetBackgroundColor", M->SetBackgroundColor(M->BackgroundColor())),
      SAME("TVorlaneRenderPassController::SetBlending", M->SetBlending(0, M->Blendings()[0])),
      FLIP("TVorlaneRenderPassController::SetId", M->SetId("reflection"), M->SetId("mirror")),
      SAME("TVorlaneRenderPassController::SetIgnoredControls", TVorlaneManagedControls None;
           M->SetIgnoredControls(&None)),
      SAME("TVorlaneRenderPassController::SetInputPass", M->SetInputPass(M->GetInputPass())),
      SAME("TVorlaneRenderPassController::SetIterations", M->SetIterations(M->Iterations())),
      SAME("TVorlaneRenderPassController::SetMethod", M->SetMethod(M->Method())),
      FLIP("TVorlaneRenderPassController::SetName", M->SetName(""), M->SetName("mirror")),
      SAME("TVorlaneRenderPassController::SetOverwriteColor", M->SetOverwriteColor(M->OverwriteColor())),
      SAME("TVorlaneRenderPassController::SetOverwriteViewportSize",
           M->SetOverwriteViewportSize(M->OverwriteViewportSize())),
      SAME("TVorlaneRenderPassController::SetRenderProc", M->SetRenderProc(M->RenderProc())),
      FLIP("TVorlaneRenderPassController::SetRenderer", M->RecreateRenderer(nullptr, 0, 0), M->SetRenderer(nullptr)),
      SAME("TVorlaneRenderPassController::SetRendererColor", M->SetRendererColor(TAlphaColorF{0, 0, 0, 0})),
      SAME("TVorlaneRenderPassController::SetRendererFlags", M->SetRendererFlags(M->RendererFlags())),
      FLIP("TVorlaneRenderPassController::SetRendererType", M->SetRendererType(TRendererType::ForwardRenderer),
           M->SetRendererType(TRendererType::LegacyRenderer)),
      SAME("TVorlaneRenderPassController::SetScaleViewportSize", M->SetScaleViewportSize(M->ScaleViewportSize())),
      SAME("TVorlaneRenderPassController::SetShader", M->SetShader(M->PassShader())),
      SAME("TVorlaneRenderPassController::SetTextureMatrix", M->SetTextureMatrix(TMatrix3D::Identity())),
      SAME("TVorlaneRenderPassController::SetType", M->SetType(M->_Type())),
      SAME("TVorlaneRenderPassController::SetUseRealViewportSize", M->SetUseRealViewportSize(M->UseRealViewportSize())),
      FLIP("TVorlaneRenderPassController::SetViewport", M->SetViewport(V), M->SetViewport(nullptr)),
      FLIP("TVorlaneRenderPassController::SetViewportHeight", M->SetViewportHeight(Pixels().Y), M->SetViewportHeight(20)),
      SAME("TVorlaneRenderPassController::SetViewportScale", M->SetViewportScale(M->ViewportScale())),
      FLIP("TVorlaneRenderPassController::SetViewportSize", M->SetViewportSize(Pixels()),
           M->SetViewportSize({40, 24})),
      SAME("TVorlaneRenderPassController::SetViewportSizeAndScaleWithoutResize",
           M->SetViewportSizeAndScaleWithoutResize(V, M->ViewportSize(), M->ViewportScale())),
      FLIP("TVorlaneRenderPassController::SetViewportWidth", M->SetViewportWidth(Pixels().X), M->SetViewportWidth(32)),

      // Each kind of pass.
      SAME("TVorlaneRenderPassBlur::SetBlurAmount", Blur->SetBlurAmount(Blur->BlurAmount())),
      SAME("TVorlaneRenderPassBlur::SetBlurMode", Blur->SetBlurMode(Blur->BlurMode())),
      SAME("TVorlaneRenderPassBlur::SetBlurType", Blur->SetBlurType(Blur->BlurType())),
      SAME("TVorlaneRenderPassBlur::SetExposure", Blur->SetExposure(Blur->Exposure())),
      SAME("TVorlaneRenderPassBlur::SetIterations", Blur->SetIterations(Blur->Iterations())),
      SAME("TVorlaneRenderPassBlur::SetPingPongMode", Blur->SetPingPongMode(Blur->PingPongMode())),
      SAME("TVorlaneRenderPassVSMBlur::SetVSMStoreDepth", Blur->SetVSMStoreDepth(FVariance)),
      SAME("TVorlaneRenderPassCustomDepth::SetDefaultDepth", FDepth->SetDefaultDepth(FDepth->DefaultDepth())),
      SAME("TVorlaneRenderPassCustomDepth::SetDepthMethod", FDepth->SetDepthMethod(FDepth->DepthMethod())),
      FLIP("TVorlaneRenderPassCustomDepth::SetMapSize", FDepth->SetMapSize(Pixels()), FDepth->SetMapSize({32, 32})),
      SAME("TVorlaneRenderPassSMStoreDepth::SetInputPass", FShadow->SetInputPass(nullptr)),
      SAME("TVorlaneRenderPassSMStoreDepth::SetLight", FShadow->SetLight(FLight)),
      SAME("TVorlaneRenderPassVSMStoreDepth::SetInputPass", FVariance->SetInputPass(nullptr)),
      SAME("TVorlaneRenderPassVSMStoreDepth::SetLight", FVariance->SetLight(FLight)),
      FLIP("TVorlaneRenderPassEnvironment::ResizeRenderer", E->ResizeRenderer({16, 16}, S),
           E->ResizeRenderer({32, 32}, S)),
      SAME("TVorlaneRenderPassEnvironment::SetCenterOffset", E->SetCenterOffset(0, E->CenterOffset(0))),
      SAME("TVorlaneRenderPassEnvironment::SetCenterOffsetBack", E->SetCenterOffsetBack(E->CenterOffsetBack())),
      SAME("TVorlaneRenderPassEnvironment::SetCenterOffsetBottom", E->SetCenterOffsetBottom(E->CenterOffsetBottom())),
      SAME("TVorlaneRenderPassEnvironment::SetCenterOffsetFront", E->SetCenterOffsetFront(E->CenterOffsetFront())),
      SAME("TVorlaneRenderPassEnvironment::SetCenterOffsetLeft", E->SetCenterOffsetLeft(E->CenterOffsetLeft())),
      SAME("TVorlaneRenderPassEnvironment::SetCenterOffsetRight", E->SetCenterOffsetRight(E->CenterOffsetRight())),
      SAME("TVorlaneRenderPassEnvironment::SetCenterOffsetTop", E->SetCenterOffsetTop(E->CenterOffsetTop())),
      SAME("TVorlaneRenderPassEnvironment::SetCenterOffsets", E->SetCenterOffsets(E->CenterOffset(0))),
      SAME("TVorlaneRenderPassEnvironment::SetIsDynamic", E->SetIsDynamic(E->IsDynamic())),
      FLIP("TVorlaneRenderPassEnvironment::SetMapSize", E->SetMapSize(16), E->SetMapSize(32)),
      SAME("TVorlaneRenderPassEnvironment::SetPosition", E->SetPosition(E->Position())),
      SAME("TVorlaneRenderPassEnvironment::SetTarget", E->SetTarget(E->Target())),
      SAME("TVorlaneRenderPassEnvironment::SetUseEmbeddedLight", E->SetUseEmbeddedLight(E->UseEmbeddedLight())),
      FLIP("TVorlaneRenderPassEnvironment::SetViewportHeight", E->SetViewportHeight(16), E->SetViewportHeight(32)),
      FLIP("TVorlaneRenderPassEnvironment::SetViewportSize", E->SetViewportSize({16, 16}),
           E->SetViewportSize({32, 32})),
      FLIP("TVorlaneRenderPassEnvironment::SetViewportWidth", E->SetViewportWidth(16), E->SetViewportWidth(32)),
      SAME("TVorlaneRenderPassReflection::SetCamera", M->SetCamera(M->Camera())),
      SAME("TVorlaneRenderPassReflection::SetMirrorNormal", M->SetMirrorNormal({0, 1, 0})),
      SAME("TVorlaneRenderPassReflection::SetMirrorPosition", M->SetMirrorPosition({0, 2, 0})),
      SAME("TVorlaneRenderPassReflection::SetMirrorSize", M->SetMirrorSize(M->MirrorSize())),
      SAME("TVorlaneRenderPassReflection::SetTarget", M->SetTarget(M->Target())),
      SAME("TVorlaneRenderPassRefraction::SetClippingEnabled",
           FRefraction->SetClippingEnabled(FRefraction->ClippingEnabled())),
      SAME("TVorlaneRenderPassRefraction::SetSurfaceCutOff", FRefraction->SetSurfaceCutOff(FRefraction->SurfaceCutOff())),
      SAME("TVorlaneRenderPassRefraction::SetSurfaceNormal",
           FRefraction->SetSurfaceNormal(FRefraction->SurfaceNormal()->Point())),
      SAME("TVorlaneRenderPassRefraction::SetSurfacePosition",
           FRefraction->SetSurfacePosition(FRefraction->SurfacePosition()->Point())),
  };
}

#undef SAME
#undef FLIP

// The table holds a row for every public setter the classes declare, and no row
// for a call they no longer have (calls that are no setters, ScaleChanged, are
// named in the table on their own).
// At device ratio 2, SetHighRes(true) fails at every step in turn, among them
// while the renderer sizes a sub-pass it has just made and named: no component
// is left behind under that name, and the next SetHighRes(true) and a later
// SetSize do their whole work.
TEST_F(TViewportGLTest, SetHighResFailingWhileASubPassIsSizedLeavesNoComponentAndResizesNextTime) {
  // At ratio 2 the 40x30 viewport draws 80x60 at high res and 40x30 without.
  FHost.Ratio = 2;
  FViewport->SetSize(40, 30);
  // FXAA and emissive blur give the composite renderer sub-passes, which must be made and sized
  // while high res is switched on.
  FViewport->SetFXAA(1);
  FViewport->SetEmissiveBlur(1);
  RenderFrame();
  // Exact names, unsorted suffixes included, so a sub-pass left behind or remade under a new name
  // shows as a difference.
  const auto Names = [&] {
    std::vector<std::string> Result;
    for (int I = 0; I < FViewport->ComponentCount(); ++I) Result.push_back(FViewport->Components(I)->Name());
    std::sort(Result.begin(), Result.end());
    return Result;
  };
  const auto Components = Names();
  int SubPassFailures = 0;
  // Each K arms a failure at the K-th watched step of the call.
  const int Steps = ForEachFault([&](int K) {
    // Every run starts from low res with a drawn frame, so SetHighRes(true) has real work to do.
    FViewport->SetHighRes(false);
    RenderFrame();
    // Only context resizes and frame-buffer binds are made to fail here; texel uploads run
    // normally.
    const TFaultRun Run = RunWithFault({TFaultStep::ContextResize, TFaultStep::FrameBufferBind}, K,
                                       [&] { FViewport->SetHighRes(true); });
    // When the K-th step is never reached, the run is handed back without the checks.
    if (!Run.Fired) return Run;
    SCOPED_TRACE(Run.Describe() + (Run.Raised ? " raised: " + Run.Message : std::string(" did not raise")));
    // Pending debug messages are cleared first, so the check below sees only what the failure
    // left.
    TakeGLDebugErrors();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(Names(), Components);
    // A raised failure must leave low res in place: the bitmap stays 40 wide.
    if (Run.Raised) {
      EXPECT_FALSE(FViewport->HighRes());
      EXPECT_EQ(FViewport->Bitmap()->Width(), 40);
      if (Run.Message.find("already exists") != std::string::npos) ++SubPassFailures;
      // The same call, now without a fault, must succeed.
      EXPECT_NO_THROW(FViewport->SetHighRes(true));
    }
    EXPECT_NO_THROW(RenderFrame());
    // 40 * 2 = 80 and 30 * 2 = 60, on both the bitmap and the main context.
    EXPECT_EQ(FViewport->Bitmap()->Width(), 80);
    EXPECT_EQ(FViewport->Bitmap()->Height(), 60);
    EXPECT_EQ(FViewport->MainContext()->Width(), 80);
    // A resize after the failed call must still apply high res: 44 * 2 = 88.
    EXPECT_NO_THROW(FViewport->SetSize(44, 30));
    EXPECT_EQ(FViewport->Bitmap()->Width(), 88);
    // Back to 40x30 so that the next K starts from the same scene.
    FViewport->SetSize(40, 30);
    EXPECT_EQ(Names(), Components);
    return Run;
  });
  // Proves the watched steps were reached at least once.
  EXPECT_GT(Steps, 0);
  EXPECT_EQ(SubPassFailures, 0);
}

// A separate fixture, so the table check can be instantiated once instead of four times.
class TViewportRebuildTableGLTest : public TViewportRebuildsGLTest {};

TEST_P(TViewportRebuildTableGLTest, TableHoldsARowForEveryPublicSetter) {
  const std::set<std::string> Declared = DeclaredSetters();
  // A floor on the count, so a reader that finds nothing cannot pass by matching an empty set.
  ASSERT_GT(Declared.size(), 50u) << "the headers read declare too few setters: the reader is broken";
  std::set<std::string> Table;
  for (const TRebuildRow& Row : Rows()) {
    // insert fails on a name already in the set, which catches a duplicate row.
    EXPECT_TRUE(Table.insert(Row.Call).second) << "two rows for " << Row.Call;
  }
  // Every declared setter needs a row.
  for (const std::string& Call : Declared) EXPECT_TRUE(Table.contains(Call)) << "no row for " << Call;
  for (const std::string& Call : Table) {
    // ScaleChanged matches none of the setter patterns, so it is the one row allowed without a
    // declaration.
    if (Call == "TVorlaneViewport::ScaleChanged") continue;
    EXPECT_TRUE(Declared.contains(Call)) << "a row for a call no class declares: " << Call;
  }
}

/// How many steps of the watched kinds AOperation takes.
int CountSteps(TFaultSteps ASteps, const std::function<void()>& AOperation) {
  // The injection object lives only for this call; its Count after AOperation is the number of
  // watched steps taken.
  TFaultInjection Count(ASteps, 0);
  AOperation();
  return Count.Count();
}

TEST_P(TViewportRebuildsGLTest, EveryCallFailingAtAnyStepLeavesTheOldStateAndIsDoneWholeNextTime) {
  // Texture uploads are watched here too, unlike in the SetHighRes test.
  constexpr TFaultSteps Steps{TFaultStep::ContextResize, TFaultStep::FrameBufferBind, TFaultStep::TextureUpload};
  // The full run draws and checks a frame after every failure; the normal one
  // after the first failure of each kind and every fifth.
  const int DrawEvery = FullFaultRuns() ? 1 : 5;
  // The state every row must return to once it is restored.
  const TRebuildState Start = State();
  RenderFrame();
  ExpectPicture(Red, -1);
  // The face's edge pixels are covered or not by their centres.
  const int Expected = ExpectedRedPixels();
  // Edge pixels count as red or not by where their centres fall. For 1600 expected pixels the
  // allowance is 2 * 40 * 2 + 4 = 164.
  EXPECT_NEAR(RedPixels(), Expected, 2 * std::sqrt(static_cast<float>(Expected)) * 2 + 4);
  ASSERT_TRUE(TakeGLDebugErrors().empty());
  std::map<std::string, int> Taken;
  // Per row: Undo, draw, take the state and picture, run Do without faults to count its steps,
  // then retry it with each step failing in turn.
  for (const TRebuildRow& Row : Rows()) {
    SCOPED_TRACE(Row.Call);
    Row.Undo();
    RenderFrame();
    const TRebuildState Before = State();
    const int RedBefore = RedPixels();
    const std::uint32_t CentreBefore = Centre();
    // This unfaulted Do really takes effect, so Called is the state a successful call leaves.
    const int Count = CountSteps(Steps, Row.Do);
    // What the call leaves; the frame may size the renderer back to the viewport.
    const TRebuildState Called = State();
    RenderFrame();
    const TRebuildState After = State();
    const int RedAfter = RedPixels();
    const std::uint32_t CentreAfter = Centre();
    // Only the saturation, the fog and the anti-aliasing change the colour the cube's face shows.
    const bool Tinted = Row.Call.find("Saturation") != std::string::npos || Row.Call.find("Fog") != std::string::npos ||
                        Row.Call.find("FXAA") != std::string::npos;
    ExpectPicture(Tinted ? CentreAfter : Red, -1);
    ASSERT_TRUE(TakeGLDebugErrors().empty());
    // A row that takes no watched step is never run with faults.
    if (Count > 0) {
      std::set<TFaultStep> FailedKinds;
      const int Done = ForEachFault([&](int K) {
        Row.Undo();
        RenderFrame();
        // Undo and a frame must bring back exactly the state the unfaulted run started from.
        EXPECT_EQ(State(), Before) << "before the call";
        const TFaultRun Run = RunWithFault(Steps, K, Row.Do);
        if (!Run.Fired) return Run;
        SCOPED_TRACE(Run.Describe() + (Run.Raised ? " raised: " + Run.Message : std::string(" did not raise")));
        TakeGLDebugErrors();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        // A raised failure must leave the old state. A failure that was absorbed without raising
        // must leave the same state as a successful call.
        EXPECT_EQ(State(), Run.Raised ? Before : Called);
        // The first failure of each kind is always drawn; later ones are drawn only every
        // DrawEvery steps.
        const bool Draw = FailedKinds.insert(Run.Step).second || K % DrawEvery == 0;
        if (Draw) {
          EXPECT_NO_THROW(RenderFrame());
          // The red count must match exactly, not within the tolerance allowed above.
          ExpectPicture(Run.Raised ? CentreBefore : CentreAfter, Run.Raised ? RedBefore : RedAfter);
        }
        if (Run.Raised) {
          // After a raise, the same call with no fault must finish the whole change.
          EXPECT_NO_THROW(Row.Do());
        }
        // Raised or not, the scene must now be in the state of a successful call.
        EXPECT_EQ(State(), Called);
        if (Draw) {
          EXPECT_NO_THROW(RenderFrame());
          for (const std::string& Error : TakeGLDebugErrors()) ADD_FAILURE() << "GL error: " << Error;
          ExpectPicture(CentreAfter, RedAfter);
          // The frame after the call must reach the same state as the frame after the unfaulted
          // call.
          EXPECT_EQ(State(), After);
        }
        return Run;
      });
      // The number ForEachFault returns must equal the steps counted unfaulted, so every step got
      // a failing run.
      EXPECT_EQ(Done, Count);
      Taken[Row.Call] = Count;
    }
    (Row.Restore ? Row.Restore : Row.Undo)();
    RenderFrame();
    // A row that fails to return to Start would corrupt every row after it.
    EXPECT_EQ(State(), Start) << "the row does not go back";
    // An ASSERT in a nested call ends only that call, so the loop stops here instead of going on
    // from a broken scene.
    if (::testing::Test::HasFatalFailure()) return;
  }
  // The calls that remake the viewport's targets are among those that took steps.
  for (const char* Call : {"TVorlaneViewport::SetSize", "TVorlaneViewport::SetRendererType", "TRenderer::Rebuild",
                           "TVorlaneRenderPassController::SetViewportSize"}) {
    EXPECT_TRUE(Taken.contains(Call)) << Call << " took no step";
  }
  // Prints each faulted call with its step count after the run.
  std::cout << "calls that take steps:";
  for (const auto& [Call, Count] : Taken) std::cout << ' ' << Call << ' ' << Count;
  std::cout << '\n';
}

// The table is the same for every configuration, so it is checked once, with the forward renderer
// at scale 1.
INSTANTIATE_TEST_SUITE_P(Once, TViewportRebuildTableGLTest,
                         ::testing::Values(TRebuildConfig{1, TRendererType::ForwardRenderer}), ConfigName);
// Four runs: each renderer at device scales 1 and 2, named e.g. "ForwardScale1" and
// "LegacyScale2".
INSTANTIATE_TEST_SUITE_P(ScalesAndRenderers, TViewportRebuildsGLTest,
                         ::testing::Values(TRebuildConfig{1, TRendererType::ForwardRenderer},
                                           TRebuildConfig{2, TRendererType::ForwardRenderer},
                                           TRebuildConfig{1, TRendererType::LegacyRenderer},
                                           TRebuildConfig{2, TRendererType::LegacyRenderer}),
                         ConfigName);

} // namespace
} // namespace Vorlane::Testing
