#pragma once
// The vocabulary in which every framework texture describes its storage (the
// extended pixel formats, kinds, wraps, data types and cube faces), the helpers
// that translate it into API values and text, and the framework's texture and
// texture bitmap. API values come from the installed helper classes (the OpenGL
// ones once the OpenGL classes are registered).

#include "Vorlane.Platform.Colors.h"
#include "Vorlane.Platform.Graphics.h"
#include "Vorlane.Platform.Streams.h"
#include "Vorlane.Platform.Textures.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Vorlane {

enum class TPixelFormatEx : std::uint8_t {
  None, RGB, RGBA, BGR, BGRA, RGBA16, BGR_565, BGRA4, BGR4, BGR5_A1, BGR5, BGR10_A2, RGB10_A2, L, LA, LA4, L16,
  Alpha, R16F, RG16F, RGBA16F, R32F, RG32F, RGBA32F, R, R8, R8_SNORM, RedInteger, R8UI, R8I, R16UI, R16I, R32UI,
  R32I, RG, RG8, RG8_SNORM, RGInteger, RG8UI, RG8I, RG16UI, RG16I, RG32UI, RG32I, RGB8, SRGB8, RGB565, RGB8_SNORM,
  R11F_G11F_B10F, RGB9_E5, RGB16F, RGB32F, RGBInteger, RGB8UI, RGB8I, RGB16UI, RGB16I, RGB32UI, RGB32I, RGBA8,
  SRGB8_ALPHA8, RGBA8_SNORM, RGB5_A1, RGBA4, RGBAInteger, RGBA8UI, RGBA8I, RGB10_A2UI, RGBA16UI, RGBA16I, RGBA32I,
  RGBA32UI, StencilIndex, Depth, Depth16, Depth24, Depth32, Depth24Stencil8, Depth32Stencil8, DepthStencil
};
inline constexpr int PixelFormatExCount = 80;

enum class TVorlaneTextureKind : std::uint8_t { Texture2D, Texture3D, CubeMap, ImageTexture3D, Array2D };
enum class TVorlaneTextureWrap : std::uint8_t { Clamp, ClampToEdge, ClampToBorder, Repeated, MirroredRepeat };
enum class TVorlaneTextureDataType : std::uint8_t {
  dtByte, dtUnsignedByte, dtShort, dtUnsignedShort, dtInt, dtUnsignedInt, dtFloat, dtHalfFloat, dt2Bytes, dt3Bytes,
  dt4Bytes, dtDouble
};
enum class TVorlaneCubeMapFace : std::uint8_t { PositiveX, NegativeX, PositiveY, NegativeY, PositiveZ, NegativeZ };

/// Bytes of one pixel of each format, by ordinal.
extern const std::int32_t PixelFormatExBytes[PixelFormatExCount];
/// PixelFormatExBytes with 0 for an ordinal outside the table.
std::int32_t PixelFormatExByteCount(TPixelFormatEx AFormat) noexcept;

/// Pixel-format helper. The static operations forward to PixelFormatExHelperClass.
class TPixelFormatExHelper {
public:
  virtual ~TPixelFormatExHelper() = default;
  virtual std::intptr_t PlatformToValue(TPixelFormatEx AFormat) const;
  virtual bool PlatformIsIntegerTexture(std::intptr_t AFormat) const;

  static std::intptr_t ToValue(TPixelFormatEx AFormat);
  static std::intptr_t ToValue(TPixelFormat AFormat) { return ToValue(static_cast<TPixelFormatEx>(AFormat)); }
  /// Raises "failed to convert to TPixelFormat: %s is only valid in TPixelFormatEx" from R on.
  static TPixelFormat ToPixelFormat(TPixelFormatEx AFormat);
  static TPixelFormatEx GetCorrespondingFormat(TPixelFormatEx AComp) noexcept;
  static TVorlaneTextureDataType GetCorrespondingDataType(TPixelFormatEx AComp) noexcept;
  /// The base format to hand data over in; a mismatch is only logged.
  static TPixelFormatEx CompatibleFormat(TPixelFormatEx AComp, TPixelFormatEx AFormat);
  static std::string ToString(TPixelFormatEx AFormat);
  static bool IsIntegerTexture(TPixelFormatEx AFormat) noexcept;
  static bool IsIntegerTexture(std::intptr_t AFormat);
};

class TVorlaneTextureWrapHelper {
public:
  virtual ~TVorlaneTextureWrapHelper() = default;
  virtual std::intptr_t PlatformToValue(TVorlaneTextureWrap AType) const;
  static std::intptr_t ToValue(TVorlaneTextureWrap AType);
};

class TVorlaneTextureDataTypeHelper {
public:
  virtual ~TVorlaneTextureDataTypeHelper() = default;
  virtual std::intptr_t PlatformToValue(TVorlaneTextureDataType AType) const;
  static std::intptr_t ToValue(TVorlaneTextureDataType AType);
  static std::string ToString(TVorlaneTextureDataType AType);
};

extern const TPixelFormatExHelper* PixelFormatExHelperClass;
extern const TVorlaneTextureWrapHelper* TextureWrapHelperClass;
extern const TVorlaneTextureDataTypeHelper* TextureDataTypeHelperClass;
const TPixelFormatExHelper& AbstractPixelFormatExHelper();
const TVorlaneTextureWrapHelper& AbstractTextureWrapHelper();
const TVorlaneTextureDataTypeHelper& AbstractTextureDataTypeHelper();

/// "clamp", "clamp_to_edge", "clamp_to_border", "repeat", "mirrored_repeat"; "clamp" otherwise.
std::string TextureWrapToString(TVorlaneTextureWrap AWrap);
/// Trimmed and lower-cased; an unknown text gives ClampToEdge.
TVorlaneTextureWrap StringToTextureWrap(std::string_view AText);

class TVorlaneTexture;
class TVorlaneTextureBitmap;

/// Class operations that make framework textures of the installed class.
class TVorlaneTextureClass {
public:
  virtual ~TVorlaneTextureClass() = default;
  [[nodiscard]] virtual std::unique_ptr<TVorlaneTexture> Create() const;
};
class TVorlaneTextureBitmapClass {
public:
  virtual ~TVorlaneTextureBitmapClass() = default;
  [[nodiscard]] virtual std::unique_ptr<TVorlaneTextureBitmap> Create() const;
};
extern const TVorlaneTextureClass* VorlaneTextureClass;
extern const TVorlaneTextureBitmapClass* VorlaneTextureBitmapClass;
const TVorlaneTextureClass& AbstractVorlaneTextureClass();
const TVorlaneTextureBitmapClass& AbstractVorlaneTextureBitmapClass();

/// The framework texture: kind, internal and transfer format, data type, wraps,
/// border colour, depth, mip levels, cube face and an optional CPU pixel block
/// that the context uploads instead of the platform pixels.
class TVorlaneTexture : public TTexture {
  VORLANE_CLASS(TVorlaneTexture, TTexture)
public:
  TVorlaneTexture();
  ~TVorlaneTexture() override;
  /// A texture of the installed class.
  [[nodiscard]] static std::unique_ptr<TVorlaneTexture> Create() { return VorlaneTextureClass->Create(); }

  TVorlaneTextureKind Kind() const noexcept { return FKind; }
  void SetKind(TVorlaneTextureKind AValue) noexcept { FKind = AValue; }
  int TextureUnit() const noexcept { return FTextureUnit; }
  void SetTextureUnit(int AValue) noexcept { FTextureUnit = AValue; }
  TPixelFormatEx Components() const noexcept { return FComponents; }
  void SetComponents(TPixelFormatEx AValue) noexcept { FComponents = AValue; }
  TPixelFormatEx Format() const noexcept { return FFormat; }
  void SetFormat(TPixelFormatEx AValue) noexcept { FFormat = AValue; }
  TVorlaneTextureDataType DataType() const noexcept { return FDataType; }
  void SetDataType(TVorlaneTextureDataType AValue) noexcept { FDataType = AValue; }
  TVorlaneTextureWrap WrapS() const noexcept { return FWrapS; }
  void SetWrapS(TVorlaneTextureWrap AValue) noexcept { FWrapS = AValue; }
  TVorlaneTextureWrap WrapT() const noexcept { return FWrapT; }
  void SetWrapT(TVorlaneTextureWrap AValue) noexcept { FWrapT = AValue; }
  TVorlaneTextureWrap WrapR() const noexcept { return FWrapR; }
  void SetWrapR(TVorlaneTextureWrap AValue) noexcept { FWrapR = AValue; }
  const TAlphaColorF& BorderColor() const noexcept { return FBorderColor; }
  void SetBorderColor(const TAlphaColorF& AValue) noexcept { FBorderColor = AValue; }
  int Depth() const noexcept { return FDepth; }
  void SetDepth(int AValue) noexcept { FDepth = AValue; }
  TTextureStyles StyleEx() const noexcept { return FStyleEx; }
  void SetStyleEx(TTextureStyles AValue) noexcept { FStyleEx = AValue; }
  bool ImageAccessable() const noexcept { return FImageAccessable; }
  void SetImageAccessable(bool AValue) noexcept { FImageAccessable = AValue; }
  int MipMapLevels() const noexcept { return FMipMapLevels; }
  void SetMipMapLevels(int AValue) noexcept { FMipMapLevels = AValue; }
  int CurrentMipMapLevel() const noexcept { return FCurrentMipMapLevel; }
  void SetCurrentMipMapLevel(int AValue) noexcept { FCurrentMipMapLevel = AValue; }
  TVorlaneCubeMapFace AttachedCubeMapFace() const noexcept { return FAttachedCubeMapFace; }
  void SetAttachedCubeMapFace(TVorlaneCubeMapFace AValue) noexcept { FAttachedCubeMapFace = AValue; }
  bool IsCompressed() const noexcept { return FIsCompressed; }
  /// The CPU pixel block the context uploads instead of the platform pixels; it
  /// is shared with the texture bitmap it came from, so it stays alive and sized
  /// as long as either holds it.
  const std::uint8_t* Buffer() const noexcept { return FBuffer ? FBuffer->data() : nullptr; }
  std::int64_t BufferSize() const noexcept { return FBuffer ? static_cast<std::int64_t>(FBuffer->size()) : 0; }
  const std::shared_ptr<std::vector<std::uint8_t>>& SharedBuffer() const noexcept { return FBuffer; }
  void SetSharedBuffer(std::shared_ptr<std::vector<std::uint8_t>> ABuffer) noexcept { FBuffer = std::move(ABuffer); }

  /// True once texels were written to the GPU side that no picture of a bitmap
  /// holds (faces, slices or a whole block sent by a texture bitmap, or a
  /// texture handed to a bitmap); a picture assigned since clears it.
  bool HasGPUOnlyTexels() const noexcept { return FGPUOnlyTexels; }
  void SetHasGPUOnlyTexels(bool AValue) noexcept { FGPUOnlyTexels = AValue; }

  /// Binding query and texture target of the kind.
  virtual void GetBindingAndKind(std::uint32_t& ABinding, std::uint32_t& AKind) const;
  /// Internal format, transfer format and data type as API values.
  void GetFormatAndType(std::uint32_t& AComps, std::uint32_t& AFormat, std::uint32_t& ADataType) const;
  /// From a TVorlaneTexture or TVorlaneTextureBitmap: their settings (the unit only
  /// from a texture), then the picture of a bitmap. Another texture only copies settings.
  void Assign(const TPersistent* ASource) override;
  virtual void Clear();
  virtual void GenerateMipMap();
  /// Reads level ALevel back; false (and nothing) without a GPU side.
  virtual bool RequestTextureData(std::vector<std::uint8_t>& ABytes, std::int64_t& ASize, int ALevel);
  /// Writes the wraps, filters, border colour and mip chain of the current
  /// settings to the GPU side, leaving its texels; nothing without a GPU side.
  virtual void UpdateSampling();

private:
  TVorlaneTextureKind FKind = TVorlaneTextureKind::Texture2D;
  int FTextureUnit = -1;
  TPixelFormatEx FComponents = TPixelFormatEx::RGBA8;
  TPixelFormatEx FFormat = TPixelFormatEx::BGRA;
  TVorlaneTextureDataType FDataType = TVorlaneTextureDataType::dtUnsignedByte;
  TVorlaneTextureWrap FWrapS = TVorlaneTextureWrap::Repeated;
  TVorlaneTextureWrap FWrapT = TVorlaneTextureWrap::Repeated;
  TVorlaneTextureWrap FWrapR = TVorlaneTextureWrap::Repeated;
  TAlphaColorF FBorderColor;
  int FDepth = 0;
  TTextureStyles FStyleEx;
  bool FImageAccessable = false;
  int FMipMapLevels = 0;
  int FCurrentMipMapLevel = 0;
  TVorlaneCubeMapFace FAttachedCubeMapFace = TVorlaneCubeMapFace::PositiveX;
  bool FIsCompressed = false;
  bool FGPUOnlyTexels = false;
  std::shared_ptr<std::vector<std::uint8_t>> FBuffer;
};

/// A bitmap that owns a framework texture, with batched set-up and an optional
/// CPU pixel block of any format.
class TVorlaneTextureBitmap : public TTextureBitmap {
  VORLANE_CLASS(TVorlaneTextureBitmap, TTextureBitmap)
public:
  TVorlaneTextureBitmap();
  ~TVorlaneTextureBitmap() override;
  [[nodiscard]] static std::unique_ptr<TVorlaneTextureBitmap> Create() { return VorlaneTextureBitmapClass->Create(); }
  [[nodiscard]] static std::unique_ptr<TVorlaneTextureBitmap> Create(int AWidth, int AHeight);

  TVorlaneTextureKind Kind() const noexcept { return FKind; }
  void SetKind(TVorlaneTextureKind AValue) noexcept { FKind = AValue; }
  TPixelFormatEx Format() const noexcept { return FFormat; }
  /// Only base formats; others raise "invalid texture format". Sets the pixel format too.
  void SetFormat(TPixelFormatEx AValue);
  TPixelFormatEx Components() const noexcept { return FComponents; }
  void SetComponents(TPixelFormatEx AValue);
  TVorlaneTextureDataType DataType() const noexcept { return FDataType; }
  void SetDataType(TVorlaneTextureDataType AValue);
  TVorlaneCubeMapFace AttachedCubeMapFace() const noexcept { return FAttachedCubeMapFace; }
  void SetAttachedCubeMapFace(TVorlaneCubeMapFace AValue);
  TTextureFilter MinFilter() const noexcept { return FMinFilter; }
  void SetMinFilter(TTextureFilter AValue) noexcept { FMinFilter = AValue; }
  TTextureFilter MagFilter() const noexcept { return FMagFilter; }
  void SetMagFilter(TTextureFilter AValue) noexcept { FMagFilter = AValue; }
  TVorlaneTextureWrap WrapS() const noexcept { return FWrapS; }
  void SetWrapS(TVorlaneTextureWrap AValue) noexcept { FWrapS = AValue; }
  TVorlaneTextureWrap WrapT() const noexcept { return FWrapT; }
  void SetWrapT(TVorlaneTextureWrap AValue) noexcept { FWrapT = AValue; }
  TVorlaneTextureWrap WrapR() const noexcept { return FWrapR; }
  void SetWrapR(TVorlaneTextureWrap AValue) noexcept { FWrapR = AValue; }
  TTextureStyles Style() const noexcept { return FStyle; }
  void SetStyle(TTextureStyles AValue) noexcept { FStyle = AValue; }
  const TAlphaColorF& BorderColor() const noexcept { return FBorderColor; }
  void SetBorderColor(const TAlphaColorF& AValue) noexcept { FBorderColor = AValue; }
  int Depth() const noexcept { return FDepth; }
  void SetDepth(int AValue) noexcept { FDepth = AValue; }
  bool ProtectFormatSettings() const noexcept { return FProtectFormatSettings; }
  void SetProtectFormatSettings(bool AValue) noexcept { FProtectFormatSettings = AValue; }
  int MipMapLevels() const noexcept { return FMipMapLevels; }
  void SetMipMapLevels(int AValue) noexcept { FMipMapLevels = AValue; }
  bool IsCompressed() const noexcept { return FIsCompressed; }
  void SetIsCompressed(bool) noexcept {}
  /// Compressed pixels; the bitmap carries no compression of its own, so null.
  TMemoryStream* CompressedData() const noexcept { return FCompressedData.get(); }

  /// The pixel format of the bitmap's picture (a transfer format's ordinal for
  /// formats the platform does not know).
  TPixelFormat PixelFormat() const noexcept { return FPixelFormat; }
  /// ReleaseImageHandle, then RecreateImageHandle: the former pixels are not carried over.
  void SetPixelFormat(TPixelFormat AValue);
  /// A new picture of the current size in APixelFormat, every pixel 0.
  void RecreateImageHandle(TPixelFormat APixelFormat);
  /// Drops the picture's pixels; the size is kept for RecreateImageHandle.
  void ReleaseImageHandle();

  const std::uint8_t* Buffer() const noexcept { return FBuffer ? FBuffer->data() : nullptr; }
  std::int64_t BufferSize() const noexcept { return FBuffer ? static_cast<std::int64_t>(FBuffer->size()) : 0; }
  const std::shared_ptr<std::vector<std::uint8_t>>& SharedBuffer() const noexcept { return FBuffer; }
  /// The writable block: its hand-out counts as a write of the picture (see
  /// PictureWrites), as the writable Bits() does; readers take Buffer().
  std::uint8_t* MutableBuffer() noexcept {
    if (!FBuffer) return nullptr;
    CountPictureWrite();
    return FBuffer->data();
  }

  /// The bitmap's texture as framework texture (made on first use).
  TVorlaneTexture* VorlaneTexture();

  void BeginSetup() noexcept { ++FSettingUp; }
  /// The outermost end sizes the CPU buffer for the final settings.
  void EndSetup();
  int SettingUp() const noexcept { return FSettingUp; }
  void ValidateBuffer() { AllocateBuffer(); }
  void Set3DSize(int AWidth, int AHeight, int ADepth);
  void GetFormatAndType(const TTexture* ATexture, std::uint32_t& AComps, std::uint32_t& AFormat,
                        std::uint32_t& ADataType) const;
  /// The texture while it has a GPU side (or when there is none); a texture without a handle reads as null.
  TTexture* TextureReference() const;
  /// The bitmap takes ATexture as its own texture.
  void SetTextureReference(std::unique_ptr<TTexture> ATexture);
  void UnsetTextureReference() noexcept { ReleaseTexture(); }
  /// Keeps a texture that holds texels written only to the GPU (faces, slices,
  /// buffers, or a texture handed to the bitmap) while its GPU side still has the
  /// bitmap's kind, size and formats and the picture was not written since, and
  /// hands it the bitmap's wraps, filters, border colour and style: a texture
  /// made anew from the bitmap would lose those texels. Any other texture is
  /// dropped, so that the next use makes it anew from the bitmap's picture as it
  /// is then (edited in place or not): whichever side wrote last is drawn.
  void KeepOrUnsetTextureReference();
  void ClearAfterCompression() {}
  void Recompress() { std::lock_guard Lock(FLock); }
  void Decompress() { std::lock_guard Lock(FLock); }
  void Assign(const TPersistent* ASource) override;

  /// Upload hooks of the installed class.
  void UpdateCubeMapFace(TVorlaneCubeMapFace ASide, TBitmap* ABitmap);
  virtual void UpdateCubeMapFace(TVorlaneCubeMapFace ASide, TTexture* ATexture, const void* ABits, int APitch);
  virtual void UpdateBuffer(const void* ABuffer, std::int64_t ASize);
  virtual void Update3DSlice(int ASlice, const void* ABuffer, std::int64_t ASize);

protected:
  virtual void AllocateBuffer();
  virtual void ReleaseBuffer() noexcept;
  /// Marks ATexture as holding texels the picture does not, written now: a
  /// later write of the picture takes over again.
  void GPUWritten(TVorlaneTexture& ATexture) noexcept;

private:
  TVorlaneTextureKind FKind = TVorlaneTextureKind::Texture2D;
  TPixelFormatEx FComponents = TPixelFormatEx::RGBA8;
  TPixelFormatEx FFormat = TPixelFormatEx::BGRA;
  TTextureFilter FMinFilter = TTextureFilter::Linear;
  TTextureFilter FMagFilter = TTextureFilter::Linear;
  TVorlaneTextureWrap FWrapS = TVorlaneTextureWrap::ClampToEdge;
  TVorlaneTextureWrap FWrapT = TVorlaneTextureWrap::ClampToEdge;
  TVorlaneTextureWrap FWrapR = TVorlaneTextureWrap::ClampToEdge;
  TVorlaneTextureDataType FDataType = TVorlaneTextureDataType::dtUnsignedByte;
  TTextureStyles FStyle;
  TAlphaColorF FBorderColor;
  int FDepth = 0;
  TVorlaneCubeMapFace FAttachedCubeMapFace = TVorlaneCubeMapFace::PositiveX;
  bool FProtectFormatSettings = false;
  int FSettingUp = 0;
  bool FIsCompressed = false;
  std::unique_ptr<TMemoryStream> FCompressedData;
  TPixelFormat FPixelFormat = TPixelFormat::BGRA;
  int FMipMapLevels = 0;
  std::shared_ptr<std::vector<std::uint8_t>> FBuffer;
  /// PictureWrites at the last write to the GPU side alone.
  std::uint64_t FPictureWritesAtGPUWrite = 0;
  mutable std::recursive_mutex FLock;
};

} // namespace Vorlane
