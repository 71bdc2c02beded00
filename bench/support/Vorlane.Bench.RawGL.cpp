/*
 * Builds the plain GL pieces a hand-written reference renderer needs: shader programs, off-screen
 * framebuffer targets, vertex arrays uploaded from framework vertex and index buffers, and pixel
 * read-back. Compile, link, target and upload failures go through Fail, which prints the message
 * and log to stderr and aborts. A renderer links programs, makes targets and uploads meshes once,
 * then each frame binds a target, draws each mesh with its program bound, and reads back while
 * that target is still bound. MakeTarget returns with its framebuffer bound, and UploadMesh
 * returns with no vertex array bound.
 */
#include "Vorlane.Bench.RawGL.h"

#include "Vorlane.Platform.MeshData.h"

#include <cstdio>
#include <cstdlib>

namespace Vorlane::Bench {

namespace {

// Marked noreturn so callers need no return value after a failed check; ALog is empty for failures
// that have no GL log.
[[noreturn]] void Fail(const char* AWhat, const std::string& ALog) {
  std::fprintf(stderr, "raw GL reference: %s\n%s\n", AWhat, ALog.c_str());
  std::abort();
}

} // namespace

GLuint CompileStage(GLenum AKind, const std::string& AText) {
  const GLuint S = GL::glCreateShader(AKind);
  const char* Text = AText.c_str();
  GL::glShaderSource(S, 1, &Text, nullptr);
  GL::glCompileShader(S);
  GLint Ok = 0;
  GL::glGetShaderiv(S, GL_COMPILE_STATUS, &Ok);
  if (!Ok) {
    // The log is read into a fixed 4096-byte buffer and a longer log is cut short; Length is what
    // GL wrote, so the resize drops the unused zero bytes.
    std::string Log(4096, '\0');
    GLsizei Length = 0;
    GL::glGetShaderInfoLog(S, static_cast<GLsizei>(Log.size()), &Length, Log.data());
    Log.resize(static_cast<std::size_t>(Length));
    Fail("a shader does not compile", Log);
  }
  return S;
}

GLuint LinkProgram(const std::string& AVertex, const std::string& APixel,
                   std::initializer_list<std::pair<GLuint, const char*>> AAttributes) {
  const GLuint VS = CompileStage(GL_VERTEX_SHADER, AVertex);
  const GLuint PS = CompileStage(GL_FRAGMENT_SHADER, APixel);
  const GLuint P = GL::glCreateProgram();
  GL::glAttachShader(P, VS);
  GL::glAttachShader(P, PS);
  // Attribute bindings take effect only at link time, so they must come before glLinkProgram.
  for (const auto& [Location, Name] : AAttributes) GL::glBindAttribLocation(P, Location, Name);
  GL::glLinkProgram(P);
  // The shaders are still attached, so deleting them only flags them, and they go with the
  // program.
  GL::glDeleteShader(VS);
  GL::glDeleteShader(PS);
  GLint Linked = 0;
  GL::glGetProgramiv(P, GL_LINK_STATUS, &Linked);
  if (!Linked) {
    std::string Log(4096, '\0');
    GLsizei Length = 0;
    GL::glGetProgramInfoLog(P, static_cast<GLsizei>(Log.size()), &Length, Log.data());
    Log.resize(static_cast<std::size_t>(Length));
    Fail("a program does not link", Log);
  }
  return P;
}

TRawTarget MakeTarget(int AWidth, int AHeight, bool ADepth) {
  TRawTarget T;
  T.Width = AWidth;
  T.Height = AHeight;
  glGenTextures(1, &T.Colour);
  glBindTexture(GL_TEXTURE_2D, T.Colour);
  // A null pointer allocates storage without uploading; BGRA here describes only the absent
  // upload, and the texture is RGBA8.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, AWidth, AHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glBindTexture(GL_TEXTURE_2D, 0);
  GL::glGenFramebuffers(1, &T.FBO);
  GL::glBindFramebuffer(GL_FRAMEBUFFER, T.FBO);
  GL::glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, T.Colour, 0);
  if (ADepth) {
    GL::glGenRenderbuffers(1, &T.Depth);
    GL::glBindRenderbuffer(GL_RENDERBUFFER, T.Depth);
    GL::glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, AWidth, AHeight);
    GL::glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, T.Depth);
  }
  // Checked while the new framebuffer is bound, and it stays bound on return.
  if (GL::glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) Fail("a target is incomplete", {});
  return T;
}

// Reads whatever framebuffer is bound; ATarget gives only the size.
void ReadBack(const TRawTarget& ATarget, std::vector<std::uint8_t>& APixels) {
  APixels.resize(static_cast<std::size_t>(ATarget.Width) * static_cast<std::size_t>(ATarget.Height) * 4);
  // With no pack buffer, the pointer is a client address; alignment 4 and row length 0 give tight
  // rows of Width * 4 bytes, 4096 for a width of 1024.
  GL::glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glReadPixels(0, 0, ATarget.Width, ATarget.Height, GL_BGRA, GL_UNSIGNED_BYTE, APixels.data());
}

// The caller binds the program first; the vertex array stays bound afterwards.
void TRawMesh::Draw() const {
  GL::glBindVertexArray(VAO);
  glDrawElements(GL_TRIANGLES, Count, IndexType, nullptr);
}

TRawMesh UploadMesh(const TVertexBuffer& AVertices, const TIndexBuffer& AIndices,
                    std::initializer_list<std::pair<TVertexFormat, GLuint>> AAttributes) {
  if (AVertices.Length() == 0 || AIndices.Length() == 0) Fail("a mesh to upload is empty", {});
  TRawMesh M;
  GL::glGenVertexArrays(1, &M.VAO);
  GL::glBindVertexArray(M.VAO);
  GL::glGenBuffers(1, &M.VBO);
  GL::glBindBuffer(GL_ARRAY_BUFFER, M.VBO);
  GL::glBufferData(GL_ARRAY_BUFFER, AVertices.Size(), AVertices.Buffer(), GL_STATIC_DRAW);
  for (const auto& [Component, Location] : AAttributes) {
    if (!AVertices.Format().Contains(Component)) Fail("a mesh lacks a component to upload", {});
    // Colour components are four normalised unsigned bytes; others are floats, VertexElementSize /
    // 4 of them, so a 12-byte position gives 3.
    const bool Bytes = Component >= TVertexFormat::Color0 && Component <= TVertexFormat::Color3;
    const GLint Size = Bytes ? 4 : VertexElementSize(Component) / 4;
    GL::glEnableVertexAttribArray(Location);
    GL::glVertexAttribPointer(Location, Size, Bytes ? GL_UNSIGNED_BYTE : GL_FLOAT, Bytes ? GL_TRUE : GL_FALSE,
                              AVertices.VertexSize(),
                              reinterpret_cast<const void*>(static_cast<std::intptr_t>(AVertices.Offset(Component))));
  }
  // Bound while the vertex array is bound, so the array records this element buffer for Draw.
  GL::glGenBuffers(1, &M.IBO);
  GL::glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, M.IBO);
  GL::glBufferData(GL_ELEMENT_ARRAY_BUFFER, AIndices.Size(), AIndices.Buffer(), GL_STATIC_DRAW);
  GL::glBindVertexArray(0);
  M.Count = AIndices.Length();
  // Every format other than UInt16 is drawn as 32-bit indices.
  M.IndexType = AIndices.Format() == TIndexFormat::UInt16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
  return M;
}

} // namespace Vorlane::Bench
