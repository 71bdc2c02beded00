/*
 * Bitmap pool entries keep their settings in F, copy each format, wrap, filter and border change
 * into the bitmap they own, and report the change through the owning pool's OnUpdate. The tiling
 * and pixel-format setters restore their former state when that report throws. A texture pool
 * entry is filled from a bitmap entry through AssignTo and keeps only a weak reference to its
 * bitmap, so Texture() always reads the bitmap's current texture. The bitmap pool reports a new
 * entry once it is in the pool. It removes entries only when no running change pins them, and
 * reports each removal afterwards.
 */
#include "Vorlane.Material.Types.Pools.h"

#include "Vorlane.Material.Default.GLSL.Declarations.h"
#include "Vorlane.Platform.CallOut.h"
#include "Vorlane.Platform.Graphics.h"
#include "Vorlane.Platform.SysUtils.h"

#include <fmt/format.h>

#include <cmath>

namespace Vorlane {

// The names are indexed by enum value, so the list covers the values 0 to PixelFormatExCount-1 in
// order.
const TTypeInfo* TTypeInfoOf<TPixelFormatEx>::Get() {
  // A function-local static, so the type info is built once, on the first call, and every later
  // call returns the same address.
  static const TTypeInfo Info = [] {
    std::vector<std::string> Names;
    Names.reserve(PixelFormatExCount);
    for (int I = 0; I < PixelFormatExCount; ++I)
      Names.push_back(TPixelFormatExHelper::ToString(static_cast<TPixelFormatEx>(I)));
    return TTypeInfo(MakeEnumTypeDesc("TPixelFormatEx", sizeof(TPixelFormatEx), std::move(Names)));
  }();
  return &Info;
}

// TextureKind is read-only here because only SetPixelFormat or an assignment from a bitmap entry
// changes it.
VORLANE_DEFINE_CLASS(TVorlaneTexturePoolEntry, TPersistent, "Vorlane.Material.Types") {
  VORLANE_PROPERTY(Tiling);
  VORLANE_PROPERTY(Texture);
  VORLANE_PROPERTY(IsDynamic);
  VORLANE_PROPERTY(IgnoreInArray);
  VORLANE_PROPERTY(ShaderKind);
  VORLANE_READONLY_PROPERTY(TextureKind, TMemberVisibility::mvPublic);
  VORLANE_PROPERTY(BorderColor, TMemberVisibility::mvPublic, AlphaColorTypeInfo());
}

// The published settings of an entry, in the order they are stored and read
// back: the formats before the picture, so that the picture is set up once.
VORLANE_DEFINE_CLASS(TVorlaneBitmapPoolEntry, TPersistent, "Vorlane.Material.Types") {
  VORLANE_PROPERTY(Name);
  VORLANE_PROPERTY(TilingX);
  VORLANE_PROPERTY(TilingY);
  VORLANE_PROPERTY(IsDynamic);
  VORLANE_PROPERTY(IgnoreInArray);
  VORLANE_PROPERTY(ShaderKind);
  VORLANE_PROPERTY(TextureKind);
  VORLANE_PROPERTY(Format);
  VORLANE_PROPERTY(InternalFormat);
  VORLANE_PROPERTY(DataType);
  VORLANE_PROPERTY(WrapS);
  VORLANE_PROPERTY(WrapT);
  VORLANE_PROPERTY(WrapR);
  VORLANE_PROPERTY(MinFilter);
  VORLANE_PROPERTY(MagFilter);
  VORLANE_PROPERTY(BorderColor, TMemberVisibility::mvPublished, AlphaColorTypeInfo());
  VORLANE_PROPERTY(ProtectFormatSettings);
  VORLANE_PROPERTY(Bitmap);
  // Tiling is public only; it is stored through TilingX and TilingY above.
  VORLANE_PROPERTY(Tiling, TMemberVisibility::mvPublic);
}

VORLANE_DEFINE_CLASS(TVorlaneBitmapPool, TPersistent, "Vorlane.Material.Types") {
  VORLANE_PROPERTY(DeclareAsArray);
  VORLANE_READONLY_PROPERTY(Count, TMemberVisibility::mvPublic);
}

namespace {

// Each channel times 255, rounded to the nearest integer with halves to even.
std::uint32_t Channel(float AValue) {
  // Clamping first keeps the cast in 0..255. For example, 1.2 gives 255, and 0.5 gives 127.5,
  // which rounds to 128.
  const float Scaled = std::nearbyint(std::clamp(AValue, 0.0f, 1.0f) * 255.0f);
  return static_cast<std::uint32_t>(Scaled);
}

TAlphaColor ToAlphaColor(const TAlphaColorF& AColor) {
  // Packs the channels as A, R, G, B from the top byte down. For example, opaque pure red {R=1,
  // G=0, B=0, A=1} becomes 0xFFFF0000.
  return (Channel(AColor.A) << 24) | (Channel(AColor.R) << 16) | (Channel(AColor.G) << 8) | Channel(AColor.B);
}

TAlphaColorF FromAlphaColor(TAlphaColor AColor) {
  // The inverse of ToAlphaColor: byte 128 becomes about 0.502, which packs back to 128. A packed
  // colour survives the round trip, while a float colour is quantized to steps of 1/255.
  return {((AColor >> 16) & 0xFF) / 255.0f, ((AColor >> 8) & 0xFF) / 255.0f, (AColor & 0xFF) / 255.0f,
          ((AColor >> 24) & 0xFF) / 255.0f};
}

// Only these kinds pass an R wrap on to the bitmap. The single-wrap SetTextureWrapping also passes
// it for Array2D.
bool HasRWrap(TVorlaneTextureKind AKind) {
  return AKind == TVorlaneTextureKind::Texture3D || AKind == TVorlaneTextureKind::ImageTexture3D;
}

} // namespace

void CheckPoolEntryName(const std::string& AName) {
  // The name becomes a sampler declaration of the generated shaders.
  if (!AName.empty() && !IsGLSLIdentifier(AName))
    throw EArgumentException("invalid texture name \"" + AName + "\": a texture name must be an identifier");
}

// ---- Texture pool ----------------------------------------------------------------------

void TVorlaneTexturePoolEntry::SetName(const std::string& AName) {
  // Checked before storing, so a rejected name leaves the old one. A texture entry's name change
  // is not reported anywhere.
  CheckPoolEntryName(AName);
  F.Name = AName;
}

// Stored as floats; the packed value is rebuilt on every read.
TAlphaColor TVorlaneTexturePoolEntry::BorderColor() const { return ToAlphaColor(F.BorderColor); }
void TVorlaneTexturePoolEntry::SetBorderColor(TAlphaColor AValue) { F.BorderColor = FromAlphaColor(AValue); }

void TVorlaneTexturePoolEntry::SetPixelFormat(TVorlaneTextureKind ATextureKind, TPixelFormatEx AComps,
                                              TPixelFormatEx AFormat, TVorlaneTextureDataType ADataType) {
  F.TextureKind = ATextureKind;
  F.InternalFormat = AComps;
  F.Format = AFormat;
  F.DataType = ADataType;
}

// While the bitmap lives, its texture wins. SetTexture drops the bitmap, and assignment from a
// bitmap entry clears FTexture, so null is returned once that bitmap is freed.
TTexture* TVorlaneTexturePoolEntry::Texture() const {
  // An entry taken from a bitmap entry has no texture of its own set.
  if (const std::shared_ptr<TVorlaneTextureBitmap> Bitmap = FBitmap.lock()) return Bitmap->Texture();
  return FTexture;
}

void TVorlaneTexturePoolEntry::AssignTo(TPersistent* ADest) const {
  auto* Dest = dynamic_cast<TVorlaneTexturePoolEntry*>(ADest);
  // Any other kind of destination falls back to TPersistent::AssignTo.
  if (!Dest) return TPersistent::AssignTo(ADest);
  Dest->F = F;
  Dest->FTexture = FTexture;
  // Copying the weak reference makes both entries follow the same bitmap.
  Dest->FBitmap = FBitmap;
}

TVorlaneTexturePoolEntry* TVorlaneTexturePool::Add() {
  FItems.push_back(Create<TVorlaneTexturePoolEntry>(this));
  return FItems.back().get();
}

// After the swap, each entry's back-pointer is reset so that Collection() names the pool that now
// owns it. FDeclareAsArray is left as it is.
void TVorlaneTexturePool::SwapEntries(TVorlaneTexturePool& AOther) noexcept {
  FItems.swap(AOther.FItems);
  for (const auto& Item : FItems) Item->FCollection = this;
  for (const auto& Item : AOther.FItems) Item->FCollection = &AOther;
}

// A null ATexture also matches an entry whose bitmap has been freed, since that entry's Texture()
// reads null.
int TVorlaneTexturePool::IndexOfTexture(const TTexture* ATexture) const {
  for (int I = 0; I < Count(); ++I)
    if (FItems[static_cast<std::size_t>(I)]->Texture() == ATexture) return I;
  return -1;
}

// ---- Bitmap pool -------------------------------------------------------------------------

TVorlaneBitmapPoolEntry::TVorlaneBitmapPoolEntry(TVorlaneBitmapPool* ACollection) : FCollection(ACollection) {
  // These defaults differ from the None formats of TVorlanePoolEntrySettings.
  F.InternalFormat = TPixelFormatEx::RGBA8;
  F.Format = TPixelFormatEx::BGRA;
  F.DataType = TVorlaneTextureDataType::dtUnsignedByte;
  FBitmap = TVorlaneTextureBitmap::Create();
  // The OnChange handler is attached only after this setup, so any change it raises goes
  // unreported. The constructor reports nothing; Init does.
  ApplyFormatToBitmap();
  FBitmap->OnChange = [this](TBitmap*) { DoUpdate(); };
}

TVorlaneBitmapPoolEntry::~TVorlaneBitmapPoolEntry() {
  // The handler captures this, so it is detached before the bitmap goes. Otherwise a change raised
  // during teardown would call DoUpdate on a dying entry.
  if (FBitmap) FBitmap->OnChange = nullptr;
  FBitmap.reset();
}

void TVorlaneBitmapPoolEntry::Init() {
  TPersistent::Init();
  DoUpdate();
}

void TVorlaneBitmapPoolEntry::DoUpdate() {
  // An entry held apart from any pool, or whose pool has been freed, reports nothing. An exception
  // from a handler reaches the setter that called this.
  if (!FCollection) return;
  FCollection->OnUpdate.Call({.Event = "OnUpdate", .Sender = FCollection}, this);
}

void TVorlaneBitmapPoolEntry::ApplyFormatToBitmap() {
  // BeginSetup and EndSetup bracket the four settings so the bitmap takes them as one setup.
  FBitmap->BeginSetup();
  FBitmap->SetKind(F.TextureKind);
  FBitmap->SetComponents(F.InternalFormat);
  FBitmap->SetFormat(F.Format);
  FBitmap->SetDataType(F.DataType);
  FBitmap->EndSetup();
}

void TVorlaneBitmapPoolEntry::SetName(const std::string& AName) {
  CheckPoolEntryName(AName);
  F.Name = AName;
  // Unlike SetTiling, a failing report leaves the new name in place.
  DoUpdate();
}

void TVorlaneBitmapPoolEntry::SetTiling(TPointF AValue) {
  const TPointF Old = F.Tiling;
  F.Tiling = AValue;
  try {
    DoUpdate();
  } catch (...) {
    // A material that could not take the new tiling keeps the old one: so does the entry.
    F.Tiling = Old;
    throw;
  }
}

void TVorlaneBitmapPoolEntry::SetTextureKind(TVorlaneTextureKind AValue) {
  F.TextureKind = AValue;
  ApplyFormatToBitmap();
  DoUpdate();
}

void TVorlaneBitmapPoolEntry::SetFormat(TPixelFormatEx AValue) {
  F.Format = TPixelFormatExHelper::CompatibleFormat(AValue, AValue);
  ApplyFormatToBitmap();
  DoUpdate();
}

void TVorlaneBitmapPoolEntry::SetInternalFormat(TPixelFormatEx AValue) {
  F.InternalFormat = AValue;
  // The current format is passed through CompatibleFormat against the new internal format, so
  // Format may change as well.
  F.Format = TPixelFormatExHelper::CompatibleFormat(AValue, F.Format);
  ApplyFormatToBitmap();
  DoUpdate();
}

void TVorlaneBitmapPoolEntry::SetDataType(TVorlaneTextureDataType AValue) {
  F.DataType = AValue;
  ApplyFormatToBitmap();
  DoUpdate();
}

void TVorlaneBitmapPoolEntry::SetWrapS(TVorlaneTextureWrap AValue) {
  F.Wrap[0] = AValue;
  // Passed to the bitmap whatever the texture kind, unlike the bulk SetTextureWrapping.
  FBitmap->SetWrapS(AValue);
  DoUpdate();
}
void TVorlaneBitmapPoolEntry::SetWrapT(TVorlaneTextureWrap AValue) {
  F.Wrap[1] = AValue;
  FBitmap->SetWrapT(AValue);
  DoUpdate();
}
void TVorlaneBitmapPoolEntry::SetWrapR(TVorlaneTextureWrap AValue) {
  F.Wrap[2] = AValue;
  FBitmap->SetWrapR(AValue);
  DoUpdate();
}
void TVorlaneBitmapPoolEntry::SetMinFilter(TTextureFilter AValue) {
  F.MinMagFilter[0] = AValue;
  FBitmap->SetMinFilter(AValue);
  DoUpdate();
}
void TVorlaneBitmapPoolEntry::SetMagFilter(TTextureFilter AValue) {
  F.MinMagFilter[1] = AValue;
  FBitmap->SetMagFilter(AValue);
  DoUpdate();
}

TAlphaColor TVorlaneBitmapPoolEntry::BorderColor() const { return ToAlphaColor(F.BorderColor); }

void TVorlaneBitmapPoolEntry::SetBorderColor(TAlphaColor AValue) {
  F.BorderColor = FromAlphaColor(AValue);
  FBitmap->SetBorderColor(F.BorderColor);
  DoUpdate();
}

// Reports nothing itself; any report comes through the bitmap's OnChange handler set in the
// constructor.
void TVorlaneBitmapPoolEntry::SetBitmap(const TBitmap* ABitmap) { FBitmap->Assign(ABitmap); }

void TVorlaneBitmapPoolEntry::GetPixelFormat(TPixelFormatEx& AComps, TPixelFormatEx& AFormat,
                                             TVorlaneTextureDataType& ADataType) const {
  AComps = F.InternalFormat;
  AFormat = F.Format;
  ADataType = F.DataType;
}

bool TVorlaneBitmapPoolEntry::SameFormats(TPixelFormatEx AComps, TPixelFormatEx AFormat,
                                          TVorlaneTextureDataType ADataType) const {
  // An empty bitmap never matches, so an empty entry always takes new formats even when the values
  // are equal.
  return FBitmap && !FBitmap->IsEmpty() && AComps == F.InternalFormat && AFormat == F.Format &&
         ADataType == F.DataType;
}

void TVorlaneBitmapPoolEntry::SetPixelFormat(TVorlaneTextureKind ATextureKind, TPixelFormatEx AComps,
                                             TPixelFormatEx AFormat, TVorlaneTextureDataType ADataType,
                                             bool AProtectFormatSettings) {
  if (SameFormats(AComps, AFormat, ADataType)) return;
  // A full snapshot of F and the protect flag, so a failed report can restore every setting.
  const TVorlanePoolEntrySettings Old = F;
  const bool OldProtect = FProtectFormatSettings;
  // Sets the protect flag in its own setup block and then re-applies F's formats. The same steps
  // serve the change and the rollback.
  const auto Apply = [this](bool AProtect) {
    FBitmap->BeginSetup();
    FBitmap->SetProtectFormatSettings(AProtect);
    FBitmap->EndSetup();
    ApplyFormatToBitmap();
  };
  // Stores the new values; the SameFormats check inside repeats the one above and passes.
  SetPixelFormatNoUpdate(ATextureKind, AComps, AFormat, ADataType, AProtectFormatSettings);
  Apply(AProtectFormatSettings);
  try {
    DoUpdate();
  } catch (...) {
    // A material that could not take the new formats keeps the old ones: so does the entry.
    F = Old;
    FProtectFormatSettings = OldProtect;
    // The bitmap is restored as well, so it agrees with F again before the exception moves on.
    Apply(OldProtect);
    throw;
  }
}

void TVorlaneBitmapPoolEntry::SetPixelFormatNoUpdate(TVorlaneTextureKind ATextureKind, TPixelFormatEx AComps,
                                                     TPixelFormatEx AFormat, TVorlaneTextureDataType ADataType,
                                                     bool AProtectFormatSettings) {
  // Only F and the flag change; the bitmap keeps its old formats until something calls
  // ApplyFormatToBitmap.
  if (SameFormats(AComps, AFormat, ADataType)) return;
  F.TextureKind = ATextureKind;
  F.InternalFormat = AComps;
  F.Format = AFormat;
  F.DataType = ADataType;
  FProtectFormatSettings = AProtectFormatSettings;
}

void TVorlaneBitmapPoolEntry::SetTextureWrapping(TVorlaneTextureWrap AWrap) {
  // All three wraps are stored in F whatever the kind. None of the bulk setters below calls
  // DoUpdate.
  F.Wrap[0] = F.Wrap[1] = F.Wrap[2] = AWrap;
  FBitmap->BeginSetup();
  FBitmap->SetWrapS(AWrap);
  FBitmap->SetWrapT(AWrap);
  if (HasRWrap(F.TextureKind) || F.TextureKind == TVorlaneTextureKind::Array2D) FBitmap->SetWrapR(AWrap);
  FBitmap->EndSetup();
}

void TVorlaneBitmapPoolEntry::SetTextureWrapping(TVorlaneTextureWrap AWrapS, TVorlaneTextureWrap AWrapT,
                                                 TVorlaneTextureWrap AWrapR) {
  F.Wrap[0] = AWrapS;
  F.Wrap[1] = AWrapT;
  F.Wrap[2] = AWrapR;
  FBitmap->BeginSetup();
  FBitmap->SetWrapS(AWrapS);
  FBitmap->SetWrapT(AWrapT);
  if (HasRWrap(F.TextureKind)) FBitmap->SetWrapR(AWrapR);
  FBitmap->EndSetup();
}

// No setup bracket and no report: the two filters reach the bitmap one at a time.
void TVorlaneBitmapPoolEntry::SetTextureMinMagFilter(TTextureFilter AMin, TTextureFilter AMag) {
  F.MinMagFilter[0] = AMin;
  F.MinMagFilter[1] = AMag;
  FBitmap->SetMinFilter(AMin);
  FBitmap->SetMagFilter(AMag);
}

void TVorlaneBitmapPoolEntry::SetExtendedProperties(TVorlaneTextureWrap AWrapS, TVorlaneTextureWrap AWrapT,
                                                    TVorlaneTextureWrap AWrapR, TTextureFilter AMin,
                                                    TTextureFilter AMag, TAlphaColorF ABorder,
                                                    TTextureStyles AStyles) {
  F.Wrap[0] = AWrapS;
  F.Wrap[1] = AWrapT;
  F.Wrap[2] = AWrapR;
  F.MinMagFilter[0] = AMin;
  F.MinMagFilter[1] = AMag;
  F.BorderColor = ABorder;
  FBitmap->BeginSetup();
  FBitmap->SetWrapS(AWrapS);
  FBitmap->SetWrapT(AWrapT);
  if (HasRWrap(F.TextureKind)) FBitmap->SetWrapR(AWrapR);
  FBitmap->SetMinFilter(AMin);
  FBitmap->SetMagFilter(AMag);
  FBitmap->SetBorderColor(ABorder);
  // The styles go to the bitmap only; F has no field for them.
  FBitmap->SetStyle(AStyles);
  FBitmap->EndSetup();
}

void TVorlaneBitmapPoolEntry::AssignTo(TPersistent* ADest) const {
  if (auto* Texture = dynamic_cast<TVorlaneTexturePoolEntry*>(ADest)) {
    Texture->F = F;
    // The texture is cleared so that Texture() follows the shared bitmap.
    Texture->FTexture = nullptr;
    Texture->FBitmap = FBitmap;
    return;
  }
  if (auto* Bitmap = dynamic_cast<TVorlaneBitmapPoolEntry*>(ADest)) {
    Bitmap->F = F;
    Bitmap->FProtectFormatSettings = FProtectFormatSettings;
    // The picture is copied into the destination's own bitmap, and the formats are then re-applied
    // so that bitmap matches the copied F. The destination keeps its own pool.
    Bitmap->FBitmap->Assign(FBitmap.get());
    Bitmap->ApplyFormatToBitmap();
    return;
  }
  TPersistent::AssignTo(ADest);
}

TVorlaneBitmapPoolEntry* TVorlaneBitmapPool::Add() {
  auto Entry = std::make_unique<TVorlaneBitmapPoolEntry>(this);
  auto* Raw = Entry.get();
  FItems.push_back(std::move(Entry));
  // Reported once it is in the pool, so that the handler sees it; a report that
  // fails takes it out again, so no entry without a name stays behind.
  try {
    Raw->Init();
  } catch (...) {
    // Looked up again because a handler may already have moved or removed the entry.
    if (const int At = IndexOf(Raw); At >= 0) FItems.erase(FItems.begin() + At);
    throw;
  }
  // Runs only once the report has succeeded.
  Raw->AfterConstruction();
  return Raw;
}

// An entry a running change still uses (its own update, its bitmap's change)
// is not taken out from under it: the removal is refused before anything changed.
void TVorlaneBitmapPool::RefuseWhileEntryInUse(const TVorlaneBitmapPoolEntry* AEntry) {
  // The entry and its bitmap are checked separately, and either refusal raises the same message.
  if (!AEntry) return;
  const std::string Message =
      fmt::format("failed to remove bitmap \"{}\" from pool - a running change still uses it", AEntry->Name());
  RefuseWhilePinned(AEntry, Message);
  RefuseWhilePinned(AEntry->Bitmap(), Message);
}

void TVorlaneBitmapPool::Delete(int AIndex) {
  // An out-of-range index skips the check, and the base Delete then throws from at(). The report
  // follows the removal, so a failing handler does not bring the entry back.
  if (AIndex >= 0 && AIndex < Count()) RefuseWhileEntryInUse(Items(AIndex));
  TVorlanePoolBase::Delete(AIndex);
  OnUpdate.Call({.Event = "OnUpdate", .Sender = this}, this);
}

void TVorlaneBitmapPool::Clear() {
  // Every entry is checked before any is removed, so a refusal leaves the pool whole.
  for (int I = 0; I < Count(); ++I) RefuseWhileEntryInUse(Items(I));
  TVorlanePoolBase::Clear();
  OnUpdate.Call({.Event = "OnUpdate", .Sender = this}, this);
}

void TVorlaneBitmapPool::Assign(const TPersistent* ASource) {
  if (const auto* Pool = dynamic_cast<const TVorlaneBitmapPool*>(ASource))
    Assign(*Pool);
  else
    TPersistent::Assign(ASource);
}

void TVorlaneBitmapPool::Assign(const TVorlaneBitmapPool& ASource) {
  // Without this guard, Clear would empty the source before it is copied.
  if (&ASource == this) return;
  // Clear reports once, and each Add then reports its new, still unnamed entry before the copy
  // fills it in.
  Clear();
  FDeclareAsArray = ASource.FDeclareAsArray;
  for (const auto& Item : ASource) Add()->Assign(Item.get());
}

} // namespace Vorlane
