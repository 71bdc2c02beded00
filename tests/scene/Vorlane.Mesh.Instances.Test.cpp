/*
 * Checks the instance cache of a mesh. Slot 0 always holds the mesh's own identity transform, and
 * each instance follows in a later slot. Entries added with false exist only in the cache, and the
 * next change to the items rebuilds the cache from the items alone. An item's rotation angles wrap
 * within a full turn and drive its transform, which the cache mirrors.
 */
#include "Vorlane.Mesh.h"

#include "Vorlane.Platform.SysUtils.h"
#include "Vorlane.TestSupport.h"

#include <gtest/gtest.h>

#include <numbers>

namespace Vorlane {
namespace {

using Testing::ExpectThrowsWithMessage;

TEST(TVorlaneMeshInstances, CacheHoldsTheMeshThenItsInstances) {
  auto Mesh = Create<TVorlaneMesh>(nullptr);
  TVorlaneMeshInstances& Instances = Mesh->Instances();
  EXPECT_EQ(Instances.CachedInstancesCount(), 1);  // the mesh itself
  const TMatrix3D A = TMatrix3D::CreateTranslation({1, 0, 0}), B = TMatrix3D::CreateScaling({2, 2, 2});
  // With true the entry also becomes an item, so it survives cache rebuilds.
  Instances.AddInstance(A, true, "A");
  Instances.AddInstance(B, true, "B");
  Instances.AddInstance(A * B, true, "C");
  const auto& Cache = Instances.ToArray();
  ASSERT_EQ(Cache.size(), 4u);
  EXPECT_EQ(Cache[0], TMatrix3D::Identity());
  EXPECT_EQ(Cache[1], A);
  EXPECT_EQ(Cache[3], A * B);
  // Only four slots exist, 0 to 3, so index 5 throws.
  ExpectThrowsWithMessage<Exception>([&] { (void)Instances.GetInstance(5); },
                                     "failed to get instance transformation - invalid instance index");
  // Index 0 here removes item A: two items remain, and cache slot 1 now holds B.
  EXPECT_TRUE(Instances.DeleteInstance(0));
  EXPECT_EQ(Instances.Count(), 2);
  EXPECT_EQ(Instances.ToArray()[1], B);
}

TEST(TVorlaneMeshInstances, BareEntriesLastUntilTheNextRebuild) {
  auto Mesh = Create<TVorlaneMesh>(nullptr);
  TVorlaneMeshInstances& Instances = Mesh->Instances();
  const TMatrix3D M = TMatrix3D::CreateTranslation({0, 3, 0});
  // Returns the cache slot, 1, right after the mesh's own entry.
  EXPECT_EQ(Instances.AddInstance(M, false, ""), 1);
  EXPECT_EQ(Instances.GetInstance(1), M);
  // Deleting works on the bare cache, but never on the entry of the mesh itself.
  EXPECT_FALSE(Instances.DeleteInstance(0));
  EXPECT_FALSE(Instances.DeleteInstance(2));
  EXPECT_TRUE(Instances.DeleteInstance(1));
  EXPECT_FALSE(Instances.DeleteInstance(0));  // one entry left: nothing to delete
  Instances.AddInstance(M, false, "");
  Instances.Add();  // a change of the items rebuilds the cache from them
  EXPECT_EQ(Instances.CachedInstancesCount(), 2);
  // The bare M is gone; slot 1 now holds the new item's identity transform.
  EXPECT_EQ(Instances.GetInstance(1), TMatrix3D::Identity());
}

TEST(TVorlaneMeshInstance, RotatesIncrementallyWithinAFullTurn) {
  auto Mesh = Create<TVorlaneMesh>(nullptr);
  TVorlaneMeshInstance* Item = Mesh->Instances().Add();
  Item->RotationAngle()->SetX(370);
  // 370° wraps to 10°.
  EXPECT_EQ(Item->RotationAngle()->X(), 10);
  // The expected rotation: 10° about X, in radians.
  const TMatrix3D Expected = TMatrix3D::Create(TQuaternion3D::Create({1, 0, 0}, 10 * std::numbers::pi_v<float> / 180));
  for (int R = 0; R < 4; ++R)
    for (int C = 0; C < 4; ++C) EXPECT_NEAR(Item->Transform().Get(R, C), Expected.Get(R, C), 1e-5f);
  // The cache slot follows the item's transform.
  EXPECT_EQ(Mesh->Instances().ToArray()[1], Item->Transform());
  Item->RotationAngle()->SetX(0);
  // A zero angle gives back the identity.
  EXPECT_EQ(Item->Transform(), TMatrix3D::Identity());
}

} // namespace
} // namespace Vorlane
