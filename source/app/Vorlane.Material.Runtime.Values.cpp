// Text forms of the values of shader inputs, as the editor shows them and the
// project file stores them. Numbers always use the en-US form, whatever the locale.

#include "Vorlane.Material.Runtime.h"

#include "Vorlane.DefTypes.Utils.h"
#include "Vorlane.Platform.Format.h"
#include "Vorlane.Platform.Math.h"
#include "Vorlane.Platform.Vectors.h"

#include <algorithm>

namespace Vorlane {

namespace {

/// The value's own text form: what a text box shows for it.
std::string ValueText(const TValue& AValue) {
  if (AValue.IsEmpty()) return {};
  switch (AValue.Kind()) {
    case TTypeKind::tkString: return AValue.AsString();
    case TTypeKind::tkInteger:
    case TTypeKind::tkInt64: return IntToStr(AValue.AsInt64());
    case TTypeKind::tkFloat: return FloatToStrGeneral(AValue.AsExtended());
    case TTypeKind::tkEnumeration: {
      const auto& Names = AValue.TypeInfo()->EnumNames();
      const auto Ordinal = AValue.AsOrdinal();
      if (Ordinal >= 0 && static_cast<std::size_t>(Ordinal) < Names.size()) return Names[Ordinal];
      return IntToStr(Ordinal);
    }
    default: return "(" + AValue.TypeInfo()->Name() + ")";
  }
}

bool HoldsRecord(const TValue& AValue) { return !AValue.IsEmpty() && AValue.Kind() == TTypeKind::tkRecord; }

std::string CommasToPoints(std::string AText) {
  std::replace(AText.begin(), AText.end(), ',', '.');
  return AText;
}

} // namespace

std::string TVorlaneRuntimeMaterialSource::ContextShaderVariableKindToString(TContextShaderVariableKind AKind,
                                                                           const TValue& AValue) {
  switch (AKind) {
    case TContextShaderVariableKind::Float:
      if (!AValue.IsEmpty() && AValue.Kind() == TTypeKind::tkFloat) return FloatToStrGeneral(AValue.AsExtended());
      return ValueText(AValue);
    case TContextShaderVariableKind::Float2:
      return HoldsRecord(AValue) ? PointFToStr(AValue.AsType<TPointF>()) : "0.0 0.0";
    case TContextShaderVariableKind::Float3:
      return HoldsRecord(AValue) ? Point3DToStr(AValue.AsType<TPoint3D>()) : "0.0 0.0 0.0";
    case TContextShaderVariableKind::Vector:
      return HoldsRecord(AValue) ? Vector3DToStr(AValue.AsType<TVector3D>()) : "0.0 0.0 0.0 0.0";
    case TContextShaderVariableKind::Matrix:
      return Matrix3DToStr(HoldsRecord(AValue) ? AValue.AsType<TMatrix3D>() : TMatrix3D::Identity());
    case TContextShaderVariableKind::Texture: return ValueText(AValue);
  }
  return ValueText(AValue);
}

TValue TVorlaneRuntimeMaterialSource::StringToContextShaderVariableKind(TContextShaderVariableKind AKind,
                                                                       const std::string& AText) {
  switch (AKind) {
    case TContextShaderVariableKind::Float: {
      float Number = 0;
      if (TryStrToFloat(CommasToPoints(AText), Number)) return TValue::From(Number);
      return TValue();
    }
    case TContextShaderVariableKind::Float2: return TValue::From(StrToPointF(AText));
    case TContextShaderVariableKind::Float3: return TValue::From(StrToPoint3D(AText));
    case TContextShaderVariableKind::Vector: return TValue::From(StrToVector3D(AText));
    case TContextShaderVariableKind::Matrix: return TValue::From(StrToMatrix3D(AText));
    case TContextShaderVariableKind::Texture: return TValue();
  }
  return TValue();
}

TValue TVorlaneRuntimeMaterialSource::ValidateContextShaderVariable(TContextShaderVariableKind AKind,
                                                                   const TValue& AValue) {
  switch (AKind) {
    case TContextShaderVariableKind::Float: {
      if (!AValue.IsEmpty() && AValue.Kind() == TTypeKind::tkFloat) return AValue;
      float Number = 0;
      if (!TryStrToFloat(CommasToPoints(ValueText(AValue)), Number)) Number = 0;
      return TValue::From(Number);
    }
    case TContextShaderVariableKind::Float2:
    case TContextShaderVariableKind::Float3:
    case TContextShaderVariableKind::Vector:
    case TContextShaderVariableKind::Matrix: return StringToContextShaderVariableKind(AKind, ValueText(AValue));
    case TContextShaderVariableKind::Texture: return AValue;
  }
  return AValue;
}

} // namespace Vorlane
