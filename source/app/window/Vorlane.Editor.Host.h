#pragma once
// What the editor frames need of the window that holds them.

#include <string>

namespace Vorlane {

class IEditorDialogs;

class IEditorHost {
public:
  virtual ~IEditorHost() = default;
  /// Rebuilds the project tree from the material source.
  virtual void LoadShaderInfo() = 0;
  /// Enables the "Editor" tab and brings it to the front.
  virtual void ActivateEditorTab() = 0;
  /// Brings the "Project" tab to the front and disables the "Editor" tab.
  virtual void ActivateProjectTab() = 0;
  virtual IEditorDialogs& Dialogs() = 0;
  /// The folder of the executable.
  virtual std::string ApplicationDir() const = 0;
};

} // namespace Vorlane
