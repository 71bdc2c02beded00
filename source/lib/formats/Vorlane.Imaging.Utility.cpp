#include "Vorlane.Imaging.Utility.h"

#include "Vorlane.Platform.Format.h"
#include "Vorlane.Platform.IOUtils.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>

namespace Vorlane {

namespace {

// The axes are clipped in 64 bits: a caller may pass any start and length, and
// start + length of two 32-bit values does not fit into 32 bits. Whatever is
// left after clipping is stored back; a length below 1 means nothing to copy,
// and then the starts are only kept within 32 bits.
std::int32_t Narrow(std::int64_t AValue) {
  return std::int32_t(std::clamp<std::int64_t>(AValue, std::numeric_limits<std::int32_t>::min(),
                                               std::numeric_limits<std::int32_t>::max()));
}

void ClipCopyAxis(std::int32_t& ASrc, std::int32_t& ALength, std::int32_t& ADst, std::int32_t ASrcExtent,
                  std::int32_t AClipMin, std::int32_t AClipMax) {
  std::int64_t Src = ASrc, Length = ALength, Dst = ADst;
  if (Dst < AClipMin) {
    const std::int64_t D = AClipMin - Dst;
    Dst = AClipMin;
    Src += D;
    Length -= D;
  }
  if (Src < 0) {
    Length += Src;
    Dst -= Src;
    Src = 0;
  }
  if (Src + Length > ASrcExtent)
    Length = ASrcExtent - Src;
  if (Dst + Length > AClipMax)
    Length = AClipMax - Dst;
  ASrc = Narrow(Src);
  ALength = Narrow(Length);
  ADst = Narrow(Dst);
}

// Nearest, halves to even; a ratio far from 1 can give values past 64 bits,
// which are cut to a range that still adds up without overflow.
std::int64_t RoundInt(double AValue) {
  return std::int64_t(std::clamp(std::nearbyint(AValue), -4.0e18, 4.0e18));
}

void ClipStretchAxis(std::int32_t& ASrc, std::int32_t& ASrcLength, std::int32_t& ADst, std::int32_t& ADstLength,
                     std::int32_t ASrcExtent, std::int32_t AClipMin, std::int32_t AClipMax) {
  if (ASrcLength <= 0 || ADstLength <= 0)
    return;
  std::int64_t Src = ASrc, SrcLength = ASrcLength, Dst = ADst, DstLength = ADstLength;
  auto Store = [&] {
    ASrc = Narrow(Src);
    ASrcLength = Narrow(SrcLength);
    ADst = Narrow(Dst);
    ADstLength = Narrow(DstLength);
  };
  const float Ratio = float(DstLength) / float(SrcLength);
  if (Dst < AClipMin) {
    const std::int64_t D = AClipMin - Dst;
    DstLength -= D;
    const std::int64_t Skip = RoundInt(float(D) / Ratio);
    Src += Skip;
    SrcLength -= Skip;
    Dst = AClipMin;
  }
  if (Src < 0) {
    SrcLength += Src;
    const std::int64_t G = RoundInt(float(Src) * Ratio);
    Dst -= G;
    DstLength += G;
    Src = 0;
  }
  if (SrcLength <= 0 || DstLength <= 0)
    return Store();
  if (Src + SrcLength > ASrcExtent) {
    const float Factor = float(ASrcExtent - Src) / float(SrcLength);
    SrcLength = ASrcExtent - Src;
    DstLength = RoundInt(float(DstLength) * Factor);
  }
  if (SrcLength <= 0 || DstLength <= 0)
    return Store();
  if (Dst + DstLength > AClipMax) {
    const float Factor = float(AClipMax - Dst) / float(DstLength);
    DstLength = AClipMax - Dst;
    SrcLength = RoundInt(float(SrcLength) * Factor);
  }
  Store();
}

char Fold(char C, bool ACaseSensitive) { return (!ACaseSensitive && C >= 'a' && C <= 'z') ? char(C - 32) : C; }

// Matches left to right and, on a mismatch, lets only the most recent '*' take
// one more character. Trying every split of every star instead takes time
// exponential in the number of stars; the last star alone can absorb whatever
// an earlier one would have, so the answer is the same. When the subject is used
// up, trailing '*' and '?' of the mask are skipped.
bool MatchFrom(std::string_view S, std::string_view M, bool ACase) {
  constexpr std::size_t None = std::string_view::npos;
  std::size_t I = 0, J = 0, Star = None, Mark = 0;
  while (I < S.size()) {
    if (J < M.size() && M[J] == '*') {
      while (J < M.size() && M[J] == '*')
        ++J;
      if (J == M.size())
        return true;
      Star = J;
      Mark = I;
    } else if (J < M.size() && (M[J] == '?' || Fold(M[J], ACase) == Fold(S[I], ACase))) {
      ++I;
      ++J;
    } else if (Star != None) {
      J = Star;
      I = ++Mark;
    } else {
      return false;
    }
  }
  while (J < M.size() && (M[J] == '*' || M[J] == '?'))
    ++J;
  return J == M.size();
}

} // namespace

void ClipCopyRect(std::int32_t& ASrcX, std::int32_t& ASrcY, std::int32_t& AWidth, std::int32_t& AHeight,
                  std::int32_t& ADstX, std::int32_t& ADstY, std::int32_t ASrcImageWidth, std::int32_t ASrcImageHeight,
                  const TImagingRect& ADstClip) {
  ClipCopyAxis(ASrcX, AWidth, ADstX, ASrcImageWidth, ADstClip.Left, ADstClip.Right);
  ClipCopyAxis(ASrcY, AHeight, ADstY, ASrcImageHeight, ADstClip.Top, ADstClip.Bottom);
}

void ClipStretchRect(std::int32_t& ASrcX, std::int32_t& ASrcY, std::int32_t& ASrcWidth, std::int32_t& ASrcHeight,
                     std::int32_t& ADstX, std::int32_t& ADstY, std::int32_t& ADstWidth, std::int32_t& ADstHeight,
                     std::int32_t ASrcImageWidth, std::int32_t ASrcImageHeight, const TImagingRect& ADstClip) {
  ClipStretchAxis(ASrcX, ASrcWidth, ADstX, ADstWidth, ASrcImageWidth, ADstClip.Left, ADstClip.Right);
  ClipStretchAxis(ASrcY, ASrcHeight, ADstY, ADstHeight, ASrcImageHeight, ADstClip.Top, ADstClip.Bottom);
}

std::int32_t CountMipLevels(std::int32_t AWidth, std::int32_t AHeight) {
  if (AWidth <= 0 || AHeight <= 0)
    return 0;
  std::int32_t Levels = 1;
  while (AWidth > 1 || AHeight > 1) {
    AWidth = std::max(1, AWidth / 2);
    AHeight = std::max(1, AHeight / 2);
    ++Levels;
  }
  return Levels;
}

std::int64_t CountVolumeSlices(std::int32_t ADepth, std::int32_t AMipLevels) {
  std::int64_t Slices = ADepth;
  for (std::int32_t I = 1; I < AMipLevels; ++I)
    Slices += I < 31 ? std::max(1, ADepth >> I) : 1;
  return Slices;
}

bool MatchFileMask(std::string_view ASubject, std::string_view AMask, bool ACaseSensitive) {
  if (AMask.empty())
    return true;
  return MatchFrom(ASubject, AMask, ACaseSensitive);
}

std::string ExtensionWithoutDot(std::string_view AFileName) {
  std::string Ext = ExtractFileExt(AFileName);
  if (Ext.size() > 1)
    Ext.erase(0, 1);
  return Ext;
}

void CopyPitchedRows(const std::uint8_t* ASource, std::uint8_t* ATarget, std::int64_t AWidth, std::int64_t ARows,
                     std::int64_t ABytesPerPixel, std::int64_t APitch) {
  const std::int64_t RowSize = AWidth * ABytesPerPixel;
  for (std::int64_t Y = 0; Y < ARows; ++Y)
    std::memcpy(ATarget + Y * RowSize, ASource + Y * APitch, std::size_t(RowSize));
}

bool HasAlphaBit16(std::int64_t ACount, const std::uint8_t* APixels) {
  for (std::int64_t I = 0; I < ACount; ++I)
    if (APixels[2 * I + 1] & 0x80)
      return true;
  return false;
}

} // namespace Vorlane
