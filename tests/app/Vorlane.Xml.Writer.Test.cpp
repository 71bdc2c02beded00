/*
 * Tests how the writer lays out and escapes a TKx_XmlDocument. The fixture's root is a kxDocument
 * node that writes as the declaration, and the nodes under it are the top-level nodes. The tests
 * cover tab-indented CRLF layout against compact output, a declaration reduced to its three
 * attributes, and self-closing empty elements. They also check that a node kind that cannot be
 * written fails before the stream changes, that a save truncates old bytes, and how attribute,
 * text and CDATA contents are escaped or split.
 */
#include "Vorlane.Xml.Writer.h"

#include "Vorlane.Platform.Streams.h"
#include "Vorlane.Xml.Document.h"

#include "Vorlane.TestSupport.h"

using namespace Vorlane;

namespace {

// Decl points into the tree Doc owns, so tests add their top-level nodes under it.
struct TWriterFixture : ::testing::Test {
  TKx_XmlDocument Doc;
  TKx_XmlElement* Decl = nullptr;
  void SetUp() override {
    auto Root = TKx_XmlElement::CreateDetached(&Doc, nullptr, "", "xml");
    Root->SetKind(TKx_XmlNodeKind::kxDocument);
    // The pointer is taken before the move, which empties Root.
    Decl = Root.get();
    Doc.SetRoot(std::move(Root));
  }
};

} // namespace

TEST_F(TWriterFixture, BeautifiedLayout) {
  TKx_XmlElement* Shader = TKx_XmlElement::Create(&Doc, *Decl, "", "shader");
  Shader->addAttribute("id", "test");
  TKx_XmlElement* Inputs = TKx_XmlElement::Create(&Doc, *Shader, "", "inputs");
  TKx_XmlElement* P = TKx_XmlElement::Create(&Doc, *TKx_XmlElement::Create(&Doc, *Inputs, "", "var"), "", "p");
  P->setAttribute("id", "name");
  P->setRawValue("ModelViewProjMatrix");
  TKx_XmlElement::Create(&Doc, *Shader, "", "textures");
  TKx_XmlElement* Vertex = TKx_XmlElement::Create(&Doc, *Shader, "", "vertex");
  TKx_XmlElement* Data = TKx_XmlElement::Create(&Doc, *Vertex, "", "");
  Data->SetKind(TKx_XmlNodeKind::kxData);
  Data->setRawValue("void main(){\r\n}\r\n");
  // Each element gets its own line, indented one tab per depth. An element with only text keeps it
  // on its line, an empty one closes itself, and CDATA content keeps its own CRLFs.
  EXPECT_EQ(Doc.saveToString(true),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
            "<shader id=\"test\">\r\n"
            "\t<inputs>\r\n"
            "\t\t<var>\r\n"
            "\t\t\t<p id=\"name\">ModelViewProjMatrix</p>\r\n"
            "\t\t</var>\r\n"
            "\t</inputs>\r\n"
            "\t<textures />\r\n"
            "\t<vertex>\r\n"
            "\t\t<![CDATA[void main(){\r\n}\r\n]]>\r\n"
            "\t</vertex>\r\n"
            "</shader>\r\n");
  // Without beautifying, no whitespace is added between nodes.
  EXPECT_EQ(Doc.saveToString(false),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><shader id=\"test\"><inputs><var>"
            "<p id=\"name\">ModelViewProjMatrix</p></var></inputs><textures /><vertex>"
            "<![CDATA[void main(){\r\n}\r\n]]></vertex></shader>");
}

TEST_F(TWriterFixture, DeclarationKeepsItsThreeAttributesOnly) {
  Decl->addAttribute("standalone", "no");
  Decl->addAttribute("other", "x");
  // The added standalone value replaces the default, and the unknown attribute "other" is left
  // out.
  EXPECT_EQ(Doc.saveToString(false), "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>");
}

TEST_F(TWriterFixture, EmptiedChildListAndText) {
  TKx_XmlElement* E = TKx_XmlElement::Create(&Doc, *Decl, "", "e");
  Decl->remove(TKx_XmlElement::Create(&Doc, *E, "", "gone"));
  E->remove(E->Nodes()->Items(0));
  // With its child list emptied, e is written as a self-closing element.
  EXPECT_EQ(Doc.saveToString(true), "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<e />\r\n");
  E->setRawValue("t");
  // Unlike p in the layout test, e once had a child list, and its text is followed by a line break
  // before the closing tag.
  EXPECT_EQ(Doc.saveToString(true),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<e>t\r\n</e>\r\n");
}

TEST_F(TWriterFixture, UnsupportedKindFailsBeforeWriting) {
  // The kxDocType node is a kind the writer refuses.
  TKx_XmlElement::Create(&Doc, *Decl, "", "DOCTYPE")->SetKind(TKx_XmlNodeKind::kxDocType);
  Doc.SetFilename("f.xml");
  TBytesStream Stream(TBytes{'o', 'l', 'd'});
  // The message carries the document's file name and position 0.
  Testing::ExpectThrowsWithMessage<EKx_XmlStoringError>([&] { Doc.saveToStream(&Stream, true); },
                                                        "invalid node kind [\"f.xml\" at 0]");
  // The stream still holds its old bytes, so the check runs before anything is written.
  EXPECT_EQ(Stream.Bytes(), (TBytes{'o', 'l', 'd'}));
}

TEST_F(TWriterFixture, SavingCutsWhatLayBehindTheNewText) {
  // The 500 old bytes are longer than the saved text.
  TBytesStream Stream(TBytes(500, 'x'));
  Doc.saveToStream(&Stream, false);
  const std::string Expected = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
  // Nothing of the old 'x' bytes is left behind the declaration.
  EXPECT_EQ(std::string(Stream.Bytes().begin(), Stream.Bytes().end()), Expected);
}

TEST_F(TWriterFixture, TextsAreEscapedWhereTheyWouldBreakTheMarkup) {
  TKx_XmlElement* E = TKx_XmlElement::Create(&Doc, *Decl, "", "e");
  E->addAttribute("a", "x\"<&>");
  E->setRawValue(" a<b>&c ");
  TKx_XmlElement* Data = TKx_XmlElement::Create(&Doc, *Decl, "", "");
  Data->SetKind(TKx_XmlNodeKind::kxData);
  Data->setRawValue("a]]>b");
  // Attribute values escape all four characters. Text escapes its leading and trailing spaces as
  // &#32; so they survive a reload. The CDATA is split after "a]]", so no section ever contains
  // "]]>".
  EXPECT_EQ(Doc.saveToString(false),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
            "<e a=\"x&quot;&lt;&amp;&gt;\">&#32;a&lt;b&gt;&amp;c&#32;</e>"
            "<![CDATA[a]]]]><![CDATA[>b]]>");
}
