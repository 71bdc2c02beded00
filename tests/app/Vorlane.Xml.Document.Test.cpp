/*
 * Tests how TKx_XmlDocument loads, reports errors and saves. A table-driven suite feeds malformed
 * texts to loadFromString and compares each exception message, with its file name and position
 * suffix, character for character. Other tests hook the create-node event to replace nodes, read
 * from the parser's own reader, free the document or change the tree in the middle of a load. The
 * rest covers round trips through saveToString and loadFromString, UTF-16 streams, files, failed
 * saves, and nodes taken out of a document that must outlive it. Local helpers build UTF-8 text
 * and deep nesting, and check that saved output is well-formed UTF-8.
 */
#include "Vorlane.Xml.Document.h"

#include "Vorlane.Platform.Format.h"
#include "Vorlane.Platform.FreeLater.h"
#include "Vorlane.Platform.Streams.h"
#include "Vorlane.Xml.Parser.h"

#include "Vorlane.FileSizeLimit.h"
#include "Vorlane.TestSupport.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace Vorlane;

namespace {

// One malformed input, the message the parser must raise for it, and the position it must report.
// The test appends the suffix ` ["in.xml" at N]` to Message itself.
struct TErrorCase {
  const char* Name;
  std::string Text;
  std::string Message; // without the suffix
  // A 1-based position counted in UTF-16 units. For "<a>" followed by U+1F600 and then ">", the
  // tag takes 3 units and the emoji takes 2, so the ">" is at 6.
  int Position;
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const TErrorCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

// Encodes one code point as UTF-8, for code points of 0x80 and above. For example, 0x1F600 takes
// the last branch and gives F0 9F 98 80.
std::string Utf8Of(char32_t ACode) {
  std::string Out;
  if (ACode < 0x800) {
    Out += char(0xC0 | (ACode >> 6));
  } else if (ACode < 0x10000) {
    Out += char(0xE0 | (ACode >> 12));
    Out += char(0x80 | ((ACode >> 6) & 0x3F));
  } else {
    Out += char(0xF0 | (ACode >> 18));
    Out += char(0x80 | ((ACode >> 12) & 0x3F));
    Out += char(0x80 | ((ACode >> 6) & 0x3F));
  }
  // The low six bits always form the final continuation byte, whichever branch wrote the lead.
  Out += char(0x80 | (ACode & 0x3F));
  return Out;
}

// Opens ADepth elements and never closes them. Each "<a>" is 3 characters, so in the TooDeep case
// the 1001st tag ends at 1001 × 3 = 3003, which is the position the error must name.
std::string Nested(int ADepth) {
  std::string Text;
  for (int I = 0; I < ADepth; ++I) Text += "<a>";
  return Text;
}

// Each entry holds one parser error. NulInTag builds its text with an explicit length of 5, so
// that the embedded NUL is kept. FFFFEndsContent expects "not closed" at 5, which is where U+FFFF
// stands after "<a>x". This shows that a raw U+FFFF is read as the end of the data.
const TErrorCase ErrorCases[] = {
    {"GreaterInContent", "<a>>", R"(invalid character ">" found)", 4},
    {"PositionsCountUtf16Units", "<a>" + Utf8Of(0x1F600) + ">", R"(invalid character ">" found)", 6},
    {"MalformedByteCountsOnce", "<a>\xFF\xC3>", R"(invalid character ">" found)", 6},
    {"FFFFEndsContent", "<a>x" + Utf8Of(0xFFFF) + "</a>", R"(tag "a" not closed)", 5},
    {"TokenStart", "<a =\"1\">", "invalid character for token", 4},
    {"UnquotedValue", "<a b=c/>", "invalid character", 6},
    {"TextOutsideNodes", "hello", "node values only allowed for element nodes", 1},
    {"EndTagAtTop", "</a>", "parent node is not a xml element", 2},
    {"WrongEndTag", "<a></b>", R"(failed to close tag "a" - closing tag "b" found instead)", 6},
    {"BlankInEndTag", "<a></a >", "invalid character in closing tag a", 7},
    {"HalfComment", "<!-x", R"("<!--" expected for valid comment, but "<!-" found)", 4},
    {"UnterminatedComment", "<!-- abc", R"(invalid character found - "-" expected)", 9},
    {"UnterminatedDocType", "<!DOCTYPE html", R"(invalid character found - ">" expected)", 15},
    {"NotCData", "<![CDATX[", R"(invalid character - "CDATA[" expected behind "<![")", 8},
    {"CDataWithoutBracket", "<![CDATA x", R"(invalid character - "[" expected behind "<![CDATA")", 9},
    {"UnterminatedCData", "<![CDATA[abc", R"(invalid character found - "]" expected)", 13},
    {"NotDocType", "<!Dx>", R"("<!DOCTYPE" expected for valid doctype-definition, but "<!D?" found)", 4},
    {"PrefixedDeclaration", "<?xml:a?>", "namespace declaration not allowed for xml core node", 5},
    {"OtherInstruction", "<?foo?>", "xml header expected", 5},
    {"SecondDeclaration", "<?xml?><?xml?>", "xml header already exist", 12},
    {"BlankTagName", "< ", "invalid char in tag name", 3},
    {"PrefixOnlyTagName", "<p:", R"(incomplete namespace declaration "p" for tag name)", 4},
    {"UndeclaredTagPrefix", "<?xml?><p:a/>", R"(namespace "p" not defined for tag "a")", 13},
    {"OpenAtEnd", "<?xml?><a><b>", R"(tag "b" not closed)", 14},
    {"SlashWithoutGreater", "<a/x", R"(">" expected behind "/")", 4},
    {"NulInTag", std::string("<a \0>", 5), "unexpected end of data (#0)", 4},
    {"FFFFInTag", "<a " + Utf8Of(0xFFFF), "unexpected end of data (#$FFFF)", 4},
    {"QuestionMarkInDeclaration", "<?xml ?x", R"(invalid charater - ">" expected behind "?")", 8},
    {"QuestionMarkInTag", "<a?>", R"(invalid charater "?" - only allowed for xml header tag)", 3},
    {"PrefixOnlyAttributeName", "<a p:", R"(incomplete namespace declaration "p" for attribute name)", 6},
    {"UndeclaredAttributePrefix", "<a p:b=\"1\" xmlns:p=\"u\"/>", R"(namespace "p" not defined for attribute "b")", 10},
    {"AttributeWithoutValue", "<a b c>", R"(invalid character while parsing attribute "b")", 6},
    {"NamespaceWithoutValue", "<a xmlns:p x>", R"(invalid character while parsing namespace "p")", 12},
    {"TooDeep", Nested(1001), "element nesting deeper than 1000 levels", 3003},
};

// A fixture with no state, needed only so that TEST_P can take the cases.
class TParseErrors : public ::testing::TestWithParam<TErrorCase> {};

} // namespace

TEST_P(TParseErrors, MessageAndPosition) {
  const TErrorCase& C = GetParam();
  TKx_XmlDocument Doc;
  // Sets the name that the error suffix quotes; the expected text uses "in.xml".
  Doc.SetFilename("in.xml");
  Testing::ExpectThrowsWithMessage<EKx_XmlParseError>(
      [&] { Doc.loadFromString(C.Text); }, C.Message + " [\"in.xml\" at " + std::to_string(C.Position) + "]");
  // The document must stay empty after any failed parse.
  EXPECT_EQ(Doc.Root(), nullptr) << "a failed load keeps no root";
}

// Names each instance after its case, so a failure shows which case it was.
INSTANTIATE_TEST_SUITE_P(Parser, TParseErrors, ::testing::ValuesIn(ErrorCases),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// These two errors can only happen when the event supplies a node of an unexpected shape. Without
// SetFilename, the suffix quotes an empty name.
TEST(TKx_XmlDocument, ErrorsOnlyAnEventCanCause) {
  TKx_XmlDocument Doc;
  // A node handed in already closed cannot take text.
  Doc.SetOnCreateNode([](TKx_XmlDocument* D, TKx_StreamReader*, TKx_XmlNode* Current, std::string_view Ns,
                         std::string_view Name, TKx_XmlNodeKind Kind, std::unique_ptr<TKx_XmlNode>& Node) {
    if (Kind == TKx_XmlNodeKind::kxDefault && Name == "a") {
      Node = TKx_XmlElement::CreateDetached(D, Current, Ns, Name);
      // The parser gets back an element that is already closed, so the text "t" after it has
      // nowhere to go and fails at position 4.
      Node->SetClosed(true);
    }
  });
  Testing::ExpectThrowsWithMessage<EKx_XmlParseError>([&] { Doc.loadFromString("<a>t"); },
                                                      "invalid character found [\"\" at 4]");
  // Only elements hold namespace declarations.
  Doc.SetOnCreateNode([](TKx_XmlDocument* D, TKx_StreamReader*, TKx_XmlNode* Current, std::string_view Ns,
                         std::string_view Name, TKx_XmlNodeKind Kind, std::unique_ptr<TKx_XmlNode>& Node) {
    // Every default node becomes an attribute, so "n" cannot hold the xmlns declaration. The
    // failure is at 10, the end of `<n xmlns:p`.
    if (Kind == TKx_XmlNodeKind::kxDefault) Node = TKx_XmlAttribute::CreateDetached(D, Current, Ns, Name);
  });
  Testing::ExpectThrowsWithMessage<EKx_XmlParseError>([&] { Doc.loadFromString("<n xmlns:p=\"u\"/>"); },
                                                      "failed to define namespace in none element node \"n\" [\"\" at 10]");
}

// The create-node event is caller code: it frees the document being loaded through
// FreeLater, and the load ends whole; the drain frees it.
TEST(TKx_XmlDocument, AnEventThatFreesItsDocumentThroughFreeLaterLetsTheLoadEnd) {
  // The three texts put the second event call, where the document is freed, at a different point
  // of the parse each time.
  for (const char* Text : {"<a><b/></a>", "<?xml?><a x=\"1\"/>", "<a x=\"1\"><b/></a>"}) {
    SCOPED_TRACE(Text);
    auto* Doc = new TKx_XmlDocument;
    // This handle reads false once the document it watches has been destroyed.
    const TGuardedPtr<TKx_XmlDocument> Watch(Doc);
    int Calls = 0;
    Doc->SetOnCreateNode([&](TKx_XmlDocument* D, TKx_StreamReader*, TKx_XmlNode*, std::string_view, std::string_view,
                             TKx_XmlNodeKind, std::unique_ptr<TKx_XmlNode>&) {
      // FreeLater only queues the document, so the load still runs to its end on a live object.
      if (++Calls == 2) FreeLater(D);
    });
    Doc->loadFromString(Text);
    // The document must still be alive after the load that queued its free.
    ASSERT_TRUE(Watch);
    TKx_XmlDocument Fresh;
    Fresh.loadFromString(Text);
    // The tree built under the freeing event must match a plain load of the same text.
    EXPECT_EQ(Doc->saveToString(false), Fresh.saveToString(false));
    // Runs the queued frees; after this the watch must see the document gone.
    ASSERT_TRUE(DrainFreeLater());
    EXPECT_FALSE(Watch);
  }
}

TEST(TKx_XmlDocumentDeathTest, AnEventThatFreesItsDocumentDirectlyEndsOnTheLine) {
  // In "threadsafe" style, gtest runs the death statement in a freshly started child process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto Doc = std::make_unique<TKx_XmlDocument>();
        Doc->SetOnCreateNode([&](TKx_XmlDocument*, TKx_StreamReader*, TKx_XmlNode*, std::string_view,
                                 std::string_view, TKx_XmlNodeKind, std::unique_ptr<TKx_XmlNode>&) { Doc.reset(); });
        Doc->loadFromString("<a><b/></a>");
      },
      "TKx_XmlDocument was freed during OnCreateNode while that call still uses it: free it with FreeLater");
}

// A clear or remove from the create-node event that would free the node the load fills
// is refused before anything changed; the load ends as one without the event.
TEST(TKx_XmlDocument, ClearOrRemoveOfWhatTheLoadFillsIsRefusedFromTheEvent) {
  // Each case holds a change made from inside the event and the exact refusal text it must
  // produce.
  struct TCase {
    const char* Name;
    std::function<void(TKx_XmlElement& ARoot)> Act;
    const char* Refusal;
  };
  const TCase Cases[] = {
      {"the root cleared", [](TKx_XmlElement& R) { R.clear(); },
       "failed to clear the XML element - a running call still uses a node it holds"},
      {"the branch removed", [](TKx_XmlElement& R) { R.find("a")->remove(R.find("a")->find("b")); },
       "failed to remove the XML element - a running call still uses it or a node it holds"},
  };
  // While "d" is reported, "b" is the node being filled. Clearing the root or removing "b" would
  // therefore free it.
  constexpr const char* Text = "<?xml?><a><b><c/><d/></b></a>";
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TKx_XmlDocument Doc;
    std::string Refusal, Before;
    Doc.SetOnCreateNode([&](TKx_XmlDocument* D, TKx_StreamReader*, TKx_XmlNode*, std::string_view,
                            std::string_view AName, TKx_XmlNodeKind, std::unique_ptr<TKx_XmlNode>&) {
      // Acts only on the call for "d", when "b" is open and "c" is already in the tree.
      if (AName != "d") return; // the load fills "b" now
      // A snapshot taken before the change, used to prove that the refused call left the tree
      // untouched.
      Before = D->saveToString(false);
      try {
        // The refusal is caught inside the event, so the load carries on as if nothing had been
        // tried.
        C.Act(*D->Root());
      } catch (const EInvalidOperation& E) {
        Refusal = E.what();
      }
      EXPECT_EQ(D->saveToString(false), Before);
    });
    Doc.loadFromString(Text);
    EXPECT_EQ(Refusal, C.Refusal);
    // A non-empty snapshot proves that the event really reached "d".
    EXPECT_FALSE(Before.empty());
    TKx_XmlDocument Fresh;
    Fresh.loadFromString(Text);
    // After the refusal, the result is the same as a load made without any event.
    EXPECT_EQ(Doc.saveToString(false), Fresh.saveToString(false));
  }
}

TEST(TKx_XmlDocument, EventNodeReplacesTheParsersOwn) {
  TKx_XmlDocument Doc;
  std::vector<std::string> Seen;
  Doc.SetOnCreateNode([&](TKx_XmlDocument* D, TKx_StreamReader*, TKx_XmlNode* Current, std::string_view Ns,
                          std::string_view Name, TKx_XmlNodeKind Kind, std::unique_ptr<TKx_XmlNode>& Node) {
    // Records every name the event sees, including the declaration, which comes through as "xml".
    Seen.emplace_back(Name);
    // Supplying Node makes the parser use this element in place of its own "b".
    if (Name == "b") Node = TKx_XmlElement::CreateDetached(D, Current, Ns, "renamed");
  });
  Doc.loadFromString("<?xml?><a><b/></a>");
  EXPECT_EQ(Seen, (std::vector<std::string>{"xml", "a", "b"}));
  // The replacement sits under "a" with "a" as its parent, and the name "b" is no longer found.
  EXPECT_EQ(Doc.Root()->find("a")->find("renamed")->Parent(), Doc.Root()->find("a"));
}

TEST(TKx_XmlDocument, LoadsDeclarationAndTreeAfterABom) {
  TKx_XmlDocument Doc;
  // The UTF-8 BOM is skipped. The comment before the declaration is dropped, and the declaration
  // itself becomes the root.
  Doc.loadFromString("\xEF\xBB\xBF<!-- before --><?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
                     "<shader id='007 \"x\"'><!-- a -- b --><p>one<i/>two &amp; &#65;&#x42; &x &bogus;</p>"
                     "<![CDATA[ <a>&amp;\r\n]]><!DOCTYPE html></shader>");
  TKx_XmlElement* Root = Doc.Root();
  ASSERT_NE(Root, nullptr);
  EXPECT_EQ(Root->Kind(), TKx_XmlNodeKind::kxDocument);
  EXPECT_EQ(Root->Name(), "xml");
  // The three attributes are version, encoding and standalone.
  EXPECT_EQ(Root->Attributes()->Count(), 3);
  EXPECT_EQ(Root->getAttributeRaw("standalone"), "yes");
  ASSERT_EQ(Root->Nodes()->Count(), 1) << "the comment before the declaration is not kept";
  TKx_XmlElement* Shader = Root->Nodes()->Items(0);
  EXPECT_EQ(Shader->Name(), "shader");
  // Single quotes let the value hold double quotes as they are.
  EXPECT_EQ(Shader->getAttributeRaw("id"), "007 \"x\"");
  // Four children: the comment, "p", the CDATA section and the doctype.
  ASSERT_EQ(Shader->Nodes()->Count(), 4);
  EXPECT_EQ(Shader->Nodes()->Items(0)->Kind(), TKx_XmlNodeKind::kxComment);
  EXPECT_EQ(Shader->Nodes()->Items(0)->getRawValue(), " a -- b ");
  // Text on both sides of <i/> joins into one value, "one" + "two". &amp;, &#65; and &#x42; decode
  // to &, A and B. "&x" (which has no semicolon) and the unknown "&bogus;" stay as written.
  EXPECT_EQ(Shader->find("p")->getRawValue(), "onetwo & AB &x &bogus;");
  EXPECT_EQ(Shader->Nodes()->Items(2)->Kind(), TKx_XmlNodeKind::kxData);
  // CDATA keeps its markup, entity text and CRLF untouched.
  EXPECT_EQ(Shader->Nodes()->Items(2)->getRawValue(), " <a>&amp;\r\n");
  EXPECT_EQ(Shader->Nodes()->Items(3)->Kind(), TKx_XmlNodeKind::kxDocType);
  // A doctype's value is whatever follows "DOCTYPE" up to ">", including the leading blank.
  EXPECT_EQ(Shader->Nodes()->Items(3)->getRawValue(), " html");
  // Only a lower bound on the count is checked.
  EXPECT_GE(Doc.NodeCount(), 9);
}

TEST(TKx_XmlDocument, NamespacesDeclaredOnTheTagOrAbove) {
  TKx_XmlDocument Doc;
  // The prefix p is declared on the same tag that uses it, for both the tag name and the
  // attribute.
  Doc.loadFromString("<?xml?><p:a xmlns:p=\"urn:x\" p:b=\"1\"><p:c/></p:a>");
  TKx_XmlElement* A = Doc.Root()->find("a");
  ASSERT_NE(A, nullptr);
  ASSERT_NE(A->getNamespace("p"), nullptr);
  EXPECT_EQ(A->getNamespace("p")->getRawValue(), "urn:x");
  // Attributes with a prefix are looked up by their qualified name.
  EXPECT_EQ(A->getAttributeRaw("p:b"), "1");
  EXPECT_NE(A->find("c"), nullptr);
}

TEST(TKx_XmlDocument, TextsReadBackAsWritten) {
  // These cover blanks at both ends, markup characters and entities, leading zeros that must not
  // be typed as a number, "]]>" inside CDATA, two-byte and four-byte UTF-8, and CRLF.
  const std::string Nasty[] = {" lead and trail\t", "a\"b<c>d&e&amp;", "007", "x]]>y]]>", "\xC3\xA4\xF0\x9F\x98\x80",
                               "line1\r\nline2"};
  TKx_XmlDocument Out;
  // Built by hand: the root is a detached declaration element of kind kxDocument, in the same
  // shape a parse produces.
  auto Root = TKx_XmlElement::CreateDetached(&Out, nullptr, "", "xml");
  Root->SetKind(TKx_XmlNodeKind::kxDocument);
  TKx_XmlElement* Top = TKx_XmlElement::Create(&Out, *Root, "", "top");
  for (const std::string& Text : Nasty) {
    TKx_XmlElement* E = TKx_XmlElement::Create(&Out, *Top, "", "e");
    E->addAttribute("id", Text);
    E->setRawValue(Text);
    // An unnamed child switched to kxData is saved as a CDATA section.
    TKx_XmlElement* Data = TKx_XmlElement::Create(&Out, *E, "", "");
    Data->SetKind(TKx_XmlNodeKind::kxData);
    Data->setRawValue(Text);
  }
  Out.SetRoot(std::move(Root));
  // Both output forms must give back every text exactly, so beautifying must not touch attribute,
  // element or CDATA values.
  for (bool Beautify : {true, false}) {
    SCOPED_TRACE(Beautify);
    TKx_XmlDocument In;
    In.loadFromString(Out.saveToString(Beautify));
    const TKx_XmlNodes* Items = In.Root()->find("top")->Nodes();
    ASSERT_EQ(Items->Count(), 6);
    for (int I = 0; I < 6; ++I) {
      SCOPED_TRACE(Nasty[I]);
      TKx_XmlElement* E = Items->Items(I);
      EXPECT_EQ(E->getAttributeRaw("id"), Nasty[I]);
      EXPECT_EQ(E->getRawValue(), Nasty[I]);
      ASSERT_EQ(E->Nodes()->Count(), 1);
      EXPECT_EQ(E->Nodes()->Items(0)->getRawValue(), Nasty[I]);
    }
  }
}

TEST(TKx_XmlDocument, SecondLoadFailsAndKeepsTheFirstRoot) {
  TKx_XmlDocument Doc;
  Doc.loadFromString("<?xml?><a/>");
  TKx_XmlElement* First = Doc.Root();
  // A document that already has a root refuses a second load, and keeps the root pointer it had.
  EXPECT_THROW(Doc.loadFromString("<?xml?>"), EKx_XmlParseError);
  EXPECT_EQ(Doc.Root(), First);
}

TEST(TKx_XmlDocument, TextWithoutDeclarationLoadsWithoutRoot) {
  TKx_XmlDocument Doc;
  // Text with no declaration parses without an error but yields no root.
  Doc.loadFromString("<a><b>t</b></a>");
  EXPECT_EQ(Doc.Root(), nullptr);
  TBytesStream Stream(TBytes{'k'});
  Doc.saveToStream(&Stream, true);
  // With no root, saveToStream writes nothing, so the byte that was already there stays alone.
  EXPECT_EQ(Stream.Bytes(), TBytes{'k'}) << "nothing to save, nothing written";
}

TEST(TKx_XmlDocument, LoadsUtf16WithItsBomFromStreamPositionZero) {
  const std::u16string Text = u"<?xml?><a>\u00e4</a>";
  // FE FF is the big-endian UTF-16 BOM. Each code unit is then written high byte first.
  TBytes Bytes{0xFE, 0xFF};
  for (char16_t C : Text) {
    Bytes.push_back(std::uint8_t(C >> 8));
    Bytes.push_back(std::uint8_t(C & 0xFF));
  }
  TBytesStream Stream(Bytes);
  // Moves the stream off its start. The load is still expected to read from byte 0, BOM included.
  Stream.SetPosition(5);
  TKx_XmlDocument Doc;
  Doc.loadFromStream(Stream);
  // ä comes back as the UTF-8 bytes C3 A4.
  EXPECT_EQ(Doc.Root()->find("a")->getRawValue(), "\xC3\xA4");
}

TEST(TKx_XmlDocument, FilesNameTheirPathInErrors) {
  const std::string Path = std::string(VORLANE_TEST_BINARY_DIR) + "/xml-document-test.xml";
  {
    TKx_XmlDocument Doc;
    auto Root = TKx_XmlElement::CreateDetached(&Doc, nullptr, "", "xml");
    Root->SetKind(TKx_XmlNodeKind::kxDocument);
    TKx_XmlElement::Create(&Doc, *Root, "", "a");
    Doc.SetRoot(std::move(Root));
    Doc.saveToFile(Path, true);
  }
  TKx_XmlDocument Doc;
  Doc.loadFromFile(Path);
  EXPECT_NE(Doc.Root()->find("a"), nullptr);
  {
    // Overwrites the file with an unclosed tag. Its 3 characters put the end of the data at 4.
    std::ofstream(Path, std::ios::binary) << "<a>";
  }
  TKx_XmlDocument Broken;
  Testing::ExpectThrowsWithMessage<EKx_XmlParseError>([&] { Broken.loadFromFile(Path); },
                                                      "tag \"a\" not closed [\"" + Path + "\" at 4]");
  std::remove(Path.c_str());
}

TEST(TKx_XmlDocument, AFailedSaveToAFileKeepsTheOldFile) {
  // The process id keeps the file name apart between concurrent runs.
  const std::string Path = std::string(VORLANE_TEST_BINARY_DIR) + "/xml-document-save-" + std::to_string(::getpid()) + ".xml";
  std::ofstream(Path, std::ios::binary) << "<?xml?><old/>";
  TKx_XmlDocument Doc;
  auto Root = TKx_XmlElement::CreateDetached(&Doc, nullptr, "", "xml");
  Root->SetKind(TKx_XmlNodeKind::kxDocument);
  // 4096 bytes of text are far more than the 64-byte limit below, so the write must fail partway.
  TKx_XmlElement::Create(&Doc, *Root, "", "new")->setRawValue(std::string(4096, 'n'));
  Doc.SetRoot(std::move(Root));
  auto ReadBack = [&] { return Testing::ReadFileText(Path); };
  // A full disk (a file size limit here) fails the save and leaves the old file.
  {
    // A file-size limit of 64 bytes stands in for a full disk during this save.
    const Testing::TFileSizeLimit FullDisk(64);
    ASSERT_TRUE(FullDisk.Active());
    EXPECT_THROW(Doc.saveToFile(Path, false), EWriteError);
  }
  // The failed save left the old content whole.
  EXPECT_EQ(ReadBack(), "<?xml?><old/>");
  // A read-only file is refused, for root too.
  ::chmod(Path.c_str(), 0444);
  // Saving to a read-only file fails when the file is created, not halfway through the write.
  EXPECT_THROW(Doc.saveToFile(Path, false), EFCreateError);
  EXPECT_EQ(ReadBack(), "<?xml?><old/>");
  ::chmod(Path.c_str(), 0644);
  Doc.saveToFile(Path, false);
  // Once write permission is back, the file holds exactly the compact string form.
  EXPECT_EQ(ReadBack(), Doc.saveToString(false));
  std::remove(Path.c_str());
}

TEST(TKx_XmlDocument, TokenBufferSizeBelowOneIsRefused) {
  TKx_XmlDocument Doc;
  // The size must be at least 1, so 0 throws.
  EXPECT_THROW(Doc.SetTokenBufferSize(0), EArgumentOutOfRangeException);
}

TEST(TKx_XmlDocument, ParsedNodesTakenOutOutliveTheDocument) {
  // Enough elements that the parsed nodes fill several blocks of node memory, the
  // large kind included.
  constexpr int Count = 8000;
  std::string Text = "<?xml?><top>";
  for (int I = 0; I < Count; ++I) Text += "<e id=\"" + std::to_string(I) + "\" kind=\"k\">text</e>";
  Text += "</top>";
  std::unique_ptr<TKx_XmlElement> Root, Child;
  std::unique_ptr<TKx_XmlAttribute> Attribute;
  {
    TKx_XmlDocument Doc;
    Doc.loadFromString(Text);
    TKx_XmlElement* Top = Doc.Root()->find("top");
    ASSERT_EQ(Top->Nodes()->Count(), Count);
    // extract hands back ownership of element 1000 and removes it from Top.
    Child = Top->extract(Top->Nodes()->Items(1000));
    // Attribute 0 of element 5 is its "id", whose value is "5".
    Attribute = Top->Nodes()->Items(5)->removeAttribute(Top->Nodes()->Items(5)->Attributes()->Items(0));
    Top->remove(Top->Nodes()->Items(0));
    Top->Nodes()->Items(7)->clearAttributes();
    TKx_XmlElement::Create(&Doc, *Top, "", "added"); // from the heap, beside the parsed ones
    // SetRoot(nullptr) returns the old root, so the tree outlives Doc at the end of this scope.
    Root = Doc.SetRoot(nullptr);
  }
  EXPECT_EQ(Child->getAttributeRaw("id"), "1000");
  EXPECT_EQ(Attribute->getRawValue(), "5");
  // 8000 elements, minus the extracted one and the removed one, plus "added", gives 7999, which is
  // Count − 1.
  EXPECT_EQ(Root->find("top")->Nodes()->Count(), Count - 1);
  // Freed in an order unlike the order of creation.
  Root.reset();
  Attribute.reset();
  EXPECT_EQ(Child->getRawValue(), "text");
}

TEST(TKx_XmlDocument, EventReadsOnFromTheReader) {
  // The event takes the value of attribute "b" from the reader itself; the parser
  // goes on where the event left the reader, behind characters of every width.
  TKx_XmlDocument Doc;
  Doc.SetOnCreateNode([](TKx_XmlDocument* D, TKx_StreamReader* Reader, TKx_XmlNode* Current, std::string_view Ns,
                         std::string_view Name, TKx_XmlNodeKind Kind, std::unique_ptr<TKx_XmlNode>& Node) {
    // Takes over only attribute "b"; every other node is left to the parser.
    if (Kind != TKx_XmlNodeKind::kxAttribute || Name != "b") return;
    std::u16string Value;
    // The reader stands just after the attribute name, so the next two characters are "=" and the
    // opening quote.
    EXPECT_EQ(Reader->Read(), '=');
    EXPECT_EQ(Reader->Read(), '"');
    // Read gives UTF-16 code units, so the emoji arrives as two surrogates. A negative result ends
    // the loop at the end of the data.
    for (int C = Reader->Read(); C != '"' && C >= 0; C = Reader->Read()) Value += static_cast<char16_t>(C);
    Node = TKx_XmlAttribute::CreateDetached(D, Current, Ns, Name);
    Node->setRawValue(Utf16ToUtf8(Value));
  });
  // This holds one character each of two, three and four UTF-8 bytes.
  const std::string Wide = "\xC3\xA4\xE2\x82\xAC" + Utf8Of(0x1F600);
  Doc.loadFromString("<?xml?><!--" + Wide + "--><a b=\"" + Wide + "\" c=\"" + Wide + "\">" + Wide + "</a>");
  const TKx_XmlElement* A = Doc.Root()->find("a");
  EXPECT_EQ(A->getAttributeRaw("b"), Wide);
  // Attribute "c" parses correctly, which shows that the parser resumed exactly at the closing
  // quote of "b".
  EXPECT_EQ(A->getAttributeRaw("c"), Wide);
  EXPECT_EQ(A->getRawValue(), Wide);
}

namespace {

// The text of AText after one more load and save.
std::string Resaved(std::string_view AText, bool ABeautify) {
  TKx_XmlDocument Doc;
  Doc.loadFromString(AText);
  return Doc.saveToString(ABeautify);
}

// Checks only that each lead byte falls in an allowed range, and that it is followed by the right
// number of 10xxxxxx continuation bytes. For example, C3 A4 has lead C3, which gives a length of
// 2, and A4 & C0 is 80.
bool IsValidUtf8Text(std::string_view AText) {
  for (std::size_t I = 0; I < AText.size();) {
    const auto Lead = static_cast<unsigned char>(AText[I]);
    const std::size_t Length = Lead < 0x80 ? 1 : Lead >= 0xC2 && Lead < 0xE0 ? 2 : Lead >= 0xE0 && Lead < 0xF0 ? 3
                               : Lead >= 0xF0 && Lead < 0xF5                 ? 4
                                                                             : 0;
    // An unknown lead byte, or a sequence cut off at the end of the text, fails.
    if (Length == 0 || I + Length > AText.size()) return false;
    for (std::size_t K = 1; K < Length; ++K)
      if ((static_cast<unsigned char>(AText[I + K]) & 0xC0) != 0x80) return false;
    I += Length;
  }
  return true;
}

} // namespace

TEST(TKx_XmlDocument, NoncharacterFFFFIsSavedAsAReferenceAndReadsBack) {
  const std::string FFFF = "\xEF\xBF\xBF";
  TKx_XmlDocument Doc;
  // The character references decode to U+FFFF, both in text and in an attribute.
  Doc.loadFromString("<?xml?><a b=\"x&#xFFFF;y\">p&#xFFFF;q</a>");
  ASSERT_EQ(Doc.Root()->find("a")->getRawValue(), "p" + FFFF + "q");
  for (bool Beautify : {false, true}) {
    const std::string Saved = Doc.saveToString(Beautify);
    // The saved form must not hold U+FFFF raw, since a raw U+FFFF ends the data when parsed (see
    // FFFFEndsContent).
    EXPECT_EQ(Saved.find(FFFF), std::string::npos) << Saved;
    TKx_XmlDocument Again;
    Again.loadFromString(Saved);
    const TKx_XmlElement* A = Again.Root()->find("a");
    ASSERT_NE(A, nullptr) << Saved;
    EXPECT_EQ(A->getRawValue(), "p" + FFFF + "q");
    EXPECT_EQ(A->getAttributeRaw("b"), "x" + FFFF + "y");
  }
}

TEST(TKx_XmlDocument, UnknownMarkupBeforeALongCharacterLeavesNoHalfCharacter) {
  // "<!" followed by a lone lead byte is unknown markup. Whatever the save makes of it must still
  // be valid UTF-8.
  const std::string Saved = Resaved("<?xml><a><!\xEF</a>", false);
  EXPECT_TRUE(IsValidUtf8Text(Saved)) << Saved;
  // A second load and save must give back the same text unchanged.
  EXPECT_EQ(Resaved(Saved, false), Saved);
  const std::string Umlaut = Resaved("<?xml?><a><!\xC3\xA4x</a>", false);
  EXPECT_TRUE(IsValidUtf8Text(Umlaut)) << Umlaut;
  EXPECT_EQ(Resaved(Umlaut, false), Umlaut);
}

TEST(TKx_XmlDocument, AttributeAndNamespaceOfOneNameBothSurvive) {
  // Both orders are tried, with the declaration before the attribute and after it.
  for (const char* Text : {"<?xml?><a xmlns:p=\"urn:p\" p=\"1\"><p:c/></a>", "<?xml?><a p=\"1\" xmlns:p=\"urn:p\"><p:c/></a>"}) {
    SCOPED_TRACE(Text);
    TKx_XmlDocument Doc;
    Doc.loadFromString(Text);
    const TKx_XmlElement* A = Doc.Root()->find("a");
    ASSERT_NE(A->getNamespace("p"), nullptr);
    EXPECT_EQ(A->getNamespace("p")->getRawValue(), "urn:p");
    EXPECT_EQ(A->getAttributeRaw("p"), "1");
    const std::string Saved = Doc.saveToString(false);
    EXPECT_NE(Saved.find("xmlns:p=\"urn:p\""), std::string::npos) << Saved;
    // The leading blank keeps this search from matching inside "xmlns:p=".
    EXPECT_NE(Saved.find(" p=\"1\""), std::string::npos) << Saved;
    EXPECT_EQ(Resaved(Saved, false), Saved);
  }
}

TEST(TKx_XmlDocument, NamespacesDeclaredOnTheDeclarationAreSaved) {
  TKx_XmlDocument Doc;
  Doc.loadFromString("<?xml version=\"1.0\" xmlns:p=\"urn:p\"?><p:a/>");
  const std::string Saved = Doc.saveToString(false);
  // The declaration's own namespace must be written inside the declaration, just before "?>".
  EXPECT_NE(Saved.find("xmlns:p=\"urn:p\"?>"), std::string::npos) << Saved;
  TKx_XmlDocument Again;
  // Reloading must succeed. An undeclared "p" in "p:a" would otherwise fail, as
  // UndeclaredTagPrefix shows.
  EXPECT_NO_THROW(Again.loadFromString(Saved)) << Saved;
  EXPECT_EQ(Resaved(Saved, true), Doc.saveToString(true));
}

TEST(TKx_XmlDocument, TwoSectionsACallerWritesReadBackAsTwoAndAsWritten) {
  // The first ends in "]]" and the second starts with ">": side by side they look
  // like the writer's split of one "]]>".
  const std::vector<std::vector<std::string>> Cases = {
      {"x]]", ">y"}, {"]]", ">"}, {"a]]>b]]", ">c"}, {"x]]", ">y]]", ">z"}, {"x]]", ">y", "z]]>w"}};
  for (const auto& Texts : Cases) {
    for (bool Beautify : {false, true}) {
      SCOPED_TRACE(testing::PrintToString(Texts) + (Beautify ? " beautified" : ""));
      TKx_XmlDocument Doc;
      auto Declaration = TKx_XmlElement::CreateDetached(&Doc, nullptr, "", "xml");
      Declaration->SetKind(TKx_XmlNodeKind::kxDocument);
      TKx_XmlElement* Parent = TKx_XmlElement::Create(&Doc, *Declaration, "", "code");
      for (const std::string& Text : Texts) {
        TKx_XmlElement* Data = TKx_XmlElement::Create(&Doc, *Parent, "", "");
        Data->SetKind(TKx_XmlNodeKind::kxData);
        Data->setRawValue(Text);
      }
      Doc.SetRoot(std::move(Declaration));
      const std::string Saved = Doc.saveToString(Beautify);
      TKx_XmlDocument Read;
      Read.loadFromString(Saved);
      const TKx_XmlNodes* Sections = Read.Root()->find("code")->Nodes();
      ASSERT_NE(Sections, nullptr);
      // The count must match, so that sections written side by side are not merged on reading.
      ASSERT_EQ(Sections->Count(), static_cast<int>(Texts.size())) << Saved;
      for (int I = 0; I < Sections->Count(); ++I) {
        EXPECT_EQ(Sections->Items(I)->Kind(), TKx_XmlNodeKind::kxData);
        EXPECT_EQ(Sections->Items(I)->getRawValue(), Texts[static_cast<std::size_t>(I)]) << Saved;
      }
      // Saving again gives the same text, so writing is stable.
      EXPECT_EQ(Read.saveToString(Beautify), Saved);
    }
  }
}

TEST(TKx_XmlDocument, SectionsSideBySideStayTwoWhileASplitSectionJoins) {
  for (bool Beautify : {false, true}) {
    SCOPED_TRACE(Beautify);
    TKx_XmlDocument Doc;
    // The third and fourth sections are split inside "]]>". They must join into one, while "one"
    // and "two" stay apart.
    Doc.loadFromString("<?xml?><a><![CDATA[one]]><![CDATA[two]]><![CDATA[x]]]]><![CDATA[>y]]></a>");
    const TKx_XmlNodes* Sections = Doc.Root()->find("a")->Nodes();
    ASSERT_EQ(Sections->Count(), 3);
    EXPECT_EQ(Sections->Items(2)->getRawValue(), "x]]>y");
    TKx_XmlDocument Again;
    Again.loadFromString(Doc.saveToString(Beautify));
    const TKx_XmlNodes* Read = Again.Root()->find("a")->Nodes();
    ASSERT_EQ(Read->Count(), 3);
    EXPECT_EQ(Read->Items(0)->getRawValue(), "one");
    EXPECT_EQ(Read->Items(1)->getRawValue(), "two");
    EXPECT_EQ(Read->Items(2)->getRawValue(), "x]]>y");
  }
}

TEST(TKx_XmlDocument, NodesTakenOutForgetTheDocumentAndTheParentTheyLeft) {
  // Typed reads ask the node's document for its number format, and namespace
  // lookups ask the parent: a node taken out must not ask a freed one.
  std::unique_ptr<TKx_XmlElement> Root, Child;
  std::unique_ptr<TKx_XmlAttribute> Attribute;
  {
    auto Doc = std::make_unique<TKx_XmlDocument>();
    Doc->loadFromString("<?xml?><top xmlns:p=\"urn:p\"><e id=\"7\" w=\"1.5\"><p:f/></e><g n=\"2\"/></top>");
    TKx_XmlElement* Top = Doc->Root()->find("top");
    // The extracted "e" keeps its child "p:f", whose prefix was declared on "top".
    Child = Top->extract(Top->find("e"));
    TKx_XmlElement* G = Top->find("g");
    Attribute = G->removeAttribute(G->Attributes()->Find("n"));
    // Detaches the tree, so Doc is freed at the end of this scope while the nodes live on.
    Root = Doc->SetRoot(nullptr);
  }
  EXPECT_EQ(Child->Parent(), nullptr);
  EXPECT_EQ(Child->Document(), nullptr);
  EXPECT_EQ(Child->find("f")->Document(), nullptr);
  EXPECT_EQ(Child->getAttribute("id"), "7");
  double W = 0;
  // The typed read still works with no document, using the default number format.
  EXPECT_TRUE(Child->getAttribute("w", W));
  EXPECT_EQ(W, 1.5);
  EXPECT_EQ(Attribute->Parent(), nullptr);
  // The raw text "2" is typed as an int32.
  EXPECT_EQ(std::get<std::int32_t>(Attribute->Value()), 2);
  EXPECT_EQ(Root->Document(), nullptr);
  // The declaration of p lived on the element the child was taken from.
  Root.reset();
  // Freeing the root also freed "top", whose declaration was inherited, so neither the child nor
  // its descendant still sees "p".
  EXPECT_FALSE(Child->find("f")->defined("p"));
  EXPECT_FALSE(Child->defined("p"));
}
