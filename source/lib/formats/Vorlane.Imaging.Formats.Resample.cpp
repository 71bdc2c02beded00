/*
 * Scales a source rectangle into a destination rectangle of the same pixel format, either by
 * nearest-neighbour copying in 16.16 fixed point or by a separable filter. For filtering, a kernel
 * and its support radius come from two parallel tables. BuildContributorTable turns them into one
 * weighted tap list per destination column and per destination row. ResampleRect applies the
 * vertical taps to each source column, storing the results in a row buffer, and then applies the
 * horizontal taps to that buffer. Formats with one byte per channel use integer weights; all
 * others go through the descriptor's float pixel handlers.
 */
#include "Vorlane.Imaging.Formats.Resample.h"

#include "Vorlane.Imaging.Formats.h"
#include "Vorlane.Imaging.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace Vorlane {

namespace {

// Destination samples sit at pixel centres.
constexpr bool CenteredSampling = true;

// Normalized sinc, sin(pi x) / (pi x); the zero test returns the limit 1 instead of dividing 0 by
// 0.
double Sinc(double X) {
  if (X == 0.0)
    return 1.0;
  X *= std::numbers::pi;
  return std::sin(X) / X;
}

// Half-open interval (-0.5, 0.5], so a tap lying exactly halfway between two samples counts for
// only one of them.
float BoxFilter(float V) { return (V > -0.5f && V <= 0.5f) ? 1.0f : 0.0f; }
float LinearFilter(float V) {
  const double A = std::fabs(double(V));
  return A < 1.0 ? float(1.0 - A) : 0.0f;
}
float CosineFilter(float V) {
  return std::fabs(double(V)) < 1.0 ? float((std::cos(std::numbers::pi * double(V)) + 1.0) / 2.0) : 0.0f;
}
// Cubic 2|x|^3 - 3|x|^2 + 1, falling from 1 at 0 to 0 at 1 with zero slope at both ends.
float HermiteFilter(float V) {
  const double A = std::fabs(double(V));
  return A < 1.0 ? float((2.0 * A - 3.0) * A * A + 1.0) : 0.0f;
}
float QuadraticFilter(float V) {
  const double A = std::fabs(double(V));
  if (A < 0.5)
    return float(0.75 - A * A);
  if (A < 1.5)
    return float(0.5 * (A - 1.5) * (A - 1.5));
  return 0.0f;
}
// Has no cutoff of its own; taps are limited only by its 1.25 entry in Radii, where the curve has
// dropped to about 0.035.
float GaussianFilter(float V) {
  const double X = V;
  return float(std::exp(-2.0 * X * X) * std::sqrt(2.0 / std::numbers::pi));
}
float BSplineFilter(float V) {
  const double A = std::fabs(double(V));
  if (A < 1.0)
    return float(0.5 * A * A * A - A * A + 2.0 / 3.0);
  if (A < 2.0)
    return float((2.0 - A) * (2.0 - A) * (2.0 - A) / 6.0);
  return 0.0f;
}
// Sinc windowed by a sinc three times wider, zero from |x| = 3, matching its radius of 3.
float LanczosFilter(float V) {
  const double A = std::fabs(double(V));
  return A < 3.0 ? float(Sinc(V) * Sinc(V / 3.0)) : 0.0f;
}
float MitchellFilter(float V) {
  const double A = std::fabs(double(V));
  if (A < 1.0)
    return float((7.0 * A * A * A - 12.0 * A * A + 16.0 / 3.0) / 6.0);
  if (A < 2.0)
    return float((-(7.0 / 3.0) * A * A * A + 12.0 * A * A - 20.0 * A + 32.0 / 3.0) / 6.0);
  return 0.0f;
}
float CatmullRomFilter(float V) {
  const double A = std::fabs(double(V));
  if (A < 1.0)
    return float((A * A * (3.0 * A - 5.0) + 2.0) * 0.5);
  if (A < 2.0)
    return float((A * (A * (5.0 - A) - 8.0) + 4.0) * 0.5);
  return 0.0f;
}

// Indexed by TFilterKernel value, so the order here and in Radii must follow the enum.
constexpr TFilterFunction Kernels[10] = {BoxFilter,      LinearFilter,  CosineFilter,   HermiteFilter, QuadraticFilter,
                                         GaussianFilter, BSplineFilter, LanczosFilter, MitchellFilter, CatmullRomFilter};
// Support half-widths: BuildContributorTable samples source positions only within this distance of
// each centre, widened by 1/Scale when shrinking.
constexpr float Radii[10] = {1.0f, 1.0f, 1.0f, 1.0f, 1.5f, 1.25f, 2.0f, 3.0f, 2.0f, 2.0f};

// Raises through CheckImaging unless origin and size are non-negative and the rectangle ends
// inside the image; ends are summed in 64 bits so X + W cannot wrap. A zero-size rectangle passes.
void CheckRect(const TImageData& AImage, std::int32_t AX, std::int32_t AY, std::int32_t AW, std::int32_t AH) {
  CheckImaging(AW >= 0 && AH >= 0 && AX >= 0 && AY >= 0 && std::int64_t(AX) + AW <= AImage.Width &&
                   std::int64_t(AY) + AH <= AImage.Height,
               "Rectangle lies outside the image");
}

} // namespace

// An out-of-range kernel value is clamped, so anything below fkBox gives the box filter and
// anything above fkCatmullRom gives Catmull-Rom.
TFilterFunction FilterKernel(TFilterKernel AKernel) { return Kernels[std::clamp<int>(AKernel, 0, 9)]; }
float FilterRadius(TFilterKernel AKernel) { return Radii[std::clamp<int>(AKernel, 0, 9)]; }

// Returns one cluster per destination position; a zero or negative count on either side returns an
// empty table, which ResampleRect treats as nothing to do.
TMappingTable BuildContributorTable(std::int32_t ADstLow, std::int32_t ADstHigh, std::int32_t ASrcLow,
                                    std::int32_t ASrcHigh, std::int32_t AExtent, TFilterFunction AFilter,
                                    float ARadius, bool AWrap) {
  const std::int32_t DstCount = ADstHigh - ADstLow;
  const std::int32_t SrcCount = ASrcHigh - ASrcLow;
  TMappingTable Table;
  if (DstCount <= 0 || SrcCount <= 0)
    return Table;
  Table.resize(std::size_t(DstCount));
  // A one-pixel source feeds every destination position at full weight.
  if (SrcCount == 1) {
    for (TCluster& C : Table)
      C.push_back({ASrcLow, 1.0f});
    return Table;
  }
  const float Scale = CenteredSampling ? float(DstCount) / float(SrcCount) : float(DstCount - 1) / float(SrcCount - 1);
  if (Scale == 0.0f) {
    for (TCluster& C : Table)
      C.push_back({(ASrcLow + ASrcHigh) / 2, 1.0f});
    return Table;
  }
  // Taps outside the source span are clamped to its edge pixels, repeating the border.
  auto Limit = [&](std::int32_t J) { return std::clamp(J, ASrcLow, ASrcHigh - 1); };
  for (std::int32_t I = 0; I < DstCount; ++I) {
    TCluster& Cluster = Table[std::size_t(I)];
    float Center;
    // Shrinking: the kernel is stretched by 1/Scale and its values multiplied by Scale, so each
    // destination pixel averages all the source pixels it covers. Example: 8 source to 4
    // destination with the linear filter gives Scale 0.5 and Width 2; for I = 0 and ASrcLow = 0,
    // Center is 0.5 and taps -1, 0, 1, 2 get 0.125, 0.375, 0.375, 0.125, with -1 clamped to 0.
    if (Scale < 1.0f) {
      const float Width = ARadius / Scale;
      Center = CenteredSampling ? float(ASrcLow) - 0.5f + (float(I) + 0.5f) / Scale : float(ASrcLow) + float(I) / Scale;
      const std::int32_t Left = std::int32_t(std::floor(Center - Width));
      const std::int32_t Right = std::int32_t(std::ceil(Center + Width));
      for (std::int32_t J = Left; J <= Right; ++J) {
        const float W = AFilter((Center - float(J)) * Scale) * Scale;
        if (W != 0.0f)
          Cluster.push_back({Limit(J), W});
      }
    } else {
      // Enlarging or equal size: the kernel keeps its own width and source positions advance by
      // 1/Scale. Example: 2 source to 4 destination gives Step 0.5 and, for I = 0, Center -0.25.
      const float Step = 1.0f / Scale;
      Center = CenteredSampling ? float(ASrcLow) - 0.5f + (float(I) + 0.5f) * Step : float(ASrcLow) + float(I) * Step;
      const std::int32_t Left = std::int32_t(std::floor(Center - ARadius));
      const std::int32_t Right = std::int32_t(std::ceil(Center + ARadius));
      for (std::int32_t J = Left; J <= Right; ++J) {
        const float W = AFilter(Center - float(J));
        if (W == 0.0f)
          continue;
        std::int32_t Pos = J;
        // With wrapping, a tap one extent beyond either side of the whole image (AExtent, not the
        // source rectangle) comes from the opposite side, and the clamp catches taps further out.
        // The shrinking branch above always clamps to the source span instead.
        if (AWrap) {
          if (J < 0)
            Pos = AExtent + J;
          else if (J >= AExtent)
            Pos = J - AExtent;
          Pos = std::clamp(Pos, 0, AExtent - 1);
        } else {
          Pos = Limit(J);
        }
        Cluster.push_back({Pos, W});
      }
    }
    // Every cluster ends non-empty: a centre with no nonzero weight takes the single pixel under
    // it, which FindTapRange relies on.
    if (Cluster.empty()) {
      Cluster.push_back({std::int32_t(std::floor(Center)), 1.0f});
    } else {
      // Renormalizes by subtracting the sum's difference from 1 from the middle tap, so flat areas
      // keep their value. Example: weights 0.3, 0.5, 0.25 sum to 1.05, so the tap at index (3 - 1)
      // / 2 = 1 becomes 0.45.
      float Sum = 0.0f;
      for (const TPointRec& P : Cluster)
        Sum += P.Weight;
      const float Excess = -1.0f + Sum;
      if (Excess != 0.0f)
        Cluster[(Cluster.size() - 1) / 2].Weight -= Excess;
    }
  }
  return Table;
}

// Needs a non-empty table whose first cluster is non-empty, as BuildContributorTable gives for
// positive counts; ResampleRect sizes its row buffer from the result.
std::pair<std::int32_t, std::int32_t> FindTapRange(const TMappingTable& ATable) {
  std::int32_t Min = ATable.front().front().Pos, Max = Min;
  for (const TCluster& C : ATable)
    for (const TPointRec& P : C) {
      Min = std::min(Min, P.Pos);
      Max = std::max(Max, P.Pos);
    }
  return {Min, Max};
}

void StretchRectNearest(const TImageData& ASrc, std::int32_t ASrcX, std::int32_t ASrcY, std::int32_t ASrcWidth,
                        std::int32_t ASrcHeight, TImageData& ADst, std::int32_t ADstX, std::int32_t ADstY,
                        std::int32_t ADstWidth, std::int32_t ADstHeight) {
  const TImageFormatDescriptor* Info = FormatDescriptor(ASrc.Format);
  CheckImaging(Info && ASrc.Format == ADst.Format && !Info->BlockCompressed,
               "Nearest stretch needs two images of one plain format");
  CheckRect(ASrc, ASrcX, ASrcY, ASrcWidth, ASrcHeight);
  CheckRect(ADst, ADstX, ADstY, ADstWidth, ADstHeight);
  // Checks run first, so a zero-size destination still rejects a bad rectangle before returning.
  if (ADstWidth <= 0 || ADstHeight <= 0)
    return;
  const std::int64_t Bpp = Info->BytesPerPixel;
  // Steps are 16.16 fixed point, and each source index is the integer part of the running
  // position. Example: 3 source columns to 2 gives XStep 98304, so destination columns read source
  // columns 0 and 1.
  const std::int64_t XStep = (std::int64_t(ASrcWidth) << 16) / ADstWidth;
  const std::int64_t YStep = (std::int64_t(ASrcHeight) << 16) / ADstHeight;
  std::int64_t YPos = 0;
  for (std::int32_t R = 0; R < ADstHeight; ++R, YPos += YStep) {
    const std::uint8_t* SrcRow = ASrc.Bits.get() + ((ASrcY + (YPos >> 16)) * std::int64_t(ASrc.Width) + ASrcX) * Bpp;
    std::uint8_t* DstRow = ADst.Bits.get() + ((ADstY + R) * std::int64_t(ADst.Width) + ADstX) * Bpp;
    std::int64_t XPos = 0;
    for (std::int32_t C = 0; C < ADstWidth; ++C, XPos += XStep)
      std::memcpy(DstRow + C * Bpp, SrcRow + (XPos >> 16) * Bpp, std::size_t(Bpp));
  }
}

void ResampleRect(const TImageData& ASrc, std::int32_t ASrcX, std::int32_t ASrcY, std::int32_t ASrcWidth,
                  std::int32_t ASrcHeight, TImageData& ADst, std::int32_t ADstX, std::int32_t ADstY,
                  std::int32_t ADstWidth, std::int32_t ADstHeight, TFilterFunction AFilter, float ARadius, bool AWrap) {
  const TImageFormatDescriptor* Info = FormatDescriptor(ASrc.Format);
  CheckImaging(Info && ASrc.Format == ADst.Format && !Info->BlockCompressed && !Info->Indexed,
               "Filtered resampling needs two images of one format that is neither indexed nor block-compressed");
  CheckRect(ASrc, ASrcX, ASrcY, ASrcWidth, ASrcHeight);
  CheckRect(ADst, ADstX, ADstY, ADstWidth, ADstHeight);
  // Taps are absolute positions of the destination rectangle's own axis.
  const TMappingTable Horz =
      BuildContributorTable(0, ADstWidth, ASrcX, ASrcX + ASrcWidth, ASrc.Width, AFilter, ARadius, AWrap);
  const TMappingTable Vert =
      BuildContributorTable(0, ADstHeight, ASrcY, ASrcY + ASrcHeight, ASrc.Height, AFilter, ARadius, AWrap);
  if (Horz.empty() || Vert.empty())
    return;
  // Only the horizontal tap range is needed: the vertical pass fills one buffer entry for each
  // source column any horizontal tap can read, indexed by column minus MinX.
  const auto [MinX, MaxX] = FindTapRange(Horz);
  const std::int32_t Span = MaxX - MinX + 1;
  const std::int64_t Bpp = Info->BytesPerPixel;
  const std::uint8_t* Src = ASrc.Bits.get();
  std::uint8_t* Dst = ADst.Bits.get();
  auto SrcPixel = [&](std::int32_t X, std::int32_t Y) { return Src + (std::int64_t(Y) * ASrc.Width + X) * Bpp; };
  auto DstPixel = [&](std::int32_t X, std::int32_t Y) { return Dst + (std::int64_t(Y) * ADst.Width + X) * Bpp; };

  // Integer path for one byte per channel by integer division, so X8R8G8B8's 4 bytes over 3
  // channels also qualify; packed formats take the float path.
  if (Bpp / Info->ChannelCount == 1 && !Info->PackedChannels) {
    struct TBufferItem {
      std::int32_t A, R, G, B;
    };
    std::vector<TBufferItem> Row(static_cast<std::size_t>(Span));
    for (std::int32_t R = 0; R < ADstHeight; ++R) {
      const TCluster& VC = Vert[std::size_t(R)];
      for (std::int32_t X = MinX; X <= MaxX; ++X) {
        TBufferItem Sum{0, 0, 0, 0};
        for (const TPointRec& Tap : VC) {
          // Weights become 8-bit fixed point in each pass, so the final sums carry a factor of
          // 65536, which Out removes. Example: a flat value of 200 with weights summing to 256 in
          // both passes gives 200 * 65536, and Out returns 200.
          const std::int32_t W = std::int32_t(std::nearbyint(Tap.Weight * 256.0f));
          const std::uint8_t* P = SrcPixel(X, Tap.Pos);
          Sum.B += P[0] * W;
          if (Bpp > 1)
            Sum.G += P[1] * W;
          if (Bpp > 2)
            Sum.R += P[2] * W;
          if (Bpp > 3)
            Sum.A += P[3] * W;
        }
        Row[std::size_t(X - MinX)] = Sum;
      }
      for (std::int32_t C = 0; C < ADstWidth; ++C) {
        std::int32_t SB = 0, SG = 0, SR = 0, SA = 0;
        for (const TPointRec& Tap : Horz[std::size_t(C)]) {
          const std::int32_t W = std::int32_t(std::nearbyint(Tap.Weight * 256.0f));
          const TBufferItem& I = Row[std::size_t(Tap.Pos - MinX)];
          SB += I.B * W;
          SG += I.G * W;
          SR += I.R * W;
          SA += I.A * W;
        }
        // Negative sums from kernels with negative lobes, such as Lanczos, clamp to 0, and sums
        // above 255 clamp to 255 before the shift.
        auto Out = [](std::int32_t V) { return std::uint8_t(std::clamp(V, 0, 0xFF0000) >> 16); };
        std::uint8_t* P = DstPixel(ADstX + C, ADstY + R);
        // Sums are kept in byte order B, G, R, A and only the first Bpp bytes are copied, so a
        // one-byte gray pixel takes just SB.
        const std::uint8_t Bytes[4] = {Out(SB), Out(SG), Out(SR), Out(SA)};
        std::memcpy(P, Bytes, std::size_t(Bpp));
      }
    }
    return;
  }

  // General path: pixels go through the descriptor's float reader and writer, with the same
  // vertical-then-horizontal order carried out in float.
  std::vector<TColorFPRec> Row(static_cast<std::size_t>(Span));
  for (std::int32_t R = 0; R < ADstHeight; ++R) {
    const TCluster& VC = Vert[std::size_t(R)];
    for (std::int32_t X = MinX; X <= MaxX; ++X) {
      TColorFPRec Sum;
      for (const TPointRec& Tap : VC) {
        // No palette is passed, since indexed formats are rejected by the check above.
        const TColorFPRec P = Info->ReadPixelFloat(SrcPixel(X, Tap.Pos), *Info, nullptr);
        Sum.B += P.B * Tap.Weight;
        Sum.G += P.G * Tap.Weight;
        Sum.R += P.R * Tap.Weight;
        Sum.A += P.A * Tap.Weight;
      }
      Row[std::size_t(X - MinX)] = Sum;
    }
    for (std::int32_t C = 0; C < ADstWidth; ++C) {
      TColorFPRec Sum;
      for (const TPointRec& Tap : Horz[std::size_t(C)]) {
        const TColorFPRec& I = Row[std::size_t(Tap.Pos - MinX)];
        Sum.B += I.B * Tap.Weight;
        Sum.G += I.G * Tap.Weight;
        Sum.R += I.R * Tap.Weight;
        Sum.A += I.A * Tap.Weight;
      }
      Info->WritePixelFloat(DstPixel(ADstX + C, ADstY + R), *Info, nullptr, Sum);
    }
  }
}

void StretchRectFiltered(const TImageData& ASrc, std::int32_t ASrcX, std::int32_t ASrcY, std::int32_t ASrcWidth,
                         std::int32_t ASrcHeight, TImageData& ADst, std::int32_t ADstX, std::int32_t ADstY,
                         std::int32_t ADstWidth, std::int32_t ADstHeight, TFilterKernel AKernel, bool AWrap) {
  // Maps the kernel enum to its function and radius and runs the filtered resample.
  ResampleRect(ASrc, ASrcX, ASrcY, ASrcWidth, ASrcHeight, ADst, ADstX, ADstY, ADstWidth, ADstHeight,
               FilterKernel(AKernel), FilterRadius(AKernel), AWrap);
}

} // namespace Vorlane
