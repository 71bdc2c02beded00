// The editor on the real preview: the window, the framework's viewport and the
// run-time material on the GL context, driven as a user drives them (shortcuts,
// editors, frames, dialogs), with the viewport's picture read back.

#include "Unit1.h"

#include "TextureFrame.h"
#include "VariableFrame.h"
#include "Vorlane.Cube.h"
#include "Vorlane.Cylinder.h"
#include "Vorlane.DefTypes.Mesh.h"
#include "Vorlane.Editor.PreviewScene.Framework.h"
#include "Vorlane.Editor.Strings.h"
#include "Vorlane.Editor.TestSupport.h"
#include "Vorlane.Editor.ViewportWidget.h"
#include "Vorlane.GLTestSupport.h"
#include "Vorlane.Material.Runtime.h"
#include "Vorlane.Platform.Graphics.h"
#include "Vorlane.Platform.Objects3D.h"
#include "Vorlane.SkyBox.h"
#include "Vorlane.Sphere.h"
#include "Vorlane.Viewport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolButton>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>

using namespace Vorlane;
using namespace Vorlane::Testing;

namespace {

/// Whether every channel of A and B differs by at most ATolerance.
bool Near(std::uint32_t A, std::uint32_t B, int ATolerance = 6) {
  for (int Shift = 0; Shift < 32; Shift += 8) {
    const int CA = static_cast<int>((A >> Shift) & 0xFF), CB = static_cast<int>((B >> Shift) & 0xFF);
    if (std::abs(CA - CB) > ATolerance) return false;
  }
  return true;
}

std::string Hex(std::uint32_t AColour) {
  char Text[16];
  std::snprintf(Text, sizeof Text, "%08X", AColour);
  return Text;
}

constexpr const char* FlatVertexShader = "uniform mat4 _ModelViewProjMatrix;\n"
                                         "attribute vec3 a_Position;\n"
                                         "attribute vec2 a_TexCoord0;\n"
                                         "varying vec2 v_TextureCoord;\n"
                                         "void main(){\n"
                                         "  v_TextureCoord = a_TexCoord0;\n"
                                         "  gl_Position = _ModelViewProjMatrix * vec4(a_Position, 1.0);\n"
                                         "}";

std::string Solid(const char* AColour) {
  return std::string("void main(){ gl_FragColor = vec4(") + AColour + "); }";
}

class TEditorPreviewGLTest : public TGLTest {
protected:
  void SetUp() override {
    TGLTest::SetUp();
    EditorApplication();
    // Six small faces of one sky colour stand in for the program's own.
    std::filesystem::create_directories(Folder.Path() / "cubemap");
    QImage Face(16, 16, QImage::Format_RGB32);
    Face.fill(qRgb(0x20, 0x40, 0x80));
    for (const char* Name : {"posx", "negx", "posy", "negy", "posz", "negz"})
      ASSERT_TRUE(Face.save(QString::fromStdString(Folder / "cubemap") + "/" + Name + ".jpg", "JPEG", 100));
  }
  void TearDown() override {
    Form.reset();
    TakeGLDebugErrors(); // broken user shaders are reported by the driver too
    TGLTest::TearDown();
  }

  void Start(bool AWithSkyBox = true) {
    if (!AWithSkyBox) std::filesystem::remove_all(Folder.Path() / "cubemap");
    TForm1Options Options;
    auto DialogsOwned = std::make_unique<TScriptedDialogs>();
    Dialogs = DialogsOwned.get();
    Options.Dialogs = std::move(DialogsOwned);
    Options.ApplicationDir = Folder.Path().string();
    Options.SceneFactory = [] { return CreatePreviewScene(); };
    Form = std::make_unique<TForm1>(std::move(Options));
    Form->resize(480, 400);
    Form->show();
    // The viewport draws only once its window is on the screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    Form->FormCreate();
    Scene = dynamic_cast<TVorlanePreviewScene*>(Form->Scene());
    ASSERT_NE(Scene, nullptr);
    ASSERT_NE(Scene->Viewport(), nullptr);
    // Frames when the test asks for them, not from the frame timer.
    Scene->Viewport()->SetUseFixedFrameRate(false);
  }

  /// Renders one frame and reads the centre of the picture (on the preview object).
  std::uint32_t Centre() {
    Scene->RenderFrame();
    const TBitmap* Picture = Scene->Picture();
    EXPECT_NE(Picture, nullptr);
    if (!Picture) return 0;
    return Picture->GetPixel(Picture->Width() / 2, Picture->Height() / 2);
  }
  std::uint32_t Corner() {
    const TBitmap* Picture = Scene->Picture();
    return Picture ? Picture->GetPixel(2, 2) : 0;
  }

  void SetSources(const std::string& AVertex, const std::string& APixel) {
    Form->Mm_VertexShader->setPlainText(QString::fromStdString(AVertex));
    Form->Mm_PixelShader->setPlainText(QString::fromStdString(APixel));
  }
  /// Ctrl+F9, as the user presses it.
  void PressCompile() {
    QApplication::setActiveWindow(Form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    Form->Mm_PixelShader->setFocus();
    QTest::keyClick(Form->Mm_PixelShader, Qt::Key_F9, Qt::ControlModifier);
  }
  std::string Log() const { return FromQString(Form->Mm_Log->toPlainText()); }

  /// Fills the variable frame and presses Apply.
  void ApplyInput(const char* AName, int AKind, int ADataType, int AStage, const char* AValueOrPath) {
    auto* Frame = Form->VariableFrame();
    // The kind first: switching it shows the stored name again.
    Frame->CmbBx_VarType->setCurrentIndex(AKind);
    Frame->Edt_VarName->setText(QString::fromLatin1(AName));
    Frame->CmbBx_VarDataType->setCurrentIndex(ADataType);
    Frame->CmbBx_Shader->setCurrentIndex(AStage);
    if (AKind == 1) Frame->CmbBx_VarInternalName->setCurrentText(QString::fromLatin1(AValueOrPath));
    else Frame->Edt_VarValue->setText(QString::fromLatin1(AValueOrPath));
    Frame->ChkBx_VarEnabled->setChecked(true);
    QTest::mouseClick(Frame->Btn_VarApply, Qt::LeftButton);
  }

  /// A red 4x4 PNG added as the texture "Albedo" through the texture frame, an
  /// input for it, and a shader that samples it, compiled.
  void CompileRedTextureShader() {
    const std::string Image = Folder / "red.png";
    QImage Red(4, 4, QImage::Format_RGB32);
    Red.fill(qRgb(0xFF, 0x00, 0x00));
    ASSERT_TRUE(Red.save(QString::fromStdString(Image), "PNG"));
    Dialogs->Inputs.push_back(std::string("Albedo"));
    Form->MenuItem11->trigger();
    Dialogs->Files.push_back(Image);
    QTest::mouseClick(Form->TextureFrame()->Btn_TexLoad, Qt::LeftButton);
    QTest::mouseClick(Form->TextureFrame()->Btn_TexApply, Qt::LeftButton);
    Form->MenuItem9->trigger();
    ApplyInput("Albedo", 0, 5, 1, "");
    SetSources(FlatVertexShader, "uniform sampler2D _Albedo;\nvarying vec2 v_TextureCoord;\n"
                                 "void main(){ gl_FragColor = texture2D(_Albedo, v_TextureCoord); }");
    PressCompile();
  }

  TTempFolder Folder;
  TScriptedDialogs* Dialogs = nullptr;
  TVorlanePreviewScene* Scene = nullptr;
  std::unique_ptr<TForm1> Form;
};

TEST_F(TEditorPreviewGLTest, StartUpShowsTheObjectInTheSkyLitByTheCirclingLight) {
  Start();
  EXPECT_TRUE(Dialogs->Messages.empty());
  EXPECT_EQ(Log(), "");
  // The scene as the window's tree lists it.
  auto* Viewport = Scene->Viewport();
  EXPECT_EQ(Form->RuntimeMaterial()->Owner(), Viewport);
  ASSERT_NE(Scene->SkyBox(), nullptr);
  EXPECT_EQ(Scene->SkyBox()->Name(), "SkyBox");
  EXPECT_EQ(static_cast<TVorlaneSkyBox*>(Scene->SkyBox())->Size(), (TPoint3D{100, 100, 100}));
  auto* Light = dynamic_cast<TLight*>(Scene->MainLight());
  ASSERT_NE(Light, nullptr);
  EXPECT_EQ(Light->Name(), "Light1");
  EXPECT_EQ(Light->Color(), 0xFFFF00FFu);
  EXPECT_EQ(Light->LightType(), TLightType::Point);
  auto* Object = dynamic_cast<TVorlaneCube*>(Scene->PreviewObject());
  ASSERT_NE(Object, nullptr);
  EXPECT_EQ(Object->Name(), "Object");
  EXPECT_EQ(Object->MaterialSource(), Form->RuntimeMaterial());
  EXPECT_EQ(Object->SubdivisionsWidth(), 128);
  EXPECT_EQ(Object->Width(), 4.0f);
  EXPECT_EQ(Scene->CameraZ(), -10.0f);
  EXPECT_FALSE(Viewport->UsingDesignCamera());

  // The default shader paints the object; the sky shows around it.
  EXPECT_EQ(Scene->Picture(), nullptr);
  const std::uint32_t Object1 = Centre();
  EXPECT_TRUE(Near(Corner(), 0xFF204080u, 12)) << Hex(Corner());
  EXPECT_FALSE(Near(Object1, Corner(), 12)) << Hex(Object1);
  EXPECT_EQ(Scene->FrameCount(), 1);

  // The timer moves the light on its circle.
  Form->Timer1Timer();
  const TVector3D At = Light->AbsolutePosition();
  EXPECT_NEAR(At.X, 5 * std::sin(0.1f), 1e-4);
  EXPECT_NEAR(At.Y, -5, 1e-4);
  EXPECT_NEAR(At.Z, 5 * std::cos(0.1f), 1e-4);

  // "Sphere" replaces the cube by a sphere of size 4 under the same name.
  Form->ComboBox1->setCurrentIndex(1);
  auto* Sphere = dynamic_cast<TVorlaneSphere*>(Scene->PreviewObject());
  ASSERT_NE(Sphere, nullptr);
  EXPECT_EQ(Sphere->Name(), "Object");
  EXPECT_EQ(Viewport->FindComponent("Object"), Sphere);
  EXPECT_EQ(Sphere->SubdivisionsAxes(), 128);
  EXPECT_EQ(Sphere->SubdivisionsHeight(), 128);
  EXPECT_EQ((TPoint3D{Sphere->Width(), Sphere->Height(), Sphere->Depth()}), (TPoint3D{4, 4, 4}));
  EXPECT_EQ(Sphere->MaterialSource(), Form->RuntimeMaterial());
  // Choosing the same kind again keeps the object.
  Form->ComboBox1Change();
  EXPECT_EQ(Scene->PreviewObject(), Sphere);
}

TEST_F(TEditorPreviewGLTest, PreviewPrimitivesStandWhereTheyAreToldWithoutTheirHeight) {
  Start();
  auto* Viewport = Scene->Viewport();
  const TPoint3D Pos{1, 2, 3}, Rot{10, 20, 30};
  auto* Cube = Form->CreateCube(Form->RuntimeMaterial(), Pos, Rot);
  auto* Sphere = Form->CreateSphere(Form->RuntimeMaterial(), Pos, Rot);
  auto* Cylinder = Form->CreateCylinder(Form->RuntimeMaterial(), Pos, Rot);
  ASSERT_TRUE(Cube && Sphere && Cylinder);
  EXPECT_EQ((std::array{Cube->SubdivisionsWidth(), Cube->SubdivisionsHeight(), Cube->SubdivisionsDepth(),
                        Sphere->SubdivisionsAxes(), Sphere->SubdivisionsHeight(), Cylinder->SubdivisionsAxes(),
                        Cylinder->SubdivisionsHeight(), Cylinder->SubdivisionsCap()}),
            (std::array{128, 128, 128, 128, 128, 128, 128, 128}));
  for (TVorlaneMesh* Object : std::initializer_list<TVorlaneMesh*>{Cube, Sphere, Cylinder}) {
    SCOPED_TRACE(Object->ClassName());
    EXPECT_EQ(Object->Owner(), Viewport);
    EXPECT_EQ(Object->Parent(), Viewport);
    EXPECT_EQ(Object->Position()->Point(), (TPoint3D{1, 0, 3}));
    EXPECT_EQ(Object->RotationAngle()->Point(), Rot);
    EXPECT_EQ((TPoint3D{Object->Width(), Object->Height(), Object->Depth()}), (TPoint3D{4, 4, 4}));
    EXPECT_FALSE(Object->HitTest());
    EXPECT_EQ(Object->MaterialSource(), Form->RuntimeMaterial());
  }
  // Each stands with its whole geometry built.
  const auto VerticesOf = [](TVorlaneMesh* AObject) {
    auto* Def = dynamic_cast<TMeshDef*>(AObject->Def());
    return Def && Def->GetVertexSource() ? Def->GetVertexSource()->Length() : -1;
  };
  EXPECT_EQ((std::array{VerticesOf(Cube), VerticesOf(Sphere), VerticesOf(Cylinder)}),
            (std::array{4 * 2 * 3 * 128 * 128, 129 * 129 - 1, 2 * (128 * 129 + 1) + 129 * 129}));
  // The preview object stays the one the combo box chose.
  EXPECT_NE(Scene->PreviewObject(), Cube);

  // A scene without its viewport makes nothing.
  TVorlanePreviewScene Bare;
  EXPECT_EQ(Bare.CreateCube(Form->RuntimeMaterial(), Pos, Rot), nullptr);
  EXPECT_EQ(Bare.CreateSphere(Form->RuntimeMaterial(), Pos, Rot), nullptr);
  EXPECT_EQ(Bare.CreateCylinder(Form->RuntimeMaterial(), Pos, Rot), nullptr);
}

TEST_F(TEditorPreviewGLTest, EditModeFramesThePreviewAndShowsTheDesignCamera) {
  Start();
  Centre();
  const auto EdgePixel = [&] {
    // The widget's own painting, without the labels on top of it.
    QImage Shot(Form->Viewport->size(), QImage::Format_ARGB32);
    Form->Viewport->render(&Shot, QPoint(), QRegion(), QWidget::RenderFlags());
    return static_cast<std::uint32_t>(Shot.pixel(1, Shot.height() / 2));
  };
  EXPECT_NE(EdgePixel(), 0xFFFFFF00u);
  Scene->Viewport()->SetEditMode(true);
  const TPreviewOverlay Overlay = Scene->Overlay();
  EXPECT_TRUE(Overlay.EditFrame);
  EXPECT_EQ(Overlay.EditText.rfind("Pos=(", 0), 0u) << Overlay.EditText;
  EXPECT_NE(Overlay.EditText.find("), Rotation=("), std::string::npos) << Overlay.EditText;
  EXPECT_EQ(EdgePixel(), 0xFFFFFF00u) << Hex(EdgePixel());
  Scene->Viewport()->SetEditMode(false);
  EXPECT_NE(EdgePixel(), 0xFFFFFF00u);
}

TEST_F(TEditorPreviewGLTest, CtrlF9ShowsTheNewShadersColour) {
  Start();
  Centre();
  EXPECT_EQ(Form->MenuItem6->shortcut(), QKeySequence(QStringLiteral("Ctrl+F9")));
  SetSources(FlatVertexShader, Solid("1.0, 0.0, 0.0, 1.0"));
  PressCompile();
  EXPECT_TRUE(Near(Centre(), 0xFFFF0000u)) << Hex(Centre());
  SetSources(FlatVertexShader, Solid("0.0, 1.0, 0.0, 1.0"));
  PressCompile();
  EXPECT_TRUE(Near(Centre(), 0xFF00FF00u)) << Hex(Centre());
  EXPECT_EQ(Log(), "");
  // The sources compiled are the editors' texts.
  EXPECT_NE(Form->RuntimeMaterial()->PixelShaderCode().Text().find("vec4(0.0, 1.0, 0.0, 1.0)"), std::string::npos);
}

TEST_F(TEditorPreviewGLTest, ABrokenShaderIsReportedOnceInTheOutputAndTheLastGoodPictureStays) {
  Start();
  SetSources(FlatVertexShader, Solid("0.0, 0.0, 1.0, 1.0"));
  PressCompile();
  const std::uint32_t Good = Centre();
  ASSERT_TRUE(Near(Good, 0xFF0000FFu)) << Hex(Good);
  Form->TabControl2->setCurrentIndex(0);

  SetSources(FlatVertexShader, "void main(){\n  gl_FragColor = undeclared;\n}");
  PressCompile();
  for (int Frame = 0; Frame < 3; ++Frame) EXPECT_TRUE(Near(Centre(), Good)) << Hex(Centre());
  // The stage that failed and the compiler's own lines, with the line number of
  // the fault; the linker's consequential complaint says nothing new.
  const std::string Output = Log();
  EXPECT_EQ(Output.rfind("The fragment shader does not compile:\n", 0), 0u) << Output;
  EXPECT_NE(Output.find("0:2("), std::string::npos) << Output;
  EXPECT_NE(Output.find("undeclared"), std::string::npos) << Output;
  EXPECT_EQ(Output.find("cannot create shader program"), std::string::npos) << Output;
  EXPECT_EQ(Form->TabControl2->currentWidget(), Form->TbItm_Output);

  // The same text compiled again is reported again, with the compiler's lines.
  PressCompile();
  for (int Frame = 0; Frame < 2; ++Frame) Centre();
  EXPECT_EQ(Log(), Output);

  // The next compile starts a clean log; a mended shader draws again.
  SetSources(FlatVertexShader, Solid("1.0, 1.0, 0.0, 1.0"));
  PressCompile();
  EXPECT_TRUE(Near(Centre(), 0xFFFFFF00u)) << Hex(Centre());
  EXPECT_EQ(Log(), "");
}

TEST_F(TEditorPreviewGLTest, ABrokenVertexShaderNamesItsStage) {
  Start();
  SetSources("attribute vec3 a_Position;\nvoid main(){\n  gl_Position = vec4(a_Position, 1.0) * nothing;\n}",
             Solid("1.0, 0.0, 0.0, 1.0"));
  PressCompile();
  Centre();
  const std::string Output = Log();
  EXPECT_EQ(Output.rfind("The vertex shader does not compile:\n", 0), 0u) << Output;
  EXPECT_NE(Output.find("0:3("), std::string::npos) << Output;
}

TEST_F(TEditorPreviewGLTest, AnInputWhoseTypeDiffersFromItsDeclarationIsReportedOnceAndSkipped) {
  struct TCase {
    const char* Name;
    int Kind;
    int DataType;
    const char* Value;
    const char* Expected;
  };
  // A Vector3f constant declared vec4, and the eye position left at the frame's Float.
  const TCase Cases[] = {
      {"Tint", 0, 2, "1.0 1.0 1.0", "input \"Tint\" is a Vector3f in the project but a vec4 in the shader"},
      {"EyePos", 1, 0, "EyePos", "input \"EyePos\" is a Float in the project but a vec4 in the shader"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    Start();
    Form->MenuItem9->trigger();
    ApplyInput(C.Name, C.Kind, C.DataType, 1, C.Value);
    // The input is used (the compiler keeps it) but leaves the colour red while unset.
    SetSources(FlatVertexShader, std::string("uniform vec4 _") + C.Name +
                                     ";\nvoid main(){\n  gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0);\n  if (_" +
                                     C.Name + ".w > 1000.0) gl_FragColor = vec4(0.0);\n}");
    PressCompile();
    for (int Frame = 0; Frame < 4; ++Frame) EXPECT_TRUE(Near(Centre(), 0xFFFF0000u)) << Hex(Centre());
    const std::string Output = Log();
    EXPECT_EQ(Output.rfind(C.Expected, 0), 0u) << Output;
    EXPECT_EQ(Output.find('\n'), std::string::npos) << Output;
    // The light still moves, and the scene with it.
    EXPECT_GE(Scene->FrameCount(), 4);
    Form.reset();
  }
}

TEST_F(TEditorPreviewGLTest, ABrokenProjectOpenedBeforeTheFirstFrameDrawsAPlainObjectAndSaysWhy) {
  const std::string File = Folder / "broken.n3ms";
  {
    // A project whose fragment shader does not compile, written by the editor itself.
    Start();
    SetSources(FlatVertexShader, "void main(){ gl_FragColor = nothing; }");
    Dialogs->Files.push_back(File);
    Form->MenuItem3->trigger();
    Form.reset();
  }
  // Opened at start, as the command line opens a project, then compiled.
  Start();
  ASSERT_TRUE(Form->LoadProject(File));
  Form->MenuItem6Click();
  const std::uint32_t Sky = 0xFF204080u;
  for (int Frame = 0; Frame < 3; ++Frame) {
    const std::uint32_t Object = Centre();
    // A plain grey stand-in in place of the object, the sky around it.
    const int R = (Object >> 16) & 0xFF, G = (Object >> 8) & 0xFF, B = Object & 0xFF;
    EXPECT_TRUE(R == G && G == B && R > 0x30 && R < 0xE0) << Hex(Object);
    EXPECT_TRUE(Near(Corner(), Sky, 12)) << Hex(Corner());
  }
  const std::string Output = Log();
  EXPECT_EQ(Output.rfind("The fragment shader does not compile:\n", 0), 0u) << Output;
  EXPECT_EQ(Output.find("The fragment shader", 1), std::string::npos) << Output;
}

TEST_F(TEditorPreviewGLTest, NothingIsRenderedWhileThePreviewCannotBeSeen) {
  Start();
  Centre();
  ASSERT_EQ(Scene->FrameCount(), 1);
  Form->showMinimized();
  QApplication::processEvents();
  Scene->RenderFrame();
  Scene->Viewport()->FrameTimerTick();
  EXPECT_EQ(Scene->FrameCount(), 1);
  // Shown again, it draws again.
  Form->showNormal();
  QApplication::processEvents();
  Scene->RenderFrame();
  EXPECT_GT(Scene->FrameCount(), 1);
}

TEST_F(TEditorPreviewGLTest, TheFrameTimerDrawsOnlyWhatChanged) {
  Start();
  Centre();
  int Drawn = Scene->FrameCount();
  const auto Tick = [&] { Scene->Viewport()->FrameTimerTick(); };
  for (int I = 0; I < 5; ++I) Tick();
  EXPECT_EQ(Scene->FrameCount(), Drawn) << "an unchanged scene gives the same picture";
  // The light's step, a key the user types, a compile: the next tick draws each once.
  const std::function<void()> Changes[] = {
      [&] { Form->Timer1Timer(); },
      [&] { QTest::keyClick(Form->Mm_PixelShader, Qt::Key_Space); },
      [&] { Form->MenuItem6Click(); },
      [&] { Form->ViewportMouseWheel(120); },
  };
  for (const auto& Change : Changes) {
    Change();
    Tick();
    Tick();
    EXPECT_EQ(Scene->FrameCount(), ++Drawn);
  }
}

TEST_F(TEditorPreviewGLTest, NewInputsOfEachKindAndATextureChangeThePicture) {
  Start();
  // A constant.
  Form->MenuItem9->trigger();
  ApplyInput("Tint", 0, 3, 1, "0.0 0.5 1.0 1.0");
  SetSources(FlatVertexShader, "uniform vec4 _Tint;\nvoid main(){ gl_FragColor = _Tint; }");
  PressCompile();
  EXPECT_TRUE(Near(Centre(), 0xFF0080FFu)) << Hex(Centre());

  // A reference by dotted path: the light's x on its circle (5 sin 0.1 after one tick).
  Form->MenuItem9->trigger();
  ApplyInput("LightX", 2, 0, 1, "Light1.Position.X");
  Form->Timer1Timer();
  SetSources(FlatVertexShader,
             "uniform float _LightX;\nvoid main(){ gl_FragColor = vec4(_LightX * 2.0, 0.0, 0.0, 1.0); }");
  PressCompile();
  const int Red = static_cast<int>((Centre() >> 16) & 0xFF);
  EXPECT_NEAR(Red, 2 * 5 * std::sin(0.1) * 255, 3);

  // An internal value: the eye's world position (the camera at z = -10).
  Form->MenuItem9->trigger();
  ApplyInput("EyePos", 1, 3, 1, "EyePos");
  SetSources(FlatVertexShader,
             "uniform vec4 _EyePos;\nvoid main(){ gl_FragColor = vec4(0.0, -_EyePos.z / 20.0, 0.0, 1.0); }");
  PressCompile();
  EXPECT_TRUE(Near(Centre(), 0xFF008000u)) << Hex(Centre());

  // A texture: a new entry with an image, bound by its name.
  CompileRedTextureShader();
  EXPECT_TRUE(Near(Centre(), 0xFFFF0000u)) << Hex(Centre());
  // The inputs of the earlier shaders stay in the project and feed nothing now.
  EXPECT_EQ(Log(), "input \"EyePos\" feeds nothing: the shader uses no uniform _EyePos\n"
                   "input \"LightX\" feeds nothing: the shader uses no uniform _LightX\n"
                   "input \"Tint\" feeds nothing: the shader uses no uniform _Tint");
  EXPECT_TRUE(Dialogs->Messages.empty()) << Dialogs->Messages.front();
}

TEST_F(TEditorPreviewGLTest, SaveNewAndOpenRestoreTheProject) {
  Start();
  Form->MenuItem9->trigger();
  ApplyInput("Tint", 0, 3, 1, "1.0 0.0 1.0 1.0");
  const std::string Pixel = "uniform vec4 _Tint;\nvoid main(){ gl_FragColor = _Tint; }";
  SetSources(FlatVertexShader, Pixel);
  const std::string File = Folder / "tint.n3ms";
  Dialogs->Files.push_back(File);
  Form->MenuItem3->trigger();
  EXPECT_EQ(Dialogs->Messages.back(), "Shader successfully stored.");
  // The dialog adds the bare suffix, not "*.n3ms".
  EXPECT_EQ(Dialogs->FileOptions.back().DefaultExt, "n3ms");
  EXPECT_EQ(Dialogs->FileOptions.back().Filter, "Vorlane 3D Shader Project (*.n3ms)|*.n3ms");

  Form->MenuItem7->trigger();
  EXPECT_EQ(Form->RuntimeMaterial()->GetInputs().Find("Tint"), nullptr);
  EXPECT_EQ(FromQString(Form->Mm_PixelShader->toPlainText()).find("_Tint"), std::string::npos);

  Dialogs->Confirms.push_back(true);
  Dialogs->Files.push_back(File);
  Form->MenuItem2->trigger();
  ASSERT_NE(Form->RuntimeMaterial()->GetInputs().Find("Tint"), nullptr);
  EXPECT_EQ(FromQString(Form->Mm_PixelShader->toPlainText()), Pixel);
  PressCompile();
  EXPECT_TRUE(Near(Centre(), 0xFFFF00FFu)) << Hex(Centre());

  // A file that is no project leaves the open one as it was.
  const std::string Broken = Folder / "broken.n3ms";
  std::ofstream(Broken) << "<shader><inputs><var>";
  Dialogs->Confirms.push_back(true);
  Dialogs->Files.push_back(Broken);
  Form->MenuItem2->trigger();
  EXPECT_EQ(Dialogs->Messages.back().rfind("Failed to load from shader file: ", 0), 0u) << Dialogs->Messages.back();
  EXPECT_NE(Form->RuntimeMaterial()->GetInputs().Find("Tint"), nullptr);
  EXPECT_EQ(FromQString(Form->Mm_PixelShader->toPlainText()), Pixel);
  EXPECT_TRUE(Near(Centre(), 0xFFFF00FFu)) << Hex(Centre());
}

TEST_F(TEditorPreviewGLTest, WithoutTheSkyBoxFacesTheEditorStartsAndSaysWhy) {
  Start(false);
  EXPECT_TRUE(Dialogs->Messages.empty());
  EXPECT_EQ(Log().rfind("failed to create skybox: ", 0), 0u) << Log();
  EXPECT_EQ(Scene->SkyBox(), nullptr);
  ASSERT_NE(Scene->PreviewObject(), nullptr);
  // The background is the viewport's black; the object is drawn.
  SetSources(FlatVertexShader, Solid("1.0, 1.0, 1.0, 1.0"));
  PressCompile();
  EXPECT_TRUE(Near(Centre(), 0xFFFFFFFFu)) << Hex(Centre());
  EXPECT_TRUE(Near(Corner(), 0xFF000000u)) << Hex(Corner());
}


/// The width in pixels of the run of pixels near AColour through the picture's centre row.
int WidthOf(const TBitmap& APicture, std::uint32_t AColour) {
  int Width = 0;
  const int Y = APicture.Height() / 2;
  for (int X = 0; X < APicture.Width(); ++X)
    if (Near(APicture.GetPixel(X, Y), AColour, 24)) ++Width;
  return Width;
}

TEST_F(TEditorPreviewGLTest, NewAndOpenLeaveThePreviewAsItWasUntilTheNextCompile) {
  Start();
  // A textured shader whose object follows the camera.
  CompileRedTextureShader();
  ASSERT_TRUE(Near(Centre(), 0xFFFF0000u)) << Hex(Centre());
  const int Near10 = WidthOf(*Scene->Picture(), 0xFFFF0000u);

  // New, then a project without that texture opened: each leaves the picture as
  // it was, and the object still follows the camera.
  const std::string Other = Folder / "other.n3ms";
  {
    std::ofstream(Other) << "<?xml version=\"1.0\"?><shader id=\"other\"><inputs></inputs></shader>";
  }
  for (const char* Step : {"New", "Open"}) {
    SCOPED_TRACE(Step);
    Dialogs->Confirms.push_back(true);
    if (std::string(Step) == "New") Form->MenuItem7->trigger();
    else {
      Dialogs->Files.push_back(Other);
      Form->MenuItem2->trigger();
    }
    EXPECT_TRUE(Near(Centre(), 0xFFFF0000u)) << Hex(Centre());
    for (int I = 0; I < 10; ++I) Form->ViewportMouseWheel(-120);
    Centre();
    EXPECT_LT(WidthOf(*Scene->Picture(), 0xFFFF0000u), Near10 * 3 / 4);
    for (int I = 0; I < 10; ++I) Form->ViewportMouseWheel(120);
    EXPECT_TRUE(Near(Centre(), 0xFFFF0000u)) << Hex(Centre());
    EXPECT_EQ(WidthOf(*Scene->Picture(), 0xFFFF0000u), Near10);
  }
  // The next compile draws what the editors now hold.
  SetSources(FlatVertexShader, Solid("0.0, 1.0, 0.0, 1.0"));
  PressCompile();
  EXPECT_TRUE(Near(Centre(), 0xFF00FF00u)) << Hex(Centre());
  EXPECT_EQ(Log(), "");
}

TEST_F(TEditorPreviewGLTest, AfterACompileWithManyErrorsTheFirstErrorIsInView) {
  Start();
  Form->resize(640, 480);
  Form->TabControl2->setCurrentIndex(0);
  std::string Pixel = "void main(){\n";
  for (int I = 0; I < 60; ++I) Pixel += "  gl_FragColor = missing" + std::to_string(I) + ";\n";
  SetSources(FlatVertexShader, Pixel + "}");
  PressCompile();
  Centre();
  QApplication::processEvents();
  ASSERT_EQ(Form->TabControl2->currentWidget(), Form->TbItm_Output);
  ASSERT_GT(Form->Mm_Log->blockCount(), 30);
  const QTextCursor Top = Form->Mm_Log->cursorForPosition(QPoint(4, 4));
  EXPECT_EQ(FromQString(Top.block().text()), "The fragment shader does not compile:");
  EXPECT_NE(FromQString(Top.block().next().text()).find("missing0"), std::string::npos)
      << FromQString(Top.block().next().text());
}

TEST_F(TEditorPreviewGLTest, AWholeNumberStoredForAFloatIsSentAsThatNumber) {
  Start();
  Form->RuntimeMaterial()->AddInputVariable("Level", TContextShaderVariableKind::Float, 0, 1,
                                            TContextShaderKind::PixelShader, 0, TInputVariableType::ivtDefault,
                                            TValue::From(1));
  SetSources(FlatVertexShader, "uniform float _Level;\nvoid main(){ gl_FragColor = vec4(_Level, 0.0, 0.0, 1.0); }");
  PressCompile();
  EXPECT_TRUE(Near(Centre(), 0xFFFF0000u)) << Hex(Centre());
  EXPECT_EQ(Log(), "");
}

} // namespace
