// A default material whose shaders do not compile on the real headless context: at
// design time (a source being designed, drawn in a designed viewport) the compiler's
// text goes to the log window once, titled after the source, and is not tried again
// until its sources change; at run time the failure reaches the caller.

#include "Vorlane.Context.GLTestFixture.h"

#include "Vorlane.Context.h"
#include "Vorlane.Material.Default.Source.h"
#include "Vorlane.Material.Default.h"
#include "Vorlane.Utils.LogWindow.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace Vorlane;
using Vorlane::Testing::TContextGLTest;

namespace {

struct TShownLog {
  std::string Title;
  std::string Message;
  bool Reuse;
};
std::vector<TShownLog> GShown;

void RecordLogWindow(const std::string& ATitle, const std::string& AMessage, bool AReuse) {
  GShown.push_back({ATitle, AMessage, AReuse});
}

struct TVertex {
  float P[3];
  float N[3];
};

const TVertexDeclaration VertexDeclaration{{TVertexFormat::Vertex, 0}, {TVertexFormat::Normal, 12}};

// Compiles as far as the surface function, which names a member the locals lack.
constexpr const char* BrokenSurface = "void SurfaceShader(inout TLocals DATA){\r\n"
                                      "  DATA.NoSuchMember = 1.0;\r\n"
                                      "}\r\n";

class DefaultMaterialLogWindowGLTest : public TContextGLTest {
protected:
  void SetUp() override {
    TContextGLTest::SetUp();
    GShown.clear();
    FPrevious = SetLogWindowOpener(&RecordLogWindow);
    FDesignTime = ContextDesignTime;
    FOwner = std::make_unique<TComponent>(nullptr);
  }
  void TearDown() override {
    FOwner.reset();
    ContextDesignTime = FDesignTime;
    SetLogWindowOpener(FPrevious);
    TContextGLTest::TearDown();
  }

  /// The GL's own reports of the failed compilation (expected here), which name the
  /// culprit; forgotten, so that the fixture does not count them as faults.
  static void ExpectCompilerReports() {
    const std::vector<std::string> Errors = Testing::TakeGLDebugErrors();
    ASSERT_FALSE(Errors.empty());
    EXPECT_NE(Errors[0].find("NoSuchMember"), std::string::npos) << Errors[0];
  }

  TVorlaneDefaultMaterialSource* BrokenSource(const std::string& AName, bool ADesigning) {
    auto* Source = CreateOwned<TVorlaneDefaultMaterialSource>(FOwner.get());
    Source->SetName(AName);
    Source->SetDesigning(ADesigning);
    Source->SetSurfaceShaderText(BrokenSurface);
    return Source;
  }

  /// Clears the target to black, then draws a triangle covering it with AMaterial.
  void Draw(TMaterial* AMaterial) {
    const TVertex Vertices[] = {{{-1, -1, 0}, {0, 0, 1}}, {{3, -1, 0}, {0, 0, 1}}, {{-1, 3, 0}, {0, 0, 1}}};
    const std::uint16_t Indices[] = {0, 1, 2};
    ASSERT_TRUE(BeginIdentityScene());
    try {
      FContext->DrawPrimitives(TPrimitivesKind::Triangles, Vertices, Indices, VertexDeclaration, sizeof(TVertex), 3,
                               2, 3, AMaterial, 1);
    } catch (...) {
      Ctx().UnsetInstances();
      Ctx().EndSceneRendering();
      throw;
    }
    Ctx().UnsetInstances();
    Ctx().EndSceneRendering();
  }

  std::unique_ptr<TComponent> FOwner;
  TLogWindowOpener FPrevious = nullptr;
  bool FDesignTime = false;
};

TEST_F(DefaultMaterialLogWindowGLTest, DesignTimeFailureIsShownOnceWithTheCompilersText) {
  ContextDesignTime = true;
  TVorlaneDefaultMaterialSource* Source = BrokenSource("Skin", true);
  Draw(Source->Material());
  ExpectCompilerReports();
  ASSERT_EQ(GShown.size(), 1u);
  EXPECT_EQ(GShown[0].Title, "Skin (TVorlaneDefaultMaterialSource) - failed to compile shader ...");
  EXPECT_NE(GShown[0].Message.find("NoSuchMember"), std::string::npos) << GShown[0].Message;
  EXPECT_TRUE(GShown[0].Reuse);
  EXPECT_TRUE(Source->DefaultMaterial()->ErrorOnBuildingShader());
  // Further draws do not try the failed pair again: no second report.
  Draw(Source->Material());
  EXPECT_TRUE(Testing::TakeGLDebugErrors().empty());
  EXPECT_EQ(GShown.size(), 1u);

  // A change registers the sources again: a new failure is a new report, and a
  // mended source draws.
  Source->SetSurfaceShaderText(std::string(BrokenSurface) + "\r\n");
  Draw(Source->Material());
  ExpectCompilerReports();
  EXPECT_EQ(GShown.size(), 2u);
  Source->SetSurfaceShaderText("void SurfaceShader(inout TLocals DATA){\r\n\r\n}\r\n");
  Draw(Source->Material());
  EXPECT_EQ(GShown.size(), 2u);
  EXPECT_FALSE(Source->DefaultMaterial()->ErrorOnBuildingShader());
  EXPECT_NE(PixelAt(Size / 2, Size / 2), 0xFF000000u);
}

// A failed material must not draw with the program another material left current.
TEST_F(DefaultMaterialLogWindowGLTest, AFailedMaterialDrawsNothing) {
  ContextDesignTime = true;
  auto* Good = CreateOwned<TVorlaneDefaultMaterialSource>(FOwner.get());
  Good->SetSurfaceShaderText("void SurfaceShader(inout TLocals DATA){\r\n\r\n}\r\n");
  Draw(Good->Material());
  ASSERT_NE(PixelAt(Size / 2, Size / 2), 0xFF000000u);
  TVorlaneDefaultMaterialSource* Broken = BrokenSource("Skin", true);
  Draw(Broken->Material());
  ExpectCompilerReports();
  EXPECT_EQ(PixelAt(Size / 2, Size / 2), 0xFF000000u);
  Draw(Good->Material());
  Draw(Broken->Material());
  EXPECT_EQ(PixelAt(Size / 2, Size / 2), 0xFF000000u);
  EXPECT_EQ(GShown.size(), 1u);
}

TEST_F(DefaultMaterialLogWindowGLTest, AnUnnamedSourceIsCalledQuestionMark) {
  ContextDesignTime = true;
  TVorlaneDefaultMaterialSource* Source = BrokenSource("", true);
  Draw(Source->Material());
  ExpectCompilerReports();
  ASSERT_EQ(GShown.size(), 1u);
  EXPECT_EQ(GShown[0].Title, "? (TVorlaneDefaultMaterialSource) - failed to compile shader ...");
}

// Out of design time the compiler's text is only logged; the link that follows fails
// and its error reaches the caller unchanged. A designed source drawn so shows
// that link error in the log window instead.
TEST_F(DefaultMaterialLogWindowGLTest, RunTimeFailureReachesTheCaller) {
  TVorlaneDefaultMaterialSource* Source = BrokenSource("Skin", false);
  try {
    Draw(Source->Material());
    ADD_FAILURE() << "a shader that does not compile drew";
  } catch (const std::exception& E) {
    EXPECT_NE(std::string(E.what()).find("cannot create shader program"), std::string::npos) << E.what();
  }
  ExpectCompilerReports();
  EXPECT_TRUE(GShown.empty());

  TVorlaneDefaultMaterialSource* Designed = BrokenSource("Designed", true);
  Draw(Designed->Material());
  ExpectCompilerReports();
  ASSERT_EQ(GShown.size(), 1u);
  EXPECT_EQ(GShown[0].Title, "Designed (TVorlaneDefaultMaterialSource) - failed to compile shader ...");
  EXPECT_NE(GShown[0].Message.find("cannot create shader program"), std::string::npos) << GShown[0].Message;
}

} // namespace
