#pragma once
// A small flow chart for the tests: a canvas with three templates. "Node" is a
// root; "Leaf" may be attached to nodes, "Part" contained in them.

#include "Vorlane.UI.FlowChart.Frame.h"
#include "Vorlane.UI.FlowChart.Line.h"
#include "Vorlane.UI.FlowChart.Shapes.h"

#include <memory>
#include <vector>

namespace Vorlane::Testing {

/// Counts tree rebuilds.
class TCountingManager : public IFlowChartManager {
public:
  void UpdateTreeView() override { ++Updates; }
  void FlowChartDestroyed(TFlowChartFrame*) override { Gone = true; }
  int Updates = 0;
  bool Gone = false;
};

/// Records which components were freed.
class TFreeWatcher : public TComponent {
public:
  TFreeWatcher() : TComponent(nullptr) {}
  void Watch(TComponent* AComponent) { FreeNotification(AComponent); }
  bool Freed(const TComponent* AComponent) const {
    for (const TComponent* C : FFreed)
      if (C == AComponent) return true;
    return false;
  }

protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override {
    TComponent::Notification(AComponent, AOperation);
    if (AOperation == TOperation::opRemove) FFreed.push_back(AComponent);
  }

private:
  std::vector<const TComponent*> FFreed;
};

struct TFlowChartFixture {
  std::unique_ptr<TFlowChartFrame> Frame = Create<TFlowChartFrame>(nullptr);
  std::unique_ptr<TFlowChartItemPattern> NodeProto = Create<TFlowChartItemPattern>(nullptr);
  std::unique_ptr<TFlowChartItemPattern> LeafProto = Create<TFlowChartItemPattern>(nullptr);
  std::unique_ptr<TFlowChartItemPattern> PartProto = Create<TFlowChartItemPattern>(nullptr);
  TFlowChartTemplate* Node = nullptr;
  TFlowChartTemplate* Leaf = nullptr;
  TFlowChartTemplate* Part = nullptr;
  TCountingManager Manager;

  TFlowChartFixture() {
    NodeProto->SetIsRoot(true);
    Node = Frame->AddTemplate("Node", NodeProto.get(), TComponent::StaticClassInfo());
    Leaf = Frame->AddTemplate("Leaf", LeafProto.get(), TPersistent::StaticClassInfo());
    Part = Frame->AddTemplate("Part", PartProto.get(), TObject::StaticClassInfo());
    Node->AddAttachable(Leaf);
    Node->AddContainable(Part);
    Frame->SetManager(&Manager);
  }
  ~TFlowChartFixture() {
    if (Frame) Frame->SetManager(nullptr);
  }

  /// Frees a pattern through its owner, as the application would.
  static void Free(TComponent* AComponent) { AComponent->Owner()->RemoveComponent(AComponent).reset(); }

  /// A top-level pattern of template AID with its corner at APosition.
  TFlowChartPattern* Build(const char* AID, TPointF APosition) {
    TFlowChartPattern* P = Frame->BuildPattern(Frame->FlowChartBox(), AID, nullptr);
    P->UpdateAbsolutePosition(APosition);
    return P;
  }
};

} // namespace Vorlane::Testing
