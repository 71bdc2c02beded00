#include "Vorlane.UI.FlowChartManager.h"

#include "Vorlane.Platform.FreeLater.h"

#include "Vorlane.UI.FlowChart.Pattern.h"
#include "Vorlane.UI.FlowChartEditor.h"
#include "Vorlane.UI.FlowChart.Watch.h"

#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace Vorlane {

namespace {

QWidget* Page(QTabWidget* ATabs, const char* AText) {
  auto* Widget = new QWidget;
  auto* Layout = new QVBoxLayout(Widget);
  Layout->setContentsMargins(0, 0, 0, 0);
  ATabs->addTab(Widget, QString::fromLatin1(AText));
  return Widget;
}

} // namespace

TFlowChartManagerFrame::TFlowChartManagerFrame(QWidget* AParent)
    : QWidget(AParent), FWatch(std::make_unique<TFlowChartFreeWatch>([this](TComponent*) {
        // The canvas shown reads null from the start of its end.
        if (!FFlowChart) FlowChartDestroyed(nullptr);
      })) {
  resize(320, 480);
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  FTabControl = new QTabWidget(this);
  FTabControl->setStyleSheet(QStringLiteral("QTabBar::tab { height: 40px; }"));
  Layout->addWidget(FTabControl);
  FTemplatesTab = Page(FTabControl, "Templates");
  FTreeViewTab = Page(FTabControl, "Structure");
  FEditorTab = Page(FTabControl, "Edit");
  FTreeView = new QTreeWidget(FTreeViewTab);
  FTreeView->setHeaderHidden(true);
  FTreeViewTab->layout()->addWidget(FTreeView);
  FTabControl->setCurrentWidget(FTemplatesTab);
  connect(FTreeView, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* AItem, int) { OpenItem(AItem); });
}

TFlowChartManagerFrame::~TFlowChartManagerFrame() {
  FDestroying = true;
  // Every canvas naming this frame forgets it, also one it no longer shows.
  ReleaseFlowCharts();
}

void TFlowChartManagerFrame::SetFlowChart(TFlowChartFrame* AValue) {
  FFlowChart = AValue;
  FWatch->Watch(AValue);
}

void TFlowChartManagerFrame::FlowChartDestroyed(TFlowChartFrame* AFlowChart) {
  // Another canvas that named this frame goes: the one shown stays.
  if (FFlowChart && FFlowChart != AFlowChart) return;
  FFlowChart = nullptr;
  if (FTreeView) FTreeView->clear();
}

void TFlowChartManagerFrame::UpdateTreeView() {
  if (FDestroying || !FTreeView) return;
  if (!FFlowChart) {
    FTreeView->clear();
    return;
  }
  TShown Shown;
  std::vector<TEntry> Entries;
  Walk(FFlowChart, Shown, &Entries);
  // The names come from the patterns' hooks, caller code that may rebuild the tree
  // itself: they are all asked before the tree is built. What a hook gives to
  // FreeLater goes at the next drain, which rebuilds the tree again.
  const QPointer<TFlowChartManagerFrame> Self(this);
  std::vector<QString> Names(Entries.size());
  for (std::size_t I = 0; I < Entries.size(); ++I) {
    if (!Entries[I].Pattern) continue;
    Names[I] = QString::fromStdString(Entries[I].Pattern->DisplayName());
    if (!Self) return;
  }
  if (FDestroying || !FTreeView) return;
  FTreeView->clear();
  auto* Root = new TFlowChartTreeViewItem(FTreeView);
  Root->setText(0, QStringLiteral("Root"));
  // A pattern that went leaves its place to the ones listed under it.
  std::vector<QTreeWidgetItem*> Items(Entries.size(), nullptr);
  for (std::size_t I = 0; I < Entries.size(); ++I) {
    QTreeWidgetItem* Parent = Entries[I].Parent < 0 ? Root : Items[static_cast<std::size_t>(Entries[I].Parent)];
    if (!Entries[I].Pattern) {
      Items[I] = Parent;
      continue;
    }
    auto* Item = new TFlowChartTreeViewItem(Parent);
    Item->SetPattern(Entries[I].Pattern);
    Item->setText(0, Names[I]);
    Items[I] = Item;
  }
  FTreeView->expandAll();
}

// Without entries the walk only records the patterns the tree lists.
void TFlowChartManagerFrame::Walk(TComponent* AComponent, TShown& AShown, std::vector<TEntry>* AEntries) {
  for (int I = 0; I < AComponent->ComponentCount(); ++I) {
    TComponent* Child = AComponent->Components(I);
    auto* Pattern = dynamic_cast<TFlowChartPattern*>(Child);
    if (Pattern && !dynamic_cast<TFlowChartPattern*>(Pattern->Owner())) AddPattern(Pattern, -1, AShown, AEntries);
    Walk(Child, AShown, AEntries);
  }
}

void TFlowChartManagerFrame::AddPattern(TFlowChartPattern* APattern, int AParent, TShown& AShown,
                                        std::vector<TEntry>* AEntries) {
  if (std::find(AShown.begin(), AShown.end(), APattern) != AShown.end()) return;
  int Index = -1;
  if (AEntries) {
    Index = static_cast<int>(AEntries->size());
    AEntries->push_back({APattern, AParent});
  }
  AShown.push_back(APattern);
  for (TFlowChartPattern* Attached : APattern->Attached()) AddPattern(Attached, Index, AShown, AEntries);
  for (TFlowChartPattern* Contained : APattern->Contained()) AddPattern(Contained, Index, AShown, AEntries);
}

void TFlowChartManagerFrame::OpenItem(QTreeWidgetItem* AItem) {
  auto* Item = dynamic_cast<TFlowChartTreeViewItem*>(AItem);
  auto* Editor = qobject_cast<TFlowChartEditorFrame*>(FEditor.data());
  if (!Item || !Item->Pattern() || !Editor) return;
  // The tree may be older than the last change: open only a pattern the tree would
  // list now, walking the same lists it was built from (a pattern of the caller's
  // component is listed through the links of the canvas's own).
  const TGuardedPtr<TFlowChartPattern> Pattern = Item->Pattern();
  if (!FFlowChart || !Lists(Pattern)) return;
  // Switching the tab tells the caller's slots, which may free the item, the
  // pattern, the editor or this frame.
  const QPointer<TFlowChartManagerFrame> Self(this);
  const QPointer<TFlowChartEditorFrame> Guarded(Editor);
  if (FTabControl && FEditorTab) FTabControl->setCurrentWidget(FEditorTab);
  if (!Self || !Guarded || !Pattern) return;
  Guarded->LoadItem(Pattern);
}

bool TFlowChartManagerFrame::Lists(const TFlowChartPattern* APattern) {
  TShown Shown;
  Walk(FFlowChart, Shown, nullptr);
  return std::find(Shown.begin(), Shown.end(), APattern) != Shown.end();
}

} // namespace Vorlane
