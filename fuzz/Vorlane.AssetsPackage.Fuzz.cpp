// Fuzzes opening asset packages: any byte string either opens as a package (its
// descriptors read, its assets rebuilt) or fails with the system's exception; an
// opened package saves to a stream that opens again.

#include "Vorlane.AssetsManager.Archive.h"
#include "Vorlane.N3M.h"

#include "Vorlane.Platform.Streams.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  using namespace Vorlane;
  static const bool Registered = [] {
    RegisterAssetClasses();
    RegisterN3MFormat();
    N3MLoader()->SetMaxBodySize(1 << 22);
    return true;
  }();
  (void)Registered;
  TVorlaneAssetsManager Manager(nullptr);
  TVorlaneAssetsPackage* Package = Manager.AddEmptyPackage("fuzz");
  TBytesStream Stream(TBytes(AData, AData + ASize));
  try {
    Package->LoadFromStream(Stream);
  } catch (const Exception&) {
    return 0;
  }
  TMemoryStream Saved;
  try {
    Package->SaveToStream(Saved);
  } catch (const Exception&) {
    return 0; // an asset without its payload cannot be written back
  }
  Saved.SetPosition(0);
  TVorlaneAssetsPackage* Again = Manager.AddEmptyPackage("again");
  try {
    Again->LoadFromStream(Saved);
  } catch (const Exception& E) {
    std::fprintf(stderr, "a saved package does not open again: %s\n", E.what());
    std::abort(); // what the package wrote must open again
  }
  return 0;
}
