#pragma once
// What a package holds, as text to compare: its groups, their sub-groups and assets,
// walked in a fixed order (groups by name, assets by id), with what each asset keeps
// (a texture's picture size, a stream's bytes, a model's tree, the pictures its
// materials name and its source). Empty groups are left out: a reopened package adds
// the standard groups whatever the file held.

#include "Vorlane.AssetsManager.Archive.h"
#include "Vorlane.AssetsManager.ModelAsset.h"
#include "Vorlane.AssetsManager.Package.h"
#include "Vorlane.AssetsManager.StreamAssets.h"
#include "Vorlane.AssetsManager.TextureAsset.h"
#include "Vorlane.DefTypes.Model.h"

#include "Vorlane.Platform.Graphics.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace Vorlane::Testing {

inline void DescribeGroups(const TVorlaneAssetsGroupCollection& AGroups, int ADepth, std::string& AOut);

inline void DescribeAsset(TVorlaneAsset& AAsset, int ADepth, std::string& AOut) {
  AOut += fmt::format("{:{}}{} {} \"{}\"", "", ADepth * 2, AAsset.ClassType()->Name(), AAsset.Id().ToString(),
                      AAsset.Filename());
  if (auto* Texture = dynamic_cast<TVorlaneTextureAsset*>(&AAsset)) {
    const auto Bitmap = Texture->GetBitmap();
    AOut += Bitmap ? fmt::format(" picture {}x{}", Bitmap->Width(), Bitmap->Height()) : std::string(" no picture");
  }
  if (auto* Stream = dynamic_cast<TVorlaneStreamAsset*>(&AAsset)) {
    // The bytes themselves, as a hash: a stream of the right size with other bytes
    // is another stream.
    std::uint64_t Hash = 14695981039346656037ull;
    const std::uint8_t* Bytes = Stream->Stream().Memory();
    for (std::int64_t I = 0; I < Stream->Stream().Size(); ++I)
      Hash = (Hash ^ Bytes[I]) * 1099511628211ull;
    AOut += fmt::format(" {} bytes {:016x}", Stream->Stream().Size(), Hash);
  }
  if (auto* Model = dynamic_cast<TVorlaneModelAsset*>(&AAsset)) {
    if (!Model->Source().empty())
      AOut += " from \"" + Model->Source() + "\"";
    if (TModelDef* Def = Model->Model()) {
      AOut += " model " + Def->Id() + ":";
      Def->Traverse(true, [&](TTransformDef*, int, TTransformDef* AChild) {
        AOut += " " + AChild->Id();
        return true;
      });
      // What each material's textures name.
      for (const auto& Material : Def->OwnedMaterials()) {
        if (!Material->Textures())
          continue;
        for (const auto& Texture : *Material->Textures()) {
          const TVorlaneTextureAsset* Picture = Texture->GetAssetRef();
          AOut += fmt::format(" [{} texture {}: {}]", Material->Id(), int(Texture->Channel()),
                              Picture ? Picture->Id().ToString() + " \"" + Picture->Filename() + "\"" : "none");
        }
      }
    } else {
      AOut += " no model";
    }
  }
  AOut += "\n";
  DescribeGroups(AAsset.SubGroups(), ADepth + 1, AOut);
}

inline void DescribeGroups(const TVorlaneAssetsGroupCollection& AGroups, int ADepth, std::string& AOut) {
  std::vector<TVorlaneAssetsGroup*> Groups;
  for (int I = 0; I < AGroups.Count(); ++I)
    if (AGroups.Items(I)->Count() > 0)
      Groups.push_back(AGroups.Items(I));
  std::sort(Groups.begin(), Groups.end(), [](const TVorlaneAssetsGroup* A, const TVorlaneAssetsGroup* B) {
    return A->DisplayName() < B->DisplayName();
  });
  for (TVorlaneAssetsGroup* Group : Groups) {
    AOut += fmt::format("{:{}}group {}\n", "", ADepth * 2, Group->DisplayName());
    std::vector<TVorlaneAsset*> Assets;
    for (int J = 0; J < Group->Count(); ++J)
      Assets.push_back(Group->Assets(J));
    std::sort(Assets.begin(), Assets.end(), [](const TVorlaneAsset* A, const TVorlaneAsset* B) {
      return A->Id().ToString() < B->Id().ToString();
    });
    for (TVorlaneAsset* Asset : Assets)
      DescribeAsset(*Asset, ADepth + 1, AOut);
  }
}

inline std::string DescribePackage(TVorlaneAssetsPackage& APackage) {
  std::string Out;
  DescribeGroups(APackage.Groups(), 0, Out);
  return Out;
}

/// The package file opened in a fresh manager, described; the load's message when it
/// does not open.
inline std::string DescribeReopened(const std::string& AFileName) {
  TVorlaneAssetsManager Fresh(nullptr);
  try {
    return DescribePackage(*Fresh.LoadPackageFromFile(AFileName));
  } catch (const std::exception& E) {
    return std::string("does not open: ") + E.what();
  }
}

} // namespace Vorlane::Testing
