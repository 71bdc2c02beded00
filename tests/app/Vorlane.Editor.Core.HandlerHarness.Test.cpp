// The handler harness of the editor's core: one row for every event the listing of
// calls out finds in the XML document and the run-time material (a call site added
// without a row fails the first test). Each row sets a handler on its event that, in
// turn, clears its own event and reads its captures afterwards, gives what the call
// uses to FreeLater, or frees it directly. Then: a one-shot handler runs to its end; a
// FreeLater ends cleanly, the object lives while the handler runs and is gone after the
// drain, and the next read or compile equals one made without it; a direct free of what
// the call uses ends the program on the one line that says FreeLater (a death test).
// VORLANE_LIFETIME_FULL=1 runs every death row; the normal run one per event.

#include "Vorlane.Material.Runtime.Binding.h"
#include "Vorlane.Material.Runtime.h"

#include "Vorlane.CallsOutListing.h"
#include "Vorlane.Platform.FreeLater.h"
#include "Vorlane.Platform.Streams.h"
#include "Vorlane.Platform.StringList.h"
#include "Vorlane.Xml.Document.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace Vorlane {
namespace {

bool FullRun() {
  const char* Value = std::getenv("VORLANE_LIFETIME_FULL");
  return Value != nullptr && std::string(Value) == "1";
}

std::string RuleLine(const std::string& AObject, const std::string& AEvent) {
  return AObject + " was freed during " + AEvent + " while that call still uses it: free it with FreeLater";
}

/// A draw whose shader pair fails to link: the binding reports it.
class TFailingTarget final : public IShaderInputTarget {
public:
  void SetShaders(TContextShader*, TContextShader*) override { throw std::runtime_error("link failed"); }
  void SetShaderVariable(const std::string&, const TVector3D&) override {}
  void SetShaderMatrix(const std::string&, const TMatrix3D&) override {}
  void SetShaderTexture(const std::string&, TTextureBitmap&) override {}
  TMatrix3D CurrentModelViewProjectionMatrix() const override { return TMatrix3D::Identity(); }
  TMatrix3D CurrentMatrix() const override { return TMatrix3D::Identity(); }
  TMatrix3D CurrentCameraMatrix() const override { return TMatrix3D::Identity(); }
  TMatrix3D CurrentCameraInvMatrix() const override { return TMatrix3D::Identity(); }
  TMatrix3D CurrentProjectionMatrix() const override { return TMatrix3D::Identity(); }
  TMatrix3D CurrentScreenMatrix() const override { return TMatrix3D::Identity(); }
};

constexpr const char* XmlText = "<?xml version=\"1.0\"?><a x=\"1\"><b><c/></b><d/></a>";
/// A project with two values that cannot be read: the load reports both.
constexpr const char* ProjectText = "<?xml version=\"1.0\"?><shader id=\"s\"><inputs>"
                                    "<var><p id=\"name\">Tint</p><p id=\"kind\">3</p><p id=\"value\">1 2</p></var>"
                                    "<var><p id=\"name\">Level</p><p id=\"value\">half</p></var>"
                                    "</inputs></shader>";

/// What a row's event works on; each case builds its own.
struct TWorld {
  std::unique_ptr<TKx_XmlDocument> Document = std::make_unique<TKx_XmlDocument>();
  TGuardedPtr<TKx_XmlDocument> DocumentWatch = Document.get();
  std::unique_ptr<TComponent> Owner = Create<TComponent>(nullptr);
  TVorlaneRuntimeMaterialSource* Source = nullptr;

  TWorld() {
    Source = CreateOwned<TVorlaneRuntimeMaterialSource>(Owner.get());
    Source->SetShaderName("HarnessShader");
  }
};

using THandler = std::function<void(TWorld&)>;

/// One object the call uses: how caller code frees it directly, and through FreeLater.
struct TVictim {
  std::string Name;
  /// The line's words for it ("TKx_XmlElement").
  std::string Described;
  THandler FreeDirectly;
  THandler FreeLater;
  /// Whether it still lives.
  std::function<bool(TWorld&)> Lives;
};

struct TRow {
  std::string Member; // as the listing names it
  std::string Label;
  std::string Event;
  /// Sets AHandler on the event, to run on its first call only.
  std::function<void(TWorld&, THandler AHandler)> Install;
  std::function<void(TWorld&)> ClearOwn;
  /// The public call that fires the event; true when it ended without an error.
  std::function<bool(TWorld&)> Drive;
  /// What the next read or compile gives, on whatever the case left (or afresh).
  std::function<std::string(TWorld&)> Next;
  std::vector<TVictim> Victims;
};

std::string LoadedText(TKx_XmlDocument& ADocument) {
  ADocument.SetOnCreateNode(nullptr);
  (void)ADocument.SetRoot(nullptr); // a document loads into no root
  ADocument.loadFromString(XmlText);
  return ADocument.saveToString(false);
}

std::string SavedProject(TVorlaneRuntimeMaterialSource& ASource) {
  ASource.SetOnCompileError(nullptr);
  TBytesStream In;
  In.WriteBuffer(ProjectText, static_cast<std::int64_t>(std::string(ProjectText).size()));
  ASource.LoadFromStream(In);
  TBytesStream Out;
  ASource.SaveToStream(Out);
  return std::string(Out.Bytes().begin(), Out.Bytes().begin() + Out.Size());
}

std::vector<TRow> Rows() {
  std::vector<TRow> R;
  const TVictim XmlDocument{"document", "TKx_XmlDocument", [](TWorld& W) { W.Document.reset(); },
                            [](TWorld& W) { FreeLater(W.Document.release()); },
                            [](TWorld& W) { return W.DocumentWatch != nullptr; }};
  // The root handed back while the parser fills it.
  auto RootWatch = std::make_shared<TGuardedPtr<TKx_XmlElement>>();
  const TVictim XmlRoot{"root", "TKx_XmlElement",
                        [RootWatch](TWorld& W) {
                          *RootWatch = W.Document->Root();
                          W.Document->SetRoot(nullptr);
                        },
                        [RootWatch](TWorld& W) {
                          *RootWatch = W.Document->Root();
                          FreeLater(W.Document->SetRoot(nullptr));
                        },
                        [RootWatch](TWorld&) { return RootWatch->Get() != nullptr; }};
  R.push_back({"TKx_XmlDocument::FOnCreateNode", "XmlLoad", "OnCreateNode",
               [](TWorld& W, THandler AHandler) {
                 // The third node: the root and "a" are being filled.
                 auto Calls = std::make_shared<int>(0);
                 W.Document->SetOnCreateNode([&W, AHandler, Calls](TKx_XmlDocument*, TKx_StreamReader*, TKx_XmlNode*,
                                                                   std::string_view, std::string_view,
                                                                   TKx_XmlNodeKind,
                                                                   std::unique_ptr<TKx_XmlNode>&) {
                   if (++*Calls == 3) AHandler(W);
                 });
               },
               [](TWorld& W) { W.Document->SetOnCreateNode(nullptr); },
               [](TWorld& W) {
                 W.Document->loadFromString(XmlText);
                 return true;
               },
               [](TWorld& W) {
                 if (!W.Document) W.Document = std::make_unique<TKx_XmlDocument>();
                 return LoadedText(*W.Document);
               },
               {XmlDocument, XmlRoot}});

  const TVictim SourceAtDraw{"source", "TVorlaneRuntimeMaterialSource \"\"",
                             [](TWorld& W) { delete W.Source; }, [](TWorld& W) { FreeLater(W.Source); },
                             [](TWorld& W) { return W.Owner->ComponentCount() == 1; }};
  const auto InstallCompileError = [](TWorld& W, THandler AHandler) {
    auto Calls = std::make_shared<int>(0);
    W.Source->SetOnCompileError([&W, AHandler, Calls](TObject*, const std::string&) {
      if (++*Calls == 1) AHandler(W);
    });
  };
  const auto ClearCompileError = [](TWorld& W) { W.Source->SetOnCompileError(nullptr); };
  const auto NextProject = [](TWorld& W) {
    if (W.Owner->ComponentCount() == 0) W.Source = CreateOwned<TVorlaneRuntimeMaterialSource>(W.Owner.get());
    W.Source->SetShaderName("HarnessShader");
    return SavedProject(*W.Source);
  };
  R.push_back({"TVorlaneRuntimeMaterialSource::FOnCompileError", "CompileErrorAtDraw", "OnCompileError",
               InstallCompileError, ClearCompileError,
               [](TWorld& W) {
                 W.Source->Compile();
                 TFailingTarget Target;
                 W.Source->RuntimeMaterial().BindShaderInputs(Target);
                 return true;
               },
               NextProject, {SourceAtDraw}});
  R.push_back({"TVorlaneRuntimeMaterialSource::FOnCompileError", "CompileErrorAtLoad", "OnCompileError",
               InstallCompileError, ClearCompileError,
               [](TWorld& W) {
                 TBytesStream In;
                 In.WriteBuffer(ProjectText, static_cast<std::int64_t>(std::string(ProjectText).size()));
                 W.Source->LoadFromStream(In);
                 return true;
               },
               NextProject, {SourceAtDraw}});
  return R;
}

std::string Reference(const TRow& ARow) {
  TWorld W;
  return ARow.Next(W);
}

TEST(TEditorCoreHandlerHarness, EveryEventOfTheListingHasARow) {
  std::set<std::string> Members;
  for (const auto& Row : Rows()) Members.insert(Row.Member);
  const auto InCore = Testing::SitesIn({"source/app/Vorlane.Xml.", "source/app/Vorlane.Material.Runtime"});
  Testing::ExpectTableCoversListing(
      Members, [&](const Testing::TCallOutEntry& E) { return E.Kind == "event" && InCore(E); }, "editor core");
}

TEST(TEditorCoreHandlerHarness, AOneShotHandlerRunsToItsEnd) {
  for (const auto& Row : Rows()) {
    SCOPED_TRACE(Row.Label);
    TWorld W;
    std::vector<std::string> Seen;
    Row.Install(W, [&, Row, Captured = std::string("captured text")](TWorld& AWorld) {
      Row.ClearOwn(AWorld);
      Seen.push_back(Captured); // the handler's captures outlive its own clearing
    });
    EXPECT_TRUE(Row.Drive(W));
    EXPECT_EQ(Seen, std::vector<std::string>{"captured text"});
    EXPECT_EQ(Row.Next(W), Reference(Row));
  }
}

TEST(TEditorCoreHandlerHarness, FreeLaterEndsCleanlyAndTheObjectGoesAtTheDrain) {
  for (const auto& Row : Rows())
    for (const auto& Victim : Row.Victims) {
      SCOPED_TRACE(Row.Label + " frees its " + Victim.Name + " through FreeLater");
      TWorld W;
      bool LivedThroughTheHandler = false;
      Row.Install(W, [&](TWorld& AWorld) {
        Victim.FreeLater(AWorld);
        LivedThroughTheHandler = Victim.Lives(AWorld);
      });
      EXPECT_TRUE(Row.Drive(W));
      EXPECT_TRUE(LivedThroughTheHandler);
      EXPECT_TRUE(Victim.Lives(W)); // until the drain
      ASSERT_TRUE(DrainFreeLater());
      EXPECT_FALSE(Victim.Lives(W));
      EXPECT_EQ(FreeLaterPending(), 0);
      EXPECT_EQ(Row.Next(W), Reference(Row));
    }
}

using TEditorCoreHandlerHarnessDeathTest = ::testing::Test;

TEST(TEditorCoreHandlerHarnessDeathTest, ADirectFreeOfWhatTheCallUsesEndsOnTheLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::set<std::string> EventsDone;
  for (const auto& Row : Rows())
    for (const auto& Victim : Row.Victims) {
      // The normal run: one per event.
      if (!FullRun() && !EventsDone.insert(Row.Event).second) continue;
      SCOPED_TRACE(Row.Label + " frees its " + Victim.Name + " directly");
      EXPECT_DEATH(
          {
            TWorld W;
            Row.Install(W, [&](TWorld& AWorld) { Victim.FreeDirectly(AWorld); });
            Row.Drive(W);
          },
          RuleLine(Victim.Described, Row.Event));
    }
}

} // namespace
} // namespace Vorlane
