#pragma once
// What a package holds, as text to compare: its groups, their sub-groups and assets,
// walked in a fixed order (groups by name, assets by id), with what each asset keeps
// (a texture's picture size, a stream's byte count, a model's tree). Empty groups are
// left out: a reopened package adds the standard groups whatever the file held.

#include "Vorlane.AssetsManager.Archive.h"
#include "Vorlane.AssetsManager.ModelAsset.h"
#include "Vorlane.AssetsManager.Package.h"
#include "Vorlane.AssetsManager.StreamAssets.h"
#include "Vorlane.AssetsManager.TextureAsset.h"
#include "Vorlane.DefTypes.Model.h"

#include "Vorlane.Platform.Graphics.h"

#include <fmt/format.h>

#include <algorithm>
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
  if (auto* Stream = dynamic_cast<TVorlaneStreamAsset*>(&AAsset))
    AOut += fmt::format(" {} bytes", Stream->Stream().Size());
  if (auto* Model = dynamic_cast<TVorlaneModelAsset*>(&AAsset)) {
    if (TModelDef* Def = Model->Model()) {
      AOut += " model " + Def->Id() + ":";
      Def->Traverse(true, [&](TTransformDef*, int, TTransformDef* AChild) {
        AOut += " " + AChild->Id();
        return true;
      });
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
