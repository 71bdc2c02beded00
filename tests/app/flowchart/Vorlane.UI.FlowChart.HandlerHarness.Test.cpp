// Every call out of the flow chart, tried by a machine. The table below has one row
// for each event, hook, overridable virtual and signal that the listing of calls out
// (tests/data/calls-out.txt, made from the syntax tree) names at a site of the flow
// chart; a member added to the code without a row fails the first test. A real row
// sets a handler on its event and runs each public call that fires it; the handler,
// in turn, frees each object its call can reach (the sender, the other end of the
// link, the sender's owner and container, a pattern it links or holds, a line owner,
// its line, the canvas) through FreeLater, clears the view's items, drops its own
// event, clears the canvas (refused while the call uses a pattern of it) or reloads the
// property editor. Then, after the drain: the call ended without an error, every remaining pattern's
// lists name live patterns both ways, the view draws every pattern where it is, the
// property editor's rows are those of the object it edits, and the next use of the
// graph gives the same graph as the same use of a graph built afresh from what is
// left. Run it under the address sanitizer.
//
// The contract of a call out: a handler frees through FreeLater. One that frees directly
// what its call uses (the sender, what keeps it, the canvas) ends the program on one
// line, which the death tests below expect.
//
// VORLANE_LIFETIME_FULL=1 runs every call that fires a row's event, and every one of
// its deaths; the normal run takes the first call of each row, and one death an event.
#include "Vorlane.UI.FlowChart.QtSupport.h"

#include "Vorlane.CallsOutListing.h"
#include "Vorlane.Platform.FreeLater.h"
#include "Vorlane.UI.FlowChart.Items.h"
#include "Vorlane.UI.FlowChart.Line.h"
#include "Vorlane.UI.FlowChart.Shapes.h"
#include "Vorlane.UI.FlowChart.View.h"
#include "Vorlane.UI.FlowChartEditor.h"
#include "Vorlane.UI.FlowChartManager.h"
#include "Vorlane.UI.MaterialNodeFrame.h"

#include <gtest/gtest.h>

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QHelpEvent>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace Vorlane {
namespace {

bool FullRun() {
  const char* Value = std::getenv("VORLANE_LIFETIME_FULL");
  return Value && std::string_view(Value) == "1";
}

void Free(TComponent* AComponent) {
  if (AComponent && AComponent->Owner()) AComponent->Owner()->RemoveComponent(AComponent).reset();
}

// --- the graph ---------------------------------------------------------------------------------

/// A node frame (canvas, view, manager, property editor) with three templates: "Node"
/// (a root container; takes nodes and leaves by a line, parts inside), "Leaf" and
/// "Part". The patterns: A holds leaf L by a line and part X inside, and links B,
/// which holds part Y; F is a leaf on its own. Each pattern stands for a component of
/// the caller's, which the editor shows.
struct TWorld {
  std::unique_ptr<TComponent> Caller = Create<TComponent>(nullptr);
  std::unique_ptr<TNodeFlowChartFrame> Frame = std::make_unique<TNodeFlowChartFrame>();
  TGuardedPtr<TFlowChartPattern> NodeProto, LeafProto, PartProto;
  /// The patterns by name; a pattern's Index is its identity (addresses are reused).
  std::map<int, std::string> Names;
  bool SceneCleared = false;

  explicit TWorld(bool APatterns = true);
  TFlowChartFrame* Canvas() const { return Frame ? Frame->FlowChart() : nullptr; }
  TFlowChartView* View() const { return Frame ? Frame->FlowChartView() : nullptr; }
  TFlowChartManagerFrame* Manager() const { return Frame ? Frame->Manager() : nullptr; }
  TFlowChartEditorFrame* Editor() const { return Frame ? Frame->Editor() : nullptr; }
  /// A pattern by name, null once it went.
  TFlowChartPattern* P(const std::string& AName) const;
  TFlowChartPattern* Build(TComponent* AOwner, const char* ATemplate, const std::string& AName);
};

TWorld::TWorld(bool APatterns) {
  Frame->resize(900, 600);
  Frame->Setup();
  Frame->show();
  TFlowChartFrame* C = Canvas();
  TComponent* Mine = Caller.get();
  auto* NP = CreateOwned<TFlowChartContainerPattern>(Mine);
  auto* LP = CreateOwned<TFlowChartItemPattern>(Mine);
  auto* PP = CreateOwned<TFlowChartItemPattern>(Mine);
  NP->SetIsRoot(true);
  NodeProto = NP, LeafProto = LP, PartProto = PP;
  TFlowChartTemplate* Node = C->AddTemplate("Node", NP, TComponent::StaticClassInfo());
  TFlowChartTemplate* Leaf = C->AddTemplate("Leaf", LP, TPersistent::StaticClassInfo());
  TFlowChartTemplate* Part = C->AddTemplate("Part", PP, TObject::StaticClassInfo());
  Node->AddAttachable(Leaf);
  Node->AddAttachable(Node);
  Node->AddContainable(Part);
  if (!APatterns) return;
  TComponent* Box = C->FlowChartBox();
  TFlowChartPattern* A = Build(Box, "Node", "A");
  A->UpdateAbsolutePosition({20, 20});
  TFlowChartPattern* L = Build(A, "Leaf", "L");
  A->AttachPattern(L);
  L->UpdateAbsolutePosition({20, 260});
  A->ContainPattern(Build(A, "Part", "X"));
  TFlowChartPattern* B = Build(Box, "Node", "B");
  B->UpdateAbsolutePosition({400, 20});
  A->AttachPattern(B);
  B->ContainPattern(Build(B, "Part", "Y"));
  Build(Box, "Leaf", "F")->UpdateAbsolutePosition({400, 300});
  Manager()->UpdateTreeView();
  Editor()->LoadItem(A);
  Testing::Settle();
}

TFlowChartPattern* TWorld::Build(TComponent* AOwner, const char* ATemplate, const std::string& AName) {
  TFlowChartPattern* Built = Canvas()->BuildPattern(AOwner, ATemplate, CreateOwned<TComponent>(Caller.get()));
  if (Built) Names[Built->Index()] = AName;
  return Built;
}

TFlowChartPattern* TWorld::P(const std::string& AName) const {
  std::vector<TFlowChartPattern*> Found;
  std::function<void(TComponent*)> Walk = [&](TComponent* AOwner) {
    for (int I = 0; AOwner && I < AOwner->ComponentCount(); ++I) {
      auto* Pattern = dynamic_cast<TFlowChartPattern*>(AOwner->Components(I));
      if (Pattern && Pattern->Index() != 0) {
        auto It = Names.find(Pattern->Index());
        if (It != Names.end() && It->second == AName) Found.push_back(Pattern);
      }
      Walk(AOwner->Components(I));
    }
  };
  Walk(Canvas());
  Walk(Caller.get());
  return Found.empty() ? nullptr : Found.front();
}

// --- what the graph is -------------------------------------------------------------------------

/// Every pattern of the graph, in the order of a walk of the owners: the canvas's
/// (its box first), then the caller's (the prototypes among them).
std::vector<TFlowChartPattern*> Patterns(TWorld& W) {
  std::vector<TFlowChartPattern*> Result;
  std::function<void(TComponent*)> Walk = [&](TComponent* AOwner) {
    for (int I = 0; AOwner && I < AOwner->ComponentCount(); ++I) {
      TComponent* Child = AOwner->Components(I);
      if (auto* Pattern = dynamic_cast<TFlowChartPattern*>(Child)) Result.push_back(Pattern);
      if (dynamic_cast<TFlowChartPattern*>(Child) || dynamic_cast<TFlowChartBox*>(Child)) Walk(Child);
    }
  };
  if (TFlowChartFrame* C = W.Canvas()) Walk(C);
  Walk(W.Caller.get());
  return Result;
}

struct TPatternSig {
  std::string Name, Template, Owner, Parent;
  bool OnCanvas = false;
  std::vector<std::string> Attached, Contained, LineOwners;
  std::size_t Lines = 0;
  float Height = 0;
};

/// The graph as names: each pattern with its template, owner, container, links and
/// height. Patterns without a name of their own (built by the calls) are named by
/// their template and their place in the walk.
std::vector<TPatternSig> Signature(TWorld& W) {
  const std::vector<TFlowChartPattern*> All = Patterns(W);
  std::map<const TFlowChartPattern*, std::string> Name;
  int Unnamed = 0;
  for (TFlowChartPattern* P : All) {
    if (P == W.NodeProto.Get()) Name[P] = "NodeProto";
    else if (P == W.LeafProto.Get()) Name[P] = "LeafProto";
    else if (P == W.PartProto.Get()) Name[P] = "PartProto";
    else if (auto It = W.Names.find(P->Index()); P->Index() != 0 && It != W.Names.end()) Name[P] = It->second;
    else Name[P] = "~" + (P->Template() ? P->Template()->DisplayName() : std::string("?")) + std::to_string(Unnamed++);
  }
  auto NameOf = [&](const TComponent* C) -> std::string {
    if (!C) return "none";
    if (auto It = Name.find(dynamic_cast<const TFlowChartPattern*>(C)); It != Name.end()) return It->second;
    if (W.Canvas() && C == W.Canvas()->FlowChartBox()) return "box";
    if (C == W.Canvas()) return "canvas";
    if (C == W.Caller.get()) return "caller";
    return "other";
  };
  std::vector<TPatternSig> Result;
  for (TFlowChartPattern* P : All) {
    TPatternSig S;
    S.Name = Name[P];
    S.Template = P->Template() ? P->Template()->DisplayName() : "";
    S.Owner = NameOf(P->Owner());
    S.Parent = NameOf(P->ParentPattern());
    S.OnCanvas = P->FlowChart() != nullptr;
    for (TFlowChartPattern* X : P->Attached()) S.Attached.push_back(NameOf(X));
    for (TFlowChartPattern* X : P->Contained()) S.Contained.push_back(NameOf(X));
    for (TFlowChartPattern* X : P->LineOwners()) S.LineOwners.push_back(NameOf(X));
    std::sort(S.LineOwners.begin(), S.LineOwners.end());
    S.Lines = P->Lines().size();
    S.Height = P->Height();
    Result.push_back(S);
  }
  return Result;
}

/// With AHeights false, the heights are left out: a height hook replaces the built-in
/// computation, so a graph's heights are its hooks' until the next use grows them.
std::string Text(const std::vector<TPatternSig>& ASig, bool AHeights = true) {
  std::ostringstream Out;
  auto List = [&](const std::vector<std::string>& AList) {
    Out << "[";
    for (const auto& X : AList) Out << X << " ";
    Out << "]";
  };
  for (const TPatternSig& S : ASig) {
    Out << S.Name << " (" << S.Template << ") owner " << S.Owner << ", in " << S.Parent
        << (S.OnCanvas ? ", on the canvas" : ", off canvas") << ", attached ";
    List(S.Attached);
    Out << ", contained ";
    List(S.Contained);
    Out << ", line owners ";
    List(S.LineOwners);
    Out << ", " << S.Lines << " lines";
    if (AHeights) Out << ", height " << S.Height;
    Out << "\n";
  }
  return Out.str();
}

/// A graph built afresh, directly, to the signature given: the graph without what went.
std::unique_ptr<TWorld> Rebuild(const std::vector<TPatternSig>& ASig) {
  auto W = std::make_unique<TWorld>(false);
  std::map<std::string, TFlowChartPattern*> Made{
      {"NodeProto", W->NodeProto}, {"LeafProto", W->LeafProto}, {"PartProto", W->PartProto}};
  auto Component = [&](const std::string& AName) -> TComponent* {
    if (AName == "box") return W->Canvas()->FlowChartBox();
    if (AName == "canvas") return W->Canvas();
    if (AName == "caller") return W->Caller.get();
    return Made.count(AName) ? Made[AName] : nullptr;
  };
  for (const TPatternSig& S : ASig) {
    if (Made.count(S.Name)) continue;
    TComponent* Owner = Component(S.Owner);
    if (!Owner) continue;
    TFlowChartPattern* P = W->Build(Owner, S.Template.c_str(), S.Name.starts_with("~") ? "" : S.Name);
    if (!P) continue;
    if (S.Name.starts_with("~")) W->Names.erase(P->Index());
    Made[S.Name] = P;
  }
  for (const TPatternSig& S : ASig) {
    TFlowChartPattern* P = Made.count(S.Name) ? Made[S.Name] : nullptr;
    if (!P) continue;
    for (const auto& X : S.Contained)
      if (Made.count(X)) P->ContainPattern(Made[X]);
  }
  for (const TPatternSig& S : ASig) {
    TFlowChartPattern* P = Made.count(S.Name) ? Made[S.Name] : nullptr;
    if (!P) continue;
    if (!S.OnCanvas && P->FlowChart()) P->SetParentBox(nullptr);
    if (S.Parent != "none" && P->ParentPattern() != Component(S.Parent))
      P->SetParentPattern(dynamic_cast<TFlowChartPattern*>(Component(S.Parent)));
    for (const auto& X : S.Attached)
      if (Made.count(X)) P->AttachPattern(Made[X]);
  }
  for (const TPatternSig& S : ASig)
    for (const auto& O : S.LineOwners)
      if (Made.count(S.Name) && Made.count(O)) Made[S.Name]->AddLineOwner(Made[O]);
  // Prototypes that went go last: the patterns are built from them first.
  std::set<std::string> Kept;
  for (const TPatternSig& S : ASig) Kept.insert(S.Name);
  for (const char* Proto : {"NodeProto", "LeafProto", "PartProto"})
    if (!Kept.count(Proto)) Free(Made[Proto]);
  // Unnamed patterns of the signature keep their walk names when signed again.
  W->Names.erase(0);
  return W;
}

// --- the checks --------------------------------------------------------------------------------

void ExpectLinkedBothWays(TWorld& W) {
  for (TFlowChartPattern* P : Patterns(W)) {
    SCOPED_TRACE(P->ClassName());
    for (TFlowChartPattern* A : P->Attached()) {
      EXPECT_TRUE(A->IsLineOwner(P));
      const PLinePair Pair = P->GetLinePair(A);
      ASSERT_NE(Pair, nullptr);
      EXPECT_EQ(Pair->Line->LinePair(), Pair);
    }
    for (TFlowChartPattern* C : P->Contained()) EXPECT_EQ(C->ParentPattern(), P);
    for (const auto& Pair : P->Lines()) {
      ASSERT_TRUE(Pair->ToPattern);
      EXPECT_EQ(Pair->FromPattern, P);
      EXPECT_TRUE(P->IsAttached(Pair->ToPattern));
    }
  }
}

void ExpectViewDrawsTheCanvas(TWorld& W) {
  TFlowChartView* View = W.View();
  if (!View) return;
  for (TFlowChartPattern* P : Patterns(W)) {
    if (P->FlowChart() != W.Canvas()) continue;
    TFlowChartPatternItem* Item = View->ItemOf(P);
    if (!Item && W.SceneCleared) continue;
    ASSERT_NE(Item, nullptr) << "a pattern on the canvas has no item";
    EXPECT_EQ(Item->pos(), QPointF(P->Position().X, P->Position().Y));
  }
  for (QGraphicsItem* Item : View->scene()->items()) {
    if (auto* PI = dynamic_cast<TFlowChartPatternItem*>(Item)) {
      EXPECT_NE(PI->Pattern(), nullptr);
    }
  }
}

std::map<std::string, int> FieldTags(TFlowChartEditorFrame& AEditor) {
  std::map<std::string, int> Tags;
  if (!AEditor.Grp_Fields()) return Tags;
  for (QWidget* Control : AEditor.Grp_Fields()->findChildren<QWidget*>()) {
    const std::string Tag = Control->property("tagString").toString().toStdString();
    if (!Tag.empty()) ++Tags[Tag];
  }
  return Tags;
}

/// The editor's rows are those a fresh load of the object it edits builds, or none.
void ExpectEditorShowsItsObject(TFlowChartEditorFrame* AEditor) {
  if (!AEditor || !AEditor->Grp_Fields()) return;
  TFlowChartEditorFrame Fresh;
  if (AEditor->Instance()) Fresh.LoadInstance(AEditor->Instance());
  EXPECT_EQ(FieldTags(*AEditor), FieldTags(Fresh));
}

/// The tree's shape: how many items at each depth.
std::vector<int> TreeShape(TWorld& W) {
  std::vector<int> Shape;
  if (!W.Manager() || !W.Manager()->TreeView()) return Shape;
  for (QTreeWidgetItemIterator It(W.Manager()->TreeView()); *It; ++It) {
    int Depth = 0;
    for (QTreeWidgetItem* Up = (*It)->parent(); Up; Up = Up->parent()) ++Depth;
    if (static_cast<int>(Shape.size()) <= Depth) Shape.resize(Depth + 1);
    ++Shape[Depth];
  }
  return Shape;
}

void ClearEvents(TWorld& W) {
  for (TFlowChartPattern* P : Patterns(W)) {
    P->OnMoved = nullptr;
    P->OnCanCreate = nullptr;
    P->OnCanLink = P->OnCanUnlink = nullptr;
    P->OnEditLink = P->OnBuilt = P->OnAttached = P->OnContained = P->OnUnattached = P->OnUncontained = nullptr;
    P->OnAdjustHeight = nullptr;
    P->OnGetDisplayName = nullptr;
  }
  if (W.Canvas() && W.Manager()) W.Canvas()->SetManager(W.Manager());
}

/// The next use: every pattern grows to fit and moves, a new node with a leaf and a
/// part, the leaf unlinked again, the tree rebuilt and the new node edited.
void NextUse(TWorld& W) {
  ClearEvents(W);
  for (TFlowChartPattern* P : Patterns(W)) P->AdjustHeight();
  if (TFlowChartFrame* C = W.Canvas()) {
    for (TFlowChartPattern* P : C->TopLevelPatterns()) P->TranslatePosition({5, 5});
    TFlowChartPattern* N = W.Build(C->FlowChartBox(), "Node", "N");
    if (N) {
      N->UpdateAbsolutePosition({600, 400});
      TFlowChartPattern* K = W.Build(N, "Leaf", "K");
      TFlowChartPattern* Q = W.Build(N, "Leaf", "Q");
      N->AttachPattern(K);
      N->AttachPattern(Q);
      N->ContainPattern(W.Build(N, "Part", "Z"));
      N->Detach(Q);
      if (W.Editor()) W.Editor()->LoadItem(N);
    }
  }
  if (W.Manager()) W.Manager()->UpdateTreeView();
  Testing::Settle();
}

// --- handlers, acts and rows -------------------------------------------------------------------

/// A handler as the harness sets it: sender, and the other pattern of the event (null
/// where it has none).
using THandler = std::function<void(TFlowChartPattern* ASender, TFlowChartPattern* ASource)>;

struct TCall {
  const char* Name;
  /// Sets AHandler on the row's event and makes the call that fires it.
  std::function<void(TWorld&, THandler)> Run;
};

struct TRow {
  std::string Member;
  /// Why the row acts on nothing; null for a real row.
  const char* Exclusion = nullptr;
  std::vector<TCall> Calls;
  /// Clears the event on the sender that fired it, or with AReplace sets another one.
  std::function<void(TWorld&, TFlowChartPattern* ASender, bool AReplace)> Drop;
};

struct TAct {
  const char* Name;
  /// What the handler does; false where the act has nothing to act on.
  std::function<bool(TWorld&, const TRow&, TFlowChartPattern* ASender, TFlowChartPattern* ASource)> Run;
};

bool FreePattern(TFlowChartPattern* P) {
  if (!P || P->IsDestroying() || !P->Owner()) return false;
  Free(P);
  return true;
}

/// Hands APattern to FreeLater; false when there is none to free.
bool FreePatternLater(TFlowChartPattern* P) {
  if (!P || P->IsDestroying() || !P->Owner()) return false;
  FreeLater(P);
  return true;
}

const std::vector<TAct>& Acts() {
  static const std::vector<TAct> List = {
      // Direct frees: the death tests run them.
      {"free the sender", [](TWorld&, const TRow&, auto* S, auto*) { return FreePattern(S); }},
      {"free the canvas",
       [](TWorld& W, const TRow&, auto*, auto*) {
         if (!W.Frame) return false;
         W.Frame.reset();
         return true;
       }},
      // Through FreeLater, and the acts that free nothing of the library's.
      {"free the sender through FreeLater", [](TWorld&, const TRow&, auto* S, auto*) { return FreePatternLater(S); }},
      {"free the other pattern through FreeLater",
       [](TWorld&, const TRow&, auto*, auto* O) { return FreePatternLater(O); }},
      {"free the sender's owner through FreeLater",
       [](TWorld&, const TRow&, auto* S, auto*) {
         return S && FreePatternLater(dynamic_cast<TFlowChartPattern*>(S->Owner()));
       }},
      {"free the sender's container through FreeLater",
       [](TWorld&, const TRow&, auto* S, auto*) { return S && FreePatternLater(S->ParentPattern()); }},
      {"free a pattern it links through FreeLater",
       [](TWorld&, const TRow&, auto* S, auto*) {
         return S && !S->Attached().empty() && FreePatternLater(S->Attached().back());
       }},
      {"free a pattern it holds through FreeLater",
       [](TWorld&, const TRow&, auto* S, auto*) {
         return S && !S->Contained().empty() && FreePatternLater(S->Contained().back());
       }},
      {"free a pattern linking it through FreeLater",
       [](TWorld&, const TRow&, auto* S, auto*) {
         return S && !S->LineOwners().empty() && FreePatternLater(S->LineOwners().front());
       }},
      {"remove its line through FreeLater",
       [](TWorld&, const TRow&, auto* S, auto*) {
         if (!S || S->Lines().empty() || !S->Lines().front()->ToPattern) return false;
         const TGuardedPtr<TFlowChartPattern> From(S), To(S->Lines().front()->ToPattern);
         FreeLater([From, To] {
           if (From && To) From->RemoveAttached(To);
         });
         return true;
       }},
      {"clear the canvas",
       [](TWorld& W, const TRow&, auto*, auto*) {
         if (!W.Canvas()) return false;
         // Refused, before anything went, while the call still uses a pattern of it.
         try {
           W.Canvas()->Clear();
         } catch (const EInvalidOperation& E) {
           EXPECT_EQ(std::string(E.what()), "failed to clear the flow chart - a running call still uses one of its patterns");
         }
         return true;
       }},
      {"clear the view's items",
       [](TWorld& W, const TRow&, auto*, auto*) {
         if (!W.View()) return false;
         W.View()->scene()->clear();
         W.SceneCleared = true;
         return true;
       }},
      {"clear its own event",
       [](TWorld& W, const TRow& R, auto* S, auto*) {
         R.Drop(W, S, false);
         return true;
       }},
      {"replace its own event",
       [](TWorld& W, const TRow& R, auto* S, auto*) {
         R.Drop(W, S, true);
         return true;
       }},
      {"free the canvas through FreeLater",
       [](TWorld& W, const TRow&, auto*, auto*) {
         if (!W.Frame || !W.Canvas()) return false;
         FreeLater(W.Canvas(), [&W] { W.Frame.reset(); });
         return true;
       }},
      {"reload the editor",
       [](TWorld& W, const TRow&, auto* S, auto*) {
         if (!W.Editor()) return false;
         TFlowChartPattern* Other = W.P("F") && W.P("F") != S ? W.P("F") : W.P("B");
         W.Editor()->LoadItem(Other);
         return true;
       }},
  };
  return List;
}

/// Drops an event member of a pattern: cleared, or replaced by a handler that does nothing.
template <class TEvent>
void DropEvent(TEvent& AEvent, bool AReplace) {
  if (AReplace)
    AEvent = [](auto&&...) {};
  else
    AEvent = nullptr;
}

/// The call of a row that happens on the unlink control of A's line to L.
void ClickUnlinker(TWorld& W, Qt::MouseButton AButton) {
  TFlowChartPattern* A = W.P("A");
  TFlowChartPattern* L = W.P("L");
  if (!A || !L || !A->GetLinePair(L) || !W.View()) return;
  TFlowChartLineItem* Item = W.View()->ItemOf(A->GetLinePair(L)->Line.get());
  if (!Item) return;
  QGraphicsSceneMouseEvent Release(QEvent::GraphicsSceneMouseRelease);
  Release.setButton(AButton);
  W.View()->scene()->sendEvent(Item->Unlinker(), &Release);
  Testing::Settle(); // the unlink runs once the control's event is over
}

void AskHint(TWorld& W) {
  TFlowChartPattern* A = W.P("A");
  TFlowChartPattern* L = W.P("L");
  if (!A || !L || !A->GetLinePair(L) || !W.View()) return;
  TFlowChartLineItem* Item = W.View()->ItemOf(A->GetLinePair(L)->Line.get());
  if (!Item) return;
  TFlowChartUnlinkItem* Unlinker = Item->Unlinker();
  const QPoint At = W.View()->mapFromScene(Unlinker->mapToScene(Unlinker->rect().center()));
  QHelpEvent Help(QEvent::ToolTip, At, W.View()->viewport()->mapToGlobal(At));
  QApplication::sendEvent(W.View()->viewport(), &Help);
}

/// A manager of the caller's: its refresh is the handler.
class THookedManager : public IFlowChartManager {
public:
  THandler Hook;
  TGuardedPtr<TFlowChartPattern> Sender;
  void UpdateTreeView() override {
    if (!Hook) return;
    const THandler Copy = Hook;
    Copy(Sender, nullptr);
  }
  void FlowChartDestroyed(TFlowChartFrame*) override {}
};

THookedManager& HookedManager() {
  static THookedManager Manager;
  return Manager;
}

#define VORLANE_LINK_EVENT(EVENT) \
  [](TFlowChartPattern* APattern, THandler AHook) { \
    APattern->EVENT = [AHook](TFlowChartPattern* AS, TFlowChartPattern* AO) { AHook(AS, AO); }; \
  }

using TSetter = std::function<void(TFlowChartPattern*, THandler)>;

TCall On(const char* AName, const char* ASender, TSetter ASet, std::function<void(TWorld&)> ACall) {
  return {AName, [=](TWorld& W, THandler AHook) {
            if (TFlowChartPattern* S = W.P(ASender)) ASet(S, AHook);
            ACall(W);
          }};
}

const TSetter kOnMoved = [](TFlowChartPattern* P, THandler H) { P->OnMoved = [H](TFlowChartPattern* S) { H(S, nullptr); }; };
const TSetter kOnAdjustHeight = [](TFlowChartPattern* P, THandler H) {
  P->OnAdjustHeight = [H](TFlowChartPattern* S) { H(S, nullptr); };
};
const TSetter kOnName = [](TFlowChartPattern* P, THandler H) {
  P->OnGetDisplayName = [H](TFlowChartPattern* S, std::string&) { H(S, nullptr); };
};
const TSetter kOnCanLink = [](TFlowChartPattern* P, THandler H) {
  P->OnCanLink = [H](TFlowChartPattern* AS, TFlowChartPattern* AD, bool&) { H(AD, AS); };
};
const TSetter kOnCanUnlink = [](TFlowChartPattern* P, THandler H) {
  P->OnCanUnlink = [H](TFlowChartPattern* AS, TFlowChartPattern* AD, bool&) { H(AS, AD); };
};

/// Runs on A's pattern of the given name, if it still lives.
std::function<void(TWorld&)> With(const char* AName, std::function<void(TWorld&, TFlowChartPattern*)> ACall) {
  return [=](TWorld& W) {
    if (TFlowChartPattern* P = W.P(AName)) ACall(W, P);
  };
}

void SetProtoEvent(TWorld& W, const TGuardedPtr<TFlowChartPattern>& AProto, bool ABuilt, THandler H) {
  if (!AProto) return;
  if (ABuilt)
    AProto->OnBuilt = [H](TFlowChartPattern* AS, TFlowChartPattern* AO) { H(AS, AO); };
  else
    AProto->OnCanCreate = [H](TFlowChartPattern* AS, TFlowChartPattern* AParent, bool&, TObject*&) { H(AS, AParent); };
  (void)W;
}

std::vector<TRow> Rows() {
  std::vector<TRow> R;
  auto Real = [&](std::string AMember, std::vector<TCall> ACalls,
                  std::function<void(TWorld&, TFlowChartPattern*, bool)> ADrop) {
    R.push_back({std::move(AMember), nullptr, std::move(ACalls), std::move(ADrop)});
  };
  auto Excluded = [&](std::initializer_list<const char*> AMembers, const char* AReason) {
    for (const char* M : AMembers) R.push_back({M, AReason, {}, nullptr});
  };

  Real("TFlowChartPattern::OnMoved",
       {On("A moves", "A", kOnMoved, With("A", [](TWorld&, auto* A) { A->UpdateAbsolutePosition({60, 40}); })),
        On("L moves with A", "L", kOnMoved, With("A", [](TWorld&, auto* A) { A->TranslatePosition({10, 10}); })),
        On("A dropped on itself", "A", kOnMoved, With("A", [](TWorld&, auto* A) {
             (void)A->DragOver(A, {4, 4});
             A->DragDrop(A, {30, 30});
           }))},
       [](TWorld&, TFlowChartPattern* S, bool AReplace) { DropEvent(S->OnMoved, AReplace); });
  Real("TFlowChartPattern::OnAdjustHeight",
       {On("A grows", "A", kOnAdjustHeight, With("A", [](TWorld&, auto* A) { A->AdjustHeight(); })),
        On("A takes a part in", "A", kOnAdjustHeight,
           With("A", [](TWorld& W, auto* A) { A->ContainPattern(W.Build(A, "Part", "X2")); })),
        On("A lets X go", "A", kOnAdjustHeight,
           With("A", [](TWorld& W, auto* A) { if (W.P("X")) A->RemoveContained(W.P("X")); })),
        On("X is put on the canvas", "A", kOnAdjustHeight,
           With("X", [](TWorld& W, auto* X) { X->SetParentBox(W.Canvas()); })),
        On("Y is dropped into A", "B", kOnAdjustHeight, With("A", [](TWorld& W, auto* A) {
             if (W.P("Y")) A->DragDrop(W.P("Y"), {4, 4});
           }))},
       [](TWorld&, TFlowChartPattern* S, bool AReplace) { DropEvent(S->OnAdjustHeight, AReplace); });
  Real("TFlowChartPattern::OnAttached",
       {On("A attaches F", "A", VORLANE_LINK_EVENT(OnAttached),
           With("A", [](TWorld& W, auto* A) { A->AttachPattern(W.P("F")); })),
        On("a leaf dropped on A", "A", VORLANE_LINK_EVENT(OnAttached),
           With("A", [](TWorld& W, auto* A) { A->DragDrop(W.LeafProto, {4, 4}); }))},
       [](TWorld&, TFlowChartPattern* S, bool AReplace) { DropEvent(S->OnAttached, AReplace); });
  Real("TFlowChartPattern::OnUnattached",
       {On("A detaches L", "A", VORLANE_LINK_EVENT(OnUnattached),
           With("A", [](TWorld& W, auto* A) { A->Detach(W.P("L")); })),
        On("right click on the unlink control", "A", VORLANE_LINK_EVENT(OnUnattached),
           [](TWorld& W) { ClickUnlinker(W, Qt::RightButton); }),
        On("A removes L", "A", VORLANE_LINK_EVENT(OnUnattached),
           With("A", [](TWorld& W, auto* A) { if (W.P("L")) A->RemoveAttached(W.P("L")); })),
        On("A clears its links", "A", VORLANE_LINK_EVENT(OnUnattached),
           With("A", [](TWorld&, auto* A) { A->ClearAttached(); })),
        On("A is freed", "A", VORLANE_LINK_EVENT(OnUnattached), With("A", [](TWorld&, auto* A) { Free(A); }))},
       [](TWorld&, TFlowChartPattern* S, bool AReplace) { DropEvent(S->OnUnattached, AReplace); });
  Real("TFlowChartPattern::OnContained",
       {On("A contains a new part", "A", VORLANE_LINK_EVENT(OnContained),
           With("A", [](TWorld& W, auto* A) { A->ContainPattern(W.Build(A, "Part", "X2")); })),
        On("Y dropped into A", "A", VORLANE_LINK_EVENT(OnContained), With("A", [](TWorld& W, auto* A) {
             if (W.P("Y")) A->DragDrop(W.P("Y"), {4, 4});
           })),
        On("a part dropped on A", "A", VORLANE_LINK_EVENT(OnContained),
           With("A", [](TWorld& W, auto* A) { A->DragDrop(W.PartProto, {4, 4}); }))},
       [](TWorld&, TFlowChartPattern* S, bool AReplace) { DropEvent(S->OnContained, AReplace); });
  Real("TFlowChartPattern::OnUncontained",
       {On("A lets X go", "A", VORLANE_LINK_EVENT(OnUncontained),
           With("A", [](TWorld& W, auto* A) { if (W.P("X")) A->RemoveContained(W.P("X")); })),
        On("X put on the canvas", "A", VORLANE_LINK_EVENT(OnUncontained),
           With("X", [](TWorld& W, auto* X) { X->SetParentBox(W.Canvas()); })),
        On("X put into B", "A", VORLANE_LINK_EVENT(OnUncontained),
           With("X", [](TWorld& W, auto* X) { X->SetParentPattern(W.P("B")); })),
        On("Y dropped into A", "B", VORLANE_LINK_EVENT(OnUncontained), With("A", [](TWorld& W, auto* A) {
             if (W.P("Y")) A->DragDrop(W.P("Y"), {4, 4});
           })),
        On("A clears what it holds", "A", VORLANE_LINK_EVENT(OnUncontained),
           With("A", [](TWorld&, auto* A) { A->ClearContained(); }))},
       [](TWorld&, TFlowChartPattern* S, bool AReplace) { DropEvent(S->OnUncontained, AReplace); });
  Real("TFlowChartPattern::OnEditLink",
       {On("left click on the unlink control", "A", VORLANE_LINK_EVENT(OnEditLink),
           [](TWorld& W) { ClickUnlinker(W, Qt::LeftButton); })},
       [](TWorld&, TFlowChartPattern* S, bool AReplace) { DropEvent(S->OnEditLink, AReplace); });
  Real("TFlowChartPattern::OnCanUnlink",
       {On("A detaches L", "A", kOnCanUnlink, With("A", [](TWorld& W, auto* A) { A->Detach(W.P("L")); })),
        On("right click on the unlink control", "A", kOnCanUnlink,
           [](TWorld& W) { ClickUnlinker(W, Qt::RightButton); })},
       [](TWorld&, TFlowChartPattern* S, bool AReplace) { DropEvent(S->OnCanUnlink, AReplace); });
  Real("TFlowChartPattern::OnCanLink",
       {On("F dropped on A", "A", kOnCanLink, With("A", [](TWorld& W, auto* A) {
             if (W.P("F")) A->DragDrop(W.P("F"), {4, 4});
           })),
        On("Y dropped into A", "A", kOnCanLink, With("A", [](TWorld& W, auto* A) {
             if (W.P("Y")) A->DragDrop(W.P("Y"), {4, 4});
           }))},
       [](TWorld&, TFlowChartPattern* S, bool AReplace) { DropEvent(S->OnCanLink, AReplace); });
  Real("TFlowChartPattern::OnCanCreate",
       {{"a node dropped on the canvas",
         [](TWorld& W, THandler H) {
           SetProtoEvent(W, W.NodeProto, false, H);
           if (W.Canvas() && W.NodeProto) W.Canvas()->DragDrop(W.NodeProto, {500, 400});
         }},
        {"a leaf dropped on A", [](TWorld& W, THandler H) {
           SetProtoEvent(W, W.LeafProto, false, H);
           if (W.P("A")) W.P("A")->DragDrop(W.LeafProto, {4, 4});
         }}},
       [](TWorld&, TFlowChartPattern* S, bool AReplace) { DropEvent(S->OnCanCreate, AReplace); });
  Real("TFlowChartPattern::OnBuilt",
       {{"a leaf dropped on A", [](TWorld& W, THandler H) {
           SetProtoEvent(W, W.LeafProto, true, H);
           if (W.P("A")) W.P("A")->DragDrop(W.LeafProto, {4, 4});
         }},
        {"a node dropped on the canvas", [](TWorld& W, THandler H) {
           SetProtoEvent(W, W.NodeProto, true, H);
           if (W.Canvas() && W.NodeProto) W.Canvas()->DragDrop(W.NodeProto, {500, 400});
         }}},
       [](TWorld&, TFlowChartPattern* S, bool AReplace) { DropEvent(S->OnBuilt, AReplace); });
  Real("TFlowChartPattern::OnGetDisplayName",
       {On("the unlink control's hint", "L", kOnName, [](TWorld& W) { AskHint(W); }),
        On("the tree is rebuilt", "A", kOnName, [](TWorld& W) {
          if (W.Manager()) W.Manager()->UpdateTreeView();
        }),
        On("A's name", "A", kOnName, With("A", [](TWorld&, auto* A) { (void)A->DisplayName(); })),
        On("the hint, owner's hook", "A", kOnName, [](TWorld& W) { AskHint(W); })},
       [](TWorld&, TFlowChartPattern* S, bool AReplace) { DropEvent(S->OnGetDisplayName, AReplace); });
  Real("IFlowChartManager::UpdateTreeView",
       {{"A detaches L, which refreshes the manager",
         [](TWorld& W, THandler H) {
           HookedManager().Hook = H;
           HookedManager().Sender = W.P("A");
           if (W.Canvas()) W.Canvas()->SetManager(&HookedManager());
           if (W.P("A")) W.P("A")->Detach(W.P("L"));
         }},
        {"F dropped on A", [](TWorld& W, THandler H) {
           HookedManager().Hook = H;
           HookedManager().Sender = W.P("A");
           if (W.Canvas()) W.Canvas()->SetManager(&HookedManager());
           if (W.P("A") && W.P("F")) W.P("A")->DragDrop(W.P("F"), {4, 4});
         }}},
       [](TWorld& W, TFlowChartPattern*, bool AReplace) {
         if (W.Canvas()) W.Canvas()->SetManager(AReplace ? W.Manager() : nullptr);
       });

  // Watches and the observer: the editor's own widgets, not the caller's.
  Excluded({"TFlowChartFreeWatch::FOnFreed"},
           "the watch's callback is the manager's or the palette's own repaint; a caller cannot set it");
  Excluded({"IFlowChartManager::FlowChartDestroyed"},
           "told while the canvas goes, as the last step of its teardown: nothing of the canvas is read after it");
  Excluded({"IFlowChartObserver::LineChanged", "IFlowChartObserver::LineRemoved", "IFlowChartObserver::PatternChanged",
            "IFlowChartObserver::PatternHidden", "IFlowChartObserver::PatternShown"},
           "the view is the only observer; it draws and calls no caller code (the lifetime harness frees its items)");
  Excluded({"TFlowChartView::ErrorRaised"},
           "emitted as the last step of the view's action that failed, which reads nothing after it");
  // Overridable virtuals: the pattern's, the line's and the canvas's own steps.
  Excluded({"TFlowChartPattern::AbsolutePosition", "TFlowChartPattern::AttachmentsAllowed",
            "TFlowChartPattern::Bidirectional", "TFlowChartPattern::CanPostLink", "TFlowChartPattern::CountAttached",
            "TFlowChartPattern::CountContained", "TFlowChartPattern::CountLineOwners", "TFlowChartPattern::FlowChart",
            "TFlowChartPattern::GetLinePair", "TFlowChartPattern::IndexOfLinePair", "TFlowChartPattern::IsDraggable",
            "TFlowChartPattern::IsLineOwner", "TFlowChartPattern::IsMoveable", "TFlowChartPattern::IsRoot",
            "TFlowChartPattern::IsTemplatePattern", "TFlowChartPattern::LineColor",
            "TFlowChartPattern::MinContainerHeight", "TFlowChartPattern::MultipleAttachments",
            "TFlowChartPattern::MultipleContainments", "TFlowChartPattern::MultipleOwners",
            "TFlowChartPattern::OwnerSwapping", "TFlowChartPattern::SetIsRoot", "TFlowChartPattern::SetMinContainerHeight",
            "TFlowChartPattern::ContainmentsAllowed", "TFlowChartFrame::GetScrollOffset",
            "TFlowChartRectanglePattern::Rectangle", "TFlowChartCirclePattern::Circle", "TObject::ClassType",
            "TFlowChartItemPattern::SetIconImage"},
           "a query or a flag's writer: an override answers or stores, and may free nothing (README)");
  Excluded({"TFlowChartPattern::DisplayName"}, "calls OnGetDisplayName, whose row frees from it");
  Excluded({"TFlowChartPattern::AddLine", "TFlowChartPattern::AddLineOwner", "TFlowChartPattern::AssignPattern",
            "TFlowChartPattern::AttachPattern", "TFlowChartPattern::ClearAttached", "TFlowChartPattern::ClearContained",
            "TFlowChartPattern::ContainPattern", "TFlowChartPattern::DoAdjustHeight", "TFlowChartPattern::DoDragDrop",
            "TFlowChartPattern::DoDragOver", "TFlowChartPattern::DoPlaceContained", "TFlowChartPattern::DoSetup",
            "TFlowChartPattern::DoTranslateChildren", "TFlowChartPattern::DoTranslatePosition",
            "TFlowChartPattern::DoUpdateLines", "TFlowChartPattern::DoUpdatePosition", "TFlowChartPattern::DrawLine",
            "TFlowChartPattern::ReattachPattern", "TFlowChartPattern::RemoveAttached",
            "TFlowChartPattern::RemoveContained", "TFlowChartPattern::RemoveFromLineOwners",
            "TFlowChartPattern::RemoveLineOwner", "TFlowChartPattern::RemoveLinePair",
            "TFlowChartPattern::SetPatternOwner", "TFlowChartPattern::UpdateOwnLines",
            "TFlowChartPattern::UpdateOwnerLines", "TFlowChartLine::DoEditLink", "TFlowChartLine::DoUnlink",
            "TFlowChartLine::DoUnlinkerMouseEnter", "TFlowChartLine::DoUnlinkerMouseLeave",
            "TFlowChartLine::DoUnlinkerMouseUp", "TFlowChartLine::UpdateLine", "TFlowChartFrame::Clear",
            "TFlowChartFrame::DoBuildPattern", "TFlowChartFrame::DoDragDrop", "TFlowChartFrame::DoDragOver"},
           "a step of the flow chart's own work: an override extends it and calls the base, and frees nothing itself "
           "(README); the events it fires have their rows");
  return R;
}

/// Whether AAct frees directly what every call pins: its sender (with what keeps it)
/// or the canvas.
bool Dies(const TRow&, const TAct& AAct) {
  const std::string Name = AAct.Name;
  return Name == "free the sender" || Name == "free the canvas";
}

/// The rows' members, for the check against the listing.
std::set<std::string> Members(const std::vector<TRow>& ARows) {
  std::set<std::string> Result;
  for (const TRow& R : ARows) Result.insert(R.Member);
  return Result;
}

bool FlowChartSite(const Testing::TCallOutEntry& E) {
  const std::string File = E.SiteFile();
  return File.find("source/app/flowchart/") != std::string::npos && File.find("FlowChartEditor") == std::string::npos;
}

TEST(FlowChartHandlerHarness, EveryCallOutOfTheFlowChartHasARow) {
  Testing::ExpectTableCoversListing(Members(Rows()), FlowChartSite, "flow chart");
}

/// The cases in shards, so that a test run spreads them over its processes.
constexpr int kShards = 4;
class FlowChartHandlerHarness : public testing::TestWithParam<int> {};

TEST_P(FlowChartHandlerHarness, EachHandlerFreesWhatItsCallReachesAndTheGraphWorksOn) {
  Testing::FlowChartApp();
  const bool Full = FullRun();
  int Case = 0, Ran = 0, Acted = 0;
  for (const TRow& Row : Rows()) {
    if (Row.Exclusion) continue;
    for (std::size_t C = 0; C < Row.Calls.size() && (Full || C == 0); ++C) {
      for (const TAct& Act : Acts()) {
        if (Dies(Row, Act)) continue; // a death test below
        if (Case++ % kShards != GetParam()) continue;
        const TCall& Call = Row.Calls[C];
        SCOPED_TRACE(Row.Member + ", " + Call.Name + ": " + Act.Name);
        if (std::getenv("VORLANE_LIFETIME_TRACE"))
          std::cerr << "case: " << Row.Member << ", " << Call.Name << ": " << Act.Name << std::endl;
        TWorld W;
        auto Fired = std::make_shared<int>(0);
        bool DidAct = false;
        const std::string Captured(120, 'h');
        // The handler acts once (the first time its event fires), then reads its own
        // captures: a handler its event's owner destroyed while it runs shows here.
        THandler Handler = [&W, &Row, &Act, &DidAct, Fired, Captured](TFlowChartPattern* S, TFlowChartPattern* O) {
          if ((*Fired)++ != 0) return;
          DidAct = Act.Run(W, Row, S, O);
          EXPECT_EQ(Captured.size(), 120u);
        };
        EXPECT_NO_THROW(Call.Run(W, Handler));
        Testing::Settle();
        HookedManager().Hook = nullptr;
        ++Ran;
        if (DidAct) ++Acted;
        ExpectLinkedBothWays(W);
        ExpectViewDrawsTheCanvas(W);
        ExpectEditorShowsItsObject(W.Editor());
        // The next use, here and on the graph built afresh from what is left.
        ClearEvents(W);
        if (!W.Frame) {
          // The canvas went with the node frame: the caller's patterns outlive it.
          for (TFlowChartPattern* P : Patterns(W)) {
            EXPECT_EQ(P->FlowChart(), nullptr);
            P->AdjustHeight();
            P->UpdateAbsolutePosition({3, 3});
          }
          continue;
        }
        const std::vector<TPatternSig> Left = Signature(W);
        std::unique_ptr<TWorld> Fresh = Rebuild(Left);
        ASSERT_EQ(Text(Signature(*Fresh), false), Text(Left, false)) << "the graph left cannot be built again";
        NextUse(W);
        NextUse(*Fresh);
        EXPECT_EQ(Text(Signature(W)), Text(Signature(*Fresh)));
        EXPECT_EQ(TreeShape(W), TreeShape(*Fresh));
        ExpectLinkedBothWays(W);
        ExpectEditorShowsItsObject(W.Editor());
      }
    }
  }
  std::cout << "flow-chart handler harness, shard " << GetParam() << ": " << Ran << " cases, " << Acted
            << " where the handler acted\n";
}

INSTANTIATE_TEST_SUITE_P(Shards, FlowChartHandlerHarness, testing::Range(0, kShards));

// --- the deaths: a direct free of what the call uses ----------------------------------------------

struct TDeath {
  std::string Member;
  std::size_t Call;
  std::string Act;
};

/// One death an event (its first call, its first act that always acts), or with
/// VORLANE_LIFETIME_FULL=1 every call with each act that always acts.
std::vector<TDeath> Deaths() {
  std::vector<TDeath> Result;
  const bool Full = FullRun();
  for (const TRow& Row : Rows()) {
    if (Row.Exclusion) continue;
    for (std::size_t C = 0; C < Row.Calls.size() && (Full || C == 0); ++C)
      for (const TAct& Act : Acts()) {
        const std::string Name = Act.Name;
        if (!Dies(Row, Act)) continue;
        if (!Full && Name != "free the sender") continue;
        Result.push_back({Row.Member, C, Name});
      }
  }
  return Result;
}

class FlowChartHandlerHarnessDeathTest : public testing::TestWithParam<TDeath> {};

TEST_P(FlowChartHandlerHarnessDeathTest, AHandlerThatFreesDirectlyWhatItsCallUsesEndsOnOneLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const TDeath& D = GetParam();
  const std::vector<TRow> All = Rows();
  const TRow& Row = *std::find_if(All.begin(), All.end(), [&](const TRow& R) { return R.Member == D.Member; });
  const TAct& Act = *std::find_if(Acts().begin(), Acts().end(), [&](const TAct& A) { return D.Act == A.Name; });
  // The manager's refresh is told by the unlink and the drop, which use the sender.
  const std::string Event = D.Member == "IFlowChartManager::UpdateTreeView" && D.Act == "free the sender"
                                ? "(Unlink|DragDrop)"
                                : D.Member.substr(D.Member.find("::") + 2);
  auto Run = [&] {
    Testing::FlowChartApp();
    TWorld W;
    bool Acted = false;
    THandler Handler = [&W, &Row, &Act, &Acted](TFlowChartPattern* S, TFlowChartPattern* O) {
      if (Acted) return;
      Acted = true;
      (void)Act.Run(W, Row, S, O);
    };
    Row.Calls[D.Call].Run(W, Handler);
  };
  EXPECT_DEATH(Run(), "was freed during " + Event + " while that call still uses it: free it with FreeLater");
}

std::string DeathName(const testing::TestParamInfo<TDeath>& AInfo) {
  std::string Name = AInfo.param.Member.substr(AInfo.param.Member.find("::") + 2) + "_" +
                     std::to_string(AInfo.param.Call) + "_" + AInfo.param.Act;
  for (char& C : Name)
    if (!std::isalnum(static_cast<unsigned char>(C))) C = '_';
  return Name;
}

INSTANTIATE_TEST_SUITE_P(Deaths, FlowChartHandlerHarnessDeathTest, testing::ValuesIn(Deaths()), DeathName);

} // namespace
} // namespace Vorlane
