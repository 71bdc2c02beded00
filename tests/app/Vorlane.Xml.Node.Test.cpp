/*
 * Tests single nodes of the XML model outside any parse. It covers text-to-value typing and
 * value-to-text writing, creating and finding elements, raw and typed attribute access, the typed
 * getters with their casts, and ownership, which counting subclasses prove. It also checks that a
 * namespace declaration appears both as a namespace and as an attribute, and that nodes, arena
 * scopes, readers and writers keep working, or fail cleanly, after whatever they depended on has
 * been freed.
 */
#include "Vorlane.Xml.Node.h"

#include "Vorlane.Platform.Streams.h"
#include "Vorlane.Platform.SysUtils.h"
#include "Vorlane.Xml.Parser.h"
#include "Vorlane.Xml.Writer.h"
#include "Vorlane.Xml.Document.h"

#include "Vorlane.LocaleGuard.h"
#include "Vorlane.TestSupport.h"

#include <clocale>

using namespace Vorlane;

namespace {

struct TNodeFixture : ::testing::Test {
  TKx_XmlDocument Doc;
  // Declared after Doc, so Root is destroyed before the document it was created for.
  std::unique_ptr<TKx_XmlElement> Root = TKx_XmlElement::CreateDetached(&Doc, nullptr, "", "root");
};

// Counts destructions, to prove every node is freed exactly once.
int GDestroyed = 0;
struct TCountedElement : TKx_XmlElement {
  TCountedElement(TKx_XmlDocument* D, TKx_XmlNode* P) : TKx_XmlElement(D, P, "", "counted") {}
  ~TCountedElement() override { ++GDestroyed; }
};
struct TCountedAttribute : TKx_XmlAttribute {
  TCountedAttribute(TKx_XmlDocument* D, TKx_XmlNode* P, std::string_view N) : TKx_XmlAttribute(D, P, "", N) {}
  ~TCountedAttribute() override { ++GDestroyed; }
};

} // namespace

TEST(KxStringToValue, TypesTextByItsFirstCharacter) {
  struct TCase { const char* Text; TKx_XmlValue Expected; };
  // As these cases show, typing looks at the text's shape. Digits with an optional sign or point
  // become int32 or double, but an exponent, a comma or an int32 overflow keeps the text as a
  // string. True and false match in any case, a leading blank makes a string, and empty text gives
  // an empty value.
  const TCase Cases[] = {
      {"", TKx_XmlValue{}},
      {"12", std::int32_t(12)},
      {"007", std::int32_t(7)},
      {"+5", std::int32_t(5)},
      {"-3.5", -3.5},
      {"0.25", 0.25},
      {".5", 0.5},
      {"1e5", std::string("1e5")},
      {"1,5", std::string("1,5")},
      {"99999999999", std::string("99999999999")},
      {"True", true},
      {"FALSE", false},
      {"Test", std::string("Test")},
      {" 12", std::string(" 12")},
      {"-inf", std::string("-inf")},
      {"abc", std::string("abc")},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Text);
    EXPECT_EQ(KxStringToValue(C.Text), C.Expected);
  }
}

TEST(KxValueToString, WritesEnUsGeneralForm) {
  EXPECT_EQ(KxValueToString(1.5), "1.5");
  EXPECT_EQ(KxValueToString(0.25), "0.25");
  // A whole double is written with no fractional part.
  EXPECT_EQ(KxValueToString(100.0), "100");
  EXPECT_EQ(KxValueToString(true), "True");
  EXPECT_EQ(KxValueToString(std::int32_t(-7)), "-7");
  EXPECT_EQ(KxValueToString(TKx_XmlValue{}), "");
}

TEST_F(TNodeFixture, CreatedElementJoinsParentAndFindIgnoresPrefix) {
  TKx_XmlElement* A = TKx_XmlElement::Create(&Doc, *Root, "x", "item");
  TKx_XmlElement* B = TKx_XmlElement::Create(&Doc, *Root, "", "item");
  ASSERT_EQ(Root->Nodes()->Count(), 2);
  EXPECT_EQ(Root->Nodes()->Items(1), B);
  // find matches on the local name and returns the first match, the one with prefix "x".
  EXPECT_EQ(Root->find("item"), A);
  EXPECT_EQ(A->Parent(), Root.get());
  EXPECT_EQ(A->getQualifiedName(), "x:item");
  // The search climbs from the leaf through A up to Root.
  EXPECT_EQ(TKx_XmlElement::Create(&Doc, *A, "", "leaf")->searchUpwardsForNode("root"), Root.get());
}

TEST_F(TNodeFixture, AttributeTextFormsRawAndTyped) {
  // addAttribute and setAttributeRaw store "007" as given, while setAttribute types the text
  // first, so it is stored as 7.
  Root->addAttribute("a", "007");
  Root->setAttribute("b", "007");
  Root->setAttributeRaw("c", "007");
  Root->setAttribute("d", "true");
  Root->setAttribute("e", "1.50");
  EXPECT_EQ(Root->getAttributeRaw("a"), "007");
  EXPECT_EQ(Root->getAttributeRaw("b"), "7");
  EXPECT_EQ(Root->getAttributeRaw("c"), "007");
  EXPECT_EQ(Root->getAttributeRaw("d"), "True");
  EXPECT_EQ(Root->getAttributeRaw("e"), "1.5");
  // getAttribute types the raw text as it reads, so "007" reads back as "7".
  EXPECT_EQ(Root->getAttribute("a"), "7");
  EXPECT_EQ(Root->getAttribute("missing"), "");
  // The name "p:n" splits into namespace "p" and name "n".
  Root->setAttribute("p:n", "x");
  const TKx_XmlAttribute* Prefixed = Root->Attributes()->Find("p:n");
  ASSERT_NE(Prefixed, nullptr);
  EXPECT_EQ(Prefixed->Namespace(), "p");
  EXPECT_EQ(Prefixed->Name(), "n");
}

TEST_F(TNodeFixture, NumbersIgnoreTheUserLocale) {
  // Switches to a locale whose decimal separator is a comma for this scope.
  const Testing::TLocaleGuard German(Testing::DecimalCommaLocale);
  ASSERT_TRUE(German.Active()) << Testing::MissingLocaleMessage;
  Root->addAttribute("f", 1.5);
  Root->setAttribute("g", "1.5");
  double Value = 0;
  EXPECT_EQ(Root->getAttributeRaw("f"), "1.5");
  EXPECT_EQ(Root->getAttribute("g"), "1.5");
  EXPECT_TRUE(Root->getAttribute("f", Value));
  EXPECT_EQ(Value, 1.5);
}

TEST_F(TNodeFixture, TypedGetters) {
  Root->setAttributeRaw("comma", "1,5");
  Root->setAttributeRaw("text", "abc");
  Root->setAttributeRaw("float", "1.5");
  Root->setAttributeRaw("empty", "");
  Root->setAttributeRaw("bool", "false");
  double D = -1;
  // The double getter accepts "1,5", even though KxStringToValue keeps that text as a string.
  EXPECT_TRUE(Root->getAttribute("comma", D));
  EXPECT_EQ(D, 1.5);
  D = -1;
  EXPECT_FALSE(Root->getAttribute("text", D));
  EXPECT_FALSE(Root->getAttribute("bool", D));
  // A failed read leaves the target unchanged.
  EXPECT_EQ(D, -1);
  std::int32_t I = 5;
  EXPECT_FALSE(Root->getAttribute("missing", I));
  // A missing attribute sets the int target to 0 and returns false.
  EXPECT_EQ(I, 0);
  EXPECT_TRUE(Root->getAttribute("empty", I));
  EXPECT_THROW(Root->getAttribute("text", I), EInvalidCast);
  EXPECT_THROW(Root->getAttribute("float", I), EInvalidCast);
  std::string Text;
  // "1.5" types as a double, so reading it into a string is a bad cast.
  EXPECT_THROW(Root->getAttribute("float", Text), EInvalidCast);
  EXPECT_TRUE(Root->getAttribute("text", Text));
  EXPECT_EQ(Text, "abc");
  bool B = true;
  EXPECT_TRUE(Root->getAttribute("bool", B));
  EXPECT_FALSE(B);
  float F = 0;
  EXPECT_TRUE(Root->getAttribute("float", F));
  EXPECT_EQ(F, 1.5f);
  EXPECT_THROW(Root->getAttribute("bool", F), EInvalidCast);
}

TEST_F(TNodeFixture, ValueOfEmptyTextIsEmpty) {
  EXPECT_TRUE(std::holds_alternative<std::monostate>(Root->Value()));
  Root->setRawValue("x");
  // Setting an empty value clears the raw text.
  Root->SetValue(TKx_XmlValue{});
  EXPECT_EQ(Root->getRawValue(), "");
}

TEST_F(TNodeFixture, EveryNodeHasOneOwner) {
  GDestroyed = 0;
  Root->addAttribute(std::unique_ptr<TKx_XmlAttribute>(new TCountedAttribute(&Doc, Root.get(), "a")));
  // A second attribute named "a" replaces the first and frees it.
  Root->addAttribute(std::unique_ptr<TKx_XmlAttribute>(new TCountedAttribute(&Doc, Root.get(), "a")));
  EXPECT_EQ(GDestroyed, 1) << "a replaced attribute is freed";
  EXPECT_EQ(Root->Attributes()->Count(), 1);

  TKx_XmlElement* Child = Root->add(std::make_unique<TCountedElement>(&Doc, Root.get()));
  TCountedElement Stranger(&Doc, nullptr);
  // Stranger lives on the stack. remove must ignore it, since it is not a child.
  Root->remove(&Stranger);
  EXPECT_EQ(GDestroyed, 1) << "removing a node that is no child does nothing";
  Root->remove(Child);
  EXPECT_EQ(GDestroyed, 2);
  ASSERT_NE(Root->Nodes(), nullptr) << "the emptied list stays";
  // clear drops the child list itself, so Nodes() returns null afterwards.
  Root->clear();
  EXPECT_EQ(Root->Nodes(), nullptr);

  // removeAttribute gives the attribute to the caller, who frees it.
  std::unique_ptr<TKx_XmlAttribute> Taken = Root->removeAttribute(Root->Attributes()->Find("a"));
  ASSERT_NE(Taken, nullptr);
  EXPECT_EQ(GDestroyed, 2) << "a removed attribute belongs to the caller";
  Taken.reset();
  EXPECT_EQ(GDestroyed, 3);
}

TEST_F(TNodeFixture, NamespaceDeclarationIsInBothTables) {
  // The declaration enters both the namespace table and the attribute table.
  TKx_XmlNamespace* Ns = TKx_XmlNamespace::Create(&Doc, *Root, "", "p");
  EXPECT_EQ(Root->getNamespace("p"), Ns);
  EXPECT_EQ(Root->Attributes()->Find("p"), Ns);
  EXPECT_EQ(Ns->Kind(), TKx_XmlNodeKind::kxNamespace);
  TKx_XmlElement* Child = TKx_XmlElement::Create(&Doc, *Root, "p", "c");
  EXPECT_TRUE(Child->defined("p"));
  EXPECT_FALSE(Child->defined("q"));
  EXPECT_FALSE(Root->defined("q"));
  // An attribute of the declaration's name ("p" beside "xmlns:p") is an entry of
  // its own: the declaration stays declared, and lookups by name find the attribute.
  TKx_XmlAttribute* Plain = TKx_XmlAttribute::Create(&Doc, *Root, "", "p");
  Plain->setRawValue("plain");
  EXPECT_EQ(Root->Attributes()->Find("p"), Plain);
  EXPECT_EQ(Root->getNamespace("p"), Ns);
  EXPECT_EQ(Root->getAttributeRaw("p"), "plain");
  // A second declaration of the name replaces the first, index entry included.
  TKx_XmlNamespace* Again = TKx_XmlNamespace::Create(&Doc, *Root, "", "p");
  EXPECT_EQ(Root->getNamespace("p"), Again);
  EXPECT_EQ(Root->Namespaces()->Count(), 1);
  TKx_XmlNamespace::Create(&Doc, *Root, "", "q");
  // Removes "p" and "q" from both tables, leaving only the plain attribute "p".
  Root->clearNamespaces();
  EXPECT_EQ(Root->Attributes()->Find("q"), nullptr);
  EXPECT_EQ(Root->getNamespace("p"), nullptr);
  EXPECT_EQ(Root->Attributes()->Find("p"), Plain);
  EXPECT_EQ(Root->Attributes()->Count(), 1);
}

// A node built for a document, or under a parent, may be kept after either went:
// it then types its values by the default rule and inherits no declaration.
TEST(KxXmlLifetime, NodesKeptAfterTheirDocumentOrParentWentDoNotReachThem) {
  auto Doc = std::make_unique<TKx_XmlDocument>();
  // Sets a comma as the decimal separator, which is why 1.5 is written as "1,5" below.
  Doc->SetFormat({','});
  auto Parent = TKx_XmlElement::CreateDetached(Doc.get(), nullptr, "", "p");
  TKx_XmlNamespace::Create(Doc.get(), *Parent, "", "n");
  auto Kept = TKx_XmlElement::CreateDetached(Doc.get(), Parent.get(), "n", "kept");
  EXPECT_TRUE(Kept->defined("n"));
  Kept->SetValue(1.5);
  EXPECT_EQ(Kept->getRawValue(), "1,5");
  Doc.reset();
  Parent.reset();
  EXPECT_EQ(Kept->Document(), nullptr);
  EXPECT_EQ(Kept->Parent(), nullptr);
  EXPECT_FALSE(Kept->defined("n"));
  // With the document gone, the default format writes a point.
  Kept->SetValue(2.5);
  EXPECT_EQ(Kept->getRawValue(), "2.5");
}

// Arena scopes that end out of order leave later nodes to the heap.
TEST(KxXmlLifetime, ArenaScopesEndingOutOfOrderLeaveNoFreedScopeInUse) {
  auto First = std::make_unique<TKx_XmlNodeArenaScope>();
  auto Second = std::make_unique<TKx_XmlNodeArenaScope>();
  // The scopes end in the order they were made, not in reverse.
  First.reset();
  Second.reset();
  // A node made afterwards, with no document, must still allocate without touching either freed
  // scope.
  auto Node = TKx_XmlElement::CreateDetached(nullptr, nullptr, "", "x");
  EXPECT_EQ(Node->Name(), "x");
}

// A stream lent to a reader or a writer may be freed first: the next read or the
// flush fails instead of reaching it.
TEST(KxXmlLifetime, AReaderOrWriterWhoseStreamWentFails) {
  auto In = std::make_unique<TMemoryStream>();
  In->WriteBuffer("<a/>", 4);
  TKx_StreamReader Reader(In.get());
  // The stream goes while the reader still holds it; the reader then reports no base stream.
  In.reset();
  EXPECT_EQ(Reader.BaseStream(), nullptr);
  EXPECT_THROW(Reader.BufferAll(), EReadError);

  auto Out = std::make_unique<TMemoryStream>();
  TKx_StreamWriter Writer(Out.get(), false);
  // The same for a writer: its flush fails with EWriteError instead of writing to the freed
  // stream.
  Out.reset();
  EXPECT_THROW(Writer.flush(), EWriteError);
}
