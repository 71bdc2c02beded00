#pragma once
// The property editor of the node-graph editor: one labelled input control per
// published property of an object, built from the class's property table, and
// written back when the user presses "Apply". Its user can take over building or
// writing any property through hooks.

#include "Vorlane.Platform.Event.h"
#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.Platform.Rtti.h"
#include "Vorlane.UI.FlowChart.Calls.h"
#include "Vorlane.UI.FlowChart.Types.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>


namespace Vorlane {

using TOnVorlaneDialogueEditEvent = TEvent<void(TObject* AItem, TFlowChartPattern* AUIElement)>;
/// Builds the controls of one property; returns the height they take, margins included.
using TOnVorlaneDialogueEditControlLoad =
    TEvent<float(QWidget* AParent, TObject* AItem, const std::string& AName, const TTypeInfo* AType,
                        TTypeKind ATypeKind, const TValue& AValue, bool AIsWritable, bool& AHandled)>;
using TOnVorlaneDialogueEditControlSave =
    TEvent<void(TObject* AItem, QWidget* ACtrl, const std::string& APropName, const std::string& ASubPropName,
                       TTypeKind AKind, const TTypeInfo* AType, const TPropertyInfo* AProp, const TValue& AValue,
                       bool& AHandled)>;
using TOnVorlaneDialogueEditUnknownTypeFound =
    TEvent<float(TObject* AItem, const std::string& AName, const TTypeInfo* AType, TTypeKind ATypeKind,
                        const TValue& AValue, bool AIsWritable)>;

/// A number field over the full range of its type. It keeps the text it was loaded
/// with, so that only fields the user changed are written back.
class TFlowChartNumberBox : public QLineEdit {
  Q_OBJECT
public:
  enum class TValueType { Integer, UnsignedInteger, Float };
  TFlowChartNumberBox(TValueType AType, QWidget* AParent);
  TValueType ValueType() const noexcept { return FType; }
  /// The shortest text that reads back as AValue; as a single when ASingle is set.
  void SetFloat(double AValue, bool ASingle);
  /// AValue with exactly ADecimals digits after the point.
  void SetFixed(double AValue, int ADecimals);
  void SetInteger(std::int64_t AValue);
  void SetUnsigned(std::uint64_t AValue);
  /// The value; an empty or malformed text raises EConvertError.
  double Float() const;
  std::int64_t Integer() const;
  std::uint64_t Unsigned() const;
  /// Whether the text differs from what was loaded.
  bool IsChanged() const { return text() != FLoaded; }

private:
  void Loaded(const QString& AText);
  TValueType FType;
  QString FLoaded;
};

class TFlowChartEditorFrame : public QWidget {
  Q_OBJECT
public:
  explicit TFlowChartEditorFrame(QWidget* AParent = nullptr);
  ~TFlowChartEditorFrame() override;

  // Each reads null once the caller freed it; without its field group the editor
  // builds and writes nothing.
  QPushButton* Btn_Apply() const noexcept { return FBtn_Apply; }
  QScrollArea* VertScrollBox() const noexcept { return FVertScrollBox; }
  /// Owner and parent of every built control.
  QWidget* Grp_Fields() const noexcept { return FGrp_Fields; }
  /// Null once the canvas is freed.
  TFlowChartFrame* FlowChart() const noexcept { return FFlowChart; }
  void SetFlowChart(TFlowChartFrame* AValue);
  TFlowChartPattern* UIElement() const noexcept { return FUIElement; }
  TObject* Instance() const noexcept { return FInstance; }

  TOnVorlaneDialogueEditEvent OnEdit;
  TOnVorlaneDialogueEditEvent OnApply;
  TOnVorlaneDialogueEditControlLoad OnControlLoad;
  TOnVorlaneDialogueEditControlSave OnControlSave;
  TOnVorlaneDialogueEditUnknownTypeFound OnUnknownType;

  /// Frees every built control.
  void Clear();
  /// Edits the instance behind AUIElement; hides the frame when there is none.
  void LoadItem(TFlowChartPattern* AUIElement);
  void LoadInstance(TObject* AInstance);
  /// Writes the changed fields back, fires OnApply and hides the frame. Errors of a
  /// property's writer propagate; fields written before keep their values.
  void Apply();
  /// The height of the field group: 32 plus what every property's controls took.
  int FieldGroupHeight() const;

signals:
  /// "Apply" failed; the text is the error's.
  void ErrorRaised(const QString& AMessage);

private:
  void Load(TObject* AObject, TFlowChartPattern* AUIElement);
  /// What a hook's call uses besides its sender: the object given and the pattern edited.
  TFlowChartUses Uses(TObject* AObject) const;
  /// Edits nothing any more: no rows, no object, hidden.
  void Drop();
  /// The object Apply writes into: the pattern's instance, or the object loaded.
  TObject* Target() const;
  /// False when a hook freed the editor, or loaded or cleared the editor (ALoad is no
  /// longer the current load); then the caller reads nothing of this.
  bool BuildFields(TObject* AObject, std::uint64_t ALoad);
  /// The height the controls took; none when a hook freed the editor or loaded it anew.
  std::optional<float> BuildControls(TObject* AObject, const TPropertyInfo& AProperty, const TValue& AValue);
  void SaveControl(TObject* ATarget, QWidget* AControl);
  void AddRow(QWidget* AControl, QLabel* ACaption, float ATop, float AHeight, float ALeft, float ARight);
  void PlaceRows();
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

  /// The controls belong to FGrp_Fields (Qt parent) and the caller may free any of
  /// them: a row whose control is gone is left out of the layout.
  struct TRow {
    QPointer<QWidget> Control;
    QPointer<QLabel> Caption;
    float Top, Height, Left, Right;
  };

  // Owned by this frame (Qt parent); the caller may free any of them.
  QPointer<QPushButton> FBtn_Apply;
  QPointer<QScrollArea> FVertScrollBox;
  QPointer<QWidget> FGrp_Fields;
  // Guarded: read null once their component is freed.
  TGuardedPtr<TFlowChartFrame> FFlowChart;
  TGuardedPtr<TFlowChartPattern> FUIElement;
  // Reads null once the object is freed.
  TGuardedPtr<TObject> FInstance;
  /// Whether the load edits a pattern's object (FUIElement was set).
  bool FEditsPattern = false;
  /// Drops the rows once the object edited or its pattern goes.
  std::unique_ptr<class TFlowChartFreeWatch> FWatch;
  std::vector<TRow> FRows;
  /// Counts loads and clears: a hook that loads another object or clears the editor
  /// while a load or an apply runs ends that one, and the rows are the new load's.
  std::uint64_t FLoads = 0;
};

} // namespace Vorlane
