/*
 * Implements the three IO function sets and the TImageIO helpers over them. A file handle owns a
 * file stream and a TBufferedStream over it, so every read and write moves whole 16 KiB blocks of
 * the file through one buffer; Close commits that buffer and then, for write handles, the atomic
 * file. The stream and memory sets use the caller's object itself as the handle, so their Close
 * does nothing and their Abandon is null. The TImageIO helpers build exact reads, exact writes and
 * the remaining count only from the set's Seek, Tell, Read and Write.
 */
#include "Vorlane.Imaging.IO.h"

#include "Vorlane.Imaging.Types.h"

#include "Vorlane.Platform.IOUtils.h"
#include "Vorlane.Platform.Streams.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace Vorlane {

// ---- TBufferedStream ----------------------------------------------------------------

TBufferedStream::TBufferedStream(TStream& AStream) : FBuffer(std::size_t(BufSize)), FSize(AStream.Size()), FStream(AStream) {}

// The seek leaves the underlying stream at this object's logical position, not at the start or end
// of the last block it moved.
TBufferedStream::~TBufferedStream() {
  try {
    Commit();
    FStream.Seek(Position(), soBeginning);
  } catch (...) {
    // A destructor never throws; Commit is called explicitly where failures matter.
  }
}

// A short read is kept in FBytesInBuf, but zero bytes raises, so callers only load blocks that
// start inside the data: Read clamps to FSize first, and Write checks FBufStart < FSize.
void TBufferedStream::ReadBuffer() {
  if (FStream.Seek(FBufStart, soBeginning) != FBufStart)
    throw Exception("TBufferedStream.ReadBuffer: seek failed");
  FBytesInBuf = FStream.Read(FBuffer.data(), BufSize);
  if (FBytesInBuf <= 0) {
    FBytesInBuf = 0;
    throw Exception("TBufferedStream.ReadBuffer: read failed");
  }
}

// Only FBytesInBuf bytes go out, not BufSize, so a last partial block does not lengthen the file
// with unused buffer bytes.
void TBufferedStream::WriteBuffer() {
  if (FStream.Seek(FBufStart, soBeginning) != FBufStart)
    throw Exception("TBufferedStream.WriteBuffer: seek failed");
  if (FStream.Write(FBuffer.data(), FBytesInBuf) != FBytesInBuf)
    throw Exception("TBufferedStream.WriteBuffer: write failed");
}

void TBufferedStream::Commit() {
  if (FDirty) {
    WriteBuffer();
    FDirty = false;
  }
}

// Moving inside the current block only changes FBufPos. Crossing into another block writes the old
// one back first and empties the buffer, and the next Read or Write refills it.
std::int64_t TBufferedStream::Seek(std::int64_t AOffset, int AOrigin) {
  std::int64_t Offset;
  switch (AOrigin) {
  case IO_SEEK_SET:
    Offset = AOffset;
    break;
  case IO_SEEK_CUR:
    Offset = Position() + AOffset;
    break;
  case IO_SEEK_END:
    Offset = FSize + AOffset;
    break;
  default:
    throw Exception("TBufferedStream.Seek: invalid origin");
  }
  if (Offset < 0)
    return -1;
  // BufSize is a power of two, so the mask rounds down to a block start: offset 40000 gives block
  // 32768 and FBufPos 7232.
  const std::int64_t Block = Offset & ~(BufSize - 1);
  if (Block != FBufStart) {
    Commit();
    FBufStart = Block;
    FBytesInBuf = 0;
  }
  FBufPos = Offset - Block;
  return Offset;
}

std::int64_t TBufferedStream::Read(void* ABuffer, std::int64_t ACount) {
  // Counts past the end are cut to what FSize leaves, so a short result means end of data.
  ACount = std::min(ACount, FSize - Position());
  if (ACount <= 0)
    return 0;
  auto* Out = static_cast<std::uint8_t*>(ABuffer);
  if (FBytesInBuf == 0)
    ReadBuffer();
  std::int64_t Chunk = std::clamp<std::int64_t>(FBytesInBuf - FBufPos, 0, ACount);
  std::memcpy(Out, FBuffer.data() + FBufPos, std::size_t(Chunk));
  std::int64_t Done = Chunk;
  // Each further block is loaded whole after the current one is committed. The loop's last Chunk
  // is where FBufPos ends up, because FBufPos is 0 inside the loop.
  while (Done < ACount) {
    Commit();
    FBufStart += BufSize;
    FBufPos = 0;
    ReadBuffer();
    Chunk = std::min(FBytesInBuf, ACount - Done);
    std::memcpy(Out + Done, FBuffer.data(), std::size_t(Chunk));
    Done += Chunk;
  }
  FBufPos += Chunk;
  // Reaching exactly 16384 moves the position to the next block, which is left unloaded until it
  // is used.
  if (FBufPos >= BufSize) {
    FBufStart += BufSize;
    FBufPos = 0;
    FBytesInBuf = 0;
  }
  return ACount;
}

std::int64_t TBufferedStream::Write(const void* ABuffer, std::int64_t ACount) {
  if (ACount <= 0)
    return 0;
  const auto* In = static_cast<const std::uint8_t*>(ABuffer);
  // A block that already holds file data is loaded before it is changed, so the bytes around the
  // written range survive the write-back.
  if (FBytesInBuf == 0 && FBufStart < FSize)
    ReadBuffer();
  // A write behind the end of the data (after a seek past it) leaves a gap that
  // must read as zeros, not as what an earlier block left in the buffer.
  if (FBufPos > FBytesInBuf)
    std::memset(FBuffer.data() + FBytesInBuf, 0, std::size_t(FBufPos - FBytesInBuf));
  std::int64_t Chunk = std::min(BufSize - FBufPos, ACount);
  std::memcpy(FBuffer.data() + FBufPos, In, std::size_t(Chunk));
  FDirty = true;
  std::int64_t Done = Chunk;
  // Every block filled to its end is written back as a full 16384 bytes. The next block is loaded
  // when it overlaps existing data, so its bytes beyond the new ones are kept.
  while (Done < ACount) {
    FBytesInBuf = BufSize;
    WriteBuffer();
    FBufStart += BufSize;
    FBufPos = 0;
    FBytesInBuf = 0;
    if (FBufStart < FSize)
      ReadBuffer();
    Chunk = std::min(BufSize, ACount - Done);
    std::memcpy(FBuffer.data(), In + Done, std::size_t(Chunk));
    Done += Chunk;
  }
  FBufPos += Chunk;
  // The buffer's valid length and FSize only grow. Example: FSize 100, position 90 and 20 bytes
  // give FBytesInBuf 110 and FSize 110.
  FBytesInBuf = std::max(FBytesInBuf, FBufPos);
  FSize = std::max(FSize, FBufStart + FBytesInBuf);
  // A block completed exactly is flushed at once and the position moves on, as Read does at the
  // boundary.
  if (FBufPos >= BufSize) {
    WriteBuffer();
    FDirty = false;
    FBufStart += BufSize;
    FBufPos = 0;
    FBytesInBuf = 0;
  }
  return ACount;
}

// ---- Function sets ----------------------------------------------------------------------

namespace {

struct TFileHandle {
  std::unique_ptr<TFileStream> File;
  // Declared after File, so it is destroyed first, and its destructor's seek still reaches a live
  // file.
  std::unique_ptr<TBufferedStream> Buffered;

  ~TFileHandle() {
    // Only Close writes back; a handle released any other way leaves the file alone.
    if (Buffered)
      Buffered->Discard();
  }
};

TBufferedStream& Buffered(TImagingHandle H) { return *static_cast<TFileHandle*>(H)->Buffered; }

// AName is a NUL-terminated char string. If opening or buffering throws, the unique_ptr frees the
// half-built handle.
TImagingHandle OpenFileRead(void* AName) {
  auto Handle = std::make_unique<TFileHandle>();
  Handle->File = std::make_unique<TFileStream>(std::string(static_cast<const char*>(AName)), fmOpenRead | fmShareDenyWrite);
  Handle->Buffered = std::make_unique<TBufferedStream>(*Handle->File);
  return Handle.release();
}

TImagingHandle OpenFileWrite(void* AName) {
  auto Handle = std::make_unique<TFileHandle>();
  auto Target = std::make_unique<TAtomicFileStream>(std::string(static_cast<const char*>(AName)));
  Handle->File = std::move(Target);
  Handle->Buffered = std::make_unique<TBufferedStream>(*Handle->File);
  return Handle.release();
}

// Abandon only deletes the handle: TFileHandle's destructor discards the pending bytes, and the
// atomic file's Commit is never called on that path.
const TImageIOFunctions FileSet = {
    OpenFileRead,
    OpenFileWrite,
    [](TImagingHandle H) {
      // Taking ownership first frees the handle even when either commit raises. The buffer is
      // flushed before the atomic file commits, so the new file holds every written byte.
      std::unique_ptr<TFileHandle> Handle(static_cast<TFileHandle*>(H));
      if (!Handle)
        return;
      Handle->Buffered->Commit();
      // A handle opened for writing holds its file as an atomic one.
      if (auto* Target = dynamic_cast<TAtomicFileStream*>(Handle->File.get()))
        Target->Commit();
    },
    [](TImagingHandle H) { return Buffered(H).Position() == Buffered(H).Size(); },
    [](TImagingHandle H, std::int64_t O, int Origin) { return Buffered(H).Seek(O, Origin); },
    [](TImagingHandle H) { return Buffered(H).Position(); },
    [](TImagingHandle H, void* B, std::int64_t C) { return Buffered(H).Read(B, C); },
    [](TImagingHandle H, const void* B, std::int64_t C) { return Buffered(H).Write(B, C); },
    [](TImagingHandle H) noexcept { delete static_cast<TFileHandle*>(H); },
};

TStream& StreamOf(TImagingHandle H) { return *static_cast<TStream*>(H); }

// The handle is the caller's TStream itself; the caller keeps ownership, so Close does nothing.
const TImageIOFunctions StreamSet = {
    [](void* S) -> TImagingHandle { return S; },
    [](void* S) -> TImagingHandle { return S; },
    [](TImagingHandle) {},
    [](TImagingHandle H) { return StreamOf(H).Position() == StreamOf(H).Size(); },
    [](TImagingHandle H, std::int64_t O, int Origin) -> std::int64_t {
      TStream& S = StreamOf(H);
      // Every seek is turned into an absolute one. An unknown origin gets base 0 here but is
      // refused on the next line.
      const std::int64_t Base = Origin == IO_SEEK_CUR ? S.Position() : Origin == IO_SEEK_END ? S.Size() : 0;
      if (Origin < IO_SEEK_SET || Origin > IO_SEEK_END || Base + O < 0)
        return -1;
      return S.Seek(Base + O, soBeginning);
    },
    [](TImagingHandle H) { return StreamOf(H).Position(); },
    [](TImagingHandle H, void* B, std::int64_t C) { return C > 0 ? StreamOf(H).Read(B, C) : 0; },
    [](TImagingHandle H, const void* B, std::int64_t C) { return C > 0 ? StreamOf(H).Write(B, C) : 0; },
    nullptr,
};

TMemoryIOHandle& MemoryOf(TImagingHandle H) { return *static_cast<TMemoryIOHandle*>(H); }

// The handle is the caller's TMemoryIOHandle. Its position may pass Size; after that, reads return
// 0 and writes set Overflow.
const TImageIOFunctions MemorySet = {
    [](void* M) -> TImagingHandle { return M; },
    [](void* M) -> TImagingHandle { return M; },
    [](TImagingHandle) {},
    [](TImagingHandle H) { return MemoryOf(H).Position == MemoryOf(H).Size; },
    [](TImagingHandle H, std::int64_t O, int Origin) -> std::int64_t {
      TMemoryIOHandle& M = MemoryOf(H);
      std::int64_t Target = M.Position;
      switch (Origin) {
      case IO_SEEK_SET:
        Target = O;
        break;
      case IO_SEEK_CUR:
        Target = M.Position + O;
        break;
      case IO_SEEK_END:
        Target = M.Size + O;
        break;
      // An unknown origin leaves the target at the current position, so the call moves nothing and
      // returns that position.
      default:
        break;
      }
      // A position before the block would let reads copy memory that is not ours.
      if (Target < 0)
        return -1;
      M.Position = Target;
      return M.Position;
    },
    [](TImagingHandle H) { return MemoryOf(H).Position; },
    [](TImagingHandle H, void* B, std::int64_t C) -> std::int64_t {
      TMemoryIOHandle& M = MemoryOf(H);
      // N is the number of bytes left after Position, kept within 0..C: Size 100, Position 90 and
      // C 20 give 10, and a position past Size or a C of zero or less gives 0.
      const std::int64_t N = std::clamp<std::int64_t>(std::min(C, M.Size - M.Position), 0, C > 0 ? C : 0);
      if (N > 0)
        std::memcpy(B, M.Data + M.Position, std::size_t(N));
      M.Position += N;
      return N;
    },
    [](TImagingHandle H, const void* B, std::int64_t C) -> std::int64_t {
      TMemoryIOHandle& M = MemoryOf(H);
      const std::int64_t N = std::clamp<std::int64_t>(std::min(C, M.Size - M.Position), 0, C > 0 ? C : 0);
      // A negative count gives N 0, which is not below C, so it never sets Overflow.
      if (N < C)
        M.Overflow = true;
      if (N > 0)
        std::memcpy(M.Data + M.Position, B, std::size_t(N));
      M.Position += N;
      return N;
    },
    nullptr,
};

} // namespace

void InitMemoryIOHandle(TMemoryIOHandle& AHandle, void* AData, std::int64_t ASize) {
  AHandle.Data = static_cast<std::uint8_t*>(AData);
  AHandle.Position = 0;
  AHandle.Size = ASize;
  AHandle.Overflow = false;
}

const TImageIOFunctions& FileIO() { return FileSet; }
const TImageIOFunctions& StreamIO() { return StreamSet; }
const TImageIOFunctions& MemoryIO() { return MemorySet; }

// Uses only Seek and Tell, so it works with every set. It restores the position, and a position
// past the end gives 0.
std::int64_t TImageIO::Remaining() const {
  const std::int64_t Position = Tell();
  const std::int64_t End = Seek(0, IO_SEEK_END);
  Seek(Position, IO_SEEK_SET);
  return std::max<std::int64_t>(0, End - Position);
}

// A count of zero or less reads nothing and succeeds; any shorter result from the set's Read
// raises.
void TImageIO::ReadExactly(void* ABuffer, std::int64_t ACount, const char* AWhat) const {
  if (ACount <= 0)
    return;
  if (Read(ABuffer, ACount) != ACount)
    throw EImagingError(std::string("Unexpected end of data in ") + AWhat);
}

void TImageIO::WriteExactly(const void* ABuffer, std::int64_t ACount) const {
  if (ACount <= 0)
    return;
  if (Write(ABuffer, ACount) != ACount)
    throw EImagingError("Image data could not be written completely");
}

} // namespace Vorlane
