#pragma once
// Fault points: the steps of a frame or of a file operation that can fail part-way.
// Code marks each such step with FaultPoint(step) just before doing it. Nothing
// happens unless a fault injector is installed; tests install one that makes the
// k-th step of chosen kinds fail, so that every exit of an operation is taken in turn
// and what it leaves behind can be compared with what was there before.

#include "Vorlane.Platform.SysUtils.h"

#include <cstdint>
#include <functional>
#include <string_view>

namespace Vorlane {

enum class TFaultStep : std::uint8_t {
  // A frame.
  Draw,             // one draw call of a mesh
  MaterialApply,    // a material setting its program and variables for a draw
  PassBegin,        // a render pass setting itself up
  PassEnd,          // a render pass putting back what it set up
  FrameBufferBind,  // a frame buffer becoming the target
  TextureUpload,    // texels going to the GPU
  ContextResize,    // a context making its frame buffers anew at a new size
  TranslucentBegin, // the translucent phase setting up its target once bound
  // A file or archive operation.
  FileWrite,        // bytes written to a file
  FileRename,       // a file renamed over another
  ZipAdd,           // an entry added to an archive
  ZipReplace,       // an archive entry replaced
  ZipDelete,        // an archive entry deleted
  ZipCommit,        // an archive's changes written to its file
  // A material's textures.
  PoolRebuild,      // one entry of a material's texture list made again from its bitmap
  // A file's space reserved ahead of saving in place. A fault here does not fail
  // the save: it stands for a file system without fallocate of its own.
  FileAllocate,
};
inline constexpr int FaultStepCount = static_cast<int>(TFaultStep::FileAllocate) + 1;

/// The step's name, as tests print it ("Draw", "ZipCommit", ...).
std::string_view FaultStepName(TFaultStep AStep);

/// What an injected fault raises. It is an ordinary Exception, so an operation that
/// handles real failures handles it the same way.
class EInjectedFault : public Exception {
public:
  using Exception::Exception;
};

/// Called at every fault point while installed; fails the step by raising.
using TFaultInjector = std::function<void(TFaultStep)>;

/// Installs AInjector (an empty one removes it) and returns the one it replaces.
/// Main thread only, like the steps it watches.
TFaultInjector SetFaultInjector(TFaultInjector AInjector);
bool FaultInjectorInstalled();

namespace Detail {
extern bool GFaultInjectorInstalled;
void RunFaultInjector(TFaultStep AStep);
}  // namespace Detail

/// Marks a step that can fail. Costs one test of a flag when no injector is installed.
inline void FaultPoint(TFaultStep AStep) {
  if (Detail::GFaultInjectorInstalled) Detail::RunFaultInjector(AStep);
}

}  // namespace Vorlane
