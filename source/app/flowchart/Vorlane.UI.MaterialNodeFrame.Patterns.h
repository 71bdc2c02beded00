#pragma once
// The two pattern classes of the material node graph: a node and a property of a node.

#include "Vorlane.UI.FlowChart.Shapes.h"

namespace Vorlane {

/// A material node: an item without shadow and without check box.
class TFlowChartNodePattern : public TFlowChartItemPattern {
  VORLANE_CLASS(TFlowChartNodePattern, TFlowChartItemPattern)
  using TFlowChartItemPattern::TFlowChartItemPattern;
  void Init() override;
  /// Brings the pattern up to date with its node; nodes carry nothing to show yet.
  void UpdatePattern() {}

protected:
  void DoSetup() override;
};

/// A property of a material node: a translucent red item, spaced by 4 on every side
/// so that a container holding it grows by its height plus 8.
class TFlowChartPropertyPattern : public TFlowChartItemPattern {
  VORLANE_CLASS(TFlowChartPropertyPattern, TFlowChartItemPattern)
  using TFlowChartItemPattern::TFlowChartItemPattern;
  void Init() override;
  void UpdatePattern() {}

protected:
  void DoSetup() override;
};

/// Registers the two classes with the class registry; Unregister removes them.
void RegisterMaterialNodeClasses();
void UnregisterMaterialNodeClasses();

} // namespace Vorlane
