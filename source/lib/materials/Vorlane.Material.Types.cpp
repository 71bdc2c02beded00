#include "Vorlane.Material.Types.h"

namespace Vorlane {

const TTypeInfo* TTypeInfoOf<TPointF>::Get() {
  static const TTypeInfo Info(MakeRecordTypeDesc<TPointF>(
      "TPointF", {RecordField("X", &TPointF::X), RecordField("Y", &TPointF::Y)}));
  return &Info;
}

const TTypeInfo* TTypeInfoOf<TPoint3D>::Get() {
  static const TTypeInfo Info(MakeRecordTypeDesc<TPoint3D>(
      "TPoint3D", {RecordField("X", &TPoint3D::X), RecordField("Y", &TPoint3D::Y), RecordField("Z", &TPoint3D::Z)}));
  return &Info;
}

const TTypeInfo* TTypeInfoOf<TVector3D>::Get() {
  static const TTypeInfo Info(MakeRecordTypeDesc<TVector3D>(
      "TVector3D", {RecordField("X", &TVector3D::X), RecordField("Y", &TVector3D::Y),
                    RecordField("Z", &TVector3D::Z), RecordField("W", &TVector3D::W)}));
  return &Info;
}

const TTypeInfo* TTypeInfoOf<TMatrix3D>::Get() {
  static const TTypeInfo Info(MakeRecordTypeDesc<TMatrix3D>(
      "TMatrix3D",
      {RecordField("m11", &TMatrix3D::m11), RecordField("m12", &TMatrix3D::m12), RecordField("m13", &TMatrix3D::m13),
       RecordField("m14", &TMatrix3D::m14), RecordField("m21", &TMatrix3D::m21), RecordField("m22", &TMatrix3D::m22),
       RecordField("m23", &TMatrix3D::m23), RecordField("m24", &TMatrix3D::m24), RecordField("m31", &TMatrix3D::m31),
       RecordField("m32", &TMatrix3D::m32), RecordField("m33", &TMatrix3D::m33), RecordField("m34", &TMatrix3D::m34),
       RecordField("m41", &TMatrix3D::m41), RecordField("m42", &TMatrix3D::m42), RecordField("m43", &TMatrix3D::m43),
       RecordField("m44", &TMatrix3D::m44)}));
  return &Info;
}

void TInputVariable::Create(TInputVariable& AVar) {
  AVar.Enabled = true;
  AVar.Variable = TContextShaderVariable::Create("", TContextShaderVariableKind::Float, 0, 1);
  AVar._Type = TInputVariableType::ivtDefault;
  AVar.Value = TValue();
  AVar.Reference.clear();
}

void TTextureListEntry::Create(TTextureListEntry& AEntry, std::string AKey) {
  AEntry.Enabled = true;
  AEntry.Key = std::move(AKey);
  AEntry.Image.reset();
}

void TTextureListEntry::FreeImage(TTextureListEntry& AEntry) noexcept {
  // Take the image out of the entry before destroying it, so nothing can reach
  // a half-destroyed image through the entry.
  auto Image = std::move(AEntry.Image);
  AEntry.Image = nullptr;
}

} // namespace Vorlane
