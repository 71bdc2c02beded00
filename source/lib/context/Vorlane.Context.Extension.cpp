#include "Vorlane.Context.Extension.h"

#include "Vorlane.Context.GLFunctions.h"
#include "Vorlane.Context.h"
#include "Vorlane.Context.Types.OpenGL.h"
#include "Vorlane.Platform.Format.h"
#include "Vorlane.Platform.SysUtils.h"

namespace Vorlane {

TExtensions::TExtensions() { FExtensions.SetCaseSensitive(false); }

bool TExtensions::GetExtension(const std::string& AName) const { return FExtensions.IndexOf(AName) >= 0; }

std::unique_ptr<TExtensions> TExtensionsClass::Create() const {
  throw EAbstractError("Abstract error: TExtensions.LoadExtensions");
}

std::int64_t TVorlaneMemoryManager::GetTotalMemory() { return MemoryManagerClass->GetPlatformTotalMemory(); }
std::int64_t TVorlaneMemoryManager::GetCurrentMemory() { return MemoryManagerClass->GetPlatformCurrentMemory(); }
std::int64_t TVorlaneMemoryManager::GetPlatformTotalMemory() const {
  throw EAbstractError("Abstract error: TVorlaneMemoryManager.GetPlatformTotalMemory");
}
std::int64_t TVorlaneMemoryManager::GetPlatformCurrentMemory() const {
  throw EAbstractError("Abstract error: TVorlaneMemoryManager.GetPlatformCurrentMemory");
}

const TExtensionsClass& AbstractExtensionsClass() {
  static const TExtensionsClass Instance;
  return Instance;
}
const TVorlaneMemoryManager& AbstractMemoryManagerClass() {
  static const TVorlaneMemoryManager Instance;
  return Instance;
}
const TExtensionsClass* ExtensionsClass = &AbstractExtensionsClass();
const TVorlaneMemoryManager* MemoryManagerClass = &AbstractMemoryManagerClass();

void SplitExtensionString(const std::string& AText, TStringList& AList) {
  std::string Rest = AText;
  for (std::size_t Blank = Rest.find(' '); Blank != std::string::npos; Blank = Rest.find(' ')) {
    AList.Add(Rest.substr(0, Blank));
    Rest.erase(0, Blank + 1);
  }
  if (!Rest.empty()) AList.Add(Rest);
  AList.Sort();
}

namespace {

class TOpenGLExtensions : public TExtensions {
protected:
  void LoadExtensions() override {
    // The list is built the first time someone asks, in the middle of that caller's
    // work: an error left pending by the caller belongs to the caller's own check, and
    // must neither be swallowed here nor keep the list empty for the rest of the run.
    // glGetString answers null exactly when it fails; only then is the error ours,
    // and it is drained so that no later call reports it as its own.
    const auto* Text = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (Text == nullptr) {
      (void)ReadGLErrors();
      FExtensions.Sort();
      return;
    }
    SplitExtensionString(Text, FExtensions);
    const auto* Renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // ASCII upper-casing: the user's locale must not change the name.
    FRenderer = UpperCase(Renderer != nullptr ? Renderer : "");
  }
  friend class TOpenGLExtensionsClass;
};

class TOpenGLExtensionsClass : public TExtensionsClass {
public:
  std::unique_ptr<TExtensions> Create() const override {
    std::unique_ptr<TOpenGLExtensions> Result(new TOpenGLExtensions());
    Result->LoadExtensions();
    return Result;
  }
};

class TOpenGLMemoryManager : public TVorlaneMemoryManager {
public:
  std::int64_t GetPlatformTotalMemory() const override { return Query(0x9048); }
  std::int64_t GetPlatformCurrentMemory() const override { return Query(0x9049); }

private:
  static std::int64_t Query(GLenum AName) {
    // A driver without the vendor extension does not know the enum: asking would
    // leave an error that the next checked call reports as its own.
    if (!TVorlaneContext::IsContextAvailable() ||
        !TVorlaneContext::Extensions().GetExtension("GL_NVX_gpu_memory_info")) {
      return 0;
    }
    GLint Value = 0;
    glGetIntegerv(AName, &Value);
    return Value;
  }
};

} // namespace

const TExtensionsClass& OpenGLExtensionsClass() {
  static const TOpenGLExtensionsClass Instance;
  return Instance;
}
const TVorlaneMemoryManager& OpenGLMemoryManagerClass() {
  static const TOpenGLMemoryManager Instance;
  return Instance;
}

} // namespace Vorlane
