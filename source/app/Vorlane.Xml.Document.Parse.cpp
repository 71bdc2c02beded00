// The recursive-descent parser of TKx_XmlDocument. It scans the reader's decoded
// UTF-16 text in place; the reader's position is brought up to date before the
// create-node event runs and before an error is raised, since both observe it.

#include "Vorlane.Xml.Document.h"

#include "Vorlane.Platform.Format.h"
#include "Vorlane.Xml.Parser.h"

#include <fmt/format.h>

namespace Vorlane {

namespace {

constexpr int EndOfText = 0xFFFF;

constexpr bool IsWhitespace(int AChar) {
  return AChar == 8 || AChar == 9 || AChar == 10 || AChar == 13 || AChar == 32;
}

struct TNameTable {
  bool Table[128] = {};
  constexpr TNameTable() {
    for (int C = 'A'; C <= 'Z'; ++C) Table[C] = Table[C + 32] = true;
    for (int C = '0'; C <= '9'; ++C) Table[C] = true;
    Table[int('_')] = Table[int('-')] = Table[int('.')] = true;
  }
};
constexpr TNameTable NameChars;

constexpr bool IsNameChar(int AChar) { return AChar < 128 && AChar >= 0 && NameChars.Table[AChar]; }

void AppendUtf16AsUtf8(std::string& AOut, const char16_t* ABegin, const char16_t* AEnd) {
  for (const char16_t* It = ABegin; It < AEnd; ++It) {
    const char16_t C = *It;
    if (C < 0x80) {
      // A run of ASCII in one step.
      const char16_t* Stop = It + 1;
      while (Stop < AEnd && *Stop < 0x80) ++Stop;
      const std::size_t Old = AOut.size();
      AOut.resize(Old + static_cast<std::size_t>(Stop - It));
      char* Out = AOut.data() + Old;
      for (const char16_t* Q = It; Q < Stop; ++Q) *Out++ = static_cast<char>(*Q);
      It = Stop - 1;
    } else if (C >= 0xD800 && C <= 0xDBFF && It + 1 < AEnd && It[1] >= 0xDC00 && It[1] <= 0xDFFF) {
      AppendUtf8(AOut, 0x10000 + ((char32_t(C) - 0xD800) << 10) + (char32_t(It[1]) - 0xDC00));
      ++It;
    } else {
      AppendUtf8(AOut, C);
    }
  }
}

// Decodes one reference at ABegin ("&...;"). Returns the character and sets AEnd
// behind the ";", or returns 0 when the text is no reference we know.
char32_t DecodeReference(const char16_t* ABegin, const char16_t* ALimit, const char16_t*& AEnd) {
  const char16_t* P = ABegin + 1;
  const char16_t* Semicolon = nullptr;
  for (const char16_t* Q = P; Q < ALimit && Q - P <= 10; ++Q)
    if (*Q == ';') {
      Semicolon = Q;
      break;
    }
  if (!Semicolon || Semicolon == P) return 0;
  const std::u16string_view Body(P, static_cast<std::size_t>(Semicolon - P));
  char32_t Code = 0;
  if (Body == u"lt") Code = '<';
  else if (Body == u"gt") Code = '>';
  else if (Body == u"amp") Code = '&';
  else if (Body == u"quot") Code = '"';
  else if (Body == u"apos") Code = '\'';
  else if (Body[0] == '#') {
    const bool Hex = Body.size() > 1 && (Body[1] == 'x' || Body[1] == 'X');
    const std::u16string_view Digits = Body.substr(Hex ? 2 : 1);
    if (Digits.empty()) return 0;
    for (char16_t D : Digits) {
      int Value;
      if (D >= '0' && D <= '9') Value = D - '0';
      else if (Hex && D >= 'a' && D <= 'f') Value = D - 'a' + 10;
      else if (Hex && D >= 'A' && D <= 'F') Value = D - 'A' + 10;
      else return 0;
      Code = Code * (Hex ? 16 : 10) + static_cast<char32_t>(Value);
      if (Code > 0x10FFFF) return 0;
    }
    if (Code == 0 || (Code >= 0xD800 && Code <= 0xDFFF)) return 0;
  } else
    return 0;
  AEnd = Semicolon + 1;
  return Code;
}

// UTF-8 of a text run with the predefined entities and character references decoded;
// an "&" that starts no reference stays as it is.
void AppendDecoded(std::string& AOut, const char16_t* ABegin, const char16_t* AEnd) {
  AOut.reserve(AOut.size() + static_cast<std::size_t>(AEnd - ABegin));
  const char16_t* Run = ABegin;
  for (const char16_t* It = ABegin; It < AEnd;) {
    if (*It != '&') {
      ++It;
      continue;
    }
    const char16_t* After = nullptr;
    const char32_t Code = DecodeReference(It, AEnd, After);
    if (!Code) {
      ++It;
      continue;
    }
    AppendUtf16AsUtf8(AOut, Run, It);
    AppendUtf8(AOut, Code);
    It = Run = After;
  }
  AppendUtf16AsUtf8(AOut, Run, AEnd);
}

std::string Narrow(const char16_t* ABegin, const char16_t* AEnd) {
  std::string Result(static_cast<std::size_t>(AEnd - ABegin), '\0');
  for (std::size_t I = 0; I < Result.size(); ++I) Result[I] = static_cast<char>(ABegin[I]);
  return Result;
}

} // namespace

class TKx_XmlParser {
public:
  TKx_XmlParser(TKx_XmlDocument& ADocument, TKx_StreamReader& AReader)
      : D(ADocument), R(AReader), S(AReader.BufferedText().data()),
        N(static_cast<std::int64_t>(AReader.BufferedText().size())), P(AReader.position()) {}

  void Run() { ParseXmlContent(nullptr); }

private:
  TKx_XmlDocument& D;
  TKx_StreamReader& R;
  const char16_t* S;
  std::int64_t N;
  std::int64_t P;
  int Depth = 0;
  std::string Scratch; // reused for text runs
  // The CDATA node that ended last and where it ended: a section that follows it
  // directly continues it (the writer splits a text holding "]]>" that way).
  TKx_XmlNode* LastData = nullptr;
  std::int64_t LastDataEnd = -1;

  // The reader returns -1 at the end; compared in 16 bits it looks like U+FFFF.
  int Get() { return P < N ? S[P++] : (++P, EndOfText); }
  bool AtEnd() const { return P > N; }

  [[noreturn]] void Fail(std::string_view AMessage) {
    R.setPosition(P);
    throw EKx_XmlParseError(&D, &R, AMessage);
  }

  std::unique_ptr<TKx_XmlNode> AskEvent(TKx_XmlNode* ACurrent, std::string_view ANamespace, std::string_view AName,
                                        TKx_XmlNodeKind AKind) {
    std::unique_ptr<TKx_XmlNode> Node;
    if (!D.FOnCreateNode) return Node;
    R.setPosition(P);
    D.FOnCreateNode(&D, &R, ACurrent, ANamespace, AName, AKind, Node);
    P = R.position();
    return Node;
  }

  // An element-like node under AParent: the event's, or a new element of AKind.
  // Without an element parent the node belongs to ATemporary and is discarded.
  TKx_XmlNode* ObtainElement(TKx_XmlNode* AParent, std::string_view ANamespace, std::string_view AName,
                             TKx_XmlNodeKind AKind, std::unique_ptr<TKx_XmlNode>& ATemporary) {
    auto* ParentElement = dynamic_cast<TKx_XmlElement*>(AParent);
    if (std::unique_ptr<TKx_XmlNode> Node = AskEvent(AParent, ANamespace, AName, AKind)) {
      auto* Element = dynamic_cast<TKx_XmlElement*>(Node.get());
      if (Element && ParentElement) {
        Node.release();
        return ParentElement->add(std::unique_ptr<TKx_XmlElement>(Element));
      }
      ATemporary = std::move(Node);
      return ATemporary.get();
    }
    TKx_XmlElement* Element;
    if (ParentElement) {
      Element = TKx_XmlElement::Create(&D, *ParentElement, ANamespace, AName);
    } else {
      ATemporary = TKx_XmlElement::CreateDetached(&D, AParent, ANamespace, AName);
      Element = static_cast<TKx_XmlElement*>(ATemporary.get());
    }
    Element->SetKind(AKind);
    return Element;
  }

  std::string ReadXmlToken() {
    int C;
    do C = Get();
    while (IsWhitespace(C));
    if (C == 0 || AtEnd()) return {};
    if (!IsNameChar(C)) Fail("invalid character for token");
    const std::int64_t Start = --P;
    while (P < N && IsNameChar(S[P])) ++P;
    return Narrow(S + Start, S + P);
  }

  void ReadQualifiedName(std::string& ANamespace, std::string& AName) {
    AName = ReadXmlToken();
    if (P < N && S[P] == ':') {
      ANamespace = std::move(AName);
      ++P;
      AName = ReadXmlToken();
    }
  }

  // The text up to ATerminator; the position stays on its first character. When
  // the end comes first, the empty text and the position at the end.
  bool ReadXmlUntilText(std::u16string_view ATerminator, const char16_t*& ABegin, const char16_t*& AEnd) {
    const std::u16string_view Text(S, static_cast<std::size_t>(N));
    const std::size_t From = static_cast<std::size_t>(std::min(P, N));
    const std::size_t Hit = Text.find(ATerminator, From);
    if (Hit == std::u16string_view::npos) {
      P = N;
      ABegin = AEnd = S + N;
      return false;
    }
    ABegin = S + From;
    AEnd = S + Hit;
    P = static_cast<std::int64_t>(Hit);
    return true;
  }

  std::string ReadXmlQuoted() {
    int C;
    do C = Get();
    while (IsWhitespace(C));
    if (C == 0 || AtEnd()) return {};
    if (C != '"' && C != '\'') Fail("invalid character");
    const std::int64_t Start = P;
    while (P < N && S[P] != C) ++P;
    if (P >= N) {
      P = N;
      return {};
    }
    std::string Value;
    AppendDecoded(Value, S + Start, S + P);
    ++P;
    return Value;
  }

  void ParseXmlContent(TKx_XmlNode* ANode) {
    for (;;) {
      const int C = Get();
      if (IsWhitespace(C)) continue;
      if (C == 0 || C == EndOfText) return;
      if (C == '<') {
        if (ParseXmlElement(ANode)) return;
        continue;
      }
      if (C == '>') Fail("invalid character \">\" found");
      if (ANode && ANode->Closed()) Fail("invalid character found");
      if (!dynamic_cast<TKx_XmlElement*>(ANode)) Fail("node values only allowed for element nodes");
      std::int64_t Start = --P;
      while (P < N) {
        const char16_t T = S[P];
        if (T == '<' || T == '>' || T == 0 || T == EndOfText) break;
        ++P;
      }
      std::int64_t Stop = P;
      while (Start < Stop && S[Start] <= 32) ++Start;
      while (Stop > Start && S[Stop - 1] <= 32) --Stop;
      if (Start == Stop) continue;
      Scratch.clear();
      AppendDecoded(Scratch, S + Start, S + Stop);
      ANode->appendRawValue(Scratch);
    }
  }

  bool ParseXmlElement(TKx_XmlNode* AParent) {
    const std::int64_t Opener = P - 1;
    ++D.FNodeCount;
    int C = Get();
    if (C == '/') return ParseEndTag(AParent);
    if (C == 0 || C == EndOfText) return false;
    if (C == '!') {
      C = Get();
      if (C == '-') ParseComment(AParent);
      else if (C == '[') ParseCData(AParent, Opener);
      else if (C == 'D' || C == 'd') ParseDocType(AParent);
      return false;
    }
    if (C == '?') {
      ParseDeclaration();
      return true;
    }
    --P;
    ParseStartTag(AParent);
    return false;
  }

  bool ParseEndTag(TKx_XmlNode* AParent) {
    if (!dynamic_cast<TKx_XmlElement*>(AParent)) Fail("parent node is not a xml element");
    std::string Namespace, Name;
    ReadQualifiedName(Namespace, Name);
    if (!AParent->equals(Namespace, Name))
      Fail(fmt::format("failed to close tag \"{}\" - closing tag \"{}\" found instead", AParent->Name(), Name));
    if (Get() != '>') Fail(fmt::format("invalid character in closing tag {}", Name));
    AParent->SetClosed(true);
    return true;
  }

  void ParseComment(TKx_XmlNode* AParent) {
    if (Get() != '-') Fail("\"<!--\" expected for valid comment, but \"<!-\" found");
    std::unique_ptr<TKx_XmlNode> Temporary;
    TKx_XmlNode* Node = ObtainElement(AParent, "", "COMMENT", TKx_XmlNodeKind::kxComment, Temporary);
    const char16_t *Begin, *End;
    ReadXmlUntilText(u"-->", Begin, End);
    std::string Text;
    AppendUtf16AsUtf8(Text, Begin, End);
    Node->setRawValue(std::move(Text));
    if (Get() != '-' || Get() != '-') Fail("invalid character found - \"-\" expected");
    if (Get() != '>') Fail("invalid character found - \">\" expected");
    Node->SetClosed(true);
  }

  void ParseCData(TKx_XmlNode* AParent, std::int64_t AOpener) {
    if (ReadXmlToken() != "CDATA") Fail("invalid character - \"CDATA[\" expected behind \"<![\"");
    if (Get() != '[') Fail("invalid character - \"[\" expected behind \"<![CDATA\"");
    auto* ParentElement = dynamic_cast<TKx_XmlElement*>(AParent);
    const bool Continues = !D.FOnCreateNode && LastData && AOpener == LastDataEnd && ParentElement &&
                           ParentElement->Nodes() && ParentElement->Nodes()->Last() == LastData;
    std::unique_ptr<TKx_XmlNode> Temporary;
    TKx_XmlNode* Node =
        Continues ? LastData : ObtainElement(AParent, "", "CDATA", TKx_XmlNodeKind::kxData, Temporary);
    const char16_t *Begin, *End;
    ReadXmlUntilText(u"]]>", Begin, End);
    std::string Text;
    AppendUtf16AsUtf8(Text, Begin, End);
    if (Continues) Node->appendRawValue(Text);
    else Node->setRawValue(std::move(Text));
    if (Get() != ']' || Get() != ']') Fail("invalid character found - \"]\" expected");
    if (Get() != '>') Fail("invalid character found - \">\" expected");
    Node->SetClosed(true);
    LastData = Temporary ? nullptr : Node;
    LastDataEnd = P;
  }

  void ParseDocType(TKx_XmlNode* AParent) {
    if (UpperCase("D" + ReadXmlToken()) != "DOCTYPE")
      Fail("\"<!DOCTYPE\" expected for valid doctype-definition, but \"<!D?\" found");
    std::unique_ptr<TKx_XmlNode> Temporary;
    TKx_XmlNode* Node = ObtainElement(AParent, "", "DOCTYPE", TKx_XmlNodeKind::kxDocType, Temporary);
    const std::u16string_view Text(S, static_cast<std::size_t>(N));
    const std::size_t Hit = Text.find(u'>', static_cast<std::size_t>(std::min(P, N)));
    std::string Value;
    if (Hit == std::u16string_view::npos) {
      P = N;
    } else {
      AppendUtf16AsUtf8(Value, S + P, S + Hit);
      P = static_cast<std::int64_t>(Hit);
    }
    Node->setRawValue(std::move(Value));
    if (Get() != '>') Fail("invalid character found - \">\" expected");
    Node->SetClosed(true);
  }

  void ParseDeclaration() {
    const std::string Name = ReadXmlToken();
    if (P < N && S[P] == ':') Fail("namespace declaration not allowed for xml core node");
    if (Name != "xml" && Name != "xml-stylesheet") Fail("xml header expected");
    if (D.FRoot) Fail("xml header already exist");
    const TKx_XmlNodeKind Kind =
        Name == "xml-stylesheet" ? TKx_XmlNodeKind::kxStylesheet : TKx_XmlNodeKind::kxDocument;
    std::unique_ptr<TKx_XmlNode> Temporary;
    TKx_XmlNode* Root;
    std::unique_ptr<TKx_XmlNode> FromEvent = AskEvent(nullptr, "", Name, Kind);
    if (auto* Element = dynamic_cast<TKx_XmlElement*>(FromEvent.get())) {
      FromEvent.release();
      D.FRoot.reset(Element);
      Root = Element;
    } else if (FromEvent) {
      Temporary = std::move(FromEvent);
      Root = Temporary.get();
    } else {
      D.FRoot = TKx_XmlElement::CreateDetached(&D, nullptr, "", Name);
      D.FRoot->SetKind(Kind);
      Root = D.FRoot.get();
    }
    if (ParseXmlAttributes(Root)) ParseXmlContent(Root);
  }

  void ParseStartTag(TKx_XmlNode* AParent) {
    std::string Namespace, Name;
    ReadQualifiedName(Namespace, Name);
    if (Name.empty()) {
      if (Namespace.empty()) Fail("invalid char in tag name");
      Fail(fmt::format("incomplete namespace declaration \"{}\" for tag name", Namespace));
    }
    std::unique_ptr<TKx_XmlNode> Temporary;
    TKx_XmlNode* Node = ObtainElement(AParent, Namespace, Name, TKx_XmlNodeKind::kxDefault, Temporary);
    if (ParseXmlAttributes(Node)) {
      if (++Depth > TKx_XmlDocument::MaxDepth)
        Fail(fmt::format("element nesting deeper than {} levels", TKx_XmlDocument::MaxDepth));
      ParseXmlContent(Node);
      --Depth;
    }
    if (!Namespace.empty() && !Node->defined(Namespace))
      Fail(fmt::format("namespace \"{}\" not defined for tag \"{}\"", Namespace, Name));
    if (!Node->Closed()) Fail(fmt::format("tag \"{}\" not closed", Node->getQualifiedName()));
  }

  bool ParseXmlAttributes(TKx_XmlNode* ANode) {
    while (P < N) {
      const int C = Get();
      if (C == '/') {
        ANode->SetClosed(true);
        if (Get() != '>') Fail("\">\" expected behind \"/\"");
        return false;
      }
      if (C == '>') return true;
      if (C == '?') {
        if (ANode->Kind() != TKx_XmlNodeKind::kxDocument && ANode->Kind() != TKx_XmlNodeKind::kxStylesheet)
          Fail("invalid charater \"?\" - only allowed for xml header tag");
        if (Get() != '>') Fail("invalid charater - \">\" expected behind \"?\"");
        return true;
      }
      if (C == 0) Fail("unexpected end of data (#0)");
      if (C == EndOfText) Fail("unexpected end of data (#$FFFF)");
      if (IsWhitespace(C)) continue;
      --P;
      ParseAttribute(ANode);
    }
    return false;
  }

  void ParseAttribute(TKx_XmlNode* ANode) {
    std::string Namespace, Name;
    ReadQualifiedName(Namespace, Name);
    if (Name.empty() && !Namespace.empty())
      Fail(fmt::format("incomplete namespace declaration \"{}\" for attribute name", Namespace));
    auto* Element = dynamic_cast<TKx_XmlElement*>(ANode);
    if (Namespace == "xmlns") {
      if (!Element)
        Fail(fmt::format("failed to define namespace in none element node \"{}\"", ANode->getQualifiedName()));
      ParseAttributeValue(TKx_XmlNamespace::Create(&D, *Element, "", Name), "namespace");
      return;
    }
    std::unique_ptr<TKx_XmlNode> Temporary;
    TKx_XmlNode* Attr;
    if (std::unique_ptr<TKx_XmlNode> FromEvent = AskEvent(ANode, Namespace, Name, TKx_XmlNodeKind::kxAttribute)) {
      // The event reads the value itself.
      auto* Attribute = dynamic_cast<TKx_XmlAttribute*>(FromEvent.get());
      if (Attribute && Element) {
        FromEvent.release();
        Attr = Element->addAttribute(std::unique_ptr<TKx_XmlAttribute>(Attribute));
      } else {
        Temporary = std::move(FromEvent);
        Attr = Temporary.get();
      }
    } else {
      if (Element) {
        Attr = TKx_XmlAttribute::Create(&D, *Element, Namespace, Name);
      } else {
        Temporary = TKx_XmlAttribute::CreateDetached(&D, ANode, Namespace, Name);
        Attr = Temporary.get();
      }
      ParseAttributeValue(Attr, "attribute");
    }
    if (!Namespace.empty() && !Attr->defined(Namespace))
      Fail(fmt::format("namespace \"{}\" not defined for attribute \"{}\"", Namespace, Name));
  }

  void ParseAttributeValue(TKx_XmlNode* ANode, std::string_view AWhat) {
    while (P < N) {
      const int C = Get();
      if (IsWhitespace(C)) continue;
      if (C == '/' || C == '>') {
        --P;
        return;
      }
      if (C == '=') {
        ANode->setRawValue(ReadXmlQuoted());
        return;
      }
      if (C == 0) Fail("unexpected end of data (#0)");
      if (C == EndOfText) Fail("unexpected end of data (#$FFFF)");
      Fail(fmt::format("invalid character while parsing {} \"{}\"", AWhat, ANode->getQualifiedName()));
    }
  }
};

void TKx_XmlDocument::Parse(TKx_StreamReader& AReader) {
  AReader.BufferAll();
  // A root that this load created goes with a failure.
  struct TRootGuard {
    std::unique_ptr<TKx_XmlElement>& Root;
    const TKx_XmlElement* Before;
    bool Done = false;
    ~TRootGuard() {
      if (!Done && Root.get() != Before) Root.reset();
    }
  } Guard{FRoot, FRoot.get()};
  TKx_XmlParser(*this, AReader).Run();
  Guard.Done = true;
}

} // namespace Vorlane
