#pragma once
// The abstract 3D context of the platform and its context manager. A context is
// one drawing target (a window or a texture) with its states, matrices and
// lights; the concrete class registered as default with TContextManager does
// the drawing. Contexts are made only through TContextManager (or a context
// class object), which runs the two-step creation.

#include "Vorlane.Platform.Classes.h"
#include "Vorlane.Platform.Colors.h"
#include "Vorlane.Platform.EnumSet.h"
#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.Platform.Math.h"
#include "Vorlane.Platform.MeshData.h"
#include "Vorlane.Platform.SysUtils.h"
#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.Platform.Textures.h"
#include "Vorlane.Platform.Vectors.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Vorlane {

class TBitmap;
class TContextShader;
class TContext3D;
class TMaterial;

/// Failure of the 3D context.
class EContext3DException : public Exception {
public:
  using Exception::Exception;
};

/// Render states; the ordinals are fixed (sets are applied in ascending order).
enum class TContextState : std::uint8_t {
  cs2DScene, cs3DScene, csZTestOn, csZTestOff, csZWriteOn, csZWriteOff, csAlphaBlendOn,
  csAlphaBlendOff, csStencilOn, csStencilOff, csColorWriteOn, csColorWriteOff, csScissorOn,
  csScissorOff, csFrontFace, csBackFace, csAllFace
};
using TContextStates = TEnumSet<TContextState>;

/// The platform draws points, lines and triangles; the framework passes its own
/// kinds 3 to 6 (line loop, line strip, triangle strip, triangle fan) through.
enum class TPrimitivesKind : std::uint8_t { Points, Lines, Triangles };

enum class TClearTarget : std::uint8_t { Color, Depth, Stencil };
using TClearTargets = TEnumSet<TClearTarget>;

enum class TStencilOp : std::uint8_t { Keep, Zero, Replace, Increase, Decrease, Invert };
enum class TStencilFunc : std::uint8_t { Never, Less, Lequal, Greater, Gequal, Equal, NotEqual, Always };
enum class TMultisample : std::uint8_t { None, TwoSamples, FourSamples };
enum class TProjection : std::uint8_t { Camera, Screen };
enum class TContextStyle : std::uint8_t { RenderTargetFlipped };
using TContextStyles = TEnumSet<TContextStyle>;
enum class TIndexBufferSupport : std::uint8_t { Int16, Int32 };
enum class TLightType : std::uint8_t { Directional, Point, Spot };

/// A light as the context keeps it.
struct TLightDescription {
  bool Enabled = true;
  TAlphaColor Color = TAlphaColors::White;
  TLightType LightType = TLightType::Directional;
  float SpotCutOff = 180;
  float SpotExponent = 0;
  TPoint3D Position;
  TPoint3D Direction;
  friend constexpr bool operator==(const TLightDescription&, const TLightDescription&) = default;
};

/// Opaque native window handle; every context of this system draws into frame
/// buffer objects, so it is only passed along.
using TWindowHandle = void*;

/// The class operations of one context class: creation and the work on textures
/// and shaders that does not belong to a context object. The base answers like a
/// class without GPU: nothing is valid and texture and shader work does nothing.
class TContextClass {
public:
  virtual ~TContextClass() = default;
  virtual std::string ClassName() const = 0;

  /// Creates a context drawing into a window. May throw what the class raises.
  [[nodiscard]] std::unique_ptr<TContext3D> CreateFromWindow(TWindowHandle AParent, int AWidth, int AHeight,
                                                             TMultisample AMultisample, bool ADepthStencil) const;
  /// Creates a context drawing into ATexture.
  [[nodiscard]] std::unique_ptr<TContext3D> CreateFromTexture(TTexture* ATexture, TMultisample AMultisample,
                                                              bool ADepthStencil) const;

  virtual bool Valid() const { return false; }
  virtual void DoInitializeTexture(TTexture& ATexture) const {}
  virtual void DoFinalizeTexture(TTexture& ATexture) const {}
  virtual void DoUpdateTexture(TTexture& ATexture, const void* ABits, int APitch) const {}
  virtual void DoInitializeShader(TContextShader& AShader) const {}
  virtual void DoFinalizeShader(TContextShader& AShader) const {}
  /// A new texture holding ABitmap's picture; null for null.
  [[nodiscard]] virtual std::unique_ptr<TTexture> DoBitmapToTexture(const TBitmap* ABitmap) const;

  virtual TPixelFormat PixelFormat() const { return TPixelFormat::BGRA; }
  virtual int MaxTextureSize() const { return 0; }
  virtual int TextureUnitCount() const { return 0; }
  virtual int MaxLightCount() const { return 0; }
  virtual TContextStyles Style() const { return {}; }
  virtual TIndexBufferSupport GetIndexBufferSupport() const { return TIndexBufferSupport::Int16; }

protected:
  /// A bare, not yet created object of the class.
  [[nodiscard]] virtual std::unique_ptr<TContext3D> NewInstance() const = 0;
};

/// Base of every 3D context. Main thread only.
class TContext3D : public TObject {
  VORLANE_CLASS(TContext3D, TObject)
public:
  ~TContext3D() override;

  /// The class object that created this context.
  const TContextClass* ContextClass() const noexcept { return FClass; }

  int Width() const noexcept { return FWidth; }
  int Height() const noexcept { return FHeight; }
  float Scale() const noexcept { return FScale; }
  /// The texture the context was made from (or last given), null for a window
  /// context and once that texture is gone.
  TTexture* Texture() const noexcept { return FTexture.Get(); }
  TWindowHandle Parent() const noexcept { return FParent; }
  bool DepthStencil() const noexcept { return FDepthStencil; }
  TMultisample Multisample() const noexcept { return FMultisample; }
  /// Resizes: DoFreeBuffer, DoResize, DoCreateBuffer. When a step raises, the
  /// size goes back to what it was.
  void SetSize(int AWidth, int AHeight);
  /// Makes the context draw into ATexture (not null) from now on, at its size:
  /// the buffers are made anew as for a resize. A texture context follows its
  /// picture this way when whoever holds the picture replaced its texture. When
  /// a step raises, the context keeps its texture and size.
  void SetTexture(TTexture* ATexture);
  void CreateBuffer() { DoCreateBuffer(); }
  void FreeBuffer() { DoFreeBuffer(); }

  // Scenes
  /// The outermost call runs DoBeginScene; false when it refused.
  bool BeginScene();
  /// The last matching call runs DoEndScene.
  void EndScene();
  int BeginSceneCount() const noexcept { return FBeginSceneCount; }
  /// Scenes begun through BeginScene on any context and not yet ended.
  static int OpenSceneCount() noexcept;
  /// The context whose open scene is innermost, or null.
  static TContext3D* CurrentContext() noexcept;

  // States
  void SetContextState(TContextState AState);
  TContextStates CurrentStates() const noexcept { return FStates; }
  void PushContextStates();
  /// Raises EListError when nothing was pushed.
  void PopContextStates();
  /// How many state sets are pushed and not yet popped.
  int PushedContextStates() const noexcept { return static_cast<int>(FStatesStack.size()); }
  /// Copies matrices, projection and states of AOther (no lights, no buffers).
  void SetStateFromContext(const TContext3D& AOther);
  void SetStencilOp(TStencilOp AFail, TStencilOp AZFail, TStencilOp AZPass) { DoSetStencilOp(AFail, AZFail, AZPass); }
  void SetStencilFunc(TStencilFunc AFunc, std::uint32_t ARef, std::uint32_t AMask) { DoSetStencilFunc(AFunc, ARef, AMask); }
  void SetScissorRect(const TRect& ARect) { DoSetScissorRect(ARect); }
  void Clear(TClearTargets ATarget, TAlphaColor AColor, float ADepth, std::uint32_t AStencil) {
    DoClear(ATarget, AColor, ADepth, AStencil);
  }

  // Matrices: model-view-projection = Model * Camera * Projection.
  void SetMatrix(const TMatrix3D& AMatrix) noexcept { FCurrentMatrix = AMatrix; }
  const TMatrix3D& CurrentMatrix() const noexcept { return FCurrentMatrix; }
  void SetCameraMatrix(const TMatrix3D& AMatrix) noexcept;
  const TMatrix3D& CurrentCameraMatrix() const noexcept { return FCameraMatrix; }
  TMatrix3D CurrentCameraInvMatrix() const { return FCameraMatrix.Inverse(); }
  /// Vertical angle of view in degrees for the projection built from the camera.
  void SetCameraAngleOfView(float AAngle) noexcept;
  float CameraAngleOfView() const noexcept { return FAngleOfView; }
  /// Stores AMatrix as projection; it is no longer rebuilt from the camera.
  void SetProjectionMatrix(const TMatrix3D& AMatrix) noexcept;
  bool RecalcProjection() const noexcept { return FRecalcProjection; }
  /// The projection; while rebuilt from the camera: angle of view, Width/Height, near 1, far 10000.
  TMatrix3D CurrentProjectionMatrix() const;
  TMatrix3D CurrentModelViewProjectionMatrix() const;
  /// NDC to pixels with y from the top.
  TMatrix3D CurrentScreenMatrix() const;
  float CurrentOpacity() const noexcept { return FCurrentOpacity; }
  /// True while the context draws the translucent objects of a frame.
  virtual bool IsTranslucentRendering() const noexcept { return false; }
  /// True while those go into targets that are composed afterwards (weighted
  /// premultiplied colour and coverage kept apart, divided and laid over the
  /// picture by a resolve); false while each blends straight over the picture
  /// as a plain glass. A plain context always draws straight into its picture.
  virtual bool IsTranslucencyComposed() const noexcept { return false; }
  TMaterial* CurrentMaterial() const noexcept { return FCurrentMaterial; }

  // Lights
  const std::vector<TLightDescription>& Lights() const noexcept { return FLights; }
  virtual int AddLight(const TLightDescription& ALight);
  virtual void ClearLights();

  // Shaders
  /// Initialises shaders without handle through the context manager, then DoSetShaders.
  void SetShaders(TContextShader* AVertexShader, TContextShader* APixelShader);
  void SetShaderVariable(const std::string& AName, std::span<const TVector3D> AData) { DoSetShaderVariable(AName, AData); }
  void SetShaderVariable(const std::string& AName, const TMatrix3D& AMatrix) { DoSetShaderVariable(AName, AMatrix); }
  void SetShaderVariable(const std::string& AName, TTexture* ATexture) { DoSetShaderVariable(AName, ATexture); }
  void SetShaderVariable(const std::string& AName, TAlphaColor AColor);

  // Drawing
  /// Applies AMaterial (and the standard matrices it names), draws, resets it.
  void DrawPrimitives(TPrimitivesKind AKind, const void* AVertices, const void* AIndices,
                      const TVertexDeclaration& ADeclaration, int AVertexSize, int AVertexCount, int AIndexSize,
                      int AIndexCount, TMaterial* AMaterial, float AOpacity);
  void DrawTriangles(const TVertexBuffer& AVertices, const TIndexBuffer& AIndices, TMaterial* AMaterial,
                     float AOpacity);
  void DrawLines(const TVertexBuffer& AVertices, const TIndexBuffer& AIndices, TMaterial* AMaterial,
                 float AOpacity);
  void CopyToBitmap(TBitmap& ADest, const TRect& ARect) { DoCopyToBitmap(ADest, ARect); }
  void CopyToBits(void* ABits, int APitch, const TRect& ARect) { DoCopyToBits(ABits, APitch, ARect); }

  /// Ray through the pixel (AX, AY), y from the top, in world space.
  void Pick(float AX, float AY, TProjection AProjection, TVector3D& ARayPos, TVector3D& ARayDir) const;
  /// Pixel position of a world point (the inverse of Pick).
  TPoint3D WorldToScreen(TProjection AProjection, TPoint3D APoint) const;

protected:
  TContext3D();

  /// The opacity materials read for the rest of the current draw (a context
  /// that draws one object in steps may need another for a step).
  void SetCurrentOpacity(float AValue) noexcept { FCurrentOpacity = AValue; }

  /// The creation steps: store the arguments, then InitContext. The texture
  /// form also initialises a texture without handle.
  virtual void CreateFromWindow(TWindowHandle AParent, int AWidth, int AHeight, TMultisample AMultisample,
                                bool ADepthStencil);
  virtual void CreateFromTexture(TTexture* ATexture, TMultisample AMultisample, bool ADepthStencil);
  virtual void InitContext() {}

  virtual void DoCreateBuffer() {}
  virtual void DoFreeBuffer() {}
  virtual void DoResize() {}
  virtual bool DoBeginScene() { return true; }
  virtual void DoEndScene() {}
  virtual void DoClear(TClearTargets ATarget, TAlphaColor AColor, float ADepth, std::uint32_t AStencil) = 0;
  virtual void DoSetContextState(TContextState AState) = 0;
  virtual void DoSetStencilOp(TStencilOp AFail, TStencilOp AZFail, TStencilOp AZPass) = 0;
  virtual void DoSetStencilFunc(TStencilFunc AFunc, std::uint32_t ARef, std::uint32_t AMask) = 0;
  virtual void DoSetScissorRect(const TRect& ARect) {}
  /// Base: hands the batch to DoDrawPrimitivesBatch.
  virtual void DoDrawPrimitives(TPrimitivesKind AKind, const void* AVertices, const void* AIndices,
                                const TVertexDeclaration& ADeclaration, int AVertexSize, int AVertexCount,
                                int AIndexSize, int AIndexCount);
  /// Runs at every exit of DrawPrimitives, after the material's reset: a context
  /// clears here what it keeps for one draw. Must not raise.
  virtual void DoEndDraw() noexcept {}
  virtual void DoDrawPrimitivesBatch(TPrimitivesKind AKind, const void* AVertices, const void* AIndices,
                                     const TVertexDeclaration& ADeclaration, int AVertexSize, int AVertexCount,
                                     int AIndexSize, int AIndexCount) = 0;
  virtual void DoSetShaders(TContextShader* AVertexShader, TContextShader* APixelShader) = 0;
  virtual void DoSetShaderVariable(const std::string& AName, std::span<const TVector3D> AData) = 0;
  /// Base: the transposed matrix's four rows as a vec4[4].
  virtual void DoSetShaderVariable(const std::string& AName, const TMatrix3D& AMatrix);
  virtual void DoSetShaderVariable(const std::string& AName, TTexture* ATexture) = 0;
  virtual void DoCopyToBitmap(TBitmap& ADest, const TRect& ARect);
  virtual void DoCopyToBits(void* ABits, int APitch, const TRect& ARect) {}

private:
  friend class TContextClass;
  // A registered context class: a static object that lives for the process.
  const TContextClass* FClass = nullptr;
  int FWidth = 0;
  int FHeight = 0;
  float FScale = 1;
  // The target texture; its holder may drop or replace it while the context lives.
  TGuardedPtr<TTexture> FTexture;
  TWindowHandle FParent = nullptr;
  bool FDepthStencil = false;
  TMultisample FMultisample = TMultisample::None;
  int FBeginSceneCount = 0;
  TContextStates FStates;
  std::vector<TContextStates> FStatesStack;
  TMatrix3D FCurrentMatrix = TMatrix3D::Identity();
  TMatrix3D FCameraMatrix = TMatrix3D::Identity();
  TMatrix3D FProjectionMatrix = TMatrix3D::Identity();
  float FAngleOfView = 45;
  bool FRecalcProjection = true;
  float FCurrentOpacity = 1;
  // Set for one DrawPrimitives only; the draw clears it on the way out.
  TMaterial* FCurrentMaterial{};
  std::vector<TLightDescription> FLights;
};

/// The registry of context classes. The first class registered as default is
/// the default; registering again appends and changes nothing.
class TContextManager {
public:
  static void RegisterContext(const TContextClass* AClass, bool ADefault);
  /// Forgets every registration (the default resolves anew).
  static void UnInitialize();
  /// The default class, else the first registered, else null.
  static const TContextClass* DefaultContextClass();
  static int RegistrationCount();

  /// Raise EContext3DException when no class is registered.
  [[nodiscard]] static std::unique_ptr<TContext3D> CreateFromWindow(TWindowHandle AParent, int AWidth, int AHeight,
                                                                    TMultisample AMultisample, bool ADepthStencil);
  [[nodiscard]] static std::unique_ptr<TContext3D> CreateFromTexture(TTexture* ATexture, TMultisample AMultisample,
                                                                     bool ADepthStencil);

  /// Forward to the default class; nothing without one.
  static void InitializeShader(TContextShader& AShader);
  static void FinalizeShader(TContextShader& AShader);
  static void InitializeTexture(TTexture& ATexture);
  static void FinalizeTexture(TTexture& ATexture);
  static void UpdateTexture(TTexture& ATexture, const void* ABits, int APitch);
};

/// The process-wide canvas lock, re-entrant; a scene of the framework holds it
/// from its begin to its end.
void LockCanvas();
void UnlockCanvas();

} // namespace Vorlane
