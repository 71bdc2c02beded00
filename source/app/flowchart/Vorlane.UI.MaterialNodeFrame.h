#pragma once
// The node-graph editor assembled for materials: a canvas, a manager frame with a
// template palette, and a property editor, wired together.

#include "Vorlane.UI.MaterialNodeFrame.Patterns.h"

#include "Vorlane.Platform.GuardedPtr.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <unordered_map>

class QScrollArea;

namespace Vorlane {

class TFlowChartEditorFrame;
class TFlowChartManagerFrame;
class TFlowChartView;
class TVorlaneDefaultMaterialSource;

class TNodeFlowChartFrame : public QWidget {
  Q_OBJECT
public:
  /// Builds nothing but the frame; the owner calls Setup afterwards.
  explicit TNodeFlowChartFrame(QWidget* AParent = nullptr);
  ~TNodeFlowChartFrame() override;

  /// Builds and wires the canvas, the manager with its palette, and the editor.
  void Setup();

  /// Sets the source and empties the template table. Which templates a material
  /// source yields is not decided yet: none are made.
  void CreateTemplates(TVorlaneDefaultMaterialSource* ASource);

  /// Each of the parts reads null before Setup and once the caller freed it.
  TFlowChartView* FlowChartView() const;
  /// The canvas model.
  TFlowChartFrame* FlowChart() const;
  TFlowChartManagerFrame* Manager() const;
  TFlowChartEditorFrame* Editor() const;
  /// The template palette on the manager's palette tab.
  QScrollArea* Palette() const;
  /// Null once the source is freed.
  TVorlaneDefaultMaterialSource* Source() const noexcept { return FSource; }
  /// Templates by instance class; null until CreateTemplates.
  const std::unordered_map<const TClassInfo*, TFlowChartTemplate*>* Templates() const noexcept { return FTemplates.get(); }

private:
  // Owned by this frame (Qt parents: the editor and the palette sit on the manager's
  // tabs). Guarded: a caller may free any of them (a widget it deletes), and the
  // manager takes the editor and the palette with it.
  QPointer<TFlowChartView> FFlowChart;
  QPointer<TFlowChartManagerFrame> FManager;
  QPointer<TFlowChartEditorFrame> FEditor;
  /// Guarded: reads null once the source is freed.
  TGuardedPtr<TVorlaneDefaultMaterialSource> FSource;
  QPointer<QScrollArea> FScrollBox;
  /// Templates of this frame's canvas, which owns them; emptied when the canvas goes
  /// with its view, and by the destructor before it.
  std::unique_ptr<std::unordered_map<const TClassInfo*, TFlowChartTemplate*>> FTemplates;
};

} // namespace Vorlane
