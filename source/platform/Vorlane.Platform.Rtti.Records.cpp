// Type descriptors of the value records.

#include "Vorlane.Platform.Rtti.h"

namespace Vorlane {

#define VORLANE_RECORD(Type, ...)                                                         \
  const TTypeInfo* TTypeInfoOf<Type>::Get() {                                             \
    static const TTypeInfo Info(MakeRecordTypeDesc<Type>(#Type, {__VA_ARGS__}));          \
    return &Info;                                                                         \
  }
#define VORLANE_FIELD(Type, Field) RecordField(#Field, &Type::Field)

VORLANE_RECORD(TPoint, VORLANE_FIELD(TPoint, X), VORLANE_FIELD(TPoint, Y))
VORLANE_RECORD(TPointF, VORLANE_FIELD(TPointF, X), VORLANE_FIELD(TPointF, Y))
VORLANE_RECORD(TPoint3D, VORLANE_FIELD(TPoint3D, X), VORLANE_FIELD(TPoint3D, Y), VORLANE_FIELD(TPoint3D, Z))
VORLANE_RECORD(TVector3D, VORLANE_FIELD(TVector3D, X), VORLANE_FIELD(TVector3D, Y), VORLANE_FIELD(TVector3D, Z),
               VORLANE_FIELD(TVector3D, W))
VORLANE_RECORD(TQuaternion3D, VORLANE_FIELD(TQuaternion3D, ImagPart), VORLANE_FIELD(TQuaternion3D, RealPart))
VORLANE_RECORD(TMatrix, VORLANE_FIELD(TMatrix, m11), VORLANE_FIELD(TMatrix, m12), VORLANE_FIELD(TMatrix, m13),
               VORLANE_FIELD(TMatrix, m21), VORLANE_FIELD(TMatrix, m22), VORLANE_FIELD(TMatrix, m23),
               VORLANE_FIELD(TMatrix, m31), VORLANE_FIELD(TMatrix, m32), VORLANE_FIELD(TMatrix, m33))
VORLANE_RECORD(TMatrix3D, VORLANE_FIELD(TMatrix3D, m11), VORLANE_FIELD(TMatrix3D, m12), VORLANE_FIELD(TMatrix3D, m13),
               VORLANE_FIELD(TMatrix3D, m14), VORLANE_FIELD(TMatrix3D, m21), VORLANE_FIELD(TMatrix3D, m22),
               VORLANE_FIELD(TMatrix3D, m23), VORLANE_FIELD(TMatrix3D, m24), VORLANE_FIELD(TMatrix3D, m31),
               VORLANE_FIELD(TMatrix3D, m32), VORLANE_FIELD(TMatrix3D, m33), VORLANE_FIELD(TMatrix3D, m34),
               VORLANE_FIELD(TMatrix3D, m41), VORLANE_FIELD(TMatrix3D, m42), VORLANE_FIELD(TMatrix3D, m43),
               VORLANE_FIELD(TMatrix3D, m44))
VORLANE_RECORD(TAlphaColorF, VORLANE_FIELD(TAlphaColorF, R), VORLANE_FIELD(TAlphaColorF, G),
               VORLANE_FIELD(TAlphaColorF, B), VORLANE_FIELD(TAlphaColorF, A))

#undef VORLANE_FIELD
#undef VORLANE_RECORD

} // namespace Vorlane
