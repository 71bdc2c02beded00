#pragma once
// The text reader of the XML layer: decodes a byte stream into UTF-16 block by
// block (UTF-8 by default, UTF-16 LE/BE by their byte-order mark, found by the
// platform's encoding detection) and keeps every decoded character, so that a
// reader can read ahead, step back and skip freely. The parser hands it to the
// create-node event and reports error positions through it; it scans the text
// itself in place. Positions count UTF-16 code units from the first character
// after the BOM.

#include "Vorlane.Platform.GuardedPtr.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Vorlane {

class TStream;

enum class TKx_TextEncoding : std::uint8_t { UTF8, UTF16LE, UTF16BE };

class TKx_StreamReader {
public:
  static constexpr int DefaultBufferSize = 4096;
  static constexpr int MinBufferSize = 128;

  /// Reads AStream (not owned) as UTF-8 with BOM detection. Raises
  /// EArgumentException naming "Stream" when AStream is null.
  explicit TKx_StreamReader(TStream* AStream, bool ADetectBOM = true);
  /// ABufferSize is the number of bytes read per block (at least 128).
  TKx_StreamReader(TStream* AStream, TKx_TextEncoding AEncoding, bool ADetectBOM, int ABufferSize);
  /// Opens AFilename for reading; the reader owns the file stream.
  explicit TKx_StreamReader(const std::string& AFilename, bool ADetectBOM = true);
  TKx_StreamReader(const std::string& AFilename, TKx_TextEncoding AEncoding, bool ADetectBOM, int ABufferSize);
  /// Reads bytes held in memory (not copied; they must outlive the reader).
  TKx_StreamReader(std::span<const std::uint8_t> ABytes, bool ADetectBOM);
  virtual ~TKx_StreamReader();
  TKx_StreamReader(const TKx_StreamReader&) = delete;
  TKx_StreamReader& operator=(const TKx_StreamReader&) = delete;

  /// Frees the stream when owned, and the buffered text.
  virtual void Close();
  /// The character after the one Read would return next; -1 when there is none.
  virtual int Peek();
  /// The character at the position, or -1 at the end; advances the position always.
  virtual int Read();
  /// Copies up to ACount characters from the position to ABuffer[AIndex...]. A negative
  /// index, or a position before the start, raises EArgumentOutOfRangeException.
  virtual int Read(std::vector<char16_t>& ABuffer, int AIndex, int ACount);
  /// As Read, first lengthening ABuffer to ACount elements (new ones are 0).
  virtual int ReadBlock(std::vector<char16_t>& ABuffer, int AIndex, int ACount);
  virtual int ReadBlock(std::vector<char16_t>& ABuffer, int ACount) { return ReadBlock(ABuffer, 0, ACount); }
  /// The text up to the next LF, CR LF or CR (consumed, not returned), as UTF-8.
  virtual std::string ReadLine();
  /// The rest of the text as UTF-8; the position moves to the end.
  virtual std::string ReadToEnd();
  /// Does nothing.
  virtual void Rewind() {}
  /// The character at the position without moving, or -1; reads nothing.
  virtual int Current() const;
  /// Moves the position back; raises Exception "invalid internal index revert"
  /// when it would go before the start.
  virtual void revert(std::int64_t ACount);
  /// Moves the position on, then reads a block when more may be needed.
  virtual void forward(std::int64_t ACount);

  std::int64_t position() const noexcept { return FInternalIndex; }
  void setPosition(std::int64_t APosition) noexcept { FInternalIndex = APosition; }
  /// Sets the position to 0 and drops the buffered text.
  void DiscardBufferedData();
  /// The reader takes over the stream it reads and frees it when closed.
  void OwnStream() noexcept;
  /// At or past the end of the text buffered so far (reads nothing).
  bool eod() const noexcept { return FInternalIndex >= static_cast<std::int64_t>(FBufferedData.size()); }
  /// True when position (+ AOffset when >= 1) + ACount reaches the end of the buffered
  /// text and more may be left in the stream.
  bool IsDataToBuffer(std::int64_t ACount, std::int64_t AOffset) const;
  /// True only for an empty stream: buffered text is never discarded.
  bool EndOfStream();
  /// The stream read, or null for bytes in memory and once the stream is gone.
  TStream* BaseStream() const noexcept { return FStream.Get(); }
  TKx_TextEncoding CurrentEncoding() const noexcept { return FEncoding; }

  /// Decodes everything left in the stream without moving the position.
  void BufferAll();
  /// All text decoded so far.
  std::u16string_view BufferedText() const noexcept { return FBufferedData; }

private:
  void Release() noexcept;
  void Init(TStream* AStream, TKx_TextEncoding AEncoding, bool ADetectBOM, int ABufferSize);
  std::int64_t SourceSize() const;
  std::int64_t ReadBytes(std::uint8_t* ABuffer, std::int64_t ACount);
  bool ReadNextBlock();
  bool EnsureBuffered();

  std::int64_t FInternalIndex = 0;
  std::u16string FBufferedData;
  bool FHasBuffer = true;
  int FBufferSize = DefaultBufferSize;
  bool FDetectBOM = true;
  TKx_TextEncoding FEncoding = TKx_TextEncoding::UTF8;
  bool FNoDataInStream = false;
  bool FSkipPreamble = false;
  /// The stream that is read; null when reading bytes in memory.
  TStream& Stream() const;
  /// Reading a stream rather than bytes in memory.
  bool FFromStream = false;
  /// Owned through FOwnedStream after OwnStream; otherwise the caller's, who may free
  /// it first (reading then fails).
  TGuardedPtr<TStream> FStream;
  std::unique_ptr<TStream> FOwnedStream; // FStream when the reader owns it
  std::span<const std::uint8_t> FMemory;
  std::int64_t FMemoryPosition = 0;
  std::vector<std::uint8_t> FBlock;
  std::vector<std::uint8_t> FCarry; // bytes of a character cut at the block end
};

/// Appends the UTF-16 form of UTF-8 bytes (malformed sequences become U+FFFD).
void KxDecodeUtf8(std::span<const std::uint8_t> ABytes, std::u16string& ATarget);

} // namespace Vorlane
