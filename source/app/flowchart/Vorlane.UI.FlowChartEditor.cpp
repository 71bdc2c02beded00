#include "Vorlane.UI.FlowChartEditor.h"

#include "Vorlane.Platform.CallOut.h"
#include "Vorlane.Platform.FreeLater.h"
#include "Vorlane.Platform.Classes.h"
#include "Vorlane.Platform.Format.h"
#include "Vorlane.Platform.StringList.h"
#include "Vorlane.UI.FlowChart.Calls.h"
#include "Vorlane.UI.FlowChart.Frame.h"
#include "Vorlane.UI.FlowChart.Pattern.h"
#include "Vorlane.UI.FlowChart.Watch.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>

#include <charconv>
#include <cmath>
#include <string_view>

namespace Vorlane {

namespace {

constexpr char kTag[] = "tagString";
constexpr char kRecordGroup[] = "recordGroup";
constexpr float kRowHeight = 32;
constexpr float kMemoHeight = 128;

std::string TagOf(const QObject* AObject) { return AObject->property(kTag).toString().toStdString(); }

bool IsRecord(const TTypeInfo* AType, const TTypeInfo* ARecord) { return AType && AType->Base() == ARecord->Base(); }

/// Only the two list classes themselves: a subclass may add state a memo cannot show.
bool IsStringList(const TTypeInfo* AType) {
  if (!AType || AType->Kind() != TTypeKind::tkClass) return false;
  const TClassInfo* Class = AType->ClassInfo();
  return Class == TStrings::StaticClassInfo() || Class == TStringList::StaticClassInfo();
}

/// The lines joined with plain line breaks, without the list's final CR LF.
QString LinesText(const TStrings* ALines) {
  QStringList Lines;
  if (ALines)
    for (const std::string& Line : *ALines) Lines << QString::fromStdString(Line);
  return Lines.join(QLatin1Char('\n'));
}

QString ShortestText(double AValue, bool ASingle) {
  char Buffer[64];
  const auto Result = ASingle ? std::to_chars(Buffer, Buffer + sizeof Buffer, static_cast<float>(AValue))
                              : std::to_chars(Buffer, Buffer + sizeof Buffer, AValue);
  return QString::fromLatin1(Buffer, static_cast<int>(Result.ptr - Buffer));
}

template <class T>
T ParseNumber(const QString& AText) {
  const std::string Text = AText.trimmed().toStdString();
  std::string_view View = Text;
  if (!View.empty() && View.front() == '+') View.remove_prefix(1);
  T Value{};
  const auto Result = std::from_chars(View.data(), View.data() + View.size(), Value);
  if (View.empty() || Result.ec != std::errc() || Result.ptr != View.data() + View.size())
    throw EConvertError("'" + Text + "' is not a valid number");
  return Value;
}

// The letters of a record's components, in the order the boxes are shown.
struct TRecordShape {
  const char* Letters;
  int Count;
};

} // namespace

// --- number box ------------------------------------------------------------------------------

TFlowChartNumberBox::TFlowChartNumberBox(TValueType AType, QWidget* AParent) : QLineEdit(AParent), FType(AType) {
  const char* Pattern = AType == TValueType::Float     ? R"([-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?|[-+]?inf|nan)"
                        : AType == TValueType::Integer ? R"([-+]?\d{1,19})"
                                                       : R"(\+?\d{1,20})";
  setValidator(new QRegularExpressionValidator(QRegularExpression(QString::fromLatin1(Pattern)), this));
  setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void TFlowChartNumberBox::Loaded(const QString& AText) {
  FLoaded = AText;
  setText(AText);
}

void TFlowChartNumberBox::SetFloat(double AValue, bool ASingle) { Loaded(ShortestText(AValue, ASingle)); }
void TFlowChartNumberBox::SetFixed(double AValue, int ADecimals) {
  Loaded(QString::fromStdString(FormatFixed(AValue, ADecimals)));
}
void TFlowChartNumberBox::SetInteger(std::int64_t AValue) { Loaded(QString::number(AValue)); }
void TFlowChartNumberBox::SetUnsigned(std::uint64_t AValue) { Loaded(QString::number(AValue)); }
double TFlowChartNumberBox::Float() const { return ParseNumber<double>(text()); }
std::int64_t TFlowChartNumberBox::Integer() const { return ParseNumber<std::int64_t>(text()); }
std::uint64_t TFlowChartNumberBox::Unsigned() const { return ParseNumber<std::uint64_t>(text()); }

// --- frame -----------------------------------------------------------------------------------

TFlowChartEditorFrame::TFlowChartEditorFrame(QWidget* AParent)
    : QWidget(AParent), FWatch(std::make_unique<TFlowChartFreeWatch>([this](TComponent*) {
        // The object edited or its pattern went (a handler gave it to FreeLater): its
        // rows go with it. Both read null from the start of their end.
        if (!FInstance || (FEditsPattern && !FUIElement)) Drop();
      })) {
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->setSpacing(0);
  FVertScrollBox = new QScrollArea(this);
  FVertScrollBox->setWidgetResizable(true);
  FVertScrollBox->setFrameShape(QFrame::NoFrame);
  auto* Content = new QWidget;
  auto* ContentLayout = new QVBoxLayout(Content);
  ContentLayout->setContentsMargins(0, 16, 0, 0);
  FGrp_Fields = new QWidget(Content);
  FGrp_Fields->setFixedHeight(425);
  FGrp_Fields->installEventFilter(this);
  ContentLayout->addWidget(FGrp_Fields);
  ContentLayout->addStretch();
  FVertScrollBox->setWidget(Content);
  Layout->addWidget(FVertScrollBox, 1);
  FBtn_Apply = new QPushButton(QStringLiteral("Apply"), this);
  FBtn_Apply->setFixedHeight(32);
  auto* ButtonRow = new QVBoxLayout;
  ButtonRow->setContentsMargins(8, 8, 8, 16);
  ButtonRow->addWidget(FBtn_Apply);
  Layout->addLayout(ButtonRow);
  connect(FBtn_Apply, &QPushButton::clicked, this, [this] {
    const QPointer<TFlowChartEditorFrame> Self(this);
    try {
      Apply();
    } catch (const std::exception& Error) {
      // A hook may have freed the editor (a widget) before a writer failed. A slot
      // frees the object edited or its pattern through FreeLater: the editor drops
      // its rows once they went.
      if (!Self) return;
      const QString Message = QString::fromUtf8(Error.what());
      CallOutUsing("ErrorRaised", FUIElement.Get(), Uses(Target()), [&] { emit ErrorRaised(Message); });
    }
  });
}

TFlowChartEditorFrame::~TFlowChartEditorFrame() = default;

void TFlowChartEditorFrame::SetFlowChart(TFlowChartFrame* AValue) {
  FFlowChart = AValue;
}

int TFlowChartEditorFrame::FieldGroupHeight() const { return FGrp_Fields ? FGrp_Fields->height() : 0; }

void TFlowChartEditorFrame::Clear() {
  ++FLoads;
  FRows.clear();
  if (!FGrp_Fields) return;
  // Everything the group owns goes, also the helpers a hook parented there (a button
  // group for its radio buttons). The list is taken first: each delete changes the
  // group's own list, and one child's end may take another with it.
  std::vector<QPointer<QObject>> Children;
  for (QObject* Child : FGrp_Fields->children()) Children.emplace_back(Child);
  for (const QPointer<QObject>& Child : Children) delete Child.data();
}

void TFlowChartEditorFrame::LoadItem(TFlowChartPattern* AUIElement) {
  Load(AUIElement ? AUIElement->Instance() : nullptr, AUIElement);
}

void TFlowChartEditorFrame::LoadInstance(TObject* AInstance) { Load(AInstance, nullptr); }

TFlowChartUses TFlowChartEditorFrame::Uses(TObject* AObject) const { return {AObject, FUIElement.Get()}; }

void TFlowChartEditorFrame::Load(TObject* AObject, TFlowChartPattern* AUIElement) {
  FUIElement = AUIElement;
  FEditsPattern = AUIElement != nullptr;
  Clear();
  const std::uint64_t Load = FLoads;
  FInstance = AObject;
  if (!AObject) {
    hide();
    return;
  }
  FWatch->Watch(AObject);
  FWatch->Watch(AUIElement);
  // A hook that freed the editor, or loaded another object or cleared the editor,
  // leaves what it made: its own load told OnEdit.
  if (FGrp_Fields && !BuildFields(AObject, Load)) return;
  show();
  CallUsing(OnEdit, "OnEdit", AUIElement, Uses(AObject), AObject, AUIElement);
}

void TFlowChartEditorFrame::Drop() {
  Clear();
  FUIElement = nullptr;
  FEditsPattern = false;
  FInstance = nullptr;
  hide();
}

bool TFlowChartEditorFrame::BuildFields(TObject* AObject, std::uint64_t ALoad) {
  float Height = 32;
  FGrp_Fields->setFixedHeight(static_cast<int>(Height));
  for (const TPropertyInfo* Property : AObject->ClassType()->GetProperties()) {
    if (Property->Visibility() != TMemberVisibility::mvPublished) continue;
    const TValue Value = Property->GetValue(AObject);
    const float Y = Height - 32;
    const std::size_t RowsBefore = FRows.size();
    const QObjectList ChildrenBefore = FGrp_Fields->children();
    // Hooks run here: each may free the editor or the field group (widgets), or load
    // the editor anew.
    const std::optional<float> Built = BuildControls(AObject, *Property, Value);
    if (!Built || FLoads != ALoad) return false;
    if (!FGrp_Fields) return true;
    const float D = *Built;
    // Controls a hook built stack into the space it reported, from this row's top.
    if (FRows.size() == RowsBefore) {
      float Top = Y;
      for (QObject* Child : FGrp_Fields->children()) {
        auto* Widget = qobject_cast<QWidget*>(Child);
        if (!Widget || ChildrenBefore.contains(Child)) continue;
        Widget->move(Widget->x(), static_cast<int>(Top) + Widget->y());
        Top += static_cast<float>(Widget->height());
      }
    } else {
      for (std::size_t I = RowsBefore; I < FRows.size(); ++I) FRows[I].Top += Y;
    }
    Height += D;
    FGrp_Fields->setFixedHeight(static_cast<int>(Height));
  }
  PlaceRows();
  return true;
}

void TFlowChartEditorFrame::AddRow(QWidget* AControl, QLabel* ACaption, float ATop, float AHeight, float ALeft,
                                   float ARight) {
  FRows.push_back({AControl, ACaption, ATop, AHeight, ALeft, ARight});
}

void TFlowChartEditorFrame::PlaceRows() {
  if (!FGrp_Fields) return;
  const int Width = FGrp_Fields->width();
  for (const TRow& Row : FRows) {
    const int Left = static_cast<int>(Row.Left);
    if (Row.Control)
      Row.Control->setGeometry(Left, static_cast<int>(Row.Top),
                               std::max(0, Width - Left - static_cast<int>(Row.Right)),
                               static_cast<int>(Row.Height));
    // The caption sits in the control's left margin.
    if (Row.Caption) Row.Caption->setGeometry(Left - 72, static_cast<int>(Row.Top) + 4, 72 - 4, static_cast<int>(Row.Height) - 8);
  }
}

bool TFlowChartEditorFrame::eventFilter(QObject* AWatched, QEvent* AEvent) {
  if (AWatched == FGrp_Fields && AEvent->type() == QEvent::Resize) PlaceRows();
  return QWidget::eventFilter(AWatched, AEvent);
}

std::optional<float> TFlowChartEditorFrame::BuildControls(TObject* AObject, const TPropertyInfo& AProperty,
                                                          const TValue& AValue) {
  const std::string& Name = AProperty.Name();
  const TTypeInfo* Type = AProperty.TypeInfo();
  const TTypeKind Kind = AProperty.Kind();
  const bool Writable = AProperty.Writable();
  const QPointer<TFlowChartEditorFrame> Self(this);
  const std::uint64_t Load = FLoads;
  if (OnControlLoad) {
    bool Handled = false;
    float Height = 0;
    CallIntoUsing(OnControlLoad, Height, "OnControlLoad", FUIElement.Get(), Uses(AObject), FGrp_Fields.data(),
                   AObject, Name, Type, Kind, AValue, Writable, Handled);
    if (!Self || FLoads != Load) return std::nullopt;
    if (Handled) return Height;
  }
  // Without its group (a hook freed it) the editor builds nothing more.
  if (!FGrp_Fields) return 0.0f;

  auto Standard = [&](QWidget* AControl, float AHeight, bool ACaption) {
    AControl->setProperty(kTag, QString::fromStdString(Name));
    AControl->setEnabled(Writable);
    QLabel* Caption = nullptr;
    if (ACaption) Caption = new QLabel(QString::fromStdString(Name), FGrp_Fields);
    AddRow(AControl, Caption, 4, AHeight, 92, 12);
    return AHeight + 8;
  };

  switch (Kind) {
  case TTypeKind::tkInteger:
  case TTypeKind::tkInt64: {
    const bool Unsigned = !Type->IsSigned();
    auto* Box = new TFlowChartNumberBox(
        Unsigned ? TFlowChartNumberBox::TValueType::UnsignedInteger : TFlowChartNumberBox::TValueType::Integer,
        FGrp_Fields);
    if (Unsigned)
      Box->SetUnsigned(static_cast<std::uint64_t>(AValue.AsOrdinal()));
    else
      Box->SetInteger(AValue.AsInt64());
    return Standard(Box, kRowHeight, true);
  }
  case TTypeKind::tkString: {
    auto* Edit = new QLineEdit(QString::fromStdString(AValue.AsString()), FGrp_Fields);
    return Standard(Edit, kRowHeight, true);
  }
  case TTypeKind::tkEnumeration: {
    if (Type->IsBoolean()) {
      auto* Check = new QCheckBox(QString::fromStdString(Name), FGrp_Fields);
      Check->setChecked(AValue.AsOrdinal() != 0);
      return Standard(Check, kRowHeight, false);
    }
    auto* Combo = new QComboBox(FGrp_Fields);
    for (const std::string& Value : Type->EnumNames()) Combo->addItem(QString::fromStdString(Value));
    Combo->setCurrentIndex(static_cast<int>(AValue.AsOrdinal()));
    return Standard(Combo, kRowHeight, true);
  }
  case TTypeKind::tkFloat: {
    auto* Box = new TFlowChartNumberBox(TFlowChartNumberBox::TValueType::Float, FGrp_Fields);
    Box->SetFloat(AValue.AsExtended(), Type->FloatType() == TFloatType::ftSingle);
    return Standard(Box, kRowHeight, true);
  }
  case TTypeKind::tkClass: {
    if (!IsStringList(Type)) break;
    auto* Memo = new QPlainTextEdit(LinesText(dynamic_cast<const TStrings*>(AValue.AsObject())), FGrp_Fields);
    Memo->document()->setModified(false);
    return Standard(Memo, kMemoHeight, true);
  }
  case TTypeKind::tkRecord: {
    TRecordShape Shape{nullptr, 0};
    if (IsRecord(Type, TypeInfo<TVector3D>()))
      Shape = {"XYZW", 4};
    else if (IsRecord(Type, TypeInfo<TPoint3D>()))
      Shape = {"XYZ", 3};
    else if (IsRecord(Type, TypeInfo<TPointF>()))
      Shape = {"XY", 2};
    if (!Shape.Letters) break;
    auto* Group = new QFrame(FGrp_Fields);
    Group->setProperty(kRecordGroup, true);
    auto* Caption = new QLabel(QString::fromStdString(Name), Group);
    Caption->setGeometry(4, 4, 72, 24);
    const auto* Bytes = static_cast<const float*>(AValue.RecordData());
    int X = 4 + 72 + 4;
    for (int I = 0; I < Shape.Count; ++I) {
      auto* Box = new TFlowChartNumberBox(TFlowChartNumberBox::TValueType::Float, Group);
      // X, Y, Z, W are the record's first floats, in order. Four decimals fit the
      // narrow component box; an untouched box is not written back.
      Box->SetFixed(Bytes[I], 4);
      Box->setProperty(kTag, QString::fromStdString(Name + "." + Shape.Letters[I]));
      Box->setEnabled(Writable);
      auto* Letter = new QLabel(QString(QChar::fromLatin1(Shape.Letters[I])), Group);
      Letter->setGeometry(X + 12 - 12, 4, 12, 24);
      Box->setGeometry(X + 12, 0, 44, 32);
      X += 12 + 44 + 4;
    }
    AddRow(Group, nullptr, 4, kRowHeight, 12, 12);
    return kRowHeight + 8;
  }
  default:
    break;
  }
  if (OnUnknownType) {
    float Height = 0;
    CallIntoUsing(OnUnknownType, Height, "OnUnknownType", FUIElement.Get(), Uses(AObject), AObject, Name, Type,
                   Kind, AValue, Writable);
    if (!Self) return std::nullopt;
    return Height;
  }
  return 0.0f;
}

TObject* TFlowChartEditorFrame::Target() const { return FUIElement ? FUIElement->Instance() : FInstance.Get(); }

void TFlowChartEditorFrame::Apply() {
  TObject* Target = this->Target();
  // The object edited went (an object outside the component tree the editor hears of
  // no sooner): its rows go, and nothing is written.
  if (!Target) return Drop();
  if (!FGrp_Fields) {
    Clear();
    return;
  }
  // Saving calls out (the save hook, the property writers): each may free the editor
  // or any control (widgets), so those are held weakly and checked after each. The
  // target and its pattern are pinned across each hook.
  const QPointer<TFlowChartEditorFrame> Self(this);
  const std::uint64_t Load = FLoads;
  auto Save = [&](QWidget* AControl) {
    SaveControl(Target, AControl);
    // A hook loaded another object or cleared the editor: the rows left are not the
    // target's, and the editor now shows what the hook chose.
    return Self && FLoads == Load;
  };
  const auto Weakly = [](const QObjectList& AList) {
    std::vector<QPointer<QWidget>> Widgets;
    for (QObject* Child : AList)
      if (auto* Widget = qobject_cast<QWidget*>(Child)) Widgets.emplace_back(Widget);
    return Widgets;
  };
  for (const QPointer<QWidget>& Control : Weakly(FGrp_Fields->children())) {
    if (!Control) continue;
    if (!TagOf(Control).empty()) {
      if (Control->isEnabled() && !Save(Control)) return;
    } else if (Control->property(kRecordGroup).toBool()) {
      for (const QPointer<QWidget>& Box : Weakly(Control->children()))
        if (Box && !TagOf(Box).empty() && Box->isEnabled() && !Save(Box)) return;
    }
  }
  CallUsing(OnApply, "OnApply", FUIElement.Get(), Uses(Target), Target, FUIElement.Get());
  if (!Self || FLoads != Load) return; // the hook loaded the editor anew
  hide();
}

void TFlowChartEditorFrame::SaveControl(TObject* ATarget, QWidget* AControl) {
  const std::string Tag = TagOf(AControl);
  const std::size_t Dot = Tag.find('.');
  const std::string Name = Tag.substr(0, Dot);
  const std::string SubName = Dot == std::string::npos ? std::string() : Tag.substr(Dot + 1);
  const TPropertyInfo* Property = ATarget->ClassType()->FindProperty(Name);
  if (!Property) return;
  const TTypeInfo* Type = Property->TypeInfo();
  const TTypeKind Kind = Property->Kind();
  const TValue Value = Property->GetValue(ATarget);
  if (OnControlSave) {
    bool Handled = false;
    const QPointer<TFlowChartEditorFrame> Self(this);
    const QPointer<QWidget> Control(AControl);
    CallUsing(OnControlSave, "OnControlSave", FUIElement.Get(), Uses(ATarget), ATarget, AControl, Name, SubName,
               Kind, Type, Property, Value, Handled);
    if (!Self || !Control || Handled) return;
  }
  // Fields the user left alone are not written: a value shown is not always the
  // value stored (a float shown in decimal), and writing it back would change it.
  auto* Box = qobject_cast<TFlowChartNumberBox*>(AControl);
  if (Box && !Box->IsChanged()) return;
  auto* Edit = qobject_cast<QLineEdit*>(AControl);
  if (Edit && !Box && !Edit->isModified()) return;
  auto* Memo = qobject_cast<QPlainTextEdit*>(AControl);
  if (Memo && !Memo->document()->isModified()) return;

  switch (Kind) {
  case TTypeKind::tkEnumeration:
    if (auto* Check = qobject_cast<QCheckBox*>(AControl)) {
      const bool Checked = Check->isChecked();
      if (Checked != (Value.AsOrdinal() != 0)) Property->SetValue(ATarget, TValue::FromOrdinal(Type, Checked ? 1 : 0));
    } else if (auto* Combo = qobject_cast<QComboBox*>(AControl)) {
      if (Combo->currentIndex() >= 0 && Combo->currentIndex() != Value.AsOrdinal())
        Property->SetValue(ATarget, TValue::FromOrdinal(Type, Combo->currentIndex()));
    }
    return;
  case TTypeKind::tkInteger:
  case TTypeKind::tkInt64:
    if (Box) {
      const std::int64_t Ordinal = Box->ValueType() == TFlowChartNumberBox::TValueType::UnsignedInteger
                                       ? static_cast<std::int64_t>(Box->Unsigned())
                                       : Box->Integer();
      Property->SetValue(ATarget, TValue::FromOrdinal(Type, Ordinal));
    }
    return;
  case TTypeKind::tkFloat:
    if (Box) Property->SetValue(ATarget, TValue::FromFloat(Type, Box->Float()));
    return;
  case TTypeKind::tkClass:
    if (Memo && IsStringList(Type)) {
      // The property's writer copies the lines; the list itself is only lent.
      auto Lines = std::make_unique<TStringList>();
      Lines->SetText(Memo->toPlainText().toStdString());
      Property->SetValue(ATarget, TValue::FromObject(Type, Lines.get()));
    }
    return;
  case TTypeKind::tkRecord:
    if (Box && !SubName.empty()) {
      TValue::TRecordBytes Bytes{};
      std::memcpy(Bytes.Bytes, Value.RecordData(), Type->Size());
      const std::string Letters = IsRecord(Type, TypeInfo<TVector3D>()) ? "XYZW" : IsRecord(Type, TypeInfo<TPoint3D>()) ? "XYZ" : "XY";
      const std::size_t Index = Letters.find(SubName.front());
      if (Index == std::string::npos) return;
      float Component = static_cast<float>(Box->Float());
      std::memcpy(Bytes.Bytes + Index * sizeof(float), &Component, sizeof(float));
      Property->SetValue(ATarget, TValue::FromBytes(Type, Bytes.Bytes));
    }
    return;
  case TTypeKind::tkString:
    if (Edit)
      Property->SetValue(ATarget, TValue::FromString(Type, Edit->text().toStdString()));
    else if (auto* Combo = qobject_cast<QComboBox*>(AControl))
      Property->SetValue(ATarget, TValue::FromString(Type, Combo->currentIndex() < 0 ? std::string() : Combo->currentText().toStdString()));
    else if (Memo)
      Property->SetValue(ATarget, TValue::FromString(Type, Memo->toPlainText().toStdString()));
    return;
  default:
    return;
  }
}

} // namespace Vorlane
