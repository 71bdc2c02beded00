// Weight maintenance of a skin: normalisation, the attachment check and the
// weight maps painted into bitmaps for inspection.

#include "Vorlane.DefTypes.Skin.h"

#include "Vorlane.DefTypes.Mesh.h"
#include "Vorlane.DefTypes.Utils.h"

#include "Vorlane.Platform.Format.h"
#include "Vorlane.Platform.Graphics.h"
#include "Vorlane.Platform.IOUtils.h"
#include "Vorlane.Platform.Log.h"
#include "Vorlane.Platform.SysUtils.h"

#include <fmt/format.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

namespace Vorlane {

namespace {

bool SumIsOne(float ASum, float ATolerance) {
  const double Tolerance = ATolerance == 0.0f ? std::max(1E-12 * std::min<double>(std::fabs(ASum), 1.0), 1E-12)
                                              : static_cast<double>(ATolerance);
  return std::fabs(std::fabs(static_cast<double>(ASum)) - 1.0) <= Tolerance;
}

/// The weight entries of all linked references that name vertex index AIndex.
struct TWeightEntries {
  // These point into the linked references' Weights vectors and stay valid only until one of those
  // vectors is resized.
  std::vector<float*> Weights;
  float Sum = 0.0f;
};

// Collects each entry whose index equals AIndex, across all linked references in order, among the
// pairs both arrays hold. Collection stops at TVertexJoints::MaxJoints entries, so any later
// weights are neither summed nor rescaled.
TWeightEntries CollectWeights(const std::vector<std::unique_ptr<TJointRefDef>>& ALinked, std::int64_t AIndex) {
  TWeightEntries Result;
  for (const auto& Ref : ALinked) {
    const std::size_t Count = std::min(Ref->Indices.size(), Ref->Weights.size());
    for (std::size_t K = 0; K < Count; ++K)
      if (Ref->Indices[K] == AIndex && Result.Weights.size() < TVertexJoints::MaxJoints) {
        Result.Weights.push_back(&Ref->Weights[K]);
        Result.Sum = static_cast<float>(static_cast<double>(Result.Sum) + Ref->Weights[K]);
      }
  }
  return Result;
}

const TMeshDef* TargetMesh(const TSkinDef& ASkin) {
  const auto* Mesh = dynamic_cast<const TMeshDef*>(ASkin.GetTarget());
  return Mesh;
}

} // namespace

void TSkinDef::NormalizeJointVertexWeights(float AWeightTolerance) {
  const TMeshDef* Mesh = TargetMesh(*this);
  // A missing mesh, vertex source, skeleton or linked joint means there is nothing to normalise,
  // and this is not an error.
  if (!Mesh || !Mesh->GetVertexSource() || Mesh->GetVertexSource()->Length() == 0 || FSkeletons.empty() ||
      FLinkedJoints.empty())
    return;
  // Rescales one vertex in place by the absolute sum: weights 0.2 and 0.6 (sum 0.8) become 0.25
  // and 0.75. A vertex that fails throws after earlier vertices have already been rescaled.
  auto Normalise = [&](std::int64_t AIndex) {
    TWeightEntries Entries = CollectWeights(FLinkedJoints, AIndex);
    if (SumIsOne(Entries.Sum, AWeightTolerance))
      return;
    // A vertex without weight (or with a zero sum) cannot be normalised.
    const float Divisor = std::fabs(Entries.Sum);
    if (Divisor > 0.0f) {
      float Sum = 0.0f;
      for (float* Weight : Entries.Weights) {
        *Weight /= Divisor;
        Sum = static_cast<float>(static_cast<double>(Sum) + *Weight);
      }
      if (SumIsOne(Sum, AWeightTolerance))
        return;
    }
    throw Exception(fmt::format("TSkinDef.NormalizeJointVertexWeights: failed to normalize weights for vertex {}", AIndex));
  };
  // With an index map, its keys are the indices visited; otherwise every position from 0 to
  // Length-1 is visited.
  if (Mesh->VertexIndexMap().Count() > 0)
    for (const auto& Entry : Mesh->VertexIndexMap())
      Normalise(Entry.first);
  else
    for (int I = 0; I < Mesh->GetVertexSource()->Length(); ++I)
      Normalise(I);
}

// Return codes: 0 means correct or no target; 4 means no mesh or an empty vertex source; 5 means
// no skeleton; 6 means no linked joint; 2 means a weight sum is off; 1 means no map entry lists
// the vertex; -1 means an exception during the scan.
int TSkinDef::CheckMeshVerticesToBeAttachedCorrectly(float AWeightTolerance) const {
  if (!GetTarget())
    return 0;
  const TMeshDef* Mesh = TargetMesh(*this);
  if (!Mesh || !Mesh->GetVertexSource() || Mesh->GetVertexSource()->Length() == 0)
    return 4;
  if (FSkeletons.empty())
    return 5;
  if (FLinkedJoints.empty())
    return 6;
  // Every problem is logged; the result reports the first one, so a failing mesh never
  // reads as correctly attached.
  int Result = 0;
  auto Report = [&Result](int ACode) {
    if (Result == 0)
      Result = ACode;
  };
  try {
    auto CheckIndex = [&](std::int64_t AIndex) {
      const TWeightEntries Entries = CollectWeights(FLinkedJoints, AIndex);
      // An index that no reference names sums to 0 and is reported with code 2.
      if (!SumIsOne(Entries.Sum, AWeightTolerance)) {
        Log::d("vertex #{} - invalid weight = {} (error = {})", AIndex, FormatNumber(Entries.Sum, 2), 2);
        Report(2);
      }
    };
    const int VertexCount = Mesh->GetVertexSource()->Length();
    if (Mesh->VertexIndexMap().Count() > 0) {
      // Marks each vertex listed under any key. Listed values at or beyond the vertex count are
      // skipped instead of indexed.
      std::vector<bool> Attached(static_cast<std::size_t>(VertexCount), false);
      for (const auto& [Key, Vertices] : Mesh->VertexIndexMap()) {
        for (std::uint32_t Vertex : Vertices)
          if (Vertex < Attached.size())
            Attached[Vertex] = true;
        // Weights are checked per key inside this loop, before the unattached scan, so in the
        // index-map case a code 2 outranks a code 1.
        CheckIndex(Key);
      }
      for (int I = 0; I < VertexCount; ++I)
        if (!Attached[static_cast<std::size_t>(I)]) {
          Log::d("vertex #{} - not attached to any joint (error = {})", I, 1);
          Report(1);
        }
    } else {
      for (int I = 0; I < VertexCount; ++I)
        CheckIndex(I);
    }
  } catch (const std::exception& E) {
    Log::d("TSkinDef.CheckMeshVerticesToBeAttachedCorrectly(): unexpected exception for vertex - {}", E.what());
    return -1;
  }
  return Result;
}

// Clears the whole bitmap to opaque black first, so a reused bitmap keeps nothing from the
// previous joint. Each weight is then painted at its vertex's first texture coordinate.
void TSkinDef::DrawJointWeights(const TJointRefDef* AJointRef, TBitmap* ABitmap) const {
  const TMeshDef* Mesh = TargetMesh(*this);
  if (!AJointRef || !ABitmap || !Mesh)
    return;
  const int Width = ABitmap->Width();
  const int Height = ABitmap->Height();
  for (int Y = 0; Y < Height; ++Y)
    for (int X = 0; X < Width; ++X)
      ABitmap->SetPixel(X, Y, 0xFF000000u);
  const TVertexBuffer* Vertices = Mesh->GetVertexSource();
  const std::size_t Count = std::min(AJointRef->Indices.size(), AJointRef->Weights.size());
  for (std::size_t K = 0; K < Count; ++K) {
    const std::int32_t Index = AJointRef->Indices[K];
    // An out-of-range index throws after the clear, leaving the entries painted so far in the
    // bitmap.
    if (!Vertices || Index < 0 || Index >= Vertices->Length())
      throw EArgumentOutOfRangeException("Argument out of range");
    if (Width <= 0 || Height <= 0)
      continue;
    const TPointF UV = Vertices->TexCoord0(Index);
    // Scales UV to pixels, rounds to nearest, then clamps: with width 256, U 0.5 gives 128 and U
    // 1.0 gives 256, which is clamped to 255.
    const int X = std::clamp(static_cast<int>(std::nearbyint(UV.X * static_cast<float>(Width))), 0, Width - 1);
    const int Y = std::clamp(static_cast<int>(std::nearbyint(UV.Y * static_cast<float>(Height))), 0, Height - 1);
    const std::uint32_t Pixel = ABitmap->GetPixel(X, Y);
    // Overlapping weights add up and stay at full red rather than wrapping to dark.
    const int Red = std::min(255, static_cast<int>((Pixel >> 16) & 0xFF) +
                                      static_cast<int>(std::floor(AJointRef->Weights[K] * 255.0f)));
    // Only the red byte changes. A weight of 0.5 adds floor(127.5) = 127, so two such weights on
    // one pixel give 254, and a negative total is clamped to 0.
    ABitmap->SetPixel(X, Y, (Pixel & 0xFF00FFFFu) | (static_cast<std::uint32_t>(std::max(Red, 0)) << 16));
  }
}

namespace {

// Drops alpha and packs pixels as RGB triples. Encoding uses quality 90 and 4:4:4 sampling, so
// there is no chroma subsampling.
void SaveBitmapAsJPEG(const TBitmap& ABitmap, const std::string& AFilename) {
  tjhandle Handle = tjInitCompress();
  if (!Handle)
    throw Exception("failed to create jpeg encoder");
  std::vector<std::uint8_t> RGB(static_cast<std::size_t>(ABitmap.Width()) * ABitmap.Height() * 3);
  for (int Y = 0; Y < ABitmap.Height(); ++Y)
    for (int X = 0; X < ABitmap.Width(); ++X) {
      const std::uint32_t P = ABitmap.GetPixel(X, Y);
      std::uint8_t* D = &RGB[(static_cast<std::size_t>(Y) * ABitmap.Width() + X) * 3];
      D[0] = static_cast<std::uint8_t>(P >> 16);
      D[1] = static_cast<std::uint8_t>(P >> 8);
      D[2] = static_cast<std::uint8_t>(P);
    }
  unsigned char* Jpeg = nullptr;
  unsigned long Size = 0;
  // A pitch of 0 means rows are Width * 3 bytes apart. Turbojpeg allocates the output buffer,
  // which is released with tjFree.
  const int Rc = tjCompress2(Handle, RGB.data(), ABitmap.Width(), 0, ABitmap.Height(), TJPF_RGB, &Jpeg, &Size,
                             TJSAMP_444, 90, 0);
  // The handle is destroyed before the result is checked, so it is released on both paths.
  tjDestroy(Handle);
  if (Rc != 0) {
    tjFree(Jpeg);
    throw Exception("failed to encode jpeg image");
  }
  // Replaced whole or not at all; a full disk or a read-only map is an error.
  const std::vector<std::uint8_t> Bytes(Jpeg, Jpeg + Size);
  // The encoded bytes are copied so the turbojpeg buffer is freed before the write, which may
  // throw.
  tjFree(Jpeg);
  WriteFileAtomically(AFilename, std::span<const std::uint8_t>(Bytes));
}

} // namespace

void TSkinDef::SaveJointWeightMaps(const std::string& APath, int ASize) const {
  constexpr int Sizes[] = {16, 32, 128, 256, 512, 1024, 2048, 4096};
  // A size outside the list, such as 64 or 100, falls back to 256.
  const int Size = std::find(std::begin(Sizes), std::end(Sizes), ASize) != std::end(Sizes) ? ASize : 256;
  std::string Folder = APath;
  if (!Folder.empty() && Folder.back() != '/' && Folder.back() != '\\')
    Folder += '/';
  // One bitmap is reused for every joint, because DrawJointWeights clears it on each call.
  TBitmap Bitmap(Size, Size);
  for (const auto& Ref : FLinkedJoints) {
    DrawJointWeights(Ref.get(), &Bitmap);
    // Joint ids come from model files: only a plain file-name component is used.
    SaveBitmapAsJPEG(Bitmap, Folder + SanitizeIdentifier(Ref->Id()) + ".jpg");
  }
}

} // namespace Vorlane
