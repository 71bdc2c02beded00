// Type descriptors of the value records.

#include "Vorlane.Platform.Rtti.h"

namespace Vorlane {

// Each expansion defines the type's Get: the descriptor is a function-local static, built once on
// the first call (the language makes that initialization thread-safe) and then returned by
// address, so every call gives the same pointer; #Type makes the record's name the type as written
// here.
#define VORLANE_DEFINE_RECORD(Type, ...)                                                          \
  const TTypeInfo* TTypeInfoOf<Type>::Get() {                                                     \
    static const TTypeInfo Info(MakeRecordTypeDesc<Type>(#Type, VORLANE_RECORD_FIELDS(Type, __VA_ARGS__))); \
    return &Info;                                                                                 \
  }

// One descriptor per record, each given the listed members in the order written; TMatrix3D lists
// all sixteen of its cells.
VORLANE_DEFINE_RECORD(TPoint, X, Y)
VORLANE_DEFINE_RECORD(TPointF, X, Y)
VORLANE_DEFINE_RECORD(TPoint3D, X, Y, Z)
VORLANE_DEFINE_RECORD(TVector3D, X, Y, Z, W)
VORLANE_DEFINE_RECORD(TQuaternion3D, ImagPart, RealPart)
VORLANE_DEFINE_RECORD(TMatrix, m11, m12, m13, m21, m22, m23, m31, m32, m33)
VORLANE_DEFINE_RECORD(TMatrix3D, m11, m12, m13, m14, m21, m22, m23, m24, m31, m32, m33, m34, m41, m42, m43, m44)
VORLANE_DEFINE_RECORD(TAlphaColorF, R, G, B, A)

#undef VORLANE_DEFINE_RECORD

} // namespace Vorlane
