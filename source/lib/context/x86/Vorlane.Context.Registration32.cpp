/*
 * Registers the EGL OpenGL context class with the context manager and supplies the version helpers
 * around it. RegisterContextOpenGLEGL wraps DoRegisterContextOpenGLEGL so that a thrown Exception
 * is logged instead of reaching the caller. Version data flows from GetFileVersionString through
 * VersionStringToArray into ParseVersionText as four integers (major, minor, release, build), the
 * form that GetDefaultContextClassOffset maps to its offset table.
 */
#include "Vorlane.Context.Registration32.h"

#include "Vorlane.Context.GLES.EGL.h"
#include "Vorlane.Platform.Format.h"
#include "Vorlane.Platform.IOUtils.h"
#include "Vorlane.Platform.Log.h"
#include "Vorlane.Platform.SysUtils.h"

#include <filesystem>

namespace Vorlane {

void RegisterContextOpenGLEGL() {
  try {
    DoRegisterContextOpenGLEGL();
  } catch (const Exception& E) {
    Log::d(E.what());
  }
}

void DoRegisterContextOpenGLEGL() {
  // Only the run-time branch exists: replacing a design environment's cached
  // default class has no counterpart on Linux.
  Log::d("Registering Vorlane3D TContextOpenGLEGL context [at runtime]...");
  PrepareContextRegistration();
  TContextManager::RegisterContext(&ContextOpenGLEGLClass(), true);
  Log::d("Vorlane3D TContextOpenGLEGL context registered [at runtime]");
}

bool IsRunningInIDE() noexcept { return false; }

void GetDefaultContextClassOffset(const std::array<std::int32_t, 4>& AVersion, std::int32_t& AOffset,
                                  std::int32_t& AAddend, std::int32_t& ASize) {
  // The outputs get their defaults before the switch, so a throw leaves AOffset at -1, AAddend at
  // 0 and ASize at 4.
  AOffset = -1;
  AAddend = 0;
  ASize = 4;
  // Only the major and build fields choose the offset; minor and release are ignored. For example,
  // {27, 0, 0, 2000} fails the 4203 test, passes the 1461 test, and gives 380.
  const std::int32_t Major = AVersion[0];
  const std::int32_t Build = AVersion[3];
  std::int32_t Offset = -1;
  switch (Major) {
    case 24:
      if (Build < 8770) Abort("unsupported compiler version while registering Vorlane3D context");
      Offset = 340;
      break;
    case 25: Offset = 340; break;
    case 26: Offset = 376; break;
    case 27:
      if (Build >= 4203) Offset = 384;
      else if (Build >= 1461) Offset = 380;
      else throw Exception("TODO: Missing compiler settings for Vorlane3D registration in v10.4.0");
      break;
    case 28:
      if (Build < 6121) throw Exception("TODO: Missing compiler settings for Vorlane3D registration in v11.X.X");
      Offset = 384;
      break;
    default: throw Exception("unsupported rtl version while registering Vorlane3D context");
  }
  AOffset = Offset;
  // Every supported version yields an addend of 28 and a size of 4; only the offset varies.
  AAddend = 28;
  ASize = 4;
}

std::string GetFileVersionString(const std::string& AFileName) {
  std::error_code Ignored;
  // Shared objects carry no version resource: an existing file reads as 0.0.0.0,
  // whether the name finds it as given or in the executable's folder.
  if (AFileName.empty()) return DefaultIDEVersion;
  // The name is checked as given first, then relative to the executable's folder.
  if (std::filesystem::is_regular_file(AFileName, Ignored)) return "0.0.0.0";
  if (std::filesystem::is_regular_file(TPath::Combine(ExecutableDir(), AFileName), Ignored)) return "0.0.0.0";
  return DefaultIDEVersion;
}

void VersionStringToArray(const std::string& AText, std::array<std::int32_t, 4>& AArray) {
  std::string Text;
  try {
    Text = GetFileVersionString(AText);
  } catch (const std::exception&) {
    // A failed lookup leaves empty text, which parses to all zeros.
    Text.clear();
  }
  ParseVersionText(Text, AArray);
}

void ParseVersionText(const std::string& AText, std::array<std::int32_t, 4>& AArray) {
  AArray = {0, 0, 0, 0};
  std::string Text = AText;
  // Stripping the leading 'v' lets DefaultIDEVersion parse to 28, 0, 42190, 6121.
  if (!Text.empty() && (Text[0] == 'v' || Text[0] == 'V')) Text.erase(0, 1);
  std::size_t Start = 0;
  for (std::size_t I = 0; I < 4 && Start <= Text.size(); ++I) {
    const std::size_t End = Text.find('.', Start);
    const std::string Part = Text.substr(Start, End == std::string::npos ? std::string::npos : End - Start);
    std::int32_t Value = 0;
    // A part that TryStrToInt rejects ends the loop, so that part and every later one stay 0.
    if (!TryStrToInt(Part, Value)) break;
    AArray[I] = Value;
    if (End == std::string::npos) break;
    Start = End + 1;
  }
}

} // namespace Vorlane
