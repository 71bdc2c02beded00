// Ctrl+F9 to the first frame with the new shader: the editor's Compile (editor
// texts into the run-time material, registration) and the preview's next frame
// (GLSL compile and link at the draw, the scene, the read-back into the picture),
// against raw GL compiling, linking and drawing the same sources over the preview
// object's own mesh into a target of the same size, with a read-back, on the same
// context. Every iteration compiles vertex and fragment texts not seen before, so
// no cache answers for either side (and Mesa's disk cache is turned off).

#include "Unit1.h"
#include "Vorlane.Context.GLES.EGL.h"
#include "Vorlane.Context.GLFunctions.h"
#include "Vorlane.Context.GLState.h"
#include "Vorlane.DefTypes.Mesh.h"
#include "Vorlane.Editor.MainThread.h"
#include "Vorlane.Editor.PreviewScene.Framework.h"
#include "Vorlane.Material.Runtime.h"
#include "Vorlane.Mesh.h"
#include "Vorlane.Platform.Graphics.h"
#include "Vorlane.Platform.Log.h"
#include "Vorlane.Platform.MeshData.h"
#include "Vorlane.Platform.Threads.h"
#include "Vorlane.Viewport.h"

#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QPlainTextEdit>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

using namespace Vorlane;

namespace {

/// Both stages are new text on every compile: the number is part of the code.
std::string VertexSource(int AN) {
  return "uniform mat4 _ModelViewProjMatrix;\n"
         "attribute vec3 a_Position;\n"
         "varying vec3 v_Position;\n"
         "void main(){\n"
         "  v_Position = a_Position * (1.0 + " + std::to_string(AN % 1000) + ".0 / 1.0e6);\n"
         "  gl_Position = _ModelViewProjMatrix * vec4(a_Position, 1.0);\n"
         "}\n";
}

std::string PixelSource(int AN) {
  return "varying vec3 v_Position;\n"
         "void main(){\n"
         "  float k = " + std::to_string(AN % 1000) + ".0 / 1000.0;\n"
         "  gl_FragColor = vec4(abs(v_Position) * 0.5 + vec3(k, 0.0, 0.0), 1.0);\n"
         "}\n";
}

struct TEditor {
  std::unique_ptr<QApplication> Application;
  std::unique_ptr<TForm1> Form;
  TVorlanePreviewScene* Scene = nullptr;
};

TEditor& Editor() {
  static std::unique_ptr<TEditor> Instance = [] {
    // Mesa's on-disk shader cache would answer repeated runs from disk: both
    // sides must compile. Read when the driver loads, so set before the context.
    ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    InitPlatform();
    Log::RemoveSink(Log::AddSink([](std::string_view) {}));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int Argc = 1;
    static char Name[] = "vorlane_bench_editor";
    static char* Argv[] = {Name, nullptr};
    auto E = std::make_unique<TEditor>();
    E->Application = std::make_unique<QApplication>(Argc, Argv);
    RunQueuedWorkOnEventLoop();
    RegisterRuntimeMaterialClasses();
    RegisterContextOpenGLEGL();
    ContextOpenGLEGLClass().CreateSharedContext();
    TForm1Options Options;
    Options.SceneFactory = [] { return CreatePreviewScene(); };
    Options.ApplicationDir = VORLANE_EDITOR_APP_DIR; // the built sky box faces
    E->Form = std::make_unique<TForm1>(std::move(Options));
    E->Form->resize(1024, 768);
    E->Form->show();
    E->Form->FormCreate();
    E->Scene = dynamic_cast<TVorlanePreviewScene*>(E->Form->Scene());
    if (E->Scene == nullptr || E->Scene->Viewport() == nullptr) {
      std::fprintf(stderr, "the editor has no preview\n");
      std::abort();
    }
    E->Scene->Viewport()->SetUseFixedFrameRate(false);
    E->Scene->RenderFrame();
    return E;
  }();
  return *Instance;
}

int GCompiles = 0;

void BM_CompileToFirstFrameThroughTheEditor(benchmark::State& AState) {
  TEditor& E = Editor();
  for (auto _ : AState) {
    AState.PauseTiming();
    ++GCompiles;
    E.Form->Mm_VertexShader->setPlainText(QString::fromStdString(VertexSource(GCompiles)));
    E.Form->Mm_PixelShader->setPlainText(QString::fromStdString(PixelSource(GCompiles)));
    glFinish();
    AState.ResumeTiming();
    E.Form->MenuItem6->trigger(); // Ctrl+F9
    E.Scene->RenderFrame();
    glFinish();
  }
  const TBitmap* Picture = E.Scene->Picture();
  if (!E.Form->Mm_Log->toPlainText().isEmpty() || Picture == nullptr ||
      Picture->GetPixel(Picture->Width() / 2, Picture->Height() / 2) == Picture->GetPixel(2, 2))
    AState.SkipWithError("the editor did not draw the new shader");
  AState.counters["width"] = Picture ? Picture->Width() : 0;
  AState.counters["height"] = Picture ? Picture->Height() : 0;
}
BENCHMARK(BM_CompileToFirstFrameThroughTheEditor)->Unit(benchmark::kMillisecond)->MinTime(3);

// For the breakdown: one frame of the preview with the shader already linked.
void BM_PreviewFrameWithoutCompile(benchmark::State& AState) {
  TEditor& E = Editor();
  for (auto _ : AState) {
    E.Scene->RenderFrame();
    glFinish();
  }
}
BENCHMARK(BM_PreviewFrameWithoutCompile)->Unit(benchmark::kMillisecond)->MinTime(3);

GLuint CompileStage(GLenum AKind, const std::string& AText) {
  const GLuint S = GL::glCreateShader(AKind);
  const char* Text = AText.c_str();
  GL::glShaderSource(S, 1, &Text, nullptr);
  GL::glCompileShader(S);
  GLint Ok = 0;
  GL::glGetShaderiv(S, GL_COMPILE_STATUS, &Ok);
  if (!Ok) {
    std::fprintf(stderr, "shader does not compile\n");
    std::abort();
  }
  return S;
}

struct TRaw {
  int Width = 0, Height = 0;
  GLuint FBO = 0, Colour = 0, Depth = 0, VAO = 0, VBO = 0, IBO = 0;
  GLsizei Count = 0;
  GLenum IndexType = GL_UNSIGNED_INT;
  std::vector<std::uint8_t> Pixels;
};

TRaw& Raw() {
  static std::unique_ptr<TRaw> Instance = [] {
    TEditor& E = Editor();
    auto R = std::make_unique<TRaw>();
    R->Width = E.Scene->Picture()->Width();
    R->Height = E.Scene->Picture()->Height();
    R->Pixels.resize(static_cast<std::size_t>(R->Width * R->Height * 4));
    glGenTextures(1, &R->Colour);
    glBindTexture(GL_TEXTURE_2D, R->Colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, R->Width, R->Height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    GL::glGenFramebuffers(1, &R->FBO);
    GL::glBindFramebuffer(GL_FRAMEBUFFER, R->FBO);
    GL::glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, R->Colour, 0);
    GL::glGenRenderbuffers(1, &R->Depth);
    GL::glBindRenderbuffer(GL_RENDERBUFFER, R->Depth);
    GL::glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, R->Width, R->Height);
    GL::glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, R->Depth);
    GL::glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The preview object's own vertices and indices.
    // (a primitive keeps them in its definition once built)
    auto* Def = dynamic_cast<TMeshDef*>(static_cast<TVorlaneMesh*>(E.Scene->PreviewObject())->Def());
    if (Def == nullptr || Def->GetVertexSource() == nullptr || Def->GetIndexSource() == nullptr) {
      std::fprintf(stderr, "the preview object has no mesh\n");
      std::abort();
    }
    const TVertexBuffer& Vertices = *Def->GetVertexSource();
    const TIndexBuffer& Indices = *Def->GetIndexSource();
    GL::glGenVertexArrays(1, &R->VAO);
    GL::glBindVertexArray(R->VAO);
    GL::glGenBuffers(1, &R->VBO);
    GL::glBindBuffer(GL_ARRAY_BUFFER, R->VBO);
    GL::glBufferData(GL_ARRAY_BUFFER, Vertices.Size(), Vertices.Buffer(), GL_STATIC_DRAW);
    GL::glEnableVertexAttribArray(0);
    GL::glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, Vertices.VertexSize(), nullptr);
    GL::glGenBuffers(1, &R->IBO);
    GL::glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, R->IBO);
    GL::glBufferData(GL_ELEMENT_ARRAY_BUFFER, Indices.Size(), Indices.Buffer(), GL_STATIC_DRAW);
    GL::glBindVertexArray(0);
    R->Count = Indices.Length();
    R->IndexType = Indices.Format() == TIndexFormat::UInt16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
    return R;
  }();
  return *Instance;
}

void BM_CompileToFirstFrameRawGL(benchmark::State& AState) {
  TRaw& R = Raw();
  // The preview's camera: z = -10, looking along +Z with y down; the object 4 units wide.
  TMatrix3D View = TMatrix3D::Identity();
  View.m22 = -1;
  View.m33 = -1;
  View.m43 = -10;
  const TMatrix3D Proj = TMatrix3D::CreatePerspectiveFovRH(45.0f * std::numbers::pi_v<float> / 180.0f,
                                                           static_cast<float>(R.Width) / R.Height, 1.0f, 1000.0f);
  const TMatrix3D MVP = TMatrix3D::CreateScaling({4, 4, 4}) * View * Proj;
  for (auto _ : AState) {
    AState.PauseTiming();
    ++GCompiles;
    const std::string Vertex = VertexSource(GCompiles);
    const std::string Pixel = PixelSource(GCompiles);
    glFinish();
    AState.ResumeTiming();
    TGLState::Invalidate();
    const GLuint VS = CompileStage(GL_VERTEX_SHADER, Vertex);
    const GLuint PS = CompileStage(GL_FRAGMENT_SHADER, Pixel);
    const GLuint P = GL::glCreateProgram();
    GL::glAttachShader(P, VS);
    GL::glAttachShader(P, PS);
    GL::glBindAttribLocation(P, 0, "a_Position");
    GL::glLinkProgram(P);
    GLint Linked = 0;
    GL::glGetProgramiv(P, GL_LINK_STATUS, &Linked);
    if (!Linked) AState.SkipWithError("the program does not link");
    GL::glBindFramebuffer(GL_FRAMEBUFFER, R.FBO);
    glViewport(0, 0, R.Width, R.Height);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    glDepthFunc(GL_LESS);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    GL::glUseProgram(P);
    GL::glUniformMatrix4fv(GL::glGetUniformLocation(P, "_ModelViewProjMatrix"), 1, GL_FALSE, &MVP.m11);
    GL::glBindVertexArray(R.VAO);
    glDrawElements(GL_TRIANGLES, R.Count, R.IndexType, nullptr);
    GL::glBindVertexArray(0);
    GL::glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(0, 0, R.Width, R.Height, GL_BGRA, GL_UNSIGNED_BYTE, R.Pixels.data());
    GL::glBindFramebuffer(GL_FRAMEBUFFER, 0);
    GL::glUseProgram(0);
    GL::glDeleteProgram(P);
    GL::glDeleteShader(VS);
    GL::glDeleteShader(PS);
    glFinish();
    TGLState::Invalidate();
  }
  const std::size_t Centre = (static_cast<std::size_t>(R.Height / 2) * R.Width + R.Width / 2) * 4;
  AState.counters["centre"] = static_cast<double>(R.Pixels[Centre] | R.Pixels[Centre + 1] << 8 | R.Pixels[Centre + 2] << 16 |
                                                  static_cast<std::uint32_t>(R.Pixels[Centre + 3]) << 24);
  if (R.Pixels[Centre + 3] != 0xFF || (R.Pixels[Centre] == 0 && R.Pixels[Centre + 1] == 0 && R.Pixels[Centre + 2] == 0))
    AState.SkipWithError(("raw GL did not draw the object: " + std::to_string(AState.counters["centre"].value) + " count " + std::to_string(R.Count)).c_str());
}
BENCHMARK(BM_CompileToFirstFrameRawGL)->Unit(benchmark::kMillisecond)->MinTime(3);

} // namespace
