/*
 * Converts vector-like values to and from their parenthesised text. All readers share one
 * tokenizer, TFieldTokens, which cuts the text at each comma or parenthesis. Float readers go
 * through ReadFloats and every writer but the integer point through WriteFloats, while integer
 * points and sizes have their own reading loops. Each reader writes a component only after its
 * token converts, and stops at the first token that does not.
 */
#include "Vorlane.Control.Fields.h"

#include "Vorlane.Platform.Format.h"

#include <cmath>
#include <initializer_list>
#include <limits>

namespace Vorlane {

namespace {

// The tokens after the text before "(", one per call; an exhausted text yields "".
class TFieldTokens {
public:
  // The first token is read and dropped here: everything before the first delimiter, which is
  // empty for "(1,2)".
  explicit TFieldTokens(std::string_view AText) : FRest(AText) { (void)Next(); }

  std::string_view Next() {
    // For "(1,2)", once the constructor has dropped "", Next gives "1", then "2" (ended by ")"),
    // and after that "", because FRest is empty.
    const std::size_t At = FRest.find_first_of(",()");
    if (At == std::string_view::npos) {
      const std::string_view Token = FRest;
      FRest = {};
      return Token;
    }
    const std::string_view Token = FRest.substr(0, At);
    FRest.remove_prefix(At + 1);
    return Token;
  }

private:
  std::string_view FRest;
};

void ReadFloats(std::string_view AText, std::initializer_list<float*> AComponents) {
  TFieldTokens Tokens(AText);
  for (float* Component : AComponents) {
    float Value = 0;
    // Value is a float, so each token converts at float precision; a failed conversion leaves this
    // component and every later one untouched.
    if (!TryStrToFloat(Tokens.Next(), Value)) return;
    *Component = Value;
  }
}

std::string WriteFloats(std::initializer_list<double> AComponents) {
  std::string Result = "(";
  bool First = true;
  for (double Value : AComponents) {
    if (!First) Result += ',';
    First = false;
    Result += FloatToStrGeneral(Value);
  }
  return Result + ")";
}

} // namespace

void ReadPointField(TPoint& AField, std::string_view AText) {
  TFieldTokens Tokens(AText);
  for (std::int32_t* Component : {&AField.X, &AField.Y}) {
    std::int32_t Value = 0;
    if (!TryStrToInt(Tokens.Next(), Value)) return;
    *Component = Value;
  }
}

std::string WritePointField(const TPoint& AField) {
  // Appended, not "(" + text: g++ 12 warns of an overlap (-Wrestrict) that
  // cannot happen in the inserting form.
  std::string Result = "(";
  Result += IntToStr(AField.X);
  Result += ',';
  Result += IntToStr(AField.Y);
  Result += ')';
  return Result;
}

void ReadPointFField(TPointF& AField, std::string_view AText) { ReadFloats(AText, {&AField.X, &AField.Y}); }

std::string WritePointFField(const TPointF& AField) { return WriteFloats({AField.X, AField.Y}); }

void ReadPoint3DField(TPoint3D& AField, std::string_view AText) {
  ReadFloats(AText, {&AField.X, &AField.Y, &AField.Z});
}

std::string WritePoint3DField(const TPoint3D& AField) { return WriteFloats({AField.X, AField.Y, AField.Z}); }

void ReadSize3DField(TSize3D& AField, std::string_view AText) {
  TFieldTokens Tokens(AText);
  for (std::int32_t& Component : AField.Data) {
    double Value = 0;
    if (!TryStrToFloat(Tokens.Next(), Value)) return;
    // nearbyint follows the current rounding mode, which is ties to even by default: "2.5" stores
    // 2 and "3.5" stores 4.
    const double Rounded = std::nearbyint(Value);
    // The test is written as a negated range check so that NaN, which fails every comparison, ends
    // the reading just as infinity or an out-of-range value does.
    if (!(Rounded >= std::numeric_limits<std::int32_t>::min() && Rounded <= std::numeric_limits<std::int32_t>::max()))
      return;
    Component = static_cast<std::int32_t>(Rounded);
  }
}

std::string WriteSize3DField(const TSize3D& AField) {
  // Integer sizes are widened to double so that they share the float writer's format.
  return WriteFloats({double(AField.Width()), double(AField.Height()), double(AField.Depth())});
}

void ReadVector3DField(TVector3D& AField, std::string_view AText) {
  ReadFloats(AText, {&AField.X, &AField.Y, &AField.Z, &AField.W});
}

std::string WriteVector3DField(const TVector3D& AField) {
  return WriteFloats({AField.X, AField.Y, AField.Z, AField.W});
}

void ReadQuaternionField(TQuaternion3D& AField, std::string_view AText) {
  ReadFloats(AText, {&AField.ImagPart.X, &AField.ImagPart.Y, &AField.ImagPart.Z, &AField.RealPart});
}

std::string WriteQuaternionField(const TQuaternion3D& AField) {
  return WriteFloats({AField.ImagPart.X, AField.ImagPart.Y, AField.ImagPart.Z, AField.RealPart});
}

void ReadAlphaColorFField(TAlphaColorF& AField, std::string_view AText) {
  ReadFloats(AText, {&AField.R, &AField.G, &AField.B, &AField.A});
}

std::string WriteAlphaColorFField(const TAlphaColorF& AField) {
  return WriteFloats({AField.R, AField.G, AField.B, AField.A});
}

} // namespace Vorlane
