// The JSON form of a mesh definition's geometry.

#include "Vorlane.DefTypes.Mesh.h"

#include "Vorlane.DefTypes.Model.h"
#include "Vorlane.DefTypes.Utils.h"

#include "Vorlane.Platform.Format.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace Vorlane {

namespace {

// Ties a key name inside the JSON "Vertices" object to the vertex component it carries. Width (3,
// 2 or 1) picks the branch taken in both WriteComponent and ReadComponent.
struct TComponentKey {
  const char* Name;
  TVertexFormat Component;
  int Width; // numbers per vertex
};

// The table's order is the order in which ToJSON writes keys and FromJSON reads them. Width 3 rows
// are told apart by a switch whose default branch means tangents. Width 2 rows go through TexSet
// and width 1 rows through ColorSet.
constexpr TComponentKey kComponentKeys[] = {
    {"Positions", TVertexFormat::Vertex, 3},     {"Normals", TVertexFormat::Normal, 3},
    {"Binormals", TVertexFormat::BiNormal, 3},   {"Tangents", TVertexFormat::Tangent, 3},
    {"TexCoord0", TVertexFormat::TexCoord0, 2},  {"TexCoord1", TVertexFormat::TexCoord1, 2},
    {"TexCoord2", TVertexFormat::TexCoord2, 2},  {"TexCoord3", TVertexFormat::TexCoord3, 2},
    {"Color0", TVertexFormat::Color0, 1},        {"Color1", TVertexFormat::Color1, 1},
    {"Color2", TVertexFormat::Color2, 1},        {"Color3", TVertexFormat::Color3, 1},
};

// Gives a colour component's distance from Color0, so Color2 gives 2. This relies on
// Color0..Color3 being consecutive in TVertexFormat, as TexSet and FloatColor do for their own
// ranges.
int ColorSet(TVertexFormat AComponent) { return static_cast<int>(AComponent) - static_cast<int>(TVertexFormat::Color0); }

// Maps a colour set number to the float colour component of the same set; for example, set 1 gives
// ColorF0 + 1.
TVertexFormat FloatColor(int ASet) {
  return static_cast<TVertexFormat>(static_cast<int>(TVertexFormat::ColorF0) + ASet);
}

int TexSet(TVertexFormat AComponent) {
  return static_cast<int>(AComponent) - static_cast<int>(TVertexFormat::TexCoord0);
}

// Decides both whether ToJSON fills a key's array and whether ReadComponent stores a key's values.
// A key whose component the buffer lacks is written as an empty array and skipped when read.
bool HoldsComponent(const TVertexBuffer& ABuffer, const TComponentKey& AKey) {
  const TVertexFormats Format = ABuffer.Format();
  if (AKey.Width == 1) // a colour key carries the 32-bit colour or, failing that, the float one
    return Format.Contains(AKey.Component) || Format.Contains(FloatColor(ColorSet(AKey.Component)));
  return Format.Contains(AKey.Component);
}

// Each value is widened to double for JSON; ElementFloat narrows it back through JSONSingle.
void AddFloat(TJSONArray& AArray, float AValue) { AArray.Add(std::make_unique<TJSONNumber>(static_cast<double>(AValue))); }

void WriteComponent(TJSONArray& AArray, const TVertexBuffer& ABuffer, const TComponentKey& AKey) {
  // Reserves one array entry per number. For example, 100 vertices reserve 300 entries for
  // normals, 200 for a texture set and 100 for a colour set.
  AArray.Reserve(static_cast<std::size_t>(ABuffer.Length() * AKey.Width));
  for (int I = 0; I < ABuffer.Length(); ++I) {
    if (AKey.Width == 3) {
      TPoint3D P;
      switch (AKey.Component) {
      case TVertexFormat::Vertex: P = ABuffer.Vertices(I); break;
      case TVertexFormat::Normal: P = ABuffer.Normals(I); break;
      case TVertexFormat::BiNormal: P = ABuffer.BiNormals(I); break;
      default: P = ABuffer.Tangents(I); break;
      }
      AddFloat(AArray, P.X);
      AddFloat(AArray, P.Y);
      AddFloat(AArray, P.Z);
    } else if (AKey.Width == 2) {
      // TexSet turns TexCoord2 into set 2, for example.
      const TPointF T = ABuffer.TexCoord(TexSet(AKey.Component), I);
      AddFloat(AArray, T.X);
      AddFloat(AArray, T.Y);
    } else {
      // Through the accessor that the reader's setter mirrors, so Color0's byte order
      // and float colours both survive a write and a read.
      AArray.Add(std::uint32_t{ABuffer.Color(ColorSet(AKey.Component), I)});
    }
  }
}

float ElementFloat(const TJSONValue& AValue) { return TCustomDef::JSONSingle(AValue.As<TJSONNumber>()); }

// Reads a colour element as 32 bits. Besides the unsigned form the writer uses, it accepts a
// negative number and a number written with a fraction or exponent.
std::uint32_t ElementColor(const TJSONValue& AValue) {
  const TJSONNumber& Number = AValue.As<TJSONNumber>();
  const std::string& Text = Number.Value();
  // Colours are written unsigned; a signed 32-bit form reads to the same bits.
  if (!Text.empty() && Text.front() == '-')
    return static_cast<std::uint32_t>(Number.AsInt64());
  // Text such as "1e3" or "5.0" goes through JSONInteger, because AsUInt64 is only used on plain
  // digit strings.
  if (Text.find_first_of(".eE") != std::string::npos)
    return static_cast<std::uint32_t>(TCustomDef::JSONInteger(Number)); // a body of doubles only
  return static_cast<std::uint32_t>(Number.AsUInt64());
}

// The shape checks run before the HoldsComponent test, so a malformed array throws even for a
// component the buffer does not hold.
void ReadComponent(TVertexBuffer& ABuffer, const TComponentKey& AKey, const TJSONArray& AArray) {
  const int Count = AArray.Count();
  // For example, a "Positions" array of 10 numbers leaves 10 % 3 = 1, so it throws.
  if (Count % AKey.Width != 0)
    throw EListError(fmt::format("List index out of bounds ({}): \"{}\" ends inside a vertex", Count, AKey.Name));
  const int Vertices = Count / AKey.Width;
  // Fewer vertices than declared is accepted; the vertices past the array's end are left
  // untouched.
  if (Vertices > ABuffer.Length())
    throw EArgumentOutOfRangeException(
        fmt::format("\"{}\" holds {} vertices, more than the {} declared", AKey.Name, Vertices, ABuffer.Length()));
  if (!HoldsComponent(ABuffer, AKey))
    return;
  for (int I = 0; I < Vertices; ++I) {
    if (AKey.Width == 3) {
      const TPoint3D P{ElementFloat(AArray.Items(3 * I)), ElementFloat(AArray.Items(3 * I + 1)),
                       ElementFloat(AArray.Items(3 * I + 2))};
      switch (AKey.Component) {
      case TVertexFormat::Vertex: ABuffer.SetVertices(I, P); break;
      case TVertexFormat::Normal: ABuffer.SetNormals(I, P); break;
      case TVertexFormat::BiNormal: ABuffer.SetBiNormals(I, P); break;
      default: ABuffer.SetTangents(I, P); break;
      }
    } else if (AKey.Width == 2) {
      ABuffer.SetTexCoord(TexSet(AKey.Component), I,
                          TPointF{ElementFloat(AArray.Items(2 * I)), ElementFloat(AArray.Items(2 * I + 1))});
    } else {
      ABuffer.SetColor(ColorSet(AKey.Component), I, ElementColor(AArray.Items(I)));
    }
  }
}

// A count from a file that the buffer's byte size (an int) cannot hold is refused
// before anything is allocated.
void CheckBufferCount(const char* AKey, std::int64_t ACount, std::int64_t AElementSize) {
  // The product is taken in 64 bits. For example, 600,000,000 indices of 4 bytes give
  // 2,400,000,000, which is above INT32_MAX, so it throws.
  if (ACount * AElementSize > INT32_MAX)
    throw EArgumentOutOfRangeException(fmt::format("\"{}\" {} is more than a buffer holds", AKey, ACount));
}

// True only when the key's text is exactly "Values". A missing key reads as the empty default, so
// the caller then takes the raw byte form.
bool IsValuesForm(const TJSONObject& AValue, std::string_view AKey) {
  return TCustomDef::ReadJSONText(AValue, AKey, {}) == "Values";
}

// Copies the decoded bytes into the target, at most ASize of them. Longer input is cut off, and
// shorter input leaves the rest of the target as it was.
void CopyBytes(std::byte* ATarget, std::size_t ASize, std::string_view AText) {
  const std::vector<std::uint8_t> Bytes = StrToByteArray(AText);
  if (!Bytes.empty() && ASize > 0)
    std::memcpy(ATarget, Bytes.data(), std::min(ASize, Bytes.size()));
}

} // namespace

// Always writes the "Values" form. A mesh with no vertex or index source still gets its keys, with
// a count of 0 and an empty container.
std::unique_ptr<TJSONObject> TCustomMeshDef::ToJSON() const {
  auto R = TTransformDef::ToJSON();
  R->AddPair("IsStatic", FIsStatic);
  // The formats the buffers really hold, so that a reader allocates what was written.
  R->AddPair("VertexFormat", VertexFormatsToStr(VertexSourceField() ? VertexSourceField()->Format() : FVertexFormat));
  R->AddPair("VertexCount", VertexSourceField() ? VertexSourceField()->Length() : 0);
  R->AddPair("VerticesDataType", "Values");
  auto& Vertices = R->AddPair("Vertices", std::make_unique<TJSONObject>());
  if (VertexSourceField())
    for (const TComponentKey& Key : kComponentKeys) {
      auto& Array = Vertices.AddPair(Key.Name, std::make_unique<TJSONArray>());
      if (HoldsComponent(*VertexSourceField(), Key))
        WriteComponent(Array, *VertexSourceField(), Key);
    }
  // The format is written as its ordinal; ReadIndicesFromJSON reads it back with a range of 0 to
  // 1.
  R->AddPair("IndexFormat", static_cast<int>(IndexSourceField() ? IndexSourceField()->Format() : FIndexFormat));
  R->AddPair("IndexCount", IndexSourceField() ? IndexSourceField()->Length() : 0);
  R->AddPair("IndicesDataType", "Values");
  auto& Indices = R->AddPair("Indices", std::make_unique<TJSONArray>());
  if (IndexSourceField()) {
    Indices.Reserve(static_cast<std::size_t>(IndexSourceField()->Length()));
    for (int I = 0; I < IndexSourceField()->Length(); ++I)
      Indices.Add(IndexSourceField()->Indices(I));
  }
  auto& Map = R->AddPair("VertexIndexMap", std::make_unique<TJSONObject>());
  // Map keys are written as decimal strings, which FromJSON parses back with StrToInt64.
  for (const auto& [Key, List] : FVertexIndexMap) {
    auto& Array = Map.AddPair(std::to_string(Key), std::make_unique<TJSONArray>());
    for (std::uint32_t Index : List)
      Array.Add(Index);
  }
  R->AddPair("FaceOrientation", static_cast<int>(FFaceOrientation));
  // A mesh without a material gets JSON null; FromJSON only acts on a string, so null leaves the
  // material unset.
  if (FMaterial)
    R->AddPair("Material", FMaterial->Id());
  else
    R->AddPair("Material", std::make_unique<TJSONNull>());
  return R;
}

// Returns without allocating anything when the count is 0 or less, or when there is no "Indices"
// entry. In both cases the current index source stays in place.
void TCustomMeshDef::ReadIndicesFromJSON(const TJSONObject& AValue) {
  FIndexFormat = static_cast<TIndexFormat>(ReadJSONOrdinal(AValue, "IndexFormat", 0, 1));
  const int IndexCount = ReadJSONInt(AValue, "IndexCount", 0);
  if (IndexCount <= 0)
    return;
  const bool Values = IsValuesForm(AValue, "IndicesDataType");
  const TJSONValue* Indices = AValue.GetValue("Indices");
  if (!Indices)
    return;
  // The element size is 2 bytes for UInt16 and 4 otherwise, so 1000 UInt16 indices are checked as
  // 2000 bytes.
  CheckBufferCount("IndexCount", IndexCount, FIndexFormat == TIndexFormat::UInt16 ? 2 : 4);
  ReplaceIndexSource(std::make_unique<TIndexBuffer>(IndexCount, FIndexFormat));
  if (!Values) {
    // In the raw form, the "Indices" value is text that StrToByteArray decodes straight into the
    // buffer's bytes.
    CopyBytes(IndexSourceField()->Buffer(), static_cast<std::size_t>(IndexSourceField()->Size()), Indices->Value());
    return;
  }
  if (!Indices->IsArray())
    throw Exception("invalid json data type for \"Indices\"");
  int K = 0;
  for (const auto& Item : Indices->AsArray()) {
    const std::int64_t Index = TCustomDef::JSONInteger(Item->As<TJSONNumber>());
    // Each index must fit 32 bits unsigned; for example, -1 and 4294967296 both throw.
    if (Index < 0 || Index > UINT32_MAX)
      throw EConvertError(fmt::format("'{}' is not a valid index", Item->Value()));
    IndexSourceField()->SetIndices(K++, static_cast<std::uint32_t>(Index));
  }
}

// Reads in this order: transform, vertex format, vertices, indices, vertex index map, face
// orientation, material. Indices and the map are read only when VertexCount is above 0.
void TCustomMeshDef::FromJSON(TModelDef* AModel, const TJSONObject& AValue) {
  TTransformDef::FromJSON(AModel, AValue);
  FVertexFormat = StrToVertexFormats(ReadJSONText(AValue, "VertexFormat", {}));
  const int VertexCount = ReadJSONInt(AValue, "VertexCount", 0);
  if (VertexCount > 0) {
    const bool Values = IsValuesForm(AValue, "VerticesDataType");
    if (const TJSONValue* Vertices = AValue.GetValue("Vertices")) {
      // The per-vertex size comes from a zero-length buffer of the declared format, so the size
      // check runs before the real buffer is allocated.
      CheckBufferCount("VertexCount", VertexCount, TVertexBuffer(FVertexFormat, 0).VertexSize());
      ReplaceVertexSource(std::make_unique<TVertexBuffer>(FVertexFormat, VertexCount));
      if (!Values) {
        CopyBytes(VertexSourceField()->Buffer(), static_cast<std::size_t>(VertexSourceField()->Size()), Vertices->Value());
      } else {
        if (!Vertices->IsObject())
          throw Exception("invalid json data type for \"Vertices\"");
        // Keys missing from the object are skipped; a key that is present must hold an array.
        for (const TComponentKey& Key : kComponentKeys)
          if (const TJSONValue* Array = Vertices->AsObject().GetValue(Key.Name))
            ReadComponent(*VertexSourceField(), Key, Array->AsArray());
      }
    }
    ReadIndicesFromJSON(AValue);
    if (const TJSONValue* Map = AValue.GetValue("VertexIndexMap")) {
      for (const TJSONPair& Pair : Map->AsObject()) {
        const std::int64_t Key = StrToInt64(Pair.JsonString());
        // The map key must fit 32 bits unsigned; each list entry is only checked for being
        // non-negative.
        if (Key < 0 || Key > UINT32_MAX)
          throw EConvertError(fmt::format("'{}' is not a valid vertex index", Pair.JsonString()));
        TVertexIndexMap::TIndices List;
        for (const auto& Item : Pair.JsonValue()->AsArray()) {
          const std::int64_t Index = TCustomDef::JSONInteger(Item->As<TJSONNumber>());
          if (Index < 0)
            throw EConvertError(fmt::format("'{}' is not a valid vertex index", Item->Value()));
          List.push_back(static_cast<std::uint32_t>(Index));
        }
        FVertexIndexMap.Add(static_cast<std::uint32_t>(Key), std::move(List));
      }
    }
  }
  // The face orientation ordinal is read with a range of 0 to 2.
  FFaceOrientation = static_cast<TFaceOrientation>(ReadJSONOrdinal(AValue, "FaceOrientation", 0, 2));
  // Only a string creates a material reference; null or a missing key leaves FMaterial as it was.
  if (const TJSONValue* Material = AValue.GetValue("Material"); Material && Material->IsString()) {
    auto Ref = std::make_unique<TMaterialRefDef>();
    Ref->SetId(Material->Value());
    // Without a model, only the id is kept. With one, the material is looked up now, and if it is
    // not found the reference is queued for late resolve. Ref.get() stays valid after the move
    // into FMaterial, because moving a unique_ptr does not move the object it points to.
    if (AModel) {
      Ref->SetReference(AModel->FindMaterialById(Ref->Id()));
      if (!Ref->Reference())
        AModel->AddLateResolve(Ref.get(), AValue);
    }
    FMaterial = std::move(Ref);
  }
}

} // namespace Vorlane
