#pragma once
// The side panel of the node-graph editor: a palette tab for template prototypes,
// a structure tab with the tree of every pattern on the canvas, and an editing tab
// for the property editor.

#include "Vorlane.UI.FlowChart.Frame.h"

#include <QPointer>
#include <QTreeWidgetItem>
#include <QWidget>

#include <memory>
#include <vector>

class QTabWidget;
class QTreeWidget;

namespace Vorlane {

/// A tree item standing for one pattern (none for the root item).
class TFlowChartTreeViewItem : public QTreeWidgetItem {
public:
  using QTreeWidgetItem::QTreeWidgetItem;
  TFlowChartPattern* Pattern() const noexcept { return FPattern; }
  void SetPattern(TFlowChartPattern* AValue) noexcept { FPattern = AValue; }

private:
  /// Checked at use: the tree may be older than the canvas, so OpenItem opens the
  /// pattern only while a walk of the canvas still reaches it.
  TFlowChartPattern* FPattern = nullptr;
};

class TFlowChartManagerFrame : public QWidget, public IFlowChartManager {
  Q_OBJECT
public:
  explicit TFlowChartManagerFrame(QWidget* AParent = nullptr);
  ~TFlowChartManagerFrame() override;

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
  void Walk(TComponent* AComponent, QTreeWidgetItem* ARoot);
  void AddPattern(TFlowChartPattern* APattern, QTreeWidgetItem* AParent);
  /// Whether the tree, built now, would list APattern.
  bool Lists(const TFlowChartPattern* APattern);

  // Owned by this frame (Qt parent).
  QTabWidget* FTabControl;
  QWidget* FTemplatesTab;
  QWidget* FTreeViewTab;
  QWidget* FEditorTab;
  QTreeWidget* FTreeView;
  /// Watched by FWatch: forgotten when the canvas is freed.
  TFlowChartFrame* FFlowChart = nullptr;
  QPointer<QWidget> FEditor;
  /// Filled and emptied inside one walk (UpdateTreeView, Lists), while the canvas holds them.
  std::vector<TFlowChartPattern*> FViewPatterns;
  bool FDestroying = false;
  std::unique_ptr<class TFlowChartFreeWatch> FWatch;
};

} // namespace Vorlane
