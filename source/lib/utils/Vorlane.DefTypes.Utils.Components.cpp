// Component names made from definition ids, and the copy of vertex and index
// buffers into a mesh-data object.

#include "Vorlane.DefTypes.Utils.h"

#include "Vorlane.Platform.Classes.h"
#include "Vorlane.Platform.FmxObject.h"
#include "Vorlane.Platform.Format.h"
#include "Vorlane.Platform.SysUtils.h"

namespace Vorlane {

namespace {

bool IsIdentifierUnit(char16_t AUnit) {
  return (AUnit >= u'A' && AUnit <= u'Z') || (AUnit >= u'a' && AUnit <= u'z') || (AUnit >= u'0' && AUnit <= u'9') ||
         AUnit == u'_';
}

} // namespace

std::string SanitizeIdentifier(std::string_view AText) {
  // Counted in UTF-16 units, so a character outside the basic plane gives "__".
  const std::u16string Units = Utf8ToUtf16(AText);
  std::string Result;
  Result.reserve(Units.size() + 1);
  for (const char16_t Unit : Units)
    Result += IsIdentifierUnit(Unit) ? static_cast<char>(Unit) : '_';
  if (!Result.empty() && Result[0] >= '0' && Result[0] <= '9')
    Result.insert(Result.begin(), '_');
  return Result;
}

bool IsComponentNameFree(const TComponent* AComponent, const std::string& AName) {
  if (const auto& Hook = GlobalNameCheckHook())
    return Hook(AName);
  if (FindGlobalComponent(AName))
    return false;
  if (!AComponent)
    return true;
  if (AComponent->FindComponent(AName))
    return false;
  if (AComponent->Owner())
    return IsComponentNameFree(AComponent->Owner(), AName);
  // An object without owner is still looked up along its visual parents.
  if (const auto* Object = dynamic_cast<const TFmxObject*>(AComponent); Object && Object->Parent())
    return IsComponentNameFree(Object->Parent(), AName);
  return true;
}

std::string MakeUniqueComponentName(const TComponent* AComponent, std::string_view AName) {
  std::string Result = SanitizeIdentifier(AName);
  // The suffix is appended again each time (Bone, Bone_1, Bone_1_1), never counted up.
  while (!IsComponentNameFree(AComponent, Result))
    Result += "_1";
  return Result;
}

std::int64_t StringByteLength(std::string_view AText) { return 2 * Utf16Length(AText); }

void DirtyHackApplyMeshDataBuffers(TMeshData* AMeshData, const TVertexBuffer* AVertexBuffer,
                                   const TIndexBuffer* AIndexBuffer) {
  if (!AMeshData)
    return;
  try {
    if (AVertexBuffer) {
      try {
        // The target takes the given format and length even when there is no data.
        AMeshData->SetVertexBuffer(*AVertexBuffer);
      } catch (const std::exception& Error) {
        throw Exception(std::string("failed to copy vertex data to buffer: ") + Error.what());
      }
    }
    if (AIndexBuffer && AIndexBuffer->Length() > 0)
      AMeshData->SetIndexBuffer(*AIndexBuffer);
  } catch (const std::exception& Error) {
    throw Exception(std::string("DirtyHackApplyMeshDataBuffers() : ") + Error.what());
  }
}

} // namespace Vorlane
