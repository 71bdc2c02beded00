/*
 * Builds the keys, hashes and lookups used to tell vertices apart. TVertexID turns its attribute
 * indices into a semicolon-separated text and hashes that text case-insensitively. TVertexData
 * writes and reads one vertex as JSON. It hashes a fixed-length byte buffer with zlib's CRC-32 and
 * compares two vertices field by field. TVertexIndexMap records, for each original vertex index,
 * the distinct current indices it was split into.
 */
#include "Vorlane.DefTypes.Vertex.h"
#include "Vorlane.DefTypes.Base.h"

#include "Vorlane.DefTypes.Utils.h"

#include "Vorlane.Platform.Format.h"
#include "Vorlane.Platform.Json.h"

#include <fmt/format.h>
#include <zlib.h>

#include <cmath>
#include <cstring>

namespace Vorlane {

// ---- TVertexID

std::string TVertexID::GetKey() const {
  // Count is checked against the stored indices before any are read, so the loops below never
  // index past the vectors.
  if (Textures.Count > static_cast<int>(Textures.Indices.size()) || Colors.Count > static_cast<int>(Colors.Indices.size()))
    throw EArgumentOutOfRangeException("vertex identifier: more indices in use than it holds");
  // Every field ends with ';', so keys of different lengths cannot run together. For example,
  // position 3, normal 5, binormal 0, tangent 0, group 1 and one texture index 7 give
  // "3;5;0;0;1;7;".
  std::string Key = fmt::format("{};{};{};{};{};", Position, Normal, Binormal, Tangent, SmoothGroup);
  for (int I = 0; I < Textures.Count; ++I)
    Key += fmt::format("{};", Textures.Indices[static_cast<std::size_t>(I)]);
  for (int I = 0; I < Colors.Count; ++I)
    Key += fmt::format("{};", Colors.Indices[static_cast<std::size_t>(I)]);
  return Key;
}

std::uint64_t TVertexID::GetHash() const { return HashText(GetKey()); }

// The text is hashed per UTF-16 unit. Each unit is XORed into H, then H becomes its right shift by
// 27 combined with its left shift by 5.
std::uint64_t TVertexID::HashText(std::string_view AText) {
  std::uint64_t H = 0;
  for (char16_t C : Utf8ToUtf16(AText)) {
    std::uint64_t Unit = C;
    // ASCII capitals are folded to lower case, so texts differing only in letter case hash the
    // same.
    if (Unit >= 'A' && Unit <= 'Z')
      Unit += 32;
    H ^= Unit;
    H = (H >> 27) | (H << 5);
  }
  return H;
}

// ---- TVertexData

std::unique_ptr<TJSONObject> TVertexData::ToJSON() const {
  auto Result = std::make_unique<TJSONObject>();
  Result->AddPair("Position", Point3DToStr(Position));
  Result->AddPair("Normal", Point3DToStr(Normal));
  Result->AddPair("Binormal", Point3DToStr(Binormal));
  Result->AddPair("Tangent", Point3DToStr(Tangent));
  // Empty texture and colour lists are left out. FromJSON treats a missing list as empty, so a
  // write followed by a read gives the same vertex.
  if (!TexCoords.empty()) {
    auto& Array = Result->AddPair("TexCoords", std::make_unique<TJSONArray>());
    for (const TPointF& Coord : TexCoords)
      Array.Add(std::string_view(PointFToStr(Coord)));
  }
  if (!Colors.empty()) {
    auto& Array = Result->AddPair("Colors", std::make_unique<TJSONArray>());
    for (const TAlphaColorF& Color : Colors)
      Array.Add(std::string_view(AlphaColorFToStr(Color)));
  }
  Result->AddPair("SmoothGroup", SmoothGroup);
  return Result;
}

void TVertexData::FromJSON(const TJSONObject& AValue) {
  // The four points are mandatory; a missing one raises an error naming that field.
  auto RequireText = [&](std::string_view AKey, const char* AName) {
    const TJSONValue* Found = AValue.GetValue(AKey);
    if (!Found)
      throw Exception(fmt::format("failed to load vertexdata from json - {} not found", AName));
    return Found->Value();
  };
  Position = StrToPoint3D(RequireText("Position", "position"));
  Normal = StrToPoint3D(RequireText("Normal", "normal"));
  Binormal = StrToPoint3D(RequireText("Binormal", "binormal"));
  Tangent = StrToPoint3D(RequireText("Tangent", "tangent"));
  // Both lists are cleared first, so reading into a reused object keeps no earlier entries.
  TexCoords.clear();
  if (const TJSONValue* Found = AValue.GetValue("TexCoords"))
    for (const auto& Item : Found->AsArray())
      TexCoords.push_back(StrToPointF(Item->Value()));
  Colors.clear();
  if (const TJSONValue* Found = AValue.GetValue("Colors"))
    for (const auto& Item : Found->AsArray())
      Colors.push_back(StrToAlphaColorF(Item->Value()));
  const TJSONValue* Group = AValue.GetValue("SmoothGroup");
  if (!Group)
    throw Exception("failed to load vertexdata from json - smoothgroup not found");
  if (!Group->IsNumber())
    throw Exception("failed to load vertexdata from json - smoothgroup contains invalid value");
  SmoothGroup = TCustomDef::JSONInt32(Group->As<TJSONNumber>());
}

std::uint64_t TVertexData::GetHash() const {
  // Four points take 48 bytes, up to two texture coordinates 16, up to two colours 32, the group 4
  // and the flags 1. That is at most 101 bytes, and the unused tail stays zero.
  unsigned char Key[104] = {};
  std::size_t P = 0;
  auto Put = [&](const void* AData, std::size_t ASize) {
    std::memcpy(Key + P, AData, ASize);
    P += ASize;
  };
  for (const TPoint3D* V : {&Position, &Normal, &Binormal, &Tangent}) {
    const float Values[3] = {V->X, V->Y, V->Z};
    Put(Values, 12);
  }
  // Only the first two texture coordinates and colours enter the hash; further entries are
  // compared only by Equals.
  for (std::size_t I = 0; I < TexCoords.size() && I < 2; ++I) {
    const float Values[2] = {TexCoords[I].X, TexCoords[I].Y};
    Put(Values, 8);
  }
  for (std::size_t I = 0; I < Colors.size() && I < 2; ++I) {
    const float Values[4] = {Colors[I].R, Colors[I].G, Colors[I].B, Colors[I].A};
    Put(Values, 16);
  }
  const std::uint32_t Group = static_cast<std::uint32_t>(SmoothGroup);
  // The smooth group is stored low byte first, independent of the machine's byte order.
  const unsigned char GroupBytes[4] = {static_cast<unsigned char>(Group), static_cast<unsigned char>(Group >> 8),
                                       static_cast<unsigned char>(Group >> 16), static_cast<unsigned char>(Group >> 24)};
  Put(GroupBytes, 4);
  Key[P] = static_cast<unsigned char>(Flags.ToBits());
  // The whole buffer is hashed, zero tail included, so vertices with fewer entries still hash a
  // fixed length.
  return crc32(0, Key, sizeof Key);
}

bool TVertexData::Equals(const TVertexData& AOther) const {
  // Differences are taken in double. For example, 1.0 and 1.00005 count as equal, while 1.0 and
  // 1.0002 do not.
  auto Near = [](float A, float B) { return std::fabs(double{A} - double{B}) <= 0.0001; };
  auto NearPoint = [&](const TPoint3D& A, const TPoint3D& B) { return Near(A.X, B.X) && Near(A.Y, B.Y) && Near(A.Z, B.Z); };
  if (!NearPoint(Position, AOther.Position) || !NearPoint(Normal, AOther.Normal) ||
      !NearPoint(Binormal, AOther.Binormal) || !NearPoint(Tangent, AOther.Tangent))
    return false;
  if (SmoothGroup != AOther.SmoothGroup || !(Flags == AOther.Flags))
    return false;
  if (TexCoords.size() != AOther.TexCoords.size() || Colors.size() != AOther.Colors.size())
    return false;
  for (std::size_t I = 0; I < TexCoords.size(); ++I)
    if (!SameValue(TexCoords[I], AOther.TexCoords[I]))
      return false;
  for (std::size_t I = 0; I < Colors.size(); ++I)
    if (!SameValue(Colors[I], AOther.Colors[I]))
      return false;
  return true;
}

// ---- TVertexIndexMap

void TVertexIndexMap::AddIndex(std::uint32_t AOriginal, std::uint32_t ACurrent) {
  // operator[] creates an empty list for a new key. A current index already listed is skipped, so
  // AddIndex(5, 9) twice leaves only {9}.
  TIndices& List = FMap[AOriginal];
  for (std::uint32_t Index : List)
    if (Index == ACurrent)
      return;
  List.push_back(ACurrent);
}

void TVertexIndexMap::Add(std::uint32_t AKey, TIndices AIndices) {
  // Unlike AddIndex, Add refuses a key that already exists instead of merging into it.
  if (!FMap.emplace(AKey, std::move(AIndices)).second)
    throw EListError(fmt::format("Duplicates not allowed: vertex index map key {}", AKey));
}

void TVertexIndexMap::Assign(const TVertexIndexMap* AMap) {
  // A null source leaves the map empty.
  FMap.clear();
  if (AMap)
    FMap = AMap->FMap;
}

const TVertexIndexMap::TIndices& TVertexIndexMap::Items(std::uint32_t AKey) const {
  const auto It = FMap.find(AKey);
  // A missing key raises instead of creating an entry.
  if (It == FMap.end())
    throw EListError(fmt::format("Item not found: vertex index map key {}", AKey));
  return It->second;
}

} // namespace Vorlane
