// One rebuild of the preview's primitives at 128 subdivisions per axis: the exact
// geometry into mesh data, and for the sphere the tangent solve that follows it.

#include "Vorlane.Scene.Geometry.h"

#include "Vorlane.Platform.MeshData.h"

#include <benchmark/benchmark.h>

namespace Vorlane {
namespace {

void CubeGeometry128(benchmark::State& AState) {
  TMeshData Data;
  for (auto _ : AState) {
    BuildCubeGeometry(Data, 128, 128, 128);
    benchmark::DoNotOptimize(Data.VertexBuffer().Buffer());
  }
  AState.SetItemsProcessed(AState.iterations() * Data.VertexBuffer().Length());
  AState.SetBytesProcessed(AState.iterations() * (Data.VertexBuffer().Size() + Data.IndexBuffer().Size()));
}
BENCHMARK(CubeGeometry128)->Unit(benchmark::kMillisecond);

void SphereGeometry128(benchmark::State& AState) {
  TMeshData Data;
  for (auto _ : AState) {
    BuildSphereGeometry(Data, 128, 128);
    SolveTangents(Data);
    benchmark::DoNotOptimize(Data.VertexBuffer().Buffer());
  }
  AState.SetItemsProcessed(AState.iterations() * Data.VertexBuffer().Length());
  AState.SetBytesProcessed(AState.iterations() * (Data.VertexBuffer().Size() + Data.IndexBuffer().Size()));
}
BENCHMARK(SphereGeometry128)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace Vorlane
