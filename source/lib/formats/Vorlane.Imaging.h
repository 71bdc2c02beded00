#pragma once
// Operations on one image (create, validate, clone, convert, flip, resize, swap
// channels, copy and stretch rectangles), the palette routines, the numbered
// imaging options and the way imaging errors are raised.

#include "Vorlane.Imaging.Types.h"

#include <cstdint>
#include <string>

namespace Vorlane {

// ---- Errors ----------------------------------------------------------------------

/// Raises EImagingError with AMessage. Called while an exception is being
/// handled, it appends " Exception Message: " and that exception's text.
[[noreturn]] void RaiseImagingError(const std::string& AMessage);

/// Always-on argument check: raises EImagingError with AMessage when ACondition
/// fails (the operations wrap it in their own message).
void CheckImaging(bool ACondition, const char* AMessage);

/// Text for error messages: the image's address, size, format and memory.
[[nodiscard]] std::string DescribeImageData(const TImageData& AImage);
/// The format's name, or "Unknown and unsupported format".
[[nodiscard]] std::string FormatIdToName(std::int32_t AFormat);
[[nodiscard]] bool GetImageFormatDescriptor(std::int32_t AFormat, TImageFormatDescriptor& AInfo);

// ---- Image data ------------------------------------------------------------------

/// Largest pixel block an image may hold; larger requests fail to create.
inline constexpr std::int64_t MaxImageDataSize = 0x7FFFFFFF;

void ClearImageData(TImageData& AImage);
/// Creates a zero-filled image; format 1 becomes A8R8G8B8 and block formats
/// take the next multiples of 4. Sides below 1, unknown formats and sizes over
/// MaxImageDataSize raise "Error while creating image data with params: ...".
bool CreateImageData(std::int32_t AWidth, std::int32_t AHeight, std::int32_t AFormat, TImageData& AImage);
/// CreateImageData without clearing the pixels, for a caller that writes every
/// byte of them straight away (a decoder): clearing a large image costs as much
/// as a quick decode.
bool CreateImageDataForOverwrite(std::int32_t AWidth, std::int32_t AHeight, std::int32_t AFormat,
                                 TImageData& AImage);
[[nodiscard]] bool IsImageDataValid(const TImageData& AImage);
bool FreeImageData(TImageData& AImage);
void FreeImageArray(TDynImageDataArray& AImages);
[[nodiscard]] bool IsImageArrayValid(const TDynImageDataArray& AImages);
/// Deep copy into AClone; false (AClone untouched) when AImage is not valid.
bool CloneImageData(const TImageData& AImage, TImageData& AClone);
/// In-place conversion; the image is replaced only once the new pixels are complete.
bool ConvertImageData(TImageData& AImage, std::int32_t ADestFormat);
bool FlipImageData(TImageData& AImage);
/// Filter 0 nearest neighbour, 1 linear, 2 Catmull-Rom.
bool ResizeImageData(TImageData& AImage, std::int32_t ANewWidth, std::int32_t ANewHeight, std::int32_t AFilter);
/// Channels by byte position in a 32-bit colour: 0 blue, 1 green, 2 red, 3 alpha.
bool SwapImageChannels(TImageData& AImage, std::int32_t ASrcChannel, std::int32_t ADstChannel);
bool CopyImageRect(const TImageData& ASrc, std::int32_t ASrcX, std::int32_t ASrcY, std::int32_t AWidth,
                   std::int32_t AHeight, TImageData& ADst, std::int32_t ADstX, std::int32_t ADstY);
bool StretchImageRect(const TImageData& ASrc, std::int32_t ASrcX, std::int32_t ASrcY, std::int32_t ASrcWidth,
                      std::int32_t ASrcHeight, TImageData& ADst, std::int32_t ADstX, std::int32_t ADstY,
                      std::int32_t ADstWidth, std::int32_t ADstHeight, std::int32_t AFilter);

// ---- Palettes --------------------------------------------------------------------

/// The first exact match, else the entry with the smallest sum of channel
/// differences (the first on ties); -1 only for an empty palette.
[[nodiscard]] std::int32_t FindNearestPaletteColor(const TColor32Rec* APalette, std::int32_t ACount,
                                                   std::uint32_t AColor);
void FillGrayPalette(TColor32Rec* APalette, std::int32_t ACount);
void SwapPaletteChannels(TColor32Rec* APalette, std::int32_t ACount, std::int32_t ASrcChannel,
                         std::int32_t ADstChannel);

// ---- Options ---------------------------------------------------------------------

inline constexpr std::int32_t ImagingTargaRLE = 13;
inline constexpr std::int32_t ImagingDDSLoadedCubeMap = 14;
inline constexpr std::int32_t ImagingDDSLoadedVolume = 15;
inline constexpr std::int32_t ImagingDDSLoadedMipMapCount = 16;
inline constexpr std::int32_t ImagingDDSLoadedDepth = 17;
inline constexpr std::int32_t ImagingDDSSaveCubeMap = 18;
inline constexpr std::int32_t ImagingDDSSaveVolume = 19;
inline constexpr std::int32_t ImagingDDSSaveMipMapCount = 20;
inline constexpr std::int32_t ImagingDDSSaveDepth = 21;
inline constexpr std::int32_t ImagingColorReductionMask = 128;
inline constexpr std::int32_t ImagingLoadOverrideFormat = 129;
inline constexpr std::int32_t ImagingSaveOverrideFormat = 130;
inline constexpr std::int32_t ImagingMipMapFilter = 131;

/// Value of an unknown or unbound option.
inline constexpr std::int32_t InvalidOption = -2147483647;

/// Binds an option id to a variable that the caller owns and keeps alive until
/// it calls UnregisterImageOption. False for a negative id. The registry is
/// guarded by a lock, so options may be read while another thread registers.
bool RegisterImageOption(std::int32_t AOptionId, std::int32_t* AVariable);
/// Unbinds the id when it is still bound to AVariable.
void UnregisterImageOption(std::int32_t AOptionId, std::int32_t* AVariable);
[[nodiscard]] std::int32_t GetImageOption(std::int32_t AOptionId);
/// Stores AValue in the bound variable; false when the id is unbound.
bool SetImageOption(std::int32_t AOptionId, std::int32_t AValue);
/// Number of slots of the option table.
[[nodiscard]] std::int32_t ImageOptionTableLength();

/// Saves and restores the values of every bound option, eight levels deep.
class TOptionStack {
public:
  bool Push();
  bool Pop();
};
/// The process's option stack.
[[nodiscard]] TOptionStack& ImageOptionStack();

} // namespace Vorlane
