/*
 * Keeps the single process-wide fault injector together with a plain flag that mirrors whether one
 * is set. Because of that flag, the inline FaultPoint only reads a bool and calls RunFaultInjector
 * when an injector is present. SetFaultInjector swaps the injector and refreshes the flag;
 * RunFaultInjector calls a copy of the current injector.
 */
#include "Vorlane.Platform.FaultPoints.h"

#include <utility>

namespace Vorlane {

namespace {
// The one installed injector; a test seam, empty in the program.
TFaultInjector& Injector() {
  static TFaultInjector Instance;
  return Instance;
}
}  // namespace

namespace Detail {
// Only SetFaultInjector writes this flag. Setting it anywhere else would let FaultPoint disagree
// with whether an injector is actually installed.
bool GFaultInjectorInstalled = false;

void RunFaultInjector(TFaultStep AStep) {
  // A copy, so that an injector that removes itself is not destroyed while it runs.
  TFaultInjector Current = Injector();
  if (Current) Current(AStep);
}
}  // namespace Detail

std::string_view FaultStepName(TFaultStep AStep) {
  switch (AStep) {
    case TFaultStep::Draw: return "Draw";
    case TFaultStep::MaterialApply: return "MaterialApply";
    case TFaultStep::PassBegin: return "PassBegin";
    case TFaultStep::PassEnd: return "PassEnd";
    case TFaultStep::FrameBufferBind: return "FrameBufferBind";
    case TFaultStep::TextureUpload: return "TextureUpload";
    case TFaultStep::ContextResize: return "ContextResize";
    case TFaultStep::TranslucentBegin: return "TranslucentBegin";
    case TFaultStep::FileWrite: return "FileWrite";
    case TFaultStep::FileRename: return "FileRename";
    case TFaultStep::ZipAdd: return "ZipAdd";
    case TFaultStep::ZipReplace: return "ZipReplace";
    case TFaultStep::ZipDelete: return "ZipDelete";
    case TFaultStep::ZipCommit: return "ZipCommit";
    case TFaultStep::PoolRebuild: return "PoolRebuild";
    case TFaultStep::FileAllocate: return "FileAllocate";
  }
  // Reached only for a value outside the enumerators, such as an integer cast to TFaultStep.
  return "?";
}

TFaultInjector SetFaultInjector(TFaultInjector AInjector) {
  TFaultInjector Previous = std::exchange(Injector(), std::move(AInjector));
  // Read after the swap, so installing an empty injector clears the flag.
  Detail::GFaultInjectorInstalled = static_cast<bool>(Injector());
  return Previous;
}

bool FaultInjectorInstalled() { return Detail::GFaultInjectorInstalled; }

}  // namespace Vorlane
