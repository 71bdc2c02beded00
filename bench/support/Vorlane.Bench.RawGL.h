#pragma once
// Plain GL building blocks for the benchmarks' hand-written reference renderers:
// shader stages and programs, an off-screen target with an optional depth buffer,
// meshes uploaded from the framework's vertex and index buffers, and the read-back
// of a target. Every failure aborts the benchmark with a message: a reference that
// does not draw measures nothing.

#include "Vorlane.Context.GLFunctions.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace Vorlane {
class TIndexBuffer;
class TVertexBuffer;
enum class TVertexFormat : std::uint8_t;
} // namespace Vorlane

namespace Vorlane::Bench {

/// A compiled stage of AKind (GL_VERTEX_SHADER, GL_FRAGMENT_SHADER).
GLuint CompileStage(GLenum AKind, const std::string& AText);

/// A linked program of the two texts, each attribute bound to its location first.
GLuint LinkProgram(const std::string& AVertex, const std::string& APixel,
                   std::initializer_list<std::pair<GLuint, const char*>> AAttributes);

/// A framebuffer with one RGBA8 colour texture and, when ADepth, a depth-stencil
/// renderbuffer. Bound to GL_FRAMEBUFFER when made; unbind it afterwards.
struct TRawTarget {
  int Width = 0, Height = 0;
  GLuint FBO = 0, Colour = 0, Depth = 0;
};
TRawTarget MakeTarget(int AWidth, int AHeight, bool ADepth);

/// Reads the bound framebuffer's colour into APixels (BGRA, rows bottom up),
/// with the default pack state.
void ReadBack(const TRawTarget& ATarget, std::vector<std::uint8_t>& APixels);

/// A vertex array over copies of a vertex and an index buffer.
struct TRawMesh {
  GLuint VAO = 0, VBO = 0, IBO = 0;
  GLsizei Count = 0;
  GLenum IndexType = GL_UNSIGNED_INT;
  void Draw() const;
};
/// AAttributes map a component of the buffer's format to an attribute location;
/// a component the buffer lacks aborts.
TRawMesh UploadMesh(const TVertexBuffer& AVertices, const TIndexBuffer& AIndices,
                    std::initializer_list<std::pair<TVertexFormat, GLuint>> AAttributes);

} // namespace Vorlane::Bench
