#pragma once
// Token writers: JSON produced one token at a time. TJsonWriter keeps the state
// (what may follow what) and copies whole token streams from a reader; formats
// derive from it. TJsonTextWriter writes JSON text, compact or indented;
// TJsonObjectWriter builds a tree of the JSON object model.

#include "Vorlane.Platform.Json.Types.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Vorlane {

class TJsonReader;
class TJSONValue;
struct TGUID;

/// Base of the token writers. Every Write call first checks that the token may
/// follow the tokens written so far (EJsonWriterException otherwise) and then lets
/// the format write it. Ending a container ends any inner one still open.
class TJsonWriter {
public:
  enum class TState : std::uint8_t {
    Start,
    Property,
    ObjectStart,
    Object,
    ArrayStart,
    Array,
    ConstructorStart,
    Constructor,
    Closed,
    Error
  };

  TJsonWriter();
  TJsonWriter(const TJsonWriter&) = delete;
  TJsonWriter& operator=(const TJsonWriter&) = delete;
  virtual ~TJsonWriter();

  TState WriteState() const noexcept { return FState; }
  /// Number of open containers.
  int Top() const noexcept { return int(FStack.size()); }

  /// Back to the start state, forgetting open containers.
  virtual void Rewind();
  /// Ends every open container, then refuses further tokens.
  virtual void Close();
  virtual void Flush();

  virtual void WriteComment(std::string_view AComment);
  virtual void WriteStartObject();
  virtual void WriteEndObject();
  virtual void WriteStartArray();
  virtual void WriteEndArray();
  virtual void WriteStartConstructor(std::string_view AName);
  virtual void WriteEndConstructor();
  virtual void WritePropertyName(std::string_view AName);
  virtual void WriteNull();
  virtual void WriteRaw(std::string_view AJson);
  virtual void WriteRawValue(std::string_view AJson);
  virtual void WriteUndefined();
  virtual void WriteValue(std::string_view AValue);
  void WriteValue(const char* AValue) { WriteValue(std::string_view(AValue)); }
  void WriteValue(const std::string& AValue) { WriteValue(std::string_view(AValue)); }
  virtual void WriteValue(std::int32_t AValue);
  virtual void WriteValue(std::uint32_t AValue);
  virtual void WriteValue(std::int64_t AValue);
  virtual void WriteValue(std::uint64_t AValue);
  virtual void WriteValue(float AValue);
  virtual void WriteValue(double AValue);
  virtual void WriteValue(bool AValue);
  /// A one-character string.
  virtual void WriteValue(char AValue);
  virtual void WriteValue(std::uint8_t AValue);
  virtual void WriteDateTime(TDateTime AValue);
  virtual void WriteValue(const TGUID& AValue);
  virtual void WriteValue(std::span<const std::uint8_t> AValue, TJsonBinaryType AType = TJsonBinaryType::Generic);
  virtual void WriteValue(const TJsonOid& AValue);
  virtual void WriteValue(const TJsonRegEx& AValue);
  virtual void WriteValue(const TJsonDBRef& AValue);
  virtual void WriteValue(const TJsonCodeWScope& AValue);
  virtual void WriteMinKey();
  virtual void WriteMaxKey();

  /// Copies the reader's current token and, for a property name or the start of a
  /// container, everything up to the end of that value. A reader that has not
  /// started is read first.
  void WriteToken(TJsonReader& AReader);

protected:
  enum class TContainer : std::uint8_t { Object, Array, Constructor };

  /// The state step of a value token.
  void InternalWriteValue(TJsonToken AToken);
  void InternalWriteStart(TJsonToken AToken, TContainer AContainer);
  void InternalWritePropertyName();
  void InternalWriteComment();
  /// Ends containers up to and including the innermost one of AContainer.
  void InternalWriteEnd(TContainer AContainer);

  /// Called for each container that ends, after the state step.
  virtual void WriteEnd(TJsonToken AToken);
  /// Called before a token that follows another in the same container.
  virtual void WriteValueDelimiter() {}
  /// Called where an indenting format breaks the line.
  virtual void WriteIndent() {}
  /// Called between a property name and its value.
  virtual void WriteIndentSpace() {}
  /// Whether the format lays out tokens on lines of their own.
  virtual bool Indenting() const { return false; }
  /// A number copied from a reader that kept its text. The default converts the
  /// text back into an integer or a double.
  virtual void WriteNumberText(TJsonToken AToken, std::string_view AText, std::int64_t AInteger, double AFloat);

  TContainer Peek() const { return FStack.back(); }

private:
  void AutoComplete(TJsonToken AToken);
  [[noreturn]] void RaiseInvalidToken(TJsonToken AToken) const;
  void WriteCurrentToken(TJsonReader& AReader);

  std::vector<TContainer> FStack;
  TState FState = TState::Start;
};

enum class TJsonFormatting : std::uint8_t { None, Indented };

/// Writes JSON text into a string. Strings are escaped like the object model's
/// compact text. Indented output puts every member and element on a line of its
/// own, indented by Indentation() blanks per level, lines ending in LF; empty
/// containers stay "{}" and "[]". Comments, constructors and raw text are
/// written as given; values beyond JSON (dates, binaries and the like) are
/// written as strings.
class TJsonTextWriter : public TJsonWriter {
public:
  /// Appends to AOutput, which must outlive the writer.
  explicit TJsonTextWriter(std::string& AOutput);
  ~TJsonTextWriter() override;

  TJsonFormatting Formatting() const noexcept { return FFormatting; }
  void SetFormatting(TJsonFormatting AValue) noexcept { FFormatting = AValue; }
  int Indentation() const noexcept { return FIndentation; }
  void SetIndentation(int AValue) noexcept { FIndentation = AValue; }

  void WriteComment(std::string_view AComment) override;
  void WriteStartObject() override;
  void WriteStartArray() override;
  void WriteStartConstructor(std::string_view AName) override;
  void WritePropertyName(std::string_view AName) override;
  void WriteNull() override;
  void WriteRaw(std::string_view AJson) override;
  void WriteRawValue(std::string_view AJson) override;
  void WriteUndefined() override;
  using TJsonWriter::WriteValue;
  void WriteValue(std::string_view AValue) override;
  void WriteValue(std::int32_t AValue) override;
  void WriteValue(std::uint32_t AValue) override;
  void WriteValue(std::int64_t AValue) override;
  void WriteValue(std::uint64_t AValue) override;
  void WriteValue(float AValue) override;
  void WriteValue(double AValue) override;
  void WriteValue(bool AValue) override;
  void WriteValue(char AValue) override;
  void WriteValue(std::uint8_t AValue) override;
  void WriteDateTime(TDateTime AValue) override;
  void WriteValue(const TGUID& AValue) override;
  void WriteValue(std::span<const std::uint8_t> AValue, TJsonBinaryType AType) override;
  void WriteValue(const TJsonOid& AValue) override;
  void WriteValue(const TJsonRegEx& AValue) override;
  void WriteValue(const TJsonDBRef& AValue) override;
  void WriteValue(const TJsonCodeWScope& AValue) override;
  void WriteMinKey() override;
  void WriteMaxKey() override;

protected:
  void WriteEnd(TJsonToken AToken) override;
  void WriteValueDelimiter() override;
  void WriteIndent() override;
  void WriteIndentSpace() override;
  bool Indenting() const override { return FFormatting == TJsonFormatting::Indented; }
  void WriteNumberText(TJsonToken AToken, std::string_view AText, std::int64_t AInteger, double AFloat) override;

private:
  void WriteStringValue(TJsonToken AToken, std::string_view AText);
  void WriteDouble(double AValue);
  std::string& FOutput;
  TJsonFormatting FFormatting = TJsonFormatting::None;
  int FIndentation = 4;
};

/// Builds a tree of the JSON object model from tokens. Numbers keep the text a
/// text reader found; other numbers get their shortest exact text. Values beyond
/// JSON become strings: a date as ISO 8601 UTC text, binary data as Base64, an
/// object id as 24 hexadecimal digits, a regular expression as /pattern/options,
/// code as its text; undefined, min key and max key become null.
class TJsonObjectWriter : public TJsonWriter {
public:
  TJsonObjectWriter();
  ~TJsonObjectWriter() override;

  /// The finished root value, or null when none has been written; the writer no
  /// longer holds it afterwards.
  [[nodiscard]] std::unique_ptr<TJSONValue> TakeJSON();
  /// The root value while the writer holds it, or null. An unfinished root holds
  /// what was closed so far: an open container joins its parent as it closes.
  const TJSONValue* JSON() const noexcept {
    return FRoot ? FRoot.get() : FContainers.empty() ? nullptr : FContainers.front().Container.get();
  }

  void Rewind() override;
  void WriteStartObject() override;
  void WriteStartArray() override;
  void WriteStartConstructor(std::string_view AName) override;
  void WritePropertyName(std::string_view AName) override;
  void WriteNull() override;
  void WriteRaw(std::string_view AJson) override;
  void WriteRawValue(std::string_view AJson) override;
  void WriteUndefined() override;
  using TJsonWriter::WriteValue;
  void WriteValue(std::string_view AValue) override;
  void WriteValue(std::int32_t AValue) override;
  void WriteValue(std::uint32_t AValue) override;
  void WriteValue(std::int64_t AValue) override;
  void WriteValue(std::uint64_t AValue) override;
  void WriteValue(float AValue) override;
  void WriteValue(double AValue) override;
  void WriteValue(bool AValue) override;
  void WriteValue(char AValue) override;
  void WriteValue(std::uint8_t AValue) override;
  void WriteDateTime(TDateTime AValue) override;
  void WriteValue(const TGUID& AValue) override;
  void WriteValue(std::span<const std::uint8_t> AValue, TJsonBinaryType AType) override;
  void WriteValue(const TJsonOid& AValue) override;
  void WriteValue(const TJsonRegEx& AValue) override;
  void WriteValue(const TJsonDBRef& AValue) override;
  void WriteValue(const TJsonCodeWScope& AValue) override;
  void WriteMinKey() override;
  void WriteMaxKey() override;

protected:
  void WriteEnd(TJsonToken AToken) override;
  void WriteNumberText(TJsonToken AToken, std::string_view AText, std::int64_t AInteger, double AFloat) override;

private:
  struct TOpen {
    std::string Key; // under which it joins an object
    std::unique_ptr<TJSONValue> Container;
  };
  void Append(std::unique_ptr<TJSONValue> AValue);
  void Open(std::unique_ptr<TJSONValue> AContainer);
  void Join(std::string AKey, std::unique_ptr<TJSONValue> AValue);
  void CloseContainer();
  std::unique_ptr<TJSONValue> FRoot;
  // The containers open now, outermost first; each is held here until it closes and
  // joins its parent, so nothing points into the tree while it grows.
  std::vector<TOpen> FContainers;
  std::string FPropertyName;
};

/// Shortest text that reads back as exactly AValue ("0.1", "1e+21"); whole
/// numbers below 1e17 as plain integers ("9000000000").
/// Raises EJsonWriterException for NaN and infinities, which JSON cannot hold.
[[nodiscard]] std::string JsonFloatText(double AValue);

} // namespace Vorlane
