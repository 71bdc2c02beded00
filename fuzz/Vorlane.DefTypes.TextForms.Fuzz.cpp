// Fuzzes the text form of number values (points, vectors, quaternions, colours,
// matrices, arrays and sets): reading never fails, and a value written, read and
// written again gives the same text.

#include "Vorlane.DefTypes.Utils.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using namespace Vorlane;

// Written text read back and written again is the text written first.
template <typename TRead, typename TWrite>
void CheckStable(std::string_view AText, TRead ARead, TWrite AWrite) {
  const std::string First = AWrite(ARead(AText));
  if (AWrite(ARead(First)) != First) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  const std::string_view Text(reinterpret_cast<const char*>(AData), ASize);
  CheckStable(Text, StrToPoint3D, [](const TPoint3D& A) { return Point3DToStr(A); });
  CheckStable(Text, StrToPointF, [](const TPointF& A) { return PointFToStr(A); });
  CheckStable(Text, StrToVector3D, [](const TVector3D& A) { return Vector3DToStr(A, ','); });
  CheckStable(Text, StrToQuaternion3D, [](const TQuaternion3D& A) { return Quaternion3DToStr(A); });
  CheckStable(Text, StrToAlphaColorF, [](const TAlphaColorF& A) { return AlphaColorFToStr(A); });
  CheckStable(Text, StrToMatrix3D, [](const TMatrix3D& A) { return Matrix3DToStr(A); });
  CheckStable(Text, StrToIntArray, [](const std::vector<std::int32_t>& A) { return IntArrayToStr(A); });
  CheckStable(Text, StrToSingleArray, [](const std::vector<float>& A) { return SingleArrayToStr(A); });
  CheckStable(Text, StrToByteArray,
              [](const std::vector<std::uint8_t>& A) { return ByteArrayToStr(A.data(), std::int64_t(A.size())); });
  CheckStable(Text, StrToPoint3DArray, [](const std::vector<TPoint3D>& A) { return Point3DArrayToStr(A); });
  CheckStable(Text, StrToTextureFlipping, TextureFlippingToStr);
  CheckStable(Text, StrToVertexFormats, VertexFormatsToStr);
  return 0;
}
