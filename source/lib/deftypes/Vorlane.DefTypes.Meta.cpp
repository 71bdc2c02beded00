#include "Vorlane.DefTypes.Meta.h"

#include "Vorlane.DefTypes.Model.h"

#include "Vorlane.Platform.Format.h"

#include <fmt/format.h>

#include <array>
#include <charconv>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TMetaDef, TCustomDef, "Vorlane.DefTypes") {}
VORLANE_DEFINE_CLASS(TModelMetaDef, TMetaDef, "Vorlane.DefTypes") {}
VORLANE_DEFINE_CLASS(TSegmentDef, TTransformDef, "Vorlane.DefTypes") {}

namespace {

bool IsBooleanValue(const TValue& AValue) {
  return AValue.Kind() == TTypeKind::tkEnumeration && AValue.TypeInfo()->IsBoolean();
}

bool IsAllowedTag(const TValue& AValue) {
  if (AValue.IsEmpty())
    return false;
  switch (AValue.Kind()) {
  case TTypeKind::tkString:
  case TTypeKind::tkInteger:
  case TTypeKind::tkInt64:
  case TTypeKind::tkFloat:
    return true;
  case TTypeKind::tkEnumeration:
    return IsBooleanValue(AValue);
  default:
    return false;
  }
}

// A tag name or number text with one enclosing pair of quotes removed (a doubled quote
// inside becomes one) and blanks and controls trimmed.
std::string CleanTagText(std::string_view AText) {
  std::string Text(AText);
  if (Text.size() >= 2 && Text.front() == '"' && Text.back() == '"') {
    std::string Inner;
    for (std::size_t I = 1; I + 1 < Text.size(); ++I) {
      Inner += Text[I];
      if (Text[I] == '"' && I + 2 < Text.size() && Text[I + 1] == '"')
        ++I;
    }
    Text = std::move(Inner);
  }
  return Trim(Text);
}

// Digits as few as read back exactly; the exponent as "E-20" or "E20".
std::string ShortestFloatText(double AValue) {
  std::array<char, 32> Buffer{};
  const auto Result = std::to_chars(Buffer.data(), Buffer.data() + Buffer.size(), AValue);
  std::string Text;
  for (const char* C = Buffer.data(); C != Result.ptr; ++C)
    if (*C == 'e')
      Text += 'E';
    else if (*C != '+')
      Text += *C;
  return Text;
}

} // namespace

TValue TMetaDef::GetTag(std::string_view AName) const {
  for (const auto& [Name, Value] : FTags)
    if (Name == AName)
      return Value;
  return TValue::Empty();
}

void TMetaDef::SetTag(const std::string& AName, const TValue& AValue) {
  if (!IsAllowedTag(AValue))
    throw Exception("TMetaDef.SetTag(): invalid meta tag type - only string, int, float and bool allowed");
  for (auto& [Name, Value] : FTags)
    if (Name == AName) {
      Value = AValue;
      return;
    }
  FTags.emplace_back(AName, AValue);
}

void TMetaDef::SetTagAsString(const std::string& AName, const std::string& AValue) {
  SetTag(AName, TValue::From(AValue));
}
void TMetaDef::SetTagAsInt(const std::string& AName, std::int64_t AValue) { SetTag(AName, TValue::From(AValue)); }
void TMetaDef::SetTagAsFloat(const std::string& AName, double AValue) { SetTag(AName, TValue::From(AValue)); }
void TMetaDef::SetTagAsBool(const std::string& AName, bool AValue) { SetTag(AName, TValue::From(AValue)); }

std::string TMetaDef::GetTagAsString(std::string_view AName) const {
  const TValue Tag = GetTag(AName);
  return Tag.IsEmpty() ? std::string() : Tag.AsString();
}

std::int64_t TMetaDef::GetTagAsInt(std::string_view AName) const {
  const TValue Tag = GetTag(AName);
  return Tag.IsEmpty() ? 0 : Tag.AsInt64();
}

double TMetaDef::GetTagAsFloat(std::string_view AName) const {
  const TValue Tag = GetTag(AName);
  return Tag.IsEmpty() ? 0.0 : Tag.AsExtended();
}

bool TMetaDef::GetTagAsBool(std::string_view AName) const {
  const TValue Tag = GetTag(AName);
  return !Tag.IsEmpty() && Tag.AsBoolean();
}

std::unique_ptr<TJSONObject> TMetaDef::ToJSON() const {
  auto Result = TCustomDef::ToJSON();
  for (const auto& [Name, Value] : FTags) {
    // A read takes "Type" and "Id" as tags too; the base pairs already say the same,
    // so they are not repeated (a tag that differs from its base pair is kept).
    if ((Name == "Type" || Name == "Id") && Value.Kind() == TTypeKind::tkString &&
        Value.AsString() == Result->GetValue(Name)->Value())
      continue;
    switch (Value.Kind()) {
    case TTypeKind::tkString:
      Result->AddPair(Name, Value.AsString());
      break;
    case TTypeKind::tkInteger:
    case TTypeKind::tkInt64:
      // In full: a 64-bit count must not come back cut to 32 bits.
      Result->AddPair(Name, Value.AsInt64());
      break;
    case TTypeKind::tkFloat: {
      // The shortest text that reads back to the same value, always with a point or
      // an exponent, so that the tag reads back as a float.
      std::string Text = ShortestFloatText(Value.AsExtended());
      if (Text.find_first_of(".E") == std::string::npos)
        Text += ".0";
      Result->AddPair(Name, TJSONNumber::FromText(Text));
      break;
    }
    case TTypeKind::tkEnumeration:
      Result->AddPair(Name, Value.AsBoolean());
      break;
    default:
      break;
    }
  }
  return Result;
}

void TMetaDef::FromJSON(TModelDef* AModel, const TJSONObject& AValue) {
  FTags.clear();
  TCustomDef::FromJSON(AModel, AValue);
  for (const TJSONPair& Pair : AValue) {
    const std::string Name = CleanTagText(Pair.JsonString());
    const TJSONValue& Value = *Pair.JsonValue();
    switch (Value.Kind()) {
    case TJSONKind::Number: {
      // Classified by the number's form: a plain integer is an integer tag (64 bits
      // when it needs them), anything with a point or an exponent a float tag.
      const std::string Text = CleanTagText(Value.Value());
      if (Text.find_first_of(".eE") == std::string::npos) {
        const std::int64_t Number = StrToInt64(Text);
        if (Number >= INT32_MIN && Number <= INT32_MAX)
          SetTag(Name, TValue::From(static_cast<std::int32_t>(Number)));
        else
          SetTag(Name, TValue::From(Number));
      } else {
        SetTag(Name, TValue::From(StrToFloat(Text)));
      }
      break;
    }
    case TJSONKind::True:
    case TJSONKind::False:
      SetTag(Name, TValue::From(Value.As<TJSONBool>().AsBoolean()));
      break;
    case TJSONKind::String:
      SetTag(Name, TValue::From(Value.Value()));
      break;
    default:
      break;
    }
  }
}

std::unique_ptr<TJSONObject> TSegmentDef::ToJSON() const {
  auto Result = TTransformDef::ToJSON();
  Result->AddPair("Reference", FReferenceId);
  return Result;
}

void TSegmentDef::FromJSON(TModelDef* AModel, const TJSONObject& AValue) {
  TTransformDef::FromJSON(AModel, AValue);
  FReferenceId = ReadJSONText(AValue, "Reference", {});
  if (!FReferenceId.empty() && AModel) {
    FReference = AModel->FindChildById(FReferenceId, false);
    // A transform read after the segment (further on in the tree, below a light, a
    // joint or a skin) is found once the whole model is read.
    if (!FReference)
      AModel->AddLateResolve(this, AValue);
  }
}

bool TSegmentDef::LateResolveFromJSON(TModelDef* AModel, const TJSONObject& /*AValue*/) {
  if (FReference || FReferenceId.empty() || !AModel)
    return true;
  // Any transform of the model, the model itself included.
  FReference = dynamic_cast<TTransformDef*>(AModel->FindDefById(FReferenceId));
  if (!FReference)
    FReference = AModel->FindTransformById(FReferenceId, false);
  return true;
}

void TSegmentDef::Walk(const TDefWalk& AWalk) {
  TTransformDef::Walk(AWalk);
  if (AWalk.OnReference)
    AWalk.OnReference(FReference.Get());
}

void TSegmentDef::ForgetReferences(const TDefSet& AGone, TModelDef* AModel) {
  TTransformDef::ForgetReferences(AGone, AModel);
  if (AGone.contains(FReference.Get()))
    FReference = nullptr;
}

} // namespace Vorlane
