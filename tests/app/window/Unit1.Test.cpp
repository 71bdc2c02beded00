/*
 * Tests for the editor window that need no GL context: the window runs on scripted dialogs and,
 * unless a test says otherwise, on a recording scene that logs each call it gets and can be told
 * to fail at a named step. A test queues the user's answers (Confirms, Files, Inputs) before the
 * action that asks for them. It then checks what the window reported (Messages, Errors,
 * ConfirmTexts, FileOptions, the Output log) and the shape of its tree and editors, which TreeText
 * and Lines turn into plain strings. The last tests drive the viewport widget and the Qt dialogs
 * on their own.
 */
#include "Unit1.h"

#include "TextureFrame.h"
#include "VariableFrame.h"
#include "Vorlane.Editor.QtDialogs.h"
#include "Vorlane.Editor.Strings.h"
#include "Vorlane.Editor.TestSupport.h"
#include "Vorlane.Editor.ViewportWidget.h"
#include "Vorlane.Material.Runtime.h"
#include "Vorlane.Platform.FreeLater.h"
#include "Vorlane.Platform.Shaders.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>

using namespace Vorlane;
using namespace Vorlane::Testing;

// Fontconfig keeps its caches until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

namespace {

/// The tree as indented lines, one item per line, two blanks per level.
std::string TreeText(const QTreeWidget& ATree) {
  std::string Result;
  // A std::function and not a plain lambda, because the walk calls itself for each child and a
  // lambda cannot name itself.
  std::function<void(const QTreeWidgetItem*, int)> Walk = [&](const QTreeWidgetItem* AItem, int ALevel) {
    // Depth-first, parent before children: an item "test" with a child "Controls" gives "test\n
    // Controls\n". Each line ends in a newline, so the whole text does too, as kStartTree does.
    Result += std::string(2 * ALevel, ' ') + FromQString(AItem->text(0)) + "\n";
    for (int I = 0; I < AItem->childCount(); ++I) Walk(AItem->child(I), ALevel + 1);
  };
  // Only top-level items start a walk; each subtree is reached through its parent.
  for (int I = 0; I < ATree.topLevelItemCount(); ++I) Walk(ATree.topLevelItem(I), 0);
  return Result;
}

QTreeWidgetItem* FindItem(QTreeWidget& ATree, const char* AText) {
  // The match is exact and reaches every level. When several items carry the same text, the first
  // one Qt lists is taken; with none, the result is nullptr, and callers that dereference it at
  // once rely on the item being there.
  const auto Found = ATree.findItems(QString::fromUtf8(AText), Qt::MatchExactly | Qt::MatchRecursive);
  return Found.isEmpty() ? nullptr : Found.first();
}

std::string Lines(const QPlainTextEdit& AEditor) { return FromQString(AEditor.toPlainText()); }

/// The lines of a source list as the editors show them.
std::string Lines(const TStrings& ALines) {
  // Joined with "\n" between lines and none after the last, so that a list of "a", "b", "c" gives
  // "a\nb\nc". That is the form toPlainText returns, so the two overloads of Lines compare
  // directly.
  std::string Text;
  for (int I = 0; I < ALines.Count(); ++I) Text += (I > 0 ? "\n" : "") + ALines[I];
  return Text;
}

class TForm1Test : public ::testing::Test {
protected:
  // EditorApplication runs first in every test, before Start builds any widget.
  void SetUp() override { EditorApplication(); }

  /// A window with scripted dialogs and, unless told otherwise, a recording scene.
  void Start(bool AWithScene = true, const std::string& AFailAt = {}) {
    // Each call builds a fresh window. Assigning Form destroys the previous one, so a test may
    // call Start several times, once for each case.
    TForm1Options Options;
    auto DialogsOwned = std::make_unique<TScriptedDialogs>();
    // The raw pointer is taken before the unique_ptr is moved into Options, because after the move
    // DialogsOwned is empty.
    Dialogs = DialogsOwned.get();
    Options.Dialogs = std::move(DialogsOwned);
    Options.ApplicationDir = Folder.Path().string();
    // Without a factory the window gets no scene, which is the no-preview case tested below.
    if (AWithScene)
      Options.SceneFactory = [this, AFailAt] {
        auto SceneOwned = std::make_unique<TRecordingScene>();
        SceneOwned->FailAt = AFailAt;
        Scene = SceneOwned.get();
        return SceneOwned;
      };
    Form = std::make_unique<TForm1>(std::move(Options));
    // The start-up steps recorded in Scene->Steps, and any failure they raise, happen in this
    // call, so every check on start-up follows Start.
    Form->FormCreate();
  }

  // The application folder of each window. The sky box faces are looked up in its "cubemap"
  // subfolder, and projects saved by the tests go here too.
  TTempFolder Folder;
  TScriptedDialogs* Dialogs = nullptr;
  TRecordingScene* Scene = nullptr;
  // Declared after Folder, so the window is destroyed before the temporary folder its files live
  // in.
  std::unique_ptr<TForm1> Form;
};

// The tree right after start-up: the shader name at the root; the three scene objects; the inputs
// grouped by stage, with the engine's matrix under VertexShader; and no textures. Input items show
// their type in brackets.
constexpr const char* kStartTree = "test\n"
                                   "  Controls\n"
                                   "    SkyBox\n"
                                   "    Object\n"
                                   "    Light1\n"
                                   "  Inputs\n"
                                   "    VertexShader\n"
                                   "      ModelViewProjMatrix [Matrix4x4]\n"
                                   "    PixelShader\n"
                                   "  Textures\n";

TEST_F(TForm1Test, StartUpBuildsTheSceneTheTreeAndTheEditors) {
  Start();
  EXPECT_TRUE(Dialogs->Messages.empty());
  // The order in which the window asks the scene for its parts. The viewport comes before the
  // camera, light and sky box that are placed in it, and the preview object comes last, once the
  // material it draws with exists.
  EXPECT_EQ(Scene->Steps, (std::vector<std::string>{"RaiseShaderErrors", "CreateViewport", "CreateCameraDummy",
                                                     "CreateCamera", "CreateMainLight", "CreateLightDummy",
                                                     "CreateSkyBox", "SetPreviewObject"}));
  EXPECT_EQ(Scene->SkyBoxFolder, Folder.Path().string() + "/cubemap/");
  EXPECT_EQ(Scene->PreviewKinds, std::vector<TPreviewObjectKind>{TPreviewObjectKind::Cube});
  EXPECT_EQ(Scene->PreviewMaterial, Form->RuntimeMaterial());
  // Reference inputs find the scene objects among the material source's owner's components.
  EXPECT_EQ(Form->RuntimeMaterial()->Owner(), Scene->ViewportOwner.get());

  EXPECT_EQ(TreeText(*Form->TrVw_Shader), kStartTree);
  const auto* Light = FindItem(*Form->TrVw_Shader, "Light1");
  // A tree item keeps a kind number in UserRole and the scene object's address in UserRole + 2.
  // Input items keep the bare input name, without the bracketed type, in UserRole + 1.
  EXPECT_EQ(Light->data(0, Qt::UserRole).toInt(), 3);
  EXPECT_EQ(Light->data(0, Qt::UserRole + 2).value<quintptr>(), reinterpret_cast<quintptr>(Scene->LightObject));
  EXPECT_EQ(FindItem(*Form->TrVw_Shader, "ModelViewProjMatrix [Matrix4x4]")->data(0, Qt::UserRole + 1).toString(),
            QStringLiteral("ModelViewProjMatrix"));

  EXPECT_EQ(Lines(*Form->Mm_VertexShader), Lines(Form->RuntimeMaterial()->VertexShaderCode()));
  EXPECT_EQ(Lines(*Form->Mm_PixelShader), Lines(Form->RuntimeMaterial()->PixelShaderCode()));
  EXPECT_NE(Form->RuntimeMaterial()->VertexShaderCode().Text().find("uniform mat4 _ModelViewProjMatrix;"),
            std::string::npos);
  // The light's timer ticks every 100 ms and is running once a start-up has succeeded.
  EXPECT_TRUE(Form->Timer1->isActive());
  EXPECT_EQ(Form->Timer1->interval(), 100);
  EXPECT_FALSE(Form->TabControl3->isTabVisible(1));
  EXPECT_FALSE(Form->TabControl1->isTabEnabled(1));
  EXPECT_EQ(Form->windowTitle(), QStringLiteral("Form1"));
}

TEST_F(TForm1Test, MenusCarryTheirShortcuts) {
  Start();
  struct TMenuCase {
    QAction* Action;
    const char* Text;
    const char* Shortcut;
  };
  // An empty shortcut text gives an empty QKeySequence, so the two "New" items under the input and
  // texture menus must have no shortcut at all.
  const TMenuCase Cases[] = {{Form->MenuItem7, "New", "Ctrl+N"},      {Form->MenuItem2, "Open", "F2"},
                             {Form->MenuItem3, "Save", "Ctrl+S"},     {Form->MenuItem4, "Quit", "F10"},
                             {Form->MenuItem6, "Compile", "Ctrl+F9"}, {Form->MenuItem9, "New", ""},
                             {Form->MenuItem11, "New", ""}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Text);
    EXPECT_EQ(C.Action->text(), QString::fromLatin1(C.Text));
    EXPECT_EQ(C.Action->shortcut(), QKeySequence(QString::fromLatin1(C.Shortcut)));
    EXPECT_TRUE(C.Action->isEnabled());
  }
}

TEST_F(TForm1Test, StartUpFailures) {
  struct TFailureCase {
    const char* FailAt;
    const char* Message; ///< shown in a dialog; empty when the start-up went on
    const char* LogLine; ///< first line of the output log; empty for none
  };
  // A failing camera or main light ends the start-up with a dialog. A failing sky box or viewport
  // only puts a line in the Output log and leaves the editor usable.
  const TFailureCase Cases[] = {
      {"CreateCamera", "The program has failed to start: failed to create camera", ""},
      {"CreateMainLight", "The program has failed to start: failed to create main light", ""},
      // The sky box and the viewport only serve the preview: the editor starts without them.
      {"CreateSkyBox", "", "failed to create skybox: CreateSkyBox went wrong"},
      {"CreateViewport", "", "failed to load OpenGLES Viewport: CreateViewport went wrong"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.FailAt);
    Start(true, C.FailAt);
    // A case counts as fatal exactly when it names a dialog message.
    const bool Fatal = *C.Message != 0;
    EXPECT_EQ(Dialogs->Messages, Fatal ? std::vector<std::string>{C.Message} : std::vector<std::string>{});
    EXPECT_EQ(Lines(*Form->Mm_Log), C.LogLine);
    // The timer, the material and every project action are checked against the same flag, so a
    // fatal start leaves all of them off and a non-fatal one leaves all of them on.
    EXPECT_EQ(Form->Timer1->isActive(), !Fatal);
    EXPECT_EQ(Form->RuntimeMaterial() != nullptr, !Fatal);
    // Without a material source nothing that edits the project may run.
    for (QAction* Action : {Form->MenuItem7, Form->MenuItem2, Form->MenuItem3, Form->MenuItem6, Form->MenuItem9,
                            Form->MenuItem11})
      EXPECT_EQ(Action->isEnabled(), !Fatal);
    // These run in both kinds of case with no answers queued. Nothing here checks a result: they
    // must just not break a window whose start failed.
    Form->MenuItem9->trigger();
    Form->MenuItem7->trigger();
  }
}

TEST_F(TForm1Test, AFailedPreviewObjectIsReported) {
  Start(true, "SetPreviewObject");
  // At start-up the failure to make the preview object is fatal and carries the start-up prefix.
  EXPECT_EQ(Dialogs->Messages,
            std::vector<std::string>{"The program has failed to start: failed to create control object"});
  EXPECT_FALSE(Form->Timer1->isActive());

  // After start-up the failure of a combo box change reaches the user on its own.
  Start();
  // FailAt is read at each call, so setting it on a live scene makes the next preview change fail.
  // Outside start-up the message has no prefix.
  Scene->FailAt = "SetPreviewObject";
  Form->ComboBox1->setCurrentIndex(2);
  EXPECT_EQ(Dialogs->Messages, std::vector<std::string>{"failed to create control object"});
}

TEST_F(TForm1Test, WithoutAPreviewTheEditorStillEditsAndSaves) {
  Start(false);
  EXPECT_TRUE(Dialogs->Messages.empty());
  // Without a scene the primitive factories hand back nullptr and do not fail.
  EXPECT_EQ(Form->CreateCube(Form->RuntimeMaterial(), {1, 2, 3}, {}), nullptr);
  EXPECT_EQ(Form->CreateSphere(Form->RuntimeMaterial(), {}, {}), nullptr);
  EXPECT_EQ(Form->CreateCylinder(Form->RuntimeMaterial(), {}, {}), nullptr);
  EXPECT_EQ(Lines(*Form->Mm_Log), "failed to load OpenGLES Viewport: no 3D preview is available");
  EXPECT_NE(Form->RuntimeMaterial(), nullptr);
  EXPECT_EQ(TreeText(*Form->TrVw_Shader), kStartTree);
  Form->Timer1Timer();
  // With no scene the frame rate shown is 0. It is formatted with the system locale's decimal
  // sign, so the expected text is built the same way.
  EXPECT_EQ(Form->windowTitle(), QStringLiteral("Vorlane 3D - Shadewright - %1 FPS").arg(QLocale::system().toString(0.0, 'f', 2)));
  Dialogs->Files.push_back(Folder / "plain.n3ms");
  Form->MenuItem3->trigger();
  EXPECT_EQ(Dialogs->Messages, std::vector<std::string>{"Shader successfully stored."});
}

TEST_F(TForm1Test, CompileTakesTheEditorsAndReportsFailuresInTheOutputTab) {
  Start();
  Form->Mm_PixelShader->setPlainText(QStringLiteral("void main(){\n  gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0);\n}"));
  // A compile starts a clean log, so this older line must be gone after the compile.
  Form->Mm_Log->setPlainText(QStringLiteral("an older line"));
  Form->TabControl2->setCurrentIndex(0);
  Form->MenuItem6->trigger();
  EXPECT_EQ(Lines(*Form->Mm_Log), "");
  EXPECT_EQ(Form->RuntimeMaterial()->PixelShaderCode().Count(), 3);
  // Compiled shaders are registered under the shader name plus ".vs" or ".ps". The name after
  // start-up is "test".
  const TContextShader* Pixel = TShaderManager::FindShader("test.ps", TContextShaderKind::PixelShader);
  ASSERT_NE(Pixel, nullptr);
  const auto& Code = Pixel->Sources().front().Code;
  EXPECT_NE(std::string(Code.begin(), Code.end()).find("vec4(0.0, 1.0, 0.0, 1.0)"), std::string::npos);

  // Failures of the new shaders arrive at the next draw through the compile-error event.
  (void)Form->RuntimeMaterial()->ReportError("cannot create shader program: test.vs - test.ps");
  EXPECT_EQ(Lines(*Form->Mm_Log), "cannot create shader program: test.vs - test.ps");
  EXPECT_EQ(Form->TabControl2->currentWidget(), Form->TbItm_Output);
  Form->MenuItem6->trigger();
  EXPECT_EQ(Lines(*Form->Mm_Log), "");
}

TEST_F(TForm1Test, NewKeepsTheShaderNameAndRestoresTheDefaults) {
  Start();
  Form->RuntimeMaterial()->SetShaderName("my shader");
  Form->RuntimeMaterial()->AddInputVariable("Tint", TContextShaderVariableKind::Vector, 0, 1,
                                            TContextShaderKind::PixelShader, 0, TInputVariableType::ivtDefault,
                                            TValue());
  Form->Mm_VertexShader->setPlainText(QStringLiteral("edited"));
  // The pointer registered before New is kept, so the check after New can tell that New registered
  // nothing new.
  const auto* RegisteredBefore = TShaderManager::FindShader("my shader.vs", TContextShaderKind::VertexShader);
  Dialogs->Confirms.push_back(true);
  Form->MenuItem7->trigger();
  EXPECT_TRUE(Dialogs->Confirms.empty());
  EXPECT_EQ(TreeText(*Form->TrVw_Shader), "my shader\n  Controls\n    SkyBox\n    Object\n    Light1\n"
                                          "  Inputs\n    VertexShader\n    PixelShader\n  Textures\n");
  EXPECT_EQ(Lines(*Form->Mm_VertexShader), Lines(Form->RuntimeMaterial()->VertexShaderCode()));
  // New refills the editors with the material's default sources, which count 21 lines for the
  // vertex stage.
  EXPECT_EQ(Form->RuntimeMaterial()->VertexShaderCode().Count(), 21);
  // New compiles nothing: the preview keeps its shaders until the next compile.
  EXPECT_EQ(TShaderManager::FindShader("my shader.vs", TContextShaderKind::VertexShader), RegisteredBefore);
  // New empties the inputs; a compile of a project without inputs brings the
  // engine's matrix back.
  EXPECT_TRUE(Form->RuntimeMaterial()->GetInputs().IsEmpty());
  Form->MenuItem6->trigger();
  // Inputs emptied by New come back only through a compile. The matrix the engine needs is added
  // again at that point.
  EXPECT_TRUE(Form->RuntimeMaterial()->GetInputs().ContainsKey("ModelViewProjMatrix"));
}

TEST_F(TForm1Test, SaveNewAndOpenRestoreTheProject) {
  Start();
  Form->RuntimeMaterial()->AddInputVariable("Tint", TContextShaderVariableKind::Float3, 2, 1,
                                            TContextShaderKind::PixelShader, 0, TInputVariableType::ivtReference,
                                            TValue::From(std::string("Light1.Color")));
  // The input was added to the material directly, past the frames, so the tree is refreshed by
  // hand before it is saved and compared.
  Form->LoadShaderInfo();
  Form->Mm_PixelShader->setPlainText(QStringLiteral("uniform vec3 _Tint;\nvoid main(){\n  gl_FragColor = vec4(_Tint, 1.0);\n}"));
  const std::string File = Folder / "tinted.n3ms";

  Dialogs->Files.push_back(File);
  Form->MenuItem3->trigger();
  ASSERT_EQ(Dialogs->Messages, std::vector<std::string>{"Shader successfully stored."});
  EXPECT_EQ(Dialogs->FileOptions.back().DefaultExt, "n3ms");
  EXPECT_EQ(Dialogs->FileOptions.back().Filter, "Vorlane 3D Shader Project (*.n3ms)|*.n3ms");
  EXPECT_EQ(Dialogs->FileOptions.back().Title, "Select your destination ...");
  // A save remembers the folder of the chosen file, and the next Open offers that folder as its
  // initial directory.
  EXPECT_EQ(Form->LatestDir(), Folder.Path().string());
  const std::string SavedTree = TreeText(*Form->TrVw_Shader);
  const std::string SavedPixel = Lines(*Form->Mm_PixelShader);

  Form->MenuItem7->trigger();
  EXPECT_NE(TreeText(*Form->TrVw_Shader), SavedTree);

  Dialogs->Confirms.push_back(true);
  Dialogs->Files.push_back(File);
  Form->MenuItem2->trigger();
  EXPECT_EQ(Dialogs->FileOptions.back().InitialDir, Folder.Path().string());
  EXPECT_EQ(Dialogs->Messages.size(), 1u);
  EXPECT_EQ(TreeText(*Form->TrVw_Shader), SavedTree);
  EXPECT_EQ(Lines(*Form->Mm_PixelShader), SavedPixel);
  // A reference input keeps its dotted path as a string value across the save and the open.
  EXPECT_EQ(Form->RuntimeMaterial()->GetInput("Tint").Value.AsString(), "Light1.Color");
}

TEST_F(TForm1Test, NewQuitAndCloseGoAheadWithoutAQuestionWhenNothingIsUnsaved) {
  Start();
  Form->show();
  // Untouched: an unexpected question would throw.
  Form->MenuItem7Click();
  Form->Mm_PixelShader->setPlainText(QStringLiteral("void main(){ gl_FragColor = vec4(1.0); }"));
  Form->MenuItem9->trigger();
  Form->VariableFrame()->Edt_VarName->setText(QStringLiteral("Strength"));
  Form->VariableFrame()->Btn_VarApply->click();
  // A compile is no save, but what it takes from the editors changes nothing either.
  Form->MenuItem6Click();
  Dialogs->Confirms.push_back(true);
  Form->MenuItem7Click();
  // An empty queue shows that the queued Yes was used, that is, New did ask.
  EXPECT_TRUE(Dialogs->Confirms.empty());

  // After a save, and after an open, nothing is unsaved.
  Form->Mm_PixelShader->setPlainText(QStringLiteral("void main(){ gl_FragColor = vec4(0.5); }"));
  const std::string File = Folder / "saved.n3ms";
  Dialogs->Files.push_back(File);
  Form->MenuItem3Click();
  EXPECT_FALSE(Form->HasUnsavedChanges());
  Dialogs->Confirms.push_back(true);
  Dialogs->Files.push_back(File);
  // Open asks its own question even with nothing unsaved, so a Yes is queued for it.
  Form->MenuItem2Click();
  EXPECT_FALSE(Form->HasUnsavedChanges());
  EXPECT_TRUE(Form->close());
  // Two questions in all: the one before the second New, and Open's. The save made the close go
  // ahead without asking.
  EXPECT_EQ(Dialogs->ConfirmTexts.size(), 2u); // the edit before New, and Open's own question
}

TEST_F(TForm1Test, NewQuitAndCloseAskBeforeUnsavedWorkIsLost) {
  enum class TAction { New, Quit, Close };
  struct TCase {
    const char* Name;
    TAction Action;
    bool EditAnInput; ///< the change is an applied input instead of an editor's text
    const char* Question;
  };
  const TCase Cases[] = {
      {"New", TAction::New, false, "Do you really want to start a new shader?"},
      {"New after an input", TAction::New, true, "Do you really want to start a new shader?"},
      {"Quit", TAction::Quit, false, "Do you really want to quit?"},
      {"Close", TAction::Close, true, "Do you really want to quit?"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    Start();
    Form->show();
    if (C.EditAnInput) {
      Form->MenuItem9->trigger();
      Form->VariableFrame()->Edt_VarName->setText(QStringLiteral("Strength"));
      Form->VariableFrame()->Btn_VarApply->click();
    } else {
      Form->Mm_PixelShader->setPlainText(QStringLiteral("// unsaved"));
    }
    const std::string Tree = TreeText(*Form->TrVw_Shader);
    // One action for each case, run twice below: first answered No, then Yes.
    const auto Run = [&] {
      if (C.Action == TAction::New) Form->MenuItem7Click();
      else if (C.Action == TAction::Quit) Form->MenuItem4Click();
      else Form->close();
    };
    // No: nothing is lost and the window stays.
    Dialogs->Confirms.push_back(false);
    // With No the tree, the editor's text and the visible window all stay as they were.
    Run();
    ASSERT_EQ(Dialogs->ConfirmTexts.size(), 1u);
    EXPECT_EQ(Dialogs->ConfirmTexts[0], std::string("The current settings will be lost!\n") + C.Question);
    EXPECT_TRUE(Form->isVisible());
    EXPECT_EQ(TreeText(*Form->TrVw_Shader), Tree);
    if (!C.EditAnInput) {
      EXPECT_EQ(Lines(*Form->Mm_PixelShader), "// unsaved");
    }
    // Yes: the action goes ahead.
    Dialogs->Confirms.push_back(true);
    // With Yes, New resets the tree to the defaults under the name "test" and clears the unsaved
    // state. Quit and Close hide the window instead.
    Run();
    EXPECT_TRUE(Dialogs->Confirms.empty());
    if (C.Action == TAction::New) {
      EXPECT_EQ(TreeText(*Form->TrVw_Shader), "test\n  Controls\n    SkyBox\n    Object\n    Light1\n"
                                              "  Inputs\n    VertexShader\n    PixelShader\n  Textures\n");
      EXPECT_FALSE(Form->HasUnsavedChanges());
    } else {
      EXPECT_FALSE(Form->isVisible());
    }
  }
}

TEST_F(TForm1Test, TheOutputWrapsAndShowsTheNewestMessageFromItsBeginning) {
  Start();
  Form->show();
  Form->resize(600, 500);
  Form->TabControl2->setCurrentWidget(Form->TbItm_Output);
  EXPECT_EQ(Form->Mm_Log->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  // Forty older messages fill the log well past its height, so the view has to scroll for the
  // newest message to be seen.
  for (int I = 0; I < 40; ++I) (void)Form->RuntimeMaterial()->ReportError("older message " + std::to_string(I));
  std::string Long = "The fragment shader does not compile:";
  for (int I = 0; I < 30; ++I) Long += "\n0:" + std::to_string(I + 1) + "(2): error: something is wrong here";
  (void)Form->RuntimeMaterial()->ReportError(Long);
  // Scrolling takes effect once Qt has laid out the new text, so the events are run before the
  // visible top line is read.
  QApplication::processEvents();
  // The first visible line is the message's first line.
  const QTextCursor Top = Form->Mm_Log->cursorForPosition(QPoint(4, 4));
  // The view lands on the first line of the newest message, not on its end, so a long compiler
  // report is read from its first error.
  EXPECT_EQ(FromQString(Top.block().text()), "The fragment shader does not compile:");
}

TEST_F(TForm1Test, TheWindowFitsOnTheScreen) {
  Start();
  Form->show();
  const QRect Available = Form->screen()->availableGeometry();
  EXPECT_LE(Form->frameGeometry().height(), Available.height());
  EXPECT_LE(Form->frameGeometry().width(), Available.width());
}

TEST_F(TForm1Test, FailuresAreShownAsErrors) {
  Start(true, "CreateCamera");
  // Fatal start-up failures go to Errors, the error kind of dialog, as well as to the Messages
  // checked elsewhere.
  EXPECT_EQ(Dialogs->Errors, std::vector<std::string>{"The program has failed to start: failed to create camera"});
  Start();
  const std::string Broken = Folder / "broken.n3ms";
  // A declared project whose input carries an unreadable field and whose shader element is never
  // closed.
  std::ofstream(Broken) << "<?xml version=\"1.0\"?><shader><inputs><var><p id=\"kind\">9</p></var></inputs>";
  Dialogs->Confirms.push_back(true);
  Dialogs->Files.push_back(Broken);
  Form->MenuItem2Click();
  ASSERT_EQ(Dialogs->Errors.size(), 1u);
  EXPECT_EQ(Dialogs->Errors[0].rfind("Failed to load from shader file: ", 0), 0u);

  // A file that is no XML at all is refused with a sentence, not the parser's complaint.
  const std::string Text = Folder / "notes.txt";
  // Text with no XML declaration gets a plain sentence of refusal instead of the parser's message.
  std::ofstream(Text) << "void main(){ gl_FragColor = vec4(1.0); }\n";
  Dialogs->Confirms.push_back(true);
  Dialogs->Files.push_back(Text);
  Form->MenuItem2Click();
  ASSERT_EQ(Dialogs->Errors.size(), 2u);
  EXPECT_EQ(Dialogs->Errors[1],
            "Failed to load from shader file: the file is not a shader project: it holds no XML declaration");
}

TEST_F(TForm1Test, AFailedOpenLeavesTheProjectAsItWas) {
  Start();
  Form->Mm_VertexShader->setPlainText(QStringLiteral("// my unsaved work"));
  const std::string TreeBefore = TreeText(*Form->TrVw_Shader);
  const std::string Broken = Folder / "broken.n3ms";
  std::ofstream(Broken) << "<?xml version=\"1.0\"?><shader id=\"x\"><inputs><var><p id=\"kind\">9</p></var></inputs>";

  Dialogs->Confirms.push_back(true);
  Dialogs->Files.push_back(Broken);
  Form->MenuItem2->trigger();
  // Open asks once before it reads the file. Its confirmation text differs from the ones for New
  // and Quit.
  EXPECT_EQ(Dialogs->ConfirmTexts, std::vector<std::string>{"The current settings will be lost!\n"
                                                            "Do you really want to load a shader from file?"});
  // The open dialog has neither a filter nor a title of its own.
  EXPECT_EQ(Dialogs->FileOptions.back().Filter, "");
  EXPECT_EQ(Dialogs->FileOptions.back().Title, "");
  ASSERT_EQ(Dialogs->Messages.size(), 1u);
  EXPECT_EQ(Dialogs->Messages[0].rfind("Failed to load from shader file: ", 0), 0u) << Dialogs->Messages[0];
  // A failed open leaves the tree, the unsaved editor text and the shader name untouched.
  EXPECT_EQ(TreeText(*Form->TrVw_Shader), TreeBefore);
  EXPECT_EQ(Lines(*Form->Mm_VertexShader), "// my unsaved work");
  EXPECT_EQ(Form->RuntimeMaterial()->ShaderName(), "test");

  // No to the confirmation, or a cancelled dialog, changes nothing.
  Dialogs->Confirms.push_back(false);
  Form->MenuItem2->trigger();
  Dialogs->Confirms.push_back(true);
  Dialogs->Files.push_back(std::nullopt);
  Form->MenuItem2->trigger();
  Dialogs->Files.push_back(std::nullopt);
  Form->MenuItem3->trigger();
  EXPECT_EQ(Dialogs->Messages.size(), 1u);
  EXPECT_EQ(Form->LatestDir(), Folder.Path().string());
}

TEST_F(TForm1Test, TheTimerCirclesTheLightAndShowsFrameRateAndCamera) {
  Start();
  Scene->Fps = 1234.5;
  Scene->Pivot = TPoint3D{-12.5f, 30, 0};
  for (int Tick = 1; Tick <= 3; ++Tick) {
    Form->Timer1Timer();
    // The light turns 0.1 radian per tick on a circle of radius 5 at y = -5. At tick 3 the angle
    // is 0.3, so x = 5 sin 0.3 ≈ 1.478 and z = 5 cos 0.3 ≈ 4.777.
    const float Angle = 0.1f * Tick;
    ASSERT_TRUE(Scene->LightPosition);
    EXPECT_NEAR(Scene->LightPosition->X, 5 * std::sin(Angle), 1e-5);
    EXPECT_FLOAT_EQ(Scene->LightPosition->Y, -5);
    EXPECT_NEAR(Scene->LightPosition->Z, 5 * std::cos(Angle), 1e-5);
  }
  const QLocale Locale = QLocale::system();
  // The title and the camera label are both formatted with the system locale, two decimals each,
  // from the scene's frame rate and pivot.
  EXPECT_EQ(Form->windowTitle(), QStringLiteral("Vorlane 3D - Shadewright - %1 FPS").arg(Locale.toString(1234.5, 'f', 2)));
  EXPECT_EQ(Form->Label1->text(), QStringLiteral("camera: (%1°, %2°, %3°)")
                                      .arg(Locale.toString(-12.5, 'f', 2), Locale.toString(30.0, 'f', 2),
                                           Locale.toString(0.0, 'f', 2)));
}

TEST_F(TForm1Test, MouseDragRotatesThePivotAndTheWheelZooms) {
  Start();
  // Pressing the left button records the start point, and each move then turns the pivot by the
  // mouse's step. From (10,10) to (14,7) the step is dx = 4, dy = -3, and the pivot becomes (3, 4,
  // 0): X takes -dy and Y takes dx.
  Form->ViewportMouseDown(TViewportMouseButton::Left, 10, 10);
  Form->ViewportMouseMove(true, 14, 7);
  EXPECT_EQ(*Scene->Pivot, (TPoint3D{3, 4, 0}));
  // Dragging with another button only follows the mouse.
  Form->ViewportMouseMove(false, 100, 100);
  Form->ViewportMouseMove(true, 101, 102);
  EXPECT_EQ(*Scene->Pivot, (TPoint3D{1, 5, 0}));
  // After the button is released, moves no longer turn the pivot, even when they claim the button
  // is held.
  Form->ViewportMouseUp(TViewportMouseButton::Left, 101, 102);
  Form->ViewportMouseMove(true, 200, 200);
  EXPECT_EQ(*Scene->Pivot, (TPoint3D{1, 5, 0}));

  // Each notch of 120 moves the camera 0.5 along z, toward the object when positive: from -10 to
  // -10.5 here. The 40 notches that follow add 20, which gives 9.5.
  EXPECT_TRUE(Form->ViewportMouseWheel(-120));
  EXPECT_FLOAT_EQ(*Scene->Camera, -10.5f);
  for (int I = 0; I < 40; ++I) Form->ViewportMouseWheel(120);
  EXPECT_FLOAT_EQ(*Scene->Camera, 9.5f);
}

TEST_F(TForm1Test, ThePreviewObjectFollowsTheComboBox) {
  Start();
  Form->ComboBox1->setCurrentIndex(1);
  Form->ComboBox1->setCurrentIndex(2);
  Form->ComboBox1->setCurrentIndex(0);
  // The first Cube comes from start-up. Indexes 1, 2 and 0 then ask for Sphere, Cylinder and Cube,
  // each once.
  EXPECT_EQ(Scene->PreviewKinds, (std::vector<TPreviewObjectKind>{TPreviewObjectKind::Cube, TPreviewObjectKind::Sphere,
                                                                   TPreviewObjectKind::Cylinder,
                                                                   TPreviewObjectKind::Cube}));
}

TEST_F(TForm1Test, NewTextureAsksForANameWithACounter) {
  Start();
  // The three answers in order: cancel the first question, name the second "albedo", cancel the
  // third.
  Dialogs->Inputs = {std::nullopt, std::string("albedo"), std::nullopt};
  Form->MenuItem11->trigger();
  Form->MenuItem11->trigger();
  EXPECT_EQ(Form->TabControl1->currentWidget(), Form->TbItm_Edit);
  EXPECT_TRUE(Form->TextureFrame()->isVisibleTo(Form.get()));
  EXPECT_FALSE(Form->VariableFrame()->isVisibleTo(Form.get()));
  EXPECT_EQ(Form->TextureFrame()->Edt_TexName->text(), QStringLiteral("albedo"));
  Form->MenuItem11->trigger();
  using TQuestion = TScriptedDialogs::TInputQuestion;
  const std::string Caption = "Please give this texture a name...";
  // The cancelled first question does not use up "texture0", so the second offers it again. The
  // accepted second question moves the counter on to "texture1", even though a different name was
  // typed.
  EXPECT_EQ(Dialogs->InputQuestions, (std::vector<TQuestion>{{Caption, "Name", "texture0"},
                                                             {Caption, "Name", "texture0"},
                                                             {Caption, "Name", "texture1"}}));
}

TEST_F(TForm1Test, NewInputAndDoubleClickOpenTheFrames) {
  Start();
  Form->MenuItem9->trigger();
  EXPECT_TRUE(Form->VariableFrame()->isVisibleTo(Form.get()));
  Form->VariableFrame()->Edt_VarName->setText(QStringLiteral("Strength"));
  Form->VariableFrame()->CmbBx_Shader->setCurrentIndex(1);
  Form->VariableFrame()->Edt_VarValue->setText(QStringLiteral("0.25"));
  // Apply stores the input, closes the frame, disables the edit tab and returns to the project
  // tab. The data type was left at its first entry, so the tree shows "[Float]".
  Form->VariableFrame()->Btn_VarApply->click();
  EXPECT_EQ(Form->TabControl1->currentWidget(), Form->TbItm_Project);
  EXPECT_FALSE(Form->TabControl1->isTabEnabled(1));
  EXPECT_FALSE(Form->VariableFrame()->isVisibleTo(Form.get()));
  ASSERT_NE(FindItem(*Form->TrVw_Shader, "Strength [Float]"), nullptr);

  Form->TrVw_Shader->setCurrentItem(FindItem(*Form->TrVw_Shader, "ModelViewProjMatrix [Matrix4x4]"));
  Form->TrVw_ShaderDblClick();
  EXPECT_TRUE(Form->VariableFrame()->isVisibleTo(Form.get()));
  EXPECT_EQ(Form->VariableFrame()->CmbBx_VarInternalName->currentText(), QStringLiteral("ModelViewProjMatrix"));
  // Items that stand for no input or texture open nothing.
  Form->VariableFrame()->hide();
  // Light1 is a scene object, not an input or a texture, so a double click on it opens no frame.
  Form->TrVw_Shader->setCurrentItem(FindItem(*Form->TrVw_Shader, "Light1"));
  Form->TrVw_ShaderDblClick();
  EXPECT_FALSE(Form->VariableFrame()->isVisibleTo(Form.get()));
}

// The window keeps its editor frames weakly: a frame the caller freed is left out, and
// the other one still opens from the tree.
TEST_F(TForm1Test, DoubleClickOpensTheFrameLeftWhenTheCallerFreedTheOther) {
  Start();
  // The window must notice that the frame is gone and still open the input frame, which it holds
  // separately.
  delete Form->TextureFrame();
  Form->TrVw_Shader->setCurrentItem(FindItem(*Form->TrVw_Shader, "ModelViewProjMatrix [Matrix4x4]"));
  Form->TrVw_ShaderDblClick();
  ASSERT_NE(Form->VariableFrame(), nullptr);
  EXPECT_TRUE(Form->VariableFrame()->isVisibleTo(Form.get()));
  EXPECT_EQ(Form->VariableFrame()->CmbBx_VarInternalName->currentText(), QStringLiteral("ModelViewProjMatrix"));

  // And the other way round: a texture opens without the input frame.
  Start();
  TTextureListEntry Entry;
  TTextureListEntry::Create(Entry, "albedo");
  Form->RuntimeMaterial()->AddTexture(std::move(Entry));
  // The texture was added to the material directly, so the tree is refreshed to show its item
  // before the double click.
  Form->LoadShaderInfo();
  delete Form->VariableFrame();
  Form->TrVw_Shader->setCurrentItem(FindItem(*Form->TrVw_Shader, "albedo"));
  Form->TrVw_ShaderDblClick();
  ASSERT_NE(Form->TextureFrame(), nullptr);
  EXPECT_TRUE(Form->TextureFrame()->isVisibleTo(Form.get()));
  EXPECT_EQ(Form->TextureFrame()->Edt_TexName->text(), QStringLiteral("albedo"));
}

TEST_F(TForm1Test, TheViewportPaintsTheScenePicture) {
  Start();
  // A uniform 4x4 picture. Whatever scaling the widget applies, its centre pixel must keep that
  // colour.
  Scene->Bitmap.SetSize(4, 4);
  for (int Y = 0; Y < 4; ++Y)
    for (int X = 0; X < 4; ++X) Scene->Bitmap.SetPixel(X, Y, 0xFF20C040);
  Form->Viewport->resize(200, 200);
  const QImage Shot = Form->Viewport->grab().toImage();
  EXPECT_EQ(Shot.pixel(100, 100), 0xFF20C040u);
}

TEST(TQtEditorDialogsTest, TheTextureNameQueryIsWideEnoughForItsCaption) {
  EditorApplication();
  const auto Dialog = NewInputQueryDialog(nullptr, "Please give this texture a name...", "Name", "texture0");
  Dialog->show();
  const int Caption = Dialog->fontMetrics().horizontalAdvance(Dialog->windowTitle());
  // The title bar also holds the window's buttons.
  EXPECT_GE(Dialog->width(), Caption + 120) << Dialog->width() << " for a caption of " << Caption;
  EXPECT_EQ(Dialog->textValue(), QStringLiteral("texture0"));
  EXPECT_EQ(Dialog->labelText(), QStringLiteral("Name"));
}

TEST(TViewportWidgetTest, PaintsTheOverlayOverThePicture) {
  EditorApplication();
  TBitmap Picture(4, 4);
  for (int Y = 0; Y < 4; ++Y)
    for (int X = 0; X < 4; ++X) Picture.SetPixel(X, Y, 0xFF000000);
  TPreviewOverlay Overlay;
  TViewportWidget Widget;
  // The widget pulls its picture and its overlay through these callbacks on each paint. Both
  // capture locals by reference, so each grab below sees the Overlay as last assigned.
  Widget.PictureSource = [&] { return &Picture; };
  Widget.OverlaySource = [&] { return Overlay; };
  const int W = 240, H = 120;
  Widget.resize(W, H);
  const auto Channel = [](QRgb APixel, int AShift) { return static_cast<int>((APixel >> AShift) & 0xFF); };
  const auto Grab = [&] { return Widget.grab().toImage(); };

  // Edit mode: a solid yellow frame three pixels wide, the text in half-opaque yellow.
  Overlay = {false, 0xA0909090, true, 3, 0xFFFFFF00, "Pos=(0, -5, -20), Rotation=(0, 0, 0)"};
  QImage Shot = Grab();
  for (auto [X, Y] : {std::pair{0, H / 2}, std::pair{2, H / 2}, std::pair{W - 3, H / 2}, std::pair{W - 1, H / 2},
                      std::pair{W / 2, 0}, std::pair{W / 2, 2}, std::pair{W / 2, H - 1}, std::pair{0, 0}})
    EXPECT_EQ(Shot.pixel(X, Y), 0xFFFFFF00u) << X << "," << Y;
  EXPECT_EQ(Shot.pixel(W / 2, 10), 0xFF000000u);
  int TextPixels = 0, Brightest = 0, Top = H, Bottom = 0, Left = W;
  // A 4-pixel margin keeps the frame out of the scan, so every pixel with some red counted here
  // belongs to the text.
  for (int Y = 4; Y < H - 4; ++Y)
    for (int X = 4; X < W - 4; ++X) {
      const QRgb P = Shot.pixel(X, Y);
      if (Channel(P, 16) == 0) continue;
      ++TextPixels;
      Brightest = std::max(Brightest, Channel(P, 16));
      EXPECT_EQ(Channel(P, 0), 0) << X << "," << Y; // yellow: no blue
      Top = std::min(Top, Y);
      Bottom = std::max(Bottom, Y);
      Left = std::min(Left, X);
    }
  EXPECT_GT(TextPixels, 50);
  // Yellow text at half opacity over black gives red of about 0xFF / 2 = 0x80. 0x81 allows for
  // rounding, and anything brighter would mean the text was drawn opaque.
  EXPECT_LE(Brightest, 0x81); // at half opacity over black
  // Centred vertically, left-aligned.
  EXPECT_NEAR((Top + Bottom) / 2.0, H / 2.0, 4) << Top << ".." << Bottom;
  EXPECT_LT(Left, 8);

  // Designing: the dashed grey frame of one pixel, nothing else.
  Overlay = {true, 0xA0909090, false, 0, 0, ""};
  Shot = Grab();
  int Dashes = 0, Gaps = 0;
  for (int X = 0; X < W; ++X) {
    const QRgb P = Shot.pixel(X, 0);
    if (P == 0xFF000000u) ++Gaps;
    else {
      ++Dashes;
      EXPECT_NEAR(Channel(P, 16), 0x90 * 0xA0 / 255, 2) << X;
    }
  }
  // On the top row at W = 240 there must be more than 60 dash pixels and more than 24 gap pixels,
  // which tells a dashed line from a solid one or from none.
  EXPECT_GT(Dashes, W / 4);
  EXPECT_GT(Gaps, W / 10);
  EXPECT_EQ(Shot.pixel(W / 2, H / 2), 0xFF000000u);

  // No overlay: only the picture.
  Overlay = {};
  Shot = Grab();
  EXPECT_EQ(Shot.pixel(0, 0), 0xFF000000u);
}

// The widget's handlers run inside its own Qt events, which go on with the widget: a
// handler frees it through FreeLater, and the event loop frees it once the event is over.
TEST(TViewportWidgetTest, AHandlerFreesItsWidgetThroughFreeLater) {
  struct TRow {
    const char* Event;
    std::function<void(TViewportWidget&, std::function<void()>)> Install;
    std::function<void(TViewportWidget&)> Fire;
  };
  // One row for each kind of callback the widget calls from inside one of its own events: paint,
  // the picture source during paint, resize and mouse press.
  const TRow Rows[] = {
      {"OnPaint", [](TViewportWidget& W, std::function<void()> A) { W.OnPaint = A; },
       [](TViewportWidget& W) { W.repaint(); }},
      {"PictureSource",
       [](TViewportWidget& W, std::function<void()> A) {
         W.PictureSource = [A]() -> const TBitmap* {
           A();
           return nullptr;
         };
       },
       [](TViewportWidget& W) { W.repaint(); }},
      {"OnResize", [](TViewportWidget& W, std::function<void()> A) { W.OnResize = A; },
       [](TViewportWidget& W) { W.resize(W.width() + 10, W.height()); }},
      {"OnMouseDown",
       [](TViewportWidget& W, std::function<void()> A) {
         W.OnMouseDown = [A](TViewportMouseButton, float, float) { A(); };
       },
       [](TViewportWidget& W) {
         QMouseEvent Press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                           Qt::NoModifier);
         QApplication::sendEvent(&W, &Press);
       }},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Event);
    // Allocated with new because the handler frees it; nothing else deletes it.
    auto* Widget = new TViewportWidget;
    Widget->resize(40, 30);
    Widget->show();
    QApplication::processEvents();
    // The guarded pointer becomes null once the widget is destroyed, which is how the test sees
    // the moment it is freed.
    TGuardedPtr<TViewportWidget> Watch = Widget;
    bool LivedThroughTheHandler = false;
    // The handler queues the widget to be freed, then records that it still exists on the very
    // next line. Freeing it then and there would pull it away from the event still running.
    Row.Install(*Widget, [&] {
      FreeLater(Watch.Get());
      LivedThroughTheHandler = Watch != nullptr;
    });
    Row.Fire(*Widget);
    // After the event has returned the widget still exists, because FreeLater only queues it.
    EXPECT_NE(Watch, nullptr);
    EXPECT_TRUE(LivedThroughTheHandler);
    // The loop's turn frees it.
    QApplication::processEvents();
    DrainFreeLater();
    EXPECT_EQ(Watch, nullptr);
  }
}

using TViewportWidgetDeathTest = TForm1Test;

TEST_F(TViewportWidgetDeathTest, AHandlerThatDeletesItsWidgetEndsOnTheLine) {
  // The threadsafe style runs the death statement in a freshly started copy of the test binary
  // instead of a fork of this process, which already holds Qt state.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Deleting the widget from inside its own OnPaint ends the process, with a message that names
  // FreeLater as the way to do it.
  EXPECT_DEATH(
      {
        auto* Widget = new TViewportWidget;
        Widget->resize(40, 30);
        Widget->OnPaint = [Widget] { delete Widget; };
        Widget->show();
        QApplication::processEvents();
        Widget->repaint();
      },
      "TViewportWidget was freed during OnPaint while that call still uses it: free it with FreeLater");
}

} // namespace

namespace {

/// A project saved by the window: one texture "texture0" with a 2x2 image from a file.
std::string SaveProjectWithATexture(TForm1& AForm, TScriptedDialogs& ADialogs, const TTempFolder& AFolder) {
  // A 2x2 grey PNG in the test folder. It is put into the texture entry both as the stored file
  // name and as an image already loaded, then saved with the window's Save.
  const std::string Image = AFolder / "stone.png";
  QImage Stone(2, 2, QImage::Format_ARGB32);
  Stone.fill(0xFF808080);
  EXPECT_TRUE(Stone.save(ToQString(Image), "PNG"));
  TTextureListEntry Entry;
  TTextureListEntry::Create(Entry, "texture0");
  Entry.Filename = Image;
  Entry.Image = std::make_unique<TTextureBitmap>();
  Entry.Image->LoadFromFile(Image);
  AForm.RuntimeMaterial()->AddTexture(std::move(Entry));
  const std::string File = AFolder / "textured.n3ms";
  // Queues the answer for the Save dialog that the trigger below opens.
  ADialogs.Files.push_back(File);
  AForm.MenuItem3->trigger();
  return File;
}

} // namespace

TEST_F(TForm1Test, ANewTextureNeverReplacesAStoredOneWithoutAYes) {
  Start();
  const std::string File = SaveProjectWithATexture(*Form, *Dialogs, Folder);
  // Opened in a fresh window, whose counter starts again.
  Start();
  Dialogs->Confirms.push_back(true);
  Dialogs->Files.push_back(File);
  Form->MenuItem2->trigger();
  // A fresh window restarts its name counter, so it must skip the "texture0" that the opened
  // project already holds.
  ASSERT_NE(Form->RuntimeMaterial()->Textures().Find("texture0"), nullptr);
  const auto Stored = [&] { return Form->RuntimeMaterial()->Textures().Find("texture0"); };

  // The name offered is free; OK and Apply add a texture beside the stored one.
  Dialogs->Inputs.push_back(std::nullopt);
  Form->MenuItem11->trigger();
  // The cancelled first question shows that the counter offered "texture1", the first name not
  // taken.
  EXPECT_EQ(Dialogs->InputQuestions.back().Default, "texture1");
  Dialogs->Inputs.push_back(std::string("texture1"));
  Form->MenuItem11->trigger();
  Form->TextureFrame()->Btn_TexApply->click();
  EXPECT_EQ(Form->RuntimeMaterial()->Textures().Keys(), (std::vector<std::string>{"texture0", "texture1"}));

  // A taken name typed by hand asks first; No keeps the stored texture and the frame open.
  Dialogs->Inputs.push_back(std::string("texture0"));
  Form->MenuItem11->trigger();
  Dialogs->Confirms.push_back(false);
  Form->TextureFrame()->Btn_TexApply->click();
  // Two confirmations so far: Open's question and this replace question.
  ASSERT_EQ(Dialogs->ConfirmTexts.size(), 2u);
  EXPECT_EQ(Dialogs->ConfirmTexts.back(), "A texture named \"texture0\" exists already.\nDo you want to replace it?");
  // After No the stored texture keeps its file and its 2x2 image, and the frame stays open so the
  // name can be changed.
  EXPECT_EQ(Stored()->Filename, Folder / "stone.png");
  ASSERT_NE(Stored()->Image, nullptr);
  EXPECT_EQ(Stored()->Image->Width(), 2);
  EXPECT_TRUE(Form->TextureFrame()->isVisibleTo(Form.get()));
  // Yes replaces it.
  Dialogs->Confirms.push_back(true);
  Form->TextureFrame()->Btn_TexApply->click();
  // Yes stores the frame's new entry under the taken name. The entry loaded no file, so the file
  // name becomes empty, and the frame closes.
  EXPECT_EQ(Stored()->Filename, "");
  EXPECT_FALSE(Form->TextureFrame()->isVisibleTo(Form.get()));
  EXPECT_TRUE(Dialogs->Confirms.empty());
}

TEST_F(TForm1Test, AValueThatCannotBeReadIsRefusedWithItsInputsName) {
  Start();
  struct TCase {
    int DataType;
    const char* Typed;
    const char* Stored; ///< the value shown again once applied; empty when refused
    const char* Needs = ""; ///< what the refusal says the type takes
  };
  // Data type indexes 0 to 4 take 1, 2, 3, 4 and 16 numbers in turn. Commas are read as decimal
  // signs ("0,5" is 0.5) or as separators ("1, 2, 3"). An empty value for four numbers is stored
  // as zeros. Vectors are shown again with seven decimals, a Float as typed ("1.5").
  const TCase Cases[] = {
      {2, "0,5 0,5 1", "0.5000000 0.5000000 1.0000000"},
      {2, "1, 2, 3", "1.0000000 2.0000000 3.0000000"},
      {1, "0.25 -2", "0.2500000 -2.0000000"},
      {0, "1,5", "1.5"},
      {3, "", "0.0000000 0.0000000 0.0000000 0.0000000"},
      {2, "1,5 red", "", "3 numbers"},
      {2, "abc def", "", "3 numbers"},
      {1, "1 2 3", "", "2 numbers"},
      {0, "half", "", "one number"},
      // Too few numbers: a colour typed without its alpha would draw with alpha 0.
      {3, "0.5 0.5 0.5", "", "4 numbers"},
      {2, "1 2", "", "3 numbers"},
      {1, "0.5", "", "2 numbers"},
      {4, "1 0 0 0 0 1 0 0 0 0 1 0", "", "16 numbers"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Typed);
    Dialogs->Messages.clear();
    Form->MenuItem9->trigger();
    auto* Frame = Form->VariableFrame();
    Frame->Edt_VarName->setText(QStringLiteral("Tint"));
    Frame->CmbBx_VarDataType->setCurrentIndex(C.DataType);
    Frame->Edt_VarValue->setText(QString::fromUtf8(C.Typed));
    Frame->Btn_VarApply->click();
    const TInputVariable* Stored = Form->RuntimeMaterial()->GetInputs().Find("Tint");
    // An empty Stored text marks a case that must be refused.
    if (*C.Stored) {
      EXPECT_TRUE(Dialogs->Messages.empty()) << Dialogs->Messages.front();
      ASSERT_NE(Stored, nullptr);
      EXPECT_EQ(TVorlaneRuntimeMaterialSource::ContextShaderVariableKindToString(Stored->Variable.Kind, Stored->Value),
                C.Stored);
      // Removed so that the next case starts with no "Tint" in the project.
      Form->RuntimeMaterial()->RemoveInputVariable("Tint");
    } else {
      EXPECT_EQ(Stored, nullptr);
      ASSERT_EQ(Dialogs->Messages.size(), 1u);
      // The refusal names the input, quotes what was typed and says how many numbers the type
      // takes.
      EXPECT_NE(Dialogs->Messages[0].find("\"Tint\""), std::string::npos) << Dialogs->Messages[0];
      EXPECT_NE(Dialogs->Messages[0].find(C.Typed), std::string::npos) << Dialogs->Messages[0];
      EXPECT_NE(Dialogs->Messages[0].find(C.Needs), std::string::npos) << Dialogs->Messages[0];
      EXPECT_TRUE(Frame->isVisibleTo(Form.get()));
      // A refused value leaves the frame open, so it is closed here before the next case opens it
      // again.
      Frame->DeactivateFrame();
    }
  }
}

TEST_F(TForm1Test, AnUnreadableValueInAProjectIsReportedOnceOnOpen) {
  Start();
  const std::string File = Folder / "damaged.n3ms";
  // Three inputs: "abc def" for a three-number type, "0,5" for a single number, and three numbers
  // for a four-number type.
  std::ofstream(File) << "<?xml version=\"1.0\"?><shader id=\"x\"><inputs>"
                         "<var><p id=\"name\">Tint</p><p id=\"type\">0</p><p id=\"kind\">2</p>"
                         "<p id=\"value\">abc def</p></var>"
                         "<var><p id=\"name\">Level</p><p id=\"type\">0</p><p id=\"kind\">0</p>"
                         "<p id=\"value\">0,5</p></var>"
                         "<var><p id=\"name\">Colour</p><p id=\"type\">0</p><p id=\"kind\">3</p>"
                         "<p id=\"value\">0.5 0.5 0.5</p></var>"
                         "</inputs></shader>";
  Dialogs->Confirms.push_back(true);
  Dialogs->Files.push_back(File);
  Form->MenuItem2->trigger();
  EXPECT_TRUE(Dialogs->Messages.empty()) << Dialogs->Messages.front();
  // Open shows no dialog for bad values. It writes one log line for each value it cannot read, and
  // "0,5" is no failure.
  EXPECT_EQ(Lines(*Form->Mm_Log), "failed to convert variable value Tint - \"abc def\": a Vector3f needs 3 numbers\n"
                                  "failed to convert variable value Colour - \"0.5 0.5 0.5\": a Vector4f needs 4 numbers");
  // What can be read is read; the rest of the project is there, a value that cannot
  // be read as zeros.
  EXPECT_EQ(Form->RuntimeMaterial()->GetInput("Level").Value.AsExtended(), 0.5);
  EXPECT_EQ(Form->RuntimeMaterial()->GetInput("Colour").Value.AsType<TVector3D>(), (TVector3D{0, 0, 0, 0}));
  EXPECT_NE(FindItem(*Form->TrVw_Shader, "Tint [Vector3f]"), nullptr);
}

TEST_F(TForm1Test, MessageBoxTitlesAreNotCutOff) {
  for (const auto& Text : {std::string("Shader successfully stored."), std::string("ok")}) {
    const auto Box = NewMessageBox(nullptr, QMessageBox::Information, Text, QMessageBox::Ok);
    Box->show();
    QApplication::processEvents();
    const int Caption = Box->fontMetrics().horizontalAdvance(Box->windowTitle());
    // Every message box carries the program's own title, which has to fit even above a short text
    // such as "ok".
    EXPECT_EQ(Box->windowTitle(), QStringLiteral("Vorlane 3D - Shadewright"));
    EXPECT_GE(Box->width(), Caption + 120) << Box->width() << " for a caption of " << Caption;
  }
}

TEST_F(TForm1Test, TheCameraReadoutStaysWithinATurn) {
  Start();
  // The readout brings each angle within one turn: -370 becomes -10, 725 becomes 725 - 720 = 5,
  // and 360 becomes 0.
  Scene->Pivot = TPoint3D{-370, 725, 360};
  Form->Timer1Timer();
  const QLocale Locale = QLocale::system();
  EXPECT_EQ(Form->Label1->text(), QStringLiteral("camera: (%1°, %2°, %3°)")
                                      .arg(Locale.toString(-10.0, 'f', 2), Locale.toString(5.0, 'f', 2),
                                           Locale.toString(0.0, 'f', 2)));
}

TEST_F(TForm1Test, NewAndOpenCloseTheEditorFramesOfTheProjectTheyReplace) {
  Start();
  const std::string File = SaveProjectWithATexture(*Form, *Dialogs, Folder);
  // Another project with a texture0 of its own.
  Form->RuntimeMaterial()->Textures().Find("texture0")->Filename = Folder / "other.png";
  const std::string Other = Folder / "other.n3ms";
  Dialogs->Files.push_back(Other);
  Form->MenuItem3->trigger();
  Dialogs->Confirms.push_back(true);
  Dialogs->Files.push_back(File);
  Form->MenuItem2->trigger();

  // The first project's texture0 open in its frame while the other project is opened:
  // the frame's copy is not applied over the other project's texture0.
  Form->TrVw_Shader->setCurrentItem(FindItem(*Form->TrVw_Shader, "texture0"));
  // This opens the frame on the first project's texture0, which still points at stone.png.
  Form->TrVw_ShaderDblClick();
  ASSERT_TRUE(Form->TextureFrame()->isVisibleTo(Form.get()));
  Dialogs->Confirms.push_back(true);
  Dialogs->Files.push_back(Other);
  // Opening the other project closes the frame without applying its copy, so the other project's
  // texture0 keeps other.png.
  Form->MenuItem2->trigger();
  EXPECT_FALSE(Form->TextureFrame()->isVisibleTo(Form.get()));
  EXPECT_FALSE(Form->TabControl1->isTabEnabled(1));
  EXPECT_EQ(Form->TabControl1->currentWidget(), Form->TbItm_Project);
  EXPECT_EQ(Form->RuntimeMaterial()->Textures().Find("texture0")->Filename, Folder / "other.png");

  // The same for an input open in its frame when New empties the project.
  Form->TrVw_Shader->setCurrentItem(FindItem(*Form->TrVw_Shader, "ModelViewProjMatrix [Matrix4x4]"));
  Form->TrVw_ShaderDblClick();
  ASSERT_TRUE(Form->VariableFrame()->isVisibleTo(Form.get()));
  // New closes an open input frame the same way and disables the edit tab.
  Form->MenuItem7->trigger();
  EXPECT_FALSE(Form->VariableFrame()->isVisibleTo(Form.get()));
  EXPECT_FALSE(Form->TabControl1->isTabEnabled(1));
}

TEST(TQtEditorDialogsTest, SavingOverAFileAsksInABoxThatShowsItsWholeTitle) {
  EditorApplication();
  TTempFolder Folder;
  const std::string Existing = Folder / "kept.n3ms";
  std::ofstream(Existing) << "old";
  TQtEditorDialogs Dialogs(nullptr);
  std::vector<std::string> Questions;
  int Answers = 0;
  QPointer<QWidget> Handled;
  bool Pending = false;
  // The timer plays the user, since the modal dialogs below run their own event loops. Handled
  // keeps a box from being answered twice, and Pending keeps a new accept from being queued before
  // the last one has run.
  QTimer User; // answers the modal dialogs as the user would: No first, then Yes
  User.setInterval(20);
  QObject::connect(&User, &QTimer::timeout, [&] {
    QWidget* Modal = QApplication::activeModalWidget();
    if (!Modal || Modal == Handled || Pending) return;
    if (auto* Box = qobject_cast<QMessageBox*>(Modal)) {
      Handled = Box;
      const int Caption = Box->fontMetrics().horizontalAdvance(Box->windowTitle());
      EXPECT_GE(Box->width(), Caption + 120) << FromQString(Box->windowTitle());
      Questions.push_back(FromQString(Box->text()));
      // The answer is queued, so done() runs after this timer slot has returned, inside the box's
      // own loop. The first box gets No and every later box gets Yes.
      QMetaObject::invokeMethod(
          Box, [Box, Answer = Answers++ == 0 ? QMessageBox::No : QMessageBox::Yes] { Box->done(Answer); },
          Qt::QueuedConnection);
    } else if (auto* Files = qobject_cast<QFileDialog*>(Modal)) {
      // A dialog that has only just opened may not take the file yet: tried until it closes.
      if (auto* Name = Files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) Name->setText(ToQString(Existing));
      Pending = true;
      QMetaObject::invokeMethod(
          Files,
          [&, Files] {
            Pending = false;
            QMetaObject::invokeMethod(Files, "accept"); // the Save button
          },
          Qt::QueuedConnection);
    }
  });
  User.start();
  TFileDialogOptions Options;
  Options.Title = "Select your destination ...";
  Options.DefaultExt = "n3ms";
  Options.InitialDir = Folder.Path().string();
  // No to the overwrite question returns to the file dialog, whose next accept asks again. Yes
  // then ends SaveFile with the existing file, which is why the same question is recorded twice.
  const auto Chosen = Dialogs.SaveFile(Options);
  User.stop();
  EXPECT_EQ(Chosen, std::optional<std::string>(Existing));
  EXPECT_EQ(Questions, (std::vector<std::string>(2, "kept.n3ms already exists.\nDo you want to replace it?")));
}

TEST_F(TForm1Test, NewAndOpenClearTheOutputOfTheProjectTheyReplace) {
  Start();
  const std::string Sound = Folder / "sound.n3ms";
  Dialogs->Files.push_back(Sound);
  // A save writes "Stored in" and the path into Output, so each of the two saves below adds one
  // line.
  Form->MenuItem3->trigger();
  // A project whose texture is missing: opening it reports that in Output.
  Form->RuntimeMaterial()->AddTexture([&] {
    TTextureListEntry Entry;
    TTextureListEntry::Create(Entry, "texture0");
    Entry.Filename = Folder / "missing.png";
    return Entry;
  }());
  const std::string Missing = Folder / "missing-texture.n3ms";
  Dialogs->Files.push_back(Missing);
  Form->MenuItem3->trigger();

  const std::string Failure = "The vertex shader does not compile: 0:1(1): error: syntax error";
  (void)Form->RuntimeMaterial()->ReportError(Failure);
  // The log so far: two save lines and the reported failure, in the order they came.
  const std::string Said = "Stored in " + Sound + "\nStored in " + Missing + "\n" + Failure;
  ASSERT_EQ(Lines(*Form->Mm_Log), Said);
  // A failed open keeps the project, and its messages with it.
  const std::string Broken = Folder / "broken.n3ms";
  std::ofstream(Broken) << "<?xml version=\"1.0\"?><shader id=\"x\"><inputs></shader>";
  Dialogs->Confirms.push_back(true);
  Dialogs->Files.push_back(Broken);
  // The broken file fails to open, so the project and its log stay as they were.
  Form->MenuItem2->trigger();
  EXPECT_EQ(Lines(*Form->Mm_Log), Said);

  Dialogs->Confirms.push_back(true);
  Dialogs->Files.push_back(Sound);
  // A successful open clears the log of the project it replaces. This project loads without
  // complaint, so the log stays empty.
  Form->MenuItem2->trigger();
  EXPECT_EQ(Lines(*Form->Mm_Log), "");

  // What the opened project reports stays; what the one before said goes.
  (void)Form->RuntimeMaterial()->ReportError(Failure);
  Dialogs->Confirms.push_back(true);
  Dialogs->Files.push_back(Missing);
  // The missing texture is reported during the load and stays, while the failure reported before
  // the open is gone.
  Form->MenuItem2->trigger();
  EXPECT_EQ(Lines(*Form->Mm_Log), "failed to load texture: " + Folder / "missing.png");

  // New also clears the log.
  Form->MenuItem7->trigger();
  EXPECT_EQ(Lines(*Form->Mm_Log), "");
}

// --open compiles the project it opened: what the load reported stays in Output.
TEST_F(TForm1Test, OpeningAtStartKeepsWhatTheLoadReported) {
  Start();
  Form->RuntimeMaterial()->AddTexture([&] {
    TTextureListEntry Entry;
    TTextureListEntry::Create(Entry, "texture0");
    Entry.Filename = Folder / "missing.png";
    return Entry;
  }());
  const std::string Missing = Folder / "missing-texture.n3ms";
  // Saved through the material directly, so no "Stored in" line reaches the log before the open.
  Form->RuntimeMaterial()->SaveToFile(Missing);
  // OpenAtStart loads and then compiles, and the compile's clean start must not wipe what the load
  // wrote.
  Form->OpenAtStart(Missing);
  EXPECT_EQ(Lines(*Form->Mm_Log), "failed to load texture: " + Folder / "missing.png");
}

TEST_F(TForm1Test, SaveSaysInOutputWhichFileItStored) {
  Start();
  // A double quote in the name must reach the file system as is: the file exists under exactly
  // this name.
  const std::string Quoted = Folder / "my\"shader.n3ms";
  Dialogs->Files.push_back(Quoted);
  Form->MenuItem3->trigger();
  EXPECT_EQ(Dialogs->Messages, std::vector<std::string>{"Shader successfully stored."});
  EXPECT_EQ(Lines(*Form->Mm_Log), "Stored in " + Quoted);
  EXPECT_TRUE(std::filesystem::exists(Quoted));
}

/// Types AText into the name box of the file dialog that opens next and presses its
/// button (Open or Save), as a user would.
std::optional<std::string> ChooseByTyping(const TFileDialogOptions& AOptions, const QString& AText, bool ASave) {
  // Real Qt dialogs answered by a timer. The call returns once the dialog closes, with whatever
  // SaveFile or OpenFile chose.
  TQtEditorDialogs Dialogs(nullptr);
  bool Typed = false;
  QTimer User;
  User.setInterval(20);
  QObject::connect(&User, &QTimer::timeout, [&] {
    auto* Files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    // The name is typed once per dialog. Ticks that come before the dialog or its name box exists
    // just wait for the next one.
    if (!Files || Typed) return;
    auto* Name = Files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!Name) return;
    Typed = true;
    Name->setText(AText);
    // Queued, so the accept runs inside the dialog's own loop after this slot has returned.
    QMetaObject::invokeMethod(Files, "accept", Qt::QueuedConnection);
  });
  User.start();
  auto Chosen = ASave ? Dialogs.SaveFile(AOptions) : Dialogs.OpenFile(AOptions);
  User.stop();
  return Chosen;
}

// The file dialog reads quotes as a list of names; a save takes one name, quotes and all.
TEST(TQtEditorDialogsTest, ASaveNameWithAQuoteIsOneName) {
  EditorApplication();
  TTempFolder Folder;
  TFileDialogOptions Options;
  Options.DefaultExt = "n3ms";
  Options.InitialDir = Folder.Path().string();
  // The quote stays inside the one name and the default extension is added: "my\"shader" is stored
  // as my"shader.n3ms.
  EXPECT_EQ(ChooseByTyping(Options, QStringLiteral("my\"shader"), true),
            std::optional<std::string>(Folder / "my\"shader.n3ms"));
  EXPECT_EQ(ChooseByTyping(Options, QStringLiteral("plain"), true), std::optional<std::string>(Folder / "plain.n3ms"));
}

// The image dialog lists JPEG and PNG pictures; another picture opens by its typed name.
TEST(TQtEditorDialogsTest, AFileTheFilterDoesNotListOpensByItsTypedName) {
  EditorApplication();
  TTempFolder Folder;
  std::ofstream(Folder / "wood.bmp") << "BM";
  TFileDialogOptions Options;
  // The filter text holds a description and its patterns separated by "|". The .bmp file matches
  // none of the patterns but opens by its typed name, since MustExist only asks that it exist.
  Options.Filter = "All Types (*.jpeg, *.jpg, *.png)|*.jpeg;*.jpg;*.png";
  Options.InitialDir = Folder.Path().string();
  Options.MustExist = true;
  EXPECT_EQ(ChooseByTyping(Options, QStringLiteral("wood.bmp"), false), std::optional<std::string>(Folder / "wood.bmp"));
}
