#include "Vorlane.N3M.h"

#include "Vorlane.AssetsManager.Archive.h"
#include "Vorlane.AssetsManager.ModelAsset.h"
#include "Vorlane.BSON.Writer.h"
#include "Vorlane.DefTypes.Model.h"
#include "Vorlane.JSON.BSON.h"
#include "Vorlane.JSON.h"
#include "Vorlane.Model.h"

#include "Vorlane.Platform.IOUtils.h"
#include "Vorlane.Platform.Json.Writers.h"
#include "Vorlane.Platform.Json.h"
#include "Vorlane.Platform.Streams.h"

#include <fmt/format.h>
#include <zlib.h>

#include <cstring>
#include <ctime>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TVorlaneExporter, TObject, "Vorlane.N3M.Exporter") {}
VORLANE_DEFINE_CLASS(TVorlaneN3MExporter, TVorlaneExporter, "Vorlane.N3M.Exporter") {}
VORLANE_DEFINE_CLASS(TVorlaneLoaderN3M, TVorlaneLoader, "Vorlane.N3M.Loader") {}

namespace {

constexpr std::int64_t kBlock = 1 << 20;

std::map<std::string, std::unique_ptr<TVorlaneExporter>>& Exporters() {
  static std::map<std::string, std::unique_ptr<TVorlaneExporter>> Registry;
  return Registry;
}

std::unique_ptr<TVorlaneLoaderN3M>& LoaderInstance() {
  static std::unique_ptr<TVorlaneLoaderN3M> Instance;
  return Instance;
}

/// The local time as days since 1899-12-30, the fraction being the time of day.
double LocalTimestamp() {
  const std::time_t Now = std::time(nullptr);
  std::tm Local{};
  localtime_r(&Now, &Local);
  const std::time_t AsUtc = timegm(&Local);
  return double(AsUtc) / 86400.0 + 25569.0;
}

void Compress(const std::string& ABody, int ALevel, TStream& ATarget) {
  z_stream Z{};
  if (deflateInit2(&Z, ALevel, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw Exception("failed to start the compressor");
  std::vector<std::uint8_t> Out(static_cast<std::size_t>(kBlock));
  Z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(ABody.data()));
  Z.avail_in = static_cast<uInt>(ABody.size());
  int Result;
  TMemoryStream Compressed;
  do {
    Z.next_out = Out.data();
    Z.avail_out = static_cast<uInt>(Out.size());
    Result = deflate(&Z, Z_FINISH);
    if (Result == Z_STREAM_ERROR) {
      deflateEnd(&Z);
      throw Exception("failed to compress the model");
    }
    Compressed.WriteBuffer(Out.data(), std::int64_t(Out.size() - Z.avail_out));
  } while (Result != Z_STREAM_END);
  deflateEnd(&Z);
  ATarget.WriteBuffer(Compressed.Memory(), Compressed.Size());
}

/// Inflates a zlib or gzip stream from AStream's position; refuses more than AMax bytes.
void Inflate(TStream& AStream, TMemoryStream& ABody, std::int64_t AMax) {
  z_stream Z{};
  if (inflateInit2(&Z, 32 + 15) != Z_OK)
    throw Exception("failed to start the decompressor");
  std::vector<std::uint8_t> In(64 * 1024);
  std::vector<std::uint8_t> Out(static_cast<std::size_t>(kBlock));
  int Result = Z_OK;
  try {
    while (Result != Z_STREAM_END) {
      if (Z.avail_in == 0) {
        const std::int64_t Got = AStream.Read(In.data(), std::int64_t(In.size()));
        if (Got <= 0)
          throw Exception("n3m body: compressed data ends early");
        Z.next_in = In.data();
        Z.avail_in = static_cast<uInt>(Got);
      }
      Z.next_out = Out.data();
      Z.avail_out = static_cast<uInt>(Out.size());
      Result = inflate(&Z, Z_NO_FLUSH);
      if (Result != Z_OK && Result != Z_STREAM_END)
        throw Exception(fmt::format("n3m body: corrupt compressed data ({})", Z.msg ? Z.msg : "zlib error"));
      const std::int64_t Produced = std::int64_t(Out.size() - Z.avail_out);
      if (ABody.Size() + Produced > AMax)
        throw Exception(fmt::format("n3m body exceeds the size limit of {} bytes", AMax));
      ABody.WriteBuffer(Out.data(), Produced);
    }
  } catch (...) {
    inflateEnd(&Z);
    throw;
  }
  inflateEnd(&Z);
}

} // namespace

// ---- exporters

void TVorlaneExporter::SaveToFile(const TModelDef& AModel, const std::string& AFileName) const {
  TMemoryStream Data;
  SaveToStream(AModel, Data);
  WriteFileAtomically(AFileName, std::span<const std::uint8_t>(Data.Memory(), std::size_t(Data.Size())));
}

TVorlaneExporter* TVorlaneExporter::GetExporter(const std::string& AExt) {
  const auto It = Exporters().find(AExt);
  return It == Exporters().end() ? nullptr : It->second.get();
}

void TVorlaneExporter::RegisterExporter(const std::string& AExt, std::unique_ptr<TVorlaneExporter> AExporter) {
  Exporters()[AExt] = std::move(AExporter);
}

void TVorlaneExporter::UnregisterExporter(const std::string& AExt) { Exporters().erase(AExt); }

TVorlaneN3MExporter::TVorlaneN3MExporter() {
  std::memcpy(FHeader.Exporter.data(), "Vorlane3D ", 10);
  FHeader.Version = 3;
  FHeader.Timestamp = LocalTimestamp();
  SetFormat(TVorlaneN3MFormat::JSONFormat);
  SetOptions(TVorlaneN3MOptions{TVorlaneN3MOption::Beautified});
}

void TVorlaneN3MExporter::SaveToStream(const TModelDef& AModel, TStream& AStream) const {
  // Everything is local to this call, so one exporter serves several threads.
  const TVorlaneN3MHeader Header = FHeader;
  const TVorlaneN3MOptions Opts = TVorlaneN3MOptions::FromBits(Header.Options);
  AStream.WriteBuffer(&Header, sizeof(Header));
  std::string Body;
  {
    const std::unique_ptr<TJSONObject> Json = AModel.ToJSON();
    if (Header.Format == std::int32_t(TVorlaneN3MFormat::BSONFormat)) {
      TMemoryStream Bson;
      TVorlaneBSONWriter Writer(Bson);
      Writer.WriteJsonObject(*Json);
      Body.assign(reinterpret_cast<const char*>(Bson.Memory()), std::size_t(Bson.Size()));
    } else if (Header.Format == std::int32_t(TVorlaneN3MFormat::JSONFormat)) {
      Body = Opts.Contains(TVorlaneN3MOption::Beautified) ? FormatJsonObject(*Json) : Json->ToString();
    }
  }
  if (!Opts.Contains(TVorlaneN3MOption::Zipped)) {
    AStream.WriteBuffer(Body.data(), std::int64_t(Body.size()));
    return;
  }
  const int Level = Opts.Contains(TVorlaneN3MOption::FastestCompression) ? 1
                    : Opts.Contains(TVorlaneN3MOption::MaxCompression)   ? 9
                                                                         : Z_DEFAULT_COMPRESSION;
  Compress(Body, Level, AStream);
}

void TVorlaneN3MExporter::SaveModelDefToFile(const TModelDef& AModel, const std::string& AFileName,
                                             TVorlaneN3MFormat AFormat, TVorlaneN3MOptions AOptions) {
  TVorlaneN3MExporter Exporter;
  Exporter.SetFormat(AFormat);
  Exporter.SetOptions(AOptions);
  Exporter.SaveToFile(AModel, AFileName);
}

// ---- loader

std::atomic<std::uint32_t>& TVorlaneLoaderN3M::ModelCounter() {
  static std::atomic<std::uint32_t> Counter{0};
  return Counter;
}

TModelDef* TVorlaneLoaderN3M::LoadModelDefFromStream(TStream* AStream, const TVorlaneLoadOptions& AOptions) {
  auto* Package = dynamic_cast<TVorlaneAssetsPackage*>(AOptions.Package.Get());
  // A model file is known by its whole path: files of one name in two folders are two
  // models. In the package an asset carries a name part (an asset file name with a
  // folder in it would make the package refuse to open again), unique in its group.
  const std::string& Path = AOptions.FileInfo.PathOrUID;
  TVorlaneModelAsset* Asset = nullptr;
  TVorlaneAssetsGroup* Models = Package ? Package->GetGroup(0) : nullptr;
  if (Package) {
    Asset = dynamic_cast<TVorlaneModelAsset*>(AOptions.Asset.Get());
    if (!Asset && Models)
      Asset = TVorlaneModelAsset::ClaimForSource(*Models, Path, AOptions.FileInfo.StrictFilename);
  }
  if (Asset && Asset->Model())
    return Asset->Model();

  TVorlaneN3MHeader Header;
  if (!AStream || AStream->Read(&Header, sizeof(Header)) != std::int64_t(sizeof(Header)))
    throw Exception("failed to read n3m header - the file is shorter than its header");

  TMemoryStream Body;
  if (TVorlaneN3MOptions::FromBits(Header.Options).Contains(TVorlaneN3MOption::Zipped)) {
    Inflate(*AStream, Body, FMaxBodySize);
  } else {
    const std::int64_t Rest = AStream->Size() - AStream->Position();
    if (Rest > FMaxBodySize)
      throw Exception(fmt::format("n3m body exceeds the size limit of {} bytes", FMaxBodySize));
    if (Rest > 0)
      Body.CopyFrom(*AStream, Rest);
  }
  Body.SetPosition(0);

  std::unique_ptr<TJSONValue> Root;
  switch (Header.Format) {
  case std::int32_t(TVorlaneN3MFormat::BSONFormat): {
    if (Body.Size() > 0) {
      TBsonReader Reader(Body);
      TJsonObjectWriter Writer;
      Writer.WriteToken(Reader);
      Root = Writer.TakeJSON();
    }
    if (!Root)
      throw Exception("failed to read bson data");
    break;
  }
  case std::int32_t(TVorlaneN3MFormat::JSONFormat):
    Root = TJSONObject::ParseJSONValue(std::span<const std::uint8_t>(Body.Memory(), std::size_t(Body.Size())));
    if (!Root)
      throw Exception("failed to read json data");
    break;
  default:
    throw Exception("invalid N3M format set");
  }
  const TJSONObject& Json = Root->AsObject();

  auto Def = std::make_unique<TModelDef>(nullptr, Package);
  Def->ApplyBitmapCache(AOptions.BitmapCache);
  TVorlaneModelAsset* Created = nullptr;
  if (Package && !Asset && Models) {
    // A name the archive would refuse fails here, before anything is written.
    const std::string Name = TVorlaneModelAsset::UniqueName(*Models, Path);
    CheckSafeAssetFileName(Name);
    Asset = Created = dynamic_cast<TVorlaneModelAsset*>(Models->AddEmptyAsset(Name, true));
    if (Created && AssetNamePart(Path) != Path)
      Created->SetSource(Path);
  }
  // A failed read or store leaves the package as it was: the asset made for it goes,
  // with the textures its reading brought into the archive.
  const auto DiscardCreated = [&] {
    if (!Created)
      return;
    try {
      DiscardCreatedAsset(*Created);
    } catch (...) {
      // The read's own failure is the one to report.
    }
  };
  Def->SetAsset(Asset);
  Def->SetFilename(Path);
  Def->SetId(fmt::format("N3MModel{}", ++ModelCounter()));
  try {
    Def->FromJSON(Json);
  } catch (...) {
    Def.reset();
    DiscardCreated();
    throw;
  }
  // The file names no starting animation: the first one is the one a model plays
  // (and caches) first.
  if (!Def->CurrentAnimation())
    if (const auto* Animations = Def->Animations(); Animations && !Animations->empty())
      Def->SetCurrentAnimation(Animations->front().get());
  if (Package) {
    Def->SetPackage(Package);
    if (Asset) {
      TModelDef* Raw = Def.release();
      try {
        // Writes the asset into the archive: a name or a disk that refuses it fails
        // the read, and the asset made for it goes (with the definition it now owns).
        Asset->SetModel(Raw);
      } catch (...) {
        DiscardCreated();
        throw;
      }
      return Raw;
    }
  }
  // No asset of the package keeps it (the package has no group for models): it is
  // the caller's, as a definition read without a package is.
  Def->SetPackage(nullptr);
  return Def.release();
}

namespace {

void CacheLoadedAnimations(TVorlaneModel* AModel, const TVorlaneLoadOptions& AOptions) {
  TModelDef* Def = AModel ? AModel->ModelDef() : nullptr;
  if (Def && Def->CurrentAnimation() && !Def->CurrentAnimation()->IsCached() && !AOptions.Caching.IsEmpty())
    Def->CacheAnimations({}, AOptions.Caching, AModel);
}

} // namespace

TVorlaneModel* TVorlaneLoaderN3M::LoadModelFromStream(TComponent* AOwner, TStream* AStream,
                                                      const TVorlaneLoadOptions& AOptions) {
  TVorlaneModel* Model = TVorlaneLoader::LoadModelFromStream(AOwner, AStream, AOptions);
  try {
    CacheLoadedAnimations(Model, AOptions);
  } catch (...) {
    // A model whose caching fails is dropped: the caller never saw it.
    std::unique_ptr<TComponent> Owned = AOwner ? AOwner->RemoveComponent(Model) : std::unique_ptr<TComponent>(Model);
    throw;
  }
  return Model;
}

void TVorlaneLoaderN3M::LoadExistingModelFromStream(TVorlaneModel* AModel, TStream* AStream,
                                                    const TVorlaneLoadOptions& AOptions) {
  TVorlaneLoader::LoadExistingModelFromStream(AModel, AStream, AOptions);
  CacheLoadedAnimations(AModel, AOptions);
}

TVorlaneLoaderN3M* N3MLoader() { return LoaderInstance().get(); }

void RegisterN3MFormat() {
  if (!TVorlaneExporter::GetExporter(".n3m"))
    TVorlaneExporter::RegisterExporter(".n3m", std::make_unique<TVorlaneN3MExporter>());
  if (!LoaderInstance()) {
    LoaderInstance() = std::make_unique<TVorlaneLoaderN3M>();
    TVorlaneLoader::RegisterLoader(".n3m", LoaderInstance().get());
  }
}

void UnregisterN3MFormat() {
  TVorlaneExporter::UnregisterExporter(".n3m");
  TVorlaneLoader::UnregisterLoader(".n3m");
  LoaderInstance().reset();
}

} // namespace Vorlane
