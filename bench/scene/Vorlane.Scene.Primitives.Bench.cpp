// One rebuild of the preview's primitives at 128 subdivisions per axis: the exact
// geometry into mesh data, and for the sphere the tangent solve that follows it;
// then the whole rebuild of the scene objects, bake into the static definition
// included.

#include "Vorlane.Cube.h"
#include "Vorlane.Scene.Geometry.h"
#include "Vorlane.Sphere.h"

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

// A setter that changes a subdivision rebuilds and re-bakes the whole object;
// alternating between two values makes every iteration one full rebuild.
void CubeRebuildAndBake128(benchmark::State& AState) {
  auto Cube = Create<TVorlaneCube>(nullptr);
  Cube->SetSubdivisionsDepth(128);
  Cube->SetSubdivisionsHeight(128);
  bool Odd = false;
  for (auto _ : AState) {
    Cube->SetSubdivisionsWidth(Odd ? 127 : 128);
    Odd = !Odd;
  }
}
BENCHMARK(CubeRebuildAndBake128)->Unit(benchmark::kMillisecond);

void SphereRebuildAndBake128(benchmark::State& AState) {
  auto Sphere = Create<TVorlaneSphere>(nullptr);
  Sphere->SetSubdivisionsHeight(128);
  bool Odd = false;
  for (auto _ : AState) {
    Sphere->SetSubdivisionsAxes(Odd ? 127 : 128);
    Odd = !Odd;
  }
}
BENCHMARK(SphereRebuildAndBake128)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace Vorlane
