/*
 * Gives every definition its base behaviour: a size made of its instance plus its id, JSON output
 * of its qualified class name and id, and do-nothing defaults for the late pass, the walk and
 * forgetting references. ForEachDefinition visits a definition, then every part below it depth
 * first through Walk's OnPart calls, and stops once the callback answers false; AddDefinitionsTo
 * gathers a whole tree into a set that way. The static readers take one key of a JSON object and
 * fall back to the given default when it is absent (most also when it holds another kind), but
 * throw EConvertError for a number they cannot hold.
 */
#include "Vorlane.DefTypes.Base.h"

#include "Vorlane.DefTypes.Utils.h"

#include "Vorlane.Platform.Format.h"
#include "Vorlane.Platform.SysUtils.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TCustomDef, TObject, "Vorlane.DefTypes") {}

// InstanceSize is overridden per class to answer its own sizeof, so the fields of the most derived
// class are counted; the id adds what StringByteLength counts for it.
std::int64_t TCustomDef::GetSize() const { return InstanceSize() + StringByteLength(FId); }

TVorlaneAssetsPackage* TCustomDef::GetAssetsPackage() const {
  throw Exception(fmt::format("TODO: override TCustomDef.GetAssetsPackage() in {}", ClassName()));
}

std::unique_ptr<TJSONObject> TCustomDef::ToJSON() const {
  auto Result = std::make_unique<TJSONObject>();
  Result->AddPair("Type", QualifiedClassName());
  Result->AddPair("Id", FId);
  return Result;
}

// An absent Id, or one that is neither a string nor a number, keeps the id the definition already
// has.
void TCustomDef::FromJSON(TModelDef* AModel, const TJSONObject& AValue) {
  FId = ReadJSONText(AValue, "Id", FId);
}

bool TCustomDef::LateResolveFromJSON(TModelDef* AModel, const TJSONObject& AValue) { return true; }

void TCustomDef::Walk(const TDefWalk& /*AWalk*/) {}

void TCustomDef::ForgetReferences(const TDefSet& /*AGone*/, TModelDef* /*AModel*/) {}

bool ForEachDefinition(TCustomDef& ARoot, const std::function<bool(TCustomDef&)>& AProc) {
  // The holder is handed over before its parts are asked for, so AProc may change
  // what the holder holds (let go of a part) and the walk sees the list as it is then.
  if (!AProc(ARoot))
    return false;
  // Going turns false once any call below answers false; parts the holder's Walk still hands over
  // after that are skipped, not visited.
  bool Going = true;
  // OnReference is left empty, so only owned parts are followed: referenced definitions, such as
  // an armature's listed controllers, are not visited.
  ARoot.Walk({[&](TCustomDef& APart) {
                if (Going)
                  Going = ForEachDefinition(APart, AProc);
              },
              {}});
  return Going;
}

void AddDefinitionsTo(TCustomDef& ARoot, TDefSet& ASet) {
  ForEachDefinition(ARoot, [&](TCustomDef& ADef) {
    ASet.insert(&ADef);
    return true;
  });
}

std::string TCustomDef::ReadJSONString(const TJSONObject& AValue, std::string_view AKey, std::string ADefault) {
  const TJSONValue* Found = AValue.GetValue(AKey);
  // Unlike ReadJSONText, this takes the text of a value of any kind.
  return Found ? Found->Value() : ADefault;
}

std::string TCustomDef::ReadJSONText(const TJSONObject& AValue, std::string_view AKey, std::string ADefault) {
  const TJSONValue* Found = AValue.GetValue(AKey);
  return Found && (Found->IsString() || Found->IsNumber()) ? Found->Value() : ADefault;
}

double TCustomDef::ReadJSONFloat(const TJSONObject& AValue, std::string_view AKey, double ADefault) {
  const TJSONValue* Found = AValue.GetValue(AKey);
  return Found && Found->IsNumber() ? Found->As<TJSONNumber>().AsDouble() : ADefault;
}

float TCustomDef::JSONSingle(const TJSONNumber& ANumber) {
  const double Value = ANumber.AsDouble();
  // Both values are tested, so a finite double too large for a float is refused along with NaN and
  // infinity.
  const auto Single = static_cast<float>(Value);
  if (!std::isfinite(Value) || !std::isfinite(Single))
    throw EConvertError(fmt::format("number {} is beyond the range of a float", ANumber.Value()));
  return Single;
}

float TCustomDef::ReadJSONSingle(const TJSONObject& AValue, std::string_view AKey, float ADefault) {
  const TJSONValue* Found = AValue.GetValue(AKey);
  return Found && Found->IsNumber() ? JSONSingle(Found->As<TJSONNumber>()) : ADefault;
}

std::int32_t TCustomDef::ReadJSONInt(const TJSONObject& AValue, std::string_view AKey, std::int32_t ADefault) {
  const TJSONValue* Found = AValue.GetValue(AKey);
  return Found && Found->IsNumber() ? JSONInt32(Found->As<TJSONNumber>()) : ADefault;
}

std::int64_t TCustomDef::JSONInteger(const TJSONNumber& ANumber) {
  const std::string& Text = ANumber.Value();
  // Whole numbers and exponent forms go to AsInt64 as written; only plain decimals are parsed
  // here, so "3.0" reads as 3 and "3.5" throws.
  if (Text.find('.') == std::string::npos || Text.find_first_of("eE") != std::string::npos)
    return ANumber.AsInt64();
  double Value = 0;
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  // Within +-2^63, where every double is exactly an int64.
  if (Error != std::errc() || End != Text.data() + Text.size() || std::trunc(Value) != Value ||
      std::fabs(Value) >= 9223372036854775808.0)
    throw EConvertError(fmt::format("'{}' is not a valid integer value", Text));
  return static_cast<std::int64_t>(Value);
}

std::int32_t TCustomDef::JSONInt32(const TJSONNumber& ANumber) {
  const std::int64_t Value = JSONInteger(ANumber);
  // A value such as 3000000000 passes JSONInteger but is refused here.
  if (Value < std::numeric_limits<std::int32_t>::min() || Value > std::numeric_limits<std::int32_t>::max())
    throw EConvertError(fmt::format("'{}' is not a valid integer value", ANumber.Value()));
  return static_cast<std::int32_t>(Value);
}

bool TCustomDef::ReadJSONBool(const TJSONObject& AValue, std::string_view AKey, bool ADefault) {
  const TJSONValue* Found = AValue.GetValue(AKey);
  return Found && Found->IsBool() ? Found->As<TJSONBool>().AsBoolean() : ADefault;
}

TPoint3D TCustomDef::ReadJSONPoint3D(const TJSONObject& AValue, std::string_view AKey, TPoint3D ADefault) {
  // An empty text keeps the default, the same as an absent key.
  const std::string Text = ReadJSONString(AValue, AKey, {});
  return Text.empty() ? ADefault : StrToPoint3D(Text);
}

TMatrix3D TCustomDef::ReadJSONMatrix(const TJSONObject& AValue, std::string_view AKey, const TMatrix3D& ADefault) {
  const std::string Text = ReadJSONString(AValue, AKey, {});
  return Text.empty() ? ADefault : StrToMatrix3D(Text);
}

TAlphaColorF TCustomDef::ReadJSONColor(const TJSONObject& AValue, std::string_view AKey, TAlphaColorF ADefault) {
  const std::string Text = ReadJSONString(AValue, AKey, {});
  return Text.empty() ? ADefault : StrToAlphaColorF(Text);
}

TGUID TCustomDef::ReadJSONGUID(const TJSONObject& AValue, std::string_view AKey, TGUID ADefault) {
  const std::string Text = ReadJSONString(AValue, AKey, {});
  return Text.empty() ? ADefault : StringToGUID(Text);
}

bool TCustomDef::HasJSONKey(const TJSONObject& AValue, std::string_view AKey) {
  return AValue.GetValue(AKey) != nullptr;
}

bool TCustomDef::IsJSONKeyOfClass(const TJSONObject& AValue, std::string_view AKey, TJSONKind AKind) {
  const TJSONValue* Found = AValue.GetValue(AKey);
  if (!Found)
    return false;
  // True and False both stand for any boolean, so asking for True also matches a stored false.
  if (AKind == TJSONKind::True || AKind == TJSONKind::False)
    return Found->IsBool();
  return Found->Kind() == AKind;
}

std::int32_t TCustomDef::ReadJSONOrdinal(const TJSONObject& AValue, std::string_view AKey,
                                         std::int32_t ADefault, std::int32_t AMax) {
  const std::int32_t Result = ReadJSONInt(AValue, AKey, ADefault);
  // The default is checked too, so a default outside 0..AMax throws even when the key is absent; a
  // stored -1 always throws.
  if (Result < 0 || Result > AMax)
    throw EConvertError(fmt::format("\"{}\": {} is out of range 0..{}", AKey, Result, AMax));
  return Result;
}

const TJSONArray* TCustomDef::RequireJSONArray(const TJSONObject& AValue, std::string_view AKey) {
  const TJSONValue* Found = AValue.GetValue(AKey);
  // Only an absent key answers null; a present key is taken as an array through As, whatever kind
  // it holds.
  return Found ? &Found->As<TJSONArray>() : nullptr;
}

const TJSONObject& TCustomDef::RequireJSONObject(const TJSONValue& AElement) {
  return AElement.As<TJSONObject>();
}

std::unique_ptr<TJSONNumber> TCustomDef::SingleToJSON(float AValue) {
  return std::make_unique<TJSONNumber>(static_cast<double>(AValue));
}

} // namespace Vorlane
