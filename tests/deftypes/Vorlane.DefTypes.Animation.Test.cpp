/*
 * Tests animation definitions: sampling interpolators between keys, normalising key times, their
 * JSON form and reading rules, animation durations and frame counts, and merging a stage's
 * position, scale and rotation interpolators into one transformation interpolator. AddPoints
 * builds a point interpolator whose id and path are both the given path, fills its keys and hands
 * it to a stage. TUnifyFixture builds a model with one node translated by (0, 0, 5) and an
 * animation whose single stage references that node. Merged() finds the merged interpolator as
 * that stage's last one. Log lines are caught through a sink that is removed before they are
 * checked.
 */
#include "Vorlane.DefTypes.Model.h"
#include "Vorlane.DefTypes.TestHelpers.h"

#include "Vorlane.Platform.Log.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Vorlane {
namespace {

using Testing::ParseObject;

// Ownership moves to the stage. The returned pointer is cast back from what AddInterpolator
// returns and stays valid while the stage holds the interpolator.
TPoint3DInterpolatorDef* AddPoints(TAnimationStageDef& AStage, const std::string& APath,
                                   std::initializer_list<std::pair<float, TPoint3D>> AKeys, float ADuration = 1.0f) {
  auto Inter = std::make_unique<TPoint3DInterpolatorDef>(&AStage);
  Inter->SetId(APath);
  Inter->SetPath(APath);
  Inter->SetDuration(ADuration);
  for (const auto& [Time, Value] : AKeys)
    Inter->AddKey(Time, Value);
  return static_cast<TPoint3DInterpolatorDef*>(AStage.AddInterpolator(std::move(Inter)));
}

// Reads each matrix as sixteen floats from m11 on and compares them entry by entry within 1e-5.
void ExpectNear(const TMatrix3D& A, const TMatrix3D& B) {
  const float* PA = &A.m11;
  const float* PB = &B.m11;
  for (int I = 0; I < 16; ++I)
    EXPECT_NEAR(PA[I], PB[I], 1e-5f) << "entry " << I;
}

TEST(TInterpolatorDef, SamplesBetweenKeysAndNotOutside) {
  TPoint3DInterpolatorDef Points;
  Points.AddKey(0.0f, {0, 0, 0});
  Points.AddKey(0.5f, {10, 0, 0}, TInterpolationType::Bounce);
  Points.AddKey(1.0f, {20, 0, 0});
  struct TCase {
    float Time;
    bool Found;
    float X;
  } Cases[] = {{0.25f, true, 5}, {0.5f, true, 10}, {0.75f, true, 15}, {1.5f, false, -1}, {-0.1f, false, -1}};
  // Keys at 0, 0.5 and 1 hold X = 0, 10 and 20, so 0.25 gives 5 and 0.75 gives 15. Times outside
  // the keys return false and leave the outputs as they were.
  for (const TCase& Case : Cases) {
    float Key = -1;
    TInterpolationType Kind = TInterpolationType::Back;
    TPoint3D Value{-1, -1, -1};
    EXPECT_EQ(Points.ComputeInterpolatedKey(Case.Time, Key, Kind, Value), Case.Found) << Case.Time;
    EXPECT_FLOAT_EQ(Value.X, Case.X) << Case.Time;
    // Kind comes back Linear for every found time, even where the middle key was added as Bounce.
    EXPECT_EQ(Kind, Case.Found ? TInterpolationType::Linear : TInterpolationType::Back);
  }
  const TPoint3DInterpolatorDef::TKey* Start = nullptr;
  const TPoint3DInterpolatorDef::TKey* Stop = nullptr;
  ASSERT_TRUE(Points.FindKeys(0.5f, Start, Stop));
  EXPECT_EQ(Start->Key, 0.0f); // the pair that ends at the key wins
  EXPECT_EQ(Stop->Key, 0.5f);

  // Quaternion keys blend their own rotations: a key's time gives that key.
  TQuaternion3DInterpolatorDef Quats;
  // A turn of 1 about Z. Sampling at 0.5 must match a turn of 0.5.
  const TQuaternion3D Turn = TQuaternion3D::Create({0, 0, 1}, 1.0f);
  Quats.AddKey(0, TQuaternion3D::Identity());
  Quats.AddKey(1, Turn);
  float Key = 0;
  TInterpolationType Kind{};
  TQuaternion3D Q;
  ASSERT_TRUE(Quats.ComputeInterpolatedKey(1.0f, Key, Kind, Q));
  EXPECT_NEAR(Q.ImagPart.Z, Turn.ImagPart.Z, 1e-6f);
  ASSERT_TRUE(Quats.ComputeInterpolatedKey(0.5f, Key, Kind, Q));
  EXPECT_NEAR(Q.ImagPart.Z, TQuaternion3D::Create({0, 0, 1}, 0.5f).ImagPart.Z, 1e-5f);

  // Matrices: translation and scale linear, rotation by slerp.
  TTransformationInterpolatorDef Matrices;
  Matrices.AddKey(0, TMatrix3D::Identity());
  // Key 1 rotates by 1 and translates by 4. At 0.5 the rotation is half of that by slerp, and the
  // translation is halfway at 2.
  Matrices.AddKey(1, TMatrix3D::CreateRotationZ(1.0f) * TMatrix3D::CreateTranslation({4, 0, 0}));
  Matrices.AddKey(2, TMatrix3D::CreateScaling({3, 1, 1}) * TMatrix3D::CreateTranslation({4, 0, 0}));
  TMatrix3D M;
  ASSERT_TRUE(Matrices.ComputeInterpolatedKey(0.5f, Key, Kind, M));
  ExpectNear(M, TMatrix3D::CreateRotationZ(0.5f) * TMatrix3D::CreateTranslation({2, 0, 0}));
  // Key 1 is now a pure translation by 4 and key 2 scales X by 3, so time 1.5 scales X by 2 while
  // the translation stays 4.
  Matrices.Keys()[1]->Value = TMatrix3D::CreateTranslation({4, 0, 0});
  ASSERT_TRUE(Matrices.ComputeInterpolatedKey(1.5f, Key, Kind, M));
  ExpectNear(M, TMatrix3D::CreateScaling({2, 1, 1}) * TMatrix3D::CreateTranslation({4, 0, 0}));

  TMeshInterpolatorDef Mesh;
  std::vector<TPoint3D> Morph;
  // Mesh interpolators raise instead of sampling.
  EXPECT_THROW(Mesh.ComputeInterpolatedKey(0, Key, Kind, Morph), Exception);
}

TEST(TInterpolatorDef, NormalisesKeyTimes) {
  struct TCase {
    std::vector<float> Times;
    std::vector<float> Expected;
    float Duration;
  } Cases[] = {
      {{0, 2, 4}, {0, 0.5f, 1}, 4},
      {{0, 1}, {0, 1}, 1},
      {{0.3f}, {0.3f, 1}, 5}, // one key: a closing key is added, the duration stays
      {{}, {}, 5},
  };
  // Times are divided by the last key's time, and the duration becomes that time: {0, 2, 4} gives
  // {0, 0.5, 1} with duration 4. A single key gains a closing key at 1. With no keys, everything
  // stays as set.
  for (const TCase& Case : Cases) {
    TPoint3DInterpolatorDef Inter;
    // The duration of 5 stays wherever normalisation does not replace it.
    Inter.SetDuration(5);
    for (float Time : Case.Times)
      Inter.AddKey(Time, {Time, 0, 0});
    Inter.NormalizeKeyTimeValues();
    ASSERT_EQ(Inter.KeyCount(), static_cast<int>(Case.Expected.size()));
    for (int I = 0; I < Inter.KeyCount(); ++I)
      EXPECT_FLOAT_EQ(Inter.KeyTime(I), Case.Expected[static_cast<std::size_t>(I)]);
    EXPECT_FLOAT_EQ(Inter.Duration(), Case.Duration);
  }
  TPoint3DInterpolatorDef Inter;
  const float Times[] = {0, 1, 2};
  const TPoint3D Values[] = {{7, 0, 0}};
  // Three times with one value and no interpolation types make three keys, and the third still
  // gets the 7.
  Inter.AddKeys(Times, Values, {});
  ASSERT_EQ(Inter.KeyCount(), 3);
  EXPECT_EQ(Inter.Keys()[2]->Value.X, 7);
  // Times without any values raise.
  EXPECT_THROW(Inter.AddKeys(Times, {}, {}), Exception);
}

TEST(TInterpolatorDef, JsonFormAndReadingRules) {
  TAnimationStageDef Stage;
  Stage.SetId("st");
  TQuaternion3DInterpolatorDef Inter(&Stage);
  Inter.SetId("q");
  Inter.AddKey(0, TQuaternion3D::Identity());
  const std::string Text = Inter.ToJSON()->ToString();
  // "Type" appears twice, once with the namespace-qualified class name and once with the plain
  // one. The owning stage's id is written as "Stage".
  EXPECT_EQ(Text, R"({"Type":"Vorlane.DefTypes.TQuaternion3DInterpolatorDef","Id":"q",)"
                  R"("Type":"TQuaternion3DInterpolatorDef","Stage":"st","Duration":1,"Loop":true,"Path":"",)"
                  R"("Keys":[{"Key":0,"Interpolation":0,"Value":"0.0000000 0.0000000 0.0000000 1.0000000"}]})");
  TQuaternion3DInterpolatorDef Back;
  // Read back without a stage, so the two texts are compared only from "Duration" on.
  Back.FromJSON(nullptr, *ParseObject(Text));
  const std::string Again = Back.ToJSON()->ToString();
  EXPECT_EQ(Again.substr(Again.find("\"Duration\"")), Text.substr(Text.find("\"Duration\""))); // no stage now

  TPoint3DInterpolatorDef Lenient;
  // Only the path and each key's time and interpolation are required. Duration falls back to 1,
  // and interpolation 2 reads as Cubic.
  Lenient.FromJSON(nullptr, *ParseObject(R"({"Path":"Position.Point","Keys":[{"Key":0.5,"Interpolation":2}]})"));
  EXPECT_EQ(Lenient.Duration(), 1.0f);
  EXPECT_FALSE(Lenient.Loop()); // a file without "Loop" does not loop
  EXPECT_EQ(Lenient.Keys()[0]->Interpolation, TInterpolationType::Cubic);
  EXPECT_EQ(Lenient.Keys()[0]->Value, (TPoint3D{0, 0, 0})); // no value reads as zero

  struct TCase {
    const char* Json;
    const char* Message; // null: the platform's cast or conversion error
  } Cases[] = {
      {R"({"Path":1})", "failed to load interpolator path - property path value not found"},
      {R"({"Path":"p","Keys":[{"Interpolation":0}]})", "failed to load interpolator key - key value not found"},
      {R"({"Path":"p","Keys":[{"Key":0}]})", "failed to load interpolator key - key interpolation method not found"},
      {R"({"Path":"p","Keys":[{"Key":"0","Interpolation":0}]})", nullptr},
      {R"({"Path":"p","Keys":[{"Key":0,"Interpolation":11}]})", nullptr},
      {R"({"Path":"p","Keys":[1]})", nullptr},
  };
  // Every case must raise. A non-string path, a missing key time or a missing interpolation each
  // gives its own message. A wrong value type, an out-of-range interpolation or a key that is no
  // object gives the platform's cast or conversion error.
  for (const TCase& Case : Cases) {
    TPoint3DInterpolatorDef Fresh;
    try {
      Fresh.FromJSON(nullptr, *ParseObject(Case.Json));
      // Reached only if reading succeeded.
      ADD_FAILURE() << Case.Json;
    } catch (const Exception& E) {
      if (Case.Message)
        EXPECT_STREQ(E.what(), Case.Message);
      else
        EXPECT_TRUE(dynamic_cast<const EInvalidCast*>(&E) || dynamic_cast<const EConvertError*>(&E)) << Case.Json;
    }
  }
}

TEST(TAnimationDef, DurationFramesAndStages) {
  TModelDef Model;
  TAnimationDef* Anim = Model.AddEmptyAnimation("a");
  // With no stages the animation has no frames.
  Anim->PrepareAnimationData();
  EXPECT_EQ(Anim->FrameCount(), 0);
  auto* S1 = Anim->AddStage(std::make_unique<TAnimationStageDef>(Anim));
  S1->SetId("s1");
  AddPoints(*S1, "Position.Point", {{0, {}}}, 2.5f);
  auto* S2 = Anim->AddStage(std::make_unique<TAnimationStageDef>(Anim));
  S2->SetId("s2");
  TPoint3DInterpolatorDef* Long = AddPoints(*S2, "Scale.Point", {{0, {}}}, 4.0f);
  // The animation lasts as long as its longest stage, 4 s, and at the default rate that is 4 × 60
  // = 240 frames.
  Anim->PrepareAnimationData();
  EXPECT_EQ(Anim->Duration(), 4.0);
  EXPECT_EQ(Anim->FrameCount(), 240);
  Long->SetDuration(1.01f);
  // 1.01 × 60 = 60.6 comes out as 61, and 1500 ms gives 1.5 × 60 = 90.
  EXPECT_EQ(Anim->ComputeFrameCount(1.01), 61);
  EXPECT_EQ(Anim->ComputeFrameCountMS(1500), 90);
  Anim->SetFrameRate(30);
  // With the long stage cut to 1.01 s, the longest stage is 2.5 s, and 2.5 × 30 = 75.
  EXPECT_EQ(Anim->FrameCount(), 75);
  // A null stage is refused by returning null, and a repeated id raises.
  EXPECT_EQ(Anim->AddStage(nullptr), nullptr);
  auto Dup = std::make_unique<TAnimationStageDef>(Anim);
  Dup->SetId("s1");
  try {
    Anim->AddStage(std::move(Dup));
    FAIL();
  } catch (const Exception& E) {
    EXPECT_STREQ(E.what(), "TAnimationDef: Stage with id s1 already exists");
  }
  TAnimationDef Short;
  auto* S = Short.AddStage(std::make_unique<TAnimationStageDef>(&Short));
  AddPoints(*S, "Position.Point", {{0, {}}}, 0.0015f);
  // 0.0015 s is 1.5 ms, reported as 2.
  EXPECT_EQ(Short.GetDurationInMilliseconds(), 2);
}

struct TUnifyFixture {
  TModelDef Model;
  TTransformDef* Node;
  TAnimationDef* Anim;
  TAnimationStageDef* Stage;
  TUnifyFixture() {
    auto Child = std::make_unique<TTransformDef>(&Model);
    Child->SetId("node");
    Child->SetTransform(TMatrix3D::CreateTranslation({0, 0, 5}));
    Node = Child.get();
    Model.AddChild(std::move(Child));
    Anim = Model.AddEmptyAnimation("a");
    Stage = Anim->AddStage(std::make_unique<TAnimationStageDef>(Anim));
    Stage->SetId("s");
    Stage->SetReference(Node);
  }
  // Null when the stage's last interpolator is not a transformation interpolator.
  TTransformationInterpolatorDef* Merged() const {
    return dynamic_cast<TTransformationInterpolatorDef*>(Stage->Interpolators().back().get());
  }
};

TEST(TAnimationDef, UnifyMergesScalePositionAndRotation) {
  {
    TUnifyFixture F;
    AddPoints(*F.Stage, "Position.Point", {{0, {1, 0, 0}}, {0.5f, {2, 0, 0}}, {1, {3, 0, 0}}}, 0.5f);
    AddPoints(*F.Stage, "Scale.Point", {{0, {1, 1, 1}}, {0.5f, {2, 2, 2}}, {1, {3, 3, 3}}}, 0.5f);
    // Both 0.5 s interpolators are replaced by one merged transformation interpolator with the
    // same three key times.
    F.Anim->UnifyInterpolators({});
    ASSERT_EQ(F.Stage->Interpolators().size(), 1u);
    TTransformationInterpolatorDef* M = F.Merged();
    ASSERT_NE(M, nullptr);
    EXPECT_EQ(M->Id(), "s_transform_merged_2");
    EXPECT_EQ(M->Duration(), 1.0f); // never below one second
    ASSERT_EQ(M->KeyCount(), 3);
    // Each merged key is scale × position × the node's own transform. At key 1 that is scaling by
    // 2 and translation by 2.
    ExpectNear(M->Keys()[1]->Value, TMatrix3D::CreateScaling({2, 2, 2}) * TMatrix3D::CreateTranslation({2, 0, 0}) *
                                        F.Node->Transform());
    EXPECT_EQ(M->KeyTime(1), 0.5f);
  }
  {
    // The rotation source decides the key count; the position is sampled at 0 and 1.
    TUnifyFixture F;
    // With the absolute flag, the node's own translation is left out of the expected matrix.
    F.Stage->SetKeyUnifyFlags(TKeyUnifyFlags{TKeyUnifyFlag::AbsoluteKeyTransform});
    auto Quats = std::make_unique<TQuaternion3DInterpolatorDef>(F.Stage);
    Quats->SetPath("Quaternion");
    Quats->AddKey(0, TQuaternion3D::Identity());
    Quats->AddKey(1, TQuaternion3D::Create({0, 0, 1}, 1.0f));
    F.Stage->AddInterpolator(std::move(Quats));
    AddPoints(*F.Stage, "Position.Point", {{0, {0, 0, 0}}, {0.5f, {5, 0, 0}}, {1, {10, 0, 0}}});
    F.Anim->UnifyInterpolators({});
    TTransformationInterpolatorDef* M = F.Merged();
    ASSERT_EQ(M->KeyCount(), 2);
    ExpectNear(M->Keys()[1]->Value,
               TMatrix3D::Create(TQuaternion3D::Create({0, 0, 1}, 1.0f)) * TMatrix3D::CreateTranslation({10, 0, 0}));
  }
  {
    // A stage that fails while merging keeps exactly what it had.
    TUnifyFixture F;
    AddPoints(*F.Stage, "Position.Point", {{0, {}}, {1, {}}});
    std::vector<std::string> Lines;
    const int Sink = Log::AddSink([&Lines](std::string_view ALine) { Lines.emplace_back(ALine); });
    // The merge callback raises, so the stage is left as it was and the failure is logged once,
    // with the stage id and the message.
    F.Anim->UnifyInterpolators({}, [](TAnimationStageDef*, float&, TMatrix3D&, TInterpolationType&) {
      throw Exception("boom");
    });
    // Removed before the checks, so the capture holds only the lines logged during the merge.
    Log::RemoveSink(Sink);
    ASSERT_EQ(F.Stage->Interpolators().size(), 1u);
    EXPECT_EQ(F.Stage->Interpolators()[0]->Path(), "Position.Point");
    ASSERT_EQ(Lines.size(), 1u);
    EXPECT_EQ(Lines[0], "failed to unify stage interpolators: s\r\nboom");
  }
}

} // namespace
} // namespace Vorlane
