/*
 * Checks the process-wide TShaderManager registry, which keys shaders by name and stage.
 * Registering equal sources again returns the same object with its handle and revision untouched.
 * Changed code or variables replace the sources inside that same object, pass the old handle to
 * the shader finalizer, reset the handle to 0 and raise the revision. FinalizeAll clears handles
 * but keeps the registrations, and a shader asked for an architecture it lacks falls back to its
 * GLSL source.
 */
#include "Vorlane.Platform.Shaders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vorlane;

namespace {

// Copies the text byte for byte into a single GLSL source, with no variables unless some are
// given.
std::vector<TContextShaderSource> GlslSource(const std::string& ACode, TContextShaderVariables AVariables = {}) {
  std::vector<std::uint8_t> Bytes(ACode.begin(), ACode.end());
  return {TContextShaderSource::Create(TContextShaderArch::GLSL, Bytes, std::move(AVariables))};
}

const std::string CodeOne = "void main(){ gl_FragColor = vec4(1.0); }";
const std::string CodeHalf = "void main(){ gl_FragColor = vec4(0.5); }"; // same length as CodeOne

// The registry lives as long as the process: every run of a test (repeated or
// shuffled) registers under names of its own, so that no run sees another's shaders.
std::string Fresh(const std::string& AName) {
  // Shared by every call, so each name gets a higher number than the last, for example "keys.s#1"
  // and then "equal.ps#2".
  static int Run = 0;
  return AName + "#" + std::to_string(++Run);
}

} // namespace

TEST(TShaderManager, KeysShadersByNameAndStage) {
  const std::string Name = Fresh("keys.s");
  auto* Vertex = TShaderManager::RegisterShaderFromData(Name, TContextShaderKind::VertexShader, "",
                                                        GlslSource(CodeOne));
  auto* Pixel = TShaderManager::RegisterShaderFromData(Name, TContextShaderKind::PixelShader, "",
                                                       GlslSource(CodeOne));
  // The same name under two stages gives two separate registrations.
  EXPECT_NE(Vertex, Pixel);
  EXPECT_EQ(TShaderManager::FindShader(Name, TContextShaderKind::VertexShader), Vertex);
  EXPECT_EQ(TShaderManager::FindShader(Name, TContextShaderKind::PixelShader), Pixel);
  // Upper-cases the first letter, giving "Keys.s#N"; the lookup misses, so names match
  // case-sensitively.
  EXPECT_EQ(TShaderManager::FindShader("K" + Name.substr(1), TContextShaderKind::PixelShader), nullptr);
}

TEST(TShaderManager, EqualRegistrationKeepsShaderAndHandle) {
  const std::string Name = Fresh("equal.ps");
  auto* First = TShaderManager::RegisterShaderFromData(Name, TContextShaderKind::PixelShader, "",
                                                       GlslSource(CodeOne));
  First->SetHandle(42);
  auto* Second = TShaderManager::RegisterShaderFromData(Name, TContextShaderKind::PixelShader, "",
                                                        GlslSource(CodeOne));
  EXPECT_EQ(Second, First);
  EXPECT_EQ(Second->Handle(), 42u);
  // Equal sources count as no change, so the revision stays at 0.
  EXPECT_EQ(Second->Revision(), 0u);
}

// An edit that keeps the code's length and the number of variables (1.0 -> 0.5)
// must still reach the shader, in the same object the material holds.
TEST(TShaderManager, ChangedCodeOfSameLengthReplacesSourcesInPlace) {
  const std::string Name = Fresh("edit.ps");
  ASSERT_EQ(CodeOne.size(), CodeHalf.size());
  std::vector<std::uint32_t> Finalized;
  // Records, for each shader being finalized, the handle it had at that moment.
  TShaderManager::SetShaderFinalizer([&](TContextShader& AShader) { Finalized.push_back(AShader.Handle()); });

  auto* First = TShaderManager::RegisterShaderFromData(Name, TContextShaderKind::PixelShader, "",
                                                       GlslSource(CodeOne));
  First->SetHandle(7);
  auto* Second = TShaderManager::RegisterShaderFromData(Name, TContextShaderKind::PixelShader, "",
                                                        GlslSource(CodeHalf));
  // The finalizer captures the local Finalized by reference, so it is cleared before the vector
  // goes out of scope and before any later registration could call it.
  TShaderManager::SetShaderFinalizer({});

  EXPECT_EQ(Second, First);
  const auto& Code = Second->Sources().at(0).Code;
  EXPECT_EQ(std::string(Code.begin(), Code.end()), CodeHalf);
  // The old handle 7 went to the finalizer exactly once, and the shader now has handle 0, with its
  // revision raised from 0 to 1.
  EXPECT_EQ(Second->Handle(), 0u);
  EXPECT_EQ(Finalized, std::vector<std::uint32_t>{7});
  EXPECT_EQ(Second->Revision(), 1u);
}

TEST(TShaderManager, ChangedVariablesReplaceSources) {
  const std::string Name = Fresh("vars.vs");
  auto Matrix = TContextShaderVariable::Create("M", TContextShaderVariableKind::Matrix, 0, 4);
  auto Other = Matrix;
  // Only TextureUnit differs, which is enough for the sources to count as changed.
  Other.TextureUnit = 1;
  auto* First = TShaderManager::RegisterShaderFromData(Name, TContextShaderKind::VertexShader, "",
                                                       GlslSource(CodeOne, {Matrix}));
  auto* Second = TShaderManager::RegisterShaderFromData(Name, TContextShaderKind::VertexShader, "",
                                                        GlslSource(CodeOne, {Other}));
  EXPECT_EQ(Second, First);
  EXPECT_EQ(Second->Sources().at(0).Variables.at(0).TextureUnit, 1);
}

TEST(TShaderManager, FinalizeAllDropsHandlesAndKeepsShaders) {
  const std::string Name = Fresh("final.vs");
  auto* Shader = TShaderManager::RegisterShaderFromData(Name, TContextShaderKind::VertexShader, "",
                                                        GlslSource(CodeOne));
  Shader->SetHandle(3);
  TShaderManager::FinalizeAll();
  EXPECT_EQ(Shader->Handle(), 0u);
  // FinalizeAll keeps the registry entry, so the same object is found again.
  EXPECT_EQ(TShaderManager::FindShader(Name, TContextShaderKind::VertexShader), Shader);
}

TEST(TContextShader, SourceByArchFallsBackToGlsl) {
  TContextShader Shader("arch", TContextShaderKind::VertexShader, "", GlslSource(CodeOne));
  // Only a GLSL source exists, so a request for Mac returns that one.
  EXPECT_EQ(Shader.GetSourceByArch(TContextShaderArch::Mac), &Shader.Sources()[0]);
  TContextShader Empty("none", TContextShaderKind::VertexShader, "", {});
  // With no sources at all, even a GLSL request yields null.
  EXPECT_EQ(Empty.GetSourceByArch(TContextShaderArch::GLSL), nullptr);
}

TEST(TContextShaderVariable, CreateStartsInVertexStageOnUnitZero) {
  // The third argument becomes Index; the stage and texture unit start at vertex and 0.
  auto Variable = TContextShaderVariable::Create("Tex", TContextShaderVariableKind::Texture, 2, 0);
  EXPECT_EQ(Variable.ShaderKind, TContextShaderKind::VertexShader);
  EXPECT_EQ(Variable.TextureUnit, 0);
  EXPECT_EQ(Variable.Index, 2);
}
