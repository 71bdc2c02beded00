// Saving and loading an asset package of 200 assets (a file package, each asset a
// 16 KiB payload), and an n3m model of 100,000 vertices in each body form. The
// package benchmarks report the archive commits of one save.

#include "Vorlane.AssetsManager.Archive.h"
#include "Vorlane.AssetsManager.StreamAssets.h"
#include "Vorlane.DefTypes.Model.h"
#include "Vorlane.N3M.h"

#include "Vorlane.Platform.IOUtils.h"
#include "Vorlane.Platform.Streams.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

using namespace Vorlane;

namespace {

void Register() {
  RegisterAssetClasses();
  RegisterN3MFormat();
}

// Computed once in the system temp directory. Every package benchmark reads and writes this same
// file.
std::string PackagePath() {
  static const std::string Path = (std::filesystem::temp_directory_path() / "vorlane_bench_package.zip").string();
  return Path;
}

/// A package file of 200 assets spread over the eight stream groups.
void BuildPackage(TVorlaneAssetsManager& AManager, TVorlaneAssetsPackage*& APackage) {
  // Removes any file left by an earlier run, so the package starts with no file on disk.
  std::filesystem::remove(PackagePath());
  APackage = AManager.AddEmptyPackage("bench");
  APackage->LoadFromFile(PackagePath());
  // I % 8 picks both the stream group (2 to 9) and the extension, so each group gets 25 assets.
  // For example, I = 10 goes to group 4 as "asset10.txt".
  const char* Extensions[] = {".wav", ".mp4", ".txt", ".dlg", ".iff", ".pas", ".prefab", ".ssf"};
  // The fixed seed makes the payloads identical on every run. Masking with 0x3F keeps each byte in
  // 0–63.
  std::mt19937 Random(7);
  TVorlaneArchiveReference* Archive = APackage->GetArchive();
  Archive->Open(true); // one session for the whole import
  for (int I = 0; I < 200; ++I) {
    TBytes Payload(16384);
    for (auto& Byte : Payload)
      Byte = static_cast<std::uint8_t>(Random() & 0x3F);
    TBytesStream Data(std::move(Payload));
    APackage->GetAssetFromStream(2 + I % 8, "asset" + std::to_string(I) + Extensions[I % 8], &Data);
  }
  Archive->Close();
}

// The package is built once. Commits holds the archive commit count of the last timed save only.
void BM_PackageSave200(benchmark::State& AState) {
  Register();
  TVorlaneAssetsManager Manager(nullptr);
  TVorlaneAssetsPackage* Package = nullptr;
  BuildPackage(Manager, Package);
  int Commits = 0;
  for (auto _ : AState) {
    const int Before = Package->GetArchive()->CommitCount();
    Package->SaveToFile(PackagePath());
    Commits = Package->GetArchive()->CommitCount() - Before;
  }
  AState.counters["commits_per_save"] = Commits;
  // Size of the file written by the last save.
  AState.counters["package_bytes"] = double(std::filesystem::file_size(PackagePath()));
}
BENCHMARK(BM_PackageSave200)->Unit(benchmark::kMillisecond);

void BM_PackageLoad200(benchmark::State& AState) {
  Register();
  {
    TVorlaneAssetsManager Manager(nullptr);
    TVorlaneAssetsPackage* Package = nullptr;
    BuildPackage(Manager, Package);
    Package->SaveToFile(PackagePath());
  }
  std::size_t Assets = 0;
  for (auto _ : AState) {
    TVorlaneAssetsManager Manager(nullptr);
    TVorlaneAssetsPackage* Package = Manager.LoadPackageFromFile(PackagePath());
    Assets = 0;
    // Sums the asset counts over every group of the loaded package.
    for (int G = 0; G < Package->Groups().Count(); ++G)
      Assets += std::size_t(Package->Groups().Items(G)->Count());
  }
  AState.counters["assets"] = double(Assets);
}
BENCHMARK(BM_PackageLoad200)->Unit(benchmark::kMillisecond);

// Built once: 100,000 vertices with random positions and texture coordinates in [-10, 10] from
// seed 3, and every normal (0, 1, 0).
const TModelDef& BigModel() {
  static const std::unique_ptr<TModelDef> Model = [] {
    auto Result = std::make_unique<TModelDef>();
    std::mt19937 Random(3);
    std::uniform_real_distribution<float> Coordinate(-10.0f, 10.0f);
    std::vector<TVertexData> Vertices(100000);
    for (TVertexData& V : Vertices) {
      V.Position = {Coordinate(Random), Coordinate(Random), Coordinate(Random)};
      V.Normal = {0, 1, 0};
      V.TexCoords = {TPointF{Coordinate(Random), Coordinate(Random)}};
    }
    Result->AddVertices(Vertices, 0, int(Vertices.size()));
    // Each run of three indices is t, t+1, t+2 for triangle t: I = 3, 4, 5 gives 1, 2, 3.
    std::vector<std::uint32_t> Indices(99999 * 3);
    for (std::size_t I = 0; I < Indices.size(); ++I)
      Indices[I] = std::uint32_t(I / 3 + I % 3);
    Result->AddIndices(Indices, 0, int(Indices.size()), 0);
    return Result;
  }();
  return *Model;
}

// Any nonzero argument turns on Zipped, and zero gives no options.
TVorlaneN3MOptions OptionsOf(std::int64_t AZipped) {
  return AZipped ? TVorlaneN3MOptions{TVorlaneN3MOption::Zipped} : TVorlaneN3MOptions{};
}

// range(0) is cast to the format and range(1) selects zipping. ArgsProduct runs all four
// combinations.
void BM_N3MSave100k(benchmark::State& AState) {
  Register();
  TVorlaneN3MExporter Exporter;
  Exporter.SetFormat(static_cast<TVorlaneN3MFormat>(AState.range(0)));
  Exporter.SetOptions(OptionsOf(AState.range(1)));
  std::int64_t Bytes = 0;
  for (auto _ : AState) {
    TMemoryStream Out;
    Exporter.SaveToStream(BigModel(), Out);
    Bytes = Out.Size();
  }
  AState.counters["file_bytes"] = double(Bytes);
}
BENCHMARK(BM_N3MSave100k)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_N3MLoad100k(benchmark::State& AState) {
  Register();
  TVorlaneN3MExporter Exporter;
  Exporter.SetFormat(static_cast<TVorlaneN3MFormat>(AState.range(0)));
  Exporter.SetOptions(OptionsOf(AState.range(1)));
  TMemoryStream File;
  // Saved once outside the loop, so only loading is timed.
  Exporter.SaveToStream(BigModel(), File);
  for (auto _ : AState) {
    // Rewinds the stream so that each load starts at the beginning of the saved data.
    File.SetPosition(0);
    std::unique_ptr<TModelDef> Model(N3MLoader()->LoadModelDefFromStream(&File, nullptr, "big.n3m"));
    benchmark::DoNotOptimize(Model.get());
  }
}
BENCHMARK(BM_N3MLoad100k)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

} // namespace
