/*
 * Builds the editor's project tree from a run-time material source: a root item named for the
 * shader, with the groups Controls, Inputs and Textures in that order. Control items carry the
 * scene objects passed in, which may be null, as TagObject. Input and texture items carry their
 * name or key in TagString, and Tag tells the window which kind an item is.
 */
#include "Vorlane.Editor.ShaderInfo.h"

#include "Vorlane.Material.Runtime.h"

#include <fmt/format.h>

namespace Vorlane {

std::string DataTypeCaption(TContextShaderVariableKind AKind) {
  switch (AKind) {
  case TContextShaderVariableKind::Float: return "Float";
  case TContextShaderVariableKind::Float2: return "Vector2f";
  case TContextShaderVariableKind::Float3: return "Vector3f";
  case TContextShaderVariableKind::Vector: return "Vector4f";
  case TContextShaderVariableKind::Matrix: return "Matrix4x4";
  case TContextShaderVariableKind::Texture: return "Texture";
  default: break;
  }
  // Any other kind gets an empty caption, so its input shows as, say, "Foo []".
  return {};
}

namespace {

// The defaults make a group item, with tag ShaderInfoGroup, no tag string and no object.
TShaderInfoItem Item(std::string AText, int ATag = ShaderInfoGroup, std::string ATagString = {},
                     TComponent* ATagObject = nullptr) {
  TShaderInfoItem Result;
  Result.Text = std::move(AText);
  Result.Tag = ATag;
  Result.TagString = std::move(ATagString);
  Result.TagObject = ATagObject;
  return Result;
}

} // namespace

TShaderInfoItem BuildShaderInfo(const TVorlaneRuntimeMaterialSource& ASource, TComponent* ASkyBox,
                                TComponent* AObject, TComponent* ALight) {
  TShaderInfoItem Root = Item(ASource.ShaderName());

  TShaderInfoItem Controls = Item("Controls");
  Controls.Children.push_back(Item("SkyBox", ShaderInfoControl, {}, ASkyBox));
  Controls.Children.push_back(Item("Object", ShaderInfoControl, {}, AObject));
  Controls.Children.push_back(Item("Light1", ShaderInfoControl, {}, ALight));
  Root.Children.push_back(std::move(Controls));

  TShaderInfoItem Inputs = Item("Inputs");
  TShaderInfoItem VertexStage = Item("VertexShader");
  TShaderInfoItem PixelStage = Item("PixelShader");
  for (const auto& [Name, Input] : ASource.GetInputs()) {
    // For example, an input Tint of kind Vector shows as "Tint [Vector4f]".
    TShaderInfoItem InputItem = Item(fmt::format("{} [{}]", Name, DataTypeCaption(Input.Variable.Kind)), ShaderInfoInput, Name);
    // An input whose stage is neither vertex nor pixel gets no item at all.
    if (Input.Variable.ShaderKind == TContextShaderKind::VertexShader)
      VertexStage.Children.push_back(std::move(InputItem));
    else if (Input.Variable.ShaderKind == TContextShaderKind::PixelShader)
      PixelStage.Children.push_back(std::move(InputItem));
  }
  // Both stage groups are added even when they are empty.
  Inputs.Children.push_back(std::move(VertexStage));
  Inputs.Children.push_back(std::move(PixelStage));
  Root.Children.push_back(std::move(Inputs));

  TShaderInfoItem Textures = Item("Textures");
  // Textures are listed by key alone, without a type caption.
  for (const auto& Entry : ASource.Textures()) Textures.Children.push_back(Item(Entry.first, ShaderInfoTexture, Entry.first));
  Root.Children.push_back(std::move(Textures));
  return Root;
}

} // namespace Vorlane
