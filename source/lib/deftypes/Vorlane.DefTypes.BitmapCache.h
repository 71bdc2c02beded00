#pragma once
// Bitmaps by file name while models load, so that images read once are not read again.

#include "Vorlane.Platform.Classes.h"

#include <memory>
#include <string>
#include <vector>

namespace Vorlane {

class TBitmap;

/// One cached bitmap. The entry owns its bitmap, or only refers to one someone else
/// owns (IsOnlyRef); the bitmap itself is shared, so it lives while anyone holds it.
class TVorlaneBitmapCacheEntry : public TPersistent {
  VORLANE_CLASS(TVorlaneBitmapCacheEntry, TPersistent)
  TVorlaneBitmapCacheEntry();
  ~TVorlaneBitmapCacheEntry() override;

  const std::string& Filename() const noexcept { return FFilename; }
  void SetFilename(std::string AValue) { FFilename = std::move(AValue); }
  bool IsOnlyRef() const noexcept { return FIsOnlyRef; }
  void SetIsOnlyRef(bool AValue) noexcept { FIsOnlyRef = AValue; }
  const std::shared_ptr<TBitmap>& Bitmap() const noexcept { return FBitmap; }
  /// Copies ABitmap's content into the entry's own bitmap; ignored for a reference entry.
  void SetBitmap(const TBitmap* ABitmap);
  /// Drops the entry's own bitmap and refers to AReference.
  void SetBitmapReference(std::string AFilename, std::shared_ptr<TBitmap> AReference);

protected:
  /// Into another entry: its bitmap takes this entry's content, unless it only refers
  /// to a bitmap (which belongs to someone else and stays as it is).
  void AssignTo(TPersistent* ADest) const override;

private:
  std::string FFilename;
  bool FIsOnlyRef = false;
  std::shared_ptr<TBitmap> FBitmap;
};

/// Decoded texture bitmaps kept by file name between loads of one model.
class TVorlaneBitmapCache : public TObject {
  VORLANE_CLASS(TVorlaneBitmapCache, TObject)
  TVorlaneBitmapCache() = default;

  TVorlaneBitmapCacheEntry* Add();
  void Clear() { FItems.clear(); }
  int Count() const noexcept { return static_cast<int>(FItems.size()); }
  TVorlaneBitmapCacheEntry* Items(int AIndex) const { return FItems.at(static_cast<std::size_t>(AIndex)).get(); }
  /// The entry stored under exactly this name, else the first with the same bare file
  /// name, else null (both case-sensitive).
  TVorlaneBitmapCacheEntry* FindBitmap(const std::string& AFilename) const;

private:
  std::vector<std::unique_ptr<TVorlaneBitmapCacheEntry>> FItems;
};

} // namespace Vorlane
