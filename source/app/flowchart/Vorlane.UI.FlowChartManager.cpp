#include "Vorlane.UI.FlowChartManager.h"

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
  FTreeView->clear();
  if (!FFlowChart) return;
  auto* Root = new TFlowChartTreeViewItem(FTreeView);
  Root->setText(0, QStringLiteral("Root"));
  TShown Shown;
  Walk(FFlowChart, Root, Shown);
  FTreeView->expandAll();
}

// Without items (ARoot null) the walk only records the patterns the tree lists.
void TFlowChartManagerFrame::Walk(TComponent* AComponent, QTreeWidgetItem* ARoot, TShown& AShown) {
  for (int I = 0; I < AComponent->ComponentCount(); ++I) {
    TComponent* Child = AComponent->Components(I);
    auto* Pattern = dynamic_cast<TFlowChartPattern*>(Child);
    if (Pattern && !dynamic_cast<TFlowChartPattern*>(Pattern->Owner())) AddPattern(Pattern, ARoot, AShown);
    Walk(Child, ARoot, AShown);
  }
}

void TFlowChartManagerFrame::AddPattern(TFlowChartPattern* APattern, QTreeWidgetItem* AParent, TShown& AShown) {
  if (std::find(AShown.begin(), AShown.end(), APattern) != AShown.end()) return;
  TFlowChartTreeViewItem* Item = nullptr;
  if (AParent) {
    Item = new TFlowChartTreeViewItem(AParent);
    Item->SetPattern(APattern);
    Item->setText(0, QString::fromStdString(APattern->DisplayName()));
  }
  AShown.push_back(APattern);
  for (TFlowChartPattern* Attached : APattern->Attached()) AddPattern(Attached, Item, AShown);
  for (TFlowChartPattern* Contained : APattern->Contained()) AddPattern(Contained, Item, AShown);
}

void TFlowChartManagerFrame::OpenItem(QTreeWidgetItem* AItem) {
  auto* Item = dynamic_cast<TFlowChartTreeViewItem*>(AItem);
  auto* Editor = qobject_cast<TFlowChartEditorFrame*>(FEditor.data());
  if (!Item || !Item->Pattern() || !Editor) return;
  // The tree may be older than the last change: open only a pattern the tree would
  // list now, walking the same lists it was built from (a pattern of the caller's
  // component is listed through the links of the canvas's own).
  if (!FFlowChart || !Lists(Item->Pattern())) return;
  if (FTabControl && FEditorTab) FTabControl->setCurrentWidget(FEditorTab);
  Editor->LoadItem(Item->Pattern());
}

bool TFlowChartManagerFrame::Lists(const TFlowChartPattern* APattern) {
  TShown Shown;
  Walk(FFlowChart, nullptr, Shown);
  return std::find(Shown.begin(), Shown.end(), APattern) != Shown.end();
}

} // namespace Vorlane
