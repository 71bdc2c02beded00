/*
 * Converts between this library's JSON token stream and BSON bytes, in both directions.
 * TBsonWriter lets the base writer check and record each call, then appends the element's type
 * byte, its key and its payload to FBuffer. Each open container keeps the stream position of its
 * size field, and that placeholder is patched once the container ends. EndOfValue writes the
 * buffer when the outermost value is done, or spills it in 64 KiB blocks. TBsonReader loads the
 * whole root document, then walks it with FPos under a stack of container ends that bounds every
 * read, and a state machine that splits a document element into a property-name token followed by
 * its value token.
 */
#include "Vorlane.JSON.BSON.h"

#include "Vorlane.Platform.Guid.h"

#include <fmt/format.h>

#include <array>
#include <bit>
#include <cmath>
#include <charconv>
#include <cstring>
#include <limits>

namespace Vorlane {

namespace {

// BSON stores its integers and doubles little-endian, and the Put and Get helpers copy the
// machine's own bytes with memcpy, so a big-endian host would read and write every number
// byte-swapped.
static_assert(std::endian::native == std::endian::little, "BSON integers are stored as the machine's own");

// Counted in reader stack entries, the root included.
constexpr int MaxDepth = 1000;
// Once FBuffer reaches this many bytes while containers are still open, EndOfValue hands it to the
// stream.
constexpr std::size_t SpillSize = 65536;
// BSON sizes are signed 32-bit fields, so this bounds every document, string and binary length.
constexpr std::int64_t MaxDocumentSize = std::numeric_limits<std::int32_t>::max();

enum : std::uint8_t {
  btDouble = 0x01,
  btString = 0x02,
  btDocument = 0x03,
  btArray = 0x04,
  btBinary = 0x05,
  btUndefined = 0x06,
  btObjectId = 0x07,
  btBoolean = 0x08,
  btDateTime = 0x09,
  btNull = 0x0A,
  btRegEx = 0x0B,
  btDBPointer = 0x0C,
  btCode = 0x0D,
  btSymbol = 0x0E,
  btCodeWScope = 0x0F,
  btInt32 = 0x10,
  btTimestamp = 0x11,
  btInt64 = 0x12,
  btMaxKey = 0x7F,
  btMinKey = 0xFF
};

// True when AText is well-formed UTF-8 (no overlong forms, surrogates or values
// beyond U+10FFFF).
bool IsUtf8(std::string_view AText) {
  const auto* P = reinterpret_cast<const std::uint8_t*>(AText.data());
  const auto* End = P + AText.size();
  // Each pass consumes either eight ASCII bytes, one ASCII byte or one whole multi-byte sequence.
  while (P < End) {
    // Plain ASCII eight bytes at a time.
    if (End - P >= 8) {
      std::uint64_t Word;
      std::memcpy(&Word, P, 8);
      // If any of the eight bytes has its high bit set, the loop falls through to the byte-by-byte
      // check from P.
      if ((Word & 0x8080808080808080ull) == 0) {
        P += 8;
        continue;
      }
    }
    const std::uint8_t C = *P;
    if (C < 0x80) {
      ++P;
      continue;
    }
    int Count;
    std::uint32_t Min;
    std::uint32_t Code;
    // The lead byte fixes how many continuation bytes follow and the smallest code point that
    // length may encode. For example, C3 A9 gives Count 1 and Code 0x03, then (0x03 << 6) | 0x29 =
    // 0xE9, which is at least 0x80 and so is accepted.
    if ((C & 0xE0) == 0xC0) {
      Count = 1, Min = 0x80, Code = C & 0x1F;
    } else if ((C & 0xF0) == 0xE0) {
      Count = 2, Min = 0x800, Code = C & 0x0F;
    } else if ((C & 0xF8) == 0xF0) {
      Count = 3, Min = 0x10000, Code = C & 0x07;
    } else {
      return false;
    }
    // The lead byte plus Count continuation bytes need End - P >= Count + 1.
    if (End - P <= Count)
      return false;
    for (int I = 1; I <= Count; ++I) {
      if ((P[I] & 0xC0) != 0x80)
        return false;
      Code = (Code << 6) | (P[I] & 0x3F);
    }
    // Min rejects overlong forms such as C0 80, which decodes to 0. The other tests reject values
    // past U+10FFFF and UTF-16 surrogates.
    if (Code < Min || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF))
      return false;
    P += Count + 1;
  }
  return true;
}

} // namespace

// ---- TBsonWriter ----------------------------------------------------------------

TBsonWriter::TBsonWriter(TStream& AStream) : FStream(AStream) {}

// Any exception from Close is swallowed here, so an unclosed document may stay incomplete without
// notice; call Close yourself to see such errors.
TBsonWriter::~TBsonWriter() {
  try {
    if (WriteState() != TState::Closed)
      Close();
  } catch (...) {
    // A destructor must not throw; Close reports the failure to callers that care.
  }
}

// FBufferStart returns to -1, so the next write takes the stream's position afresh through
// EnsureStart.
void TBsonWriter::Rewind() {
  TJsonWriter::Rewind();
  FContainers.clear();
  FBuffer.clear();
  FBufferStart = -1;
  FPropertyName.clear();
}

void TBsonWriter::Close() {
  TJsonWriter::Close();
  FContainers.clear();
}

// Ties FBuffer[0] to the stream's current position the first time bytes are buffered after a reset
// or a write-out. Here() and PatchInt32 depend on this.
void TBsonWriter::EnsureStart() {
  if (FBufferStart < 0)
    FBufferStart = FStream.Position();
}

// With nothing buffered and no container open there is nothing to do. With no container open, the
// buffer is complete BSON and is written as is.
void TBsonWriter::Flush() {
  if (FBuffer.empty() && FContainers.empty())
    return;
  EnsureStart();
  if (FContainers.empty()) {
    FStream.WriteBuffer(FBuffer);
    FBuffer.clear();
    FBufferStart = -1;
    return;
  }
  // Containers still open: write them as if they ended here (a pending key gets a
  // null value), then step back so that the document continues over those bytes.
  const std::size_t Kept = FBuffer.size();
  // Null element, terminators and size patches are appended after the real content. PatchInt32 may
  // write sizes of containers that began before FBufferStart straight into the stream.
  try {
    if (WriteState() == TState::Property) {
      PutByte(btNull);
      PutCString(FPropertyName, "key");
    }
    // Innermost first, so each outer size covers the inner container's terminator.
    for (auto It = FContainers.rbegin(); It != FContainers.rend(); ++It) {
      PutByte(0);
      PatchInt32(It->Position, Here());
    }
    // On failure the provisional bytes are cut off again, and the stream goes back to where the
    // buffer starts, so the writer's state is as before the Flush.
    FStream.WriteBuffer(FBuffer);
  } catch (...) {
    FBuffer.resize(Kept);
    FStream.SetPosition(FBufferStart);
    throw;
  }
  // Only the real content counts as written. The stream stands at its end, so later bytes
  // overwrite the provisional null element, terminators and sizes, and a later WriteEnd patches
  // the real sizes.
  FBufferStart += std::int64_t(Kept);
  FStream.SetPosition(FBufferStart);
  FBuffer.clear();
}

// A scalar or container that finishes at top level leaves FContainers empty, and Flush then writes
// the buffer out.
void TBsonWriter::EndOfValue() {
  if (FContainers.empty()) {
    Flush();
  } else if (FBuffer.size() >= SpillSize) {
    // Hand finished bytes to the stream as the document grows; sizes of the
    // containers they hold are patched in the stream later.
    FStream.WriteBuffer(FBuffer);
    // Container positions below the new FBufferStart are now patched through the stream rather
    // than in FBuffer.
    FBufferStart += std::int64_t(FBuffer.size());
    FBuffer.clear();
  }
}

// All Put helpers only append to FBuffer; nothing reaches the stream until a flush or spill.
void TBsonWriter::PutInt32(std::int32_t AValue) {
  const std::size_t At = FBuffer.size();
  FBuffer.resize(At + 4);
  std::memcpy(FBuffer.data() + At, &AValue, 4);
}

void TBsonWriter::PutInt64(std::int64_t AValue) {
  const std::size_t At = FBuffer.size();
  FBuffer.resize(At + 8);
  std::memcpy(FBuffer.data() + At, &AValue, 8);
}

void TBsonWriter::PutDouble(double AValue) { PutInt64(std::bit_cast<std::int64_t>(AValue)); }

void TBsonWriter::PutString(std::string_view AValue) {
  // The stored length counts the terminator, so the text must leave room for +1 within int32. For
  // example, "ab" is written as length 3, then 'a', 'b', 0.
  if (AValue.size() >= std::size_t(MaxDocumentSize))
    throw EJsonWriterException("bson string too long");
  PutInt32(std::int32_t(AValue.size() + 1));
  FBuffer.insert(FBuffer.end(), AValue.begin(), AValue.end());
  FBuffer.push_back(0);
}

void TBsonWriter::PutCString(std::string_view AValue, const char* AWhat) {
  // A zero byte would end the text early and shift every byte behind it.
  if (AValue.find('\0') != std::string_view::npos)
    throw EJsonWriterException(fmt::format("bson {} must not hold a zero character", AWhat));
  FBuffer.insert(FBuffer.end(), AValue.begin(), AValue.end());
  FBuffer.push_back(0);
}

// The size counts everything from the size field up to and including the terminator. An empty
// document gives 4 + 1 = 5.
void TBsonWriter::PatchInt32(std::int64_t AAt, std::int64_t AEnd) {
  const std::int64_t Size = AEnd - AAt;
  if (Size > MaxDocumentSize)
    throw EJsonWriterException("bson document larger than 2 GiB");
  const auto Value = std::int32_t(Size);
  // Still buffered: patch in memory. Already spilled: seek back, write the four bytes, and return
  // to FBufferStart, where the stream must stand for the next write.
  if (AAt >= FBufferStart) {
    std::memcpy(FBuffer.data() + (AAt - FBufferStart), &Value, 4);
  } else {
    FStream.SetPosition(AAt);
    FStream.WriteBuffer(&Value, 4);
    FStream.SetPosition(FBufferStart);
  }
}

// Every element inside a container starts with its type byte and then its key. A root container or
// top-level value gets only the type byte.
void TBsonWriter::WriteElementType(std::uint8_t AType) {
  EnsureStart();
  PutByte(AType);
  if (FContainers.empty())
    return;
  TBsonContainer& Parent = FContainers.back();
  // Array keys are the element's index in decimal, counted per array. For example, the third
  // element gets the key "2". Twelve chars hold any uint32.
  if (Parent.IsArray) {
    char Digits[12];
    const auto End = std::to_chars(Digits, Digits + sizeof Digits, Parent.Index++).ptr;
    FBuffer.insert(FBuffer.end(), Digits, End);
    FBuffer.push_back(0);
  } else {
    FBuffer.insert(FBuffer.end(), FPropertyName.begin(), FPropertyName.end());
    FBuffer.push_back(0);
  }
}

// The container's own terminator is written before its size is patched, so the size includes it.
void TBsonWriter::WriteEnd(TJsonToken AToken) {
  const TBsonContainer Ending = FContainers.back();
  FContainers.pop_back();
  PutByte(0);
  PatchInt32(Ending.Position, Here());
  EndOfValue();
}

void TBsonWriter::WriteComment(std::string_view) {
  throw EJsonWriterException("JSON-Kommentar kann nicht als BSON geschrieben werden");
}

void TBsonWriter::WriteStartConstructor(std::string_view) {
  throw EJsonWriterException("JSON-Konstruktor kann nicht als BSON geschrieben werden");
}

void TBsonWriter::WriteRaw(std::string_view) {
  throw EJsonWriterException("Roh-JSON kann nicht als BSON geschrieben werden");
}

void TBsonWriter::WriteRawValue(std::string_view) {
  throw EJsonWriterException("Roh-JSON kann nicht als BSON geschrieben werden");
}

// Only a nested object is an element with a type byte and key; the root document is bare.
void TBsonWriter::WriteStartObject() {
  TJsonWriter::WriteStartObject();
  if (!FContainers.empty())
    WriteElementType(btDocument);
  EnsureStart();
  // Position is recorded before the placeholder goes in, so it names the size field itself.
  FContainers.push_back({Here(), false, 0});
  PutInt32(0);
}

void TBsonWriter::WriteStartArray() {
  TJsonWriter::WriteStartArray();
  if (!FContainers.empty())
    WriteElementType(btArray);
  EnsureStart();
  FContainers.push_back({Here(), true, 0});
  PutInt32(0);
}

void TBsonWriter::WritePropertyName(std::string_view AName) {
  // Checked before the base writer records the name, so a rejected key leaves the writer in the
  // Property state it was in. WriteElementType writes FPropertyName later, when the value arrives.
  if (AName.find('\0') != std::string_view::npos)
    throw EJsonWriterException("bson key must not hold a zero character");
  TJsonWriter::WritePropertyName(AName);
  FPropertyName.assign(AName);
}

void TBsonWriter::WriteNull() {
  TJsonWriter::WriteNull();
  WriteElementType(btNull);
  EndOfValue();
}

void TBsonWriter::WriteUndefined() {
  TJsonWriter::WriteUndefined();
  WriteElementType(btUndefined);
  EndOfValue();
}

void TBsonWriter::WriteValue(std::string_view AValue) {
  TJsonWriter::WriteValue(AValue);
  WriteElementType(btString);
  PutString(AValue);
  EndOfValue();
}

void TBsonWriter::WriteCode(std::string_view ACode) {
  // The base writer counts this as a string value for its state checks; the bytes differ only in
  // the type byte.
  InternalWriteValue(TJsonToken::String);
  WriteElementType(btCode);
  PutString(ACode);
  EndOfValue();
}

void TBsonWriter::WriteValue(std::int32_t AValue) {
  TJsonWriter::WriteValue(AValue);
  WriteElementType(btInt32);
  PutInt32(AValue);
  EndOfValue();
}

void TBsonWriter::WriteValue(std::uint32_t AValue) {
  TJsonWriter::WriteValue(AValue);
  WriteElementType(btInt32);
  // The bits are kept, so values above INT32_MAX come back negative. For example, 4294967295 reads
  // back as -1.
  PutInt32(std::bit_cast<std::int32_t>(AValue));
  EndOfValue();
}

void TBsonWriter::WriteValue(std::int64_t AValue) {
  TJsonWriter::WriteValue(AValue);
  WriteElementType(btInt64);
  PutInt64(AValue);
  EndOfValue();
}

// As with uint32, values above INT64_MAX are stored and read back as negative int64 values.
void TBsonWriter::WriteValue(std::uint64_t AValue) {
  TJsonWriter::WriteValue(AValue);
  WriteElementType(btInt64);
  PutInt64(std::bit_cast<std::int64_t>(AValue));
  EndOfValue();
}

void TBsonWriter::WriteValue(float AValue) { WriteValue(double{AValue}); }

void TBsonWriter::WriteValue(double AValue) {
  TJsonWriter::WriteValue(AValue);
  WriteElementType(btDouble);
  PutDouble(AValue);
  EndOfValue();
}

void TBsonWriter::WriteValue(bool AValue) {
  TJsonWriter::WriteValue(AValue);
  WriteElementType(btBoolean);
  PutByte(AValue ? 1 : 0);
  EndOfValue();
}

void TBsonWriter::WriteValue(char AValue) { WriteValue(std::string_view(&AValue, 1)); }

void TBsonWriter::WriteValue(std::uint8_t AValue) { WriteValue(std::int32_t{AValue}); }

void TBsonWriter::WriteDateTime(TDateTime AValue) {
  const std::int64_t Millis = DateTimeToUnixMilliseconds(AValue);
  TJsonWriter::WriteDateTime(AValue);
  WriteElementType(btDateTime);
  PutInt64(Millis);
  EndOfValue();
}

void TBsonWriter::WriteValue(const TGUID& AValue) {
  // Subtype 4 is a UUID in network byte order: the first three fields big-endian.
  std::array<std::uint8_t, 16> Bytes{};
  Bytes[0] = std::uint8_t(AValue.D1 >> 24);
  Bytes[1] = std::uint8_t(AValue.D1 >> 16);
  Bytes[2] = std::uint8_t(AValue.D1 >> 8);
  Bytes[3] = std::uint8_t(AValue.D1);
  Bytes[4] = std::uint8_t(AValue.D2 >> 8);
  Bytes[5] = std::uint8_t(AValue.D2);
  Bytes[6] = std::uint8_t(AValue.D3 >> 8);
  Bytes[7] = std::uint8_t(AValue.D3);
  std::copy(AValue.D4.begin(), AValue.D4.end(), Bytes.begin() + 8);
  WriteValue(std::span<const std::uint8_t>(Bytes), TJsonBinaryType::Uuid);
}

void TBsonWriter::WriteValue(std::span<const std::uint8_t> AValue, TJsonBinaryType AType) {
  // The limit leaves room for the four extra bytes the old subtype adds to the stored length.
  if (AValue.size() >= std::size_t(MaxDocumentSize) - 4)
    throw EJsonWriterException("bson binary value too long");
  TJsonWriter::WriteValue(AValue, AType);
  WriteElementType(btBinary);
  const auto Count = std::int32_t(AValue.size());
  // The old binary subtype carries its length a second time inside the value.
  PutInt32(AType == TJsonBinaryType::BinaryOld ? Count + 4 : Count);
  // The subtype byte comes after the length but is not counted in it. For BinaryOld, the outer
  // length covers the inner length field plus the data.
  PutByte(std::uint8_t(AType));
  if (AType == TJsonBinaryType::BinaryOld)
    PutInt32(Count);
  FBuffer.insert(FBuffer.end(), AValue.begin(), AValue.end());
  EndOfValue();
}

void TBsonWriter::WriteValue(const TJsonOid& AValue) {
  TJsonWriter::WriteValue(AValue);
  WriteElementType(btObjectId);
  FBuffer.insert(FBuffer.end(), AValue.Bytes.begin(), AValue.Bytes.end());
  EndOfValue();
}

void TBsonWriter::WriteValue(const TJsonRegEx& AValue) {
  // Both texts are checked before the base writer records the value, so a zero byte raises before
  // any state changes.
  if (AValue.RegEx.find('\0') != std::string::npos || AValue.Options.find('\0') != std::string::npos)
    throw EJsonWriterException("bson regular expression must not hold a zero character");
  TJsonWriter::WriteValue(AValue);
  WriteElementType(btRegEx);
  PutCString(AValue.RegEx, "regular expression");
  PutCString(AValue.Options, "regular expression");
  EndOfValue();
}

void TBsonWriter::WriteValue(const TJsonDBRef& AValue) {
  TJsonWriter::WriteValue(AValue);
  WriteElementType(btDBPointer);
  PutString(AValue.Ref);
  FBuffer.insert(FBuffer.end(), AValue.Id.Bytes.begin(), AValue.Id.Bytes.end());
  EndOfValue();
}

void TBsonWriter::WriteValue(const TJsonCodeWScope& AValue) {
  // Scope keys are checked up front, because PutCString would raise only after the type byte and
  // part of the value were buffered.
  for (const auto& [Name, Value] : AValue.Scope)
    if (Name.find('\0') != std::string::npos)
      throw EJsonWriterException("bson key must not hold a zero character");
  TJsonWriter::WriteValue(AValue);
  WriteElementType(btCodeWScope);
  // The total size field covers itself, the code string and the scope document.
  const std::int64_t Total = Here();
  PutInt32(0);
  PutString(AValue.Code);
  // The scope is a nested document whose every entry is written as a string element.
  const std::int64_t Scope = Here();
  PutInt32(0);
  for (const auto& [Name, Value] : AValue.Scope) {
    PutByte(btString);
    PutCString(Name, "key");
    PutString(Value);
  }
  PutByte(0);
  PatchInt32(Scope, Here());
  // Scope first, since its terminator is part of the total. With empty code and an empty scope,
  // the total is 4 + 4 + 1 + 5 = 14, the smallest the reader accepts.
  PatchInt32(Total, Here());
  EndOfValue();
}

void TBsonWriter::WriteMinKey() {
  TJsonWriter::WriteMinKey();
  WriteElementType(btMinKey);
  EndOfValue();
}

void TBsonWriter::WriteMaxKey() {
  TJsonWriter::WriteMaxKey();
  WriteElementType(btMaxKey);
  EndOfValue();
}

// ---- TBsonReader ----------------------------------------------------------------

TBsonReader::TBsonReader(TStream& AStream, bool AReadRootValueAsArray)
    : FStream(AStream), FReadRootValueAsArray(AReadRootValueAsArray) {}

TBsonReader::~TBsonReader() = default;

// FData and FOwned are dropped, so the next ReadToken starts with ReadRoot from the stream's
// current position.
void TBsonReader::Rewind() {
  TJsonReader::Rewind();
  FReadState = TReadState::Start;
  FStack.clear();
  FOwned.clear();
  FData = nullptr;
  FPos = 0;
}

void TBsonReader::Close() {
  TJsonReader::Close();
  FReadState = TReadState::Finished;
  FStack.clear();
}

// The offset in the message is FPos, which callers set back to the start of the faulty field
// before calling.
void TBsonReader::Fail(const std::string& AMessage) const {
  throw EJsonReaderException(fmt::format("{} (bson offset {})", AMessage, FPos));
}

// End is the offset of the current container's terminator, so no read helper can consume that
// byte. ReadToken checks it separately.
std::size_t TBsonReader::Left() const noexcept { return FStack.back().End - FPos; }

void TBsonReader::Need(std::size_t ACount) const {
  if (ACount > Left())
    Fail("read past the end of the current container context");
}

std::uint8_t TBsonReader::GetByte() {
  Need(1);
  return FData[FPos++];
}

std::int32_t TBsonReader::GetInt32() {
  Need(4);
  std::int32_t Value;
  std::memcpy(&Value, FData + FPos, 4);
  FPos += 4;
  return Value;
}

std::int64_t TBsonReader::GetInt64() {
  Need(8);
  std::int64_t Value;
  std::memcpy(&Value, FData + FPos, 8);
  FPos += 8;
  return Value;
}

double TBsonReader::GetDouble() { return std::bit_cast<double>(GetInt64()); }

// Returns a view into FData, which stays valid only until the next ReadRoot or Rewind; callers
// copy it.
std::string_view TBsonReader::GetString() {
  const std::size_t At = FPos;
  const std::int32_t Length = GetInt32();
  // Length counts the terminator, so it is at least 1 and must fit before the container's
  // terminator.
  if (Length < 1 || std::size_t(Length) > Left()) {
    // Set back to the length field so that the error offset points at it.
    FPos = At;
    Fail(fmt::format("invalid bson string length {}", Length));
  }
  const std::string_view Text(reinterpret_cast<const char*>(FData + FPos), std::size_t(Length) - 1);
  if (FData[FPos + std::size_t(Length) - 1] != 0) {
    FPos = At;
    Fail("bson string not terminated");
  }
  CheckUtf8(Text);
  FPos += std::size_t(Length);
  return Text;
}

// The search is bounded by what the container has left, so a key can never run into the
// container's terminator or past the document.
std::string_view TBsonReader::GetCString() {
  const auto* Start = FData + FPos;
  const auto* Zero = static_cast<const std::uint8_t*>(std::memchr(Start, 0, Left()));
  if (!Zero)
    Fail("bson key not terminated within its container");
  const std::string_view Text(reinterpret_cast<const char*>(Start), std::size_t(Zero - Start));
  CheckUtf8(Text);
  FPos += Text.size() + 1;
  return Text;
}

void TBsonReader::CheckUtf8(std::string_view AText) const {
  if (!IsUtf8(AText))
    Fail("invalid UTF-8 in bson text");
}

// Called with FPos behind the size field; AStart is the offset of that field.
void TBsonReader::PushContainer(std::uint8_t AType, std::size_t AStart, std::int32_t ALength) {
  // The container must fit into what its parent has left before the parent's
  // terminator; FPos stands behind the size field.
  if (ALength < 5 || (!FStack.empty() && std::size_t(ALength) > FStack.back().End - AStart)) {
    // For example, with the parent's End at 50 and a child starting at 40, a length of 10 ends the
    // child's terminator at 49. A length of 11 would put it on the parent's terminator and is
    // rejected.
    FPos = AStart;
    Fail(fmt::format("invalid bson container size {}", ALength));
  }
  // The check comes after the size check, so an oversized container reports its size first.
  if (FStack.size() >= std::size_t(MaxDepth))
    Fail("bson nesting deeper than 1000 levels");
  // The stored End is the offset of the child's terminator, which is AStart + ALength - 1.
  FStack.push_back({AType, AStart + std::size_t(ALength) - 1});
}

// Reads the whole root document into FData before any token is produced, so each later read is a
// memory access bounded by FStack.
void TBsonReader::ReadRoot() {
  std::int32_t Length = 0;
  // The size is checked against what the stream has left before any allocation, so a huge declared
  // size fails without reserving memory.
  const std::int64_t Available = FStream.Size() - FStream.Position();
  if (Available < 4 || FStream.Read(&Length, 4) != 4)
    throw EJsonReaderException("bson document truncated: no size");
  if (Length < 5)
    throw EJsonReaderException(fmt::format("invalid bson document size {}", Length));
  if (Length > Available)
    throw EJsonReaderException(
        fmt::format("bson document truncated: size {} but {} bytes present", Length, Available));
  if (auto* Memory = dynamic_cast<TMemoryStream*>(&FStream)) {
    // Read in place: the document is in memory already.
    FData = Memory->Memory() + Memory->Position() - 4;
    // FData points back at the size field already read, so offsets match the copied case. The
    // stream is moved behind the document.
    Memory->Seek(Length - 4, soCurrent);
  } else {
    // The size field has already been consumed from the stream, so it is copied in by hand before
    // the rest is read behind it.
    FOwned.resize(std::size_t(Length));
    std::memcpy(FOwned.data(), &Length, 4);
    if (FStream.Read(FOwned.data() + 4, Length - 4) != Length - 4)
      throw EJsonReaderException("bson document truncated");
    FData = FOwned.data();
  }
  // Reading starts behind the root's size field. The root's End is its terminator at Length - 1.
  FPos = 4;
  FStack.clear();
  // The root's type comes from the flag, not from the bytes, which look the same for a document
  // and an array.
  FStack.push_back({std::uint8_t(FReadRootValueAsArray ? btArray : btDocument), std::size_t(Length) - 1});
}

// Each call yields one token. Start reads the root, InContainer reads the next element or a
// terminator, AfterPropertyName reads the value whose type was remembered with its key, and
// Finished yields nothing.
bool TBsonReader::ReadToken() {
  switch (FReadState) {
  case TReadState::Finished:
    return false;
  case TReadState::Start:
    ReadRoot();
    FReadState = TReadState::InContainer;
    SetToken(FReadRootValueAsArray ? TJsonToken::StartArray : TJsonToken::StartObject);
    return true;
  case TReadState::AfterPropertyName:
    FReadState = TReadState::InContainer;
    ReadValue(FCurrentElementType);
    return true;
  case TReadState::InContainer:
    break;
  }
  // Elements remain until FPos reaches the terminator offset recorded for this container.
  const TContainerContext& Context = FStack.back();
  if (FPos < Context.End) {
    const std::size_t At = FPos;
    const std::uint8_t Type = FData[FPos++];
    // A zero type byte before End means a terminator came earlier than the container's size
    // promised.
    if (Type == 0) {
      FPos = At;
      Fail("unexpected end of an object's byte value");
    }
    const std::string_view Key = GetCString();
    // Array keys are read and checked as UTF-8, but dropped; the value token follows straight
    // away.
    if (Context.Type == btArray) {
      ReadValue(Type);
    } else {
      // The type byte is kept for the next ReadToken (or Skip), which decodes the value after the
      // property-name token.
      FCurrentElementType = Type;
      MutableString().assign(Key);
      SetToken(TJsonToken::PropertyName);
      FReadState = TReadState::AfterPropertyName;
    }
    return true;
  }
  // At the terminator.
  if (FData[FPos] != 0)
    Fail("unexpected end of an object's byte value");
  // Moving past the terminator puts FPos on the parent's next element.
  ++FPos;
  const std::uint8_t Type = Context.Type;
  // The type is copied out first, because pop_back invalidates Context.
  FStack.pop_back();
  SetToken(Type == btArray ? TJsonToken::EndArray : TJsonToken::EndObject);
  // Closing the root ends the read; later calls return false.
  if (FStack.empty())
    FReadState = TReadState::Finished;
  return true;
}

// The shortest text that reads back to AValue, always with a point or an exponent, so
// that a whole double stays a float ("2.0", not the integer "2"); empty for NaN and
// the infinities, which have no JSON text.
std::string TBsonReader::FloatText(double AValue) {
  if (!std::isfinite(AValue))
    return {};
  std::array<char, 32> Buffer{};
  // A whole number in plain digits ("1000000.0", not "1e+06"): bodies that stored
  // integers as doubles read back in a form integer fields accept.
  const bool Whole = std::trunc(AValue) == AValue && std::fabs(AValue) < 1e15;
  // Whole values below 1e15 are printed in fixed notation. For example, 2.0 prints "2" and gets
  // ".0", giving "2.0", and 1e6 becomes "1000000.0". Other values get the shortest form, such as
  // "0.1" or "1e+20", which already hold a point or an exponent.
  const auto Result = Whole ? std::to_chars(Buffer.data(), Buffer.data() + Buffer.size(), AValue,
                                            std::chars_format::fixed)
                            : std::to_chars(Buffer.data(), Buffer.data() + Buffer.size(), AValue);
  std::string Text(Buffer.data(), Result.ptr);
  // Finite values that print without a point or exponent are whole values from the fixed branch,
  // which get ".0".
  if (Text.find_first_of(".e") == std::string::npos)
    Text += ".0";
  return Text;
}

// Decodes the value at FPos, whose type byte and key are already consumed, and sets exactly one
// token or raises.
void TBsonReader::ReadValue(std::uint8_t AType) {
  switch (AType) {
  case btDouble: {
    const double Value = GetDouble();
    SetFloatToken(Value, FloatText(Value));
    return;
  }
  case btString:
  case btCode:
  case btSymbol:
    MutableString().assign(GetString());
    SetToken(TJsonToken::String);
    return;
  case btDocument:
  case btArray: {
    // The size field is read inside the current container's bounds before PushContainer checks it
    // against them.
    const std::size_t Start = FPos;
    const std::int32_t Length = GetInt32();
    PushContainer(AType, Start, Length);
    SetToken(AType == btArray ? TJsonToken::StartArray : TJsonToken::StartObject);
    return;
  }
  case btBinary: {
    const std::size_t At = FPos;
    std::int32_t Count = GetInt32();
    // The +1 is for the subtype byte, which the length does not count.
    if (Count < 0 || std::size_t(Count) + 1 > Left()) {
      FPos = At;
      Fail(fmt::format("invalid bson binary length {}", Count));
    }
    const auto Type = TJsonBinaryType(GetByte());
    // The old subtype repeats the length inside the data. The inner one must equal the outer one
    // minus its own four bytes, and only the bytes after it are the value.
    if (Type == TJsonBinaryType::BinaryOld) {
      const std::int32_t Inner = GetInt32();
      if (Inner < 0 || Inner != Count - 4) {
        FPos = At;
        Fail(fmt::format("invalid bson binary length {}", Inner));
      }
      Count = Inner;
    }
    // The bytes are copied, so the token outlives FData.
    std::vector<std::uint8_t> Bytes(FData + FPos, FData + FPos + std::size_t(Count));
    FPos += std::size_t(Count);
    SetBytesToken(std::move(Bytes), Type);
    return;
  }
  case btUndefined:
    SetToken(TJsonToken::Undefined);
    return;
  case btObjectId: {
    // An ObjectId is always 12 raw bytes with no length field.
    Need(12);
    TJsonOid Oid;
    std::memcpy(Oid.Bytes.data(), FData + FPos, 12);
    FPos += 12;
    SetOidToken(Oid);
    return;
  }
  case btBoolean:
    SetBooleanToken(GetByte() != 0);
    return;
  case btDateTime: {
    // Only dates of the years 1 to 9999 are date-times.
    const std::int64_t Millis = GetInt64();
    // The bounds are the first millisecond of year 1 and the last of year 9999.
    if (Millis < -62135596800000 || Millis > 253402300799999) {
      // Moves back onto the value so the error offset names it.
      FPos -= 8;
      Fail(fmt::format("bson date {} out of range", Millis));
    }
    SetDateToken(UnixMillisecondsToDateTime(Millis));
    return;
  }
  case btNull:
    SetToken(TJsonToken::Null);
    return;
  case btRegEx: {
    TJsonRegEx RegEx;
    RegEx.RegEx = GetCString();
    RegEx.Options = GetCString();
    SetRegExToken(std::move(RegEx));
    return;
  }
  case btDBPointer: {
    TJsonDBRef Ref;
    Ref.Ref = GetString();
    Need(12);
    std::memcpy(Ref.Id.Bytes.data(), FData + FPos, 12);
    FPos += 12;
    SetDBRefToken(std::move(Ref));
    return;
  }
  case btCodeWScope: {
    const std::size_t Start = FPos;
    const std::int32_t Total = GetInt32();
    // Total counts its own four bytes, which Left no longer includes after GetInt32, hence the +4.
    if (Total < 14 || std::size_t(Total) > Left() + 4) {
      FPos = Start;
      Fail(fmt::format("invalid bson code with scope length {}", Total));
    }
    TJsonCodeWScope Value;
    Value.Code = GetString();
    const std::size_t ScopeStart = FPos;
    const std::int32_t ScopeLength = GetInt32();
    // The scope must fill exactly what Total leaves after the code string, so no bytes sit between
    // the scope and the end of the element.
    if (ScopeLength < 5 || std::size_t(ScopeLength) != Start + std::size_t(Total) - ScopeStart) {
      FPos = ScopeStart;
      Fail(fmt::format("invalid bson code with scope length {}", ScopeLength));
    }
    // Offset of the scope's terminator, which bounds its entries.
    const std::size_t ScopeEnd = ScopeStart + std::size_t(ScopeLength) - 1;
    while (FPos < ScopeEnd) {
      // Scope values are turned into text, so the token holds name/text pairs whatever their BSON
      // types. Nested documents and other types raise.
      const std::uint8_t Type = FData[FPos++];
      std::string Name(GetCString());
      std::string Text;
      switch (Type) {
      case btString:
      case btCode:
      case btSymbol: Text = GetString(); break;
      case btDouble: {
        const double D = GetDouble();
        // NaN and the infinities have no JSON number text, so they become null.
        Text = std::isfinite(D) ? JsonFloatText(D) : "null";
        break;
      }
      case btInt32: Text = std::to_string(GetInt32()); break;
      case btInt64:
      case btTimestamp: Text = std::to_string(GetInt64()); break;
      case btBoolean: Text = GetByte() ? "true" : "false"; break;
      case btNull:
      case btUndefined: Text = "null"; break;
      default:
        Fail(fmt::format("error reading code with scope: unexpected token 0x{:02X}", Type));
      }
      // The read helpers are bounded only by the enclosing container, so an entry that ran over
      // the scope's terminator is caught here.
      if (FPos > ScopeEnd)
        Fail("read past the end of the current container context");
      Value.Scope.emplace_back(std::move(Name), std::move(Text));
    }
    // After the loop, FPos equals ScopeEnd, which must hold the scope's zero terminator.
    if (FData[FPos] != 0)
      Fail("unexpected end of an object's byte value");
    ++FPos;
    SetCodeWScopeToken(std::move(Value));
    return;
  }
  case btInt32:
    SetIntegerToken(GetInt32());
    return;
  case btTimestamp:
  case btInt64:
    SetIntegerToken(GetInt64());
    return;
  case btMaxKey:
    SetToken(TJsonToken::MaxKey);
    return;
  case btMinKey:
    SetToken(TJsonToken::MinKey);
    return;
  default:
    Fail(fmt::format("unknown bson element type 0x{:02X}", AType));
  }
}

// Skips without checking the skipped bytes: strings are not checked as UTF-8, and the nested
// elements of a skipped container are never read. Moving FPos to the container's terminator makes
// the next ReadToken pop it and yield the end token.
void TBsonReader::Skip() {
  // Only a property name whose value is still unread can have its value passed over by its length
  // prefix.
  if (TokenType() == TJsonToken::PropertyName && FReadState == TReadState::AfterPropertyName) {
    const std::uint8_t Type = FCurrentElementType;
    // Length-prefixed values need no decoding to be passed over.
    if (Type == btString || Type == btCode || Type == btSymbol || Type == btBinary || Type == btCodeWScope) {
      const std::size_t At = FPos;
      const std::int32_t Length = GetInt32();
      // A binary length leaves out its subtype byte; the others count themselves
      // (code with scope) or the bytes behind the length (strings).
      const std::int64_t Rest = Type == btBinary ? std::int64_t(Length) + 1
                                : Type == btCodeWScope ? std::int64_t(Length) - 4
                                                       : std::int64_t(Length);
      // Strings need at least their terminator, while a binary may be empty. A code-with-scope
      // total below 4 would make Rest negative.
      if (Length < (Type == btBinary ? 0 : 1) || Rest < 0 || std::uint64_t(Rest) > Left()) {
        FPos = At;
        Fail(fmt::format("invalid bson length {}", Length));
      }
      // For a string, FPos lands on the next element's type byte, as it would after ReadValue.
      FPos += std::size_t(Rest);
      FReadState = TReadState::InContainer;
      if (Type == btBinary)
        SetBytesToken({}, TJsonBinaryType::Generic);
      else if (Type == btCodeWScope)
        SetCodeWScopeToken({});
      else
        SetStringToken(TJsonToken::String, {});
      return;
    }
    // Values without a length prefix are decoded as normal. If the value opens a container, the
    // check below then skips its contents.
    Read();
  }
  if (TokenType() == TJsonToken::StartObject || TokenType() == TJsonToken::StartArray)
    FPos = FStack.back().End;
}

} // namespace Vorlane
