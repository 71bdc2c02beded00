#pragma once
// Interpolator definitions: how one property of one scene object changes over an
// animation stage. A property path, a duration, a loop flag and ordered keys (time,
// interpolation kind, value); five value types share one template.

#include "Vorlane.DefTypes.Base.h"

#include "Vorlane.Platform.Animation.h"
#include "Vorlane.Platform.Vectors.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Vorlane {

class TAnimationStageDef;

/// The type-independent face of an interpolator, which stages and unify work with.
class TInterpolatorDefBase : public TCustomDef {
  VORLANE_CLASS(TInterpolatorDefBase, TCustomDef)
  explicit TInterpolatorDefBase(TAnimationStageDef* AStage = nullptr);

  TAnimationStageDef* Stage() const noexcept { return FStage.Get(); }
  float Duration() const noexcept { return FDuration; }
  void SetDuration(float AValue) noexcept { FDuration = AValue; }
  bool Loop() const noexcept { return FLoop; }
  void SetLoop(bool AValue) noexcept { FLoop = AValue; }
  const std::string& Path() const noexcept { return FPath; }
  void SetPath(std::string AValue) { FPath = std::move(AValue); }

  virtual int KeyCount() const = 0;
  virtual float KeyTime(int AIndex) const = 0;
  virtual TInterpolationType KeyInterpolation(int AIndex) const = 0;
  /// Turns key times into fractions of the duration.
  virtual void NormalizeKeyTimeValues() = 0;

protected:
  std::int64_t InstanceSize() const override { return sizeof(*this); }
  // The stage that holds this interpolator, set by its AddInterpolator (one made for
  // another stage names the one that holds it). Weak: until it is added, it names the
  // stage it was made for, which its caller may free first.
  friend class TAnimationStageDef;
  TGuardedPtr<TAnimationStageDef> FStage;
  float FDuration = 1.0f;
  bool FLoop = true;
  std::string FPath;
};

/// One key of an interpolator.
template <class T>
class TInterpolatorKeyDef {
public:
  TInterpolatorKeyDef() = default;
  TInterpolatorKeyDef(float AKey, T AValue, TInterpolationType AInterpolation)
      : Key(AKey), Interpolation(AInterpolation), Value(std::move(AValue)) {}

  float Key = 0.0f;
  TInterpolationType Interpolation = TInterpolationType::Linear;
  T Value{};
};

/// Text form and blending of one value type.
template <class T>
struct TInterpolatorValueTraits;

template <class T>
class TInterpolatorDef : public TInterpolatorDefBase {
public:
  using TValueType = T;
  using TKey = TInterpolatorKeyDef<T>;
  using TInterpolatorDefBase::TInterpolatorDefBase;

  const std::vector<std::unique_ptr<TKey>>& Keys() const noexcept { return FKeys; }
  TKey* AddKey(float AKey, T AValue, TInterpolationType AInterpolation = TInterpolationType::Linear) {
    FKeys.push_back(std::make_unique<TKey>(AKey, std::move(AValue), AInterpolation));
    return FKeys.back().get();
  }
  TKey* AddEmptyKey() {
    FKeys.push_back(std::make_unique<TKey>());
    return FKeys.back().get();
  }
  /// One key per time; missing kinds are Linear, missing values repeat the last one.
  void AddKeys(std::span<const float> AKeyTimes, std::span<const T> AKeyValues,
               std::span<const TInterpolationType> AIntVals);

  int KeyCount() const override { return static_cast<int>(FKeys.size()); }
  float KeyTime(int AIndex) const override { return FKeys.at(static_cast<std::size_t>(AIndex))->Key; }
  TInterpolationType KeyInterpolation(int AIndex) const override {
    return FKeys.at(static_cast<std::size_t>(AIndex))->Interpolation;
  }
  void NormalizeKeyTimeValues() override;
  /// The key pair around ADelta (first adjacent pair with start <= ADelta <= stop).
  bool FindKeys(float ADelta, const TKey*& AKeyStart, const TKey*& AKeyStop) const;
  /// The value at ADelta; false (outputs untouched) when no key pair encloses it.
  virtual bool ComputeInterpolatedKey(float ADelta, float& AKey, TInterpolationType& AInterpolation, T& AValue) const;

  std::int64_t GetSize() const override;
  [[nodiscard]] std::unique_ptr<TJSONObject> ToJSON() const override;
  void FromJSON(TModelDef* AModel, const TJSONObject& AValue) override;

protected:
  std::int64_t InstanceSize() const override { return sizeof(*this); }

private:
  std::vector<std::unique_ptr<TKey>> FKeys;
};

class TPoint3DInterpolatorDef : public TInterpolatorDef<TPoint3D> {
  VORLANE_CLASS(TPoint3DInterpolatorDef, TInterpolatorDefBase)
  using TInterpolatorDef::TInterpolatorDef;
};

class TVector3DInterpolatorDef : public TInterpolatorDef<TVector3D> {
  VORLANE_CLASS(TVector3DInterpolatorDef, TInterpolatorDefBase)
  using TInterpolatorDef::TInterpolatorDef;
};

class TQuaternion3DInterpolatorDef : public TInterpolatorDef<TQuaternion3D> {
  VORLANE_CLASS(TQuaternion3DInterpolatorDef, TInterpolatorDefBase)
  using TInterpolatorDef::TInterpolatorDef;
};

class TTransformationInterpolatorDef : public TInterpolatorDef<TMatrix3D> {
  VORLANE_CLASS(TTransformationInterpolatorDef, TInterpolatorDefBase)
  using TInterpolatorDef::TInterpolatorDef;
};

class TMeshInterpolatorDef : public TInterpolatorDef<std::vector<TPoint3D>> {
  VORLANE_CLASS(TMeshInterpolatorDef, TInterpolatorDefBase)
  using TInterpolatorDef::TInterpolatorDef;
  /// Mesh morphs are not blended between keys: always raises.
  bool ComputeInterpolatedKey(float ADelta, float& AKey, TInterpolationType& AInterpolation,
                              std::vector<TPoint3D>& AValue) const override;
};

/// Creates the interpolator named by a "Type" text (with or without the unit prefix);
/// null for an unknown name.
[[nodiscard]] std::unique_ptr<TInterpolatorDefBase> CreateInterpolatorOfType(std::string_view AType,
                                                                            TAnimationStageDef* AStage);

extern template class TInterpolatorDef<TPoint3D>;
extern template class TInterpolatorDef<TVector3D>;
extern template class TInterpolatorDef<TQuaternion3D>;
extern template class TInterpolatorDef<TMatrix3D>;
extern template class TInterpolatorDef<std::vector<TPoint3D>>;

} // namespace Vorlane
