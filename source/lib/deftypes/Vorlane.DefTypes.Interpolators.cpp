/*
 * Implements the interpolator template for its five value types. Per-type traits supply text
 * conversion and blending, and the template uses them to add keys, normalise key times, find the
 * key pair around a time, blend within it, and read and write JSON. The explicit instantiations
 * here back the header's extern declarations. CreateInterpolatorOfType maps a type name from a
 * file to a new interpolator.
 */
#include "Vorlane.DefTypes.Interpolators.h"

#include "Vorlane.DefTypes.Animation.h"
#include "Vorlane.DefTypes.Utils.h"

#include "Vorlane.Utils.Math.h"
#include "Vorlane.Utils.Quaternions.h"

#include <fmt/format.h>

#include <cmath>

namespace Vorlane {

TInterpolatorDefBase::TInterpolatorDefBase(TAnimationStageDef* AStage) : FStage(AStage) {}

VORLANE_DEFINE_CLASS(TInterpolatorDefBase, TCustomDef, "Vorlane.DefTypes") {}
VORLANE_DEFINE_CLASS(TPoint3DInterpolatorDef, TInterpolatorDefBase, "Vorlane.DefTypes") {}
VORLANE_DEFINE_CLASS(TVector3DInterpolatorDef, TInterpolatorDefBase, "Vorlane.DefTypes") {}
VORLANE_DEFINE_CLASS(TQuaternion3DInterpolatorDef, TInterpolatorDefBase, "Vorlane.DefTypes") {}
VORLANE_DEFINE_CLASS(TTransformationInterpolatorDef, TInterpolatorDefBase, "Vorlane.DefTypes") {}
VORLANE_DEFINE_CLASS(TMeshInterpolatorDef, TInterpolatorDefBase, "Vorlane.DefTypes") {}

namespace {

// Reorders from imaginary and real parts into x, y, z, w order for the quaternion math functions.
TQuaternion ToQuaternion(const TQuaternion3D& A) { return {A.ImagPart.X, A.ImagPart.Y, A.ImagPart.Z, A.RealPart}; }

} // namespace

template <>
struct TInterpolatorValueTraits<TPoint3D> {
  static std::string ToStr(const TPoint3D& A) { return Point3DToStr(A); }
  static TPoint3D FromStr(std::string_view A) { return StrToPoint3D(A); }
  // Straight-line blend: A (0,0,0), B (2,4,0) and F 0.25 give (0.5,1,0).
  static TPoint3D Blend(const TPoint3D& A, const TPoint3D& B, float F) { return A + (B - A) * F; }
};

template <>
struct TInterpolatorValueTraits<TVector3D> {
  static std::string ToStr(const TVector3D& A) { return Vector3DToStr(A); }
  static TVector3D FromStr(std::string_view A) { return StrToVector3D(A); }
  // Treats both vectors as quaternions and slerps between them instead of lerping components.
  static TVector3D Blend(const TVector3D& A, const TVector3D& B, float F) {
    return QuaternionToVector3D(QuaternionSlerp(F, QuaternionFromVector3D(A), QuaternionFromVector3D(B)));
  }
};

template <>
struct TInterpolatorValueTraits<TQuaternion3D> {
  static std::string ToStr(const TQuaternion3D& A) { return Quaternion3DToStr(A); }
  static TQuaternion3D FromStr(std::string_view A) { return StrToQuaternion3D(A); }
  // The keys' own rotations are blended (normalised first), so a key's time gives that
  // key's rotation, as with the other value types.
  static TQuaternion3D Blend(const TQuaternion3D& A, const TQuaternion3D& B, float F) {
    return QuaternionToQuaternion3D(
        QuaternionSlerp(F, QuaternionNormalize(ToQuaternion(A)), QuaternionNormalize(ToQuaternion(B))));
  }
};

template <>
struct TInterpolatorValueTraits<TMatrix3D> {
  static std::string ToStr(const TMatrix3D& A) { return Matrix3DToStr(A); }
  static TMatrix3D FromStr(std::string_view A) { return StrToMatrix3D(A); }
  // Splits each matrix into translation, scale and rotation, lerps scale and translation, and
  // slerps rotation. The result is rebuilt as scaling, then rotation, then translation. Example:
  // translations (0,0,0) and (4,0,0) at F 0.5 give (2,0,0).
  static TMatrix3D Blend(const TMatrix3D& A, const TMatrix3D& B, float F) {
    const TPoint3D PA = GetMatrixTranslation(A);
    const TPoint3D PB = GetMatrixTranslation(B);
    const TPoint3D SA = GetMatrixScale(A);
    const TPoint3D SB = GetMatrixScale(B);
    const TQuaternion Q = QuaternionSlerp(F, QuaternionFromMatrix(A), QuaternionFromMatrix(B));
    const TMatrix3D R = TMatrix3D::Create(QuaternionToQuaternion3D(Q)).Transpose();
    return TMatrix3D::CreateScaling(SA + (SB - SA) * F) * R * TMatrix3D::CreateTranslation(PA + (PB - PA) * F);
  }
};

// Has no Blend: ComputeInterpolatedKey raises for this type before any blend is needed.
template <>
struct TInterpolatorValueTraits<std::vector<TPoint3D>> {
  static std::string ToStr(const std::vector<TPoint3D>& A) { return Point3DArrayToStr(A); }
  static std::vector<TPoint3D> FromStr(std::string_view A) { return StrToPoint3DArray(A); }
};

// Throws only when times are given with no values at all. Example: times 0, 0.5 and 1 with values
// a and b and no kinds add (0,a), (0.5,b) and (1,b), all Linear. Values beyond the last time are
// ignored.
template <class T>
void TInterpolatorDef<T>::AddKeys(std::span<const float> AKeyTimes, std::span<const T> AKeyValues,
                                  std::span<const TInterpolationType> AIntVals) {
  if (AKeyTimes.size() != AKeyValues.size() && AKeyValues.empty())
    throw Exception("failed to add multiple interpolator keys - array length differs");
  const T* Last = nullptr;
  for (std::size_t I = 0; I < AKeyTimes.size(); ++I) {
    if (I < AKeyValues.size())
      Last = &AKeyValues[I];
    AddKey(AKeyTimes[I], *Last, I < AIntVals.size() ? AIntVals[I] : TInterpolationType::Linear);
  }
}

// An empty list is left alone. A single key is copied to time 1 so FindKeys has a pair. Otherwise
// the last key's time becomes the duration and all times are divided by it, unless it is not
// positive or already 1. Example: times 0, 2 and 4 give duration 4 and times 0, 0.5 and 1.
template <class T>
void TInterpolatorDef<T>::NormalizeKeyTimeValues() {
  if (FKeys.empty())
    return;
  if (FKeys.size() == 1) {
    AddKey(1.0f, FKeys.front()->Value, FKeys.front()->Interpolation);
    if (FDuration <= 0.0f)
      FDuration = 1.0f;
    return;
  }
  FDuration = FKeys.back()->Key;
  if (FDuration <= 0.0f || std::fabs(FDuration - 1.0f) <= 1e-6f)
    return;
  for (auto& Key : FKeys)
    Key->Key = static_cast<float>(static_cast<double>(Key->Key) / FDuration);
}

// Linear scan: a time shared by two pairs goes to the earlier pair. A time outside all keys, or
// fewer than two keys, returns false with both outputs null.
template <class T>
bool TInterpolatorDef<T>::FindKeys(float ADelta, const TKey*& AKeyStart, const TKey*& AKeyStop) const {
  AKeyStart = nullptr;
  AKeyStop = nullptr;
  for (std::size_t I = 0; I + 1 < FKeys.size(); ++I)
    if (FKeys[I]->Key <= ADelta && ADelta <= FKeys[I + 1]->Key) {
      AKeyStart = FKeys[I].get();
      AKeyStop = FKeys[I + 1].get();
      return true;
    }
  return false;
}

// Example: a start key at 0.2, a stop key at 0.6 and ADelta 0.3 give F 0.25. The reported kind is
// always Linear and AKey is ADelta.
template <class T>
bool TInterpolatorDef<T>::ComputeInterpolatedKey(float ADelta, float& AKey, TInterpolationType& AInterpolation,
                                                 T& AValue) const {
  // Checked at compile time, so the vector type, which has no Blend, still instantiates.
  if constexpr (std::is_same_v<T, std::vector<TPoint3D>>) {
    throw EAbstractError("Abstract Error");
  } else {
    const TKey* Start = nullptr;
    const TKey* Stop = nullptr;
    if (!FindKeys(ADelta, Start, Stop))
      return false;
    AKey = ADelta;
    AInterpolation = TInterpolationType::Linear;
    // Two keys at one time: the start key's value.
    const float Span = Stop->Key - Start->Key;
    const float F = Span == 0.0f ? 0.0f : (ADelta - Start->Key) / Span;
    AValue = TInterpolatorValueTraits<T>::Blend(Start->Value, Stop->Value, F);
    return true;
  }
}

// Counts the key vector object and one key record per key.
template <class T>
std::int64_t TInterpolatorDef<T>::GetSize() const {
  return TCustomDef::GetSize() + static_cast<std::int64_t>(sizeof(FKeys)) +
         static_cast<std::int64_t>(FKeys.size() * sizeof(TKey));
}

// Writes Type, Stage (its Id, or JSON null), Duration, Loop, Path and a Keys array. Each entry
// carries the time, the kind as an integer and the value as text.
template <class T>
std::unique_ptr<TJSONObject> TInterpolatorDef<T>::ToJSON() const {
  auto R = TCustomDef::ToJSON();
  R->AddPair("Type", ClassName());
  if (FStage)
    R->AddPair("Stage", FStage->Id());
  else
    R->AddPair("Stage", std::make_unique<TJSONNull>());
  R->AddPair("Duration", SingleToJSON(FDuration));
  R->AddPair("Loop", FLoop);
  R->AddPair("Path", FPath);
  auto& Keys = R->AddPair("Keys", std::make_unique<TJSONArray>());
  for (const auto& Key : FKeys) {
    auto Object = std::make_unique<TJSONObject>();
    Object->AddPair("Key", SingleToJSON(Key->Key));
    Object->AddPair("Interpolation", static_cast<std::int32_t>(Key->Interpolation));
    Object->AddPair("Value", TInterpolatorValueTraits<T>::ToStr(Key->Value));
    Keys.Add(std::move(Object));
  }
  return R;
}

// A missing Duration reads as 1 and a missing Loop as false, though the member default for Loop is
// true. Path must be a string. Keys from the file are added after any keys already held.
template <class T>
void TInterpolatorDef<T>::FromJSON(TModelDef* AModel, const TJSONObject& AValue) {
  TCustomDef::FromJSON(AModel, AValue);
  FDuration = ReadJSONSingle(AValue, "Duration", 1.0f);
  FLoop = ReadJSONBool(AValue, "Loop", false);
  if (!IsJSONKeyOfClass(AValue, "Path", TJSONKind::String))
    throw Exception("failed to load interpolator path - property path value not found");
  FPath = ReadJSONText(AValue, "Path", {});
  const TJSONArray* Keys = RequireJSONArray(AValue, "Keys");
  if (!Keys)
    return;
  for (const auto& Element : *Keys) {
    const TJSONObject& Object = RequireJSONObject(*Element);
    TKey* Key = AddEmptyKey();
    const TJSONValue* Time = Object.GetValue("Key");
    if (!Time)
      throw Exception("failed to load interpolator key - key value not found");
    Key->Key = TCustomDef::JSONSingle(Time->template As<TJSONNumber>());
    const TJSONValue* Kind = Object.GetValue("Interpolation");
    if (!Kind)
      throw Exception("failed to load interpolator key - key interpolation method not found");
    // Files name one of the eleven kinds; any other number is refused rather than kept
    // as an enumeration value that does not exist.
    const std::int32_t Ordinal = TCustomDef::JSONInt32(Kind->template As<TJSONNumber>());
    if (Ordinal < 0 || Ordinal > static_cast<std::int32_t>(TInterpolationType::Bounce))
      throw EConvertError(fmt::format("invalid interpolation kind {}", Ordinal));
    Key->Interpolation = static_cast<TInterpolationType>(Ordinal);
    // A key without a value reads as the zero value.
    const TJSONValue* Value = Object.GetValue("Value");
    Key->Value = TInterpolatorValueTraits<T>::FromStr(Value && Value->IsString() ? Value->Value() : std::string());
  }
}

bool TMeshInterpolatorDef::ComputeInterpolatedKey(float, float&, TInterpolationType&, std::vector<TPoint3D>&) const {
  throw Exception("TMeshInterpolatorDef.ComputeInterpolatedKey not implemented yet");
}

// These definitions satisfy the header's extern template declarations, so other units use them
// without instantiating their own.
template class TInterpolatorDef<TPoint3D>;
template class TInterpolatorDef<TVector3D>;
template class TInterpolatorDef<TQuaternion3D>;
template class TInterpolatorDef<TMatrix3D>;
template class TInterpolatorDef<std::vector<TPoint3D>>;

// Example: "Vorlane.DefTypes.TPoint3DInterpolatorDef" and "TPoint3DInterpolatorDef" both make a
// point interpolator.
std::unique_ptr<TInterpolatorDefBase> CreateInterpolatorOfType(std::string_view AType, TAnimationStageDef* AStage) {
  constexpr std::string_view Prefix = "Vorlane.DefTypes.";
  if (AType.substr(0, Prefix.size()) == Prefix)
    AType.remove_prefix(Prefix.size());
  if (AType == "TTransformationInterpolatorDef")
    return std::make_unique<TTransformationInterpolatorDef>(AStage);
  if (AType == "TPoint3DInterpolatorDef")
    return std::make_unique<TPoint3DInterpolatorDef>(AStage);
  if (AType == "TVector3DInterpolatorDef")
    return std::make_unique<TVector3DInterpolatorDef>(AStage);
  if (AType == "TQuaternion3DInterpolatorDef")
    return std::make_unique<TQuaternion3DInterpolatorDef>(AStage);
  if (AType == "TMeshInterpolatorDef")
    return std::make_unique<TMeshInterpolatorDef>(AStage);
  return nullptr;
}

} // namespace Vorlane
