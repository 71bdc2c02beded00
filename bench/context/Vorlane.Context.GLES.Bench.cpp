// A 10,000-triangle mesh drawn through the context's DrawPrimitives and with raw
// GL calls on the same context and target. Each iteration ends with glFinish, so
// the time covers the driver's whole work, not only the queueing of commands.

#include "Vorlane.Context.Buffers.h"
#include "Vorlane.Context.GLES.EGL.h"
#include "Vorlane.Context.GLFunctions.h"
#include "Vorlane.Context.GLState.h"
#include "Vorlane.Context.Texturing.h"
#include "Vorlane.Platform.Log.h"
#include "Vorlane.Platform.Shaders.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using namespace Vorlane;

namespace {

constexpr int Side = 256;
constexpr int Cells = 71; // 71 x 71 quads = 10,082 triangles, trimmed to 10,000

constexpr const char* VSCode = "#version 330\nin vec3 a_Position;\nin vec3 a_Normal;\nout vec3 N;\n"
                               "void main() { N = a_Normal; gl_Position = vec4(a_Position, 1.0); }\n";
constexpr const char* PSCode = "#version 330\nuniform vec4 _Color;\nin vec3 N;\nout vec4 F;\n"
                               "void main() { F = _Color * (0.5 + 0.5 * N.z); }\n";

struct TScene {
  std::unique_ptr<TVorlaneTexture> Target;
  std::unique_ptr<TContext3D> Context;
  std::unique_ptr<TVertexBuffer> Vertices;
  std::unique_ptr<TIndexBuffer> Indices;
  TMeshBufferObject Mesh;
  TContextShader* VS = nullptr;
  TContextShader* PS = nullptr;
  // Raw GL objects for the reference draw.
  GLuint Program = 0;
  GLuint VBO = 0;
  GLuint IBO = 0;
  GLint ColorLocation = -1;
};

TContextShader* Register(const char* AName, TContextShaderKind AKind, const char* ACode,
                         TContextShaderVariables AVariables = {}) {
  const std::string Code(ACode);
  std::vector<TContextShaderSource> Sources{TContextShaderSource::Create(
      TContextShaderArch::GLSL,
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(Code.data()), Code.size()),
      std::move(AVariables))};
  return TShaderManager::RegisterShaderFromData(AName, AKind, Code, std::move(Sources));
}

TScene& Scene() {
  static std::unique_ptr<TScene> Instance = [] {
    // The log outlives the unregistration, which logs: make it before the exit handler.
    Log::RemoveSink(Log::AddSink([](std::string_view) {}));
    RegisterContextOpenGLEGL();
    ContextOpenGLEGLClass().CreateSharedContext();
    // Registered after the registries and the context's own statics exist, so it
    // runs before they go, and after the scene (made below) has freed its GL objects.
    std::atexit([] { UnregisterContextOpenGLEGL(); });
    auto S = std::make_unique<TScene>();
    S->Target = TVorlaneTexture::Create();
    S->Target->SetSize(Side, Side);
    S->Target->SetPixelFormat(TPixelFormat::BGRA);
    S->Target->SetStyle({TTextureStyle::RenderTarget});
    S->Context = TContextManager::CreateFromTexture(S->Target.get(), TMultisample::None, true);

    // A jittered grid in the view: 10,000 triangles, positions and normals.
    S->Vertices = std::make_unique<TVertexBuffer>(TVertexFormats{TVertexFormat::Vertex, TVertexFormat::Normal},
                                                  (Cells + 1) * (Cells + 1));
    std::mt19937 Random(42);
    std::uniform_real_distribution<float> Jitter(-0.002f, 0.002f);
    for (int Y = 0; Y <= Cells; ++Y) {
      for (int X = 0; X <= Cells; ++X) {
        const int I = Y * (Cells + 1) + X;
        S->Vertices->SetVertices(I, {-0.9f + 1.8f * X / Cells + Jitter(Random), -0.9f + 1.8f * Y / Cells, 0});
        S->Vertices->SetNormals(I, {0, 0, 1});
      }
    }
    S->Indices = std::make_unique<TIndexBuffer>(30000, TIndexFormat::UInt32);
    int N = 0;
    for (int Y = 0; Y < Cells && N < 30000; ++Y) {
      for (int X = 0; X < Cells && N < 30000; ++X) {
        const std::uint32_t A = Y * (Cells + 1) + X;
        const std::uint32_t Quad[6] = {A, A + 1, A + Cells + 2, A, A + Cells + 2, A + Cells + 1};
        for (int K = 0; K < 6 && N < 30000; ++K) S->Indices->SetIndices(N++, Quad[K]);
      }
    }
    S->Mesh.PushData(TMeshBufferComponent::All, S->Vertices.get());
    S->Mesh.PushData(TMeshBufferComponent::Indices, S->Indices->Buffer(), S->Indices->Size());

    S->VS = Register("Bench.vs", TContextShaderKind::VertexShader, VSCode);
    S->PS = Register("Bench.ps", TContextShaderKind::PixelShader, PSCode,
                     {TContextShaderVariable::Create("Color", TContextShaderVariableKind::Vector, 0, 1)});

    // The raw reference: its own program and buffers of the same data.
    auto Compile = [](GLenum AType, const char* ACode) {
      const GLuint Shader = GL::glCreateShader(AType);
      GL::glShaderSource(Shader, 1, &ACode, nullptr);
      GL::glCompileShader(Shader);
      return Shader;
    };
    const GLuint RawVS = Compile(GL_VERTEX_SHADER, VSCode);
    const GLuint RawPS = Compile(GL_FRAGMENT_SHADER, PSCode);
    S->Program = GL::glCreateProgram();
    GL::glAttachShader(S->Program, RawVS);
    GL::glAttachShader(S->Program, RawPS);
    GL::glBindAttribLocation(S->Program, 0, "a_Position");
    GL::glBindAttribLocation(S->Program, 1, "a_Normal");
    GL::glLinkProgram(S->Program);
    GL::glDeleteShader(RawVS);
    GL::glDeleteShader(RawPS);
    S->ColorLocation = GL::glGetUniformLocation(S->Program, "_Color");
    GL::glGenBuffers(1, &S->VBO);
    GL::glGenBuffers(1, &S->IBO);
    GL::glBindBuffer(GL_ARRAY_BUFFER, S->VBO);
    GL::glBufferData(GL_ARRAY_BUFFER, S->Vertices->Size(), S->Vertices->Buffer(), GL_STATIC_DRAW);
    GL::glBindBuffer(GL_ARRAY_BUFFER, 0);
    GL::glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, S->IBO);
    GL::glBufferData(GL_ELEMENT_ARRAY_BUFFER, S->Indices->Size(), S->Indices->Buffer(), GL_STATIC_DRAW);
    GL::glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    TGLState::Invalidate();
    return S;
  }();
  return *Instance;
}

void Begin(TScene& S) {
  static_cast<TVorlaneContext&>(*S.Context).BeginSceneRendering();
  S.Context->Clear({TClearTarget::Color, TClearTarget::Depth}, 0xFF000000, 1, 0);
}

void End(TScene& S) {
  glFinish();
  static_cast<TVorlaneContext&>(*S.Context).EndSceneRendering();
}

// The framework releases its program and a mesh's vertex array lazily, at its
// next draw; raw GL must start from the default vertex array, where client
// memory may be drawn from, and not inherit a mesh's array.
void RawGLState() {
  TGLState::Flush();
  GL::glBindVertexArray(0);
  GL::glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void Report(benchmark::State& AState) {
  AState.SetItemsProcessed(AState.iterations() * 10000);
  AState.counters["triangles"] = 10000;
}

// The platform's draw from client memory: SetShaders, the colour, DrawPrimitives.
void BM_DrawPrimitives_ClientArrays(benchmark::State& AState) {
  TScene& S = Scene();
  const auto Declaration = S.Vertices->GetVertexDeclarations();
  Begin(S);
  for (auto _ : AState) {
    S.Context->SetShaders(S.VS, S.PS);
    S.Context->SetShaderVariable("Color", TAlphaColor(0xFF40C0FF));
    S.Context->DrawPrimitives(TPrimitivesKind::Triangles, S.Vertices->Buffer(), S.Indices->Buffer(), Declaration,
                              S.Vertices->VertexSize(), S.Vertices->Length(), 4, 30000, nullptr, 1);
    glFinish();
  }
  End(S);
  Report(AState);
}
BENCHMARK(BM_DrawPrimitives_ClientArrays)->Unit(benchmark::kMicrosecond);

// The same through a mesh buffer object as current cache (GPU buffers).
void BM_DrawPrimitives_MeshBuffer(benchmark::State& AState) {
  TScene& S = Scene();
  const auto Declaration = S.Vertices->GetVertexDeclarations();
  auto& Context = static_cast<TVorlaneContext&>(*S.Context);
  Begin(S);
  for (auto _ : AState) {
    S.Context->SetShaders(S.VS, S.PS);
    S.Context->SetShaderVariable("Color", TAlphaColor(0xFF40C0FF));
    Context.SetCurrentCache(&S.Mesh);
    S.Context->DrawPrimitives(TPrimitivesKind::Triangles, nullptr, nullptr, Declaration, S.Vertices->VertexSize(),
                              S.Vertices->Length(), 4, 30000, nullptr, 1);
    glFinish();
  }
  End(S);
  Report(AState);
}
BENCHMARK(BM_DrawPrimitives_MeshBuffer)->Unit(benchmark::kMicrosecond);

// Raw GL from client memory: program, uniform, two attribute arrays, one draw.
void BM_RawGL_ClientArrays(benchmark::State& AState) {
  TScene& S = Scene();
  Begin(S);
  const GLsizei Stride = S.Vertices->VertexSize();
  const auto* Base = reinterpret_cast<const std::uint8_t*>(S.Vertices->Buffer());
  RawGLState();
  GL::glBindBuffer(GL_ARRAY_BUFFER, 0);
  GL::glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  for (auto _ : AState) {
    GL::glUseProgram(S.Program);
    GL::glUniform4f(S.ColorLocation, 0.25f, 0.75f, 1.0f, 1.0f);
    GL::glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, Stride, Base);
    GL::glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, Stride, Base + 12);
    GL::glEnableVertexAttribArray(0);
    GL::glEnableVertexAttribArray(1);
    glDrawElements(GL_TRIANGLES, 30000, GL_UNSIGNED_INT, S.Indices->Buffer());
    GL::glDisableVertexAttribArray(0);
    GL::glDisableVertexAttribArray(1);
    glFinish();
  }
  GL::glUseProgram(0);
  TGLState::Invalidate();
  End(S);
  Report(AState);
}
BENCHMARK(BM_RawGL_ClientArrays)->Unit(benchmark::kMicrosecond);

// Raw GL from buffer objects.
void BM_RawGL_Buffers(benchmark::State& AState) {
  TScene& S = Scene();
  Begin(S);
  const GLsizei Stride = S.Vertices->VertexSize();
  RawGLState();
  for (auto _ : AState) {
    GL::glUseProgram(S.Program);
    GL::glUniform4f(S.ColorLocation, 0.25f, 0.75f, 1.0f, 1.0f);
    GL::glBindBuffer(GL_ARRAY_BUFFER, S.VBO);
    GL::glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, Stride, nullptr);
    GL::glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, Stride, reinterpret_cast<const void*>(12));
    GL::glEnableVertexAttribArray(0);
    GL::glEnableVertexAttribArray(1);
    GL::glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, S.IBO);
    glDrawElements(GL_TRIANGLES, 30000, GL_UNSIGNED_INT, nullptr);
    GL::glDisableVertexAttribArray(0);
    GL::glDisableVertexAttribArray(1);
    GL::glBindBuffer(GL_ARRAY_BUFFER, 0);
    GL::glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glFinish();
  }
  GL::glUseProgram(0);
  TGLState::Invalidate();
  End(S);
  Report(AState);
}
BENCHMARK(BM_RawGL_Buffers)->Unit(benchmark::kMicrosecond);

} // namespace
