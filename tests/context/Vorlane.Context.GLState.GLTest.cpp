// The GL state's shadow over a process's life: it stays bounded however many programs
// come and go, and the programs still listed when the process ends end cleanly.

#include "Vorlane.Context.GLState.h"
#include "Vorlane.Context.GLTestFixture.h"
#include "Vorlane.Context.Shader.h"
#include "Vorlane.Context.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

namespace Vorlane::Testing {
namespace {

constexpr std::string_view BlockPS = "#version 330\n"
                                     "layout(std140) uniform Tint { vec4 Color; };\n"
                                     "out vec4 F;\n"
                                     "void main() { F = Color; }\n";

class TGLStateTest : public TContextGLTest {
protected:
  /// Links a program of new texts whose fragment stage reads a uniform block, fills
  /// the block and draws with it: the program is in the process-wide list, and its
  /// block holds an indexed binding point.
  TShaderProgram* DrawWithNewProgram(int AN, float ARed) {
    auto* VS = RegisterGLSL(fmt::format("GLState.{}.vs", AN), TContextShaderKind::VertexShader,
                            fmt::format("{}// {}\n", PassThroughVS, AN));
    auto* PS = RegisterGLSL(fmt::format("GLState.{}.ps", AN), TContextShaderKind::PixelShader,
                            fmt::format("{}// {}\n", BlockPS, AN));
    if (!BeginIdentityScene()) return nullptr;
    FContext->SetShaders(VS, PS);
    TShaderProgram* Program = TVorlaneContext::GetCurrentProgram();
    if (Program == nullptr) return nullptr;
    FColor = {ARed, 1.0f - ARed, 0.0f, 1.0f};
    Program->RegisterUniformBuffer("Tint", FColor.data(), sizeof(FColor));
    Program->PushUniformBuffers();
    DrawFullTriangle();
    Ctx().EndSceneRendering();
    return Program;
  }

  std::array<float, 4> FColor{};
};

TEST_F(TGLStateTest, ManyProgramsMadeAndFreedLeaveTheShadowBounded) {
  ASSERT_NE(DrawWithNewProgram(0, 1.0f), nullptr);
  EXPECT_EQ(PixelAt(8, 8), 0xFFFF0000u);
  Ctx().RemoveProgram(TVorlaneContext::GetCurrentProgram());
  const std::size_t Programs = static_cast<std::size_t>(TVorlaneContext::ProgramCount());
  const std::size_t Entries = TGLState::ShadowEntries();
  for (int I = 1; I <= 200; ++I) {
    TShaderProgram* Program = DrawWithNewProgram(I, 0.0f);
    ASSERT_NE(Program, nullptr) << "program " << I;
    Ctx().RemoveProgram(Program);
  }
  EXPECT_EQ(PixelAt(8, 8), 0xFF00FF00u);
  EXPECT_EQ(static_cast<std::size_t>(TVorlaneContext::ProgramCount()), Programs);
  EXPECT_LE(TGLState::ShadowEntries(), Entries);
}

// The editor kept in a static of a program (a benchmark, a tool) is not closed first:
// the programs it made are still in the process-wide list when the statics end, after
// the GL state's shadow was first used, and each still releases its blocks then.
TEST_F(TGLStateTest, AProcessEndingWithProgramsStillListedEndsCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        for (int I = 0; I < 20; ++I) {
          if (DrawWithNewProgram(1000 + I, 1.0f) == nullptr) std::_Exit(3);
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace Vorlane::Testing
