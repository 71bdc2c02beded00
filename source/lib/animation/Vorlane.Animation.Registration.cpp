/*
 * Registers and unregisters the run-time animation classes with the class registry. Both calls
 * walk one shared list, so they cover the same classes in the same order.
 */
#include "Vorlane.Animation.Registration.h"

#include "Vorlane.Animation.h"
#include "Vorlane.Armature.h"

#include <array>

namespace Vorlane {

namespace {

// Returns the eleven class infos by value on each call, so registering and unregistering cannot
// list different classes.
std::array<const TClassInfo*, 11> AnimationClasses() {
  return {TVorlaneJoint::StaticClassInfo(),
          TVorlaneArmature::StaticClassInfo(),
          TVorlaneAnimation::StaticClassInfo(),
          TVorlaneAnimationManager::StaticClassInfo(),
          TPropertyKeyAnimation::StaticClassInfo(),
          TPoint3DKeyAnimation::StaticClassInfo(),
          TVector3DKeyAnimation::StaticClassInfo(),
          TQuaternion3DKeyAnimation::StaticClassInfo(),
          TCoordinateKeyAnimation::StaticClassInfo(),
          TSkeletonKeyAnimation::StaticClassInfo(),
          TTransformationKeyAnimation::StaticClassInfo()};
}

} // namespace

void RegisterAnimationClasses() {
  for (const TClassInfo* Class : AnimationClasses())
    RegisterClass(Class);
}

void UnRegisterAnimationClasses() {
  for (const TClassInfo* Class : AnimationClasses())
    UnRegisterClass(Class);
}

} // namespace Vorlane
