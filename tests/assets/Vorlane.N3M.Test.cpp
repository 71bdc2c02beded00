/*
 * Checks the n3m model file format end to end: a model is written through TVorlaneN3MExporter into
 * memory, read back through N3MLoader, and compared as JSON text with its id removed. Each file is
 * a 32-byte header (signature, timestamp, format byte at 24, option bits at 28) followed by a BSON
 * or JSON body that may be zlib- or gzip-compressed. The tests cover header layout, exact number
 * kinds, older all-double bodies, streams that start late, error messages and the inflate size
 * limit, registry lookups and generated ids, shared-exporter threading, package assets and mesh
 * bounds. RefusesBrokenFiles changes the loader's shared size limit and restores it before
 * returning.
 */
#include "Vorlane.AssetsManager.Archive.h"
#include "Vorlane.AssetsManager.ModelAsset.h"
#include "Vorlane.AssetsTestSupport.h"
#include "Vorlane.DefTypes.Model.h"
#include "Vorlane.JSON.BSON.h"
#include "Vorlane.ModelTestSupport.h"
#include "Vorlane.N3M.h"

#include "Vorlane.TestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <thread>

namespace Vorlane {
namespace {

class TN3MTest : public ::testing::Test {
protected:
  // Runs before every test; the tests below find the n3m exporter and loader through registries.
  void SetUp() override { Testing::RegisterAssetFormats(); }

  // The id and title hold non-ASCII UTF-8 bytes. The tags test exact round trips: 2.0 is a whole
  // float that must stay a float, 1/3 needs every digit, 4.9406564584124654e-324 is the smallest
  // subnormal double, and 5000000000 does not fit in 32 bits.
  static std::unique_ptr<TModelDef> SampleModel() {
    auto Model = std::make_unique<TModelDef>();
    Model->SetId("car \xC3\xA4");
    Model->SetFilename("car.n3m");
    Model->MetaData().SetTitle("meta \xE2\x82\xAC");
    Model->MetaData().SetTagAsFloat("Whole", 2.0);
    Model->MetaData().SetTagAsFloat("Third", 1.0 / 3);
    Model->MetaData().SetTagAsFloat("Tiny", 4.9406564584124654e-324);
    Model->MetaData().SetTagAsInt("Count", 7);
    Model->MetaData().SetTagAsInt("Big", 5000000000);
    return Model;
  }

  // Returns the header and the body together, as a file would hold them.
  static TBytes Write(const TModelDef& AModel, TVorlaneN3MFormat AFormat, TVorlaneN3MOptions AOptions) {
    TVorlaneN3MExporter Exporter;
    Exporter.SetFormat(AFormat);
    Exporter.SetOptions(AOptions);
    TMemoryStream Out;
    Exporter.SaveToStream(AModel, Out);
    return TBytes(Out.Memory(), Out.Memory() + Out.Size());
  }

  // AStart lets the stream carry unrelated bytes before the file. The caller owns the returned
  // model.
  static std::unique_ptr<TModelDef> Read(const TBytes& ABytes, std::int64_t AStart = 0) {
    TBytesStream In(ABytes);
    In.SetPosition(AStart);
    return std::unique_ptr<TModelDef>(N3MLoader()->LoadModelDefFromStream(&In, nullptr, "car.n3m"));
  }

  /// The model's tree without the id the reader gives it.
  static std::string Tree(const TModelDef& AModel) {
    // Two models that differ only in id produce the same string.
    auto Json = AModel.ToJSON();
    Json->RemovePair("Id");
    return Json->ToString();
  }
};

TEST_F(TN3MTest, RoundTripsEveryFormatAndOption) {
  const auto Model = SampleModel();
  using O = TVorlaneN3MOption;
  const TVorlaneN3MOptions Options[] = {{}, {O::Beautified}, {O::Zipped}, {O::Zipped, O::FastestCompression},
                                        {O::Zipped, O::MaxCompression}, {O::Zipped, O::Beautified}};
  // Two formats times six option sets gives twelve files.
  for (TVorlaneN3MFormat Format : {TVorlaneN3MFormat::BSONFormat, TVorlaneN3MFormat::JSONFormat})
    for (TVorlaneN3MOptions Opts : Options) {
      // For example, format 1 with option bits 0x02 traces as 102.
      SCOPED_TRACE(int(Format) * 100 + int(Opts.ToBits()));
      const TBytes Bytes = Write(*Model, Format, Opts);
      // The body must follow the 32-byte header.
      ASSERT_GT(Bytes.size(), 32u);
      EXPECT_EQ(std::memcmp(Bytes.data(), "Vorlane3D \0\0\3\0\0\0", 16), 0);
      EXPECT_EQ(Bytes[24], std::uint8_t(Format));
      EXPECT_EQ(Bytes[28], Opts.ToBits());
      for (int Zero : {10, 11, 25, 26, 27, 29, 30, 31})
        EXPECT_EQ(Bytes[std::size_t(Zero)], 0) << Zero;
      if (Opts.Contains(O::Zipped)) {
        // 0x78 is the usual first byte of a zlib stream, so Zipped writes zlib rather than gzip.
        EXPECT_EQ(Bytes[32], 0x78);
      }
      const auto Back = Read(Bytes);
      EXPECT_EQ(Tree(*Back), Tree(*Model));
      EXPECT_EQ(Back->MetaData().Title(), "meta \xE2\x82\xAC");
      // Numbers keep their kind and their exact value.
      for (const char* Tag : {"Whole", "Third", "Tiny", "Count", "Big"}) {
        SCOPED_TRACE(Tag);
        const TValue Was = Model->MetaData().GetTag(Tag);
        const TValue Is = Back->MetaData().GetTag(Tag);
        // Only float-versus-not is compared, so an integer read back as a float fails here.
        ASSERT_EQ(Is.Kind() == TTypeKind::tkFloat, Was.Kind() == TTypeKind::tkFloat);
        if (Was.Kind() == TTypeKind::tkFloat)
          EXPECT_EQ(Is.AsExtended(), Was.AsExtended());
        else
          EXPECT_EQ(Is.AsInt64(), Was.AsInt64());
      }
    }
}

// Bodies written before integers and floats were kept apart hold every number as a
// BSON double: such a file still reads, its whole numbers serving as integers.
TEST_F(TN3MTest, ReadsBodiesThatStoreEveryNumberAsADouble) {
  const auto Model = Testing::PlateModel();
  Model->SetFilename("car.n3m");
  // Rewrites a model's JSON tree as BSON, turning every number into a double, as older bodies did.
  struct TAllDoubles {
    static void Put(TBsonWriter& AWriter, const TJSONValue& AValue) {
      switch (AValue.Kind()) {
      case TJSONKind::Object:
        AWriter.WriteStartObject();
        for (const TJSONPair& Pair : AValue.AsObject()) {
          AWriter.WritePropertyName(Pair.JsonString());
          Put(AWriter, *Pair.JsonValue());
        }
        AWriter.WriteEndObject();
        break;
      case TJSONKind::Array:
        AWriter.WriteStartArray();
        for (const auto& Item : AValue.AsArray())
          Put(AWriter, *Item);
        AWriter.WriteEndArray();
        break;
      case TJSONKind::Number: AWriter.WriteValue(AValue.As<TJSONNumber>().AsDouble()); break;
      case TJSONKind::String: AWriter.WriteValue(std::string_view(AValue.Value())); break;
      case TJSONKind::True:
      case TJSONKind::False: AWriter.WriteValue(AValue.Kind() == TJSONKind::True); break;
      case TJSONKind::Null: AWriter.WriteNull(); break;
      }
    }
  };
  // Keeps the real header, drops the body, and writes the all-double body from offset 32.
  TBytesStream Body(Write(*Model, TVorlaneN3MFormat::BSONFormat, {}));
  Body.SetSize(32);
  Body.SetPosition(32);
  {
    // The inner scope ends the writer's life before the stream is read back.
    TBsonWriter Writer(Body);
    TAllDoubles::Put(Writer, *Model->ToJSON());
  }
  // The buffer can be longer than the stream, so it is cut at Size().
  const auto Back = Read(TBytes(Body.Bytes().begin(), Body.Bytes().begin() + Body.Size()));
  EXPECT_EQ(Tree(*Back), Tree(*Model));
}

TEST_F(TN3MTest, NewExportersWriteIndentedJsonAndKeepTheirTimestamp) {
  TVorlaneN3MExporter Exporter;
  // A new exporter defaults to format 1 with option bits 0x04.
  EXPECT_EQ(Exporter.Header().Format, 1);
  EXPECT_EQ(Exporter.Header().Options, 0x04);
  const auto Model = SampleModel();
  TMemoryStream A, B;
  Exporter.SaveToStream(*Model, A);
  Exporter.SaveToStream(*Model, B);
  // Bytes 16 to 23 are the same across both saves.
  EXPECT_EQ(std::memcmp(A.Memory() + 16, B.Memory() + 16, 8), 0);
  // A newline after the opening brace shows indented output.
  EXPECT_EQ(A.Memory()[32], '{');
  EXPECT_EQ(A.Memory()[33], '\n');
}

TEST_F(TN3MTest, ReadsGzipBodiesAndStreamsThatStartLater) {
  const auto Model = SampleModel();
  const TBytes Plain = Write(*Model, TVorlaneN3MFormat::JSONFormat, {});
  // A gzip wrapper around the body, flagged as zipped.
  TBytes Gzip(Plain.begin(), Plain.begin() + 32);
  // Only the zipped bit is set.
  Gzip[28] = 0x02;
  z_stream Z{};
  // A windowBits value of 31 (15 plus 16) makes zlib write a gzip wrapper.
  ASSERT_EQ(deflateInit2(&Z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // The extra 256 bytes leave room for data that does not shrink, so one Z_FINISH call finishes
  // the stream.
  std::vector<std::uint8_t> Out(Plain.size() + 256);
  Z.next_in = const_cast<Bytef*>(Plain.data() + 32);
  Z.avail_in = uInt(Plain.size() - 32);
  Z.next_out = Out.data();
  Z.avail_out = uInt(Out.size());
  ASSERT_EQ(deflate(&Z, Z_FINISH), Z_STREAM_END);
  // Copies only the bytes produced: the buffer size minus what was left unused.
  Gzip.insert(Gzip.end(), Out.begin(), Out.begin() + std::ptrdiff_t(Out.size() - Z.avail_out));
  deflateEnd(&Z);
  EXPECT_EQ(Tree(*Read(Gzip)), Tree(*Model));

  // Three stray bytes come first, and reading starts at position 3.
  TBytes Prefixed = {'x', 'y', 'z'};
  Prefixed.insert(Prefixed.end(), Plain.begin(), Plain.end());
  EXPECT_EQ(Tree(*Read(Prefixed, 3)), Tree(*Model));
}

TEST_F(TN3MTest, RefusesBrokenFiles) {
  const auto Model = SampleModel();
  // A BSON header with no body.
  TBytes Header = Write(*Model, TVorlaneN3MFormat::BSONFormat, {});
  Header.resize(32);
  TBytes Json = Write(*Model, TVorlaneN3MFormat::JSONFormat, {});
  Json.resize(32);
  // A JSON body that is an array instead of an object raises EInvalidCast, not a message.
  TBytes Array = Json;
  Array.insert(Array.end(), {'[', ']'});
  TBytes Format2 = Header;
  // 2 is not a known format value.
  Format2[24] = 2;
  TBytes Zipped = Write(*Model, TVorlaneN3MFormat::JSONFormat, {TVorlaneN3MOption::Zipped});
  // Removing the last 6 bytes cuts the compressed stream short.
  Zipped.resize(Zipped.size() - 6);
  const std::pair<TBytes, const char*> Cases[] = {
      {TBytes(Header.begin(), Header.begin() + 20), "failed to read n3m header - the file is shorter than its header"},
      {Header, "failed to read bson data"},
      {Json, "failed to read json data"},
      {Format2, "invalid N3M format set"},
      {Zipped, "n3m body: compressed data ends early"},
  };
  for (const auto& [Bytes, Message] : Cases) {
    SCOPED_TRACE(Message);
    Testing::ExpectThrowsWithMessage<Exception>([&] { (void)Read(Bytes); }, Message);
  }
  EXPECT_THROW((void)Read(Array), EInvalidCast);

  // Inflating stops at the size limit.
  auto Big = std::make_unique<TModelDef>();
  // 100000 repeated letters compress to far less than 50000 bytes but inflate past that limit.
  Big->SetId(std::string(100000, 'a'));
  const TBytes Bomb = Write(*Big, TVorlaneN3MFormat::JSONFormat, {TVorlaneN3MOption::Zipped});
  // The limit lives on the shared loader, so it is reset to 1 << 30 below for later tests.
  N3MLoader()->SetMaxBodySize(50000);
  Testing::ExpectThrowsWithMessage<Exception>([&] { (void)Read(Bomb); },
                                              "n3m body exceeds the size limit of 50000 bytes");
  N3MLoader()->SetMaxBodySize(std::int64_t(1) << 30);
}

TEST_F(TN3MTest, RegistriesAndIds) {
  // Exporter lookup is case-sensitive and loader lookup is not; both need the leading dot.
  EXPECT_EQ(TVorlaneExporter::GetExporter(".N3M"), nullptr);
  EXPECT_NE(TVorlaneExporter::GetExporter(".n3m"), nullptr);
  EXPECT_EQ(TVorlaneLoader::GetLoaderByExtension(".N3M"), N3MLoader());
  EXPECT_EQ(TVorlaneLoader::GetLoaderByExtension("n3m"), nullptr);
  TBytes Bytes = Write(*SampleModel(), TVorlaneN3MFormat::JSONFormat, {});
  Bytes.resize(32);
  Bytes.insert(Bytes.end(), {'{', '}'}); // a body without an id of its own
  const auto First = Read(Bytes);
  const auto Second = Read(Bytes);
  // Parses the digits after the 8-character prefix. Each id-less read takes the next number, for
  // example N3MModel5 and then N3MModel6.
  const auto Number = [](const std::string& AId) { return std::stoul(AId.substr(8)); };
  EXPECT_EQ(First->Id().substr(0, 8), "N3MModel");
  EXPECT_EQ(Number(Second->Id()), Number(First->Id()) + 1);
  TBytesStream In(Bytes);
  // An unknown extension fails with a message that names the unit it expects.
  Testing::ExpectThrowsWithMessage<EVorlaneLoaderException>(
      [&] { (void)TVorlaneLoader::LoadUndefinedModelDefFromStream(&In, nullptr, "model.xyz", ""); },
      "model format not supported: model.xyz - check if unit is included \"Vorlane.xyz.Loader");
}

TEST_F(TN3MTest, TheRegisteredExporterServesTwoThreads) {
  const auto Model = SampleModel();
  const TVorlaneExporter* Exporter = TVorlaneExporter::GetExporter(".n3m");
  TBytes Results[2];
  // Both threads use the one registered exporter at the same time, saving 20 times each. Only each
  // thread's last result is kept.
  auto Work = [&](int AIndex) {
    for (int I = 0; I < 20; ++I) {
      TMemoryStream Out;
      Exporter->SaveToStream(*Model, Out);
      Results[AIndex].assign(Out.Memory(), Out.Memory() + Out.Size());
    }
  };
  std::thread A(Work, 0), B(Work, 1);
  A.join();
  B.join();
  // Equal bytes show that concurrent saves of one model do not disturb each other, timestamp
  // included.
  EXPECT_EQ(Results[0], Results[1]);
}

TEST_F(TN3MTest, PackagesHandTheirModelAssetsTheDefinition) {
  TVorlaneAssetsManager Manager(nullptr);
  TVorlaneAssetsPackage* Package = Manager.AddEmptyPackage("models");
  const TBytes Bytes = Write(*SampleModel(), TVorlaneN3MFormat::JSONFormat, {});
  TBytesStream In(Bytes);
  // The .n3m path makes the package create a model asset in group 0, which the static_cast below
  // assumes.
  TVorlaneAsset* Asset = Package->GetAssetFromStream(0, "/models/car.n3m", &In);
  ASSERT_NE(Asset, nullptr);
  auto* ModelAsset = static_cast<TVorlaneModelAsset*>(Asset);
  ASSERT_NE(ModelAsset->Model(), nullptr);
  EXPECT_EQ(ModelAsset->Model()->Asset(), Asset);
  EXPECT_EQ(ModelAsset->Model()->Package(), Package);
  EXPECT_EQ(Package->GetGroup(0)->Count(), 1);
  // The package's definition is answered without reading the stream again.
  TBytesStream Again(Bytes);
  // Passing the package returns the same definition pointer. A stream position still at 0 shows
  // nothing was read.
  EXPECT_EQ(TVorlaneLoader::LoadUndefinedModelDefFromStream(&Again, Package, "car.n3m", ""), ModelAsset->Model());
  EXPECT_EQ(Again.Position(), 0);
  // The archive stores the file under the asset's archive path.
  EXPECT_TRUE(Package->GetArchive()->FileExists(Asset->GetArchivePath() + "/car.n3m"));
}

// A mesh read from a model file has the box of its vertices, so rays and picking reach it.
TEST_F(TN3MTest, ReadMeshesKnowTheirBoundsAndAreHitByRays) {
  auto Model = SampleModel();
  auto Mesh = std::make_unique<TMeshDef>(Model.get());
  Mesh->SetId("body");
  Mesh->AddPolygon(T3DPolygon{{-1, 1, 0}, {1, 1, 0}, {1, -1, 0}, {-1, -1, 0}}); // clockwise seen from +Z
  Model->AddMesh(std::move(Mesh));
  for (TVorlaneN3MFormat Format : {TVorlaneN3MFormat::BSONFormat, TVorlaneN3MFormat::JSONFormat}) {
    SCOPED_TRACE(int(Format));
    // The mesh is built from polygons, so its bounds must be found again from the vertices that
    // are read.
    const auto Back = Read(Write(*Model, Format, {}));
    auto* Body = dynamic_cast<TMeshDef*>(Back->FindChildById("body", true));
    ASSERT_NE(Body, nullptr);
    // All corners lie at z = 0, so the box is flat: minimum z and maximum z are both 0.
    EXPECT_EQ(Body->GetBoundingBox(), (TBoundingBox{-1, -1, 0, 1, 1, 0}));
    TPoint3D Hit, Normal;
    // A ray from (0.5, 0.5, 5) pointing down -Z reaches the square inside its edges.
    EXPECT_TRUE(Body->RayCastIntersect({0.5f, 0.5f, 5}, {0, 0, -1}, TMatrix3D::Identity(), Hit, Normal));
    // The sample model has no other geometry, so the model's combined box equals the mesh's box.
    EXPECT_EQ(Back->GetCombinedBoundingBox(), (TBoundingBox{-1, -1, 0, 1, 1, 0}));
  }
}

} // namespace
} // namespace Vorlane
