#pragma once
// The editor's main window: the project tree, the preview viewport, both shader
// editors with the output log, the menus, and the start-up that builds the preview
// scene and the run-time material source.

#include "Vorlane.Editor.Dialogs.h"
#include "Vorlane.Editor.Host.h"
#include "Vorlane.Editor.PreviewScene.h"
#include "Vorlane.Platform.Event.h"
#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.Platform.Vectors.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>

class QAction;
class QCloseEvent;
class QEvent;
class QObject;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QTabWidget;
class QTimer;
class QTreeWidget;
class QWidget;

namespace Vorlane {

class TComponent;
class TEditTextureFrame;
class TMaterialSource;
class TEditVariableFrame;
class TObject;
class TViewportWidget;
class TVorlaneRuntimeMaterialSource;
enum class TViewportMouseButton;

/// What the window is built with. Every member may stay empty: Qt dialogs, no
/// preview, and the executable's folder are taken then.
struct TForm1Options {
  std::unique_ptr<IEditorDialogs> Dialogs;
  /// Makes the preview scene; a preview that cannot be made leaves the editor
  /// working without one.
  TEvent<std::unique_ptr<IPreviewScene>()> SceneFactory;
  /// The folder holding "cubemap/" and the first folder of the image dialog.
  std::string ApplicationDir;
};

class TForm1 final : public QMainWindow, private IEditorHost {
public:
  explicit TForm1(TForm1Options AOptions = {}, QWidget* AParent = nullptr);
  ~TForm1() override;

  /// Builds the preview scene and the material source, fills the tree and the
  /// editors, and starts the timer. A failure shows "The program has failed to
  /// start: " and the failed step's message; the window stays as far as it was built.
  void FormCreate();

  /// A new preview primitive in the viewport (size 4, 128 subdivisions) at
  /// (APos.X, 0, APos.Z), turned by ARot, wearing AMaterial; null when there is no
  /// viewport.
  TVorlaneCube* CreateCube(TMaterialSource* AMaterial, const TPoint3D& APos, const TPoint3D& ARot);
  TVorlaneSphere* CreateSphere(TMaterialSource* AMaterial, const TPoint3D& APos, const TPoint3D& ARot);
  TVorlaneCylinder* CreateCylinder(TMaterialSource* AMaterial, const TPoint3D& APos, const TPoint3D& ARot);

  /// Rebuilds the project tree from the material source.
  void LoadShaderInfo() override;
  /// Opens the project AFileName as File > Open does once the file is chosen; a
  /// failure shows "Failed to load from shader file: " and keeps the open project.
  bool LoadProject(const std::string& AFileName);
  /// Opens AFileName and compiles it, as --open does at start; what the load
  /// reported stays in Output above what the compile reports.
  void OpenAtStart(const std::string& AFileName);

  // Handlers, as the menus, the timer and the viewport call them.
  void Timer1Timer();
  void ComboBox1Change();
  void TrVw_ShaderDblClick();
  void MenuItem6Click();  // Project > Compile
  void MenuItem7Click();  // File > New
  void MenuItem2Click();  // File > Open
  void MenuItem3Click();  // File > Save
  void MenuItem4Click();  // File > Quit
  void MenuItem9Click();  // Project > Variables > New
  void MenuItem11Click(); // Project > Textures > New
  void ViewportMouseDown(TViewportMouseButton AButton, float AX, float AY);
  void ViewportMouseUp(TViewportMouseButton AButton, float AX, float AY);
  void ViewportMouseMove(bool ALeft, float AX, float AY);
  bool ViewportMouseWheel(int AWheelDelta);
  void LogCompileError(TObject* ASender, const std::string& AMessage);

  TVorlaneRuntimeMaterialSource* RuntimeMaterial() const noexcept { return fRuntimeMat; }
  IPreviewScene* Scene() const noexcept { return fScene.get(); }
  /// The viewport exists and draws the preview.
  bool PreviewAvailable() const noexcept { return fScene && FViewportCreated; }
  TEditVariableFrame* VariableFrame() const noexcept;
  TEditTextureFrame* TextureFrame() const noexcept;
  const std::string& LatestDir() const noexcept { return FLatestDir; }
  float LightPos() const noexcept { return fLightPos; }
  IEditorDialogs& Dialogs() override;
  /// The project differs from what was last opened, saved or started afresh:
  /// what Save would write now is not what was written or read then.
  bool HasUnsavedChanges() const;

  // Controls, named as the window's user sees them; owned by the window (Qt parents).
  QPointer<QTabWidget> TabControl1;
  QPointer<QWidget> TbItm_Project;
  QPointer<QWidget> TbItm_Edit;
  QPointer<QTreeWidget> TrVw_Shader;
  QPointer<QComboBox> ComboBox1;
  QPointer<QTabWidget> TabControl3;
  QPointer<QWidget> TbItm_Viewport;
  QPointer<QWidget> TbItm_NodeEditor;
  QPointer<QWidget> Panel1;
  QPointer<TViewportWidget> Viewport;
  QPointer<QLabel> Label1;
  QPointer<QLabel> Label2;
  QPointer<QTabWidget> TabControl2;
  QPointer<QPlainTextEdit> Mm_VertexShader;
  QPointer<QPlainTextEdit> Mm_PixelShader;
  QPointer<QWidget> TbItm_Output;
  QPointer<QPlainTextEdit> Mm_Log;
  QPointer<QTimer> Timer1;
  QPointer<QAction> MenuItem7;
  QPointer<QAction> MenuItem2;
  QPointer<QAction> MenuItem3;
  QPointer<QAction> MenuItem4;
  QPointer<QAction> MenuItem6;
  QPointer<QAction> MenuItem9;
  QPointer<QAction> MenuItem11;

protected:
  /// Closing the window asks first when unsaved work would be lost.
  void closeEvent(QCloseEvent* AEvent) override;
  /// Every input the user gives may change what the preview shows (an edit, a
  /// compile, a drag): the preview draws its next frame anew.
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
  void CreateControls();
  void CreateActions();
  void UpdatePreviewObject();
  void FillEditors();
  void TakeEditors();
  /// Compile without clearing Output first.
  void CompileEditors();
  void EnableMaterialActions();
  /// Hides the input and texture frames and returns to the project tree.
  void CloseEditorFrames();
  void Log(const std::string& ALine);
  /// What Save would write now.
  std::string ProjectState() const;
  void MarkSaved();
  /// True when nothing unsaved would be lost, or the user agreed to lose it.
  bool ConfirmDiscard(const std::string& AQuestion);
  void ActivateEditorTab() override;
  void ActivateProjectTab() override;
  std::string ApplicationDir() const override;

  TForm1Options FOptions;
  std::unique_ptr<IEditorDialogs> FDialogs;
  /// Owns the material source when there is no viewport to own it.
  std::unique_ptr<TComponent> FComponents;
  std::unique_ptr<IPreviewScene> fScene;
  bool FViewportCreated = false;
  std::string FSceneError;
  /// Owned by the scene's viewport or by FComponents.
  TGuardedPtr<TVorlaneRuntimeMaterialSource> fRuntimeMat;
  float fLightPos = 0;
  bool fMove = false;
  TPointF fLatest{};
  std::string FLatestDir;
  int FTextureCounter = 0;
  std::string FSavedState;
  // Owned by the window (Qt parents).
  QPointer<TEditVariableFrame> fVarFrame;
  QPointer<TEditTextureFrame> fTexFrame;
};

} // namespace Vorlane
