/*
 * Builds load options through a chain of Create overloads, each one delegating to a shorter
 * overload and then setting one more field, so every overload starts from the same defaults. The
 * remaining methods answer questions about the options or extend their lists. AddAnimation and
 * AddStorage append and return the new entry's index, and GetStorage searches the storage list by
 * name.
 */
#include "Vorlane.DefTypes.LoadOptions.h"

#include "Vorlane.Platform.IOUtils.h"

namespace Vorlane {

TVorlaneLoadOptions TVorlaneLoadOptions::Create(std::string APathOrUID, TObject* APackage, TObject* AAsset) {
  TVorlaneLoadOptions Options;
  Options.FileInfo.PathOrUID = std::move(APathOrUID);
  Options.Package = APackage;
  Options.Asset = AAsset;
  return Options;
}

TVorlaneLoadOptions TVorlaneLoadOptions::Create(std::string APathOrUID, std::string AExt, TObject* APackage,
                                                TObject* AAsset) {
  // An empty Ext makes GetExtension fall back to the extension of the path.
  TVorlaneLoadOptions Options = Create(std::move(APathOrUID), APackage, AAsset);
  Options.FileInfo.Ext = std::move(AExt);
  return Options;
}

TVorlaneLoadOptions TVorlaneLoadOptions::Create(std::string APathOrUID, TAnimationCachingFlags ACaching,
                                                TObject* APackage, TObject* AAsset) {
  TVorlaneLoadOptions Options = Create(std::move(APathOrUID), APackage, AAsset);
  Options.Caching = ACaching;
  return Options;
}

TVorlaneLoadOptions TVorlaneLoadOptions::Create(std::string APathOrUID, TAnimationCachingFlags ACaching,
                                                TVorlaneLoadingStatus AOnStatus, TObject* APackage, TObject* AAsset) {
  TVorlaneLoadOptions Options = Create(std::move(APathOrUID), ACaching, APackage, AAsset);
  Options.OnStatus = std::move(AOnStatus);
  return Options;
}

std::string TVorlaneLoadOptions::GetExtension() const {
  // For example, an empty Ext with PathOrUID "scene.fbx" gives ".fbx".
  return FileInfo.Ext.empty() ? ExtractFileExt(FileInfo.PathOrUID) : FileInfo.Ext;
}

int TVorlaneLoadOptions::AddAnimation(const std::string& AFilename) {
  if (!FileExists(AFilename))
    return -1;
  ImportAnimations = true;
  AdditionalAnimations.push_back(AFilename);
  // The entry is only ever appended, so indices returned earlier stay valid.
  return static_cast<int>(AdditionalAnimations.size()) - 1;
}

int TVorlaneLoadOptions::AddStorage(const std::string& AName, TStream* AStream) {
  if (!AStream)
    return -1;
  Storage.push_back({AName, AStream});
  return static_cast<int>(Storage.size()) - 1;
}

TStream* TVorlaneLoadOptions::GetStorage(const std::string& AName) const {
  for (const TVorlaneLoadStorage& Entry : Storage)
    if (Entry.Name == AName && Entry.Stream)
      return Entry.Stream.Get();
  return nullptr;
}

} // namespace Vorlane
