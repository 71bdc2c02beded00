#pragma once
// The small value types that the whole rendering context shares, the records
// that mirror the GLSL structures "Light" and "Material" of the std140 uniform
// block "ShaderData", and the three error raisers through which every failure of
// the context layer is logged, reported to the optional error callback and raised.

#include "Vorlane.Platform.Colors.h"
#include "Vorlane.Platform.Context3D.h"
#include "Vorlane.Platform.EnumSet.h"
#include "Vorlane.Platform.Vectors.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace Vorlane {

class TObject;

enum class TVorlanePrimitivesKind : std::uint8_t {
  Points, Lines, Triangles, LineLoop, LineStrip, TriangleStrip, TriangleFan
};

enum class TBlendFactor : std::uint8_t {
  bfZero, bfOne, bfSrcColor, bfOneMinusSrcColor, bfSrcAlpha, bfOneMinusSrcAlpha, bfDstAlpha,
  bfOneMinusDstAlpha, bfDstColor, bfOneMinusDstColor, bfSrcAlphaSaturate
};

enum class TBlendEquationFunc : std::uint8_t { befAdd, befSubtract, befReverseSubtract, befMin, befMax };

enum class TSmoothTarget : std::uint8_t { stPoints, stLines, stPolygons };
using TSmoothTargets = TEnumSet<TSmoothTarget>;

enum class TStencilOpEx : std::uint8_t { Keep, Zero, Replace, Increase, Decrease, Invert, IncreaseWrap, DecreaseWrap };

enum class TPolygonOffsetFill : std::uint8_t { pofOffsetFillOn, pofOffsetFillOff };

enum class TMemoryBarrierFlag : std::uint8_t {
  VertexAttribArrayBarrierBit, ElementArrayBarrierBit, UniformBarrierBit, TextureFetchBarrierBit,
  ShaderImageAccessBarrierBit, CommandBarrierBit, PixelBufferBarrierBit, TextureUpdateBarrierBit,
  BufferUpdateBarrierBit, FrameBufferBarrierBit, TransformFeedbackBarrierBit, AtomicCounterBarrierBit,
  ShaderStorageBarrierBit
};
using TMemoryBarrierFlags = TEnumSet<TMemoryBarrierFlag>;

/// Viewport x, y, width, height.
using TVorlaneContextSize = std::array<std::int32_t, 4>;

/// Blending of one draw buffer; one byte per field.
struct TBlendSetting {
  bool Enabled = false;
  TBlendEquationFunc Func = TBlendEquationFunc::befAdd;
  TBlendEquationFunc AlphaFunc = TBlendEquationFunc::befAdd;
  TBlendFactor ColorSource = TBlendFactor::bfZero;
  TBlendFactor ColorDest = TBlendFactor::bfZero;
  TBlendFactor AlphaSource = TBlendFactor::bfZero;
  TBlendFactor AlphaDest = TBlendFactor::bfZero;

  /// Enabled; add; one / one-minus-source-colour for colour, one / one-minus-source-alpha for alpha.
  static constexpr TBlendSetting Create() { return Create(true); }
  static constexpr TBlendSetting Create(bool AEnabled) {
    return {AEnabled, TBlendEquationFunc::befAdd, TBlendEquationFunc::befAdd, TBlendFactor::bfOne,
            TBlendFactor::bfOneMinusSrcColor, TBlendFactor::bfOne, TBlendFactor::bfOneMinusSrcAlpha};
  }
  static constexpr TBlendSetting Create(bool AEnabled, TBlendEquationFunc AFunc, TBlendFactor AColorSource,
                                        TBlendFactor AColorDest, TBlendFactor AAlphaSource, TBlendFactor AAlphaDest) {
    return {AEnabled, AFunc, AFunc, AColorSource, AColorDest, AAlphaSource, AAlphaDest};
  }
  static constexpr TBlendSetting Create(bool AEnabled, TBlendEquationFunc AFunc, TBlendFactor AColorSource,
                                        TBlendFactor AColorDest) {
    return {AEnabled, AFunc, AFunc, AColorSource, AColorDest, AColorSource, AColorDest};
  }
  /// Premultiplied alpha, as the platform's canvas draws.
  static constexpr TBlendSetting CreateForFMX() {
    return {true, TBlendEquationFunc::befAdd, TBlendEquationFunc::befAdd, TBlendFactor::bfOne,
            TBlendFactor::bfOneMinusSrcAlpha, TBlendFactor::bfOne, TBlendFactor::bfOneMinusSrcAlpha};
  }
  friend constexpr bool operator==(const TBlendSetting&, const TBlendSetting&) = default;
};
static_assert(sizeof(TBlendSetting) == 7);

/// One blending per draw buffer.
using TBlendSettings = std::array<TBlendSetting, 32>;

struct TSmoothSetting {
  TSmoothTargets Targets;
  static constexpr TSmoothSetting Create() {
    return {{TSmoothTarget::stPoints, TSmoothTarget::stLines, TSmoothTarget::stPolygons}};
  }
};

struct TOrthographicData {
  float Left = 0, Top = 0, Right = 0, Bottom = 0, _Near = 0, _Far = 0;
  static constexpr TOrthographicData Create(float ALeft, float ATop, float ARight, float ABottom, float ANear,
                                            float AFar) {
    return {ALeft, ATop, ARight, ABottom, ANear, AFar};
  }
  friend constexpr bool operator==(const TOrthographicData&, const TOrthographicData&) = default;
};

/// The plane n.p + D = 0, held as four floats: NX, NY, NZ, D.
struct TPlaneF {
  std::array<float, 4> Values{};

  static constexpr TPlaneF Create(TPoint3D ANormal, float ADistance) {
    return {{ANormal.X, ANormal.Y, ANormal.Z, ADistance}};
  }
  static constexpr TPlaneF Create(double ANX, double ANY, double ANZ, double ADistance) {
    return {{static_cast<float>(ANX), static_cast<float>(ANY), static_cast<float>(ANZ), static_cast<float>(ADistance)}};
  }
  constexpr float NX() const { return Values[0]; }
  constexpr float NY() const { return Values[1]; }
  constexpr float NZ() const { return Values[2]; }
  constexpr float D() const { return Values[3]; }
  constexpr TPoint3D Normal() const { return {Values[0], Values[1], Values[2]}; }
  constexpr float Distance() const { return Values[3]; }
  constexpr TVector3D AsVector3D() const { return {Values[0], Values[1], Values[2], Values[3]}; }
  /// The four floats in a row, for uploading as a vec4.
  const float* GetPointer() const noexcept { return Values.data(); }
  friend constexpr bool operator==(const TPlaneF&, const TPlaneF&) = default;
};

struct TClipPlaneF {
  bool Enabled = false;
  TPlaneF Plane;
};
using PClipPlaneF = TClipPlaneF*;

/// std140 image of GLSL struct "Light" (144 bytes).
struct TVorlaneShaderLight {
  std::int32_t LightType = 0;
  std::uint8_t Reserved1[12] = {};
  TVector3D Position;
  TVector3D Direction;
  TAlphaColorF Ambient;
  TAlphaColorF Diffuse;
  TAlphaColorF Specular;
  TVector3D Scattering; ///< intensity, exposure, decay, density
  float SpotCutoff = 0;
  float SpotCosCutoff = 0;
  float SpotExponent = 0;
  float ConstantAttenuation = 0;
  float LinearAttenuation = 0;
  float QuadraticAttenuation = 0;
  float Intensity = 0;
  std::int32_t Enabled = 0;

  static TVorlaneShaderLight Create(const TLightDescription& ALight);
  bool IsEnabled() const noexcept { return Enabled > 0; }
  TLightDescription ToLightDescription() const;
};

/// One texture slot of the std140 "Material" struct (32 bytes).
struct TVorlaneShaderTexture {
  TVector3D Feature;
  float Tiling[2] = {};
  std::uint8_t Padding[8] = {};
};

/// std140 image of GLSL struct "Material" (656 bytes).
struct TVorlaneShaderMaterial {
  TAlphaColorF Emissive;
  TAlphaColorF Ambient;
  TAlphaColorF Diffuse;
  TAlphaColorF Specular;
  TVector3D Clipping;
  float AlphaCutoff[2] = {};
  std::uint8_t Padding1[8] = {};
  TVector3D Displacement;
  TVector3D Features;
  float Shininess = 0;
  std::int32_t Textures = 0;
  std::int32_t PoolTexturesOffset = 0;
  std::int32_t PoolTextures = 0;
  TVorlaneShaderTexture Texture[16];

  /// Zeroed, then the defaults of the default material.
  static TVorlaneShaderMaterial Create();
};

// ---- Error reporting --------------------------------------------------------

/// Kinds reported to ContextErrorCallback.
inline constexpr int ContextErrorKindContext = 0;
inline constexpr int ContextErrorKindShaderCompile = 1;
inline constexpr int ContextErrorKindInitialization = 2;

/// Observes every context error: (sender, kind, prefixed text). Null at start;
/// an exception it throws replaces the context's own.
using TContextErrorCallback = void (*)(TObject* ASender, int AKind, const std::string& AMessage);
extern TContextErrorCallback ContextErrorCallback;
/// Whether shader compile failures may raise at all; on by default.
extern bool RaiseShaderErrors;

/// One argument of a resource text: a string for %s, a number for %d.
class TResArg {
public:
  TResArg(const char* AValue) : FValue(std::string(AValue != nullptr ? AValue : "")) {}
  TResArg(std::string AValue) : FValue(std::move(AValue)) {}
  TResArg(std::string_view AValue) : FValue(std::string(AValue)) {}
  template <class T>
    requires std::is_integral_v<T>
  TResArg(T AValue) : FValue(static_cast<std::int64_t>(AValue)) {}
  std::string Text() const;

private:
  std::variant<std::string, std::int64_t> FValue;
};

/// Fills %s, %d (and %%) of AFormat with AArgs in order; a missing argument leaves the placeholder.
[[nodiscard]] std::string FormatResString(std::string_view AFormat, std::initializer_list<TResArg> AArgs);

/// Logs "[Initialization Exception]: " + text, reports kind 2, raises Exception(text).
[[noreturn]] void RaiseInitializationException(TObject* ASender, std::string_view AResString,
                                               std::initializer_list<TResArg> AArgs);
/// Logs "[Context Exception]: " + text, reports kind 0, raises EContext3DException(text).
[[noreturn]] void RaiseContextException(TObject* ASender, std::string_view AResString,
                                        std::initializer_list<TResArg> AArgs);
/// Annotates the compiler log with the offending source lines, logs it with
/// "[Shader Compile Exception]: ", reports kind 1, and raises EContext3DException
/// only when ARaise and RaiseShaderErrors are both true.
void RaiseShaderCompileException(TObject* ASender, bool ARaise, std::string_view AResString,
                                 const std::string& AClassName, const std::string& ALog, const std::string& ASource);
/// The annotated compiler log of RaiseShaderCompileException.
[[nodiscard]] std::string AnnotateShaderLog(const std::string& ALog, const std::string& ASource);

} // namespace Vorlane
