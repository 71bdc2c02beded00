#pragma once
// The system's one text form for number values: points, vectors, quaternions,
// colours, 4x4 matrices, arrays and sets. Model files and the shader project
// file store their numbers this way, so these rules are a file format: writers
// always use "." and fixed decimals whatever the user's locale, and readers never
// fail on bad text (unreadable numbers count as 0, unknown set members are
// ignored). Also three small shared routines: component names from ids, and a
// copy of vertex and index buffers into a mesh-data object.

#include "Vorlane.Platform.Colors.h"
#include "Vorlane.Platform.EnumSet.h"
#include "Vorlane.Platform.Math.h"
#include "Vorlane.Platform.MeshData.h"
#include "Vorlane.Platform.Vectors.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Vorlane {

class TComponent;

/// Mirroring of a texture's image on load.
enum class TTextureFlipping : std::uint8_t { Vertical, Horizontal };
using TTextureFlippings = TEnumSet<TTextureFlipping>;

// ---- Records ----------------------------------------------------------------
// Reading: split at every comma when the text holds one, otherwise at every
// blank; parts are trimmed, empty parts skipped, and each further part fills the
// next component (an unreadable part counts as 0, surplus parts are dropped).
// Writing: "0.0000000" per component (colours "0.0000"), joined by ASeparator.

[[nodiscard]] TPoint3D StrToPoint3D(std::string_view AText);
[[nodiscard]] std::string Point3DToStr(const TPoint3D& AValue, char ASeparator = ' ');
[[nodiscard]] TPointF StrToPointF(std::string_view AText);
[[nodiscard]] std::string PointFToStr(const TPointF& AValue, char ASeparator = ' ');
[[nodiscard]] TVector3D StrToVector3D(std::string_view AText);
[[nodiscard]] std::string Vector3DToStr(const TVector3D& AValue, char ASeparator = ' ');
/// X, Y, Z fill ImagPart, W fills RealPart.
[[nodiscard]] TQuaternion3D StrToQuaternion3D(std::string_view AText);
[[nodiscard]] std::string Quaternion3DToStr(const TQuaternion3D& AValue, char ASeparator = ' ');
[[nodiscard]] TAlphaColorF StrToAlphaColorF(std::string_view AText);
/// R, G, B and, with AAlpha, A.
[[nodiscard]] std::string AlphaColorFToStr(const TAlphaColorF& AValue, bool AAlpha = true, char ASeparator = ' ');

/// StrToSingleArray into m11..m44 row by row; no numbers at all give the identity,
/// otherwise components without a number are 0 and numbers past 16 are ignored.
[[nodiscard]] TMatrix3D StrToMatrix3D(std::string_view AText);
/// The 16 components row by row. With ABuilder, appends to it and returns its whole text.
[[nodiscard]] std::string Matrix3DToStr(const TMatrix3D& AValue, std::string* ABuilder = nullptr,
                                        char ASeparator = ' ');

// ---- Arrays -----------------------------------------------------------------
// Reading splits at blanks only; each trimmed, non-empty part gives one entry.

/// Whole numbers in the 32-bit range, anything else 0.
[[nodiscard]] std::vector<std::int32_t> StrToIntArray(std::string_view AText);
[[nodiscard]] std::string IntArrayToStr(std::span<const std::int32_t> AValues, char ASeparator = ' ');
[[nodiscard]] std::vector<float> StrToSingleArray(std::string_view AText);
[[nodiscard]] std::string SingleArrayToStr(std::span<const float> AValues, char ASeparator = ' ');
/// Integers as StrToIntArray, cut to their low 8 bits ("256" gives 0, "-1" 255).
[[nodiscard]] std::vector<std::uint8_t> StrToByteArray(std::string_view AText);
/// Every byte in decimal followed by one blank; nothing for no data or ACount <= 0.
[[nodiscard]] std::string ByteArrayToStr(const std::uint8_t* AData, std::int64_t ACount);
/// StrToSingleArray taken three numbers at a time; one or two left over are dropped.
[[nodiscard]] std::vector<TPoint3D> StrToPoint3DArray(std::string_view AText);
/// Each point as Point3DToStr with a blank inside, points joined by ASeparator.
[[nodiscard]] std::string Point3DArrayToStr(std::span<const TPoint3D> AValues, char ASeparator = ' ');

// ---- Sets -------------------------------------------------------------------
// Written as member names in ordinal order joined by ","; read by splitting at
// "," and matching each untrimmed part without regard to case.

[[nodiscard]] std::string TextureFlippingToStr(TTextureFlippings AValue);
[[nodiscard]] TTextureFlippings StrToTextureFlipping(std::string_view AText);
[[nodiscard]] std::string VertexFormatsToStr(TVertexFormats AValue);
[[nodiscard]] TVertexFormats StrToVertexFormats(std::string_view AText);

// ---- Names and sizes ----------------------------------------------------------

/// Every UTF-16 unit other than an ASCII letter, digit or "_" becomes "_"; a
/// leading digit gets "_" in front.
[[nodiscard]] std::string SanitizeIdentifier(std::string_view AText);
/// Whether AName is free among the global components and along AComponent's
/// owner and parent chain (the global name hook, when installed, decides alone).
[[nodiscard]] bool IsComponentNameFree(const TComponent* AComponent, const std::string& AName);
/// SanitizeIdentifier, then "_1" appended until IsComponentNameFree holds.
[[nodiscard]] std::string MakeUniqueComponentName(const TComponent* AComponent, std::string_view AName);
/// 2 bytes per UTF-16 code unit.
[[nodiscard]] std::int64_t StringByteLength(std::string_view AText);

/// Copies AVertexBuffer (format, length and data) and, when it holds data,
/// AIndexBuffer into AMeshData's buffers. Nothing happens without AMeshData.
/// Failures are raised as Exception "DirtyHackApplyMeshDataBuffers() : <message>".
void DirtyHackApplyMeshDataBuffers(TMeshData* AMeshData, const TVertexBuffer* AVertexBuffer,
                                   const TIndexBuffer* AIndexBuffer);

} // namespace Vorlane
