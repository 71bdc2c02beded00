// The run-time material on the framework context: the per-draw hook hands the
// context to the binding through the seam the binding is written against.

#include "Vorlane.Material.Runtime.Binding.h"
#include "Vorlane.Material.Runtime.h"

#include "Vorlane.Context.Texturing.h"
#include "Vorlane.Context.h"
#include "Vorlane.Platform.Context3D.h"
#include "Vorlane.Platform.Graphics.h"

#include <memory>
#include <span>

namespace Vorlane {

namespace {

class TContextInputTarget final : public IShaderInputTarget {
public:
  explicit TContextInputTarget(TContext3D& AContext)
      : FContext(AContext), FFramework(dynamic_cast<TVorlaneContext*>(&AContext)) {}

  bool AcceptsInputs() const override { return FFramework != nullptr; }
  void SetShaders(TContextShader* AVertex, TContextShader* APixel) override { FContext.SetShaders(AVertex, APixel); }
  void SetShaderVariable(const std::string& AName, const TVector3D& AValue) override {
    FContext.SetShaderVariable(AName, std::span<const TVector3D>(&AValue, 1));
  }
  void SetShaderMatrix(const std::string& AName, const TMatrix3D& AMatrix) override {
    FFramework->SetShaderVariable(AName, AMatrix, true);
  }
  void SetShaderTexture(const std::string& AName, TTextureBitmap& AImage) override {
    FContext.SetShaderVariable(AName, AImage.Texture());
  }
  void ClearShaderTexture(const std::string& AName) override {
    // A texture without pixels has no GL name: binding it leaves the unit empty.
    if (!FNoTexture) FNoTexture = TVorlaneTexture::Create();
    FContext.SetShaderVariable(AName, FNoTexture.get());
  }
  TMatrix3D CurrentModelViewProjectionMatrix() const override { return FContext.CurrentModelViewProjectionMatrix(); }
  TMatrix3D CurrentMatrix() const override { return FContext.CurrentMatrix(); }
  TMatrix3D CurrentCameraMatrix() const override { return FContext.CurrentCameraMatrix(); }
  TMatrix3D CurrentCameraInvMatrix() const override { return FContext.CurrentCameraInvMatrix(); }
  TMatrix3D CurrentProjectionMatrix() const override { return FContext.CurrentProjectionMatrix(); }
  TMatrix3D CurrentScreenMatrix() const override { return FContext.CurrentScreenMatrix(); }

private:
  TContext3D& FContext;
  TVorlaneContext* FFramework;
  std::unique_ptr<TVorlaneTexture> FNoTexture;
};

} // namespace

void TVorlaneRuntimeMaterial::DoApply(TContext3D& AContext) {
  TContextInputTarget Target(AContext);
  BindShaderInputs(Target);
}

} // namespace Vorlane
