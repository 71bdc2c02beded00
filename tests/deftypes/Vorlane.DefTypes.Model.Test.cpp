/*
 * Tests for model definitions and their parts: lights, cameras, metadata, materials, textures,
 * animations, armatures and controllers. Reading resolves references by id, after everything is
 * read, and a failed read leaves no model and no half-entered material. Removing a mesh by any
 * route clears every reference to it held by segments, light and camera owners, controllers,
 * armature lists and animation stages. Other tests cover texture asset matching, typed meta tags,
 * and parts made for a draft holder that later belong to another. Most tests end by writing the
 * model and checking that the text reads back and writes the same again.
 */
#include "Vorlane.Assets.h"
#include "Vorlane.DefTypes.Model.h"
#include "Vorlane.DefTypes.TestHelpers.h"

#include "Vorlane.TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

namespace Vorlane {
namespace {

using Testing::ParseObject;

// Reads the whole fixture in binary mode, so its bytes reach the JSON reader unchanged.
std::string ReadFixture(const std::string& AName) {
  std::ifstream File(Testing::TestDataPath("deftypes/" + AName), std::ios::binary);
  std::stringstream Text;
  Text << File.rdbuf();
  return Text.str();
}

TEST(TLightDef, RoundTripsAndKeepsDefaultsForMissingKeys) {
  TModelDef Model;
  Model.SetId("model");
  // CreateInModel both makes the light and registers it in the model's light list, which the count
  // of 1 confirms.
  TLightDef* Light = TLightDef::CreateInModel(&Model);
  ASSERT_NE(Light, nullptr);
  EXPECT_EQ(Model.LightCount(), 1);
  Light->LightType = TLightType::Spot;
  Light->Intensity = 0.1f;
  TLightDef Back;
  const std::string First = Testing::WriteReadWrite(*Light, Back);
  EXPECT_EQ(Back.ToJSON()->ToString(), First);
  EXPECT_EQ(Back.LightType, TLightType::Spot);
  // Spot is written by name, and the direction is written as one string of three fixed-precision
  // numbers.
  EXPECT_NE(First.find(R"("LightType":"Spot","Direction":"0.0000000 1.0000000 0.0000000","Diffuse":)"), std::string::npos);

  TLightDef Fresh;
  // The lowercase "spot" is not recognised, so the type stays Point, and the missing Intensity
  // keeps its default of 100.
  Fresh.FromJSON(nullptr, *ParseObject(R"({"Type":"Vorlane.DefTypes.TLightDef","Id":"x","LightType":"spot"})"));
  EXPECT_EQ(Fresh.LightType, TLightType::Point);
  EXPECT_EQ(Fresh.Intensity, 100.0f);
  Fresh.SetId("Sun 1");
  // A space in the id becomes an underscore in the qualified name, and an empty id gives a
  // generated name starting with "Light_".
  EXPECT_EQ(Fresh.GetQualifiedComponentName(), "Sun_1");
  Fresh.SetId("");
  EXPECT_EQ(Fresh.GetQualifiedComponentName().rfind("Light_", 0), 0u);
}

TEST(TCameraDef, OrthographicSurvivesAWriteAndARead) {
  TCameraDef Camera;
  Camera.Type = TCameraType::OrthographicCamera;
  Camera.Target = "t";
  const std::string Text = Camera.ToJSON()->ToString();
  // Offset 1 is right after the opening brace, so "Type" is written before every other key.
  EXPECT_EQ(Text.find(R"("Type":"Vorlane.DefTypes.TCameraDef")"), 1u); // the class name stays first
  TCameraDef Back;
  Back.FromJSON(nullptr, *ParseObject(Text));
  EXPECT_EQ(Back.Type, TCameraType::OrthographicCamera);
  EXPECT_EQ(Back.ToJSON()->ToString(), Text);
  // The default aspect ratio survives the write and the read.
  EXPECT_EQ(Back.AspectRatio, 1.777778f);
}

TEST(TModelDef, ResolvesForwardReferencesInOneLatePass) {
  const auto Model = ReadModelDefFromJSON(ReadFixture("forward-references.json"));
  const TLightDef* Light = Model->FindLightById("sun");
  const TCameraDef* Camera = Model->FindCameraById("cam");
  const auto* Wheel = dynamic_cast<TMeshDef*>(Model->FindChildById("wheel", true));
  ASSERT_TRUE(Light && Camera && Wheel);
  EXPECT_EQ(Light->GetOwnerRef(), Model->FindChildById("body", true)); // a light's owner is read, late
  EXPECT_EQ(Camera->GetOwnerRef(), Model->FindLightById("sun"));       // a camera may hang under a light
  EXPECT_EQ(Model->FindCameraById("free")->GetOwnerRef(), nullptr);    // "Owner": null
  EXPECT_EQ(Wheel->Material()->Id(), "rubber"); // names no material: stays unresolved, no error
  EXPECT_EQ(Wheel->Material()->Reference(), nullptr);
  EXPECT_EQ(dynamic_cast<TMeshDef*>(Model->FindChildById("body", true))->Material()->Reference(),
            Model->FindMaterialById("paint"));
  EXPECT_EQ(Model->MetaData().Title(), "Car");
  EXPECT_EQ(Model->MetaData().Polygons(), 1200);
  // Reading what was written gives the same text again.
  const std::string Text = Model->ToJSON()->ToString();
  // Writing the read-back model must give the same text as the first write, so every late
  // reference resolves to the same ids.
  EXPECT_EQ(ReadModelDefFromJSON(Text)->ToJSON()->ToString(), Text);
}

TEST(TModelDef, NewModelWritesItsSectionsAndKeepsTheLoadersFilename) {
  TModelDef Model;
  const std::string Text = Model.ToJSON()->ToString();
  // An empty model still writes Filename, Materials and MetaData, ending with the metadata object,
  // but leaves out empty light and camera sections.
  EXPECT_NE(Text.find(R"("Filename":"","Materials":[],"MetaData":{"Type":"Vorlane.DefTypes.TModelMetaDef","Id":""}})"),
            std::string::npos);
  EXPECT_EQ(Text.find("\"Lights\""), std::string::npos);
  EXPECT_EQ(Text.find("\"Cameras\""), std::string::npos);
  // A light index outside the list, negative or just past the end, gives nullptr instead of
  // raising.
  EXPECT_EQ(Model.GetLight(-1), nullptr);
  EXPECT_EQ(Model.GetLight(0), nullptr);

  TModelDef Loaded;
  Loaded.SetFilename("/real/place/car.n3m");
  // A filename set before reading wins over the one in the file.
  Loaded.FromJSON(*ParseObject(R"({"Filename":"C%3A%5Cmodels%5Ca+b.n3m"})"));
  EXPECT_EQ(Loaded.Filename(), "/real/place/car.n3m");
  TModelDef Plain;
  Plain.FromJSON(*ParseObject(R"({"Filename":"C%3A%5Cmodels%5Ca+b.n3m"})"));
  // Without a preset filename the file's percent-encoded value is decoded, with '+' read as a
  // space, and it is encoded the same way when written.
  EXPECT_EQ(Plain.Filename(), "C:\\models\\a b.n3m");
  EXPECT_NE(Plain.ToJSON()->ToString().find(R"("Filename":"C%3A%5Cmodels%5Ca+b.n3m")"), std::string::npos);
}

TEST(TModelDef, MalformedFilesGiveAMessageAndNoModel) {
  const std::string Good = ReadFixture("forward-references.json");
  struct TCase {
    const char* Name;
    std::string Text;
  } Cases[] = {{"Truncated", Good.substr(0, Good.size() / 2)},
               {"MaterialsNotAnArray", R"({"Materials":{}})"},
               {"LightNotAnObject", R"({"Lights":[1]})"},
               {"BadIndexFormat", R"({"VertexCount":1,"Vertices":{},"IndexFormat":7})"},
               {"DuplicateMaterial", R"({"Materials":[{"Id":"a"},{"Id":"a"}]})"},
               {"VerticesNotAnObject", R"({"VertexCount":1,"VerticesDataType":"Values","Vertices":[]})"},
               // Numbers a float cannot hold: read, they could never be written again.
               {"TexCoordBeyondFloat",
                R"({"VertexFormat":"Vertex,TexCoord0","VertexCount":1,"VerticesDataType":"Values",)"
                R"("Vertices":{"Positions":[0,0,0],"TexCoord0":[6e116,0]}})"},
               {"LightBeyondFloat", R"({"Lights":[{"Type":"Vorlane.DefTypes.TLightDef","Intensity":-1e39}]})"},
               {"MaterialBeyondFloat", R"({"Materials":[{"Id":"a","SpecPow":1e300}]})"},
               {"KeyTimeBeyondFloat",
                R"({"Animations":[{"Id":"a","Stages":[{"Id":"s","Interpolators":[{"Type":"TPoint3DInterpolatorDef",)"
                R"("Duration":1e40,"Keys":[]}]}]}]})"}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::unique_ptr<TModelDef> Model;
    // The assignment only happens if reading returns, so a throw must leave the pointer null: no
    // partial model reaches the caller.
    EXPECT_THROW(Model = ReadModelDefFromJSON(C.Text), Exception);
    EXPECT_EQ(Model, nullptr);
  }
  // Cases[6] is the TexCoordBeyondFloat input; the message names the number as it was written.
  Testing::ExpectThrowsWithMessage<EConvertError>(
      [&] { (void)ReadModelDefFromJSON(Cases[6].Text); }, "number 6e116 is beyond the range of a float");
}

// A material that fails after it entered the material map leaves neither itself nor its
// sub-materials behind; the materials read before it stay in the model, whole.
TEST(TModelDef, AFailedMaterialLeavesNoTraceAndKeepsWhatWasReadBefore) {
  struct TCase {
    const char* Name;
    const char* Bad;
  } Cases[] = {
      {"KindOutOfRange", R"({"Id":"bad","Kind":99})"},
      {"IncompatibleTextureAsset", R"({"Id":"bad","Textures":[{"Asset":{"Type":"TOther"}}]})"},
      {"SubMaterialOfAPlainMaterial", R"({"Id":"bad","Materials":[{"Id":"sub"}]})"},
      {"FailingSubMaterial", R"({"Id":"bad","Kind":7,"Materials":[{"Id":"sub"},{"Id":"sub2","Kind":99}]})"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TModelDef Model;
    // The good material comes first with Kind 7 and a sub-material, so each bad entry fails after
    // one whole material has already been entered.
    const auto Json = ParseObject(std::string(R"({"Materials":[{"Id":"good","Kind":7,"Materials":[{"Id":"inner"}]},)") +
                                  C.Bad + "]}");
    EXPECT_THROW(Model.FromJSON(*Json), Exception);
    // Only the top-level good material counts, while "inner" can still be found through the
    // search.
    EXPECT_EQ(Model.MaterialCount(), 1);
    ASSERT_NE(Model.GetMaterial("good"), nullptr);
    EXPECT_NE(Model.FindMaterialById("inner"), nullptr);
    for (const char* Gone : {"bad", "sub", "sub2"})
      EXPECT_EQ(Model.FindMaterialById(Gone), nullptr) << Gone;
    // The model still has a non-zero size, and its written text still holds the inner material.
    EXPECT_GT(Model.GetSize(), 0);
    EXPECT_NE(Model.ToJSON()->ToString().find(R"("Id":"inner")"), std::string::npos);
  }
}

// Lights and cameras read from "Children" keep the parent they were read under, so their
// absolute place follows it.
TEST(TModelDef, ChildLightsAndCamerasKeepTheirParent) {
  // Each transform string ends with its translation. The arm moves by (1,0,0), the lamp by (0,2,0)
  // and the eye by (0,0,3), so their absolute positions add up to (1,2,0) and (1,0,3).
  const auto Model = ReadModelDefFromJSON(R"({"Id":"m","Children":[{"Type":"Vorlane.DefTypes.TMeshDef","Id":"arm",)"
                                          R"("Transform":"1 0 0 0 0 1 0 0 0 0 1 0 1 0 0 1","Children":[)"
                                          R"({"Type":"Vorlane.DefTypes.TLightDef","Id":"lamp","Owner":"arm",)"
                                          R"("Transform":"1 0 0 0 0 1 0 0 0 0 1 0 0 2 0 1"},)"
                                          R"({"Type":"Vorlane.DefTypes.TCameraDef","Id":"eye","Owner":"arm",)"
                                          R"("Transform":"1 0 0 0 0 1 0 0 0 0 1 0 0 0 3 1"}]}]})");
  TTransformDef* Arm = Model->FindChildById("arm", true);
  TTransformDef* Lamp = Model->FindChildById("lamp", true);
  TTransformDef* Eye = Model->FindChildById("eye", true);
  ASSERT_TRUE(dynamic_cast<TLightDef*>(Lamp) && dynamic_cast<TCameraDef*>(Eye));
  EXPECT_EQ(Lamp->GetOwnerRef(), Arm);
  EXPECT_EQ(Eye->GetOwnerRef(), Arm);
  EXPECT_EQ(Lamp->GetAbsoluteTransformation(), TMatrix3D::CreateTranslation({1, 2, 0}));
  EXPECT_EQ(Eye->GetAbsoluteTransformation(), TMatrix3D::CreateTranslation({1, 0, 3}));

  // Directly under the model too; but a camera of the model's own list whose "Owner"
  // is null has no owner after reading.
  TModelDef Model2;
  Model2.SetId("m2");
  // A light read from the model's own children with "Owner" set to the model id gets the model
  // itself as its owner.
  Model2.FromJSON(*ParseObject(R"({"Id":"m2","Children":[{"Type":"Vorlane.DefTypes.TLightDef","Id":"top","Owner":"m2"}]})"));
  EXPECT_EQ(Model2.FindChildById("top", true)->GetOwnerRef(), &Model2);
  TCameraDef* Free = TCameraDef::CreateInModel(&Model2);
  // Reading a null "Owner" clears the owner that CreateInModel may have set.
  Free->FromJSON(&Model2, *ParseObject(R"({"Type":"Vorlane.DefTypes.TCameraDef","Id":"free","Owner":null})"));
  EXPECT_EQ(Free->GetOwnerRef(), nullptr);
}

// Removing a mesh must not leave anything pointing at it: the next write would read
// freed memory (the address checker sees it).
TEST(TModelDef, RemovingAMeshClearsEveryReferenceToIt) {
  const auto Model = ReadModelDefFromJSON(R"({"Id":"m","Children":[)"
                                          R"({"Type":"Vorlane.DefTypes.TMeshDef","Id":"body","Children":[)"
                                          R"({"Type":"Vorlane.DefTypes.TMeshDef","Id":"wheel"}]},)"
                                          R"({"Type":"Vorlane.DefTypes.TSegmentDef","Id":"copy","Reference":"wheel"}],)"
                                          R"("Lights":[{"Type":"Vorlane.DefTypes.TLightDef","Id":"sun","Owner":"wheel"}]})");
  auto* Body = dynamic_cast<TMeshDef*>(Model->FindChildById("body", true));
  TTransformDef* Wheel = Model->FindChildById("wheel", true);
  auto* Segment = dynamic_cast<TSegmentDef*>(Model->FindChildById("copy", true));
  ASSERT_TRUE(Body && Segment);
  ASSERT_EQ(Segment->Reference(), Wheel);
  ASSERT_EQ(Model->FindLightById("sun")->GetOwnerRef(), Wheel);
  // A controller targets the wheel, and an animation stage references the body, so both must go
  // when the body is removed.
  Model->AddController(std::make_unique<TControllerDef>(Wheel));
  TAnimationDef* Anim = Model->AddEmptyAnimation("spin");
  Anim->AddStage(std::make_unique<TAnimationStageDef>(Anim))->SetReference(Body);

  Model->RemoveMesh(Body);
  // The wheel was below the body, so it goes with it, and its segment, light owner and controller
  // references are cleared too.
  EXPECT_EQ(Model->FindChildById("wheel", false), nullptr);
  EXPECT_EQ(Segment->Reference(), nullptr);
  EXPECT_EQ(Model->FindLightById("sun")->GetOwnerRef(), nullptr);
  EXPECT_EQ(Model->FindControllerByTransform(Wheel, false), nullptr); // it skinned what went
  EXPECT_TRUE(Model->Controllers()->empty());
  EXPECT_TRUE(Anim->Stages().empty()); // the stage animated what went
  const std::string Text = Model->ToJSON()->ToString();
  EXPECT_EQ(Text.find("body"), std::string::npos);
  // The light stays, written with a null owner instead of a stale id.
  EXPECT_NE(Text.find(R"("Id":"sun","Owner":null)"), std::string::npos) << Text;

  // Clearing all children does the same.
  Body = dynamic_cast<TMeshDef*>(Model->AddChild(std::make_unique<TMeshDef>(Model.get())) >= 0
                                     ? Model->Child(Model->ChildCount() - 1)
                                     : nullptr);
  ASSERT_NE(Body, nullptr);
  Model->AddController(std::make_unique<TControllerDef>(Body));
  // ClearChildren removes the controller of the child it drops, just as RemoveMesh does.
  Model->ClearChildren();
  EXPECT_TRUE(Model->Controllers()->empty());
  (void)Model->ToJSON();
}

// AddChild does not set the child's owner: a mesh put in that way is still part of
// the model's tree, so removing what lies below it clears the model's references.
TEST(TModelDef, RemovalBelowAChildWithoutOwnerClearsReferences) {
  TModelDef Model;
  Model.SetId("m");
  Model.AddChild(std::make_unique<TMeshDef>());
  TTransformDef* Body = Model.Child(0);
  Body->SetId("body");
  Body->AddChild(std::make_unique<TMeshDef>());
  TTransformDef* Wheel = Body->Child(0);
  Wheel->SetId("wheel");
  TLightDef* Light = TLightDef::CreateInModel(&Model);
  ASSERT_NE(Light, nullptr);
  Light->SetOwnerRef(Wheel);
  Model.AddController(std::make_unique<TControllerDef>(Wheel));

  // The removal is made on the body, not on the model, yet the light's owner and the wheel's
  // controller are cleared all the same.
  Body->RemoveChild(Wheel);
  EXPECT_EQ(Light->GetOwnerRef(), nullptr);
  // Controllers() may return nullptr when the model has no controller list.
  EXPECT_TRUE(!Model.Controllers() || Model.Controllers()->empty()); // it went with its mesh
  const std::string Text = Model.ToJSON()->ToString();
  EXPECT_EQ(Text.find("wheel"), std::string::npos) << Text;
}

// A skin controller deforms its mesh only: whichever way the mesh goes, the controller
// goes with it (and out of its armature), the others keep their numbers in order, and
// the model writes a file that reads back. A controller left without target would be
// written as "Target": "" and refused on reading.
TEST(TModelDef, ASkinControllerGoesWithItsMeshAndTheModelReadsBack) {
  // The same skin text is spliced into two controllers. "climb" has none, yet the expected lists
  // show it goes with its mesh too.
  const std::string Skin = R"("Skin":{"Type":"Vorlane.DefTypes.TSkinDef","Id":"s","Skeleton":"hip",)"
                           R"("LinkedJoints":[{"Id":"hip","Joint":"hip","Weights":"1","Indices":"0"}]})";
  const std::string Json =
      R"({"Id":"rig","Children":[{"Type":"Vorlane.DefTypes.TMeshDef","Id":"body"},)"
      R"({"Type":"Vorlane.DefTypes.TMeshDef","Id":"group","Children":[)"
      R"({"Type":"Vorlane.DefTypes.TMeshDef","Id":"limb","Children":[{"Type":"Vorlane.DefTypes.TMeshDef","Id":"hand"}]}]}],)"
      R"("Armatures":[{"Type":"Vorlane.DefTypes.TArmatureDef","Id":"arm",)"
      R"("Root":{"Type":"Vorlane.DefTypes.TJointDef","Id":"hip"},"Controllers":["cbody","chand","climb"]}],)"
      R"("Controllers":[{"Type":"Vorlane.DefTypes.TControllerDef","Id":"cbody","Target":"body",)" + Skin + "}," +
      R"({"Type":"Vorlane.DefTypes.TControllerDef","Id":"chand","Target":"hand",)" + Skin + "}," +
      R"({"Type":"Vorlane.DefTypes.TControllerDef","Id":"climb","Target":"limb"}]})";
  const auto Mesh = [](TModelDef& AModel, const char* AId) {
    return dynamic_cast<TMeshDef*>(AModel.FindChildById(AId, true));
  };
  struct TCase {
    const char* Name;
    std::function<void(TModelDef&)> Remove;
    std::vector<std::string> Left;
  };
  const TCase Cases[] = {
      {"the model's RemoveChild", [&](TModelDef& M) { M.RemoveChild(Mesh(M, "body")); }, {"chand", "climb"}},
      {"the model's RemoveMesh", [&](TModelDef& M) { M.RemoveMesh(Mesh(M, "body")); }, {"chand", "climb"}},
      {"the model's ClearChildren", [&](TModelDef& M) { M.ClearChildren(); }, {}},
      {"a parent's RemoveMesh", [&](TModelDef& M) { Mesh(M, "limb")->RemoveMesh(Mesh(M, "hand")); }, {"cbody", "climb"}},
      {"a grandparent's ClearChildren", [&](TModelDef& M) { Mesh(M, "group")->ClearChildren(); }, {"cbody"}},
  };
  // Checks that the controllers are numbered 0, 1, 2 in list order, and that the armature "arm"
  // lists exactly the same ids in the same order.
  const auto ExpectControllers = [](const TModelDef& AModel, const std::vector<std::string>& AIds) {
    std::vector<std::string> Ids;
    // Stands in for a model that has no controller list at all.
    static const std::vector<std::unique_ptr<TControllerDef>> None;
    for (const auto& Controller : AModel.Controllers() ? *AModel.Controllers() : None) {
      EXPECT_EQ(Controller->Index(), static_cast<int>(Ids.size()));
      Ids.push_back(Controller->Id());
    }
    EXPECT_EQ(Ids, AIds);
    std::vector<std::string> Registered;
    for (const TControllerDef* Controller : AModel.FindArmatureById("arm")->Controllers())
      Registered.push_back(Controller->Id());
    EXPECT_EQ(Registered, AIds);
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const auto Model = ReadModelDefFromJSON(Json);
    ExpectControllers(*Model, {"cbody", "chand", "climb"});
    Case.Remove(*Model);
    ExpectControllers(*Model, Case.Left);
    const std::string Written = Model->ToJSON()->ToString();
    std::unique_ptr<TModelDef> Back;
    // Reading the written text must not throw, which would happen if a controller had been left
    // behind without a target.
    ASSERT_NO_THROW(Back = ReadModelDefFromJSON(Written)) << Written;
    ExpectControllers(*Back, Case.Left);
  }
}

// A skin controller goes with its mesh; whoever else held it lets go first: a light
// or camera it owns, and an armature placed in the transform tree that lists it.
TEST(TModelDef, AControllerThatGoesWithItsMeshLeavesNoHolderBehind) {
  TModelDef Model;
  Model.SetId("m");
  // AddChild returns the new child's index, which Child turns back into the node.
  TTransformDef* Body = Model.Child(Model.AddChild(std::make_unique<TMeshDef>(&Model)));
  Body->SetId("body");
  TControllerDef* Ctrl = Model.AddController(std::make_unique<TControllerDef>(Body));
  Ctrl->SetId("ctrl");
  TLightDef* Light = TLightDef::CreateInModel(&Model);
  TCameraDef* Camera = TCameraDef::CreateInModel(&Model);
  ASSERT_TRUE(Light && Camera);
  Light->SetId("lamp");
  // The controller owns both a light and a camera, and an armature placed in the tree lists it, so
  // three holders must let go.
  Light->SetOwnerRef(Ctrl);
  Camera->SetId("eye");
  Camera->SetOwnerRef(Ctrl);
  auto* Placed = static_cast<TArmatureDef*>(Model.Child(Model.AddChild(std::make_unique<TArmatureDef>(&Model))));
  Placed->SetId("placed");
  Placed->AddController(Ctrl);

  Model.RemoveChild(Body);
  EXPECT_EQ(Model.FindControllerById("ctrl", false), nullptr);
  EXPECT_EQ(Light->GetOwnerRef(), nullptr);
  EXPECT_EQ(Camera->GetOwnerRef(), nullptr);
  EXPECT_TRUE(Placed->Controllers().empty());
  const std::string Text = Model.ToJSON()->ToString();
  EXPECT_EQ(Text.find("ctrl"), std::string::npos) << Text;
  std::unique_ptr<TModelDef> Back;
  ASSERT_NO_THROW(Back = ReadModelDefFromJSON(Text)) << Text;
  // The model written after the removal reads back and writes the same text.
  EXPECT_EQ(Back->ToJSON()->ToString(), Text);
}

TEST(TModelDef, TextureAssetsMatchByNormalisedNames) {
  TModelDef Model;
  auto Registered = std::make_unique<TVorlaneTextureAsset>();
  Registered->SetOriginalFilename("textures\\wood.png");
  Registered->SetFilename("textures\\wood.png");
  TVorlaneTextureAsset* Raw = Model.AdoptTextureAsset(std::move(Registered));
  Model.RegisterTextureAsset(Raw);
  TVorlaneTextureAsset Other;
  Other.SetOriginalFilename("textures/wood.png");
  Other.SetFilename("textures/wood.png");
  // The registered name uses backslashes, so the exact check fails for the slash form.
  EXPECT_FALSE(Model.TextureAssetExists(&Other));
  // The lookup compares normalised names and finds the registered asset even though the separators
  // differ.
  EXPECT_EQ(Model.TryGetTextureAsset(&Other), Raw);
  TVorlaneTextureAsset ByName;
  ByName.SetFilename("elsewhere/wood.png");
  // A different directory with the same file name still finds the asset, so the lookup also falls
  // back on the file name alone.
  EXPECT_EQ(Model.TryGetTextureAsset(&ByName), Raw);
}

TEST(TMetaDef, TagsKeepTheirKindThroughAWriteAndARead) {
  TModelMetaDef Meta;
  EXPECT_EQ(Meta.Title(), "");
  EXPECT_EQ(Meta.Polygons(), 0);
  EXPECT_FALSE(Meta.MobileSuitable());
  Meta.SetPolygons(1200);
  Meta.SetMobileSuitable(true);
  // 2.0 must be written as "2.0" so it reads back as a float, and 5000000000, beyond 32 bits, must
  // stay an integer.
  Meta.SetTagAsFloat("Whole", 2.0);
  Meta.SetTagAsFloat("Tiny", 1e-20);
  Meta.SetTagAsInt("Big", 5000000000);
  const std::string Text = Meta.ToJSON()->ToString();
  EXPECT_EQ(Text, R"({"Type":"Vorlane.DefTypes.TModelMetaDef","Id":"","Polygons":1200,"MobileSuitable":true,)"
                  R"("Whole":2.0,"Tiny":1E-20,"Big":5000000000})");
  TModelMetaDef Back;
  Back.FromJSON(nullptr, *ParseObject(Text));
  EXPECT_EQ(Back.Polygons(), 1200);
  EXPECT_EQ(Back.GetTagAsFloat("Whole"), 2.0);
  EXPECT_EQ(Back.GetTagAsFloat("Tiny"), 1e-20);
  EXPECT_EQ(Back.GetTagAsInt("Big"), 5000000000);
  // Keys written by the class, "Type" and "Polygons", come back as tags of their own kind.
  EXPECT_EQ(Back.GetTagAsString("Type"), "Vorlane.DefTypes.TModelMetaDef");
  EXPECT_EQ(Back.GetTagAsFloat("Polygons"), 1200.0);
  // Reading converts where no value is lost: an integer reads as a float, and a whole float reads
  // as an integer. Text and numbers never convert into each other.
  EXPECT_EQ(Back.GetTagAsInt("Whole"), 2);
  EXPECT_THROW((void)Back.GetTagAsString("Polygons"), EInvalidCast);
  EXPECT_THROW((void)Back.GetTagAsInt("Type"), EInvalidCast);
  // Null and array values are not allowed tag kinds, so they are kept as empty tags.
  Back.FromJSON(nullptr, *ParseObject(R"({"f":2.5,"n":null,"a":[1],"s":"x"})"));
  EXPECT_THROW((void)Back.GetTagAsInt("f"), EInvalidCast); // a fraction is not cut off
  EXPECT_TRUE(Back.GetTag("n").IsEmpty());
  EXPECT_TRUE(Back.GetTag("a").IsEmpty());
  EXPECT_EQ(Back.GetTagAsString("s"), "x");
  Testing::ExpectThrowsWithMessage<Exception>([&] { Back.SetTag("x", TValue::Empty()); },
                                              "TMetaDef.SetTag(): invalid meta tag type - only string, int, float and bool allowed");
}

// A part made for one holder (a draft) and added to another names the one that holds
// it: once the draft is gone, the model still writes, reads back the same, and reads
// new parts through the right holder.
TEST(TModelDef, APartAddedToAHolderNamesThatHolderNotTheOneItWasMadeFor) {
  struct TCase {
    const char* Name;
    // Adds a part made for a draft of its own to AModel; the draft goes when the
    // returned object does. Returns the check of the part's back-pointer.
    std::function<std::function<bool()>(TModelDef& AModel, std::shared_ptr<void>& ADraft)> Add;
    const char* Written;
  };
  const TCase Cases[] = {
      {"stage of another animation",
       [](TModelDef& AModel, std::shared_ptr<void>& ADraft) -> std::function<bool()> {
         auto Draft = std::make_shared<TAnimationDef>(&AModel);
         ADraft = Draft;
         TAnimationDef* Walk = AModel.AddEmptyAnimation("walk");
         // The stage is made for the draft animation and added to "walk"; after adding, it must
         // name "walk".
         auto Stage = std::make_unique<TAnimationStageDef>(Draft.get());
         Stage->SetId("step");
         Stage->SetReference(AModel.Child(0));
         TAnimationStageDef* Added = Walk->AddStage(std::move(Stage));
         // The check runs after the draft is freed, so it only compares pointers captured by
         // value.
         return [=] { return Added->Animation() == Walk; };
       },
       R"("Id":"step","Animation":"walk")"},
      {"interpolator of another stage",
       [](TModelDef& AModel, std::shared_ptr<void>& ADraft) -> std::function<bool()> {
         auto Draft = std::make_shared<TAnimationStageDef>();
         ADraft = Draft;
         TAnimationDef* Walk = AModel.AddEmptyAnimation("walk");
         TAnimationStageDef* Stage = Walk->AddStage(std::make_unique<TAnimationStageDef>(Walk));
         Stage->SetId("step");
         Stage->SetReference(AModel.Child(0));
         auto Inter = std::make_unique<TPoint3DInterpolatorDef>(Draft.get());
         Inter->SetId("move");
         TInterpolatorDefBase* Added = Stage->AddInterpolator(std::move(Inter));
         return [=] { return Added->Stage() == Stage; };
       },
       R"("Stage":"step")"},
      {"texture of another material",
       [](TModelDef& AModel, std::shared_ptr<void>& ADraft) -> std::function<bool()> {
         // The draft material has no model, so after the texture moves into "wood" it must name
         // "wood" and find no assets package.
         auto Draft = std::make_shared<TMaterialDef>(nullptr, "draft");
         ADraft = Draft;
         TMaterialDef* Wood = AModel.AddMaterial("wood", std::make_unique<TMaterialDef>(&AModel, "wood"));
         auto Texture = std::make_unique<TTextureDef>(Draft.get(), TColorChannelDef::Normal, nullptr, false);
         Texture->SetId("grain");
         TTextureDef* Added = Wood->AddTexture(std::move(Texture));
         return [=] { return Added->Material() == Wood && Added->GetAssetsPackage() == nullptr; };
       },
       R"("Id":"grain","Channel":4)"},
      {"animation of another model",
       [](TModelDef& AModel, std::shared_ptr<void>& ADraft) -> std::function<bool()> {
         auto Draft = std::make_shared<TModelDef>();
         ADraft = Draft;
         auto Walk = std::make_unique<TAnimationDef>(Draft.get());
         Walk->SetId("walk");
         TAnimationDef* Added = AModel.AddAnimation(std::move(Walk));
         return [=, &AModel] {
           // A stage read into the animation finds its node in the model that holds it.
           Added->FromJSON(&AModel, *ParseObject(R"({"Id":"walk","Stages":[{"Id":"step","Reference":"body"}]})"));
           return Added->Model() == &AModel && Added->Stages().size() == 1 &&
                  Added->Stages()[0]->Reference() == AModel.Child(0);
         };
       },
       R"("Id":"step","Animation":"walk","Reference":"body")"},
      {"joint added below a joint",
       [](TModelDef& AModel, std::shared_ptr<void>& ADraft) -> std::function<bool()> {
         TArmatureDef* Arm = AModel.AddArmature(std::make_unique<TArmatureDef>(&AModel));
         auto Root = std::make_unique<TJointDef>(Arm);
         Root->SetId("hip");
         Root->SetTransform(TMatrix3D::CreateTranslation({0, 2, 0}));
         TJointDef* Hip = Root.get();
         Arm->SetRoot(std::move(Root));
         auto Draft = std::make_shared<TJointDef>(Arm);
         ADraft = Draft;
         auto Knee = std::make_unique<TJointDef>(Arm);
         Knee->SetId("knee");
         Knee->SetTransform(TMatrix3D::CreateTranslation({1, 0, 0}));
         TJointDef* Added = Hip->AddJoint(std::move(Knee));
         return [=] {
           const TMatrix3D Global = Added->EvaluateGlobalTransformation();
           // The knee's (1,0,0) lies below the hip's (0,2,0), so its global translation is (1,2,0)
           // only if it names the hip as parent.
           return Added->Parent() == Hip && Global.m41 == 1 && Global.m42 == 2;
         };
       },
       R"("Parent":"hip")"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TModelDef Model;
    Model.SetId("m");
    auto Body = std::make_unique<TMeshDef>(&Model);
    Body->SetId("body");
    Model.AddChild(std::move(Body));
    std::shared_ptr<void> Draft;
    const std::function<bool()> NamesItsHolder = C.Add(Model, Draft);
    // The draft is freed before the check and the write, so anything still pointing at it would be
    // read after it is gone.
    Draft.reset();
    EXPECT_TRUE(NamesItsHolder());
    const std::string Text = Model.ToJSON()->ToString();
    EXPECT_NE(Text.find(C.Written), std::string::npos) << Text;
    // The text written after the move reads back and writes the same.
    EXPECT_EQ(ReadModelDefFromJSON(Text)->ToJSON()->ToString(), Text);
  }
}

TEST(TModelDef, APartWhoseDraftHolderWentBeforeItWasAddedNamesNone) {
  // A part is made for a holder the caller then frees, before adding the part to
  // another: until then it names nothing, and writing it reads nothing freed.
  auto Animation = std::make_unique<TAnimationDef>(nullptr);
  Animation->SetId("draft");
  auto Stage = std::make_unique<TAnimationStageDef>(Animation.get());
  Stage->SetId("step");
  auto Inter = std::make_unique<TPoint3DInterpolatorDef>(Stage.get());
  Inter->SetId("move");
  auto Free = std::make_unique<TAnimationStageDef>(nullptr);
  auto Loose = std::make_unique<TPoint3DInterpolatorDef>(Free.get());
  auto DraftModel = std::make_unique<TModelDef>();
  auto Run = std::make_unique<TAnimationDef>(DraftModel.get());
  Run->SetId("run");
  auto DraftMaterial = std::make_unique<TMaterialDef>(nullptr, "draft");
  auto Grain = std::make_unique<TTextureDef>(DraftMaterial.get(), TColorChannelDef::Normal, nullptr, false);
  Grain->SetId("grain");
  // Every draft holder is freed here, while the parts made for them are still alive.
  Animation.reset();
  Free.reset();
  DraftModel.reset();
  DraftMaterial.reset();
  EXPECT_EQ(Run->Model(), nullptr);
  EXPECT_EQ(Grain->Material(), nullptr);
  // With no material there is no way to reach an assets package, so the call raises instead of
  // returning.
  EXPECT_THROW(static_cast<void>(Grain->GetAssetsPackage()), Exception);
  EXPECT_NE(Run->ToJSON(), nullptr);
  EXPECT_NE(Grain->ToJSON(), nullptr);
  EXPECT_EQ(Stage->Animation(), nullptr);
  EXPECT_EQ(Loose->Stage(), nullptr);
  // A stage without an animation writes an empty "Animation" name.
  EXPECT_NE(Stage->ToJSON()->ToString().find(R"("Animation":"")"), std::string::npos);
  EXPECT_NE(Loose->ToJSON(), nullptr);
  TModelDef Model;
  TAnimationDef* Walk = Model.AddEmptyAnimation("walk");
  TAnimationStageDef* Added = Walk->AddStage(std::move(Stage));
  EXPECT_EQ(Added->Animation(), Walk);
  // The interpolator was made for this stage but never added to it, so the stage still lists none.
  EXPECT_EQ(Added->Interpolators().size(), 0u);
  EXPECT_EQ(Added->AddInterpolator(std::move(Inter))->Stage(), Added);
  EXPECT_EQ(Model.AddAnimation(std::move(Run))->Model(), &Model);
  TMaterialDef* Wood = Model.AddMaterial("wood", std::make_unique<TMaterialDef>(&Model, "wood"));
  // Adding a part hands it to its new holder, which the part then names.
  EXPECT_EQ(Wood->AddTexture(std::move(Grain))->Material(), Wood);
}

} // namespace
} // namespace Vorlane
