/*
 * Exercises the cube, sphere and cylinder primitives and two mesh basics. Each primitive bakes its
 * generated geometry into a static mesh definition of its own, while its mesh data buffers stay
 * empty. The tests compare that baked data with a direct BuildCubeGeometry call. Subdivision
 * setters clamp to ranges per primitive, and a geometry too large for a buffer throws and leaves
 * the last built values. Changes made inside BeginUpdate/EndUpdate, including a parent's update,
 * are built once when the outermost update ends; outside an update, each change builds at once.
 */
#include "Vorlane.Cube.h"
#include "Vorlane.Cylinder.h"
#include "Vorlane.Sphere.h"

#include "Vorlane.Platform.SysUtils.h"

#include "Vorlane.DefTypes.Mesh.h"
#include "Vorlane.Scene.Geometry.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <functional>
#include <vector>

namespace Vorlane {
namespace {

// Assumes the mesh's definition is a TMeshDef, as each primitive here has from creation; tests
// take the reference once and read it after later setters, so rebuilds refill that same
// definition.
TMeshDef& DefOf(TVorlaneMesh& AMesh) { return *dynamic_cast<TMeshDef*>(AMesh.Def()); }

TEST(TVorlaneCube, BakesItsGeometryIntoItsOwnStaticDefinition) {
  auto Cube = Create<TVorlaneCube>(nullptr);
  TMeshDef& Def = DefOf(*Cube);
  EXPECT_TRUE(Def.IsStatic());
  // A 1x1x1 cube has six cells, each with four vertices of its own and two triangles: 6·4 = 24
  // vertices and 6·6 = 36 indices.
  EXPECT_EQ(Def.GetVertexSource()->Length(), 24);
  EXPECT_EQ(Def.GetIndexSource()->Length(), 36);
  // The vertices live only in the definition; the mesh data buffers hold none.
  EXPECT_EQ(Cube->MeshData()->VertexBuffer().Length(), 0);
  EXPECT_EQ(Cube->MeshData()->IndexBuffer().Length(), 0);
  const TBoundingBox Box = Cube->MeshData()->BoundingBox();  // kept from the baked geometry
  EXPECT_EQ(Box.TopLeftNear(), (TPoint3D{-0.5f, -0.5f, -0.5f}));
  EXPECT_EQ(Box.BottomRightFar(), (TPoint3D{0.5f, 0.5f, 0.5f}));

  // The baked data is exactly the primitive's geometry.
  TMeshData Expected;
  // The setters below run depth, height, width, the reverse of these arguments, and each rebuilds
  // at once, so the final bake must not depend on the order of the calls.
  BuildCubeGeometry(Expected, 2, 3, 4);
  Cube->SetSubdivisionsDepth(4);
  Cube->SetSubdivisionsHeight(3);
  Cube->SetSubdivisionsWidth(2);
  ASSERT_EQ(Def.GetVertexSource()->Size(), Expected.VertexBuffer().Size());
  EXPECT_EQ(0, std::memcmp(Def.GetVertexSource()->Buffer(), Expected.VertexBuffer().Buffer(),
                           std::size_t(Expected.VertexBuffer().Size())));
  // Cells: 2·3 + 2·4 + 3·4 = 26 on three faces, 52 on all six; at six indices each that is 312.
  EXPECT_EQ(Def.GetIndexSource()->Length(), 312);

  // Size scales through the mesh matrix; the geometry stays.
  Cube->SetWidth(2);
  Cube->SetHeight(3);
  Cube->SetDepth(4);
  // Still 52 cells at four vertices each, 208: width, height and depth leave the baked geometry
  // alone.
  EXPECT_EQ(Def.GetVertexSource()->Length(), 208);
  EXPECT_EQ(Cube->GetMeshMatrix(), TMatrix3D::CreateScaling({2, 3, 4}));
}

// Each case sets one out-of-range value and reads it back; the expected values show the lower
// bounds of 1 for cube and cylinder cap and 3 for axes, and the upper bound of 128 for sphere
// height.
TEST(Primitives, SubdivisionSettersKeepTheirRanges) {
  auto Cube = Create<TVorlaneCube>(nullptr);
  auto Sphere = Create<TVorlaneSphere>(nullptr);
  auto Cylinder = Create<TVorlaneCylinder>(nullptr);
  struct TCase {
    const char* Name;
    std::function<void()> Set;
    std::function<int()> Get;
    int Expected;
  };
  const TCase Cases[] = {
      {"CubeZero", [&] { Cube->SetSubdivisionsWidth(0); }, [&] { return Cube->SubdivisionsWidth(); }, 1},
      {"CubeNegative", [&] { Cube->SetSubdivisionsDepth(-5); }, [&] { return Cube->SubdivisionsDepth(); }, 1},
      {"SphereAxesLow", [&] { Sphere->SetSubdivisionsAxes(1); }, [&] { return Sphere->SubdivisionsAxes(); }, 3},
      {"SphereHeightHigh", [&] { Sphere->SetSubdivisionsHeight(500); }, [&] { return Sphere->SubdivisionsHeight(); }, 128},
      {"CylinderCap", [&] { Cylinder->SetSubdivisionsCap(0); }, [&] { return Cylinder->SubdivisionsCap(); }, 1},
      {"CylinderAxesLow", [&] { Cylinder->SetSubdivisionsAxes(2); }, [&] { return Cylinder->SubdivisionsAxes(); }, 3},
      {"CylinderAxesHigh", [&] { Cylinder->SetSubdivisionsAxes(1000); }, [&] { return Cylinder->SubdivisionsAxes(); }, 1000},
  };
  // The cases share the three primitives and run in array order; SCOPED_TRACE names the case that
  // failed.
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    C.Set();
    EXPECT_EQ(C.Get(), C.Expected);
  }
  EXPECT_EQ(DefOf(*Sphere).GetVertexSource()->Length(), 128 * 4 + 3);  // 3 columns, 128 rows
  // With 1000 axes both terms grow linearly, 6000 + 6000 indices, which shows that 1000 axes was
  // kept unclamped.
  EXPECT_EQ(DefOf(*Cylinder).GetIndexSource()->Length(), 2 * 3 * 1000 + 6 * 1000);
}

TEST(Primitives, AGeometryTooLargeKeepsTheFormerSubdivisions) {
  auto Cube = Create<TVorlaneCube>(nullptr);
  Cube->SetSubdivisionsWidth(2000);
  // 2000 x 2000000 cells on four faces: more vertices than a buffer can hold.
  EXPECT_THROW(Cube->SetSubdivisionsHeight(2000000), EArgumentOutOfRangeException);
  // The throwing setter stores nothing, so the definition still holds width 2000, height 1, depth
  // 1: cells 2000 + 2000 + 1 per three faces, times two faces and four vertices, giving 32008.
  EXPECT_EQ(Cube->SubdivisionsHeight(), 1);
  EXPECT_EQ(DefOf(*Cube).GetVertexSource()->Length(), 4 * 2 * (2000 + 1 + 2000));
  EXPECT_TRUE(DefOf(*Cube).IsStatic());
}

/// A cube that counts the builds it runs.
class TCountingCube : public TVorlaneCube {
  VORLANE_CLASS(TCountingCube, TVorlaneCube)
public:
  using TVorlaneCube::TVorlaneCube;
  // Counts every RebuildMesh call, including those made during construction.
  int Builds = 0;
  // Delegates after counting, so the cube builds exactly as a plain one would.
  void RebuildMesh(bool AIsStatic) override {
    ++Builds;
    TVorlaneCube::RebuildMesh(AIsStatic);
  }
};
VORLANE_DEFINE_CLASS(TCountingCube, "Vorlane.Tests") {}

TEST(Primitives, SubdivisionsSetInsideAnUpdateAreBuiltOnceAtItsEnd) {
  auto Parent = Create<TFmxObject>(nullptr);
  auto Cube = Create<TCountingCube>(nullptr);
  Cube->SetParent(Parent.get());
  TMeshDef& Def = DefOf(*Cube);
  // Builds made while constructing are taken as the baseline; later checks count only the builds
  // that follow.
  const int Built = Cube->Builds;

  // The update of a parent reaches the cube; nested updates end with the outermost.
  Parent->BeginUpdate();
  Cube->BeginUpdate();
  Cube->SetSubdivisionsDepth(4);
  Cube->SetSubdivisionsHeight(3);
  Cube->SetSubdivisionsWidth(2);
  EXPECT_EQ((std::array{Cube->SubdivisionsWidth(), Cube->SubdivisionsHeight(), Cube->SubdivisionsDepth()}),
            (std::array{2, 3, 4}));
  // The parent's update is still open, so ending the cube's own update must not build yet.
  Cube->EndUpdate();
  EXPECT_EQ(Cube->Builds, Built);
  EXPECT_EQ(Def.GetVertexSource()->Length(), 24);  // still the geometry that was built
  // Ending the outermost update runs exactly one build with all three pending values, giving the
  // same 312 indices as the direct build.
  Parent->EndUpdate();
  EXPECT_EQ(Cube->Builds, Built + 1);
  TMeshData Expected;
  BuildCubeGeometry(Expected, 2, 3, 4);
  ASSERT_EQ(Def.GetVertexSource()->Size(), Expected.VertexBuffer().Size());
  EXPECT_EQ(0, std::memcmp(Def.GetVertexSource()->Buffer(), Expected.VertexBuffer().Buffer(),
                           std::size_t(Expected.VertexBuffer().Size())));
  EXPECT_EQ(Def.GetIndexSource()->Length(), 312);
  EXPECT_TRUE(Def.IsStatic());
  EXPECT_EQ(Cube->MeshData()->VertexBuffer().Length(), 0);

  // An update without a change builds nothing; outside one every change builds at once.
  Cube->BeginUpdate();
  // Width is already 2, so this update records no change and its end builds nothing.
  Cube->SetSubdivisionsWidth(2);
  Cube->EndUpdate();
  EXPECT_EQ(Cube->Builds, Built + 1);
  // No update is open, so this change builds immediately.
  Cube->SetSubdivisionsWidth(5);
  EXPECT_EQ(Cube->Builds, Built + 2);
}

TEST(Primitives, SphereAndCylinderBuiltAfterAnUpdateMatchTheirDirectBuild) {
  const auto VerticesOf = [](TVorlaneMesh& AMesh) {
    const TVertexBuffer& V = *DefOf(AMesh).GetVertexSource();
    return std::vector<std::byte>(V.Buffer(), V.Buffer() + V.Size());
  };
  auto Sphere = Create<TVorlaneSphere>(nullptr), Direct = Create<TVorlaneSphere>(nullptr);
  // Snapshot of the default bytes, used to prove that setters inside an update leave the
  // definition untouched.
  const auto Before = VerticesOf(*Sphere);
  Sphere->BeginUpdate();
  Sphere->SetSubdivisionsAxes(20);
  Sphere->SetSubdivisionsHeight(7);
  EXPECT_TRUE(VerticesOf(*Sphere) == Before);
  Sphere->EndUpdate();
  Direct->SetSubdivisionsAxes(20);
  Direct->SetSubdivisionsHeight(7);
  // Byte-for-byte equality: a deferred build must produce the same vertex data as immediate builds
  // of the same values.
  EXPECT_TRUE(VerticesOf(*Sphere) == VerticesOf(*Direct));
  EXPECT_EQ(DefOf(*Sphere).GetIndexSource()->Length(), DefOf(*Direct).GetIndexSource()->Length());

  auto Cylinder = Create<TVorlaneCylinder>(nullptr), DirectCylinder = Create<TVorlaneCylinder>(nullptr);
  const auto CylinderBefore = VerticesOf(*Cylinder);
  Cylinder->BeginUpdate();
  Cylinder->SetSubdivisionsAxes(20);
  Cylinder->SetSubdivisionsHeight(3);
  Cylinder->SetSubdivisionsCap(2);
  EXPECT_TRUE(VerticesOf(*Cylinder) == CylinderBefore);
  Cylinder->EndUpdate();
  DirectCylinder->SetSubdivisionsAxes(20);
  DirectCylinder->SetSubdivisionsHeight(3);
  DirectCylinder->SetSubdivisionsCap(2);
  EXPECT_TRUE(VerticesOf(*Cylinder) == VerticesOf(*DirectCylinder));
  EXPECT_EQ(DefOf(*Cylinder).GetIndexSource()->Length(), DefOf(*DirectCylinder).GetIndexSource()->Length());
  EXPECT_TRUE(DefOf(*Cylinder).IsStatic());
}

TEST(Primitives, AGeometryTooLargeAtTheEndOfAnUpdateKeepsTheBuiltSubdivisions) {
  auto Cube = Create<TVorlaneCube>(nullptr);
  Cube->BeginUpdate();
  Cube->SetSubdivisionsWidth(2000);
  Cube->SetSubdivisionsHeight(2000000);
  // The deferred build fails at the outermost end of the update.
  EXPECT_THROW(Cube->EndUpdate(), EArgumentOutOfRangeException);
  // The update still ends, even though the build threw.
  EXPECT_FALSE(Cube->IsUpdating());
  // Both subdivisions fall back to the values of the last successful build, 1 and 1, and not to
  // the requested ones.
  EXPECT_EQ((std::array{Cube->SubdivisionsWidth(), Cube->SubdivisionsHeight()}), (std::array{1, 1}));
  EXPECT_EQ(DefOf(*Cube).GetVertexSource()->Length(), 24);
  EXPECT_TRUE(DefOf(*Cube).IsStatic());
  // The next change builds from the restored values.
  Cube->SetSubdivisionsWidth(2);
  // Width 2 with the restored height 1 and depth 1: cells 2 + 2 + 1, so 4·2·5 = 40 vertices.
  EXPECT_EQ(DefOf(*Cube).GetVertexSource()->Length(), 4 * 2 * (2 + 1 + 2));
}

TEST(TVorlaneMesh, OpacityOfOneIsOpaque) {
  auto Mesh = Create<TVorlaneMesh>(nullptr);
  // Exactly 1 counts as opaque.
  Mesh->SetOpacityValue(1.0f);
  EXPECT_TRUE(Mesh->Opaque());
  EXPECT_EQ(Mesh->Opacity(), 1.0f);
  Mesh->SetOpacityValue(0.5f);
  EXPECT_FALSE(Mesh->Opaque());
  EXPECT_EQ(Mesh->Opacity(), 0.5f);
  // Values above 1 are clamped to 1, and the mesh reports itself opaque.
  Mesh->SetOpacityValue(1.5f);
  EXPECT_TRUE(Mesh->Opaque());
  EXPECT_EQ(Mesh->Opacity(), 1.0f);
}

TEST(TVorlaneMesh, MeshMatrixByWrapMode) {
  auto Cube = Create<TVorlaneCube>(nullptr);
  Cube->SetWidth(2);
  Cube->SetHeight(3);
  Cube->SetDepth(4);
  EXPECT_EQ(Cube->GetMeshMatrix(), TMatrix3D::CreateScaling({2, 3, 4}));
  Cube->SetWrapMode(TMeshWrapMode::Resize);
  // Resize drops the size scaling that the default mode applied.
  EXPECT_EQ(Cube->GetMeshMatrix(), TMatrix3D::Identity());
  auto Empty = Create<TVorlaneMesh>(nullptr);
  Empty->SetWrapMode(TMeshWrapMode::Stretch);
  // A mesh with no geometry in Stretch mode only gets a translation of -0.5 on each axis.
  EXPECT_EQ(Empty->GetMeshMatrix(), TMatrix3D::CreateTranslation({-0.5f, -0.5f, -0.5f}));
}

} // namespace
} // namespace Vorlane
