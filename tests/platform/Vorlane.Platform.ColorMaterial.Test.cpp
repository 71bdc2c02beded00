/*
 * Checks that a colour material source starts white and fires OnChange only when the colour really
 * differs. It also checks that creating sources registers the ColorMaterial vertex and pixel
 * shaders and names the model-view-projection property MVPMatrix.
 */
#include "Vorlane.Platform.ColorMaterial.h"

#include "Vorlane.Platform.Shaders.h"

#include <gtest/gtest.h>

namespace Vorlane {
namespace {

TEST(TColorMaterialSource, IsWhiteAndSignalsItsUsersWhenTheColourChanges) {
  auto Source = Create<TColorMaterialSource>(nullptr);
  EXPECT_EQ(Source->Color(), TAlphaColors::White);
  int Changes = 0;
  Source->OnChange = [&](TMaterialSource*) { ++Changes; };
  Source->SetColor(0xFF00FFFF);
  // Setting the same value again raises no second event.
  Source->SetColor(0xFF00FFFF);
  EXPECT_EQ(Source->Color(), 0xFF00FFFFu);
  EXPECT_EQ(Changes, 1);
  // Every colour material shares one registered pair.
  auto Other = Create<TColorMaterialSource>(nullptr);
  EXPECT_NE(TShaderManager::FindShader("ColorMaterial.fvs", TContextShaderKind::VertexShader), nullptr);
  EXPECT_NE(TShaderManager::FindShader("ColorMaterial.fps", TContextShaderKind::PixelShader), nullptr);
  EXPECT_EQ(Other->Material()->GetMaterialProperty(TMaterialProperty::ModelViewProjection), "MVPMatrix");
}

} // namespace
} // namespace Vorlane
