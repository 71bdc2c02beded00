#pragma once
// Byte streams: an abstract TStream with 64-bit offsets, a memory stream, a
// byte-array stream and a file stream over a POSIX descriptor.

#include "Vorlane.Platform.Guardable.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Vorlane {

enum TSeekOrigin : int { soBeginning = 0, soCurrent = 1, soEnd = 2 };
inline constexpr TSeekOrigin soFromBeginning = soBeginning;
inline constexpr TSeekOrigin soFromCurrent = soCurrent;
inline constexpr TSeekOrigin soFromEnd = soEnd;

using TBytes = std::vector<std::uint8_t>;

/// A sequence of bytes with a position. Read and Write move as far as they can
/// and return the count moved; ReadBuffer and WriteBuffer insist on the whole
/// count and raise EReadError / EWriteError when they fall short. Guardable: what
/// works on a caller's stream across calls holds it weakly.
class TStream : public TGuardable {
public:
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;
  virtual ~TStream();

  /// Reads up to ACount bytes; returns how many were read (0 at the end).
  virtual std::int64_t Read(void* ABuffer, std::int64_t ACount) = 0;
  /// Writes up to ACount bytes; returns how many were written.
  virtual std::int64_t Write(const void* ABuffer, std::int64_t ACount) = 0;
  /// Moves the position; returns the new position. Raises EStreamError for a
  /// position before the start.
  virtual std::int64_t Seek(std::int64_t AOffset, TSeekOrigin AOrigin) = 0;
  virtual std::int64_t Size() const = 0;
  /// Truncates or extends (with zero bytes) the stream.
  virtual void SetSize(std::int64_t ASize) = 0;
  virtual std::int64_t Position() const = 0;
  void SetPosition(std::int64_t APosition) { Seek(APosition, soBeginning); }

  void ReadBuffer(void* ABuffer, std::int64_t ACount);
  void WriteBuffer(const void* ABuffer, std::int64_t ACount);
  void ReadBuffer(std::span<std::uint8_t> ABuffer) { ReadBuffer(ABuffer.data(), std::int64_t(ABuffer.size())); }
  void WriteBuffer(std::span<const std::uint8_t> ABuffer) {
    WriteBuffer(ABuffer.data(), std::int64_t(ABuffer.size()));
  }

  /// Copies ACount bytes from ASource's position on; ACount <= 0 copies the whole
  /// of ASource from its start. Raises EReadError when ASource runs short.
  /// Returns the count copied.
  std::int64_t CopyFrom(TStream& ASource, std::int64_t ACount);
};

/// A stream held in memory. Memory() points at Size() bytes.
class TMemoryStream : public TStream {
public:
  TMemoryStream() = default;

  std::int64_t Read(void* ABuffer, std::int64_t ACount) override;
  std::int64_t Write(const void* ABuffer, std::int64_t ACount) override;
  std::int64_t Seek(std::int64_t AOffset, TSeekOrigin AOrigin) override;
  std::int64_t Size() const override { return std::int64_t(FData.size()); }
  void SetSize(std::int64_t ASize) override;
  std::int64_t Position() const override { return FPosition; }

  std::uint8_t* Memory() { return FData.data(); }
  const std::uint8_t* Memory() const { return FData.data(); }
  /// Empties the stream and moves to position 0.
  void Clear();
  /// Replaces the contents with the whole of AStream (read from its start).
  void LoadFromStream(TStream& AStream);
  /// Replaces the contents with the file's bytes. Raises EFOpenError.
  void LoadFromFile(const std::string& AFileName);
  /// Writes the whole contents to AStream at its position.
  void SaveToStream(TStream& AStream) const;
  /// Creates or truncates the file and writes the whole contents.
  void SaveToFile(const std::string& AFileName) const;

protected:
  TBytes FData;
  std::int64_t FPosition = 0;
};

/// A memory stream over a byte array; Bytes() holds exactly Size() bytes.
class TBytesStream : public TMemoryStream {
public:
  TBytesStream() = default;
  explicit TBytesStream(TBytes ABytes) { FData = std::move(ABytes); }
  const TBytes& Bytes() const { return FData; }
};

/// File open modes. fmCreate creates or truncates (and opens for reading and
/// writing); otherwise the low two bits choose the access. Share flags are
/// accepted and ignored.
inline constexpr std::uint16_t fmCreate = 0xFF00;
inline constexpr std::uint16_t fmOpenRead = 0x0000;
inline constexpr std::uint16_t fmOpenWrite = 0x0001;
inline constexpr std::uint16_t fmOpenReadWrite = 0x0002;
inline constexpr std::uint16_t fmShareCompat = 0x0000;
inline constexpr std::uint16_t fmShareExclusive = 0x0010;
inline constexpr std::uint16_t fmShareDenyWrite = 0x0020;
inline constexpr std::uint16_t fmShareDenyRead = 0x0030;
inline constexpr std::uint16_t fmShareDenyNone = 0x0040;

/// A stream over an open file. The constructor raises EFCreateError (fmCreate)
/// or EFOpenError, naming the path and the reason.
class TFileStream : public TStream {
public:
  TFileStream(const std::string& AFileName, std::uint16_t AMode);
  ~TFileStream() override;

  std::int64_t Read(void* ABuffer, std::int64_t ACount) override;
  std::int64_t Write(const void* ABuffer, std::int64_t ACount) override;
  std::int64_t Seek(std::int64_t AOffset, TSeekOrigin AOrigin) override;
  std::int64_t Size() const override;
  void SetSize(std::int64_t ASize) override;
  std::int64_t Position() const override;

  const std::string& FileName() const { return FFileName; }
  /// Flushes the file's data to the disk (fsync). Raises EWriteError.
  void FlushToDisk();

protected:
  /// Takes over an open descriptor; AFileName is the path that messages name.
  TFileStream(int AHandle, std::string AFileName) : FFileName(std::move(AFileName)), FHandle(AHandle) {}
  [[nodiscard]] int Handle() const { return FHandle; }
  /// Closes the descriptor; raises EWriteError when the close reports a failed write.
  void CloseHandle();

private:
  std::string FFileName;
  int FHandle = -1;
};

} // namespace Vorlane
