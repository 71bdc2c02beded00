/*
 * Turns points, vectors, quaternions, colours, matrices, number arrays and enum sets into text and
 * back. Record readers go through ReadRecord and array readers through ReadArray. Both use
 * ForEachPart to split the text and Trim to clean each part, and ReadSingle or ReadInteger turn
 * unreadable numbers into 0. Writers format each float through AppendFixed at VectorDecimals or
 * ColorDecimals, and sets are written and read by position in a fixed name table.
 */
#include "Vorlane.DefTypes.Utils.h"

#include "Vorlane.Platform.Format.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <iterator>

namespace Vorlane {

namespace {

// Decimals written for points, vectors, quaternions, matrices and float arrays.
constexpr int VectorDecimals = 7;
// Used for colours only, so a colour component is written with 4 decimals instead of 7.
constexpr int ColorDecimals = 4;

// Calls AProc with every part of AText between ASeparator characters; two
// separators in a row give an empty part.
template <class F>
void ForEachPart(std::string_view AText, char ASeparator, F&& AProc) {
  // Example: "1,,2" split at ',' gives "1", "" and "2". An empty text gives one empty part, and a
  // trailing separator gives an empty last part, so callers must skip empty parts themselves.
  std::size_t Start = 0;
  while (true) {
    const std::size_t Stop = AText.find(ASeparator, Start);
    if (Stop == std::string_view::npos) {
      AProc(AText.substr(Start));
      return;
    }
    AProc(AText.substr(Start, Stop - Start));
    Start = Stop + 1;
  }
}

float ReadSingle(std::string_view APart) {
  float Value = 0.0f;
  // Unreadable text yields 0 rather than an error, so one bad number never stops a whole record or
  // array.
  if (!TryStrToFloat(APart, Value))
    return 0.0f;
  return Value;
}

std::int32_t ReadInteger(std::string_view APart) {
  std::int32_t Value = 0;
  if (!TryStrToInt(APart, Value))
    return 0;
  return Value;
}

// The components of a record: a comma anywhere makes the comma the only
// separator, otherwise the blank is.
template <std::size_t N>
std::array<float, N> ReadRecord(std::string_view AText) {
  std::array<float, N> Result{};
  // The choice is made once for the whole text. "1, 2 3" splits only at the comma, so its second
  // part is "2 3" and is handed to ReadSingle as one number.
  const char Separator = AText.find(',') != std::string_view::npos ? ',' : ' ';
  std::size_t Count = 0;
  ForEachPart(AText, Separator, [&](std::string_view APart) {
    const std::string Part = Trim(APart);
    if (Part.empty())
      return;
    // Count keeps rising past N, so surplus parts are skipped. Components that get no part stay 0
    // from the value-initialised array.
    if (Count < N)
      Result[Count] = ReadSingle(Part);
    ++Count;
  });
  return Result;
}

// Arrays are split at blanks only; AStep is the growth step of the result.
template <class T, class FRead>
std::vector<T> ReadArray(std::string_view AText, std::size_t AStep, FRead&& ARead) {
  std::vector<T> Result;
  ForEachPart(AText, ' ', [&](std::string_view APart) {
    const std::string Part = Trim(APart);
    if (Part.empty())
      return;
    // Growth from capacity 0 with AStep 256 goes 256, then 512, then 1024. Doubling keeps appends
    // cheap, and AStep only matters while the vector is small.
    if (Result.size() == Result.capacity())
      Result.reserve(std::max(Result.capacity() * 2, Result.capacity() + AStep));
    Result.push_back(ARead(Part));
  });
  // Drops the spare capacity left by the doubling before the vector is returned.
  Result.shrink_to_fit();
  return Result;
}

void AppendFixed(std::string& ATarget, float AValue, int ADecimals) { ATarget += FormatFixed(AValue, ADecimals); }

template <class T>
std::string JoinFixed(std::span<const T> AValues, int ADecimals, char ASeparator) {
  std::string Result;
  // The separator goes only between values, so an empty span gives an empty string.
  for (std::size_t I = 0; I < AValues.size(); ++I) {
    if (I > 0)
      Result += ASeparator;
    AppendFixed(Result, AValues[I], ADecimals);
  }
  return Result;
}

// Member names of the sets, by ordinal.
constexpr std::array<std::string_view, 2> TextureFlippingNames = {"Vertical", "Horizontal"};
constexpr std::array<std::string_view, 16> VertexFormatNames = {
    "Vertex",  "Normal",  "Color0",    "Color1",    "Color2",    "Color3",    "ColorF0",  "ColorF1",
    "ColorF2", "ColorF3", "TexCoord0", "TexCoord1", "TexCoord2", "TexCoord3", "BiNormal", "Tangent"};

template <class E, std::size_t N>
std::string WriteSet(TEnumSet<E> AValue, const std::array<std::string_view, N>& ANames) {
  std::string Result;
  for (std::size_t I = 0; I < N; ++I) {
    if (!AValue.Contains(static_cast<E>(I)))
      continue;
    if (!Result.empty())
      Result += ',';
    Result += ANames[I];
  }
  return Result;
}

template <class E, std::size_t N>
TEnumSet<E> ReadSet(std::string_view AText, const std::array<std::string_view, N>& ANames) {
  TEnumSet<E> Result;
  if (AText.empty())
    return Result;
  // Each part sets at most one member, the first name that matches. A part that matches none, such
  // as " Vertical" with its leading blank, is ignored.
  ForEachPart(AText, ',', [&](std::string_view APart) {
    for (std::size_t I = 0; I < N; ++I)
      if (SameText(APart, ANames[I])) {
        Result.Include(static_cast<E>(I));
        return;
      }
  });
  return Result;
}

} // namespace

// ---- Records ----------------------------------------------------------------

TPoint3D StrToPoint3D(std::string_view AText) {
  const auto C = ReadRecord<3>(AText);
  return TPoint3D{C[0], C[1], C[2]};
}

std::string Point3DToStr(const TPoint3D& AValue, char ASeparator) {
  const std::array<float, 3> C{AValue.X, AValue.Y, AValue.Z};
  return JoinFixed<float>(C, VectorDecimals, ASeparator);
}

TPointF StrToPointF(std::string_view AText) {
  const auto C = ReadRecord<2>(AText);
  return TPointF{C[0], C[1]};
}

std::string PointFToStr(const TPointF& AValue, char ASeparator) {
  const std::array<float, 2> C{AValue.X, AValue.Y};
  return JoinFixed<float>(C, VectorDecimals, ASeparator);
}

TVector3D StrToVector3D(std::string_view AText) {
  const auto C = ReadRecord<4>(AText);
  return TVector3D{C[0], C[1], C[2], C[3]};
}

std::string Vector3DToStr(const TVector3D& AValue, char ASeparator) {
  const std::array<float, 4> C{AValue.X, AValue.Y, AValue.Z, AValue.W};
  return JoinFixed<float>(C, VectorDecimals, ASeparator);
}

TQuaternion3D StrToQuaternion3D(std::string_view AText) {
  const TVector3D V = StrToVector3D(AText);
  TQuaternion3D Result;
  Result.ImagPart = TPoint3D{V.X, V.Y, V.Z};
  Result.RealPart = V.W;
  return Result;
}

std::string Quaternion3DToStr(const TQuaternion3D& AValue, char ASeparator) {
  return Vector3DToStr(TVector3D{AValue.ImagPart.X, AValue.ImagPart.Y, AValue.ImagPart.Z, AValue.RealPart},
                       ASeparator);
}

TAlphaColorF StrToAlphaColorF(std::string_view AText) {
  const auto C = ReadRecord<4>(AText);
  return TAlphaColorF{C[0], C[1], C[2], C[3]};
}

std::string AlphaColorFToStr(const TAlphaColorF& AValue, bool AAlpha, char ASeparator) {
  const std::array<float, 4> C{AValue.R, AValue.G, AValue.B, AValue.A};
  return JoinFixed<float>(std::span<const float>(C.data(), AAlpha ? 4 : 3), ColorDecimals, ASeparator);
}

TMatrix3D StrToMatrix3D(std::string_view AText) {
  const std::vector<float> Values = StrToSingleArray(AText);
  // Separates no numbers at all from zeros: "" gives the identity, while "0" gives a matrix of
  // zeros.
  if (Values.empty())
    return TMatrix3D::Identity();
  TMatrix3D Result{};
  // K walks row by row: K = 5 sets row 1, column 1, and K = 15 sets the last cell.
  for (std::size_t K = 0; K < Values.size() && K < 16; ++K)
    Result.Set(static_cast<int>(K / 4), static_cast<int>(K % 4), Values[K]);
  return Result;
}

std::string Matrix3DToStr(const TMatrix3D& AValue, std::string* ABuilder, char ASeparator) {
  std::string Own;
  // With a builder, the text is appended to what it already holds and no separator goes before the
  // first component. The returned string is a copy of the whole builder.
  std::string& Target = ABuilder ? *ABuilder : Own;
  for (int K = 0; K < 16; ++K) {
    if (K > 0)
      Target += ASeparator;
    AppendFixed(Target, AValue.Get(K / 4, K % 4), VectorDecimals);
  }
  return Target;
}

// ---- Arrays -----------------------------------------------------------------

std::vector<std::int32_t> StrToIntArray(std::string_view AText) {
  return ReadArray<std::int32_t>(AText, 256, ReadInteger);
}

std::string IntArrayToStr(std::span<const std::int32_t> AValues, char ASeparator) {
  std::string Result;
  for (std::size_t I = 0; I < AValues.size(); ++I) {
    if (I > 0)
      Result += ASeparator;
    // Plain decimal with no fixed decimals, unlike the float writers.
    fmt::format_to(std::back_inserter(Result), "{}", AValues[I]);
  }
  return Result;
}

std::vector<float> StrToSingleArray(std::string_view AText) { return ReadArray<float>(AText, 256, ReadSingle); }

std::string SingleArrayToStr(std::span<const float> AValues, char ASeparator) {
  return JoinFixed<float>(AValues, VectorDecimals, ASeparator);
}

std::vector<std::uint8_t> StrToByteArray(std::string_view AText) {
  return ReadArray<std::uint8_t>(AText, 512, [](std::string_view APart) {
    // Going through unsigned 32 bits keeps the masking defined for negative values.
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(ReadInteger(APart)) & 0xFFu);
  });
}

std::string ByteArrayToStr(const std::uint8_t* AData, std::int64_t ACount) {
  std::string Result;
  if (!AData || ACount <= 0)
    return Result;
  for (std::int64_t I = 0; I < ACount; ++I)
    fmt::format_to(std::back_inserter(Result), "{} ", AData[I]);
  return Result;
}

std::vector<TPoint3D> StrToPoint3DArray(std::string_view AText) {
  const std::vector<float> Values = StrToSingleArray(AText);
  std::vector<TPoint3D> Result(Values.size() / 3);
  for (std::size_t I = 0; I < Result.size(); ++I)
    Result[I] = TPoint3D{Values[3 * I], Values[3 * I + 1], Values[3 * I + 2]};
  return Result;
}

std::string Point3DArrayToStr(std::span<const TPoint3D> AValues, char ASeparator) {
  std::string Result;
  for (std::size_t I = 0; I < AValues.size(); ++I) {
    if (I > 0)
      Result += ASeparator;
    // With the default separator, the blank inside each point makes the text a flat list of 3n
    // numbers, which StrToPoint3DArray reads back.
    Result += Point3DToStr(AValues[I], ' ');
  }
  return Result;
}

// ---- Sets -------------------------------------------------------------------

std::string TextureFlippingToStr(TTextureFlippings AValue) { return WriteSet(AValue, TextureFlippingNames); }

TTextureFlippings StrToTextureFlipping(std::string_view AText) {
  return ReadSet<TTextureFlipping>(AText, TextureFlippingNames);
}

std::string VertexFormatsToStr(TVertexFormats AValue) { return WriteSet(AValue, VertexFormatNames); }

TVertexFormats StrToVertexFormats(std::string_view AText) { return ReadSet<TVertexFormat>(AText, VertexFormatNames); }

} // namespace Vorlane
