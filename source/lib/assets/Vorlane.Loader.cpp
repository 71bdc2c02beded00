/*
 * Implements the loader registry, the per-thread loading flag and the generic load paths. The
 * static "Undefined" model entry points choose a format loader by extension from a process-wide
 * map. They return a model that a package asset already holds, or else pass the stream to that
 * loader's virtual LoadModelDefFromStream and store the result back into the empty asset. The file
 * overloads open their source through OpenSource and delegate to the stream overloads. The texture
 * helpers scale bitmaps down in proportion and write reduced TGA copies into a parallel directory
 * tree.
 */
#include "Vorlane.Loader.h"

#include "Vorlane.AssetsManager.ModelAsset.h"
#include "Vorlane.AssetsManager.Package.h"
#include "Vorlane.AssetsManager.TextureAsset.h"
#include "Vorlane.Imaging.Targa.h"
#include "Vorlane.DefTypes.Model.h"
#include "Vorlane.Imaging.Import.h"
#include "Vorlane.Imaging.h"

#include "Vorlane.Platform.Format.h"
#include "Vorlane.Platform.Graphics.h"
#include "Vorlane.Platform.IOUtils.h"
#include "Vorlane.Platform.Streams.h"

#include <fmt/format.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <utility>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TVorlaneLoader, TObject, "Vorlane.Loader") {}

namespace {

// Being thread_local, each thread keeps its own flag and options, so setting or clearing them on
// one thread never affects another.
thread_local TVorlaneLoaderThreadInfo GThreadInfo;

} // namespace

std::unique_ptr<TStream> TVorlaneLoader::OpenSource(const TVorlaneLoadOptions& AOptions, const char* AWhere) {
  // An open format not handled by either case falls out of the switch to the throw below.
  switch (AOptions.FileInfo.OpenFormat) {
  case TVorlaneFileOpenFormat::fofLocal:
    return std::make_unique<TFileStream>(AOptions.FileInfo.PathOrUID, fmOpenRead | fmShareDenyNone);
  case TVorlaneFileOpenFormat::fofDownload:
    return std::make_unique<TMemoryStream>();
  }
  throw Exception(fmt::format("TVorlaneLoader.{} : open format not supported", AWhere));
}

std::map<std::string, TVorlaneLoader*>& TVorlaneLoader::GetLoaderRegistry() {
  // As a function-local static, the map is built on first use, whatever order the static
  // initialisers run in.
  static std::map<std::string, TVorlaneLoader*> Registry;
  return Registry;
}

void TVorlaneLoader::RegisterLoader(const std::string& AExt, TVorlaneLoader* ALoader) {
  // emplace leaves an existing entry untouched and reports false, which turns into the exception.
  // Keys are matched exactly, so a key registered as ".N3M" is never found, because lookups search
  // for ".n3m".
  if (!GetLoaderRegistry().emplace(AExt, ALoader).second)
    throw EListError("Duplicates not allowed");
}

void TVorlaneLoader::UnregisterLoader(const std::string& AExt) { GetLoaderRegistry().erase(AExt); }

TVorlaneLoader* TVorlaneLoader::GetLoaderByExtension(std::string_view AExt) {
  const auto& Registry = GetLoaderRegistry();
  const auto It = Registry.find(LowerCase(AExt));
  return It == Registry.end() ? nullptr : It->second;
}

void TVorlaneLoader::SetCurrentThreadLoader(TVorlaneLoader* ALoader, const TVorlaneLoadOptions& AOptions) {
  // The options are copied even for a null loader; only the flag tells whether a load is running.
  GThreadInfo.Loading = ALoader != nullptr;
  GThreadInfo.Options = AOptions;
}

// Only the flag is cleared; the last options stay in place until the next Set call.
void TVorlaneLoader::UnsetCurrentThreadLoader() { GThreadInfo.Loading = false; }

TVorlaneLoaderThreadInfo TVorlaneLoader::GetCurrentLoaderThreadInfo() { return GThreadInfo; }

TVorlaneModelAsset* TVorlaneLoader::FindExistingAssetInPackage(const TVorlaneLoadOptions& AOptions) {
  // An asset named explicitly in the options takes priority over any search in the package.
  if (auto* Asset = dynamic_cast<TVorlaneModelAsset*>(AOptions.Asset.Get()))
    return Asset;
  auto* Package = dynamic_cast<TVorlaneAssetsPackage*>(AOptions.Package.Get());
  if (!Package)
    return nullptr;
  if (!Package->HasArchive())
    Package->Refresh();
  // A model file is known by its whole path (two folders may hold files of one name);
  // a bare name finds the packed asset of that name.
  const std::string& Path = AOptions.FileInfo.PathOrUID;
  // The group is picked by the extension of the asset-name part of the path, while the claim
  // itself uses the whole path.
  const TVorlaneAssetsGroup* Group = Package->GetGroupByExtension(ExtractFileExt(AssetNamePart(Path)));
  return Group ? TVorlaneModelAsset::ClaimForSource(*Group, Path, AOptions.FileInfo.StrictFilename) : nullptr;
}

TModelDef* TVorlaneLoader::LoadModelDefFromStream(TStream* AStream, TVorlaneAssetsPackage* APackage,
                                                  const std::string& APath) {
  return LoadModelDefFromStream(AStream, TVorlaneLoadOptions::Create(APath, APackage, nullptr));
}

TModelDef* TVorlaneLoader::LoadModelDefFromFile(const TVorlaneLoadOptions& AOptions) {
  const auto Stream = OpenSource(AOptions, "LoadModelDefFromFile");
  return LoadModelDefFromStream(Stream.get(), AOptions);
}

TModelDef* TVorlaneLoader::LoadModelDefFromFile(TVorlaneAssetsPackage* APackage, const std::string& AFilename) {
  return LoadModelDefFromFile(TVorlaneLoadOptions::Create(AFilename, APackage, nullptr));
}

TModelDef* TVorlaneLoader::LoadUndefinedModelDefFromFile(TVorlaneAssetsPackage* APackage,
                                                         const std::string& AFilename) {
  return LoadUndefinedModelDefFromFile(TVorlaneLoadOptions::Create(AFilename, APackage, nullptr));
}

TModelDef* TVorlaneLoader::LoadUndefinedModelDefFromFile(const TVorlaneLoadOptions& AOptions) {
  const auto Stream = OpenSource(AOptions, "LoadUndefinedModelDefFromFile");
  return LoadUndefinedModelDefFromStream(Stream.get(), AOptions);
}

TModelDef* TVorlaneLoader::LoadUndefinedModelDefFromStream(TStream* AStream, TVorlaneAssetsPackage* APackage,
                                                           const std::string& APath, const std::string& AExt) {
  return LoadUndefinedModelDefFromStream(AStream, TVorlaneLoadOptions::Create(APath, AExt, APackage, nullptr));
}

TModelDef* TVorlaneLoader::LoadUndefinedModelDefFromStream(TStream* AStream, const TVorlaneLoadOptions& AOptions) {
  // The existing asset is looked up first so that a model already loaded is returned without
  // reading AStream at all.
  TVorlaneModelAsset* Existing = FindExistingAssetInPackage(AOptions);
  if (Existing && Existing->Model())
    return Existing->Model();
  const std::string Ext = AOptions.GetExtension();
  TVorlaneLoader* Loader = GetLoaderByExtension(Ext);
  if (!Loader)
    throw EVorlaneLoaderException(fmt::format(
        "model format not supported: {} - check if unit is included \"Vorlane{}.Loader", AOptions.FileInfo.PathOrUID,
        Ext));
  // The options are copied because the caller's are const, yet the chosen loader must see the
  // resolved extension.
  TVorlaneLoadOptions Options = AOptions;
  Options.FileInfo.Ext = Ext;
  TModelDef* Result = Loader->LoadModelDefFromStream(AStream, Options);
  // Only an asset that was still empty is filled, so later loads of the same source reuse this
  // definition.
  if (Existing && !Existing->Model())
    Existing->SetModel(Result);
  return Result;
}

TAnimationDef* TVorlaneLoader::LoadAnimationDefFromFile(TModelDef* AModel, const std::string& AFilename) {
  TFileStream Stream(AFilename, fmOpenRead | fmShareDenyNone);
  return LoadAnimationDefFromStream(AModel, &Stream, AFilename);
}

// This base version yields null, so a format without animation support produces no animation.
TAnimationDef* TVorlaneLoader::LoadAnimationDefFromStream(TModelDef*, TStream*, const std::string&) { return nullptr; }

TAnimationDef* TVorlaneLoader::LoadUndefinedAnimationDefFromFile(TModelDef* AModel, const std::string& AFilename) {
  TVorlaneLoader* Loader = GetLoaderByExtension(ExtractFileExt(AFilename));
  if (!Loader)
    throw EVorlaneLoaderException(fmt::format("model format not supported: {}", AFilename));
  return Loader->LoadAnimationDefFromFile(AModel, AFilename);
}

TAnimationDef* TVorlaneLoader::LoadUndefinedAnimationDefFromStream(TModelDef* AModel, TStream* AStream,
                                                                   const std::string& AFileName) {
  if (!AModel)
    throw EArgumentException("model definition not assigned");
  // The loader is chosen by the model's own file name, not by AFileName.
  TVorlaneLoader* Loader = GetLoaderByExtension(ExtractFileExt(AModel->Filename()));
  if (!Loader)
    throw EVorlaneLoaderException(fmt::format("model format not supported: {}", AModel->Filename()));
  return Loader->LoadAnimationDefFromStream(AModel, AStream, AFileName);
}

bool TVorlaneLoader::LimitTextureSize(TBitmap& ABitmap, const TPoint& ALimits) {
  const int Width = ABitmap.Width();
  const int Height = ABitmap.Height();
  if (Width <= 0 || Height <= 0)
    return false;
  int NewWidth = Width;
  int NewHeight = Height;
  // Only the first limit exceeded is applied, width before height. Example: 4000 x 2000 with
  // limits (1024, 1024) gives 1024 x floor(1024 * 0.5) = 1024 x 512.
  if (ALimits.X > 0 && Width > ALimits.X) {
    NewWidth = ALimits.X;
    NewHeight = static_cast<int>(std::floor(ALimits.X * static_cast<float>(double(Height) / Width)));
  } else if (ALimits.Y > 0 && Height > ALimits.Y) {
    NewWidth = static_cast<int>(std::floor(ALimits.Y * static_cast<float>(double(Width) / Height)));
    NewHeight = ALimits.Y;
  } else {
    return false;
  }
  // This keeps extreme proportions from reaching zero. Example: 10000 x 5 limited to width 100
  // gives floor(100 * 0.0005) = 0, which is raised to 1.
  NewWidth = std::max(NewWidth, 1);
  NewHeight = std::max(NewHeight, 1);
  TImageData Image;
  // The pixels are copied into A8R8G8B8 image data because the resize works on image data; the
  // result is then converted back into ABitmap.
  CreateImageData(Width, Height, ifA8R8G8B8, Image);
  std::memcpy(Image.Bits.get(), std::as_const(ABitmap).Bits().data(), std::as_const(ABitmap).Bits().size());
  ResizeImageData(Image, NewWidth, NewHeight, 1);
  ImageDataToBitmap(Image, ABitmap);
  FreeImageData(Image);
  return true;
}

bool TVorlaneLoader::LimitTextureSize(const std::string& AFileName, const TPoint& ALimits,
                                      const std::string& ATarget) {
  std::error_code Error;
  // The error_code overload returns false instead of throwing when ATarget does not exist yet,
  // which is the usual case.
  if (std::filesystem::equivalent(AFileName, ATarget, Error))
    throw EVorlaneLoaderException(fmt::format("a reduced texture never replaces its original: {}", AFileName));
  TMemoryStream Data;
  Data.LoadFromFile(AFileName);
  // The decoder is chosen by the source file's extension.
  auto Bitmap = TVorlaneTextureAsset::DecodeBitmap(std::span<const std::uint8_t>(Data.Memory(), std::size_t(Data.Size())),
                                                   ExtractFileExt(AFileName));
  // An image already within its limits writes nothing, and false is returned.
  if (!LimitTextureSize(*Bitmap, ALimits))
    return false;
  TDynImageDataArray Images(1);
  CreateImageData(Bitmap->Width(), Bitmap->Height(), ifA8R8G8B8, Images[0]);
  std::memcpy(Images[0].Bits.get(), std::as_const(*Bitmap).Bits().data(), std::as_const(*Bitmap).Bits().size());
  TTargaFileFormat Format;
  TMemoryStream Out;
  const bool Saved = Format.SaveToStream(Out, Images);
  // The image array is freed before the save result is checked, so a failed save does not leak it.
  FreeImageArray(Images);
  if (!Saved)
    throw EVorlaneLoaderException(fmt::format("failed to write the reduced texture {}", ATarget));
  WriteFileAtomically(ATarget, std::span<const std::uint8_t>(Out.Memory(), std::size_t(Out.Size())));
  return true;
}

int TVorlaneLoader::LimitTextureSizes(const std::string& ADir, const TPoint& ALimits, const std::string& ATargetDir) {
  namespace fs = std::filesystem;
  std::vector<fs::path> Files;
  // All matches are collected before anything is written, so the walk never sees directories
  // created for targets when ATargetDir lies below ADir.
  for (const auto& Entry : fs::recursive_directory_iterator(ADir)) {
    // extension() includes the dot, and lowering it lets ".PNG" or ".Jpg" match as well.
    const std::string Ext = LowerCase(Entry.path().extension().string());
    if (Entry.is_regular_file() && (Ext == ".jpg" || Ext == ".jpeg" || Ext == ".png"))
      Files.push_back(Entry.path());
  }
  int Written = 0;
  for (const fs::path& File : Files) {
    // The original extension is kept before ".tga". Example: ADir "in" and file "in/a/b.png" give
    // "<ATargetDir>/a/b.png.tga", so "b.png" and "b.jpg" never collide.
    const fs::path Target = fs::path(ATargetDir) / (fs::relative(File, ADir).string() + ".tga");
    fs::create_directories(Target.parent_path());
    // Files within their limits are skipped without counting, so the result counts only reduced
    // copies that were written.
    Written += LimitTextureSize(File.string(), ALimits, Target.string()) ? 1 : 0;
  }
  return Written;
}

} // namespace Vorlane
