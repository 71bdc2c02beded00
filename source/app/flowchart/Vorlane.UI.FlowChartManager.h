#pragma once
// The side panel of the node-graph editor: a palette tab for template prototypes,
// a structure tab with the tree of every pattern on the canvas, and an editing tab
// for the property editor.

#include "Vorlane.UI.FlowChart.Frame.h"
#include "Vorlane.UI.FlowChart.Pattern.h"

#include <QPointer>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QWidget>

#include <memory>
#include <vector>


namespace Vorlane {

/// A tree item standing for one pattern (none for the root item).
class TFlowChartTreeViewItem : public QTreeWidgetItem {
public:
  using QTreeWidgetItem::QTreeWidgetItem;
  TFlowChartPattern* Pattern() const noexcept { return FPattern; }
  void SetPattern(TFlowChartPattern* AValue) { FPattern = AValue; }

private:
  /// The tree may be older than the canvas: reads null once the pattern is freed,
  /// and OpenItem opens it only while a walk of the canvas still reaches it.
  TGuardedPtr<TFlowChartPattern> FPattern;
};

class TFlowChartManagerFrame : public QWidget, public IFlowChartManager {
  Q_OBJECT
public:
  explicit TFlowChartManagerFrame(QWidget* AParent = nullptr);
  ~TFlowChartManagerFrame() override;

  // Each reads null once the caller freed it (a page goes with the tabs).
  QTabWidget* TabControl() const noexcept { return FTabControl; }
  QWidget* TemplatesTab() const noexcept { return FTemplatesTab; }
  QWidget* TreeViewTab() const noexcept { return FTreeViewTab; }
  QWidget* EditorTab() const noexcept { return FEditorTab; }
  QTreeWidget* TreeView() const noexcept { return FTreeView; }

  TFlowChartFrame* FlowChart() const noexcept { return FFlowChart; }
  void SetFlowChart(TFlowChartFrame* AValue);
  /// The property editor a double click opens; used when it is a TFlowChartEditorFrame.
  QWidget* Editor() const noexcept { return FEditor; }
  void SetEditor(QWidget* AValue) noexcept { FEditor = AValue; }

  /// Rebuilds the tree: every pattern once, under Root or under the first pattern
  /// that links to it.
  void UpdateTreeView() override;
  void FlowChartDestroyed(TFlowChartFrame* AFlowChart) override;

  /// Opens an item's pattern in the editor, as a double click does.
  void OpenItem(QTreeWidgetItem* AItem);

private:
  /// The patterns a walk has listed already.
  using TShown = std::vector<const TFlowChartPattern*>;
  /// One pattern the tree lists, under the entry at Parent (-1: under Root).
  struct TEntry {
    TGuardedPtr<TFlowChartPattern> Pattern;
    int Parent;
  };
  void Walk(TComponent* AComponent, TShown& AShown, std::vector<TEntry>* AEntries);
  void AddPattern(TFlowChartPattern* APattern, int AParent, TShown& AShown, std::vector<TEntry>* AEntries);
  /// Whether the tree, built now, would list APattern.
  bool Lists(const TFlowChartPattern* APattern);

  // Owned by this frame (Qt parent); the caller may free any of them.
  QPointer<QTabWidget> FTabControl;
  QPointer<QWidget> FTemplatesTab;
  QPointer<QWidget> FTreeViewTab;
  QPointer<QWidget> FEditorTab;
  QPointer<QTreeWidget> FTreeView;
  /// Reads null once the canvas is freed; FWatch empties the tree then.
  TGuardedPtr<TFlowChartFrame> FFlowChart;
  QPointer<QWidget> FEditor;
  bool FDestroying = false;
  std::unique_ptr<class TFlowChartFreeWatch> FWatch;
};

} // namespace Vorlane
