#pragma once
// Compression of cached animation frames: the vertex data of one frame becomes a
// compact in-memory stream and back, and single vertex attributes are extracted
// from an interleaved vertex buffer. The regular build compresses with zlib
// (level 9); the x86 variant writes one LZ4 frame with a content checksum.

#include "Vorlane.Platform.MeshData.h"
#include "Vorlane.Platform.Streams.h"

#include <cstdint>
#include <memory>

namespace Vorlane {

/// Class operations only; no shared state, safe on any thread.
class TAnimationFrameCompression {
public:
  /// Writes attribute AFormat of every vertex, tightly packed, at AStream's
  /// position, then rewinds AStream. A value outside the 16 formats only rewinds.
  static void SetSourceStream(TVertexFormat AFormat, const TVertexBuffer& ABuffer, TMemoryStream& AStream);
  static void SetSourceStream(const void* AData, std::intptr_t ASize, TMemoryStream& AStream);
  [[nodiscard]] static std::unique_ptr<TMemoryStream> GetSourceStream(TVertexFormat AFormat,
                                                                      const TVertexBuffer& ABuffer);
  [[nodiscard]] static std::unique_ptr<TMemoryStream> GetSourceStream(const void* AData, std::intptr_t ASize);
  /// The compressed attribute stream of AFormat.
  [[nodiscard]] static std::unique_ptr<TMemoryStream> Compress(TVertexFormat AFormat, const TVertexBuffer& ABuffer);
  /// The compressed copy of ASize bytes.
  [[nodiscard]] static std::unique_ptr<TMemoryStream> Compress(const void* AData, std::intptr_t ASize);
  /// The uncompressed data of the stream that starts at AStream's position.
  /// Corrupt data raises EStreamError with the codec's message.
  [[nodiscard]] static std::unique_ptr<TMemoryStream> Decompress(TMemoryStream& AStream);
  /// True in the x86 variant, whose streams are LZ4 frames.
  static constexpr bool UsesLZ4() noexcept {
#ifdef VORLANE_X86_VARIANT
    return true;
#else
    return false;
#endif
  }
};

} // namespace Vorlane
