#pragma once
// The OpenGL program: compiles shader stages, links them with the fixed vertex
// attribute locations every vertex shader of the system relies on, collects the
// uniforms the sources declare, and makes the program current.

#include "Vorlane.Context.Shader.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace Vorlane {

/// Attribute names bound to locations 0 to 12 before every link; "a_ModelMatrix"
/// is a mat4 and takes locations 12 to 15.
inline constexpr std::array<std::string_view, 13> ShaderAttributeNames = {
    "a_Position",  "a_Normal",    "a_Color",     "a_Color1",   "a_Color2",  "a_Color3",     "a_TexCoord0",
    "a_TexCoord1", "a_TexCoord2", "a_TexCoord3", "a_Binormal", "a_Tangent", "a_ModelMatrix"};

/// Where a program reads each attribute the mesh feeds, by the attribute's fixed
/// location (0 to 11): that location, the one the shader's own layout qualifier
/// gave the attribute, or -1 where the mesh feeds nothing because another input of
/// the program sits there.
using TAttributeLocations = std::array<std::int8_t, 12>;
inline constexpr TAttributeLocations FixedAttributeLocations = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

/// The GL name of a shader variable: "_" in front and after every ".".
[[nodiscard]] std::string MakeUniformName(std::string_view AName);

class TOpenGLShaderProgram : public TShaderProgram {
public:
  ~TOpenGLShaderProgram() override;
  bool Available() const override;
  /// Raises "cannot use shader program" on a GL error.
  void Use() override;
  /// The array size of the active uniform AName (ignoring case), 0 when none.
  int FindActiveUniformSize(const std::string& AName) const;
  const TAttributeLocations& AttributeLocations() const noexcept { return FAttributeLocations; }

protected:
  friend class TOpenGLShaderProgramClass;
  explicit TOpenGLShaderProgram(const TContextClass* AContextClass) : TShaderProgram(AContextClass) {}
  void Link(TContextShader* VS, TContextShader* GS, TContextShader* PS) override;
  void ReleaseUniformBuffer(TUniformBufferStruct& AEntry) override;

private:
  TAttributeLocations FAttributeLocations = FixedAttributeLocations;
};

class TOpenGLShaderProgramClass : public TShaderProgramClass {
public:
  [[nodiscard]] std::unique_ptr<TShaderProgram> Create(const TContextClass* AContextClass, TContextShader* VS,
                                                       TContextShader* GS, TContextShader* PS) const override;
  std::uint32_t BuildShader(std::uint32_t AType, std::span<const std::uint8_t> ACode,
                            bool AIsInDesignTime) const override;
  /// Raises "failed to switch to default shader program (%s) - not activated (error #%d)".
  void ActivateDefault() const override;
};

const TShaderProgramClass& OpenGLShaderProgramClass();

} // namespace Vorlane
