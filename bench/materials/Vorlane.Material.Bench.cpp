// 1,000 cubes drawn with the default material (its block filled and pushed once
// per draw) against the same program driven by raw GL with one uniform-buffer
// update per draw, on the same context and target; and the time to generate both
// programs' texts for a full set of features. Each iteration ends with glFinish.

#include "Vorlane.Context.Buffers.h"
#include "Vorlane.Context.GLES.EGL.h"
#include "Vorlane.Context.GLState.h"
#include "Vorlane.Context.Shader.h"
#include "Vorlane.Context.Texturing.h"
#include "Vorlane.Context.h"
#include "Vorlane.Material.Default.Source.h"
#include "Vorlane.Material.Variants.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <EGL/egl.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <malloc.h>
#include <memory>
#include <vector>

using namespace Vorlane;

namespace {

constexpr int Side = 256;
constexpr int Cubes = 1000;

struct TVertex {
  float P[3];
  float N[3];
};

template <class T>
T Proc(const char* AName) {
  return reinterpret_cast<T>(eglGetProcAddress(AName));
}

struct TScene {
  std::unique_ptr<TVorlaneTexture> Target;
  std::unique_ptr<TContext3D> Context;
  std::unique_ptr<TComponent> Owner;
  TVorlaneDefaultMaterialSource* Source = nullptr;
  std::vector<TVertex> Vertices;
  std::vector<std::uint16_t> Indices;
  std::vector<TMatrix3D> Models;
  // The cube in GPU buffers, drawn the way a static mesh draws its definition.
  std::unique_ptr<TMeshBufferObject> Cache;
  TVertexDeclaration Declaration{{TVertexFormat::Vertex, 0}, {TVertexFormat::Normal, 12}};
};

TVorlaneContext& Ctx(TScene& AScene) { return static_cast<TVorlaneContext&>(*AScene.Context); }

TScene& Scene() {
  static std::unique_ptr<TScene> Instance = [] {
    // The software renderer takes its per-frame bins from the heap and frees them
    // when the frame is done. With glibc's default trim threshold the top of the
    // heap then goes back to the kernel every frame and is faulted in again on
    // the next, so that runs fall at random into a mode ten times slower, in
    // either benchmark. Keeping the heap makes the runs comparable.
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    auto S = std::make_unique<TScene>();
    RegisterContextOpenGLEGL();
    ContextOpenGLEGLClass().CreateSharedContext();
    // Registered after the context's own statics exist, so it runs before they go.
    std::atexit([] { UnregisterContextOpenGLEGL(); });
    S->Target = TVorlaneTexture::Create();
    S->Target->SetSize(Side, Side);
    S->Target->SetPixelFormat(TPixelFormat::BGRA);
    S->Target->SetStyle({TTextureStyle::RenderTarget});
    S->Context = TContextManager::CreateFromTexture(S->Target.get(), TMultisample::None, true);
    S->Owner = std::make_unique<TComponent>(nullptr);
    S->Source = CreateOwned<TVorlaneDefaultMaterialSource>(S->Owner.get());
    S->Source->SetUseLighting(true);
    // A unit cube: 24 vertices, 36 indices.
    const float F[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int Face = 0; Face < 6; ++Face) {
      const float* N = F[Face];
      const float U[3] = {N[1], N[2], N[0]};
      const float V[3] = {N[1] * U[2] - N[2] * U[1], N[2] * U[0] - N[0] * U[2], N[0] * U[1] - N[1] * U[0]};
      const auto Base = static_cast<std::uint16_t>(S->Vertices.size());
      for (int C = 0; C < 4; ++C) {
        const float A = (C & 1) ? 0.5f : -0.5f, B = (C & 2) ? 0.5f : -0.5f;
        S->Vertices.push_back({{0.5f * N[0] + A * U[0] + B * V[0], 0.5f * N[1] + A * U[1] + B * V[1],
                                0.5f * N[2] + A * U[2] + B * V[2]},
                               {N[0], N[1], N[2]}});
      }
      for (std::uint16_t I : {0, 1, 2, 2, 1, 3}) S->Indices.push_back(static_cast<std::uint16_t>(Base + I));
    }
    S->Cache = std::make_unique<TMeshBufferObject>();
    S->Cache->PushData(TMeshBufferComponent::All, S->Vertices.data(),
                       static_cast<std::intptr_t>(S->Vertices.size() * sizeof(TVertex)));
    S->Cache->PushData(TMeshBufferComponent::Indices, S->Indices.data(),
                       static_cast<std::intptr_t>(S->Indices.size() * sizeof(std::uint16_t)));
    for (int I = 0; I < Cubes; ++I) {
      TMatrix3D M = TMatrix3D::CreateScaling({0.05f, 0.05f, 0.05f});
      M.m41 = -0.9f + 1.8f * static_cast<float>(I % 32) / 31;
      M.m42 = -0.9f + 1.8f * static_cast<float>(I / 32) / 31;
      S->Models.push_back(M);
    }
    return S;
  }();
  return *Instance;
}

// One frame of the 1,000 cubes drawn through the context with the default material.
void MaterialFrame(TScene& S) {
  auto& C = Ctx(S);
  C.SetCameraMatrix(TMatrix3D::Identity());
  C.SetProjectionMatrix(TMatrix3D::Identity());
  C.BeginSceneRendering();
  C.Clear({TClearTarget::Color, TClearTarget::Depth}, 0xFF000000, 1, 0);
  for (const auto& M : S.Models) {
    C.SetMatrix(M);
    C.SetCurrentCache(S.Cache.get());
    C.DrawPrimitives(TPrimitivesKind::Triangles, S.Vertices.data(), S.Indices.data(), S.Declaration,
                     sizeof(TVertex), static_cast<int>(S.Vertices.size()), 2, static_cast<int>(S.Indices.size()),
                     S.Source->Material(), 1);
    C.UnsetInstances();
  }
  C.EndSceneRendering();
  glFinish();
}

void BM_DefaultMaterialCubes(benchmark::State& AState) {
  TScene& S = Scene();
  // The first frame compiles and links the material's program: not part of a draw's cost.
  MaterialFrame(S);
  for (auto _ : AState) MaterialFrame(S);
  AState.SetItemsProcessed(AState.iterations() * Cubes);
}
BENCHMARK(BM_DefaultMaterialCubes)->Unit(benchmark::kMillisecond);

void BM_RawGLCubes(benchmark::State& AState) {
  TScene& S = Scene();
  auto& C = Ctx(S);
  // The material's own linked program, driven directly, with the GL state (depth
  // test and mask, blending, viewport) that a frame of the context leaves: the
  // same pixels are shaded as in the material's benchmark.
  auto& Material = *S.Source->DefaultMaterial();
  MaterialFrame(S);
  TShaderProgram* Program = TVorlaneContext::GetCurrentProgram();
  if (!Program) {
    AState.SkipWithError("the material's program did not link");
    return;
  }
  auto GenBuffers = Proc<PFNGLGENBUFFERSPROC>("glGenBuffers");
  auto BindBuffer = Proc<PFNGLBINDBUFFERPROC>("glBindBuffer");
  auto BufferData = Proc<PFNGLBUFFERDATAPROC>("glBufferData");
  auto BufferSubData = Proc<PFNGLBUFFERSUBDATAPROC>("glBufferSubData");
  auto BindBufferBase = Proc<PFNGLBINDBUFFERBASEPROC>("glBindBufferBase");
  auto UseProgram = Proc<PFNGLUSEPROGRAMPROC>("glUseProgram");
  auto GenVertexArrays = Proc<PFNGLGENVERTEXARRAYSPROC>("glGenVertexArrays");
  auto BindVertexArray = Proc<PFNGLBINDVERTEXARRAYPROC>("glBindVertexArray");
  auto VertexAttribPointer = Proc<PFNGLVERTEXATTRIBPOINTERPROC>("glVertexAttribPointer");
  auto EnableVertexAttribArray = Proc<PFNGLENABLEVERTEXATTRIBARRAYPROC>("glEnableVertexAttribArray");
  auto DisableVertexAttribArray = Proc<PFNGLDISABLEVERTEXATTRIBARRAYPROC>("glDisableVertexAttribArray");
  auto VertexAttrib4fv = Proc<PFNGLVERTEXATTRIB4FVPROC>("glVertexAttrib4fv");
  auto DeleteBuffers = Proc<PFNGLDELETEBUFFERSPROC>("glDeleteBuffers");
  auto DeleteVertexArrays = Proc<PFNGLDELETEVERTEXARRAYSPROC>("glDeleteVertexArrays");
  GLuint Buffers[3] = {};
  GLuint VAO = 0;
  GenBuffers(3, Buffers);
  GenVertexArrays(1, &VAO);
  BindVertexArray(VAO);
  BindBuffer(GL_ARRAY_BUFFER, Buffers[0]);
  BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(S.Vertices.size() * sizeof(TVertex)), S.Vertices.data(),
             GL_STATIC_DRAW);
  BindBuffer(GL_ELEMENT_ARRAY_BUFFER, Buffers[1]);
  BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(S.Indices.size() * 2), S.Indices.data(),
             GL_STATIC_DRAW);
  EnableVertexAttribArray(0);
  VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(TVertex), nullptr);
  EnableVertexAttribArray(1);
  VertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(TVertex), reinterpret_cast<const void*>(12));
  for (GLuint K = 12; K < 16; ++K) DisableVertexAttribArray(K);
  BindBuffer(GL_UNIFORM_BUFFER, Buffers[2]);
  TVorlaneShaderData Data = Material.ShaderData();
  BufferData(GL_UNIFORM_BUFFER, sizeof(Data), &Data, GL_DYNAMIC_DRAW);
  BindBufferBase(GL_UNIFORM_BUFFER, 0, Buffers[2]);
  C.BeginSceneRendering();
  auto Frame = [&] {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    UseProgram(Program->Prog());
    for (const auto& M : S.Models) {
      Data.ModelMatrix = M;
      BufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(Data), &Data);
      const float* Columns = &M.m11;
      for (GLuint K = 0; K < 4; ++K) VertexAttrib4fv(12 + K, Columns + 4 * K);
      glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(S.Indices.size()), GL_UNSIGNED_SHORT, nullptr);
    }
    glFinish();
  };
  Frame();
  for (auto _ : AState) Frame();
  C.EndSceneRendering();
  BindVertexArray(0);
  DeleteVertexArrays(1, &VAO);
  DeleteBuffers(3, Buffers);
  UseProgram(0);
  // GL was driven behind the context's back: its state shadow starts over.
  TGLState::Invalidate();
  Ctx(S).SetContextState(TContextState::cs3DScene);
  AState.SetItemsProcessed(AState.iterations() * Cubes);
}
BENCHMARK(BM_RawGLCubes)->Unit(benchmark::kMillisecond);

void BM_GenerateFullFeatureSources(benchmark::State& AState) {
  Scene();
  auto Owner = std::make_unique<TComponent>(nullptr);
  auto* Source = CreateOwned<TVorlanePBRMaterialSource>(Owner.get());
  // Every switch that can be on together (environment, reflection and
  // refraction exclude one another).
  Source->SetUseLighting(true);
  Source->SetUseSpecular(true);
  Source->SetUseTexturing(true);
  Source->SetUsePBRAlbedoTexture(true);
  Source->SetUsePBRMetallicTexture(true);
  Source->SetUsePBRRoughnessTexture(true);
  Source->SetUsePBRAOTexture(true);
  Source->SetUsePBREmissiveTexture(true);
  Source->SetUsePBRSpecularTexture(true);
  Source->SetShadows(true);
  Source->SetEnvironment(true);
  Source->SetUseVertexColor(true);
  Source->SetUseColorClipping(true);
  Source->SetUseAlphaCutoff(true);
  auto& Material = *Source->DefaultMaterial();
  std::size_t Bytes = 0;
  for (auto _ : AState) {
    const std::string VS = Material.VertexShaderNode()->ToString();
    const std::string FS = Material.FragmentShaderNode()->ToString();
    Bytes += VS.size() + FS.size();
    benchmark::DoNotOptimize(Bytes);
  }
  AState.SetBytesProcessed(static_cast<std::int64_t>(Bytes));
  AState.counters["source_bytes"] = static_cast<double>(Material.VertexShaderNode()->ToString().size() +
                                                        Material.FragmentShaderNode()->ToString().size());
}
BENCHMARK(BM_GenerateFullFeatureSources)->Unit(benchmark::kMicrosecond);

} // namespace
