// Nearest-hit ray casts through the bounding-volume hierarchy against a cast over every
// triangle, on a sphere of about 100,000 triangles.

#include "Vorlane.Utils.Geometry.BVH.h"

#include "Vorlane.Platform.MeshData.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

namespace Vorlane {
namespace {

constexpr int kRings = 224;
constexpr int kSegments = 224; // 2 * 224 * 224 = 100,352 triangles

TBVHGeometry MakeSphere() {
  // The grid has one more row and column than there are rings and segments. The last column
  // repeats the first at Phi = 2π, so every cell can index its four corners the same way on a
  // sphere of radius 10.
  TVertexBuffer Vertices(TVertexFormats{TVertexFormat::Vertex}, (kRings + 1) * (kSegments + 1));
  for (int r = 0; r <= kRings; ++r)
    for (int s = 0; s <= kSegments; ++s) {
      const double Theta = std::numbers::pi * r / kRings, Phi = 2 * std::numbers::pi * s / kSegments;
      Vertices.SetVertices(r * (kSegments + 1) + s,
                           TPoint3D{float(10 * std::sin(Theta) * std::cos(Phi)), float(10 * std::cos(Theta)),
                                    float(10 * std::sin(Theta) * std::sin(Phi))});
    }
  // Each ring-segment cell gives two triangles of three indices, so 224 * 224 * 6 = 301,056
  // indices.
  TIndexBuffer Indices(kRings * kSegments * 6);
  int n = 0;
  for (int r = 0; r < kRings; ++r)
    for (int s = 0; s < kSegments; ++s) {
      // a is corner (r, s), b is the next segment, c is the same segment one ring down, and d is
      // diagonal to a. The order a,c,b then b,c,d splits the quad along b–c.
      const std::uint32_t a = r * (kSegments + 1) + s, b = a + 1, c = a + kSegments + 1, d = c + 1;
      for (std::uint32_t i : {a, c, b, b, c, d})
        Indices.SetIndices(n++, i);
    }
  // The hierarchy is built by its own call after Create. BM_BuildHierarchy times that call alone.
  TBVHGeometry Geometry = TBVHGeometry::Create(&Vertices, &Indices, TMatrix3D::Identity());
  BuildBVHAccelerator(&Geometry);
  return Geometry;
}

const TBVHGeometry& Sphere() {
  // The static builds the sphere once, on first use, and all three benchmarks share it, so no
  // timed loop pays for making it.
  static const TBVHGeometry Geometry = MakeSphere();
  return Geometry;
}

// Rays from a shell around the sphere towards points near its centre.
std::vector<TRaycastData> MakeRays(int ACount) {
  // A fixed seed makes every run cast the same 256 rays.
  std::mt19937 Random(7);
  std::normal_distribution<float> Gauss;
  std::uniform_real_distribution<float> Near(-4, 4);
  std::vector<TRaycastData> Rays(ACount);
  for (TRaycastData& R : Rays) {
    // Three Gaussian samples, normalized, give a direction spread evenly over all angles. Scaled
    // to 25, each start lies outside the radius-10 sphere.
    const TPoint3D Start = TPoint3D{Gauss(Random), Gauss(Random), Gauss(Random)}.Normalize() * 25.f;
    const TPoint3D Target{Near(Random), Near(Random), Near(Random)};
    R.Set(Start, (Target - Start).Normalize(), 0);
  }
  return Rays;
}

bool BruteForceRaycast(const TBVHGeometry& G, const TRaycastData& ARay, TRaycastResult& ARes) {
  // The result is reset first, so a ray that hits nothing returns the default result with Hit
  // unset.
  ARes = TRaycastResult{};
  float Best = std::numeric_limits<float>::infinity();
  TRaycastResult Hit;
  for (const TTriangle& T : G.Triangles)
    if (T.Raycast(ARay, &Hit)) {
      // Hits are ranked by their distance from the ray start. Best starts at infinity, so the
      // first hit always wins.
      const float d = Hit.Point.Distance(ARay.Start);
      if (d < Best) {
        Best = d;
        ARes = Hit;
      }
    }
  return ARes.Hit;
}

void BM_HierarchyRaycast(benchmark::State& AState) {
  const TBVHGeometry& G = Sphere();
  const std::vector<TRaycastData> Rays = MakeRays(256);
  // Casts cycle through the rays by index modulo 256; iteration 300 casts ray 44.
  size_t i = 0;
  for (auto _ : AState) {
    TRaycastResult Res;
    benchmark::DoNotOptimize(G.Raycast(Rays[i++ % Rays.size()], Res));
    benchmark::DoNotOptimize(Res);
  }
  // Each iteration is one cast, so the item rate reads as casts per second.
  AState.SetItemsProcessed(AState.iterations());
  AState.counters["triangles"] = double(G.NumTriangles);
}
BENCHMARK(BM_HierarchyRaycast);

void BM_BruteForceRaycast(benchmark::State& AState) {
  const TBVHGeometry& G = Sphere();
  const std::vector<TRaycastData> Rays = MakeRays(256);
  size_t i = 0;
  for (auto _ : AState) {
    TRaycastResult Res;
    benchmark::DoNotOptimize(BruteForceRaycast(G, Rays[i++ % Rays.size()], Res));
    benchmark::DoNotOptimize(Res);
  }
  AState.SetItemsProcessed(AState.iterations());
  AState.counters["triangles"] = double(G.NumTriangles);
}
BENCHMARK(BM_BruteForceRaycast);

void BM_BuildHierarchy(benchmark::State& AState) {
  const TBVHGeometry& G = Sphere();
  for (auto _ : AState) {
    // The triangles are copied while timing is paused, so only BuildBVHAccelerator is measured.
    AState.PauseTiming();
    TBVHGeometry Copy;
    Copy.NumTriangles = G.NumTriangles;
    Copy.Triangles = G.Triangles;
    AState.ResumeTiming();
    BuildBVHAccelerator(&Copy);
    benchmark::DoNotOptimize(Copy.Accelerator);
  }
}
BENCHMARK(BM_BuildHierarchy)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace Vorlane
