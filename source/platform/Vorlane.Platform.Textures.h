#pragma once
// GPU textures of the 3D context. A texture is a CPU description (size, pixel
// format, style, filters) plus the GL name that the default context class gives
// it when it is first initialised; the context class creates, uploads and
// releases the GPU side.

#include "Vorlane.Platform.Classes.h"
#include "Vorlane.Platform.EnumSet.h"

#include <cstdint>
#include <span>
#include <vector>

namespace Vorlane {

enum class TTextureStyle : std::uint8_t { MipMaps, Dynamic, RenderTarget, Volatile };
using TTextureStyles = TEnumSet<TTextureStyle>;

enum class TTextureFilter : std::uint8_t { Nearest, Linear };

/// Pixel formats of the platform. The framework's extended format list starts
/// with these 24 values under the same ordinals (it names 17 "Alpha").
enum class TPixelFormat : std::uint8_t {
  None, RGB, RGBA, BGR, BGRA, RGBA16, BGR_565, BGRA4, BGR4, BGR5_A1, BGR5, BGR10_A2, RGB10_A2,
  L, LA, LA4, L16, A, R16F, RG16F, RGBA16F, R32F, RG32F, RGBA32F
};

/// Bytes of one pixel of AFormat (0 for None).
int PixelFormatBytes(TPixelFormat AFormat) noexcept;

/// A texture of the 3D context. Its GL side is made through the default context
/// class (TContextManager); the destructor releases it.
class TTexture : public TPersistent {
  VORLANE_CLASS(TTexture, TPersistent)
public:
  TTexture();
  ~TTexture() override;

  int Width() const noexcept { return FWidth; }
  int Height() const noexcept { return FHeight; }
  void SetWidth(int AValue) { SetSize(AValue, FHeight); }
  void SetHeight(int AValue) { SetSize(FWidth, AValue); }
  /// Changing the size of an initialised texture releases its GPU side first.
  void SetSize(int AWidth, int AHeight);
  bool IsEmpty() const noexcept { return FWidth * FHeight == 0; }

  TPixelFormat PixelFormat() const noexcept { return FPixelFormat; }
  void SetPixelFormat(TPixelFormat AValue) noexcept;
  int BytesPerPixel() const noexcept { return PixelFormatBytes(FPixelFormat); }
  TTextureStyles Style() const noexcept { return FStyle; }
  void SetStyle(TTextureStyles AValue) noexcept { FStyle = AValue; }
  TTextureFilter MinFilter() const noexcept { return FMinFilter; }
  void SetMinFilter(TTextureFilter AValue) noexcept { FMinFilter = AValue; }
  TTextureFilter MagFilter() const noexcept { return FMagFilter; }
  void SetMagFilter(TTextureFilter AValue) noexcept { FMagFilter = AValue; }
  float TextureScale() const noexcept { return FTextureScale; }
  void SetTextureScale(float AValue) noexcept { FTextureScale = AValue; }

  /// The GL texture name; 0 while the texture has no GPU side.
  std::uint32_t Handle() const noexcept { return FHandle; }
  /// Written by the context class only.
  void SetHandle(std::uint32_t AHandle) noexcept { FHandle = AHandle; }

  /// The pixels taken over by the last Assign, uploaded by Initialize; empty
  /// once uploaded or when there were none.
  std::span<const std::uint8_t> Bits() const noexcept { return FBits; }

  /// Makes the GPU side through the default context class when there is none,
  /// and uploads pending pixels. Does nothing without a registered context class.
  void Initialize();
  /// Releases the GPU side (nothing when there is none).
  void Finalize();
  /// Uploads APitch-spaced rows of pixels (initialising first when needed).
  void UpdateTexture(const void* ABits, int APitch);

  /// From a TBitmap: releases the GPU side, takes size, pixels and BGRA, and sets
  /// Style to {Dynamic}. Null or any other source raises EConvertError.
  void Assign(const TPersistent* ASource) override;

private:
  int FWidth = 0;
  int FHeight = 0;
  TPixelFormat FPixelFormat = TPixelFormat::None;
  TTextureStyles FStyle;
  TTextureFilter FMinFilter = TTextureFilter::Linear;
  TTextureFilter FMagFilter = TTextureFilter::Linear;
  float FTextureScale = 1;
  std::uint32_t FHandle = 0;
  std::vector<std::uint8_t> FBits;
};

} // namespace Vorlane
