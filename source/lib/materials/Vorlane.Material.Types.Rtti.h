#pragma once
// Type descriptors of the enumerations that material sources and their bitmap
// pools publish, so that their settings can be read and written by name and
// stored with the component.

#include "Vorlane.Context.Texturing.h"
#include "Vorlane.DefTypes.Materials.h"
#include "Vorlane.Material.Types.h"
#include "Vorlane.Platform.Rtti.h"
#include "Vorlane.Platform.Shaders.h"
#include "Vorlane.Platform.Textures.h"

namespace Vorlane {

VORLANE_ENUM_TYPEINFO(TContextShaderKind, "VertexShader", "PixelShader")
VORLANE_ENUM_TYPEINFO(TTextureFilter, "Nearest", "Linear")
VORLANE_ENUM_TYPEINFO(TVorlaneTextureKind, "Texture2D", "Texture3D", "CubeMap", "ImageTexture3D", "Array2D")
VORLANE_ENUM_TYPEINFO(TVorlaneTextureWrap, "Clamp", "ClampToEdge", "ClampToBorder", "Repeated", "MirroredRepeat")
VORLANE_ENUM_TYPEINFO(TVorlaneTextureDataType, "dtByte", "dtUnsignedByte", "dtShort", "dtUnsignedShort", "dtInt",
                      "dtUnsignedInt", "dtFloat", "dtHalfFloat", "dt2Bytes", "dt3Bytes", "dt4Bytes", "dtDouble")
VORLANE_ENUM_TYPEINFO(TVorlaneShadingModel, "smLambert", "smPhong", "smBlinnPhong", "smPBR")
VORLANE_ENUM_TYPEINFO(TVorlaneShadowMethod, "ShadowMapping", "VarianceShadowMapping")

/// The pixel formats by the names the format table gives them ("None", "RGBA8", ...).
template <>
struct TTypeInfoOf<TPixelFormatEx> {
  static const TTypeInfo* Get();
};

} // namespace Vorlane
