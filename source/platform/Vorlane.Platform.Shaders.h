#pragma once
// Shader vocabulary of the 3D context and the process-wide shader registry.
// A shader here is data (its sources and declared variables); the context
// compiles it into a GL handle the first time it is set for a draw.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Vorlane {

/// Pipeline stage of a shader. The framework adds 2 for its geometry shaders.
enum class TContextShaderKind : std::uint8_t { VertexShader = 0, PixelShader = 1 };

/// Language of a shader source. The ordinals are fixed; only GLSL and Mac are used.
enum class TContextShaderArch : std::uint8_t { Undefined = 0, GLSL = 6, Mac = 7 };

/// Data type of a shader variable. The framework adds 6 (int) and 7 (int array).
enum class TContextShaderVariableKind : std::uint8_t {
  Float = 0,
  Float2 = 1,
  Float3 = 2,
  Vector = 3,
  Matrix = 4,
  Texture = 5
};

/// One uniform that a shader source declares.
struct TContextShaderVariable {
  std::string Name;
  TContextShaderVariableKind Kind = TContextShaderVariableKind::Float;
  int Index = 0;
  int Size = 0;
  int TextureUnit = 0;
  TContextShaderKind ShaderKind = TContextShaderKind::VertexShader;

  /// A variable of the vertex stage on texture unit 0.
  [[nodiscard]] static TContextShaderVariable Create(std::string AName, TContextShaderVariableKind AKind,
                                                     int AIndex, int ASize);

  bool operator==(const TContextShaderVariable&) const = default;
};

using TContextShaderVariables = std::vector<TContextShaderVariable>;

/// The code of a shader in one language, with the variables it declares.
/// The code is kept exactly as given; no terminator is added.
struct TContextShaderSource {
  TContextShaderArch Arch = TContextShaderArch::Undefined;
  std::vector<std::uint8_t> Code;
  TContextShaderVariables Variables;

  [[nodiscard]] static TContextShaderSource Create(TContextShaderArch AArch, std::span<const std::uint8_t> ACode,
                                                   TContextShaderVariables AVariables);
  bool IsDefined() const noexcept { return Arch != TContextShaderArch::Undefined; }

  bool operator==(const TContextShaderSource&) const = default;
};

/// A registered shader. The registry owns it for the life of the process, so
/// users may keep raw pointers; a changed registration updates it in place.
class TContextShader {
public:
  TContextShader(std::string AName, TContextShaderKind AKind, std::string AOriginalSource,
                 std::vector<TContextShaderSource> ASources);
  TContextShader(const TContextShader&) = delete;
  TContextShader& operator=(const TContextShader&) = delete;

  const std::string& Name() const noexcept { return FName; }
  TContextShaderKind Kind() const noexcept { return FKind; }
  const std::string& OriginalSource() const noexcept { return FOriginalSource; }
  const std::vector<TContextShaderSource>& Sources() const noexcept { return FSources; }

  /// The source for AArch, else the GLSL source, else nullptr.
  const TContextShaderSource* GetSourceByArch(TContextShaderArch AArch) const noexcept;

  /// GL name of the compiled shader; 0 until the context compiles it.
  std::uint32_t Handle() const noexcept { return FHandle; }
  void SetHandle(std::uint32_t AHandle) noexcept { FHandle = AHandle; }

  /// How many times the registry replaced the sources; lets a cache tell an
  /// updated shader from the one it saw.
  std::uint32_t Revision() const noexcept { return FRevision; }

private:
  friend class TShaderManager;
  std::string FName;
  TContextShaderKind FKind;
  std::string FOriginalSource;
  std::vector<TContextShaderSource> FSources;
  std::uint32_t FHandle = 0;
  std::uint32_t FRevision = 0;
};

/// Process-wide shader registry, keyed by name and stage. Main thread only.
class TShaderManager {
public:
  /// Releases the GL side of a shader; installed by the rendering context.
  using TShaderFinalizer = std::function<void(TContextShader&)>;

  /// Registers a shader and returns the registry's object for (AName, AKind).
  /// A known key with equal sources returns the shader unchanged; a known key
  /// whose code or variables differ gets the new sources in place, loses its
  /// compiled handle, and is returned as the same object.
  static TContextShader* RegisterShaderFromData(const std::string& AName, TContextShaderKind AKind,
                                                const std::string& AOriginalSource,
                                                std::vector<TContextShaderSource> ASources);

  /// The shader registered under (AName, AKind), or nullptr.
  static TContextShader* FindShader(const std::string& AName, TContextShaderKind AKind);

  /// Drops the compiled handle of every registered shader (the shaders stay).
  static void FinalizeAll();

  /// Drops the compiled handle of one shader (nullptr: nothing); the shader
  /// stays registered and is compiled again when it is next used. For owners
  /// of shaders that nobody else uses, when they go or remake them.
  static void ReleaseShader(TContextShader* AShader);

  /// Installs the function that releases a compiled handle; an empty function
  /// only clears the handle.
  static void SetShaderFinalizer(TShaderFinalizer AFinalizer);

private:
  static void FinalizeShader(TContextShader& AShader);
};

} // namespace Vorlane
