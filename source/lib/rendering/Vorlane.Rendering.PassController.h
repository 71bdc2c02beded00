#pragma once
// The bases of the passes' shaders. Pass materials and material sources are the
// bases of the passes' shaders; a pass material source can read another pass's
// output (InputPass). The controllers' base, TVorlaneRenderPassController, is
// declared with the context (Vorlane.Context.PassController.h) and implemented here.

#include "Vorlane.Context.PassController.h"
#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.Platform.Materials.h"
#include "Vorlane.Platform.Shaders.h"

#include <cstdint>
#include <string>

namespace Vorlane {

/// Base of the pass materials.
class TVorlaneRenderPassMaterial : public TCustomMaterial {
  VORLANE_CLASS(TVorlaneRenderPassMaterial, TCustomMaterial)
public:
  explicit TVorlaneRenderPassMaterial(TVorlaneRenderPassMaterialSource* ASource) : FSource(ASource) {}
  TVorlaneRenderPassMaterialSource* Source() const noexcept { return FSource; }
  /// The picture of whatever rendered before the owner pass: the composite
  /// texture of the pass's previous renderer (or the viewport's main renderer),
  /// else the context's current texture.
  TTexture* GetPreviousRenderTexture(TContext3D* AContext) const;

protected:
  /// Registers one GLSL shader of this material. Shaders are named by what they
  /// are (kind and variant), never by the material: the renderers a resize makes
  /// anew, and every other material of the kind, take the shaders and programs
  /// already linked. A material that keeps a block of its own in a program
  /// registers it again before each push (the program keeps the latest data).
  TContextShader* RegisterShader(const std::string& AName, TContextShaderKind AKind, const std::string& ACode,
                                 TContextShaderVariables AVariables) const;

private:
  // The owning source: it frees this material, never before.
  TVorlaneRenderPassMaterialSource* FSource;
};

/// Base of the pass material sources.
class TVorlaneRenderPassMaterialSource : public TMaterialSource {
  VORLANE_CLASS(TVorlaneRenderPassMaterialSource, TMaterialSource)
public:
  TVorlaneRenderPassMaterialSource(TComponent* AOwner, TVorlaneRenderPassController* AOwnerPass);

  TVorlaneRenderPassController* OwnerPass() const noexcept { return FOwnerPass.Get(); }
  TVorlaneRenderPassController* InputPass() const noexcept { return FInputPass.Get(); }
  virtual void SetInputPass(TVorlaneRenderPassController* AValue);
  bool HasMaterial() const noexcept { return FHasMaterial; }
  /// Each pass material source takes what it needs of the input pass.
  virtual void ApplyInputPass() {}
  void PassesChanged(TObject* ASender) { ApplyInputPass(); }

protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override;
  void SetHasMaterial(bool AValue) noexcept { FHasMaterial = AValue; }

private:
  // The pass this source serves: usually its owner, but the constructor is public
  // and a source made for a pass may be owned by anything.
  TGuardedPtr<TVorlaneRenderPassController> FOwnerPass;
  // Weak: anyone may free the input pass. FHadInputPass tells its end (it reads
  // null from then) from never having had one.
  TGuardedPtr<TVorlaneRenderPassController> FInputPass;
  bool FHadInputPass = false;
  bool FHasMaterial = false;
};

} // namespace Vorlane
