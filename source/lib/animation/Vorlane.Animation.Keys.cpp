/*
 * Implements the key-frame property animations loaded from interpolator definitions. A base class
 * holds the keys, the driven elements and a cache of resolved properties, and a template adds
 * loading, copying, interpolation and property reads and writes for each value kind. On each frame
 * FindStep picks the two keys around the normalized time and the fraction between them, and
 * ProcessAnimation blends them per element, or for the parent's property when there are no
 * elements, and writes the result. Loading runs BeginLoading, then the key filling, then
 * EndLoading; freed components leave the element list and the cache through free notifications.
 */
#include "Vorlane.Animation.Keys.h"

#include "Vorlane.Joint.h"

#include "Vorlane.DefTypes.Utils.h"

#include "Vorlane.Platform.Format.h"
#include "Vorlane.Platform.Log.h"
#include "Vorlane.Platform.SysUtils.h"
#include "Vorlane.Utils.Quaternions.h"

#include <algorithm>
#include <fmt/format.h>

namespace Vorlane {

// Registers the base with its StartFromCurrent property; it has no factory of its own, unlike the
// five kinds below.
VORLANE_DEFINE_CLASS(TPropertyKeyAnimation, TCustomPropertyAnimation, "Vorlane.Animation") {
  VORLANE_PROPERTY(StartFromCurrent);
}
VORLANE_DEFINE_CLASS(TPoint3DKeyAnimation, TPropertyKeyAnimation, "Vorlane.Animation") {
  B.Factory([](TComponent* AOwner) -> std::unique_ptr<TObject> { return Create<TPoint3DKeyAnimation>(AOwner); });
}
VORLANE_DEFINE_CLASS(TVector3DKeyAnimation, TPropertyKeyAnimation, "Vorlane.Animation") {
  B.Factory([](TComponent* AOwner) -> std::unique_ptr<TObject> { return Create<TVector3DKeyAnimation>(AOwner); });
}
VORLANE_DEFINE_CLASS(TQuaternion3DKeyAnimation, TPropertyKeyAnimation, "Vorlane.Animation") {
  B.Factory([](TComponent* AOwner) -> std::unique_ptr<TObject> { return Create<TQuaternion3DKeyAnimation>(AOwner); });
}
VORLANE_DEFINE_CLASS(TTransformationKeyAnimation, TPropertyKeyAnimation, "Vorlane.Animation") {
  B.Factory([](TComponent* AOwner) -> std::unique_ptr<TObject> { return Create<TTransformationKeyAnimation>(AOwner); });
}
VORLANE_DEFINE_CLASS(TCoordinateKeyAnimation, TPropertyKeyAnimation, "Vorlane.Animation") {
  B.Factory([](TComponent* AOwner) -> std::unique_ptr<TObject> { return Create<TCoordinateKeyAnimation>(AOwner); });
}

// The keys hold values per driven component and the elements are references outside
// the animation: both are rebuilt by DoDuplicate for the copy's own elements. The
// resolution cache is the source's.
VORLANE_DEFINE_FIELDS(TPropertyKeyAnimation) {
  VORLANE_VALUE_FIELD(FQualifiedName);
  VORLANE_CONTAINER_FIELD(FElements, "TDictionary<TComponent,Boolean>");
  F.Object("FDef", &TPropertyKeyAnimation::FDef);
  VORLANE_UNTYPED_FIELD(FKeys);
  VORLANE_VALUE_FIELD(FStartFromCurrent);
  VORLANE_UNTYPED_FIELD(FTransitionTime);
  VORLANE_CONTAINER_FIELD(FCPIBuffer, "TDictionary<TComponent,TPropertyInstanceBuffer>");
}

namespace {
/// A joint loaded from a definition keeps its rotation in "Rotation" (and "Quaternion").
bool IsSkinnedJoint(const TComponent* AElement) {
  const auto* Joint = dynamic_cast<const TVorlaneJoint*>(AElement);
  return Joint && Joint->Skinned();
}
} // namespace

// ---- Base -------------------------------------------------------------------------

TPropertyKeyAnimation::TPropertyKeyAnimation(TComponent* AOwner) : TCustomPropertyAnimation(AOwner) {}

TPropertyKeyAnimation::~TPropertyKeyAnimation() = default;

// Re-resolves the animated property only when the parent really changed, so setting the same
// parent again does nothing more.
void TPropertyKeyAnimation::SetParent(TFmxObject* AParent) {
  const TFmxObject* Before = Parent();
  TCustomPropertyAnimation::SetParent(AParent);
  if (Parent() != Before)
    FindProperty();
}

// Only a source of the very same class is copied. The keys come over at once, but element values
// wait until the duplicator reports each element's clone, so the copy drives its own clones and
// not the source's elements.
void TPropertyKeyAnimation::DoDuplicate(TComponent* ASource, TVorlaneDuplicator* ADuplicator) {
  const auto* Source = dynamic_cast<const TPropertyKeyAnimation*>(ASource);
  if (!Source || Source->ClassType() != ClassType())
    return;
  CopyKeysFrom(*Source);
  for (const auto& [Element, Flag] : Source->FElements) {
    if (!Element)
      continue;
    // Element and flag are captured by value; the callback adds the clone and copies the source's
    // per-element key values from the original over to it.
    ADuplicator->WhenCloned(Element, [this, Source, From = Element, Value = Flag](TObject* AClone) {
      auto* Clone = dynamic_cast<TComponent*>(AClone);
      if (!Clone || !From)
        return;
      AddElement(Clone, Value);
      CopyElementValues(*Source, From, Clone);
    });
  }
}

void TPropertyKeyAnimation::Assign(const TPersistent* ASource) {
  const auto* Source = dynamic_cast<const TPropertyKeyAnimation*>(ASource);
  if (!Source || Source->ClassType() != ClassType()) {
    TCustomPropertyAnimation::Assign(ASource);
    return;
  }
  // The value fields from the platform's animation down; the component's name, tag
  // and state stay this object's own.
  for (const TClassInfo* Class = ClassType(); Class; Class = Class->Parent()) {
    for (const auto& Field : Class->OwnFields())
      if (Field->Kind() == TFieldKind::fkValue)
        Field->CopyValue(this, Source);
    if (Class == TAnimation::StaticClassInfo())
      break;
  }
  // The keys are not value fields, so they are copied on their own after the loop.
  CopyKeysFrom(*Source);
}

// Copies only the key times; the template override adds the default values.
void TPropertyKeyAnimation::CopyKeysFrom(const TPropertyKeyAnimation& ASource) {
  FKeys->Clear();
  for (int I = 0; I < ASource.FKeys->Count(); ++I)
    FKeys->Add()->SetKey(ASource.FKeys->Items(I)->Key());
}

// An element already present only gets its flag updated; a new one is appended and registered for
// a free notification, so Notification can drop it later.
void TPropertyKeyAnimation::AddElement(TComponent* AElement, bool AValue) {
  if (!AElement)
    return;
  for (auto& [Element, Value] : FElements)
    if (Element.Get() == AElement) {
      Value = AValue;
      return;
    }
  FElements.emplace_back(AElement, AValue);
  AElement->FreeNotification(this);
}

// A null list adds nothing.
void TPropertyKeyAnimation::AddElements(const std::vector<std::pair<TComponent*, bool>>* AElements) {
  if (AElements)
    for (const auto& [Element, Value] : *AElements)
      AddElement(Element, Value);
}

void TPropertyKeyAnimation::Notification(TComponent* AComponent, TOperation AOperation) {
  TCustomPropertyAnimation::Notification(AComponent, AOperation);
  if (AOperation != TOperation::opRemove)
    return;
  // A freed component is no longer driven, and nothing resolved through it is kept.
  std::erase_if(FElements, [AComponent](const auto& AEntry) { return !AEntry.first || AEntry.first.Get() == AComponent; });
  // Also drops cached entries whose resolved holder was freed, since ResolveElement registers
  // holders other than the element itself.
  std::erase_if(FCPIBuffer, [AComponent](const auto& AEntry) {
    return !AEntry.first || AEntry.first.Get() == AComponent || AEntry.second.Instance == AComponent;
  });
}

// Looks through the cache first; on a miss it resolves PropertyName on the element and caches only
// a successful result, so a failing property is resolved again on every call.
TAnimatedProperty TPropertyKeyAnimation::ResolveElement(TComponent* AElement) {
  for (const auto& [Element, Resolved] : FCPIBuffer)
    if (Element && Element.Get() == AElement)
      return Resolved;
  const TAnimatedProperty Resolved = ResolveAnimatedProperty(AElement, PropertyName());
  if (Resolved) {
    // A holder other than the element, an inner object carrying the property, is watched too, so
    // its freeing clears this cache entry.
    if (auto* Holder = dynamic_cast<TComponent*>(Resolved.Instance.Get()); Holder && Holder != AElement)
      Holder->FreeNotification(this);
    FCPIBuffer.emplace_back(AElement, Resolved);
  }
  return Resolved;
}

// Clears the cache and the timing state and re-applies the first frame, so the next caching tick
// starts again from time zero.
void TPropertyKeyAnimation::ResetCaching() {
  FCPIBuffer.clear();
  FTime = 0;
  FDelayTime = 0;
  FTickCount = 0;
  FirstFrame();
}

// Stopping drops the cache too, so a restart resolves the properties afresh.
void TPropertyKeyAnimation::Stop() {
  TCustomPropertyAnimation::Stop();
  FCPIBuffer.clear();
}

// Skipped while the component is being destroyed or designed. The order counts: RunDelay may end
// the tick early, and only then come the time step, the interpolation, and the process and finish
// events.
void TPropertyKeyAnimation::ProcessCachingTick(float, float ADeltaTime) {
  if (ComponentState().Contains(TComponentStateFlag::csDestroying) ||
      ComponentState().Contains(TComponentStateFlag::csDesigning))
    return;
  // Like the timer, a caching run stops an animation whose control is hidden; the step
  // itself still runs.
  if (auto* Control = dynamic_cast<TControl3D*>(Parent()); Control && !Control->Visible())
    Stop();
  if (RunDelay(ADeltaTime))
    return;
  AdvanceTime(ADeltaTime); // a caching run keeps running at the end
  ProcessAnimation();
  DoProcess();
  DoFinish();
}

// ADef must not be null. An existing qualified name is kept, the component name is made unique
// from the definition id, and the animation starts disabled; a negative duration sets Inverse.
// Keys left from an earlier load are cleared with a warning.
void TPropertyKeyAnimation::BeginLoading(TCustomDef* ADef, float ADuration, bool ALoop) {
  FDef = ADef;
  if (FQualifiedName.empty())
    FQualifiedName = ADef->Id();
  SetName(MakeUniqueComponentName(this, ADef->Id()));
  FDuration = ADuration;
  FLoop = ALoop;
  FEnabled = false;
  if (ADuration < 0)
    FInverse = true;
  if (FKeys->Count() > 0) {
    Log::d("<WARNING> Keys already filled in {} - clearing now", FQualifiedName);
    FKeys->Clear();
  }
}

// Loading always leaves the animation disabled, even if something enabled it in between.
void TPropertyKeyAnimation::EndLoading() {
  if (FEnabled)
    SetEnabled(false);
}

// Fails when no key pair brackets the normalized time, or when both keys share one time, which
// would divide by zero. Example: keys at 0.2 and 0.6 with time 0.5 give (0.5 - 0.2) / (0.6 - 0.2)
// = 0.75, worked out in double.
bool TPropertyKeyAnimation::FindStep(TKey*& AKey1, TKey*& AKey2, float& AFraction) {
  const float T = NormalizedTime();
  if (!FKeys->FindKeys(T, AKey1, AKey2) || AKey2->Key() == AKey1->Key())
    return false;
  FTransitionTime = T;
  AFraction = static_cast<float>((static_cast<double>(T) - AKey1->Key()) /
                                 (static_cast<double>(AKey2->Key()) - AKey1->Key()));
  return true;
}

// ---- The common scheme ------------------------------------------------------------

template <class T, class TDef>
TValueKeyAnimation<T, TDef>::TValueKeyAnimation(TComponent* AOwner, const char* ADefaultProperty)
    : TPropertyKeyAnimation(AOwner) {
  // Each kind's key list makes keys of its own key type, which the static_casts below rely on.
  FKeys = std::make_unique<TKeys>([] { return std::make_unique<TKeyType>(); });
  SetPropertyName(ADefaultProperty);
}

template <class T, class TDef>
void TValueKeyAnimation<T, TDef>::LoadFromInterpolatorDef(TCustomDef* ADef) {
  if (!ADef)
    return;
  auto* Def = dynamic_cast<TDef*>(ADef);
  // A definition of another kind throws, while a null one was ignored above.
  if (!Def)
    throw EInvalidCast("Invalid class typecast");
  BeginLoading(ADef, Def->Duration(), Def->Loop());
  for (const auto& KeyDef : Def->Keys()) {
    auto* Key = static_cast<TKeyType*>(FKeys->Add());
    Key->SetKey(KeyDef->Key);
    // Every element gets the definition's value for this key; with no elements yet, no element
    // value is set.
    for (const auto& [Element, Value] : Elements())
      Key->SetValue(Element, KeyDef->Value);
  }
  EndLoading();
}

template <class T, class TDef>
void TValueKeyAnimation<T, TDef>::CopyKeysFrom(const TPropertyKeyAnimation& ASource) {
  // After the key times, copies each key's default value, the one stored under null, wherever the
  // source has one.
  TPropertyKeyAnimation::CopyKeysFrom(ASource);
  for (int I = 0; I < FKeys->Count(); ++I)
    if (const auto* From = dynamic_cast<const TKeyType*>(ASource.Keys().Items(I)); From && From->HasValue(nullptr))
      static_cast<TKeyType*>(FKeys->Items(I))->SetDefaultValue(From->GetDefaultValue());
}

template <class T, class TDef>
void TValueKeyAnimation<T, TDef>::CopyElementValues(const TPropertyKeyAnimation& ASource, const TComponent* AFrom,
                                                    const TComponent* ATo) {
  // Limited to the shorter key list, so differing key counts never index past either list.
  const int Count = std::min(FKeys->Count(), ASource.Keys().Count());
  for (int I = 0; I < Count; ++I)
    if (const auto* From = dynamic_cast<const TKeyType*>(ASource.Keys().Items(I)); From && From->HasValue(AFrom))
      static_cast<TKeyType*>(FKeys->Items(I))->SetValue(ATo, From->GetValue(AFrom));
}

template <class T, class TDef>
bool TValueKeyAnimation<T, TDef>::ReadValue(TComponent*, const TAnimatedProperty& AProperty, T& AValue) const {
  // Only trivially copyable kinds go through the property system, and only for a property of
  // exactly that type; the coordinate kind overrides reads and writes.
  if constexpr (std::is_trivially_copyable_v<T>) {
    if (!AProperty || AProperty.Property->TypeInfo() != TypeInfo<T>())
      return false;
    AValue = AProperty.Property->GetValue(AProperty.Instance).template AsType<T>();
    return true;
  } else {
    return false;
  }
}

template <class T, class TDef>
bool TValueKeyAnimation<T, TDef>::WriteValue(TComponent*, const TAnimatedProperty& AProperty, const T& AValue) const {
  // Only a property of exactly the kind's value type is written.
  if constexpr (std::is_trivially_copyable_v<T>) {
    if (!AProperty || AProperty.Property->TypeInfo() != TypeInfo<T>() || !AProperty.Property->Writable())
      return false;
    AProperty.Property->SetValue(AProperty.Instance, TValue::From<T>(AValue));
    return true;
  } else {
    return false;
  }
}

template <class T, class TDef>
void TValueKeyAnimation<T, TDef>::ProcessAnimation() {
  TKey* Key1 = nullptr;
  TKey* Key2 = nullptr;
  float Fraction = 0;
  if (!FindStep(Key1, Key2, Fraction))
    return;
  auto* A = static_cast<TKeyType*>(Key1);
  auto* B = static_cast<TKeyType*>(Key2);
  // With elements, or with no parent, each element gets its own blended value; otherwise the
  // parent's resolved property gets the blend of the default values.
  if (!Elements().empty() || !Parent()) {
    const auto ElementsNow = Elements(); // a write may free an element
    for (const auto& [Element, Flag] : ElementsNow) {
      if (!Element)
        continue;
      // The element's property comes from the cache; a write whose type or writability does not
      // match is ignored.
      WriteValue(Element, ResolveElement(Element), Interpolate(A->GetValue(Element), B->GetValue(Element), Fraction));
    }
    return;
  }
  WriteValue(Parent(), ResolvedProperty(), Interpolate(A->GetDefaultValue(), B->GetDefaultValue(), Fraction));
}

template <class T, class TDef>
void TValueKeyAnimation<T, TDef>::FirstFrame() {
  // Only with StartFromCurrent: the first key takes each element's current value of its start
  // property, so the run begins where the element stands; an unreadable property leaves the key as
  // it was loaded.
  if (!StartFromCurrent() || FKeys->Count() == 0)
    return;
  auto* First = static_cast<TKeyType*>(FKeys->Items(0));
  for (const auto& [Entry, Flag] : Elements()) {
    TComponent* Element = Entry.Get();
    if (!Element)
      continue;
    // The start property is looked up on the element's own class, not through the resolution
    // cache.
    const TPropertyInfo* Property = Element->ClassType()->FindProperty(StartValueProperty(Element));
    T Value{};
    if (Property && ReadValue(Element, TAnimatedProperty{Element, Property, nullptr}, Value))
      First->SetValue(Element, Value);
  }
}

// ---- The kinds --------------------------------------------------------------------

TPoint3D TPoint3DKeyAnimation::Interpolate(const TPoint3D& A, const TPoint3D& B, float F) const {
  // A straight linear blend: F = 0.5 between (0,0,0) and (2,4,0) gives (1,2,0).
  return A + (B - A) * F;
}
void TPoint3DKeyAnimation::Transform(const TMatrix3D&) {
  throw Exception("TPoint3DKeyAnimation.Transform not supported yet");
}

TVector3D TVector3DKeyAnimation::Interpolate(const TVector3D& A, const TVector3D& B, float F) const {
  // Each vector goes through a quaternion and the two are slerped, so the blend follows a rotation
  // path rather than a straight line.
  return QuaternionToVector3D(QuaternionSlerp(F, QuaternionFromVector3D(A), QuaternionFromVector3D(B)));
}
std::string TVector3DKeyAnimation::StartValueProperty(TComponent* AElement) const {
  // Skinned joints read their start value from "Rotation", every other element from the resolved
  // property name.
  return IsSkinnedJoint(AElement) ? "Rotation" : ResolvedPropertyName();
}
void TVector3DKeyAnimation::Transform(const TMatrix3D&) {
  throw Exception("TVector3DKeyAnimation.Transform not supported yet");
}

TQuaternion3D TQuaternion3DKeyAnimation::Interpolate(const TQuaternion3D& A, const TQuaternion3D& B, float F) const {
  // Each key goes through its rotation matrix: a key and its negation are one rotation,
  // and both come back as the same unit quaternion, so the blend takes the short way.
  return QuaternionToQuaternion3D(QuaternionSlerp(F, QuaternionFromMatrix(TMatrix3D::Create(A)),
                                                  QuaternionFromMatrix(TMatrix3D::Create(B))));
}
std::string TQuaternion3DKeyAnimation::StartValueProperty(TComponent* AElement) const {
  return IsSkinnedJoint(AElement) ? "Quaternion" : ResolvedPropertyName();
}
void TQuaternion3DKeyAnimation::Transform(const TMatrix3D&) {
  throw Exception("TQuaternion3DKeyAnimation.Transform not supported yet");
}

TMatrix3D TTransformationKeyAnimation::Interpolate(const TMatrix3D& A, const TMatrix3D& B, float F) const {
  // Blends all sixteen entries one by one from m11 on; nothing re-orthonormalizes the result.
  TMatrix3D R;
  const float* PA = &A.m11;
  const float* PB = &B.m11;
  float* PR = &R.m11;
  for (int I = 0; I < 16; ++I)
    PR[I] = PA[I] + (PB[I] - PA[I]) * F;
  return R;
}
// Post-multiplies every stored matrix value of every key by AMat; the other kinds throw instead.
void TTransformationKeyAnimation::Transform(const TMatrix3D& AMat) {
  for (int I = 0; I < FKeys->Count(); ++I)
    static_cast<TTransformationKey*>(FKeys->Items(I))->ForEachValue([&](TMatrix3D& AValue) { AValue = AValue * AMat; });
}

std::vector<TPoint3D> TCoordinateKeyAnimation::Interpolate(const std::vector<TPoint3D>& A,
                                                           const std::vector<TPoint3D>& B, float F) const {
  // Point by point over the first key's points; a shorter second key ends the blend.
  std::vector<TPoint3D> R(A.size());
  for (std::size_t I = 0; I < A.size(); ++I)
    R[I] = I < B.size() ? A[I] + (B[I] - A[I]) * F : A[I];
  return R;
}
// Reads through the coordinates interface; the property argument is not used.
bool TCoordinateKeyAnimation::ReadValue(TComponent* AElement, const TAnimatedProperty&,
                                        std::vector<TPoint3D>& AValue) const {
  auto* Target = dynamic_cast<IVorlaneCoordinates*>(AElement);
  if (!Target)
    return false;
  AValue = Target->GetCoordinates();
  return true;
}
bool TCoordinateKeyAnimation::WriteValue(TComponent* AElement, const TAnimatedProperty&,
                                         const std::vector<TPoint3D>& AValue) const {
  // Vertex coordinates are a dynamic array, written through the mesh's own interface.
  auto* Target = dynamic_cast<IVorlaneCoordinates*>(AElement);
  // Writes only when the property in use, the resolved name or else the plain one, is
  // "Coordinates" in any letter case.
  if (!Target || !SameText(ResolvedPropertyName().empty() ? PropertyName() : ResolvedPropertyName(), "Coordinates"))
    return false;
  Target->SetCoordinates(AValue);
  return true;
}
void TCoordinateKeyAnimation::Transform(const TMatrix3D&) {
  throw Exception("TCoordinateKeyAnimation.Transform not supported yet");
}

// The five kinds are instantiated here, so the template bodies can stay in this file.
template class TValueKeyAnimation<TPoint3D, TPoint3DInterpolatorDef>;
template class TValueKeyAnimation<TVector3D, TVector3DInterpolatorDef>;
template class TValueKeyAnimation<TQuaternion3D, TQuaternion3DInterpolatorDef>;
template class TValueKeyAnimation<TMatrix3D, TTransformationInterpolatorDef>;
template class TValueKeyAnimation<std::vector<TPoint3D>, TMeshInterpolatorDef>;

} // namespace Vorlane
