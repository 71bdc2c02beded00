/*
 * Turns bytes from a stream, a file or a memory span into UTF-16 code units that the reader hands
 * out one at a time, a line at a time, in slices or all at once. ReadNextBlock drives the data
 * path. It takes the next block, copying it or, for memory input, slicing it in place. On the
 * first block it finds or skips the byte-order signature. It holds back a character split at the
 * block end in FCarry and appends the decoded rest to FBufferedData. The reading methods move
 * FInternalIndex through FBufferedData and call ReadNextBlock when the index nears its end.
 * Nothing is read while FHasBuffer is false.
 */
#include "Vorlane.Xml.Parser.h"

#include "Vorlane.Platform.Encoding.h"
#include "Vorlane.Platform.Format.h"
#include "Vorlane.Platform.Streams.h"
#include "Vorlane.Platform.SysUtils.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace Vorlane {

namespace {

// The largest block BufferAll uses when it must copy bytes (stream input or carried bytes): one
// mebibyte.
constexpr std::int64_t BulkBlockSize = 1 << 20;

// Length of a UTF-8 sequence by its lead byte; 0 for a byte that cannot lead.
int SequenceLength(std::uint8_t ALead) {
  if (ALead < 0x80) return 1;
  // 0xC0 and 0xC1 could only start overlong two-byte forms, and continuation bytes 0x80..0xBF
  // never lead, so both give 0.
  if (ALead < 0xC2) return 0;
  if (ALead < 0xE0) return 2;
  if (ALead < 0xF0) return 3;
  // 0xF5 and above would start values beyond U+10FFFF.
  if (ALead < 0xF5) return 4;
  return 0;
}

// Number of bytes at the end of ABytes that begin a sequence not yet complete.
std::size_t IncompleteUtf8Tail(std::span<const std::uint8_t> ABytes) {
  const std::size_t Size = ABytes.size();
  // Walks back at most three bytes to the last non-continuation byte; Back counts that lead too.
  // Example: a block ending E2 82 finds E2 at Back 2, and length 3 > 2 holds back 2 bytes; ending
  // E2 82 AC gives 3 > 3 false, so 0.
  for (std::size_t Back = 1; Back <= 3 && Back <= Size; ++Back) {
    const std::uint8_t Byte = ABytes[Size - Back];
    if ((Byte & 0xC0) != 0x80) {
      const int Length = SequenceLength(Byte);
      return Length > static_cast<int>(Back) ? Back : 0;
    }
  }
  return 0;
}

void DecodeUtf16(std::span<const std::uint8_t> ABytes, bool ABigEndian, std::u16string& ATarget) {
  // An odd last byte is ignored here; ReadNextBlock carries it or masks it off before the call.
  const std::size_t Count = ABytes.size() / 2;
  const std::size_t Old = ATarget.size();
  ATarget.resize(Old + Count);
  char16_t* Out = ATarget.data() + Old;
  for (std::size_t I = 0; I < Count; ++I) {
    const std::uint8_t A = ABytes[2 * I], B = ABytes[2 * I + 1];
    Out[I] = ABigEndian ? static_cast<char16_t>((A << 8) | B) : static_cast<char16_t>((B << 8) | A);
  }
}

// Used only to recognise and skip a preamble; every value other than the two UTF-16 ones maps to
// UTF-8.
const TEncoding& PlatformEncoding(TKx_TextEncoding AEncoding) {
  switch (AEncoding) {
  case TKx_TextEncoding::UTF16LE: return TEncoding::Unicode();
  case TKx_TextEncoding::UTF16BE: return TEncoding::BigEndianUnicode();
  default: return TEncoding::UTF8();
  }
}

} // namespace

// Sizes the target for the worst case of one code unit per byte, which even a four-byte sequence
// (two units) never exceeds, then shrinks to what was written. Malformed input becomes U+FFFD.
void KxDecodeUtf8(std::span<const std::uint8_t> ABytes, std::u16string& ATarget) {
  const std::size_t Old = ATarget.size();
  ATarget.resize(Old + ABytes.size());
  char16_t* Out = ATarget.data() + Old;
  const std::uint8_t* In = ABytes.data();
  const std::uint8_t* End = In + ABytes.size();
  while (In < End) {
    // Eight ASCII bytes at a time: the common case of markup.
    while (End - In >= 8) {
      std::uint64_t Word;
      std::memcpy(&Word, In, 8);
      // Any byte with its high bit set ends the fast path for this position.
      if (Word & 0x8080808080808080ULL) break;
      for (int I = 0; I < 8; ++I) Out[I] = In[I];
      In += 8;
      Out += 8;
    }
    if (In >= End) break;
    const std::uint8_t Lead = *In;
    if (Lead < 0x80) {
      *Out++ = Lead;
      ++In;
      continue;
    }
    const int Length = SequenceLength(Lead);
    // These defaults cover a byte that cannot lead (length 0): one U+FFFD, one byte consumed.
    char32_t Code = 0xFFFD;
    int Used = 1;
    if (Length > 1 && End - In >= Length) {
      // The mask keeps the payload bits of the lead. Example: E2 82 AC gives 0x2, then 0x82, then
      // 0x20AC.
      char32_t Value = Lead & (0xFF >> (Length + 1));
      bool Valid = true;
      for (int I = 1; I < Length; ++I) {
        if ((In[I] & 0xC0) != 0x80) {
          Valid = false;
          break;
        }
        Value = (Value << 6) | (In[I] & 0x3F);
      }
      // Overlong forms, surrogates and values beyond U+10FFFF are malformed.
      static constexpr char32_t Min[] = {0, 0, 0x80, 0x800, 0x10000};
      // Min is indexed by the sequence length. E0 80 80 decodes to 0, below 0x800, and is
      // replaced.
      if (Valid && Value >= Min[Length] && Value <= 0x10FFFF && (Value < 0xD800 || Value > 0xDFFF)) {
        Code = Value;
        Used = Length;
      } else if (!Valid) {
        // Skip the continuation bytes that did belong to the broken sequence.
        while (Used < Length && (In[Used] & 0xC0) == 0x80) ++Used;
      } else {
        // A complete sequence with a value that is out of range yields one U+FFFD for all of its
        // bytes.
        Used = Length;
      }
    } else if (Length > 1) {
      // A sequence cut by the end of input yields one U+FFFD for its lead and the continuation
      // bytes present.
      Used = 1;
      while (In + Used < End && Used < Length && (In[Used] & 0xC0) == 0x80) ++Used;
    }
    In += Used;
    // Values above the BMP become a surrogate pair. Example: U+1F600 gives D83D DE00.
    if (Code >= 0x10000) {
      Code -= 0x10000;
      *Out++ = static_cast<char16_t>(0xD800 + (Code >> 10));
      *Out++ = static_cast<char16_t>(0xDC00 + (Code & 0x3FF));
    } else {
      *Out++ = static_cast<char16_t>(Code);
    }
  }
  ATarget.resize(static_cast<std::size_t>(Out - ATarget.data()));
}

// ---------------------------------------------------------------- construction

TKx_StreamReader::TKx_StreamReader(TStream* AStream, bool ADetectBOM)
    : TKx_StreamReader(AStream, TKx_TextEncoding::UTF8, ADetectBOM, DefaultBufferSize) {}

TKx_StreamReader::TKx_StreamReader(TStream* AStream, TKx_TextEncoding AEncoding, bool ADetectBOM, int ABufferSize) {
  // Raises before any state is set.
  if (!AStream) throw EArgumentException("Argument \"Stream\" must not be nil");
  Init(AStream, AEncoding, ADetectBOM, ABufferSize);
}

TKx_StreamReader::TKx_StreamReader(const std::string& AFilename, bool ADetectBOM)
    : TKx_StreamReader(AFilename, TKx_TextEncoding::UTF8, ADetectBOM, DefaultBufferSize) {}

TKx_StreamReader::TKx_StreamReader(const std::string& AFilename, TKx_TextEncoding AEncoding, bool ADetectBOM,
                                   int ABufferSize) {
  // The reader owns this file stream; other writers are denied while it is open.
  FOwnedStream = std::make_unique<TFileStream>(AFilename, fmOpenRead | fmShareDenyWrite);
  Init(FOwnedStream.get(), AEncoding, ADetectBOM, ABufferSize);
}

// The span is not copied, so the bytes must outlive the reader.
TKx_StreamReader::TKx_StreamReader(std::span<const std::uint8_t> ABytes, bool ADetectBOM) {
  Init(nullptr, TKx_TextEncoding::UTF8, ADetectBOM, DefaultBufferSize);
  FMemory = ABytes;
}

void TKx_StreamReader::Init(TStream* AStream, TKx_TextEncoding AEncoding, bool ADetectBOM, int ABufferSize) {
  FStream = AStream;
  FFromStream = AStream != nullptr;
  FEncoding = AEncoding;
  FDetectBOM = ADetectBOM;
  // When the signature is not detected, a preamble of the given encoding is still dropped from the
  // first block.
  FSkipPreamble = !ADetectBOM;
  FBufferSize = std::max(ABufferSize, MinBufferSize);
}

// Not Close(): a virtual call from the destructor would not reach an override anyway.
TKx_StreamReader::~TKx_StreamReader() = default;

void TKx_StreamReader::Close() { Release(); }

// Takes ownership of an external stream so that Release or destruction frees it; a stream already
// owned is left as it is.
void TKx_StreamReader::OwnStream() noexcept {
  if (FStream && !FOwnedStream) FOwnedStream.reset(FStream.Get());
}

// Afterwards FFromStream is false and the span is empty, so further reads find no data.
void TKx_StreamReader::Release() noexcept {
  FOwnedStream.reset();
  FStream = nullptr;
  FFromStream = false;
  FMemory = {};
  FBufferedData.clear();
  FBufferedData.shrink_to_fit();
  FHasBuffer = false;
}

// ---------------------------------------------------------------- blocks

TStream& TKx_StreamReader::Stream() const {
  // Raises EReadError when FStream is null.
  if (!FStream) throw EReadError("the stream being read is gone");
  return *FStream;
}

std::int64_t TKx_StreamReader::SourceSize() const {
  if (FFromStream) return Stream().Size();
  return static_cast<std::int64_t>(FMemory.size());
}

std::int64_t TKx_StreamReader::ReadBytes(std::uint8_t* ABuffer, std::int64_t ACount) {
  if (FFromStream) return Stream().Read(ABuffer, ACount);
  // A position at or past the end gives a count of at most 0, and nothing is copied.
  const std::int64_t Count = std::min<std::int64_t>(ACount, static_cast<std::int64_t>(FMemory.size()) - FMemoryPosition);
  if (Count <= 0) return 0;
  std::memcpy(ABuffer, FMemory.data() + FMemoryPosition, static_cast<std::size_t>(Count));
  FMemoryPosition += Count;
  return Count;
}

bool TKx_StreamReader::ReadNextBlock() {
  // Returns false when reading is off or an earlier block already came up short.
  if (!FHasBuffer || FNoDataInStream) return false;
  std::span<const std::uint8_t> Bytes;
  std::int64_t Wanted = FBufferSize;
  // Memory input is sliced without copying only when no carried bytes must be joined and no
  // signature still needs handling.
  if (!FFromStream && FCarry.empty() && !FDetectBOM && !FSkipPreamble) {
    // Bytes in memory decode in place.
    const std::int64_t Left = static_cast<std::int64_t>(FMemory.size()) - FMemoryPosition;
    const std::int64_t Count = std::clamp<std::int64_t>(Left, 0, Wanted);
    Bytes = FMemory.subspan(static_cast<std::size_t>(FMemoryPosition), static_cast<std::size_t>(Count));
    FMemoryPosition += Count;
    // A short block marks the end. A source that is an exact multiple of Wanted ends one call
    // later, with an empty block.
    if (Count < Wanted) FNoDataInStream = true;
  } else {
    const std::size_t Carried = FCarry.size();
    // Carried bytes go first, so a character split across blocks is rejoined.
    FBlock.assign(FCarry.begin(), FCarry.end());
    FBlock.resize(Carried + static_cast<std::size_t>(Wanted));
    const std::int64_t Count = ReadBytes(FBlock.data() + Carried, Wanted);
    if (Count < Wanted) FNoDataInStream = true;
    // A negative read count is treated as 0.
    FBlock.resize(Carried + static_cast<std::size_t>(std::max<std::int64_t>(Count, 0)));
    Bytes = FBlock;
  }
  FCarry.clear();

  if (FDetectBOM) {
    // No signature: there is no ANSI code page here, so the text is UTF-8.
    const TEncoding* Detected = nullptr;
    // GetBufferEncoding returns the length of the signature it found, which is cut off; Detected
    // names the encoding of that signature.
    Bytes = Bytes.subspan(TEncoding::GetBufferEncoding(Bytes, Detected, TEncoding::UTF8()));
    FEncoding = Detected == &TEncoding::Unicode()            ? TKx_TextEncoding::UTF16LE
                : Detected == &TEncoding::BigEndianUnicode() ? TKx_TextEncoding::UTF16BE
                                                             : TKx_TextEncoding::UTF8;
    FDetectBOM = false;
  } else if (FSkipPreamble) {
    const TEncoding* Own = &PlatformEncoding(FEncoding);
    // Only a preamble that matches the chosen encoding is skipped.
    Bytes = Bytes.subspan(TEncoding::GetBufferEncoding(Bytes, Own));
    FSkipPreamble = false;
  }

  // A character cut at the block end waits for the next block.
  if (!FNoDataInStream) {
    // Once input has ended, nothing is held back: a truncated UTF-8 tail decodes to U+FFFD, and an
    // odd UTF-16 byte is masked off below. Example: 4097 UTF-16 bytes mid-stream carry 1 byte.
    const std::size_t Tail =
        FEncoding == TKx_TextEncoding::UTF8 ? IncompleteUtf8Tail(Bytes) : Bytes.size() % 2;
    FCarry.assign(Bytes.end() - static_cast<std::ptrdiff_t>(Tail), Bytes.end());
    Bytes = Bytes.first(Bytes.size() - Tail);
  }
  if (FEncoding == TKx_TextEncoding::UTF8)
    KxDecodeUtf8(Bytes, FBufferedData);
  else
    DecodeUtf16(Bytes.first(Bytes.size() & ~std::size_t(1)), FEncoding == TKx_TextEncoding::UTF16BE, FBufferedData);
  return true;
}

bool TKx_StreamReader::EnsureBuffered() {
  // Reads a block when nothing is buffered or the index has reached the last buffered unit.
  if (FBufferedData.empty() || IsDataToBuffer(1, 0)) return ReadNextBlock();
  return false;
}

// Enlarges the block size for the duration, reads until ReadNextBlock gives up, then restores the
// caller's size.
void TKx_StreamReader::BufferAll() {
  const int Saved = FBufferSize;
  const std::int64_t Left = std::max<std::int64_t>(
      0, FFromStream ? Stream().Size() - Stream().Position()
                     : static_cast<std::int64_t>(FMemory.size()) - FMemoryPosition);
  // A memory text gets one block of the rest plus 8, so that it comes up short and ends in one
  // call; the normal size stays the minimum.
  if (!FFromStream && FCarry.empty()) {
    // The whole rest of an in-memory text in one step.
    FBufferSize = static_cast<int>(std::clamp<std::int64_t>(Left + 8, Saved, INT32_MAX));
  } else {
    // Blocks no larger than what is left: every block is allocated and zero-filled
    // whole, and a short text must not pay for a megabyte each time.
    FBufferSize =
        static_cast<int>(std::clamp<std::int64_t>(Left + 8, Saved, std::max<std::int64_t>(Saved, BulkBlockSize)));
    // Reserves about one code unit per remaining byte.
    FBufferedData.reserve(FBufferedData.size() + static_cast<std::size_t>(Left));
  }
  while (ReadNextBlock()) {
  }
  FBufferSize = Saved;
}

// True when ACount units from the index, moved forward by AOffset when AOffset is at least 1,
// reach the end of the buffer while the index is still below the source size; offsets below 1 are
// ignored.
bool TKx_StreamReader::IsDataToBuffer(std::int64_t ACount, std::int64_t AOffset) const {
  std::int64_t Position = FInternalIndex;
  if (AOffset >= 1) Position += AOffset;
  return Position + ACount >= static_cast<std::int64_t>(FBufferedData.size()) && Position < SourceSize();
}

bool TKx_StreamReader::EndOfStream() {
  // Tries to fill an empty buffer first; true only when input has ended, nothing is carried and
  // nothing is buffered.
  if (FBufferedData.empty() && !FNoDataInStream) ReadNextBlock();
  return FNoDataInStream && FCarry.empty() && FBufferedData.empty();
}

void TKx_StreamReader::DiscardBufferedData() {
  // Clearing the end flag lets the next read fetch again from the source's current position;
  // FCarry and FMemoryPosition are kept.
  FInternalIndex = 0;
  if (FHasBuffer) {
    FBufferedData.clear();
    FNoDataInStream = false;
  }
}

// ---------------------------------------------------------------- reading

int TKx_StreamReader::Current() const {
  // Returns -1 for a negative index or when eod() holds.
  if (FInternalIndex < 0 || eod()) return -1;
  return FBufferedData[static_cast<std::size_t>(FInternalIndex)];
}

int TKx_StreamReader::Read() {
  // Returns the unit at the index, then advances the index.
  if (!FHasBuffer || EndOfStream()) return -1;
  EnsureBuffered();
  const int Result = Current();
  ++FInternalIndex;
  return Result;
}

int TKx_StreamReader::Peek() {
  if (!FHasBuffer || EndOfStream()) return -1;
  // Looks at the unit one past the index without moving it, reading a block if that unit is not
  // buffered yet.
  if (FBufferedData.empty() || IsDataToBuffer(1, 1)) ReadNextBlock();
  const std::int64_t Next = FInternalIndex + 1;
  if (Next < 0 || Next >= static_cast<std::int64_t>(FBufferedData.size())) return -1;
  return FBufferedData[static_cast<std::size_t>(Next)];
}

int TKx_StreamReader::Read(std::vector<char16_t>& ABuffer, int AIndex, int ACount) {
  // Raises before any reading for a negative buffer index or position.
  if (AIndex < 0 || FInternalIndex < 0)
    throw EArgumentOutOfRangeException(
        fmt::format("Index out of range: buffer index {}, position {}", AIndex, FInternalIndex));
  if (!FHasBuffer || EndOfStream()) return -1;
  // Reads blocks until ACount units lie beyond the index or the source is exhausted.
  while (!FNoDataInStream && IsDataToBuffer(ACount, 0) && ReadNextBlock()) {
  }
  const std::int64_t Available = static_cast<std::int64_t>(FBufferedData.size()) - FInternalIndex;
  // The copy is the least of the units available, ACount and the room left in ABuffer. Example: 10
  // available, ACount 20, buffer size 15, AIndex 10: room 5, so 5 units are copied.
  const int Count = static_cast<int>(std::clamp<std::int64_t>(Available, 0, std::max(ACount, 0)));
  const int Room = static_cast<int>(ABuffer.size()) - AIndex;
  const int Copied = std::clamp(Count, 0, std::max(Room, 0));
  if (Copied > 0)
    std::copy_n(FBufferedData.begin() + FInternalIndex, Copied, ABuffer.begin() + AIndex);
  FInternalIndex += Copied;
  return Copied;
}

int TKx_StreamReader::ReadBlock(std::vector<char16_t>& ABuffer, int AIndex, int ACount) {
  // Grows ABuffer to ACount entries only; with AIndex > 0 the room check can copy fewer than
  // ACount.
  if (static_cast<int>(ABuffer.size()) < ACount) ABuffer.resize(static_cast<std::size_t>(ACount), 0);
  return Read(ABuffer, AIndex, ACount);
}

// Stops at "\n", "\r" or "\r\n", consuming the terminator without returning it; at the end of
// input it returns what is left, converted to UTF-8.
std::string TKx_StreamReader::ReadLine() {
  if (!FHasBuffer) return {};
  std::u16string Line;
  for (;;) {
    EnsureBuffered();
    const int C = Current();
    if (C < 0) break;
    ++FInternalIndex;
    if (C == '\n') break;
    if (C == '\r') {
      EnsureBuffered();
      if (Current() == '\n') ++FInternalIndex;
      break;
    }
    Line.push_back(static_cast<char16_t>(C));
  }
  return Utf16ToUtf8(Line);
}

std::string TKx_StreamReader::ReadToEnd() {
  if (!FHasBuffer || EndOfStream()) return {};
  BufferAll();
  const auto Size = static_cast<std::int64_t>(FBufferedData.size());
  const std::int64_t From = std::clamp<std::int64_t>(FInternalIndex, 0, Size);
  // The index moves to the end, or stays where it is when already past the end.
  FInternalIndex = std::max(FInternalIndex, Size);
  return Utf16ToUtf8(std::u16string_view(FBufferedData).substr(static_cast<std::size_t>(From)));
}

void TKx_StreamReader::revert(std::int64_t ACount) {
  // Raises before moving when the index would become negative.
  if (FInternalIndex - ACount < 0) throw Exception("invalid internal index revert");
  FInternalIndex -= ACount;
}

void TKx_StreamReader::forward(std::int64_t ACount) {
  // The index is not bounded here; EnsureBuffered may read the next block for the new position.
  FInternalIndex += ACount;
  EnsureBuffered();
}

} // namespace Vorlane
