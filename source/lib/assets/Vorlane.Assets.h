#pragma once
// The assets that model definitions use: assets, groups, packages and texture assets.

#include "Vorlane.AssetsManager.Asset.h"
#include "Vorlane.AssetsManager.Package.h"
#include "Vorlane.AssetsManager.TextureAsset.h"
