// Sequences of public calls on the node-graph editor, decoded from the input: templates
// and their rules, patterns built from them, links, nesting, drags and drops through the
// model and through the view's mouse and the palette's drops, elements and widgets freed,
// resizes, paints, scrolling and tree openings, and the patterns' events and the
// editor's hooks set with handlers that free, drop their own event or reload. After
// every call: the sanitizers, a watchdog that aborts naming any call that runs longer
// than a second, the view, which must still show every pattern of its canvas where the
// canvas puts it, every link known at both ends, and the property editor's rows, which
// must be those of the object it edits, each once.
//
// The handlers keep the contract of a call out: every free, clear or removal of a
// flow-chart object they make goes through FreeLater (widgets and the view's items they
// delete directly), and the fuzzer drains the queue after every step, as the editor's
// loop does. A rule-4 line in a run is the fuzzer breaking the contract.
#include "Vorlane.Platform.CallOut.h"
#include "Vorlane.Platform.Classes.h"
#include "Vorlane.Platform.FreeLater.h"
#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.UI.FlowChart.Items.h"
#include "Vorlane.UI.FlowChart.Line.h"
#include "Vorlane.UI.FlowChart.Palette.h"
#include "Vorlane.UI.FlowChart.Shapes.h"
#include "Vorlane.UI.FlowChart.View.h"
#include "Vorlane.UI.FlowChartEditor.h"
#include "Vorlane.UI.FlowChartManager.h"
#include "Vorlane.UI.MaterialNodeFrame.h"
#include "Vorlane.UI.MaterialNodeFrame.Patterns.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDropEvent>
#include <QFrame>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QHelpEvent>
#include <QImage>
#include <QLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace Vorlane {
namespace {

// --- the watchdog ----------------------------------------------------------------------------
// A call that runs away (a walk round a cycle, a layout that never settles) would only
// end at libFuzzer's own timeout, without saying which call it was. The watchdog reads
// the fuzzing thread's processor time, so a machine under load does not trip it.

std::atomic<const char*> GCall{nullptr};
std::atomic<std::int64_t> GCallStart{0};
clockid_t GClock;
pthread_t GFuzzingThread;

std::int64_t Now(clockid_t AClock) {
  timespec T{};
  clock_gettime(AClock, &T);
  return std::int64_t(T.tv_sec) * 1000000000 + T.tv_nsec;
}

void Watch() {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const char* Call = GCall.load();
    if (!Call) continue;
    const std::int64_t Start = GCallStart.load();
    if (GCall.load() != Call) continue;
    if (const std::int64_t Spent = Now(GClock) - Start; Spent > 1000000000) {
      std::fprintf(stderr, "==flow-chart fuzz== the call \"%s\" ran longer than a second (%lld ms of processor time)\n",
                   Call, static_cast<long long>(Spent / 1000000));
      // Raised on the fuzzing thread, so that the report shows where the call runs.
      pthread_kill(GFuzzingThread, SIGABRT);
      std::this_thread::sleep_for(std::chrono::seconds(5));
      std::abort();
    }
  }
}

// --- the input -------------------------------------------------------------------------------

class TInput {
public:
  TInput(const std::uint8_t* AData, std::size_t ASize) : FData(AData), FSize(ASize) {}
  bool More() const { return FPos < FSize; }
  std::uint8_t Byte() { return FPos < FSize ? FData[FPos++] : 0; }
  int Pick(int ACount) { return ACount <= 0 ? 0 : Byte() % ACount; }
  bool Flag() { return Byte() & 1; }
  float Coord() { return static_cast<float>(static_cast<int>(Byte()) - 32) * 6.0f; }
  QPoint Point() { return {Byte() * 4 % 900, Byte() * 4 % 600}; }

private:
  const std::uint8_t* FData;
  std::size_t FSize;
  std::size_t FPos = 0;
};

// --- the world -------------------------------------------------------------------------------

constexpr int kTemplates = 4;

struct TWorld {
  std::unique_ptr<TComponent> Mine = Create<TComponent>(nullptr);
  std::unique_ptr<TNodeFlowChartFrame> Frame = std::make_unique<TNodeFlowChartFrame>();
  /// A panel of the application's own that the frame's parts may move to; it goes
  /// before the frame.
  std::unique_ptr<QWidget> Dock = std::make_unique<QWidget>();
  /// Prototypes and built patterns; a freed one reads null.
  std::vector<TGuardedPtr<TFlowChartPattern>> Patterns;
  std::vector<TGuardedPtr<TComponent>> Instances;
  std::vector<QPointer<QWidget>> PaletteItems;
  // The frame's parts, wherever they sit now: in the frame, or in the dock.
  QPointer<TFlowChartView> ViewPart;
  QPointer<TFlowChartManagerFrame> ManagerPart;
  QPointer<TFlowChartEditorFrame> EditorPart;
  QPointer<QScrollArea> PalettePart;
  /// The caller cleared the view's scene or deleted an item it was handed: a pattern
  /// is drawn again at its next change, and may have no item until then.
  bool ItemsTaken = false;
  /// The patterns' handlers act only while the sequence runs: the graph's teardown
  /// fires events too.
  bool Armed = true;
  ~TWorld() { Armed = false; }

  TFlowChartView* View() const { return ViewPart; }
  TFlowChartFrame* Canvas() const { return ViewPart ? ViewPart->FlowChart() : nullptr; }
  TFlowChartManagerFrame* Manager() const { return ManagerPart; }
  TFlowChartEditorFrame* Editor() const { return EditorPart; }

  TFlowChartPattern* Pattern(TInput& AIn) {
    if (Patterns.empty()) return nullptr;
    return Patterns[static_cast<std::size_t>(AIn.Pick(static_cast<int>(Patterns.size())))];
  }
  TFlowChartTemplate* Template(TInput& AIn) {
    TFlowChartFrame* C = Canvas();
    if (!C || C->Templates().Count() == 0) return nullptr;
    return C->Templates().Items(AIn.Pick(C->Templates().Count()));
  }
  void Add(TFlowChartPattern* APattern) {
    if (APattern) Patterns.emplace_back(APattern);
  }
};

TFlowChartPattern* MakePrototype(TComponent* AOwner, int AKind) {
  switch (AKind % 7) {
  case 0: return CreateOwned<TFlowChartContainerPattern>(AOwner);
  case 1: return CreateOwned<TFlowChartItemPattern>(AOwner);
  case 2: return CreateOwned<TFlowChartCirclePattern>(AOwner);
  case 3: return CreateOwned<TFlowChartPropertyPattern>(AOwner);
  case 4: return CreateOwned<TFlowChartNodePattern>(AOwner);
  case 5: return CreateOwned<TFlowChartRectanglePattern>(AOwner);
  default: return CreateOwned<TFlowChartPattern>(AOwner);
  }
}

const TClassInfo* InstanceClass(int AIndex) {
  switch (AIndex % 4) {
  case 0: return TComponent::StaticClassInfo();
  case 1: return TPersistent::StaticClassInfo();
  case 2: return TObject::StaticClassInfo();
  default: return TFlowChartFrame::StaticClassInfo();
  }
}

/// Four templates whose prototypes, roots and rules the first bytes choose.
void Build(TWorld& W, TInput& AIn) {
  W.Frame->resize(900, 600);
  W.Frame->Setup();
  W.ViewPart = W.Frame->FlowChartView();
  W.ManagerPart = W.Frame->Manager();
  W.EditorPart = W.Frame->Editor();
  W.PalettePart = W.Frame->Palette();
  W.Dock->resize(400, 600);
  TFlowChartFrame* Canvas = W.Canvas();
  QWidget* Palette = W.Frame->Palette()->widget();
  for (int I = 0; I < kTemplates; ++I) {
    const std::uint8_t Kind = AIn.Byte();
    TFlowChartPattern* Proto = MakePrototype(W.Mine.get(), Kind);
    Proto->SetIsRoot(I == 0 || (Kind & 0x80));
    if (auto* Item = dynamic_cast<TFlowChartItemPattern*>(Proto)) Item->SetIconImage(nullptr, Kind % 26);
    const std::string ID(1, static_cast<char>('A' + I));
    Canvas->AddTemplate(ID, Proto, InstanceClass(I));
    W.Add(Proto);
    auto* Entry = new TFlowChartPaletteItem(ID, Proto, Palette);
    Palette->layout()->addWidget(Entry);
    W.PaletteItems.emplace_back(Entry);
  }
  // Two bits per ordered pair of templates: no rule, attachable or containable.
  for (int I = 0; I < kTemplates; ++I) {
    const std::uint8_t Rules = AIn.Byte();
    for (int J = 0; J < kTemplates; ++J) {
      const int Rule = (Rules >> (2 * J)) & 3;
      TFlowChartTemplate* T = Canvas->Templates().Items(I);
      TFlowChartTemplate* U = Canvas->Templates().Items(J);
      if (Rule == 1) T->AddAttachable(U);
      if (Rule == 2) T->AddContainable(U);
    }
  }
}

// --- what must hold after every call ---------------------------------------------------------

[[noreturn]] void Fail(const char* AWhat) {
  std::fprintf(stderr, "==flow-chart fuzz== %s\n", AWhat);
  std::abort();
}

/// Adds the patterns that calls made on their own (drops, the palette) to the world,
/// in the order a walk of the owners finds them, so that later calls reach them.
void Discover(TWorld& W, TComponent* AComponent, std::set<const TFlowChartPattern*>& AKnown) {
  for (int I = 0; AComponent && I < AComponent->ComponentCount(); ++I) {
    TComponent* Child = AComponent->Components(I);
    if (auto* P = dynamic_cast<TFlowChartPattern*>(Child)) {
      if (W.Patterns.size() < 64 && AKnown.insert(P).second) W.Add(P);
      Discover(W, P, AKnown);
    } else if (dynamic_cast<TFlowChartBox*>(Child)) {
      Discover(W, Child, AKnown);
    }
  }
}

void Check(TWorld& W) {
  std::erase_if(W.Patterns, [](const TGuardedPtr<TFlowChartPattern>& P) { return !P; });
  std::set<const TFlowChartPattern*> Known;
  for (const auto& P : W.Patterns) Known.insert(P.Get());
  Discover(W, W.Canvas(), Known);
  Discover(W, W.Mine.get(), Known);
  TFlowChartView* View = W.View();
  TFlowChartFrame* Canvas = W.Canvas();
  // Longer than any chain of real containers.
  const std::size_t Limit = 100000;
  for (const auto& Guarded : W.Patterns) {
    TFlowChartPattern* P = Guarded;
    if (!P) continue;
    std::size_t Depth = 0;
    for (const TFlowChartPattern* Up = P; Up; Up = Up->ParentPattern())
      if (++Depth > Limit) Fail("a pattern is inside itself");
    for (const auto& Pair : P->Lines())
      if (Pair->FromPattern != P || !Pair->Line || Pair->Line->LinePair() != Pair.get())
        Fail("a line does not draw the pair that holds it");
    if (!View || !Canvas || P->FlowChart() != Canvas) continue;
    TFlowChartPatternItem* Item = View->ItemOf(P);
    if (!Item && W.ItemsTaken) continue;
    if (!Item || Item->Pattern() != P) Fail("a pattern on the canvas has no item in its view");
    const QPointF At(P->Position().X, P->Position().Y);
    if (Item->pos() != At) Fail("a pattern's item is not where the pattern is");
  }
  if (View)
    for (QGraphicsItem* Item : View->scene()->items())
      if (auto* PI = dynamic_cast<TFlowChartPatternItem*>(Item); PI && !PI->Pattern())
        Fail("the view shows a pattern that left the canvas");
  // Nothing half-linked: every link is known at both ends, whatever the handlers freed.
  for (const auto& Guarded : W.Patterns) {
    TFlowChartPattern* P = Guarded;
    if (!P) continue;
    for (TFlowChartPattern* A : P->Attached())
      if (!A->IsLineOwner(P)) Fail("an attached pattern does not know its owner");
    for (TFlowChartPattern* C : P->Contained())
      if (C->ParentPattern() != P) Fail("a contained pattern is drawn outside its container");
    for (const auto& Pair : P->Lines())
      if (!Pair->ToPattern || !P->IsAttached(Pair->ToPattern)) Fail("a line leads to a pattern that is not attached");
  }
  // The editor's rows are those of the object it edits, each once, after any hook. (An
  // object the caller freed outside the editor's hooks leaves its rows until the next
  // load or apply.)
  if (TFlowChartEditorFrame* E = W.Editor(); E && E->Grp_Fields() && E->Instance()) {
    std::set<std::string> Tags;
    for (QWidget* Control : E->Grp_Fields()->findChildren<QWidget*>()) {
      const std::string Tag = Control->property("tagString").toString().toStdString();
      if (Tag.empty()) continue;
      if (!Tags.insert(Tag).second) Fail("the property editor shows a row twice");
      if (!E->Instance()->ClassType()->FindProperty(Tag.substr(0, Tag.find('.'))))
        Fail("the property editor shows a row of another object");
    }
  }
}

void Settle() {
  for (int I = 0; I < 2; ++I) {
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    DrainFreeLater();
  }
}

void Mouse(QWidget* AWidget, QEvent::Type AType, QPoint APos, Qt::MouseButton AButton, Qt::MouseButtons AButtons) {
  QMouseEvent Event(AType, QPointF(APos), AWidget->mapToGlobal(QPointF(APos)), AButton, AButtons, Qt::NoModifier);
  QApplication::sendEvent(AWidget, &Event);
}

void Paint(TWorld& W) {
  QImage Image(240, 160, QImage::Format_ARGB32_Premultiplied);
  QPainter Painter(&Image);
  if (W.Frame) W.Frame->render(&Painter);
  if (W.Dock) W.Dock->render(&Painter);
  for (auto& Item : W.PaletteItems)
    if (Item) Item->render(&Painter);
}

void Resize(QWidget* AWidget, TInput& AIn) {
  if (AWidget) AWidget->resize(AIn.Byte() * 4, AIn.Byte() * 3);
}

/// The k-th component a pattern owns that is not a pattern: one of its elements.
TComponent* Element(TFlowChartPattern* P, TInput& AIn) {
  std::vector<TComponent*> Elements;
  for (int I = 0; I < P->ComponentCount(); ++I)
    if (!dynamic_cast<TFlowChartPattern*>(P->Components(I))) Elements.push_back(P->Components(I));
  return Elements.empty() ? nullptr : Elements[static_cast<std::size_t>(AIn.Pick(static_cast<int>(Elements.size())))];
}

void FreeComponent(TComponent* C) {
  if (!C || !C->Owner()) return;
  TComponent* Owner = C->Owner();
  if (std::unique_ptr<TComponent> Owned = Owner->RemoveComponent(C)) Owned.reset();
}

/// A handler's free: through FreeLater, at the next drain.
void HandlerFree(TComponent* C) {
  if (C && C->Owner()) FreeLater(C, [C] { FreeComponent(C); });
}

/// A handler's free of the whole node frame, with its canvas (a frame whose canvas went
/// is a widget only, which the handler may delete).
void HandlerFreeFrame(TWorld& W) {
  if (TFlowChartFrame* Canvas = W.Canvas())
    FreeLater(Canvas, [&W] { W.Frame.reset(); });
  else
    W.Frame.reset();
}

template <class T>
T* Nth(const QList<T*>& AList, TInput& AIn) {
  return AList.isEmpty() ? nullptr : AList[AIn.Pick(static_cast<int>(AList.size()))];
}

// --- the calls -------------------------------------------------------------------------------

void BuildPattern(TWorld& W, TInput& AIn) {
  TFlowChartFrame* Canvas = W.Canvas();
  TFlowChartTemplate* T = W.Template(AIn);
  if (!Canvas || !T) return;
  TComponent* Parent = nullptr;
  switch (AIn.Pick(4)) {
  case 0: Parent = Canvas->FlowChartBox(); break;
  case 1: Parent = W.Pattern(AIn); break;
  case 2: Parent = W.Mine.get(); break;
  default: Parent = Canvas; break;
  }
  TObject* Instance = nullptr;
  if (AIn.Flag()) {
    Instance = CreateOwned<TComponent>(W.Mine.get());
    W.Instances.emplace_back(static_cast<TComponent*>(Instance));
  }
  TFlowChartPattern* P = Canvas->BuildPattern(Parent, T, Instance);
  W.Add(P);
  if (P) P->UpdateAbsolutePosition({AIn.Coord(), AIn.Coord()});
}

void Link(TWorld& W, TInput& AIn) {
  const int Kind = AIn.Pick(6);
  TFlowChartPattern* A = W.Pattern(AIn);
  TFlowChartPattern* B = W.Pattern(AIn);
  if (!A) return;
  switch (Kind) {
  case 0: A->AttachPattern(B); break;
  case 1: A->ReattachPattern(B); break;
  case 2: if (B) A->RemoveAttached(B); break;
  case 3: A->Detach(B); break;
  case 4: A->ClearAttached(); break;
  default: A->RemoveFromLineOwners(); break;
  }
}

void Nest(TWorld& W, TInput& AIn) {
  const int Kind = AIn.Pick(3);
  TFlowChartPattern* A = W.Pattern(AIn);
  TFlowChartPattern* B = W.Pattern(AIn);
  if (!A) return;
  switch (Kind) {
  case 0: A->ContainPattern(B); break;
  case 1: if (B) A->RemoveContained(B); break;
  default: A->ClearContained(); break;
  }
}

void ModelDrop(TWorld& W, TInput& AIn) {
  TFlowChartPattern* Source = W.Pattern(AIn);
  const TPointF At{AIn.Coord(), AIn.Coord()};
  if (AIn.Flag()) {
    if (TFlowChartFrame* Canvas = W.Canvas()) {
      (void)Canvas->DragOver(Source, At);
      Canvas->DragDrop(Source, At);
    }
    return;
  }
  if (TFlowChartPattern* Target = W.Pattern(AIn)) {
    (void)Target->DragOver(Source, At);
    if (Target->FlowChart()) (void)Target->DragOver(Target, At); // the grab point
    Target->DragDrop(Source, At);
  }
}

void MouseDrag(TWorld& W, TInput& AIn) {
  TFlowChartView* View = W.View();
  if (!View) return;
  QWidget* Port = View->viewport();
  QPoint From = AIn.Point();
  // Mostly grabbed on a pattern, so that the drag controller starts.
  if (TFlowChartPattern* P = W.Pattern(AIn); P && P->FlowChart() == W.Canvas() && AIn.Flag()) {
    const TPointF Corner = P->AbsolutePosition();
    From = View->mapFromScene(QPointF(Corner.X + 6, Corner.Y + 6));
  }
  const QPoint To = From + QPoint(AIn.Byte() - 128, AIn.Byte() - 128);
  Mouse(Port, QEvent::MouseButtonPress, From, Qt::LeftButton, Qt::LeftButton);
  Mouse(Port, QEvent::MouseMove, (From + To) / 2, Qt::NoButton, Qt::LeftButton);
  Mouse(Port, QEvent::MouseMove, To, Qt::NoButton, Qt::LeftButton);
  Mouse(Port, QEvent::MouseButtonRelease, To, Qt::LeftButton, Qt::NoButton);
}

void PaletteDrop(TWorld& W, TInput& AIn) {
  TFlowChartView* View = W.View();
  TFlowChartTemplate* T = W.Template(AIn);
  if (!View || !T) return;
  QMimeData Data;
  Data.setData(FlowChartTemplateMimeType, QByteArray::fromStdString(T->DisplayName()));
  const QPoint At = AIn.Point();
  QDragEnterEvent Enter(At, Qt::LinkAction | Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(View->viewport(), &Enter);
  QDragMoveEvent Move(At, Qt::LinkAction | Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(View->viewport(), &Move);
  QDropEvent Drop(At, Qt::LinkAction | Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(View->viewport(), &Drop);
}

void Free(TWorld& W, TInput& AIn) {
  switch (AIn.Pick(12)) {
  case 0: if (TFlowChartPattern* P = W.Pattern(AIn)) FreeComponent(P); break;
  case 1: if (TFlowChartPattern* P = W.Pattern(AIn)) FreeComponent(Element(P, AIn)); break;
  case 2:
    // A built control, its caption, a record's group, or a box inside that group.
    if (TFlowChartEditorFrame* E = W.Editor(); E && E->Grp_Fields()) {
      QWidget* Control = Nth(E->Grp_Fields()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly), AIn);
      if (Control && qobject_cast<QFrame*>(Control) && AIn.Flag())
        Control = Nth(Control->findChildren<QWidget*>(Qt::FindDirectChildrenOnly), AIn);
      delete Control;
    }
    break;
  case 3: if (TFlowChartView* V = W.View()) delete V->FlowChartLogo(); break;
  case 4: if (!W.Instances.empty()) FreeComponent(W.Instances[AIn.Pick(static_cast<int>(W.Instances.size()))]); break;
  case 5: if (!W.PaletteItems.empty()) delete W.PaletteItems[AIn.Pick(static_cast<int>(W.PaletteItems.size()))]; break;
  case 6: if (TFlowChartEditorFrame* E = W.Editor(); E && AIn.Byte() < 32) delete E; break;
  case 7: if (TFlowChartView* V = W.View(); V && AIn.Byte() < 16) delete V; break;
  case 8: if (TFlowChartManagerFrame* M = W.Manager(); M && AIn.Byte() < 16) delete M; break;
  case 9: if (W.Canvas() && AIn.Byte() < 64) FreeComponent(W.Canvas()->FlowChartBox()); break;
  case 10:
    // One of the manager's own parts: the tabs, a page, the tree.
    if (TFlowChartManagerFrame* M = W.Manager()) {
      const QList<QWidget*> Parts{M->TabControl(), M->TemplatesTab(), M->TreeViewTab(), M->EditorTab(), M->TreeView()};
      delete Nth(Parts, AIn);
    }
    break;
  default: if (AIn.Byte() < 8) W.Frame.reset(); break;
  }
}

void Layout(TWorld& W, TInput& AIn) {
  switch (AIn.Pick(6)) {
  case 0: Resize(W.Frame.get(), AIn); break;
  case 1: Resize(W.View(), AIn); break;
  case 2: Resize(W.Editor(), AIn); break;
  case 3: Resize(W.Manager(), AIn); break;
  case 4: Resize(W.PalettePart, AIn); break;
  default:
    if (TFlowChartView* V = W.View()) {
      V->horizontalScrollBar()->setValue(AIn.Byte() * 4);
      V->verticalScrollBar()->setValue(AIn.Byte() * 4);
    }
    break;
  }
}

void Tree(TWorld& W, TInput& AIn) {
  TFlowChartManagerFrame* M = W.Manager();
  TFlowChartEditorFrame* E = W.Editor();
  switch (AIn.Pick(5)) {
  case 0: if (M) M->UpdateTreeView(); break;
  case 1:
    if (M && M->TreeView()) {
      std::vector<QTreeWidgetItem*> Items;
      for (QTreeWidgetItemIterator It(M->TreeView()); *It; ++It) Items.push_back(*It);
      if (!Items.empty()) M->OpenItem(Items[static_cast<std::size_t>(AIn.Pick(static_cast<int>(Items.size())))]);
    }
    break;
  case 2: if (E) E->LoadItem(W.Pattern(AIn)); break;
  case 3: if (E) E->LoadInstance(AIn.Flag() ? W.Mine.get() : static_cast<TObject*>(W.Pattern(AIn))); break;
  default: if (E) E->Apply(); break;
  }
}

void Move(TWorld& W, TInput& AIn) {
  TFlowChartPattern* P = W.Pattern(AIn);
  if (!P) return;
  const TPointF At{AIn.Coord(), AIn.Coord()};
  switch (AIn.Pick(4)) {
  case 0: P->UpdateAbsolutePosition(At); break;
  case 1: P->TranslatePosition(At); break;
  case 2: P->AdjustHeight(); break;
  default: P->UpdateLines(); break;
  }
}

void Shape(TWorld& W, TInput& AIn) {
  TFlowChartPattern* P = W.Pattern(AIn);
  if (!P) return;
  const bool On = AIn.Flag();
  switch (AIn.Pick(16)) {
  case 0: P->SetIsMoveable(On); break;
  case 1: P->SetIsDraggable(On); break;
  case 2: P->SetCanPostLink(On); break;
  case 3: P->SetIsRoot(On); break;
  case 4: P->SetBidirectional(On); break;
  case 5: P->SetMultipleOwners(On); break;
  case 6: P->SetOwnerSwapping(On); break;
  case 7: P->SetMultipleAttachments(On); break;
  case 8: P->SetAttachmentsAllowed(On); break;
  case 9: P->SetMultipleContainments(On); break;
  case 10: P->SetContainmentsAllowed(On); break;
  case 11: P->SetMinContainerHeight(static_cast<float>(AIn.Byte()) - 16); break;
  case 12: P->SetHeight(static_cast<float>(AIn.Byte())); break;
  case 13: P->SetWidth(static_cast<float>(AIn.Byte()) * 2); break;
  case 14: P->SetMargins({float(AIn.Byte() % 16), float(AIn.Byte() % 16), float(AIn.Byte() % 16), float(AIn.Byte() % 16)}); break;
  default: P->SetAlign(On ? TFlowChartAlign::MostBottom : TFlowChartAlign::None); break;
  }
}

void Parent(TWorld& W, TInput& AIn) {
  TFlowChartPattern* P = W.Pattern(AIn);
  if (!P) return;
  TFlowChartPattern* Q = W.Pattern(AIn);
  switch (AIn.Pick(9)) {
  case 0: P->SetParentBox(AIn.Flag() ? W.Canvas() : nullptr); break;
  case 1: P->SetParentPattern(Q); break;
  case 2: P->SetPatternOwner(Q); break;
  case 3: P->SetPatternOwner(AIn.Flag() ? static_cast<TComponent*>(W.Mine.get()) : W.Canvas() ? W.Canvas()->FlowChartBox() : nullptr); break;
  case 4: W.Mine->InsertComponent(P); break;
  case 5: P->SetTemplate(AIn.Flag() ? W.Template(AIn) : nullptr); break;
  case 6: P->SetInstance(W.Instances.empty() ? nullptr : W.Instances[AIn.Pick(static_cast<int>(W.Instances.size()))].Get()); break;
  case 7: P->AddLineOwner(Q); break;
  default: P->RemoveLineOwner(Q); break;
  }
}

void Line(TWorld& W, TInput& AIn) {
  TFlowChartPattern* P = W.Pattern(AIn);
  if (!P || P->Lines().empty()) return;
  TFlowChartLine* L = P->Lines()[static_cast<std::size_t>(AIn.Pick(static_cast<int>(P->Lines().size())))]->Line.get();
  switch (AIn.Pick(7)) {
  case 0: L->DoUnlink(); break;
  case 1: L->DoUnlinkerMouseUp(TFlowChartLine::TMouseButton::Left); break;
  case 2: L->DoUnlinkerMouseUp(TFlowChartLine::TMouseButton::Right); break;
  case 3: L->DoUnlinkerMouseEnter(); break;
  case 4: L->SetPattern(W.Pattern(AIn)); break;
  case 5: L->SetToArrow(AIn.Flag()), L->SetFromArrow(AIn.Flag()), L->UpdateLine(); break;
  default:
    // The right button on its unlink control, as the user removes a link.
    if (TFlowChartView* V = W.View(); V && V->ItemOf(L)) {
      QGraphicsSceneMouseEvent Release(QEvent::GraphicsSceneMouseRelease);
      Release.setButton(AIn.Flag() ? Qt::RightButton : Qt::LeftButton);
      V->scene()->sendEvent(V->ItemOf(L)->Unlinker(), &Release);
    }
    break;
  }
}

void Templates(TWorld& W, TInput& AIn) {
  TFlowChartFrame* Canvas = W.Canvas();
  if (!Canvas) return;
  TFlowChartTemplate* T = W.Template(AIn);
  TFlowChartTemplate* U = W.Template(AIn);
  switch (AIn.Pick(7)) {
  case 0: {
    TFlowChartPattern* Proto = MakePrototype(W.Mine.get(), AIn.Byte());
    Proto->SetIsRoot(AIn.Flag());
    Canvas->AddTemplate(std::string(1, static_cast<char>('E' + AIn.Pick(4))), Proto, InstanceClass(AIn.Byte()));
    W.Add(Proto);
    break;
  }
  case 1: if (T) T->AddAttachable(U); break;
  case 2: if (T) T->AddContainable(U); break;
  case 3: if (T) T->RemoveAttachable(U); break;
  case 4: if (T) T->RemoveContainable(U); break;
  case 5: if (T) T->SetPattern(W.Pattern(AIn)); break;
  default: Canvas->AddTemplate("", nullptr, nullptr); break;
  }
}

void Canvas(TWorld& W, TInput& AIn) {
  TFlowChartFrame* C = W.Canvas();
  if (!C) return;
  switch (AIn.Pick(4)) {
  case 0: C->Clear(); break;
  case 1: C->SetManager(AIn.Flag() ? W.Manager() : nullptr); break;
  case 2: (void)C->FindPattern(W.Instances.empty() ? nullptr : W.Instances.front().Get()); break;
  default: if (TFlowChartManagerFrame* M = W.Manager()) M->SetFlowChart(AIn.Flag() ? C : nullptr); break;
  }
}

/// Every kind of pattern on the canvas and in the palette, the tree filled and opened,
/// each pattern in the editor, all painted.
void WarmUp() {
  static const std::uint8_t Kinds[] = {0x80, 0x81, 0x82, 0x83, 0x55, 0x55, 0x55, 0x55};
  TInput In(Kinds, sizeof Kinds);
  {
    TWorld W;
    Build(W, In);
    TFlowChartFrame* Canvas = W.Canvas();
    for (int Kind = 4; Kind < 7; ++Kind)
      Canvas->AddTemplate(std::string(1, static_cast<char>('A' + Kind)), MakePrototype(W.Mine.get(), Kind),
                          InstanceClass(Kind));
    for (int I = 0; I < Canvas->Templates().Count(); ++I) {
      TFlowChartTemplate* T = Canvas->Templates().Items(I);
      if (TFlowChartPattern* P = Canvas->BuildPattern(Canvas->FlowChartBox(), T, nullptr))
        P->UpdateAbsolutePosition({float(40 + 60 * I), float(40 + 30 * I)});
    }
    Paint(W);
    if (TFlowChartManagerFrame* M = W.Manager()) {
      M->UpdateTreeView();
      for (QTreeWidgetItemIterator It(M->TreeView()); *It; ++It) M->OpenItem(*It);
    }
    if (TFlowChartEditorFrame* E = W.Editor())
      for (TFlowChartPattern* P : Canvas->TopLevelPatterns()) {
        E->LoadItem(P);
        Paint(W);
      }
    Paint(W);
  }
  Settle();
}

// --- hooks and parts moved out --------------------------------------------------------------

/// What a hook does when it fires: caller code that frees, reparents or reloads.
enum class THookAct { BuildButtonGroup, FreeEditor, FreeObject, FreeGroup, FreeControl, Reload, FreeFrame, Count };

/// Runs AAct once, from inside the editor's hook; AParent/ACtrl are what the hook got.
void Act(TWorld& W, THookAct AAct, TObject* AItem, QWidget* AParent, QWidget* ACtrl, std::uint8_t ASeed) {
  TFlowChartEditorFrame* E = W.Editor();
  switch (AAct) {
  case THookAct::BuildButtonGroup:
    if (AParent) {
      auto* Buttons = new QButtonGroup(AParent);
      for (int I = 0; I < 1 + ASeed % 3; ++I) Buttons->addButton(new QRadioButton(QStringLiteral("r"), AParent));
    }
    break;
  case THookAct::FreeEditor: delete E; break;
  case THookAct::FreeObject:
    if (auto* C = dynamic_cast<TComponent*>(AItem)) HandlerFree(C);
    break;
  case THookAct::FreeGroup: if (E) delete E->Grp_Fields(); break;
  case THookAct::FreeControl:
    // The control saved, or the record group it sits in.
    if (ACtrl) {
      QWidget* Group = ACtrl->parentWidget();
      delete ((ASeed & 1) && Group && Group != (E ? E->Grp_Fields() : nullptr) ? Group : ACtrl);
    }
    break;
  case THookAct::Reload:
    if (E) {
      if (ASeed & 1) E->LoadInstance(W.Mine.get());
      else if (!W.Patterns.empty()) E->LoadItem(W.Patterns[ASeed % W.Patterns.size()]);
    }
    break;
  case THookAct::FreeFrame: HandlerFreeFrame(W); break;
  case THookAct::Count: break;
  }
}

/// Sets one of the editor's hooks to act on its N-th call (each setting fires once, so
/// a hook that reloads does not recurse without end), or clears it.
void Hooks(TWorld& W, TInput& AIn) {
  TFlowChartEditorFrame* E = W.Editor();
  if (!E) return;
  const int Which = AIn.Pick(6);
  const auto What = static_cast<THookAct>(AIn.Pick(static_cast<int>(THookAct::Count)));
  const std::uint8_t Seed = AIn.Byte();
  const bool Handled = AIn.Flag();
  auto Left = std::make_shared<int>(AIn.Pick(12));
  TWorld* World = &W;
  auto Fire = [World, What, Seed, Left](TObject* AItem, QWidget* AParent, QWidget* ACtrl) {
    if ((*Left)-- != 0) return;
    Act(*World, What, AItem, AParent, ACtrl, Seed);
  };
  switch (Which) {
  case 0:
    E->OnControlLoad = [Fire, Handled](QWidget* AParent, TObject* AItem, const std::string&, const TTypeInfo*, TTypeKind,
                                       const TValue&, bool, bool& AHandled) -> float {
      Fire(AItem, AParent, nullptr);
      AHandled = Handled;
      return Handled ? 40.0f : 0.0f;
    };
    break;
  case 1:
    E->OnControlSave = [Fire, Handled](TObject* AItem, QWidget* ACtrl, const std::string&, const std::string&, TTypeKind,
                                       const TTypeInfo*, const TPropertyInfo*, const TValue&, bool& AHandled) {
      Fire(AItem, nullptr, ACtrl);
      AHandled = Handled;
    };
    break;
  case 2:
    E->OnUnknownType = [Fire](TObject* AItem, const std::string&, const TTypeInfo*, TTypeKind, const TValue&,
                              bool) -> float {
      Fire(AItem, nullptr, nullptr);
      return 40.0f;
    };
    break;
  case 3: E->OnApply = [Fire](TObject* AItem, TFlowChartPattern*) { Fire(AItem, nullptr, nullptr); }; break;
  case 4: E->OnEdit = [Fire](TObject* AItem, TFlowChartPattern*) { Fire(AItem, nullptr, nullptr); }; break;
  default:
    E->OnControlLoad = nullptr;
    E->OnControlSave = nullptr;
    E->OnUnknownType = nullptr;
    break;
  }
}

/// What a pattern's handler does when it fires.
enum class TPatternAct {
  FreeSender, FreeSource, FreeAny, FreeOwner, FreeContainer, DropOwnEvent, ReplaceOwnEvent, ClearCanvas,
  ReloadEditor, ClearScene, RemoveLine, FreeFrame, Count
};

void ActOnPattern(TWorld& W, TPatternAct AAct, TFlowChartPattern* ASender, TFlowChartPattern* ASource,
                  std::uint8_t ASeed, const std::function<void(TFlowChartPattern*, bool)>& ADrop) {
  switch (AAct) {
  case TPatternAct::FreeSender: HandlerFree(ASender); break;
  case TPatternAct::FreeSource: HandlerFree(ASource); break;
  case TPatternAct::FreeAny:
    if (!W.Patterns.empty()) HandlerFree(W.Patterns[ASeed % W.Patterns.size()]);
    break;
  case TPatternAct::FreeOwner:
    if (ASender) HandlerFree(dynamic_cast<TFlowChartPattern*>(ASender->Owner()));
    break;
  case TPatternAct::FreeContainer: if (ASender) HandlerFree(ASender->ParentPattern()); break;
  case TPatternAct::DropOwnEvent: if (ASender) ADrop(ASender, false); break;
  case TPatternAct::ReplaceOwnEvent: if (ASender) ADrop(ASender, true); break;
  case TPatternAct::ClearCanvas:
    if (TFlowChartFrame* C = W.Canvas()) FreeLater(C, [C] { C->Clear(); });
    break;
  case TPatternAct::ReloadEditor:
    if (TFlowChartEditorFrame* E = W.Editor()) {
      if (ASeed & 1) E->LoadInstance(W.Mine.get());
      else if (!W.Patterns.empty()) E->LoadItem(W.Patterns[ASeed % W.Patterns.size()]);
    }
    break;
  case TPatternAct::ClearScene:
    if (TFlowChartView* V = W.View()) {
      V->scene()->clear();
      W.ItemsTaken = true;
    }
    break;
  case TPatternAct::RemoveLine:
    if (ASender && !ASender->Lines().empty() && ASender->Lines().front()->ToPattern) {
      const TGuardedPtr<TFlowChartPattern> To(ASender->Lines().front()->ToPattern);
      FreeLater(ASender, [ASender, To] {
        if (To) ASender->RemoveAttached(To);
      });
    }
    break;
  case TPatternAct::FreeFrame: if (ASeed < 16) HandlerFreeFrame(W); break;
  case TPatternAct::Count: break;
  }
}

template <class TEvent>
void DropEvent(TEvent& AEvent, bool AReplace) {
  if (AReplace)
    AEvent = [](auto&&...) {};
  else
    AEvent = nullptr;
}

/// Sets one event of a pattern with a handler that acts once, on its N-th call: frees
/// the sender, the other pattern, any pattern, the owner or the container, drops its
/// own event, clears the canvas or the scene, reloads the editor or removes a line.
void PatternEvents(TWorld& W, TInput& AIn) {
  TFlowChartPattern* P = W.Pattern(AIn);
  if (!P) return;
  const int Which = AIn.Pick(12);
  const auto What = static_cast<TPatternAct>(AIn.Pick(static_cast<int>(TPatternAct::Count)));
  const std::uint8_t Seed = AIn.Byte();
  auto Left = std::make_shared<int>(AIn.Pick(6));
  TWorld* World = &W;
  std::function<void(TFlowChartPattern*, bool)> Drop;
  switch (Which) {
  case 0: Drop = [](TFlowChartPattern* S, bool R) { DropEvent(S->OnAttached, R); }; break;
  case 1: Drop = [](TFlowChartPattern* S, bool R) { DropEvent(S->OnUnattached, R); }; break;
  case 2: Drop = [](TFlowChartPattern* S, bool R) { DropEvent(S->OnContained, R); }; break;
  case 3: Drop = [](TFlowChartPattern* S, bool R) { DropEvent(S->OnUncontained, R); }; break;
  case 4: Drop = [](TFlowChartPattern* S, bool R) { DropEvent(S->OnAdjustHeight, R); }; break;
  case 5: Drop = [](TFlowChartPattern* S, bool R) { DropEvent(S->OnGetDisplayName, R); }; break;
  case 6: Drop = [](TFlowChartPattern* S, bool R) { DropEvent(S->OnMoved, R); }; break;
  case 7: Drop = [](TFlowChartPattern* S, bool R) { DropEvent(S->OnCanLink, R); }; break;
  case 8: Drop = [](TFlowChartPattern* S, bool R) { DropEvent(S->OnCanUnlink, R); }; break;
  case 9: Drop = [](TFlowChartPattern* S, bool R) { DropEvent(S->OnEditLink, R); }; break;
  case 10: Drop = [](TFlowChartPattern* S, bool R) { DropEvent(S->OnBuilt, R); }; break;
  default: Drop = [](TFlowChartPattern* S, bool R) { DropEvent(S->OnCanCreate, R); }; break;
  }
  // The handler's own captures are read after it acted: one its event's owner
  // destroyed while it ran shows up under the sanitizer.
  auto Fire = [World, What, Seed, Left, Drop, Tail = std::string(64, 'h')](TFlowChartPattern* S, TFlowChartPattern* O) {
    if (!World->Armed || (*Left)-- != 0) return;
    ActOnPattern(*World, What, S, O, Seed, Drop);
    if (Tail.size() != 64) Fail("a handler's captures changed while it ran");
  };
  switch (Which) {
  case 0: P->OnAttached = Fire; break;
  case 1: P->OnUnattached = Fire; break;
  case 2: P->OnContained = Fire; break;
  case 3: P->OnUncontained = Fire; break;
  case 4: P->OnAdjustHeight = [Fire](TFlowChartPattern* S) { Fire(S, nullptr); }; break;
  case 5: P->OnGetDisplayName = [Fire](TFlowChartPattern* S, std::string&) { Fire(S, nullptr); }; break;
  case 6: P->OnMoved = [Fire](TFlowChartPattern* S) { Fire(S, nullptr); }; break;
  case 7: P->OnCanLink = [Fire](TFlowChartPattern* AS, TFlowChartPattern* AD, bool&) { Fire(AD, AS); }; break;
  case 8: P->OnCanUnlink = [Fire](TFlowChartPattern* AS, TFlowChartPattern* AD, bool&) { Fire(AS, AD); }; break;
  case 9: P->OnEditLink = Fire; break;
  case 10: P->OnBuilt = Fire; break;
  default:
    P->OnCanCreate = [Fire](TFlowChartPattern* AS, TFlowChartPattern* AParent, bool&, TObject*&) { Fire(AS, AParent); };
    break;
  }
}

/// Asks the view for the hint of an unlink control, as hovering does: the name hooks run.
void Hint(TWorld& W, TInput& AIn) {
  TFlowChartView* V = W.View();
  TFlowChartPattern* P = W.Pattern(AIn);
  if (!V || !P || P->Lines().empty()) return;
  TFlowChartLineItem* Item = V->ItemOf(P->Lines()[static_cast<std::size_t>(AIn.Pick(static_cast<int>(P->Lines().size())))]->Line.get());
  if (!Item || !Item->Unlinker()) return;
  TFlowChartUnlinkItem* Unlinker = Item->Unlinker();
  const QPoint At = V->mapFromScene(Unlinker->mapToScene(Unlinker->rect().center()));
  QHelpEvent Help(QEvent::ToolTip, At, V->viewport()->mapToGlobal(At));
  QApplication::sendEvent(V->viewport(), &Help);
}

/// Moves one of the frame's parts to the application's dock, frees the frame, or
/// frees or clears what the view's scene holds.
void Parts(TWorld& W, TInput& AIn) {
  switch (AIn.Pick(8)) {
  case 0: if (W.EditorPart) W.EditorPart->setParent(W.Dock.get()), W.EditorPart->show(); break;
  case 1: if (W.PalettePart) W.PalettePart->setParent(W.Dock.get()), W.PalettePart->show(); break;
  case 2: if (W.ManagerPart && W.ManagerPart->TreeView()) W.ManagerPart->TreeView()->setParent(W.Dock.get()); break;
  case 3: if (W.ManagerPart) W.ManagerPart->setParent(W.Dock.get()), W.ManagerPart->show(); break;
  case 4: if (W.ViewPart) W.ViewPart->setParent(W.Dock.get()), W.ViewPart->show(); break;
  case 5: if (AIn.Byte() < 64) W.Frame.reset(); break;
  case 6:
    if (W.ViewPart) W.ViewPart->scene()->clear();
    W.ItemsTaken = true;
    break;
  default:
    // An item the view hands out: a pattern's or a line's.
    if (TFlowChartView* V = W.View()) {
      const QList<QGraphicsItem*> Items = V->scene()->items();
      if (QGraphicsItem* Item = Nth(Items, AIn);
          Item && (dynamic_cast<TFlowChartPatternItem*>(Item) || dynamic_cast<TFlowChartLineItem*>(Item)))
      {
        delete Item;
        W.ItemsTaken = true;
      }
    }
    break;
  }
}

struct TCall {
  const char* Name;
  void (*Run)(TWorld&, TInput&);
};

constexpr TCall kCalls[] = {
    {"build a pattern", BuildPattern},
    {"link", Link},
    {"nest", Nest},
    {"drop through the model", ModelDrop},
    {"drag with the mouse", MouseDrag},
    {"drop from the palette", PaletteDrop},
    {"free", Free},
    {"lay out", Layout},
    {"paint", [](TWorld& W, TInput&) { Paint(W); }},
    {"tree and editor", Tree},
    {"move", Move},
    {"shape and flags", Shape},
    {"parents and owners", Parent},
    {"lines", Line},
    {"templates", Templates},
    {"canvas", Canvas},
    {"settle", [](TWorld&, TInput&) { Settle(); }},
    {"editor hooks", Hooks},
    {"parts moved out", Parts},
    {"pattern events", PatternEvents},
    {"unlink hint", Hint},
};
constexpr int kCallCount = static_cast<int>(sizeof kCalls / sizeof kCalls[0]);
constexpr int kMaxCalls = 160;

void Run(const TCall& ACall, TWorld& W, TInput& AIn) {
  // VORLANE_FUZZ_TRACE=1 names every call with its processor time, to read a crash
  // input back as calls.
  static const bool Trace = std::getenv("VORLANE_FUZZ_TRACE") != nullptr;
  const std::int64_t Start = Now(GClock);
  GCallStart.store(Start);
  GCall.store(ACall.Name);
  try {
    ACall.Run(W, AIn);
  } catch (const EFlowChartException&) {
    // A refusal of the editor's own: the call changed nothing.
  } catch (const EInvalidOperation&) {
    // A free refused while a running call still uses the pattern: nothing changed.
  }
  // What the handlers gave to FreeLater runs now, as at the editor's loop.
  if (!DrainFreeLater()) Fail("the queue did not drain between two steps");
  const std::int64_t Checked = Now(GClock);
  GCall.store("check and paint");
  GCallStart.store(Checked);
  Check(W);
  GCall.store(nullptr);
  if (Trace)
    std::fprintf(stderr, "call: %s (%lld ms, then %lld ms to check and paint)\n", ACall.Name,
                 static_cast<long long>((Checked - Start) / 1000000),
                 static_cast<long long>((Now(GClock) - Checked) / 1000000));
}

} // namespace
} // namespace Vorlane

// Fontconfig keeps its caches for the whole process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

// The watchdog charges the fuzzing thread's processor time to the running call. After
// some thousand runs the address sanitizer's heap is large, and its upkeep of freed
// memory (recycling its quarantine, handing pages back to the system) lands on
// whichever call frees next, for a second or more: a call that took 40 ms in a
// fresh process was charged 1042 ms. A smaller quarantine, recycled in smaller
// steps, and no handing back keep that upkeep out of the calls' measure; a use after
// a free still meets memory that stays poisoned for the next 32 MB of frees.
extern "C" const char* __asan_default_options() {
  return "quarantine_size_mb=32:allocator_release_to_os_interval_ms=-1";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static int Argc = 1;
  static char Name[] = "vorlane_fuzz_flowchart_sequence";
  static char* Argv[] = {Name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  new QApplication(Argc, Argv);
  // What loads once per process (fonts at each size and weight, the styles' pictures,
  // the tree's and the editor's widgets) takes long the first time: it loads before
  // the watchdog runs, so that the watchdog charges the calls with their own work.
  Vorlane::WarmUp();
  Vorlane::GFuzzingThread = pthread_self();
  Vorlane::GClock = [] {
    clockid_t Clock{};
    pthread_getcpuclockid(pthread_self(), &Clock);
    return Clock;
  }();
  std::thread(Vorlane::Watch).detach();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  using namespace Vorlane;
  static const bool Ready = [] {
    // The corpus runner has no LLVMFuzzerInitialize call of its own.
    if (!QApplication::instance()) LLVMFuzzerInitialize(nullptr, nullptr);
    return true;
  }();
  (void)Ready;
  TInput In(AData, ASize);
  {
    TWorld W;
    Build(W, In);
    Settle();
    for (int I = 0; I < kMaxCalls && In.More(); ++I) Run(kCalls[In.Pick(kCallCount)], W, In);
    GCall.store("paint at the end");
    GCallStart.store(Now(GClock));
    Paint(W);
    GCall.store("free the graph");
    GCallStart.store(Now(GClock));
  }
  Settle();
  GCall.store(nullptr);
  return 0;
}
