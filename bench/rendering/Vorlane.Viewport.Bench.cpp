// The preview scene (sky, a lit sphere of 128 subdivisions, the light's marker,
// FXAA) at 1024 x 768, rendered through the viewport and, for reference, by a
// hand-written renderer with raw GL calls on the same context: the same
// geometry, shaders and FXAA text, one colour target and a read-back of the
// picture. Each iteration ends with glFinish.

#include "Vorlane.Context.GLES.EGL.h"
#include "Vorlane.Context.GLFunctions.h"
#include "Vorlane.Context.GLState.h"
#include "Vorlane.Context.h"
#include "Vorlane.Controller.Passes.SMStoreDepth.h"
#include "Vorlane.Material.Snippets.h"
#include "Vorlane.Platform.ColorMaterial.h"
#include "Vorlane.Platform.Log.h"
#include "Vorlane.Platform.Objects3D.h"
#include "Vorlane.Viewport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

using namespace Vorlane;

namespace {

constexpr int Width = 1024;
constexpr int Height = 768;

constexpr std::string_view LitVS =
    "#version 430\n"
    "in vec3 a_Position;\n"
    "uniform mat4 _ModelViewProjMatrix;\n"
    "uniform mat4 _ModelMatrix;\n"
    "out vec3 v_Normal;\n"
    "out vec3 v_World;\n"
    "void main() {\n"
    "  v_Normal = (_ModelMatrix * vec4(normalize(a_Position), 0.0)).xyz;\n"
    "  v_World = (_ModelMatrix * vec4(a_Position, 1.0)).xyz;\n"
    "  gl_Position = _ModelViewProjMatrix * vec4(a_Position, 1.0);\n"
    "}\n";
constexpr std::string_view LitPS =
    "#version 430\n"
    "uniform vec4 _LightPos;\n"
    "uniform vec4 _Color;\n"
    "in vec3 v_Normal;\n"
    "in vec3 v_World;\n"
    "layout (location = 0) out vec4 o_Albedo;\n"
    "void main() {\n"
    "  float d = max(dot(normalize(v_Normal), normalize(_LightPos.xyz - v_World)), 0.0);\n"
    "  o_Albedo = vec4(_Color.rgb * (0.15 + 0.85 * d), 1.0);\n"
    "}\n";

TContextShader* Register(const std::string& AName, TContextShaderKind AKind, std::string_view AText,
                         TContextShaderVariables AVariables) {
  for (auto& V : AVariables) V.ShaderKind = AKind;
  const std::span<const std::uint8_t> Code(reinterpret_cast<const std::uint8_t*>(AText.data()), AText.size());
  return TShaderManager::RegisterShaderFromData(
      AName, AKind, std::string(AText),
      {TContextShaderSource::Create(TContextShaderArch::GLSL, Code, std::move(AVariables))});
}

/// A UV sphere of unit diameter: ASteps columns and ASteps rows.
void BuildSphere(int ASteps, std::vector<float>& AVertices, std::vector<std::uint32_t>& AIndices) {
  const int R = ASteps + 1;
  for (int I = 0; I <= ASteps; ++I) {
    const double Theta = -std::numbers::pi / 2 + std::numbers::pi * I / ASteps;
    for (int J = 0; J <= ASteps; ++J) {
      const double Phi = 2 * std::numbers::pi * J / ASteps;
      AVertices.push_back(static_cast<float>(0.5 * std::cos(Theta) * std::cos(Phi)));
      AVertices.push_back(static_cast<float>(0.5 * std::sin(Theta)));
      AVertices.push_back(static_cast<float>(0.5 * std::cos(Theta) * std::sin(Phi)));
    }
  }
  for (int I = 0; I < ASteps; ++I) {
    for (int J = 0; J < ASteps; ++J) {
      const std::uint32_t A = static_cast<std::uint32_t>(I * R + J), B = A + 1, C = A + static_cast<std::uint32_t>(R),
                          D = C + 1;
      for (std::uint32_t V : {A, D, C, A, B, D}) AIndices.push_back(V);
    }
  }
}

class TLitMaterial : public TCustomMaterial {
  VORLANE_CLASS(TLitMaterial, TCustomMaterial)
public:
  TAlphaColor Color = 0xFFE08040;
  std::string GetMaterialProperty(TMaterialProperty) const override { return {}; }

protected:
  void DoInitialize() override {
    FVertexShader = Register("BenchLit.fvs", TContextShaderKind::VertexShader, LitVS,
                             {TContextShaderVariable::Create("ModelViewProjMatrix", TContextShaderVariableKind::Matrix, 0, 4),
                              TContextShaderVariable::Create("ModelMatrix", TContextShaderVariableKind::Matrix, 1, 4)});
    FPixelShader = Register("BenchLit.fps", TContextShaderKind::PixelShader, LitPS,
                            {TContextShaderVariable::Create("LightPos", TContextShaderVariableKind::Vector, 0, 1),
                             TContextShaderVariable::Create("Color", TContextShaderVariableKind::Vector, 1, 1)});
  }
  void DoApply(TContext3D& AContext) override {
    TCustomMaterial::DoApply(AContext);
    auto& C = dynamic_cast<TVorlaneContext&>(AContext);
    C.SetShaderVariable("ModelViewProjMatrix", C.CurrentModelViewProjectionMatrix(), true);
    C.SetShaderVariable("ModelMatrix", C.CurrentMatrix(), true);
    TVector3D Light{0, 0, 0, 1};
    if (!C.ShaderLights().empty()) {
      const auto& P = C.ShaderLights().front().Position;
      Light = {P.X, P.Y, P.Z, 1};
    }
    C.SetShaderVariable("LightPos", std::span<const TVector3D>(&Light, 1));
    const TAlphaColorF F = TAlphaColorF::Create(Color);
    const TVector3D Value{F.R, F.G, F.B, F.A};
    C.SetShaderVariable("Color", std::span<const TVector3D>(&Value, 1));
  }
};
VORLANE_DEFINE_CLASS(TLitMaterial, "Vorlane.Bench.Rendering") {}

class TLitSource : public TMaterialSource {
  VORLANE_CLASS(TLitSource, TMaterialSource)
public:
  using TMaterialSource::TMaterialSource;

protected:
  std::unique_ptr<TMaterial> CreateMaterial() override { return Create<TLitMaterial>(); }
};
VORLANE_DEFINE_CLASS(TLitSource, "Vorlane.Bench.Rendering") {}

/// A 3D object drawing a sphere of 128 subdivisions with a material source.
class TFineSphere : public TControl3D {
  VORLANE_CLASS(TFineSphere, TControl3D)
public:
  explicit TFineSphere(TComponent* AOwner) : TControl3D(AOwner) {
    std::vector<float> V;
    std::vector<std::uint32_t> I;
    BuildSphere(128, V, I);
    FVertices = std::make_unique<TVertexBuffer>(TVertexFormats{TVertexFormat::Vertex}, static_cast<int>(V.size() / 3));
    for (std::size_t K = 0; K < V.size() / 3; ++K) {
      FVertices->SetVertices(static_cast<int>(K), {V[K * 3], V[K * 3 + 1], V[K * 3 + 2]});
    }
    FIndices = std::make_unique<TIndexBuffer>(static_cast<int>(I.size()));
    for (std::size_t K = 0; K < I.size(); ++K) FIndices->SetIndices(static_cast<int>(K), I[K]);
  }
  TMaterialSource* Source = nullptr;

protected:
  void Render() override {
    if (TContext3D* C = Context()) C->DrawTriangles(*FVertices, *FIndices, TMaterialSource::ValidMaterial(Source), 1);
  }

private:
  std::unique_ptr<TVertexBuffer> FVertices;
  std::unique_ptr<TIndexBuffer> FIndices;
};
VORLANE_DEFINE_CLASS(TFineSphere, "Vorlane.Bench.Rendering") {}

/// Counts the frames it renders: every Paint of the benchmark must render one.
class TCountingViewport : public TVorlaneViewport {
  VORLANE_CLASS(TCountingViewport, TVorlaneViewport)
public:
  using TVorlaneViewport::TVorlaneViewport;
  std::int64_t Frames = 0;

protected:
  void Render() override {
    TVorlaneViewport::Render();
    ++Frames;
  }
};
VORLANE_DEFINE_CLASS(TCountingViewport, "Vorlane.Bench.Rendering") {}

class TBenchHost : public IVorlaneViewportHost {
public:
  void Repaint() override {}
  float DevicePixelRatio() const override { return 1; }
  bool IsShowing() const override { return true; }
};

struct TViewportScene {
  TBenchHost Host;
  std::unique_ptr<TFmxObject> Root;
  TCountingViewport* Viewport = nullptr;
  TLight* Light = nullptr;
};

/// Fails the benchmark unless each iteration rendered one frame.
void CheckFrames(benchmark::State& AState, const TViewportScene& AScene, std::int64_t AFramesBefore) {
  const std::int64_t Rendered = AScene.Viewport->Frames - AFramesBefore;
  AState.counters["FramesPerIteration"] = static_cast<double>(Rendered) / static_cast<double>(AState.iterations());
  if (Rendered != static_cast<std::int64_t>(AState.iterations())) AState.SkipWithError("a paint did not render a frame");
}

TViewportScene& ViewportScene() {
  static std::unique_ptr<TViewportScene> Instance = [] {
    // The log outlives the unregistration, which logs: make it before the exit handler.
    Log::RemoveSink(Log::AddSink([](std::string_view) {}));
    RegisterContextOpenGLEGL();
    ContextOpenGLEGLClass().CreateSharedContext();
    // Registered after the context's own statics exist, so it runs before they go.
    std::atexit([] { UnregisterContextOpenGLEGL(); });
    auto S = std::make_unique<TViewportScene>();
    S->Root = Create<TFmxObject>(nullptr);
    S->Viewport = CreateOwned<TCountingViewport>(S->Root.get());
    S->Viewport->SetUseFixedFrameRate(false);
    S->Viewport->SetSize(Width, Height);
    S->Viewport->SetHost(&S->Host);
    auto* Camera = CreateOwned<TCamera>(S->Root.get());
    Camera->SetParent(S->Viewport);
    Camera->Position()->SetPoint({0, 0, -10});
    S->Viewport->SetCamera(Camera);
    S->Viewport->SetUsingDesignCamera(false);
    auto* Light = CreateOwned<TLight>(S->Root.get());
    Light->SetLightType(TLightType::Point);
    Light->SetParent(S->Viewport);
    Light->Position()->SetPoint({-4, -4, -8});
    S->Light = Light;
    auto* SkyColour = CreateOwned<TColorMaterialSource>(S->Root.get());
    SkyColour->SetColor(0xFF203050);
    auto* Sky = CreateOwned<TSphere>(S->Root.get());
    Sky->SetParent(S->Viewport);
    Sky->Scale()->SetPoint({100, 100, 100});
    Sky->SetTwoSide(true);
    Sky->SetOpaque(true);
    Sky->SetMaterialSource(SkyColour);
    auto* Lit = CreateOwned<TLitSource>(S->Root.get());
    auto* Ball = CreateOwned<TFineSphere>(S->Root.get());
    Ball->SetParent(S->Viewport);
    Ball->Scale()->SetPoint({3, 3, 3});
    Ball->Source = Lit;
    Ball->SetOpaque(true);
    auto* MarkerColour = CreateOwned<TColorMaterialSource>(S->Root.get());
    MarkerColour->SetColor(0xFF00FFFF);
    auto* Marker = CreateOwned<TSphere>(S->Root.get());
    Marker->SetParent(Light);
    Marker->Scale()->SetPoint({0.3f, 0.3f, 0.3f});
    Marker->SetMaterialSource(MarkerColour);
    Marker->SetOpaque(true);
    return S;
  }();
  return *Instance;
}

void BM_PreviewThroughViewport(benchmark::State& AState) {
  TViewportScene& S = ViewportScene();
  const std::int64_t Before = S.Viewport->Frames;
  for (auto _ : AState) {
    S.Viewport->Paint();
    glFinish();
  }
  CheckFrames(AState, S, Before);
  // The picture must show the scene: the lit ball in the centre, the sky at the corner.
  const TBitmap* Picture = S.Viewport->Bitmap();
  if (Picture == nullptr || Picture->GetPixel(Width / 2, Height / 2) == Picture->GetPixel(2, 2)) {
    AState.SkipWithError("the viewport did not render the scene");
  }
}
BENCHMARK(BM_PreviewThroughViewport)->Unit(benchmark::kMillisecond);

// The same frame with a 1024 x 1024 shadow map of the scene's light drawn first;
// the ratio to BM_PreviewThroughViewport is the cost of the shadow-map pass.
void BM_PreviewWithShadowMapPass(benchmark::State& AState) {
  TViewportScene& S = ViewportScene();
  auto* Pass = CreateOwned<TVorlaneRenderPassSMStoreDepth>(S.Viewport, "BenchShadowMap");
  Pass->SetLight(S.Light);
  Pass->SetViewport(S.Viewport);
  S.Viewport->Paint();
  const std::int64_t Before = S.Viewport->Frames;
  for (auto _ : AState) {
    S.Viewport->Paint();
    glFinish();
  }
  CheckFrames(AState, S, Before);
  AState.counters["ShadowMapFrames"] = static_cast<double>(Pass->FrameCount());
  if (Pass->FrameCount() == 0) AState.SkipWithError("the shadow-map pass did not run");
  delete Pass;
}
BENCHMARK(BM_PreviewWithShadowMapPass)->Unit(benchmark::kMillisecond);

// ---- The raw renderer ----------------------------------------------------------------------

GLuint Compile(GLenum AKind, const std::string& AText) {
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

GLuint Link(const std::string& AVS, const std::string& APS) {
  const GLuint P = GL::glCreateProgram();
  GL::glAttachShader(P, Compile(GL_VERTEX_SHADER, AVS));
  GL::glAttachShader(P, Compile(GL_FRAGMENT_SHADER, APS));
  GL::glBindAttribLocation(P, 0, "a_Position");
  GL::glBindAttribLocation(P, 6, "a_TexCoord0");
  GL::glLinkProgram(P);
  return P;
}

struct TMesh {
  GLuint VAO = 0, VBO = 0, IBO = 0;
  GLsizei Count = 0;
};

TMesh Upload(int ASteps) {
  std::vector<float> V;
  std::vector<std::uint32_t> I;
  BuildSphere(ASteps, V, I);
  TMesh M;
  GL::glGenVertexArrays(1, &M.VAO);
  GL::glBindVertexArray(M.VAO);
  GL::glGenBuffers(1, &M.VBO);
  GL::glBindBuffer(GL_ARRAY_BUFFER, M.VBO);
  GL::glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(V.size() * 4), V.data(), GL_STATIC_DRAW);
  GL::glEnableVertexAttribArray(0);
  GL::glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
  GL::glGenBuffers(1, &M.IBO);
  GL::glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, M.IBO);
  GL::glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(I.size() * 4), I.data(), GL_STATIC_DRAW);
  GL::glBindVertexArray(0);
  M.Count = static_cast<GLsizei>(I.size());
  return M;
}

struct TRawScene {
  GLuint SceneFBO = 0, SceneTex = 0, Depth = 0, OutFBO = 0, OutTex = 0;
  GLuint Lit = 0, Flat = 0, FXAA = 0, QuadVAO = 0, QuadVBO = 0;
  TMesh Ball, Sky, Marker;
  std::vector<std::uint8_t> Pixels = std::vector<std::uint8_t>(static_cast<std::size_t>(Width * Height * 4));
};

GLuint MakeTarget(GLuint& ATexture) {
  glGenTextures(1, &ATexture);
  glBindTexture(GL_TEXTURE_2D, ATexture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, Width, Height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  GLuint FBO = 0;
  GL::glGenFramebuffers(1, &FBO);
  GL::glBindFramebuffer(GL_FRAMEBUFFER, FBO);
  GL::glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, ATexture, 0);
  return FBO;
}

TRawScene& RawScene() {
  static std::unique_ptr<TRawScene> Instance = [] {
    auto R = std::make_unique<TRawScene>();
    R->SceneFBO = MakeTarget(R->SceneTex);
    GL::glGenRenderbuffers(1, &R->Depth);
    GL::glBindRenderbuffer(GL_RENDERBUFFER, R->Depth);
    GL::glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, Width, Height);
    GL::glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, R->Depth);
    R->OutFBO = MakeTarget(R->OutTex);
    GL::glBindFramebuffer(GL_FRAMEBUFFER, 0);
    R->Lit = Link(std::string(LitVS), std::string(LitPS));
    R->Flat = Link("#version 430\nin vec3 a_Position;\nuniform mat4 _ModelViewProjMatrix;\n"
                   "void main() { gl_Position = _ModelViewProjMatrix * vec4(a_Position, 1.0); }\n",
                   "#version 430\nuniform vec4 _Color;\nout vec4 o;\nvoid main() { o = _Color; }\n");
    std::string FXAAVS(GLSLSnippet(TGLSLSnippet::Header));
    FXAAVS += GLSLSnippet(TGLSLSnippet::PassRectVertex);
    std::string FXAAPS(GLSLSnippet(TGLSLSnippet::Header));
    for (TGLSLSnippet S : {TGLSLSnippet::PassFXAADeclarations, TGLSLSnippet::TextureFunctions,
                           TGLSLSnippet::PassFXAAFunction, TGLSLSnippet::PassFXAAMain}) {
      FXAAPS += GLSLSnippet(S);
    }
    R->FXAA = Link(FXAAVS, FXAAPS);
    const float Quad[] = {-1, 1, 0, 0, 1, 1, 1, 0, 1, 1, -1, -1, 0, 0, 0, 1, -1, 0, 1, 0};
    GL::glGenVertexArrays(1, &R->QuadVAO);
    GL::glBindVertexArray(R->QuadVAO);
    GL::glGenBuffers(1, &R->QuadVBO);
    GL::glBindBuffer(GL_ARRAY_BUFFER, R->QuadVBO);
    GL::glBufferData(GL_ARRAY_BUFFER, sizeof(Quad), Quad, GL_STATIC_DRAW);
    GL::glEnableVertexAttribArray(0);
    GL::glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, nullptr);
    GL::glEnableVertexAttribArray(6);
    GL::glVertexAttribPointer(6, 2, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<void*>(12));
    GL::glBindVertexArray(0);
    R->Ball = Upload(128);
    R->Sky = Upload(16);
    R->Marker = Upload(16);
    return R;
  }();
  return *Instance;
}

void SetMat(GLuint AProgram, const char* AName, const TMatrix3D& AMatrix) {
  GL::glUniformMatrix4fv(GL::glGetUniformLocation(AProgram, AName), 1, GL_FALSE, &AMatrix.m11);
}

void SetVec(GLuint AProgram, const char* AName, float A, float B, float C, float D) {
  GL::glUniform4f(GL::glGetUniformLocation(AProgram, AName), A, B, C, D);
}

void DrawMesh(const TMesh& AMesh) {
  GL::glBindVertexArray(AMesh.VAO);
  glDrawElements(GL_TRIANGLES, AMesh.Count, GL_UNSIGNED_INT, nullptr);
}

void BM_PreviewRawGL(benchmark::State& AState) {
  ViewportScene(); // the same context is current
  TRawScene& R = RawScene();
  // The camera at z = -10 looking along +Z with y down, as the viewport's camera.
  TMatrix3D View = TMatrix3D::Identity();
  View.m22 = -1;
  View.m33 = -1;
  View.m43 = -10;
  const TMatrix3D Proj = TMatrix3D::CreatePerspectiveFovRH(45.0f * std::numbers::pi_v<float> / 180.0f,
                                                           static_cast<float>(Width) / Height, 1.0f, 10000.0f);
  const TMatrix3D VP = View * Proj;
  const TMatrix3D SkyM = TMatrix3D::CreateScaling({100, 100, 100});
  const TMatrix3D BallM = TMatrix3D::CreateScaling({3, 3, 3});
  const TMatrix3D MarkerM = TMatrix3D::CreateScaling({0.3f, 0.3f, 0.3f}) * TMatrix3D::CreateTranslation({-4, -4, -8});
  for (auto _ : AState) {
    TGLState::Invalidate();
    GL::glBindFramebuffer(GL_FRAMEBUFFER, R.SceneFBO);
    glViewport(0, 0, Width, Height);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    GL::glUseProgram(R.Flat);
    SetMat(R.Flat, "_ModelViewProjMatrix", SkyM * VP);
    SetVec(R.Flat, "_Color", 0x20 / 255.0f, 0x30 / 255.0f, 0x50 / 255.0f, 1);
    DrawMesh(R.Sky);
    GL::glUseProgram(R.Lit);
    SetMat(R.Lit, "_ModelViewProjMatrix", BallM * VP);
    SetMat(R.Lit, "_ModelMatrix", BallM);
    SetVec(R.Lit, "_LightPos", -4, -4, -8, 1);
    SetVec(R.Lit, "_Color", 0xE0 / 255.0f, 0x80 / 255.0f, 0x40 / 255.0f, 1);
    DrawMesh(R.Ball);
    GL::glUseProgram(R.Flat);
    SetMat(R.Flat, "_ModelViewProjMatrix", MarkerM * VP);
    SetVec(R.Flat, "_Color", 0, 1, 1, 1);
    DrawMesh(R.Marker);
    // FXAA into the output target.
    GL::glBindFramebuffer(GL_FRAMEBUFFER, R.OutFBO);
    glDisable(GL_DEPTH_TEST);
    GL::glUseProgram(R.FXAA);
    SetMat(R.FXAA, "_ModelViewProjMatrix", TMatrix3D::Identity());
    GL::glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, R.SceneTex);
    GL::glUniform1i(GL::glGetUniformLocation(R.FXAA, "_Input"), 0);
    GL::glBindVertexArray(R.QuadVAO);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    GL::glBindVertexArray(0);
    glReadPixels(0, 0, Width, Height, GL_BGRA, GL_UNSIGNED_BYTE, R.Pixels.data());
    GL::glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glFinish();
    TGLState::Invalidate();
  }
}
BENCHMARK(BM_PreviewRawGL)->Unit(benchmark::kMillisecond);

} // namespace
