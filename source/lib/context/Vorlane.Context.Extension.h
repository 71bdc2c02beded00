#pragma once
// The GL extensions the driver offers, asked by name, and the video memory
// figures. The classes are reached through ExtensionsClass and
// MemoryManagerClass, which hold the OpenGL classes once they are registered.

#include "Vorlane.Platform.StringList.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Vorlane {

/// The extension list of the process. Made after a GL context exists.
class TExtensions {
public:
  virtual ~TExtensions() = default;
  /// True when the list holds AName, ignoring case.
  bool GetExtension(const std::string& AName) const;
  /// The renderer name in upper case.
  const std::string& Renderer() const noexcept { return FRenderer; }
  const TStringList& Extensions() const noexcept { return FExtensions; }

protected:
  TExtensions();
  friend class TExtensionsClass;
  /// Fills the list and the renderer name.
  virtual void LoadExtensions() = 0;
  TStringList FExtensions;
  std::string FRenderer;
};

class TExtensionsClass {
public:
  virtual ~TExtensionsClass() = default;
  [[nodiscard]] virtual std::unique_ptr<TExtensions> Create() const;
};

/// Video memory in kilobytes; 0 when the driver does not tell.
class TVorlaneMemoryManager {
public:
  virtual ~TVorlaneMemoryManager() = default;
  static std::int64_t GetTotalMemory();
  static std::int64_t GetCurrentMemory();
  virtual std::int64_t GetPlatformTotalMemory() const;
  virtual std::int64_t GetPlatformCurrentMemory() const;
};

extern const TExtensionsClass* ExtensionsClass;
extern const TVorlaneMemoryManager* MemoryManagerClass;
const TExtensionsClass& AbstractExtensionsClass();
const TVorlaneMemoryManager& AbstractMemoryManagerClass();
const TExtensionsClass& OpenGLExtensionsClass();
const TVorlaneMemoryManager& OpenGLMemoryManagerClass();

/// Splits a GL extension string at blanks into AList, sorted; no empty name at the end.
void SplitExtensionString(const std::string& AText, TStringList& AList);

} // namespace Vorlane
