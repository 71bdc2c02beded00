#pragma once
// Start-up registration and small builders shared by the asset tests.

#include "Vorlane.AssetsManager.Archive.h"
#include "Vorlane.AssetsManager.StreamAssets.h"
#include "Vorlane.Model.h"
#include "Vorlane.N3M.h"

#include "Vorlane.Platform.Streams.h"

#include <gtest/gtest.h>

#include <string>

namespace Vorlane::Testing {

inline void RegisterAssetFormats() {
  RegisterAssetClasses();
  RegisterN3MFormat();
}

// The asset and model classes are registered once before the tests, as the program
// does at start-up: they are part of every test's starting state, which the check
// for left-over registrations compares with.
class TAssetRegistration : public ::testing::Environment {
public:
  void SetUp() override {
    RegisterAssetFormats();
    RegisterModelClasses();
  }
};

inline ::testing::Environment* const GAssetRegistration =
    ::testing::AddGlobalTestEnvironment(new TAssetRegistration);

inline TBytesStream TextStream(std::string_view AText) { return TBytesStream(TBytes(AText.begin(), AText.end())); }

/// A package "p" in the file APath that already holds a sound, "old.wav".
inline TVorlaneAssetsPackage* OpenSoundPackage(TVorlaneAssetsManager& AManager, const std::string& APath) {
  TVorlaneAssetsPackage* Package = AManager.AddEmptyPackage("p");
  Package->LoadFromFile(APath);
  auto Sound = TextStream("RIFF sound");
  Package->GetAssetFromStream(2, "old.wav", &Sound);
  return Package;
}

inline std::string StreamText(const TMemoryStream& AStream) {
  return std::string(reinterpret_cast<const char*>(AStream.Memory()), std::size_t(AStream.Size()));
}

} // namespace Vorlane::Testing
