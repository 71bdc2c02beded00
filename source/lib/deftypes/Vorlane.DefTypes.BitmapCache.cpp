/*
 * Keeps bitmap cache entries in insertion order, each owning a shared bitmap or only referring to
 * one held elsewhere. Add makes an owning entry, and FindBitmap looks entries up by name.
 */
#include "Vorlane.DefTypes.BitmapCache.h"

#include "Vorlane.Platform.Graphics.h"
#include "Vorlane.Platform.IOUtils.h"

namespace Vorlane {

VORLANE_DEFINE_CLASS(TVorlaneBitmapCacheEntry, TPersistent, "Vorlane.DefTypes") {}
VORLANE_DEFINE_CLASS(TVorlaneBitmapCache, TObject, "Vorlane.DefTypes") {}

TVorlaneBitmapCacheEntry::TVorlaneBitmapCacheEntry() : FBitmap(std::make_shared<TBitmap>()) {}

TVorlaneBitmapCacheEntry::~TVorlaneBitmapCacheEntry() = default;

void TVorlaneBitmapCacheEntry::SetBitmap(const TBitmap* ABitmap) {
  // A reference entry's bitmap is someone else's, so its content is never overwritten.
  if (FIsOnlyRef)
    return;
  FBitmap->Assign(ABitmap);
}

void TVorlaneBitmapCacheEntry::SetBitmapReference(std::string AFilename, std::shared_ptr<TBitmap> AReference) {
  // From here on, SetBitmap and AssignTo leave this entry's bitmap unchanged.
  FIsOnlyRef = true;
  FBitmap = std::move(AReference);
  FFilename = std::move(AFilename);
}

void TVorlaneBitmapCacheEntry::AssignTo(TPersistent* ADest) const {
  if (auto* Entry = dynamic_cast<TVorlaneBitmapCacheEntry*>(ADest)) {
    if (!Entry->FIsOnlyRef && FBitmap)
      Entry->FBitmap->Assign(FBitmap.get());
    return;
  }
  TPersistent::AssignTo(ADest);
}

TVorlaneBitmapCacheEntry* TVorlaneBitmapCache::Add() {
  FItems.push_back(std::make_unique<TVorlaneBitmapCacheEntry>());
  return FItems.back().get();
}

TVorlaneBitmapCacheEntry* TVorlaneBitmapCache::FindBitmap(const std::string& AFilename) const {
  for (const auto& Item : FItems)
    if (Item->Filename() == AFilename)
      return Item.get();
  // Fallback by bare name: a search for "a/tex.png" finds the first entry stored as "b/tex.png".
  const std::string Name = ExtractFileName(AFilename);
  for (const auto& Item : FItems)
    if (ExtractFileName(Item->Filename()) == Name)
      return Item.get();
  return nullptr;
}

} // namespace Vorlane
