/*
 * Implements the byte streams on one shared TStream contract. The base class builds whole-count
 * ReadBuffer and WriteBuffer and block copying on each subclass's Read, Write, Seek and Size.
 * TMemoryStream keeps its bytes in a vector with its own position. TFileStream leaves the position
 * to the descriptor and asks the kernel for it and for the size on each call. Both resolve seeks
 * through NewPosition, so they refuse the same overflowing or negative targets, and failures raise
 * EStreamError subclasses whose messages name the file and give a locale-independent reason.
 */
#include "Vorlane.Platform.Streams.h"

#include "Vorlane.Platform.IOUtils.h"
#include "Vorlane.Platform.SysUtils.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vorlane {

namespace {

// Largest block moved per system call or per copy step (1 << 20 bytes, 1 MiB); it also bounds the
// buffer CopyFrom allocates.
constexpr std::int64_t kCopyBlock = 1 << 20;

// strerror follows LC_MESSAGES; the description must not depend on the locale.
std::string ErrorText(int AError) {
  const char* Text = strerrordesc_np(AError);
  // strerrordesc_np yields null for a number it does not know, so the text falls back to the bare
  // number, for example "error 9999".
  return Text ? Text : fmt::format("error {}", AError);
}

// Resolves an offset against the chosen base to an absolute position, and positions past the end
// are allowed. Example: soEnd with size 100 and offset -30 gives 70, while offset -150 gives -50
// and raises EStreamError.
std::int64_t NewPosition(std::int64_t AOffset, TSeekOrigin AOrigin, std::int64_t ACurrent, std::int64_t ASize) {
  std::int64_t Base = 0;
  switch (AOrigin) {
  case soBeginning:
    Base = 0;
    break;
  case soCurrent:
    Base = ACurrent;
    break;
  case soEnd:
    Base = ASize;
    break;
  }
  // Offsets often come from the data being read: a sum beyond the range is refused.
  std::int64_t Position = 0;
  if (__builtin_add_overflow(Base, AOffset, &Position))
    throw EStreamError(fmt::format("Invalid stream position {} + {}", Base, AOffset));
  if (Position < 0)
    throw EStreamError(fmt::format("Invalid stream position {}", Position));
  return Position;
}

} // namespace

// ---- TStream -------------------------------------------------------------------

TStream::~TStream() = default;

void TStream::ReadBuffer(void* ABuffer, std::int64_t ACount) {
  // Zero or negative counts skip Read entirely, so a null buffer with count 0 is never touched;
  // any short count, such as the end of the stream, becomes EReadError.
  if (ACount > 0 && Read(ABuffer, ACount) != ACount)
    throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* ABuffer, std::int64_t ACount) {
  if (ACount > 0 && Write(ABuffer, ACount) != ACount)
    throw EWriteError("Stream write error");
}

std::int64_t TStream::CopyFrom(TStream& ASource, std::int64_t ACount) {
  // A non-positive count means the whole source: it is rewound first, so a source already read to
  // its end is still copied in full.
  if (ACount <= 0) {
    ASource.SetPosition(0);
    ACount = ASource.Size();
  }
  // One buffer serves every chunk: 2.5 MiB moves as 1, 1 and 0.5 MiB. An empty source gives a
  // zero-sized buffer and no iterations, and the copy returns 0.
  std::vector<std::uint8_t> Block(static_cast<std::size_t>(std::min(ACount, kCopyBlock)));
  std::int64_t Left = ACount;
  while (Left > 0) {
    const std::int64_t Chunk = std::min(Left, kCopyBlock);
    // ReadBuffer raises when the source runs short, and by then this stream may already hold the
    // earlier chunks.
    ASource.ReadBuffer(Block.data(), Chunk);
    WriteBuffer(Block.data(), Chunk);
    Left -= Chunk;
  }
  return ACount;
}

// ---- TMemoryStream -------------------------------------------------------------

std::int64_t TMemoryStream::Read(void* ABuffer, std::int64_t ACount) {
  // The position may lie past the end after a seek, so the available count is floored at zero:
  // with size 10 and position 15 nothing is read and 0 is returned.
  const std::int64_t Available = std::max<std::int64_t>(0, Size() - FPosition);
  const std::int64_t Count = std::clamp<std::int64_t>(ACount, 0, Available);
  if (Count > 0)
    std::memcpy(ABuffer, FData.data() + FPosition, static_cast<std::size_t>(Count));
  FPosition += Count;
  return Count;
}

std::int64_t TMemoryStream::Write(const void* ABuffer, std::int64_t ACount) {
  if (ACount <= 0)
    return 0;
  std::int64_t End = 0;
  // The end must fit both int64 and the vector's size limit before the resize below is attempted.
  if (__builtin_add_overflow(FPosition, ACount, &End) || static_cast<std::uint64_t>(End) > FData.max_size())
    throw EStreamError(fmt::format("Invalid stream position {} + {}", FPosition, ACount));
  if (End > Size())
    FData.resize(static_cast<std::size_t>(End)); // a gap after a seek past the end reads as zeros
  std::memcpy(FData.data() + FPosition, ABuffer, static_cast<std::size_t>(ACount));
  FPosition = End;
  return ACount;
}

std::int64_t TMemoryStream::Seek(std::int64_t AOffset, TSeekOrigin AOrigin) {
  FPosition = NewPosition(AOffset, AOrigin, FPosition, Size());
  return FPosition;
}

void TMemoryStream::SetSize(std::int64_t ASize) {
  if (ASize < 0)
    throw EStreamError(fmt::format("Invalid stream size {}", ASize));
  // Growing zero-fills the new bytes, and the position is pulled back so that it never points
  // beyond a shrunk buffer.
  FData.resize(static_cast<std::size_t>(ASize));
  FPosition = std::min(FPosition, ASize);
}

void TMemoryStream::Clear() {
  FData.clear();
  // Asks the vector to give back its capacity, not just drop its elements.
  FData.shrink_to_fit();
  FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& AStream) {
  AStream.SetPosition(0);
  const std::int64_t Count = AStream.Size();
  // Sizing first lets ReadBuffer fill the vector in place. For an empty source ReadBuffer does
  // nothing, so the data pointer is never used.
  SetSize(Count);
  AStream.ReadBuffer(FData.data(), Count);
}

void TMemoryStream::LoadFromFile(const std::string& AFileName) {
  TFileStream File(AFileName, fmOpenRead);
  LoadFromStream(File);
}

// Writes at AStream's current position and leaves this stream's own position unchanged.
void TMemoryStream::SaveToStream(TStream& AStream) const { AStream.WriteBuffer(FData.data(), Size()); }

void TMemoryStream::SaveToFile(const std::string& AFileName) const {
  // Replaced whole or not at all: a full disk leaves the old file.
  WriteFileAtomically(AFileName, std::span<const std::uint8_t>(FData.data(), static_cast<std::size_t>(Size())));
}

// ---- TFileStream ---------------------------------------------------------------

TFileStream::TFileStream(const std::string& AFileName, std::uint16_t AMode) : FFileName(AFileName) {
  // Every bit of fmCreate must be set, so share flags alone never select creation. A created file
  // is opened read-write and truncated.
  if ((AMode & fmCreate) == fmCreate) {
    FHandle = ::open(AFileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (FHandle < 0)
      throw EFCreateError(fmt::format("Cannot create file \"{}\". {}", AFileName, ErrorText(errno)));
    return;
  }
  int Flags = O_RDONLY;
  // Only the two low bits choose the access. fmOpenRead and the unused value 3 both fall to
  // read-only, and the share flags are masked away.
  switch (AMode & 0x3) {
  case fmOpenWrite:
    Flags = O_WRONLY;
    break;
  case fmOpenReadWrite:
    Flags = O_RDWR;
    break;
  default:
    break;
  }
  FHandle = ::open(AFileName.c_str(), Flags | O_CLOEXEC);
  if (FHandle < 0)
    throw EFOpenError(fmt::format("Cannot open file \"{}\". {}", AFileName, ErrorText(errno)));
  struct stat Info {};
  // Opening a directory read-only succeeds on POSIX, so it is caught here and reported as EISDIR.
  // The descriptor is closed before throwing because no destructor runs for a constructor that
  // throws.
  if (::fstat(FHandle, &Info) == 0 && S_ISDIR(Info.st_mode)) {
    ::close(FHandle);
    FHandle = -1;
    throw EFOpenError(fmt::format("Cannot open file \"{}\". {}", AFileName, ErrorText(EISDIR)));
  }
}

TFileStream::~TFileStream() {
  if (FHandle >= 0)
    ::close(FHandle);
}

void TFileStream::CloseHandle() {
  // The handle is cleared before the close, so the destructor never closes it a second time, even
  // when the close reports an error and this throws.
  const int Handle = std::exchange(FHandle, -1);
  if (Handle >= 0 && ::close(Handle) != 0)
    throw EWriteError(fmt::format("Cannot write file \"{}\". {}", FFileName, ErrorText(errno)));
}

std::int64_t TFileStream::Read(void* ABuffer, std::int64_t ACount) {
  auto* Target = static_cast<std::uint8_t*>(ABuffer);
  std::int64_t Done = 0;
  // Reads in blocks of at most kCopyBlock and retries calls that a signal interrupted. A zero
  // return means end of file and stops the loop with a short count.
  while (Done < ACount) {
    const ssize_t Got = ::read(FHandle, Target + Done, static_cast<std::size_t>(std::min(ACount - Done, kCopyBlock)));
    if (Got < 0 && errno == EINTR)
      continue;
    if (Got < 0)
      throw EReadError(fmt::format("Cannot read file \"{}\". {}", FFileName, ErrorText(errno)));
    if (Got == 0)
      break;
    Done += Got;
  }
  return Done;
}

std::int64_t TFileStream::Write(const void* ABuffer, std::int64_t ACount) {
  const auto* Source = static_cast<const std::uint8_t*>(ABuffer);
  std::int64_t Done = 0;
  while (Done < ACount) {
    const ssize_t Put = ::write(FHandle, Source + Done, static_cast<std::size_t>(std::min(ACount - Done, kCopyBlock)));
    if (Put < 0 && errno == EINTR)
      continue;
    if (Put < 0)
      throw EWriteError(fmt::format("Cannot write file \"{}\". {}", FFileName, ErrorText(errno)));
    // A zero write ends the loop with a short count, which WriteBuffer reports as EWriteError.
    if (Put == 0)
      break;
    Done += Put;
  }
  return Done;
}

std::int64_t TFileStream::Seek(std::int64_t AOffset, TSeekOrigin AOrigin) {
  // The target comes from the descriptor's current position and its fstat size and is then applied
  // as an absolute offset. A target past the end is accepted, and the file grows only when
  // something is written there.
  const std::int64_t Target = NewPosition(AOffset, AOrigin, Position(), Size());
  const off_t Result = ::lseek(FHandle, static_cast<off_t>(Target), SEEK_SET);
  if (Result < 0)
    throw EStreamError(fmt::format("Cannot seek in file \"{}\". {}", FFileName, ErrorText(errno)));
  return Result;
}

std::int64_t TFileStream::Size() const {
  struct stat Info {};
  if (::fstat(FHandle, &Info) != 0)
    throw EStreamError(fmt::format("Cannot read the size of file \"{}\". {}", FFileName, ErrorText(errno)));
  return Info.st_size;
}

void TFileStream::SetSize(std::int64_t ASize) {
  // The sign test runs first, so ftruncate never sees a negative size and errno is not read in
  // that case.
  if (ASize < 0 || ::ftruncate(FHandle, static_cast<off_t>(ASize)) != 0)
    throw EStreamError(fmt::format("Cannot set the size of file \"{}\". {}", FFileName,
                                   ASize < 0 ? std::string("negative size") : ErrorText(errno)));
  // A position past the new end is moved back to it, as TMemoryStream::SetSize does.
  if (Position() > ASize)
    Seek(ASize, soBeginning);
}

std::int64_t TFileStream::Position() const {
  const off_t Result = ::lseek(FHandle, 0, SEEK_CUR);
  if (Result < 0)
    throw EStreamError(fmt::format("Cannot read the position in file \"{}\". {}", FFileName, ErrorText(errno)));
  return Result;
}

void TFileStream::FlushToDisk() {
  if (::fsync(FHandle) != 0)
    throw EWriteError(fmt::format("Cannot flush file \"{}\". {}", FFileName, ErrorText(errno)));
}

} // namespace Vorlane
