#pragma once
// The base of every render pass component, as far as the rendering context
// drives it: its switches and counters, and the hooks that the pass components
// of the render-pass subsystem fill in (bracketing a pass's rendering, its size,
// its rectangle rendering and its output texture).

#include "Vorlane.Context.Rendering.h"
#include "Vorlane.Platform.Colors.h"
#include "Vorlane.Platform.Context3D.h"
#include "Vorlane.Platform.FmxObject.h"
#include "Vorlane.Platform.Math.h"

#include <cstdint>

namespace Vorlane {

class TMaterialSource;
class TTexture;
class TVorlaneContext;

/// Base class of every render pass.
class TVorlaneRenderPassController : public TFmxObject {
  VORLANE_CLASS(TVorlaneRenderPassController, TFmxObject)
public:
  explicit TVorlaneRenderPassController(TComponent* AOwner) : TFmxObject(AOwner) {}

  virtual bool GetEnabled() const { return FEnabled; }
  virtual void SetEnabled(bool AValue) { FEnabled = AValue; }
  int Iterations() const noexcept { return FIterations; }
  void SetIterations(int AValue) noexcept { FIterations = AValue; }
  TRenderPassMethod Method() const noexcept { return FMethod; }
  void SetMethod(TRenderPassMethod AValue) noexcept { FMethod = AValue; }
  TRenderPassRenderingProc RenderProc() const noexcept { return FRenderProc; }
  void SetRenderProc(TRenderPassRenderingProc AValue) noexcept { FRenderProc = AValue; }
  /// The pass's material source; null when it draws with the scene's materials.
  virtual TMaterialSource* GetShader() const { return nullptr; }
  virtual TTexture* GetOutputTexture() const { return nullptr; }

  bool RenderingSkipped() const noexcept { return FRenderingSkipped; }
  /// The next frame of the pass is skipped once.
  void SkipRendering() noexcept { FRenderingSkipped = true; }
  void ResetSkippedRendering() noexcept { FRenderingSkipped = false; }
  std::int64_t FrameCount() const noexcept { return FFrameCount; }
  void IncFrameCount() noexcept { ++FFrameCount; }

  /// Bracket a pass's rendering; the base does nothing.
  virtual void BeginRenderPassRendering(TContext3D* AContext, TAlphaColor AFill, float ADepth, std::uint32_t AStencil) {}
  virtual void EndRenderPassRendering(TContext3D* AContext) {}
  /// The size the pass renders at; the base answers (AWidth, AHeight).
  virtual TPoint ComputeRenderingSize(TContext3D* AContext, int AWidth, int AHeight) { return {AWidth, AHeight}; }
  /// Draws ARect as one textured quad with the pass material into ATexture; the base does nothing.
  virtual void RenderToContext(TVorlaneContext* AContext, TTexture* ATexture, const TRect& ARect, TPoint ADstPos) {}
  virtual bool IsPrimitivesKindSupported(TPrimitivesKind AKind) const { return true; }

private:
  bool FEnabled = true;
  int FIterations = 1;
  TRenderPassMethod FMethod = TRenderPassMethod::RenderListToFBO;
  TRenderPassRenderingProc FRenderProc = TRenderPassRenderingProc::DefaultRendering;
  bool FRenderingSkipped = false;
  std::int64_t FFrameCount = 0;
};

} // namespace Vorlane
