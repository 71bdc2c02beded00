/*
 * Implements interleaved vertex buffers, 16- or 32-bit index buffers and the mesh data that pairs
 * them, all stored in byte vectors whose allocator sends blocks of 2 MiB or more to
 * huge-page-aligned memory. A vertex buffer works out each component's offset once from its
 * format, and every accessor goes through At, which range-checks the index and yields null for a
 * missing component, so reads give zero and writes are dropped. TMeshData keeps its vertex buffer
 * and cached bounding box together behind a shared pointer: ShareVertexBuffer makes two meshes use
 * one block, while copies duplicate it.
 */
#include "Vorlane.Platform.MeshData.h"

#include "Vorlane.Platform.SysUtils.h"

#include <fmt/format.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace Vorlane {

namespace {

// Copies bytes into a T instead of casting the pointer, so a component at any offset (12, 24, ...)
// is read without alignment or aliasing trouble.
template <class T>
T Load(const std::byte* ASource) {
  T Value;
  std::memcpy(&Value, ASource, sizeof(T));
  return Value;
}

template <class T>
void Store(std::byte* ADest, const T& AValue) {
  std::memcpy(ADest, &AValue, sizeof(T));
}

void CheckLength(int ALength) {
  if (ALength < 0)
    throw EArgumentOutOfRangeException(fmt::format("invalid buffer length {}", ALength));
}

// Sets 0..3 match the four consecutive Color, ColorF and TexCoord enumerators that Nth steps
// through.
void CheckSet(int ASet) {
  if (ASet < 0 || ASet > 3)
    throw EArgumentOutOfRangeException(fmt::format("invalid attribute set {}", ASet));
}

// Relies on consecutive ordinals: TexCoord0 is 10, so set 2 gives 12, which is TexCoord2.
TVertexFormat Nth(TVertexFormat AFirst, int ASet) {
  return static_cast<TVertexFormat>(static_cast<int>(AFirst) + ASet);
}

// 2 << 20 is 2,097,152 bytes (2 MiB).
constexpr std::size_t CHugePage = std::size_t{2} << 20;

} // namespace

void* AllocateMeshBufferMemory(std::size_t ABytes) {
  if (ABytes < CHugePage) return ::operator new(ABytes);
  // Rounds up to a whole multiple of 2 MiB; the mask works because the size is a power of two,
  // e.g. 3,000,000 becomes 4,194,304.
  const std::size_t Size = (ABytes + CHugePage - 1) & ~(CHugePage - 1);
  void* Memory = ::operator new(Size, std::align_val_t(CHugePage));
#ifdef MADV_HUGEPAGE
  madvise(Memory, Size, MADV_HUGEPAGE); // only a hint; without it, small pages serve
#endif
  return Memory;
}

void FreeMeshBufferMemory(void* AMemory, std::size_t ABytes) noexcept {
  // Repeats the allocation's size test, so a block from aligned new is released by aligned delete.
  if (ABytes < CHugePage) ::operator delete(AMemory);
  else ::operator delete(AMemory, std::align_val_t(CHugePage));
}

int VertexElementSize(TVertexFormat AFormat) {
  switch (AFormat) {
  case TVertexFormat::Vertex:
  case TVertexFormat::Normal:
  case TVertexFormat::BiNormal:
  case TVertexFormat::Tangent:
    return 12;
  case TVertexFormat::Color0:
  case TVertexFormat::Color1:
  case TVertexFormat::Color2:
  case TVertexFormat::Color3:
    return 4;
  case TVertexFormat::ColorF0:
  case TVertexFormat::ColorF1:
  case TVertexFormat::ColorF2:
  case TVertexFormat::ColorF3:
    return 16;
  case TVertexFormat::TexCoord0:
  case TVertexFormat::TexCoord1:
  case TVertexFormat::TexCoord2:
  case TVertexFormat::TexCoord3:
    return 8;
  }
  // Reached only for a value outside the enumerators.
  return 0;
}

// ---- TVertexBuffer ----

TVertexBuffer::TVertexBuffer(TVertexFormats AFormat, int ALength) : FFormat(AFormat) {
  // A set built from raw bits may name ordinals no component has.
  if (FFormat.ToBits() > 0xFFFF)
    throw EArgumentOutOfRangeException(
        fmt::format("invalid vertex format ${:X}", FFormat.ToBits()));
  // -1 marks a component the format lacks; At and Offset test for it.
  for (int& Offset : FOffsets) Offset = -1;
  // Offsets accumulate in the order the set yields components: {Vertex, Normal, TexCoord0} gives
  // offsets 0, 12, 24 and a vertex size of 32.
  for (TVertexFormat Component : FFormat) {
    FOffsets[static_cast<int>(Component)] = FVertexSize;
    FVertexSize += VertexElementSize(Component);
  }
  // Must follow the offset loop, since the resize uses the final vertex size.
  SetLength(ALength);
}

void TVertexBuffer::SetLength(int ALength) {
  CheckLength(ALength);
  // Widens before multiplying; the stride is unchanged, so existing vertices keep their bytes and
  // new bytes are zero.
  FData.resize(static_cast<std::size_t>(ALength) * FVertexSize);
  FLength = ALength;
}

TVertexDeclaration TVertexBuffer::GetVertexDeclarations() const {
  TVertexDeclaration Result;
  for (TVertexFormat Component : FFormat) Result.push_back({Component, Offset(Component)});
  return Result;
}

void TVertexBuffer::CheckIndex(int AIndex) const {
  if (AIndex < 0 || AIndex >= FLength)
    throw EArgumentOutOfRangeException(
        fmt::format("vertex index {} out of range 0..{}", AIndex, FLength - 1));
}

const std::byte* TVertexBuffer::At(TVertexFormat AComponent, int AIndex) const {
  // The index is checked first, so a bad index throws even for a component the format lacks.
  CheckIndex(AIndex);
  const int Offset = FOffsets[static_cast<int>(AComponent)];
  if (Offset < 0) return nullptr;
  // Vertex 3's TexCoord0 in a 32-byte layout with offset 24 starts at byte 3 * 32 + 24 = 120.
  return FData.data() + static_cast<std::size_t>(AIndex) * FVertexSize + Offset;
}

std::byte* TVertexBuffer::At(TVertexFormat AComponent, int AIndex) {
  // Reuses the const lookup; casting const away is valid because this object is not const.
  return const_cast<std::byte*>(std::as_const(*this).At(AComponent, AIndex));
}

TPoint3D TVertexBuffer::GetPoint3D(TVertexFormat AComponent, int AIndex) const {
  const std::byte* P = At(AComponent, AIndex);
  return P ? Load<TPoint3D>(P) : TPoint3D{};
}

void TVertexBuffer::SetPoint3D(TVertexFormat AComponent, int AIndex, TPoint3D AValue) {
  if (std::byte* P = At(AComponent, AIndex)) Store(P, AValue);
}

TPointF TVertexBuffer::TexCoord(int ASet, int AIndex) const {
  CheckSet(ASet);
  const std::byte* P = At(Nth(TVertexFormat::TexCoord0, ASet), AIndex);
  return P ? Load<TPointF>(P) : TPointF{};
}

void TVertexBuffer::SetTexCoord(int ASet, int AIndex, TPointF AValue) {
  CheckSet(ASet);
  if (std::byte* P = At(Nth(TVertexFormat::TexCoord0, ASet), AIndex)) Store(P, AValue);
}

// Color<n> takes precedence over ColorF<n>; only set 0 is stored with red and blue swapped.
TAlphaColor TVertexBuffer::Color(int ASet, int AIndex) const {
  CheckSet(ASet);
  if (const std::byte* P = At(Nth(TVertexFormat::Color0, ASet), AIndex)) {
    const auto Word = Load<std::uint32_t>(P);
    return ASet == 0 ? SwapRedBlue(Word) : Word;
  }
  if (const std::byte* P = At(Nth(TVertexFormat::ColorF0, ASet), AIndex))
    return Load<TAlphaColorF>(P).ToAlphaColor();
  // Neither Color<n> nor ColorF<n> in the format.
  return 0;
}

void TVertexBuffer::SetColor(int ASet, int AIndex, TAlphaColor AValue) {
  CheckSet(ASet);
  // Writes both forms when the format holds both, keeping them in step.
  if (std::byte* P = At(Nth(TVertexFormat::Color0, ASet), AIndex))
    Store<std::uint32_t>(P, ASet == 0 ? SwapRedBlue(AValue) : AValue);
  if (std::byte* P = At(Nth(TVertexFormat::ColorF0, ASet), AIndex))
    Store(P, TAlphaColorF::Create(AValue));
}

// ---- TIndexBuffer ----

TIndexBuffer::TIndexBuffer(int ALength, TIndexFormat AFormat) : FFormat(AFormat) {
  SetLength(ALength);
}

void TIndexBuffer::SetLength(int ALength) {
  CheckLength(ALength);
  FData.resize(static_cast<std::size_t>(ALength) * IndexSize());
  FLength = ALength;
}

void TIndexBuffer::CheckIndex(int AIndex) const {
  if (AIndex < 0 || AIndex >= FLength)
    throw EArgumentOutOfRangeException(
        fmt::format("index {} out of range 0..{}", AIndex, FLength - 1));
}

std::uint32_t TIndexBuffer::Indices(int AIndex) const {
  CheckIndex(AIndex);
  const std::byte* P = FData.data() + static_cast<std::size_t>(AIndex) * IndexSize();
  // A 16-bit index is zero-extended to 32 bits.
  return FFormat == TIndexFormat::UInt16 ? Load<std::uint16_t>(P) : Load<std::uint32_t>(P);
}

void TIndexBuffer::SetIndices(int AIndex, std::uint32_t AValue) {
  CheckIndex(AIndex);
  std::byte* P = FData.data() + static_cast<std::size_t>(AIndex) * IndexSize();
  // Keeps the low 16 bits: 70000 is stored as 4464.
  if (FFormat == TIndexFormat::UInt16)
    Store(P, static_cast<std::uint16_t>(AValue));
  else
    Store(P, AValue);
}

// ---- TMeshData ----

TMeshData::TMeshData()
    : FVertices(std::make_shared<TVertices>(
          TVertices{TVertexBuffer({TVertexFormat::Vertex, TVertexFormat::Normal, TVertexFormat::TexCoord0}, 0), {}, false})),
      FIndexBuffer(0, TIndexFormat::UInt32) {}

// Copies the vertex block instead of sharing it, so a copy never shares a buffer or box.
TMeshData::TMeshData(const TMeshData& ASource)
    : FVertices(std::make_shared<TVertices>(*ASource.FVertices)), FIndexBuffer(ASource.FIndexBuffer) {}

TMeshData& TMeshData::operator=(const TMeshData& ASource) {
  if (this != &ASource) {
    FVertices = std::make_shared<TVertices>(*ASource.FVertices);
    FIndexBuffer = ASource.FIndexBuffer;
  }
  return *this;
}

void TMeshData::SetVertexBuffer(TVertexBuffer ABuffer) {
  // Writes into the shared block, so every mesh data sharing it sees the new buffer.
  FVertices->Buffer = std::move(ABuffer);
  BoundingBoxNeedsUpdate();
}

void TMeshData::SetIndexBuffer(TIndexBuffer ABuffer) { FIndexBuffer = std::move(ABuffer); }

// Drops this mesh's own block, which is freed if nothing else holds it.
void TMeshData::ShareVertexBuffer(TMeshData& AOwner) { FVertices = AOwner.FVertices; }

void TMeshData::UnshareVertexBuffer() {
  // Copies only when another holder exists; the copy keeps the cached box and its validity.
  if (FVertices.use_count() > 1) FVertices = std::make_shared<TVertices>(*FVertices);
}

TBoundingBox TMeshData::BoundingBox() const {
  // A const method can refresh the cache, because constness does not reach through the shared
  // pointer.
  TVertices& V = *FVertices;
  if (!V.BoxValid) {
    // Straight from the buffer: a copy of the positions of a large mesh costs more
    // than the box.
    const int Count = V.Buffer.Length();
    // Stays all zero for an empty buffer.
    TBoundingBox Box{};
    for (int I = 0; I < Count; ++I) {
      const TPoint3D P = V.Buffer.Vertices(I);
      if (I == 0) {
        // The first position seeds both corners, so the zero start never widens the box.
        Box = TBoundingBox{P.X, P.Y, P.Z, P.X, P.Y, P.Z};
        continue;
      }
      Box.Left = std::min(Box.Left, P.X);
      Box.Top = std::min(Box.Top, P.Y);
      Box.Near = std::min(Box.Near, P.Z);
      Box.Right = std::max(Box.Right, P.X);
      Box.Bottom = std::max(Box.Bottom, P.Y);
      Box.Far = std::max(Box.Far, P.Z);
    }
    V.Box = Box;
    V.BoxValid = true;
  }
  return V.Box;
}

void TMeshData::Assign(const TMeshData& ASource) {
  if (this == &ASource) return;
  // When both already share one block, the copy is skipped, as it would copy onto itself.
  if (FVertices != ASource.FVertices) FVertices->Buffer = ASource.FVertices->Buffer;
  FIndexBuffer = ASource.FIndexBuffer;
  BoundingBoxNeedsUpdate();
}

void TMeshData::Clear() {
  // A shared vertex buffer is emptied for every holder; formats stay.
  FVertices->Buffer.SetLength(0);
  FIndexBuffer.SetLength(0);
  BoundingBoxNeedsUpdate();
}

void TMeshData::CalcFaceNormals(bool AToVertices) {
  if (!AToVertices || !FVertices->Buffer.Format().Contains(TVertexFormat::Normal))
    return;
  // Covers whole triangles only: 7 indices give T = 0 and 1, and the seventh is ignored.
  for (int T = 0; 3 * T + 2 < FIndexBuffer.Length(); ++T) {
    const int I0 = static_cast<int>(FIndexBuffer.Indices(3 * T));
    const int I1 = static_cast<int>(FIndexBuffer.Indices(3 * T + 1));
    const int I2 = static_cast<int>(FIndexBuffer.Indices(3 * T + 2));
    const TPoint3D P0 = FVertices->Buffer.Vertices(I0);
    const TPoint3D P1 = FVertices->Buffer.Vertices(I1);
    const TPoint3D P2 = FVertices->Buffer.Vertices(I2);
    // Order fixes the normal's direction; swapping the operands flips it.
    const TPoint3D Normal = (P1 - P0).CrossProduct(P1 - P2).Normalize();
    FVertices->Buffer.SetNormals(I0, Normal);
    FVertices->Buffer.SetNormals(I1, Normal);
    FVertices->Buffer.SetNormals(I2, Normal);
  }
}

} // namespace Vorlane
