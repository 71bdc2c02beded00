#pragma once
// Serialisation of the XML node model: the whole document is collected as text in
// memory, optionally beautified (one TAB per level, CR LF line ends), then written
// at once as UTF-8 without byte-order mark.

#include "Vorlane.Platform.GuardedPtr.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace Vorlane {

class TStream;

/// Collects a document's text and writes it to a target stream (not owned).
class TKx_StreamWriter {
public:
  TKx_StreamWriter(TStream* AStream, bool ABeautify);
  TKx_StreamWriter(const TKx_StreamWriter&) = delete;
  TKx_StreamWriter& operator=(const TKx_StreamWriter&) = delete;

  bool beautified() const noexcept { return FBeautified; }
  void setBeautified(bool ABeautified) noexcept { FBeautified = ABeautified; }

  /// Appends AData, after the current indentation when AIndent is true.
  void write(std::string_view AData, bool AIndent = false) {
    if (AIndent) Put(FIndent);
    Put(AData);
  }
  /// Appends element text; "&", "<", ">" become references, and so do blanks and
  /// control characters at either end, which the reader would otherwise trim away.
  void writeText(std::string_view AData);
  /// Appends an attribute value for double quotes ("&", "<", ">" and "\"" escaped).
  void writeAttributeValue(std::string_view AData);
  /// Opens the CDATA section of a node holding AData, after the indentation when
  /// AIndent is true.
  void openCData(std::string_view AData, bool AIndent);
  /// Appends CDATA content; a "]]>" inside is split across two adjacent sections.
  void writeCData(std::string_view AData);
  /// Closes the CDATA section of a node holding AData.
  void closeCData(std::string_view AData);
  /// Appends CR LF.
  void crlf();
  /// One indentation level more or less (only when beautifying).
  void indent();
  void outdent();

  /// The text collected so far (UTF-8).
  const std::string& Text() const noexcept;
  /// Hands the collected text over; the writer is empty afterwards.
  std::string takeText() noexcept;
  /// Writes the collected text to the target from position 0 and cuts the target
  /// behind it, so that no stale bytes of an earlier, longer text remain.
  void flush();

private:
  // Appends go straight into spare room at the end of the buffer; it grows by
  // doubling. This is the hot path of every save.
  void Put(std::string_view AData) {
    if (AData.size() > FText.size() - FUsed) Grow(AData.size());
    std::memcpy(FText.data() + FUsed, AData.data(), AData.size());
    FUsed += AData.size();
  }
  void Put(char AChar) {
    if (FUsed == FText.size()) Grow(1);
    FText[FUsed++] = AChar;
  }
  void Grow(std::size_t AMore);
  void PutEscaped(std::string_view AData, const bool (&AEscapes)[256]);
  void PutCharRef(unsigned char AChar);

  // The text is the first FUsed characters; Text() cuts the spare room off.
  mutable std::string FText;
  mutable std::size_t FUsed = 0;
  std::string FIndent;
  // Where the last CDATA section ended when its text ends in "]]": a section that
  // follows right there and starts with ">" would read as the split of a "]]>".
  std::size_t FJoinableCDataEnd = std::string::npos;
  /// The caller's, who may free it first (flushing then fails); null for a writer
  /// that only collects text.
  TGuardedPtr<TStream> FStream;
  bool FToStream;
  bool FBeautified;
};

} // namespace Vorlane
