// The context types without a GL context: blend maps, the shader light and
// material records, the error raisers and the annotated compiler log.

#include "Vorlane.Context.Types.OpenGL.h"
#include "Vorlane.Context.Types.h"
#include "Vorlane.TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Vorlane;

// Unknown ordinals map to the same value as bfOne for factors, and to a fixed fallback for
// equations.
TEST(ContextTypes, BlendMapsFallBackForUnknownOrdinals) {
  EXPECT_EQ(BlendFactorToGL(TBlendFactor::bfOne), 1u);
  EXPECT_EQ(BlendFactorToGL(static_cast<TBlendFactor>(200)), 1u);
  EXPECT_EQ(BlendFactorToGL(TBlendFactor::bfZero), 0u);
  EXPECT_EQ(BlendFactorToGL(TBlendFactor::bfSrcAlphaSaturate), 0x0308u);
  EXPECT_EQ(BlendEquationToGL(TBlendEquationFunc::befMax), 0x8008u);
  EXPECT_EQ(BlendEquationToGL(static_cast<TBlendEquationFunc>(99)), 0x8006u);
}

TEST(ContextTypes, BlendSettingConstructors) {
  // Even with blending off, the single-argument form fills in add equations and the listed
  // factors.
  EXPECT_EQ(TBlendSetting::Create(false),
            (TBlendSetting{false, TBlendEquationFunc::befAdd, TBlendEquationFunc::befAdd, TBlendFactor::bfOne,
                           TBlendFactor::bfOneMinusSrcColor, TBlendFactor::bfOne, TBlendFactor::bfOneMinusSrcAlpha}));
  // The four-argument form takes the alpha equation, source and destination from its arguments.
  const auto Four = TBlendSetting::Create(true, TBlendEquationFunc::befMin, TBlendFactor::bfSrcAlpha, TBlendFactor::bfZero);
  EXPECT_EQ(Four.AlphaFunc, TBlendEquationFunc::befMin);
  EXPECT_EQ(Four.AlphaSource, TBlendFactor::bfSrcAlpha);
  EXPECT_EQ(Four.AlphaDest, TBlendFactor::bfZero);
  EXPECT_EQ(TBlendSetting::CreateForFMX().ColorDest, TBlendFactor::bfOneMinusSrcAlpha);
}

TEST(TVorlaneShaderLight, FromDescriptionAndBack) {
  TLightDescription D;
  // Each colour byte is divided by 255: red 0xFF gives 1, green 0 gives 0, and alpha 0x80 gives
  // 128 / 255 ≈ 0.50196.
  D.Color = 0x80FF0000;
  D.SpotCutOff = 180;
  D.LightType = TLightType::Spot;
  D.Position = {1, 2, 3};
  D.Direction = {0, 0, -1};
  const auto L = TVorlaneShaderLight::Create(D);
  EXPECT_FLOAT_EQ(L.Diffuse.R, 1);
  EXPECT_FLOAT_EQ(L.Diffuse.G, 0);
  EXPECT_NEAR(L.Diffuse.A, 0.50196, 1e-5);
  // A cut-off of 180 degrees is stored as its cosine, cos 180° = -1.
  EXPECT_FLOAT_EQ(L.SpotCosCutoff, -1);
  EXPECT_EQ(L.LightType, 2);
  EXPECT_EQ(L.Enabled, 1);
  EXPECT_EQ(L.Position.W, 1);
  // Converting back restores every field of the description, so nothing is lost for these values.
  const TLightDescription Back = L.ToLightDescription();
  EXPECT_EQ(Back, D);
}

TEST(TVorlaneShaderMaterial, DefaultsOfTheDefaultMaterial) {
  const auto M = TVorlaneShaderMaterial::Create();
  EXPECT_EQ(M.Ambient, (TAlphaColorF{0.5f, 0.5f, 0.5f, 1}));
  EXPECT_EQ(M.Shininess, 32);
  EXPECT_EQ(M.Textures, 1);
  for (const auto& T : M.Texture) {
    EXPECT_EQ(T.Feature, (TVector3D{0, 0, 0, 0}));
    EXPECT_EQ(T.Tiling[0], 1);
    EXPECT_EQ(T.Tiling[1], 1);
  }
}

namespace {
// Every report the callback receives, kept as its kind and text in arrival order.
std::vector<std::pair<int, std::string>> GReports;
void Record(TObject*, int AKind, const std::string& AText) { GReports.emplace_back(AKind, AText); }
struct TCallback {
  // Installs Record on construction. The destructor removes it and turns RaiseShaderErrors back
  // on, so a test that switches it off does not affect the next one.
  TCallback() {
    GReports.clear();
    ContextErrorCallback = &Record;
  }
  ~TCallback() {
    ContextErrorCallback = nullptr;
    RaiseShaderErrors = true;
  }
};
} // namespace

// The callback gets the text with a bracketed prefix and a kind, 0 for context errors and 2 for
// initialization errors. The exception carries only the formatted text.
TEST(ContextErrors, RaisersReportPrefixedTextAndRaiseThePlainText) {
  TCallback Scope;
  Testing::ExpectThrowsWithMessage<EContext3DException>(
      [] { RaiseContextException(nullptr, "cannot begin rendering scene for %s: %d", {"TContextOpenGLEGL", 1282}); },
      "cannot begin rendering scene for TContextOpenGLEGL: 1282");
  Testing::ExpectThrowsWithMessage<Exception>(
      [] { RaiseInitializationException(nullptr, "Failed to initialize context: %s", {"no display"}); },
      "Failed to initialize context: no display");
  ASSERT_EQ(GReports.size(), 2u);
  EXPECT_EQ(GReports[0], std::make_pair(0, std::string("[Context Exception]: cannot begin rendering scene for TContextOpenGLEGL: 1282")));
  EXPECT_EQ(GReports[1], std::make_pair(2, std::string("[Initialization Exception]: Failed to initialize context: no display")));
}

TEST(ContextErrors, ShaderCompileErrorsRaiseOnlyWhenBothSwitchesAreOn) {
  TCallback Scope;
  const char* Res = "Cannot create Vertex-Shader for '%s':\r\n%s";
  // Neither a false argument nor the global switch turned off raises, yet all three calls still
  // report with kind 1.
  EXPECT_NO_THROW(RaiseShaderCompileException(nullptr, false, Res, "P", "ERROR: 0:1: x", "a"));
  RaiseShaderErrors = false;
  EXPECT_NO_THROW(RaiseShaderCompileException(nullptr, true, Res, "P", "ERROR: 0:1: x", "a"));
  RaiseShaderErrors = true;
  EXPECT_THROW(RaiseShaderCompileException(nullptr, true, Res, "P", "ERROR: 0:1: x", "a"), EContext3DException);
  ASSERT_EQ(GReports.size(), 3u);
  EXPECT_EQ(GReports[0].first, 1);
  EXPECT_EQ(GReports[0].second, "[Shader Compile Exception]: Cannot create Vertex-Shader for 'P':\r\n\r\nERROR: 0:1: x\r\n\r\n\ta\r\n\r\n");
}

TEST(ContextErrors, CompilerLogEchoesTheSourceLineItNames) {
  // Lines end at CRLF, LF or CR alike, so this source holds five lines.
  const std::string Source = "one\r\ntwo\nthree\rfour\nfive";
  const struct {
    const char* Line;
    const char* Echo; // null: no echo
  } Cases[] = {{"ERROR: 0:3: bad", "three"}, {"ERROR: 0:5: bad", "five"}, {"ERROR: 0:6: bad", nullptr},
               {"ERROR: 0:0: bad", "one"},   {"WARNING: nothing", nullptr}};
  // Line numbers count from 1, and 0 also echoes the first line. A number past the end, or a log
  // line without a number, adds no echo.
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Line);
    std::string Expected = std::string("\r\n") + C.Line + "\r\n\r\n";
    if (C.Echo != nullptr) Expected += std::string("\t") + C.Echo + "\r\n\r\n";
    EXPECT_EQ(AnnotateShaderLog(std::string(C.Line) + "\n", Source), Expected);
  }
}

TEST(ContextErrors, ResourceTextsKeepUnfilledPlaceholdersAndPercent) {
  // Only as many placeholders as there are values get filled, so the last %d stays, while %%
  // becomes a single %.
  EXPECT_EQ(FormatResString("%s (Error = %d) %d%%", {"A", 7}), "A (Error = 7) %d%");
}
