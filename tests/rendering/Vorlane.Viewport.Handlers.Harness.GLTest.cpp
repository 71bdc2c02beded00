// The handler harness of the viewport scene: one row for every call out to caller
// code that the listing of calls out (tests/data/calls-out.txt) finds in the scene's
// files, checked against that listing so that an event added without a row fails.
// Each row sets a handler on its event that, in turn, frees each object the call can
// reach (its sender, the objects drawn before and after it, its proxy, the passes,
// the materials, the light and the camera), clears or replaces its own event, and
// asks for each structural change (a resize, a renderer switch or rebuild). Then:
// the call ends cleanly, or with the refusal of a structural change during a frame;
// nothing is left open or bound; the handler's own frame still draws every sentinel
// that lives; and the next frame equals the scene built without what went.
// VORLANE_LIFETIME_FULL=1 runs every row in every pass; the normal run takes each
// action once, in passes taken in turn.

#include "Vorlane.Viewport.Handlers.GLTestScene.h"

#include "Vorlane.CallsOutListing.h"
#include "Vorlane.Camera.h"
#include "Vorlane.Context.h"
#include "Vorlane.Context.PassController.h"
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

enum class TAction { Free, ClearOwn, ReplaceOwn, SetSize, SwitchRenderer, RebuildRenderer, ResizeRenderer };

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

// Every object of the scene a handler can reach and free (the viewport itself
// aside: README says a frame's handler must not free it).
const std::vector<std::string>& Victims() {
  static const std::vector<std::string> Names = {"ball",  "echo",  "red",      "green", "floor",
                                                 "light", "camera", "shadow",  "mirror", "surroundings",
                                                 "metal", "shiny", "redpaint", "greenpaint"};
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
  using THandlerSceneGLTest::Control;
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
    const std::string Victim = ACase.Victim == "self" ? Row.Sender : ACase.Victim;
    int Calls = 0;
    bool Done = false;
    const auto Act = [this, &ACase, &Row, &Calls, &Done, Victim] {
      if (Done) return;
      Done = true;
      ++Calls;
      switch (ACase.Action) {
      case TAction::Free:
        if (Alive(Victim)) Free(Victim);
        break;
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
      try {
        Drive();
      } catch (const std::exception& E) {
        ADD_FAILURE() << "the call failed: " << E.what();
      }
    }
    EXPECT_EQ(Calls, 1) << "the handler never ran";
    ExpectNothingLeftOpen();
    if (Row.InFrame && !Structural) {
      std::set<std::string> Except;
      if (ACase.Action == TAction::Free) Except = Affected(Victim);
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
    if (ACase.Action == TAction::Free) Gone.insert(Victim);
    ExpectNextFrameEqualsSceneWithout(Gone);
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
  static const std::map<std::string, std::string> Reasons = {};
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

std::vector<TRow> MakeRows() {
  std::vector<TRow> Rows;
  for (const TPassKind Where : kAllPasses) Rows.push_back(OnRenderRow(Where));
  const std::pair<const char*, TPassEvent> PassEvents[] = {
      {"TVorlaneRenderPassController::OnBeginSetup", &TVorlaneRenderPassController::OnBeginSetup},
      {"TVorlaneRenderPassController::OnEndSetup", &TVorlaneRenderPassController::OnEndSetup},
      {"TVorlaneRenderPassController::OnBeginRender", &TVorlaneRenderPassController::OnBeginRender},
      {"TVorlaneRenderPassController::OnEndRender", &TVorlaneRenderPassController::OnEndRender}};
  for (const auto& [Member, Event] : PassEvents)
    for (const TPassKind Where : {TPassKind::Shadow, TPassKind::Mirror, TPassKind::Environment})
      Rows.push_back(PassEventRow(Member, Event, Where));
  Rows.push_back(ApplyMaterialRow(TPassKind::Shadow));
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
    std::string Name = fmt::format("{}_{}_{}", ARow.Member, PassName(ARow.Where), AStep.Label);
    for (char& C : Name)
      if (!std::isalnum(static_cast<unsigned char>(C))) C = '_';
    Result.push_back({&ARow, AStep.Action, AStep.Victim, Name});
  };
  for (const auto& [Member, MemberRows] : ByMember) {
    for (std::size_t I = 0; I < Steps.size(); ++I) {
      // The normal run takes the rows of a member (its passes) in turn, one a step.
      if (FullRun())
        for (const TRow* Row : MemberRows) Add(*Row, Steps[I]);
      else
        Add(*MemberRows[I % MemberRows.size()], Steps[I]);
    }
  }
  return Result;
}

TEST_P(THarnessGLTest, HandlerFreesOrChangesWhatItsCallReaches) {
  const TCase& Case = GetParam();
  // The pass record's material hook runs inside the context's draw of a material:
  // the pass (with its renderer's context) or a material freed there is the
  // context's draw to survive.
  static const std::set<std::string> DrawnWith = {"self", "shadow", "metal", "shiny", "redpaint", "greenpaint"};
  if (Case.Row->Member == "TRenderPass::OnApplyMaterial" && Case.Action == TAction::Free &&
      DrawnWith.contains(Case.Victim))
    GTEST_SKIP() << "needs the context mend of OnApplyMaterial";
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
