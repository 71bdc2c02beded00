// Ctrl+F9 to the first frame with the new shader: the editor's Compile (editor
// texts into the run-time material, registration) and the preview's next frame
// (GLSL compile and link at the draw, the scene, the read-back into the picture),
// against raw GL compiling, linking and drawing the same sources over the preview
// object's own mesh into a target of the same size, with a read-back, on the same
// context. Every iteration compiles vertex and fragment texts not seen before, so
// no cache answers for either side (and Mesa's disk cache is turned off).

#include "Unit1.h"
#include "Vorlane.Bench.RawGL.h"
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
#include <QWindow>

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
    // The preview renders nothing while its window cannot be seen: wait until the
    // platform has exposed it.
    for (int I = 0; I < 1000 && !(E->Form->windowHandle() && E->Form->windowHandle()->isExposed()); ++I) {
      QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    if (!E->Form->windowHandle() || !E->Form->windowHandle()->isExposed()) {
      std::fprintf(stderr, "the editor's window was never exposed\n");
      std::abort();
    }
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

struct TRaw {
  Bench::TRawTarget Target;
  Bench::TRawMesh Mesh;
  std::vector<std::uint8_t> Pixels;
};

TRaw& Raw() {
  static std::unique_ptr<TRaw> Instance = [] {
    TEditor& E = Editor();
    auto R = std::make_unique<TRaw>();
    R->Target = Bench::MakeTarget(E.Scene->Picture()->Width(), E.Scene->Picture()->Height(), true);
    GL::glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The preview object's own vertices and indices.
    // (a primitive keeps them in its definition once built)
    auto* Def = dynamic_cast<TMeshDef*>(static_cast<TVorlaneMesh*>(E.Scene->PreviewObject())->Def());
    if (Def == nullptr || Def->GetVertexSource() == nullptr || Def->GetIndexSource() == nullptr) {
      std::fprintf(stderr, "the preview object has no mesh\n");
      std::abort();
    }
    R->Mesh = Bench::UploadMesh(*Def->GetVertexSource(), *Def->GetIndexSource(), {{TVertexFormat::Vertex, 0}});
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
                                                           static_cast<float>(R.Target.Width) / R.Target.Height, 1.0f, 1000.0f);
  const TMatrix3D MVP = TMatrix3D::CreateScaling({4, 4, 4}) * View * Proj;
  for (auto _ : AState) {
    AState.PauseTiming();
    ++GCompiles;
    const std::string Vertex = VertexSource(GCompiles);
    const std::string Pixel = PixelSource(GCompiles);
    glFinish();
    AState.ResumeTiming();
    TGLState::Invalidate();
    const GLuint P = Bench::LinkProgram(Vertex, Pixel, {{0, "a_Position"}});
    GL::glBindFramebuffer(GL_FRAMEBUFFER, R.Target.FBO);
    glViewport(0, 0, R.Target.Width, R.Target.Height);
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
    R.Mesh.Draw();
    GL::glBindVertexArray(0);
    Bench::ReadBack(R.Target, R.Pixels);
    GL::glBindFramebuffer(GL_FRAMEBUFFER, 0);
    GL::glUseProgram(0);
    GL::glDeleteProgram(P);
    glFinish();
    TGLState::Invalidate();
  }
  const std::size_t Centre =
      (static_cast<std::size_t>(R.Target.Height / 2) * R.Target.Width + R.Target.Width / 2) * 4;
  AState.counters["centre"] = static_cast<double>(R.Pixels[Centre] | R.Pixels[Centre + 1] << 8 | R.Pixels[Centre + 2] << 16 |
                                                  static_cast<std::uint32_t>(R.Pixels[Centre + 3]) << 24);
  if (R.Pixels[Centre + 3] != 0xFF || (R.Pixels[Centre] == 0 && R.Pixels[Centre + 1] == 0 && R.Pixels[Centre + 2] == 0))
    AState.SkipWithError(("raw GL did not draw the object: " + std::to_string(AState.counters["centre"].value) + " count " + std::to_string(R.Mesh.Count)).c_str());
}
BENCHMARK(BM_CompileToFirstFrameRawGL)->Unit(benchmark::kMillisecond)->MinTime(3);

} // namespace
