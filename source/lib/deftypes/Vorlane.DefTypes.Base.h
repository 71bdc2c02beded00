#pragma once
// The definition base: every node of a model's definition tree derives from
// TCustomDef. One definition is one JSON object: "Type" (the qualified class name),
// "Id", then each class level's keys, base class first.
//
// Reading is lenient: each ReadJSON* takes an object, a key and a default, and gives
// the default for a missing key or a value of another JSON kind. Arrays of
// sub-definitions are strict where a class says so (RequireJSONArray/RequireJSONObject
// raise EInvalidCast).

#include "Vorlane.DefTypes.Fwd.h"

#include "Vorlane.Platform.Classes.h"
#include "Vorlane.Platform.Colors.h"
#include "Vorlane.Platform.Guid.h"
#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.Platform.Json.h"
#include "Vorlane.Platform.Vectors.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

namespace Vorlane {

class TVorlaneAssetsPackage;
class TCustomDef;

using TDefSet = std::unordered_set<const TCustomDef*>;

/// What one definition holds, as its Walk yields it: the definitions it owns, of every
/// kind (they are freed with it), and those it only names (null for none).
struct TDefWalk {
  std::function<void(TCustomDef& APart)> OnPart;
  std::function<void(const TCustomDef* ATarget)> OnReference;
};

/// Base of every definition: an id, a size estimate, JSON writing and reading, and a
/// hook to resolve references once a whole model has been read.
class TCustomDef : public TObject {
  VORLANE_CLASS(TCustomDef, TObject)
  TCustomDef() = default;
  ~TCustomDef() override = default;

  const std::string& Id() const noexcept { return FId; }
  void SetId(std::string AValue) { FId = std::move(AValue); }

  /// Estimate of the memory the definition holds, in bytes.
  virtual std::int64_t GetSize() const;
  /// The asset package of the definition's assets; the base raises.
  virtual TVorlaneAssetsPackage* GetAssetsPackage() const;
  /// A new object: "Type", "Id", then the keys of each class level.
  [[nodiscard]] virtual std::unique_ptr<TJSONObject> ToJSON() const;
  /// Reads the definition; AModel is the model being read (may be null).
  virtual void FromJSON(TModelDef* AModel, const TJSONObject& AValue);
  /// Resolves references after the whole model was read; true when done.
  virtual bool LateResolveFromJSON(TModelDef* AModel, const TJSONObject& AValue);

  /// Yields the definition's own parts and references (not those of its parts). Each
  /// class adds what it holds, and every walk over a model (removal, look-ups by id,
  /// unregistering a material) goes through this one, so that a definition nested in
  /// a new place is seen by all of them at once.
  virtual void Walk(const TDefWalk& AWalk);
  /// Lets go of every definition of AGone that this one names (they are about to be
  /// freed); AModel is the model that holds this definition. Its parts are told apart.
  virtual void ForgetReferences(const TDefSet& AGone, TModelDef* AModel);

  // Lenient readers (see the file comment).
  static std::string ReadJSONString(const TJSONObject& AValue, std::string_view AKey, std::string ADefault);
  static std::string ReadJSONText(const TJSONObject& AValue, std::string_view AKey, std::string ADefault);
  static double ReadJSONFloat(const TJSONObject& AValue, std::string_view AKey, double ADefault);
  /// A number that a float holds; EConvertError ("number ... is beyond the range of a
  /// float") for one it cannot, which would read as an infinity no writer can write.
  static float JSONSingle(const TJSONNumber& ANumber);
  static float ReadJSONSingle(const TJSONObject& AValue, std::string_view AKey, float ADefault);
  /// A number's text must be a plain decimal int32, else EConvertError.
  static std::int32_t ReadJSONInt(const TJSONObject& AValue, std::string_view AKey, std::int32_t ADefault);
  /// The integer a number holds; also a whole number with a point and no exponent
  /// ("4.0"), the form a BSON body written with every number as a double reads back
  /// in. EConvertError for anything else.
  static std::int64_t JSONInteger(const TJSONNumber& ANumber);
  static std::int32_t JSONInt32(const TJSONNumber& ANumber);
  static bool ReadJSONBool(const TJSONObject& AValue, std::string_view AKey, bool ADefault);
  static TPoint3D ReadJSONPoint3D(const TJSONObject& AValue, std::string_view AKey, TPoint3D ADefault);
  static TMatrix3D ReadJSONMatrix(const TJSONObject& AValue, std::string_view AKey, const TMatrix3D& ADefault);
  static TAlphaColorF ReadJSONColor(const TJSONObject& AValue, std::string_view AKey, TAlphaColorF ADefault);
  /// A malformed GUID text raises EConvertError.
  static TGUID ReadJSONGUID(const TJSONObject& AValue, std::string_view AKey, TGUID ADefault);
  static bool HasJSONKey(const TJSONObject& AValue, std::string_view AKey);
  static bool IsJSONKeyOfClass(const TJSONObject& AValue, std::string_view AKey, TJSONKind AKind);
  /// An ordinal read with ReadJSONInt that must lie in 0..AMax; a file with another
  /// value is refused with EConvertError rather than turned into an invalid enum.
  static std::int32_t ReadJSONOrdinal(const TJSONObject& AValue, std::string_view AKey,
                                      std::int32_t ADefault, std::int32_t AMax);
  /// The array under AKey: null when absent; EInvalidCast for another kind.
  static const TJSONArray* RequireJSONArray(const TJSONObject& AValue, std::string_view AKey);
  /// An array element that must be an object (EInvalidCast otherwise).
  static const TJSONObject& RequireJSONObject(const TJSONValue& AElement);
  /// A single widened to double, as definition files hold scalars.
  static std::unique_ptr<TJSONNumber> SingleToJSON(float AValue);

protected:
  /// Bytes the object itself takes (the derived class's instance size).
  virtual std::int64_t InstanceSize() const { return sizeof(*this); }

private:
  std::string FId;
};

/// A reference to another definition by id.
template <class T>
class TRefDef : public TCustomDef {
public:
  T* Reference() const noexcept { return FReference.Get(); }
  void SetReference(T* AValue) noexcept { FReference = AValue; }

  void Walk(const TDefWalk& AWalk) override {
    if (AWalk.OnReference)
      AWalk.OnReference(FReference.Get());
  }
  void ForgetReferences(const TDefSet& AGone, TModelDef* /*AModel*/) override {
    if (AGone.contains(FReference.Get()))
      FReference = nullptr;
  }

private:
  // Not owned: the target may belong to another model (a material library), to no
  // model, or to a material that frees its layers; whoever frees it, this reads null
  // and only the id is left.
  TGuardedPtr<T> FReference;
};

/// ARoot and every definition it holds at any depth, each holder before its parts.
/// AProc answers false to end the walk; the result is false when it was ended.
bool ForEachDefinition(TCustomDef& ARoot, const std::function<bool(TCustomDef&)>& AProc);
/// Adds ARoot and every definition it holds at any depth to ASet.
void AddDefinitionsTo(TCustomDef& ARoot, TDefSet& ASet);

} // namespace Vorlane
