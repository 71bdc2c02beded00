#pragma once
// TVorlaneContext: the framework's abstract 3D context. Beyond the platform
// context it keeps shader lights, render passes, a stack of frame buffer objects,
// per-draw-buffer blending, eight clip planes, the scene boundary and view
// frustum, instanced drawing, the process-wide shader-program cache and typed
// uniform setters. The OpenGL class fills its platform operations; class-level
// queries always ask the platform's default context class.

#include "Vorlane.Context.Frustum.h"
#include "Vorlane.Context.Rendering.h"
#include "Vorlane.Context.Types.h"
#include "Vorlane.Platform.Context3D.h"
#include "Vorlane.Platform.Rtti.h"
#include "Vorlane.Platform.Shaders.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Vorlane {

class TBufferObject;
class TExtensions;
class TFrameBufferObject;
class TMeshBufferObject;
class TShaderProgram;
enum class TRenderTarget : std::uint8_t;

/// True only while a viewport is edited in a form designer; then shader and
/// variable failures are swallowed or only logged.
extern bool ContextDesignTime;
/// GL_MAX_DRAW_BUFFERS, read when the shared context is created; 0 before.
extern int DrawBufferCount;
/// Whether the default blending was set on draw buffer 0 yet.
extern bool DefaultBlendingBuilt;
/// Frees the process's extension list (at the end of the shared context).
void FreeContextExtensions() noexcept;

/// Class operations of framework context classes. The base is the abstract
/// class: it has no GL, answers "not available" and zero limits.
class TVorlaneContextClass : public TContextClass {
public:
  virtual void CreateSharedContext() const {}
  virtual void DestroySharedContext() const {}
  virtual bool PlatformIsContextAvailable() const { return false; }
  virtual std::string PlatformGetVendorName() const { return {}; }
  virtual std::string PlatformGetRendererName() const { return {}; }
  virtual std::string PlatformGetVersion() const { return {}; }
  virtual std::string PlatformGetExtensionString() const { return {}; }
  virtual bool PlatformHasAnyErrors() const { return false; }
  virtual bool PlatformHasAnyErrors(std::int64_t& AError) const {
    AError = 0;
    return false;
  }
  virtual TContextShaderArch PlatformGetShaderArch() const { return TContextShaderArch::Undefined; }
  virtual int PlatformMaxTextureSize() const { return 0; }
  virtual int PlatformMaxTexture3DSize() const { return 0; }
  virtual int PlatformTextureUnitCount() const { return 0; }
  virtual int PlatformMaxTextureImageUnits() const { return 0; }
  virtual int PlatformMaxVertexShaderUniformBlocks() const { return 0; }
  virtual int PlatformMaxFragmentShaderUniformBlocks() const { return 0; }
  virtual int PlatformMaxUniformBlockSize() const { return 0; }
  virtual int PlatformMaxDrawBuffers() const { return 0; }
  virtual int PlatformMaxLightCount() const { return 0; }
  virtual TContextStyles PlatformStyle() const { return {}; }
  virtual bool PlatformTextureCompressionAllowed() const { return false; }
  virtual void PlatformSetTextureFiltering(TTexture* ATexture, TTextureStyles AStyles, std::uint32_t ATextureKind,
                                           std::uint32_t AInternalFormat) const {}
  virtual void PlatformSetPixelState(int AWidth, int AHeight, int ADepth, int ABytesPerPixel, int APitch) const {}
  virtual void PlatformUnsetPixelState() const {}
  virtual int GetTextureByTextureIndex(int ATextureIndex) const { return 0; }
  virtual TBlendSetting GetDefaultBlending() const { return TBlendSetting::CreateForFMX(); }

  // The platform answers of the framework context.
  int MaxLightCount() const override { return PlatformMaxLightCount(); }
  TContextStyles Style() const override { return PlatformStyle(); }
  int MaxTextureSize() const override { return PlatformMaxTextureSize(); }
  int TextureUnitCount() const override { return 8; }
  TPixelFormat PixelFormat() const override { return TPixelFormat::BGRA; }
  TIndexBufferSupport GetIndexBufferSupport() const override { return TIndexBufferSupport::Int32; }
  [[nodiscard]] std::unique_ptr<TTexture> DoBitmapToTexture(const TBitmap* ABitmap) const override;
};

/// The framework's 3D context. Main thread only.
class TVorlaneContext : public TContext3D {
  VORLANE_CLASS(TVorlaneContext, TContext3D)
public:
  ~TVorlaneContext() override;

  /// The default context class as framework class (the abstract class when the
  /// default is not one); every class-level query asks it.
  static const TVorlaneContextClass& PlatformClass();
  static bool IsContextAvailable() { return PlatformClass().PlatformIsContextAvailable(); }
  static std::string GetVendorName() { return PlatformClass().PlatformGetVendorName(); }
  static std::string GetRendererName() { return PlatformClass().PlatformGetRendererName(); }
  static std::string GetVersion() { return PlatformClass().PlatformGetVersion(); }
  static std::string GetExtensionString() { return PlatformClass().PlatformGetExtensionString(); }
  static bool HasAnyErrors() { return PlatformClass().PlatformHasAnyErrors(); }
  static bool HasAnyErrors(std::int64_t& AError) { return PlatformClass().PlatformHasAnyErrors(AError); }
  static TContextShaderArch GetShaderArch() { return PlatformClass().PlatformGetShaderArch(); }
  static int MaxTexture3DSize() { return PlatformClass().PlatformMaxTexture3DSize(); }
  static int MaxTextureImageUnits() { return PlatformClass().PlatformMaxTextureImageUnits(); }
  static int MaxVertexShaderUniformBlocks() { return PlatformClass().PlatformMaxVertexShaderUniformBlocks(); }
  static int MaxFragmentShaderUniformBlocks() { return PlatformClass().PlatformMaxFragmentShaderUniformBlocks(); }
  static int MaxUniformBlockSize() { return PlatformClass().PlatformMaxUniformBlockSize(); }
  static int MaxDrawBuffers() { return PlatformClass().PlatformMaxDrawBuffers(); }
  static bool TextureCompressionAllowed() { return PlatformClass().PlatformTextureCompressionAllowed(); }
  static void DoSetTextureFiltering(TTexture* ATexture, TTextureStyles AStyles, std::uint32_t ATextureKind,
                                    std::uint32_t AInternalFormat) {
    PlatformClass().PlatformSetTextureFiltering(ATexture, AStyles, ATextureKind, AInternalFormat);
  }
  static void SetPixelState(int AWidth, int AHeight, int ADepth, int ABytesPerPixel, int APitch) {
    PlatformClass().PlatformSetPixelState(AWidth, AHeight, ADepth, ABytesPerPixel, APitch);
  }
  static void UnsetPixelState() { PlatformClass().PlatformUnsetPixelState(); }
  /// The process's extension list, made on first request.
  static TExtensions& Extensions();

  // --- Scene and state --------------------------------------------------------
  /// The framework's scene begin: takes the canvas lock (kept until the matching
  /// EndSceneRendering); nested calls only count.
  bool BeginSceneRendering();
  void EndSceneRendering();
  virtual bool CanBeginScene() { return true; }
  /// Sets each state in ascending order without GL work, then applies the set at once.
  void SetContextStates(TContextStates AStates);
  void SetTwoSidedRendering(TStencilOpEx AFrontFaceFail, TStencilOpEx AFrontFaceZFail, TStencilOpEx AFrontFaceZPass,
                            TStencilOpEx ABackFaceFail, TStencilOpEx ABackFaceZFail, TStencilOpEx ABackFaceZPass,
                            std::uint32_t AFrontStencilMask, std::uint32_t ABackStencilMask) {
    DoSetTwoSidedRendering(AFrontFaceFail, AFrontFaceZFail, AFrontFaceZPass, ABackFaceFail, ABackFaceZFail,
                           ABackFaceZPass, AFrontStencilMask, ABackStencilMask);
  }
  void SetPolygonOffsetFill(TPolygonOffsetFill AMode, float AFactor, float AUnits) {
    DoSetPolygonOffsetFill(AMode, AFactor, AUnits);
  }
  void SetSmoothMode(TSmoothSetting ASetting) { DoSetSmoothMode(ASetting.Targets); }
  void SetPointSprites(bool AEnabled) { DoSetPointSprites(AEnabled); }
  void SetPointSpriteTextureMode() { DoSetPointSpriteTextureMode(); }
  void ClearEx(TEnumSet<TRenderTarget> ATarget, TAlphaColor AColor, float ADepth, std::uint32_t AStencil) {
    DoClearEx(ATarget, AColor, ADepth, AStencil);
  }
  void ClearBufferFloat(int ABuf, const float* APtr) { DoClearBufferFloat(ABuf, APtr); }
  std::uint32_t MemoryBarrierFlagsToValue(TMemoryBarrierFlags AFlags) const;
  virtual std::uint32_t MemoryBarrierFlagToValue(TMemoryBarrierFlag AFlag) const = 0;
  virtual void SetMemoryBarrierBits(TMemoryBarrierFlags ABits) = 0;
  virtual void SetMemoryBarrierBit(TMemoryBarrierFlag ABit) = 0;
  virtual void FetchMemoryBarrierBit() = 0;
  virtual void SetFlatShading() = 0;
  virtual void SetSmoothShading() = 0;
  TSmoothTargets SmoothTargets() const noexcept { return FSmoothTargets; }

  // Drawing without the platform's material and opacity handling.
  void DirectDrawPrimitives(TVorlanePrimitivesKind AKind, const void* AVertices, const void* AIndices,
                            const TVertexDeclaration& ADeclaration, int AVertexSize, int AVertexCount, int AIndexSize,
                            int AIndexCount);
  virtual void DrawPrimitivesDirect(TPrimitivesKind AKind, const void* AVertices, const void* AIndices,
                                    const TVertexDeclaration& ADeclaration, int AVertexSize, int AVertexCount,
                                    int AIndexSize, int AIndexCount);
  virtual void DrawScreenRectangle(const TAlphaColorF& AColor) = 0;
  void DrawScreenRectangle(TAlphaColor AColor);
  virtual void BeginOrtho(float ALeft, float ATop, float ARight, float ABottom, float ANear, float AFar) = 0;
  void BeginOrtho(const TOrthographicData& AData) {
    BeginOrtho(AData.Left, AData.Top, AData.Right, AData.Bottom, AData._Near, AData._Far);
  }
  virtual void EndOrtho() = 0;

  virtual void StorePreviousContextSize() = 0;
  virtual void SetContextSize(int AXOfs, int AYOfs, int AWidth, int AHeight) = 0;
  void SetContextSize(const TVorlaneContextSize& ASize) { SetContextSize(ASize[0], ASize[1], ASize[2], ASize[3]); }
  virtual void GetContextSize(TVorlaneContextSize& ASize) = 0;

  TTexture* GetCurrentTexture() const;
  TTexture* GetDefaultTexture() const;
  TPoint3D ScreenToWorld(TPointF AScreenPos, TProjection AProjection) const;

  TFrameBufferObject* DefaultFrameBuf() const noexcept { return FDefaultFrameBuf.get(); }
  TFrameBufferObject* DefaultMSFrameBuf() const noexcept { return FDefaultMSFrameBuf.get(); }
  TFrameBufferObject* TranslucentBuf() const noexcept { return FTranslucentBuf.get(); }
  bool TranslucentRendering() const noexcept { return FTranslucentRendering; }
  /// AComposed: a resolve composes what the phase draws (the composite
  /// renderers); without one (the legacy renderer) glasses blend as plain ones.
  void SetTranslucentRendering(bool AValue, bool AComposed = true) noexcept {
    FTranslucentRendering = AValue;
    FTranslucencyComposed = AComposed;
  }
  bool IsTranslucentRendering() const noexcept override { return FTranslucentRendering; }
  bool IsTranslucencyComposed() const noexcept override { return FTranslucentRendering && FTranslucencyComposed; }
  float TranslucentDistance() const noexcept { return FTranslucentDistance; }
  void SetTranslucentDistance(float AValue) noexcept { FTranslucentDistance = AValue; }
  const TMatrix3D& OriginalCameraMatrix() const noexcept { return FOriginalCameraMatrix; }
  void SetOriginalCameraMatrix(const TMatrix3D& AValue) noexcept { FOriginalCameraMatrix = AValue; }
  const TVorlaneFogSettings& Fog() const noexcept { return FFog; }
  void SetFog(const TVorlaneFogSettings& AValue) noexcept { FFog = AValue; }
  bool Activity() const noexcept { return FActivity; }
  void SetActivity(bool AValue) noexcept { FActivity = AValue; }

  // --- Shaders, program cache and variables --------------------------------------
  /// Compiles one stage through the installed program class; 0 without a context.
  static std::uint32_t CompileShaderCode(std::uint32_t AType, std::span<const std::uint8_t> ACode);
  /// The cached program of the pair, linked on first use; null without a context
  /// or a shader handle. A link failure raises and caches nothing.
  static TShaderProgram* FindOrCreateProgram(TContextShader* VS, TContextShader* GS, TContextShader* PS);
  static void ActivateShaders(TContextShader* VS, TContextShader* GS, TContextShader* PS);
  static void FreePrograms();
  static TShaderProgram* GetCurrentProgram();
  /// Drops every cached program linked from the shader handle AHandle.
  static void RemoveProgramsOfShader(std::uint32_t AHandle);
  static int ProgramCount();
  TShaderProgram* GetProgram(TContextShader* VS, TContextShader* PS) const;
  void RemoveProgram(TShaderProgram* AShaderProgram);
  void RemoveProgram(TContextShader* VS, TContextShader* PS);
  void SetShaders(TContextShader* AVertexShader, TContextShader* AGeometryShader, TContextShader* APixelShader);
  using TContext3D::SetShaders;
  using TContext3D::SetShaderVariable;
  void SetShaderVariable(const std::string& AName, const TMatrix3D& AMatrix, bool AAsMat4);
  void SetShaderVariableInt(const std::string& AName, std::span<const std::int32_t> AValue) {
    DoSetShaderVariableInt(AName, AValue);
  }
  void SetShaderVariableArrayOfStruct(const std::string& AName, const TTypeInfo* AType, int ACount, const void* AData) {
    DoSetShaderVariableArrayOfStruct(AName, AType, ACount, AData);
  }
  /// The material's Apply, then the standard matrices it names.
  void ApplyMaterial(TMaterial* AMaterial);
  void ResetMaterial(TMaterial* AMaterial);
  static void LogTextureBinding(const std::string& AName, const TObject* AProgram, const TObject* ATexture, int AIndex);
  static int TextureIndexFromName(const std::string& AName);
  /// Writes ABitmap to APrefix + a random "xxxxxxxx.xxx" + ".bmp" and returns that
  /// name; nothing and "" for null. Raises when the file cannot be written.
  static std::string SaveDebugBitmap(const TBitmap* ABitmap, const std::string& APrefix);

  // --- Lights -----------------------------------------------------------------
  int AddLight(const TLightDescription& ALight) override;
  int AddLight(const TVorlaneShaderLight& ALight);
  void RemoveLight(int AIdx);
  void ClearLights() override;
  const std::vector<TVorlaneShaderLight>& ShaderLights() const noexcept { return FShaderLights; }

  // --- Instancing -------------------------------------------------------------
  void SetInstances(int AInstances, const void* AData);
  void UnsetInstances() noexcept { FInstanceCount = 0; }
  int InstanceCount() const noexcept { return FInstanceCount; }
  void CreateInstanceBuffer();
  void FreeInstanceBuffer() noexcept;

  // --- Render passes ----------------------------------------------------------
  TRenderPasses* RenderPasses() const noexcept { return FPasses.get(); }
  TRenderPass* CurrentPass() const noexcept { return FCurrentPass.Get(); }
  /// The begun passes that are still there, outermost first.
  std::vector<TRenderPass*> RenderPassStack() const;
  void BeginRenderPass(TRenderPass* APass);
  /// EListError when no pass is open.
  void EndRenderPass();
  void ResetRenderPasses() noexcept { FCurrentPass = nullptr; }
  TRenderPass* GetCurrentRenderPass() const noexcept { return FCurrentPass.Get(); }
  void AddIntermediatePass(TRenderPass* APass);
  /// The intermediate passes that are still there.
  std::vector<TRenderPass*> IntermediatePasses() const;
  /// Takes APass out of every list of the context that names it (the
  /// intermediate passes, the pass stack, the current pass). The context's pass
  /// dictionary calls it for each pass taken out of it; a pass that goes leaves
  /// them by itself.
  void ForgetRenderPass(const TRenderPass* APass) noexcept;
  void ExecuteRenderPass(TRenderPass* APass, PRenderContext ARenderContext);
  bool ExecuteRenderPasses(TRenderPassType AType, PRenderContext ARenderContext);
  void PreProcessing(PRenderContext ARenderContext) { ExecuteRenderPasses(TRenderPassType::Pre, ARenderContext); }
  void PostProcessing(PRenderContext ARenderContext) { ExecuteRenderPasses(TRenderPassType::Post, ARenderContext); }

  // --- Frame buffer stack, default and translucent buffers -----------------------
  void PushFBO(TFrameBufferObject* AFBO);
  /// Pops and returns the new top (null when empty); EListError when already empty.
  TFrameBufferObject* PopFBO();
  TFrameBufferObject* GetCurrentlyBoundBuffer() const;
  /// The bound frame buffers, the first bound first.
  const std::vector<TFrameBufferObject*>& FrameBufferStack() const noexcept { return FFBOStack; }
  /// The frame buffer GL draws into once this context's stack top changed: the
  /// new top (0 when none) while this context's scene is the innermost open one
  /// or no scene is open; otherwise the current target of the innermost open
  /// scene, which is the one drawing (a scene ended or a buffer unbound out of
  /// turn takes GL from no scene begun inside it).
  std::uint32_t FrameBufferNameToBind() const noexcept;
  /// Takes every entry of AFBO off the stack (a frame buffer that is being
  /// freed); true when it was the top, so the caller binds the new top.
  bool ForgetFBO(const TFrameBufferObject* AFBO) noexcept;
  void BindDefaultBuffer();
  void UnbindDefaultBuffer();
  void AttachTextureToDefaultBuffer(TTexture* ATexture, TRenderTarget ATarget);
  void AttachTextureToTranslucentBuffer(TTexture* ATexture, TRenderTarget ATarget);
  void LinkDepthBufferToTranslucentBuffer();

  // --- Blending ----------------------------------------------------------------
  TBlendSetting GetGlobalBlending() const { return PlatformClass().GetDefaultBlending(); }
  virtual void SetGlobalBlending(const TBlendSetting& AValue) = 0;
  TBlendSettings GetBlendings();
  void SetBlendings(const TBlendSettings& AValue);
  TBlendSetting GetBlendingByIndex(std::uint32_t AIndex) const;
  virtual void SetBlendingByIndex(std::uint32_t AIndex, const TBlendSetting& AValue) = 0;
  virtual void EnableBlendingBuffers() = 0;
  virtual void DisableBlendingBuffers() = 0;
  /// Whether draws and clears write the alpha channel of colour target AIndex;
  /// its colour channels are written either way. Written by default.
  virtual void SetColorTargetAlphaWrite(std::uint32_t AIndex, bool AEnabled) = 0;

  // --- Clip planes, boundary and frustum -----------------------------------------
  void ActivateClipPlane(int AIndex, const TPlaneF& APlane);
  void DeactivateClipPlane(int AIndex);
  PClipPlaneF GetClippingPlane(int AIndex);
  bool IsClippingPlaneActive(int AIndex) const;
  const TBoundingBox& GetSceneBoundary() const noexcept { return FBoundary; }
  void SetSceneBoundary(const TBoundingBox& ABounds) noexcept { FBoundary = ABounds; }
  TVorlaneFrustum GetFrustum() const { return FFrustum; }
  void SetFrustum(const TVorlaneFrustum& AFrustum);
  const TBoundingBox& GetFrustumBoundary() const noexcept { return FFrustumBox; }

  // --- Mesh buffer and layered material of the next draw ---------------------------
  TMeshBufferObject* CurrentCache() const noexcept { return FCurrentCache.Get(); }
  void SetCurrentCache(TMeshBufferObject* AValue);
  /// The object the next draw draws and the definition whose data it reads (a mesh
  /// and its mesh definition), for that draw only: a pass's material hook pins them.
  void SetDrawnObjects(TObject* AObject, TObject* AData) {
    FDrawnObject = AObject;
    FDrawnData = AData;
  }
  TObject* CurrentLayeredMaterial() const noexcept { return FCurrentLayeredMaterial.Get(); }
  void SetCurrentLayeredMaterial(TObject* AValue) { FCurrentLayeredMaterial = AValue; }

protected:
  TVorlaneContext();

  void CreateFromWindow(TWindowHandle AParent, int AWidth, int AHeight, TMultisample AMultisample,
                        bool ADepthStencil) override;
  void CreateFromTexture(TTexture* ATexture, TMultisample AMultisample, bool ADepthStencil) override;
  void InitContext() override;
  /// Takes the default, multisample and translucent buffers off (a resize):
  /// they stay alive, and stacked where they were bound, until DoCreateBuffer
  /// has made their successors (RestackDefaultBuffers, DropRetiredBuffers) or
  /// found that it cannot (RestoreRetiredBuffers).
  void DoFreeBuffer() override;
  /// Puts the buffers that DoCreateBuffer made where their predecessors are on
  /// the frame-buffer stack. Binds nothing: the caller binds the new top when
  /// GL had the old one bound, before the old ones go.
  void RestackDefaultBuffers();
  /// Frees the buffers DoFreeBuffer took off.
  void DropRetiredBuffers() noexcept;
  /// Frees successors made part-way and brings back the buffers DoFreeBuffer
  /// took off, as they were: a resize that cannot make its buffers keeps the old.
  void RestoreRetiredBuffers() noexcept;
  /// Frees every buffer of the context, retired ones too (its teardown).
  void DropBuffers() noexcept;
  void DoResize() override;
  bool DoBeginScene() override;
  void DoEndScene() override;
  void DoDrawPrimitives(TPrimitivesKind AKind, const void* AVertices, const void* AIndices,
                        const TVertexDeclaration& ADeclaration, int AVertexSize, int AVertexCount, int AIndexSize,
                        int AIndexCount) override;
  /// The mesh cache and the layered material are the draw's only: also a draw
  /// that its material refuses leaves neither for the next.
  void DoEndDraw() noexcept override;
  void DoSetShaders(TContextShader* AVertexShader, TContextShader* APixelShader) override;
  using TContext3D::DoSetShaderVariable;

  /// Ends this context's part in the stack of open scenes when its scene ends (at
  /// its end, its free or a begin that failed) while it was begun inside another
  /// context's or others were begun inside it: GL goes to the innermost scene still
  /// open, its target as it is now. Once per scene; a begin that failed and the
  /// destructor put the GL viewport back too (ARestoreSize), unless a scene begun
  /// inside this one still draws: that one keeps its viewport and ends into the
  /// size this scene found.
  void GiveOuterSceneItsTarget(bool ARestoreSize = false) noexcept;
  /// Binds a frame buffer by name, the outer scene's target at a nested scene's
  /// end. The abstract class has no GL.
  virtual void RebindFrameBufferName(std::uint32_t AName) { (void)AName; }

  virtual void ApplyContextStates(TContextStates AStates) = 0;
  virtual void DoClearEx(TEnumSet<TRenderTarget> ATarget, TAlphaColor AColor, float ADepth, std::uint32_t AStencil) = 0;
  virtual void DoClearBufferFloat(int ABuf, const float* APtr) = 0;
  virtual void DoSetTwoSidedRendering(TStencilOpEx AFrontFaceFail, TStencilOpEx AFrontFaceZFail,
                                      TStencilOpEx AFrontFaceZPass, TStencilOpEx ABackFaceFail,
                                      TStencilOpEx ABackFaceZFail, TStencilOpEx ABackFaceZPass,
                                      std::uint32_t AFrontStencilMask, std::uint32_t ABackStencilMask) = 0;
  virtual void DoSetPolygonOffsetFill(TPolygonOffsetFill AMode, float AFactor, float AUnits) = 0;
  virtual void DoSetSmoothMode(TSmoothTargets ATargets) = 0;
  virtual void DoSetPointSprites(bool AEnabled) = 0;
  virtual void DoSetPointSpriteTextureMode() = 0;
  virtual void DoSetShaderVariableMat4(const std::string& AName, const TMatrix3D& AMatrix) = 0;
  virtual void DoSetShaderVariableInt(const std::string& AName, std::span<const std::int32_t> AValues) = 0;
  virtual void DoSetShaderVariableArrayOfStruct(const std::string& AName, const TTypeInfo* AType, int ACount,
                                                const void* AData);

  // Fields the OpenGL class works on.
  std::unique_ptr<TFrameBufferObject> FDefaultFrameBuf;
  std::unique_ptr<TFrameBufferObject> FDefaultMSFrameBuf;
  bool FSupportMS = false;
  std::unique_ptr<TFrameBufferObject> FTranslucentBuf;
  bool FTranslucentRendering = false;
  bool FTranslucencyComposed = true;
  float FTranslucentDistance = 0;
  TBlendSettings FBlendingBuffers{};
  TSmoothTargets FSmoothTargets;
  TVorlaneContextSize FOldViewport{};
  TMatrix3D FOriginalCameraMatrix = TMatrix3D::Identity();
  TBoundingBox FBoundary;
  TBoundingBox FFrustumBox;
  TVorlaneFrustum FFrustum;
  std::vector<TVorlaneShaderLight> FShaderLights;
  TVorlaneFogSettings FFog;
  bool FActivity = false;
  std::unique_ptr<TRenderPasses> FPasses;
  // Weak: each pass is its maker's, and leaves these by going.
  TGuardedPtr<TRenderPass> FCurrentPass;
  std::vector<TGuardedPtr<TRenderPass>> FIntermediatePasses;
  std::vector<TGuardedPtr<TRenderPass>> FRenderPassStack;
  // Not owned; a frame buffer takes itself off when it is freed (ForgetFBO), and
  // this context takes itself out of the buffers' lists in its teardown.
  std::vector<TFrameBufferObject*> FFBOStack;
  // What DoFreeBuffer took off, until DoCreateBuffer is done (see DoFreeBuffer).
  struct TRetiredBuffers {
    std::unique_ptr<TFrameBufferObject> MS;
    std::unique_ptr<TFrameBufferObject> Default;
    std::unique_ptr<TFrameBufferObject> Translucent;
  } FRetired;
  bool FDefaultBufferFallbackBind = false;
  // This context's scene began inside another's. Which scene GL goes back to is
  // read from the stack of open scenes when this one ends: the outer context may
  // go, or free its top buffer, while this scene draws.
  bool FSceneNested = false;
  // Set by the mesh for one draw and cleared at the end of that draw (DoEndDraw),
  // whichever way it ends. Weak: a mesh may set it and free its buffer before
  // any draw comes.
  TGuardedPtr<TMeshBufferObject> FCurrentCache;
  // Set with the cache by the mesh for one draw, cleared with it.
  TGuardedPtr<TObject> FDrawnObject;
  TGuardedPtr<TObject> FDrawnData;
  std::unique_ptr<TBufferObject> FInstanceVAO;
  int FInstanceCount = 0;
  TMatrix3D FSingleInstance; // the instance of SetInstances(1, ...), drawn as constant attributes
  // Set by the layered material's apply for one draw and cleared at the end of
  // that draw (DoEndDraw), whichever way it ends.
  TGuardedPtr<TObject> FCurrentLayeredMaterial;
  std::array<TClipPlaneF, 8> FClippingPlanes{};
  std::int32_t FPointOrigin = 0;
  float FPointThreshold = 5.0f;
  float FPointSizeMin = 1.0f;
  float FPointSizeMax = 512.0f;
  std::atomic<int> FMultipleSetContextState{0};

private:
  // Stack bookkeeping: the frame buffer knows the contexts whose stack names it.
  void NoteStacked(TFrameBufferObject* AFBO);
  void NoteUnstacked(TFrameBufferObject* AFBO) noexcept;
  void ForgetStackedOn(TFrameBufferObject* AFBO) noexcept;

  bool FHoldsCanvasLock = false;
  int FCanvasLocks = 0;
};

/// What a context had open at one moment: its scenes, its frame-buffer stack and
/// GL's viewport. A pass whose end cannot run (what would end it went meanwhile)
/// undoes whatever was opened on the context above the mark.
struct TPassContextMark {
  TGuardedPtr<TContext3D> Context;
  std::size_t Buffers = 0;
  int Scenes = 0;
  TVorlaneContextSize Size{};

  explicit TPassContextMark(TContext3D* AContext);
  void Unwind() noexcept;
};

} // namespace Vorlane
