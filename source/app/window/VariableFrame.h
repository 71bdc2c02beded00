#pragma once
// The frame that edits one input of the run-time material source.

#include "Vorlane.Material.Types.h"
#include "Vorlane.Platform.GuardedPtr.h"

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace Vorlane {

class IEditorHost;
class TVorlaneRuntimeMaterialSource;

class TEditVariableFrame final : public QWidget {
public:
  TEditVariableFrame(IEditorHost& AHost, QWidget* AParent);

  /// Shows a copy of *AVar, or of a new input when AVar is null.
  void LoadVariable(TVorlaneRuntimeMaterialSource* AMaterial, const TInputVariable* AVar);
  /// Stores the edited input in the material source. A new name that is empty or
  /// names another input is refused with a message; the result says whether the
  /// input was stored.
  bool SaveVariable();
  void ActivateFrame();
  void DeactivateFrame();

  /// The working copy, as loaded or last saved.
  const TInputVariable& Variable() const noexcept { return fVariable; }

  // Owned by this frame (Qt parent).
  QPointer<QComboBox> CmbBx_VarInternalName;
  QPointer<QLineEdit> Edt_VarName;
  QPointer<QCheckBox> ChkBx_VarEnabled;
  QPointer<QSpinBox> Edt_VarIndex;
  QPointer<QComboBox> CmbBx_VarType;
  QPointer<QComboBox> CmbBx_VarDataType;
  QPointer<QComboBox> CmbBx_Shader;
  QPointer<QLineEdit> Edt_VarValue;
  QPointer<QPushButton> Btn_VarApply;

private:
  void Btn_VarApplyClick();
  void CmbBx_VarTypeChange();
  void ShowInternalName(bool AInternal);

  /// The window that made this frame its child: it outlives the frame.
  IEditorHost& FHost;
  /// Guarded: reads null once the source is freed, and Apply then stores nothing.
  TGuardedPtr<TVorlaneRuntimeMaterialSource> fMaterial;
  TInputVariable fVariable;
  // Owned by this frame (Qt parent), as are the public controls above.
  QPointer<QLabel> FInternalNameLabel;
  QPointer<QLabel> FNameLabel;
  QPointer<QLabel> FValueLabel;
};

/// The nine names the engine supplies values for, in the order the frame lists them.
extern const char* const InternalInputNames[9];

} // namespace Vorlane
