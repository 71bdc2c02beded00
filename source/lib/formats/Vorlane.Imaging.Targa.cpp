/*
 * Loads and saves Truevision Targa images. A load reads the 18-byte header and picks the pixel
 * format from the image type and pixel size. It then reads an optional colour map into the palette
 * and checks that the remaining bytes can hold the pixels. The pixels are read raw or through the
 * run-length decoder, trailing extension and footer blocks are consumed, and the row and column
 * order is fixed. A save writes a top-down header, an optional 24- or 32-bit colour map and the
 * pixels, run-length encoded row by row when FUseRLE, bound in the option registry by the
 * constructor, is non-zero.
 */
#include "Vorlane.Imaging.Targa.h"

#include "Vorlane.Imaging.Formats.h"
#include "Vorlane.Imaging.Utility.h"
#include "Vorlane.Imaging.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace Vorlane {

namespace {

#pragma pack(push, 1)
struct TTargaHeader {
  std::uint8_t IDLength;
  std::uint8_t ColorMapType;
  std::uint8_t ImageType;
  std::uint16_t ColorMapOff;
  std::uint16_t ColorMapLength;
  std::uint8_t ColorEntrySize;
  std::uint16_t XOrg;
  std::uint16_t YOrg;
  std::uint16_t Width;
  std::uint16_t Height;
  std::uint8_t PixelSize;
  std::uint8_t Desc;
};
#pragma pack(pop)
// The header is read and written as raw bytes, so the packed layout must match the 18 bytes on
// disk.
static_assert(sizeof(TTargaHeader) == 18);

// Bits of the descriptor byte: a set 0x10 means pixels run right to left, and a clear 0x20 means
// the bottom row comes first.
constexpr std::uint8_t DescRightToLeft = 0x10;
constexpr std::uint8_t DescTopDown = 0x20;
// Compared with the 16 bytes at offset 8 of a 26-byte footer.
constexpr char Signature[] = "TRUEVISION-XFILE";

/// Reads run-length packets chunk by chunk, so it never holds more input than
/// it needs and stops at the last pixel whatever the packets claim.
class TRLEDecoder {
public:
  explicit TRLEDecoder(const TImageIO& AIO) : FIO(AIO) {}

  // The fast path needs room for the largest possible packet (a header plus 128 raw pixels) in the
  // buffer, so it never meets end of data inside a packet. Near the end of the input, or when a
  // packet runs past the last pixel, bytes go through Next and Take instead, and those raise on
  // end of data.
  void Decode(std::uint8_t* ATarget, std::int64_t APixels, int ABpp) {
    std::int64_t Done = 0;
    std::uint8_t Pixel[4];
    while (Done < APixels) {
      if (FEnd - FPos < 1 + 128 * ABpp && !FDrained)
        Refill();
      // Whole packets inside the buffer take the short way.
      if (FEnd - FPos >= 1 + 128 * ABpp) {
        const std::uint8_t Header = FBuffer[std::size_t(FPos)];
        // The low seven bits hold the count minus one, and the top bit marks a repeat: 0x85 is six
        // copies of one pixel, 0x05 is six literal pixels.
        const std::int64_t Length = (Header & 0x7F) + 1;
        if (Length <= APixels - Done) {
          const std::uint8_t* In = FBuffer.data() + FPos + 1;
          std::uint8_t* Out = ATarget + Done * ABpp;
          if (Header & 0x80) {
            Fill(Out, In, Length, ABpp);
            FPos += 1 + ABpp;
          } else {
            std::memcpy(Out, In, std::size_t(Length * ABpp));
            FPos += 1 + Length * ABpp;
          }
          Done += Length;
          continue;
        }
      }
      const std::uint8_t Header = Next();
      // Count is cut to the pixels still needed; a repeat packet's single pixel is always read
      // whole.
      const std::int64_t Count = std::min<std::int64_t>((Header & 0x7F) + 1, APixels - Done);
      std::uint8_t* Out = ATarget + Done * ABpp;
      if (Header & 0x80) {
        for (int B = 0; B < ABpp; ++B)
          Pixel[B] = Next();
        Fill(Out, Pixel, Count, ABpp);
      } else {
        Take(Out, Count * ABpp);
        // A raw packet running past the image: its extra pixels are skipped.
        const std::int64_t Extra = (std::int64_t(Header & 0x7F) + 1 - Count) * ABpp;
        for (std::int64_t I = 0; I < Extra; ++I)
          (void)Next();
      }
      Done += Count;
    }
    // Leave the stream right after the pixel data.
    if (FEnd > FPos)
      FIO.Seek(-(FEnd - FPos), IO_SEEK_CUR);
  }

private:
  static void Fill(std::uint8_t* AOut, const std::uint8_t* APixel, std::int64_t ACount, int ABpp) {
    switch (ABpp) {
    case 1:
      std::memset(AOut, APixel[0], std::size_t(ACount));
      break;
    case 4: {
      std::uint32_t V;
      std::memcpy(&V, APixel, 4);
      for (std::int64_t I = 0; I < ACount; ++I)
        std::memcpy(AOut + 4 * I, &V, 4);
      break;
    }
    default:
      for (std::int64_t I = 0; I < ACount; ++I, AOut += ABpp)
        std::memcpy(AOut, APixel, std::size_t(ABpp));
      break;
    }
  }
  // Called only when less than a full packet remains. FDrained records a short read, so the
  // decoder stops asking for more once the input is used up.
  void Refill() {
    // Keep the unread tail and top the buffer up behind it.
    const std::int64_t Tail = FEnd - FPos;
    std::memmove(FBuffer.data(), FBuffer.data() + FPos, std::size_t(Tail));
    FPos = 0;
    const std::int64_t Got = FIO.Read(FBuffer.data() + Tail, std::int64_t(FBuffer.size()) - Tail);
    FEnd = Tail + std::max<std::int64_t>(Got, 0);
    FDrained = Got < std::int64_t(FBuffer.size()) - Tail;
  }
  // Only called with the buffer empty, so replacing it loses nothing; end of data here means the
  // packets did not cover every pixel.
  void Fill() {
    FPos = 0;
    FEnd = FIO.Read(FBuffer.data(), std::int64_t(FBuffer.size()));
    if (FEnd <= 0) {
      FEnd = 0;
      throw EImagingError("Unexpected end of data in TGA run-length data");
    }
  }
  std::uint8_t Next() {
    if (FPos == FEnd)
      Fill();
    return FBuffer[std::size_t(FPos++)];
  }
  void Take(std::uint8_t* ATarget, std::int64_t ACount) {
    while (ACount > 0) {
      if (FPos == FEnd)
        Fill();
      const std::int64_t N = std::min(ACount, FEnd - FPos);
      std::memcpy(ATarget, FBuffer.data() + FPos, std::size_t(N));
      ATarget += N;
      FPos += N;
      ACount -= N;
    }
  }

  const TImageIO& FIO;
  std::vector<std::uint8_t> FBuffer = std::vector<std::uint8_t>(65536);
  std::int64_t FPos = 0, FEnd = 0;
  bool FDrained = false;
};

/// Decodes run-length packets into APixels pixels of ABpp bytes and leaves the
/// handle right after the last packet used.
void DecodeRLE(const TImageIO& AIO, std::uint8_t* ATarget, std::int64_t APixels, int ABpp) {
  TRLEDecoder(AIO).Decode(ATarget, APixels, ABpp);
}

// Reverses each row in place and assumes rows of Width times ABpp bytes with no padding.
void MirrorRows(TImageData& AImage, int ABpp) {
  for (std::int32_t Y = 0; Y < AImage.Height; ++Y) {
    std::uint8_t* Row = AImage.Bits.get() + std::int64_t(Y) * AImage.Width * ABpp;
    for (std::int32_t L = 0, R = AImage.Width - 1; L < R; ++L, --R)
      for (int B = 0; B < ABpp; ++B)
        std::swap(Row[std::int64_t(L) * ABpp + B], Row[std::int64_t(R) * ABpp + B]);
  }
}

/// Pixels in a row from the current one up to the first of two equal neighbours.
std::int64_t RawRunLength(const std::uint8_t* APixels, std::int64_t ARemaining, int ABpp) {
  // Returns 0 when the first two pixels match, so the caller writes a repeat packet. A B C C D
  // gives 2. With no equal pair it returns one less than ARemaining, which leaves the last pixel
  // to a packet of its own.
  if (ARemaining == 1)
    return 1;
  for (std::int64_t I = 0; I + 1 < ARemaining; ++I)
    if (std::memcmp(APixels + I * ABpp, APixels + (I + 1) * ABpp, std::size_t(ABpp)) == 0)
      return I;
  return ARemaining - 1;
}

std::int64_t RepeatRunLength(const std::uint8_t* APixels, std::int64_t ARemaining, int ABpp) {
  std::int64_t N = 1;
  while (N < ARemaining && std::memcmp(APixels, APixels + N * ABpp, std::size_t(ABpp)) == 0)
    ++N;
  return N;
}

void EncodeRLERow(const std::uint8_t* ARow, std::int64_t AWidth, int ABpp, std::vector<std::uint8_t>& AOut) {
  std::int64_t X = 0;
  while (X < AWidth) {
    const std::uint8_t* P = ARow + X * ABpp;
    const std::int64_t Raw = RawRunLength(P, AWidth - X, ABpp);
    const std::int64_t Rep = RepeatRunLength(P, AWidth - X, ABpp);
    // Raw packets win whenever a literal stretch exists, and each packet holds at most 128 pixels.
    // A B C C D becomes 0x01 A B, then 0x81 C, then 0x00 D.
    const std::int64_t C = std::min<std::int64_t>(Raw, 128);
    if (C > 0) {
      AOut.push_back(std::uint8_t(C - 1));
      AOut.insert(AOut.end(), P, P + C * ABpp);
      X += C;
      continue;
    }
    const std::int64_t D = std::min<std::int64_t>(Rep, 128);
    AOut.push_back(std::uint8_t((D - 1) + 128));
    AOut.insert(AOut.end(), P, P + ABpp);
    X += D;
  }
}

/// Encodes every row on its own, so that no packet crosses a row, and writes
/// all rows with one write.
void EncodeRLE(const TImageIO& AIO, const TImageData& AImage, int ABpp) {
  std::vector<std::uint8_t> Out;
  // Worst case: one header byte per pixel of a row of distinct pixels.
  Out.reserve(std::size_t(AImage.Size + std::int64_t(AImage.Width) * AImage.Height));
  const std::int64_t Row = std::int64_t(AImage.Width) * ABpp;
  for (std::int32_t Y = 0; Y < AImage.Height; ++Y)
    EncodeRLERow(AImage.Bits.get() + Y * Row, AImage.Width, ABpp, Out);
  AIO.WriteExactly(Out.data(), std::int64_t(Out.size()));
}

} // namespace

// FUseRLE stays bound under ImagingTargaRLE for the object's lifetime and is unbound by the
// destructor.
TTargaFileFormat::TTargaFileFormat() {
  FName = "Truevision Targa Image";
  FCanLoad = FCanSave = true;
  FIsMultiImageFormat = false;
  SetMasks("*.tga");
  for (TImageFormatId Id : {ifIndex8, ifGray8, ifA1R5G5B5, ifR8G8B8, ifA8R8G8B8})
    FSupportedFormats.set(std::size_t(Id));
  RegisterImageOption(ImagingTargaRLE, &FUseRLE);
}

TTargaFileFormat::~TTargaFileFormat() { UnregisterImageOption(ImagingTargaRLE, &FUseRLE); }

// Peeks at the header and seeks back by the bytes read, so the handle ends where it started. It
// accepts only a header whose type, pixel size and map entry size each lie in their listed sets.
bool TTargaFileFormat::TestFormat(const TImageIO& AIO) {
  if (!AIO.Handle)
    return false;
  TTargaHeader H{};
  const std::int64_t Got = AIO.Read(&H, sizeof(H));
  AIO.Seek(-Got, IO_SEEK_CUR);
  if (Got != std::int64_t(sizeof(H)))
    return false;
  const auto In = [](int V, std::initializer_list<int> L) { return std::find(L.begin(), L.end(), V) != L.end(); };
  return In(H.ImageType, {0, 1, 2, 3, 9, 10, 11}) && In(H.PixelSize, {1, 8, 15, 16, 24, 32}) &&
         In(H.ColorEntrySize, {0, 15, 16, 24, 32});
}

bool TTargaFileFormat::LoadImages(const TImageIO& AIO, TDynImageDataArray& AImages, bool) {
  TTargaHeader H{};
  AIO.ReadExactly(&H, sizeof(H), "TGA header");
  // The image ID field follows the header and is skipped unread.
  if (H.IDLength)
    AIO.Seek(H.IDLength, IO_SEEK_CUR);

  // Bit 3 of the type marks run-length data: type 10 is type 2 with RLE.
  const int Type = H.ImageType & 7;
  const bool RLE = H.ImageType & 8;
  TImageFormatId Format = ifUnknown;
  if (Type == 0)
    throw EImagingError("TGA file holds no image data (image type 0)");
  if (Type == 1) {
    if (H.PixelSize != 8)
      throw EImagingError(fmt::format("TGA colour-mapped images with {}-bit indices are not supported", H.PixelSize));
    Format = ifIndex8;
  } else if (Type == 2) {
    Format = H.PixelSize == 15   ? ifX1R5G5B5
             : H.PixelSize == 16 ? ifA1R5G5B5
             : H.PixelSize == 24 ? ifR8G8B8
             : H.PixelSize == 32 ? ifA8R8G8B8
                                 : ifUnknown;
  } else if (Type == 3) {
    // 16-bit gray images carry an alpha byte after the gray byte.
    Format = H.PixelSize == 8 ? ifGray8 : H.PixelSize == 16 ? ifA8Gray8 : ifUnknown;
  }
  // Types 4 to 7, and types 2 and 3 with an unexpected size, fall back to the pixel size, so type
  // 2 with 8-bit pixels loads as Gray8.
  if (Format == ifUnknown) // the pixel size alone decides
    Format = H.PixelSize == 8    ? ifGray8
             : H.PixelSize == 15 ? ifX1R5G5B5
             : H.PixelSize == 16 ? ifA1R5G5B5
             : H.PixelSize == 24 ? ifR8G8B8
             : H.PixelSize == 32 ? ifA8R8G8B8
                                 : ifUnknown;
  if (Format == ifUnknown)
    throw EImagingError(fmt::format("TGA image type {} with {}-bit pixels is not supported", H.ImageType, H.PixelSize));
  if (H.Width == 0 || H.Height == 0)
    throw EImagingError(fmt::format("Invalid TGA image size {} x {}", H.Width, H.Height));

  const TImageFormatDescriptor& Info = *FormatDescriptor(Format);
  const int Bpp = Info.BytesPerPixel;
  const std::int64_t Pixels = std::int64_t(H.Width) * H.Height;

  // The colour map.
  std::vector<TColor32Rec> Map;
  if (H.ColorMapType == 1) {
    const int EntryBits = H.ColorEntrySize;
    if (EntryBits != 15 && EntryBits != 16 && EntryBits != 24 && EntryBits != 32)
      throw EImagingError(fmt::format("Invalid TGA colour-map entry size {}", EntryBits));
    // Rounds the entry size up to whole bytes: 15 and 16 bits give 2, 24 gives 3, 32 gives 4.
    const int EntryBytes = (EntryBits + 7) / 8;
    std::vector<std::uint8_t> Raw(std::size_t(H.ColorMapLength) * std::size_t(EntryBytes));
    AIO.ReadExactly(Raw.data(), std::int64_t(Raw.size()), "TGA colour map");
    Map.resize(H.ColorMapLength);
    bool AnyAttribute = false;
    for (std::size_t I = 0; I < Map.size(); ++I) {
      const std::uint8_t* E = Raw.data() + I * std::size_t(EntryBytes);
      if (EntryBytes == 2) {
        const std::uint16_t V = std::uint16_t(E[0] | E[1] << 8);
        // Each 5-bit field is shifted up by 3, so 31 becomes 248; the top bit gives alpha 255 or
        // 0.
        Map[I] = {std::uint8_t((V & 0x1F) << 3), std::uint8_t(((V >> 5) & 0x1F) << 3),
                  std::uint8_t(((V >> 10) & 0x1F) << 3), std::uint8_t(V & 0x8000 ? 255 : 0)};
        AnyAttribute |= (V & 0x8000) != 0;
      } else {
        Map[I] = {E[0], E[1], E[2], std::uint8_t(EntryBytes == 4 ? E[3] : 255)};
      }
    }
    // 15-bit entries, and 16-bit maps that never set the attribute bit, are opaque.
    if (EntryBytes == 2 && (EntryBits == 15 || !AnyAttribute))
      for (TColor32Rec& E : Map)
        E.A = 255;
  }

  // Refuse what the remaining bytes cannot hold before anything large is allocated.
  const std::int64_t Remaining = AIO.Remaining();
  // Each packet covers at most 128 pixels and costs at least a header and one pixel. So 1,000,000
  // 24-bit pixels need at least 7813 packets of 4 bytes, which is 31252 bytes.
  const std::int64_t Least = RLE ? (Pixels + 127) / 128 * (1 + Bpp) : Pixels * Bpp;
  if (Least > Remaining)
    throw EImagingError(fmt::format("Truncated TGA file: the pixels need at least {} bytes, {} are left", Least, Remaining));

  AImages.resize(1);
  TImageData& Image = AImages[0];
  CreateImageData(H.Width, H.Height, Format, Image);
  // Without a colour map an indexed image gets a gray palette. Otherwise ColorMapOff shifts the
  // map, so offset 250 puts entry 0 at index 250, and entries landing past PaletteSize are
  // dropped.
  if (Format == ifIndex8) {
    if (Map.empty())
      FillGrayPalette(Image.Palette.get(), Info.PaletteSize);
    // Entry i of the file's map is palette index (first entry + i).
    for (std::size_t I = 0; I < Map.size(); ++I)
      if (H.ColorMapOff + I < std::size_t(Info.PaletteSize))
        Image.Palette[H.ColorMapOff + I] = Map[I];
  }

  // Raw data must fill the image exactly, while RLE data may end anywhere after the last pixel;
  // the decoder leaves the handle there.
  if (RLE)
    DecodeRLE(AIO, Image.Bits.get(), Pixels, Bpp);
  else
    AIO.ReadExactly(Image.Bits.get(), Image.Size, "TGA pixel data");

  // When HasAlphaBit16 reports no pixel with the alpha bit, only the format label changes; the
  // bytes stay as read.
  if (Format == ifA1R5G5B5 && !HasAlphaBit16(Pixels, Image.Bits.get()))
    Image.Format = ifX1R5G5B5;

  // An extension area and a footer right after the pixels are consumed.
  bool Again = true;
  // Each pass tries a 495-byte block (its first two bytes hold 495: 2 are read, 493 skipped) and
  // then a signed 26-byte footer. Passes repeat while either is found. Anything else is seeked
  // back over, so the handle stays right after what was consumed.
  while (Again) {
    Again = false;
    std::uint8_t Size[2];
    const std::int64_t Got = AIO.Read(Size, 2);
    if (Got == 2 && (Size[0] | Size[1] << 8) == 495) {
      AIO.Seek(493, IO_SEEK_CUR);
      Again = true;
    } else if (Got > 0) {
      AIO.Seek(-Got, IO_SEEK_CUR);
    }
    std::uint8_t Footer[26];
    const std::int64_t FooterGot = AIO.Read(Footer, 26);
    if (FooterGot == 26 && std::memcmp(Footer + 8, Signature, 16) == 0)
      Again = true;
    else if (FooterGot > 0)
      AIO.Seek(-FooterGot, IO_SEEK_CUR);
  }

  // Mirroring and flipping act on separate axes, so their order does not change the result.
  if (H.Desc & DescRightToLeft)
    MirrorRows(Image, Bpp);
  if (!(H.Desc & DescTopDown))
    FlipImageData(Image);
  return true;
}

// Alpha is tested before packing, so a packed format with alpha becomes A8R8G8B8. Gray with alpha
// goes there too, because Gray8 is the only gray format in the supported set.
void TTargaFileFormat::ConvertToSupportedFormat(TImageData& AImage, const TImageFormatDescriptor& AInfo) {
  TImageFormatId Target;
  if (AInfo.Gray)
    Target = AInfo.Alpha ? ifA8R8G8B8 : ifGray8;
  else if (AInfo.Indexed)
    Target = ifIndex8;
  else if (AInfo.Alpha)
    Target = ifA8R8G8B8;
  else if (AInfo.PackedChannels)
    Target = ifA1R5G5B5;
  else
    Target = ifR8G8B8;
  ConvertImageData(AImage, Target);
}

bool TTargaFileFormat::SaveImages(const TImageIO& AIO, const TDynImageDataArray& AImages, std::int32_t AIndex) {
  TImageData Image;
  bool MustBeFreed = false;
  // Everything below works on Image, the copy MakeCompatible prepares; a false result fails the
  // save.
  if (!MakeCompatible(AImages[std::size_t(AIndex)], Image, MustBeFreed))
    return false;
  const TImageFormatDescriptor& Info = *FormatDescriptor(Image.Format);
  // The header holds 16-bit sides; anything larger could not be read back.
  if (Image.Width > 0xFFFF || Image.Height > 0xFFFF)
    throw EImagingError(fmt::format("TGA images are at most 65535 pixels wide and high, not {} x {}", Image.Width,
                                    Image.Height));
  const bool RLE = FUseRLE != 0;
  TTargaHeader H{};
  // Type 1 for indexed, 3 for gray and 2 otherwise, plus 8 for RLE: an RLE Gray8 save gives type
  // 11.
  H.ImageType = std::uint8_t((Info.Indexed ? 1 : Info.Gray ? 3 : 2) + (RLE ? 8 : 0));
  H.Width = std::uint16_t(Image.Width);
  H.Height = std::uint16_t(Image.Height);
  H.PixelSize = std::uint8_t(Info.BytesPerPixel * 8);
  // Rows go out top first, so the loader does not flip them back. The low descriptor bits give the
  // alpha bit count: 8 for A8R8G8B8, 1 for A1R5G5B5.
  H.Desc = DescTopDown;
  if (Image.Format == ifA8R8G8B8)
    H.Desc |= 0x08;
  else if (Image.Format == ifA1R5G5B5)
    H.Desc |= 0x01;

  std::vector<std::uint8_t> Map;
  if (Info.PaletteSize > 0) {
    // Palettes with alpha keep it in 32-bit entries; opaque ones use 24 bits.
    const bool Alpha = std::any_of(Image.Palette.get(), Image.Palette.get() + Info.PaletteSize,
                                   [](const TColor32Rec& E) { return E.A != 255; });
    // ColorMapOff stays 0, so entry i is palette index i, which is how the loader reads it back.
    H.ColorMapType = 1;
    H.ColorMapLength = std::uint16_t(Info.PaletteSize);
    H.ColorEntrySize = Alpha ? 32 : 24;
    for (std::int32_t I = 0; I < Info.PaletteSize; ++I) {
      const TColor32Rec& E = Image.Palette[I];
      Map.insert(Map.end(), {E.B, E.G, E.R});
      if (Alpha)
        Map.push_back(E.A);
    }
  }
  AIO.WriteExactly(&H, sizeof(H));
  // An empty map writes nothing, because WriteExactly returns at once on a zero count.
  AIO.WriteExactly(Map.data(), std::int64_t(Map.size()));
  if (RLE) {
    EncodeRLE(AIO, Image, Info.BytesPerPixel);
  } else {
    AIO.WriteExactly(Image.Bits.get(), Image.Size);
  }
  return true;
}

} // namespace Vorlane
