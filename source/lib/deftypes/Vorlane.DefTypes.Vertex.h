#pragma once
// Vertex records of importers: the identifier of a vertex by its attribute indices
// with a text-key hash, the complete vertex record with its de-duplication key, and
// the map from source vertices to the final vertex indices they produced.

#include "Vorlane.Platform.Colors.h"
#include "Vorlane.Platform.EnumSet.h"
#include "Vorlane.Platform.Math.h"
#include "Vorlane.Platform.Vectors.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Vorlane {

class TJSONObject;

struct TVertexIDTextures {
  std::int8_t Count = 0;
  std::array<std::int32_t, 32> Indices{};
};

struct TVertexIDColors {
  std::int8_t Count = 0;
  std::array<std::int32_t, 4> Indices{};
};

/// One vertex of an imported mesh named by the indices of its attributes.
struct TVertexID {
  std::int32_t Position = 0;
  std::int32_t Normal = 0;
  TVertexIDTextures Textures;
  std::int32_t Binormal = 0;
  std::int32_t Tangent = 0;
  TVertexIDColors Colors;
  std::int32_t SmoothGroup = 0;

  /// The text key "pos;normal;binormal;tangent;smooth;" then "i;" per texture and colour
  /// index in use. A count above the array's size raises EArgumentOutOfRangeException.
  std::string GetKey() const;
  std::uint64_t GetHash() const;
  /// The key's hash: per UTF-16 unit, ASCII upper case folded, XOR, then (h >> 27) | (h << 5).
  static std::uint64_t HashText(std::string_view AText);
};

using TTriangleID = std::array<TVertexID, 3>;
using TPolygonID = std::vector<TVertexID>;

enum class TVertexDataFlag : std::uint8_t { CalcNormals, CalcTangents, CalcTexCoords };
using TVertexDataFlags = TEnumSet<TVertexDataFlag>;

/// A complete vertex as importers build it.
struct TVertexData {
  TPoint3D Position;
  TPoint3D Normal;
  TPoint3D Binormal;
  TPoint3D Tangent;
  std::vector<TPointF> TexCoords;
  std::vector<TAlphaColorF> Colors;
  std::int32_t SmoothGroup = 0;
  TVertexDataFlags Flags;

  static TVertexData Create() { return {}; }
  [[nodiscard]] std::unique_ptr<TJSONObject> ToJSON() const;
  void FromJSON(const TJSONObject& AValue);
  /// CRC-32 of a 104-byte key: vectors, two texture sets, two colours, group, flags.
  std::uint64_t GetHash() const;
  /// Vectors within 0.0001, group and flags equal, texture sets and colours equal in
  /// number and within the float tolerances.
  bool Equals(const TVertexData& AOther) const;
};
using PVertexData = TVertexData*;

/// Source vertex index -> the distinct final indices it produced, in the order added.
class TVertexIndexMap {
public:
  using TIndices = std::vector<std::uint32_t>;
  using TMap = std::map<std::uint32_t, TIndices>;

  void AddIndex(std::uint32_t AOriginal, std::uint32_t ACurrent);
  /// Adds a new entry; EListError when the key is there already.
  void Add(std::uint32_t AKey, TIndices AIndices);
  void Assign(const TVertexIndexMap* AMap);
  void Clear() { FMap.clear(); }
  int Count() const noexcept { return static_cast<int>(FMap.size()); }
  bool ContainsKey(std::uint32_t AKey) const { return FMap.count(AKey) != 0; }
  const TIndices& Items(std::uint32_t AKey) const;
  TMap::const_iterator begin() const noexcept { return FMap.begin(); }
  TMap::const_iterator end() const noexcept { return FMap.end(); }

private:
  TMap FMap;
};

} // namespace Vorlane
