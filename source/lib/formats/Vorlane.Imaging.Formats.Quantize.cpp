/*
 * Reduces colours by median cut. Masked colours are counted into 32768 hash chains. Building the
 * palette moves every distinct colour into one box and splits the box with the widest weighted
 * channel range at its midpoint, until the requested count is reached or no box can be split; each
 * box is then averaged by pixel count. Mapping gives each pixel the index of the first box whose
 * widened ranges contain it. The chains and boxes live in per-thread tables, so counting must come
 * before building and building before mapping, whether in one call or across several.
 */
#include "Vorlane.Imaging.Formats.Quantize.h"

#include "Vorlane.Imaging.Formats.h"
#include "Vorlane.Imaging.h"

#include <algorithm>
#include <array>
#include <vector>

namespace Vorlane {

namespace {

// One distinct masked colour and the number of pixels that had it.
struct TColorNode {
  std::uint8_t B, G, R, A;
  std::uint32_t Count;
};

// Min starts above and Max below every channel value, so the first Add sets both; Total is the sum
// of the node counts.
struct TBox {
  // Ranges per channel in the order A, R, G, B.
  std::int32_t Min[4] = {256, 256, 256, 256};
  std::int32_t Max[4] = {-1, -1, -1, -1};
  std::uint32_t Total = 0;
  TColor32Rec Color;
  std::vector<TColorNode> Nodes;

  void Empty() {
    std::fill(std::begin(Min), std::end(Min), 256);
    std::fill(std::begin(Max), std::end(Max), -1);
    Total = 0;
    Nodes.clear();
  }
  void Add(const TColorNode& N) {
    const std::int32_t V[4] = {N.A, N.R, N.G, N.B};
    for (int C = 0; C < 4; ++C) {
      Min[C] = std::min(Min[C], V[C]);
      Max[C] = std::max(Max[C], V[C]);
    }
    Total += N.Count;
    Nodes.push_back(N);
  }
};

// Each channel's range is multiplied by its weight before boxes are compared; 255 times the
// largest weight still fits an int32.
constexpr std::int32_t Weights[4] = {1024, 612, 1202, 234};

// Returns channel C in the A, R, G, B order that TBox uses.
std::int32_t ChannelValue(const TColorNode& N, int C) {
  switch (C) {
  case 0:
    return N.A;
  case 1:
    return N.R;
  case 2:
    return N.G;
  default:
    return N.B;
  }
}

/// The working tables, kept from one call to the next so that the colours of
/// several images can be counted before one palette is built for all of them.
/// Each thread has tables of its own, so conversions on several threads do not meet.
struct TQuantizeTables {
  std::vector<std::vector<TColorNode>> Chains; // empty until colours are counted
  std::vector<TBox> Boxes;
};

TQuantizeTables& Tables() {
  thread_local TQuantizeTables Instance;
  return Instance;
}

} // namespace

void QuantizeMedianCut(std::int64_t ACount, const std::uint8_t* ASource, std::uint8_t* ATarget,
                       const TImageFormatDescriptor& ASourceInfo, const TImageFormatDescriptor& ATargetInfo,
                       std::int32_t AColorCount, std::uint8_t AMask, TColor32Rec* APalette, std::uint32_t AActions) {
  // Out-of-range counts are limited, so 1 becomes 2 and 5000 becomes 4096; APalette must hold that
  // many entries.
  const std::int32_t ColorCount = std::clamp(AColorCount, 2, 4096);
  if (AActions & (qaCountColors | qaMapPixels))
    CheckImaging(!ASourceInfo.BlockCompressed && !ASourceInfo.Indexed,
                 "Median cut needs a source that is neither indexed nor block-compressed");

  // Chains of distinct masked colours, one per hash value.
  TQuantizeTables& State = Tables();
  std::vector<std::vector<TColorNode>>& Chains = State.Chains;
  std::vector<TBox>& Boxes = State.Boxes;
  const std::int64_t Bpp = ASourceInfo.BytesPerPixel;

  if (AActions & qaClearTable)
    Chains.clear();

  if (AActions & qaCountColors) {
    // Both qaClearTable and palette building empty Chains, so the first count after either
    // reallocates it.
    if (Chains.empty())
      Chains.resize(32768);
    for (std::int64_t I = 0; I < ACount; ++I) {
      const TColor32Rec C =
          TColor32Rec::FromColor(ASourceInfo.ReadPixelARGB32(ASource + I * Bpp, ASourceInfo, nullptr));
      const TColorNode Masked{std::uint8_t(C.B & AMask), std::uint8_t(C.G & AMask), std::uint8_t(C.R & AMask),
                              std::uint8_t(C.A & AMask), 1};
      // The hash keeps 15 bits, one chain per value; equal colours are found by a linear search of
      // their chain.
      const std::uint32_t Hash = (Masked.A + 11u * Masked.B + 59u * Masked.R + 119u * Masked.G) & 0x7FFF;
      std::vector<TColorNode>& Chain = Chains[Hash];
      auto It = std::find_if(Chain.begin(), Chain.end(), [&](const TColorNode& N) {
        return N.B == Masked.B && N.G == Masked.G && N.R == Masked.R && N.A == Masked.A;
      });
      if (It != Chain.end())
        ++It->Count;
      else
        Chain.insert(Chain.begin(), Masked);
    }
  }

  if (AActions & qaBuildPalette) {
    // All counted colours start in a single box.
    Boxes.assign(1, TBox{});
    bool Any = false;
    for (std::vector<TColorNode>& Chain : Chains) {
      for (const TColorNode& N : Chain) {
        Boxes[0].Add(N);
        Any = true;
      }
    }
    // The nodes now live in the boxes; the colour table starts afresh.
    Chains.clear();
    Chains.shrink_to_fit();
    if (Any) {
      while (std::int32_t(Boxes.size()) < ColorCount) {
        std::int32_t BestScore = -1;
        std::size_t Best = 0;
        for (std::size_t I = 0; I < Boxes.size(); ++I) {
          std::int32_t Score = 0;
          for (int C = 0; C < 4; ++C)
            Score = std::max(Score, (Boxes[I].Max[C] - Boxes[I].Min[C]) * Weights[C]);
          if (Score > BestScore) {
            BestScore = Score;
            Best = I;
          }
        }
        // A best score of 0 means every box has a single value in each channel, so nothing is left
        // to split.
        if (BestScore <= 0)
          break;
        int Channel = 0;
        // Finds the first channel whose weighted range produced the best score.
        while ((Boxes[Best].Max[Channel] - Boxes[Best].Min[Channel]) * Weights[Channel] != BestScore)
          ++Channel;
        // Splits at the midpoint: Min 0 and Max 255 give 127. Min is at most the split and Max is
        // above it, so both halves get at least one node.
        const std::int32_t Split = (Boxes[Best].Min[Channel] + Boxes[Best].Max[Channel]) >> 1;
        std::vector<TColorNode> Nodes = std::move(Boxes[Best].Nodes);
        Boxes[Best].Empty();
        TBox NewBox;
        for (const TColorNode& N : Nodes) {
          if (ChannelValue(N, Channel) <= Split)
            Boxes[Best].Add(N);
          else
            NewBox.Add(N);
        }
        Boxes.push_back(std::move(NewBox));
      }
      for (TBox& Box : Boxes) {
        std::uint64_t Sum[4] = {0, 0, 0, 0};
        for (const TColorNode& N : Box.Nodes) {
          Sum[0] += std::uint64_t(N.Count) * N.B;
          Sum[1] += std::uint64_t(N.Count) * N.G;
          Sum[2] += std::uint64_t(N.Count) * N.R;
          Sum[3] += std::uint64_t(N.Count) * N.A;
        }
        // The box colour is the count-weighted mean of its nodes.
        if (Box.Total)
          Box.Color = {std::uint8_t(Sum[0] / Box.Total), std::uint8_t(Sum[1] / Box.Total),
                       std::uint8_t(Sum[2] / Box.Total), std::uint8_t(Sum[3] / Box.Total)};
        Box.Nodes.clear();
        // Widens the ranges to every value that masks into them: with mask 0xF0 a Max of 0x30
        // becomes 0x3F, so unmasked pixels fall inside at mapping time.
        for (int C = 0; C < 4; ++C) {
          Box.Min[C] = Box.Min[C] & AMask;
          Box.Max[C] = (Box.Max[C] & AMask) + (255 - AMask);
        }
      }
      // Selection sort by Total, largest first, so the most used colours get the lowest indices
      // and win wherever ranges overlap.
      for (std::size_t J = 0; J < Boxes.size(); ++J) {
        std::size_t Largest = J;
        for (std::size_t K = J + 1; K < Boxes.size(); ++K)
          if (Boxes[K].Total > Boxes[Largest].Total)
            Largest = K;
        if (Largest != J)
          std::swap(Boxes[J], Boxes[Largest]);
      }
    }
    // Entries past the number of boxes get the fixed colour 0xFF000000; if no colours were
    // counted, the palette is left untouched.
    if (APalette && Any) {
      for (std::int32_t I = 0; I < ColorCount; ++I)
        APalette[I] = std::size_t(I) < Boxes.size() ? Boxes[std::size_t(I)].Color : TColor32Rec::FromColor(0xFF000000u);
    }
  }

  // Pixels are read unmasked and take the first box that contains all four channels; a pixel in no
  // box gets index 0.
  if (AActions & qaMapPixels) {
    for (std::int64_t I = 0; I < ACount; ++I) {
      const TColor32Rec C = TColor32Rec::FromColor(ASourceInfo.ReadPixelARGB32(ASource + I * Bpp, ASourceInfo, nullptr));
      const std::int32_t V[4] = {C.A, C.R, C.G, C.B};
      std::uint32_t Index = 0;
      for (std::size_t B = 0; B < Boxes.size(); ++B) {
        bool Inside = true;
        for (int Ch = 0; Ch < 4 && Inside; ++Ch)
          Inside = V[Ch] >= Boxes[B].Min[Ch] && V[Ch] <= Boxes[B].Max[Ch];
        if (Inside) {
          Index = std::uint32_t(B);
          break;
        }
      }
      WriteIndexPixel(ATarget + I * ATargetInfo.BytesPerPixel, ATargetInfo, Index);
    }
  }
}

} // namespace Vorlane
