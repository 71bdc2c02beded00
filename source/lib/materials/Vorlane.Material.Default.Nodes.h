#pragma once
// The language-neutral core of the shader generator: a builder owns a set of
// named defines and a tree of source nodes; its text is the concatenation of
// every node whose define conditions hold when the text is produced. One tree
// therefore serves every combination of features.

#include "Vorlane.Platform.Classes.h"
#include "Vorlane.Platform.Collections.h"
#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.Platform.Rtti.h"
#include "Vorlane.Platform.SysUtils.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Vorlane {

class TCustomMaterial;
class TVorlaneNodeBuilder;

/// Comparison of a supplied define value with the stored one.
enum class TVorlaneDefOp : std::uint8_t { doEqual, doUnequal, doGreater, doGreaterEqual, doLess, doLessEqual };

enum class TVorlaneShaderNodeVariableType : std::uint8_t {
  stCustom, stInt, stFloat, stBool, stBVec2, stBVec3, stBVec4, stIVec2, stIVec3, stIVec4, stUVec2, stUVec3,
  stUVec4, stVec2, stVec3, stVec4, stMat33, stMat44, stSampler2D, stSamplerCube, stSampler3D, stStruct
};

enum class TVorlaneShaderNodeOperator : std::uint8_t {
  snopUndefined, snopGrouping, snopArraySubscript, snopFuncCall, snopFieldSel, snopPostInc, snopPostDec,
  snopPreInc, snopPreDec, snopADD, snopSUB, snopMUL, snopDIV, snopSignPos, snopSignNeg, snopNOT, snopEQ,
  snopUNEQ, snopGT, snopGEQ, snopLT, snopLEQ, snopLogAND, snopLogOR, snopLogXOR, snopSelection, snopAssign,
  snopAddAssign, snopSubAssign, snopMulAssign, snopDivAssign
};

/// A typed variable of the node tree.
struct TVorlaneShaderNodeVariable {
  std::string Name;
  TVorlaneShaderNodeVariableType _Type = TVorlaneShaderNodeVariableType::stCustom;
  std::string TypeName;
  TValue Value;
  bool IsArray = false;
  int ArrayCount = 0;
};

/// The defines of a builder, in the order they were added.
using TVorlaneDefines = TOrderedDictionary<std::string, TValue>;

/// One node with the defines it needs and the defines that exclude it. Nodes and
/// builders are guardable: anything that names a node it does not own, or the
/// builder, holds it weakly, since a caller can free either through the tree's
/// public calls (Remove, Delete, Clear) or by freeing the builder while keeping a node.
class TVorlaneNodeEntity : public TGuardable {
public:
  explicit TVorlaneNodeEntity(TVorlaneNodeBuilder* ABuilder);
  virtual ~TVorlaneNodeEntity();
  TVorlaneNodeEntity(const TVorlaneNodeEntity&) = delete;
  TVorlaneNodeEntity& operator=(const TVorlaneNodeEntity&) = delete;

  /// The builder whose defines the node tests; null once that builder is gone.
  TVorlaneNodeBuilder* Builder() const noexcept { return FBuilder.Get(); }
  const std::string& Id() const noexcept { return FId; }
  void SetId(std::string AId) { FId = std::move(AId); }
  const std::vector<std::string>& Defines() const noexcept { return FDefines; }
  const std::vector<std::string>& NotDefines() const noexcept { return FNotDefines; }

  void AddDefine(const std::string& ADefine) { FDefines.push_back(ADefine); }
  void AddNotDefine(const std::string& ADefine) { FNotDefines.push_back(ADefine); }
  /// Every required define is present (true for none).
  bool Defined() const;
  /// No excluded define is present (true for none).
  bool NotDefined() const;

  /// The node's text; empty for the base.
  virtual std::string ToString() const { return {}; }

protected:
  /// Shorthand for the builder's define test.
  bool Has(const std::string& AName) const;

private:
  TGuardedPtr<TVorlaneNodeBuilder> FBuilder;
  std::string FId;
  std::vector<std::string> FDefines;
  std::vector<std::string> FNotDefines;
};

using TVorlaneNodeEntityPtr = std::unique_ptr<TVorlaneNodeEntity>;

/// A node with ordered, owned children. Its text is that of every child whose
/// define conditions hold.
class TVorlaneCompositeNode : public TVorlaneNodeEntity {
public:
  using TVorlaneNodeEntity::TVorlaneNodeEntity;

  const std::vector<TVorlaneNodeEntityPtr>& Nodes() const noexcept { return FNodes; }
  /// Appends ANode and returns its position.
  int Add(TVorlaneNodeEntityPtr ANode);
  /// Appends ANode and returns it typed.
  template <class T>
  T* AddNode(std::unique_ptr<T> ANode) {
    T* Raw = ANode.get();
    Add(std::move(ANode));
    return Raw;
  }
  void Insert(int AIndex, TVorlaneNodeEntityPtr ANode);
  /// Frees ANode when it is a child.
  void Remove(const TVorlaneNodeEntity* ANode);
  /// Frees the child at AIndex; EListError out of range.
  void Delete(int AIndex);
  int Count() const noexcept { return static_cast<int>(FNodes.size()); }
  void Clear() { FNodes.clear(); }
  TVorlaneNodeEntity* Node(int AIndex) const;

  /// The first child of class T (or derived) whose id is AId (any id when empty);
  /// with ARecursive a composite child that does not match is searched before the
  /// next child.
  template <class T>
  T* FindNode(const std::string& AId, bool ARecursive) const {
    return dynamic_cast<T*>(FindNodeIf(
        [](const TVorlaneNodeEntity* ANode) { return dynamic_cast<const T*>(ANode) != nullptr; }, AId, ARecursive));
  }
  template <class T>
  int IndexOf(const std::string& AId) const {
    for (int I = 0; I < Count(); ++I) {
      const auto* Node = FNodes[static_cast<std::size_t>(I)].get();
      if (dynamic_cast<const T*>(Node) != nullptr && (AId.empty() || Node->Id() == AId)) return I;
    }
    return -1;
  }

  std::string ToString() const override;

protected:
  TVorlaneNodeEntity* FindNodeIf(bool (*AMatch)(const TVorlaneNodeEntity*), const std::string& AId,
                                 bool ARecursive) const;

private:
  std::vector<TVorlaneNodeEntityPtr> FNodes;
};

class TVorlaneEntryPointNode : public TVorlaneCompositeNode {
public:
  explicit TVorlaneEntryPointNode(TVorlaneNodeBuilder* ABuilder) : TVorlaneCompositeNode(ABuilder) { SetId("main"); }
};

class TVorlaneVariableNode;

/// A list of variable declarations, with values that replace a declaration's
/// initial value while a define is present.
class TVorlaneDeclarationNode : public TVorlaneCompositeNode {
public:
  using TVorlaneCompositeNode::TVorlaneCompositeNode;

  TVorlaneVariableNode* AddDeclaration(const std::string& AName, TVorlaneShaderNodeVariableType AType);
  TVorlaneVariableNode* AddDeclaration(const std::string& AName, TVorlaneShaderNodeVariableType AType,
                                       const std::string& ACustomTypeName);
  /// Raises "attribute %s already exists" for a declared name.
  virtual TVorlaneVariableNode* AddDeclaration(const std::string& AName, TVorlaneShaderNodeVariableType AType,
                                               const std::string& ACustomTypeName, bool AIsArray, int AArrayCount,
                                               const TValue& AValue);
  void RemoveDeclaration(const std::string& AName);
  /// Every child must be a variable node (EInvalidCast otherwise).
  int IndexOfDeclaration(const std::string& AName) const;

  TVorlaneDefines& ConditionalValues() noexcept { return FConditionalValues; }
  void SetConditionalValue(const std::string& ADefine, const TValue& AValue) {
    FConditionalValues.AddOrSetValue(ADefine, AValue);
  }
  /// The value of the first conditional define that is present; empty when none.
  TValue GetConditionalValue() const;

protected:
  /// Creates the variable node of a declaration; GLSL declarations make their own class.
  virtual std::unique_ptr<TVorlaneVariableNode> NewVariable();

private:
  TVorlaneDefines FConditionalValues;
};

class TVorlaneTypeNode : public TVorlaneDeclarationNode {
public:
  using TVorlaneDeclarationNode::TVorlaneDeclarationNode;
};
class TVorlaneStructTypeNode : public TVorlaneTypeNode {
public:
  using TVorlaneTypeNode::TVorlaneTypeNode;
};
class TVorlaneSurfaceInputNode : public TVorlaneStructTypeNode {
public:
  using TVorlaneStructTypeNode::TVorlaneStructTypeNode;
};
class TVorlaneSurfaceOutputNode : public TVorlaneStructTypeNode {
public:
  using TVorlaneStructTypeNode::TVorlaneStructTypeNode;
};

/// One declared variable.
class TVorlaneVariableNode : public TVorlaneDeclarationNode {
public:
  using TVorlaneDeclarationNode::TVorlaneDeclarationNode;
  TVorlaneShaderNodeVariable& Definition() noexcept { return FDefinition; }
  const TVorlaneShaderNodeVariable& Definition() const noexcept { return FDefinition; }
  /// The language builds its own variables; the neutral core cannot.
  static std::unique_ptr<TVorlaneVariableNode> Build(TVorlaneNodeBuilder* ABuilder, const std::string& AName,
                                                     TVorlaneShaderNodeVariableType AType);

private:
  TVorlaneShaderNodeVariable FDefinition;
};

/// An expression; its children are the operands.
class TVorlaneOperationNode : public TVorlaneCompositeNode {
public:
  using TVorlaneCompositeNode::TVorlaneCompositeNode;
  TVorlaneShaderNodeOperator _Operator() const noexcept { return FOperator; }
  void Set_Operator(TVorlaneShaderNodeOperator AValue) noexcept { FOperator = AValue; }
  /// A node with AOp whose children are ALeft and ARight (each only when given).
  static std::unique_ptr<TVorlaneOperationNode> Build(TVorlaneNodeBuilder* ABuilder, TVorlaneShaderNodeOperator AOp,
                                                      TVorlaneNodeEntityPtr ALeft, TVorlaneNodeEntityPtr ARight);
  std::string ToString() const override;

private:
  TVorlaneShaderNodeOperator FOperator = TVorlaneShaderNodeOperator::snopADD;
};

class TVorlaneConstantNode : public TVorlaneNodeEntity {
public:
  using TVorlaneNodeEntity::TVorlaneNodeEntity;
  const TValue& Value() const noexcept { return FValue; }
  void SetValue(const TValue& AValue) { FValue = AValue; }
  static std::unique_ptr<TVorlaneConstantNode> Build(TVorlaneNodeBuilder* ABuilder, const std::string& AName,
                                                     const TValue& AValue);

private:
  TValue FValue;
};

/// A statement: its children unconditionally, then ";" and CR LF.
class TVorlaneStatementNode : public TVorlaneCompositeNode {
public:
  using TVorlaneCompositeNode::TVorlaneCompositeNode;
  std::string ToString() const override;
};

/// The header parts of a counted loop.
class TVorlaneForLoopNode : public TVorlaneStatementNode {
public:
  using TVorlaneStatementNode::TVorlaneStatementNode;
  TVorlaneOperationNode* LoopVariable() const noexcept { return FLoopVariable.get(); }
  TVorlaneOperationNode* Condition() const noexcept { return FCondition.get(); }
  TVorlaneOperationNode* LoopOp() const noexcept { return FLoopOp.get(); }

protected:
  std::unique_ptr<TVorlaneOperationNode> FLoopVariable;
  std::unique_ptr<TVorlaneOperationNode> FCondition;
  std::unique_ptr<TVorlaneOperationNode> FLoopOp;
};

/// A use of another node by its id.
class TVorlaneReferenceNode : public TVorlaneNodeEntity {
public:
  using TVorlaneNodeEntity::TVorlaneNodeEntity;
  TVorlaneNodeEntity* Owner() const noexcept { return FOwner.Get(); }
  /// Refuses null.
  void SetOwner(TVorlaneNodeEntity* AOwner);
  static std::unique_ptr<TVorlaneReferenceNode> Build(TVorlaneNodeBuilder* ABuilder, TVorlaneNodeEntity* AOwner);
  std::string ToString() const override { return FOwner ? FOwner->Id() : std::string("<undefined>"); }

private:
  // The referenced node may be removed from its tree while this one stays.
  TGuardedPtr<TVorlaneNodeEntity> FOwner;
};

class TVorlaneUniformsNode : public TVorlaneCompositeNode {
public:
  explicit TVorlaneUniformsNode(TVorlaneNodeBuilder* ABuilder);
  /// The texture samplers; null once the section was emptied or removed.
  TVorlaneCompositeNode* Textures() const noexcept { return FTextures.Get(); }
  void ClearTextures() {
    if (FTextures) FTextures->Clear();
  }
  void ClearUniforms() {
    Clear();
    FTextures = nullptr;
  }

private:
  // One of this node's own children, which Clear, Remove or Delete may free.
  TGuardedPtr<TVorlaneCompositeNode> FTextures;
};

/// The global part of a program in seven sections.
class TVorlaneGlobalsNode : public TVorlaneCompositeNode {
public:
  explicit TVorlaneGlobalsNode(TVorlaneNodeBuilder* ABuilder);
  /// Each section, or null once it was taken out of this node (Clear, Remove, Delete).
  TVorlaneCompositeNode* Constants() const noexcept { return FConstants.Get(); }
  TVorlaneCompositeNode* Types() const noexcept { return FTypes.Get(); }
  TVorlaneCompositeNode* Attributes() const noexcept { return FAttributes.Get(); }
  TVorlaneUniformsNode* Uniforms() const noexcept { return FUniforms.Get(); }
  TVorlaneCompositeNode* Varying() const noexcept { return FVarying.Get(); }
  TVorlaneCompositeNode* Functions() const noexcept { return FFunctions.Get(); }
  TVorlaneCompositeNode* Variables() const noexcept { return FVariables.Get(); }
  /// Empty a section and keep it; nothing once the section is gone.
  void ClearConstants() { ClearSection(FConstants.Get()); }
  void ClearTypes() { ClearSection(FTypes.Get()); }
  void ClearAttributes() { ClearSection(FAttributes.Get()); }
  void ClearUniforms() {
    if (FUniforms) FUniforms->ClearUniforms();
  }
  void ClearVarying() { ClearSection(FVarying.Get()); }
  void ClearFunctions() { ClearSection(FFunctions.Get()); }
  void ClearVariables() { ClearSection(FVariables.Get()); }

private:
  static void ClearSection(TVorlaneCompositeNode* ASection) {
    if (ASection) ASection->Clear();
  }
  // The seven sections are this node's own children, made with it; the composite's
  // public Clear, Remove and Delete can free them while this node lives.
  TGuardedPtr<TVorlaneCompositeNode> FConstants;
  TGuardedPtr<TVorlaneCompositeNode> FTypes;
  TGuardedPtr<TVorlaneCompositeNode> FAttributes;
  TGuardedPtr<TVorlaneUniformsNode> FUniforms;
  TGuardedPtr<TVorlaneCompositeNode> FVarying;
  TGuardedPtr<TVorlaneCompositeNode> FFunctions;
  TGuardedPtr<TVorlaneCompositeNode> FVariables;
};

/// A user-editable function: its lines, each followed by CR LF.
class TVorlaneFunctionSourceNode : public TVorlaneNodeEntity {
public:
  TVorlaneFunctionSourceNode(TVorlaneNodeBuilder* ABuilder, std::string_view ADefaultText);
  std::vector<std::string>& SourceCode() noexcept { return FSourceCode; }
  const std::vector<std::string>& SourceCode() const noexcept { return FSourceCode; }
  void SetText(std::string_view AText);
  std::string ToString() const override;

private:
  std::vector<std::string> FSourceCode;
};

class TVorlaneVertexShaderFuncNode : public TVorlaneFunctionSourceNode {
public:
  explicit TVorlaneVertexShaderFuncNode(TVorlaneNodeBuilder* ABuilder);
};
class TVorlaneSurfaceShaderFuncNode : public TVorlaneFunctionSourceNode {
public:
  explicit TVorlaneSurfaceShaderFuncNode(TVorlaneNodeBuilder* ABuilder);
};

class TVorlaneGLSLVertexShaderExec : public TVorlaneNodeEntity {
public:
  using TVorlaneNodeEntity::TVorlaneNodeEntity;
  std::string ToString() const override { return "  VertexShader(LOCALS);\r\n"; }
};
class TVorlaneGLSLSurfaceShaderExec : public TVorlaneNodeEntity {
public:
  using TVorlaneNodeEntity::TVorlaneNodeEntity;
  std::string ToString() const override { return "  SurfaceShader(LOCALS);\r\n"; }
};

/// The surface-shader part of the entry point.
class TVorlaneSurfaceShaderNode : public TVorlaneCompositeNode {
public:
  using TVorlaneCompositeNode::TVorlaneCompositeNode;
  TVorlaneSurfaceInputNode* Input() const noexcept { return FInput.Get(); }
  TVorlaneSurfaceOutputNode* Output() const noexcept { return FOutput.Get(); }

private:
  // Children of this node, which the composite's public calls can free.
  TGuardedPtr<TVorlaneSurfaceInputNode> FInput;
  TGuardedPtr<TVorlaneSurfaceOutputNode> FOutput;
};

/// Owns the defines and the tree. Create with TVorlaneNodeBuilder::Create<T>(...),
/// which adds the default defines and builds the tree once the object is whole.
class TVorlaneNodeBuilder : public TGuardable {
public:
  explicit TVorlaneNodeBuilder(TCustomMaterial* AMaterial);
  virtual ~TVorlaneNodeBuilder();
  TVorlaneNodeBuilder(const TVorlaneNodeBuilder&) = delete;
  TVorlaneNodeBuilder& operator=(const TVorlaneNodeBuilder&) = delete;

  template <class T, class... A>
  [[nodiscard]] static std::unique_ptr<T> Create(A&&... AArgs) {
    auto Result = std::make_unique<T>(std::forward<A>(AArgs)...);
    TVorlaneNodeBuilder* Base = Result.get();
    Base->AddDefaultDefines();
    Base->BuildNodeTree();
    return Result;
  }

  TCustomMaterial* Material() const noexcept { return FMaterial; }
  const TVorlaneDefines& Defines() const noexcept { return FDefines; }
  TVorlaneCompositeNode* SourceCode() const noexcept { return FSourceCode.get(); }
  /// Nodes of the tree; null once a caller took them out of it.
  TVorlaneGlobalsNode* Globals() const noexcept { return FGlobals.Get(); }
  TVorlaneEntryPointNode* EntryPoint() const noexcept { return FEntryPoint.Get(); }
  TVorlaneSurfaceShaderNode* SurfaceShader() const noexcept { return FSurfaceShader.Get(); }
  /// Replaces the surface node of the entry point; null is ignored.
  void SetSurfaceShader(std::unique_ptr<TVorlaneSurfaceShaderNode> AValue);

  void AddDefine(const std::string& AName);
  void AddDefine(const std::string& AName, const TValue& AValue);
  void RemoveDefine(const std::string& AName);
  bool Defined(const std::string& AName) const { return FDefines.ContainsKey(AName); }
  /// Compares AValue (left) with the stored value (right); false when absent.
  /// Raises "failed to check define %s: %s" for mismatched or unsupported kinds.
  bool Defined(const std::string& AName, const TValue& AValue, TVorlaneDefOp AOp) const;

  virtual std::string ToString() const { return FSourceCode ? FSourceCode->ToString() : std::string(); }
  /// The text generated with ADefines in place of the builder's own defines, which
  /// are back in place afterwards, also when generating raises.
  std::string ToStringWith(TVorlaneDefines ADefines);

protected:
  virtual void AddDefaultDefines() = 0;
  /// Raises when the programs this builder writes cannot follow the change
  /// (AAdding: AName is added, else removed); the builder is left unchanged.
  virtual void CheckDefineChange(const std::string&, bool) const {}
  virtual void BuildNodeTree() = 0;

  // Nodes of FSourceCode's tree, which the tree's public calls can free.
  TGuardedPtr<TVorlaneGlobalsNode> FGlobals;
  TGuardedPtr<TVorlaneEntryPointNode> FEntryPoint;
  TGuardedPtr<TVorlaneSurfaceShaderNode> FSurfaceShader;

private:
  // The material that owns this builder.
  TGuardedPtr<TCustomMaterial> FMaterial;
  TVorlaneDefines FDefines;
  std::unique_ptr<TVorlaneCompositeNode> FSourceCode;
};

} // namespace Vorlane
