#pragma once
// CPU bitmaps: 32-bit BGRA pixels (bytes B, G, R, A; straight alpha; rows top-down)
// with decoding of PNG, JPEG, BMP, GIF and TIFF files.

#include "Vorlane.Platform.Classes.h"
#include "Vorlane.Platform.Textures.h"
#include "Vorlane.Platform.Event.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Vorlane {

class TStream;

/// A picture in memory. Throws EBitmapError when a file cannot be decoded.
class TBitmap : public TPersistent {
  VORLANE_CLASS(TBitmap, TPersistent)
public:
  static constexpr int BytesPerPixel = 4;

  TBitmap() = default;
  TBitmap(int AWidth, int AHeight);

  int Width() const noexcept { return FWidth; }
  int Height() const noexcept { return FHeight; }
  bool IsEmpty() const noexcept { return FWidth == 0 || FHeight == 0; }
  int Pitch() const noexcept { return FWidth * BytesPerPixel; }

  /// Resizes and clears every pixel to 0. Negative sides raise EBitmapError.
  void SetSize(int AWidth, int AHeight);

  /// The pixel rows, Height() * Pitch() bytes. The writable rows count as a
  /// write of the picture (see PictureWrites); readers take the const ones.
  std::span<std::uint8_t> Bits() noexcept {
    ++FPictureWrites;
    return FBits;
  }
  std::span<const std::uint8_t> Bits() const noexcept { return FBits; }

  /// The pixel at (AX, AY) as 0xAARRGGBB. Out of range raises EBitmapError.
  /// Mirrors the rows (top becomes bottom) or the columns (left becomes right).
  void FlipVertical();
  void FlipHorizontal();
  std::uint32_t GetPixel(int AX, int AY) const;
  void SetPixel(int AX, int AY, std::uint32_t AColor);

  /// Deep copy of a bitmap; nullptr empties the bitmap. Any other source raises
  /// EConvertError.
  void Assign(const TPersistent* ASource) override;

  /// Decodes a PNG, JPEG, BMP, GIF (its first frame) or TIFF (its first page)
  /// file, recognised by its content. A file that cannot
  /// be opened raises EFOpenError; any other format or a failed decode raises
  /// EBitmapError. On failure the bitmap keeps its previous picture.
  void LoadFromFile(const std::string& AFileName);
  void LoadFromBytes(std::span<const std::uint8_t> AData);
  /// Decodes the bytes from the stream's position to its end.
  void LoadFromStream(TStream& AStream);

  /// Raised after the pixels changed as a whole (size, load, assign, SetPixel excepted).
  TEvent<void(TBitmap* ASender)> OnChange;

  /// How often the picture was written: each change as a whole, each SetPixel
  /// and each hand-out of the writable rows. An edit in place sends no change,
  /// so a holder that must know whether the picture was written since it last
  /// looked compares two readings.
  std::uint64_t PictureWrites() const noexcept { return FPictureWrites; }

protected:
  virtual void Changed();
  /// For a holder that hands out another writable form of the picture: that
  /// hand-out is a write as the writable rows are.
  void CountPictureWrite() noexcept { ++FPictureWrites; }

private:
  std::size_t OffsetOf(int AX, int AY) const;

  int FWidth = 0;
  int FHeight = 0;
  std::vector<std::uint8_t> FBits;
  std::uint64_t FPictureWrites = 0;
};

/// A bitmap meant to be uploaded as a texture. Its texture is made on first use
/// through the default context class; every later change of the picture is
/// handed to the texture again.
class TTextureBitmap : public TBitmap {
  VORLANE_CLASS(TTextureBitmap, TBitmap)
public:
  using TBitmap::TBitmap;
  ~TTextureBitmap() override;

  /// The bitmap's texture, made on first use; null when no context class is registered.
  TTexture* Texture();
  /// The texture if it exists, without making one.
  TTexture* CurrentTexture() const noexcept { return FTexture.get(); }
  /// Destroys the texture; the next Texture() makes a new one.
  void ReleaseTexture() noexcept;

protected:
  void Changed() override;
  /// Makes ATexture the bitmap's texture, destroying the previous one.
  void SetTextureObject(std::unique_ptr<TTexture> ATexture) noexcept;

private:
  std::unique_ptr<TTexture> FTexture;
};

} // namespace Vorlane
