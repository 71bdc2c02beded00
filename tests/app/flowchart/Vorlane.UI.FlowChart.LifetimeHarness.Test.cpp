// Lifetimes of the node-graph editor by enumeration: the harness builds a graph (a
// canvas with its manager, palette, property editor, templates, prototypes, patterns
// with all their elements, and lines), walks the graph's own structure to find every
// object in it, and for each object, on a fresh copy of the graph, takes the object
// away by every public route there is for its kind. Then it lays every widget out
// again, before anything rebuilds what was taken (a layout still reaches what was
// built before), and uses everything that is left: paints, refreshes and syncs, drops
// and unlinks, opens every tree item and applies the property editor. The graphics
// items a view hands out count as objects too, and its scene may be cleared. A class added later is found by the walk, so the
// harness covers it without being edited. Run it under the address sanitizer: a
// pointer that outlives its object shows up as a use after free.
//
// VORLANE_LIFETIME_FULL=1 builds a larger graph and drops every prototype on every
// pattern.
#include "Vorlane.UI.FlowChart.QtSupport.h"

#include "Vorlane.Material.Default.Source.h"
#include "Vorlane.UI.FlowChart.Items.h"
#include "Vorlane.UI.FlowChart.Line.h"
#include "Vorlane.UI.FlowChart.Palette.h"
#include "Vorlane.UI.FlowChart.View.h"
#include "Vorlane.UI.FlowChartEditor.h"
#include "Vorlane.UI.FlowChartManager.h"
#include "Vorlane.UI.MaterialNodeFrame.h"

#include <gtest/gtest.h>

#include <QDropEvent>
#include <QFrame>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QPointer>
#include <QScrollArea>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Vorlane {
namespace {

bool FullRun() {
  const char* Value = std::getenv("VORLANE_LIFETIME_FULL");
  return Value && std::string_view(Value) == "1";
}

/// The graph. Its roots are what an application holds: the node frame (which makes
/// the canvas, the manager, the palette and the editor), a component of its own that
/// owns the prototypes, the instances and patterns built for it, a second canvas and
/// a spare manager to re-point things to (made when a route needs it).
struct TGraph {
  std::unique_ptr<TComponent> Caller = Create<TComponent>(nullptr);
  std::unique_ptr<TFlowChartFrame> OtherCanvas = Create<TFlowChartFrame>(nullptr);
  std::unique_ptr<TFlowChartManagerFrame> SpareManager;
  std::unique_ptr<TNodeFlowChartFrame> Frame = std::make_unique<TNodeFlowChartFrame>();

  explicit TGraph(int ASize);
  TFlowChartManagerFrame* Spare() {
    if (!SpareManager) SpareManager = std::make_unique<TFlowChartManagerFrame>();
    return SpareManager.get();
  }
};

TGraph::TGraph(int ASize) {
  Frame->resize(960, 600);
  Frame->Setup();
  // Shown, so that resizes reach the children through their layouts.
  Frame->show();
  TFlowChartFrame* Canvas = Frame->FlowChart();
  TComponent* Box = Canvas->FlowChartBox();
  TComponent* Mine = Caller.get();

  auto* NodeProto = CreateOwned<TFlowChartContainerPattern>(Mine);
  auto* LeafProto = CreateOwned<TFlowChartItemPattern>(Mine);
  auto* PartProto = CreateOwned<TFlowChartPropertyPattern>(Mine);
  auto* DotProto = CreateOwned<TFlowChartCirclePattern>(Mine);
  auto* MatProto = CreateOwned<TFlowChartNodePattern>(Mine);
  NodeProto->SetIsRoot(true);
  MatProto->SetIsRoot(true);
  NodeProto->SetIconImage(nullptr, 1);
  LeafProto->SetIconImage(nullptr, 2);
  TFlowChartTemplate* Node = Canvas->AddTemplate("Node", NodeProto, TComponent::StaticClassInfo());
  TFlowChartTemplate* Leaf = Canvas->AddTemplate("Leaf", LeafProto, TPersistent::StaticClassInfo());
  TFlowChartTemplate* Part = Canvas->AddTemplate("Part", PartProto, TObject::StaticClassInfo());
  TFlowChartTemplate* Dot = Canvas->AddTemplate("Dot", DotProto, TFlowChartPattern::StaticClassInfo());
  TFlowChartTemplate* Mat = Canvas->AddTemplate("Mat", MatProto, TFlowChartFrame::StaticClassInfo());
  Node->AddAttachable(Leaf);
  Node->AddAttachable(Node);
  Node->AddAttachable(Dot);
  Node->AddContainable(Part);
  Dot->AddContainable(Part);
  Mat->AddAttachable(Node);

  // The other canvas has a template of its own, for patterns to be re-pointed to.
  OtherCanvas->AddTemplate("Far", CreateOwned<TFlowChartItemPattern>(Mine), TComponent::StaticClassInfo());

  QWidget* Palette = Frame->Palette()->widget();
  for (TFlowChartTemplate* T : {Node, Leaf, Part, Dot, Mat})
    Palette->layout()->addWidget(new TFlowChartPaletteItem(T->DisplayName(), T->Pattern(), Palette));

  TFlowChartPattern* First = nullptr;
  for (int I = 0; I < ASize; ++I) {
    const float Y = 20.0f + 300.0f * static_cast<float>(I);
    // A node with an instance, an attached leaf and a contained part dropped on it.
    TFlowChartPattern* A = Canvas->BuildPattern(Box, "Node", CreateOwned<TComponent>(Mine));
    A->UpdateAbsolutePosition({20, Y});
    A->DragDrop(LeafProto, {1, 1});
    A->DragDrop(PartProto, {1, 1});
    // A material node linked both ways.
    TFlowChartPattern* B = Canvas->BuildPattern(Box, "Mat", nullptr);
    B->UpdateAbsolutePosition({320, Y});
    A->AttachPattern(B);
    B->AttachPattern(A);
    // A circle built for the caller's component, drawn on the canvas, holding a part
    // that is the caller's too.
    TFlowChartPattern* D = Canvas->BuildPattern(Mine, "Dot", CreateOwned<TComponent>(Mine));
    D->UpdateAbsolutePosition({620, Y});
    A->AttachPattern(D);
    D->ContainPattern(Canvas->BuildPattern(Mine, "Part", nullptr));
    // A root that lost its last link: handed to the canvas itself.
    A->DragDrop(NodeProto, {1, 1});
    A->Detach(A->Attached().back());
    if (!First) First = A;
  }
  Frame->Manager()->UpdateTreeView();
  Frame->Editor()->LoadItem(First);
  Testing::Settle();
}

// --- finding every object --------------------------------------------------------------------

struct TFound {
  enum class TKind { Component, Widget, Template, Line, Item };
  TKind Kind;
  TComponent* Component = nullptr;
  QObject* Widget = nullptr;
  TFlowChartTemplate* Template = nullptr;
  TFlowChartLine* Line = nullptr;
  std::string Name;
  /// A graphics item a view hands out (ItemOf, its scene's items).
  QGraphicsItem* Item = nullptr;
};

/// Whether the walk goes on into the components that AComponent owns: those of the
/// editor and of the plain components that hold its objects; another subsystem's
/// objects (the material source) are found, their insides are theirs.
bool Descends(const TComponent* AComponent) {
  const std::string& Unit = AComponent->ClassType()->UnitName();
  return Unit.starts_with("Vorlane.UI.") || AComponent->ClassType() == TComponent::StaticClassInfo();
}

/// Walks the graph's own structure: ownership, the Qt object tree, and every
/// accessor by which one object of the editor names another.
class TWalker {
public:
  std::vector<TFound> Found;

  void Widget(QObject* AObject) {
    if (!AObject || !FSeen.insert(AObject).second) return;
    const char* Class = AObject->metaObject()->className();
    if (std::string_view(Class).starts_with("Vorlane::"))
      Found.push_back({TFound::TKind::Widget, nullptr, AObject, nullptr, nullptr, Class});
    if (auto* View = qobject_cast<TFlowChartView*>(AObject)) {
      Component(View->FlowChart());
      Part(View->FlowChartLogo());
      // The items drawing the patterns and lines, and the lines' unlink controls.
      for (QGraphicsItem* Item : View->scene()->items(Qt::AscendingOrder)) {
        const char* Kind = dynamic_cast<TFlowChartPatternItem*>(Item) ? "pattern item"
                           : dynamic_cast<TFlowChartLineItem*>(Item)  ? "line item"
                           : dynamic_cast<TFlowChartUnlinkItem*>(Item) ? "unlink item"
                                                                       : nullptr;
        if (Kind && FSeen.insert(Item).second) {
          TFound F{TFound::TKind::Item, nullptr, nullptr, nullptr, nullptr, Kind};
          F.Item = Item;
          Found.push_back(F);
        }
      }
    }
    if (auto* Manager = qobject_cast<TFlowChartManagerFrame*>(AObject)) {
      Component(Manager->FlowChart());
      Widget(Manager->Editor());
      for (QWidget* X : std::initializer_list<QWidget*>{Manager->TabControl(), Manager->TemplatesTab(),
                                                        Manager->TreeViewTab(), Manager->EditorTab(), Manager->TreeView()})
        Part(X);
    }
    if (auto* Editor = qobject_cast<TFlowChartEditorFrame*>(AObject)) {
      Component(Editor->FlowChart());
      Component(Editor->UIElement());
      Component(dynamic_cast<TComponent*>(Editor->Instance()));
      for (QWidget* X : std::initializer_list<QWidget*>{Editor->Btn_Apply(), Editor->VertScrollBox(), Editor->Grp_Fields()})
        Part(X);
      // Every control it built: a field, a caption, a record's group and its boxes.
      if (QWidget* Fields = Editor->Grp_Fields())
        for (QWidget* Control : Fields->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
          Part(Control);
          if (qobject_cast<QFrame*>(Control))
            for (QWidget* Box : Control->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) Part(Box);
        }
    }
    if (auto* Node = qobject_cast<TNodeFlowChartFrame*>(AObject)) {
      Component(Node->FlowChart());
      Component(Node->Source());
      Part(Node->Palette());
    }
    for (QObject* Child : AObject->children()) Widget(Child);
  }

  /// A widget that an editor's widget hands out (a part a caller may free), of any class.
  void Part(QWidget* AWidget) {
    if (!AWidget || FSeen.count(AWidget)) return;
    if (!std::string_view(AWidget->metaObject()->className()).starts_with("Vorlane::"))
      Found.push_back({TFound::TKind::Widget, nullptr, AWidget, nullptr, nullptr, AWidget->metaObject()->className()});
    Widget(AWidget);
  }

  void Component(TComponent* AComponent) {
    if (!AComponent || !FSeen.insert(AComponent).second) return;
    Found.push_back({TFound::TKind::Component, AComponent, nullptr, nullptr, nullptr, AComponent->ClassName()});
    if (auto* P = dynamic_cast<TFlowChartPattern*>(AComponent)) {
      Template(P->Template());
      Component(dynamic_cast<TComponent*>(P->Instance()));
      Component(P->Shadow());
      for (TFlowChartPattern* X : P->Attached()) Component(X);
      for (TFlowChartPattern* X : P->Contained()) Component(X);
      for (TFlowChartPattern* X : P->LineOwners()) Component(X);
      for (TFlowChartPattern* X : P->VisualChildren()) Component(X);
      for (const auto& Pair : P->Lines()) Line(Pair->Line.get());
    }
    if (auto* F = dynamic_cast<TFlowChartFrame*>(AComponent)) {
      for (TFlowChartPattern* X : F->TopLevelPatterns()) Component(X);
      for (int I = 0; I < F->Templates().Count(); ++I) Template(F->Templates().Items(I));
      Widget(dynamic_cast<QObject*>(F->Manager()));
      Widget(dynamic_cast<QObject*>(F->Observer()));
    }
    if (Descends(AComponent))
      for (int I = 0; I < AComponent->ComponentCount(); ++I) Component(AComponent->Components(I));
  }

  void Template(TFlowChartTemplate* ATemplate) {
    if (!ATemplate || !FSeen.insert(ATemplate).second) return;
    Found.push_back({TFound::TKind::Template, nullptr, nullptr, ATemplate, nullptr, "template " + ATemplate->DisplayName()});
    Component(ATemplate->Pattern());
    for (TFlowChartTemplate* X : ATemplate->Attachables()) Template(X);
    for (TFlowChartTemplate* X : ATemplate->Containables()) Template(X);
  }

  void Line(TFlowChartLine* ALine) {
    if (!ALine || !FSeen.insert(ALine).second) return;
    Found.push_back({TFound::TKind::Line, nullptr, nullptr, nullptr, ALine, "line"});
    Component(ALine->Pattern());
    if (ALine->LinePair()) Component(ALine->LinePair()->ToPattern);
    Component(ALine->FlowChart());
  }

private:
  std::set<const void*> FSeen;
};

std::vector<TFound> Enumerate(TGraph& AGraph) {
  TWalker Walker;
  Walker.Widget(AGraph.Frame.get());
  Walker.Widget(AGraph.SpareManager.get());
  Walker.Component(AGraph.OtherCanvas.get());
  Walker.Component(AGraph.Caller.get());
  return std::move(Walker.Found);
}

// --- taking an object away -------------------------------------------------------------------

struct TRoute {
  std::string Name;
  std::function<void()> Run;
};

void FreeComponent(TGraph& G, TComponent* C) {
  if (C == G.Caller.get()) return G.Caller.reset();
  if (C == G.OtherCanvas.get()) return G.OtherCanvas.reset();
  TComponent* Owner = C->Owner();
  if (std::unique_ptr<TComponent> Owned = Owner->RemoveComponent(C)) return Owned.reset();
  Owner->InsertComponent(C); // the owner only listed it: it is freed with whoever holds it
}

void FreeWidget(TGraph& G, QObject* O) {
  if (O == G.Frame.get()) return G.Frame.reset();
  if (O == G.SpareManager.get()) return G.SpareManager.reset();
  delete O;
}

/// Every public route by which AObject can be taken away, or the graph re-pointed
/// away from it.
std::vector<TRoute> RoutesOf(TGraph& G, const TFound& AObject) {
  std::vector<TRoute> R;
  TFlowChartFrame* Other = G.OtherCanvas.get();
  TComponent* Mine = G.Caller.get();
  switch (AObject.Kind) {
  case TFound::TKind::Component: {
    TComponent* C = AObject.Component;
    if (C->Owner() || C == G.Caller.get() || C == G.OtherCanvas.get())
      R.push_back({"free", [&G, C] { FreeComponent(G, C); }});
    if (auto* P = dynamic_cast<TFlowChartPattern*>(C)) {
      R.push_back({"take off the canvas", [P] { P->SetParentBox(nullptr); }});
      R.push_back({"put on another canvas", [P, Other] { P->SetParentBox(Other); }});
      R.push_back({"hand to the caller's component", [P, Mine] { Mine->InsertComponent(P); }});
      R.push_back({"template := none", [P] { P->SetTemplate(nullptr); }});
      R.push_back({"template := another canvas's, then free that canvas", [P, &G] {
                     P->SetTemplate(G.OtherCanvas->Templates().Items(0));
                     G.OtherCanvas.reset();
                   }});
      R.push_back({"instance := none", [P] { P->SetInstance(nullptr); }});
      R.push_back({"instance := another", [P, Mine] { P->SetInstance(CreateOwned<TComponent>(Mine)); }});
      R.push_back({"leave its line owners", [P] { P->RemoveFromLineOwners(); }});
      if (P->CountAttached() > 0) R.push_back({"clear attached", [P] { P->ClearAttached(); }});
      if (P->CountContained() > 0) R.push_back({"clear contained", [P] { P->ClearContained(); }});
      for (TFlowChartPattern* O : P->LineOwners()) {
        R.push_back({"a line owner removes it", [O, P] { O->RemoveAttached(P); }});
        R.push_back({"a line owner detaches it", [O, P] { O->Detach(P); }});
      }
      if (TFlowChartPattern* Container = P->ParentPattern(); Container && Container->IsContained(P))
        R.push_back({"its container lets it go", [Container, P] { Container->RemoveContained(P); }});
    }
    if (auto* F = dynamic_cast<TFlowChartFrame*>(C)) {
      R.push_back({"manager := none", [F] { F->SetManager(nullptr); }});
      R.push_back({"manager := another", [F, &G] { F->SetManager(G.Spare()); }});
      R.push_back({"manager := another, then free that one", [F, &G] {
                     F->SetManager(G.Spare());
                     G.SpareManager.reset();
                   }});
      R.push_back({"clear", [F] { F->Clear(); }});
    }
    break;
  }
  case TFound::TKind::Widget: {
    QObject* O = AObject.Widget;
    R.push_back({"free", [&G, O] { FreeWidget(G, O); }});
    // Re-pointed, a widget no longer names what others may still name it for:
    // each re-pointing is also followed by freeing the widget.
    std::vector<TRoute> Repoint;
    if (auto* M = qobject_cast<TFlowChartManagerFrame*>(O)) {
      Repoint.push_back({"show another canvas", [M, Other] { M->SetFlowChart(Other); }});
      Repoint.push_back({"show no canvas", [M] { M->SetFlowChart(nullptr); }});
      Repoint.push_back({"editor := none", [M] { M->SetEditor(nullptr); }});
    }
    if (auto* V = qobject_cast<TFlowChartView*>(O))
      Repoint.push_back({"clear its scene", [V] { V->scene()->clear(); }});
    if (auto* E = qobject_cast<TFlowChartEditorFrame*>(O)) {
      Repoint.push_back({"belong to another canvas", [E, Other] { E->SetFlowChart(Other); }});
      Repoint.push_back({"edit nothing", [E] { E->LoadInstance(nullptr); }});
      Repoint.push_back({"edit the caller's component", [E, Mine] { E->LoadInstance(Mine); }});
    }
    if (auto* N = qobject_cast<TNodeFlowChartFrame*>(O))
      Repoint.push_back({"templates for no source", [N] { N->CreateTemplates(nullptr); }});
    for (const TRoute& Route : Repoint) {
      R.push_back(Route);
      R.push_back({Route.Name + ", then free it", [&G, O, Run = Route.Run] {
                     Run();
                     FreeWidget(G, O);
                   }});
    }
    break;
  }
  case TFound::TKind::Template: {
    TFlowChartTemplate* T = AObject.Template;
    R.push_back({"prototype := none", [T] { T->SetPattern(nullptr); }});
    R.push_back({"prototype := another", [T, Mine] { T->SetPattern(CreateOwned<TFlowChartItemPattern>(Mine)); }});
    for (TFlowChartTemplate* X : T->Attachables()) R.push_back({"remove an attachable", [T, X] { T->RemoveAttachable(X); }});
    for (TFlowChartTemplate* X : T->Containables()) R.push_back({"remove a containable", [T, X] { T->RemoveContainable(X); }});
    break;
  }
  case TFound::TKind::Item: {
    QGraphicsItem* Item = AObject.Item;
    R.push_back({"free", [Item] { delete Item; }});
    break;
  }
  case TFound::TKind::Line: {
    TFlowChartLine* L = AObject.Line;
    R.push_back({"unlink", [L] { L->DoUnlink(); }});
    R.push_back({"pattern := another, then free that one", [L, Mine] {
                   auto* Stranger = CreateOwned<TFlowChartPattern>(Mine);
                   L->SetPattern(Stranger);
                   Mine->RemoveComponent(Stranger).reset();
                 }});
    auto* View = L->FlowChart() ? dynamic_cast<TFlowChartView*>(L->FlowChart()->Observer()) : nullptr;
    // Unlinked, then the view goes before the events that finish the removal.
    if (View)
      R.push_back({"unlink, then free the view", [&G, View, L] {
                     L->DoUnlink();
                     FreeWidget(G, View);
                   }});
    if (View && View->ItemOf(L))
      R.push_back({"right-click its unlink control", [View, L] {
                     QGraphicsSceneMouseEvent Release(QEvent::GraphicsSceneMouseRelease);
                     Release.setButton(Qt::RightButton);
                     View->scene()->sendEvent(View->ItemOf(L)->Unlinker(), &Release);
                   }});
    break;
  }
  }
  return R;
}

// --- using what is left ----------------------------------------------------------------------

/// Runs an action of the editor that may refuse with the editor's own exception.
template <class F>
void Try(F AAction) {
  try {
    AAction();
  } catch (const EFlowChartException&) {
  }
}

struct TLeft {
  std::vector<QPointer<TFlowChartView>> Views;
  std::vector<QPointer<TFlowChartManagerFrame>> Managers;
  std::vector<QPointer<TFlowChartEditorFrame>> Editors;
  std::vector<QPointer<QWidget>> PaletteItems;
  std::vector<TGuardedPtr<TFlowChartFrame>> Canvases;
  std::vector<TGuardedPtr<TFlowChartPattern>> Patterns;
};

TLeft WhatIsLeft(TGraph& G) {
  TLeft Left;
  for (const TFound& F : Enumerate(G)) {
    if (auto* V = qobject_cast<TFlowChartView*>(F.Widget)) Left.Views.emplace_back(V);
    if (auto* M = qobject_cast<TFlowChartManagerFrame*>(F.Widget)) Left.Managers.emplace_back(M);
    if (auto* E = qobject_cast<TFlowChartEditorFrame*>(F.Widget)) Left.Editors.emplace_back(E);
    if (auto* P = qobject_cast<TFlowChartPaletteItem*>(F.Widget)) Left.PaletteItems.emplace_back(P);
    if (auto* C = dynamic_cast<TFlowChartFrame*>(F.Component)) Left.Canvases.emplace_back(C);
    if (auto* P = dynamic_cast<TFlowChartPattern*>(F.Component)) Left.Patterns.emplace_back(P);
  }
  return Left;
}

void Paint(TLeft& ALeft) {
  // Small: the picture is not looked at, the painting is what reads the objects.
  QImage Image(160, 100, QImage::Format_ARGB32_Premultiplied);
  QPainter Painter(&Image);
  for (auto& View : ALeft.Views)
    if (View) View->render(&Painter, QRectF(0, 0, 160, 100), View->viewport()->rect());
  for (auto& Item : ALeft.PaletteItems)
    if (Item) Item->render(&Painter);
}

/// Opens every item of each manager's tree as it stands (it may be older than the
/// last change), then applies each editor. With ARebuild the trees are rebuilt first.
void OpenEveryTreeItem(TLeft& ALeft, bool ARebuild) {
  for (auto& Manager : ALeft.Managers) {
    if (!Manager) continue;
    if (ARebuild) Manager->UpdateTreeView();
    if (!Manager->TreeView()) continue; // the caller freed it
    std::vector<QTreeWidgetItem*> Items;
    for (QTreeWidgetItemIterator It(Manager->TreeView()); *It; ++It) Items.push_back(*It);
    for (QTreeWidgetItem* Item : Items)
      if (Manager) Manager->OpenItem(Item);
  }
  for (auto& Editor : ALeft.Editors)
    if (Editor) Editor->Apply();
}

void Sync(TLeft& ALeft) {
  for (auto& Canvas : ALeft.Canvases)
    if (Canvas) {
      Canvas->RefreshManager();
      (void)Canvas->FindPattern(nullptr);
    }
  for (auto& P : ALeft.Patterns) {
    if (!P) continue;
    P->Changed();
    P->UpdateLines();
    P->AdjustHeight();
    (void)P->DisplayName();
    (void)P->GetLineAnchor(TFlowChartPatternAnchorKind::RightAnchor);
    if (auto* Item = dynamic_cast<TFlowChartItemPattern*>(P.Get())) Item->SetIconImage(nullptr, 3);
  }
}

void Drop(TLeft& ALeft, bool AEveryPair) {
  // Each prototype on each canvas, and on patterns of that canvas.
  int Next = 0;
  for (auto& Canvas : ALeft.Canvases) {
    for (int T = 0; Canvas && T < Canvas->Templates().Count(); ++T) {
      TGuardedPtr<TFlowChartPattern> Proto = Canvas->Templates().Items(T)->Pattern();
      if (!Proto) continue;
      Try([&] {
        (void)Canvas->DragOver(Proto, {5, 5});
        Canvas->DragDrop(Proto, {5, 5});
      });
      for (std::size_t I = 0; I < ALeft.Patterns.size() && Canvas && Proto; ++I) {
        if (!AEveryPair && I != static_cast<std::size_t>(Next) % ALeft.Patterns.size()) continue;
        TFlowChartPattern* Target = ALeft.Patterns[I];
        if (!Target || Target->FlowChart() != Canvas) continue;
        Try([&] {
          (void)Target->DragOver(Proto, {1, 1});
          Target->DragDrop(Proto, {1, 1});
        });
      }
      ++Next;
    }
  }
  // Each pattern on the next one, and moved on its canvas.
  const std::size_t Count = ALeft.Patterns.size();
  for (std::size_t I = 0; I < Count; ++I) {
    TFlowChartPattern* Source = ALeft.Patterns[I];
    TFlowChartPattern* Target = ALeft.Patterns[(I + 1) % Count];
    if (!Source || !Target || Source == Target) continue;
    Try([&] {
      if (Target->FlowChart()) {
        (void)Target->DragOver(Source, {2, 2});
        Target->DragDrop(Source, {2, 2});
      }
    });
    if (!ALeft.Patterns[I]) continue;
    if (TFlowChartFrame* Canvas = Source->FlowChart()) Try([&] { Canvas->DragDrop(Source, {30, 30}); });
  }
}

/// The same through each view, as the user does it: the first pattern dragged with
/// the mouse, and every template dropped from the palette by its identifier.
void DragInTheViews(TLeft& ALeft) {
  for (auto& View : ALeft.Views) {
    if (!View || !View->FlowChart()) continue;
    TFlowChartFrame* Canvas = View->FlowChart();
    if (!Canvas->TopLevelPatterns().empty()) {
      const TPointF At = Canvas->TopLevelPatterns().front()->Position();
      const QPoint From = View->mapFromScene(QPointF(At.X + 8, At.Y + 8));
      QWidget* Port = View->viewport();
      Testing::SendMouse(Port, QEvent::MouseButtonPress, From, Qt::LeftButton, Qt::LeftButton);
      Testing::SendMouse(Port, QEvent::MouseMove, From + QPoint(40, 30), Qt::NoButton, Qt::LeftButton);
      Testing::SendMouse(Port, QEvent::MouseButtonRelease, From + QPoint(40, 30), Qt::LeftButton, Qt::NoButton);
    }
    for (int T = 0; View && T < View->FlowChart()->Templates().Count(); ++T) {
      QMimeData Data;
      Data.setData(FlowChartTemplateMimeType, QByteArray::fromStdString(View->FlowChart()->Templates().Items(T)->DisplayName()));
      const QPoint At(12 + 20 * T, 12);
      QDragMoveEvent Move(At, Qt::LinkAction | Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(View->viewport(), &Move);
      QDropEvent Drop(At, Qt::LinkAction | Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(View->viewport(), &Drop);
    }
  }
}

void Unlink(TGraph& G) {
  std::vector<std::pair<TGuardedPtr<TFlowChartPattern>, TGuardedPtr<TFlowChartPattern>>> Links;
  for (const TFound& F : Enumerate(G))
    if (F.Line && F.Line->LinePair()) Links.emplace_back(F.Line->LinePair()->FromPattern, F.Line->LinePair()->ToPattern);
  for (auto& [From, To] : Links)
    if (From && To && From->GetLinePair(To)) From->Detach(To);
}

/// Resizes AWidget; one its parents hide (a page behind another tab) hears it all the same.
void Resize(QWidget* AWidget, QSize ASize) {
  if (!AWidget) return;
  const QSize Old = AWidget->size();
  AWidget->resize(ASize);
  if (!AWidget->isVisible()) {
    QResizeEvent Event(ASize, Old);
    QApplication::sendEvent(AWidget, &Event);
  }
}

/// Lays every view, canvas, property panel and palette out again at another size and
/// back, so that each reaches every piece it placed before.
void LayOut(TGraph& G) {
  std::vector<QPointer<QWidget>> Widgets;
  for (const TFound& F : Enumerate(G)) {
    auto* W = qobject_cast<QWidget*>(F.Widget);
    if (!W) continue;
    if (qobject_cast<TFlowChartView*>(W) || qobject_cast<TFlowChartEditorFrame*>(W) ||
        qobject_cast<TFlowChartManagerFrame*>(W) || qobject_cast<TNodeFlowChartFrame*>(W) ||
        qobject_cast<TFlowChartPaletteItem*>(W) || qobject_cast<QScrollArea*>(W))
      Widgets.emplace_back(W);
    if (auto* Editor = qobject_cast<TFlowChartEditorFrame*>(W)) Widgets.emplace_back(Editor->Grp_Fields());
  }
  for (const QSize Size : {QSize(700, 420), QSize(980, 640)}) {
    for (auto& W : Widgets)
      if (W) Resize(W, qobject_cast<TFlowChartPaletteItem*>(W) ? QSize(Size.width() / 4, 36) : Size);
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  }
}

void UseEverything(TGraph& G, bool AFull) {
  LayOut(G);
  Testing::Settle();
  TLeft Left = WhatIsLeft(G);
  Paint(Left);
  OpenEveryTreeItem(Left, false);
  Sync(Left);
  Drop(Left, AFull);
  DragInTheViews(Left);
  Testing::Settle();
  Paint(Left); // with the patterns and lines the drops made
  Unlink(G);
  Testing::Settle();
  LayOut(G);
  Left = WhatIsLeft(G);
  Paint(Left);
  OpenEveryTreeItem(Left, true);
}

/// The cases run in shards, so that a test run spreads them over its processes.
constexpr int kShards = 6;

class FlowChartLifetimeHarness : public testing::TestWithParam<int> {};

TEST_P(FlowChartLifetimeHarness, EveryObjectTakenAwayByEveryRouteLeavesAGraphThatWorks) {
  Testing::FlowChartApp();
  const bool Full = FullRun();
  const int Size = Full ? 3 : 1;
  const int Shard = GetParam();

  std::vector<std::string> Names;
  std::vector<std::size_t> RouteCounts;
  std::map<std::string, int> Kinds;
  {
    TGraph G(Size);
    for (const TFound& F : Enumerate(G)) {
      Names.push_back(F.Name);
      RouteCounts.push_back(RoutesOf(G, F).size());
      ++Kinds[F.Name];
    }
  }
  // The walk reaches every part of the editor; a harness that found nothing proves nothing.
  for (const char* Expected :
       {"Vorlane::TNodeFlowChartFrame", "Vorlane::TFlowChartView", "Vorlane::TFlowChartManagerFrame",
        "Vorlane::TFlowChartEditorFrame", "Vorlane::TFlowChartPaletteItem", "TFlowChartFrame", "TFlowChartBox",
        "TFlowChartContainerPattern", "TFlowChartItemPattern", "TFlowChartPropertyPattern", "TFlowChartCirclePattern",
        "TFlowChartNodePattern", "TFlowChartRectangle", "TFlowChartCircle", "TFlowChartLabel", "TFlowChartCheckBox",
        "TFlowChartImage", "TFlowChartShadowEffect", "template Node", "line", "pattern item", "line item",
        "unlink item"})
    EXPECT_GT(Kinds[Expected], 0) << Expected;

  std::size_t Routes = 0;
  std::size_t AllRoutes = 0;
  for (std::size_t I = 0; I < Names.size(); ++I) {
    AllRoutes += RouteCounts[I];
    if (static_cast<int>(I % kShards) != Shard) continue;
    for (std::size_t R = 0; R < RouteCounts[I]; ++R) {
      TGraph G(Size);
      std::vector<TFound> Objects = Enumerate(G);
      ASSERT_EQ(Objects.size(), Names.size()) << "the graph is not built the same way twice";
      ASSERT_EQ(Objects[I].Name, Names[I]);
      std::vector<TRoute> Found = RoutesOf(G, Objects[I]);
      ASSERT_EQ(Found.size(), RouteCounts[I]);
      SCOPED_TRACE(Names[I] + " #" + std::to_string(I) + ": " + Found[R].Name);
      // The sanitizer ends the process at the first fault, before any trace is shown.
      if (std::getenv("VORLANE_LIFETIME_TRACE"))
        std::cerr << "case: " << Names[I] << " #" << I << ": " << Found[R].Name << std::endl;
      Try(Found[R].Run);
      UseEverything(G, Full);
      ++Routes;
    }
  }
  std::cout << "lifetime harness, shard " << Shard << ": " << Routes << " of " << AllRoutes << " routes over "
            << Names.size() << " objects (graph size " << Size << ")\n";
}

INSTANTIATE_TEST_SUITE_P(Shards, FlowChartLifetimeHarness, testing::Range(0, kShards));

} // namespace
} // namespace Vorlane
