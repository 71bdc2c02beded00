#pragma once
// Binary JSON (BSON, version 1.1): a token writer that writes BSON documents to
// a stream and a token reader that reads them back.

#include "Vorlane.Platform.Json.Readers.h"
#include "Vorlane.Platform.Json.Writers.h"
#include "Vorlane.Platform.Streams.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Vorlane {

/// Writes BSON: every container starts with a size placeholder that is filled in
/// when the container ends. Bytes collect in a small buffer that reaches the
/// stream in blocks and when the outermost container ends; a Flush with
/// containers still open writes them as if they ended there and moves the
/// stream back, so that the document goes on over those provisional bytes.
///
/// Keys are written as zero-terminated texts, so a key (or a regular expression)
/// holding a zero byte raises EJsonWriterException, as do comments, constructors,
/// raw JSON and a document beyond 2 GiB. Dates are stored as milliseconds since
/// 1970-01-01 UTC, GUIDs as binary subtype 4 in the standard (RFC 4122) byte
/// order, unsigned integers as the signed integers of the same bits.
class TBsonWriter : public TJsonWriter {
public:
  /// Writes at AStream's position; AStream must outlive the writer.
  explicit TBsonWriter(TStream& AStream);
  /// Closes the writer unless it is closed; a failure there is dropped.
  ~TBsonWriter() override;

  TStream& Stream() const noexcept { return FStream; }

  void Rewind() override;
  void Close() override;
  void Flush() override;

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
  /// JavaScript code (element type 0x0D).
  void WriteCode(std::string_view ACode);

protected:
  void WriteEnd(TJsonToken AToken) override;

  /// The element's type byte and its key (none outside a container).
  void WriteElementType(std::uint8_t AType);
  void PutByte(std::uint8_t AValue) { FBuffer.push_back(AValue); }
  void PutInt32(std::int32_t AValue);
  void PutInt64(std::int64_t AValue);
  void PutDouble(double AValue);
  /// Length, bytes and terminator.
  void PutString(std::string_view AValue);
  /// Bytes and terminator; raises for a zero byte inside.
  void PutCString(std::string_view AValue, const char* AWhat);
  /// Writes AEnd - AAt at the stream position AAt.
  void PatchInt32(std::int64_t AAt, std::int64_t AEnd);
  /// Stream position of the next byte written.
  std::int64_t Here() const noexcept { return FBufferStart + std::int64_t(FBuffer.size()); }
  void EnsureStart();
  /// Writes the buffered bytes once no container is open any more, and hands
  /// bytes to the stream in blocks while a large document grows.
  void EndOfValue();

private:
  struct TBsonContainer {
    std::int64_t Position; // stream position of the size field
    bool IsArray;
    std::uint32_t Index; // key of the next array element
  };

  TStream& FStream;
  std::vector<std::uint8_t> FBuffer;
  std::int64_t FBufferStart = -1; // stream position of FBuffer[0]; the stream stands there
  std::vector<TBsonContainer> FContainers;
  std::string FPropertyName;
};

/// Reads BSON as tokens: the root document (or array, with
/// ReadRootValueAsArray) and everything in it. The root is read from the stream
/// as a whole once its size is known (a memory stream is read in place and must
/// not change while the reader reads), and the stream is left right behind it.
///
/// Malformed input raises EJsonReaderException, and nothing of a bad document
/// counts as read: a document cut short, a size or length outside what its
/// container has left (strings and binaries at least their minimum, containers at
/// least 5 bytes), a missing terminator, an unknown element type, text that is
/// not UTF-8, a date outside the years 1 to 9999 and nesting deeper than 1000
/// levels. Dates keep their milliseconds.
class TBsonReader : public TJsonReader {
public:
  explicit TBsonReader(TStream& AStream, bool AReadRootValueAsArray = false);
  ~TBsonReader() override;

  bool ReadRootValueAsArray() const noexcept { return FReadRootValueAsArray; }
  void SetReadRootValueAsArray(bool AValue) noexcept { FReadRootValueAsArray = AValue; }

  /// After a property name, passes over its value without decoding it where
  /// the value is a string, code, binary or code with scope (the token becomes
  /// an empty one of that kind); at the start of a container, passes over its
  /// contents so that the next read gives its end token.
  void Skip() override;
  void Rewind() override;
  void Close() override;

protected:
  bool ReadToken() override;

private:
  struct TContainerContext {
    std::uint8_t Type;   // 3 document, 4 array
    std::size_t End;     // offset of the container's terminator
  };
  enum class TReadState : std::uint8_t { Start, InContainer, AfterPropertyName, Finished };

  void ReadRoot();
  void ReadValue(std::uint8_t AType);
  static std::string FloatText(double AValue);
  void PushContainer(std::uint8_t AType, std::size_t AStart, std::int32_t ALength);
  [[noreturn]] void Fail(const std::string& AMessage) const;
  void Need(std::size_t ACount) const;
  std::uint8_t GetByte();
  std::int32_t GetInt32();
  std::int64_t GetInt64();
  double GetDouble();
  std::string_view GetString();
  std::string_view GetCString();
  void CheckUtf8(std::string_view AText) const;
  std::size_t Left() const noexcept;

  TStream& FStream;
  bool FReadRootValueAsArray;
  TReadState FReadState = TReadState::Start;
  std::uint8_t FCurrentElementType = 0;
  const std::uint8_t* FData = nullptr; // the root document, in the stream's memory or in FOwned
  std::vector<std::uint8_t> FOwned;
  std::size_t FPos = 0;
  std::vector<TContainerContext> FStack;
};

} // namespace Vorlane
