// Handing decoded texture bitmaps between a model and a bitmap cache, so a model can
// be rebuilt from its stored form without decoding its images again.

#include "Vorlane.DefTypes.Model.h"

#include "Vorlane.DefTypes.BitmapCache.h"

namespace Vorlane {

void TModelDef::RequestBitmapCache(TVorlaneBitmapCache* ACache) {
  if (!ACache)
    return;
  ACache->Clear();
  for (TVorlaneTextureAsset* Asset : FTextureAssets)
    ACache->Add()->SetBitmapReference(Asset->OriginalFilename(), Asset->GetBitmap());
}

void TModelDef::ApplyBitmapCache(TVorlaneBitmapCache* ACache) {
  if (!ACache)
    return;
  for (int I = 0; I < ACache->Count(); ++I) {
    TVorlaneBitmapCacheEntry* Entry = ACache->Items(I);
    auto Asset = std::make_unique<TVorlaneTextureAsset>(nullptr);
    // The bitmap is shared: the entry, this model's asset and any other holder keep it
    // alive until the last of them goes.
    Asset->ImportFromCachedBitmap(Entry->Filename(), Entry->Bitmap());
    Entry->SetIsOnlyRef(true);
    FTextureAssets.push_back(AdoptTextureAsset(std::move(Asset)));
  }
}

} // namespace Vorlane
