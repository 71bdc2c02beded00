#pragma once
// Keyed property animations: one property of scene components (a joint's position or
// rotation, a node's transform matrix, a mesh's vertex coordinates) moved along keys.
// Each key holds one value per driven component and a default; the property is found
// per component by its dotted path and must have exactly the kind's value type.

#include "Vorlane.Animation.Interfaces.h"
#include "Vorlane.DefTypes.Interpolators.h"
#include "Vorlane.Utils.Duplication.h"

#include "Vorlane.Platform.Animation.h"
#include "Vorlane.Platform.GuardedPtr.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Vorlane {

/// A key with one value per component, and a default for every other one.
template <class T>
class TValueKey : public TKey {
public:
  /// The value stored for AIndex, else the default (null: the default).
  T GetValue(const TComponent* AIndex) const {
    if (AIndex)
      for (const auto& [Component, Value] : FValue)
        if (Component.Get() == AIndex)
          return Value;
    return GetDefaultValue();
  }
  void SetValue(const TComponent* AIndex, T AValue) {
    if (!AIndex) {
      FDefault = std::move(AValue);
      return;
    }
    for (auto& [Component, Value] : FValue)
      if (Component.Get() == AIndex) {
        Value = std::move(AValue);
        return;
      }
    // The entries of components gone since are of no use to anyone.
    std::erase_if(FValue, [](const auto& AEntry) { return !AEntry.first; });
    FValue.emplace_back(AIndex, std::move(AValue));
  }
  T GetDefaultValue() const { return FDefault ? *FDefault : Fallback(); }
  void SetDefaultValue(T AValue) { SetValue(nullptr, std::move(AValue)); }
  /// True when the key stores a value for AIndex itself (null: the default value).
  bool HasValue(const TComponent* AIndex) const {
    if (!AIndex)
      return FDefault.has_value();
    return std::any_of(FValue.begin(), FValue.end(), [AIndex](const auto& AEntry) { return AEntry.first.Get() == AIndex; });
  }
  /// Calls AProc on every stored value, the default included.
  template <class F>
  void ForEachValue(F AProc) {
    for (auto& [Component, Value] : FValue)
      AProc(Value);
    if (FDefault)
      AProc(*FDefault);
  }

private:
  static T Fallback() {
    if constexpr (std::is_same_v<T, TMatrix3D>)
      return TMatrix3D::Identity();
    else
      return T{};
  }
  // Keyed by the driven component, which a caller may free while the key lives: its
  // entry then matches no component, not even one made later at the same address.
  std::vector<std::pair<TGuardedPtr<const TComponent>, T>> FValue;
  std::optional<T> FDefault;
};

using TPoint3DKey = TValueKey<TPoint3D>;
using TVector3DKey = TValueKey<TVector3D>;
using TQuaternion3DKey = TValueKey<TQuaternion3D>;
using TTransformationKey = TValueKey<TMatrix3D>;
using TCoordinateKey = TValueKey<std::vector<TPoint3D>>;

class TPropertyKeyAnimation : public TCustomPropertyAnimation, public IDuplicatable {
  VORLANE_CLASS(TPropertyKeyAnimation, TCustomPropertyAnimation)
  VORLANE_FIELD_TABLE(TPropertyKeyAnimation)
  explicit TPropertyKeyAnimation(TComponent* AOwner);
  ~TPropertyKeyAnimation() override;

  const std::string& QualifiedName() const noexcept { return FQualifiedName; }
  void SetQualifiedName(std::string AValue) { FQualifiedName = std::move(AValue); }
  TKeys& Keys() noexcept { return *FKeys; }
  const TKeys& Keys() const noexcept { return *FKeys; }
  bool StartFromCurrent() const noexcept { return FStartFromCurrent; }
  void SetStartFromCurrent(bool AValue) noexcept { FStartFromCurrent = AValue; }
  float TransitionTime() const noexcept { return FTransitionTime; }
  TCustomDef* Def() const noexcept { return FDef; }
  /// The driven components in the order added.
  /// The driven components; an entry whose component is gone reads null.
  const std::vector<std::pair<TGuardedPtr<TComponent>, bool>>& Elements() const noexcept { return FElements; }

  void AddElement(TComponent* AElement, bool AValue);
  void AddElements(const std::vector<std::pair<TComponent*, bool>>* AElements);
  /// Fills the keys from an interpolator definition of the kind's class.
  virtual void LoadFromInterpolatorDef(TCustomDef* ADef) = 0;
  virtual void Transform(const TMatrix3D& AMat) = 0;
  /// Forgets resolved properties, rewinds time, delay and ticks, and runs FirstFrame.
  void ResetCaching();
  /// One step driven from outside the animation timer (caching): advances the elapsed
  /// time by ADeltaTime and writes the values; the animation never stops itself here.
  void ProcessCachingTick(float ATime, float ADeltaTime);
  void Stop() override;
  /// Steps with the skeleton animation's timing.
  void ProcessAnimationNow() { ProcessAnimation(); }
  /// The property is resolved again on the new parent.
  void SetParent(TFmxObject* AParent) override;

  /// The copy takes the source's keys and drives the copies of the source's elements,
  /// each with the source element's key values, as those copies appear; an element
  /// outside the copied tree is not driven by the copy.
  void DoDuplicate(TComponent* ASource, TVorlaneDuplicator* ADuplicator) override;
  /// Takes the settings of an animation of the same class (every value field: timing,
  /// easing, property name, start from current...) and its keys with their positions
  /// and default values; not its elements, parent or running state.
  void Assign(const TPersistent* ASource) override;
  /// The keys become the source's: their positions and default values.
  virtual void CopyKeysFrom(const TPropertyKeyAnimation& ASource);
  /// Every key stores for ATo the value the source's key stores for AFrom (keys of the
  /// same index; nothing for a key without its own value for AFrom).
  virtual void CopyElementValues(const TPropertyKeyAnimation&, const TComponent*, const TComponent*) {}

protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override;
  /// The property of AElement named by PropertyName, cached until Stop or ResetCaching.
  TAnimatedProperty ResolveElement(TComponent* AElement);
  /// Key loading shared by the kinds; ACount keys, each given its time and value.
  void BeginLoading(TCustomDef* ADef, float ADuration, bool ALoop);
  void EndLoading();
  /// The enclosing keys of the normalised time, or false (nothing to write).
  bool FindStep(TKey*& AKey1, TKey*& AKey2, float& AFraction);
  void SetTransitionTime(float AValue) noexcept { FTransitionTime = AValue; }

  std::unique_ptr<TKeys> FKeys;

private:
  std::string FQualifiedName;
  // Not owned; watched: FreeNotification takes out an element that goes (also below),
  // and a copy taken before a write reads null for an element the write freed.
  std::vector<std::pair<TGuardedPtr<TComponent>, bool>> FElements;
  // Not owned: the definition the animation was loaded from, which its model may free.
  TGuardedPtr<TCustomDef> FDef;
  bool FStartFromCurrent = false;
  float FTransitionTime = 0.0f;
  std::vector<std::pair<TGuardedPtr<TComponent>, TAnimatedProperty>> FCPIBuffer;
};

/// The five kinds share one scheme over their value type.
template <class T, class TDef>
class TValueKeyAnimation : public TPropertyKeyAnimation {
public:
  using TKeyType = TValueKey<T>;
  TValueKeyAnimation(TComponent* AOwner, const char* ADefaultProperty);
  void LoadFromInterpolatorDef(TCustomDef* ADef) override;
  void CopyKeysFrom(const TPropertyKeyAnimation& ASource) override;
  void CopyElementValues(const TPropertyKeyAnimation& ASource, const TComponent* AFrom, const TComponent* ATo) override;

protected:
  void ProcessAnimation() override;
  void FirstFrame() override;
  virtual T Interpolate(const T& A, const T& B, float AFraction) const = 0;
  virtual bool ReadValue(TComponent* AElement, const TAnimatedProperty& AProperty, T& AValue) const;
  virtual bool WriteValue(TComponent* AElement, const TAnimatedProperty& AProperty, const T& AValue) const;
  /// The property read for start values (the resolved name on the element itself).
  virtual std::string StartValueProperty(TComponent* AElement) const { return ResolvedPropertyName(); }
};

class TPoint3DKeyAnimation : public TValueKeyAnimation<TPoint3D, TPoint3DInterpolatorDef> {
  VORLANE_CLASS(TPoint3DKeyAnimation, TPropertyKeyAnimation)
  explicit TPoint3DKeyAnimation(TComponent* AOwner) : TValueKeyAnimation(AOwner, "Position.Point") {}
  void Transform(const TMatrix3D&) override;

protected:
  TPoint3D Interpolate(const TPoint3D& A, const TPoint3D& B, float F) const override;
};

class TVector3DKeyAnimation : public TValueKeyAnimation<TVector3D, TVector3DInterpolatorDef> {
  VORLANE_CLASS(TVector3DKeyAnimation, TPropertyKeyAnimation)
  explicit TVector3DKeyAnimation(TComponent* AOwner) : TValueKeyAnimation(AOwner, "RotationAngle.Vector") {}
  void Transform(const TMatrix3D&) override;

protected:
  TVector3D Interpolate(const TVector3D& A, const TVector3D& B, float F) const override;
  std::string StartValueProperty(TComponent* AElement) const override;
};

class TQuaternion3DKeyAnimation : public TValueKeyAnimation<TQuaternion3D, TQuaternion3DInterpolatorDef> {
  VORLANE_CLASS(TQuaternion3DKeyAnimation, TPropertyKeyAnimation)
  explicit TQuaternion3DKeyAnimation(TComponent* AOwner) : TValueKeyAnimation(AOwner, "Quaternion") {}
  void Transform(const TMatrix3D&) override;

protected:
  TQuaternion3D Interpolate(const TQuaternion3D& A, const TQuaternion3D& B, float F) const override;
  std::string StartValueProperty(TComponent* AElement) const override;
};

class TTransformationKeyAnimation : public TValueKeyAnimation<TMatrix3D, TTransformationInterpolatorDef> {
  VORLANE_CLASS(TTransformationKeyAnimation, TPropertyKeyAnimation)
  explicit TTransformationKeyAnimation(TComponent* AOwner) : TValueKeyAnimation(AOwner, "TransformMatrix") {}
  /// Every key value (of every component) becomes value x AMat.
  void Transform(const TMatrix3D& AMat) override;

protected:
  TMatrix3D Interpolate(const TMatrix3D& A, const TMatrix3D& B, float F) const override;
};

class TCoordinateKeyAnimation : public TValueKeyAnimation<std::vector<TPoint3D>, TMeshInterpolatorDef> {
  VORLANE_CLASS(TCoordinateKeyAnimation, TPropertyKeyAnimation)
  explicit TCoordinateKeyAnimation(TComponent* AOwner) : TValueKeyAnimation(AOwner, "Coordinates") {}
  void Transform(const TMatrix3D&) override;

protected:
  std::vector<TPoint3D> Interpolate(const std::vector<TPoint3D>& A, const std::vector<TPoint3D>& B,
                                    float F) const override;
  bool ReadValue(TComponent* AElement, const TAnimatedProperty& AProperty, std::vector<TPoint3D>& AValue) const override;
  bool WriteValue(TComponent* AElement, const TAnimatedProperty& AProperty,
                  const std::vector<TPoint3D>& AValue) const override;
};

} // namespace Vorlane
