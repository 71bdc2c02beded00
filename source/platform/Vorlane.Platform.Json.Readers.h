#pragma once
// Token readers: a JSON source read one token at a time. TJsonReader is the base
// that every format derives from; TJsonTextReader reads JSON text.

#include "Vorlane.Platform.Json.Types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Vorlane {

/// Base of the token readers. Read() moves to the next token and answers false
/// at the end of the input; the accessors describe the current token. Which
/// accessor holds the value depends on the token: StringValue for PropertyName,
/// String, Comment and Raw; IntegerValue for Integer; FloatValue for Float; and
/// so on. Integer and Float tokens read from text also keep the number's text.
class TJsonReader {
public:
  TJsonReader() = default;
  TJsonReader(const TJsonReader&) = delete;
  TJsonReader& operator=(const TJsonReader&) = delete;
  virtual ~TJsonReader();

  /// Moves to the next token; false (and token None) when the input ends.
  bool Read();
  /// Passes over the current value: after a property name its value, after the
  /// start of a container everything up to its end token, which becomes current.
  virtual void Skip();
  /// Back to the state before the first Read.
  virtual void Rewind();
  /// Ends reading; Read answers false from now on.
  virtual void Close();

  TJsonToken TokenType() const noexcept { return FToken; }
  /// Nesting depth of the current token: 0 for the root value and its end token,
  /// 1 for the members of the root container, and so on.
  int Depth() const noexcept;

  const std::string& StringValue() const noexcept { return FString; }
  std::int64_t IntegerValue() const noexcept { return FInteger; }
  double FloatValue() const noexcept { return FFloat; }
  bool BooleanValue() const noexcept { return FBoolean; }
  TDateTime DateValue() const noexcept { return FDate; }
  const std::vector<std::uint8_t>& BytesValue() const noexcept { return FBytes; }
  TJsonBinaryType BinaryType() const noexcept { return FBinaryType; }
  const TJsonOid& OidValue() const noexcept { return FOid; }
  const TJsonRegEx& RegExValue() const noexcept { return FRegEx; }
  const TJsonDBRef& DBRefValue() const noexcept { return FDBRef; }
  const TJsonCodeWScope& CodeWScopeValue() const noexcept { return FCodeWScope; }
  /// The text of an Integer or Float token read from JSON text; empty otherwise.
  const std::string& NumberText() const noexcept { return FNumberText; }

protected:
  /// Reads one token and sets it with the Set* calls; false at the end.
  virtual bool ReadToken() = 0;

  void SetToken(TJsonToken AToken);
  void SetStringToken(TJsonToken AToken, std::string AValue);
  void SetIntegerToken(std::int64_t AValue, std::string ANumberText = {});
  void SetFloatToken(double AValue, std::string ANumberText = {});
  void SetBooleanToken(bool AValue);
  void SetDateToken(TDateTime AValue);
  void SetBytesToken(std::vector<std::uint8_t> AValue, TJsonBinaryType AType);
  void SetOidToken(const TJsonOid& AValue);
  void SetRegExToken(TJsonRegEx AValue);
  void SetDBRefToken(TJsonDBRef AValue);
  void SetCodeWScopeToken(TJsonCodeWScope AValue);
  /// Direct access for readers that fill a value in place (no copy).
  std::string& MutableString() noexcept { return FString; }
  std::vector<std::uint8_t>& MutableBytes() noexcept { return FBytes; }
  /// Number of containers open after the current token.
  int OpenContainers() const noexcept { return FOpen; }
  void ResetTokenState() noexcept;

private:
  TJsonToken FToken = TJsonToken::None;
  int FOpen = 0;
  std::string FString;
  std::string FNumberText;
  std::int64_t FInteger = 0;
  double FFloat = 0;
  bool FBoolean = false;
  TDateTime FDate = 0;
  std::vector<std::uint8_t> FBytes;
  TJsonBinaryType FBinaryType = TJsonBinaryType::Generic;
  TJsonOid FOid;
  TJsonRegEx FRegEx;
  TJsonDBRef FDBRef;
  TJsonCodeWScope FCodeWScope;
  bool FClosed = false;
};

/// Reads JSON text (UTF-8; a leading byte-order mark is skipped). The whole text
/// is checked when the reader is created: malformed text, a text that is not one
/// value, invalid UTF-8 and nesting deeper than 1000 raise EJsonReaderException
/// naming the byte offset. Numbers become Integer tokens when their text is a
/// plain integer that fits 64 bits, and Float tokens otherwise; both keep their text.
class TJsonTextReader : public TJsonReader {
public:
  explicit TJsonTextReader(std::string_view AText);
  ~TJsonTextReader() override;
  void Rewind() override;

protected:
  bool ReadToken() override;

private:
  struct TItem {
    TJsonToken Token;
    std::uint32_t Start; // offset of the token's text in FText
    std::uint32_t Length;
  };
  std::string FText; // string and name texts with escapes undone, number texts
  std::vector<TItem> FItems;
  std::size_t FNext = 0;
};

} // namespace Vorlane
