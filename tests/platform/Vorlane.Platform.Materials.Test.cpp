/*
 * Tests TMaterialSource with a probe material that records its initialization and counts its
 * destruction in a caller's int. It also checks the shader name TCustomMaterial gives for the
 * model-view-projection matrix. Create<TProbeSource> builds the source, which makes its material
 * through CreateMaterial. Change notices from the material reach the source's OnChange.
 */
#include "Vorlane.Platform.Materials.h"

#include "Vorlane.Platform.ColorMaterial.h"

#include <gtest/gtest.h>

#include <type_traits>

using namespace Vorlane;

namespace {

class TProbeMaterial : public TMaterial {
  VORLANE_CLASS(TProbeMaterial, TMaterial)
  explicit TProbeMaterial(int& AFreed) : FFreed(AFreed) {}
  // Counts into the test's int, so the test can see the material freed together with its source.
  ~TProbeMaterial() override { ++FFreed; }
  bool Initialized = false;

protected:
  void DoInitialize() override { Initialized = true; }

private:
  // A reference, so the counter must outlive the material.
  int& FFreed;
};

class TProbeSource : public TMaterialSource {
  VORLANE_CLASS(TProbeSource, TMaterialSource)
  VORLANE_CREATE_ONLY
protected:
  TProbeSource(TComponent* AOwner, int& AFreed) : TMaterialSource(AOwner), FFreed(AFreed) {}

protected:
  // The source's factory for its material; the test checks that DoInitialize has already run on
  // the result.
  std::unique_ptr<TMaterial> CreateMaterial() override { return std::make_unique<TProbeMaterial>(FFreed); }

private:
  int& FFreed;
};

VORLANE_DEFINE_CLASS(TProbeMaterial, "Vorlane.Tests") {}
VORLANE_DEFINE_CLASS(TProbeSource, "Vorlane.Tests") {}

} // namespace

// A source built without Init() would have no material: only Create makes one.
static_assert(!std::is_constructible_v<TColorMaterialSource, TComponent*>);
static_assert(!std::is_constructible_v<TProbeSource, TComponent*, int&>);

TEST(TMaterialSource, CreatesItsMaterialAndPassesItsChangesOn) {
  int Freed = 0;
  auto Source = Create<TProbeSource>(nullptr, Freed);
  auto* Material = dynamic_cast<TProbeMaterial*>(Source->Material());
  ASSERT_NE(Material, nullptr);
  EXPECT_TRUE(Material->Initialized);
  EXPECT_EQ(TMaterialSource::ValidMaterial(Source.get()), Material);
  EXPECT_EQ(TMaterialSource::ValidMaterial(nullptr), nullptr);

  int Changes = 0;
  Source->OnChange = [&](TMaterialSource* ASender) {
    EXPECT_EQ(ASender, Source.get());
    ++Changes;
  };
  // A change in the material reaches OnChange with the source as sender.
  Material->DoChange();
  EXPECT_EQ(Changes, 1);
  // Destroying the source frees its material exactly once.
  Source.reset();
  EXPECT_EQ(Freed, 1);
}

TEST(TCustomMaterial, NamesTheModelViewProjectionMatrix) {
  int Freed = 0;
  TProbeMaterial Plain(Freed);
  // TProbeMaterial does not override the property lookup, so it gives an empty name.
  EXPECT_EQ(Plain.GetMaterialProperty(TMaterialProperty::ModelViewProjection), "");
  TCustomMaterial Custom;
  EXPECT_EQ(Custom.GetMaterialProperty(TMaterialProperty::ModelViewProjection), "MVPMatrix");
  EXPECT_EQ(Custom.GetMaterialProperty(TMaterialProperty::ModelView), "");
}
