#pragma once
// Private to the context layer. The vertex array objects of meshes drawn from
// GPU buffers: one per (buffers, attribute layout), set up on first use and
// bound again on every later draw of the same mesh, so a draw sends no
// attribute pointers, no attribute switches and no buffer binds. An entry goes
// when one of its buffers is deleted.

#include "Vorlane.Context.GLFunctions.h"

#include <array>
#include <cstdint>

namespace Vorlane {

/// What one vertex array object captures.
struct TVertexArrayLayout {
  static constexpr std::size_t MaxAttributes = 16;
  GLuint PositionBuffer = 0;  // positions come from here
  GLuint AttributeBuffer = 0; // every other attribute from here
  GLuint IndexBuffer = 0;
  std::int32_t PositionStride = 0;
  std::int32_t PositionOffset = 0;
  std::int32_t VertexSize = 0;
  std::uint32_t Count = 0;
  /// Per declaration element: vertex format in the top byte, offset below.
  std::array<std::uint32_t, MaxAttributes> Elements{};
  /// Where the program reads each attribute, by its fixed location; -1: not fed.
  std::array<std::int8_t, 12> Locations{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

  bool operator==(const TVertexArrayLayout&) const = default;
};

class TVertexArrays {
public:
  /// Binds the vertex array object of ALayout. True when it was made just now:
  /// the caller then sets its attributes (the element buffer is bound already),
  /// or calls Drop when that fails.
  static bool Bind(const TVertexArrayLayout& ALayout);
  /// Deletes the object of ALayout (one whose set-up failed).
  static void Drop(const TVertexArrayLayout& ALayout) noexcept;
  /// Drops (and deletes) every object that reads ABuffer.
  static void ForgetBuffer(GLuint ABuffer) noexcept;
  /// Deletes every object; call while the context is still current.
  static void ReleaseAll() noexcept;
  /// Forgets every object without GL calls (the context that held them is gone).
  static void Forget() noexcept;
  static std::size_t Count() noexcept;
};

} // namespace Vorlane
