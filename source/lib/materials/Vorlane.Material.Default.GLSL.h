#pragma once
// The two GLSL builders of the default material: fixed node trees for the
// vertex and the fragment program whose text follows the defines present when
// it is produced, plus the defines that name facts about the driver.

#include "Vorlane.Material.Default.GLSL.Nodes.h"
#include "Vorlane.Platform.Event.h"

#include <functional>
#include <string>
#include <vector>

namespace Vorlane {

/// The GL strings of the current context.
struct TVorlaneDriverInfo {
  std::string Vendor;
  std::string Renderer;
  std::string Version;
  std::string Extensions; ///< blank-separated
};

/// Where a builder reads the driver strings from.
using TVorlaneDriverInfoProvider = std::function<TVorlaneDriverInfo()>;
/// The strings of the framework context (empty without one).
TVorlaneDriverInfo ContextDriverInfo();

class TVorlaneGLSLNodeBuilder : public TVorlaneNodeBuilder {
public:
  explicit TVorlaneGLSLNodeBuilder(TCustomMaterial* AMaterial, TVorlaneDriverInfoProvider AProvider = {})
      : TVorlaneNodeBuilder(AMaterial), FProvider(std::move(AProvider)) {}

  const std::string& Vendor() const noexcept { return FVendor; }
  const std::string& Renderer() const noexcept { return FRenderer; }
  const std::string& Version() const noexcept { return FVersion; }
  const std::vector<std::string>& Extensions() const noexcept { return FExtensions; }

  /// The user's function nodes (null when missing).
  TVorlaneVertexShaderFuncNode* VertexShaderFunction() const;
  TVorlaneSurfaceShaderFuncNode* SurfaceShaderFunction() const;

  /// The program text. Without "VARYING_STRUCTS" every varying is read and
  /// written by its own name, as it is declared.
  std::string ToString() const override;

protected:
  void AddDefaultDefines() override;
  /// The programs are GLSL 4.30 core: "DEPRECATED" (gl_FragColor and the 1.x
  /// texture calls) cannot be added, and "INOUTVARS" (in/out instead of the
  /// removed attribute/varying qualifiers) cannot be removed.
  void CheckDefineChange(const std::string& AName, bool AAdding) const override;

private:
  void ReadDriverInfo();
  TEvent<TVorlaneDriverInfo()> FProvider;
  std::string FVendor;
  std::string FRenderer;
  std::string FVersion;
  std::vector<std::string> FExtensions;
};

class TVorlaneGLSLVertexShader : public TVorlaneGLSLNodeBuilder {
public:
  using TVorlaneGLSLNodeBuilder::TVorlaneGLSLNodeBuilder;

protected:
  void AddDefaultDefines() override;
  void BuildNodeTree() override;
};

class TVorlaneGLSLFragmentShader : public TVorlaneGLSLNodeBuilder {
public:
  using TVorlaneGLSLNodeBuilder::TVorlaneGLSLNodeBuilder;

protected:
  void AddDefaultDefines() override;
  void BuildNodeTree() override;
};

} // namespace Vorlane
