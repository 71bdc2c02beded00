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

// While translucent objects are drawn, the targets sum premultiplied colour
// (target 0) and accumulate coverage (target 1), and the composite step divides
// the colour by its sum of alphas and lays it over the opaque picture by the
// coverage. Broadcasting the straight colour would give the coverage target the
// red channel instead of the alpha and the colour sum an unscaled colour, so a
// half-transparent red drew as solid red. Position, normal and emissive targets
// get nothing added.
constexpr std::string_view CTranslucentPixelShader =
    "uniform vec4 _Color;\n"
    "void main()\n"
    "{\n"
    "  gl_FragData[0] = vec4(_Color.rgb * _Color.a, _Color.a);\n"
    "  gl_FragData[1] = vec4(_Color.a);\n"
    "  gl_FragData[2] = vec4(0.0);\n"
    "  gl_FragData[3] = vec4(0.0);\n"
    "  gl_FragData[4] = vec4(0.0);\n"
    "}\n";

TContextShader* Register(const char* AName, TContextShaderKind AKind, std::string_view AText,
                         TContextShaderVariables AVariables) {
  const std::span<const std::uint8_t> Code(reinterpret_cast<const std::uint8_t*>(AText.data()), AText.size());
  return TShaderManager::RegisterShaderFromData(
      AName, AKind, std::string(AText),
      {TContextShaderSource::Create(TContextShaderArch::GLSL, Code, std::move(AVariables))});
}

} // namespace

void TColorMaterial::DoInitialize() {
  FVertexShader = Register("ColorMaterial.fvs", TContextShaderKind::VertexShader, CVertexShader,
                           {TContextShaderVariable::Create("MVPMatrix", TContextShaderVariableKind::Matrix, 0, 4)});
  auto Color = TContextShaderVariable::Create("Color", TContextShaderVariableKind::Vector, 0, 1);
  Color.ShaderKind = TContextShaderKind::PixelShader;
  FPixelShader = Register("ColorMaterial.fps", TContextShaderKind::PixelShader, CPixelShader, {Color});
  FTranslucentPixelShader = Register("ColorMaterial.translucent.fps", TContextShaderKind::PixelShader,
                                     CTranslucentPixelShader, {Color});
}

void TColorMaterial::SetColor(TAlphaColor AValue) {
  if (FColor == AValue) return;
  FColor = AValue;
  DoChange();
}

void TColorMaterial::DoApply(TContext3D& AContext) {
  if (AContext.IsTranslucentRendering())
    AContext.SetShaders(FVertexShader, FTranslucentPixelShader);
  else
    TCustomMaterial::DoApply(AContext);
  TAlphaColorF Color = TAlphaColorF::Create(FColor);
  Color.A = static_cast<float>(double(Color.A) * AContext.CurrentOpacity());
  const TVector3D Value{Color.R, Color.G, Color.B, Color.A};
  AContext.SetShaderVariable("Color", std::span<const TVector3D>(&Value, 1));
}

TColorMaterialSource::TColorMaterialSource(TComponent* AOwner) : TMaterialSource(AOwner) {}

std::unique_ptr<TMaterial> TColorMaterialSource::CreateMaterial() { return std::make_unique<TColorMaterial>(); }

TAlphaColor TColorMaterialSource::Color() const { return static_cast<TColorMaterial*>(Material())->Color(); }

void TColorMaterialSource::SetColor(TAlphaColor AValue) { static_cast<TColorMaterial*>(Material())->SetColor(AValue); }

} // namespace Vorlane
