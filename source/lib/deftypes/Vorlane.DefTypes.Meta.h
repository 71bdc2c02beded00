#pragma once
// Meta definitions (a dictionary of named tags: texts, integers, floats, booleans),
// the model's metadata with its well-known tags, and segment definitions.

#include "Vorlane.DefTypes.Transform.h"

#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.Platform.Rtti.h"

#include <utility>
#include <vector>

namespace Vorlane {

class TMetaDef : public TCustomDef {
  VORLANE_CLASS(TMetaDef, TCustomDef)
  void Clear() { FTags.clear(); }
  int TagCount() const noexcept { return static_cast<int>(FTags.size()); }
  /// The tag's value, or the empty value.
  TValue GetTag(std::string_view AName) const;
  /// Adds or replaces a tag. Only texts, integers, floats and booleans are allowed.
  void SetTag(const std::string& AName, const TValue& AValue);
  void SetTagAsString(const std::string& AName, const std::string& AValue);
  void SetTagAsInt(const std::string& AName, std::int64_t AValue);
  void SetTagAsFloat(const std::string& AName, double AValue);
  void SetTagAsBool(const std::string& AName, bool AValue);
  /// Absent tags give "", 0, 0.0, false. Integers and floats convert into each other (a
  /// float with a fraction does not read as an integer); other kinds raise EInvalidCast.
  std::string GetTagAsString(std::string_view AName) const;
  std::int64_t GetTagAsInt(std::string_view AName) const;
  double GetTagAsFloat(std::string_view AName) const;
  bool GetTagAsBool(std::string_view AName) const;

  [[nodiscard]] std::unique_ptr<TJSONObject> ToJSON() const override;
  void FromJSON(TModelDef* AModel, const TJSONObject& AValue) override;

protected:
  std::int64_t InstanceSize() const override { return sizeof(*this); }

private:
  // Tags in insertion order, so the written metadata does not depend on hashing.
  std::vector<std::pair<std::string, TValue>> FTags;
};

class TModelMetaDef : public TMetaDef {
  VORLANE_CLASS(TModelMetaDef, TMetaDef)
  std::string Title() const { return GetTagAsString("Title"); }
  void SetTitle(const std::string& AValue) { SetTagAsString("Title", AValue); }
  std::string Descr() const { return GetTagAsString("Descr"); }
  void SetDescr(const std::string& AValue) { SetTagAsString("Descr", AValue); }
  std::string Author() const { return GetTagAsString("Author"); }
  void SetAuthor(const std::string& AValue) { SetTagAsString("Author", AValue); }
  std::string License() const { return GetTagAsString("License"); }
  void SetLicense(const std::string& AValue) { SetTagAsString("License", AValue); }
  std::int64_t Polygons() const { return GetTagAsInt("Polygons"); }
  void SetPolygons(std::int64_t AValue) { SetTagAsInt("Polygons", AValue); }
  std::int64_t Vertices() const { return GetTagAsInt("Vertices"); }
  void SetVertices(std::int64_t AValue) { SetTagAsInt("Vertices", AValue); }
  bool MobileSuitable() const { return GetTagAsBool("MobileSuitable"); }
  void SetMobileSuitable(bool AValue) { SetTagAsBool("MobileSuitable", AValue); }
};

/// A transform that shows another transform of the same model again.
class TSegmentDef : public TTransformDef {
  VORLANE_CLASS(TSegmentDef, TTransformDef)
  explicit TSegmentDef(TCustomDef* AOwner = nullptr) : TTransformDef(AOwner) {}
  const std::string& ReferenceId() const noexcept { return FReferenceId; }
  void SetReferenceId(std::string AValue) { FReferenceId = std::move(AValue); }
  TTransformDef* Reference() const noexcept { return FReference; }
  void SetReference(TTransformDef* AValue) noexcept { FReference = AValue; }

  [[nodiscard]] std::unique_ptr<TJSONObject> ToJSON() const override;
  void FromJSON(TModelDef* AModel, const TJSONObject& AValue) override;
  /// Finds a transform named by "Reference" that was read after the segment.
  bool LateResolveFromJSON(TModelDef* AModel, const TJSONObject& AValue) override;
  /// The transform's, then the shown transform.
  void Walk(const TDefWalk& AWalk) override;
  void ForgetReferences(const TDefSet& AGone, TModelDef* AModel) override;

protected:
  std::int64_t InstanceSize() const override { return sizeof(*this); }

private:
  std::string FReferenceId;
  // Not owned: the model clears it before the reference leaves its tree
  // (ForgetDefinitions); one freed elsewhere reads null, and the written id stays.
  TGuardedPtr<TTransformDef> FReference;
};

} // namespace Vorlane
