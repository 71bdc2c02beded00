#pragma once
// The text of a shader project file before it is parsed: read in the encoding its
// XML declaration names, so that no letter changes without a word.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Vorlane {

/// The offset of the first byte of AText that does not stand in a whole UTF-8
/// sequence (overlong forms, surrogates and code points above U+10FFFF are none),
/// or npos when all of it is UTF-8.
[[nodiscard]] std::size_t FirstNonUtf8Byte(std::string_view AText);

/// The bytes of a project file as the XML parser is to read them. A byte-order
/// mark decides the encoding, as before; without one, the declaration's
/// "encoding" does: ISO-8859-1 and windows-1252 (under their common names) are
/// converted to UTF-8 into AConverted, UTF-8, US-ASCII or none are read as UTF-8,
/// and any other raises EVorlaneShaderProjectError naming it. Text read as UTF-8
/// that holds bytes which are not adds a line to AMessages naming the first one's
/// place: the parser reads each such byte as U+FFFD, and so a save writes it.
[[nodiscard]] std::span<const std::uint8_t> ProjectFileText(std::span<const std::uint8_t> AData,
                                                            std::vector<std::uint8_t>& AConverted,
                                                            std::vector<std::string>& AMessages);

} // namespace Vorlane
