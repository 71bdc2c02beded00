// Routing the lines of a chart of 500 linked patterns.
#include "Vorlane.UI.FlowChart.Frame.h"
#include "Vorlane.UI.FlowChart.Line.h"
#include "Vorlane.UI.FlowChart.Shapes.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace Vorlane {
namespace {

constexpr int kPatterns = 500;

/// A canvas with kPatterns item patterns on a 25-column grid, each but the first
/// attached to the pattern half its index (a binary tree of 499 lines).
struct TChart {
  std::unique_ptr<TFlowChartFrame> Frame = Create<TFlowChartFrame>(nullptr);
  std::unique_ptr<TFlowChartItemPattern> Prototype = Create<TFlowChartItemPattern>(nullptr);
  std::vector<TFlowChartPattern*> Patterns;

  TChart() {
    TFlowChartTemplate* Template = Frame->AddTemplate("Node", Prototype.get(), TComponent::StaticClassInfo());
    Template->AddAttachable(Template);
    for (int I = 0; I < kPatterns; ++I) {
      TFlowChartPattern* P = Frame->BuildPattern(Frame->FlowChartBox(), Template, nullptr);
      P->UpdateAbsolutePosition({static_cast<float>((I % 25) * 300), static_cast<float>((I / 25) * 90)});
      if (I > 0) Patterns[static_cast<std::size_t>((I - 1) / 2)]->AttachPattern(P);
      Patterns.push_back(P);
    }
  }
};

// One full re-layout: every line of the chart routed again from its patterns'
// current boxes (side choice, anchors, route, arrowhead and unlink hint), once each.
void BM_FullRelayout(benchmark::State& AState) {
  TChart Chart;
  for (auto _ : AState) {
    for (TFlowChartPattern* P : Chart.Patterns)
      for (const auto& Pair : P->Lines()) Pair->Line->UpdateLine(Pair->FromPattern, Pair->ToPattern, Pair->Color);
  }
  AState.SetItemsProcessed(AState.iterations() * (kPatterns - 1));
}
BENCHMARK(BM_FullRelayout)->Unit(benchmark::kMicrosecond);

// What moves cost when every pattern is moved once: each pattern redraws its own
// lines and its owners redraw theirs, so most lines are routed several times.
void BM_UpdateLinesOfEveryPattern(benchmark::State& AState) {
  TChart Chart;
  for (auto _ : AState) {
    for (TFlowChartPattern* P : Chart.Patterns) P->UpdateLines();
  }
  AState.SetItemsProcessed(AState.iterations() * kPatterns);
}
BENCHMARK(BM_UpdateLinesOfEveryPattern)->Unit(benchmark::kMicrosecond);

// The routing functions alone over the same 499 anchor pairs.
void BM_RouteOnly(benchmark::State& AState) {
  TChart Chart;
  std::vector<TFlowChartRouteInput> Inputs;
  for (TFlowChartPattern* P : Chart.Patterns)
    for (const auto& Pair : P->Lines()) {
      TFlowChartRouteInput In;
      In.From = Pair->Line->AnchorPosFrom();
      In.To = Pair->Line->AnchorPosTo();
      In.Sides = {Pair->Line->AnchorKindFrom(), Pair->Line->AnchorKindTo()};
      Inputs.push_back(In);
    }
  for (auto _ : AState) {
    for (const TFlowChartRouteInput& In : Inputs) benchmark::DoNotOptimize(RouteLine(In));
  }
  AState.SetItemsProcessed(AState.iterations() * static_cast<std::int64_t>(Inputs.size()));
}
BENCHMARK(BM_RouteOnly)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace Vorlane
