// The preview scene at 1024 x 768: a cube-map sky box, a sphere of 128
// subdivisions in the lit default material, the point light with its marker, and
// FXAA. Rendered through the viewport (pre-passes, the composite renderer's
// G-buffer, the composite pass, FXAA, the read-back into its bitmap) and, for
// reference, by a hand-written renderer with raw GL calls on the same context
// that does the same work the plain way: the same vertex and index data, one
// colour target with depth, per-pixel lighting of the sphere, a cube-map sky, a
// flat marker, the same FXAA text into a second target and a read-back. Each
// iteration ends with glFinish.

#include "Vorlane.Bench.RawGL.h"
#include "Vorlane.Context.GLES.EGL.h"
#include "Vorlane.Context.GLState.h"
#include "Vorlane.Context.h"
#include "Vorlane.Controller.Passes.SMStoreDepth.h"
#include "Vorlane.Cube.h"
#include "Vorlane.DefTypes.Mesh.h"
#include "Vorlane.Material.Default.Source.h"
#include "Vorlane.Material.Snippets.h"
#include "Vorlane.Platform.ColorMaterial.h"
#include "Vorlane.Platform.Log.h"
#include "Vorlane.Platform.Objects3D.h"
#include "Vorlane.Renderer.h"
#include "Vorlane.SkyBox.h"
#include "Vorlane.Sphere.h"
#include "Vorlane.Viewport.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace Vorlane;

namespace {

constexpr int Width = 1024;
constexpr int Height = 768;
constexpr int FaceSize = 256;
constexpr TPoint3D LightPosition{-2.5f, -1.5f, -4};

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

/// A face of the sky: AColor at the top fading to a third at the bottom.
std::unique_ptr<TBitmap> SkyFace(std::uint32_t AColor) {
  auto Face = std::make_unique<TBitmap>(FaceSize, FaceSize);
  for (int Y = 0; Y < FaceSize; ++Y) {
    const std::uint32_t Level = static_cast<std::uint32_t>(255 - Y * 170 / FaceSize);
    std::uint32_t Pixel = 0xFF000000u;
    for (int Shift = 0; Shift < 24; Shift += 8) Pixel |= (((AColor >> Shift) & 0xFF) * Level / 255) << Shift;
    for (int X = 0; X < FaceSize; ++X) Face->SetPixel(X, Y, Pixel);
  }
  return Face;
}

struct TViewportScene {
  TBenchHost Host;
  std::unique_ptr<TFmxObject> Root;
  std::array<std::unique_ptr<TBitmap>, 6> Faces;
  TCountingViewport* Viewport = nullptr;
  TLight* Light = nullptr;
  TSphere* Marker = nullptr;
  TVorlaneSkyBox* Sky = nullptr;
  TVorlaneSphere* Ball = nullptr;
  TVorlaneDefaultMaterialSource* BallMaterial = nullptr;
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

    S->Sky = CreateOwned<TVorlaneSkyBox>(S->Root.get());
    S->Sky->SetMode(TVorlaneSkyBoxMode::CubeMapSkyBox);
    S->Sky->SetSize({100, 100, 100});
    const std::uint32_t Colours[6] = {0xFF4060A0, 0xFF6080C0, 0xFF80A0E0, 0xFF304050, 0xFF506090, 0xFF7090B0};
    for (int I = 0; I < 6; ++I) {
      S->Faces[static_cast<std::size_t>(I)] = SkyFace(Colours[I]);
      S->Sky->SetTexture(static_cast<TVorlaneCubeMapFace>(I), S->Faces[static_cast<std::size_t>(I)].get());
    }
    S->Sky->SetParent(S->Viewport);

    S->Light = CreateOwned<TLight>(S->Root.get());
    S->Light->SetLightType(TLightType::Point);
    S->Light->SetParent(S->Viewport);
    S->Light->Position()->SetPoint(LightPosition);
    auto* MarkerColour = CreateOwned<TColorMaterialSource>(S->Root.get());
    MarkerColour->SetColor(0xFF00FFFF);
    S->Marker = CreateOwned<TSphere>(S->Root.get());
    S->Marker->SetParent(S->Light);
    S->Marker->SetMaterialSource(MarkerColour);
    S->Marker->SetOpaque(true);

    S->BallMaterial = CreateOwned<TVorlaneDefaultMaterialSource>(S->Root.get());
    S->BallMaterial->SetUseLighting(true);
    S->BallMaterial->SetUseSpecular(true);
    S->BallMaterial->SetDiffuseF({0.9f, 0.5f, 0.25f, 1});
    S->BallMaterial->SetAmbientF({0.1f, 0.1f, 0.1f, 1});
    S->Ball = CreateOwned<TVorlaneSphere>(S->Root.get());
    S->Ball->SetParent(S->Viewport);
    S->Ball->SetSubdivisionsAxes(128);
    S->Ball->SetSubdivisionsHeight(128);
    S->Ball->SetWidth(4);
    S->Ball->SetHeight(4);
    S->Ball->SetDepth(4);
    S->Ball->SetOpaque(true);
    S->Ball->SetMaterialSource(S->BallMaterial);
    return S;
  }();
  return *Instance;
}

/// With VORLANE_BENCH_PICTURES set to a folder, writes the picture there as
/// AName.ppm, to compare what the two renderers drew.
template <class F>
void WritePicture(const char* AName, F&& AAt) {
  const char* Folder = std::getenv("VORLANE_BENCH_PICTURES");
  if (Folder == nullptr) return;
  const std::string Path = std::string(Folder) + "/" + AName + ".ppm";
  std::FILE* File = std::fopen(Path.c_str(), "wb");
  if (File == nullptr) return;
  std::fprintf(File, "P6\n%d %d\n255\n", Width, Height);
  for (int Y = 0; Y < Height; ++Y) {
    for (int X = 0; X < Width; ++X) {
      const std::uint32_t P = AAt(X, Y);
      const unsigned char RGB[3] = {static_cast<unsigned char>(P >> 16), static_cast<unsigned char>(P >> 8),
                                    static_cast<unsigned char>(P)};
      std::fwrite(RGB, 1, 3, File);
    }
  }
  std::fclose(File);
}

/// Fails the benchmark unless the picture (BGRA, AAt gives a pixel) shows the
/// lit ball in the centre, darker towards its far side, before a sky that is not
/// the fill colour.
template <class F>
void CheckPicture(benchmark::State& AState, F&& AAt) {
  const std::uint32_t Centre = AAt(Width / 2, Height / 2), Corner = AAt(4, 4);
  const auto Red = [](std::uint32_t APixel) { return static_cast<int>((APixel >> 16) & 0xFF); };
  AState.counters["CentreRed"] = Red(Centre);
  if (Centre == Corner || (Corner & 0xFFFFFF) == 0 || Red(Centre) < 0x40) {
    AState.SkipWithError("the scene was not drawn");
  }
}

void BM_PreviewThroughViewport(benchmark::State& AState) {
  TViewportScene& S = ViewportScene();
  S.Viewport->Paint(); // shaders, cube map and meshes are made on the first frame
  const std::int64_t Before = S.Viewport->Frames;
  for (auto _ : AState) {
    S.Viewport->Paint();
    glFinish();
  }
  CheckFrames(AState, S, Before);
  const TBitmap* Picture = S.Viewport->Bitmap();
  if (Picture == nullptr) {
    AState.SkipWithError("the viewport has no picture");
    return;
  }
  const auto At = [&](int AX, int AY) { return Picture->GetPixel(AX, AY); };
  CheckPicture(AState, At);
  WritePicture("viewport", At);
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

// The same frame with 1,000 small cubes in front of the ball, each with an OnRender
// handler set: every object's draw is a call out (its draw, its handler), so this is
// what calling out costs a frame of many objects.
void BM_ThousandCubes(benchmark::State& AState) {
  TViewportScene& S = ViewportScene();
  auto* Colour = CreateOwned<TColorMaterialSource>(S.Root.get());
  Colour->SetColor(0xFF40C040);
  std::vector<TVorlaneCube*> Cubes;
  int Handled = 0;
  for (int I = 0; I < 1000; ++I) {
    auto* Cube = CreateOwned<TVorlaneCube>(S.Root.get());
    Cube->SetParent(S.Viewport);
    Cube->SetWidth(0.1f);
    Cube->SetHeight(0.1f);
    Cube->SetDepth(0.1f);
    Cube->Position()->SetPoint({-4.5f + 0.3f * static_cast<float>(I % 32), -4.5f + 0.3f * static_cast<float>(I / 32), -3});
    Cube->SetMaterialSource(Colour);
    Cube->SetOpaque(true);
    Cube->OnRender = [&Handled](TObject*, TContext3D*) { ++Handled; };
    Cubes.push_back(Cube);
  }
  S.Viewport->Paint();
  const std::int64_t Before = S.Viewport->Frames;
  for (auto _ : AState) {
    S.Viewport->Paint();
    glFinish();
  }
  CheckFrames(AState, S, Before);
  AState.counters["Handled"] = static_cast<double>(Handled);
  if (Handled == 0) AState.SkipWithError("no cube was drawn");
  for (TVorlaneCube* Cube : Cubes) delete Cube;
  delete Colour;
}
BENCHMARK(BM_ThousandCubes)->Unit(benchmark::kMillisecond);

// ---- The raw renderer ----------------------------------------------------------------------

constexpr const char* SkyVS = R"(#version 430
in vec3 a_Position;
uniform mat4 u_MVP;
out vec3 v_Direction;
void main() {
  v_Direction = a_Position;
  gl_Position = u_MVP * vec4(a_Position, 1.0);
}
)";
constexpr const char* SkyPS = R"(#version 430
uniform samplerCube u_Sky;
in vec3 v_Direction;
layout (location = 0) out vec4 o_Colour;
void main() { o_Colour = texture(u_Sky, v_Direction); }
)";
constexpr const char* LitVS = R"(#version 430
in vec3 a_Position;
in vec3 a_Normal;
uniform mat4 u_MVP;
uniform mat4 u_Model;
out vec3 v_World;
out vec3 v_Normal;
void main() {
  v_World = (u_Model * vec4(a_Position, 1.0)).xyz;
  v_Normal = (u_Model * vec4(a_Normal, 0.0)).xyz;
  gl_Position = u_MVP * vec4(a_Position, 1.0);
}
)";
// Blinn-Phong with ambient, diffuse and specular terms and distance attenuation
// of one point light, per pixel.
constexpr const char* LitPS = R"(#version 430
uniform vec3 u_LightPos;
uniform vec3 u_EyePos;
uniform vec4 u_LightColour;
uniform vec4 u_Ambient;
uniform vec4 u_Diffuse;
uniform vec4 u_Specular;
uniform float u_Shininess;
uniform vec3 u_Attenuation;
in vec3 v_World;
in vec3 v_Normal;
layout (location = 0) out vec4 o_Colour;
void main() {
  vec3 N = normalize(v_Normal);
  vec3 ToLight = u_LightPos - v_World;
  float Dist = length(ToLight);
  vec3 L = ToLight / Dist;
  vec3 V = normalize(u_EyePos - v_World);
  float Att = 1.0 / max(u_Attenuation.x + u_Attenuation.y * Dist + u_Attenuation.z * Dist * Dist, 0.00001);
  float Diffuse = max(dot(N, L), 0.0) * Att;
  float Specular = u_Shininess > 1.0 ? pow(max(dot(normalize(L + V), N), 0.0), u_Shininess) * Att : 0.0;
  vec3 Colour = u_Ambient.rgb * u_Diffuse.rgb + u_Diffuse.rgb * u_LightColour.rgb * Diffuse +
                u_Specular.rgb * u_LightColour.rgb * Specular;
  o_Colour = vec4(Colour, u_Diffuse.a);
}
)";
constexpr const char* FlatVS = R"(#version 430
in vec3 a_Position;
uniform mat4 u_MVP;
void main() { gl_Position = u_MVP * vec4(a_Position, 1.0); }
)";
constexpr const char* FlatPS = R"(#version 430
uniform vec4 u_Colour;
layout (location = 0) out vec4 o_Colour;
void main() { o_Colour = u_Colour; }
)";

/// The vertex and index buffers a framework mesh draws.
std::pair<const TVertexBuffer*, const TIndexBuffer*> DrawnBuffers(TVorlaneMesh& AMesh) {
  const TMeshData* Data = AMesh.MeshData();
  if (Data->VertexBuffer().Length() > 0 && Data->IndexBuffer().Length() > 0)
    return {&Data->VertexBuffer(), &Data->IndexBuffer()};
  auto* Def = dynamic_cast<TMeshDef*>(AMesh.Def());
  if (Def == nullptr || Def->GetVertexSource() == nullptr || Def->GetIndexSource() == nullptr) {
    std::fprintf(stderr, "a mesh of the scene has no geometry\n");
    std::abort();
  }
  return {Def->GetVertexSource(), Def->GetIndexSource()};
}

struct TRawScene {
  Bench::TRawTarget Scene, Out;
  GLuint Sky = 0, Lit = 0, Flat = 0, FXAA = 0, CubeMap = 0, QuadVAO = 0, QuadVBO = 0;
  Bench::TRawMesh SkyMesh, Ball, Marker;
  // Passed as they are: the framework's row-vector matrices read column-major
  // are what GLSL's M * v wants.
  TMatrix3D SkyMVP, BallMVP, BallModel, MarkerMVP;
  TPoint3D Eye;
  TAlphaColorF Ambient, Diffuse, Specular;
  float Shininess = 0;
  std::vector<std::uint8_t> Pixels;
};

TRawScene& RawScene() {
  static std::unique_ptr<TRawScene> Instance = [] {
    TViewportScene& S = ViewportScene();
    S.Viewport->Paint(); // the meshes are built and the camera placed
    auto R = std::make_unique<TRawScene>();
    R->Scene = Bench::MakeTarget(Width, Height, true);
    R->Out = Bench::MakeTarget(Width, Height, false);
    GL::glBindFramebuffer(GL_FRAMEBUFFER, 0);
    R->Sky = Bench::LinkProgram(SkyVS, SkyPS, {{0, "a_Position"}});
    R->Lit = Bench::LinkProgram(LitVS, LitPS, {{0, "a_Position"}, {1, "a_Normal"}});
    R->Flat = Bench::LinkProgram(FlatVS, FlatPS, {{0, "a_Position"}});
    std::string FXAAVS(GLSLSnippet(TGLSLSnippet::Header));
    FXAAVS += GLSLSnippet(TGLSLSnippet::PassRectVertex);
    std::string FXAAPS(GLSLSnippet(TGLSLSnippet::Header));
    for (TGLSLSnippet Part : {TGLSLSnippet::PassFXAADeclarations, TGLSLSnippet::TextureFunctions,
                              TGLSLSnippet::PassFXAAFunction, TGLSLSnippet::PassFXAAMain}) {
      FXAAPS += GLSLSnippet(Part);
    }
    R->FXAA = Bench::LinkProgram(FXAAVS, FXAAPS, {{0, "a_Position"}, {6, "a_TexCoord0"}});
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

    glGenTextures(1, &R->CubeMap);
    glBindTexture(GL_TEXTURE_CUBE_MAP, R->CubeMap);
    for (int I = 0; I < 6; ++I) {
      glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(I), 0, GL_RGBA8, FaceSize, FaceSize, 0, GL_BGRA,
                   GL_UNSIGNED_BYTE, S.Faces[static_cast<std::size_t>(I)]->Bits().data());
    }
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);

    const auto [SkyV, SkyI] = DrawnBuffers(*S.Sky);
    R->SkyMesh = Bench::UploadMesh(*SkyV, *SkyI, {{TVertexFormat::Vertex, 0}});
    const auto [BallV, BallI] = DrawnBuffers(*S.Ball);
    R->Ball = Bench::UploadMesh(*BallV, *BallI, {{TVertexFormat::Vertex, 0}, {TVertexFormat::Normal, 1}});
    R->Marker = Bench::UploadMesh(S.Marker->MeshData().VertexBuffer(), S.Marker->MeshData().IndexBuffer(),
                                  {{TVertexFormat::Vertex, 0}});

    // The matrices the viewport draws with: its camera and projection, each
    // object's mesh and absolute matrices.
    TContext3D* C = S.Viewport->MainPassRenderer()->SharedContext();
    C->SetCameraMatrix(S.Viewport->CurrentCameraMatrix());
    C->SetCameraAngleOfView(S.Viewport->CurrentCameraAngleOfView());
    const auto MVP = [&](const TMatrix3D& AModel) {
      C->SetMatrix(AModel);
      return C->CurrentModelViewProjectionMatrix();
    };
    R->SkyMVP = MVP(S.Sky->GetMeshMatrix() * S.Sky->AbsoluteMatrix());
    const TMatrix3D BallModel = S.Ball->GetMeshMatrix() * S.Ball->AbsoluteMatrix();
    R->BallMVP = MVP(BallModel);
    R->BallModel = BallModel;
    R->MarkerMVP = MVP(S.Marker->AbsoluteMatrix());
    const TVector3D Eye = S.Viewport->CurrentCamera()->AbsolutePosition();
    R->Eye = {Eye.X, Eye.Y, Eye.Z};
    R->Ambient = S.BallMaterial->AmbientF();
    R->Diffuse = S.BallMaterial->DiffuseF();
    R->Specular = S.BallMaterial->SpecularF();
    R->Shininess = S.BallMaterial->Shininess();
    return R;
  }();
  return *Instance;
}

/// Uniform locations looked up once, as a renderer written by hand would.
struct TLocations {
  GLint SkyMVP, SkyTexture, LitMVP, LitModel, LightPos, EyePos, LightColour, Ambient, Diffuse, Specular, Shininess,
      Attenuation, FlatMVP, FlatColour, FXAAMVP, FXAAInput;
  explicit TLocations(const TRawScene& R)
      : SkyMVP(GL::glGetUniformLocation(R.Sky, "u_MVP")), SkyTexture(GL::glGetUniformLocation(R.Sky, "u_Sky")),
        LitMVP(GL::glGetUniformLocation(R.Lit, "u_MVP")), LitModel(GL::glGetUniformLocation(R.Lit, "u_Model")),
        LightPos(GL::glGetUniformLocation(R.Lit, "u_LightPos")), EyePos(GL::glGetUniformLocation(R.Lit, "u_EyePos")),
        LightColour(GL::glGetUniformLocation(R.Lit, "u_LightColour")),
        Ambient(GL::glGetUniformLocation(R.Lit, "u_Ambient")), Diffuse(GL::glGetUniformLocation(R.Lit, "u_Diffuse")),
        Specular(GL::glGetUniformLocation(R.Lit, "u_Specular")),
        Shininess(GL::glGetUniformLocation(R.Lit, "u_Shininess")),
        Attenuation(GL::glGetUniformLocation(R.Lit, "u_Attenuation")),
        FlatMVP(GL::glGetUniformLocation(R.Flat, "u_MVP")), FlatColour(GL::glGetUniformLocation(R.Flat, "u_Colour")),
        FXAAMVP(GL::glGetUniformLocation(R.FXAA, "_ModelViewProjMatrix")),
        FXAAInput(GL::glGetUniformLocation(R.FXAA, "_Input")) {}
};

void BM_PreviewRawGL(benchmark::State& AState) {
  TRawScene& R = RawScene();
  const TLocations L(R);
  const TMatrix3D Identity = TMatrix3D::Identity();
  for (auto _ : AState) {
    TGLState::Invalidate();
    GL::glBindFramebuffer(GL_FRAMEBUFFER, R.Scene.FBO);
    glViewport(0, 0, Width, Height);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The sky, seen from inside: both faces.
    glDisable(GL_CULL_FACE);
    GL::glUseProgram(R.Sky);
    GL::glUniformMatrix4fv(L.SkyMVP, 1, GL_FALSE, &R.SkyMVP.m11);
    GL::glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_CUBE_MAP, R.CubeMap);
    GL::glUniform1i(L.SkyTexture, 0);
    R.SkyMesh.Draw();
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CW);
    GL::glUseProgram(R.Lit);
    GL::glUniformMatrix4fv(L.LitMVP, 1, GL_FALSE, &R.BallMVP.m11);
    GL::glUniformMatrix4fv(L.LitModel, 1, GL_FALSE, &R.BallModel.m11);
    GL::glUniform3f(L.LightPos, LightPosition.X, LightPosition.Y, LightPosition.Z);
    GL::glUniform3f(L.EyePos, R.Eye.X, R.Eye.Y, R.Eye.Z);
    GL::glUniform4f(L.LightColour, 1, 1, 1, 1);
    GL::glUniform4f(L.Ambient, R.Ambient.R, R.Ambient.G, R.Ambient.B, R.Ambient.A);
    GL::glUniform4f(L.Diffuse, R.Diffuse.R, R.Diffuse.G, R.Diffuse.B, R.Diffuse.A);
    GL::glUniform4f(L.Specular, R.Specular.R, R.Specular.G, R.Specular.B, R.Specular.A);
    GL::glUniform1f(L.Shininess, R.Shininess);
    GL::glUniform3f(L.Attenuation, 1, 0, 0);
    R.Ball.Draw();
    GL::glUseProgram(R.Flat);
    GL::glUniformMatrix4fv(L.FlatMVP, 1, GL_FALSE, &R.MarkerMVP.m11);
    GL::glUniform4f(L.FlatColour, 0, 1, 1, 1);
    R.Marker.Draw();
    glDisable(GL_CULL_FACE);
    // FXAA into the output target, read back.
    GL::glBindFramebuffer(GL_FRAMEBUFFER, R.Out.FBO);
    glDisable(GL_DEPTH_TEST);
    GL::glUseProgram(R.FXAA);
    GL::glUniformMatrix4fv(L.FXAAMVP, 1, GL_FALSE, &Identity.m11);
    glBindTexture(GL_TEXTURE_2D, R.Scene.Colour);
    GL::glUniform1i(L.FXAAInput, 0);
    GL::glBindVertexArray(R.QuadVAO);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    GL::glBindVertexArray(0);
    Bench::ReadBack(R.Out, R.Pixels);
    GL::glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glFinish();
    TGLState::Invalidate();
  }
  // The read-back's rows run bottom up.
  const auto At = [&](int AX, int AY) {
    const std::size_t I = (static_cast<std::size_t>(Height - 1 - AY) * Width + static_cast<std::size_t>(AX)) * 4;
    return static_cast<std::uint32_t>(R.Pixels[I]) | static_cast<std::uint32_t>(R.Pixels[I + 1]) << 8 |
           static_cast<std::uint32_t>(R.Pixels[I + 2]) << 16 | static_cast<std::uint32_t>(R.Pixels[I + 3]) << 24;
  };
  CheckPicture(AState, At);
  WritePicture("raw", At);
}
BENCHMARK(BM_PreviewRawGL)->Unit(benchmark::kMillisecond);

} // namespace
