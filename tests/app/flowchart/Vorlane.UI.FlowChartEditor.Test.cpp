#include "Vorlane.UI.FlowChart.QtSupport.h"

#include "Vorlane.Platform.Classes.h"
#include "Vorlane.Platform.FreeLater.h"
#include "Vorlane.Platform.StringList.h"
#include "Vorlane.UI.FlowChartEditor.h"
#include "Vorlane.UI.FlowChart.TestFixture.h"

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <map>
#include <string>

namespace Vorlane {

enum class TSampleShade { Light, Medium, Dark };
VORLANE_ENUM_TYPEINFO(TSampleShade, "Light", "Medium", "Dark")

namespace {

/// One published property of every kind the editor builds, and one it does not know.
class TEditorSample : public TObject {
  VORLANE_CLASS(TEditorSample, TObject)
  std::int32_t Count() const { return FCount; }
  void SetCount(std::int32_t A) { FCount = A, ++Writes; }
  std::int64_t Big() const { return FBig; }
  void SetBig(std::int64_t A) { FBig = A, ++Writes; }
  bool Flag() const { return FFlag; }
  void SetFlag(bool A) { FFlag = A, ++Writes; }
  TSampleShade Shade() const { return FShade; }
  void SetShade(TSampleShade A) { FShade = A, ++Writes; }
  std::string Title() const { return FTitle; }
  void SetTitle(std::string A) { FTitle = std::move(A), ++Writes; }
  float Ratio() const { return FRatio; }
  void SetRatio(float A) { FRatio = A, ++Writes; }
  TVector3D Offset() const { return FOffset; }
  void SetOffset(TVector3D A) { FOffset = A, ++Writes; }
  TPoint3D Corner() const { return {0.1f, 0.2f, 0.3f}; }
  TPointF Spot() const { return FSpot; }
  void SetSpot(TPointF A) { FSpot = A, ++Writes; }
  std::uint32_t Colour() const { return FColour; }
  void SetColour(std::uint32_t A) {
    if (A == 0) throw std::runtime_error("a colour needs some alpha");
    FColour = A;
    ++Writes;
  }
  TObject* Other() const { return nullptr; }
  int Hidden() const { return 0; }

  int Writes = 0;

private:
  std::int32_t FCount = -7;
  std::int64_t FBig = 9000000000000000000;
  bool FFlag = true;
  TSampleShade FShade = TSampleShade::Dark;
  std::string FTitle = "Old";
  float FRatio = 0.3f;
  TVector3D FOffset{-1, 0, 2, 1};
  TPointF FSpot{0.1f, 0.7f};
  std::uint32_t FColour = 0xFFFFFFFF;
};

/// Lists of lines: shown in a memo, written back through a writer that copies them.
class TLinesSample : public TObject {
  VORLANE_CLASS(TLinesSample, TObject)
public:
  TLinesSample() {
    FLines->Add("first");
    FLines->Add("second");
    FNames->Add("fixed");
  }
  TStrings* Lines() const { return FLines.get(); }
  void SetLines(TStrings* A) { FLines->Assign(*A), ++Writes; }
  TStringList* Names() const { return FNames.get(); }

  int Writes = 0;

private:
  std::unique_ptr<TStringList> FLines = std::make_unique<TStringList>();
  std::unique_ptr<TStringList> FNames = std::make_unique<TStringList>();
};

} // namespace

VORLANE_DEFINE_CLASS(TLinesSample, "Vorlane.Tests") {
  B.Property("Lines", &TLinesSample::Lines, &TLinesSample::SetLines);
  B.ReadOnly("Names", &TLinesSample::Names);
}

VORLANE_DEFINE_CLASS(TEditorSample, TObject, "Vorlane.Tests") {
  B.Property("Count", &TEditorSample::Count, &TEditorSample::SetCount);
  B.Property("Big", &TEditorSample::Big, &TEditorSample::SetBig);
  B.Property("Flag", &TEditorSample::Flag, &TEditorSample::SetFlag);
  B.Property("Shade", &TEditorSample::Shade, &TEditorSample::SetShade);
  B.Property("Title", &TEditorSample::Title, &TEditorSample::SetTitle);
  B.Property("Ratio", &TEditorSample::Ratio, &TEditorSample::SetRatio);
  B.Property("Offset", &TEditorSample::Offset, &TEditorSample::SetOffset);
  B.ReadOnly("Corner", &TEditorSample::Corner);
  B.Property("Spot", &TEditorSample::Spot, &TEditorSample::SetSpot);
  B.Property("Colour", &TEditorSample::Colour, &TEditorSample::SetColour);
  B.ReadOnly("Other", &TEditorSample::Other);
  B.ReadOnly("Hidden", &TEditorSample::Hidden, TMemberVisibility::mvPublic);
}

namespace {

template <class T = QWidget>
T* Field(TFlowChartEditorFrame& AEditor, const char* ATag) {
  for (QWidget* W : AEditor.Grp_Fields()->findChildren<QWidget*>())
    if (W->property("tagString").toString() == ATag) return qobject_cast<T*>(W);
  return nullptr;
}

void Type(QLineEdit* AEdit, const char* AText) {
  AEdit->setText(AText);
  AEdit->setModified(true);
}

TEST(FlowChartEditorFrame, BuildsOneControlPerPublishedPropertyKind) {
  Testing::FlowChartApp();
  TFlowChartEditorFrame Editor;
  auto Sample = Create<TEditorSample>();
  int Edits = 0;
  Editor.OnEdit = [&](TObject* AItem, TFlowChartPattern* AElement) {
    EXPECT_EQ(AItem, Sample.get());
    EXPECT_EQ(AElement, nullptr);
    ++Edits;
  };
  Editor.LoadInstance(Sample.get());
  EXPECT_EQ(Edits, 1);
  EXPECT_FALSE(Editor.isHidden());
  // Ten known properties of 40 each; "Other" is of a kind the frame does not build.
  EXPECT_EQ(Editor.FieldGroupHeight(), 32 + 10 * 40);

  EXPECT_EQ(Field<QLineEdit>(Editor, "Count")->text(), "-7");
  EXPECT_EQ(Field<QLineEdit>(Editor, "Big")->text(), "9000000000000000000");
  EXPECT_EQ(Field<QLineEdit>(Editor, "Ratio")->text(), "0.3"); // a single shows as a single
  EXPECT_EQ(Field<QLineEdit>(Editor, "Colour")->text(), "4294967295");
  EXPECT_EQ(Field<QLineEdit>(Editor, "Title")->text(), "Old");
  auto* Flag = Field<QCheckBox>(Editor, "Flag");
  ASSERT_NE(Flag, nullptr);
  EXPECT_EQ(Flag->text(), "Flag");
  EXPECT_TRUE(Flag->isChecked());
  auto* Shade = Field<QComboBox>(Editor, "Shade");
  ASSERT_NE(Shade, nullptr);
  ASSERT_EQ(Shade->count(), 3);
  EXPECT_EQ(Shade->itemText(0), "Light");
  EXPECT_EQ(Shade->itemText(2), "Dark");
  EXPECT_EQ(Shade->currentIndex(), 2);
  for (const char* Tag : {"Offset.X", "Offset.Y", "Offset.Z", "Offset.W", "Spot.X", "Spot.Y"})
    EXPECT_TRUE(Field(Editor, Tag) && Field(Editor, Tag)->isEnabled()) << Tag;
  // The 44-wide component boxes show four decimal digits.
  EXPECT_EQ(Field<QLineEdit>(Editor, "Offset.X")->text(), "-1.0000");
  EXPECT_EQ(Field<QLineEdit>(Editor, "Corner.Z")->text(), "0.3000");
  EXPECT_EQ(Field<QLineEdit>(Editor, "Spot.Y")->text(), "0.7000");
  EXPECT_FALSE(Field(Editor, "Corner.X")->isEnabled()); // read-only
  EXPECT_EQ(Field(Editor, "Other"), nullptr);
  EXPECT_EQ(Field(Editor, "Hidden"), nullptr); // public, not published
  // The caption stands left of its box.
  bool Captioned = false;
  for (QLabel* Label : Editor.Grp_Fields()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
    if (Label->text() == "Count") Captioned = Label->geometry().right() < Field(Editor, "Count")->geometry().left();
  EXPECT_TRUE(Captioned);

  Editor.LoadInstance(nullptr);
  EXPECT_TRUE(Editor.isHidden());
  EXPECT_EQ(Edits, 1);
  EXPECT_EQ(Field(Editor, "Count"), nullptr);
}

TEST(FlowChartEditorFrame, ApplyWritesOnlyWhatChanged) {
  Testing::FlowChartApp();
  TFlowChartEditorFrame Editor;
  auto Sample = Create<TEditorSample>();
  int Applied = 0;
  Editor.OnApply = [&](TObject* AItem, TFlowChartPattern*) {
    EXPECT_EQ(AItem, Sample.get());
    ++Applied;
  };
  Editor.LoadInstance(Sample.get());
  Type(Field<QLineEdit>(Editor, "Ratio"), "0");
  Type(Field<QLineEdit>(Editor, "Big"), "-9000000000000000001");
  Type(Field<QLineEdit>(Editor, "Offset.Y"), "-3");
  Type(Field<QLineEdit>(Editor, "Title"), "New");
  Field<QComboBox>(Editor, "Shade")->setCurrentIndex(0);
  Editor.Apply();

  EXPECT_EQ(Sample->Ratio(), 0.0f); // zero and negatives are kept, not clamped
  EXPECT_EQ(Sample->Big(), -9000000000000000001);
  EXPECT_EQ(Sample->Offset(), (TVector3D{-1, -3, 2, 1}));
  EXPECT_EQ(Sample->Title(), "New");
  EXPECT_EQ(Sample->Shade(), TSampleShade::Light);
  EXPECT_EQ(Sample->Spot(), (TPointF{0.1f, 0.7f})); // untouched: not written at all
  EXPECT_EQ(Sample->Writes, 5);
  EXPECT_EQ(Applied, 1);
  EXPECT_TRUE(Editor.isHidden());
}

TEST(FlowChartEditorFrame, HooksTakeOverBuildingAndSaving) {
  Testing::FlowChartApp();
  TFlowChartEditorFrame Editor;
  auto Sample = Create<TEditorSample>();
  std::vector<std::string> Unknown;
  Editor.OnControlLoad = [](QWidget* AParent, TObject*, const std::string& AName, const TTypeInfo*, TTypeKind,
                            const TValue& AValue, bool, bool& AHandled) -> float {
    if (AName != "Title") return 0;
    AHandled = true;
    auto* Own = new QLineEdit(QString::fromStdString(AValue.AsString()), AParent);
    Own->setObjectName("own");
    Own->resize(100, 50);
    return 50;
  };
  Editor.OnUnknownType = [&](TObject*, const std::string& AName, const TTypeInfo*, TTypeKind ATypeKind, const TValue&,
                             bool AIsWritable) -> float {
    Unknown.push_back(AName);
    EXPECT_EQ(ATypeKind, TTypeKind::tkClass);
    EXPECT_FALSE(AIsWritable);
    return 40;
  };
  Editor.OnControlSave = [](TObject*, QWidget*, const std::string& AName, const std::string& ASubName, TTypeKind,
                            const TTypeInfo*, const TPropertyInfo*, const TValue&, bool& AHandled) {
    AHandled = AName == "Count" || (AName == "Offset" && ASubName == "X");
  };
  Editor.LoadInstance(Sample.get());
  EXPECT_EQ(Field(Editor, "Title"), nullptr);
  EXPECT_NE(Editor.Grp_Fields()->findChild<QLineEdit*>("own"), nullptr);
  EXPECT_EQ(Unknown, std::vector<std::string>{"Other"});
  EXPECT_EQ(Editor.FieldGroupHeight(), 32 + 9 * 40 + 50 + 40);

  Type(Field<QLineEdit>(Editor, "Count"), "5");
  Type(Field<QLineEdit>(Editor, "Offset.X"), "9");
  Type(Field<QLineEdit>(Editor, "Offset.Z"), "8");
  Editor.Apply();
  EXPECT_EQ(Sample->Count(), -7);
  EXPECT_EQ(Sample->Offset(), (TVector3D{-1, 0, 8, 1}));
}

TEST(FlowChartEditorFrame, StringListsAreEditedAsLinesOfText) {
  Testing::FlowChartApp();
  TFlowChartEditorFrame Editor;
  auto Sample = Create<TLinesSample>();
  Editor.LoadInstance(Sample.get());
  EXPECT_EQ(Editor.FieldGroupHeight(), 32 + 2 * 136);
  auto* Lines = Field<QPlainTextEdit>(Editor, "Lines");
  ASSERT_NE(Lines, nullptr);
  EXPECT_EQ(Lines->toPlainText(), "first\nsecond");
  EXPECT_FALSE(Field(Editor, "Names")->isEnabled()); // read-only

  Editor.Apply(); // nothing edited, nothing written
  EXPECT_EQ(Sample->Writes, 0);

  Editor.LoadInstance(Sample.get());
  auto* Memo = Field<QPlainTextEdit>(Editor, "Lines");
  Memo->setPlainText("one\ntwo\nthree");
  Memo->document()->setModified(true); // as typing does
  Editor.Apply();
  EXPECT_EQ(Sample->Writes, 1);
  EXPECT_EQ(Sample->Lines()->Items(), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(Sample->Names()->Items(), std::vector<std::string>{"fixed"});
}

TEST(FlowChartEditorFrame, AWriterThatFailsStopsApplyAndKeepsEarlierWrites) {
  Testing::FlowChartApp();
  TFlowChartEditorFrame Editor;
  auto Sample = Create<TEditorSample>();
  Editor.LoadInstance(Sample.get());
  Type(Field<QLineEdit>(Editor, "Title"), "Kept");
  Type(Field<QLineEdit>(Editor, "Colour"), "0");
  EXPECT_THROW(Editor.Apply(), std::runtime_error);
  EXPECT_EQ(Sample->Title(), "Kept"); // written before the failing field
  EXPECT_EQ(Sample->Colour(), 0xFFFFFFFFu);
  EXPECT_FALSE(Editor.isHidden());
  QString Reported;
  QObject::connect(&Editor, &TFlowChartEditorFrame::ErrorRaised, [&](const QString& AText) { Reported = AText; });
  emit Editor.Btn_Apply()->clicked();
  EXPECT_EQ(Reported, "a colour needs some alpha");
}


// The caller may free any control the editor built (a field, its caption, a record's
// group): the rows left are laid out again at the next resize, without it.
TEST(FlowChartEditorFrame, ARowWhoseControlTheCallerFreedIsLeftOutOfTheLayout) {
  Testing::FlowChartApp();
  auto Caption = [](TFlowChartEditorFrame& AEditor, const char* AText) -> QWidget* {
    for (QLabel* Label : AEditor.Grp_Fields()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
      if (Label->text() == AText) return Label;
    return nullptr;
  };
  const std::vector<std::pair<const char*, std::function<QWidget*(TFlowChartEditorFrame&)>>> Freed = {
      {"field", [](auto& E) { return Field(E, "Count"); }},
      {"caption", [&](auto& E) { return Caption(E, "Count"); }},
      {"record group", [](auto& E) { return Field(E, "Offset.X")->parentWidget(); }},
  };
  for (const auto& [Name, Control] : Freed) {
    SCOPED_TRACE(Name);
    TFlowChartEditorFrame Editor;
    auto Sample = Create<TEditorSample>();
    Editor.resize(300, 600);
    Editor.LoadInstance(Sample.get());
    QWidget* Doomed = Control(Editor);
    ASSERT_NE(Doomed, nullptr);
    delete Doomed;
    Editor.resize(420, 600);
    QApplication::processEvents();
    const int Width = Editor.Grp_Fields()->width();
    ASSERT_GT(Width, 300);
    EXPECT_EQ(Field(Editor, "Title")->width(), Width - 92 - 12);
    Editor.Apply();
    EXPECT_EQ(Sample->Writes, 0);
  }
}


// A hook may parent helpers of its own (a button group for its radio buttons) in the
// field group: the next load frees them with the controls, and reads none of them
// after it freed them.
TEST(FlowChartEditorFrame, AHookHelperInTheFieldGroupGoesWithTheControlsAtTheNextLoad) {
  Testing::FlowChartApp();
  TFlowChartEditorFrame Editor;
  auto Sample = Create<TEditorSample>();
  Editor.OnControlLoad = [](QWidget* AParent, TObject*, const std::string& AName, const TTypeInfo*, TTypeKind,
                            const TValue&, bool, bool& AHandled) -> float {
    if (AName != "Flag") return 0;
    AHandled = true;
    auto* Buttons = new QButtonGroup(AParent);
    for (const char* Text : {"on", "off"}) Buttons->addButton(new QRadioButton(QString::fromLatin1(Text), AParent));
    return 40;
  };
  for (int Load = 0; Load < 3; ++Load) {
    Editor.LoadInstance(Sample.get());
    EXPECT_EQ(Editor.Grp_Fields()->findChildren<QButtonGroup*>().size(), 1);
    EXPECT_EQ(Editor.Grp_Fields()->findChildren<QRadioButton*>().size(), 2);
    ASSERT_NE(Field(Editor, "Colour"), nullptr);
  }
  Type(Field<QLineEdit>(Editor, "Count"), "12");
  Editor.Apply();
  EXPECT_EQ(Sample->Count(), 12);
}

// Every hook is caller code: it may free the editor or the controls it works through
// (widgets), and then the editor stops as a failed call would and reads nothing that
// went. The object it edits (and its pattern) the hook frees through FreeLater: the
// load or apply runs to its end, and the editor drops its rows at the drain.
struct THookWorld {
  QPointer<TFlowChartEditorFrame> Editor = new TFlowChartEditorFrame;
  std::unique_ptr<TEditorSample> Sample = Create<TEditorSample>();
  int Edits = 0;
  int Applies = 0;
  THookWorld() {
    Editor->OnEdit = [this](TObject*, TFlowChartPattern*) { ++Edits; };
    Editor->OnApply = [this](TObject*, TFlowChartPattern*) { ++Applies; };
  }
  ~THookWorld() { delete Editor.data(); }
};

struct THookCase {
  const char* Name;
  bool HooksRunOnApply; // otherwise while loading
  std::function<void(THookWorld&)> Hooks;
  std::function<void(THookWorld&)> Check;
};

using TLoadHook = TOnVorlaneDialogueEditControlLoad;
TLoadHook OnProperty(const char* AWhich, std::function<void(QWidget*)> AAct) {
  return [=](QWidget* AParent, TObject*, const std::string& AName, const TTypeInfo*, TTypeKind, const TValue&, bool,
             bool&) -> float {
    if (AName == AWhich) AAct(AParent);
    return 0;
  };
}

TOnVorlaneDialogueEditControlSave OnSaving(const char* AWhich, std::function<void(QWidget*)> AAct) {
  return [=](TObject*, QWidget* ACtrl, const std::string& AName, const std::string& ASub, TTypeKind, const TTypeInfo*,
             const TPropertyInfo*, const TValue&, bool&) {
    if (AName + (ASub.empty() ? "" : "." + ASub) == AWhich) AAct(ACtrl);
  };
}

const THookCase kHookCases[] = {
    {"LoadFreesTheObject", false,
     [](THookWorld& W) {
       W.Editor->OnControlLoad = OnProperty("Flag", [&W](QWidget*) { FreeLater(std::move(W.Sample)); });
     },
     [](THookWorld& W) {
       ASSERT_TRUE(W.Editor);
       EXPECT_EQ(W.Editor->Instance(), nullptr);
       W.Editor->Apply(); // the object is no component: its rows go at the next Apply
       EXPECT_EQ(W.Applies, 0);
       EXPECT_TRUE(W.Editor->isHidden());
       EXPECT_TRUE(W.Editor->Grp_Fields()->children().isEmpty());
       EXPECT_EQ(W.Edits, 1); // the load ended before the object went
     }},
    {"LoadFreesTheEditor", false,
     [](THookWorld& W) {
       W.Editor->OnControlLoad = OnProperty("Flag", [P = W.Editor](QWidget*) { delete P.data(); });
     },
     [](THookWorld& W) {
       EXPECT_FALSE(W.Editor);
       EXPECT_EQ(W.Edits, 0);
     }},
    {"LoadFreesTheFieldGroup", false,
     [](THookWorld& W) { W.Editor->OnControlLoad = OnProperty("Flag", [](QWidget* AParent) { delete AParent; }); },
     [](THookWorld& W) {
       ASSERT_TRUE(W.Editor);
       EXPECT_EQ(W.Editor->Grp_Fields(), nullptr);
       EXPECT_EQ(W.Edits, 1);
       W.Editor->Apply();
       EXPECT_EQ(W.Applies, 0);
     }},
    {"UnknownTypeFreesTheEditor", false,
     [](THookWorld& W) {
       W.Editor->OnUnknownType = [P = W.Editor](TObject*, const std::string&, const TTypeInfo*, TTypeKind,
                                                const TValue&, bool) -> float {
         delete P.data();
         return 40;
       };
     },
     [](THookWorld& W) { EXPECT_FALSE(W.Editor); }},
    {"SaveFreesARecordGroup", true,
     [](THookWorld& W) {
       W.Editor->OnControlSave = OnSaving("Offset.X", [](QWidget* ACtrl) { delete ACtrl->parentWidget(); });
     },
     [](THookWorld& W) {
       EXPECT_EQ(W.Sample->Offset(), (TVector3D{-1, 0, 2, 1})); // its boxes went before they were saved
       EXPECT_EQ(W.Sample->Count(), 5);
       EXPECT_EQ(W.Sample->Colour(), 7u); // saved after the group went
       EXPECT_EQ(W.Applies, 1);
       EXPECT_TRUE(W.Editor->isHidden());
     }},
    {"SaveFreesTheObject", true,
     [](THookWorld& W) {
       W.Editor->OnControlSave = OnSaving("Title", [&W](QWidget*) { FreeLater(std::move(W.Sample)); });
     },
     [](THookWorld& W) {
       ASSERT_TRUE(W.Editor);
       EXPECT_EQ(W.Applies, 1); // the apply ended before the object went
       EXPECT_EQ(W.Editor->Instance(), nullptr);
       W.Editor->Apply(); // the object is no component: its rows go at the next Apply
       EXPECT_EQ(W.Applies, 1);
       EXPECT_TRUE(W.Editor->Grp_Fields()->children().isEmpty());
     }},
    {"SaveFreesTheEditor", true,
     [](THookWorld& W) {
       W.Editor->OnControlSave = OnSaving("Title", [P = W.Editor](QWidget*) { delete P.data(); });
     },
     [](THookWorld& W) {
       EXPECT_FALSE(W.Editor);
       EXPECT_EQ(W.Sample->Count(), 5); // saved before
       EXPECT_EQ(W.Sample->Colour(), 0xFFFFFFFFu);
       EXPECT_EQ(W.Applies, 0);
     }},
    {"ApplyFreesTheEditor", true,
     [](THookWorld& W) {
       W.Editor->OnApply = [P = W.Editor](TObject*, TFlowChartPattern*) { delete P.data(); };
     },
     [](THookWorld& W) {
       EXPECT_FALSE(W.Editor);
       EXPECT_EQ(W.Sample->Colour(), 7u);
     }},
};

TEST(FlowChartEditorFrame, AHookThatFreesWhatTheEditorWorksOnLeavesNothingOfItAfterTheDrain) {
  Testing::FlowChartApp();
  for (const THookCase& C : kHookCases) {
    SCOPED_TRACE(C.Name);
    THookWorld W;
    if (!C.HooksRunOnApply) C.Hooks(W);
    W.Editor->LoadInstance(W.Sample.get());
    if (C.HooksRunOnApply) {
      C.Hooks(W);
      Type(Field<QLineEdit>(*W.Editor, "Count"), "5");
      Type(Field<QLineEdit>(*W.Editor, "Offset.Y"), "3");
      Type(Field<QLineEdit>(*W.Editor, "Colour"), "7");
      W.Editor->Apply();
    }
    ASSERT_TRUE(DrainFreeLater());
    C.Check(W);
  }
}

/// The tag of every field the group holds, with how often it appears.
std::map<std::string, int> FieldTags(TFlowChartEditorFrame& AEditor) {
  std::map<std::string, int> Tags;
  for (QWidget* W : AEditor.Grp_Fields()->findChildren<QWidget*>()) {
    const std::string Tag = W->property("tagString").toString().toStdString();
    if (!Tag.empty()) ++Tags[Tag];
  }
  return Tags;
}

TEST(FlowChartEditorFrame, ARowHookThatLoadsAnotherObjectLeavesOnlyThatObjectsRows) {
  Testing::FlowChartApp();
  for (const bool ByUnknownType : {false, true}) {
    SCOPED_TRACE(ByUnknownType ? "OnUnknownType" : "OnControlLoad");
    TFlowChartEditorFrame Editor;
    auto First = Create<TEditorSample>();
    auto Second = Create<TEditorSample>();
    std::vector<TObject*> Edited;
    Editor.OnEdit = [&Edited](TObject* AItem, TFlowChartPattern*) { Edited.push_back(AItem); };
    bool Loaded = false;
    auto Reload = [&] {
      if (Loaded) return;
      Loaded = true;
      Editor.LoadInstance(Second.get());
    };
    if (ByUnknownType)
      Editor.OnUnknownType = [&](TObject*, const std::string&, const TTypeInfo*, TTypeKind, const TValue&,
                                 bool) -> float {
        Reload();
        return 0;
      };
    else
      Editor.OnControlLoad = OnProperty("Flag", [&](QWidget*) { Reload(); });
    Editor.LoadInstance(First.get());
    EXPECT_EQ(Editor.Instance(), Second.get());
    ASSERT_EQ(Edited.size(), 1u);
    EXPECT_EQ(Edited.back(), Second.get());
    // One field a property, as a load of the second object alone builds.
    TFlowChartEditorFrame Alone;
    Alone.LoadInstance(Second.get());
    EXPECT_EQ(FieldTags(Editor), FieldTags(Alone));
    // Apply writes what the user typed into the object loaded, and nothing else.
    Type(Field<QLineEdit>(Editor, "Count"), "41");
    Editor.Apply();
    EXPECT_EQ(Second->Count(), 41);
    EXPECT_EQ(Second->Writes, 1);
    EXPECT_EQ(First->Writes, 0);
  }
}

TEST(FlowChartEditorFrame, ARowHookThatFreesThePatternBeingEditedThroughFreeLaterLeavesNoRowsAfterTheDrain) {
  Testing::FlowChartApp();
  Testing::TFlowChartFixture F;
  auto Sample = Create<TEditorSample>();
  TFlowChartPattern* P = F.Frame->BuildPattern(F.Frame->FlowChartBox(), "Node", Sample.get());
  ASSERT_NE(P, nullptr);
  TFlowChartEditorFrame Editor;
  int Edits = 0;
  Editor.OnEdit = [&Edits](TObject*, TFlowChartPattern* AElement) {
    ++Edits;
    if (AElement) (void)AElement->DisplayName(); // a freed pattern shows up here
  };
  Editor.OnControlLoad = OnProperty("Flag", [P](QWidget*) { FreeLater(P); });
  Editor.LoadItem(P);
  EXPECT_EQ(Edits, 1);
  EXPECT_EQ(Editor.UIElement(), P);
  ASSERT_TRUE(DrainFreeLater());
  EXPECT_EQ(Editor.UIElement(), nullptr);
  EXPECT_TRUE(Editor.isHidden());
  EXPECT_TRUE(FieldTags(Editor).empty());
  Editor.Apply();
  EXPECT_EQ(Sample->Writes, 0);
  // The next load works.
  Editor.OnControlLoad = nullptr;
  Editor.LoadInstance(Sample.get());
  EXPECT_EQ(Edits, 2);
  EXPECT_EQ(FieldTags(Editor).count("Count"), 1u);
}

TEST(FlowChartEditorFrame, ASaveOrApplyHookThatFreesThePatternBeingEditedThroughFreeLaterLeavesNoRowsAfterTheDrain) {
  Testing::FlowChartApp();
  for (const bool BySave : {true, false}) {
    SCOPED_TRACE(BySave ? "OnControlSave" : "OnApply");
    Testing::TFlowChartFixture F;
    auto Sample = Create<TEditorSample>();
    TFlowChartPattern* P = F.Frame->BuildPattern(F.Frame->FlowChartBox(), "Node", Sample.get());
    ASSERT_NE(P, nullptr);
    TFlowChartEditorFrame Editor;
    Editor.LoadItem(P);
    ASSERT_FALSE(FieldTags(Editor).empty());
    int Applies = 0;
    auto FreeP = [P] { FreeLater(P); };
    if (BySave) Editor.OnControlSave = OnSaving("Count", [FreeP](QWidget*) { FreeP(); });
    Editor.OnApply = [&Applies, BySave, FreeP](TObject*, TFlowChartPattern*) {
      ++Applies;
      if (!BySave) FreeP();
    };
    Type(Field<QLineEdit>(Editor, "Count"), "5");
    Type(Field<QLineEdit>(Editor, "Title"), "New");
    Editor.Apply();
    // The apply ran to its end with the pattern there.
    EXPECT_EQ(Applies, 1);
    EXPECT_EQ(Sample->Count(), 5);
    EXPECT_EQ(Sample->Title(), "New");
    ASSERT_TRUE(DrainFreeLater());
    // The pattern went: the editor edits nothing, and writes nothing more for it.
    EXPECT_EQ(Editor.UIElement(), nullptr);
    EXPECT_EQ(Editor.Instance(), nullptr);
    EXPECT_TRUE(FieldTags(Editor).empty());
    EXPECT_TRUE(Editor.isHidden());
    const int Writes = Sample->Writes;
    Editor.Apply();
    EXPECT_EQ(Sample->Writes, Writes);
    // The next load works.
    Editor.OnControlSave = nullptr;
    Editor.OnApply = nullptr;
    Editor.LoadInstance(Sample.get());
    EXPECT_EQ(FieldTags(Editor).count("Count"), 1u);
  }
}

TEST(FlowChartEditorFrame, AnApplyHookThatFreesTheCanvasThroughFreeLaterSeesItGoAtTheDrain) {
  Testing::FlowChartApp();
  auto F = std::make_unique<Testing::TFlowChartFixture>();
  auto Sample = Create<TEditorSample>();
  TFlowChartPattern* P = F->Frame->BuildPattern(F->Frame->FlowChartBox(), "Node", Sample.get());
  TFlowChartEditorFrame Editor;
  Editor.LoadItem(P);
  const TGuardedPtr<TFlowChartFrame> Canvas(F->Frame.get());
  bool Whole = false;
  Editor.OnApply = [&](TObject*, TFlowChartPattern* AElement) {
    FreeLater(F->Frame.get(), [&F] {
      F->Frame->SetManager(nullptr);
      F->Frame.reset();
    });
    Whole = Canvas && AElement->FlowChart() == Canvas.Get(); // lives and works until Apply is done
  };
  Type(Field<QLineEdit>(Editor, "Count"), "5");
  Editor.Apply();
  EXPECT_TRUE(Whole);
  EXPECT_TRUE(Canvas);
  ASSERT_TRUE(DrainFreeLater());
  EXPECT_FALSE(Canvas);
  EXPECT_EQ(Editor.UIElement(), nullptr);
  EXPECT_EQ(Sample->Count(), 5);
  // The next load and apply are those of an editor that never edited the pattern.
  Editor.OnApply = nullptr;
  Editor.LoadInstance(Sample.get());
  TFlowChartEditorFrame Fresh;
  Fresh.LoadInstance(Sample.get());
  EXPECT_EQ(FieldTags(Editor), FieldTags(Fresh));
  Type(Field<QLineEdit>(Editor, "Count"), "6");
  Editor.Apply();
  EXPECT_EQ(Sample->Count(), 6);
}

// The hooks and the slots of ErrorRaised pin what their call edits: the object and
// the pattern. A direct free of either ends the program on one line; through FreeLater
// the call runs to its end and the editor drops the rows at the drain.
struct THookFree {
  const char* Event;
  /// Frees the object edited (or else the pattern).
  bool FreesObject;
  /// Sets the hook to run AFree.
  std::function<void(TFlowChartEditorFrame&, std::function<void()> AFree)> Set;
  /// Applies (through the button, so that a writer's error reaches ErrorRaised) after
  /// the load.
  bool Applies;
};

const THookFree kHookFrees[] = {
    {"OnControlLoad", true,
     [](TFlowChartEditorFrame& E, std::function<void()> AFree) {
       E.OnControlLoad = OnProperty("Flag", [AFree](QWidget*) { AFree(); });
     },
     false},
    {"OnUnknownType", false,
     [](TFlowChartEditorFrame& E, std::function<void()> AFree) {
       E.OnUnknownType = [AFree](TObject*, const std::string&, const TTypeInfo*, TTypeKind, const TValue&,
                                 bool) -> float {
         AFree();
         return 0;
       };
     },
     false},
    {"OnEdit", true,
     [](TFlowChartEditorFrame& E, std::function<void()> AFree) {
       E.OnEdit = [AFree](TObject*, TFlowChartPattern*) { AFree(); };
     },
     false},
    {"OnControlSave", false,
     [](TFlowChartEditorFrame& E, std::function<void()> AFree) {
       E.OnControlSave = OnSaving("Count", [AFree](QWidget*) { AFree(); });
     },
     true},
    {"OnApply", true,
     [](TFlowChartEditorFrame& E, std::function<void()> AFree) {
       E.OnApply = [AFree](TObject*, TFlowChartPattern*) { AFree(); };
     },
     true},
    {"ErrorRaised", false,
     [](TFlowChartEditorFrame& E, std::function<void()> AFree) {
       QObject::connect(&E, &TFlowChartEditorFrame::ErrorRaised, &E, [AFree](const QString&) { AFree(); });
     },
     true},
};

/// A pattern on the canvas edits Sample; the case's hook frees the one or the other
/// (directly, or through FreeLater with ALater) while the editor loads and applies.
struct THookFreeWorld {
  Testing::TFlowChartFixture F;
  std::unique_ptr<TEditorSample> Sample = Create<TEditorSample>();
  TGuardedPtr<TFlowChartPattern> P = F.Frame->BuildPattern(F.Frame->FlowChartBox(), "Node", Sample.get());
  TFlowChartEditorFrame Editor;

  void Run(const THookFree& ACase, bool ALater) {
    ACase.Set(Editor, [this, &ACase, ALater, Done = std::make_shared<bool>(false)] {
      if (*Done) return;
      *Done = true;
      if (ACase.FreesObject && ALater) FreeLater(Sample.get(), [this] { Sample.reset(); });
      else if (ACase.FreesObject) Sample.reset();
      else if (ALater) FreeLater(P.Get());
      else Testing::TFlowChartFixture::Free(P);
    });
    Editor.LoadItem(P);
    if (!ACase.Applies) return;
    Type(Field<QLineEdit>(Editor, "Count"), "5");
    // A value the writer refuses raises ErrorRaised (and the apply stops there).
    if (std::string(ACase.Event) == "ErrorRaised") Type(Field<QLineEdit>(Editor, "Colour"), "0");
    Editor.Btn_Apply()->click();
  }
};

void FreeDirectlyFromTheHook(const THookFree& ACase) {
  Testing::FlowChartApp();
  THookFreeWorld W;
  W.Run(ACase, false);
}

TEST(FlowChartEditorFrameDeathTest, AHookThatFreesWhatItsCallEditsDirectlyEndsOnTheLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const THookFree& C : kHookFrees) {
    SCOPED_TRACE(C.Event);
    const std::string What = C.FreesObject ? "TEditorSample" : "TFlowChartItemPattern \"\"";
    EXPECT_DEATH(FreeDirectlyFromTheHook(C),
                 What + " was freed during " + C.Event + " while that call still uses it: free it with FreeLater");
  }
}

TEST(FlowChartEditorFrame, AHookThatFreesWhatItsCallEditsThroughFreeLaterLeavesNoRowsAfterTheDrain) {
  Testing::FlowChartApp();
  for (const THookFree& C : kHookFrees) {
    SCOPED_TRACE(C.Event);
    THookFreeWorld W;
    W.Run(C, true);
    // The call ran to its end: the object and its pattern were there throughout.
    ASSERT_TRUE(W.Sample);
    ASSERT_TRUE(W.P);
    if (C.Applies) {
      EXPECT_EQ(W.Sample->Count(), 5);
    }
    ASSERT_TRUE(DrainFreeLater());
    // What the hook freed went; the pattern outlives its object, which it forgets.
    EXPECT_NE(bool(W.Sample), C.FreesObject);
    EXPECT_EQ(bool(W.P), C.FreesObject);
    // The end of a pattern the editor hears of at once; that of an object outside the
    // component tree at the next Apply, which then writes nothing.
    if (C.FreesObject) W.Editor.Apply();
    EXPECT_EQ(W.Editor.UIElement(), nullptr);
    EXPECT_EQ(W.Editor.Instance(), nullptr);
    EXPECT_TRUE(FieldTags(W.Editor).empty());
    EXPECT_TRUE(W.Editor.isHidden());
    // The next load, with the hooks gone, is one of an editor that never saw the hook.
    QObject::disconnect(&W.Editor, &TFlowChartEditorFrame::ErrorRaised, nullptr, nullptr);
    W.Editor.OnControlLoad = nullptr;
    W.Editor.OnUnknownType = nullptr;
    W.Editor.OnEdit = nullptr;
    W.Editor.OnControlSave = nullptr;
    W.Editor.OnApply = nullptr;
    auto Other = Create<TEditorSample>();
    W.Editor.LoadInstance(Other.get());
    TFlowChartEditorFrame Fresh;
    Fresh.LoadInstance(Other.get());
    EXPECT_EQ(FieldTags(W.Editor), FieldTags(Fresh));
    Type(Field<QLineEdit>(W.Editor, "Count"), "6");
    W.Editor.Apply();
    EXPECT_EQ(Other->Count(), 6);
  }
}

} // namespace
} // namespace Vorlane
