// What the main window does for its menus, timer, tree and viewport.

#include "Unit1.h"

#include "TextureFrame.h"
#include "VariableFrame.h"
#include "Vorlane.Editor.Dialogs.h"
#include "Vorlane.Editor.ShaderInfo.h"
#include "Vorlane.Editor.Strings.h"
#include "Vorlane.Editor.ViewportWidget.h"
#include "Vorlane.Material.Runtime.h"
#include "Vorlane.Platform.SysUtils.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTreeWidget>

#include <cmath>
#include <filesystem>

namespace Vorlane {

namespace {

/// A number as the user reads it: two decimals, grouped thousands, the user's locale.
QString DisplayNumber(double AValue) { return QLocale::system().toString(AValue, 'f', 2); }

std::string FolderOf(const std::string& AFileName) {
  return std::filesystem::path(AFileName).parent_path().string();
}

} // namespace

void TForm1::Timer1Timer() {
  const double Fps = fScene && FViewportCreated ? fScene->FPS() : 0.0;
  setWindowTitle(QStringLiteral("Vorlane 3D - Shadewright - %1 FPS").arg(DisplayNumber(Fps)));
  if (fScene && FViewportCreated && fScene->MainLight()) {
    fLightPos = static_cast<float>(static_cast<double>(fLightPos) + 0.1);
    fScene->SetLightAbsolutePosition(TVector3D{5.0f * std::sin(fLightPos), -5.0f, 5.0f * std::cos(fLightPos), 1.0f});
  }
  if (fScene && FViewportCreated) {
    // The pivot turns on without limit; the readout shows where it points within
    // one turn.
    const auto WithinATurn = [](float AAngle) { return DisplayNumber(std::fmod(static_cast<double>(AAngle), 360.0) + 0.0); };
    if (const auto Angles = fScene->PivotRotation())
      Label1->setText(QStringLiteral("camera: (%1°, %2°, %3°)")
                          .arg(WithinATurn(Angles->X), WithinATurn(Angles->Y), WithinATurn(Angles->Z)));
  }
}

void TForm1::ComboBox1Change() {
  try {
    UpdatePreviewObject();
  } catch (const Exception& E) {
    Dialogs().ShowError(E.Message());
  }
}

void TForm1::TrVw_ShaderDblClick() {
  const QTreeWidgetItem* Item = TrVw_Shader ? TrVw_Shader->currentItem() : nullptr;
  if (!Item || !fRuntimeMat) return;
  const int Tag = Item->data(0, Qt::UserRole).toInt();
  const std::string Key = FromQString(Item->data(0, Qt::UserRole + 1).toString());
  if (Tag == ShaderInfoInput && fVarFrame) {
    const TInputVariable* Input = fRuntimeMat->GetInputs().Find(Key);
    if (!Input) return;
    fVarFrame->LoadVariable(fRuntimeMat, Input);
    if (fTexFrame) fTexFrame->hide();
    fVarFrame->ActivateFrame();
  } else if (Tag == ShaderInfoTexture && fTexFrame) {
    const TTextureListEntry* Entry = fRuntimeMat->Textures().Find(Key);
    if (!Entry) return;
    fTexFrame->LoadTexture(fRuntimeMat, Entry);
    if (fVarFrame) fVarFrame->hide();
    fTexFrame->ActivateFrame();
  }
}

void TForm1::MenuItem6Click() {
  Mm_Log->clear();
  CompileEditors();
}

void TForm1::CompileEditors() {
  if (!fRuntimeMat) return;
  try {
    TakeEditors();
    fRuntimeMat->Compile();
  } catch (const Exception& E) {
    LogCompileError(fRuntimeMat->Material(), E.Message());
  }
  if (fScene && FViewportCreated) fScene->Invalidate();
}

void TForm1::MenuItem7Click() {
  if (!fRuntimeMat) return;
  // Unsaved work is not thrown away without a word (Undo cannot bring it back).
  if (!ConfirmDiscard("Do you really want to start a new shader?")) return;
  fRuntimeMat->Clear();
  // Output speaks of the project on screen: the old one's messages go with it.
  Mm_Log->clear();
  CloseEditorFrames();
  LoadShaderInfo();
  FillEditors();
  MarkSaved();
}

void TForm1::CloseEditorFrames() {
  // What the frames hold belongs to the project that was replaced: applied to the
  // new one, it would overwrite an input or texture of the same name.
  if (fVarFrame && fVarFrame->isVisibleTo(this)) fVarFrame->DeactivateFrame();
  if (fTexFrame && fTexFrame->isVisibleTo(this)) fTexFrame->DeactivateFrame();
}

void TForm1::MenuItem2Click() {
  if (!Dialogs().Confirm("The current settings will be lost!\nDo you really want to load a shader from file?")) return;
  TFileDialogOptions Options;
  Options.InitialDir = FLatestDir;
  const auto FileName = Dialogs().OpenFile(Options);
  if (!FileName) return;
  FLatestDir = FolderOf(*FileName);
  LoadProject(*FileName);
}

void TForm1::OpenAtStart(const std::string& AFileName) {
  // What the load reported (a picture that has gone, a value that cannot be read)
  // stays: the compile adds its own lines below.
  if (LoadProject(AFileName)) CompileEditors();
}

bool TForm1::LoadProject(const std::string& AFileName) {
  if (!fRuntimeMat) return false;
  try {
    // Loading takes the file over only when all of it applied, so a failure leaves
    // the open project, its tree and its editors as they were, and Output with
    // them. Once it applied, Output keeps only what the load reported.
    const QString Before = Mm_Log->toPlainText();
    Mm_Log->clear();
    try {
      fRuntimeMat->LoadFromFile(AFileName);
    } catch (...) {
      Mm_Log->setPlainText(Before);
      throw;
    }
    CloseEditorFrames();
    LoadShaderInfo();
    FillEditors();
    MarkSaved();
    return true;
  } catch (const Exception& E) {
    Dialogs().ShowError("Failed to load from shader file: " + E.Message());
    return false;
  }
}

void TForm1::MenuItem3Click() {
  TFileDialogOptions Options;
  Options.Title = "Select your destination ...";
  Options.Filter = "Vorlane 3D Shader Project (*.n3ms)|*.n3ms";
  Options.DefaultExt = "n3ms";
  Options.InitialDir = FLatestDir;
  const auto FileName = Dialogs().SaveFile(Options);
  if (!FileName) return;
  FLatestDir = FolderOf(*FileName);
  if (!fRuntimeMat) return;
  try {
    TakeEditors();
    fRuntimeMat->SaveToFile(*FileName);
  } catch (const Exception& E) {
    Dialogs().ShowError(E.Message());
    return;
  }
  MarkSaved();
  // The dialog may have read a name other than the one typed: Output says which
  // file holds the project now.
  Log("Stored in " + *FileName);
  Dialogs().ShowMessage("Shader successfully stored.");
}

void TForm1::MenuItem4Click() {
  // Closing asks when unsaved work would be lost; a No keeps the editor running.
  if (close()) QCoreApplication::quit();
}

void TForm1::MenuItem9Click() {
  if (!fVarFrame || !fRuntimeMat) return;
  TInputVariable Input;
  TInputVariable::Create(Input);
  fVarFrame->LoadVariable(fRuntimeMat, &Input);
  if (fTexFrame) fTexFrame->hide();
  fVarFrame->ActivateFrame();
}

void TForm1::MenuItem11Click() {
  // The name offered is one the project does not hold yet (an opened project may
  // hold "texture0" already), so that OK and Apply never replace a texture.
  if (fRuntimeMat)
    while (fRuntimeMat->Textures().ContainsKey("texture" + std::to_string(FTextureCounter))) ++FTextureCounter;
  const auto Name =
      Dialogs().InputQuery("Please give this texture a name...", "Name", "texture" + std::to_string(FTextureCounter));
  if (!Name || !fTexFrame || !fRuntimeMat) return;
  ++FTextureCounter;
  TTextureListEntry Entry;
  TTextureListEntry::Create(Entry, *Name);
  fTexFrame->LoadTexture(fRuntimeMat, &Entry);
  if (fVarFrame) fVarFrame->hide();
  fTexFrame->ActivateFrame();
}

void TForm1::ViewportMouseDown(TViewportMouseButton, float AX, float AY) {
  fMove = true;
  fLatest = TPointF{AX, AY};
}

void TForm1::ViewportMouseUp(TViewportMouseButton, float, float) { fMove = false; }

void TForm1::ViewportMouseMove(bool ALeft, float AX, float AY) {
  if (!fScene || !FViewportCreated || !fMove) return;
  const auto Angles = fScene->PivotRotation();
  if (!Angles) return;
  if (ALeft) {
    TPoint3D Rotated = *Angles;
    Rotated.X -= AY - fLatest.Y;
    Rotated.Y += AX - fLatest.X;
    fScene->SetPivotRotation(Rotated);
  }
  fLatest = TPointF{AX, AY};
}

bool TForm1::ViewportMouseWheel(int AWheelDelta) {
  if (fScene && FViewportCreated) {
    if (const auto Z = fScene->CameraZ()) fScene->SetCameraZ(*Z + (AWheelDelta < 0 ? -0.5f : 0.5f));
  }
  return true;
}

void TForm1::LogCompileError(TObject*, const std::string& AMessage) {
  // The tab first: a log that is out of view cannot place its text where the
  // message begins.
  if (TabControl2->currentWidget() != TbItm_Output) TabControl2->setCurrentWidget(TbItm_Output);
  Log(AMessage);
}

} // namespace Vorlane
