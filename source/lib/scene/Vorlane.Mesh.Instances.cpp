/*
 * Each instance of a mesh is described by position, scale, rotation centre and Euler rotation
 * angle. These are held as TPosition3D objects, and their change handlers rebuild the instance
 * matrix. Rotation accumulates in a quaternion: each angle change applies only its difference from
 * the last angle seen. The collection caches the matrices with entry 0 as the identity for the
 * mesh itself, followed by each item's transform. Each change passes this list to the owning mesh.
 * Raw matrices can also be added to the cache without items, through AddInstance and SetInstance.
 */
#include "Vorlane.Mesh.Instances.h"

#include "Vorlane.Mesh.h"
#include "Vorlane.Platform.Math.h"
#include "Vorlane.Platform.SysUtils.h"
#include "Vorlane.Utils.Math.Euler.h"
#include "Vorlane.Utils.Math.h"

#include <algorithm>
#include <cmath>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TVorlaneMeshInstance, "Vorlane.Mesh") {
  VORLANE_PROPERTY(DisplayName);
  VORLANE_READONLY_PROPERTY(Position);
  VORLANE_READONLY_PROPERTY(Scale);
  VORLANE_READONLY_PROPERTY(RotationAngle);
  VORLANE_READONLY_PROPERTY(RotationCenter);
}

namespace {

// This is a per-axis absolute tolerance. Callers use 1e-4 for scale and rotation and 0.001 for
// centre and position.
bool AllNear(TPoint3D AValue, TPoint3D ATarget, float AEpsilon) {
  return std::fabs(AValue.X - ATarget.X) <= AEpsilon && std::fabs(AValue.Y - ATarget.Y) <= AEpsilon &&
         std::fabs(AValue.Z - ATarget.Z) <= AEpsilon;
}

// An angle reduced into [0, 360) the way the rotation handlers do it.
float Reduce(double AAngle) {
  // For example, -30 gives a truncated quotient of 0 and a result of -30, which then becomes 330.
  double Result = AAngle - std::trunc(AAngle * double(0.0027777778f)) * 360.0;
  if (Result < 0) Result += 360.0;
  return static_cast<float>(Result);
}

// Axis 0 selects X, 1 selects Y, and any other value selects Z.
float Axis(TPoint3D APoint, int AAxis) { return AAxis == 0 ? APoint.X : AAxis == 1 ? APoint.Y : APoint.Z; }
void SetAxis(TPoint3D& APoint, int AAxis, float AValue) { (AAxis == 0 ? APoint.X : AAxis == 1 ? APoint.Y : APoint.Z) = AValue; }

} // namespace

// ---- TVorlaneMeshInstance ----

TVorlaneMeshInstance::TVorlaneMeshInstance(TVorlaneMeshInstances* ACollection)
    : FCollection(ACollection),
      FPosition(std::make_unique<TPosition3D>(TPoint3D{0, 0, 0})),
      FRotationAngle(std::make_unique<TPosition3D>(TPoint3D{0, 0, 0})),
      FScale(std::make_unique<TPosition3D>(TPoint3D{1, 1, 1})),
      FRotationCenter(std::make_unique<TPosition3D>(TPoint3D{0, 0, 0})) {
  // Position, scale and centre only recompose the matrix. Angle changes first go through the
  // quaternion handlers.
  FPosition->OnChange = [this](TObject*) { MatrixChanged(); };
  FScale->OnChange = [this](TObject*) { MatrixChanged(); };
  FRotationCenter->OnChange = [this](TObject*) { MatrixChanged(); };
  FRotationAngle->OnChange = [this](TObject*) { RotationAngleChanged(); };
  FRotationAngle->OnChangeX = [this](TObject*) { RotateAxis(0); };
  FRotationAngle->OnChangeY = [this](TObject*) { RotateAxis(1); };
  FRotationAngle->OnChangeZ = [this](TObject*) { RotateAxis(2); };
}

TVorlaneMeshInstance::~TVorlaneMeshInstance() = default;

void TVorlaneMeshInstance::Changed() {
  if (FCollection) FCollection->Changed();
}

void TVorlaneMeshInstance::SetTransform(const TMatrix3D& ATransform) {
  FTransform = ATransform;
  // The parts are set without change events, so the given matrix is kept as it is rather than
  // being recomposed from its parts.
  FPosition->SetPointNoChange(GetMatrixTranslation(ATransform));
  FScale->SetPointNoChange(GetMatrixScale(ATransform));
  FRotationCenter->SetPointNoChange({0, 0, 0});
  FQuaternion = GetMatrixRotation(ATransform);
  // Euler angles are derived from the quaternion in XYZ order for display.
  FRotationAngle->SetPointNoChange(QuaternionToEulerAngles(FQuaternion, TRotationOrder::roXYZ));
  FSavedRotationAngle = {};
  Changed();
}

void TVorlaneMeshInstance::MatrixChanged() {
  // While FUpdating is above zero, the handlers leave the matrix and quaternion alone.
  if (FUpdating > 0) return;
  TMatrix3D Result = TMatrix3D::Identity();
  // Matrices compose left to right: scale, then rotation, then translation. Near-default parts are
  // skipped.
  if (!AllNear(FScale->Point(), {1, 1, 1}, 1e-4f)) Result = Result * TMatrix3D::CreateScaling(FScale->Point());
  if (AllNear(FRotationAngle->Point(), {0, 0, 0}, 1e-4f)) {
    // An angle near zero on all three axes discards the accumulated rotation.
    FSavedRotationAngle = {};
    FQuaternion = TQuaternion3D::Identity();
  } else {
    TMatrix3D Rotation = TMatrix3D::Create(FQuaternion);
    const TPoint3D Center = FRotationCenter->Point();
    if (!AllNear(Center, {0, 0, 0}, 0.001f))
      Rotation = TMatrix3D::CreateTranslation(-Center) * Rotation * TMatrix3D::CreateTranslation(Center);
    Result = Result * Rotation;
  }
  if (!AllNear(FPosition->Point(), {0, 0, 0}, 0.001f)) Result = Result * TMatrix3D::CreateTranslation(FPosition->Point());
  FTransform = Result;
  Changed();
}

void TVorlaneMeshInstance::RotateAxis(int AAxis) {
  if (FUpdating > 0) return;
  TPoint3D Angles = FRotationAngle->Point();
  // Only the difference from the last angle seen is applied. For example, going from 0 to -30
  // gives Reduce(-30)=330, a rotation of 330° about that axis, which equals -30°.
  const float Delta = Reduce(double(Axis(Angles, AAxis)) - Axis(FSavedRotationAngle, AAxis));
  if (Delta == 0) return;
  constexpr TPoint3D CAxes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  FQuaternion = FQuaternion * TQuaternion3D::Create(CAxes[AAxis], static_cast<float>(DegToRad(Delta)));
  MatrixChanged();
  // The unreduced angle is saved so that the next difference is measured from it, while the
  // displayed angle is reduced into [0, 360).
  SetAxis(FSavedRotationAngle, AAxis, Axis(Angles, AAxis));
  SetAxis(Angles, AAxis, Reduce(Axis(Angles, AAxis)));
  FRotationAngle->SetPointNoChange(Angles);
}

void TVorlaneMeshInstance::RotationAngleChanged() {
  if (FUpdating > 0) return;
  TPoint3D Angles = FRotationAngle->Point();
  constexpr TPoint3D CAxes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int A = 0; A < 3; ++A) {
    const float Delta = Reduce(double(Axis(Angles, A)) - Axis(FSavedRotationAngle, A));
    // The three differences are applied in X, Y, Z order onto the current quaternion.
    if (Delta != 0) FQuaternion = FQuaternion * TQuaternion3D::Create(CAxes[A], static_cast<float>(DegToRad(Delta)));
  }
  FSavedRotationAngle = Angles;
  FRotationAngle->SetPointNoChange({Reduce(Angles.X), Reduce(Angles.Y), Reduce(Angles.Z)});
  MatrixChanged();
}

void TVorlaneMeshInstance::ResetRotationAngle() {
  if (FUpdating > 0) return;
  // Resetting the quaternion before recomposing means the matrix gets no rotation, whatever angle
  // is still shown.
  FQuaternion = TQuaternion3D::Identity();
  MatrixChanged();
  FRotationAngle->SetPointNoChange({0, 0, 0});
  FSavedRotationAngle = {};
}

void TVorlaneMeshInstance::Assign(const TPersistent* ASource) {
  const auto* Source = dynamic_cast<const TVorlaneMeshInstance*>(ASource);
  if (Source == nullptr) {
    TPersistent::Assign(ASource);
    return;
  }
  auto& Busy = const_cast<TVorlaneMeshInstance*>(Source)->FUpdating;
  // This copies the matrix, quaternion and saved angle along with the parts, so later per-axis
  // changes continue from the same base. No change is signalled; the collection's Assign signals
  // once after all items.
  ++Busy;
  FTransform = Source->FTransform;
  FPosition->SetPointNoChange(Source->FPosition->Point());
  FQuaternion = Source->FQuaternion;
  FRotationAngle->SetPointNoChange(Source->FRotationAngle->Point());
  FSavedRotationAngle = Source->FSavedRotationAngle;
  FScale->SetPointNoChange(Source->FScale->Point());
  FRotationCenter->SetPointNoChange(Source->FRotationCenter->Point());
  --Busy;
}

// ---- TVorlaneMeshInstances ----

TVorlaneMeshInstance* TVorlaneMeshInstances::Items(int AIndex) const {
  // The index counts items only, with no entry for the mesh itself.
  if (AIndex < 0 || AIndex >= Count()) throw EArgumentOutOfRangeException("instance index out of range");
  return FItems[static_cast<std::size_t>(AIndex)].get();
}

TVorlaneMeshInstance* TVorlaneMeshInstances::Add() {
  FItems.push_back(std::make_unique<TVorlaneMeshInstance>(this));
  // The new item's transform reaches the cache and the owner immediately.
  Changed();
  return FItems.back().get();
}

VORLANE_DEFINE_CLASS(TVorlaneMeshInstances, "Vorlane.Mesh") { VORLANE_READONLY_PROPERTY(Count); }

void TVorlaneMeshInstances::Assign(const TPersistent* ASource) {
  if (const auto* Source = dynamic_cast<const TVorlaneMeshInstances*>(ASource)) {
    // A self-assignment is skipped, because clearing FItems first would destroy the source's
    // items.
    if (Source != this) Assign(*Source);
    return;
  }
  TPersistent::Assign(ASource);
}

void TVorlaneMeshInstances::Assign(const TVorlaneMeshInstances& ASource) {
  FItems.clear();
  for (const auto& Item : ASource.FItems) {
    FItems.push_back(std::make_unique<TVorlaneMeshInstance>(this));
    FItems.back()->Assign(Item.get());
  }
  Changed();
}

void TVorlaneMeshInstances::Changed() {
  // The cache is rebuilt at once, so every item change is passed to the owner immediately.
  FCacheUpdated = false;
  UpdateInstanceCache();
}

void TVorlaneMeshInstances::UpdateInstanceCache() {
  if (FCacheUpdated) return;
  // Entry 0 is the identity for the mesh itself, so the cache holds one more entry than there are
  // items.
  FCachedInstances.assign(1, TMatrix3D::Identity());
  for (const auto& Item : FItems) FCachedInstances.push_back(Item->Transform());
  FCacheUpdated = true;
  if (FOwner) FOwner->UpdateSubMeshInstances(TMatrix3D::Identity(), FCachedInstances);
}

void TVorlaneMeshInstances::UpdateInstanceCache(const TMatrix3D& ABaseTransform,
                                                const std::vector<TMatrix3D>& AInstances) {
  FCachedInstances.clear();
  // Each matrix is combined with ABaseTransform on its right. The result is marked current without
  // notifying the owner, so ToArray returns it rather than rebuilding from items.
  for (const TMatrix3D& M : AInstances) FCachedInstances.push_back(M * ABaseTransform);
  FCacheUpdated = true;
}

const std::vector<TMatrix3D>& TVorlaneMeshInstances::ToArray() {
  UpdateInstanceCache();
  return FCachedInstances;
}

const TMatrix3D* TVorlaneMeshInstances::CachedInstancesPtr() {
  // An empty cache is seeded with the identity, so the pointer always refers to at least one
  // matrix.
  if (FCachedInstances.empty()) FCachedInstances.assign(1, TMatrix3D::Identity());
  return FCachedInstances.data();
}

int TVorlaneMeshInstances::CachedInstancesCount() {
  if (FCachedInstances.empty()) FCachedInstances.assign(1, TMatrix3D::Identity());
  return static_cast<int>(FCachedInstances.size());
}

TMatrix3D TVorlaneMeshInstances::GetInstance(int AIndex) const {
  // The index includes entry 0. Unlike SetInstance, an empty cache is not seeded here.
  if (AIndex < 0 || AIndex >= static_cast<int>(FCachedInstances.size()))
    throw Exception("failed to get instance transformation - invalid instance index");
  return FCachedInstances[static_cast<std::size_t>(AIndex)];
}

void TVorlaneMeshInstances::SetInstance(int AIndex, const TMatrix3D& AValue) {
  if (FCachedInstances.empty()) FCachedInstances.assign(1, TMatrix3D::Identity());
  if (AIndex < 0 || AIndex >= static_cast<int>(FCachedInstances.size()))
    throw Exception("failed to set instance transformation - invalid instance index");
  FCachedInstances[static_cast<std::size_t>(AIndex)] = AValue;
}

int TVorlaneMeshInstances::AddInstance(const TMatrix3D& ATransform, bool ACreateItem, const std::string& AName) {
  if (ACreateItem) {
    FItems.push_back(std::make_unique<TVorlaneMeshInstance>(this));
    FItems.back()->SetTransform(ATransform);
    FItems.back()->SetDisplayName(AName);
    // This is the item index. The matching cache index is one higher because of entry 0.
    return Count() - 1;
  }
  // Marking the cache current stops the next UpdateInstanceCache from rebuilding it from items and
  // discarding this entry. For example, an empty cache becomes [identity, ATransform], and the
  // call returns 1.
  FCacheUpdated = true;
  if (FCachedInstances.empty()) FCachedInstances.assign(1, TMatrix3D::Identity());
  FCachedInstances.push_back(ATransform);
  return static_cast<int>(FCachedInstances.size()) - 1;
}

bool TVorlaneMeshInstances::DeleteInstance(int AIndex) {
  if (!FItems.empty()) {
    // When items exist, AIndex counts items and the cache is rebuilt from what remains.
    if (AIndex < 0 || AIndex >= Count()) return false;
    FItems.erase(FItems.begin() + AIndex);
    Changed();
    return true;
  }
  // Entry 0 stands for the mesh itself and cannot be deleted.
  if (AIndex <= 0 || AIndex >= static_cast<int>(FCachedInstances.size())) return false;
  FCachedInstances.erase(FCachedInstances.begin() + AIndex);
  return true;
}

void TVorlaneMeshInstances::ClearInstances() {
  FItems.clear();
  // The cache is left holding only entry 0 and is marked current.
  FCachedInstances.assign(1, TMatrix3D::Identity());
  FCacheUpdated = true;
}

} // namespace Vorlane
