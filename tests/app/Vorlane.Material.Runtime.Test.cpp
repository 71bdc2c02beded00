/*
 * Exercises the runtime material source: its default shader text, how Compile turns inputs into
 * shader variables and registers vertex and pixel shaders with the shader manager, name-keyed
 * input and texture storage, Clear, converting variable values to and from text, and creation by
 * class name. Each test builds its source through NewSource with its own shader name, because
 * Compile registers shaders under that name plus ".vs" or ".ps" and FindShader looks them up by
 * that name. One table of change handlers drives both the death test and the FreeLater test, so
 * both change hooks are checked for a direct free and for a deferred one.
 */
#include "Vorlane.Material.Runtime.h"

#include "Vorlane.ClassRegistrationGuard.h"
#include "Vorlane.Platform.Math.h"
#include "Vorlane.Platform.FreeLater.h"
#include "Vorlane.Platform.Messaging.h"
#include "Vorlane.Platform.Vectors.h"
#include "Vorlane.TestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace Vorlane;

namespace {

/// A fresh source whose shaders register under a name no other test uses.
std::unique_ptr<TVorlaneRuntimeMaterialSource> NewSource(const std::string& AShaderName) {
  // A source created without a name reports "test", so the name is replaced here, before any
  // Compile can register shaders under it.
  auto Source = Create<TVorlaneRuntimeMaterialSource>(nullptr);
  Source->SetShaderName(AShaderName);
  return Source;
}

// Takes only the first source of the shader; at(0) throws rather than reading past the end if the
// shader has none.
std::string CodeOf(const TContextShader* AShader) {
  const auto& Code = AShader->Sources().at(0).Code;
  return std::string(Code.begin(), Code.end());
}

// Keeps declaration order, so comparisons check both which variables Compile declared and the
// order it declared them in.
std::vector<std::string> NamesOf(const TContextShaderVariables& AVariables) {
  std::vector<std::string> Names;
  for (const auto& Variable : AVariables) Names.push_back(Variable.Name);
  return Names;
}

// Increments the caller's counter when destroyed, so a test can count how often each texture image
// is freed; the counter is held by reference and must outlive the image.
class TCountedImage : public TTextureBitmap {
public:
  explicit TCountedImage(int& ACounter) : FCounter(ACounter) {}
  ~TCountedImage() override { ++FCounter; }

private:
  int& FCounter;
};

} // namespace

TEST(TVorlaneRuntimeMaterialSource, StartsWithTheDefaultSources) {
  auto Source = NewSource("defaults");
  EXPECT_EQ(Source->ShaderName(), "defaults");
  EXPECT_EQ(Source->VertexShaderCode().Count(), 21);
  EXPECT_EQ(Source->PixelShaderCode().Count(), 7);
  EXPECT_EQ(Source->VertexShaderCode().Strings(0), "uniform mat4 _ModelViewProjMatrix;");
  EXPECT_EQ(Source->VertexShaderCode().Strings(14), "   v_VertexColor = a_Color;");
  EXPECT_EQ(Source->PixelShaderCode().Strings(5),
            "  gl_FragColor = vec4(v_VertexPosition.x, v_VertexPosition.y, v_VertexPosition.z, 1.0);");
  // Without SetShaderName the name is "test", the value NewSource replaces.
  EXPECT_EQ(Create<TVorlaneRuntimeMaterialSource>(nullptr)->ShaderName(), "test");
}

TEST(TVorlaneRuntimeMaterialSource, CompileAddsTheMatrixInputOnceAndRegistersBothStages) {
  auto Source = NewSource("compile.first");
  Source->Compile();
  // With no inputs, Compile adds exactly one: an internal, enabled vertex-stage matrix of size 4
  // with no value.
  ASSERT_EQ(Source->GetInputs().Count(), 1u);
  const auto Input = Source->GetInput("ModelViewProjMatrix");
  EXPECT_TRUE(Input.Enabled);
  EXPECT_EQ(Input.Variable.Kind, TContextShaderVariableKind::Matrix);
  EXPECT_EQ(Input.Variable.Size, 4);
  EXPECT_EQ(Input.Variable.ShaderKind, TContextShaderKind::VertexShader);
  EXPECT_EQ(Input.InputType, TInputVariableType::ivtInternal);
  EXPECT_TRUE(Input.Value.IsEmpty());

  auto& Material = Source->RuntimeMaterial();
  ASSERT_NE(Material.VertexShader(), nullptr);
  ASSERT_NE(Material.PixelShader(), nullptr);
  // Shaders are registered under the shader name plus ".vs" for the vertex stage and ".ps" for the
  // pixel stage, and the material holds those same objects.
  EXPECT_EQ(Material.VertexShader(), TShaderManager::FindShader("compile.first.vs", TContextShaderKind::VertexShader));
  EXPECT_EQ(Material.PixelShader(), TShaderManager::FindShader("compile.first.ps", TContextShaderKind::PixelShader));
  EXPECT_EQ(CodeOf(Material.VertexShader()), Source->VertexShaderCode().Text()); // no terminator added
  EXPECT_EQ(NamesOf(Material.VertexShader()->Sources()[0].Variables),
            std::vector<std::string>{"ModelViewProjMatrix"});
  // The only input belongs to the vertex stage, so the pixel stage declares nothing.
  EXPECT_TRUE(Material.PixelShader()->Sources()[0].Variables.empty());
  EXPECT_FALSE(Material.Compiling());

  Source->Compile();
  // The list is no longer empty, so a second Compile adds no second matrix input.
  EXPECT_EQ(Source->GetInputs().Count(), 1u);
}

TEST(TVorlaneRuntimeMaterialSource, DeclaresEnabledInputsOfEachStageWithTheSizeOfTheirType) {
  auto Source = NewSource("compile.declared");
  const auto Vertex = TContextShaderKind::VertexShader;
  const auto Pixel = TContextShaderKind::PixelShader;
  // The fourth argument does not carry over to Size: Tex (7) gets 0, M (1) gets 4 and Colour (9)
  // gets 1, the size of each kind, while the sixth argument becomes Tex's TextureUnit.
  Source->AddInputVariable("Tex", TContextShaderVariableKind::Texture, 0, 7, Pixel, 1,
                           TInputVariableType::ivtDefault, TValue());
  Source->AddInputVariable("M", TContextShaderVariableKind::Matrix, 0, 1, Vertex, 0,
                           TInputVariableType::ivtDefault, TValue());
  Source->AddInputVariable("Colour", TContextShaderVariableKind::Vector, 0, 9, Pixel, 0,
                           TInputVariableType::ivtDefault, TValue());
  Source->AddInputVariable("Off", TContextShaderVariableKind::Float, 0, 1, Pixel, 0,
                           TInputVariableType::ivtDefault, TValue());
  // GetInput returns a copy, so the change to Enabled only takes effect once it is stored back
  // with SetInput.
  auto Off = Source->GetInput("Off");
  Off.Enabled = false;
  Source->SetInput("Off", Off);
  Source->Compile();

  const auto& Material = Source->RuntimeMaterial();
  const auto PixelVariables = Material.PixelShader()->Sources()[0].Variables;
  // Variables come out in insertion order within each stage, and the disabled "Off" is left out.
  EXPECT_EQ(NamesOf(PixelVariables), (std::vector<std::string>{"Tex", "Colour"}));
  EXPECT_EQ(PixelVariables[0].Size, 0);
  EXPECT_EQ(PixelVariables[0].TextureUnit, 1);
  EXPECT_EQ(PixelVariables[1].Size, 1);
  const auto VertexVariables = Material.VertexShader()->Sources()[0].Variables;
  ASSERT_EQ(NamesOf(VertexVariables), std::vector<std::string>{"M"});
  EXPECT_EQ(VertexVariables[0].Size, 4);
  EXPECT_EQ(Source->GetInputs().Count(), 4u); // inputs present: no default matrix added
}

// Changing 1.0 to 0.5 keeps the text's length and its inputs; the edit must still
// reach the registered shader, which stays the object the material holds.
TEST(TVorlaneRuntimeMaterialSource, CompileAfterAnEditOfSameLengthRegistersTheNewCode) {
  auto Source = NewSource("compile.edit");
  Source->Compile();
  TContextShader* Before = Source->RuntimeMaterial().PixelShader();
  // A nonzero handle stands for an already compiled shader, so the test can see Compile reset it.
  Before->SetHandle(99);

  std::string Text = Source->PixelShaderCode().Text();
  // Changes only the first "1.0);", in the default pixel line that builds gl_FragColor; the text
  // keeps its length and inputs, so only a comparison of the code itself can notice the change.
  Text.replace(Text.find("1.0);"), 3, "0.5");
  Source->PixelShaderCode().SetText(Text);
  Source->Compile();

  TContextShader* After = Source->RuntimeMaterial().PixelShader();
  // The recompiled code goes into the registered shader object itself; no new object is created.
  EXPECT_EQ(After, Before);
  EXPECT_NE(CodeOf(After).find("v_VertexPosition.z, 0.5);"), std::string::npos);
  EXPECT_EQ(After->Handle(), 0u); // recompiled at the next draw
}

TEST(TVorlaneRuntimeMaterialSource, CompileHandsTheCompilerAscii) {
  auto Source = NewSource("compile.ascii");
  // Non-ASCII text becomes one '?' per UTF-16 unit: ü and ß give one each, and the four-byte
  // sequence (a surrogate pair in UTF-16) gives two, while CR LF line ends pass through unchanged.
  Source->PixelShaderCode().SetText("// Grüße \xF0\x9F\x99\x82\r\nvoid main(){}\r\n");
  Source->Compile();
  EXPECT_EQ(CodeOf(Source->RuntimeMaterial().PixelShader()), "// Gr??e ??\r\nvoid main(){}\r\n");
}

TEST(TVorlaneRuntimeMaterialSource, CompileRaisesTheChangeNotification) {
  auto Source = NewSource("compile.change");
  int Changes = 0;
  // OnChange fires once per Compile and once for each TContextResetMessage sent through the
  // default message manager.
  Source->OnChange = [&](TMaterialSource*) { ++Changes; };
  Source->Compile();
  EXPECT_EQ(Changes, 1);
  TMessageManager::DefaultManager().SendMessage(nullptr, TContextResetMessage());
  EXPECT_EQ(Changes, 2);
  Source.reset(); // unsubscribes
  TMessageManager::DefaultManager().SendMessage(nullptr, TContextResetMessage());
  EXPECT_EQ(Changes, 2);
}

namespace {

// The two changes a Compile raises, each set to a handler that does AFree to the source.
struct TCompileListener {
  // Label shown by SCOPED_TRACE, so a failure names the hook it came from.
  const char* Name;
  // Sets the hook so that firing it passes the source to AFree, which either deletes it directly
  // or hands it to FreeLater.
  void (*Listen)(TVorlaneRuntimeMaterialSource* ASource, void (*AFree)(TVorlaneRuntimeMaterialSource*));
  const char* Line; // what a direct free ends the program with
};

// One entry hooks the source's OnChange and the other the material's OnChange; their death
// messages differ only in the call named, OnChange or Compile.
const TCompileListener CompileListeners[] = {
    {"the source's change",
     [](TVorlaneRuntimeMaterialSource* ASource, void (*AFree)(TVorlaneRuntimeMaterialSource*)) {
       ASource->OnChange = [ASource, AFree](TMaterialSource*) { AFree(ASource); };
     },
     "TVorlaneRuntimeMaterialSource \"Runtime1\" was freed during OnChange while that call still uses it: free it "
     "with FreeLater"},
    {"the material's change",
     [](TVorlaneRuntimeMaterialSource* ASource, void (*AFree)(TVorlaneRuntimeMaterialSource*)) {
       // The material's change fires inside Compile itself, which is why its message names
       // Compile.
       ASource->Material()->OnChange = [ASource, AFree](TMaterial*) { AFree(ASource); };
     },
     "TVorlaneRuntimeMaterialSource \"Runtime1\" was freed during Compile while that call still uses it: free it "
     "with FreeLater"},
};

} // namespace

// Compile pins the source and its material until its last step: a change handler
// that frees the source directly ends the program on the one line.
TEST(TVorlaneRuntimeMaterialSourceDeathTest, AChangeHandlerThatFreesTheSourceDuringCompileEndsTheProgram) {
  // The threadsafe style re-executes the test binary for each death statement, so the deliberate
  // crash runs in a fresh child process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const TCompileListener& Listener : CompileListeners) {
    SCOPED_TRACE(Listener.Name);
    // The source is released from its unique_ptr so that only the handler's delete frees it; the
    // expected line is matched as a regular expression against the child's stderr.
    EXPECT_DEATH(
        {
          TVorlaneRuntimeMaterialSource* Source = NewSource("compile.freed").release();
          Source->SetName("Runtime1");
          Listener.Listen(Source, [](TVorlaneRuntimeMaterialSource* ASource) { delete ASource; });
          Source->Compile();
        },
        Listener.Line);
  }
}

// Through FreeLater the compile runs to its end (both stages registered as without
// the handler, the material no longer compiling) and the source goes at the drain.
TEST(TVorlaneRuntimeMaterialSource, AChangeHandlerGivesTheSourceToFreeLaterDuringCompile) {
  for (const TCompileListener& Listener : CompileListeners) {
    SCOPED_TRACE(Listener.Name);
    // Compiled with no handler, as the reference for what a full compile produces.
    auto Plain = NewSource("compile.plain");
    Plain->Compile();
    TVorlaneRuntimeMaterialSource* Source = NewSource("compile.later").release();
    // Becomes null once the source is really freed, which lets the test observe when the deferred
    // free happens.
    const TGuardedPtr<TVorlaneRuntimeMaterialSource> Watched(Source);
    Listener.Listen(Source, [](TVorlaneRuntimeMaterialSource* ASource) { FreeLater(ASource); });
    Source->Compile();
    // FreeLater only queues the source, so it is still alive after Compile and its results can be
    // checked.
    ASSERT_NE(Watched.Get(), nullptr);
    EXPECT_FALSE(Source->RuntimeMaterial().Compiling());
    ASSERT_NE(Source->RuntimeMaterial().VertexShader(), nullptr);
    ASSERT_NE(Source->RuntimeMaterial().PixelShader(), nullptr);
    // Shader code and input count match the plain compile, showing the handler did not cut Compile
    // short.
    EXPECT_EQ(CodeOf(Source->RuntimeMaterial().VertexShader()), CodeOf(Plain->RuntimeMaterial().VertexShader()));
    EXPECT_EQ(CodeOf(Source->RuntimeMaterial().PixelShader()), CodeOf(Plain->RuntimeMaterial().PixelShader()));
    EXPECT_EQ(Source->GetInputs().Count(), Plain->GetInputs().Count());
    // The drain reports true here, with the source pending, and frees it, which nulls Watched.
    EXPECT_TRUE(DrainFreeLater());
    EXPECT_EQ(Watched.Get(), nullptr);
  }
}

TEST(TVorlaneRuntimeMaterialSource, InputsAreKeyedByTheNameTheyAreStoredUnder) {
  auto Source = NewSource("inputs");
  Source->AddInputVariable("a", TContextShaderVariableKind::Float, 0, 1, TContextShaderKind::VertexShader, 0,
                           TInputVariableType::ivtDefault, TValue::From(1.0f));
  // Adding under an existing name replaces that input (still one input, now Float2) instead of
  // adding a second.
  Source->AddInputVariable("a", TContextShaderVariableKind::Float2, 0, 1, TContextShaderKind::VertexShader, 0,
                           TInputVariableType::ivtDefault, TValue());
  EXPECT_EQ(Source->GetInputs().Count(), 1u);
  EXPECT_EQ(Source->GetInput("a").Variable.Kind, TContextShaderVariableKind::Float2);

  auto Named = Source->GetInput("a");
  Named.Variable.Name = "b";
  // The storage key and Variable.Name are independent: stored under "c", the input keeps the name
  // "b".
  Source->SetInput("c", Named);
  EXPECT_EQ(Source->GetInput("c").Variable.Name, "b");

  // An unknown name yields a default input: disabled, size 0, empty value.
  const auto Missing = Source->GetInput("none");
  EXPECT_FALSE(Missing.Enabled);
  EXPECT_EQ(Missing.Variable.Size, 0);
  EXPECT_TRUE(Missing.Value.IsEmpty());
  // Removing an unknown name does nothing; removing "a" leaves only "c", so one input remains.
  Source->RemoveInputVariable("none");
  Source->RemoveInputVariable("a");
  EXPECT_EQ(Source->GetInputs().Count(), 1u);
}

TEST(TVorlaneRuntimeMaterialSource, TextureImagesAreFreedOnceWhenTheirEntryLeaves) {
  int FreedFirst = 0, FreedSecond = 0;
  auto Source = NewSource("textures");
  TTextureListEntry First;
  TTextureListEntry::Create(First, "texture1");
  First.Image = std::make_unique<TCountedImage>(FreedFirst);
  Source->AddTexture(std::move(First));
  TTextureListEntry Second;
  TTextureListEntry::Create(Second, "texture1");
  Second.Image = std::make_unique<TCountedImage>(FreedSecond);
  // A second entry with the same name replaces the first and frees its image at once; the new
  // image is not freed.
  Source->AddTexture(std::move(Second));
  EXPECT_EQ(FreedFirst, 1);
  EXPECT_EQ(FreedSecond, 0);
  // Removing a missing name frees nothing, and the second image is freed only once, when the
  // source is destroyed.
  Source->RemoveTexture("missing");
  Source.reset();
  EXPECT_EQ(FreedFirst, 1);
  EXPECT_EQ(FreedSecond, 1);
}

TEST(TVorlaneRuntimeMaterialSource, ClearRestoresDefaultsAndKeepsTheNameAndShaders) {
  auto Source = NewSource("clear");
  Source->Compile();
  auto* Vertex = Source->RuntimeMaterial().VertexShader();
  Source->VertexShaderCode().SetText("void main(){}");
  TTextureListEntry Entry;
  TTextureListEntry::Create(Entry, "t");
  Source->AddTexture(std::move(Entry));
  // Clear empties inputs and textures and restores the default 21 and 7 code lines, but keeps the
  // shader name and the registered vertex shader object.
  Source->Clear();
  EXPECT_EQ(Source->ShaderName(), "clear");
  EXPECT_EQ(Source->GetInputs().Count(), 0u);
  EXPECT_EQ(Source->Textures().Count(), 0u);
  EXPECT_EQ(Source->VertexShaderCode().Count(), 21);
  EXPECT_EQ(Source->PixelShaderCode().Count(), 7);
  EXPECT_EQ(Source->RuntimeMaterial().VertexShader(), Vertex);
}

// ---- value text forms --------------------------------------------------------

TEST(TVorlaneRuntimeMaterialSource, WritesValuesInTheirTextForms) {
  using K = TContextShaderVariableKind;
  TMatrix3D Matrix = TMatrix3D::Identity();
  // Setting m41 shows the output order: -2.5 appears as the 13th number, so the matrix is written
  // row by row.
  Matrix.m41 = -2.5f;
  const struct {
    const char* Name;
    K Kind;
    TValue Value;
    const char* Text;
  } Cases[] = {
      {"FloatHalf", K::Float, TValue::From(0.5f), "0.5"},
      {"FloatSingle", K::Float, TValue::From(0.1f), "0.100000001490116"},
      {"FloatText", K::Float, TValue::From(std::string("abc")), "abc"},
      {"FloatEmpty", K::Float, TValue(), ""},
      {"Float2", K::Float2, TValue::From(TPointF{1, 2}), "1.0000000 2.0000000"},
      {"Float2Empty", K::Float2, TValue(), "0.0 0.0"},
      {"Float3", K::Float3, TValue::From(TPoint3D{1, -0.5f, 2}), "1.0000000 -0.5000000 2.0000000"},
      {"Float3Empty", K::Float3, TValue(), "0.0 0.0 0.0"},
      {"Vector", K::Vector, TValue::From(TVector3D{1, 2, 3, 4}), "1.0000000 2.0000000 3.0000000 4.0000000"},
      {"VectorEmpty", K::Vector, TValue(), "0.0 0.0 0.0 0.0"},
      {"Matrix", K::Matrix, TValue::From(Matrix),
       "1.0000000 0.0000000 0.0000000 0.0000000 0.0000000 1.0000000 0.0000000 0.0000000 "
       "0.0000000 0.0000000 1.0000000 0.0000000 -2.5000000 0.0000000 0.0000000 1.0000000"},
      {"MatrixEmpty", K::Matrix, TValue(),
       "1.0000000 0.0000000 0.0000000 0.0000000 0.0000000 1.0000000 0.0000000 0.0000000 "
       "0.0000000 0.0000000 1.0000000 0.0000000 0.0000000 0.0000000 0.0000000 1.0000000"},
      {"Texture", K::Texture, TValue(), ""},
  };
  // A float is widened and written with 15 significant digits (0.1f gives 0.100000001490116); a
  // string passes through unchanged; vector kinds use seven decimals; an empty value gives zeros
  // with one decimal or the identity matrix; textures always give "".
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(TVorlaneRuntimeMaterialSource::ContextShaderVariableKindToString(C.Kind, C.Value), C.Text);
  }
  // A value whose type does not match the kind throws instead of being converted.
  EXPECT_THROW((void)TVorlaneRuntimeMaterialSource::ContextShaderVariableKindToString(
                   K::Float2, TValue::From(TPoint3D{1, 2, 3})),
               EInvalidCast);
}

TEST(TVorlaneRuntimeMaterialSource, ReadsValuesFromText) {
  using K = TContextShaderVariableKind;
  using S = TVorlaneRuntimeMaterialSource;
  // A comma is accepted as the decimal separator: "1,5" reads as 1.5.
  EXPECT_EQ(S::StringToContextShaderVariableKind(K::Float, "1,5").AsType<float>(), 1.5f);
  EXPECT_TRUE(S::StringToContextShaderVariableKind(K::Float, "abc").IsEmpty());
  const auto Point = S::StringToContextShaderVariableKind(K::Float2, "1.0000000 2.0000000").AsType<TPointF>();
  EXPECT_EQ(Point.X, 1.0f);
  EXPECT_EQ(Point.Y, 2.0f);
  // Missing components default to 0 (W here), and empty matrix text reads as the identity, so m44
  // is 1.
  EXPECT_EQ(S::StringToContextShaderVariableKind(K::Vector, "1 2").AsType<TVector3D>().W, 0.0f);
  EXPECT_EQ(S::StringToContextShaderVariableKind(K::Matrix, "").AsType<TMatrix3D>().m44, 1.0f);
  EXPECT_TRUE(S::StringToContextShaderVariableKind(K::Texture, "x").IsEmpty());

  // Unlike StringToContextShaderVariableKind, validation turns non-numeric float text into 0.0
  // rather than an empty value; numeric values and texture strings are kept as they are.
  EXPECT_EQ(S::ValidateContextShaderVariable(K::Float, TValue::From(std::string("abc"))).AsType<float>(), 0.0f);
  EXPECT_EQ(S::ValidateContextShaderVariable(K::Float, TValue::From(std::string("2,25"))).AsType<float>(), 2.25f);
  EXPECT_EQ(S::ValidateContextShaderVariable(K::Float, TValue::From(0.5)).AsExtended(), 0.5);
  EXPECT_EQ(S::ValidateContextShaderVariable(K::Float3, TValue::From(std::string("1 2 3"))).AsType<TPoint3D>().Z,
            3.0f);
  EXPECT_EQ(S::ValidateContextShaderVariable(K::Texture, TValue::From(std::string("t"))).AsString(), "t");
}

TEST(TVorlaneRuntimeMaterialSource, IsCreatedByClassNameOnceRegistered) {
  // Restores the class registry when the test ends, so the registration below does not leak into
  // other tests.
  const Testing::TClassRegistrationGuard Registration;
  RegisterRuntimeMaterialClasses();
  const TClassInfo* Class = FindClass("TVorlaneRuntimeMaterialSource");
  ASSERT_NE(Class, nullptr);
  auto Object = Class->CreateInstance(nullptr);
  auto* Source = dynamic_cast<TVorlaneRuntimeMaterialSource*>(Object.get());
  ASSERT_NE(Source, nullptr);
  // A source created by class name builds its runtime material itself and starts with the default
  // pixel code.
  EXPECT_NE(dynamic_cast<TVorlaneRuntimeMaterial*>(Source->Material()), nullptr);
  EXPECT_EQ(Source->PixelShaderCode().Count(), 7);
}
