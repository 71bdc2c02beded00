/*
 * Tests for the definition types' JSON handling and their transform tree. They check how ids are
 * written, read back and counted in the size, and how the lenient readers fall back to defaults
 * for values of other kinds. They also check how children are added, found by id, named, and given
 * a class from their "Type". Further tests cover the owner-first absolute transform and how
 * segment references resolve across a whole model read.
 */
#include "Vorlane.DefTypes.Lights.h"
#include "Vorlane.DefTypes.Meta.h"
#include "Vorlane.DefTypes.Model.h"
#include "Vorlane.DefTypes.TestHelpers.h"
#include "Vorlane.DefTypes.Transform.h"

#include "Vorlane.TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>

namespace Vorlane {
namespace {

using Testing::ParseObject;

TEST(TCustomDef, WritesTypeAndIdAndKeepsIdsWithEscapes) {
  TTransformDef Fresh;
  // Calling the base ToJSON directly writes only the type name and the id, without the transform's
  // own fields.
  auto Json = Fresh.TCustomDef::ToJSON();
  EXPECT_EQ(Json->ToString(), R"({"Type":"Vorlane.DefTypes.TTransformDef","Id":""})");

  TTransformDef Def;
  Def.SetId("a/b\"c\\d");
  TTransformDef Back;
  Back.FromJSON(nullptr, *ParseObject(Def.ToJSON()->ToString()));
  EXPECT_EQ(Back.Id(), "a/b\"c\\d");
  // The size grows by exactly the id's byte length, so escapes in the id change nothing else.
  EXPECT_EQ(Def.GetSize() - StringByteLength(Def.Id()), TTransformDef().GetSize());
  Def.SetId("abc");
  // Three characters add six bytes, so the size counts two bytes per character of the id.
  EXPECT_EQ(Def.GetSize(), TTransformDef().GetSize() + 6);
}

TEST(TCustomDef, ReadsIdsLeniently) {
  struct TCase {
    const char* Json;
    const char* Id;
  } Cases[] = {{R"({"Id":5})", "5"}, {R"({"Id":true})", "keep"}, {R"({"Id":null})", "keep"}, {R"({})", "keep"}};
  // A number id is taken as its text. True, null or an absent key leaves the id already set.
  for (const auto& C : Cases) {
    TTransformDef Def;
    Def.SetId("keep");
    Def.FromJSON(nullptr, *ParseObject(C.Json));
    EXPECT_EQ(Def.Id(), C.Id) << C.Json;
  }
}

TEST(TCustomDef, ReadingOperationsGiveDefaultsForOtherKinds) {
  const auto O = ParseObject(R"({"s":"1","n":1,"f":false,"z":null,"a":[],"o":{},"x":2.5,"big":2147483648,"e":1e2,)"
                             R"("p":"1 2 3","g":"{00000000-0000-0000-0000-00000000000A}","bad":"nope"})");
  // A string, a number and null all give the default here; only a real false reads as false.
  EXPECT_TRUE(TCustomDef::ReadJSONBool(*O, "s", true));
  EXPECT_TRUE(TCustomDef::ReadJSONBool(*O, "n", true));
  EXPECT_TRUE(TCustomDef::ReadJSONBool(*O, "z", true));
  EXPECT_FALSE(TCustomDef::ReadJSONBool(*O, "f", true));
  // ReadJSONString gives null and false as their literal text and an array as empty. ReadJSONText
  // instead falls back to the default for false but gives numbers as text.
  EXPECT_EQ(TCustomDef::ReadJSONString(*O, "z", "d"), "null");
  EXPECT_EQ(TCustomDef::ReadJSONString(*O, "f", "d"), "false");
  EXPECT_EQ(TCustomDef::ReadJSONString(*O, "a", "d"), "");
  EXPECT_EQ(TCustomDef::ReadJSONText(*O, "f", "d"), "d");
  EXPECT_EQ(TCustomDef::ReadJSONText(*O, "x", "d"), "2.5");
  EXPECT_EQ(TCustomDef::ReadJSONFloat(*O, "s", 7), 7);
  EXPECT_EQ(TCustomDef::ReadJSONInt(*O, "s", 7), 7);
  // A fractional value, a value just past the 32-bit signed range and an exponent form all throw
  // rather than round or clamp.
  EXPECT_THROW((void)TCustomDef::ReadJSONInt(*O, "x", 7), EConvertError);
  EXPECT_THROW((void)TCustomDef::ReadJSONInt(*O, "big", 7), EConvertError);
  EXPECT_THROW((void)TCustomDef::ReadJSONInt(*O, "e", 7), EConvertError);
  EXPECT_EQ(TCustomDef::ReadJSONPoint3D(*O, "z", {9, 9, 9}), (TPoint3D{0, 0, 0})); // "null" reads as zeros
  EXPECT_EQ(TCustomDef::ReadJSONPoint3D(*O, "a", {9, 9, 9}), (TPoint3D{9, 9, 9}));
  // A space-separated string of three numbers reads as a point.
  EXPECT_EQ(TCustomDef::ReadJSONPoint3D(*O, "p", {}), (TPoint3D{1, 2, 3}));
  // The braced GUID text parses; its last hex pair lands in the final byte of D4.
  EXPECT_EQ(TCustomDef::ReadJSONGUID(*O, "g", {}).D4[7], 0x0A);
  EXPECT_THROW((void)TCustomDef::ReadJSONGUID(*O, "bad", {}), EConvertError);
  EXPECT_TRUE(TCustomDef::IsJSONKeyOfClass(*O, "f", TJSONKind::True));
  EXPECT_FALSE(TCustomDef::IsJSONKeyOfClass(*O, "s", TJSONKind::Number));
  // TMetaDef keeps the base GetAssetsPackage, which throws rather than returning a package.
  Testing::ExpectThrowsWithMessage<Exception>([] { (void)TMetaDef().GetAssetsPackage(); },
                                              "TODO: override TCustomDef.GetAssetsPackage() in TMetaDef");
}

TEST(TTransformDef, WritesOwnerTransformAndChildren) {
  TTransformDef Def;
  // A fresh transform has no owner and writes the identity matrix as 16 space-separated values
  // with seven decimals.
  EXPECT_EQ(Def.ToJSON()->ToString(),
            R"({"Type":"Vorlane.DefTypes.TTransformDef","Id":"","Owner":null,"Transform":")"
            "1.0000000 0.0000000 0.0000000 0.0000000 0.0000000 1.0000000 0.0000000 0.0000000 "
            "0.0000000 0.0000000 1.0000000 0.0000000 0.0000000 0.0000000 0.0000000 1.0000000\"}");
  auto Child = std::make_unique<TTransformDef>(&Def);
  TTransformDef* Raw = Child.get();
  EXPECT_EQ(Def.AddChild(std::move(Child)), 0);
  // Adding a child already held returns -1 and leaves the count at one.
  EXPECT_EQ(Def.AddChild(std::unique_ptr<TTransformDef>(Raw)), -1);
  EXPECT_EQ(Def.ChildCount(), 1);
  // A child names its owner by the owner's id, which is empty here.
  EXPECT_NE(Def.ToJSON()->ToString().find(R"("Children":[{"Type":"Vorlane.DefTypes.TTransformDef","Id":"","Owner":"")"),
            std::string::npos);
}

TEST(TTransformDef, FindsChildrenByIdWithoutCaseAndWithHash) {
  TTransformDef Root;
  Root.SetId("leg");
  auto* A = Root.Child(Root.AddChild(std::make_unique<TTransformDef>(&Root)));
  A->SetId("arm");
  auto* Leg = A->Child(A->AddChild(std::make_unique<TTransformDef>(A)));
  Leg->SetId("Leg");
  // The leading hash is dropped and case is ignored. The search reaches grandchildren but skips
  // the root, whose own id also matches.
  EXPECT_EQ(Root.FindChildById("#leg", false), Leg);
  EXPECT_EQ(Leg->FindChildById("leg", false), nullptr); // never itself
  // With true, a miss throws instead of returning null.
  Testing::ExpectThrowsWithMessage<Exception>([&] { (void)Root.FindChildById("x", true); },
                                              "transform with id \"x\" not found");
  Leg->SetId("2 legs");
  Leg->IncCopyCount();
  Leg->IncCopyCount();
  // The space becomes an underscore, a leading underscore precedes the digit, and two copy-count
  // increments append "_Copy2".
  EXPECT_EQ(Leg->GetQualifiedComponentName(), "_2_legs_Copy2");
}

TEST(TTransformDef, AbsoluteTransformationIsOwnerTimesOwn) {
  TTransformDef Owner;
  Owner.SetTransform(TMatrix3D::CreateTranslation({1, 0, 0}));
  TTransformDef Def(&Owner);
  Def.SetTransform(TMatrix3D::CreateRotationZ(1.5707963f));
  // The owner's matrix is the left factor.
  EXPECT_EQ(Def.GetAbsoluteTransformation(), Owner.Transform() * Def.Transform());
  // The reverse product differs because translation and rotation do not commute, so the order of
  // factors is checked.
  EXPECT_NE(Def.GetAbsoluteTransformation(), Def.Transform() * Owner.Transform());
  TMetaDef NotATransform;
  Def.SetOwnerRef(&NotATransform);
  // An owner that is not a transform definition makes the cast in the computation throw.
  EXPECT_THROW((void)Def.GetAbsoluteTransformation(), EInvalidCast);
}

// Model, custom-mesh, empty and missing types all fall back to a mesh definition; every child's
// owner is the definition being read.
TEST(TTransformDef, ChildrenTakeTheClassTheirTypeNames) {
  struct TCase {
    const char* Type;
    const char* ClassName;
  } Cases[] = {{"Vorlane.DefTypes.TTransformDef", "TTransformDef"},
               {"Vorlane.DefTypes.TSegmentDef", "TSegmentDef"},
               {"Vorlane.DefTypes.TArmatureDef", "TArmatureDef"},
               {"Vorlane.DefTypes.TJointDef", "TJointDef"},
               {"Vorlane.DefTypes.TSkinDef", "TSkinDef"},
               {"Vorlane.DefTypes.TMeshDef", "TMeshDef"},
               {"Vorlane.DefTypes.TVertexGroupDef", "TVertexGroupDef"},
               {"Vorlane.DefTypes.TLightDef", "TLightDef"},
               {"Vorlane.DefTypes.TCameraDef", "TCameraDef"},
               {"Vorlane.DefTypes.TModelDef", "TMeshDef"},
               {"Vorlane.DefTypes.TCustomMeshDef", "TMeshDef"},
               {"", "TMeshDef"}};
  std::string Json = R"({"Children":[)";
  for (const auto& C : Cases)
    Json += std::string(R"({"Type":")") + C.Type + R"("},)";
  Json += R"({"Id":"no type"}]})";
  TTransformDef Def;
  Def.FromJSON(nullptr, *ParseObject(Json));
  constexpr int Count = static_cast<int>(std::size(Cases));
  // The extra child without a "Type" key adds one to the case count.
  ASSERT_EQ(Def.ChildCount(), Count + 1);
  for (int I = 0; I < Count; ++I) {
    EXPECT_EQ(Def.Child(I)->ClassName(), Cases[I].ClassName) << Cases[I].Type;
    EXPECT_EQ(Def.Child(I)->GetOwnerRef(), &Def) << Cases[I].Type;
  }
  EXPECT_EQ(Def.Child(Count)->ClassName(), "TMeshDef");
  // A child that is not a JSON object cannot be cast and throws.
  EXPECT_THROW(Def.FromJSON(nullptr, *ParseObject(R"({"Children":[1]})")), EInvalidCast);
}

// A segment finds the transform it names wherever the model holds it: read before it,
// after it, below a light of the model's list, or the model itself.
TEST(TSegmentDef, FindsTransformsReadBeforeAndAfterIt) {
  // Segments s2 and s3 name transforms that appear later in the text or under a light. That they
  // resolve shows references are matched after the whole model is read.
  const auto Model = ReadModelDefFromJSON(
      R"({"Id":"m","Children":[{"Type":"Vorlane.DefTypes.TTransformDef","Id":"early"},)"
      R"({"Type":"Vorlane.DefTypes.TSegmentDef","Id":"s1","Reference":"early"},)"
      R"({"Type":"Vorlane.DefTypes.TSegmentDef","Id":"s2","Reference":"late"},)"
      R"({"Type":"Vorlane.DefTypes.TSegmentDef","Id":"s3","Reference":"shade"},)"
      R"({"Type":"Vorlane.DefTypes.TSegmentDef","Id":"s4","Reference":"nowhere"},)"
      R"({"Type":"Vorlane.DefTypes.TSegmentDef","Id":"s5","Reference":"m"},)"
      R"({"Type":"Vorlane.DefTypes.TTransformDef","Id":"late"}],)"
      R"("Lights":[{"Type":"Vorlane.DefTypes.TLightDef","Id":"lamp","Children":[)"
      R"({"Type":"Vorlane.DefTypes.TMeshDef","Id":"shade"}]}]})");
  const auto* S1 = dynamic_cast<TSegmentDef*>(Model->FindChildById("s1", true));
  const auto* S2 = dynamic_cast<TSegmentDef*>(Model->FindChildById("s2", true));
  const auto* S3 = dynamic_cast<TSegmentDef*>(Model->FindChildById("s3", true));
  const auto* S4 = dynamic_cast<TSegmentDef*>(Model->FindChildById("s4", true));
  ASSERT_TRUE(S1 && S2 && S3 && S4);
  EXPECT_EQ(S1->Reference(), Model->FindChildById("early", true));
  EXPECT_EQ(S2->Reference(), Model->FindChildById("late", true));
  // "shade" sits under a light, so it is found by FindTransformById rather than the child search.
  EXPECT_EQ(S3->Reference(), Model->FindTransformById("shade", true));
  EXPECT_EQ(S4->Reference(), nullptr);
  // An unresolved reference stays null but keeps its id.
  EXPECT_EQ(S4->ReferenceId(), "nowhere");
  EXPECT_EQ(dynamic_cast<TSegmentDef*>(Model->FindChildById("s5", true))->Reference(), Model.get());
  // The reference is written back by id, not by content.
  EXPECT_NE(S1->ToJSON()->ToString().find(R"("Reference":"early")"), std::string::npos);
}

} // namespace
} // namespace Vorlane
