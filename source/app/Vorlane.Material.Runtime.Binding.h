#pragma once
// What the run-time material's per-draw binding needs of the context it draws on:
// activating the shader pair, setting uniforms by input name, and the current
// matrices of the draw. The framework context is reached through this seam so
// that the binding's rules are also checked without a GL context.

#include "Vorlane.Platform.Vectors.h"

#include <string>
#include <vector>

namespace Vorlane {

class TContextShader;
class TTextureBitmap;

class IShaderInputTarget {
public:
  virtual ~IShaderInputTarget() = default;
  /// Whether inputs can be set at all (the framework context sets them by name;
  /// another context only takes the shader pair).
  virtual bool AcceptsInputs() const { return true; }
  /// Activates the pair; a shader is compiled and the pair linked on first use,
  /// and a failure raises with the compiler's or linker's message.
  virtual void SetShaders(TContextShader* AVertex, TContextShader* APixel) = 0;
  /// A float, vec2, vec3 or vec4 uniform from one four-component value.
  virtual void SetShaderVariable(const std::string& AName, const TVector3D& AValue) = 0;
  /// A mat4 uniform; the matrix goes to GLSL as it is stored (row vectors).
  virtual void SetShaderMatrix(const std::string& AName, const TMatrix3D& AMatrix) = 0;
  /// A sampler uniform bound to AImage's texture on the input's texture unit.
  virtual void SetShaderTexture(const std::string& AName, TTextureBitmap& AImage) = 0;
  /// A sampler uniform whose texture is disabled or missing: its unit is left
  /// without a texture, so nothing from an earlier draw shows through.
  virtual void ClearShaderTexture(const std::string& AName) {}
  /// The GLSL type ("vec4", "mat4", ...) that the current program declares for the
  /// input AName; empty when it declares none or the target cannot tell.
  virtual std::string DeclaredType(const std::string& AName) const { return {}; }
  /// The largest side of a texture the GPU takes; 0 when the target cannot tell.
  virtual int MaxTextureSize() const { return 0; }
  /// Once the user's pair is current for the first time: a line for each of its
  /// inputs that feeds nothing and each vertex input the mesh does not fill,
  /// saying why. Empty when all is fed or the target cannot tell.
  virtual std::vector<std::string> UnfedReport() const { return {}; }

  virtual TMatrix3D CurrentModelViewProjectionMatrix() const = 0;
  /// The model matrix of the object being drawn.
  virtual TMatrix3D CurrentMatrix() const = 0;
  virtual TMatrix3D CurrentCameraMatrix() const = 0;
  virtual TMatrix3D CurrentCameraInvMatrix() const = 0;
  virtual TMatrix3D CurrentProjectionMatrix() const = 0;
  virtual TMatrix3D CurrentScreenMatrix() const = 0;
};

} // namespace Vorlane
