#pragma once
// A texture context of the framework on the shared GL context, with helpers to
// register small shaders, draw and read pixels back.

#include "Vorlane.Context.GLES.EGL.h"
#include "Vorlane.Context.Texturing.h"
#include "Vorlane.GLTestSupport.h"
#include "Vorlane.Platform.Context3D.h"
#include "Vorlane.Platform.Shaders.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Vorlane::Testing {

/// A vertex shader that passes a_Position through and a fragment shader that
/// writes the uniform "Color" (GL name "_Color").
inline constexpr std::string_view PassThroughVS =
    "#version 330\nin vec3 a_Position;\nvoid main() { gl_Position = vec4(a_Position, 1.0); }\n";
inline constexpr std::string_view UniformColorPS =
    "#version 330\nuniform vec4 _Color;\nout vec4 FragColor;\nvoid main() { FragColor = _Color; }\n";

/// Registers a GLSL shader under AName (replacing the sources of an earlier one).
TContextShader* RegisterGLSL(const std::string& AName, TContextShaderKind AKind, std::string_view ACode,
                             TContextShaderVariables AVariables = {});

/// Fixture: a 16 x 16 texture context with depth and stencil.
class TContextGLTest : public TGLTest {
protected:
  static constexpr int Size = 16;
  void SetUp() override;
  void TearDown() override;

  TVorlaneContextOpenGLES& Ctx() { return static_cast<TVorlaneContextOpenGLES&>(*FContext); }
  /// The colour pixels of the target, rows from the top, as 0xAARRGGBB.
  std::vector<std::uint32_t> ReadPixels();
  std::uint32_t PixelAt(int AX, int AY) { return ReadPixels()[static_cast<std::size_t>(AY * Size + AX)]; }
  /// Draws a triangle covering the whole target with the current shaders.
  void DrawFullTriangle();
  /// Identity model, camera and projection matrices, then begins a scene cleared to
  /// opaque black; false when the scene cannot begin.
  bool BeginIdentityScene();

  std::unique_ptr<TVorlaneTexture> FTarget;
  std::unique_ptr<TContext3D> FContext;
};

} // namespace Vorlane::Testing
