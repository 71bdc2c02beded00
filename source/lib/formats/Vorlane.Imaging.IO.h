#pragma once
// How image file formats reach their bytes: a record of eight functions over an
// opaque handle, with sets over files (through a 16 KiB write-back buffer), over
// a caller's stream and over a fixed block of memory. A reader or writer gets
// its function set with every call, so loads on several threads do not meet.

#include <cstdint>
#include <memory>
#include <vector>

namespace Vorlane {

class TStream;

using TImagingHandle = void*;

/// Seek origins of the IO functions.
inline constexpr int IO_SEEK_SET = 0;
inline constexpr int IO_SEEK_CUR = 1;
inline constexpr int IO_SEEK_END = 2;

struct TImageIOFunctions {
  /// The file set takes a const char* file name, the stream set a TStream*,
  /// the memory set a TMemoryIOHandle*.
  TImagingHandle (*OpenRead)(void* ASource) = nullptr;
  /// The file set writes a new file beside the target, which replaces the
  /// target only when Close succeeds.
  TImagingHandle (*OpenWrite)(void* ASource) = nullptr;
  /// Finishes and releases the handle. The file set writes back what is buffered
  /// and puts the new file in place; a failure there (a full disk) raises, and
  /// the handle is released all the same.
  void (*Close)(TImagingHandle AHandle) = nullptr;
  bool (*Eof)(TImagingHandle AHandle) = nullptr;
  /// Returns the new position, or -1 when the position would lie before the start.
  std::int64_t (*Seek)(TImagingHandle AHandle, std::int64_t AOffset, int AOrigin) = nullptr;
  std::int64_t (*Tell)(TImagingHandle AHandle) = nullptr;
  std::int64_t (*Read)(TImagingHandle AHandle, void* ABuffer, std::int64_t ACount) = nullptr;
  std::int64_t (*Write)(TImagingHandle AHandle, const void* ABuffer, std::int64_t ACount) = nullptr;
  /// Releases the handle of a load or save that did not finish, without writing
  /// anything back and without raising: the target file keeps what it held.
  /// Sets without it release through Close.
  void (*Abandon)(TImagingHandle AHandle) noexcept = nullptr;
};

/// A fixed block of memory; writes stop at Size and set Overflow.
struct TMemoryIOHandle {
  std::uint8_t* Data = nullptr; // the caller's block, alive while it reads or writes through the handle
  std::int64_t Position = 0;
  std::int64_t Size = 0;
  bool Overflow = false;
};

void InitMemoryIOHandle(TMemoryIOHandle& AHandle, void* AData, std::int64_t ASize);

[[nodiscard]] const TImageIOFunctions& FileIO();
[[nodiscard]] const TImageIOFunctions& StreamIO();
[[nodiscard]] const TImageIOFunctions& MemoryIO();

/// One open handle with its function set, as the readers and writers use it.
struct TImageIO {
  const TImageIOFunctions* Functions = nullptr; // one of the static sets above, alive for the process
  TImagingHandle Handle = nullptr;

  std::int64_t Read(void* ABuffer, std::int64_t ACount) const { return Functions->Read(Handle, ABuffer, ACount); }
  std::int64_t Write(const void* ABuffer, std::int64_t ACount) const {
    return Functions->Write(Handle, ABuffer, ACount);
  }
  std::int64_t Seek(std::int64_t AOffset, int AOrigin) const { return Functions->Seek(Handle, AOffset, AOrigin); }
  std::int64_t Tell() const { return Functions->Tell(Handle); }
  bool Eof() const { return Functions->Eof(Handle); }
  /// Bytes from the position to the end.
  [[nodiscard]] std::int64_t Remaining() const;
  /// Reads exactly ACount bytes or raises EImagingError naming AWhat.
  void ReadExactly(void* ABuffer, std::int64_t ACount, const char* AWhat) const;
  /// Writes exactly ACount bytes or raises EImagingError.
  void WriteExactly(const void* ABuffer, std::int64_t ACount) const;
};

/// A 16 KiB write-back buffer over a stream: reads and writes go through whole
/// blocks aligned to multiples of 16384, so a format may move a few bytes at a
/// time. The destructor commits and leaves the stream at the buffered position.
class TBufferedStream {
public:
  explicit TBufferedStream(TStream& AStream);
  ~TBufferedStream();
  TBufferedStream(const TBufferedStream&) = delete;
  TBufferedStream& operator=(const TBufferedStream&) = delete;

  std::int64_t Read(void* ABuffer, std::int64_t ACount);
  std::int64_t Write(const void* ABuffer, std::int64_t ACount);
  /// Origin 0, 1 or 2; any other raises "TBufferedStream.Seek: invalid origin".
  /// Positions beyond the end are allowed; before the start they give -1.
  std::int64_t Seek(std::int64_t AOffset, int AOrigin);
  void Commit();
  /// Forgets the bytes not yet written back, so that the destructor writes nothing.
  void Discard() { FDirty = false; }

  TStream& Stream() const { return FStream; }
  std::int64_t Position() const { return FBufStart + FBufPos; }
  void SetPosition(std::int64_t APosition) { Seek(APosition, IO_SEEK_SET); }
  std::int64_t Size() const { return FSize; }

  static constexpr std::int64_t BufSize = 0x4000;

private:
  void ReadBuffer();
  void WriteBuffer();

  std::vector<std::uint8_t> FBuffer;
  std::int64_t FBufStart = 0;
  std::int64_t FBufPos = 0;
  std::int64_t FBytesInBuf = 0;
  std::int64_t FSize = 0;
  bool FDirty = false;
  TStream& FStream;
};

} // namespace Vorlane
