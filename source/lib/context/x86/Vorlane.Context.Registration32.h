#pragma once
// The x86 variant's registration of the framework context: it logs a failure
// instead of stopping its caller. The variant always takes the run-time branch:
// on Linux there is no development environment that could host the context at
// design time.

#include <array>
#include <cstdint>
#include <string>

namespace Vorlane {

/// Package version used when the platform package's file cannot be found.
inline constexpr const char* DefaultIDEVersion = "v28.0.42190.6121";

/// Registers the context class; a failure is written to the log, not raised.
void DoRegisterContextOpenGLEGL();
/// False on Linux: no development environment loads this code.
bool IsRunningInIDE() noexcept;
/// The code offset of the cached default-class lookup for a package version
/// (major, minor, release, build); raises the table's message for unsupported versions.
void GetDefaultContextClassOffset(const std::array<std::int32_t, 4>& AVersion, std::int32_t& AOffset,
                                  std::int32_t& AAddend, std::int32_t& ASize);
/// The file version of the file AText as four integers.
void VersionStringToArray(const std::string& AText, std::array<std::int32_t, 4>& AArray);
/// A version text as four integers ("V12.3.4" gives 12, 3, 4, 0; missing parts are 0).
void ParseVersionText(const std::string& AText, std::array<std::int32_t, 4>& AArray);
/// The version text of a file; files carry no version resource here, so an
/// existing file reads as "0.0.0.0" and a missing one as DefaultIDEVersion.
std::string GetFileVersionString(const std::string& AFileName);

} // namespace Vorlane
