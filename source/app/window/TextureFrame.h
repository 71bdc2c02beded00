#pragma once
// The frame that edits one texture of the run-time material source.

#include "Vorlane.Material.Types.h"
#include "Vorlane.Platform.Event.h"
#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.Platform.Graphics.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace Vorlane {

class IEditorHost;
class TVorlaneRuntimeMaterialSource;

class TEditTextureFrame final : public QWidget {
public:
  TEditTextureFrame(IEditorHost& AHost, QWidget* AParent);

  /// Shows a copy of *ATex with its own image, or a new entry when ATex is null.
  void LoadTexture(TVorlaneRuntimeMaterialSource* AMaterial, const TTextureListEntry* ATex);
  /// Stores the edited entry with a copy of the shown picture. An empty key, and a
  /// rename onto another texture, are refused with a message; a new entry under a
  /// key the project holds replaces that texture only when the user says yes. The
  /// result says whether the entry was stored.
  bool SaveTexture();
  void ActivateFrame();
  void DeactivateFrame();
  /// Asks for an image file and shows it.
  void Btn_TexLoadClick();

  const TTextureListEntry& Texture() const noexcept { return fTexture; }
  /// The picture the image view shows; empty when there is none.
  const TBitmap& Picture() const noexcept { return FPicture; }
  /// The number after "texture_" in the key of a new entry (0 to 999999).
  TEvent<int()> RandomNumber;

  // Owned by this frame (Qt parent).
  QPointer<QLineEdit> Edt_TexName;
  QPointer<QCheckBox> ChkBx_TexEnabled;
  QPointer<QLabel> Img_TexImage;
  QPointer<QToolButton> Btn_TexLoad;
  QPointer<QLineEdit> Edt_TexFilename;
  QPointer<QPushButton> Btn_TexApply;

private:
  void Btn_TexApplyClick();
  void ShowPicture();

  /// The window that made this frame its child: it outlives the frame.
  IEditorHost& FHost;
  std::string fLatestPath;
  /// Guarded: reads null once the source is freed, and Apply then stores nothing.
  TGuardedPtr<TVorlaneRuntimeMaterialSource> fMaterial;
  TTextureListEntry fTexture;
  /// The working copy is not (yet) a texture of the project.
  bool FIsNew = true;
  /// The picture's name as picked or loaded, byte for byte.
  std::string FFilename;
  TBitmap FPicture;
};

} // namespace Vorlane
