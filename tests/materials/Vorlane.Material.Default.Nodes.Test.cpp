// The language-neutral node tree: emission rule, operators, searches,
// declarations and the comparison of define values.

#include "Vorlane.Material.Default.GLSL.Declarations.h"
#include "Vorlane.Material.Default.Nodes.h"

#include <gtest/gtest.h>

using namespace Vorlane;
using Op = TVorlaneShaderNodeOperator;

namespace {

// Both overrides do nothing, so the builder starts with no defines and an empty SourceCode root;
// every result in these tests comes only from what the test itself adds.
class TBareBuilder : public TVorlaneNodeBuilder {
public:
  TBareBuilder() : TVorlaneNodeBuilder(nullptr) {}

protected:
  void AddDefaultDefines() override {}
  void BuildNodeTree() override {}
};

// Emits its text unchanged and also uses it as its id, so FindNode and IndexOf can pick a node by
// the same string it prints.
class TTextNode : public TVorlaneNodeEntity {
public:
  TTextNode(TVorlaneNodeBuilder* ABuilder, std::string AText) : TVorlaneNodeEntity(ABuilder), FText(std::move(AText)) {
    SetId(FText);
  }
  std::string ToString() const override { return FText; }

private:
  std::string FText;
};

// Returns an owning pointer because Add takes its child as a unique_ptr and keeps it.
std::unique_ptr<TTextNode> Text(TVorlaneNodeBuilder* ABuilder, std::string AText) {
  return std::make_unique<TTextNode>(ABuilder, std::move(AText));
}

// Each test gets a fresh builder from Create, so defines and tree nodes never carry over between
// tests.
class NodeTreeTest : public ::testing::Test {
protected:
  std::unique_ptr<TBareBuilder> FBuilder = TVorlaneNodeBuilder::Create<TBareBuilder>();
  TVorlaneNodeBuilder* B() { return FBuilder.get(); }
};

} // namespace

// A node is emitted only when its own conditions and those of every enclosing composite hold. With
// no defines, only "always;" appears. Adding A brings in A-not-B. Adding P also brings in A-in-P.
// Adding B drops A-not-B. Removing B restores it, and removing a define that was never added
// changes nothing.
TEST_F(NodeTreeTest, CompositeEmitsChildrenWhoseDefinesHoldAtEveryLevel) {
  auto* Root = B()->SourceCode();
  Root->Add(Text(B(), "always;"));
  auto Guarded = Text(B(), "A-not-B;");
  Guarded->AddDefine("A");
  Guarded->AddNotDefine("B");
  Root->Add(std::move(Guarded));
  auto Parent = std::make_unique<TVorlaneCompositeNode>(B());
  Parent->AddDefine("P");
  auto Child = Text(B(), "A-in-P;");
  Child->AddDefine("A");
  Parent->Add(std::move(Child));
  Root->Add(std::move(Parent));

  EXPECT_EQ(B()->ToString(), "always;");
  B()->AddDefine("A");
  EXPECT_EQ(B()->ToString(), "always;A-not-B;");
  B()->AddDefine("P");
  EXPECT_EQ(B()->ToString(), "always;A-not-B;A-in-P;");
  B()->AddDefine("B");
  B()->AddDefine("B"); // twice is once
  EXPECT_EQ(B()->ToString(), "always;A-in-P;");
  B()->RemoveDefine("B");
  B()->RemoveDefine("absent");
  EXPECT_EQ(B()->ToString(), "always;A-not-B;A-in-P;");
}

// Each case sets an operator, adds its children in order and checks the text. Undefined simply
// concatenates its children, grouping joins them with commas inside parentheses, and a call with
// only a name still prints empty parentheses.
TEST_F(NodeTreeTest, OperatorTable) {
  struct TCase {
    Op Operator;
    std::vector<const char*> Children;
    const char* Expected;
  };
  const TCase Cases[] = {
      {Op::snopUndefined, {"a", "b"}, "ab"},       {Op::snopGrouping, {"a", "b"}, "(a, b)"},
      {Op::snopArraySubscript, {"a", "1", "2"}, "a[1, 2]"},
      {Op::snopFuncCall, {"f", "x", "y"}, "f(x, y)"}, {Op::snopFuncCall, {"f"}, "f()"},
      {Op::snopFieldSel, {"a", "b"}, "a.b"},       {Op::snopPostInc, {"i"}, "i++"},
      {Op::snopPostDec, {"i"}, "i--"},             {Op::snopPreInc, {"i"}, "++i"},
      {Op::snopPreDec, {"i"}, "--i"},              {Op::snopADD, {"a", "b"}, "a + b"},
      {Op::snopSUB, {"a", "b"}, "a - b"},          {Op::snopMUL, {"a", "b"}, "a * b"},
      {Op::snopDIV, {"a", "b"}, "a / b"},          {Op::snopSignPos, {"a"}, "+a"},
      {Op::snopSignNeg, {"a"}, "-a"},              {Op::snopNOT, {"a"}, "!a"},
      {Op::snopEQ, {"a", "b"}, "a == b"},          {Op::snopUNEQ, {"a", "b"}, "a != b"},
      {Op::snopGT, {"a", "b"}, "a > b"},           {Op::snopGEQ, {"a", "b"}, "a >= b"},
      {Op::snopLT, {"a", "b"}, "a < b"},           {Op::snopLEQ, {"a", "b"}, "a <= b"},
      {Op::snopLogAND, {"a", "b"}, "a && b"},      {Op::snopLogOR, {"a", "b"}, "a || b"},
      {Op::snopLogXOR, {"a", "b"}, "a ^^ b"},      {Op::snopSelection, {"c", "a", "b"}, "c ? a : b"},
      {Op::snopAssign, {"a", "b"}, "a = b"},       {Op::snopAddAssign, {"a", "b"}, "a += b"},
      {Op::snopSubAssign, {"a", "b"}, "a -= b"},   {Op::snopMulAssign, {"a", "b"}, "a *= b"},
      {Op::snopDivAssign, {"a", "b"}, "a /= b"},
  };
  for (const auto& Case : Cases) {
    TVorlaneOperationNode Node(B());
    Node.Set_Operator(Case.Operator);
    for (const char* Child : Case.Children) Node.Add(Text(B(), Child));
    EXPECT_EQ(Node.ToString(), Case.Expected) << static_cast<int>(Case.Operator);
  }
  // Selection needs exactly three children (condition, then, else); with two, ToString raises the
  // list-size message.
  TVorlaneOperationNode Short(B());
  Short.Set_Operator(Op::snopSelection);
  Short.Add(Text(B(), "a"));
  Short.Add(Text(B(), "b"));
  try {
    (void)Short.ToString();
    FAIL();
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "failed to build source code for operator - invalid nodes list size");
  }
  // An operator value outside the table raises as well, and a newly made node starts as snopADD.
  Short.Set_Operator(static_cast<Op>(31));
  EXPECT_THROW((void)Short.ToString(), Exception);
  EXPECT_EQ(TVorlaneOperationNode(B())._Operator(), Op::snopADD);
}

// A statement appends ";\r\n" to its child. A reference prints its target's text, an unset
// reference prints "<undefined>", and building one with a null target raises. Building a variable
// or constant node raises on this bare builder.
TEST_F(NodeTreeTest, StatementReferenceAndBuildErrors) {
  TVorlaneStatementNode Statement(B());
  Statement.Add(Text(B(), "a = b"));
  EXPECT_EQ(Statement.ToString(), "a = b;\r\n");
  TTextNode Target(B(), "target");
  EXPECT_EQ(TVorlaneReferenceNode::Build(B(), &Target)->ToString(), "target");
  EXPECT_EQ(TVorlaneReferenceNode(B()).ToString(), "<undefined>");
  try {
    (void)TVorlaneReferenceNode::Build(B(), nullptr);
    FAIL();
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "failed to create reference to different node - owner node not assigned");
  }
  EXPECT_THROW((void)TVorlaneVariableNode::Build(B(), "x", TVorlaneShaderNodeVariableType::stInt), Exception);
  EXPECT_THROW((void)TVorlaneConstantNode::Build(B(), "x", TValue()), Exception);
}

// With the recursive flag off, only direct children are searched, so the composite holding "deep"
// is passed over. With it on, the search goes depth first in insertion order and reaches "deep"
// first. An empty id matches any TTextNode, so IndexOf gives 1, "shallow"'s slot behind the
// composite.
TEST_F(NodeTreeTest, FindNodeSearchesDepthFirstInOrder) {
  auto* Root = B()->SourceCode();
  auto First = std::make_unique<TVorlaneCompositeNode>(B());
  First->Add(Text(B(), "deep"));
  Root->Add(std::move(First));
  Root->Add(Text(B(), "shallow"));
  EXPECT_EQ(Root->FindNode<TTextNode>("", false)->Id(), "shallow");
  EXPECT_EQ(Root->FindNode<TTextNode>("", true)->Id(), "deep");
  EXPECT_EQ(Root->FindNode<TTextNode>("shallow", true)->Id(), "shallow");
  EXPECT_EQ(Root->FindNode<TTextNode>("none", true), nullptr);
  EXPECT_EQ(Root->IndexOf<TTextNode>(""), 1);
}

// A second declaration with the same name raises even though its type differs. The conditional
// value stays empty until define D holds, then yields 2.
TEST_F(NodeTreeTest, DeclarationsRefuseDuplicatesAndPickConditionalValues) {
  TVorlaneDeclarationNode Declarations(B());
  Declarations.AddDeclaration("x", TVorlaneShaderNodeVariableType::stFloat);
  try {
    Declarations.AddDeclaration("x", TVorlaneShaderNodeVariableType::stInt);
    FAIL();
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "attribute x already exists");
  }
  EXPECT_EQ(Declarations.IndexOfDeclaration("x"), 0);
  Declarations.RemoveDeclaration("x");
  EXPECT_EQ(Declarations.Count(), 0);
  EXPECT_TRUE(Declarations.GetConditionalValue().IsEmpty());
  Declarations.SetConditionalValue("D", TValue::From(2));
  B()->AddDefine("D");
  EXPECT_EQ(Declarations.GetConditionalValue().AsInteger(), 2);
}

// Defined reads as "supplied value, operator, define's value". For example, N=3 with 5 and
// doGreater is 5 > 3, true, while 2 and doGreaterEqual is 2 >= 3, false. A missing define is false
// for any comparison, and Flag, added without a value, compares as true. Mismatched number types,
// strings and an out-of-range operator each raise with the messages checked below.
TEST_F(NodeTreeTest, DefineComparison) {
  B()->AddDefine("N", TValue::From(3));
  B()->AddDefine("F", TValue::From(3.5));
  B()->AddDefine("Flag");
  EXPECT_TRUE(B()->Defined("N"));
  EXPECT_FALSE(B()->Defined("missing", TValue::From(1), TVorlaneDefOp::doEqual));
  EXPECT_TRUE(B()->Defined("N", TValue::From(5), TVorlaneDefOp::doGreater));
  EXPECT_FALSE(B()->Defined("N", TValue::From(2), TVorlaneDefOp::doGreaterEqual));
  EXPECT_TRUE(B()->Defined("N", TValue::From(3), TVorlaneDefOp::doLessEqual));
  EXPECT_TRUE(B()->Defined("F", TValue::From(1.0), TVorlaneDefOp::doLess));
  EXPECT_TRUE(B()->Defined("Flag", TValue::From(false), TVorlaneDefOp::doLess));
  EXPECT_TRUE(B()->Defined("Flag", TValue::From(true), TVorlaneDefOp::doEqual));
  try {
    (void)B()->Defined("F", TValue::From(5), TVorlaneDefOp::doGreater);
    FAIL();
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "failed to check define F: unsupported definition value: definition value type and "
                           "supplied value type not equal");
  }
  B()->AddDefine("S", TValue::From(std::string("x")));
  try {
    (void)B()->Defined("S", TValue::From(std::string("y")), TVorlaneDefOp::doEqual);
    FAIL();
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "failed to check define S: unsupported definition value: only Integer, Int64, Boolean "
                           "and Float supported");
  }
  try {
    (void)B()->Defined("N", TValue::From(1), static_cast<TVorlaneDefOp>(9));
    FAIL();
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "failed to check define N: invalid integer operator");
  }
}
