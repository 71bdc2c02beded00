#include "Vorlane.Imaging.Utility.h"

#include "Vorlane.Platform.Format.h"
#include "Vorlane.Platform.IOUtils.h"

#include <cmath>
#include <cstring>

namespace Vorlane {

namespace {

void ClipCopyAxis(std::int32_t& ASrc, std::int32_t& ALength, std::int32_t& ADst, std::int32_t ASrcExtent,
                  std::int32_t AClipMin, std::int32_t AClipMax) {
  if (ADst < AClipMin) {
    const std::int32_t D = AClipMin - ADst;
    ADst = AClipMin;
    ASrc += D;
    ALength -= D;
  }
  if (ASrc < 0) {
    ALength += ASrc;
    ADst -= ASrc;
    ASrc = 0;
  }
  if (ASrc + ALength > ASrcExtent)
    ALength = ASrcExtent - ASrc;
  if (ADst + ALength > AClipMax)
    ALength = AClipMax - ADst;
}

std::int32_t RoundInt(float AValue) { return std::int32_t(std::nearbyint(AValue)); }

void ClipStretchAxis(std::int32_t& ASrc, std::int32_t& ASrcLength, std::int32_t& ADst, std::int32_t& ADstLength,
                     std::int32_t ASrcExtent, std::int32_t AClipMin, std::int32_t AClipMax) {
  if (ASrcLength <= 0 || ADstLength <= 0)
    return;
  const float Ratio = float(ADstLength) / float(ASrcLength);
  if (ADst < AClipMin) {
    const std::int32_t D = AClipMin - ADst;
    ADstLength -= D;
    const std::int32_t Skip = RoundInt(float(D) / Ratio);
    ASrc += Skip;
    ASrcLength -= Skip;
    ADst = AClipMin;
  }
  if (ASrc < 0) {
    ASrcLength += ASrc;
    const std::int32_t G = RoundInt(float(ASrc) * Ratio);
    ADst -= G;
    ADstLength += G;
    ASrc = 0;
  }
  if (ASrcLength <= 0 || ADstLength <= 0)
    return;
  if (ASrc + ASrcLength > ASrcExtent) {
    const float Factor = float(ASrcExtent - ASrc) / float(ASrcLength);
    ASrcLength = ASrcExtent - ASrc;
    ADstLength = RoundInt(float(ADstLength) * Factor);
  }
  if (ASrcLength <= 0 || ADstLength <= 0)
    return;
  if (ADst + ADstLength > AClipMax) {
    const float Factor = float(AClipMax - ADst) / float(ADstLength);
    ADstLength = AClipMax - ADst;
    ASrcLength = RoundInt(float(ASrcLength) * Factor);
  }
}

char Fold(char C, bool ACaseSensitive) { return (!ACaseSensitive && C >= 'a' && C <= 'z') ? char(C - 32) : C; }

bool MatchFrom(std::string_view S, std::string_view M, bool ACase) {
  std::size_t I = 0, J = 0;
  while (I < S.size() && J < M.size()) {
    if (M[J] == '*') {
      while (J < M.size() && M[J] == '*')
        ++J;
      if (J == M.size())
        return true;
      for (std::size_t K = I; K <= S.size(); ++K)
        if (MatchFrom(S.substr(K), M.substr(J), ACase))
          return true;
      return false;
    }
    if (M[J] != '?' && Fold(M[J], ACase) != Fold(S[I], ACase))
      return false;
    ++I;
    ++J;
  }
  while (J < M.size() && (M[J] == '*' || M[J] == '?'))
    ++J;
  return I == S.size() && J == M.size();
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
