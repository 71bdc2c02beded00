// Fuzzes the loaded model's saved state: any byte string either rebuilds a model or
// fails with the system's exception; a model that was rebuilt saves and loads again.

#include "Vorlane.AssetsManager.Asset.h"
#include "Vorlane.Model.h"
#include "Vorlane.N3M.h"

#include "Vorlane.Platform.Classes.h"
#include "Vorlane.Platform.Streams.h"
#include "Vorlane.Platform.Threads.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  using namespace Vorlane;
  static const bool Registered = [] {
    InitPlatform();
    RegisterAssetClasses();
    RegisterN3MFormat();
    RegisterModelClasses();
    // Keep inflated bodies small: the limit is what is under test, not the memory.
    N3MLoader()->SetMaxBodySize(1 << 22);
    return true;
  }();
  (void)Registered;
  TBytesStream Stream(TBytes(AData, AData + ASize));
  auto Model = Create<TVorlaneModel>(nullptr);
  try {
    Model->LoadState(Stream);
  } catch (const Exception&) {
    return 0;
  }
  TBytesStream Saved;
  Model->SaveState(Saved);
  Saved.SetPosition(0);
  auto Again = Create<TVorlaneModel>(nullptr);
  try {
    Again->LoadState(Saved);
  } catch (const Exception&) {
    std::abort(); // a state the model saved must load back
  }
  return 0;
}
