#pragma once
// The entry point of the XML layer: a document that loads with a recursive-descent
// parser over TKx_StreamReader, saves through TKx_StreamWriter, owns its root tree
// and types every value text of its nodes.

#include "Vorlane.Platform.Event.h"
#include "Vorlane.Platform.SysUtils.h"
#include "Vorlane.Xml.Node.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Vorlane {

class TStream;
class TKx_StreamReader;
class TKx_StreamWriter;

/// A parse failure: the message, then ` ["<filename>" at <position>]` where the
/// position counts UTF-16 code units read so far.
class EKx_XmlParseError : public Exception {
public:
  EKx_XmlParseError(const TKx_XmlDocument* ADocument, const TKx_StreamReader* AStream, std::string_view AMessage);
};

/// A failure while saving: the message, then ` ["<filename>" at 0]`.
class EKx_XmlStoringError : public Exception {
public:
  EKx_XmlStoringError(const TKx_XmlDocument* ADocument, const TKx_StreamWriter* AStream, std::string_view AMessage);
};

/// Called before the parser creates a node; a node returned in ANode is used instead
/// (the parser attaches it where it would have attached its own). The load uses the
/// document, its root and ACurrent across the call: a handler frees them (or the root
/// handed back by SetRoot) only through FreeLater, and a clear or remove that would
/// free ACurrent is refused.
using TKx_OnCreateNode =
    TEvent<void(TKx_XmlDocument* ASender, TKx_StreamReader* AStream, TKx_XmlNode* ACurrent,
                       std::string_view ANamespace, std::string_view AName, TKx_XmlNodeKind AKind,
                       std::unique_ptr<TKx_XmlNode>& ANode)>;

/// The number settings a document types and writes its values with.
struct TKx_XmlFormatSettings {
  char DecimalSeparator = '.';
};

/// The text of an XML file as the parser reads it: after the byte-order mark, UTF-16
/// decoded to UTF-8 (a dangling odd byte dropped), UTF-8 as it is unless invalid.
/// AConverted holds the text when it had to be converted.
std::string_view XmlTextOf(std::span<const std::uint8_t> ABytes, std::string& AConverted);

/// Guardable: a node built for a document holds it weakly.
class TKx_XmlDocument : public TGuardable {
public:
  /// Elements nested deeper than this are refused instead of exhausting the stack.
  static constexpr int MaxDepth = 1000;

  TKx_XmlDocument();
  ~TKx_XmlDocument();
  TKx_XmlDocument(const TKx_XmlDocument&) = delete;
  TKx_XmlDocument& operator=(const TKx_XmlDocument&) = delete;

  int TokenBufferSize() const noexcept { return FTokenBufferSize; }
  /// Raises EArgumentOutOfRangeException for values below 1.
  void SetTokenBufferSize(int ASize);
  const TKx_XmlFormatSettings& Format() const noexcept { return FFormat; }
  void SetFormat(const TKx_XmlFormatSettings& AFormat) { FFormat = AFormat; }
  const std::string& Filename() const noexcept { return FFilename; }
  void SetFilename(std::string AFilename) { FFilename = std::move(AFilename); }
  /// Constructs beginning with "<" read by every load so far.
  int NodeCount() const noexcept { return FNodeCount; }
  TKx_XmlElement* Root() const noexcept { return FRoot.get(); }
  /// Makes ARoot the root and hands the previous root to the caller.
  std::unique_ptr<TKx_XmlElement> SetRoot(std::unique_ptr<TKx_XmlElement> ARoot);
  const TKx_OnCreateNode& OnCreateNode() const noexcept { return FOnCreateNode; }
  void SetOnCreateNode(TKx_OnCreateNode AEvent) { FOnCreateNode = std::move(AEvent); }

  /// Parses the whole of AStream (from position 0) into this document.
  void loadFromStream(TStream& AStream);
  void loadFromString(std::string_view AData);
  void loadFromBytes(std::span<const std::uint8_t> AData);
  void loadFromFile(const std::string& AFilename);
  /// Parses bytes (UTF-8, or UTF-16 with its byte-order mark).
  void loadFromMemory(std::span<const std::uint8_t> AData);

  /// Writes the tree as UTF-8 from position 0 and cuts the stream behind it;
  /// does nothing without root.
  void saveToStream(TStream* AStream, bool ABeautify);
  std::string saveToString(bool ABeautify) const;
  std::vector<std::uint8_t> saveToBytes(bool ABeautify) const;
  void saveToFile(const std::string& AFilename, bool ABeautify);

  /// The typing rule with this document's number settings.
  TKx_XmlValue StringToValue(std::string_view AData) const;

private:
  /// Parses the bytes (UTF-8, or UTF-16 by its byte-order mark) into this document.
  void Parse(std::span<const std::uint8_t> ABytes);
  friend class TKx_XmlParser;

  int FTokenBufferSize = 16;
  TKx_XmlFormatSettings FFormat;
  std::string FFilename;
  int FNodeCount = 0;
  std::unique_ptr<TKx_XmlElement> FRoot;
  TKx_OnCreateNode FOnCreateNode;
};

} // namespace Vorlane
