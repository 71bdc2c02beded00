// Property: any tree the writer saves reads back to a tree that saves to the same
// text, with and without indentation.

#include "Vorlane.Xml.Document.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace Vorlane;

namespace {

// Builds a random but repeatable tree from its seed, so a failing seed can be rerun alone.
class TTreeMaker {
public:
  explicit TTreeMaker(unsigned ASeed) : FRandom(ASeed) {}

  std::unique_ptr<TKx_XmlElement> Make(TKx_XmlDocument& ADoc) {
    // A detached kxDocument root named "xml" is the declaration, and its children are the
    // document's top-level nodes.
    auto Root = TKx_XmlElement::CreateDetached(&ADoc, nullptr, "", "xml");
    Root->SetKind(TKx_XmlNodeKind::kxDocument);
    TKx_XmlElement* Top = TKx_XmlElement::Create(&ADoc, *Root, "", Name());
    // The namespace "p" on Top lets the "p" prefixes chosen in Fill resolve on every element below
    // it.
    TKx_XmlNamespace::Create(&ADoc, *Top, "", "p")->setRawValue(Text());
    Fill(ADoc, *Top, 0);
    return Root;
  }

private:
  std::mt19937 FRandom;

  // Uniform in 0..ALimit-1, so ALimit must be at least 1.
  int Below(int ALimit) { return std::uniform_int_distribution<int>(0, ALimit - 1)(FRandom); }

  std::string Name() {
    static constexpr std::string_view First = "abcxyzABC_";
    static constexpr std::string_view Rest = "abcxyzABC_-.09";
    // The first character comes from a set without digits, '-' or '.'. Zero to five more
    // characters follow, so names are 1 to 6 characters long.
    std::string Result(1, First[Below(int(First.size()))]);
    for (int I = Below(6); I > 0; --I) Result += Rest[Below(int(Rest.size()))];
    return Result;
  }

  // Text built from pieces the writer has to escape, split or protect.
  std::string Text() {
    // Markup characters, the CDATA end "]]>", entity-like text, two-, three- and four-byte UTF-8
    // sequences and control characters.
    static const std::string Pieces[] = {
        "a", "Z", "0", " ", "\t", "\r\n", "&", "<", ">", "\"", "'", "]]>", "]]", ">", "<!", "&amp;", "&#", ";", "--",
        "\xC3\xA4", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xEF\xBF\xBF", "\xEF\xBF\xBD", "\x01", "\x1F", "?>", "=",
    };
    std::string Result;
    // Zero to seven pieces, so an empty text is one of the cases.
    for (int I = Below(8); I > 0; --I) Result += Pieces[Below(int(std::size(Pieces)))];
    return Result;
  }

  void Fill(TKx_XmlDocument& ADoc, TKx_XmlElement& AElement, int ADepth) {
    for (int I = Below(3); I > 0; --I)
      TKx_XmlAttribute::Create(&ADoc, AElement, Below(4) == 0 ? "p" : "", Name())->setRawValue(Text());
    if (Below(2) == 0) AElement.setRawValue(Text());
    // Nodes at depth 4 get attributes and text but no children, which keeps the tree finite.
    if (ADepth >= 4) return;
    for (int I = Below(4); I > 0; --I) {
      // Of the six kinds, one is a CDATA section, one a comment and four a child element.
      const int Kind = Below(6);
      if (Kind == 0) {
        TKx_XmlElement* Data = TKx_XmlElement::Create(&ADoc, AElement, "", "");
        Data->SetKind(TKx_XmlNodeKind::kxData);
        Data->setRawValue(Text());
      } else if (Kind == 1) {
        TKx_XmlElement* Comment = TKx_XmlElement::Create(&ADoc, AElement, "", "");
        Comment->SetKind(TKx_XmlNodeKind::kxComment);
        std::string Body = Text();
        // A comment holds its text as it stands: "--" is no comment text.
        for (std::size_t At; (At = Body.find("--")) != std::string::npos;) Body.erase(At, 1);
        // A trailing dash would join the closing "-->" into "--->".
        if (Body.ends_with('-')) Body.pop_back();
        Comment->setRawValue(Body);
      } else {
        Fill(ADoc, *TKx_XmlElement::Create(&ADoc, AElement, Below(4) == 0 ? "p" : "", Name()), ADepth + 1);
      }
    }
  }
};

} // namespace

TEST(TKx_XmlDocument, RandomTreesSaveLoadAndSaveToTheSameText) {
  // Each of the 300 seeds builds a fresh tree.
  for (unsigned Seed = 1; Seed <= 300; ++Seed) {
    TKx_XmlDocument Out;
    Out.SetRoot(TTreeMaker(Seed).Make(Out));
    for (bool Beautify : {false, true}) {
      const std::string First = Out.saveToString(Beautify);
      TKx_XmlDocument In;
      try {
        // Load failures carry the seed and the saved text, so the case can be reproduced.
        In.loadFromString(First);
      } catch (const Exception& E) {
        FAIL() << "seed " << Seed << ": " << E.what() << "\n" << First;
      }
      // The reloaded tree is saved with the same layout. Comparing the two texts, not the two
      // trees, allows the first save to normalise the tree.
      const std::string Second = In.saveToString(Beautify);
      ASSERT_EQ(Second, First) << "seed " << Seed << " beautify " << Beautify;
    }
  }
}
