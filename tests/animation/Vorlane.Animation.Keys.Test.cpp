// Keyed property animations of every kind, stepped the way animation caching steps
// them: values at the keys and between them, the key search's edge cases, start
// values, transforms, and the skeleton animation that plays them together.

#include "Vorlane.AnimationTestRig.h"

#include "Vorlane.Animation.Keys.h"
#include "Vorlane.Animation.Skeleton.h"
#include "Vorlane.Mesh.h"

#include "Vorlane.Platform.Log.h"
#include "Vorlane.Platform.SysUtils.h"

#include "Vorlane.TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace Vorlane {

/// A node whose vertex coordinates can be animated.
class TCoordinateNode : public TVorlaneTransform, public IVorlaneCoordinates {
  VORLANE_CLASS(TCoordinateNode, TVorlaneTransform)
  explicit TCoordinateNode(TComponent* AOwner) : TVorlaneTransform(AOwner) {}
  std::vector<TPoint3D> Points;
  std::vector<TPoint3D> GetCoordinates() const override { return Points; }
  void SetCoordinates(const std::vector<TPoint3D>& AValue) override { Points = AValue; }
};
VORLANE_DEFINE_CLASS(TCoordinateNode, "Vorlane.Tests") {}

namespace {

struct TScene {
  TRigTestModel Model{nullptr};
  TCoordinateNode* Node;
  TScene() {
    Node = Model.Adopt(std::make_unique<TCoordinateNode>(nullptr));
    Node->SetParent(&Model);
  }
};

/// An animation of kind A on ANode, loaded from ADef; stepped from its start.
template <class A>
std::unique_ptr<A> Animate(TComponent* ANode, TCustomDef& ADef) {
  auto Ani = std::make_unique<A>(nullptr);
  Ani->SetParent(dynamic_cast<TFmxObject*>(ANode));
  Ani->AddElement(ANode, true);
  Ani->LoadFromInterpolatorDef(&ADef);
  Ani->ResetCaching();
  return Ani;
}

/// The same rotation: q and -q are one.
void ExpectSameRotation(const TQuaternion3D& A, const TQuaternion3D& B) {
  const double Dot = double(A.ImagPart.X) * B.ImagPart.X + double(A.ImagPart.Y) * B.ImagPart.Y +
                     double(A.ImagPart.Z) * B.ImagPart.Z + double(A.RealPart) * B.RealPart;
  EXPECT_NEAR(std::fabs(Dot), 1.0, 1e-5) << A.ImagPart.X << " " << A.ImagPart.Y << " " << A.ImagPart.Z << " "
                                         << A.RealPart;
}

constexpr float kHalf = 0.70710678f;

TEST(TKeyAnimationKinds, EveryKindWritesItsKeysAndTheBlendBetween) {
  TScene S;
  // Rotation angles are blended as quaternions: half of a quarter turn about Z.
  TVector3DInterpolatorDef Rot;
  Rot.SetDuration(1);
  Rot.SetLoop(false);
  Rot.AddKey(0, {0, 0, 0, 1});
  Rot.AddKey(1, {0, 0, kHalf, kHalf});
  auto RotAni = Animate<TVector3DKeyAnimation>(S.Node, Rot);
  RotAni->ProcessCachingTick(0, 0);
  EXPECT_NEAR(S.Node->RotationAngle()->Vector().Z, 0, 1e-6f);
  RotAni->ProcessCachingTick(0, 0.5f);
  EXPECT_NEAR(S.Node->RotationAngle()->Vector().Z, 0.38268343f, 1e-5f);
  RotAni->ProcessCachingTick(0, 0.5f);
  EXPECT_NEAR(S.Node->RotationAngle()->Vector().Z, kHalf, 1e-5f);

  // Quaternion keys go through their rotation matrices: whatever their length and sign
  // they count as unit rotations (a key and its negation are one), and what is written
  // is the conjugate of the key, the convention in which model files store them.
  for (float Sign : {1.0f, -1.0f}) {
    SCOPED_TRACE(Sign);
    TQuaternion3DInterpolatorDef Quat;
    Quat.SetDuration(1);
    Quat.SetLoop(false);
    Quat.AddKey(0, TQuaternion3D{{0, 0, 0}, 2});
    Quat.AddKey(1, TQuaternion3D{{0, 0, Sign * kHalf}, Sign * kHalf});
    auto QuatAni = Animate<TQuaternion3DKeyAnimation>(S.Node, Quat);
    QuatAni->ProcessCachingTick(0, 0);
    ExpectSameRotation(S.Node->Quaternion(), TQuaternion3D::Identity());
    QuatAni->ProcessCachingTick(0, 0.5f);
    ExpectSameRotation(S.Node->Quaternion(), TQuaternion3D{{0, 0, -0.38268343f}, 0.92387953f});
    QuatAni->ProcessCachingTick(0, 0.5f);
    ExpectSameRotation(S.Node->Quaternion(), TQuaternion3D{{0, 0, -kHalf}, kHalf});
  }

  // Matrices blend element by element.
  TTransformationInterpolatorDef Move;
  Move.SetDuration(2);
  Move.SetLoop(false);
  Move.AddKey(0, TMatrix3D::Identity());
  Move.AddKey(1, TMatrix3D::CreateTranslation({2, 4, 6}));
  auto MoveAni = Animate<TTransformationKeyAnimation>(S.Node, Move);
  MoveAni->ProcessCachingTick(0, 1); // half of two seconds
  EXPECT_EQ(S.Node->TransformMatrix(), TMatrix3D::CreateTranslation({1, 2, 3}));
  MoveAni->ProcessCachingTick(0, 1);
  EXPECT_EQ(S.Node->TransformMatrix(), TMatrix3D::CreateTranslation({2, 4, 6}));

  // Vertex coordinates blend point by point.
  TMeshInterpolatorDef Shape;
  Shape.SetDuration(1);
  Shape.SetLoop(false);
  Shape.AddKey(0, std::vector<TPoint3D>{{0, 0, 0}, {1, 1, 1}});
  Shape.AddKey(1, std::vector<TPoint3D>{{2, 2, 2}, {3, 3, 3}});
  auto ShapeAni = Animate<TCoordinateKeyAnimation>(S.Node, Shape);
  ShapeAni->ProcessCachingTick(0, 0.25f);
  EXPECT_EQ(S.Node->Points, (std::vector<TPoint3D>{{0.5f, 0.5f, 0.5f}, {1.5f, 1.5f, 1.5f}}));
  ShapeAni->ProcessCachingTick(0, 0.75f);
  EXPECT_EQ(S.Node->Points, (std::vector<TPoint3D>{{2, 2, 2}, {3, 3, 3}}));
}

TEST(TKeyAnimationKinds, TheKeySearchWritesOnlyBetweenTwoDistinctKeys) {
  struct TCase {
    const char* Name;
    std::vector<std::pair<float, float>> Keys; // position, x
    float Duration;
    float Step;        // seconds from the start
    float Expected;    // the x written; the start value 99 when nothing is written
  } Cases[] = {
      {"TwoEqualKeysEncloseT", {{0.3f, 1}, {0.3f, 2}, {1, 3}}, 1, 0.3f, 99},
      {"TheFirstPairWinsAtAShared", {{0, 0}, {0.5f, 5}, {0.5f, 7}, {1, 9}}, 1, 0.5f, 5},
      {"BeforeTheFirstKey", {{0.5f, 1}, {1, 2}}, 1, 0.25f, 99},
      {"OneKeyOnly", {{0, 4}}, 1, 0.5f, 99},
      {"ZeroDurationWritesTheKeyAtZero", {{0, 4}, {1, 8}}, 0, 0.5f, 4},
      {"NegativeDurationToo", {{0, 4}, {1, 8}}, -1, 0.5f, 4},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TScene S;
    S.Node->Position()->SetPoint({99, 0, 0});
    TPoint3DInterpolatorDef Def;
    Def.SetDuration(C.Duration);
    Def.SetLoop(false);
    for (const auto& [Key, X] : C.Keys)
      Def.AddKey(Key, {X, 0, 0});
    auto Ani = Animate<TPoint3DKeyAnimation>(S.Node, Def);
    Ani->ProcessCachingTick(0, C.Step);
    EXPECT_FLOAT_EQ(S.Node->Position()->Point().X, C.Expected);
  }
}

TEST(TKeyAnimationKinds, StartFromCurrentTakesTheElementsValueAsTheFirstKey) {
  TScene S;
  S.Node->SetLocalTransformMatrix(TMatrix3D::CreateTranslation({7, 0, 0}));
  TTransformationInterpolatorDef Def;
  Def.SetDuration(1);
  Def.SetLoop(false);
  Def.AddKey(0, TMatrix3D::Identity());
  Def.AddKey(1, TMatrix3D::CreateTranslation({10, 0, 0}));
  auto Ani = std::make_unique<TTransformationKeyAnimation>(nullptr);
  Ani->SetParent(S.Node);
  Ani->AddElement(S.Node, true);
  Ani->LoadFromInterpolatorDef(&Def);
  Ani->SetStartFromCurrent(true);
  Ani->SetEnabled(true); // starting reads the current matrix into the first key
  EXPECT_EQ(S.Node->TransformMatrix(), TMatrix3D::CreateTranslation({7, 0, 0}));
  Ani->ProcessCachingTick(0, 0.5f);
  EXPECT_EQ(S.Node->TransformMatrix(), TMatrix3D::CreateTranslation({8.5f, 0, 0}));
  Ani->SetEnabled(false);
  FreeAniThread();
}

TEST(TKeyAnimationKinds, OnlyMatrixKeysTransform) {
  TScene S;
  TTransformationInterpolatorDef Move;
  Move.SetDuration(1);
  Move.SetLoop(false);
  Move.AddKey(0, TMatrix3D::CreateTranslation({1, 0, 0}));
  Move.AddKey(1, TMatrix3D::CreateTranslation({2, 0, 0}));
  auto MoveAni = Animate<TTransformationKeyAnimation>(S.Node, Move);
  MoveAni->Transform(TMatrix3D::Identity());
  MoveAni->ProcessCachingTick(0, 0);
  EXPECT_EQ(S.Node->TransformMatrix(), TMatrix3D::CreateTranslation({1, 0, 0}));
  MoveAni->Transform(TMatrix3D::CreateTranslation({0, 5, 0}));
  MoveAni->ProcessCachingTick(0, 1);
  EXPECT_EQ(S.Node->TransformMatrix(), TMatrix3D::CreateTranslation({2, 5, 0}));

  TPoint3DKeyAnimation Point(nullptr);
  TVector3DKeyAnimation Vector(nullptr);
  TQuaternion3DKeyAnimation Quaternion(nullptr);
  TCoordinateKeyAnimation Coordinates(nullptr);
  const std::pair<TPropertyKeyAnimation*, const char*> Refusing[] = {
      {&Point, "TPoint3DKeyAnimation.Transform not supported yet"},
      {&Vector, "TVector3DKeyAnimation.Transform not supported yet"},
      {&Quaternion, "TQuaternion3DKeyAnimation.Transform not supported yet"},
      {&Coordinates, "TCoordinateKeyAnimation.Transform not supported yet"}};
  for (const auto& [Ani, Message] : Refusing)
    Testing::ExpectThrowsWithMessage<Exception>([Ani = Ani] { Ani->Transform(TMatrix3D::Identity()); }, Message);
}

TEST(TKeyAnimationKinds, ACachingStepStopsTheAnimationOfAHiddenControl) {
  TScene S;
  TPoint3DInterpolatorDef Def;
  Def.SetDuration(1);
  Def.SetLoop(false);
  Def.AddKey(0, {0, 0, 0});
  Def.AddKey(1, {10, 0, 0});
  auto Ani = Animate<TPoint3DKeyAnimation>(S.Node, Def);
  Ani->SetEnabled(true);
  ASSERT_TRUE(Ani->Running());
  S.Node->SetVisible(false);
  Ani->ProcessCachingTick(0, 0.5f);
  EXPECT_FALSE(Ani->Running());
  EXPECT_FLOAT_EQ(S.Node->Position()->Point().X, 10); // stopped at its end; the step still ran
  FreeAniThread();
}

TEST(TSkeletonKeyAnimation, SpeedScalesEveryInterpolatorAndAHiddenModelIsReported) {
  TScene S;
  TPoint3DInterpolatorDef Def;
  Def.SetDuration(1);
  Def.SetLoop(false);
  Def.AddKey(0, {0, 0, 0});
  Def.AddKey(1, {10, 0, 0});
  auto First = Animate<TPoint3DKeyAnimation>(S.Node, Def);
  auto Second = Animate<TPoint3DKeyAnimation>(S.Node, Def);
  Second->SetDuration(3);
  TSkeletonKeyAnimation Skeleton(nullptr);
  Skeleton.SetParent(&S.Model);
  Skeleton.AddInterpolator(First.get());
  Skeleton.AddInterpolator(Second.get());
  Skeleton.SetSpeed(2);
  EXPECT_FLOAT_EQ(First->Duration(), 2);
  EXPECT_FLOAT_EQ(Second->Duration(), 6);
  EXPECT_FLOAT_EQ(Skeleton.Duration(), 2); // the clip's own length stays
  // At half speed a second of play reaches the middle of the first interpolator.
  Skeleton.ProcessAnimationRemote(0, 1);
  EXPECT_FLOAT_EQ(S.Node->Position()->Point().X, 5.0f / 3.0f); // the second one wrote last

  std::vector<std::string> Lines;
  const int Sink = Log::AddSink([&Lines](std::string_view ALine) { Lines.emplace_back(ALine); });
  S.Model.SetVisible(false);
  Skeleton.Start();
  Log::RemoveSink(Sink);
  EXPECT_TRUE(Skeleton.Running()); // started all the same
  EXPECT_NE(std::find(Lines.begin(), Lines.end(), "animation not started, because parent control not visible"),
            Lines.end());
  Skeleton.Stop();
  FreeAniThread();
}

TEST(TSkeletonKeyAnimation, PlaysOnlyUnderAMesh) {
  TScene S;
  TPoint3DInterpolatorDef Def;
  Def.SetDuration(1);
  Def.SetLoop(false);
  Def.AddKey(0, {0, 0, 0});
  Def.AddKey(1, {10, 0, 0});
  auto Inter = Animate<TPoint3DKeyAnimation>(S.Node, Def);
  TSkeletonKeyAnimation Skeleton(nullptr);
  Skeleton.SetParent(S.Node); // a node, not a mesh
  Skeleton.AddInterpolator(Inter.get());
  EXPECT_THROW(Skeleton.ProcessAnimationRemote(0, 0.5f), EInvalidCast);
  // Any mesh takes the clip, not only a loaded model.
  auto Mesh = Create<TVorlaneMesh>(nullptr);
  TSkeletonKeyAnimation OnMesh(nullptr);
  OnMesh.SetParent(Mesh.get());
  OnMesh.AddInterpolator(Inter.get());
  OnMesh.ProcessAnimationRemote(0, 0.5f);
  EXPECT_GT(S.Node->Position()->X(), 0.0f);
  TSkeletonKeyAnimation Empty(nullptr);
  Empty.SetParent(S.Node);
  Empty.ProcessAnimationRemote(0, 0.5f); // without interpolators no model is needed
}

} // namespace
} // namespace Vorlane
