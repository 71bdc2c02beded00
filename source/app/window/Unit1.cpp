/*
 * Builds the editor's main Qt window and runs its start-up. The constructor sizes the window,
 * builds the controls and menu actions, and filters every input event of the application so the
 * preview can be redrawn. FormCreate then builds, in order: the scene from the factory, the two
 * edit frames, the viewport with its camera, light and sky box, and the run-time material source,
 * before it fills the tree and the editors and takes the saved-state snapshot. Every preview call
 * is guarded by fScene && FViewportCreated, so the editor keeps working without a viewport.
 * Unsaved work is found by comparing the bytes Save would write now against the bytes recorded by
 * MarkSaved.
 */
#include "Unit1.h"

#include "TextureFrame.h"
#include "VariableFrame.h"
#include "Vorlane.Editor.QtDialogs.h"
#include "Vorlane.Editor.ShaderInfo.h"
#include "Vorlane.Editor.Strings.h"
#include "Vorlane.Editor.ViewportWidget.h"
#include "Vorlane.Material.Runtime.h"
#include "Vorlane.Platform.Log.h"
#include "Vorlane.Platform.SysUtils.h"

#include "Vorlane.Platform.Streams.h"

#include <fmt/format.h>

#include <algorithm>

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace Vorlane {

namespace {

/// Runs one start-up step; any failure becomes an abort carrying the step's message.
template <class F>
void Step(const char* AMessage, F&& AStep) {
  // Any exception, including one not derived from std::exception, is replaced. Its own message is
  // dropped, and only AMessage reaches the caller.
  try {
    AStep();
  } catch (...) {
    throw EAbort(AMessage);
  }
}

/// The message of the exception being handled.
std::string CurrentMessage() {
  try {
    // Rethrows the exception in flight to inspect its type. It must be called only inside a catch
    // block, because with no active exception `throw;` calls std::terminate.
    throw;
  } catch (const std::exception& E) {
    return E.what();
  } catch (...) {
    return "unknown error";
  }
}

/// The lines as an editor shows them: one per row, no line break after the last.
QString EditorText(const TStrings& ALines) {
  // The separator goes only between lines, so {"a", "b"} becomes "a\nb" and an empty list becomes
  // empty text. setPlainText then shows no extra blank row at the end.
  std::string Text;
  for (int I = 0; I < ALines.Count(); ++I) {
    if (I > 0) Text += '\n';
    Text += ALines[I];
  }
  return ToQString(Text);
}

QPlainTextEdit* NewEditor(QWidget* AParent, const char* AName) {
  // A fixed-pitch font with no wrapping keeps shader source columns aligned.
  auto* Editor = new QPlainTextEdit(AParent);
  Editor->setObjectName(QString::fromLatin1(AName));
  Editor->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  Editor->setLineWrapMode(QPlainTextEdit::NoWrap);
  return Editor;
}

} // namespace

TForm1::TForm1(TForm1Options AOptions, QWidget* AParent)
    : QMainWindow(AParent), FOptions(std::move(AOptions)), FComponents(Create<TComponent>(nullptr)) {
  // An injected dialog implementation wins; otherwise Qt dialogs parented to this window are used.
  // After the move, FOptions.Dialogs is left empty.
  FDialogs = FOptions.Dialogs ? std::move(FOptions.Dialogs) : std::make_unique<TQtEditorDialogs>(this);
  if (FOptions.ApplicationDir.empty()) FOptions.ApplicationDir = FromQString(QCoreApplication::applicationDirPath());
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Form1"));
  // The window's size, but never more than the screen can show (at 150 % a
  // 1000-pixel-high screen holds 666 of the window's pixels); room is left for
  // the frame and the title bar.
  QSize Size(1024, 768);
  if (const QScreen* Screen = QGuiApplication::primaryScreen()) {
    const QRect Available = Screen->availableGeometry();
    // boundedTo takes the smaller value in each dimension. On a 1280×720 available area the bound
    // is 1264×672, so the window becomes 1024×672.
    Size = Size.boundedTo(QSize(Available.width() - 16, Available.height() - 48));
  }
  resize(Size);
  // CreateControls runs after resize, because it splits the panes using height() and width().
  CreateControls();
  CreateActions();
  // The filter is installed last, on the whole application, so input anywhere reaches eventFilter
  // once every control exists.
  QCoreApplication::instance()->installEventFilter(this);
}

TForm1::~TForm1() {
  // The material source may belong to the scene's viewport; the frames and the
  // timer must not reach it while the scene goes.
  Timer1->stop();
  fRuntimeMat = nullptr;
  fScene.reset();
  FComponents.reset();
}

void TForm1::CreateControls() {
  auto* Central = new QSplitter(Qt::Horizontal, this);
  Central->setChildrenCollapsible(false);
  setCentralWidget(Central);

  // Left: the project tree and the editor frames.
  TabControl1 = new QTabWidget(Central);
  TabControl1->setObjectName(QStringLiteral("TabControl1"));
  TabControl1->setMinimumWidth(20);
  TbItm_Project = new QWidget(TabControl1);
  auto* ProjectLayout = new QVBoxLayout(TbItm_Project);
  TrVw_Shader = new QTreeWidget(TbItm_Project);
  TrVw_Shader->setObjectName(QStringLiteral("TrVw_Shader"));
  TrVw_Shader->setHeaderHidden(true);
  ComboBox1 = new QComboBox(TbItm_Project);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  ComboBox1->addItems({QStringLiteral("Cube"), QStringLiteral("Sphere"), QStringLiteral("Cylinder")});
  ComboBox1->setCurrentIndex(0);
  ProjectLayout->addWidget(TrVw_Shader, 1);
  ProjectLayout->addWidget(ComboBox1);
  TabControl1->addTab(TbItm_Project, QStringLiteral("Project"));
  TbItm_Edit = new QWidget(TabControl1);
  TbItm_Edit->setObjectName(QStringLiteral("TbItm_Edit"));
  new QVBoxLayout(TbItm_Edit);
  TabControl1->addTab(TbItm_Edit, QStringLiteral("Editor"));
  // The Editor tab stays disabled until a frame opens it through ActivateEditorTab.
  TabControl1->setTabEnabled(1, false);

  // Right: the viewport over the shader editors and the output log.
  TabControl3 = new QTabWidget(Central);
  TabControl3->setObjectName(QStringLiteral("TabControl3"));
  TabControl3->setMinimumWidth(20);
  TbItm_Viewport = new QWidget(TabControl3);
  auto* ViewportLayout = new QVBoxLayout(TbItm_Viewport);
  ViewportLayout->setContentsMargins(0, 0, 0, 0);
  auto* PanelSplitter = new QSplitter(Qt::Vertical, TbItm_Viewport);
  PanelSplitter->setChildrenCollapsible(false);
  // Panel1 is the vertical splitter itself: the viewport sits on top and TabControl2 below it.
  Panel1 = PanelSplitter;
  Panel1->setObjectName(QStringLiteral("Panel1"));
  ViewportLayout->addWidget(Panel1);

  Viewport = new TViewportWidget(PanelSplitter);
  auto* Overlay = new QVBoxLayout(Viewport);
  Label1 = new QLabel(QStringLiteral("Camera-Position: (0.0, 0.0, 0.0)"), Viewport);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label2 = new QLabel(
      QStringLiteral("[left mouse button + drag] - rotate camera, [mouse wheel] - zoom in / out"), Viewport);
  Label2->setObjectName(QStringLiteral("Label2"));
  for (QLabel* Label : {Label1, Label2}) {
    Label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    // Mouse events pass through the labels, so a drag that starts over them still reaches the
    // viewport's camera handlers.
    Label->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  Overlay->addWidget(Label1);
  Overlay->addStretch(1);
  Overlay->addWidget(Label2);
  // The picture needs only a scene. The overlay, paint and resize calls below also need a created
  // viewport, so nothing from the scene is drawn before FormCreate or when the viewport failed.
  Viewport->PictureSource = [this]() -> const TBitmap* { return fScene ? fScene->Picture() : nullptr; };
  Viewport->OverlaySource = [this] { return fScene && FViewportCreated ? fScene->Overlay() : TPreviewOverlay{}; };
  Viewport->OnMouseDown = [this](TViewportMouseButton B, float X, float Y) { ViewportMouseDown(B, X, Y); };
  Viewport->OnMouseUp = [this](TViewportMouseButton B, float X, float Y) { ViewportMouseUp(B, X, Y); };
  Viewport->OnMouseMove = [this](bool L, float X, float Y) { ViewportMouseMove(L, X, Y); };
  Viewport->OnMouseWheel = [this](int D) { return ViewportMouseWheel(D); };
  Viewport->OnPaint = [this] {
    if (fScene && FViewportCreated) fScene->Paint();
  };
  Viewport->OnResize = [this] {
    if (fScene && FViewportCreated) fScene->HostResized();
  };

  TabControl2 = new QTabWidget(PanelSplitter);
  TabControl2->setObjectName(QStringLiteral("TabControl2"));
  TabControl2->setMinimumHeight(20);
  Mm_VertexShader = NewEditor(TabControl2, "Mm_VertexShader");
  Mm_PixelShader = NewEditor(TabControl2, "Mm_PixelShader");
  TbItm_Output = new QWidget(TabControl2);
  auto* OutputLayout = new QVBoxLayout(TbItm_Output);
  OutputLayout->setContentsMargins(0, 0, 0, 0);
  Mm_Log = NewEditor(TbItm_Output, "Mm_Log");
  Mm_Log->setReadOnly(true);
  // Messages are read whole: long ones wrap instead of running off the side.
  Mm_Log->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  OutputLayout->addWidget(Mm_Log);
  TabControl2->addTab(Mm_VertexShader, QStringLiteral("VertexShader"));
  TabControl2->addTab(Mm_PixelShader, QStringLiteral("FragmentShader"));
  TabControl2->addTab(TbItm_Output, QStringLiteral("Output"));
  // Extra height goes to the viewport, and the lower tabs start at 200 pixels. For a 768-pixel
  // window the split is 568 over 200.
  PanelSplitter->setStretchFactor(0, 1);
  PanelSplitter->setStretchFactor(1, 0);
  PanelSplitter->setSizes({height() - 200, 200});

  TabControl3->addTab(TbItm_Viewport, QStringLiteral("Viewport"));
  TbItm_NodeEditor = new QWidget(TabControl3);
  TabControl3->addTab(TbItm_NodeEditor, QStringLiteral("NodeEditor"));

  // The left pane keeps its width when the window grows. For a 1024-pixel window the panes start
  // at 392 and 632.
  Central->setStretchFactor(0, 0);
  Central->setStretchFactor(1, 1);
  Central->setSizes({392, width() - 392});

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  // The timer fires every 100 ms, but only after FormCreate starts it, which happens only on a
  // successful start-up.
  Timer1->setInterval(100);
  connect(Timer1.data(), &QTimer::timeout, this, [this] { Timer1Timer(); });
  connect(ComboBox1.data(), &QComboBox::currentIndexChanged, this, [this] { ComboBox1Change(); });
  connect(TrVw_Shader.data(), &QTreeWidget::itemDoubleClicked, this, [this] { TrVw_ShaderDblClick(); });
}

void TForm1::CreateActions() {
  // Builds one menu item. A null AShortcut leaves it without a key, and the pointer-to-member
  // dispatches to the matching handler.
  auto Action = [this](QMenu* AMenu, const char* AName, const char* AText, const char* AShortcut, void (TForm1::*AHandler)()) {
    auto* Result = AMenu->addAction(QString::fromLatin1(AText));
    Result->setObjectName(QString::fromLatin1(AName));
    if (AShortcut) Result->setShortcut(QKeySequence(QString::fromLatin1(AShortcut)));
    connect(Result, &QAction::triggered, this, [this, AHandler] { (this->*AHandler)(); });
    return Result;
  };
  QMenu* File = menuBar()->addMenu(QStringLiteral("File"));
  MenuItem7 = Action(File, "MenuItem7", "New", "Ctrl+N", &TForm1::MenuItem7Click);
  MenuItem2 = Action(File, "MenuItem2", "Open", "F2", &TForm1::MenuItem2Click);
  MenuItem3 = Action(File, "MenuItem3", "Save", "Ctrl+S", &TForm1::MenuItem3Click);
  MenuItem4 = Action(File, "MenuItem4", "Quit", "F10", &TForm1::MenuItem4Click);
  QMenu* Project = menuBar()->addMenu(QStringLiteral("Project"));
  MenuItem6 = Action(Project, "MenuItem6", "Compile", "Ctrl+F9", &TForm1::MenuItem6Click);
  QMenu* Variables = Project->addMenu(QStringLiteral("Variables"));
  MenuItem9 = Action(Variables, "MenuItem9", "New", nullptr, &TForm1::MenuItem9Click);
  QMenu* Textures = Project->addMenu(QStringLiteral("Textures"));
  MenuItem11 = Action(Textures, "MenuItem11", "New", nullptr, &TForm1::MenuItem11Click);
}

IEditorDialogs& TForm1::Dialogs() { return *FDialogs; }

TEditVariableFrame* TForm1::VariableFrame() const noexcept { return fVarFrame; }
TEditTextureFrame* TForm1::TextureFrame() const noexcept { return fTexFrame; }
std::string TForm1::ApplicationDir() const { return FOptions.ApplicationDir; }

void TForm1::Log(const std::string& ALine) {
  // First is the block where the new message will begin: 0 in an empty log, otherwise the current
  // block count. With 3 blocks already shown, the message starts at block 3, even if it spans
  // several lines.
  const int First = Mm_Log->document()->isEmpty() ? 0 : Mm_Log->blockCount();
  Mm_Log->appendPlainText(ToQString(ALine));
  // The newest message is read from its beginning: a long one would otherwise
  // show only its last lines. The text cursor goes there too, or the editor would
  // scroll back to it at the end. The scroll bar counts lines; the value is
  // clamped, so a short message leaves the end of the log in view, older lines
  // above it.
  const QTextBlock Start = Mm_Log->document()->findBlockByNumber(First);
  // If no block exists at that index, the message is left as appended.
  if (!Start.isValid()) return;
  Mm_Log->setTextCursor(QTextCursor(Start));
  const auto ShowStart = [Log = Mm_Log, First] {
    const QTextBlock Block = Log->document()->findBlockByNumber(First);
    if (Block.isValid()) Log->verticalScrollBar()->setValue(Block.firstLineNumber());
  };
  ShowStart();
  // A log that has just come into view lays its lines out later; the scroll bar's
  // range is only right then.
  QTimer::singleShot(0, Mm_Log, ShowStart);
}

std::string TForm1::ProjectState() const {
  // Without a material source there is no project, and the state is empty.
  if (!fRuntimeMat) return {};
  // The editors' texts stand in for the sources for the moment of writing, as
  // Save takes them.
  TStringList Vertex, Pixel;
  Vertex.Assign(fRuntimeMat->VertexShaderCode());
  Pixel.Assign(fRuntimeMat->PixelShaderCode());
  TStringList Lines;
  Lines.SetText(FromQString(Mm_VertexShader->toPlainText()));
  fRuntimeMat->SetVertexShaderCode(Lines);
  Lines.SetText(FromQString(Mm_PixelShader->toPlainText()));
  fRuntimeMat->SetPixelShaderCode(Lines);
  TBytesStream Stream;
  try {
    fRuntimeMat->SaveToStream(Stream);
  } catch (...) {
    fRuntimeMat->SetVertexShaderCode(Vertex);
    fRuntimeMat->SetPixelShaderCode(Pixel);
    throw;
  }
  fRuntimeMat->SetVertexShaderCode(Vertex);
  fRuntimeMat->SetPixelShaderCode(Pixel);
  // Only the first Size() bytes are copied, not the whole buffer.
  return std::string(Stream.Bytes().begin(), Stream.Bytes().begin() + Stream.Size());
}

void TForm1::MarkSaved() {
  try {
    FSavedState = ProjectState();
  } catch (const std::exception&) {
    // A project that cannot be written counts as unsaved from here on.
    FSavedState.clear();
  }
}

bool TForm1::HasUnsavedChanges() const {
  // With no material source there is nothing that could be lost.
  if (!fRuntimeMat) return false;
  try {
    // Only std::exception is caught here; any other exception reaches the caller.
    return ProjectState() != FSavedState;
  } catch (const std::exception&) {
    return true;
  }
}

bool TForm1::ConfirmDiscard(const std::string& AQuestion) {
  // With nothing unsaved, no dialog is shown.
  if (!HasUnsavedChanges()) return true;
  return Dialogs().Confirm("The current settings will be lost!\n" + AQuestion);
}

bool TForm1::eventFilter(QObject* AWatched, QEvent* AEvent) {
  // This sees events for every object in the application, not only this window. The filter itself
  // never consumes an event; it only marks the preview for redrawing.
  switch (AEvent->type()) {
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonRelease:
  case QEvent::MouseButtonDblClick:
  case QEvent::Wheel:
  case QEvent::KeyPress:
  case QEvent::KeyRelease:
  case QEvent::Drop:
    if (fScene && FViewportCreated) fScene->Invalidate();
    break;
  case QEvent::MouseMove:
    // A drag changes the camera; a mere hover changes nothing.
    if (fScene && FViewportCreated && static_cast<QMouseEvent*>(AEvent)->buttons() != Qt::NoButton) fScene->Invalidate();
    break;
  default: break;
  }
  return QMainWindow::eventFilter(AWatched, AEvent);
}

void TForm1::closeEvent(QCloseEvent* AEvent) {
  // Ignoring the event keeps the window open.
  if (ConfirmDiscard("Do you really want to quit?")) AEvent->accept();
  else AEvent->ignore();
}

void TForm1::FormCreate() {
  try {
    try {
      // A factory failure is recorded instead of stopping the start-up, and fScene is left empty.
      // The message is shown later in the viewport step.
      FOptions.SceneFactory.CallInto(fScene, {.Event = "SceneFactory"});
    } catch (...) {
      fScene.reset();
      FSceneError = CurrentMessage();
    }
    if (fScene) fScene->RaiseShaderErrors();

    // The frames are created before the viewport, so inputs and textures stay editable without a
    // preview. A failure here stops the rest of the start-up.
    Step("failed to create variable frame", [&] {
      fVarFrame = new TEditVariableFrame(*this, TbItm_Edit);
      TbItm_Edit->layout()->addWidget(fVarFrame);
      fVarFrame->hide();
    });
    Step("failed to create texture frame", [&] {
      fTexFrame = new TEditTextureFrame(*this, TbItm_Edit);
      TbItm_Edit->layout()->addWidget(fTexFrame);
      fTexFrame->hide();
    });

    // Without a viewport (no GL, or no preview in this build) the editor still
    // edits, compiles into the registry, opens and saves projects; the preview
    // steps are reported in the output log instead of stopping the start-up.
    try {
      // The recorded factory message, or a generic one when none was recorded, becomes the log
      // line through the catch below.
      if (!fScene) throw Exception(FSceneError.empty() ? "no 3D preview is available" : FSceneError);
      fScene->CreateViewport(*Viewport);
      FViewportCreated = true;
    } catch (...) {
      Log(fmt::format("failed to load OpenGLES Viewport: {}", CurrentMessage()));
    }
    // These steps run only with a viewport. Unlike the sky box, a failure in any of them aborts
    // the whole start-up.
    if (FViewportCreated) {
      Step("failed to create camera dummy", [&] { fScene->CreateCameraDummy(); });
      Step("failed to create camera", [&] { fScene->CreateCamera(); });
      Step("failed to create main light", [&] {
        fScene->CreateMainLight();
        fLightPos = 0;
      });
      Step("failed to create light dummy", [&] { fScene->CreateLightDummy(); });
      // The sky box only decorates the preview: a missing or bad face is reported
      // and the editor starts without it.
      try {
        fScene->CreateSkyBox(FOptions.ApplicationDir + "/cubemap/");
      } catch (...) {
        const std::string Message = fmt::format("failed to create skybox: {}", CurrentMessage());
        Log(Message);
        Vorlane::Log::d(Message);
      }
    }

    Step("failed to create runtime material", [&] {
      // The scene's material owner is used when the viewport exists and supplies one; otherwise
      // FComponents owns the source.
      TComponent* Owner = FViewportCreated && fScene->MaterialOwner() ? fScene->MaterialOwner() : FComponents.get();
      fRuntimeMat = CreateOwned<TVorlaneRuntimeMaterialSource>(Owner);
      fRuntimeMat->SetOnCompileError(
          [this](TObject* ASender, const std::string& AMessage) { LogCompileError(ASender, AMessage); });
      fRuntimeMat->Compile();
    });
    // The NodeEditor tab is hidden.
    TabControl3->setTabVisible(1, false);
    Step("failed to load shader info", [&] { LoadShaderInfo(); });
    Step("failed to load runtime shader source code", [&] { FillEditors(); });
    // UpdatePreviewObject wraps its own work in Step, so its failure also lands in the catch
    // below.
    UpdatePreviewObject();
    EnableMaterialActions();
    // The snapshot is taken after FillEditors, so a freshly started editor counts as saved.
    MarkSaved();
    Timer1->start();
  } catch (const Exception& E) {
    EnableMaterialActions();
    MarkSaved();
    Dialogs().ShowError("The program has failed to start: " + E.Message());
  }
}

void TForm1::EnableMaterialActions() {
  // Without the material source there is nothing these actions could work on.
  const bool HasMaterial = fRuntimeMat != nullptr;
  // MenuItem4 (Quit) is not in this list, so it stays usable without a material.
  for (QAction* Action : {MenuItem7, MenuItem2, MenuItem3, MenuItem6, MenuItem9, MenuItem11})
    Action->setEnabled(HasMaterial);
}

void TForm1::LoadShaderInfo() {
  // The project changed (an input, a texture, a new or opened project).
  if (fScene && FViewportCreated) fScene->Invalidate();
  // The tree is cleared even without a material, which leaves it empty.
  TrVw_Shader->clear();
  if (!fRuntimeMat) return;
  const bool HasScene = fScene && FViewportCreated;
  // Without a viewport, null is passed for the sky box, the preview object and the light.
  const TShaderInfoItem Root =
      BuildShaderInfo(*fRuntimeMat, HasScene ? fScene->SkyBox() : nullptr,
                      HasScene ? fScene->PreviewObject() : nullptr, HasScene ? fScene->MainLight() : nullptr);
  // std::function lets the lambda call itself for each level of children.
  std::function<void(QTreeWidgetItem*, const TShaderInfoItem&)> AddChildren = [&](QTreeWidgetItem* AParent,
                                                                                  const TShaderInfoItem& AItem) {
    for (const auto& Child : AItem.Children) {
      auto* Item = new QTreeWidgetItem(AParent, {ToQString(Child.Text)});
      Item->setData(0, Qt::UserRole, Child.Tag);
      Item->setData(0, Qt::UserRole + 1, ToQString(Child.TagString));
      // The tag object is stored as a raw address. It is meaningful only while that object lives
      // and the tree has not been rebuilt.
      Item->setData(0, Qt::UserRole + 2, QVariant::fromValue(reinterpret_cast<quintptr>(Child.TagObject.Get())));
      AddChildren(Item, Child);
    }
  };
  auto* RootItem = new QTreeWidgetItem(TrVw_Shader, {ToQString(Root.Text)});
  // The root item stores only its Tag, not the string or object roles.
  RootItem->setData(0, Qt::UserRole, Root.Tag);
  AddChildren(RootItem, Root);
  TrVw_Shader->expandAll();
}

void TForm1::FillEditors() {
  // This dereferences fRuntimeMat, so it must run only after the material source exists.
  Mm_VertexShader->setPlainText(EditorText(fRuntimeMat->VertexShaderCode()));
  Mm_PixelShader->setPlainText(EditorText(fRuntimeMat->PixelShaderCode()));
}

void TForm1::TakeEditors() {
  // SetText splits the editor text back into lines, which reverses EditorText.
  TStringList Lines;
  Lines.SetText(FromQString(Mm_VertexShader->toPlainText()));
  fRuntimeMat->SetVertexShaderCode(Lines);
  Lines.SetText(FromQString(Mm_PixelShader->toPlainText()));
  fRuntimeMat->SetPixelShaderCode(Lines);
}

TVorlaneCube* TForm1::CreateCube(TMaterialSource* AMaterial, const TPoint3D& APos, const TPoint3D& ARot) {
  // Each Create* call returns null when there is no preview; callers must check the result.
  return PreviewAvailable() ? fScene->CreateCube(AMaterial, APos, ARot) : nullptr;
}

TVorlaneSphere* TForm1::CreateSphere(TMaterialSource* AMaterial, const TPoint3D& APos, const TPoint3D& ARot) {
  return PreviewAvailable() ? fScene->CreateSphere(AMaterial, APos, ARot) : nullptr;
}

TVorlaneCylinder* TForm1::CreateCylinder(TMaterialSource* AMaterial, const TPoint3D& APos, const TPoint3D& ARot) {
  return PreviewAvailable() ? fScene->CreateCylinder(AMaterial, APos, ARot) : nullptr;
}

void TForm1::UpdatePreviewObject() {
  Step("failed to create control object", [&] {
    const int Index = ComboBox1->currentIndex();
    // Index 0 maps to Cube and 2 to Cylinder. Anything else, including 1 and -1 for an empty
    // combo, maps to Sphere.
    const TPreviewObjectKind Kind = Index == 0   ? TPreviewObjectKind::Cube
                                    : Index == 2 ? TPreviewObjectKind::Cylinder
                                                 : TPreviewObjectKind::Sphere;
    if (fScene && FViewportCreated && fRuntimeMat) fScene->SetPreviewObject(Kind, fRuntimeMat);
    // The tree is rebuilt because it lists the preview object.
    LoadShaderInfo();
  });
}

void TForm1::ActivateEditorTab() {
  // The frames call this through IEditorHost. The tab is enabled before it is selected, while
  // ActivateProjectTab switches away before disabling it.
  TabControl1->setTabEnabled(1, true);
  TabControl1->setCurrentIndex(1);
}

void TForm1::ActivateProjectTab() {
  TabControl1->setCurrentIndex(0);
  TabControl1->setTabEnabled(1, false);
}

} // namespace Vorlane
