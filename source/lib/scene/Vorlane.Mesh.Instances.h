#pragma once
// The hardware instances of a mesh: each item is one more copy of the mesh with
// its own position, scale and rotation. The collection keeps the instance cache,
// a flat array of matrices that the mesh hands to the context at every draw;
// entry 0 always stands for the mesh itself.

#include "Vorlane.Platform.Classes.h"
#include "Vorlane.Platform.Controls3D.h"
#include "Vorlane.Platform.Vectors.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace Vorlane {

class TVorlaneMesh;
class TVorlaneMeshInstances;

/// One instance: a transform kept from position, scale and incremental rotation.
class TVorlaneMeshInstance : public TPersistent {
  VORLANE_CLASS(TVorlaneMeshInstance, TPersistent)
public:
  explicit TVorlaneMeshInstance(TVorlaneMeshInstances* ACollection);
  ~TVorlaneMeshInstance() override;

  const std::string& DisplayName() const noexcept { return FName; }
  void SetDisplayName(std::string AValue) { FName = std::move(AValue); }
  TPosition3D* Position() const noexcept { return FPosition.get(); }
  TPosition3D* Scale() const noexcept { return FScale.get(); }
  /// Degrees; a change rotates incrementally and is written back within 0..360.
  TPosition3D* RotationAngle() const noexcept { return FRotationAngle.get(); }
  TPosition3D* RotationCenter() const noexcept { return FRotationCenter.get(); }
  const TMatrix3D& Transform() const noexcept { return FTransform; }
  /// The transform becomes ATransform exactly; the parts are taken from it.
  void SetTransform(const TMatrix3D& ATransform);
  virtual void ResetRotationAngle();
  /// Rebuilds the transform from the parts and updates the collection's cache.
  virtual void MatrixChanged();
  void Assign(const TPersistent* ASource) override;

private:
  friend class TVorlaneMeshInstances;
  void RotateAxis(int AAxis);
  void RotationAngleChanged();
  void Changed();

  // The collection owns this instance.
  TVorlaneMeshInstances* FCollection;
  std::string FName;
  TMatrix3D FTransform = TMatrix3D::Identity();
  std::unique_ptr<TPosition3D> FPosition;
  TQuaternion3D FQuaternion = TQuaternion3D::Identity();
  std::unique_ptr<TPosition3D> FRotationAngle;
  TPoint3D FSavedRotationAngle;
  std::unique_ptr<TPosition3D> FScale;
  std::unique_ptr<TPosition3D> FRotationCenter;
  std::atomic<int> FUpdating{0};
};

/// The instances of one mesh and their cache.
class TVorlaneMeshInstances : public TPersistent {
  VORLANE_CLASS(TVorlaneMeshInstances, TPersistent)
public:
  explicit TVorlaneMeshInstances(TVorlaneMesh* AOwner) : FOwner(AOwner) {}
  TVorlaneMeshInstances(const TVorlaneMeshInstances&) = delete;
  TVorlaneMeshInstances& operator=(const TVorlaneMeshInstances&) = delete;

  TVorlaneMesh* Owner() const noexcept { return FOwner; }
  int Count() const noexcept { return static_cast<int>(FItems.size()); }
  /// Raises EArgumentOutOfRangeException outside 0..Count-1.
  TVorlaneMeshInstance* Items(int AIndex) const;
  TVorlaneMeshInstance* Add();
  /// Copies the items of ASource (transforms exactly; names are not copied).
  void Assign(const TVorlaneMeshInstances& ASource);
  void Assign(const TPersistent* ASource) override;

  bool CacheUpdated() const noexcept { return FCacheUpdated; }
  void SetCacheUpdated(bool AValue) noexcept { FCacheUpdated = AValue; }
  /// Marks the cache stale and rebuilds it.
  void Changed();
  /// When stale: identity, then every item's transform; passes it to the sub-meshes.
  void UpdateInstanceCache();
  /// The cache becomes every matrix of AInstances times ABaseTransform.
  void UpdateInstanceCache(const TMatrix3D& ABaseTransform, const std::vector<TMatrix3D>& AInstances);
  const std::vector<TMatrix3D>& ToArray();
  /// The cache, made one identity entry when empty.
  const TMatrix3D* CachedInstancesPtr();
  int CachedInstancesCount();
  /// Raises "failed to get instance transformation - invalid instance index".
  TMatrix3D GetInstance(int AIndex) const;
  /// Raises "failed to set instance transformation - invalid instance index".
  void SetInstance(int AIndex, const TMatrix3D& AValue);
  /// With ACreateItem: a named item with ATransform (returns its index); else a
  /// bare cache entry that the next rebuild drops (returns its cache index).
  int AddInstance(const TMatrix3D& ATransform, bool ACreateItem, const std::string& AName);
  /// Deletes item AIndex, or edits the bare cache; true only when something was
  /// deleted (entry 0 and a one-entry cache cannot be deleted).
  bool DeleteInstance(int AIndex);
  void ClearInstances();

private:
  friend class TVorlaneMeshInstance;
  void Remove(TVorlaneMeshInstance* AItem);

  // The mesh owns this collection.
  TVorlaneMesh* FOwner;
  std::vector<std::unique_ptr<TVorlaneMeshInstance>> FItems;
  std::vector<TMatrix3D> FCachedInstances;
  bool FCacheUpdated = false;
};

} // namespace Vorlane
