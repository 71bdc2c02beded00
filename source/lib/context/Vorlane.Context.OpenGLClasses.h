#pragma once
// The OpenGL classes of the context layer and the one place that installs them
// in the class-reference globals (program, buffer, frame buffer, attachment map,
// texture, texture bitmap, the three helpers, extensions, memory manager).

namespace Vorlane {

class TBufferObjectClass;
class TFrameBufferObjectClass;
class TFBOTextureMapClass;

/// Stores the OpenGL classes; a repeated call is counted and does nothing.
void RegisterOpenGLClasses();
/// Puts the abstract classes back once the last registration is undone.
void UnregisterOpenGLClasses();

const TBufferObjectClass& OpenGLBufferObjectClass();
const TFrameBufferObjectClass& OpenGLFrameBufferObjectClass();
const TFBOTextureMapClass& OpenGLFBOTextureMapClass();

} // namespace Vorlane
