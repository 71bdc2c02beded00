// A mesh that shows another's data (LinkMeshBuffer): any change made to it applies to
// a copy of what it shows and never reaches the mesh it borrowed from.

#include "Vorlane.DefTypes.Mesh.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace Vorlane {
namespace {

std::vector<TVertexData> Records(int ACount, float AX) {
  std::vector<TVertexData> Result(static_cast<std::size_t>(ACount));
  for (int I = 0; I < ACount; ++I)
    Result[static_cast<std::size_t>(I)].Position = {AX + static_cast<float>(I), static_cast<float>(I % 2), 0};
  return Result;
}

// One triangle: (0,0,0), (1,1,0), (2,0,0).
void BuildTriangle(TMeshDef& AMesh) {
  const std::vector<TVertexData> Corners = Records(3, 0);
  AMesh.AddVertices(Corners, 0, 3);
  const std::vector<TTriangleIndex> Faces = {{0, 1, 2}};
  AMesh.AddIndices(Faces, 0, 1, 0);
}

std::string Bytes(const TVertexBuffer* AVertices, const TIndexBuffer* AIndices) {
  std::string Result;
  if (AVertices)
    Result.append(reinterpret_cast<const char*>(AVertices->Buffer()), static_cast<std::size_t>(AVertices->Size()));
  Result += '|';
  if (AIndices)
    Result.append(reinterpret_cast<const char*>(AIndices->Buffer()), static_cast<std::size_t>(AIndices->Size()));
  return Result;
}

TEST(TCustomMeshDefSharing, AChangeToABorrowerTakesACopyAndLeavesTheLender) {
  const TVertexBuffer FourVertices(TVertexFormats{TVertexFormat::Vertex}, 4);
  const TIndexBuffer SixIndices(6, TIndexFormat::UInt32);
  const std::vector<TVertexData> Two = Records(2, 10);
  const std::vector<std::uint32_t> Indices = {0, 1, 1};
  const std::vector<TTriangleIndex> Triangle = {{2, 1, 0}};
  struct TCase {
    const char* Name;
    std::function<void(TMeshDef&)> Change;
    int Vertices; // what the borrower shows afterwards
    int Indices;
  };
  const TCase Cases[] = {
      {"SetVertices", [&](TMeshDef& M) { M.SetVertices(&FourVertices); }, 4, 3},
      {"SetIndices", [&](TMeshDef& M) { M.SetIndices(&SixIndices); }, 3, 6},
      {"AddVertices", [&](TMeshDef& M) { M.AddVertices(Two, 0, 2); }, 2, 3},
      {"AppendVertices", [&](TMeshDef& M) { M.AppendVertices(Two, 0, 2); }, 5, 3},
      {"AddIndices", [&](TMeshDef& M) { M.AddIndices(Indices, 0, 3, 0); }, 3, 3},
      {"AppendIndices", [&](TMeshDef& M) { M.AppendIndices(Indices, 0, 3, 0); }, 3, 6},
      {"AppendIndices (triangles)", [&](TMeshDef& M) { M.AppendIndices(Triangle, 0, 1, 0); }, 3, 6},
      {"CreateVertexSource", [](TMeshDef& M) { M.CreateVertexSource(TVertexFormats{TVertexFormat::Vertex}); }, 0, 3},
      {"CalcFaceNormals onto the vertices", [](TMeshDef& M) { M.CalcFaceNormals(true, false); }, 3, 3},
      {"CalcSmoothNormals", [](TMeshDef& M) { M.CalcSmoothNormals(TMeshDefCalculateNormalMethod::cnmFastest, 0.001f, false); }, 3, 3},
      {"CalcTangentBinormals", [](TMeshDef& M) { M.CalcTangentBinormals(false); }, 3, 3},
      {"CalcTextureCoordinates", [](TMeshDef& M) { M.CalcTextureCoordinates(); }, 3, 3},
      {"vertices moved to the pivot", [](TMeshDef& M) { M.MoveVerticesToPivot(); }, 3, 3},
      {"AddPolygon", [](TMeshDef& M) { M.AddPolygon(T3DPolygon{{0, 0, 1}, {1, 0, 1}, {1, 1, 1}}); }, 6, 6},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TMeshDef Lender;
    BuildTriangle(Lender);
    Lender.CalcFaceNormals(true, false);
    const std::string Before = Bytes(Lender.GetVertexSource(), Lender.GetIndexSource());
    TMeshDef Borrower;
    Borrower.LinkMeshBuffer(&Lender);
    ASSERT_EQ(Borrower.GetVertexSource(), Lender.GetVertexSource());

    Case.Change(Borrower);
    EXPECT_TRUE(Bytes(Lender.GetVertexSource(), Lender.GetIndexSource()) == Before) << "the lender changed";
    EXPECT_FALSE(Borrower.BuffersLinked());
    ASSERT_NE(Borrower.GetVertexSource(), nullptr);
    ASSERT_NE(Borrower.GetIndexSource(), nullptr);
    EXPECT_NE(Borrower.GetVertexSource(), Lender.GetVertexSource());
    EXPECT_NE(Borrower.GetIndexSource(), Lender.GetIndexSource());
    EXPECT_EQ(Borrower.GetVertexSource()->Length(), Case.Vertices);
    EXPECT_EQ(Borrower.GetIndexSource()->Length(), Case.Indices);
  }
}

// The copy keeps what the borrower showed: appended vertices follow the lender's, and a
// borrower whose lender went has nothing to copy.
TEST(TCustomMeshDefSharing, TheCopyHoldsWhatTheBorrowerShowed) {
  TMeshDef Borrower;
  {
    TMeshDef Lender;
    BuildTriangle(Lender);
    Borrower.LinkMeshBuffer(&Lender);
    const std::vector<TVertexData> One = Records(1, 7);
    Borrower.AppendVertices(One, 0, 1);
    ASSERT_EQ(Borrower.GetVertexSource()->Length(), 4);
    EXPECT_EQ(Borrower.GetVertexSource()->Vertices(1), (TPoint3D{1, 1, 0}));
    EXPECT_EQ(Borrower.GetVertexSource()->Vertices(3), (TPoint3D{7, 0, 0}));
    EXPECT_EQ(Borrower.GetIndexSource()->Indices(2), 2u);
    EXPECT_EQ(Lender.GetVertexSource()->Length(), 3);
  }
  TMeshDef Orphan;
  {
    TMeshDef Lender;
    BuildTriangle(Lender);
    Orphan.LinkMeshBuffer(&Lender);
  }
  const std::vector<TVertexData> One = Records(1, 7);
  Orphan.AppendVertices(One, 0, 1);
  ASSERT_NE(Orphan.GetVertexSource(), nullptr);
  EXPECT_EQ(Orphan.GetVertexSource()->Length(), 1);
  EXPECT_FALSE(Orphan.BuffersLinked());
}

// A borrower's box is the box of what it shows: it follows a lender whose vertices
// change and is empty once the lender goes; texture coordinates are worked out around
// the centre of the vertices shown, not of those shown when the box was first read.
TEST(TCustomMeshDefSharing, ABorrowersBoxIsTheBoxOfWhatItShows) {
  TMeshDef Borrower;
  {
    TMeshDef Lender;
    BuildTriangle(Lender);
    Borrower.LinkMeshBuffer(&Lender);
    EXPECT_EQ(Borrower.GetBoundingBox().Right, 2.0f);
    // The lender's triangle moves ten units along X: (10,0,0), (11,1,0), (12,0,0).
    TVertexBuffer Moved(TVertexFormats{TVertexFormat::Vertex, TVertexFormat::TexCoord0}, 3);
    for (int I = 0; I < 3; ++I)
      Moved.SetVertices(I, {10.0f + static_cast<float>(I), static_cast<float>(I % 2), 0});
    Lender.SetVertices(&Moved);
    const TBoundingBox Box = Borrower.GetBoundingBox();
    EXPECT_EQ(Box.Left, 10.0f);
    EXPECT_EQ(Box.Right, 12.0f);
    EXPECT_EQ(Box.Bottom, 1.0f);
    // Around the centre (11, 0.5, 0) the middle vertex lies straight up: u 0.5, v 1.
    Borrower.CalcTextureCoordinates();
    EXPECT_FALSE(Borrower.BuffersLinked());
    EXPECT_NEAR(Borrower.GetVertexSource()->TexCoord0(1).X, 0.5f, 1e-6f);
    EXPECT_NEAR(Borrower.GetVertexSource()->TexCoord0(1).Y, 1.0f, 1e-6f);
  }
  TMeshDef Orphan;
  {
    TMeshDef Lender;
    BuildTriangle(Lender);
    Orphan.LinkMeshBuffer(&Lender);
    EXPECT_EQ(Orphan.GetBoundingBox().Right, 2.0f);
  }
  const TBoundingBox Empty = Orphan.GetBoundingBox();
  EXPECT_EQ(Empty.Left, 0.0f);
  EXPECT_EQ(Empty.Right, 0.0f);
  EXPECT_EQ(Empty.Bottom, 0.0f);
}

} // namespace
} // namespace Vorlane
