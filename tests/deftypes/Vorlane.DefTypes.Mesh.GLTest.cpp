// A mesh definition made static draws through its GPU buffer on the real
// headless context; queued builds never touch a definition that is gone.

#include "Vorlane.Context.GLTestFixture.h"

#include "Vorlane.Context.Buffers.h"
#include "Vorlane.DefTypes.Mesh.h"

#include "Vorlane.Platform.Threads.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using namespace Vorlane;
using Vorlane::Testing::RegisterGLSL;
using Vorlane::Testing::TContextGLTest;

namespace {

// The left half of the target as two triangles.
void BuildLeftHalf(TMeshDef& AMesh) {
  std::vector<TVertexData> Corners(4);
  const TPoint3D Positions[] = {{-1, -1, 0}, {0, -1, 0}, {0, 1, 0}, {-1, 1, 0}};
  for (std::size_t I = 0; I < 4; ++I) Corners[I].Position = Positions[I];
  AMesh.AddVertices(Corners, 0, 4);
  const std::vector<TTriangleIndex> Triangles{{0, 1, 2}, {0, 2, 3}};
  AMesh.AddIndices(std::span<const TTriangleIndex>(Triangles), 0, 2, 0);
}

class TMeshDefGL : public TContextGLTest {
protected:
  void SetUp() override {
    TContextGLTest::SetUp();
    InitPlatform();
  }

  // Draws the definition through its buffer object alone: no client memory.
  void DrawThroughBuffer(TMeshDef& AMesh, TAlphaColor AColor) {
    const TContextShaderVariables Color{TContextShaderVariable::Create("Color", TContextShaderVariableKind::Vector, 0, 1)};
    auto* VS = RegisterGLSL("MeshDef.vs", TContextShaderKind::VertexShader, Testing::PassThroughVS);
    auto* PS = RegisterGLSL("MeshDef.ps", TContextShaderKind::PixelShader, Testing::UniformColorPS, Color);
    const TVertexBuffer& V = *AMesh.GetVertexSource();
    const TIndexBuffer& I = *AMesh.GetIndexSource();
    ASSERT_TRUE(Ctx().BeginSceneRendering());
    FContext->Clear({TClearTarget::Color}, 0xFF000000, 1, 0);
    FContext->SetShaders(VS, PS);
    FContext->SetShaderVariable("Color", AColor);
    Ctx().SetCurrentCache(AMesh.BufferObject());
    FContext->DrawPrimitives(TPrimitivesKind::Triangles, nullptr, nullptr, V.GetVertexDeclarations(), V.VertexSize(),
                             V.Length(), I.IndexSize(), I.Length(), nullptr, 1);
    Ctx().EndSceneRendering();
  }
};

} // namespace

// The size estimate counts the GPU copy's buffer object once the definition has one.
TEST_F(TMeshDefGL, SizeCountsTheBufferObjectOfTheGPUCopy) {
  TMeshDef Mesh;
  BuildLeftHalf(Mesh);
  const std::int64_t Before = Mesh.GetSize();
  Mesh.SetIsStatic(true);
  ASSERT_NE(Mesh.BufferObject(), nullptr);
  EXPECT_EQ(Mesh.GetSize() - Before, static_cast<std::int64_t>(sizeof(TMeshBufferObject)));
}

TEST_F(TMeshDefGL, StaticDefinitionDrawsThroughItsGPUBuffer) {
  TMeshDef Mesh;
  BuildLeftHalf(Mesh);
  Mesh.SetIsStatic(true);
  ASSERT_TRUE(Mesh.IsStatic());
  TMeshBufferObject* Buffer = Mesh.BufferObject();
  ASSERT_NE(Buffer, nullptr);
  EXPECT_EQ(Buffer->StaticBuffer(), Buffer);
  EXPECT_EQ(Buffer->GetComponent(TMeshBufferComponent::Indices)->Size(), 6 * 4);
  // A second call on a static definition keeps the buffer it has.
  Mesh.SetIsStatic(true);
  EXPECT_EQ(Mesh.BufferObject(), Buffer);
  DrawThroughBuffer(Mesh, 0xFF00FF00);
  EXPECT_EQ(PixelAt(2, 8), 0xFF00FF00u);
  EXPECT_EQ(PixelAt(13, 8), 0xFF000000u);

  // Moved vertices reach the GPU copy through a refresh, without a new buffer.
  for (int I = 0; I < 4; ++I) {
    TPoint3D P = Mesh.GetVertexSource()->Vertices(I);
    P.X += 1;
    Mesh.GetVertexSource()->SetVertices(I, P);
  }
  Mesh.RefreshMeshBuffer(false);
  EXPECT_EQ(Mesh.BufferObject(), Buffer);
  DrawThroughBuffer(Mesh, 0xFF00FF00);
  EXPECT_EQ(PixelAt(2, 8), 0xFF000000u);
  EXPECT_EQ(PixelAt(13, 8), 0xFF00FF00u);

  Mesh.SetIsStatic(false);
  EXPECT_EQ(Mesh.BufferObject(), nullptr);
  EXPECT_FALSE(Mesh.IsStatic());
}

TEST_F(TMeshDefGL, LinkedDefinitionDrawsTheOthersBufferAndFreesNothingOfIt) {
  TMeshDef Source;
  BuildLeftHalf(Source);
  Source.SetIsStatic(true);
  {
    TMeshDef Linked;
    Linked.LinkMeshBuffer(&Source);
    EXPECT_TRUE(Linked.IsStatic());
    EXPECT_EQ(Linked.GetVertexSource(), Source.GetVertexSource());
    DrawThroughBuffer(Linked, 0xFFFF0000);
    EXPECT_EQ(PixelAt(2, 8), 0xFFFF0000u);
  }
  // The view is gone; the source's buffer and data still draw.
  DrawThroughBuffer(Source, 0xFF0000FF);
  EXPECT_EQ(PixelAt(2, 8), 0xFF0000FFu);
}

// The lender may free its GPU copy, make it anew or go while the borrower lives: the
// borrower reads what the lender has now, and nothing once it is gone.
TEST_F(TMeshDefGL, LinkedDefinitionFollowsItsLenderAndReadsNothingOnceItGoes) {
  auto Source = std::make_unique<TMeshDef>();
  BuildLeftHalf(*Source);
  Source->SetIsStatic(true);
  CheckSynchronize();
  TMeshDef Linked;
  Linked.LinkMeshBuffer(Source.get());
  Source->SetIsStatic(false);
  EXPECT_EQ(Linked.BufferObject(), nullptr);
  Source->SetIsStatic(true);
  CheckSynchronize();
  ASSERT_NE(Linked.BufferObject(), nullptr);
  DrawThroughBuffer(Linked, 0xFFFF0000);
  EXPECT_EQ(PixelAt(2, 8), 0xFFFF0000u);

  Source.reset();
  EXPECT_EQ(Linked.BufferObject(), nullptr);
  EXPECT_EQ(Linked.GetVertexSource(), nullptr);
  EXPECT_EQ(Linked.GetIndexSource(), nullptr);
  EXPECT_NO_THROW(Linked.GetBoundingBox());
  EXPECT_NO_THROW((void)Linked.ToJSON());
  Linked.UnlinkMeshBuffer();
  EXPECT_FALSE(Linked.BuffersLinked());

  TMeshDef Other;
  Other.LinkMeshBuffer(&Linked);
  EXPECT_THROW(Linked.LinkMeshBuffer(&Other), Exception);
}

// A borrower changed and made anew draws its own copy; the lender's GPU copy and data
// still draw where they were.
TEST_F(TMeshDefGL, ABorrowerChangedDrawsItsOwnCopyAndTheLenderItsOwn) {
  TMeshDef Source;
  BuildLeftHalf(Source);
  Source.SetIsStatic(true);
  TMeshDef Linked;
  Linked.LinkMeshBuffer(&Source);
  Linked.ApplyTransformationMatrixToVertices(TMatrix3D::CreateTranslation({1, 0, 0}), true);
  Linked.UpdateMeshBuffer();
  CheckSynchronize();
  ASSERT_NE(Linked.BufferObject(), nullptr);
  EXPECT_NE(Linked.BufferObject(), Source.BufferObject());
  DrawThroughBuffer(Linked, 0xFFFF0000);
  EXPECT_EQ(PixelAt(2, 8), 0xFF000000u);
  EXPECT_EQ(PixelAt(13, 8), 0xFFFF0000u);
  DrawThroughBuffer(Source, 0xFF0000FF);
  EXPECT_EQ(PixelAt(2, 8), 0xFF0000FFu);
  EXPECT_EQ(PixelAt(13, 8), 0xFF000000u);
}

TEST_F(TMeshDefGL, WorkerBuildWaitsForTheMainThreadAndSkipsFreedOrNoLongerStaticDefinitions) {
  auto Mesh = std::make_unique<TMeshDef>();
  BuildLeftHalf(*Mesh);
  std::thread([&] { Mesh->SetIsStatic(true); }).join();
  EXPECT_TRUE(Mesh->IsStatic());
  EXPECT_EQ(Mesh->BufferObject(), nullptr); // queued, not built yet
  CheckSynchronize();
  ASSERT_NE(Mesh->BufferObject(), nullptr);

  // Switched off before the queue drains: the queued build leaves it without a buffer.
  Mesh->SetIsStatic(false);
  std::thread([&] { Mesh->SetIsStatic(true); }).join();
  Mesh->SetIsStatic(false);
  CheckSynchronize();
  EXPECT_EQ(Mesh->BufferObject(), nullptr);
  EXPECT_FALSE(Mesh->IsStatic());

  // Freed before the queue drains: the queued build is dropped (AddressSanitizer
  // would report the use of freed memory).
  std::thread([&] { Mesh->SetIsStatic(true); }).join();
  Mesh.reset();
  EXPECT_NO_THROW(CheckSynchronize());
}
