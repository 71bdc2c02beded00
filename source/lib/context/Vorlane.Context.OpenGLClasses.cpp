/*
 * Switches the context layer's class-reference globals between the OpenGL classes and the abstract
 * ones. A counter lets several users register and unregister in pairs: only the first registration
 * installs the OpenGL set, and only undoing the last one puts the abstract set back.
 */
#include "Vorlane.Context.OpenGLClasses.h"

#include "Vorlane.Context.Buffers.h"
#include "Vorlane.Context.Extension.h"
#include "Vorlane.Context.Shader.OpenGL.h"
#include "Vorlane.Context.Shader.h"
#include "Vorlane.Context.Texturing.h"

namespace Vorlane {

// Accessors for the helper and texture classes, which the header does not declare.
const TPixelFormatExHelper& OpenGLPixelFormatExHelper();
const TVorlaneTextureWrapHelper& OpenGLTextureWrapHelper();
const TVorlaneTextureDataTypeHelper& OpenGLTextureDataTypeHelper();
const TVorlaneTextureClass& OpenGLVorlaneTextureClass();
const TVorlaneTextureBitmapClass& OpenGLVorlaneTextureBitmapClass();

namespace {
// Registrations not yet undone. The OpenGL classes go in when it steps from 0 to 1, and the
// abstract ones return when it steps from 1 to 0.
int GRegistrations = 0;
} // namespace

void RegisterOpenGLClasses() {
  // With two registrations the count is 2; one Unregister takes it to 1 and the OpenGL classes
  // stay.
  if (GRegistrations++ > 0) return;
  ShaderProgramClass = &OpenGLShaderProgramClass();
  BufferObjectClass = &OpenGLBufferObjectClass();
  FrameBufferObjectClass = &OpenGLFrameBufferObjectClass();
  FBOTextureMapClass = &OpenGLFBOTextureMapClass();
  PixelFormatExHelperClass = &OpenGLPixelFormatExHelper();
  TextureWrapHelperClass = &OpenGLTextureWrapHelper();
  TextureDataTypeHelperClass = &OpenGLTextureDataTypeHelper();
  VorlaneTextureClass = &OpenGLVorlaneTextureClass();
  VorlaneTextureBitmapClass = &OpenGLVorlaneTextureBitmapClass();
  ExtensionsClass = &OpenGLExtensionsClass();
  MemoryManagerClass = &OpenGLMemoryManagerClass();
}

void UnregisterOpenGLClasses() {
  // The zero check stops an unmatched call from driving the count negative, which would make the
  // next Register skip the install.
  if (GRegistrations == 0 || --GRegistrations > 0) return;
  ShaderProgramClass = &AbstractShaderProgramClass();
  BufferObjectClass = &AbstractBufferObjectClass();
  FrameBufferObjectClass = &AbstractFrameBufferObjectClass();
  FBOTextureMapClass = &AbstractFBOTextureMapClass();
  PixelFormatExHelperClass = &AbstractPixelFormatExHelper();
  TextureWrapHelperClass = &AbstractTextureWrapHelper();
  TextureDataTypeHelperClass = &AbstractTextureDataTypeHelper();
  VorlaneTextureClass = &AbstractVorlaneTextureClass();
  VorlaneTextureBitmapClass = &AbstractVorlaneTextureBitmapClass();
  ExtensionsClass = &AbstractExtensionsClass();
  MemoryManagerClass = &AbstractMemoryManagerClass();
}

} // namespace Vorlane
