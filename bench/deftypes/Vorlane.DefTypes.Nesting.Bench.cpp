// Building and reading a model whose meshes nest one below the other: every step that
// places a definition checks that it does not come to stand below itself, by a walk up
// from its new holder, so a chain's cost shows what each of those walks costs.

#include "Vorlane.DefTypes.Model.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace Vorlane {
namespace {

// A model with ADepth meshes, each added below the one before.
std::unique_ptr<TModelDef> NestedModel(int ADepth) {
  auto Model = std::make_unique<TModelDef>();
  Model->SetId("m");
  TTransformDef* Holder = Model.get();
  for (int I = 0; I < ADepth; ++I) {
    auto Mesh = std::make_unique<TMeshDef>(Holder);
    Mesh->SetId("mesh" + std::to_string(I));
    TMeshDef* Raw = Mesh.get();
    Holder->AddChild(std::move(Mesh));
    Holder = Raw;
  }
  return Model;
}

void BM_NestedMeshesAdded(benchmark::State& AState) {
  for (auto _ : AState)
    benchmark::DoNotOptimize(NestedModel(static_cast<int>(AState.range(0))));
  AState.SetComplexityN(AState.range(0));
}
BENCHMARK(BM_NestedMeshesAdded)->Arg(250)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_NestedMeshesRead(benchmark::State& AState) {
  const std::string Text = NestedModel(static_cast<int>(AState.range(0)))->ToJSON()->ToString();
  for (auto _ : AState)
    benchmark::DoNotOptimize(ReadModelDefFromJSON(Text));
  AState.SetComplexityN(AState.range(0));
}
// Each mesh nests its text two levels deeper, and the JSON reader takes 1,000 levels.
BENCHMARK(BM_NestedMeshesRead)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond)->Complexity();

} // namespace
} // namespace Vorlane
