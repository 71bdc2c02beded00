#include "Vorlane.Platform.ColorMaterial.h"

#include "Vorlane.Platform.Context3D.h"
#include "Vorlane.Platform.Shaders.h"

#include <string_view>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TColorMaterial, "Vorlane.Platform.ColorMaterial") {}
VORLANE_DEFINE_CLASS(TColorMaterialSource, "Vorlane.Platform.ColorMaterial") {}

namespace {

// The matrix arrives as the four columns of the row-vector matrix, so each clip
// coordinate is one dot product.
constexpr std::string_view CVertexShader =
    "uniform vec4 _MVPMatrix[4];\n"
    "attribute vec3 a_Position;\n"
    "void main()\n"
    "{\n"
    "  vec4 p = vec4(a_Position, 1.0);\n"
    "  gl_Position = vec4(dot(p, _MVPMatrix[0]), dot(p, _MVPMatrix[1]), dot(p, _MVPMatrix[2]), dot(p, _MVPMatrix[3]));\n"
    "}\n";

constexpr std::string_view CPixelShader =
    "uniform vec4 _Color;\n"
    "void main()\n"
    "{\n"
    "  gl_FragColor = _Color;\n"
    "}\n";

// The translucent phase's vertex shader also hands on the clip-space depth,
// which weighs the fragment in the colour sum.
constexpr std::string_view CTranslucentVertexShader =
    "uniform vec4 _MVPMatrix[4];\n"
    "attribute vec3 a_Position;\n"
    "varying float v_ClipZ;\n"
    "void main()\n"
    "{\n"
    "  vec4 p = vec4(a_Position, 1.0);\n"
    "  gl_Position = vec4(dot(p, _MVPMatrix[0]), dot(p, _MVPMatrix[1]), dot(p, _MVPMatrix[2]), dot(p, _MVPMatrix[3]));\n"
    "  v_ClipZ = gl_Position.z;\n"
    "}\n";

// While translucent objects are drawn, the targets sum weighted premultiplied
// colour (target 0) and accumulate coverage (target 1), and the composite step
// divides the colour by its sum of weighted alphas and lays it over the opaque
// picture by the coverage. The weight is the one the default material gives its
// translucent fragments (same depth input, same falloff with the distance to the
// eye, same colour and alpha term): a glass of this material weighs against a
// glass of the default material as two default glasses do, the nearer one the
// more. Position, normal and emissive targets get nothing added.
constexpr std::string_view CTranslucentPixelShader =
    "uniform vec4 _Color;\n"
    "uniform vec4 _EyePos;\n"
    "varying float v_ClipZ;\n"
    "void main()\n"
    "{\n"
    "  float l_FragVertDist = abs(v_ClipZ) / max(abs(_EyePos.z), 0.00001);\n"
    "  float l_FragDist = clamp(0.03 / (1e-5 + pow(l_FragVertDist, 4.0)), 1e-2, 3e3);\n"
    "  float l_Weight = max(min(1.0, max(max(_Color.r, _Color.g), _Color.b) * _Color.a), _Color.a) * l_FragDist;\n"
    "  gl_FragData[0] = vec4(_Color.rgb * _Color.a, _Color.a) * l_Weight;\n"
    "  gl_FragData[1] = vec4(_Color.a);\n"
    "  gl_FragData[2] = vec4(0.0);\n"
    "  gl_FragData[3] = vec4(0.0);\n"
    "  gl_FragData[4] = vec4(0.0);\n"
    "}\n";

// Where no resolve follows the translucent phase (the picture takes each glass
// as it comes), a glass is a plain one: its premultiplied colour, unweighted,
// which the phase's blending lays over what lies behind.
constexpr std::string_view CGlassPixelShader =
    "uniform vec4 _Color;\n"
    "void main()\n"
    "{\n"
    "  gl_FragData[0] = vec4(_Color.rgb * _Color.a, _Color.a);\n"
    "  gl_FragData[1] = vec4(_Color.a);\n"
    "}\n";

TContextShader* Register(const char* AName, TContextShaderKind AKind, std::string_view AText,
                         TContextShaderVariables AVariables) {
  const std::span<const std::uint8_t> Code(reinterpret_cast<const std::uint8_t*>(AText.data()), AText.size());
  return TShaderManager::RegisterShaderFromData(
      AName, AKind, std::string(AText),
      {TContextShaderSource::Create(TContextShaderArch::GLSL, Code, std::move(AVariables))});
}

} // namespace

TVector3D WeightedBlendEyePosition(const TMatrix3D& AView) {
  // -(V[i][1..3] . V[4][1..3]) per row i: the eye of a rigid view matrix.
  TVector3D Eye{0, 0, 0, 1};
  float* const Coords[3] = {&Eye.X, &Eye.Y, &Eye.Z};
  for (int I = 0; I < 3; ++I) {
    *Coords[I] = -(AView.Get(I, 0) * AView.Get(3, 0) + AView.Get(I, 1) * AView.Get(3, 1) +
                   AView.Get(I, 2) * AView.Get(3, 2));
  }
  return Eye;
}

void TColorMaterial::DoInitialize() {
  FVertexShader = Register("ColorMaterial.fvs", TContextShaderKind::VertexShader, CVertexShader,
                           {TContextShaderVariable::Create("MVPMatrix", TContextShaderVariableKind::Matrix, 0, 4)});
  auto Color = TContextShaderVariable::Create("Color", TContextShaderVariableKind::Vector, 0, 1);
  Color.ShaderKind = TContextShaderKind::PixelShader;
  FPixelShader = Register("ColorMaterial.fps", TContextShaderKind::PixelShader, CPixelShader, {Color});
  FTranslucentVertexShader =
      Register("ColorMaterial.translucent.fvs", TContextShaderKind::VertexShader, CTranslucentVertexShader,
               {TContextShaderVariable::Create("MVPMatrix", TContextShaderVariableKind::Matrix, 0, 4)});
  auto EyePos = TContextShaderVariable::Create("EyePos", TContextShaderVariableKind::Vector, 1, 1);
  EyePos.ShaderKind = TContextShaderKind::PixelShader;
  FTranslucentPixelShader = Register("ColorMaterial.translucent.fps", TContextShaderKind::PixelShader,
                                     CTranslucentPixelShader, {Color, EyePos});
  FGlassPixelShader = Register("ColorMaterial.glass.fps", TContextShaderKind::PixelShader, CGlassPixelShader, {Color});
}

void TColorMaterial::SetColor(TAlphaColor AValue) {
  if (FColor == AValue) return;
  FColor = AValue;
  DoChange();
}

void TColorMaterial::DoApply(TContext3D& AContext) {
  const bool Composed = AContext.IsTranslucencyComposed();
  if (Composed)
    AContext.SetShaders(FTranslucentVertexShader, FTranslucentPixelShader);
  else if (AContext.IsTranslucentRendering())
    AContext.SetShaders(FVertexShader, FGlassPixelShader);
  else
    TCustomMaterial::DoApply(AContext);
  TAlphaColorF Color = TAlphaColorF::Create(FColor);
  Color.A = static_cast<float>(double(Color.A) * AContext.CurrentOpacity());
  const TVector3D Value{Color.R, Color.G, Color.B, Color.A};
  AContext.SetShaderVariable("Color", std::span<const TVector3D>(&Value, 1));
  if (Composed) {
    const TVector3D Eye = WeightedBlendEyePosition(AContext.CurrentCameraMatrix());
    AContext.SetShaderVariable("EyePos", std::span<const TVector3D>(&Eye, 1));
  }
}

TColorMaterialSource::TColorMaterialSource(TComponent* AOwner) : TMaterialSource(AOwner) {}

std::unique_ptr<TMaterial> TColorMaterialSource::CreateMaterial() { return std::make_unique<TColorMaterial>(); }

TAlphaColor TColorMaterialSource::Color() const { return static_cast<TColorMaterial*>(Material())->Color(); }

void TColorMaterialSource::SetColor(TAlphaColor AValue) { static_cast<TColorMaterial*>(Material())->SetColor(AValue); }

} // namespace Vorlane
