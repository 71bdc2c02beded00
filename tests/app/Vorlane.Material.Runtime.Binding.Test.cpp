/*
 * Checks, without a GPU, how the run-time material turns its input list into calls on a
 * shader-input target. TRecordingTarget takes the place of the draw context: it records each
 * vector, matrix and texture that the binding sets, returns fixed engine matrices, and can be told
 * to throw from SetShaders. Each test adds inputs to a TVorlaneRuntimeMaterialSource, may call
 * Compile, and then calls Draw, which runs BindShaderInputs on the target. Compile errors reach
 * Reports through the OnCompileError handler. Two TBindingLight objects, Light1 and its child
 * Marker, give Reference inputs scene objects to resolve by path.
 */
#include "Vorlane.Material.Runtime.Binding.h"
#include "Vorlane.Material.Runtime.h"

#include "Vorlane.Platform.Colors.h"
#include "Vorlane.Platform.FmxObject.h"
#include "Vorlane.Platform.Graphics.h"
#include "Vorlane.TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace Vorlane {

/// A scene object's position, reached by path like a control's Position.
class TBindingPosition : public TPersistent {
  VORLANE_CLASS(TBindingPosition, TPersistent)
  float X() const { return FPoint.X; }
  void SetX(float AValue) { FPoint.X = AValue; }
  TPoint3D Point() const { return FPoint; }
  void SetPoint(TPoint3D AValue) { FPoint = AValue; }

private:
  // The reference test expects these exact numbers: "Light1.Position.Point" as Float3 gives {1.5,
  // -5, 2, 1}, and ".Z" gives 2.
  TPoint3D FPoint{1.5f, -5, 2};
};

/// A light as the binding meets it: a colour, a position and a matrix.
class TBindingLight : public TFmxObject {
  VORLANE_CLASS(TBindingLight, TFmxObject)
  using TFmxObject::TFmxObject;
  TBindingPosition* Position() const { return FPosition.get(); }
  // In this ARGB value, alpha is 0x80 (128), red is 0xFF, green is 0x40 (64) and blue is 0. The
  // Color cases expect it as {1, 64/255, 0, 128/255} in RGBA order.
  TAlphaColor Color() const { return 0x80FF4000u; }
  TMatrix3D LocalMatrix() const { return TMatrix3D::CreateTranslation({7, 8, 9}); }

private:
  // Each light owns its own position object, so Light1 and Marker resolve "Position.X" separately,
  // and both read 1.5.
  std::unique_ptr<TBindingPosition> FPosition = std::make_unique<TBindingPosition>();
};

VORLANE_DEFINE_CLASS(TBindingPosition, TPersistent, "Vorlane.Tests") {
  // These registrations are what let the path segments "X" and "Point" resolve. The lower-case
  // path case shows that matching ignores case.
  B.Property("X", &TBindingPosition::X, &TBindingPosition::SetX);
  B.Property("Point", &TBindingPosition::Point, &TBindingPosition::SetPoint);
}
VORLANE_DEFINE_CLASS(TBindingLight, TFmxObject, "Vorlane.Tests") {
  B.ReadOnly("Position", &TBindingLight::Position);
  // Color is registered with the alpha-colour type info. The Color cases then expect components
  // scaled to 0..1 rather than the raw integer.
  B.ReadOnly("Color", &TBindingLight::Color, TMemberVisibility::mvPublished, AlphaColorTypeInfo());
  B.ReadOnly("LocalMatrix", &TBindingLight::LocalMatrix);
}

namespace {

/// Records what the binding sets; the matrices of the draw are fixed.
class TRecordingTarget final : public IShaderInputTarget {
public:
  // FailShaders makes every activation of the user's pair throw. FailNext makes only the next
  // FailNext activations throw, counting down at each one.
  bool FailShaders = false;
  int ShaderActivations = 0;
  std::map<std::string, TVector3D> Vectors;
  std::map<std::string, TMatrix3D> Matrices;
  std::map<std::string, TTextureBitmap*> Textures;
  // Each matrix differs from the others, so the test can tell which engine matrix reached each
  // internal input. The camera's translation of 10 along z puts the eye at z = -10.
  TMatrix3D ModelViewProj = TMatrix3D::CreateScaling({2, 2, 2});
  TMatrix3D Model = TMatrix3D::CreateTranslation({1, 2, 3});
  TMatrix3D Camera = TMatrix3D::CreateTranslation({0, 0, 10});
  TMatrix3D Projection = TMatrix3D::CreateScaling({1, 3, 1});
  TMatrix3D Screen = TMatrix3D::CreateScaling({320, -240, 1});

  int FailNext = 0;

  /// Draws with the editor's plain stand-in pair (the user's pair failed).
  int StandInActivations = 0;
  bool FailStandIn = false;

  void SetShaders(TContextShader* AVertex, TContextShader*) override {
    // The fallback pair is recognised by its vertex shader's name prefix. It is counted apart from
    // ShaderActivations and never touches FailNext.
    if (AVertex->Name().starts_with("Vorlane.Editor.StandIn")) {
      ++StandInActivations;
      if (FailStandIn) throw std::runtime_error("no stand-in either");
      return;
    }
    ++ShaderActivations;
    const bool Fail = FailShaders || FailNext > 0;
    if (FailNext > 0) --FailNext;
    if (Fail) throw std::runtime_error("cannot create shader program: test.vs - test.ps");
  }
  void SetShaderVariable(const std::string& AName, const TVector3D& AValue) override { Vectors[AName] = AValue; }
  void SetShaderMatrix(const std::string& AName, const TMatrix3D& AMatrix) override { Matrices[AName] = AMatrix; }
  void SetShaderTexture(const std::string& AName, TTextureBitmap& AImage) override { Textures[AName] = &AImage; }
  TMatrix3D CurrentModelViewProjectionMatrix() const override { return ModelViewProj; }
  TMatrix3D CurrentMatrix() const override { return Model; }
  TMatrix3D CurrentCameraMatrix() const override { return Camera; }
  TMatrix3D CurrentCameraInvMatrix() const override { return Camera.Inverse(); }
  TMatrix3D CurrentProjectionMatrix() const override { return Projection; }
  TMatrix3D CurrentScreenMatrix() const override { return Screen; }
  // Empties only the recorded values. The activation counters and failure switches carry over,
  // which the fallback tests depend on.
  void Clear() {
    Vectors.clear();
    Matrices.clear();
    Textures.clear();
  }
};

class TBindShaderInputsTest : public ::testing::Test {
protected:
  void SetUp() override {
    Owner = Create<TComponent>(nullptr);
    Light = CreateOwned<TBindingLight>(Owner.get());
    Light->SetName("Light1");
    Marker = CreateOwned<TBindingLight>(Owner.get());
    Marker->SetName("Marker");
    // Parenting Marker to Light1 is what lets "Light1.Marker.Position.X" step from Light1 to its
    // child by name.
    Marker->SetParent(Light);
    Source = CreateOwned<TVorlaneRuntimeMaterialSource>(Owner.get());
    Source->SetOnCompileError([this](TObject*, const std::string& AMessage) { Reports.push_back(AMessage); });
  }
  void Add(const std::string& AName, TInputVariableType AType, TContextShaderVariableKind AKind, TValue AValue = {}) {
    // Every input sits in the pixel stage with the same index and size arguments. Only name, kind,
    // input type and value vary between tests.
    Source->AddInputVariable(AName, AKind, 0, 1, TContextShaderKind::PixelShader, 0, AType, AValue);
  }
  void Draw() { Source->RuntimeMaterial().BindShaderInputs(Target); }

  std::unique_ptr<TComponent> Owner;
  TBindingLight* Light = nullptr;
  TBindingLight* Marker = nullptr;
  TVorlaneRuntimeMaterialSource* Source = nullptr;
  TRecordingTarget Target;
  std::vector<std::string> Reports;
};

TEST_F(TBindShaderInputsTest, InternalInputsAreTheEnginesMatricesByExactName) {
  // "modelmatrix" is absent from Expected. An internal name that differs only in case therefore
  // sets nothing, and the map equality would fail if it did.
  for (const char* Name : {"ModelViewProjMatrix", "ModelViewProjMatrixIT", "ModelMatrix", "ModelMatrixIT",
                           "CameraMatrix", "CameraMatrixInv", "ProjectionMatrix", "ScreenMatrix", "modelmatrix"})
    Add(Name, TInputVariableType::ivtInternal, TContextShaderVariableKind::Matrix);
  Add("EyePos", TInputVariableType::ivtInternal, TContextShaderVariableKind::Vector);
  Draw();
  const std::map<std::string, TMatrix3D> Expected = {
      {"ModelViewProjMatrix", Target.ModelViewProj},
      {"ModelViewProjMatrixIT", Target.ModelViewProj.Inverse().Transpose()},
      {"ModelMatrix", Target.Model},
      {"ModelMatrixIT", Target.Model.Inverse().Transpose()},
      {"CameraMatrix", Target.Camera},
      {"CameraMatrixInv", Target.Camera.Inverse()},
      {"ProjectionMatrix", Target.Projection},
      {"ScreenMatrix", Target.Screen}};
  EXPECT_EQ(Target.Matrices, Expected);
  // The eye sits where the inverse of the camera matrix puts the origin.
  EXPECT_EQ(Target.Vectors.at("EyePos"), (TVector3D{0, 0, -10, 1}));
  // Only EyePos is a vector, so no matrix input leaked into the vector map.
  EXPECT_EQ(Target.Vectors.size(), 1u);
}

TEST_F(TBindShaderInputsTest, DefaultInputsSendTheirConstants) {
  Add("F", TInputVariableType::ivtDefault, TContextShaderVariableKind::Float, TValue::From(0.5f));
  Add("F2Empty", TInputVariableType::ivtDefault, TContextShaderVariableKind::Float2);
  Add("F2", TInputVariableType::ivtDefault, TContextShaderVariableKind::Float2, TValue::From(TPointF{3, 4}));
  Add("F3", TInputVariableType::ivtDefault, TContextShaderVariableKind::Float3, TValue::From(TPoint3D{1, 2, 3}));
  Add("V", TInputVariableType::ivtDefault, TContextShaderVariableKind::Vector, TValue::From(TVector3D{1, 2, 3, 4}));
  Add("M", TInputVariableType::ivtDefault, TContextShaderVariableKind::Matrix,
      TValue::From(TMatrix3D::CreateTranslation({4, 5, 6})));
  Draw();
  // Each non-matrix kind is sent as a 4-vector. Float fills x and zeros the rest, Float2 fills x
  // and y, and Float3 sets w to 1. An input with no value sends zeros and raises no report.
  const std::map<std::string, TVector3D> Expected = {{"F", {0.5f, 0, 0, 0}}, {"F2Empty", {0, 0, 0, 0}},
                                                     {"F2", {3, 4, 0, 0}},   {"F3", {1, 2, 3, 1}},
                                                     {"V", {1, 2, 3, 4}}};
  EXPECT_EQ(Target.Vectors, Expected);
  EXPECT_EQ(Target.Matrices.at("M"), TMatrix3D::CreateTranslation({4, 5, 6}));
  EXPECT_TRUE(Reports.empty());
}

// A string stored in a Vector input sends zeros. Two draws give one report, and after the second
// Compile one more draw gives a second report.
TEST_F(TBindShaderInputsTest, AStoredValueOfTheWrongTypeDrawsZerosAndIsReportedOncePerCompile) {
  Add("Tint", TInputVariableType::ivtDefault, TContextShaderVariableKind::Vector, TValue::From(std::string("red")));
  Source->Compile();
  Draw();
  Draw();
  EXPECT_EQ(Target.Vectors.at("Tint"), (TVector3D{0, 0, 0, 0}));
  EXPECT_EQ(Reports, std::vector<std::string>{"input \"Tint\": the stored value does not fit its data type"});
  Source->Compile();
  Draw();
  EXPECT_EQ(Reports.size(), 2u);
}

// Of the four texture inputs, only the one that is enabled, has an image and has a list entry is
// bound. It is bound as the very image object held in the list.
TEST_F(TBindShaderInputsTest, TexturesAreBoundByNameWhenEnabledAndLoaded) {
  auto AddTexture = [this](const std::string& AKey, bool AEnabled, bool AWithImage) {
    Add(AKey, TInputVariableType::ivtDefault, TContextShaderVariableKind::Texture);
    TTextureListEntry Entry;
    TTextureListEntry::Create(Entry, AKey);
    Entry.Enabled = AEnabled;
    if (AWithImage) Entry.Image = std::make_unique<TTextureBitmap>(2, 2);
    Source->AddTexture(std::move(Entry));
  };
  AddTexture("Albedo", true, true);
  AddTexture("Disabled", false, true);
  AddTexture("Empty", true, false);
  Add("NoSuchTexture", TInputVariableType::ivtDefault, TContextShaderVariableKind::Texture);
  Draw();
  ASSERT_EQ(Target.Textures.size(), 1u);
  EXPECT_EQ(Target.Textures.at("Albedo"), Source->Textures().Find("Albedo")->Image.get());
}

// Three failing frames try the user's pair once (ShaderActivations 1) and report once. Every frame
// then draws with the fallback pair, which sets only ModelViewProjMatrix.
TEST_F(TBindShaderInputsTest, AFailedShaderPairIsReportedOnceAndNotRetriedUntilTheNextCompile) {
  Add("F", TInputVariableType::ivtDefault, TContextShaderVariableKind::Float, TValue::From(1.0f));
  Source->Compile();
  Target.FailShaders = true;
  for (int Frame = 0; Frame < 3; ++Frame) Draw();
  EXPECT_EQ(Reports, std::vector<std::string>{"cannot create shader program: test.vs - test.ps"});
  EXPECT_EQ(Target.ShaderActivations, 1);
  // With no earlier pair that worked, the object is drawn plain grey: only the
  // engine's matrix is set, none of the user's inputs.
  EXPECT_EQ(Target.StandInActivations, 3);
  EXPECT_TRUE(Target.Vectors.empty());
  EXPECT_EQ(Target.Matrices.at("ModelViewProjMatrix"), Target.ModelViewProj);
  EXPECT_TRUE(Source->RuntimeMaterial().CanDraw());
  // Without even the stand-in the object is left out of the picture.
  Target.FailStandIn = true;
  Draw();
  EXPECT_FALSE(Source->RuntimeMaterial().CanDraw());
  Target.FailStandIn = false;

  // Compile clears the failed state, so the next draw tries the pair once more (activation 2,
  // report 2), and the following draw does not retry it.
  Source->Compile();
  Draw();
  Draw();
  EXPECT_EQ(Reports.size(), 2u);
  EXPECT_EQ(Target.ShaderActivations, 2);
  Target.FailShaders = false;
  Source->Compile();
  Draw();
  EXPECT_EQ(Target.Vectors.at("F"), (TVector3D{1, 0, 0, 0}));
  EXPECT_TRUE(Source->RuntimeMaterial().CanDraw());
}

// A compile with broken pixel code replaces the registry's sources. When that pair fails to
// activate, the binding returns to the last pair that worked.
TEST_F(TBindShaderInputsTest, ABrokenCompileFallsBackToThePairThatWorkedLast) {
  Add("F", TInputVariableType::ivtDefault, TContextShaderVariableKind::Float, TValue::From(1.0f));
  Source->Compile();
  Draw();
  const auto GoodPixel = Source->RuntimeMaterial().PixelShader()->Sources();
  TStringList Lines;
  Lines.SetText("void main(){ broken }");
  Source->SetPixelShaderCode(Lines);
  Source->Compile();
  ASSERT_NE(Source->RuntimeMaterial().PixelShader()->Sources(), GoodPixel);
  // FailNext = 1 makes only the broken pair's single activation throw, so the restored pair
  // succeeds.
  Target.FailNext = 1;
  Target.Clear();
  Draw();
  Draw();
  // Reported once; the good code is back in the registry and draws with its inputs.
  EXPECT_EQ(Reports, std::vector<std::string>{"cannot create shader program: test.vs - test.ps"});
  EXPECT_EQ(Source->RuntimeMaterial().PixelShader()->Sources(), GoodPixel);
  // Four activations in total: the first good draw, then the failed attempt and the restored pair
  // in the next draw, then the restored pair again in the last draw.
  EXPECT_EQ(Target.ShaderActivations, 4);
  EXPECT_EQ(Target.Vectors.at("F"), (TVector3D{1, 0, 0, 0}));
  // The user's text stays for the next edit.
  EXPECT_EQ(Source->PixelShaderCode().Text(), "void main(){ broken }\r\n");
}

TEST_F(TBindShaderInputsTest, ReferenceInputsReadSceneObjectsByPath) {
  struct TCase {
    const char* Path;
    TContextShaderVariableKind Kind;
    TVector3D Expected;
  };
  // Each case resolves one Reference input. The cases cover case-insensitive segments, a field
  // inside a record value, a colour as Vector and as Float3 (alpha forced to 1), a record of the
  // wrong kind (zeros), and a child reached by name.
  const TCase Cases[] = {
      {"Light1.Position.X", TContextShaderVariableKind::Float, {1.5f, 0, 0, 0}},
      {"light1.position.x", TContextShaderVariableKind::Float, {1.5f, 0, 0, 0}},
      {"Light1.Position.Point", TContextShaderVariableKind::Float3, {1.5f, -5, 2, 1}},
      {"Light1.Position.Point.Z", TContextShaderVariableKind::Float, {2, 0, 0, 0}},
      {"Light1.Color", TContextShaderVariableKind::Vector, {1, 64 / 255.0f, 0, 128 / 255.0f}},
      {"Light1.Color", TContextShaderVariableKind::Float3, {1, 64 / 255.0f, 0, 1}},
      // A record of another type sends zeros.
      {"Light1.Position.Point", TContextShaderVariableKind::Vector, {0, 0, 0, 0}},
      // A child of the object reached so far, by name.
      {"Light1.Marker.Position.X", TContextShaderVariableKind::Float, {1.5f, 0, 0, 0}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Path);
    Target.Clear();
    // Inputs are cleared for each case, so the single input "Input" is the only thing that can set
    // Vectors.
    Source->GetInputs().Clear();
    Add("Input", TInputVariableType::ivtReference, C.Kind, TValue::From(std::string(C.Path)));
    Draw();
    ASSERT_EQ(Target.Vectors.count("Input"), 1u);
    EXPECT_EQ(Target.Vectors.at("Input"), C.Expected);
  }
  EXPECT_TRUE(Reports.empty());
}

TEST_F(TBindShaderInputsTest, AReferenceMatrixReachesAMat4Uniform) {
  Add("LightMatrix", TInputVariableType::ivtReference, TContextShaderVariableKind::Matrix,
      TValue::From(std::string("Light1.LocalMatrix")));
  Draw();
  EXPECT_EQ(Target.Matrices.at("LightMatrix"), TMatrix3D::CreateTranslation({7, 8, 9}));
}

// A path that names an unknown member, an unknown object, or only an object leaves its input unset
// and is reported once across two draws. An empty path is neither set nor reported, and the later
// Default input is still sent.
TEST_F(TBindShaderInputsTest, AnUnresolvedPathStaysUnsetIsReportedOnceAndTheDrawGoesOn) {
  Add("Skipped", TInputVariableType::ivtReference, TContextShaderVariableKind::Float,
      TValue::From(std::string("Light1.Nothing.X")));
  Add("NoObject", TInputVariableType::ivtReference, TContextShaderVariableKind::Float,
      TValue::From(std::string("Light9.Position.X")));
  Add("NoDot", TInputVariableType::ivtReference, TContextShaderVariableKind::Float,
      TValue::From(std::string("Light1")));
  Add("Empty", TInputVariableType::ivtReference, TContextShaderVariableKind::Float, TValue::From(std::string()));
  Add("After", TInputVariableType::ivtDefault, TContextShaderVariableKind::Float, TValue::From(2.0f));
  Draw();
  Draw();
  EXPECT_EQ(Target.Vectors, (std::map<std::string, TVector3D>{{"After", {2, 0, 0, 0}}}));
  EXPECT_EQ(Reports, (std::vector<std::string>{"input \"Skipped\": the path \"Light1.Nothing.X\" names no property",
                                               "input \"NoObject\": the path \"Light9.Position.X\" names no property",
                                               "input \"NoDot\": the path \"Light1\" names no property"}));
}

} // namespace
} // namespace Vorlane
