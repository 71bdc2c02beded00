// Writing and reading a model-like JSON tree of about 10 MB as BSON, against
// libbson on the same tree. Both sides start from and end in the same JSON
// object model: writing walks the tree (numbers read from their text), reading
// checks the document (libbson: bson_validate with UTF-8) and builds the tree.

#include "Vorlane.BSON.Writer.h"
#include "Vorlane.JSON.BSON.h"
#include "Vorlane.Platform.Json.h"
#include "Vorlane.Platform.Json.Writers.h"

#include <benchmark/benchmark.h>
#include <bson/bson.h>

#include <random>
#include <stdexcept>

using namespace Vorlane;

namespace {

// Meshes with named vertices of eight floats each, index lists and a material,
// as a model definition holds them.
const TJSONObject& ModelTree() {
  // The tree is built once, in a function-local static, from seed 42. 40 meshes × 2,000 vertices ×
  // 8 floats give 640,000 numbers, plus 40 × 3,000 = 120,000 indices.
  static const std::unique_ptr<TJSONObject> Tree = [] {
    std::mt19937 Random(42);
    std::uniform_real_distribution<float> Coordinate(-10.0f, 10.0f);
    auto Root = std::make_unique<TJSONObject>();
    Root->AddPair("Id", "N3MModel1");
    Root->AddPair("Version", 3);
    auto& Meshes = Root->AddPair("Meshes", std::make_unique<TJSONArray>());
    for (int M = 0; M < 40; ++M) {
      auto& Mesh = Meshes.Add(std::make_unique<TJSONObject>());
      Mesh.AddPair("Name", "Mesh_" + std::to_string(M));
      Mesh.AddPair("Visible", true);
      Mesh.AddPair("Parent", std::make_unique<TJSONNull>());
      auto& Material = Mesh.AddPair("Material", std::make_unique<TJSONObject>());
      Material.AddPair("Texture", "textures/diffuse_" + std::to_string(M) + ".dds");
      Material.AddPair("Shininess", 32);
      auto& Vertices = Mesh.AddPair("Vertices", std::make_unique<TJSONArray>());
      // Each vertex is an object with eight named float pairs, not an array.
      for (int V = 0; V < 2000; ++V) {
        auto& Vertex = Vertices.Add(std::make_unique<TJSONObject>());
        for (const char* Name : {"X", "Y", "Z", "NX", "NY", "NZ", "U", "V"})
          Vertex.AddPair(Name, Coordinate(Random));
      }
      auto& Indices = Mesh.AddPair("Indices", std::make_unique<TJSONArray>());
      // Each index is below 2000, the vertex count of its mesh.
      for (int I = 0; I < 3000; ++I)
        Indices.Add(int(Random() % 2000));
    }
    return Root;
  }();
  return *Tree;
}

// ---- ours ----

TBytes OurBytes() {
  // The tree is encoded once into memory and copied out. Both read benchmarks use these bytes, so
  // libbson reads what our writer produced.
  TMemoryStream Stream;
  TVorlaneBSONWriter Writer(Stream);
  Writer.WriteJsonObject(ModelTree());
  return TBytes(Stream.Memory(), Stream.Memory() + Stream.Size());
}

void BM_OurWrite(benchmark::State& AState) {
  const TJSONObject& Tree = ModelTree();
  // This keeps the last round's output size, which is the size counted below.
  std::int64_t Size = 0;
  for (auto _ : AState) {
    // A new stream each round, so its growth from empty is part of every write.
    TMemoryStream Stream;
    TVorlaneBSONWriter Writer(Stream);
    Writer.WriteJsonObject(Tree);
    Size = Stream.Size();
    benchmark::DoNotOptimize(Stream.Memory());
  }
  AState.SetBytesProcessed(AState.iterations() * Size);
}
BENCHMARK(BM_OurWrite)->Unit(benchmark::kMillisecond);

// The same into a stream whose memory is kept from the last round, as libbson's
// reinitialised document keeps its buffer: the codec without the stream's growth.
void BM_OurWriteReusedStream(benchmark::State& AState) {
  const TJSONObject& Tree = ModelTree();
  TMemoryStream Stream;
  for (auto _ : AState) {
    Stream.SetSize(0);
    TVorlaneBSONWriter Writer(Stream);
    Writer.WriteJsonObject(Tree);
    benchmark::DoNotOptimize(Stream.Memory());
  }
  // Each round truncates first, so the final size is one document's size.
  AState.SetBytesProcessed(AState.iterations() * Stream.Size());
}
BENCHMARK(BM_OurWriteReusedStream)->Unit(benchmark::kMillisecond);

void BM_OurRead(benchmark::State& AState) {
  const TBytes Bytes = OurBytes();
  TBytesStream Stream(Bytes);
  for (auto _ : AState) {
    // The previous round left the position at the end; each read starts over from the first byte.
    Stream.SetPosition(0);
    TBsonReader Reader(Stream);
    TJsonObjectWriter Writer;
    // The object writer pulls tokens from the BSON reader and builds a tree. TakeJSON hands the
    // tree over.
    Writer.WriteToken(Reader);
    auto Tree = Writer.TakeJSON();
    benchmark::DoNotOptimize(Tree.get());
  }
  AState.SetBytesProcessed(AState.iterations() * std::int64_t(Bytes.size()));
}
BENCHMARK(BM_OurRead)->Unit(benchmark::kMillisecond);

// ---- libbson ----

void AppendValue(bson_t* ADoc, const char* AKey, int AKeyLength, const TJSONValue& AValue);

// Pairs are appended in the object's order, each with its explicit key length, so duplicate names
// come through as separate elements.
void AppendObject(bson_t* ADoc, const TJSONObject& AObject) {
  for (const TJSONPair& Pair : AObject)
    AppendValue(ADoc, Pair.JsonString().c_str(), int(Pair.JsonString().size()), *Pair.JsonValue());
}

void AppendValue(bson_t* ADoc, const char* AKey, int AKeyLength, const TJSONValue& AValue) {
  switch (AValue.Kind()) {
  case TJSONKind::Object: {
    bson_t Child;
    // The child must be ended before anything else is appended to ADoc. Begin and end always come
    // in pairs here.
    bson_append_document_begin(ADoc, AKey, AKeyLength, &Child);
    AppendObject(&Child, AValue.AsObject());
    bson_append_document_end(ADoc, &Child);
    break;
  }
  case TJSONKind::Array: {
    bson_t Child;
    bson_append_array_begin(ADoc, AKey, AKeyLength, &Child);
    // BSON arrays are documents keyed "0", "1", …. bson_uint32_to_string sets Key to the text and
    // returns its length; 16 chars hold any 32-bit decimal. Key is used at once, before the next
    // index.
    std::uint32_t Index = 0;
    for (const auto& Item : AValue.AsArray()) {
      char Buffer[16];
      const char* Key = nullptr;
      const auto Length = bson_uint32_to_string(Index++, &Key, Buffer, sizeof Buffer);
      AppendValue(&Child, Key, int(Length), *Item);
    }
    bson_append_array_end(ADoc, &Child);
    break;
  }
  case TJSONKind::String:
    bson_append_utf8(ADoc, AKey, AKeyLength, AValue.Value().data(), int(AValue.Value().size()));
    break;
  case TJSONKind::Number:
    // Every number becomes a double, integers such as Version and the indices included, as read
    // from the number's text.
    bson_append_double(ADoc, AKey, AKeyLength, AValue.As<TJSONNumber>().AsDouble());
    break;
  case TJSONKind::True:
  case TJSONKind::False:
    // True and False share one case; the stored value is whether the kind is True.
    bson_append_bool(ADoc, AKey, AKeyLength, AValue.Kind() == TJSONKind::True);
    break;
  case TJSONKind::Null:
    bson_append_null(ADoc, AKey, AKeyLength);
    break;
  }
}

void BM_LibbsonWrite(benchmark::State& AState) {
  const TJSONObject& Tree = ModelTree();
  std::int64_t Size = 0;
  for (auto _ : AState) {
    // A new document each round; its length after the walk is the size counted.
    bson_t* Doc = bson_new();
    AppendObject(Doc, Tree);
    Size = Doc->len;
    benchmark::DoNotOptimize(bson_get_data(Doc));
    bson_destroy(Doc);
  }
  AState.SetBytesProcessed(AState.iterations() * Size);
}
BENCHMARK(BM_LibbsonWrite)->Unit(benchmark::kMillisecond);

void BM_LibbsonWriteReusedDocument(benchmark::State& AState) {
  const TJSONObject& Tree = ModelTree();
  bson_t* Doc = bson_new();
  for (auto _ : AState) {
    // bson_reinit empties the document each round while the same bson_t is reused.
    bson_reinit(Doc);
    AppendObject(Doc, Tree);
    benchmark::DoNotOptimize(bson_get_data(Doc));
  }
  AState.SetBytesProcessed(AState.iterations() * std::int64_t(Doc->len));
  // Destroyed only after the length is read.
  bson_destroy(Doc);
}
BENCHMARK(BM_LibbsonWriteReusedDocument)->Unit(benchmark::kMillisecond);

std::unique_ptr<TJSONValue> ValueOf(bson_iter_t& AIt);

void FillObject(bson_iter_t& AIt, TJSONObject& AObject) {
  // Each bson_iter_next steps to the next element; the key is copied with its length from
  // bson_iter_key_len.
  while (bson_iter_next(&AIt)) {
    std::uint32_t Length = bson_iter_key_len(&AIt);
    AObject.AddPair(std::string(bson_iter_key(&AIt), Length), ValueOf(AIt));
  }
}

std::unique_ptr<TJSONValue> ValueOf(bson_iter_t& AIt) {
  switch (bson_iter_type(&AIt)) {
  case BSON_TYPE_DOCUMENT: {
    bson_iter_t Child;
    // The child iterator starts before the first element, so the loops must call next before
    // reading.
    bson_iter_recurse(&AIt, &Child);
    auto Object = std::make_unique<TJSONObject>();
    FillObject(Child, *Object);
    return Object;
  }
  case BSON_TYPE_ARRAY: {
    bson_iter_t Child;
    bson_iter_recurse(&AIt, &Child);
    auto Array = std::make_unique<TJSONArray>();
    // Array keys are ignored; elements are added in iteration order.
    while (bson_iter_next(&Child))
      Array->Add(ValueOf(Child));
    return Array;
  }
  case BSON_TYPE_UTF8: {
    std::uint32_t Length = 0;
    const char* Text = bson_iter_utf8(&AIt, &Length);
    return std::make_unique<TJSONString>(std::string(Text, Length));
  }
  case BSON_TYPE_DOUBLE:
    // Each double goes back through text, so the number holds its text as the model's numbers do.
    return TJSONNumber::FromText(JsonFloatText(bson_iter_double(&AIt)));
  case BSON_TYPE_INT32:
    // Both integer widths become 64-bit numbers.
    return std::make_unique<TJSONNumber>(std::int64_t{bson_iter_int32(&AIt)});
  case BSON_TYPE_INT64:
    return std::make_unique<TJSONNumber>(std::int64_t{bson_iter_int64(&AIt)});
  case BSON_TYPE_BOOL:
    return std::make_unique<TJSONBool>(bson_iter_bool(&AIt));
  case BSON_TYPE_NULL:
    return std::make_unique<TJSONNull>();
  default:
    // Any other element type throws and ends the benchmark.
    throw std::runtime_error("unexpected type");
  }
}

void BM_LibbsonRead(benchmark::State& AState) {
  const TBytes Bytes = OurBytes();
  for (auto _ : AState) {
    bson_t Doc;
    // bson_init_static reads Bytes in place, without copying. Each round validates the whole
    // document, UTF-8 included, before walking it.
    if (!bson_init_static(&Doc, Bytes.data(), Bytes.size()) || !bson_validate(&Doc, BSON_VALIDATE_UTF8, nullptr))
      throw std::runtime_error("invalid document");
    bson_iter_t It;
    // The iterator starts before the first top-level element; FillObject then adds every top-level
    // pair to the new root.
    bson_iter_init(&It, &Doc);
    auto Tree = std::make_unique<TJSONObject>();
    FillObject(It, *Tree);
    benchmark::DoNotOptimize(Tree.get());
  }
  AState.SetBytesProcessed(AState.iterations() * std::int64_t(Bytes.size()));
}
BENCHMARK(BM_LibbsonRead)->Unit(benchmark::kMillisecond);

} // namespace
