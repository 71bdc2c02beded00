/*
 * Maps each extended pixel format, by ordinal, to its name, base format, data type, byte size and
 * integer flag, and builds the byte-size export and helper lookups from that one table. The helper
 * classes and texture classes are reached through global pointers that start at abstract
 * instances; every Platform* hook and every GPU operation of those instances throws
 * EAbstractError, so ToValue and the upload hooks work only once the pointers are aimed elsewhere.
 * TVorlaneTexture and TVorlaneTextureBitmap copy settings to and from each other through Assign.
 * They share one CPU pixel block through a shared_ptr, which AllocateBuffer sizes when a bitmap's
 * set-up ends. KeepOrUnsetTextureReference compares a write counter saved at the last GPU-only
 * write to decide whether the bitmap's picture or its texture is newer.
 */
#include "Vorlane.Context.Texturing.h"

#include "Vorlane.Platform.CallOut.h"
#include "Vorlane.Platform.Context3D.h"
#include "Vorlane.Platform.Format.h"
#include "Vorlane.Platform.Log.h"
#include "Vorlane.Platform.SysUtils.h"

#include <array>
#include <cmath>
#include <utility>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TVorlaneTexture, TTexture, "Vorlane.Context.Texturing") {}
VORLANE_DEFINE_CLASS(TVorlaneTextureBitmap, TTextureBitmap, "Vorlane.Context.Texturing") {}

namespace {

using enum TPixelFormatEx;
using enum TVorlaneTextureDataType;

// Row of the table below. Bytes is the size of one pixel, and Integer marks formats sampled as
// integers. The rows must keep the enumerator order of TPixelFormatEx, because lookups index by
// ordinal; for example, ordinal 5 is RGBA16, which gives base RGBA, dtUnsignedShort and 8 bytes.
struct TFormatRow {
  const char* Name;
  TPixelFormatEx Base;
  TVorlaneTextureDataType Type;
  std::int32_t Bytes;
  bool Integer;
};

// One row per format, by ordinal: name, base format, data type, bytes, integer.
constexpr std::array<TFormatRow, PixelFormatExCount> FormatRows = {{
    {"None", None, dtUnsignedByte, 0, false},           {"RGB", RGB, dtUnsignedByte, 3, false},
    {"RGBA", RGBA, dtUnsignedByte, 4, false},           {"BGR", BGR, dtUnsignedByte, 3, false},
    {"BGRA", BGRA, dtUnsignedByte, 4, false},           {"RGBA16", RGBA, dtUnsignedShort, 8, false},
    {"BGR_565", BGR, dtUnsignedByte, 2, false},         {"BGRA4", BGRA, dtUnsignedByte, 2, false},
    {"BGR4", BGR, dtUnsignedByte, 2, false},            {"BGR5_A1", BGRA, dtUnsignedByte, 2, false},
    {"BGR5", BGR, dtUnsignedByte, 2, false},            {"BGR10_A2", BGRA, dtUnsignedInt, 4, false},
    {"RGB10_A2", RGBA, dtUnsignedInt, 4, false},        {"L", L, dtUnsignedByte, 1, false},
    {"LA", LA, dtUnsignedByte, 2, false},               {"LA4", LA4, dtUnsignedByte, 1, false},
    {"L16", L16, dtUnsignedShort, 2, false},            {"Alpha", Alpha, dtUnsignedByte, 1, false},
    {"R16F", R, dtHalfFloat, 2, false},                 {"RG16F", RG, dtHalfFloat, 4, false},
    {"RGBA16F", RGBA, dtHalfFloat, 8, false},           {"R32F", R, dtFloat, 4, false},
    {"RG32F", RG, dtFloat, 8, false},                   {"RGBA32F", RGBA, dtFloat, 16, false},
    {"R", R, dtUnsignedByte, 1, false},                 {"R8", R, dtUnsignedByte, 1, false},
    {"R8_SNORM", R, dtByte, 1, false},                  {"RedInteger", RedInteger, dtInt, 1, true},
    {"R8UI", RedInteger, dtUnsignedByte, 1, true},      {"R8I", RedInteger, dtByte, 1, true},
    {"R16UI", RedInteger, dtUnsignedShort, 2, true},    {"R16I", RedInteger, dtShort, 2, true},
    {"R32UI", RedInteger, dtUnsignedInt, 4, true},      {"R32I", RedInteger, dtInt, 4, true},
    {"RG", RG, dtUnsignedByte, 2, false},               {"RG8", RG, dtUnsignedByte, 2, false},
    {"RG8_SNORM", RG, dtByte, 2, false},                {"RGInteger", RGInteger, dtInt, 2, true},
    {"RG8UI", RGInteger, dtUnsignedByte, 2, true},      {"RG8I", RGInteger, dtByte, 2, true},
    {"RG16UI", RGInteger, dtUnsignedShort, 4, true},    {"RG16I", RGInteger, dtShort, 4, true},
    {"RG32UI", RGInteger, dtUnsignedInt, 8, true},      {"RG32I", RGInteger, dtInt, 8, true},
    {"RGB8", BGR, dtUnsignedByte, 3, false},            {"SRGB8", RGB, dtUnsignedByte, 3, false},
    {"RGB565", RGB, dtUnsignedByte, 2, false},          {"RGB8_SNORM", RGB, dtByte, 3, false},
    {"R11F_G11F_B10F", RGB, dtHalfFloat, 4, false},     {"RGB9_E5", RGB, dtFloat, 4, false},
    {"RGB16F", RGB, dtHalfFloat, 6, false},             {"RGB32F", RGB, dtFloat, 12, false},
    {"RGBInteger", RGBInteger, dtInt, 3, true},         {"RGB8UI", RGBInteger, dtUnsignedByte, 3, true},
    {"RGB8I", RGBInteger, dtByte, 3, true},             {"RGB16UI", RGBInteger, dtUnsignedShort, 6, true},
    {"RGB16I", RGBInteger, dtShort, 6, true},           {"RGB32UI", RGBInteger, dtUnsignedInt, 12, true},
    {"RGB32I", RGBInteger, dtInt, 12, true},            {"RGBA8", BGRA, dtUnsignedByte, 4, false},
    {"SRGB8_ALPHA8", RGBA, dtUnsignedByte, 4, false},   {"RGBA8_SNORM", RGBA, dtByte, 4, false},
    {"RGB5_A1", RGBA, dtUnsignedByte, 2, false},        {"RGBA4", RGBA, dtUnsignedByte, 2, false},
    {"RGBAInteger", RGBAInteger, dtInt, 4, true},       {"RGBA8UI", RGBAInteger, dtUnsignedByte, 4, true},
    {"RGBA8I", RGBAInteger, dtByte, 4, true},           {"RGB10_A2UI", RGBAInteger, dtUnsignedInt, 4, true},
    {"RGBA16UI", RGBAInteger, dtUnsignedShort, 8, true}, {"RGBA16I", RGBAInteger, dtShort, 8, true},
    {"RGBA32I", RGBAInteger, dtInt, 16, true},          {"RGBA32UI", RGBAInteger, dtUnsignedInt, 16, true},
    {"StencilIndex", StencilIndex, dtUnsignedByte, 4, false}, {"Depth", Depth, dtUnsignedByte, 1, false},
    {"Depth16", Depth, dtUnsignedShort, 2, false},      {"Depth24", Depth, dtUnsignedInt, 3, false},
    {"Depth32", Depth, dtFloat, 4, false},              {"Depth24Stencil8", DepthStencil, dtUnsignedInt, 4, false},
    {"Depth32Stencil8", DepthStencil, dtFloat, 5, false}, {"DepthStencil", DepthStencil, dtUnsignedInt, 1, false},
}};

// Indexes the table by the format's ordinal. A value cast from an integer of 80 or more gives
// null, and every caller turns that into its own fallback.
const TFormatRow* RowOf(TPixelFormatEx AFormat) {
  const auto I = static_cast<std::size_t>(AFormat);
  return I < FormatRows.size() ? &FormatRows[I] : nullptr;
}

// Copies the Bytes column at compile time, so PixelFormatExBytes can be filled from a constant
// table.
constexpr std::array<std::int32_t, PixelFormatExCount> MakeBytes() {
  std::array<std::int32_t, PixelFormatExCount> Result{};
  for (std::size_t I = 0; I < FormatRows.size(); ++I) Result[I] = FormatRows[I].Bytes;
  return Result;
}
constexpr auto BytesTable = MakeBytes();

// Raises the error every abstract hook ends in. The message carries the hook's qualified name.
[[noreturn]] void Abstract(const char* AName) { throw EAbstractError(std::string("Abstract error: ") + AName); }

} // namespace

// Entries 0 to 79 must follow PixelFormatExCount; if the count grew, the entries not listed would
// be zero-initialised.
const std::int32_t PixelFormatExBytes[PixelFormatExCount] = {
#define ROW(I) BytesTable[I]
    ROW(0),  ROW(1),  ROW(2),  ROW(3),  ROW(4),  ROW(5),  ROW(6),  ROW(7),  ROW(8),  ROW(9),  ROW(10), ROW(11),
    ROW(12), ROW(13), ROW(14), ROW(15), ROW(16), ROW(17), ROW(18), ROW(19), ROW(20), ROW(21), ROW(22), ROW(23),
    ROW(24), ROW(25), ROW(26), ROW(27), ROW(28), ROW(29), ROW(30), ROW(31), ROW(32), ROW(33), ROW(34), ROW(35),
    ROW(36), ROW(37), ROW(38), ROW(39), ROW(40), ROW(41), ROW(42), ROW(43), ROW(44), ROW(45), ROW(46), ROW(47),
    ROW(48), ROW(49), ROW(50), ROW(51), ROW(52), ROW(53), ROW(54), ROW(55), ROW(56), ROW(57), ROW(58), ROW(59),
    ROW(60), ROW(61), ROW(62), ROW(63), ROW(64), ROW(65), ROW(66), ROW(67), ROW(68), ROW(69), ROW(70), ROW(71),
    ROW(72), ROW(73), ROW(74), ROW(75), ROW(76), ROW(77), ROW(78), ROW(79)
#undef ROW
};

// Safe lookup of the Bytes column, with 0 for an unknown ordinal; Depth32Stencil8, for example,
// gives 5.
std::int32_t PixelFormatExByteCount(TPixelFormatEx AFormat) noexcept {
  const auto* Row = RowOf(AFormat);
  return Row != nullptr ? Row->Bytes : 0;
}

// ---- Helpers --------------------------------------------------------------------

std::intptr_t TPixelFormatExHelper::PlatformToValue(TPixelFormatEx) const { Abstract("TPixelFormatExHelper.PlatformToValue"); }
// Like the PlatformToValue hook above it, this base hook throws; an installed helper subclass has
// to override it before the static forwarders can be used.
bool TPixelFormatExHelper::PlatformIsIntegerTexture(std::intptr_t) const {
  Abstract("TPixelFormatExHelper.PlatformIsIntegerTexture");
}
std::intptr_t TVorlaneTextureWrapHelper::PlatformToValue(TVorlaneTextureWrap) const {
  Abstract("TVorlaneTextureWrapHelper.PlatformToValue");
}
std::intptr_t TVorlaneTextureDataTypeHelper::PlatformToValue(TVorlaneTextureDataType) const {
  Abstract("TVorlaneTextureDataTypeHelper.PlatformToValue");
}

// Function-local static, built on first call, so the global pointers below can take its address
// during static initialisation in any order.
const TPixelFormatExHelper& AbstractPixelFormatExHelper() {
  static const TPixelFormatExHelper Instance;
  return Instance;
}
const TVorlaneTextureWrapHelper& AbstractTextureWrapHelper() {
  static const TVorlaneTextureWrapHelper Instance;
  return Instance;
}
const TVorlaneTextureDataTypeHelper& AbstractTextureDataTypeHelper() {
  static const TVorlaneTextureDataTypeHelper Instance;
  return Instance;
}
// These pointers are the only route from the static ToValue functions to a platform. They start at
// the abstract instances, so a conversion made before another helper is installed throws.
const TPixelFormatExHelper* PixelFormatExHelperClass = &AbstractPixelFormatExHelper();
const TVorlaneTextureWrapHelper* TextureWrapHelperClass = &AbstractTextureWrapHelper();
const TVorlaneTextureDataTypeHelper* TextureDataTypeHelperClass = &AbstractTextureDataTypeHelper();

// Resolved through whatever helper PixelFormatExHelperClass points at when the call is made.
std::intptr_t TPixelFormatExHelper::ToValue(TPixelFormatEx AFormat) {
  return PixelFormatExHelperClass->PlatformToValue(AFormat);
}

// Ordinals 0 to 23 (None up to RGBA32F) are cast unchanged, so TPixelFormat's first 24 values have
// to name the same formats. R, with ordinal 24, and every later format throws with its table name.
TPixelFormat TPixelFormatExHelper::ToPixelFormat(TPixelFormatEx AFormat) {
  if (static_cast<int>(AFormat) < 24) return static_cast<TPixelFormat>(AFormat);
  throw Exception(
      "failed to convert to TPixelFormat: " + ToString(AFormat) + " is only valid in TPixelFormatEx");
}

// Base-format column, with BGRA for an unknown ordinal. For example, RG32F gives RG and RGB8 gives
// BGR.
TPixelFormatEx TPixelFormatExHelper::GetCorrespondingFormat(TPixelFormatEx AComp) noexcept {
  const auto* Row = RowOf(AComp);
  return Row != nullptr ? Row->Base : BGRA;
}

// Data-type column, with dtUnsignedByte for an unknown ordinal; Depth24, for example, gives
// dtUnsignedInt.
TVorlaneTextureDataType TPixelFormatExHelper::GetCorrespondingDataType(TPixelFormatEx AComp) noexcept {
  const auto* Row = RowOf(AComp);
  return Row != nullptr ? Row->Type : dtUnsignedByte;
}

// Only a requested BGRA or BGR is reconsidered; any other requested format is returned as given.
TPixelFormatEx TPixelFormatExHelper::CompatibleFormat(TPixelFormatEx AComp, TPixelFormatEx AFormat) {
  if (AFormat != BGRA && AFormat != BGR) return AFormat;
  const int Ordinal = static_cast<int>(AComp);
  // For the listed components, and for every ordinal from RGB8 (44) to RGBA32UI (71), the table's
  // base format replaces the request. For example, SRGB8 with BGRA gives RGB, while RGBA8 with
  // BGRA stays BGRA, because that is RGBA8's base.
  if (AComp == RGB || AComp == RGBA || AComp == RGBA16 || AComp == RGB10_A2 || AComp == RGBA16F ||
      AComp == RGBA32F || (Ordinal >= static_cast<int>(RGB8) && Ordinal <= static_cast<int>(RGBA32UI))) {
    return GetCorrespondingFormat(AComp);
  }
  // For any other components the request stands, and a mismatch is only logged; L with BGRA, for
  // example, logs "BGRA (given) <> L (expected)" and returns BGRA.
  const TPixelFormatEx Expected = GetCorrespondingFormat(AComp);
  if (Expected != AFormat) {
    Log::d("TPixelFormatExHelper.CompatibleFormat failed, but ignored:\r\n{} (given) <> {} (expected) (expected "
           "basis formats is different)",
           ToString(AFormat), ToString(Expected));
  }
  return AFormat;
}

// Table name, or "?" for an ordinal outside the table.
std::string TPixelFormatExHelper::ToString(TPixelFormatEx AFormat) {
  const auto* Row = RowOf(AFormat);
  return Row != nullptr ? Row->Name : "?";
}

// Integer column; for example, R16UI and RedInteger give true, and an unknown ordinal gives false.
bool TPixelFormatExHelper::IsIntegerTexture(TPixelFormatEx AFormat) noexcept {
  const auto* Row = RowOf(AFormat);
  return Row != nullptr && Row->Integer;
}

// Overload for API values, which are resolved by the installed helper rather than the table; an
// std::intptr_t argument selects this overload and throws until a helper is installed.
bool TPixelFormatExHelper::IsIntegerTexture(std::intptr_t AFormat) {
  return PixelFormatExHelperClass->PlatformIsIntegerTexture(AFormat);
}

std::intptr_t TVorlaneTextureWrapHelper::ToValue(TVorlaneTextureWrap AType) {
  return TextureWrapHelperClass->PlatformToValue(AType);
}

std::intptr_t TVorlaneTextureDataTypeHelper::ToValue(TVorlaneTextureDataType AType) {
  return TextureDataTypeHelperClass->PlatformToValue(AType);
}

// The twelve names follow the twelve enumerators in order; an out-of-range value gives "?".
std::string TVorlaneTextureDataTypeHelper::ToString(TVorlaneTextureDataType AType) {
  static constexpr const char* Names[] = {"Byte", "UnsignedByte", "Short", "UnsignedShort", "Int", "UnsignedInt",
                                          "Float", "HalfFloat", "2Bytes", "3Bytes", "4Bytes", "Double"};
  const auto I = static_cast<std::size_t>(AType);
  return I < std::size(Names) ? Names[I] : "?";
}

namespace {
// Indexed by TVorlaneTextureWrap ordinal, and shared by both conversions below so that text and
// value stay paired.
constexpr const char* WrapTexts[] = {"clamp", "clamp_to_edge", "clamp_to_border", "repeat", "mirrored_repeat"};
}

// An out-of-range value gives "clamp", so it reads back as Clamp, not as the ClampToEdge fallback
// of StringToTextureWrap.
std::string TextureWrapToString(TVorlaneTextureWrap AWrap) {
  const auto I = static_cast<std::size_t>(AWrap);
  return I < std::size(WrapTexts) ? WrapTexts[I] : "clamp";
}

// Matching ignores surrounding spaces and case, so " Repeat " gives Repeated. Text matching no
// entry gives ClampToEdge.
TVorlaneTextureWrap StringToTextureWrap(std::string_view AText) {
  const std::string Text = LowerCase(Trim(AText));
  for (std::size_t I = 0; I < std::size(WrapTexts); ++I) {
    if (Text == WrapTexts[I]) return static_cast<TVorlaneTextureWrap>(I);
  }
  return TVorlaneTextureWrap::ClampToEdge;
}

// ---- Texture and bitmap classes ----------------------------------------------------

std::unique_ptr<TVorlaneTexture> TVorlaneTextureClass::Create() const { return std::make_unique<TVorlaneTexture>(); }
// Default factory, used unless VorlaneTextureBitmapClass is repointed to a subclass's class
// object.
std::unique_ptr<TVorlaneTextureBitmap> TVorlaneTextureBitmapClass::Create() const {
  return std::make_unique<TVorlaneTextureBitmap>();
}
// Static class objects for the two factory pointers below, built on first call like the helper
// instances.
const TVorlaneTextureClass& AbstractVorlaneTextureClass() {
  static const TVorlaneTextureClass Instance;
  return Instance;
}
const TVorlaneTextureBitmapClass& AbstractVorlaneTextureBitmapClass() {
  static const TVorlaneTextureBitmapClass Instance;
  return Instance;
}
const TVorlaneTextureClass* VorlaneTextureClass = &AbstractVorlaneTextureClass();
const TVorlaneTextureBitmapClass* VorlaneTextureBitmapClass = &AbstractVorlaneTextureBitmapClass();

TVorlaneTexture::TVorlaneTexture() = default;
TVorlaneTexture::~TVorlaneTexture() = default;

// GPU-side operations of the base texture throw until a subclass overrides them.
void TVorlaneTexture::GetBindingAndKind(std::uint32_t&, std::uint32_t&) const {
  Abstract("TVorlaneTexture.GetBindingAndKind");
}
void TVorlaneTexture::Clear() { Abstract("TVorlaneTexture.Clear"); }
void TVorlaneTexture::GenerateMipMap() { Abstract("TVorlaneTexture.GenerateMipMap"); }
bool TVorlaneTexture::RequestTextureData(std::vector<std::uint8_t>&, std::int64_t&, int) {
  Abstract("TVorlaneTexture.RequestTextureData");
}

// Unlike the hooks above, this one does nothing in the base rather than throwing, so
// KeepOrUnsetTextureReference can call it on any kept texture.
void TVorlaneTexture::UpdateSampling() {}

// The transfer format goes through CompatibleFormat before conversion, so the defaults RGBA8 and
// BGRA give BGRA. All three values come from installed helpers and throw before one is installed.
void TVorlaneTexture::GetFormatAndType(std::uint32_t& AComps, std::uint32_t& AFormat, std::uint32_t& ADataType) const {
  AComps = static_cast<std::uint32_t>(TPixelFormatExHelper::ToValue(FComponents));
  AFormat = static_cast<std::uint32_t>(
      TPixelFormatExHelper::ToValue(TPixelFormatExHelper::CompatibleFormat(FComponents, FFormat)));
  ADataType = static_cast<std::uint32_t>(TVorlaneTextureDataTypeHelper::ToValue(FDataType));
}

// Copying from itself is a no-op. From a texture, every listed setting is copied, including the
// texture unit. The source's Style feeds both StyleEx and the style, and the block is shared, not
// duplicated. The GPU-only flag keeps its own value.
void TVorlaneTexture::Assign(const TPersistent* ASource) {
  if (ASource == this) return;
  if (ASource != nullptr && ASource->InheritsFrom<TVorlaneTexture>()) {
    const auto& S = *static_cast<const TVorlaneTexture*>(ASource);
    FKind = S.FKind;
    FTextureUnit = S.FTextureUnit;
    FComponents = S.FComponents;
    FFormat = S.FFormat;
    FWrapS = S.FWrapS;
    FWrapT = S.FWrapT;
    FWrapR = S.FWrapR;
    FDataType = S.FDataType;
    FBorderColor = S.FBorderColor;
    FDepth = S.FDepth;
    FAttachedCubeMapFace = S.FAttachedCubeMapFace;
    FMipMapLevels = S.FMipMapLevels;
    FStyleEx = S.Style();
    SetStyle(S.Style());
    SetMinFilter(S.MinFilter());
    SetMagFilter(S.MagFilter());
    FBuffer = S.FBuffer;
    // A texture carries no picture of its own to copy; the settings are all.
    return;
  }
  // A picture replaces whatever the GPU side held.
  if (ASource != nullptr && ASource->InheritsFrom<TBitmap>()) FGPUOnlyTexels = false;
  // From a framework bitmap, settings are read through its accessors, and the texture unit is left
  // alone because a bitmap has none. The block is shared through SharedBuffer before
  // TTexture::Assign takes the picture.
  if (ASource != nullptr && ASource->InheritsFrom<TVorlaneTextureBitmap>()) {
    const auto& S = *static_cast<const TVorlaneTextureBitmap*>(ASource);
    FKind = S.Kind();
    FComponents = S.Components();
    FFormat = S.Format();
    FWrapS = S.WrapS();
    FWrapT = S.WrapT();
    FWrapR = S.WrapR();
    FDataType = S.DataType();
    FBorderColor = S.BorderColor();
    FDepth = S.Depth();
    FAttachedCubeMapFace = S.AttachedCubeMapFace();
    FMipMapLevels = S.MipMapLevels();
    FStyleEx = S.Style();
    FBuffer = S.SharedBuffer();
    SetMinFilter(S.MinFilter());
    SetMagFilter(S.MagFilter());
    // The picture: size and pixels; the style becomes {Dynamic}, StyleEx keeps the bitmap's.
    TTexture::Assign(ASource);
    return;
  }
  // Any other source, including a null one, is left to TTexture::Assign.
  TTexture::Assign(ASource);
}

TVorlaneTextureBitmap::TVorlaneTextureBitmap() = default;

// The texture goes first, then this bitmap's reference to the block. A texture still sharing the
// block keeps it alive.
TVorlaneTextureBitmap::~TVorlaneTextureBitmap() {
  ReleaseTexture();
  ReleaseBuffer();
}

// The bitmap is built by the installed class object, then sized.
std::unique_ptr<TVorlaneTextureBitmap> TVorlaneTextureBitmap::Create(int AWidth, int AHeight) {
  auto Result = Create();
  Result->SetSize(AWidth, AHeight);
  return Result;
}

// Only the sixteen base formats listed are accepted; RGBA8, for example, throws. The pixel format
// takes the same ordinal, so R (24) is stored as a TPixelFormat value past the shared range.
// Unlike SetComponents, this setter takes no lock.
void TVorlaneTextureBitmap::SetFormat(TPixelFormatEx AValue) {
  switch (AValue) {
    case RGB: case RGBA: case BGR: case BGRA: case L: case LA: case Alpha: case R: case RedInteger: case RG:
    case RGInteger: case RGBInteger: case RGBAInteger: case StencilIndex: case TPixelFormatEx::Depth: case DepthStencil:
      FFormat = AValue;
      // The picture keeps its pixels: a pool entry reads its picture before its
      // stored format, and a fresh picture here would lose it.
      FPixelFormat = static_cast<TPixelFormat>(AValue);
      return;
    default: throw Exception("invalid texture format");
  }
}

// Both steps run, in this order, so the bitmap ends with a cleared picture in the new format.
void TVorlaneTextureBitmap::SetPixelFormat(TPixelFormat AValue) {
  ReleaseImageHandle();
  RecreateImageHandle(AValue);
}

// The format is stored before the resize, so it is already in place when TBitmap::SetSize runs.
void TVorlaneTextureBitmap::RecreateImageHandle(TPixelFormat APixelFormat) {
  FPixelFormat = APixelFormat;
  // A new, cleared picture of the current size; the texture takes it as any change.
  TBitmap::SetSize(Width(), Height());
}

// Calls TBitmap::SetSize with the current width and height, leaving the size unchanged.
void TVorlaneTextureBitmap::ReleaseImageHandle() { TBitmap::SetSize(Width(), Height()); }

// The block is resized to match only when AllocateBuffer next runs, for example at the outermost
// EndSetup.
void TVorlaneTextureBitmap::SetComponents(TPixelFormatEx AValue) {
  std::lock_guard Lock(FLock);
  FComponents = AValue;
}

void TVorlaneTextureBitmap::SetDataType(TVorlaneTextureDataType AValue) {
  std::lock_guard Lock(FLock);
  FDataType = AValue;
}

// The face is also passed to an existing texture. VorlaneTexture throws if that texture is of
// another class.
void TVorlaneTextureBitmap::SetAttachedCubeMapFace(TVorlaneCubeMapFace AValue) {
  std::lock_guard Lock(FLock);
  FAttachedCubeMapFace = AValue;
  if (auto* Texture = VorlaneTexture()) Texture->SetAttachedCubeMapFace(AValue);
}

// Null when Texture() gives none. A texture of another class raises EInvalidCast instead of being
// cast blindly.
TVorlaneTexture* TVorlaneTextureBitmap::VorlaneTexture() {
  TTexture* T = Texture();
  if (T == nullptr) return nullptr;
  if (!T->InheritsFrom<TVorlaneTexture>()) throw EInvalidCast("Invalid class typecast");
  return static_cast<TVorlaneTexture*>(T);
}

// Calls nest: Begin, Begin, End takes the count from 2 to 1 and does nothing, and the next End
// reaches 0 and allocates. An End with no Begin is ignored, so the count never goes negative.
void TVorlaneTextureBitmap::EndSetup() {
  if (FSettingUp <= 0) return;
  if (--FSettingUp == 0) AllocateBuffer();
}

// Component size by data type. A value outside the enumeration throws before any block is touched.
void TVorlaneTextureBitmap::AllocateBuffer() {
  int ComponentBytes = 0;
  switch (FDataType) {
    case dtByte: case dtUnsignedByte: ComponentBytes = 1; break;
    case dtShort: case dtUnsignedShort: case dtHalfFloat: case dt2Bytes: ComponentBytes = 2; break;
    case dt3Bytes: ComponentBytes = 3; break;
    case dtInt: case dtUnsignedInt: case dtFloat: case dt4Bytes: ComponentBytes = 4; break;
    case dtDouble: ComponentBytes = 8; break;
    default: throw Exception("failed to retrieve datatype size - unknown datatype");
  }
  // The block is sent in the format the texture transfers in, which the
  // components may override (a three-component format for four components).
  const std::int64_t Needed = static_cast<std::int64_t>(ComponentBytes) * Width() *
                              PixelFormatExByteCount(TPixelFormatExHelper::CompatibleFormat(FComponents, FFormat)) *
                              Height();
  // Size of the bitmap's own picture at 4 bytes per pixel. With the defaults (dtUnsignedByte,
  // RGBA8, BGRA) Needed equals this, so no block is kept.
  const std::int64_t Own = static_cast<std::int64_t>(Width()) * 4 * Height();
  std::shared_ptr<std::vector<std::uint8_t>> Next;
  // 3D textures, 2D arrays and a Needed equal to Own never keep a block here.
  if (FKind == TVorlaneTextureKind::Texture3D || FKind == TVorlaneTextureKind::Array2D || Needed == Own) {
    // No separate block: release one of an earlier setting, so no stale block of
    // another size is ever uploaded.
    Next = nullptr;
  } else if (FBuffer && BufferSize() == Needed) {
    return;
  } else {
    Next = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(Needed));
  }
  // This is equal only when both are null, so there is nothing to release or hand on.
  if (Next == FBuffer) return;
  ReleaseBuffer();
  FBuffer = std::move(Next);
  // Keep the texture in step with the block it uploads.
  if (TTexture* T = CurrentTexture(); T != nullptr && T->InheritsFrom<TVorlaneTexture>()) {
    // The texture is given the same shared block, so what it uploads is the block just sized.
    static_cast<TVorlaneTexture*>(T)->SetSharedBuffer(FBuffer);
  }
}

// Drops only this bitmap's reference; a texture sharing the block still holds it.
void TVorlaneTextureBitmap::ReleaseBuffer() noexcept { FBuffer.reset(); }

// The depth is stored under the lock before SetSize runs, so it is already in place when the size
// changes.
void TVorlaneTextureBitmap::Set3DSize(int AWidth, int AHeight, int ADepth) {
  {
    std::lock_guard Lock(FLock);
    FDepth = ADepth;
  }
  SetSize(AWidth, AHeight);
}

// A framework texture answers from its own settings. Any other texture, or none, gets RGBA8, BGRA
// and dtUnsignedByte, which are also TVorlaneTexture's defaults.
void TVorlaneTextureBitmap::GetFormatAndType(const TTexture* ATexture, std::uint32_t& AComps, std::uint32_t& AFormat,
                                             std::uint32_t& ADataType) const {
  if (ATexture != nullptr && ATexture->InheritsFrom<TVorlaneTexture>()) {
    static_cast<const TVorlaneTexture*>(ATexture)->GetFormatAndType(AComps, AFormat, ADataType);
    return;
  }
  AComps = static_cast<std::uint32_t>(TPixelFormatExHelper::ToValue(RGBA8));
  AFormat = static_cast<std::uint32_t>(TPixelFormatExHelper::ToValue(BGRA));
  ADataType = static_cast<std::uint32_t>(TVorlaneTextureDataTypeHelper::ToValue(dtUnsignedByte));
}

// Returns null only when a texture exists but its handle is 0.
TTexture* TVorlaneTextureBitmap::TextureReference() const {
  TTexture* T = CurrentTexture();
  if (T == nullptr || T->Handle() != 0) return T;
  return nullptr;
}

// A framework texture is marked as holding GPU-only texels, and the picture's write count is
// recorded, before the bitmap takes ownership; a texture of another class is not marked.
void TVorlaneTextureBitmap::SetTextureReference(std::unique_ptr<TTexture> ATexture) {
  std::lock_guard Lock(FLock);
  // Its texels are the giver's, not the picture's.
  if (ATexture && ATexture->InheritsFrom<TVorlaneTexture>()) GPUWritten(*static_cast<TVorlaneTexture*>(ATexture.get()));
  SetTextureObject(std::move(ATexture));
}

// The saved count is compared in KeepOrUnsetTextureReference. Any picture write after this call
// changes PictureWrites, and the texture is then dropped as older.
void TVorlaneTextureBitmap::GPUWritten(TVorlaneTexture& ATexture) noexcept {
  ATexture.SetHasGPUOnlyTexels(true);
  FPictureWritesAtGPUWrite = PictureWrites();
}

// Under the lock, the texture is kept only if it has a handle, holds GPU-only texels, the picture
// has not been written since, and kind, formats, data type and size all match. Depth counts only
// for the three volume kinds, and ImageTexture3D counts here but not in AllocateBuffer.
void TVorlaneTextureBitmap::KeepOrUnsetTextureReference() {
  std::lock_guard Lock(FLock);
  TTexture* T = CurrentTexture();
  if (T == nullptr) return;
  const auto* Texture = T->InheritsFrom<TVorlaneTexture>() ? static_cast<TVorlaneTexture*>(T) : nullptr;
  const bool Volume = FKind == TVorlaneTextureKind::Texture3D || FKind == TVorlaneTextureKind::ImageTexture3D ||
                      FKind == TVorlaneTextureKind::Array2D;
  // A picture written after the GPU side (an edit in place) is the newer one.
  const bool Matches = Texture != nullptr && T->Handle() != 0 && Texture->HasGPUOnlyTexels() &&
                       PictureWrites() == FPictureWritesAtGPUWrite && Texture->Kind() == FKind &&
                       Texture->Components() == FComponents && Texture->Format() == FFormat &&
                       Texture->DataType() == FDataType && T->Width() == Width() && T->Height() == Height() &&
                       (!Volume || Texture->Depth() == FDepth);
  if (!Matches) {
    ReleaseTexture();
    return;
  }
  // Matches already proved that T is a framework texture, so this cast cannot be wrong.
  auto& Kept = *static_cast<TVorlaneTexture*>(T);
  Kept.SetWrapS(FWrapS);
  Kept.SetWrapT(FWrapT);
  Kept.SetWrapR(FWrapR);
  Kept.SetMinFilter(FMinFilter);
  Kept.SetMagFilter(FMagFilter);
  Kept.SetBorderColor(FBorderColor);
  // The bitmap's style goes into the texture's StyleEx, the same field that Assign fills from a
  // bitmap's Style.
  Kept.SetStyleEx(FStyle);
  Kept.UpdateSampling();
}

// With ProtectFormatSettings set, components, format and data type stay as they are, whatever the
// source. A framework bitmap's settings are copied field by field, then TTextureBitmap::Assign
// takes its picture.
void TVorlaneTextureBitmap::Assign(const TPersistent* ASource) {
  if (ASource == this) return;
  if (ASource != nullptr && ASource->InheritsFrom<TVorlaneTextureBitmap>()) {
    const auto& S = *static_cast<const TVorlaneTextureBitmap*>(ASource);
    FKind = S.FKind;
    if (!FProtectFormatSettings) {
      FComponents = S.FComponents;
      FFormat = S.FFormat;
      FDataType = S.FDataType;
    }
    FMinFilter = S.FMinFilter;
    FMagFilter = S.FMagFilter;
    FWrapS = S.FWrapS;
    FWrapT = S.FWrapT;
    FWrapR = S.FWrapR;
    FBorderColor = S.FBorderColor;
    FDepth = S.FDepth;
    FAttachedCubeMapFace = S.FAttachedCubeMapFace;
    FStyle = S.FStyle;
    FMipMapLevels = S.FMipMapLevels;
  } else if (ASource != nullptr && ASource->InheritsFrom<TVorlaneTexture>()) {
    const auto& S = *static_cast<const TVorlaneTexture*>(ASource);
    FKind = S.Kind();
    if (!FProtectFormatSettings) {
      FComponents = S.Components();
      FFormat = S.Format();
      FDataType = S.DataType();
    }
    FMinFilter = S.MinFilter();
    FMagFilter = S.MagFilter();
    FWrapS = S.WrapS();
    FWrapT = S.WrapT();
    FWrapR = S.WrapR();
    FBorderColor = S.BorderColor();
    FDepth = S.Depth();
    FAttachedCubeMapFace = S.AttachedCubeMapFace();
    FStyle = S.Style();
    FMipMapLevels = S.MipMapLevels();
    // A texture has no CPU picture to take; the settings are all.
    return;
  } else if (ASource != nullptr && ASource->InheritsFrom<TTexture>()) {
    FStyle = static_cast<const TTexture*>(ASource)->Style();
    return;
  }
  TTextureBitmap::Assign(ASource);
}

// Only a cube map takes faces, and only from texture bitmaps; anything else returns without
// change.
void TVorlaneTextureBitmap::UpdateCubeMapFace(TVorlaneCubeMapFace ASide, TBitmap* ABitmap) {
  if (FKind != TVorlaneTextureKind::CubeMap || ABitmap == nullptr || !ABitmap->InheritsFrom<TTextureBitmap>()) return;
  auto* Source = static_cast<TTextureBitmap*>(ABitmap);
  // The cube takes the face's size first. Its change is announced to whoever
  // holds the cube (a pool rebuilds its material), which may drop the face's
  // texture or free the face: what the upload reads is taken after it. A size
  // no cube can have is left to the upload to refuse.
  const int Side = Source->Width();
  // The cube resizes only to a square, non-zero power-of-two face. For a 512×512 face on a 256×256
  // cube it becomes 512×512, while a 300×300 face fails 300 & 299 and is passed on unchanged.
  if ((Side != Width() || Source->Height() != Height()) && Side == Source->Height() && Side > 0 &&
      (Side & (Side - 1)) == 0) {
    CallOut({.Event = "OnChange", .Sender = this, .Holds = {Source}}, [&] { SetSize(Side, Side); });
  }
  // A face with its own block is sent as its framework texture with null bits and pitch 0, so the
  // hook reads from the texture side; VorlaneTexture throws if that texture is of another class.
  if (Source->InheritsFrom<TVorlaneTextureBitmap>() && static_cast<TVorlaneTextureBitmap*>(Source)->Buffer() != nullptr) {
    UpdateCubeMapFace(ASide, static_cast<TVorlaneTextureBitmap*>(Source)->VorlaneTexture(), nullptr, 0);
    return;
  }
  // The face is only read: its picture is no more written than a draw of it.
  UpdateCubeMapFace(ASide, Source->Texture(), std::as_const(*Source).Bits().data(), Source->Pitch());
}

// Upload hooks of the base bitmap throw until a subclass overrides them.
void TVorlaneTextureBitmap::UpdateCubeMapFace(TVorlaneCubeMapFace, TTexture*, const void*, int) {
  Abstract("TVorlaneTextureBitmap.UpdateCubeMapFace");
}
void TVorlaneTextureBitmap::UpdateBuffer(const void*, std::int64_t) { Abstract("TVorlaneTextureBitmap.UpdateBuffer"); }
void TVorlaneTextureBitmap::Update3DSlice(int, const void*, std::int64_t) {
  Abstract("TVorlaneTextureBitmap.Update3DSlice");
}

} // namespace Vorlane
