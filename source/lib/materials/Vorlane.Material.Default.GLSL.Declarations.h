#pragma once
// The declaration side of the generated GLSL programs: the text of variables and
// constants, the version header, the struct types that mirror the uniform data,
// the std140 block "ShaderData", attributes, varyings, the locals struct
// "TLocals", texture samplers, fragment outputs and the frame of main.

#include "Vorlane.Context.Texturing.h"
#include "Vorlane.Material.Default.Nodes.h"

#include <string>

namespace Vorlane {

/// The GLSL word of a variable type; raises for a value outside the table.
std::string GLSLTypeName(const TVorlaneShaderNodeVariable& ADefinition);
/// Declaration text: "[type ]name[[n]|{}][ = value]".
std::string FormatGLSLVariable(const TVorlaneShaderNodeVariable& ADefinition, const TValue& AValue, bool AWithType,
                               bool AWithValue);
/// GLSL literal of a constant. Raises "failed to serialize constant value: %s".
std::string FormatGLSLValue(const TValue& AValue);
/// True for a GLSL identifier, optionally followed by one "[n]" subscript.
bool IsGLSLIdentifier(const std::string& AName);

/// "#version 430" and two empty lines.
class TVorlaneGLSLPragma : public TVorlaneNodeEntity {
public:
  using TVorlaneNodeEntity::TVorlaneNodeEntity;
  std::string ToString() const override;
};

class TVorlaneGLSLVariable : public TVorlaneVariableNode {
public:
  explicit TVorlaneGLSLVariable(TVorlaneNodeBuilder* ABuilder) : TVorlaneVariableNode(ABuilder) {
    Definition()._Type = TVorlaneShaderNodeVariableType::stInt;
  }
  static std::unique_ptr<TVorlaneGLSLVariable> Build(TVorlaneNodeBuilder* ABuilder, const std::string& AName,
                                                     TVorlaneShaderNodeVariableType AType);
  std::string ToString() const override;
};

class TVorlaneGLSLConstantValue : public TVorlaneConstantNode {
public:
  using TVorlaneConstantNode::TVorlaneConstantNode;
  static std::unique_ptr<TVorlaneGLSLConstantValue> Build(TVorlaneNodeBuilder* ABuilder, const std::string& AName,
                                                          const TValue& AValue);
  std::string ToString() const override { return FormatGLSLValue(Value()); }
};

enum class TVorlaneGLSLLayoutKind : std::uint8_t { LayoutInput, LayoutOutput };

class TVorlaneGLSLLayoutLocation : public TVorlaneNodeEntity {
public:
  using TVorlaneNodeEntity::TVorlaneNodeEntity;
  TVorlaneGLSLLayoutKind Kind() const noexcept { return FKind; }
  void SetKind(TVorlaneGLSLLayoutKind AValue) noexcept { FKind = AValue; }
  bool IsLayout() const noexcept { return FIsLayout; }
  void SetIsLayout(bool AValue) noexcept { FIsLayout = AValue; }
  int Index() const noexcept { return FIndex; }
  void SetIndex(int AValue) noexcept { FIndex = AValue; }
  TVorlaneGLSLVariable* Variable() const noexcept { return FVariable.get(); }
  void SetVariable(std::unique_ptr<TVorlaneGLSLVariable> AValue) { FVariable = std::move(AValue); }
  std::string ToString() const override;

private:
  TVorlaneGLSLLayoutKind FKind = TVorlaneGLSLLayoutKind::LayoutOutput;
  bool FIsLayout = true;
  int FIndex = 0;
  std::unique_ptr<TVorlaneGLSLVariable> FVariable;
};

/// A struct type; its children are its members.
class TVorlaneGLSLStructType : public TVorlaneStructTypeNode {
public:
  using TVorlaneStructTypeNode::TVorlaneStructTypeNode;
  std::string ToString() const override;

protected:
  std::unique_ptr<TVorlaneVariableNode> NewVariable() override;
  /// Declares a member that needs ADefines (a leading "!" excludes the define).
  TVorlaneVariableNode* Member(const std::string& AName, TVorlaneShaderNodeVariableType AType,
                               std::initializer_list<const char*> ADefines = {}, const TValue& AValue = {},
                               const std::string& ATypeName = {}, int AArrayCount = 0);
  /// The members whose conditions hold.
  std::vector<const TVorlaneVariableNode*> ActiveMembers() const;
};

class TVorlaneGLSLLightType : public TVorlaneGLSLStructType {
public:
  explicit TVorlaneGLSLLightType(TVorlaneNodeBuilder* ABuilder);
};

/// The struct "Light" as the default material declares it; every other program
/// that reads the context's lights declares it with this same text.
[[nodiscard]] std::string GLSLLightStruct();
class TVorlaneGLSLTextureType : public TVorlaneGLSLStructType {
public:
  explicit TVorlaneGLSLTextureType(TVorlaneNodeBuilder* ABuilder);
};
class TVorlaneGLSLMaterialType : public TVorlaneGLSLStructType {
public:
  explicit TVorlaneGLSLMaterialType(TVorlaneNodeBuilder* ABuilder);
};
class TVorlaneGLSLPassDataType : public TVorlaneGLSLStructType {
public:
  explicit TVorlaneGLSLPassDataType(TVorlaneNodeBuilder* ABuilder);
};

/// A uniform block in std140 layout.
class TVorlaneGLSLUBO : public TVorlaneGLSLStructType {
public:
  using TVorlaneGLSLStructType::TVorlaneGLSLStructType;
  int Binding() const noexcept { return FBinding; }
  std::string ToString() const override;

private:
  int FBinding = 0;
};
class TVorlaneGLSLUBOShaderData : public TVorlaneGLSLUBO {
public:
  explicit TVorlaneGLSLUBOShaderData(TVorlaneNodeBuilder* ABuilder);
};

/// The vertex attributes, bound to locations 0 to 12 by the context before linking.
class TVorlaneGLSLAttributesNode : public TVorlaneGLSLStructType {
public:
  explicit TVorlaneGLSLAttributesNode(TVorlaneNodeBuilder* ABuilder);
  std::string ToString() const override;
};

enum class TVorlaneGLSLInOutMode : std::uint8_t { VaryingIn, VaryingOut };

/// The varyings, as the struct "vars" (or one by one without VARYING_STRUCTS).
class TVorlaneGLSLInOutNode : public TVorlaneGLSLStructType {
public:
  TVorlaneGLSLInOutNode(TVorlaneNodeBuilder* ABuilder, TVorlaneGLSLInOutMode AMode);
  TVorlaneGLSLInOutMode Mode() const noexcept { return FMode; }
  void SetMode(TVorlaneGLSLInOutMode AValue) noexcept { FMode = AValue; }
  std::string ToString() const override;

private:
  TVorlaneGLSLInOutMode FMode;
};

class TVorlaneGLSLLocalsStructNode : public TVorlaneGLSLStructType {
public:
  explicit TVorlaneGLSLLocalsStructNode(TVorlaneNodeBuilder* ABuilder) : TVorlaneGLSLStructType(ABuilder) {
    SetId("TLocals");
  }
};
class TVorlaneGLSLVertexShaderLocalsStructNode : public TVorlaneGLSLLocalsStructNode {
public:
  explicit TVorlaneGLSLVertexShaderLocalsStructNode(TVorlaneNodeBuilder* ABuilder);
};
class TVorlaneGLSLFragmentShaderLocalsStructNode : public TVorlaneGLSLLocalsStructNode {
public:
  explicit TVorlaneGLSLFragmentShaderLocalsStructNode(TVorlaneNodeBuilder* ABuilder);
};

/// Writes the initial values of the locals struct's members at the top of main.
class TVorlaneGLSLLocalsNode : public TVorlaneDeclarationNode {
public:
  using TVorlaneDeclarationNode::TVorlaneDeclarationNode;
  TVorlaneGLSLStructType* Struct() const noexcept { return FStruct.Get(); }
  void SetStruct(TVorlaneGLSLStructType* AValue) { FStruct = AValue; }
  std::string ToString() const override;

protected:
  std::unique_ptr<TVorlaneVariableNode> NewVariable() override;

private:
  // A node of the tree that the tree's public calls can free while this one stays.
  TGuardedPtr<TVorlaneGLSLStructType> FStruct;
};
class TVorlaneGLSLVertexShaderLocalsNode : public TVorlaneGLSLLocalsNode {
public:
  using TVorlaneGLSLLocalsNode::TVorlaneGLSLLocalsNode;
};
class TVorlaneGLSLLightingLocalsNode : public TVorlaneGLSLLocalsNode {
public:
  using TVorlaneGLSLLocalsNode::TVorlaneGLSLLocalsNode;
};

/// One sampler uniform named "_" + Id.
class TVorlaneGLSLTextureUniformNode : public TVorlaneNodeEntity {
public:
  explicit TVorlaneGLSLTextureUniformNode(TVorlaneNodeBuilder* ABuilder) : TVorlaneNodeEntity(ABuilder) {
    SetId("Texture0");
  }
  TVorlaneTextureKind TextureKind() const noexcept { return FTextureKind; }
  void SetTextureKind(TVorlaneTextureKind AValue) noexcept { FTextureKind = AValue; }
  bool IsUnsigned() const noexcept { return FIsUnsigned; }
  void SetIsUnsigned(bool AValue) noexcept { FIsUnsigned = AValue; }
  std::string ToString() const override;

private:
  TVorlaneTextureKind FTextureKind = TVorlaneTextureKind::Texture2D;
  bool FIsUnsigned = false;
};

/// "void main(){", the locals variable, the children, "}".
class TVorlaneGLSLMainNode : public TVorlaneEntryPointNode {
public:
  using TVorlaneEntryPointNode::TVorlaneEntryPointNode;
  std::string ToString() const override;
};

} // namespace Vorlane
