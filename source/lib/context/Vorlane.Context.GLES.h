#pragma once
// The OpenGL implementation of the framework context: states, stencil, blending,
// point sprites, shading, memory barriers, clearing and primitive batches (plain,
// from mesh buffer objects, instanced and layered); textures, shaders, shader
// variables, read-back, viewport and the GL queries. The native context is
// provided by the EGL end.

#include "Vorlane.Context.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Vorlane {

/// Writes the context report file ("vorlane3d.context.log" in the per-user data
/// folder) for AMessage and returns its path. The file is opened without
/// following symbolic links; a failure to write raises EFCreateError.
std::string WriteContextReport(const std::string& AMessage);
/// The text of the report for AMessage (13 lines, CR LF each).
std::string ContextReportText(const std::string& AMessage);
/// Folder of the report: $XDG_DATA_HOME, else ~/.local/share.
std::string ContextReportFolder();

class TVorlaneContextOpenGLES : public TVorlaneContext {
  VORLANE_CLASS(TVorlaneContextOpenGLES, TVorlaneContext)
public:
  // --- Class operations of the OpenGL class ------------------------------------
  static void ClassInitializeTexture(TTexture& ATexture);
  static void ClassFinalizeTexture(TTexture& ATexture);
  static void ClassUpdateTexture(TTexture& ATexture, const void* ABits, int APitch);
  static void ClassInitializeShader(TContextShader& AShader);
  static void ClassFinalizeShader(TContextShader& AShader);
  static void ClassSetTextureFiltering(TTexture* ATexture, TTextureStyles AStyles, std::uint32_t ATextureKind,
                                       std::uint32_t AInternalFormat);
  static void ClassPushPixelState();
  static void ClassPopPixelState();
  static std::string ClassGetString(std::uint32_t AName);
  static int ClassGetInteger(std::uint32_t AName);
  static bool ClassHasAnyErrors(std::int64_t& AError);
  static int ClassGetTextureByTextureIndex(int ATextureIndex);
  static TBlendSetting ClassGetDefaultBlending();

  // --- Instance operations of the framework context ---------------------------
  std::uint32_t MemoryBarrierFlagToValue(TMemoryBarrierFlag AFlag) const override;
  void SetMemoryBarrierBits(TMemoryBarrierFlags ABits) override;
  void SetMemoryBarrierBit(TMemoryBarrierFlag ABit) override;
  void FetchMemoryBarrierBit() override;
  void SetFlatShading() override;
  void SetSmoothShading() override;
  void DrawScreenRectangle(const TAlphaColorF& AColor) override;
  using TVorlaneContext::DrawScreenRectangle;
  void BeginOrtho(float ALeft, float ATop, float ARight, float ABottom, float ANear, float AFar) override;
  using TVorlaneContext::BeginOrtho;
  void EndOrtho() override {}
  void StorePreviousContextSize() override;
  void SetContextSize(int AXOfs, int AYOfs, int AWidth, int AHeight) override;
  using TVorlaneContext::SetContextSize;
  void GetContextSize(TVorlaneContextSize& ASize) override;
  void SetGlobalBlending(const TBlendSetting& AValue) override;
  void SetBlendingByIndex(std::uint32_t AIndex, const TBlendSetting& AValue) override;
  void EnableBlendingBuffers() override;
  void DisableBlendingBuffers() override;
  void SetColorTargetAlphaWrite(std::uint32_t AIndex, bool AEnabled) override;
  /// Reads the frame into ABits (rows top-down); false, with the reason logged,
  /// when it could not. CopyToBits and CopyToBitmap raise instead.
  bool CopyToBitsChecked(void* ABits, int APitch, const TRect& ARect);

protected:
  void CreateFromWindow(TWindowHandle AParent, int AWidth, int AHeight, TMultisample AMultisample,
                        bool ADepthStencil) override;
  void CreateFromTexture(TTexture* ATexture, TMultisample AMultisample, bool ADepthStencil) override;

  void DoClear(TClearTargets ATarget, TAlphaColor AColor, float ADepth, std::uint32_t AStencil) override;
  void DoClearEx(TEnumSet<TRenderTarget> ATarget, TAlphaColor AColor, float ADepth, std::uint32_t AStencil) override;
  void DoClearBufferFloat(int ABuf, const float* APtr) override;
  void DoSetContextState(TContextState AState) override;
  void RebindFrameBufferName(std::uint32_t AName) override;
  void ApplyContextStates(TContextStates AStates) override;
  void DoSetStencilOp(TStencilOp AFail, TStencilOp AZFail, TStencilOp AZPass) override;
  void DoSetStencilFunc(TStencilFunc AFunc, std::uint32_t ARef, std::uint32_t AMask) override;
  void DoSetTwoSidedRendering(TStencilOpEx AFrontFaceFail, TStencilOpEx AFrontFaceZFail, TStencilOpEx AFrontFaceZPass,
                              TStencilOpEx ABackFaceFail, TStencilOpEx ABackFaceZFail, TStencilOpEx ABackFaceZPass,
                              std::uint32_t AFrontStencilMask, std::uint32_t ABackStencilMask) override;
  void DoSetPolygonOffsetFill(TPolygonOffsetFill AMode, float AFactor, float AUnits) override;
  void DoSetSmoothMode(TSmoothTargets ATargets) override;
  void DoSetPointSprites(bool AEnabled) override;
  void DoSetPointSpriteTextureMode() override;
  void DoDrawPrimitivesBatch(TPrimitivesKind AKind, const void* AVertices, const void* AIndices,
                             const TVertexDeclaration& ADeclaration, int AVertexSize, int AVertexCount, int AIndexSize,
                             int AIndexCount) override;
  void DoSetShaderVariable(const std::string& AName, std::span<const TVector3D> AData) override;
  void DoSetShaderVariable(const std::string& AName, TTexture* ATexture) override;
  using TVorlaneContext::DoSetShaderVariable;
  void DoSetShaderVariableMat4(const std::string& AName, const TMatrix3D& AMatrix) override;
  void DoSetShaderVariableInt(const std::string& AName, std::span<const std::int32_t> AValues) override;
  void DoCopyToBitmap(TBitmap& ADest, const TRect& ARect) override;
  void DoCopyToBits(void* ABits, int APitch, const TRect& ARect) override;

private:
  /// The read-back itself; raises what keeps it from delivering the frame.
  void ReadBack(void* ABits, int APitch, const TRect& ARect);
  void DrawBatch(TPrimitivesKind AKind, const void* AVertices, const void* AIndices,
                 const TVertexDeclaration& ADeclaration, int AVertexSize, int AVertexCount, int AIndexSize,
                 int AIndexCount);

  /// Binds the layer stack, sized as the current viewport's extent, cleared
  /// (no colour, nothing near), with its glass program made; the caller binds
  /// the phase's target again and calls EndLayerStack.
  void BeginLayerStack();
  /// Gives back the depth and colour-write state the stack changed.
  void EndLayerStack() noexcept;
  /// A coat is drawn twice on the stack: first its depth alone, so that the
  /// stack keeps the nearest coat fragment's depth at each pixel
  /// (BeginLayerStackCoatDepth), then its colour, every fragment laid with
  /// the current blending, as on an opaque object (BeginLayerStackCoatColour).
  void BeginLayerStackCoatDepth();
  void BeginLayerStackCoatColour();
  /// Weighs the stacked colour as one glass of the current opacity into the
  /// bound target, at each pixel a coat reached, at the nearest coat's depth.
  void DrawLayerStackGlass();
  /// Makes the program current that lays the base of an opaque layered mesh,
  /// placed by its one matrix or (AInstanced) at each of its instances.
  void UseLayeredBase(bool AInstanced);
  /// The matrix the stack's programs place the mesh by: instances bring their
  /// own model matrix.
  TMatrix3D LayerStackMatrix(bool AInstanced) const;

  /// The target in which the coats of a layered glass are stacked, and the
  /// program that weighs the stacked colour as one glass; made on first use.
  struct TLayerStack;
  struct TLayerStackDeleter {
    void operator()(TLayerStack* AStack) const noexcept;
  };
  std::unique_ptr<TLayerStack, TLayerStackDeleter> FLayerStack;
};

} // namespace Vorlane
