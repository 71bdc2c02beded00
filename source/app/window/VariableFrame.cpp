/*
 * Edits one input variable of the run-time material source in a form. LoadVariable copies an
 * existing input, or a fresh default, into fVariable and fills the controls. The Kind combo
 * switches between a fixed list of internal names and a free name with a typed value. Apply checks
 * the name and the value, removes the old entry only on a rename, stores the input, then asks the
 * host to rebuild the project tree and return to it. Because the frame edits a copy, nothing
 * reaches the material until Apply succeeds.
 */
#include "VariableFrame.h"

#include "Vorlane.Editor.Dialogs.h"
#include "Vorlane.Editor.Host.h"
#include "Vorlane.Editor.ShaderInfo.h"
#include "Vorlane.Editor.Strings.h"
#include "Vorlane.Material.Runtime.h"

#include <fmt/format.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>
#include <climits>
#include <optional>

namespace Vorlane {

// These are the nine names an Internal input may take; the name combo offers exactly these.
const char* const InternalInputNames[9] = {"ModelViewProjMatrix", "ModelViewProjMatrixIT", "ModelMatrix",
                                           "ModelMatrixIT",       "EyePos",                "CameraMatrix",
                                           "CameraMatrixInv",     "ProjectionMatrix",      "ScreenMatrix"};

namespace {

// These match the order of CmbBx_VarType's items. LoadVariable and SaveVariable convert between
// this index and TInputVariableType by plain casts, so both orders must stay aligned.
constexpr int KindDefault = 0;
constexpr int KindInternal = 1;
constexpr int KindReference = 2;

QComboBox* NewCombo(QWidget* AParent, const char* AName, std::initializer_list<const char*> AItems) {
  auto* Combo = new QComboBox(AParent);
  Combo->setObjectName(QString::fromLatin1(AName));
  for (const char* Item : AItems) Combo->addItem(QString::fromLatin1(Item));
  Combo->setCurrentIndex(0);
  return Combo;
}

QLabel* AddRow(QGridLayout& AGrid, int ARow, const char* ACaption, QWidget* AControl) {
  // A null caption adds no label and returns null. The label takes the control's parent.
  QLabel* Label = nullptr;
  if (ACaption) {
    Label = new QLabel(QString::fromLatin1(ACaption), AControl->parentWidget());
    Label->setFixedWidth(93);
    AGrid.addWidget(Label, ARow, 0);
  }
  AControl->setFixedHeight(32);
  AGrid.addWidget(AControl, ARow, 1);
  return Label;
}

/// The property path of a Reference input, which it keeps as text.
std::string ReferencePath(const TInputVariable& AVar) {
  // An empty value gives an empty path, and a string value is the path itself. Any other value is
  // formatted as a Texture value.
  if (AVar.Value.IsEmpty()) return {};
  if (AVar.Value.Kind() == TTypeKind::tkString) return AVar.Value.AsString();
  return TVorlaneRuntimeMaterialSource::ContextShaderVariableKindToString(TContextShaderVariableKind::Texture,
                                                                          AVar.Value);
}

/// What a value of AKind looks like when typed.
const char* ValueHint(TContextShaderVariableKind AKind) {
  switch (AKind) {
    case TContextShaderVariableKind::Float: return "type one number, such as 0.5";
    case TContextShaderVariableKind::Float2: return "type 2 numbers separated by blanks, such as 0.5 1";
    case TContextShaderVariableKind::Float3: return "type 3 numbers separated by blanks, such as 0.5 0.5 1";
    case TContextShaderVariableKind::Vector: return "type 4 numbers separated by blanks, such as 0.5 0.5 1 1";
    case TContextShaderVariableKind::Matrix: return "type 16 numbers separated by blanks, row by row";
    // Texture has no typed form, so it gets an empty hint.
    case TContextShaderVariableKind::Texture: break;
  }
  return "";
}

} // namespace

TEditVariableFrame::TEditVariableFrame(IEditorHost& AHost, QWidget* AParent)
    : QWidget(AParent), FHost(AHost) {
  setObjectName(QStringLiteral("VariableFrame"));
  resize(320, 467);
  auto* Grid = new QGridLayout(this);
  CmbBx_VarInternalName = NewCombo(this, "CmbBx_VarInternalName", {});
  for (const char* Name : InternalInputNames) CmbBx_VarInternalName->addItem(QString::fromLatin1(Name));
  CmbBx_VarInternalName->setCurrentIndex(0);
  Edt_VarName = new QLineEdit(this);
  Edt_VarName->setObjectName(QStringLiteral("Edt_VarName"));
  ChkBx_VarEnabled = new QCheckBox(QStringLiteral("Enabled"), this);
  ChkBx_VarEnabled->setObjectName(QStringLiteral("ChkBx_VarEnabled"));
  Edt_VarIndex = new QSpinBox(this);
  Edt_VarIndex->setObjectName(QStringLiteral("Edt_VarIndex"));
  // The full int range lets any stored index show without clamping.
  Edt_VarIndex->setRange(INT_MIN, INT_MAX);
  CmbBx_VarType = NewCombo(this, "CmbBx_VarType", {"Default", "Internal", "Reference"});
  CmbBx_VarDataType =
      NewCombo(this, "CmbBx_VarDataType", {"Float", "Vector2f", "Vector3f", "Vector4f", "Matrix4x4", "Texture"});
  CmbBx_Shader = NewCombo(this, "CmbBx_Shader", {"VertexShader", "PixelShader"});
  Edt_VarValue = new QLineEdit(this);
  Edt_VarValue->setObjectName(QStringLiteral("Edt_VarValue"));
  Btn_VarApply = new QPushButton(QStringLiteral("Apply"), this);
  Btn_VarApply->setObjectName(QStringLiteral("Btn_VarApply"));

  FInternalNameLabel = AddRow(*Grid, 0, "Name", CmbBx_VarInternalName);
  FNameLabel = AddRow(*Grid, 1, "Name", Edt_VarName);
  AddRow(*Grid, 2, nullptr, ChkBx_VarEnabled);
  AddRow(*Grid, 3, "Index", Edt_VarIndex);
  AddRow(*Grid, 4, "Kind", CmbBx_VarType);
  AddRow(*Grid, 5, "Datatype", CmbBx_VarDataType);
  AddRow(*Grid, 6, "Shader", CmbBx_Shader);
  FValueLabel = AddRow(*Grid, 7, "Value", Edt_VarValue);
  AddRow(*Grid, 8, nullptr, Btn_VarApply);
  Grid->setRowStretch(9, 1);

  connect(CmbBx_VarType.data(), &QComboBox::currentIndexChanged, this, [this] { CmbBx_VarTypeChange(); });
  connect(Btn_VarApply.data(), &QPushButton::clicked, this, [this] { Btn_VarApplyClick(); });
  // fVariable holds a fresh default input before the first LoadVariable.
  TInputVariable::Create(fVariable);
}

void TEditVariableFrame::ShowInternalName(bool AInternal) {
  CmbBx_VarInternalName->setVisible(AInternal);
  FInternalNameLabel->setVisible(AInternal);
  Edt_VarName->setVisible(!AInternal);
  FNameLabel->setVisible(!AInternal);
  Edt_VarValue->setVisible(!AInternal);
  FValueLabel->setVisible(!AInternal);
  // findText returns -1 for a name outside the nine, which leaves the combo with no selection.
  // SaveVariable then finds no name and refuses.
  if (AInternal)
    CmbBx_VarInternalName->setCurrentIndex(CmbBx_VarInternalName->findText(ToQString(fVariable.Variable.Name)));
  else
    Edt_VarName->setText(ToQString(fVariable.Variable.Name));
}

void TEditVariableFrame::LoadVariable(TVorlaneRuntimeMaterialSource* AMaterial, const TInputVariable* AVar) {
  fMaterial = AMaterial;
  // A null AVar starts a new input with default settings.
  if (AVar) fVariable = *AVar;
  else TInputVariable::Create(fVariable);

  // This stops the Kind combo's change signal from re-running CmbBx_VarTypeChange while the fields
  // are filled. ShowInternalName has already applied the stored kind.
  const QSignalBlocker Blocker(CmbBx_VarType);
  ChkBx_VarEnabled->setChecked(fVariable.Enabled);
  ShowInternalName(fVariable.InputType == TInputVariableType::ivtInternal);
  Edt_VarIndex->setValue(fVariable.Variable.Index);
  CmbBx_VarType->setCurrentIndex(static_cast<int>(fVariable.InputType));
  CmbBx_VarDataType->setCurrentIndex(static_cast<int>(fVariable.Variable.Kind));
  CmbBx_Shader->setCurrentIndex(static_cast<int>(fVariable.Variable.ShaderKind));
  Edt_VarValue->setText(ToQString(
      fVariable.InputType == TInputVariableType::ivtReference
          ? ReferencePath(fVariable)
          : TVorlaneRuntimeMaterialSource::ContextShaderVariableKindToString(fVariable.Variable.Kind,
                                                                             fVariable.Value)));
}

void TEditVariableFrame::CmbBx_VarTypeChange() {
  const int Kind = CmbBx_VarType->currentIndex();
  // An empty combo reports -1, and the visible rows are left as they are.
  if (Kind < 0) return;
  ShowInternalName(Kind == KindInternal);
}

bool TEditVariableFrame::SaveVariable() {
  // Without a material source, nothing is stored and no message is shown.
  if (!fMaterial) return false;
  const int Kind = CmbBx_VarType->currentIndex();
  std::string NewName;
  if (Kind == KindDefault || Kind == KindReference) NewName = FromQString(Edt_VarName->text());
  else if (Kind == KindInternal && CmbBx_VarInternalName->currentIndex() >= 0)
    NewName = FromQString(CmbBx_VarInternalName->currentText());

  // Storing under a name replaces what is stored there, so a rename onto another
  // input would delete it without a word; an empty name cannot be declared at all.
  if (NewName.empty()) {
    FHost.Dialogs().ShowMessage("An input needs a name.");
    return false;
  }
  // Keeping the same name is allowed and overwrites the input itself; taking another input's name
  // is refused.
  if (NewName != fVariable.Variable.Name && fMaterial->GetInputs().ContainsKey(NewName)) {
    FHost.Dialogs().ShowMessage(fmt::format("An input named \"{}\" exists already.", NewName));
    return false;
  }

  // A value that cannot be read is refused before anything changes: stored as
  // zeros it would look applied while the value typed is lost.
  const auto DataType = static_cast<TContextShaderVariableKind>(std::max(0, CmbBx_VarDataType->currentIndex()));
  std::optional<TValue> DefaultValue;
  if (Kind == KindDefault) {
    const std::string Text = FromQString(Edt_VarValue->text());
    // Only Default inputs carry a typed value. Internal inputs keep their loaded value, and
    // Reference inputs keep the raw text.
    DefaultValue = TVorlaneRuntimeMaterialSource::TryStringToContextShaderVariableKind(DataType, Text);
    if (!DefaultValue) {
      FHost.Dialogs().ShowMessage(fmt::format("The value \"{}\" of the input \"{}\" cannot be read as a {}: {}.", Text,
                                              NewName, DataTypeCaption(DataType), ValueHint(DataType)));
      return false;
    }
  }

  // The old entry is removed only after every check has passed, so a refusal leaves the material
  // untouched.
  if (NewName != fVariable.Variable.Name) fMaterial->RemoveInputVariable(fVariable.Variable.Name);
  fVariable.Enabled = ChkBx_VarEnabled->isChecked();
  fVariable.Variable.Name = NewName;
  fVariable.Variable.Index = Edt_VarIndex->value();
  fVariable.Variable.Kind = DataType;
  fVariable.Variable.ShaderKind = static_cast<TContextShaderKind>(std::max(0, CmbBx_Shader->currentIndex()));
  fVariable.InputType = static_cast<TInputVariableType>(std::max(0, Kind));
  // Internal inputs keep the Value copied in by LoadVariable.
  if (Kind == KindDefault) fVariable.Value = std::move(*DefaultValue);
  else if (Kind == KindReference)
    fVariable.Value = TValue::From(FromQString(Edt_VarValue->text()));
  fMaterial->AddInputVariable(fVariable);
  return true;
}

void TEditVariableFrame::ActivateFrame() {
  show();
  // Shows the frame first, then enables and selects the Editor tab.
  FHost.ActivateEditorTab();
}

void TEditVariableFrame::DeactivateFrame() {
  FHost.ActivateProjectTab();
  hide();
}

void TEditVariableFrame::Btn_VarApplyClick() {
  // On a refusal the frame stays open with the typed values, so the user can correct them.
  if (!SaveVariable()) return;
  // The tree is rebuilt before the frame closes, so it lists the stored input.
  FHost.LoadShaderInfo();
  DeactivateFrame();
}

} // namespace Vorlane
