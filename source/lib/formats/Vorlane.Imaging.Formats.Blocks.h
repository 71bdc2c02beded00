#pragma once
// The 4x4 block formats (DXT1, DXT3, DXT5, BTC, ATI1N, ATI2N): whole-image
// decoders into the plain format, encoders from it, and the conversion between
// block and plain images.

#include "Vorlane.Imaging.Types.h"

#include <cstdint>

namespace Vorlane {

/// Decodes the blocks of AImage into ATarget, the pixels of an image of the same
/// size in the format's plain format (A8R8G8B8 or Gray8).
void DecodeBlockImage(const TImageData& AImage, std::uint8_t* ATarget, TImageFormatId AFormat);
/// Encodes ASource, a plain image of AImage's size, into AImage's blocks.
void EncodeBlockImage(const std::uint8_t* ASource, TImageData& AImage, TImageFormatId AFormat);
/// Converts AImage in place when either side is block-compressed.
void ConvertCompressedImage(TImageData& AImage, const TImageFormatDescriptor& ASource,
                            const TImageFormatDescriptor& ATarget);

} // namespace Vorlane
