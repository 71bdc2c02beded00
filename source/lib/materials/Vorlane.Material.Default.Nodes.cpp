/*
 * Provides the node machinery that the GLSL builders assemble into program text. Every entity may
 * carry lists of defines that must be present or absent. A composite writes only the children
 * whose lists match the builder's current defines, so one tree yields different text per define
 * set. Declaration nodes hold variable children looked up by name, and operation and statement
 * nodes turn their children into expression or statement text. Function source nodes store user
 * code line by line. The builder owns the define map, guards changes to it, and compares typed
 * define values.
 */
#include "Vorlane.Material.Default.Nodes.h"

#include "Vorlane.Platform.Materials.h"

#include <fmt/format.h>

#include <utility>

namespace Vorlane {

// ---- Entity ---------------------------------------------------------------------

TVorlaneNodeEntity::TVorlaneNodeEntity(TVorlaneNodeBuilder* ABuilder) : FBuilder(ABuilder) {}

TVorlaneNodeEntity::~TVorlaneNodeEntity() = default;

// An entity without a builder sees no define at all.
bool TVorlaneNodeEntity::Has(const std::string& AName) const { return FBuilder && FBuilder->Defined(AName); }

// Every listed define must be present, and an empty list passes.
bool TVorlaneNodeEntity::Defined() const {
  for (const auto& Name : FDefines)
    if (!Has(Name)) return false;
  return true;
}

// Fails as soon as any listed define is present, and an empty list passes.
bool TVorlaneNodeEntity::NotDefined() const {
  for (const auto& Name : FNotDefines)
    if (Has(Name)) return false;
  return true;
}

// ---- Composite ------------------------------------------------------------------

int TVorlaneCompositeNode::Add(TVorlaneNodeEntityPtr ANode) {
  FNodes.push_back(std::move(ANode));
  // Returns the index of the new child, which is now the last one.
  return Count() - 1;
}

void TVorlaneCompositeNode::Insert(int AIndex, TVorlaneNodeEntityPtr ANode) {
  // AIndex equal to Count() is allowed and appends.
  if (AIndex < 0 || AIndex > Count()) throw EListError(fmt::format("List index out of bounds ({})", AIndex));
  FNodes.insert(FNodes.begin() + AIndex, std::move(ANode));
}

void TVorlaneCompositeNode::Remove(const TVorlaneNodeEntity* ANode) {
  // Matches by pointer and removes only the first match. An unknown pointer leaves the list as it
  // is.
  for (auto It = FNodes.begin(); It != FNodes.end(); ++It)
    if (It->get() == ANode) {
      FNodes.erase(It);
      return;
    }
}

void TVorlaneCompositeNode::Delete(int AIndex) {
  if (AIndex < 0 || AIndex >= Count()) throw EListError(fmt::format("List index out of bounds ({})", AIndex));
  FNodes.erase(FNodes.begin() + AIndex);
}

TVorlaneNodeEntity* TVorlaneCompositeNode::Node(int AIndex) const {
  if (AIndex < 0 || AIndex >= Count()) throw EListError(fmt::format("List index out of bounds ({})", AIndex));
  return FNodes[static_cast<std::size_t>(AIndex)].get();
}

// Searches depth first: each child is tested before its own children and before later siblings.
// Null children are skipped, an empty AId matches any id, and define conditions are not checked,
// so a node whose text is currently suppressed can still be found.
TVorlaneNodeEntity* TVorlaneCompositeNode::FindNodeIf(bool (*AMatch)(const TVorlaneNodeEntity*),
                                                      const std::string& AId, bool ARecursive) const {
  for (const auto& Child : FNodes) {
    if (!Child) continue;
    if (AMatch(Child.get()) && (AId.empty() || Child->Id() == AId)) return Child.get();
    if (ARecursive)
      if (const auto* Composite = dynamic_cast<const TVorlaneCompositeNode*>(Child.get()))
        if (auto* Found = Composite->FindNodeIf(AMatch, AId, true)) return Found;
  }
  return nullptr;
}

// Conditions are checked at emission time against the current defines. A child that fails them
// contributes nothing, and its subtree is skipped too.
std::string TVorlaneCompositeNode::ToString() const {
  std::string Result;
  for (const auto& Child : FNodes)
    if (Child && Child->Defined() && Child->NotDefined()) Result += Child->ToString();
  return Result;
}

// ---- Declarations ------------------------------------------------------------------

TVorlaneVariableNode* TVorlaneDeclarationNode::AddDeclaration(const std::string& AName,
                                                              TVorlaneShaderNodeVariableType AType) {
  // Declares a scalar: not an array, count 0, empty value.
  return AddDeclaration(AName, AType, std::string(), false, 0, TValue());
}

TVorlaneVariableNode* TVorlaneDeclarationNode::AddDeclaration(const std::string& AName,
                                                              TVorlaneShaderNodeVariableType AType,
                                                              const std::string& ACustomTypeName) {
  return AddDeclaration(AName, AType, ACustomTypeName, false, 0, TValue());
}

TVorlaneVariableNode* TVorlaneDeclarationNode::AddDeclaration(const std::string& AName,
                                                              TVorlaneShaderNodeVariableType AType,
                                                              const std::string& ACustomTypeName, bool AIsArray,
                                                              int AArrayCount, const TValue& AValue) {
  // A duplicate name throws before any variable is created.
  if (IndexOfDeclaration(AName) >= 0) throw Exception(fmt::format("attribute {} already exists", AName));
  auto Variable = NewVariable();
  Variable->SetId(AName);
  // The braces fill Definition in the order name, type, custom type name, value, array flag,
  // count.
  Variable->Definition() = {AName, AType, ACustomTypeName, AValue, AIsArray, AArrayCount};
  return AddNode(std::move(Variable));
}

std::unique_ptr<TVorlaneVariableNode> TVorlaneDeclarationNode::NewVariable() {
  return std::make_unique<TVorlaneVariableNode>(Builder());
}

// Searches linearly. Any child before the match that is not a variable node makes it throw
// EInvalidCast, which also makes AddDeclaration and RemoveDeclaration throw.
int TVorlaneDeclarationNode::IndexOfDeclaration(const std::string& AName) const {
  for (int I = 0; I < Count(); ++I) {
    const auto* Variable = dynamic_cast<const TVorlaneVariableNode*>(Nodes()[static_cast<std::size_t>(I)].get());
    if (!Variable) throw EInvalidCast("Invalid class typecast");
    if (Variable->Definition().Name == AName) return I;
  }
  return -1;
}

void TVorlaneDeclarationNode::RemoveDeclaration(const std::string& AName) {
  const int Index = IndexOfDeclaration(AName);
  // An unknown name is ignored.
  if (Index >= 0) Delete(Index);
}

// The first entry, in FConditionalValues order, whose define is present wins. With none present,
// or without a builder, the result is an empty TValue.
TValue TVorlaneDeclarationNode::GetConditionalValue() const {
  for (const auto& [Define, Value] : FConditionalValues)
    if (Builder() && Builder()->Defined(Define)) return Value;
  return {};
}

// This base factory always throws; only an overriding Build creates variables.
std::unique_ptr<TVorlaneVariableNode> TVorlaneVariableNode::Build(TVorlaneNodeBuilder*, const std::string&,
                                                                  TVorlaneShaderNodeVariableType) {
  throw Exception("TVorlaneVariableNode.Build needs to be overwritten");
}

std::unique_ptr<TVorlaneConstantNode> TVorlaneConstantNode::Build(TVorlaneNodeBuilder*, const std::string&,
                                                                  const TValue&) {
  throw Exception("TVorlaneConstantNode.Build needs to be overwritten");
}

// ---- Operations and statements --------------------------------------------------------

std::unique_ptr<TVorlaneOperationNode> TVorlaneOperationNode::Build(TVorlaneNodeBuilder* ABuilder,
                                                                    TVorlaneShaderNodeOperator AOp,
                                                                    TVorlaneNodeEntityPtr ALeft,
                                                                    TVorlaneNodeEntityPtr ARight) {
  auto Result = std::make_unique<TVorlaneOperationNode>(ABuilder);
  Result->Set_Operator(AOp);
  // Null operands are skipped, so a call with ARight null builds a one-child node for the prefix
  // and postfix cases.
  if (ALeft) Result->Add(std::move(ALeft));
  if (ARight) Result->Add(std::move(ARight));
  return Result;
}

namespace {

struct TOperatorRow {
  int Children;
  const char* Prefix; // unary prefix or binary infix
  const char* Suffix;
};

// Joins from AFrom onward with ", ". A null child adds empty text but still gets its separator.
// For children a, b, c and AFrom 1, the result is "b, c".
std::string Joined(const std::vector<TVorlaneNodeEntityPtr>& ANodes, std::size_t AFrom) {
  std::string Result;
  for (std::size_t I = AFrom; I < ANodes.size(); ++I) {
    if (I > AFrom) Result += ", ";
    Result += ANodes[I] ? ANodes[I]->ToString() : std::string();
  }
  return Result;
}

} // namespace

// Each case first checks that enough children exist and throws if not. Binary and prefix forms
// ignore extra children, while subscript and call join all the rest. With children a, i, j, a
// subscript gives "a[i, j]". A call with only f gives "f()".
std::string TVorlaneOperationNode::ToString() const {
  using Op = TVorlaneShaderNodeOperator;
  const auto& N = Nodes();
  auto Need = [&](std::size_t ACount) {
    if (N.size() < ACount) throw Exception("failed to build source code for operator - invalid nodes list size");
  };
  auto T = [&](std::size_t AIndex) { return N[AIndex] ? N[AIndex]->ToString() : std::string(); };
  auto Binary = [&](const char* AInfix) {
    Need(2);
    return T(0) + AInfix + T(1);
  };
  auto Prefix = [&](const char* APrefix) {
    Need(1);
    return APrefix + T(0);
  };
  switch (FOperator) {
  case Op::snopUndefined: {
    // The undefined operator just concatenates all children, for example a raw token followed by
    // its operand.
    Need(1);
    std::string Result;
    for (std::size_t I = 0; I < N.size(); ++I) Result += T(I);
    return Result;
  }
  case Op::snopGrouping: {
    Need(1);
    // Appended, not "(" + text: g++ 12 warns of an overlap (-Wrestrict) that
    // cannot happen in the inserting form.
    std::string Result = "(";
    Result += Joined(N, 0);
    Result += ')';
    return Result;
  }
  case Op::snopArraySubscript: Need(2); return T(0) + "[" + Joined(N, 1) + "]";
  case Op::snopFuncCall: Need(1); return T(0) + "(" + Joined(N, 1) + ")";
  case Op::snopFieldSel: return Binary(".");
  case Op::snopPostInc: Need(1); return T(0) + "++";
  case Op::snopPostDec: Need(1); return T(0) + "--";
  case Op::snopPreInc: return Prefix("++");
  case Op::snopPreDec: return Prefix("--");
  case Op::snopADD: return Binary(" + ");
  case Op::snopSUB: return Binary(" - ");
  case Op::snopMUL: return Binary(" * ");
  case Op::snopDIV: return Binary(" / ");
  case Op::snopSignPos: return Prefix("+");
  case Op::snopSignNeg: return Prefix("-");
  case Op::snopNOT: return Prefix("!");
  case Op::snopEQ: return Binary(" == ");
  case Op::snopUNEQ: return Binary(" != ");
  case Op::snopGT: return Binary(" > ");
  case Op::snopGEQ: return Binary(" >= ");
  case Op::snopLT: return Binary(" < ");
  case Op::snopLEQ: return Binary(" <= ");
  case Op::snopLogAND: return Binary(" && ");
  case Op::snopLogOR: return Binary(" || ");
  case Op::snopLogXOR: return Binary(" ^^ ");
  // With children c, x, y this gives "c ? x : y".
  case Op::snopSelection: Need(3); return T(0) + " ? " + T(1) + " : " + T(2);
  case Op::snopAssign: return Binary(" = ");
  case Op::snopAddAssign: return Binary(" += ");
  case Op::snopSubAssign: return Binary(" -= ");
  case Op::snopMulAssign: return Binary(" *= ");
  case Op::snopDivAssign: return Binary(" /= ");
  }
  // Reached only for a value outside the listed operators.
  throw Exception("failed to build source code for operator - invalid operator found");
}

// Unlike a composite, a statement does not check its children's define conditions. A statement
// with no children still yields ";\r\n".
std::string TVorlaneStatementNode::ToString() const {
  std::string Result;
  for (const auto& Child : Nodes())
    if (Child) Result += Child->ToString();
  return Result + ";\r\n";
}

void TVorlaneReferenceNode::SetOwner(TVorlaneNodeEntity* AOwner) {
  // A null owner throws and leaves the previous owner in place.
  if (!AOwner) throw Exception("failed to create reference to different node - owner node not assigned");
  FOwner = AOwner;
}

std::unique_ptr<TVorlaneReferenceNode> TVorlaneReferenceNode::Build(TVorlaneNodeBuilder* ABuilder,
                                                                    TVorlaneNodeEntity* AOwner) {
  auto Result = std::make_unique<TVorlaneReferenceNode>(ABuilder);
  Result->SetOwner(AOwner);
  return Result;
}

// ---- Globals and function sources ---------------------------------------------------------

TVorlaneUniformsNode::TVorlaneUniformsNode(TVorlaneNodeBuilder* ABuilder) : TVorlaneCompositeNode(ABuilder) {
  // The textures group is the first child, so texture uniforms are written before any uniform
  // added later.
  FTextures = AddNode(std::make_unique<TVorlaneCompositeNode>(ABuilder));
}

TVorlaneGlobalsNode::TVorlaneGlobalsNode(TVorlaneNodeBuilder* ABuilder) : TVorlaneCompositeNode(ABuilder) {
  // These seven sections are fixed children, written in this order. Anything appended to the
  // globals later, such as the fragment outputs, follows all of them.
  FConstants = AddNode(std::make_unique<TVorlaneCompositeNode>(ABuilder));
  FTypes = AddNode(std::make_unique<TVorlaneCompositeNode>(ABuilder));
  FAttributes = AddNode(std::make_unique<TVorlaneCompositeNode>(ABuilder));
  FUniforms = AddNode(std::make_unique<TVorlaneUniformsNode>(ABuilder));
  FVarying = AddNode(std::make_unique<TVorlaneCompositeNode>(ABuilder));
  FFunctions = AddNode(std::make_unique<TVorlaneCompositeNode>(ABuilder));
  FVariables = AddNode(std::make_unique<TVorlaneCompositeNode>(ABuilder));
}

TVorlaneFunctionSourceNode::TVorlaneFunctionSourceNode(TVorlaneNodeBuilder* ABuilder, std::string_view ADefaultText)
    : TVorlaneNodeEntity(ABuilder) {
  SetText(ADefaultText);
}

// Splits at '\n' and strips one trailing '\r' per line, so "\r\n" and "\n" endings give the same
// lines. A final newline adds no empty line, because the loop stops at the end, and empty text
// gives no lines. The default "void VertexShader(...){\r\n\r\n}\r\n" becomes three lines, the
// middle one empty.
void TVorlaneFunctionSourceNode::SetText(std::string_view AText) {
  FSourceCode.clear();
  std::size_t Start = 0;
  while (Start < AText.size()) {
    std::size_t End = AText.find('\n', Start);
    if (End == std::string_view::npos) End = AText.size();
    std::string_view Line = AText.substr(Start, End - Start);
    if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
    FSourceCode.emplace_back(Line);
    Start = End + 1;
  }
}

// Ends every stored line with "\r\n", so text set with CRLF endings comes back unchanged.
std::string TVorlaneFunctionSourceNode::ToString() const {
  std::string Result;
  for (const auto& Line : FSourceCode) Result += Line + "\r\n";
  return Result;
}

TVorlaneVertexShaderFuncNode::TVorlaneVertexShaderFuncNode(TVorlaneNodeBuilder* ABuilder)
    : TVorlaneFunctionSourceNode(ABuilder, "void VertexShader(inout TLocals DATA){\r\n\r\n}\r\n") {}

TVorlaneSurfaceShaderFuncNode::TVorlaneSurfaceShaderFuncNode(TVorlaneNodeBuilder* ABuilder)
    : TVorlaneFunctionSourceNode(ABuilder, "void SurfaceShader(inout TLocals DATA){\r\n\r\n}\r\n") {}

// ---- Builder ------------------------------------------------------------------------------

TVorlaneNodeBuilder::TVorlaneNodeBuilder(TCustomMaterial* AMaterial)
    : FMaterial(AMaterial), FSourceCode(std::make_unique<TVorlaneCompositeNode>(this)) {}

TVorlaneNodeBuilder::~TVorlaneNodeBuilder() = default;

// A null value, or a builder without an entry point, is ignored, and the given node is dropped. A
// previous surface shader is removed first, so the entry point holds only one, always as its last
// child.
void TVorlaneNodeBuilder::SetSurfaceShader(std::unique_ptr<TVorlaneSurfaceShaderNode> AValue) {
  if (!AValue) return;
  TVorlaneEntryPointNode* Entry = FEntryPoint.Get();
  if (!Entry) return;
  if (FSurfaceShader) Entry->Remove(FSurfaceShader.Get());
  FSurfaceShader = Entry->AddNode(std::move(AValue));
}

// While ToString runs, only ADefines are in effect. The swap back happens on both the normal and
// the exception path, so the builder's own defines survive a throw. ADefines do not pass through
// CheckDefineChange.
std::string TVorlaneNodeBuilder::ToStringWith(TVorlaneDefines ADefines) {
  std::swap(FDefines, ADefines);
  std::string Result;
  try {
    Result = ToString();
  } catch (...) {
    std::swap(FDefines, ADefines);
    throw;
  }
  std::swap(FDefines, ADefines);
  return Result;
}

// A plain define is stored as the boolean true.
void TVorlaneNodeBuilder::AddDefine(const std::string& AName) { AddDefine(AName, TValue::From(true)); }

void TVorlaneNodeBuilder::AddDefine(const std::string& AName, const TValue& AValue) {
  CheckDefineChange(AName, true);
  // An existing define of the same name gets the new value.
  FDefines.AddOrSetValue(AName, AValue);
}

void TVorlaneNodeBuilder::RemoveDefine(const std::string& AName) {
  // An absent name returns before the check, so removing a missing "INOUTVARS" does not throw.
  if (!FDefines.ContainsKey(AName)) return;
  CheckDefineChange(AName, false);
  FDefines.Remove(AName);
}

namespace {

template <class T>
bool Compare(const T& A, const T& B, TVorlaneDefOp AOp, const char* AKindError) {
  switch (AOp) {
  case TVorlaneDefOp::doEqual: return A == B;
  case TVorlaneDefOp::doUnequal: return A != B;
  case TVorlaneDefOp::doGreater: return A > B;
  case TVorlaneDefOp::doGreaterEqual: return A >= B;
  case TVorlaneDefOp::doLess: return A < B;
  case TVorlaneDefOp::doLessEqual: return A <= B;
  }
  throw Exception(AKindError);
}

// Both values must be non-empty and of the same kind, and an enumeration must be boolean on both
// sides or on neither. Integers compare as Int64 and floats as Extended, while booleans compare by
// non-zero ordinal, so false is less than true. The supplied value is the left operand: supplied
// 3, stored 2 and doGreater gives true.
bool CompareValues(const TValue& ASupplied, const TValue& AStored, TVorlaneDefOp AOp) {
  const TTypeKind Kind = ASupplied.Kind();
  const bool SameType = !ASupplied.IsEmpty() && !AStored.IsEmpty() && Kind == AStored.Kind() &&
                        (Kind != TTypeKind::tkEnumeration ||
                         ASupplied.TypeInfo()->IsBoolean() == AStored.TypeInfo()->IsBoolean());
  if (!SameType)
    throw Exception("unsupported definition value: definition value type and supplied value type not equal");
  switch (Kind) {
  case TTypeKind::tkInteger: return Compare(ASupplied.AsInt64(), AStored.AsInt64(), AOp, "invalid integer operator");
  case TTypeKind::tkInt64: return Compare(ASupplied.AsInt64(), AStored.AsInt64(), AOp, "invalid int64 operator");
  case TTypeKind::tkFloat: return Compare(ASupplied.AsExtended(), AStored.AsExtended(), AOp, "invalid float operator");
  case TTypeKind::tkEnumeration:
    if (ASupplied.TypeInfo()->IsBoolean())
      return Compare(ASupplied.AsOrdinal() != 0, AStored.AsOrdinal() != 0, AOp, "invalid boolean operator");
    break;
  default: break;
  }
  // Reached for kinds other than these, including enumerations that are not boolean.
  throw Exception("unsupported definition value: only Integer, Int64, Boolean and Float supported");
}

} // namespace

// A missing define gives false without any comparison. Comparison errors are thrown again with the
// define's name added.
bool TVorlaneNodeBuilder::Defined(const std::string& AName, const TValue& AValue, TVorlaneDefOp AOp) const {
  const TValue* Stored = FDefines.Find(AName);
  if (!Stored) return false;
  try {
    return CompareValues(AValue, *Stored, AOp);
  } catch (const std::exception& E) {
    throw Exception(fmt::format("failed to check define {}: {}", AName, E.what()));
  }
}

} // namespace Vorlane
