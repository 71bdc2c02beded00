// The recursive-descent parser of TKx_XmlDocument. It scans the document's text in
// place as UTF-8 (converted once when the bytes are UTF-16 or malformed), so names
// and values are cut straight out of the input. Positions seen from outside count
// UTF-16 code units; they are worked out from the byte offset only when somebody
// looks: before an error is raised and around the create-node event, which both
// see the reader.

#include "Vorlane.Xml.Document.h"

#include "Vorlane.Platform.CallOut.h"
#include "Vorlane.Platform.Encoding.h"
#include "Vorlane.Platform.Format.h"
#include "Vorlane.Platform.FreeLater.h"
#include "Vorlane.Xml.Parser.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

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

// Bytes that may end a run of character content: "<", ">", NUL and the lead byte of
// U+FFFF (EF BF BF), which the reader's callers cannot tell from the end.
struct TStopTable {
  bool Table[256] = {};
  constexpr TStopTable() { Table[int('<')] = Table[int('>')] = Table[0] = Table[0xEF] = true; }
};
constexpr TStopTable ContentStops;

// Whether one of the eight bytes at AData is "<", ">", NUL or 0xEF (a zero byte in
// the word XOR the byte marks a match).
inline bool MayStopContent(const char* AData) {
  constexpr std::uint64_t Ones = 0x0101010101010101ULL, Highs = 0x8080808080808080ULL;
  std::uint64_t Word;
  std::memcpy(&Word, AData, 8);
  const auto HasZero = [](std::uint64_t X) { return (X - Ones) & ~X & Highs; };
  return HasZero(Word) | HasZero(Word ^ (Ones * '<')) | HasZero(Word ^ (Ones * '>')) | HasZero(Word ^ (Ones * 0xEF));
}

constexpr int Utf8Length(unsigned char ALead) {
  return ALead < 0x80 ? 1 : ALead < 0xC2 ? 0 : ALead < 0xE0 ? 2 : ALead < 0xF0 ? 3 : ALead < 0xF5 ? 4 : 0;
}

// Whether AText is well-formed UTF-8 (no overlong forms, surrogates or values
// beyond U+10FFFF), which the parser can then use as it is.
bool IsValidUtf8(std::string_view AText) {
  const auto* In = reinterpret_cast<const unsigned char*>(AText.data());
  const auto* End = In + AText.size();
  while (In < End) {
    while (End - In >= 8) {
      std::uint64_t Word;
      std::memcpy(&Word, In, 8);
      if (Word & 0x8080808080808080ULL) break;
      In += 8;
    }
    if (In >= End) break;
    if (*In < 0x80) {
      ++In;
      continue;
    }
    const int Length = Utf8Length(*In);
    if (Length == 0 || End - In < Length) return false;
    char32_t Value = *In & (0xFF >> (Length + 1));
    for (int I = 1; I < Length; ++I) {
      if ((In[I] & 0xC0) != 0x80) return false;
      Value = (Value << 6) | (In[I] & 0x3F);
    }
    static constexpr char32_t Min[] = {0, 0, 0x80, 0x800, 0x10000};
    if (Value < Min[Length] || Value > 0x10FFFF || (Value >= 0xD800 && Value <= 0xDFFF)) return false;
    In += Length;
  }
  return true;
}

// Maps byte offsets of well-formed UTF-8 text to UTF-16 positions and back. A
// cursor keeps the walk incremental while the parser moves forward.
class TUtf16Positions {
public:
  explicit TUtf16Positions(std::string_view AText) : FText(AText) {}

  // UTF-16 units before AByte. A character begun but not finished counts one unit
  // (its first); every step past the end counts one.
  std::int64_t UnitsAt(std::size_t AByte) {
    const std::size_t Stop = std::min(AByte, FText.size());
    if (Stop < FByte) FByte = 0, FUnits = 0;
    std::int64_t Partial = 0;
    while (FByte < Stop) {
      const int Length = std::max(Utf8Length(static_cast<unsigned char>(FText[FByte])), 1);
      if (FByte + static_cast<std::size_t>(Length) > Stop) {
        Partial = 1;
        break;
      }
      FUnits += Length == 4 ? 2 : 1;
      FByte += static_cast<std::size_t>(Length);
    }
    return FUnits + Partial + static_cast<std::int64_t>(AByte - Stop);
  }

  // The byte offset of UTF-16 position AUnits (the start of a character whose
  // second unit it names).
  std::size_t ByteAt(std::int64_t AUnits) {
    AUnits = std::max<std::int64_t>(AUnits, 0);
    if (AUnits < FUnits) FByte = 0, FUnits = 0;
    while (FUnits < AUnits && FByte < FText.size()) {
      const int Length = std::max(Utf8Length(static_cast<unsigned char>(FText[FByte])), 1);
      const int Width = Length == 4 ? 2 : 1;
      if (FUnits + Width > AUnits) return FByte;
      FUnits += Width;
      FByte += static_cast<std::size_t>(Length);
    }
    return FByte + static_cast<std::size_t>(AUnits - FUnits);
  }

private:
  std::string_view FText;
  std::size_t FByte = 0;
  std::int64_t FUnits = 0;
};

// Decodes one reference starting at "&" at AAt. Returns the character and sets
// AAfter behind the ";", or returns 0 when the text is no reference we know.
char32_t DecodeReference(std::string_view AText, std::size_t AAt, std::size_t& AAfter) {
  const std::size_t Body = AAt + 1;
  const std::size_t Semicolon = AText.substr(Body, 11).find(';');
  if (Semicolon == std::string_view::npos || Semicolon == 0) return 0;
  const std::string_view Name = AText.substr(Body, Semicolon);
  char32_t Code = 0;
  if (Name == "lt") Code = '<';
  else if (Name == "gt") Code = '>';
  else if (Name == "amp") Code = '&';
  else if (Name == "quot") Code = '"';
  else if (Name == "apos") Code = '\'';
  else if (Name[0] == '#') {
    const bool Hex = Name.size() > 1 && (Name[1] == 'x' || Name[1] == 'X');
    const std::string_view Digits = Name.substr(Hex ? 2 : 1);
    if (Digits.empty()) return 0;
    for (const char D : Digits) {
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
  AAfter = Body + Semicolon + 1;
  return Code;
}

// Appends AText with the predefined entities and character references decoded; an
// "&" that starts no reference stays as it is.
void AppendDecoded(std::string& AOut, std::string_view AText) {
  std::size_t Run = 0;
  for (std::size_t It = AText.find('&'); It != std::string_view::npos; It = AText.find('&', It)) {
    std::size_t After = 0;
    const char32_t Code = DecodeReference(AText, It, After);
    if (!Code) {
      ++It;
      continue;
    }
    AOut.append(AText.substr(Run, It - Run));
    AppendUtf8(AOut, Code);
    It = Run = After;
  }
  AOut.append(AText.substr(Run));
}

std::string Decoded(std::string_view AText) {
  if (AText.find('&') == std::string_view::npos) return std::string(AText);
  std::string Result;
  Result.reserve(AText.size());
  AppendDecoded(Result, AText);
  return Result;
}

} // namespace

class TKx_XmlParser {
public:
  TKx_XmlParser(TKx_XmlDocument& ADocument, TKx_StreamReader& AReader, std::string_view AText)
      : D(ADocument), R(AReader), T(AText), S(AText.data()), N(AText.size()), Positions(AText) {}

  void Run() { ParseXmlContent(nullptr, nullptr); }

private:
  // Lent for one load: the parser lives on the stack of Parse.
  TKx_XmlDocument& D;
  TKx_StreamReader& R;
  std::string_view T;
  const char* S;
  std::size_t N;
  std::size_t P = 0; // byte offset; steps past the end count one each
  TUtf16Positions Positions;
  bool ReaderFilled = false;
  int Depth = 0;
  std::string Scratch; // reused for text runs with references
  // Where the CDATA node that ended last ended: a section that follows it directly
  // continues it (the writer splits a text holding "]]>" that way). The node itself is
  // found again at use, as the last child of the section's parent.
  std::size_t LastDataEnd = std::string_view::npos;

  bool IsFFFFAt(std::size_t AAt) const {
    return AAt + 2 < N && static_cast<unsigned char>(S[AAt]) == 0xEF &&
           static_cast<unsigned char>(S[AAt + 1]) == 0xBF && static_cast<unsigned char>(S[AAt + 2]) == 0xBF;
  }

  // Where the character content starting at AFrom ends: at "<", ">", NUL, U+FFFF
  // or the end of the text. Eight bytes at a time while none of them may stop it.
  std::size_t ContentEnd(std::size_t AFrom) const {
    std::size_t At = AFrom;
    for (;;) {
      while (N - At >= 8 && !MayStopContent(S + At)) At += 8;
      if (At >= N) return N;
      const auto B = static_cast<unsigned char>(S[At]);
      if (ContentStops.Table[B] && (B != 0xEF || IsFFFFAt(At))) return At;
      ++At;
    }
  }

  // The next character: a byte (the lead byte for a longer character), EndOfText
  // past the end, and for U+FFFF, which looks the same to every caller.
  int Get() {
    if (P >= N) {
      ++P;
      return EndOfText;
    }
    if (IsFFFFAt(P)) {
      P += 3;
      return EndOfText;
    }
    return static_cast<unsigned char>(S[P++]);
  }
  bool AtEnd() const { return P > N; }

  // Get() steps over one byte; when AChar was the lead byte of a longer character,
  // its continuation bytes go too, so that no half character stays in the text.
  void SkipRestOfCharacter(int AChar) {
    if (AChar < 0xC0 || AChar == EndOfText) return;
    while (P < N && (static_cast<unsigned char>(S[P]) & 0xC0) == 0x80) ++P;
  }

  [[noreturn]] void Fail(std::string_view AMessage) {
    R.setPosition(Positions.UnitsAt(P));
    throw EKx_XmlParseError(&D, &R, AMessage);
  }

  std::unique_ptr<TKx_XmlNode> AskEvent(TKx_XmlNode* ACurrent, std::string_view ANamespace, std::string_view AName,
                                        TKx_XmlNodeKind AKind) {
    std::unique_ptr<TKx_XmlNode> Node;
    if (!D.FOnCreateNode) return Node;
    // The event may read on from the reader itself.
    if (!ReaderFilled) {
      R.BufferAll();
      ReaderFilled = true;
    }
    const std::int64_t Before = Positions.UnitsAt(P);
    R.setPosition(Before);
    // The load goes on filling the root and ACurrent.
    D.FOnCreateNode.Call({.Event = "OnCreateNode", .Sender = &D, .Holds = {D.FRoot.get()}}, &D, &R, ACurrent,
                         ANamespace, AName, AKind, Node);
    if (R.position() != Before) P = Positions.ByteAt(R.position());
    return Node;
  }

  // An element-like node under AParent (AParentElement when it is an element): the
  // event's, or a new element of AKind. Without an element parent the node belongs
  // to ATemporary and is discarded. AElement is the node when it is an element.
  TKx_XmlNode* ObtainElement(TKx_XmlNode* AParent, TKx_XmlElement* AParentElement, std::string_view ANamespace,
                             std::string_view AName, TKx_XmlNodeKind AKind,
                             std::unique_ptr<TKx_XmlNode>& ATemporary, TKx_XmlElement*& AElement) {
    if (std::unique_ptr<TKx_XmlNode> Node = AskEvent(AParent, ANamespace, AName, AKind)) {
      AElement = dynamic_cast<TKx_XmlElement*>(Node.get());
      if (AElement && AParentElement) {
        Node.release();
        return AParentElement->add(std::unique_ptr<TKx_XmlElement>(AElement));
      }
      ATemporary = std::move(Node);
      return ATemporary.get();
    }
    if (AParentElement) {
      AElement = TKx_XmlElement::Create(&D, *AParentElement, ANamespace, AName);
    } else {
      std::unique_ptr<TKx_XmlElement> Element = TKx_XmlElement::CreateDetached(&D, AParent, ANamespace, AName);
      AElement = Element.get();
      ATemporary = std::move(Element);
    }
    AElement->SetKind(AKind);
    return AElement;
  }

  std::string_view ReadXmlToken() {
    int C;
    do C = Get();
    while (IsWhitespace(C));
    if (C == 0 || AtEnd()) return {};
    if (!IsNameChar(C)) Fail("invalid character for token");
    const std::size_t Start = --P;
    std::size_t Stop = Start + 1;
    while (Stop < N && IsNameChar(static_cast<unsigned char>(S[Stop]))) ++Stop;
    P = Stop;
    return T.substr(Start, Stop - Start);
  }

  void ReadQualifiedName(std::string_view& ANamespace, std::string_view& AName) {
    AName = ReadXmlToken();
    if (P < N && S[P] == ':') {
      ANamespace = AName;
      ++P;
      AName = ReadXmlToken();
    }
  }

  // The text up to ATerminator; the position stays on its first character. When
  // the end comes first, the empty text and the position at the end.
  std::string_view ReadXmlUntilText(std::string_view ATerminator) {
    const std::size_t From = std::min(P, N);
    const std::size_t Hit = T.find(ATerminator, From);
    if (Hit == std::string_view::npos) {
      P = N;
      return {};
    }
    P = Hit;
    return T.substr(From, Hit - From);
  }

  std::string ReadXmlQuoted() {
    int C;
    do C = Get();
    while (IsWhitespace(C));
    if (C == 0 || AtEnd()) return {};
    if (C != '"' && C != '\'') Fail("invalid character");
    const std::size_t Start = P;
    const void* Hit = std::memchr(S + Start, C, N - Start);
    if (!Hit) {
      P = N;
      return {};
    }
    const std::size_t Stop = static_cast<std::size_t>(static_cast<const char*>(Hit) - S);
    P = Stop + 1;
    return Decoded(T.substr(Start, Stop - Start));
  }

  // ANode's content; AElement is ANode when it is an element.
  void ParseXmlContent(TKx_XmlNode* ANode, TKx_XmlElement* AElement) {
    for (;;) {
      const int C = Get();
      if (IsWhitespace(C)) continue;
      if (C == 0 || C == EndOfText) return;
      if (C == '<') {
        if (ParseXmlElement(ANode, AElement)) return;
        continue;
      }
      if (C == '>') Fail("invalid character \">\" found");
      if (ANode && ANode->Closed()) Fail("invalid character found");
      if (!AElement) Fail("node values only allowed for element nodes");
      std::size_t Start = --P;
      std::size_t Stop = ContentEnd(P);
      P = Stop;
      while (Start < Stop && static_cast<unsigned char>(S[Start]) <= 32) ++Start;
      while (Stop > Start && static_cast<unsigned char>(S[Stop - 1]) <= 32) --Stop;
      if (Start == Stop) continue;
      const std::string_view Run = T.substr(Start, Stop - Start);
      if (Run.find('&') == std::string_view::npos) {
        AElement->appendRawValue(Run);
      } else {
        Scratch.clear();
        AppendDecoded(Scratch, Run);
        AElement->appendRawValue(Scratch);
      }
    }
  }

  bool ParseXmlElement(TKx_XmlNode* AParent, TKx_XmlElement* AParentElement) {
    const std::size_t Opener = P - 1;
    ++D.FNodeCount;
    int C = Get();
    if (C == '/') return ParseEndTag(AParent, AParentElement);
    if (C == 0 || C == EndOfText) return false;
    if (C == '!') {
      C = Get();
      if (C == '-') ParseComment(AParent, AParentElement);
      else if (C == '[') ParseCData(AParent, AParentElement, Opener);
      else if (C == 'D' || C == 'd') ParseDocType(AParent, AParentElement);
      else SkipRestOfCharacter(C);
      return false;
    }
    if (C == '?') {
      ParseDeclaration();
      return true;
    }
    --P;
    ParseStartTag(AParent, AParentElement);
    return false;
  }

  bool ParseEndTag(TKx_XmlNode* AParent, TKx_XmlElement* AParentElement) {
    if (!AParentElement) Fail("parent node is not a xml element");
    std::string_view Namespace, Name;
    ReadQualifiedName(Namespace, Name);
    if (!AParent->equals(Namespace, Name))
      Fail(fmt::format("failed to close tag \"{}\" - closing tag \"{}\" found instead", AParent->Name(), Name));
    if (Get() != '>') Fail(fmt::format("invalid character in closing tag {}", Name));
    AParent->SetClosed(true);
    return true;
  }

  void ParseComment(TKx_XmlNode* AParent, TKx_XmlElement* AParentElement) {
    if (Get() != '-') Fail("\"<!--\" expected for valid comment, but \"<!-\" found");
    std::unique_ptr<TKx_XmlNode> Temporary;
    TKx_XmlElement* Element = nullptr;
    TKx_XmlNode* Node =
        ObtainElement(AParent, AParentElement, "", "COMMENT", TKx_XmlNodeKind::kxComment, Temporary, Element);
    Node->setRawValue(std::string(ReadXmlUntilText("-->")));
    if (Get() != '-' || Get() != '-') Fail("invalid character found - \"-\" expected");
    if (Get() != '>') Fail("invalid character found - \">\" expected");
    Node->SetClosed(true);
  }

  void ParseCData(TKx_XmlNode* AParent, TKx_XmlElement* AParentElement, std::size_t AOpener) {
    if (ReadXmlToken() != "CDATA") Fail("invalid character - \"CDATA[\" expected behind \"<![\"");
    if (Get() != '[') Fail("invalid character - \"[\" expected behind \"<![CDATA\"");
    // Only the writer's split of "]]>" joins: the section before ends in "]]" and
    // this one starts with ">". Two sections that merely touch stay two.
    TKx_XmlElement* LastData = !D.FOnCreateNode && AOpener == LastDataEnd && AParentElement &&
                                       AParentElement->Nodes()
                                   ? AParentElement->Nodes()->Last()
                                   : nullptr;
    const bool Continues = LastData && LastData->Kind() == TKx_XmlNodeKind::kxData && P < N && S[P] == '>' &&
                           LastData->getRawValue().ends_with("]]");
    std::unique_ptr<TKx_XmlNode> Temporary;
    TKx_XmlElement* Element = nullptr;
    TKx_XmlNode* Node =
        Continues ? LastData
                  : ObtainElement(AParent, AParentElement, "", "CDATA", TKx_XmlNodeKind::kxData, Temporary, Element);
    const std::string_view Text = ReadXmlUntilText("]]>");
    if (Continues) Node->appendRawValue(Text);
    else Node->setRawValue(std::string(Text));
    if (Get() != ']' || Get() != ']') Fail("invalid character found - \"]\" expected");
    if (Get() != '>') Fail("invalid character found - \">\" expected");
    Node->SetClosed(true);
    LastDataEnd = Temporary ? std::string_view::npos : P;
  }

  void ParseDocType(TKx_XmlNode* AParent, TKx_XmlElement* AParentElement) {
    std::string Word(1, 'D');
    Word.append(ReadXmlToken());
    if (UpperCase(Word) != "DOCTYPE")
      Fail("\"<!DOCTYPE\" expected for valid doctype-definition, but \"<!D?\" found");
    std::unique_ptr<TKx_XmlNode> Temporary;
    TKx_XmlElement* Element = nullptr;
    TKx_XmlNode* Node =
        ObtainElement(AParent, AParentElement, "", "DOCTYPE", TKx_XmlNodeKind::kxDocType, Temporary, Element);
    const std::size_t Hit = T.find('>', std::min(P, N));
    std::string Value;
    if (Hit == std::string_view::npos) {
      P = N;
    } else {
      Value.assign(T.substr(P, Hit - P));
      P = Hit;
    }
    Node->setRawValue(std::move(Value));
    if (Get() != '>') Fail("invalid character found - \">\" expected");
    Node->SetClosed(true);
  }

  void ParseDeclaration() {
    const std::string_view Name = ReadXmlToken();
    if (P < N && S[P] == ':') Fail("namespace declaration not allowed for xml core node");
    if (Name != "xml" && Name != "xml-stylesheet") Fail("xml header expected");
    if (D.FRoot) Fail("xml header already exist");
    const TKx_XmlNodeKind Kind =
        Name == "xml-stylesheet" ? TKx_XmlNodeKind::kxStylesheet : TKx_XmlNodeKind::kxDocument;
    std::unique_ptr<TKx_XmlNode> Temporary;
    TKx_XmlNode* Root;
    TKx_XmlElement* RootElement;
    std::unique_ptr<TKx_XmlNode> FromEvent = AskEvent(nullptr, "", Name, Kind);
    if (auto* Element = dynamic_cast<TKx_XmlElement*>(FromEvent.get())) {
      FromEvent.release();
      D.FRoot.reset(Element);
      Root = RootElement = Element;
    } else if (FromEvent) {
      Temporary = std::move(FromEvent);
      Root = Temporary.get();
      RootElement = nullptr;
    } else {
      D.FRoot = TKx_XmlElement::CreateDetached(&D, nullptr, "", Name);
      D.FRoot->SetKind(Kind);
      Root = RootElement = D.FRoot.get();
    }
    if (ParseXmlAttributes(Root, RootElement)) ParseXmlContent(Root, RootElement);
  }

  void ParseStartTag(TKx_XmlNode* AParent, TKx_XmlElement* AParentElement) {
    std::string_view Namespace, Name;
    ReadQualifiedName(Namespace, Name);
    if (Name.empty()) {
      if (Namespace.empty()) Fail("invalid char in tag name");
      Fail(fmt::format("incomplete namespace declaration \"{}\" for tag name", Namespace));
    }
    std::unique_ptr<TKx_XmlNode> Temporary;
    TKx_XmlElement* Element = nullptr;
    TKx_XmlNode* Node =
        ObtainElement(AParent, AParentElement, Namespace, Name, TKx_XmlNodeKind::kxDefault, Temporary, Element);
    if (ParseXmlAttributes(Node, Element)) {
      if (++Depth > TKx_XmlDocument::MaxDepth)
        Fail(fmt::format("element nesting deeper than {} levels", TKx_XmlDocument::MaxDepth));
      ParseXmlContent(Node, Element);
      --Depth;
    }
    if (!Namespace.empty() && !Node->defined(Namespace))
      Fail(fmt::format("namespace \"{}\" not defined for tag \"{}\"", Namespace, Name));
    if (!Node->Closed()) Fail(fmt::format("tag \"{}\" not closed", Node->getQualifiedName()));
  }

  bool ParseXmlAttributes(TKx_XmlNode* ANode, TKx_XmlElement* AElement) {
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
      ParseAttribute(ANode, AElement);
    }
    return false;
  }

  void ParseAttribute(TKx_XmlNode* ANode, TKx_XmlElement* AElement) {
    std::string_view Namespace, Name;
    ReadQualifiedName(Namespace, Name);
    if (Name.empty() && !Namespace.empty())
      Fail(fmt::format("incomplete namespace declaration \"{}\" for attribute name", Namespace));
    if (Namespace == "xmlns") {
      if (!AElement)
        Fail(fmt::format("failed to define namespace in none element node \"{}\"", ANode->getQualifiedName()));
      ParseAttributeValue(TKx_XmlNamespace::Create(&D, *AElement, "", Name), "namespace");
      return;
    }
    std::unique_ptr<TKx_XmlNode> Temporary;
    TKx_XmlNode* Attr;
    if (std::unique_ptr<TKx_XmlNode> FromEvent = AskEvent(ANode, Namespace, Name, TKx_XmlNodeKind::kxAttribute)) {
      // The event reads the value itself.
      auto* Attribute = dynamic_cast<TKx_XmlAttribute*>(FromEvent.get());
      if (Attribute && AElement) {
        FromEvent.release();
        Attr = AElement->addAttribute(std::unique_ptr<TKx_XmlAttribute>(Attribute));
      } else {
        Temporary = std::move(FromEvent);
        Attr = Temporary.get();
      }
    } else {
      if (AElement) {
        Attr = TKx_XmlAttribute::Create(&D, *AElement, Namespace, Name);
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

std::string_view XmlTextOf(std::span<const std::uint8_t> ABytes, std::string& AConverted) {
  const TEncoding* Encoding = nullptr;
  const std::size_t Mark = TEncoding::GetBufferEncoding(ABytes, Encoding);
  const std::span<const std::uint8_t> Body = ABytes.subspan(Mark);
  const std::string_view Text(reinterpret_cast<const char*>(Body.data()), Body.size());
  if (Encoding != &TEncoding::UTF8()) {
    // A dangling odd byte of UTF-16 text is no character.
    AConverted = Encoding->GetString(Body.first(Body.size() & ~std::size_t(1)));
    return AConverted;
  }
  if (!IsValidUtf8(Text)) {
    AConverted = Encoding->GetString(Body);
    return AConverted;
  }
  return Text;
}

void TKx_XmlDocument::Parse(std::span<const std::uint8_t> ABytes) {
  // The reader serves the create-node event and the positions of errors; the parser
  // itself reads the text as UTF-8.
  TKx_StreamReader Reader(ABytes, true);
  std::string Converted;
  const std::string_view Text = XmlTextOf(ABytes, Converted);
  // A root that this load created goes with a failure.
  struct TRootGuard {
    TKx_XmlDocument& Document;
    const TKx_XmlElement* Before;
    bool Done = false;
    ~TRootGuard() {
      if (!Done && Document.FRoot.get() != Before) Document.FRoot.reset();
    }
  } Guard{*this, FRoot.get()};
  const TKx_XmlNodeArenaScope Arena;
  TKx_XmlParser(*this, Reader, Text).Run();
  Guard.Done = true;
}

} // namespace Vorlane
