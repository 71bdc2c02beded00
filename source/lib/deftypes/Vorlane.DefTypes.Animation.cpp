/*
 * Stages and animations: a stage binds interpolators to one node and refuses nodes that a view
 * could neither find nor move, and an animation owns its stages and the per-mesh frame stores. The
 * duration is the longest stage, which is the longest interpolator. The frame count is that
 * duration times the frame rate, rounded up. PrepareAnimationData copies the frame count into
 * every store, which empties a store whose count changes. SetFrameRate and RemoveStagesOf call it,
 * while AddStage and FromJSON do not. The removal paths drop stages and stores whose node is about
 * to be freed. Both types read and write themselves as JSON, the animation as a list of its
 * stages.
 */
#include "Vorlane.DefTypes.Animation.h"

#include "Vorlane.DefTypes.Armature.h"
#include "Vorlane.DefTypes.Lights.h"
#include "Vorlane.DefTypes.Mesh.h"
#include "Vorlane.DefTypes.Model.h"
#include "Vorlane.DefTypes.Skin.h"

#include "Vorlane.Context.Buffers.h"
#include "Vorlane.Platform.CallOut.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TAnimationStageDef, TCustomDef, "Vorlane.DefTypes") {}
VORLANE_DEFINE_CLASS(TAnimationDef, TCustomDef, "Vorlane.DefTypes") {}

// ---- Stage ----------------------------------------------------------------------

TAnimationStageDef::TAnimationStageDef(TAnimationDef* AAnimation) : FAnimation(AAnimation) {}

// Frees the interpolators first, while the stage's other fields still exist.
TAnimationStageDef::~TAnimationStageDef() { FInterpolators.clear(); }

namespace {

/// Raises when a view could not play AInter on ANode: it looks its node up among the
/// objects a clip moves, and a light or camera is none of them.
void RefuseUnplayable(const TCustomDef* ANode, const TInterpolatorDefBase& AInter) {
  if (!ANode || dynamic_cast<const TTransformationInterpolatorDef*>(&AInter))
    return;
  // Any node other than a light or a camera passes here; RefuseUnfindable judges the rest.
  if (!dynamic_cast<const TLightDef*>(ANode) && !dynamic_cast<const TCameraDef*>(ANode))
    return;
  throw Exception(fmt::format("a clip cannot move {} \"{}\": interpolator {} \"{}\" moves meshes, segments, "
                              "armatures and joints only",
                              ANode->ClassName(), ANode->Id(), AInter.ClassName(), AInter.Id()));
}

/// Raises when no view could find ANode, whatever the stage's interpolators: a view
/// shows the model's parts (not the model, which a read does not find as a node
/// either), finds a node by its id, builds nothing of what hangs from a joint and no
/// skin, and a material is no node at all.
void RefuseUnfindable(const TCustomDef& ANode) {
  // A null Why means the node is accepted, and the first reason found is the one reported. Joints,
  // armatures and segments pass because they are transforms but not a model, skin or mesh.
  const char* Why = nullptr;
  const auto* Transform = dynamic_cast<const TTransformDef*>(&ANode);
  if (!Transform)
    Why = "a clip moves meshes, segments, armatures and joints only";
  else if (dynamic_cast<const TModelDef*>(&ANode))
    Why = "a clip moves the model's parts, not the model";
  else if (dynamic_cast<const TSkinDef*>(&ANode))
    Why = "a view shows no skin";
  else if (dynamic_cast<const TMeshDef*>(&ANode)) {
    if (ANode.Id().empty())
      Why = "a view finds a clip's node by its id";
    // Walks up through the holders while each is a transform, stopping at the first joint. A mesh
    // with an empty id has Why set already, so it skips the walk.
    for (const TCustomDef* Up = Transform->Holder(); Up && !Why;) {
      if (dynamic_cast<const TJointDef*>(Up))
        Why = "a view shows nothing that hangs from a joint";
      const auto* UpTransform = dynamic_cast<const TTransformDef*>(Up);
      Up = UpTransform ? UpTransform->Holder() : nullptr;
    }
  }
  if (Why)
    throw Exception(fmt::format("a clip cannot move {} \"{}\": {}", ANode.ClassName(), ANode.Id(), Why));
}

} // namespace

void TAnimationStageDef::AddPinOwners(TCallPins& APins) const {
  TCustomDef::AddPinOwners(APins);
  if (FAnimation)
    APins.AddWithOwners(FAnimation.Get());
}

void TAnimationDef::AddPinOwners(TCallPins& APins) const {
  TCustomDef::AddPinOwners(APins);
  if (FModel)
    APins.AddWithOwners(FModel.Get());
}

// Both checks run before the assignment, so a refused node leaves the old reference in place. Null
// is always accepted.
void TAnimationStageDef::SetReference(TCustomDef* AValue) {
  if (AValue)
    RefuseUnfindable(*AValue);
  for (const auto& Inter : FInterpolators)
    RefuseUnplayable(AValue, *Inter);
  FReference = AValue;
}

TInterpolatorDefBase* TAnimationStageDef::AddInterpolator(std::unique_ptr<TInterpolatorDefBase> AInter) {
  if (!AInter)
    return nullptr;
  // If this check raises, AInter is freed together with the parameter that owns it. The check uses
  // the stage's current reference.
  RefuseUnplayable(FReference.Get(), *AInter);
  AInter->FStage = this;
  FInterpolators.push_back(std::move(AInter));
  return FInterpolators.back().get();
}

void TAnimationStageDef::RemoveInterpolator(const TInterpolatorDefBase* AInter) {
  // Matches by address. A pointer not held here removes nothing.
  std::erase_if(FInterpolators, [AInter](const auto& AEntry) { return AEntry.get() == AInter; });
}

// With duplicate ids, the earliest interpolator wins.
TInterpolatorDefBase* TAnimationStageDef::FindInterpolatorById(std::string_view AName) const {
  for (const auto& Inter : FInterpolators)
    if (Inter->Id() == AName)
      return Inter.get();
  return nullptr;
}

// A stage without interpolators lasts 0.
float TAnimationStageDef::GetDurationInSeconds() const {
  float Result = 0.0f;
  for (const auto& Inter : FInterpolators)
    Result = std::max(Result, Inter->Duration());
  return Result;
}

std::int64_t TAnimationStageDef::GetSize() const {
  // Counts the vector object itself plus each interpolator's own reported size, not the vector's
  // spare capacity.
  std::int64_t Size = TCustomDef::GetSize() + static_cast<std::int64_t>(sizeof(FInterpolators));
  for (const auto& Inter : FInterpolators)
    Size += Inter->GetSize();
  return Size;
}

std::unique_ptr<TJSONObject> TAnimationStageDef::ToJSON() const {
  auto R = TCustomDef::ToJSON();
  // A missing owner is written as an empty id, and a missing reference as JSON null.
  R->AddPair("Animation", FAnimation ? FAnimation->Id() : std::string());
  if (FReference)
    R->AddPair("Reference", FReference->Id());
  else
    R->AddPair("Reference", std::make_unique<TJSONNull>());
  auto& Array = R->AddPair("Interpolators", std::make_unique<TJSONArray>());
  for (const auto& Inter : FInterpolators)
    Array.Add(Inter->ToJSON());
  return R;
}

void TAnimationStageDef::FromJSON(TModelDef* AModel, const TJSONObject& AValue) {
  TCustomDef::FromJSON(AModel, AValue);
  try {
    // Errors carry the stage id, which the base read has already filled in.
    ReadStage(AModel, AValue);
  } catch (const std::exception& E) {
    throw Exception(fmt::format("failed to load animation stage {} - {}", Id(), E.what()));
  }
}

void TAnimationStageDef::ReadStage(TModelDef* AModel, const TJSONObject& AValue) {
  // The model of the holding animation is preferred over the one passed in.
  TModelDef* Model = FAnimation && FAnimation->Model() ? FAnimation->Model() : AModel;
  const std::string Reference = ReadJSONText(AValue, "Reference", {});
  if (!Model)
    throw Exception(fmt::format("transform with id \"{}\" not found", Reference));
  // Joints are searched first. When neither lookup finds the id, the reference becomes null and no
  // error is raised.
  if (TJointDef* Joint = Model->FindJointById(Reference))
    SetReference(Joint);
  else
    SetReference(Model->FindTransformById(Reference, true));
  const TJSONArray* Array = RequireJSONArray(AValue, "Interpolators");
  if (!Array)
    return;
  for (const auto& Element : *Array) {
    const TJSONObject& Object = RequireJSONObject(*Element);
    const std::string Type = ReadJSONText(Object, "Type", {});
    // Each interpolator is added before it is read, so it reads itself already attached to this
    // stage and checked against its reference.
    auto Inter = CreateInterpolatorOfType(Type, this);
    if (!Inter)
      throw Exception(fmt::format("invalid interpolator type found: {}", Type));
    AddInterpolator(std::move(Inter))->FromJSON(AModel, Object);
  }
}

// ---- Frame store ----------------------------------------------------------------

TAnimationBuffer::TAnimationBuffer(TAnimationDef* AAnim, TMeshDef* AMesh) : FMesh(AMesh), FAnimation(AAnim) {
  // Constructing a store marks its mesh static.
  if (FMesh)
    FMesh->SetIsStatic(true);
}

TAnimationBuffer::~TAnimationBuffer() = default;

void TAnimationBuffer::SetFrameCount(int AFrameCount) {
  std::lock_guard Lock(FLock);
  // A negative count becomes 0. A changed count throws away all cached frames and progress: going
  // from 3 frames to 4 leaves 4 empty frames with 0 buffered.
  const auto Count = static_cast<std::size_t>(std::max(AFrameCount, 0));
  if (FFrames.size() == Count)
    return;
  FIsBuffered = false;
  FBufferedFrames = 0;
  FFrames.clear();
  FFrames.reserve(Count);
  for (std::size_t I = 0; I < Count; ++I)
    FFrames.push_back(std::make_unique<TMeshBufferObject>(nullptr));
}

// ---- Animation ------------------------------------------------------------------

TAnimationDef::TAnimationDef(TModelDef* AModel) : FModel(AModel) {}

TAnimationDef::~TAnimationDef() {
  FStages.clear();
  FBuffers.clear();
}

// A new rate recomputes the frame count and resizes every store, which empties any store whose
// count changes.
void TAnimationDef::SetFrameRate(int AValue) {
  if (AValue == FFrameRate)
    return;
  FFrameRate = AValue;
  PrepareAnimationData();
}

TAnimationBufferingState TAnimationDef::BufferingState() const {
  std::lock_guard Lock(FLock);
  return FBufferingState;
}

// The lock is recursive, so callers already holding FLock can use this. An entry whose mesh reads
// null matches nothing, not even a null AMesh.
TAnimationBuffer* TAnimationDef::GetBuffer(const TMeshDef* AMesh) const {
  std::lock_guard Lock(FLock);
  for (const auto& [Mesh, Buffer] : FBuffers)
    if (Mesh && Mesh.Get() == AMesh)
      return Buffer.get();
  return nullptr;
}

void TAnimationDef::RemoveStagesOf(const std::unordered_set<const TCustomDef*>& ADefs) {
  const std::size_t Before = FStages.size();
  // Stages without a reference are kept. Duration and frame count are recomputed only when
  // something was removed.
  std::erase_if(FStages, [&](const auto& AStage) { return AStage->Reference() && ADefs.contains(AStage->Reference()); });
  if (FStages.size() != Before)
    PrepareAnimationData();
}

void TAnimationStageDef::Walk(const TDefWalk& AWalk) {
  if (AWalk.OnReference)
    AWalk.OnReference(FReference.Get());
  if (AWalk.OnPart)
    for (const auto& Inter : FInterpolators)
      AWalk.OnPart(*Inter);
}

void TAnimationDef::Walk(const TDefWalk& AWalk) {
  if (AWalk.OnPart)
    for (const auto& Stage : FStages)
      AWalk.OnPart(*Stage);
  if (AWalk.OnReference) {
    std::lock_guard Lock(FLock);
    // The mesh passed on may read null.
    for (const auto& [Mesh, Buffer] : FBuffers)
      AWalk.OnReference(Mesh.Get());
  }
}

void TAnimationDef::ForgetReferences(const TDefSet& AGone, TModelDef* /*AModel*/) {
  // Stages go first, since that may resize the stores. Then the entries for gone meshes or meshes
  // already freed are dropped.
  RemoveStagesOf(AGone);
  std::lock_guard Lock(FLock);
  std::erase_if(FBuffers, [&](const auto& AEntry) { return !AEntry.first || AGone.contains(AEntry.first.Get()); });
}

void TAnimationDef::RemoveBuffer(const TMeshDef* AMesh) {
  std::lock_guard Lock(FLock);
  // Entries whose mesh already reads null are dropped as well.
  std::erase_if(FBuffers, [&](const auto& AEntry) { return !AEntry.first || AEntry.first.Get() == AMesh; });
}

TAnimationStageDef* TAnimationDef::AddStage(std::unique_ptr<TAnimationStageDef> AStage) {
  if (!AStage)
    return nullptr;
  // A stage whose id is already present raises, and the parameter frees that stage.
  if (FindStageById(AStage->Id()))
    throw Exception(fmt::format("TAnimationDef: Stage with id {} already exists", AStage->Id()));
  for (const auto& Stage : FStages)
    if (Stage == AStage) {
      AStage.release(); // already held by this list
      return Stage.get();
    }
  AStage->FAnimation = this;
  FStages.push_back(std::move(AStage));
  return FStages.back().get();
}

TAnimationStageDef* TAnimationDef::FindStageById(std::string_view AId) const {
  for (const auto& Stage : FStages)
    if (Stage->Id() == AId)
      return Stage.get();
  return nullptr;
}

double TAnimationDef::GetDurationInSeconds() const {
  double Result = 0.0;
  for (const auto& Stage : FStages)
    Result = std::max(Result, static_cast<double>(Stage->GetDurationInSeconds()));
  return Result;
}

std::int64_t TAnimationDef::GetDurationInMilliseconds() const {
  return static_cast<std::int64_t>(std::ceil(GetDurationInSeconds() * 1000.0));
}

int TAnimationDef::ComputeFrameCount(double ADurationInSeconds) const {
  // 2.5 s at 60 gives 150 frames; 0.01 s at 60 gives 0.6, which rounds up to 1.
  return static_cast<int>(std::ceil(ADurationInSeconds * FFrameRate));
}

int TAnimationDef::ComputeFrameCountMS(std::int64_t ADurationInMS) const {
  return ComputeFrameCount(static_cast<double>(ADurationInMS) / 1000.0);
}

void TAnimationDef::PrepareAnimationData() {
  // Every store is resized, which empties any whose count changes.
  FDuration = GetDurationInSeconds();
  FFrameCount = ComputeFrameCount(FDuration);
  for (auto& [Mesh, Buffer] : FBuffers)
    Buffer->SetFrameCount(FFrameCount);
}

std::int64_t TAnimationDef::GetSize() const {
  std::int64_t Size = TCustomDef::GetSize() + static_cast<std::int64_t>(sizeof(FStages));
  for (const auto& Stage : FStages)
    Size += Stage->GetSize();
  return Size;
}

std::unique_ptr<TJSONObject> TAnimationDef::ToJSON() const {
  auto R = TCustomDef::ToJSON();
  auto& Array = R->AddPair("Stages", std::make_unique<TJSONArray>());
  for (const auto& Stage : FStages)
    Array.Add(Stage->ToJSON());
  return R;
}

void TAnimationDef::FromJSON(TModelDef* AModel, const TJSONObject& AValue) {
  TCustomDef::FromJSON(AModel, AValue);
  const TJSONArray* Array = RequireJSONArray(AValue, "Stages");
  if (!Array)
    return;
  for (const auto& Element : *Array) {
    const TJSONObject& Object = RequireJSONObject(*Element);
    auto Stage = std::make_unique<TAnimationStageDef>(this);
    // The stage is read before it is added, so a duplicate id raises only after it has been
    // loaded. The frame count is not recomputed here.
    Stage->FromJSON(AModel, Object);
    AddStage(std::move(Stage));
  }
}

} // namespace Vorlane
