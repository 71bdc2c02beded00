/*
 * Packs one attribute of a vertex buffer, or a raw block of bytes, into a byte stream and
 * compresses it. The codec is zlib by default, or an LZ4 frame when VORLANE_X86_VARIANT is
 * defined; Decompress picks its codec the same way at build time. GetSourceStream does the
 * packing, and Compress(AFormat, ABuffer) packs and then compresses the packed bytes. Decompress
 * reads from the stream's current position and leaves that position just past the compressed data,
 * so bytes stored after it can still be read.
 */
#include "Vorlane.DefTypes.Cache.h"

#include "Vorlane.Platform.SysUtils.h"

#include <fmt/format.h>
#ifdef VORLANE_X86_VARIANT
#include <lz4frame.h>
#else
#include <zlib.h>
#endif

#include <algorithm>
#include <cstring>
#include <vector>

namespace Vorlane {

namespace {

// Size of the zlib input slices and output chunks, and of the LZ4 decode buffer.
constexpr std::size_t CopyBufferSize = 1048576;

// Bytes per vertex in packed form: three floats for positions and the normal-like vectors, two
// floats for texture coordinates, and one 32-bit value for everything else.
int AttributeSize(TVertexFormat AFormat) {
  switch (AFormat) {
    case TVertexFormat::Vertex:
    case TVertexFormat::Normal:
    case TVertexFormat::BiNormal:
    case TVertexFormat::Tangent: return 12;
    case TVertexFormat::TexCoord0:
    case TVertexFormat::TexCoord1:
    case TVertexFormat::TexCoord2:
    case TVertexFormat::TexCoord3: return 8;
    default: return 4; // colours travel as one 32-bit colour
  }
}

#ifndef VORLANE_X86_VARIANT

std::unique_ptr<TMemoryStream> Deflate(const std::uint8_t* AData, std::size_t ASize) {
  z_stream Z{};
  // Window bits 15 select the zlib-wrapped format, which is what inflateInit in Inflate expects.
  if (deflateInit2(&Z, Z_BEST_COMPRESSION, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw EStreamError("zlib: cannot initialise compression");
  }
  auto Result = std::make_unique<TMemoryStream>();
  std::vector<std::uint8_t> Out(CopyBufferSize);
  Z.next_in = const_cast<Bytef*>(AData);
  std::size_t Remaining = ASize;
  int Status = Z_OK;
  // Input is fed in slices of at most CopyBufferSize, and the last slice is flushed with Z_FINISH.
  // For empty input the first pass already finishes and still writes a complete empty stream.
  do {
    const uInt Chunk = static_cast<uInt>(std::min<std::size_t>(Remaining, CopyBufferSize));
    Z.avail_in = Chunk;
    Remaining -= Chunk;
    const int Flush = Remaining == 0 ? Z_FINISH : Z_NO_FLUSH;
    // Output is drained until deflate leaves room in the buffer, because a full buffer means more
    // output may be waiting. The outer loop keeps calling until Z_STREAM_END even after all input
    // has been given.
    do {
      Z.next_out = Out.data();
      Z.avail_out = static_cast<uInt>(Out.size());
      Status = deflate(&Z, Flush);
      Result->WriteBuffer(Out.data(), static_cast<std::int64_t>(Out.size() - Z.avail_out));
    } while (Z.avail_out == 0);
  } while (Remaining > 0 || Status != Z_STREAM_END);
  deflateEnd(&Z);
  return Result;
}

std::unique_ptr<TMemoryStream> Inflate(TMemoryStream& AStream) {
  z_stream Z{};
  if (inflateInit(&Z) != Z_OK) throw EStreamError("zlib: cannot initialise decompression");
  auto Result = std::make_unique<TMemoryStream>();
  const std::int64_t Start = AStream.Position();
  // Every byte from the current position to the end is offered at once. Inflate stops at the end
  // of the zlib stream and leaves any trailing bytes unread.
  Z.next_in = const_cast<Bytef*>(AStream.Memory() + Start);
  Z.avail_in = static_cast<uInt>(AStream.Size() - Start);
  std::vector<std::uint8_t> Out(CopyBufferSize);
  int Status = Z_OK;
  while (Status != Z_STREAM_END) {
    Z.next_out = Out.data();
    Z.avail_out = static_cast<uInt>(Out.size());
    Status = inflate(&Z, Z_NO_FLUSH);
    if (Status != Z_OK && Status != Z_STREAM_END) {
      const std::string Message = Z.msg != nullptr ? Z.msg : "truncated data";
      inflateEnd(&Z);
      throw EStreamError("zlib: " + Message);
    }
    Result->WriteBuffer(Out.data(), static_cast<std::int64_t>(Out.size() - Z.avail_out));
    // A Z_OK status with no input left and spare output room means there is nothing more to
    // decode, yet the stream never ended, so the data was cut short.
    if (Status == Z_OK && Z.avail_in == 0 && Z.avail_out != 0) {
      inflateEnd(&Z);
      throw EStreamError("zlib: truncated data");
    }
  }
  // The source advances by exactly the compressed bytes consumed. The result is rewound so it can
  // be read.
  AStream.SetPosition(Start + static_cast<std::int64_t>(Z.total_in));
  inflateEnd(&Z);
  Result->SetPosition(0);
  return Result;
}

#else

// Input slice for each compressUpdate call, the same size as the 4 MB block size chosen below.
constexpr std::size_t LZ4PieceSize = 4194304;

std::unique_ptr<TMemoryStream> LZ4Compress(const std::uint8_t* AData, std::size_t ASize) {
  LZ4F_preferences_t Prefs{};
  Prefs.frameInfo.blockSizeID = LZ4F_max4MB;
  Prefs.frameInfo.blockMode = LZ4F_blockIndependent;
  // Blocks are independent, with a checksum over the whole content. A contentSize of 0 leaves the
  // decoded size out of the frame header.
  Prefs.frameInfo.contentChecksumFlag = LZ4F_contentChecksumEnabled;
  Prefs.frameInfo.blockChecksumFlag = LZ4F_noBlockChecksum;
  Prefs.frameInfo.contentSize = 0;
  LZ4F_cctx* Ctx = nullptr;
  if (LZ4F_isError(LZ4F_createCompressionContext(&Ctx, LZ4F_VERSION))) throw EStreamError("LZ4: no context");
  // Frees the context on every exit, including each of the throws below.
  struct TFree {
    LZ4F_cctx* C;
    ~TFree() { LZ4F_freeCompressionContext(C); }
  } Free{Ctx};
  // Sized for one full slice at worst plus a frame header, so the begin, update and end calls all
  // fit the same buffer.
  std::vector<std::uint8_t> Out(LZ4F_compressBound(LZ4PieceSize, &Prefs) + LZ4F_HEADER_SIZE_MAX);
  auto Result = std::make_unique<TMemoryStream>();
  std::size_t N = LZ4F_compressBegin(Ctx, Out.data(), Out.size(), &Prefs);
  if (LZ4F_isError(N)) throw EStreamError(std::string("LZ4: ") + LZ4F_getErrorName(N));
  std::size_t Written = N;
  Result->WriteBuffer(Out.data(), static_cast<std::int64_t>(N));
  for (std::size_t Offset = 0; Offset < ASize; Offset += LZ4PieceSize) {
    const std::size_t Piece = std::min(LZ4PieceSize, ASize - Offset);
    N = LZ4F_compressUpdate(Ctx, Out.data(), Out.size(), AData + Offset, Piece, nullptr);
    if (LZ4F_isError(N)) throw EStreamError(std::string("LZ4: ") + LZ4F_getErrorName(N));
    Result->WriteBuffer(Out.data(), static_cast<std::int64_t>(N));
    Written += N;
  }
  N = LZ4F_compressEnd(Ctx, Out.data(), Out.size(), nullptr);
  if (LZ4F_isError(N)) throw EStreamError(std::string("LZ4: ") + LZ4F_getErrorName(N));
  Result->WriteBuffer(Out.data(), static_cast<std::int64_t>(N));
  Written += N;
  if (Written == 0) throw Exception("failed to compress to LZ4 data");
  Result->SetPosition(0);
  return Result;
}

std::unique_ptr<TMemoryStream> LZ4Decompress(TMemoryStream& AStream) {
  LZ4F_dctx* Ctx = nullptr;
  if (LZ4F_isError(LZ4F_createDecompressionContext(&Ctx, LZ4F_VERSION))) throw EStreamError("LZ4: no context");
  struct TFree {
    LZ4F_dctx* C;
    ~TFree() { LZ4F_freeDecompressionContext(C); }
  } Free{Ctx};
  auto Result = std::make_unique<TMemoryStream>();
  const std::int64_t Start = AStream.Position();
  const std::uint8_t* In = AStream.Memory() + Start;
  std::size_t InLeft = static_cast<std::size_t>(AStream.Size() - Start);
  std::vector<std::uint8_t> Out(CopyBufferSize);
  std::size_t Hint = 1;
  // A nonzero hint means the frame is not yet complete; starting the hint at 1 forces the first
  // call. Running out of input first raises EStreamError, and a frame that decodes to zero bytes
  // raises Exception after the loop.
  while (Hint != 0) {
    if (InLeft == 0) throw EStreamError("LZ4: truncated frame");
    std::size_t OutSize = Out.size();
    std::size_t InSize = InLeft;
    Hint = LZ4F_decompress(Ctx, Out.data(), &OutSize, In, &InSize, nullptr);
    if (LZ4F_isError(Hint)) throw EStreamError(std::string("LZ4: ") + LZ4F_getErrorName(Hint));
    Result->WriteBuffer(Out.data(), static_cast<std::int64_t>(OutSize));
    In += InSize;
    InLeft -= InSize;
  }
  // Leaves the source just past the frame, InLeft bytes before its end.
  AStream.SetPosition(AStream.Size() - static_cast<std::int64_t>(InLeft));
  if (Result->Size() == 0) throw Exception("failed to decompress LZ4 data");
  return Result;
}

#endif

} // namespace

void TAnimationFrameCompression::SetSourceStream(TVertexFormat AFormat, const TVertexBuffer& ABuffer,
                                                 TMemoryStream& AStream) {
  const int Ordinal = static_cast<int>(AFormat);
  // A format after Tangent in enum order writes nothing; the stream is only rewound.
  if (Ordinal < 0 || Ordinal > static_cast<int>(TVertexFormat::Tangent)) {
    AStream.SetPosition(0);
    return;
  }
  const int Size = AttributeSize(AFormat);
  // When the buffer's vertex size equals the packed size, the buffer's bytes are copied as they
  // stand, with no per-vertex conversion.
  if (ABuffer.VertexSize() == Size) {
    AStream.WriteBuffer(ABuffer.Buffer(), ABuffer.Size());
    AStream.SetPosition(0);
    return;
  }
  // Otherwise each vertex is read through the buffer's accessors and written at Size-byte steps
  // into one contiguous block, which is then written in a single call.
  std::vector<std::uint8_t> Out(static_cast<std::size_t>(ABuffer.Length()) * static_cast<std::size_t>(Size));
  std::uint8_t* P = Out.data();
  for (int I = 0; I < ABuffer.Length(); ++I, P += Size) {
    switch (AFormat) {
      case TVertexFormat::Vertex:
      case TVertexFormat::Normal:
      case TVertexFormat::BiNormal:
      case TVertexFormat::Tangent: {
        const TPoint3D V = AFormat == TVertexFormat::Vertex     ? ABuffer.Vertices(I)
                           : AFormat == TVertexFormat::Normal   ? ABuffer.Normals(I)
                           : AFormat == TVertexFormat::BiNormal ? ABuffer.BiNormals(I)
                                                                : ABuffer.Tangents(I);
        const float F[3] = {V.X, V.Y, V.Z};
        std::memcpy(P, F, 12);
        break;
      }
      case TVertexFormat::TexCoord0:
      case TVertexFormat::TexCoord1:
      case TVertexFormat::TexCoord2:
      case TVertexFormat::TexCoord3: {
        const TPointF T = ABuffer.TexCoord(Ordinal - static_cast<int>(TVertexFormat::TexCoord0), I);
        const float F[2] = {T.X, T.Y};
        std::memcpy(P, F, 8);
        break;
      }
      default: {
        // The colour set number is the offset from ColorF0 for formats at or after it, and from
        // Color0 otherwise. The colour is written as its 4-byte TAlphaColor.
        const int Set = Ordinal >= static_cast<int>(TVertexFormat::ColorF0)
                            ? Ordinal - static_cast<int>(TVertexFormat::ColorF0)
                            : Ordinal - static_cast<int>(TVertexFormat::Color0);
        const TAlphaColor C = ABuffer.Color(Set, I);
        std::memcpy(P, &C, 4);
        break;
      }
    }
  }
  AStream.WriteBuffer(Out.data(), static_cast<std::int64_t>(Out.size()));
  AStream.SetPosition(0);
}

void TAnimationFrameCompression::SetSourceStream(const void* AData, std::intptr_t ASize, TMemoryStream& AStream) {
  // A zero or negative size writes nothing; the stream is rewound either way.
  if (ASize > 0) AStream.WriteBuffer(AData, ASize);
  AStream.SetPosition(0);
}

std::unique_ptr<TMemoryStream> TAnimationFrameCompression::GetSourceStream(TVertexFormat AFormat,
                                                                           const TVertexBuffer& ABuffer) {
  auto Result = std::make_unique<TMemoryStream>();
  SetSourceStream(AFormat, ABuffer, *Result);
  return Result;
}

std::unique_ptr<TMemoryStream> TAnimationFrameCompression::GetSourceStream(const void* AData, std::intptr_t ASize) {
  auto Result = std::make_unique<TMemoryStream>();
  SetSourceStream(AData, ASize, *Result);
  return Result;
}

std::unique_ptr<TMemoryStream> TAnimationFrameCompression::Compress(TVertexFormat AFormat,
                                                                    const TVertexBuffer& ABuffer) {
  auto Source = GetSourceStream(AFormat, ABuffer);
  // Compresses the packed bytes; the packed stream itself is freed on return.
  return Compress(Source->Memory(), static_cast<std::intptr_t>(Source->Size()));
}

std::unique_ptr<TMemoryStream> TAnimationFrameCompression::Compress(const void* AData, std::intptr_t ASize) {
  const auto* Bytes = static_cast<const std::uint8_t*>(AData);
  // A negative size is treated as empty input.
  const std::size_t Size = ASize > 0 ? static_cast<std::size_t>(ASize) : 0;
#ifdef VORLANE_X86_VARIANT
  return LZ4Compress(Bytes, Size);
#else
  auto Result = Deflate(Bytes, Size);
  // The zlib form is left at its end, as written.
  return Result;
#endif
}

std::unique_ptr<TMemoryStream> TAnimationFrameCompression::Decompress(TMemoryStream& AStream) {
#ifdef VORLANE_X86_VARIANT
  return LZ4Decompress(AStream);
#else
  return Inflate(AStream);
#endif
}

} // namespace Vorlane
