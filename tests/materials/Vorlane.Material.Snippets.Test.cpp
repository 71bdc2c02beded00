/*
 * Checks the GLSL snippet store. Every snippet listed by GLSLSnippets() must be non-empty ASCII
 * with CR LF line ends, and the default runtime shaders must have fixed line counts and anchor
 * lines. An out-of-range identifier must raise EArgumentOutOfRangeException, whether passed
 * directly or through JoinGLSLSnippets, and joins must concatenate in argument order. The tests
 * also check that no snippet holds its own toneMap or struct Light, and that the fragment shader
 * node and the sky box pixel shaders pick their fog text by snippet rather than by #if. LinesOf
 * splits text at CR LF so tests can compare lines by index.
 */
#include "Vorlane.Material.Snippets.h"

#include "Vorlane.Material.Default.GLSL.h"
#include "Vorlane.SkyBox.Shaders.h"

#include "Vorlane.Platform.SysUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Vorlane::GLSLSnippet;
using Vorlane::TGLSLSnippet;

// Splits at CR LF only; a text that ends in CR LF gives no empty last line.
std::vector<std::string> LinesOf(std::string_view AText) {
  std::vector<std::string> Lines;
  std::size_t Start = 0;
  while (Start < AText.size()) {
    const std::size_t End = AText.find("\r\n", Start);
    // The last piece has no terminator and is taken whole: "a\r\nb" gives "a" then "b". With
    // "a\r\n", Start reaches the text's size, so the loop ends with just "a".
    if (End == std::string_view::npos) {
      Lines.emplace_back(AText.substr(Start));
      break;
    }
    Lines.emplace_back(AText.substr(Start, End - Start));
    // Step past both bytes of the CR LF pair.
    Start = End + 2;
  }
  return Lines;
}

TEST(GLSLSnippets, AreAsciiWithCrLfLineEndsOnly) {
  for (const TGLSLSnippet Id : Vorlane::GLSLSnippets()) {
    // The snippet identifier goes into the trace as an int, so a failure shows which snippet
    // broke.
    SCOPED_TRACE(static_cast<int>(Id));
    const std::string_view Text = GLSLSnippet(Id);
    ASSERT_FALSE(Text.empty());
    for (std::size_t I = 0; I < Text.size(); ++I) {
      const unsigned char Ch = static_cast<unsigned char>(Text[I]);
      ASSERT_TRUE(Ch < 0x80) << "non-ASCII byte at " << I;
      // Each CR must be followed by LF and each LF preceded by CR, so a bare CR and a bare LF each
      // fail at their own index.
      if (Ch == '\r') {
        ASSERT_TRUE(I + 1 < Text.size() && Text[I + 1] == '\n') << "bare CR at " << I;
      } else if (Ch == '\n') {
        ASSERT_TRUE(I > 0 && Text[I - 1] == '\r') << "bare LF at " << I;
      } else {
        // Any other byte must be a tab or at least 0x20. DEL (0x7F) passes because only bytes
        // below 0x20 are refused.
        ASSERT_TRUE(Ch == '\t' || Ch >= 0x20) << "control character at " << I;
      }
    }
  }
}

TEST(GLSLSnippets, EditorDefaultSourcesHaveTheirLines) {
  const auto Vertex = LinesOf(GLSLSnippet(TGLSLSnippet::RuntimeDefaultVertexShader));
  // ASSERT rather than EXPECT, so the index reads below stay in bounds: 21 lines means indices 0
  // to 20.
  ASSERT_EQ(Vertex.size(), 21u);
  EXPECT_EQ(Vertex[0], "uniform mat4 _ModelViewProjMatrix;");
  EXPECT_EQ(Vertex[14], "   v_VertexColor = a_Color;");
  EXPECT_EQ(Vertex[20], "}");

  const auto Pixel = LinesOf(GLSLSnippet(TGLSLSnippet::RuntimeDefaultPixelShader));
  ASSERT_EQ(Pixel.size(), 7u);
  EXPECT_EQ(Pixel[5],
            "  gl_FragColor = vec4(v_VertexPosition.x, v_VertexPosition.y, "
            "v_VertexPosition.z, 1.0);");
  EXPECT_EQ(Pixel[6], "}");
}

TEST(GLSLSnippets, UnknownIdentifierThrows) {
  // -1 cast to the enum is outside the listed identifiers. The join must raise the same exception
  // even when an earlier entry is valid.
  EXPECT_THROW((void)GLSLSnippet(static_cast<TGLSLSnippet>(-1)),
               Vorlane::EArgumentOutOfRangeException);
  EXPECT_THROW((void)Vorlane::JoinGLSLSnippets({TGLSLSnippet::Header, static_cast<TGLSLSnippet>(-1)}),
               Vorlane::EArgumentOutOfRangeException);
}

TEST(GLSLSnippets, JoinPutsTextsInTheOrderGiven) {
  EXPECT_EQ(Vorlane::JoinGLSLSnippets({}), "");
  // The identifiers are given in reverse of the natural order, to show that the join does not sort
  // them.
  EXPECT_EQ(Vorlane::JoinGLSLSnippets({TGLSLSnippet::FogFunction, TGLSLSnippet::Header}),
            std::string(GLSLSnippet(TGLSLSnippet::FogFunction)) + std::string(GLSLSnippet(TGLSLSnippet::Header)));
}

// A text that several programs share is one text: the tone mapping and the
// struct "Light" come from the default material alone, never from a copy in
// the store.
TEST(GLSLSnippets, SharedTextsHaveNoSecondCopy) {
  for (const TGLSLSnippet Id : Vorlane::GLSLSnippets()) {
    const std::string_view Text = GLSLSnippet(Id);
    EXPECT_EQ(Text.find("vec3 toneMap("), std::string_view::npos) << static_cast<int>(Id);
    EXPECT_EQ(Text.find("struct Light"), std::string_view::npos) << static_cast<int>(Id);
  }
}

// The standard material's programs and the sky's carry no preprocessor
// conditional, also in their forms for draws without fog, which choose a fog
// function that computes nothing.
TEST(GLSLSnippets, FogFreeProgramsChooseTheirTextWithoutConditionals) {
  using namespace Vorlane;
  // Builds a fragment shader node with no owner and a driver-info callback that returns defaults.
  // It is printed once with LIGHTING and again after FOG_OFF is added.
  auto Fragment = TVorlaneNodeBuilder::Create<TVorlaneGLSLFragmentShader>(nullptr, [] { return TVorlaneDriverInfo{}; });
  Fragment->AddDefine("LIGHTING");
  const std::string General = Fragment->ToString();
  Fragment->AddDefine("FOG_OFF");
  const std::string FogFree = Fragment->ToString();
  for (const std::string* Text : {&General, &FogFree}) {
    EXPECT_EQ(Text->find("#if"), std::string::npos);
    // Both texts contain the FogFunction snippet verbatim, so FOG_OFF does not remove it from the
    // fragment program.
    EXPECT_NE(Text->find(GLSLSnippet(TGLSLSnippet::FogFunction)), std::string::npos);
  }
  for (TSkyBoxShader Shader : {TSkyBoxShader::CubeMapPixel, TSkyBoxShader::ProceduralPixel, TSkyBoxShader::BlankPixel}) {
    const std::string Foggy = SkyBoxShaderSource(Shader);
    // The false argument selects the fog-free form. That form must contain FogFunctionNone and
    // must not contain FogFunction.
    const std::string Clear = SkyBoxShaderSource(Shader, false);
    EXPECT_EQ(Foggy.find("#if"), std::string::npos);
    EXPECT_EQ(Clear.find("#if"), std::string::npos);
    EXPECT_NE(Foggy.find(GLSLSnippet(TGLSLSnippet::FogFunction)), std::string::npos);
    EXPECT_NE(Clear.find(GLSLSnippet(TGLSLSnippet::FogFunctionNone)), std::string::npos);
    EXPECT_EQ(Clear.find(GLSLSnippet(TGLSLSnippet::FogFunction)), std::string::npos);
  }
}

} // namespace
