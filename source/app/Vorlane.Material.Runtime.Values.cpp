// Text forms of the values of shader inputs, as the editor shows them and the
// project file stores them. Numbers always use the en-US form, whatever the locale.

#include "Vorlane.Material.Runtime.h"

#include "Vorlane.DefTypes.Utils.h"
#include "Vorlane.Platform.Format.h"
#include "Vorlane.Platform.Math.h"
#include "Vorlane.Platform.Vectors.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

namespace Vorlane {

namespace {

/// The value's own text form: what a text box shows for it.
std::string ValueText(const TValue& AValue) {
  // An empty value gives an empty text. Otherwise the kind picks the form: a string as it is, an
  // integer in decimal, a float through FloatToStrGeneral, and an enumeration by its name when the
  // ordinal lies within the type's names, else by its number (ordinal 7 of a three-name type gives
  // "7"). Any other kind gives the type's name in parentheses.
  if (AValue.IsEmpty()) return {};
  switch (AValue.Kind()) {
    case TTypeKind::tkString: return AValue.AsString();
    case TTypeKind::tkInteger:
    case TTypeKind::tkInt64: return IntToStr(AValue.AsInt64());
    case TTypeKind::tkFloat: return FloatToStrGeneral(AValue.AsExtended());
    case TTypeKind::tkEnumeration: {
      const auto& Names = AValue.TypeInfo()->EnumNames();
      const auto Ordinal = AValue.AsOrdinal();
      if (Ordinal >= 0 && static_cast<std::size_t>(Ordinal) < Names.size()) return Names[Ordinal];
      return IntToStr(Ordinal);
    }
    default: return "(" + AValue.TypeInfo()->Name() + ")";
  }
}

// The record kinds read their value only after this test, so an empty value or one of another kind
// falls back to the zero text instead of being read as a record.
bool HoldsRecord(const TValue& AValue) { return !AValue.IsEmpty() && AValue.Kind() == TTypeKind::tkRecord; }

// Turns every comma into a point without counting them: "1,5" becomes "1.5", while "1,000,5"
// becomes "1.000.5" and is left to TryStrToFloat.
std::string CommasToPoints(std::string AText) {
  std::replace(AText.begin(), AText.end(), ',', '.');
  return AText;
}

bool IsBlank(char AChar) { return AChar == ' ' || AChar == '\t' || AChar == '\r' || AChar == '\n'; }

// Keeps empty parts: separators at either end or in a row give empty views, so "1,,2" gives three
// parts with an empty middle and an empty text gives one empty part. The views point into AText.
std::vector<std::string_view> Split(std::string_view AText, char ASeparator) {
  std::vector<std::string_view> Parts;
  std::size_t Start = 0;
  for (std::size_t I = 0; I <= AText.size(); ++I)
    if (I == AText.size() || AText[I] == ASeparator) {
      Parts.push_back(AText.substr(Start, I - Start));
      Start = I + 1;
    }
  return Parts;
}

/// One number: en-US, or with a decimal comma in place of the point.
std::optional<float> ReadNumber(std::string_view AText) {
  // A comma counts as the decimal mark only when it is the single comma and there is no point:
  // "1,5" reads as 1.5, while "1,5.0" is passed on unchanged.
  std::string Text(AText);
  if (std::count(Text.begin(), Text.end(), ',') == 1 && Text.find('.') == std::string::npos)
    std::replace(Text.begin(), Text.end(), ',', '.');
  float Number = 0;
  if (!TryStrToFloat(Text, Number)) return std::nullopt;
  return Number;
}

/// The numbers of a vector or matrix text, exactly ACount of them, or nothing when a
/// part is no number or there are too many or too few: a colour typed without its
/// alpha is no colour of alpha 0.
std::optional<std::vector<float>> ReadNumbers(std::string_view AText, std::size_t ACount) {
  // The parts: separated by blanks, a comma directly before a blank belonging to
  // the separator ("1, 2, 3"); a text without blanks may be separated by commas
  // alone when that gives the right count ("1,2,3").
  std::vector<std::string_view> Parts;
  // Each run of non-blank characters is one part. A single trailing comma or semicolon is dropped
  // when the part is longer than one character, so "1, 2, 3" gives "1", "2" and "3", while a lone
  // "," stays and later fails as a number.
  std::size_t I = 0;
  while (I < AText.size()) {
    while (I < AText.size() && IsBlank(AText[I])) ++I;
    const std::size_t Start = I;
    while (I < AText.size() && !IsBlank(AText[I])) ++I;
    // Reached only when blanks ran to the end of the text, so trailing blanks add no empty part.
    if (I == Start) break;
    std::string_view Part = AText.substr(Start, I - Start);
    if (Part.size() > 1 && (Part.back() == ',' || Part.back() == ';')) Part.remove_suffix(1);
    Parts.push_back(Part);
  }
  // A single part is split at semicolons, then at commas, and stays split only when the count
  // matches exactly: "1,2,3" for three numbers gives three parts. "1,5" for a Float2 also splits,
  // into "1" and "5", not into a decimal comma.
  if (Parts.size() == 1 && ACount > 1) {
    for (const char Separator : {';', ','}) {
      auto Pieces = Split(Parts.front(), Separator);
      if (Pieces.size() == ACount) {
        Parts = std::move(Pieces);
        break;
      }
    }
  }
  // A wrong count fails instead of padding with zeros, so three numbers for a Vector, which takes
  // four, give nothing.
  if (Parts.size() != ACount) return std::nullopt;
  std::vector<float> Numbers(ACount, 0.0f);
  for (std::size_t I = 0; I < Parts.size(); ++I) {
    const auto Number = ReadNumber(Parts[I]);
    if (!Number) return std::nullopt;
    Numbers[I] = *Number;
  }
  return Numbers;
}

bool IsBlankText(std::string_view AText) { return std::all_of(AText.begin(), AText.end(), IsBlank); }

} // namespace

// A kind outside the listed ones gives 0, the same as a Texture.
std::size_t TVorlaneRuntimeMaterialSource::ValueNumberCount(TContextShaderVariableKind AKind) {
  switch (AKind) {
    case TContextShaderVariableKind::Float: return 1;
    case TContextShaderVariableKind::Float2: return 2;
    case TContextShaderVariableKind::Float3: return 3;
    case TContextShaderVariableKind::Vector: return 4;
    case TContextShaderVariableKind::Matrix: return 16;
    case TContextShaderVariableKind::Texture: return 0;
  }
  return 0;
}

// Float shows a float value in the general format and any other value through ValueText. The
// record kinds show their stored record, or zeros when the value holds none (the identity matrix
// for Matrix).
std::string TVorlaneRuntimeMaterialSource::ContextShaderVariableKindToString(TContextShaderVariableKind AKind,
                                                                           const TValue& AValue) {
  switch (AKind) {
    case TContextShaderVariableKind::Float:
      if (!AValue.IsEmpty() && AValue.Kind() == TTypeKind::tkFloat) return FloatToStrGeneral(AValue.AsExtended());
      return ValueText(AValue);
    case TContextShaderVariableKind::Float2:
      return HoldsRecord(AValue) ? PointFToStr(AValue.AsType<TPointF>()) : "0.0 0.0";
    case TContextShaderVariableKind::Float3:
      return HoldsRecord(AValue) ? Point3DToStr(AValue.AsType<TPoint3D>()) : "0.0 0.0 0.0";
    case TContextShaderVariableKind::Vector:
      return HoldsRecord(AValue) ? Vector3DToStr(AValue.AsType<TVector3D>()) : "0.0 0.0 0.0 0.0";
    case TContextShaderVariableKind::Matrix:
      return Matrix3DToStr(HoldsRecord(AValue) ? AValue.AsType<TMatrix3D>() : TMatrix3D::Identity());
    case TContextShaderVariableKind::Texture: return ValueText(AValue);
  }
  return ValueText(AValue);
}

// Float reads decimal commas and gives an empty value when the text is no number. The record kinds
// hand the text to the platform readers, and a Texture always gives an empty value.
TValue TVorlaneRuntimeMaterialSource::StringToContextShaderVariableKind(TContextShaderVariableKind AKind,
                                                                       const std::string& AText) {
  switch (AKind) {
    case TContextShaderVariableKind::Float: {
      float Number = 0;
      if (TryStrToFloat(CommasToPoints(AText), Number)) return TValue::From(Number);
      return TValue();
    }
    case TContextShaderVariableKind::Float2: return TValue::From(StrToPointF(AText));
    case TContextShaderVariableKind::Float3: return TValue::From(StrToPoint3D(AText));
    case TContextShaderVariableKind::Vector: return TValue::From(StrToVector3D(AText));
    case TContextShaderVariableKind::Matrix: return TValue::From(StrToMatrix3D(AText));
    case TContextShaderVariableKind::Texture: return TValue();
  }
  return TValue();
}

std::optional<TValue> TVorlaneRuntimeMaterialSource::TryStringToContextShaderVariableKind(TContextShaderVariableKind AKind,
                                                                                         const std::string& AText) {
  // A Texture has no typed form, so any text gives an empty value.
  if (AKind == TContextShaderVariableKind::Texture) return TValue();
  // Nothing typed: the value the type has when none is given.
  if (IsBlankText(AText)) return StringToContextShaderVariableKind(AKind, {});
  // Float has a count of 1 and goes through the same splitting: "1, 5" gives two parts and fails,
  // while "1,5" stays one part and reads as 1.5.
  const auto Numbers = ReadNumbers(AText, ValueNumberCount(AKind));
  if (!Numbers) return std::nullopt;
  const auto& N = *Numbers;
  switch (AKind) {
    case TContextShaderVariableKind::Float: return TValue::From(N[0]);
    case TContextShaderVariableKind::Float2: return TValue::From(TPointF{N[0], N[1]});
    case TContextShaderVariableKind::Float3: return TValue::From(TPoint3D{N[0], N[1], N[2]});
    case TContextShaderVariableKind::Vector: return TValue::From(TVector3D{N[0], N[1], N[2], N[3]});
    case TContextShaderVariableKind::Matrix: {
      TMatrix3D Matrix{};
      // The numbers are placed at (K / 4, K % 4): K = 6 goes to (1, 2) and K = 15 to (3, 3), so
      // each run of four numbers shares the first index.
      for (int K = 0; K < 16; ++K) Matrix.Set(K / 4, K % 4, N[static_cast<std::size_t>(K)]);
      return TValue::From(Matrix);
    }
    case TContextShaderVariableKind::Texture: break;
  }
  return TValue();
}

// Float keeps a float value as it is and reads any other value from its text, a decimal comma
// allowed, with 0 when that is no number. The record kinds are rebuilt from the value's text, and
// a Texture value is returned unchanged.
TValue TVorlaneRuntimeMaterialSource::ValidateContextShaderVariable(TContextShaderVariableKind AKind,
                                                                   const TValue& AValue) {
  switch (AKind) {
    case TContextShaderVariableKind::Float: {
      if (!AValue.IsEmpty() && AValue.Kind() == TTypeKind::tkFloat) return AValue;
      float Number = 0;
      if (!TryStrToFloat(CommasToPoints(ValueText(AValue)), Number)) Number = 0;
      return TValue::From(Number);
    }
    case TContextShaderVariableKind::Float2:
    case TContextShaderVariableKind::Float3:
    case TContextShaderVariableKind::Vector:
    case TContextShaderVariableKind::Matrix: return StringToContextShaderVariableKind(AKind, ValueText(AValue));
    case TContextShaderVariableKind::Texture: return AValue;
  }
  return AValue;
}

} // namespace Vorlane
