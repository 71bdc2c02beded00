// Every call out of the property editor, tried by a machine. One row for each hook,
// event and signal the listing of calls out names at a site of the editor (a member
// added without a row fails the first test). A real row sets a handler on its hook
// and makes the calls that fire it; the handler, in turn, frees the editor, the field
// group or a control (widgets, freed directly), gives the object it edits, that
// object's pattern or the canvas to FreeLater, drops its own hook, loads the editor
// anew (another pattern, another object, nothing) or clears it. Then, after the drain:
// the call ended without an error, the editor's rows are exactly those of the object
// it now edits (or none), OnEdit never names a pattern that went and last names the
// object loaded, Apply writes only into the object loaded, and the next load and
// apply work. Run it under the address sanitizer.
//
// A hook's call pins the object and the pattern it edits with everything that keeps
// them (their owners, the pattern's container and canvas): freeing one of them
// directly ends the program on one line, which the death tests below expect.
#include "Vorlane.UI.FlowChart.QtSupport.h"

#include "Vorlane.CallsOutListing.h"
#include "Vorlane.Platform.Classes.h"
#include "Vorlane.Platform.FreeLater.h"
#include "Vorlane.UI.FlowChart.TestFixture.h"
#include "Vorlane.UI.FlowChartEditor.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace Vorlane {
namespace {

/// A few published properties of the kinds the editor builds, one it does not know,
/// and a writer that refuses.
class THandlerSample : public TComponent {
  VORLANE_CLASS(THandlerSample, TComponent)
  explicit THandlerSample(TComponent* AOwner) : TComponent(AOwner) {}
  std::int32_t Count() const { return FCount; }
  void SetCount(std::int32_t A) { FCount = A, ++Writes; }
  std::string Title() const { return FTitle; }
  void SetTitle(std::string A) { FTitle = std::move(A), ++Writes; }
  TVector3D Offset() const { return FOffset; }
  void SetOffset(TVector3D A) { FOffset = A, ++Writes; }
  TObject* Other() const { return nullptr; }
  std::uint32_t Colour() const { return FColour; }
  void SetColour(std::uint32_t A) {
    if (A == 0) throw std::runtime_error("a colour needs some alpha");
    FColour = A, ++Writes;
  }
  int Writes = 0;

private:
  std::int32_t FCount = 3;
  std::string FTitle = "Old";
  TVector3D FOffset{1, 2, 3, 1};
  std::uint32_t FColour = 0xFFFFFFFF;
};

} // namespace

VORLANE_DEFINE_CLASS(THandlerSample, TComponent, "Vorlane.Tests") {
  B.Property("Count", &THandlerSample::Count, &THandlerSample::SetCount);
  B.Property("Title", &THandlerSample::Title, &THandlerSample::SetTitle);
  B.Property("Offset", &THandlerSample::Offset, &THandlerSample::SetOffset);
  B.ReadOnly("Other", &THandlerSample::Other);
  B.Property("Colour", &THandlerSample::Colour, &THandlerSample::SetColour);
}

namespace {

bool FullRun() {
  const char* Value = std::getenv("VORLANE_LIFETIME_FULL");
  return Value && std::string_view(Value) == "1";
}

/// A canvas with two patterns, P for the first sample and Q for the second, and the
/// editor (its own window, as the application may show it).
struct TWorld {
  std::unique_ptr<Testing::TFlowChartFixture> Chart = std::make_unique<Testing::TFlowChartFixture>();
  std::unique_ptr<TComponent> Caller = Create<TComponent>(nullptr);
  TGuardedPtr<THandlerSample> First = CreateOwned<THandlerSample>(Caller.get());
  TGuardedPtr<THandlerSample> Second = CreateOwned<THandlerSample>(Caller.get());
  TGuardedPtr<TFlowChartPattern> P, Q;
  QPointer<TFlowChartEditorFrame> Editor = new TFlowChartEditorFrame;
  /// What every OnEdit named: the object, and the pattern guarded.
  std::vector<std::pair<TGuardedPtr<TObject>, TGuardedPtr<TFlowChartPattern>>> Edits;

  TWorld() {
    TFlowChartFrame* C = Chart->Frame.get();
    P = C->BuildPattern(C->FlowChartBox(), "Node", First.Get());
    Q = C->BuildPattern(C->FlowChartBox(), "Node", Second.Get());
    Editor->SetFlowChart(C);
    Editor->resize(400, 500);
  }
  ~TWorld() { delete Editor.data(); }
  /// Records an edit; a freed pattern handed here shows up under the sanitizer.
  void Record(TObject* AItem, TFlowChartPattern* AElement) {
    if (AElement) (void)AElement->DisplayName();
    Edits.emplace_back(AItem, AElement);
  }
  /// The object Apply writes into now.
  TObject* Target() const {
    if (!Editor) return nullptr;
    return Editor->UIElement() ? Editor->UIElement()->Instance() : Editor->Instance();
  }
};

std::map<std::string, int> FieldTags(TFlowChartEditorFrame& AEditor) {
  std::map<std::string, int> Tags;
  if (!AEditor.Grp_Fields()) return Tags;
  for (QWidget* Control : AEditor.Grp_Fields()->findChildren<QWidget*>()) {
    const std::string Tag = Control->property("tagString").toString().toStdString();
    if (!Tag.empty()) ++Tags[Tag];
  }
  return Tags;
}

QLineEdit* Field(TFlowChartEditorFrame& AEditor, const char* ATag) {
  if (!AEditor.Grp_Fields()) return nullptr;
  for (QWidget* W : AEditor.Grp_Fields()->findChildren<QWidget*>())
    if (W->property("tagString").toString() == ATag) return qobject_cast<QLineEdit*>(W);
  return nullptr;
}

void Type(TFlowChartEditorFrame& AEditor, const char* ATag, const char* AText) {
  if (QLineEdit* Edit = Field(AEditor, ATag)) {
    Edit->setText(AText);
    Edit->setModified(true);
  }
}

/// The rows are those a fresh load of the object the editor edits builds, or none.
void ExpectRowsOfTheObjectLoaded(TWorld& W) {
  if (!W.Editor || !W.Editor->Grp_Fields()) return;
  const auto Tags = FieldTags(*W.Editor);
  if (Tags.empty()) return;
  ASSERT_NE(W.Editor->Instance(), nullptr) << "rows of an object that is no longer edited";
  TFlowChartEditorFrame Fresh;
  Fresh.LoadInstance(W.Editor->Instance());
  // Each a row of the object's, once (a control the caller freed leaves its row out).
  const auto Expected = FieldTags(Fresh);
  for (const auto& [Tag, Count] : Tags) {
    EXPECT_TRUE(Expected.count(Tag)) << "a row of another object: " << Tag;
    EXPECT_EQ(Count, 1) << "a row twice: " << Tag;
  }
}

/// Apply writes what was typed into the object loaded, and into nothing else.
void ExpectApplyWritesOnlyTheObjectLoaded(TWorld& W) {
  if (!W.Editor || !W.Editor->Grp_Fields() || !Field(*W.Editor, "Count")) return;
  auto* Target = dynamic_cast<THandlerSample*>(W.Target());
  ASSERT_NE(Target, nullptr) << "rows without an object to write into";
  std::map<const THandlerSample*, int> Before;
  for (THandlerSample* S : {W.First.Get(), W.Second.Get()})
    if (S) Before[S] = S->Writes;
  Type(*W.Editor, "Count", "77");
  Type(*W.Editor, "Colour", "8"); // a refused value typed before goes
  W.Editor->Apply();
  EXPECT_EQ(Target->Count(), 77);
  for (THandlerSample* S : {W.First.Get(), W.Second.Get()}) {
    if (S && S != Target) {
      EXPECT_EQ(S->Writes, Before[S]) << "Apply wrote into an object not loaded";
    }
  }
}

// --- rows and acts -----------------------------------------------------------------------------

struct TCall {
  const char* Name;
  /// Sets AHandler on the row's hook and makes the calls that fire it.
  std::function<void(TWorld&, std::function<void()>)> Run;
};

struct TRow {
  std::string Member;
  const char* Exclusion = nullptr;
  std::vector<TCall> Calls;
  /// Clears the hook, or with AReplace sets one that does nothing.
  std::function<void(TWorld&, bool AReplace)> Drop;
};

struct TAct {
  const char* Name;
  std::function<void(TWorld&, const TRow&)> Run;
};

const std::vector<TAct>& Acts() {
  static const std::vector<TAct> List = {
      {"free the editor", [](TWorld& W, const TRow&) { delete W.Editor.data(); }},
      {"free the object", [](TWorld& W, const TRow&) { W.Caller->RemoveComponent(W.First).reset(); }},
      {"free the pattern", [](TWorld& W, const TRow&) { Testing::TFlowChartFixture::Free(W.P); }},
      {"free the canvas",
       [](TWorld& W, const TRow&) {
         W.Chart->Frame->SetManager(nullptr);
         W.Chart->Frame.reset();
       }},
      {"free the object through FreeLater", [](TWorld& W, const TRow&) { FreeLater(W.First.Get()); }},
      {"free the pattern through FreeLater", [](TWorld& W, const TRow&) { FreeLater(W.P.Get()); }},
      {"free the canvas through FreeLater",
       [](TWorld& W, const TRow&) {
         if (!W.Chart->Frame) return;
         FreeLater(W.Chart->Frame.get(), [&W] {
           W.Chart->Frame->SetManager(nullptr);
           W.Chart->Frame.reset();
         });
       }},
      {"free the field group", [](TWorld& W, const TRow&) { if (W.Editor) delete W.Editor->Grp_Fields(); }},
      {"free a control", [](TWorld& W, const TRow&) { if (W.Editor) delete Field(*W.Editor, "Count"); }},
      {"clear its own hook", [](TWorld& W, const TRow& R) { R.Drop(W, false); }},
      {"replace its own hook", [](TWorld& W, const TRow& R) { R.Drop(W, true); }},
      {"load the other pattern", [](TWorld& W, const TRow&) { if (W.Editor) W.Editor->LoadItem(W.Q); }},
      {"load the other object", [](TWorld& W, const TRow&) { if (W.Editor) W.Editor->LoadInstance(W.Second); }},
      {"load the same pattern again", [](TWorld& W, const TRow&) { if (W.Editor) W.Editor->LoadItem(W.P); }},
      {"load nothing", [](TWorld& W, const TRow&) { if (W.Editor) W.Editor->LoadInstance(nullptr); }},
      {"clear the editor", [](TWorld& W, const TRow&) { if (W.Editor) W.Editor->Clear(); }},
  };
  return List;
}

/// Loads P into the editor, types into its fields and applies, as the user does.
void LoadTypeApply(TWorld& W, const char* AColour = "7") {
  if (!W.Editor) return;
  W.Editor->LoadItem(W.P);
  if (!W.Editor) return;
  Type(*W.Editor, "Count", "5");
  Type(*W.Editor, "Offset.Y", "9");
  Type(*W.Editor, "Colour", AColour);
  // Through the button: a writer's error goes to ErrorRaised.
  if (W.Editor && W.Editor->Btn_Apply()) W.Editor->Btn_Apply()->click();
}

std::vector<TRow> Rows() {
  std::vector<TRow> R;
  R.push_back({"TFlowChartEditorFrame::OnControlLoad", nullptr,
               {{"a pattern loaded",
                 [](TWorld& W, std::function<void()> H) {
                   W.Editor->OnControlLoad = [H](QWidget*, TObject*, const std::string& AName, const TTypeInfo*,
                                                 TTypeKind, const TValue&, bool, bool&) -> float {
                     if (AName == "Title") H();
                     return 0;
                   };
                   W.Editor->LoadItem(W.P);
                 }},
                {"an object loaded", [](TWorld& W, std::function<void()> H) {
                   W.Editor->OnControlLoad = [H](QWidget*, TObject*, const std::string& AName, const TTypeInfo*,
                                                 TTypeKind, const TValue&, bool, bool& AHandled) -> float {
                     AHandled = AName == "Offset";
                     if (AName == "Offset") H();
                     return AHandled ? 40.0f : 0.0f;
                   };
                   W.Editor->LoadInstance(W.First);
                 }}},
               [](TWorld& W, bool AReplace) {
                 if (!W.Editor) return;
                 if (AReplace)
                   W.Editor->OnControlLoad = [](QWidget*, TObject*, const std::string&, const TTypeInfo*, TTypeKind,
                                                const TValue&, bool, bool&) -> float { return 0; };
                 else
                   W.Editor->OnControlLoad = nullptr;
               }});
  R.push_back({"TFlowChartEditorFrame::OnUnknownType", nullptr,
               {{"a pattern loaded", [](TWorld& W, std::function<void()> H) {
                  W.Editor->OnUnknownType = [H](TObject*, const std::string&, const TTypeInfo*, TTypeKind,
                                                const TValue&, bool) -> float {
                    H();
                    return 40;
                  };
                  W.Editor->LoadItem(W.P);
                }}},
               [](TWorld& W, bool AReplace) {
                 if (!W.Editor) return;
                 if (AReplace)
                   W.Editor->OnUnknownType = [](TObject*, const std::string&, const TTypeInfo*, TTypeKind,
                                                const TValue&, bool) -> float { return 0; };
                 else
                   W.Editor->OnUnknownType = nullptr;
               }});
  R.push_back({"TFlowChartEditorFrame::OnEdit", nullptr,
               {{"a pattern loaded", [](TWorld& W, std::function<void()> H) {
                  W.Editor->OnEdit = [&W, H](TObject* AItem, TFlowChartPattern* AElement) {
                    W.Record(AItem, AElement);
                    H();
                  };
                  W.Editor->LoadItem(W.P);
                }}},
               [](TWorld& W, bool AReplace) {
                 if (!W.Editor) return;
                 if (AReplace)
                   W.Editor->OnEdit = [&W](TObject* AItem, TFlowChartPattern* AElement) { W.Record(AItem, AElement); };
                 else
                   W.Editor->OnEdit = nullptr;
               }});
  R.push_back({"TFlowChartEditorFrame::OnControlSave", nullptr,
               {{"applied", [](TWorld& W, std::function<void()> H) {
                  W.Editor->OnControlSave = [H](TObject*, QWidget*, const std::string& AName, const std::string&,
                                                TTypeKind, const TTypeInfo*, const TPropertyInfo*, const TValue&,
                                                bool&) {
                    if (AName == "Count") H();
                  };
                  LoadTypeApply(W);
                }}},
               [](TWorld& W, bool AReplace) {
                 if (!W.Editor) return;
                 if (AReplace)
                   W.Editor->OnControlSave = [](TObject*, QWidget*, const std::string&, const std::string&, TTypeKind,
                                                const TTypeInfo*, const TPropertyInfo*, const TValue&, bool&) {};
                 else
                   W.Editor->OnControlSave = nullptr;
               }});
  R.push_back({"TFlowChartEditorFrame::OnApply", nullptr,
               {{"applied", [](TWorld& W, std::function<void()> H) {
                  W.Editor->OnApply = [H](TObject*, TFlowChartPattern*) { H(); };
                  LoadTypeApply(W);
                }}},
               [](TWorld& W, bool AReplace) {
                 if (!W.Editor) return;
                 if (AReplace)
                   W.Editor->OnApply = [](TObject*, TFlowChartPattern*) {};
                 else
                   W.Editor->OnApply = nullptr;
               }});
  R.push_back({"TFlowChartEditorFrame::ErrorRaised", nullptr,
               {{"a writer refuses", [](TWorld& W, std::function<void()> H) {
                  QObject::connect(W.Editor, &TFlowChartEditorFrame::ErrorRaised, W.Editor, [H](const QString&) { H(); });
                  LoadTypeApply(W, "0");
                }}},
               [](TWorld& W, bool AReplace) {
                 if (!W.Editor) return;
                 QObject::disconnect(W.Editor, &TFlowChartEditorFrame::ErrorRaised, nullptr, nullptr);
                 if (AReplace) QObject::connect(W.Editor, &TFlowChartEditorFrame::ErrorRaised, W.Editor, [](const QString&) {});
               }});
  R.push_back({"TObject::ClassType", "the class's own description: no caller code runs", {}, nullptr});
  return R;
}

/// What AAct, run from ACall's hook, frees directly of what the call pins, as the line
/// names it; empty when it frees nothing pinned. The object edited is pinned by every
/// call, the pattern and its canvas by those that edit a pattern.
std::string Dies(const TCall& ACall, const TAct& AAct) {
  const std::string Act = AAct.Name;
  const bool EditsPattern = std::string(ACall.Name) != "an object loaded";
  if (Act == "free the object") return "THandlerSample \"\"";
  if (Act == "free the pattern" && EditsPattern) return "TFlowChartItemPattern \"\"";
  if (Act == "free the canvas" && EditsPattern) return "TFlowChartFrame \"\"";
  return {};
}

bool EditorSite(const Testing::TCallOutEntry& E) {
  return E.SiteFile().find("source/app/flowchart/Vorlane.UI.FlowChartEditor.") != std::string::npos;
}

TEST(FlowChartEditorHandlerHarness, EveryCallOutOfThePropertyEditorHasARow) {
  std::set<std::string> Members;
  for (const TRow& R : Rows()) Members.insert(R.Member);
  Testing::ExpectTableCoversListing(Members, EditorSite, "property editor");
}

TEST(FlowChartEditorHandlerHarness, EachHookFreesOrReloadsWhatItsCallReachesAndTheEditorWorksOn) {
  Testing::FlowChartApp();
  const bool Full = FullRun();
  int Ran = 0;
  for (const TRow& Row : Rows()) {
    if (Row.Exclusion) continue;
    for (std::size_t C = 0; C < Row.Calls.size() && (Full || C == 0); ++C) {
      for (const TAct& Act : Acts()) {
        if (!Dies(Row.Calls[C], Act).empty()) continue; // a death test below
        SCOPED_TRACE(Row.Member + ", " + Row.Calls[C].Name + ": " + Act.Name);
        TWorld W;
        if (Row.Member != "TFlowChartEditorFrame::OnEdit")
          W.Editor->OnEdit = [&W](TObject* AItem, TFlowChartPattern* AElement) { W.Record(AItem, AElement); };
        int Fired = 0;
        const std::string Captured(120, 'h');
        // Acts the first time its hook fires, then reads its own captures.
        std::function<void()> Handler = [&W, &Row, &Act, &Fired, Captured] {
          if (Fired++ != 0) return;
          Act.Run(W, Row);
          EXPECT_EQ(Captured.size(), 120u);
        };
        EXPECT_NO_THROW(Row.Calls[C].Run(W, Handler));
        Testing::Settle();
        ++Ran;
        EXPECT_EQ(Fired > 0, true) << "the call did not fire the hook";
        ExpectRowsOfTheObjectLoaded(W);
        if (W.Editor && !W.Editor->isHidden() && W.Editor->Instance() && !W.Edits.empty()) {
          EXPECT_EQ(W.Edits.back().first.Get(), W.Editor->Instance()) << "the last OnEdit names another object";
        }
        ExpectApplyWritesOnlyTheObjectLoaded(W);
        // The next load and apply, with the hooks gone.
        if (!W.Editor) continue;
        W.Editor->OnControlLoad = nullptr;
        W.Editor->OnControlSave = nullptr;
        W.Editor->OnUnknownType = nullptr;
        W.Editor->OnApply = nullptr;
        QObject::disconnect(W.Editor, &TFlowChartEditorFrame::ErrorRaised, nullptr, nullptr);
        TFlowChartPattern* Next = W.Q ? W.Q.Get() : W.P.Get();
        if (Next) W.Editor->LoadItem(Next);
        else if (W.Second) W.Editor->LoadInstance(W.Second);
        ExpectRowsOfTheObjectLoaded(W);
        if (W.Editor->Grp_Fields()) {
          EXPECT_FALSE(FieldTags(*W.Editor).empty());
          ExpectApplyWritesOnlyTheObjectLoaded(W);
        }
      }
    }
  }
  std::cout << "property editor handler harness: " << Ran << " cases\n";
}

// --- the deaths: what a hook's call pins freed directly ---------------------------------------

struct TDeath {
  std::string Member;
  std::size_t Call;
  std::string Act;
};

/// Each hook's first call with one of the acts that die, taken in turn, or with
/// VORLANE_LIFETIME_FULL=1 every call with every such act.
std::vector<TDeath> Deaths() {
  std::vector<TDeath> Result;
  std::size_t Turn = 0;
  for (const TRow& Row : Rows()) {
    if (Row.Exclusion) continue;
    std::vector<TDeath> Own;
    for (std::size_t C = 0; C < Row.Calls.size(); ++C)
      for (const TAct& Act : Acts())
        if (!Dies(Row.Calls[C], Act).empty()) Own.push_back({Row.Member, C, Act.Name});
    if (Own.empty()) continue;
    if (FullRun())
      Result.insert(Result.end(), Own.begin(), Own.end());
    else
      Result.push_back(Own[Turn++ % Own.size()]);
  }
  return Result;
}

class FlowChartEditorHandlerHarnessDeathTest : public testing::TestWithParam<TDeath> {};

TEST_P(FlowChartEditorHandlerHarnessDeathTest, AHookThatFreesWhatItsCallPinsDirectlyEndsOnOneLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const TDeath& D = GetParam();
  const std::vector<TRow> All = Rows();
  const TRow& Row = *std::find_if(All.begin(), All.end(), [&](const TRow& R) { return R.Member == D.Member; });
  const TAct& Act = *std::find_if(Acts().begin(), Acts().end(), [&](const TAct& A) { return D.Act == A.Name; });
  const std::string Event = D.Member.substr(D.Member.find("::") + 2);
  EXPECT_DEATH(
      {
        Testing::FlowChartApp();
        TWorld W;
        bool Acted = false;
        Row.Calls[D.Call].Run(W, [&W, &Acted, &Row, &Act] {
          if (Acted) return;
          Acted = true;
          Act.Run(W, Row);
        });
      },
      Dies(Row.Calls[D.Call], Act) + " was freed during " + Event + " while that call still uses it: free it with "
          "FreeLater");
}

std::string DeathName(const testing::TestParamInfo<TDeath>& AInfo) {
  std::string Name = AInfo.param.Member.substr(AInfo.param.Member.find("::") + 2) + "_" +
                     std::to_string(AInfo.param.Call) + "_" + AInfo.param.Act;
  for (char& C : Name)
    if (!std::isalnum(static_cast<unsigned char>(C))) C = '_';
  return Name;
}

INSTANTIATE_TEST_SUITE_P(Deaths, FlowChartEditorHandlerHarnessDeathTest, testing::ValuesIn(Deaths()), DeathName);

} // namespace
} // namespace Vorlane
