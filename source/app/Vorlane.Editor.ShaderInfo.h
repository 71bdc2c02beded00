#pragma once
// The project tree of the editor as plain data: the shader name, the scene objects,
// the inputs under their stage and the textures, with the tags by which the window
// finds what a double-clicked item stands for.

#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.Platform.Shaders.h"

#include <string>
#include <vector>

namespace Vorlane {

class TComponent;
class TVorlaneRuntimeMaterialSource;

/// Item tags: a group or stage, an input, a texture, a scene object.
enum : int { ShaderInfoGroup = 0, ShaderInfoInput = 1, ShaderInfoTexture = 2, ShaderInfoControl = 3 };

struct TShaderInfoItem {
  std::string Text;
  int Tag = ShaderInfoGroup;
  /// The input name or texture key of an input or texture item.
  std::string TagString;
  /// The scene object of a control item; null when that object does not exist.
  /// Null once the scene frees that object; the window rebuilds the tree whenever
  /// it replaces one.
  TGuardedPtr<TComponent> TagObject;
  std::vector<TShaderInfoItem> Children;
};

/// The caption of a data type: "Float", "Vector2f", "Vector3f", "Vector4f",
/// "Matrix4x4", "Texture".
std::string DataTypeCaption(TContextShaderVariableKind AKind);

/// The root item (the shader name) with its groups "Controls", "Inputs" and
/// "Textures"; inputs and textures in dictionary order.
TShaderInfoItem BuildShaderInfo(const TVorlaneRuntimeMaterialSource& ASource, TComponent* ASkyBox,
                                TComponent* AObject, TComponent* ALight);

} // namespace Vorlane
