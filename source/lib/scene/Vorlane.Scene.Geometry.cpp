/*
 * Builds meshes into a TMeshData's interleaved vertex buffer and 32-bit index buffer, and derives
 * per-vertex tangents and binormals from texture coordinates. The meshes are a cube spanning -0.5
 * to 0.5 on each axis, a sphere of radius 0.5, and a cylinder of radius 0.5 and height 1. Each
 * builder first checks its subdivisions against a minimum. It then gets exact vertex and index
 * totals from the matching *Counts function and sizes both buffers once through SizeBuffers. After
 * that it writes every slot by index, so its emission order must agree with those totals. The cube
 * writes all components of each vertex; the sphere and cylinder zero the vertex range first and
 * leave colors, tangents and binormals at zero.
 */
#include "Vorlane.Scene.Geometry.h"

#include "Vorlane.Platform.SysUtils.h"

#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace Vorlane {

namespace {

// Single-precision pi and 2 pi as the angle steps are derived from them.
constexpr double CPiSingle = static_cast<double>(static_cast<float>(3.14159265358979323846));
constexpr double C2PiSingle = static_cast<double>(static_cast<float>(6.28318530717958647692));

// Writes the components of CMeshVertexFormat straight into the interleaved buffer;
// every index it is given lies inside the buffer sized by the caller.
class TVertexWriter {
public:
  // Caches the buffer's base pointer, vertex stride and per-component byte offsets, so a writer
  // must be made after SizeBuffers, as every builder does.
  explicit TVertexWriter(TVertexBuffer& ABuffer)
      : FBase(ABuffer.Buffer()), FStride(ABuffer.VertexSize()),
        FPosition(ABuffer.Offset(TVertexFormat::Vertex)), FNormal(ABuffer.Offset(TVertexFormat::Normal)),
        FColor(ABuffer.Offset(TVertexFormat::ColorF0)), FTexCoord(ABuffer.Offset(TVertexFormat::TexCoord0)),
        FBiNormal(ABuffer.Offset(TVertexFormat::BiNormal)), FTangent(ABuffer.Offset(TVertexFormat::Tangent)) {}

  void Position(std::int64_t AIndex, TPoint3D AValue) { Put(AIndex, FPosition, &AValue, sizeof AValue); }
  void Normal(std::int64_t AIndex, TPoint3D AValue) { Put(AIndex, FNormal, &AValue, sizeof AValue); }
  void Tangent(std::int64_t AIndex, TPoint3D AValue) { Put(AIndex, FTangent, &AValue, sizeof AValue); }
  void BiNormal(std::int64_t AIndex, TPoint3D AValue) { Put(AIndex, FBiNormal, &AValue, sizeof AValue); }
  void TexCoord(std::int64_t AIndex, TPointF AValue) { Put(AIndex, FTexCoord, &AValue, sizeof AValue); }
  // Writes all four floats of the color, 16 bytes.
  void Color(std::int64_t AIndex, const float (&AValue)[4]) { Put(AIndex, FColor, AValue, sizeof AValue); }
  /// Zeroes vertices 0..ACount-1, so that the builders that leave components
  /// unwritten leave nothing of an earlier shape behind in a reused buffer.
  void Clear(std::int64_t ACount) { std::memset(FBase, 0, static_cast<std::size_t>(ACount * FStride)); }

private:
  // The address is base + index * stride + offset with no bounds check, so AIndex must lie below
  // the vertex count the caller sized.
  void Put(std::int64_t AIndex, int AOffset, const void* AValue, std::size_t ASize) {
    std::memcpy(FBase + AIndex * FStride + AOffset, AValue, ASize);
  }

  std::byte* FBase;
  std::int64_t FStride;
  int FPosition, FNormal, FColor, FTexCoord, FBiNormal, FTangent;
};

// The limit is the int32 range because SizeBuffers narrows both counts to int; the counts arrive
// as 64-bit values, so an oversized request is caught here instead of wrapping.
void CheckCounts(const TPrimitiveCounts& ACounts) {
  constexpr std::int64_t CMax = std::numeric_limits<std::int32_t>::max();
  if (ACounts.Vertices > CMax || ACounts.Indices > CMax)
    throw EArgumentOutOfRangeException(fmt::format(
        "subdivisions too large: {} vertices and {} indices exceed the buffer range", ACounts.Vertices,
        ACounts.Indices));
}

// The message reads, for example, "SubdivisionsAxes must be at least 3 (got 2)".
void CheckMinimum(std::int32_t AValue, std::int32_t AMinimum, const char* AName) {
  if (AValue < AMinimum)
    throw EArgumentOutOfRangeException(fmt::format("{} must be at least {} (got {})", AName, AMinimum, AValue));
}

// Buffers of the mesh format, sized once; nothing is appended afterwards. Buffers
// that already have the format keep their memory, so a rebuild allocates nothing.
void SizeBuffers(TMeshData& AData, const TPrimitiveCounts& ACounts) {
  // A buffer in another format is replaced by a new one of the mesh format; one already in that
  // format only changes length.
  if (AData.VertexBuffer().Format() == CMeshVertexFormat)
    AData.VertexBuffer().SetLength(static_cast<int>(ACounts.Vertices));
  else
    AData.SetVertexBuffer(TVertexBuffer(CMeshVertexFormat, static_cast<int>(ACounts.Vertices)));
  if (AData.IndexBuffer().Format() == TIndexFormat::UInt32)
    AData.IndexBuffer().SetLength(static_cast<int>(ACounts.Indices));
  else
    AData.SetIndexBuffer(TIndexBuffer(static_cast<int>(ACounts.Indices), TIndexFormat::UInt32));
  // The shape has changed, so the cached bounding box is marked stale.
  AData.BoundingBoxNeedsUpdate();
}

// The cell origins along one axis with n cells: the step 1/n is a single, the
// origin advances by single-precision additions, and a cell is emitted while its
// origin lies below 0.5 - step/2 (compared in double), which gives exactly n cells.
struct TCell {
  float Lo, Hi;
};

std::vector<TCell> AxisCells(std::int32_t ACells) {
  std::vector<TCell> Result;
  Result.reserve(static_cast<std::size_t>(ACells));
  const float Step = static_cast<float>(1.0 / ACells);
  const double Limit = 0.5 - static_cast<double>(Step) / 2;
  float Origin = -0.5f;
  // Example with 4 cells: Step 0.25, Limit 0.375, origins -0.5, -0.25, 0 and 0.25 emit cells, and
  // 0.5 stops the loop. Each Hi becomes the next Lo, so neighbouring quads share exact
  // coordinates.
  while (static_cast<double>(Origin) < Limit) {
    const float Far = static_cast<float>(static_cast<double>(Origin) + Step);
    Result.push_back({Origin, Far});
    Origin = Far;
  }
  return Result;
}

float Tex(float ACoordinate) { return static_cast<float>((static_cast<double>(ACoordinate) + 0.5) / 1.0); }

// The constant normal, tangent, binormal and vertex color shared by every quad of one cube face.
struct TFace {
  TPoint3D Normal, Tangent, BiNormal;
  float Color[4];
};

constexpr TFace CFaceNegY{{0, -1, 0}, {1, 0, 0}, {0, 0, -1}, {1, 0, 0, 1}};
constexpr TFace CFacePosY{{0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, 1, 0, 1}};
constexpr TFace CFacePosZ{{0, 0, 1}, {1, 0, 0}, {0, -1, 0}, {0, 0, 1, 1}};
constexpr TFace CFaceNegZ{{0, 0, -1}, {0, 1, 0}, {-1, 0, 0}, {0, 1, 1, 1}};
constexpr TFace CFacePosX{{1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {1, 0, 1, 1}};
constexpr TFace CFaceNegX{{-1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {1, 1, 0, 1}};

// Quad k takes vertices 4k..4k+3 and indices 6k..6k+5 in call order, so the number of Quad calls
// must equal the Q of CubeCounts or writes leave the sized buffers.
class TCubeEmitter {
public:
  TCubeEmitter(TMeshData& AData) : FWriter(AData.VertexBuffer()), FIndices(AData.IndexBuffer()) {}

  // Four corners in order 0..3 with their texture coordinates; two triangles
  // (b, b+2, b+1) and (b, b+3, b+2).
  void Quad(const TFace& AFace, const TPoint3D (&ACorners)[4], const TPointF (&ATex)[4]) {
    const std::int64_t B = 4 * FQuad;
    for (int I = 0; I < 4; ++I) {
      FWriter.Position(B + I, ACorners[I]);
      FWriter.Normal(B + I, AFace.Normal);
      FWriter.Tangent(B + I, AFace.Tangent);
      FWriter.BiNormal(B + I, AFace.BiNormal);
      FWriter.Color(B + I, AFace.Color);
      FWriter.TexCoord(B + I, ATex[I]);
    }
    // The indices are written directly as uint32, the index format SizeBuffers sets.
    auto* Index = reinterpret_cast<std::uint32_t*>(FIndices.Buffer()) + 6 * FQuad;
    const auto U = static_cast<std::uint32_t>(B);
    const std::uint32_t Tri[6] = {U, U + 2, U + 1, U, U + 3, U + 2};
    std::memcpy(Index, Tri, sizeof Tri);
    ++FQuad;
  }

private:
  TVertexWriter FWriter;
  TIndexBuffer& FIndices;
  std::int64_t FQuad = 0;
};

} // namespace

// Q counts quads: two faces of W*D cells (±Y), two of D*H (±X) and two of W*H (±Z). Example 1, 1,
// 1 gives Q = 6, 24 vertices and 36 indices. The 64-bit products keep large subdivisions from
// overflowing before CheckCounts sees them.
TPrimitiveCounts CubeCounts(std::int32_t AW, std::int32_t AH, std::int32_t AD) {
  const std::int64_t W = AW, H = AH, D = AD;
  const std::int64_t Q = 2 * (W * D + D * H + W * H);
  return {4 * Q, 6 * Q};
}

// H rows of A+1 vertices, where column A repeats column 0 for the texture seam, plus A separate
// north-pole vertices. The triangles are A in the first row, 2A in each middle row and A in the
// last, 2A(H-1) in all. Example A=3, H=2: 11 vertices, 18 indices.
TPrimitiveCounts SphereCounts(std::int32_t AAxes, std::int32_t AHeight) {
  const std::int64_t A = AAxes, H = AHeight;
  return {H * (A + 1) + A, 6 * A * (H - 1)};
}

// Each cap has C rings of A+1 vertices plus a centre; the side has H+1 rows of A+1. Per cap, the
// innermost ring is a fan of A triangles and each further ring adds 2A; the side has 2A per row.
// Example A=3, C=1, H=1: 18 vertices, 36 indices.
TPrimitiveCounts CylinderCounts(std::int32_t AAxes, std::int32_t ACap, std::int32_t AHeight) {
  const std::int64_t A = AAxes, C = ACap, H = AHeight, R = A + 1;
  return {2 * (C * R + 1) + (H + 1) * R, 2 * (3 * A + 6 * A * (C - 1)) + 6 * A * H};
}

// All checks run before SizeBuffers, so a call that throws leaves AData unchanged.
void BuildCubeGeometry(TMeshData& AData, std::int32_t AW, std::int32_t AH, std::int32_t AD) {
  CheckMinimum(AW, 1, "SubdivisionsWidth");
  CheckMinimum(AH, 1, "SubdivisionsHeight");
  CheckMinimum(AD, 1, "SubdivisionsDepth");
  const TPrimitiveCounts Counts = CubeCounts(AW, AH, AD);
  CheckCounts(Counts);
  SizeBuffers(AData, Counts);

  const std::vector<TCell> Xs = AxisCells(AW), Ys = AxisCells(AH), Zs = AxisCells(AD);
  TCubeEmitter Emit(AData);
  constexpr float N = -0.5f, P = 0.5f;

  // Rows along Z: the -Y cells, then the +Y cells.
  for (const TCell& Z : Zs) {
    for (const TCell& X : Xs) {
      const TPoint3D C[4] = {{X.Lo, N, Z.Lo}, {X.Hi, N, Z.Lo}, {X.Hi, N, Z.Hi}, {X.Lo, N, Z.Hi}};
      Emit.Quad(CFaceNegY, C,
                {{Tex(C[0].X), Tex(C[0].Z)}, {Tex(C[1].X), Tex(C[1].Z)}, {Tex(C[2].X), Tex(C[2].Z)},
                 {Tex(C[3].X), Tex(C[3].Z)}});
    }
    for (const TCell& X : Xs) {
      // On +Y the corners start at (Hi, Hi), and the texture coordinate takes z as u and x as v.
      const TPoint3D C[4] = {{X.Hi, P, Z.Hi}, {X.Hi, P, Z.Lo}, {X.Lo, P, Z.Lo}, {X.Lo, P, Z.Hi}};
      Emit.Quad(CFacePosY, C,
                {{Tex(C[0].Z), Tex(C[0].X)}, {Tex(C[1].Z), Tex(C[1].X)}, {Tex(C[2].Z), Tex(C[2].X)},
                 {Tex(C[3].Z), Tex(C[3].X)}});
    }
  }
  // Rows along Y: the +Z cells, then the -Z cells.
  for (const TCell& Y : Ys) {
    for (const TCell& X : Xs) {
      const TPoint3D C[4] = {{X.Lo, Y.Lo, P}, {X.Hi, Y.Lo, P}, {X.Hi, Y.Hi, P}, {X.Lo, Y.Hi, P}};
      Emit.Quad(CFacePosZ, C,
                {{Tex(C[0].X), Tex(C[0].Y)}, {Tex(C[1].X), Tex(C[1].Y)}, {Tex(C[2].X), Tex(C[2].Y)},
                 {Tex(C[3].X), Tex(C[3].Y)}});
    }
    for (const TCell& X : Xs) {
      const TPoint3D C[4] = {{X.Hi, Y.Hi, N}, {X.Hi, Y.Lo, N}, {X.Lo, Y.Lo, N}, {X.Lo, Y.Hi, N}};
      Emit.Quad(CFaceNegZ, C,
                {{Tex(C[0].Y), Tex(C[0].X)}, {Tex(C[1].Y), Tex(C[1].X)}, {Tex(C[2].Y), Tex(C[2].X)},
                 {Tex(C[3].Y), Tex(C[3].X)}});
    }
  }
  // Rows along Y: the +X cells (z ascending), then the -X cells.
  for (const TCell& Y : Ys) {
    for (const TCell& Z : Zs) {
      const TPoint3D C[4] = {{P, Y.Lo, Z.Lo}, {P, Y.Hi, Z.Lo}, {P, Y.Hi, Z.Hi}, {P, Y.Lo, Z.Hi}};
      Emit.Quad(CFacePosX, C,
                {{Tex(C[0].Y), Tex(C[0].Z)}, {Tex(C[1].Y), Tex(C[1].Z)}, {Tex(C[2].Y), Tex(C[2].Z)},
                 {Tex(C[3].Y), Tex(C[3].Z)}});
    }
    for (const TCell& Z : Zs) {
      const TPoint3D C[4] = {{N, Y.Lo, Z.Lo}, {N, Y.Lo, Z.Hi}, {N, Y.Hi, Z.Hi}, {N, Y.Hi, Z.Lo}};
      Emit.Quad(CFaceNegX, C,
                {{Tex(C[0].Z), Tex(C[0].Y)}, {Tex(C[1].Z), Tex(C[1].Y)}, {Tex(C[2].Z), Tex(C[2].Y)},
                 {Tex(C[3].Z), Tex(C[3].Y)}});
    }
  }
}

void BuildSphereGeometry(TMeshData& AData, std::int32_t AAxes, std::int32_t AHeight) {
  CheckMinimum(AAxes, 3, "SubdivisionsAxes");
  CheckMinimum(AHeight, 2, "SubdivisionsHeight");
  const TPrimitiveCounts Counts = SphereCounts(AAxes, AHeight);
  CheckCounts(Counts);
  SizeBuffers(AData, Counts);

  TVertexWriter Out(AData.VertexBuffer());
  // Only positions, normals and texture coordinates are written below, so the rest of every vertex
  // stays zero.
  Out.Clear(Counts.Vertices);
  auto* Index = reinterpret_cast<std::uint32_t*>(AData.IndexBuffer().Buffer());
  auto Tri = [&Index](std::int64_t A, std::int64_t B, std::int64_t C) {
    *Index++ = static_cast<std::uint32_t>(A);
    *Index++ = static_cast<std::uint32_t>(B);
    *Index++ = static_cast<std::uint32_t>(C);
  };

  const std::int64_t A = AAxes, H = AHeight, R = A + 1;
  // V numbers row I, column J; Pole places the A north-pole vertices after all H rows.
  auto V = [R](std::int64_t I, std::int64_t J) { return I * R + J; };
  auto Pole = [H, R](std::int64_t J) { return H * R + J; };
  // Rows step by pi/H upward from theta = -pi/2, so the last row lies one step below the top and
  // closes against the pole vertices.
  const float RowStep = static_cast<float>(CPiSingle / AHeight);
  const float ColStep = static_cast<float>(C2PiSingle / AAxes);

  float Theta = static_cast<float>(-3.14159265358979323846 / 2);
  for (std::int64_t I = 0; I < H; ++I) {
    // In row 0, cos(theta) is 0, so all its vertices meet at the south pole; their u is replaced
    // by column midpoints below.
    const double CT = std::cos(static_cast<double>(Theta)), ST = std::sin(static_cast<double>(Theta));
    const float VCoord = static_cast<float>(static_cast<double>(I) / static_cast<double>(H));
    float Phi = 0;
    for (std::int64_t J = 0; J < A; ++J) {
      const double CP = std::cos(static_cast<double>(Phi)), SP = std::sin(static_cast<double>(Phi));
      const TPoint3D Pos{static_cast<float>(0.5 * CT * CP), static_cast<float>(0.5 * ST),
                         static_cast<float>(0.5 * CT * SP)};
      const TPoint3D Nrm =
          TPoint3D{static_cast<float>(CT * CP), static_cast<float>(ST), static_cast<float>(CT * SP)}.Normalize();
      const std::int64_t Here = V(I, J);
      Out.Position(Here, Pos);
      Out.Normal(Here, Nrm);
      Out.TexCoord(Here, {static_cast<float>(static_cast<double>(J) / static_cast<double>(A)), VCoord});
      // The seam copy in column A repeats the position and normal of column 0 with u = 1, so the
      // texture wraps exactly once.
      if (J == 0) {
        Out.Position(V(I, A), Pos);
        Out.Normal(V(I, A), Nrm);
        Out.TexCoord(V(I, A), {1.0f, VCoord});
      }
      const float UMid = static_cast<float>((static_cast<double>(J) + 0.5) / static_cast<double>(A));
      if (I == 0) {
        Out.TexCoord(Here, {UMid, 0.0f});
        // The south-pole row makes one triangle per column, reaching up to row 1.
        Tri(V(0, J), V(1, J + 1), V(1, J));
      } else if (I < H - 1) {
        Tri(V(I, J), V(I + 1, J + 1), V(I + 1, J));
        Tri(V(I, J), V(I, J + 1), V(I + 1, J + 1));
      } else {
        // Each column of the last row closes with its own pole vertex, whose u is the column
        // midpoint.
        Out.Position(Pole(J), {0, 0.5f, 0});
        Out.Normal(Pole(J), {0, 1, 0});
        Out.TexCoord(Pole(J), {UMid, 1.0f});
        Tri(V(I, J), V(I, J + 1), Pole(J));
      }
      // Phi accumulates in float, and column A-1 stops one step short of 2 pi; the seam copy
      // closes the ring.
      Phi = static_cast<float>(static_cast<double>(Phi) + ColStep);
    }
    Theta = static_cast<float>(static_cast<double>(Theta) + RowStep);
  }
}

void BuildCylinderGeometry(TMeshData& AData, std::int32_t AAxes, std::int32_t ACap, std::int32_t AHeight) {
  CheckMinimum(AAxes, 3, "SubdivisionsAxes");
  CheckMinimum(ACap, 1, "SubdivisionsCap");
  CheckMinimum(AHeight, 1, "SubdivisionsHeight");
  const TPrimitiveCounts Counts = CylinderCounts(AAxes, ACap, AHeight);
  CheckCounts(Counts);
  SizeBuffers(AData, Counts);

  TVertexWriter Out(AData.VertexBuffer());
  Out.Clear(Counts.Vertices);
  auto* Index = reinterpret_cast<std::uint32_t*>(AData.IndexBuffer().Buffer());
  auto Tri = [&Index](std::int64_t A, std::int64_t B, std::int64_t C) {
    *Index++ = static_cast<std::uint32_t>(A);
    *Index++ = static_cast<std::uint32_t>(B);
    *Index++ = static_cast<std::uint32_t>(C);
  };

  const std::int64_t A = AAxes, C = ACap, H = AHeight, R = A + 1;
  // The two cap centres are the last two vertices. T, B and S number the top-cap rings, bottom-cap
  // rings and side rows in that order, each A+1 wide. Example A=3, C=1, H=1: top ring 0..3, bottom
  // ring 4..7, side 8..15, bottom centre 16, top centre 17.
  const std::int64_t Top = Counts.Vertices - 1, Bottom = Counts.Vertices - 2;
  auto T = [R](std::int64_t Ring, std::int64_t J) { return Ring * R + J; };
  auto B = [C, R](std::int64_t Ring, std::int64_t J) { return C * R + Ring * R + J; };
  auto S = [C, R](std::int64_t Row, std::int64_t J) { return 2 * C * R + Row * R + J; };
  const float ColStep = static_cast<float>(C2PiSingle / AAxes);

  Out.Position(Top, {0, 0.5f, 0});
  Out.Normal(Top, {0, 1, 0});
  Out.TexCoord(Top, {0.5f, 0.5f});
  Out.Position(Bottom, {0, -0.5f, 0});
  Out.Normal(Bottom, {0, -1, 0});
  Out.TexCoord(Bottom, {0.5f, 0.5f});

  for (std::int64_t Ring = 0; Ring < C; ++Ring) {
    // The radius grows with (Ring+1)/C, so ring 0 is innermost and ring C-1 is the rim at 0.5;
    // example C=2 gives radii 0.25 and 0.5.
    const double F = static_cast<double>(Ring + 1) / static_cast<double>(C);
    float Phi = 0;
    for (std::int64_t J = 0; J < A; ++J) {
      const double CP = std::cos(static_cast<double>(Phi)), SP = std::sin(static_cast<double>(Phi));
      const float PX = static_cast<float>(0.5 * F * CP), PZ = static_cast<float>(0.5 * F * SP);
      const float U = static_cast<float>(0.5 + 0.5 * F * CP), W = static_cast<float>(0.5 + 0.5 * F * SP);

      // The caps map the disc onto the texture square centred at (0.5, 0.5); the top flips v, and
      // the bottom swaps the axes and flips the first.
      const TPointF TopTex{U, static_cast<float>(1 - static_cast<double>(W))};
      // The -1 sentinel skips the seam slot except at J == 0, where column A gets the same values
      // as column 0.
      for (std::int64_t Slot : {T(Ring, J), J == 0 ? T(Ring, A) : -1}) {
        if (Slot < 0) continue;
        Out.Position(Slot, {PX, 0.5f, PZ});
        Out.Normal(Slot, {0, 1, 0});
        Out.TexCoord(Slot, TopTex);
      }
      if (Ring == 0) {
        // Ring 0 is a fan to the top centre; every further ring is joined to the ring inside it by
        // two triangles per column.
        Tri(T(0, J), T(0, J + 1), Top);
      } else {
        Tri(T(Ring, J), T(Ring - 1, J + 1), T(Ring - 1, J));
        Tri(T(Ring, J), T(Ring, J + 1), T(Ring - 1, J + 1));
      }

      const TPointF BottomTex{static_cast<float>(1 - static_cast<double>(W)), U};
      for (std::int64_t Slot : {B(Ring, J), J == 0 ? B(Ring, A) : -1}) {
        if (Slot < 0) continue;
        Out.Position(Slot, {PX, -0.5f, PZ});
        Out.Normal(Slot, {0, -1, 0});
        Out.TexCoord(Slot, BottomTex);
      }
      if (Ring == 0) {
        // The bottom fan lists the centre second, reversing the vertex order used by the top fan.
        Tri(B(0, J), Bottom, B(0, J + 1));
      } else {
        Tri(B(Ring, J), B(Ring - 1, J), B(Ring - 1, J + 1));
        Tri(B(Ring, J), B(Ring - 1, J + 1), B(Ring, J + 1));
      }
      Phi = static_cast<float>(static_cast<double>(Phi) + ColStep);
    }
  }

  for (std::int64_t Row = 0; Row < H; ++Row) {
    // Sv = 1 - Row/H and Y = 0.5 - Row/H, so row 0 is the top edge; example H=2 gives rows at y
    // 0.5 and 0 with Sv 1 and 0.5.
    const float Sv = static_cast<float>(1 - static_cast<double>(Row) / static_cast<double>(H));
    const float Y = static_cast<float>(0.5 - (1 - static_cast<double>(Sv)));
    float Phi = 0;
    for (std::int64_t J = 0; J < A; ++J) {
      const double CP = std::cos(static_cast<double>(Phi)), SP = std::sin(static_cast<double>(Phi));
      const float PX = static_cast<float>(0.5 * CP), PZ = static_cast<float>(0.5 * SP);
      const TPoint3D Nrm = TPoint3D{static_cast<float>(CP), 0, static_cast<float>(SP)}.Normalize();
      const float V = static_cast<float>(static_cast<double>(J) / static_cast<double>(A));

      Out.Position(S(Row, J), {PX, Y, PZ});
      Out.Normal(S(Row, J), Nrm);
      Out.TexCoord(S(Row, J), {Sv, V});
      if (Row == 0) {
        // Row H, the bottom edge, has no pass of its own and is written during row 0 with u = 0.
        Out.Position(S(H, J), {PX, -0.5f, PZ});
        Out.Normal(S(H, J), Nrm);
        Out.TexCoord(S(H, J), {0, V});
      }
      if (J == 0) {
        Out.Position(S(Row, A), {PX, Y, PZ});
        Out.Normal(S(Row, A), Nrm);
        Out.TexCoord(S(Row, A), {Sv, 1});
        if (Row == 0) {
          // The bottom seam copy is written directly with the values that phi = 0 gives.
          Out.Position(S(H, A), {0.5f, -0.5f, 0});
          Out.Normal(S(H, A), {1, 0, 0});
          Out.TexCoord(S(H, A), {0, 1});
        }
      }
      // These triangles refer to row Row+1, which a later pass writes; only indices are emitted
      // here.
      Tri(S(Row, J), S(Row + 1, J), S(Row + 1, J + 1));
      Tri(S(Row, J), S(Row + 1, J + 1), S(Row, J + 1));
      Phi = static_cast<float>(static_cast<double>(Phi) + ColStep);
    }
  }
}

void SolveTangents(TMeshData& AData) {
  TVertexBuffer& Vertices = AData.VertexBuffer();
  const TIndexBuffer& Indices = AData.IndexBuffer();
  const TVertexFormats Format = Vertices.Format();
  // Nothing is done for empty buffers or for a format lacking normals, tangents or binormals.
  if (Vertices.Length() == 0 || Indices.Length() == 0 || !Format.Contains(TVertexFormat::Normal) ||
      !Format.Contains(TVertexFormat::Tangent) || !Format.Contains(TVertexFormat::BiNormal))
    return;

  struct TSum {
    double X = 0, Y = 0, Z = 0;
  };
  const int Count = Vertices.Length();
  std::vector<TSum> SDir(static_cast<std::size_t>(Count)), TDir(static_cast<std::size_t>(Count));
  // Indices past the last full triangle are ignored.
  const int Triangles = Indices.Length() / 3;
  for (int K = 0; K < Triangles; ++K) {
    const int I1 = static_cast<int>(Indices.Indices(3 * K));
    const int I2 = static_cast<int>(Indices.Indices(3 * K + 1));
    const int I3 = static_cast<int>(Indices.Indices(3 * K + 2));
    // The accessors check the indices against the vertex buffer.
    const TPoint3D P1 = Vertices.Vertices(I1), P2 = Vertices.Vertices(I2), P3 = Vertices.Vertices(I3);
    const TPointF C1 = Vertices.TexCoord0(I1), C2 = Vertices.TexCoord0(I2), C3 = Vertices.TexCoord0(I3);
    const double X1 = double(P2.X) - P1.X, X2 = double(P3.X) - P1.X;
    const double Y1 = double(P2.Y) - P1.Y, Y2 = double(P3.Y) - P1.Y;
    const double Z1 = double(P2.Z) - P1.Z, Z2 = double(P3.Z) - P1.Z;
    const double S1 = double(C2.X) - C1.X, S2 = double(C3.X) - C1.X;
    const double T1 = double(C2.Y) - C1.Y, T2 = double(C3.Y) - C1.Y;
    // Q is the determinant of the triangle's texture deltas; a triangle whose texture coordinates
    // give Q = 0 adds zero to its vertices.
    const double Q = S1 * T2 - S2 * T1;
    const double R = Q == 0 ? 0 : 1 / Q;
    const TSum Sd{(T2 * X1 - T1 * X2) * R, (T2 * Y1 - T1 * Y2) * R, (T2 * Z1 - T1 * Z2) * R};
    const TSum Td{(S1 * X2 - S2 * X1) * R, (S1 * Y2 - S2 * Y1) * R, (S1 * Z2 - S2 * Z1) * R};
    // Each triangle adds the same directions to all three of its vertices, so a shared vertex sums
    // the contributions of every triangle using it.
    for (int I : {I1, I2, I3}) {
      TSum& Sa = SDir[static_cast<std::size_t>(I)];
      Sa.X += Sd.X, Sa.Y += Sd.Y, Sa.Z += Sd.Z;
      TSum& Ta = TDir[static_cast<std::size_t>(I)];
      Ta.X += Td.X, Ta.Y += Td.Y, Ta.Z += Td.Z;
    }
  }
  for (int I = 0; I < Count; ++I) {
    const TSum& Sa = SDir[static_cast<std::size_t>(I)];
    const TSum& Ta = TDir[static_cast<std::size_t>(I)];
    const TPoint3D Stored = Vertices.Normals(I);
    const TPoint3D N = Stored.Normalize();
    const TPoint3D SV{static_cast<float>(Sa.X), static_cast<float>(Sa.Y), static_cast<float>(Sa.Z)};
    const TPoint3D TV{static_cast<float>(Ta.X), static_cast<float>(Ta.Y), static_cast<float>(Ta.Z)};
    // The tangent starts as the normalized s direction crossed with the normal. W is -1 when N x
    // TPrime points against the summed t direction, and dividing by W then flips the tangent.
    const TPoint3D TPrime = SV.Normalize().CrossProduct(N);
    const float W = N.CrossProduct(TPrime).DotProduct(TV) < 0 ? -1.0f : 1.0f;
    const TPoint3D Tangent = TPrime / W;
    Vertices.SetTangents(I, Tangent);
    // The binormal is crossed with the normal as stored, not normalized, so its length follows the
    // stored normal's length.
    Vertices.SetBiNormals(I, Tangent.CrossProduct(Stored));
  }
}

} // namespace Vorlane
