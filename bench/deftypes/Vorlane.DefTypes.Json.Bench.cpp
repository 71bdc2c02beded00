// Reading and writing a mesh definition's JSON text of about 20 MB: through our JSON
// object model, which keeps duplicate names and every number's text, and through
// RapidJSON's own DOM on the same text. Also the mesh definition on top of our model.

#include "Vorlane.DefTypes.Mesh.h"

#include "Vorlane.Platform.Json.h"

#include <benchmark/benchmark.h>

#if defined(__SSE2__) && !defined(RAPIDJSON_SSE2)
#define RAPIDJSON_SSE2
#endif
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <random>

namespace Vorlane {
namespace {

// About 20 MB with the default vertex format (positions, normals, colours, texture
// coordinates, binormals, tangents) and one triangle per three vertices.
constexpr int kVertices = 62000;

// The text is built once, on the first call, in a function-local static, and every benchmark calls
// this before its timed loop, so building it is never timed. The fixed seed makes the text the
// same on every run.
const std::string& MeshText() {
  static const std::string Text = [] {
    std::mt19937 Random(42);
    std::uniform_real_distribution<float> Value(-100.0f, 100.0f);
    // One buffer of kVertices vertices in the default format; every attribute of every vertex is
    // set below.
    TVertexBuffer Buffer(DefaultDefVertexFormat(), kVertices);
    for (int I = 0; I < kVertices; ++I) {
      Buffer.SetVertices(I, {Value(Random), Value(Random), Value(Random)});
      // Random directions are normalised, so normals, tangents and binormals are unit length.
      Buffer.SetNormals(I, TPoint3D{Value(Random), Value(Random), Value(Random)}.Normalize());
      Buffer.SetTangents(I, TPoint3D{Value(Random), Value(Random), Value(Random)}.Normalize());
      Buffer.SetBiNormals(I, TPoint3D{Value(Random), Value(Random), Value(Random)}.Normalize());
      // Value draws from [-100, 100), so dividing by 100 puts texture coordinates in [-1, 1).
      Buffer.SetTexCoord0(I, {Value(Random) / 100, Value(Random) / 100});
      // The colour takes a raw 32-bit draw of the generator.
      Buffer.SetColor0(I, static_cast<TAlphaColor>(Random()));
    }
    // The indices run 0, 1, 2, … in vertex order, so every vertex is used exactly once.
    TIndexBuffer Indices(kVertices);
    for (int I = 0; I < kVertices; ++I)
      Indices.SetIndices(I, static_cast<std::uint32_t>(I));
    TMeshDef Mesh;
    Mesh.SetId("mesh");
    // The mesh gets pointers to the local buffers, and ToJSON is called while Buffer and Indices
    // are still in scope.
    Mesh.SetVertices(&Buffer);
    Mesh.SetIndices(&Indices);
    // The returned string becomes the shared text; Mesh, Buffer and Indices end with the lambda.
    return Mesh.ToJSON()->ToString();
  }();
  return Text;
}

void BM_ModelRead(benchmark::State& AState) {
  const std::string& Text = MeshText();
  for (auto _ : AState)
    benchmark::DoNotOptimize(ParseJSON(Text));
  // The count is the input text's size per round, so the reported rate is text bytes read per
  // second.
  AState.SetBytesProcessed(static_cast<std::int64_t>(AState.iterations() * Text.size()));
}
BENCHMARK(BM_ModelRead)->Unit(benchmark::kMillisecond);

void BM_RapidJsonDomRead(benchmark::State& AState) {
  const std::string& Text = MeshText();
  for (auto _ : AState) {
    // A fresh Document each round makes the DOM's allocation part of every read, as ParseJSON
    // builds a new tree each time.
    rapidjson::Document Document;
    Document.Parse(Text.c_str(), Text.size());
    benchmark::DoNotOptimize(Document.HasParseError());
  }
  AState.SetBytesProcessed(static_cast<std::int64_t>(AState.iterations() * Text.size()));
}
BENCHMARK(BM_RapidJsonDomRead)->Unit(benchmark::kMillisecond);

void BM_ModelWrite(benchmark::State& AState) {
  const std::string& Text = MeshText();
  // The tree is parsed once, outside the loop, so only serialisation is timed. The byte count
  // below still uses the input text's size.
  const auto Tree = ParseJSON(Text);
  for (auto _ : AState)
    benchmark::DoNotOptimize(Tree->ToString());
  AState.SetBytesProcessed(static_cast<std::int64_t>(AState.iterations() * Text.size()));
}
BENCHMARK(BM_ModelWrite)->Unit(benchmark::kMillisecond);

void BM_RapidJsonDomWrite(benchmark::State& AState) {
  const std::string& Text = MeshText();
  rapidjson::Document Document;
  Document.Parse(Text.c_str(), Text.size());
  for (auto _ : AState) {
    // A new buffer and writer each round, so the output buffer's growth is counted. The writer
    // emits compact text.
    rapidjson::StringBuffer Buffer;
    rapidjson::Writer<rapidjson::StringBuffer> Writer(Buffer);
    Document.Accept(Writer);
    benchmark::DoNotOptimize(Buffer.GetString());
  }
  AState.SetBytesProcessed(static_cast<std::int64_t>(AState.iterations() * Text.size()));
}
BENCHMARK(BM_RapidJsonDomWrite)->Unit(benchmark::kMillisecond);

void BM_MeshDefFromJSON(benchmark::State& AState) {
  const std::string& Text = MeshText();
  // Parsing stays outside the loop; each round times only the mapping from the tree onto a fresh
  // mesh.
  const auto Tree = ParseJSON(Text);
  for (auto _ : AState) {
    TMeshDef Mesh;
    Mesh.FromJSON(nullptr, Tree->AsObject());
    benchmark::DoNotOptimize(Mesh.GetVertexSource());
  }
  AState.SetBytesProcessed(static_cast<std::int64_t>(AState.iterations() * Text.size()));
}
BENCHMARK(BM_MeshDefFromJSON)->Unit(benchmark::kMillisecond);

void BM_MeshDefToJSON(benchmark::State& AState) {
  const std::string& Text = MeshText();
  TMeshDef Mesh;
  // The mesh is filled once; the loop times only building its JSON tree, without turning it into
  // text.
  Mesh.FromJSON(nullptr, ParseJSON(Text)->AsObject());
  for (auto _ : AState)
    benchmark::DoNotOptimize(Mesh.ToJSON());
  AState.SetBytesProcessed(static_cast<std::int64_t>(AState.iterations() * Text.size()));
}
BENCHMARK(BM_MeshDefToJSON)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace Vorlane
