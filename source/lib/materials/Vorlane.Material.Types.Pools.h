#pragma once
// The named textures of a default material. The bitmap pool belongs to the
// material source: its entries own GPU-backed bitmaps with their format and
// sampling settings and report every change through the pool's OnUpdate. The
// texture pool belongs to the material: it is rebuilt from the bitmap pool, only
// refers to the GPU textures, and is what the shaders declare and bind.

#include "Vorlane.Context.Texturing.h"
#include "Vorlane.Material.Types.Rtti.h"
#include "Vorlane.Platform.Classes.h"
#include "Vorlane.Platform.Colors.h"
#include "Vorlane.Platform.Event.h"
#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.Platform.Math.h"
#include "Vorlane.Platform.Shaders.h"
#include "Vorlane.Platform.Textures.h"

#include <functional>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace Vorlane {

class TBitmap;

/// The settings an entry of either pool carries.
struct TVorlanePoolEntrySettings {
  std::string Name;
  TPointF Tiling{1, 1};
  bool IsDynamic = false;
  bool IgnoreInArray = false;
  TContextShaderKind ShaderKind = TContextShaderKind::PixelShader;
  TVorlaneTextureKind TextureKind = TVorlaneTextureKind::Texture2D;
  TPixelFormatEx InternalFormat = TPixelFormatEx::None;
  TPixelFormatEx Format = TPixelFormatEx::None;
  TVorlaneTextureDataType DataType = TVorlaneTextureDataType::dtByte;
  TVorlaneTextureWrap Wrap[3] = {TVorlaneTextureWrap::Clamp, TVorlaneTextureWrap::Clamp, TVorlaneTextureWrap::Clamp};
  TTextureFilter MinMagFilter[2] = {TTextureFilter::Linear, TTextureFilter::Linear};
  TAlphaColorF BorderColor{0, 0, 0, 0};
};

/// Raises EArgumentException unless AName can name a GLSL sampler ("" is allowed:
/// an unnamed entry declares nothing).
void CheckPoolEntryName(const std::string& AName);

class TVorlaneTexturePool;

/// An entry of a material's texture pool; refers to a texture it does not own.
class TVorlaneTexturePoolEntry : public TPersistent {
  VORLANE_CLASS(TVorlaneTexturePoolEntry, TPersistent)
public:
  explicit TVorlaneTexturePoolEntry(TVorlaneTexturePool* ACollection = nullptr) : FCollection(ACollection) {}
  TVorlaneTexturePool* Collection() const noexcept { return FCollection; }

  const std::string& Name() const noexcept { return F.Name; }
  void SetName(const std::string& AName);
  TPointF Tiling() const noexcept { return F.Tiling; }
  void SetTiling(TPointF AValue) noexcept { F.Tiling = AValue; }
  /// The texture to bind: one set here, or else the texture that the bitmap of
  /// the bitmap entry this entry was taken from holds now (made from its picture
  /// when it has none); null once that bitmap is gone.
  TTexture* Texture() const;
  /// Binds AValue from now on, in place of a bitmap's texture.
  void SetTexture(TTexture* AValue) noexcept {
    FTexture = AValue;
    FBitmap.reset();
  }
  bool IsDynamic() const noexcept { return F.IsDynamic; }
  void SetIsDynamic(bool AValue) noexcept { F.IsDynamic = AValue; }
  bool IgnoreInArray() const noexcept { return F.IgnoreInArray; }
  void SetIgnoreInArray(bool AValue) noexcept { F.IgnoreInArray = AValue; }
  TContextShaderKind ShaderKind() const noexcept { return F.ShaderKind; }
  void SetShaderKind(TContextShaderKind AValue) noexcept { F.ShaderKind = AValue; }
  TVorlaneTextureKind TextureKind() const noexcept { return F.TextureKind; }
  const TVorlanePoolEntrySettings& Settings() const noexcept { return F; }
  TAlphaColor BorderColor() const;
  void SetBorderColor(TAlphaColor AValue);
  /// Stores the four values; nothing else.
  void SetPixelFormat(TVorlaneTextureKind ATextureKind, TPixelFormatEx AComps, TPixelFormatEx AFormat,
                      TVorlaneTextureDataType ADataType);

protected:
  void AssignTo(TPersistent* ADest) const override;

private:
  friend class TVorlaneBitmapPoolEntry;
  friend class TVorlaneTexturePool;
  // The pool owns this entry.
  TVorlaneTexturePool* FCollection;
  TVorlanePoolEntrySettings F;
  // Set through SetTexture; reads null once the texture is freed, so a texture
  // freed by its giver is never bound.
  TGuardedPtr<TTexture> FTexture;
  // A bitmap may drop or replace its texture at any time, with no change of its
  // pool, so its texture is read from it at each use; the bitmap itself belongs
  // to its bitmap entry and may go first.
  std::weak_ptr<TVorlaneTextureBitmap> FBitmap;
};

/// An ordered collection of entries owned by the pool.
template <class TEntry>
class TVorlanePoolBase {
public:
  int Count() const noexcept { return static_cast<int>(FItems.size()); }
  /// EArgumentOutOfRangeException out of range.
  TEntry* Items(int AIndex) const {
    if (AIndex < 0 || AIndex >= Count()) throw EArgumentOutOfRangeException("Argument out of range");
    return FItems[static_cast<std::size_t>(AIndex)].get();
  }
  void Delete(int AIndex) {
    auto Item = std::move(FItems.at(static_cast<std::size_t>(AIndex)));
    FItems.erase(FItems.begin() + AIndex);
  }
  void Clear() { FItems.clear(); }
  /// Takes the entry at AIndex out of the pool without freeing it, to put it
  /// back with Insert when the change it made room for fails.
  std::unique_ptr<TEntry> Extract(int AIndex) {
    auto Item = std::move(FItems.at(static_cast<std::size_t>(AIndex)));
    FItems.erase(FItems.begin() + AIndex);
    return Item;
  }
  void Insert(int AIndex, std::unique_ptr<TEntry> AItem) {
    FItems.insert(FItems.begin() + std::clamp(AIndex, 0, Count()), std::move(AItem));
  }
  int IndexOf(const TEntry* AEntry) const {
    for (int I = 0; I < Count(); ++I)
      if (FItems[static_cast<std::size_t>(I)].get() == AEntry) return I;
    return -1;
  }
  /// The first entry named AName (case-sensitive), or null.
  TEntry* Find(const std::string& AName) const {
    for (const auto& Item : FItems)
      if (Item->Name() == AName) return Item.get();
    return nullptr;
  }
  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }

protected:
  std::vector<std::unique_ptr<TEntry>> FItems;
};

class TVorlaneTexturePool : public TVorlanePoolBase<TVorlaneTexturePoolEntry> {
public:
  bool DeclareAsArray() const noexcept { return FDeclareAsArray; }
  void SetDeclareAsArray(bool AValue) noexcept { FDeclareAsArray = AValue; }
  TVorlaneTexturePoolEntry* Add();
  /// The first entry whose texture is ATexture (null finds the first without one); -1 when none.
  int IndexOfTexture(const TTexture* ATexture) const;
  /// Takes the entries of AOther in place of its own, which AOther gets; the
  /// array setting stays each pool's own.
  void SwapEntries(TVorlaneTexturePool& AOther) noexcept;

private:
  bool FDeclareAsArray = false;
};

class TVorlaneBitmapPool;

/// An entry of a source's bitmap pool; owns its bitmap.
class TVorlaneBitmapPoolEntry : public TPersistent {
  VORLANE_CLASS(TVorlaneBitmapPoolEntry, TPersistent)
public:
  explicit TVorlaneBitmapPoolEntry(TVorlaneBitmapPool* ACollection = nullptr);
  ~TVorlaneBitmapPoolEntry() override;
  /// Reports the new entry to the pool (after construction, once the entry is whole).
  void Init() override;
  TVorlaneBitmapPool* Collection() const noexcept { return FCollection; }

  const std::string& Name() const noexcept { return F.Name; }
  /// Stores the name and reports the change; the name must suit a GLSL sampler.
  void SetName(const std::string& AName);
  TPointF Tiling() const noexcept { return F.Tiling; }
  void SetTiling(TPointF AValue);
  float TilingX() const noexcept { return F.Tiling.X; }
  float TilingY() const noexcept { return F.Tiling.Y; }
  void SetTilingX(float AValue) { SetTiling({AValue, F.Tiling.Y}); }
  void SetTilingY(float AValue) { SetTiling({F.Tiling.X, AValue}); }
  bool IsDynamic() const noexcept { return F.IsDynamic; }
  void SetIsDynamic(bool AValue) noexcept { F.IsDynamic = AValue; }
  bool IgnoreInArray() const noexcept { return F.IgnoreInArray; }
  void SetIgnoreInArray(bool AValue) noexcept { F.IgnoreInArray = AValue; }
  TContextShaderKind ShaderKind() const noexcept { return F.ShaderKind; }
  void SetShaderKind(TContextShaderKind AValue) noexcept { F.ShaderKind = AValue; }
  TVorlaneTextureKind TextureKind() const noexcept { return F.TextureKind; }
  void SetTextureKind(TVorlaneTextureKind AValue);
  TPixelFormatEx Format() const noexcept { return F.Format; }
  void SetFormat(TPixelFormatEx AValue);
  TPixelFormatEx InternalFormat() const noexcept { return F.InternalFormat; }
  void SetInternalFormat(TPixelFormatEx AValue);
  TVorlaneTextureDataType DataType() const noexcept { return F.DataType; }
  void SetDataType(TVorlaneTextureDataType AValue);
  TVorlaneTextureWrap WrapS() const noexcept { return F.Wrap[0]; }
  TVorlaneTextureWrap WrapT() const noexcept { return F.Wrap[1]; }
  TVorlaneTextureWrap WrapR() const noexcept { return F.Wrap[2]; }
  void SetWrapS(TVorlaneTextureWrap AValue);
  void SetWrapT(TVorlaneTextureWrap AValue);
  void SetWrapR(TVorlaneTextureWrap AValue);
  TTextureFilter MinFilter() const noexcept { return F.MinMagFilter[0]; }
  TTextureFilter MagFilter() const noexcept { return F.MinMagFilter[1]; }
  void SetMinFilter(TTextureFilter AValue);
  void SetMagFilter(TTextureFilter AValue);
  TAlphaColor BorderColor() const;
  void SetBorderColor(TAlphaColor AValue);
  bool ProtectFormatSettings() const noexcept { return FProtectFormatSettings; }
  void SetProtectFormatSettings(bool AValue) noexcept { FProtectFormatSettings = AValue; }
  TVorlaneTextureBitmap* Bitmap() const noexcept { return FBitmap.get(); }
  /// Copies ABitmap's picture into the entry's own bitmap (null empties it).
  void SetBitmap(const TBitmap* ABitmap);
  const TVorlanePoolEntrySettings& Settings() const noexcept { return F; }

  void GetPixelFormat(TPixelFormatEx& AComps, TPixelFormatEx& AFormat, TVorlaneTextureDataType& ADataType) const;
  /// Nothing when the bitmap holds an image of the same formats; else stores and
  /// reports. A report that fails puts the former formats back.
  void SetPixelFormat(TVorlaneTextureKind ATextureKind, TPixelFormatEx AComps, TPixelFormatEx AFormat,
                      TVorlaneTextureDataType ADataType, bool AProtectFormatSettings);
  void SetPixelFormatNoUpdate(TVorlaneTextureKind ATextureKind, TPixelFormatEx AComps, TPixelFormatEx AFormat,
                              TVorlaneTextureDataType ADataType, bool AProtectFormatSettings);
  void SetTextureWrapping(TVorlaneTextureWrap AWrap);
  void SetTextureWrapping(TVorlaneTextureWrap AWrapS, TVorlaneTextureWrap AWrapT, TVorlaneTextureWrap AWrapR);
  void SetTextureMinMagFilter(TTextureFilter AMin, TTextureFilter AMag);
  void SetExtendedProperties(TVorlaneTextureWrap AWrapS, TVorlaneTextureWrap AWrapT, TVorlaneTextureWrap AWrapR,
                             TTextureFilter AMin, TTextureFilter AMag, TAlphaColorF ABorder, TTextureStyles AStyles);

protected:
  void AssignTo(TPersistent* ADest) const override;
  /// Reports a change of the entry to the pool's OnUpdate.
  void DoUpdate();

private:
  void ApplyFormatToBitmap();
  bool SameFormats(TPixelFormatEx AComps, TPixelFormatEx AFormat, TVorlaneTextureDataType ADataType) const;
  // The pool that owns this entry; an entry held apart from it reads null.
  TGuardedPtr<TVorlaneBitmapPool> FCollection;
  TVorlanePoolEntrySettings F;
  bool FProtectFormatSettings = false;
  // Shared only with the weak references of texture entries taken from this one.
  std::shared_ptr<TVorlaneTextureBitmap> FBitmap;
};

/// The named bitmaps of a material source; stored with the source as its
/// published Bitmaps, entry by entry with each entry's published settings.
class TVorlaneBitmapPool : public TPersistent, public TVorlanePoolBase<TVorlaneBitmapPoolEntry> {
  VORLANE_CLASS(TVorlaneBitmapPool, TPersistent)
public:
  bool DeclareAsArray() const noexcept { return FDeclareAsArray; }
  void SetDeclareAsArray(bool AValue) noexcept { FDeclareAsArray = AValue; }
  /// A new entry at the end (reported through OnUpdate with an empty name).
  TVorlaneBitmapPoolEntry* Add();
  /// Replaces the entries with copies of ASource's, and takes its DeclareAsArray.
  void Assign(const TVorlaneBitmapPool& ASource);
  /// Another bitmap pool is copied as above; anything else raises EConvertError.
  void Assign(const TPersistent* ASource) override;
  /// Removing entries is reported through OnUpdate (with the pool as sender), so
  /// that no texture list taken from the pool keeps a freed entry's texture.
  void Delete(int AIndex);
  void Clear();
  /// Raises EInvalidOperation while a running change still uses AEntry or its bitmap
  /// (its own update, its bitmap's change): for a caller that takes the entry out.
  static void RefuseWhileEntryInUse(const TVorlaneBitmapPoolEntry* AEntry);

  TEvent<void(TObject* ASender)> OnUpdate;

private:
  bool FDeclareAsArray = false;
};

} // namespace Vorlane
