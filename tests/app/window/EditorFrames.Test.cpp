/*
 * Tests for the editor frames that change a material source's input variables and textures.
 * TRecordingHost stands in for the editor host: it counts shader tree reloads, notes which tab was
 * activated, hands out scripted dialogs and gives the application folder. Each fixture creates a
 * fresh runtime material source and a frame bound to the host. The tests load an entry with
 * LoadVariable or LoadTexture, change the widgets, then call Save or click Apply and check the
 * source's keys and values, the messages the dialogs received and the number of tree reloads. The
 * texture fixture fixes the frame's random number, so new keys can be predicted.
 */
#include "TextureFrame.h"
#include "VariableFrame.h"

#include "Vorlane.Editor.Host.h"
#include "Vorlane.Editor.Strings.h"
#include "Vorlane.Editor.TestSupport.h"
#include "Vorlane.Material.Runtime.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <fstream>

using namespace Vorlane;
using namespace Vorlane::Testing;

namespace {

class TRecordingHost final : public IEditorHost {
public:
  // Counts LoadShaderInfo calls. The tests use it to tell whether an Apply changed the source.
  int TreeLoads = 0;
  // Starts on "Project", so a test can show that Apply does not switch to the editor tab.
  std::string ActiveTab = "Project";
  // Records the messages shown and the file dialog options passed, and returns queued file names.
  TScriptedDialogs ScriptedDialogs;
  std::string AppDir;

  void LoadShaderInfo() override { ++TreeLoads; }
  void ActivateEditorTab() override { ActiveTab = "Editor"; }
  void ActivateProjectTab() override { ActiveTab = "Project"; }
  IEditorDialogs& Dialogs() override { return ScriptedDialogs; }
  std::string ApplicationDir() const override { return AppDir; }
};

class TEditVariableFrameTest : public ::testing::Test {
protected:
  void SetUp() override {
    EditorApplication();
    Source = Create<TVorlaneRuntimeMaterialSource>(nullptr);
    Frame = std::make_unique<TEditVariableFrame>(Host, nullptr);
  }
  TInputVariable Input(const std::string& AName, TInputVariableType AType, TContextShaderVariableKind AKind,
                       TValue AValue = {}) {
    TInputVariable Result;
    // Fills in the defaults first; the fields below then overwrite only what the test varies.
    TInputVariable::Create(Result);
    Result.Variable.Name = AName;
    Result.InputType = AType;
    Result.Variable.Kind = AKind;
    Result.Value = std::move(AValue);
    return Result;
  }
  void Store(const TInputVariable& AInput) { Source->AddInputVariable(AInput); }

  TRecordingHost Host;
  std::unique_ptr<TVorlaneRuntimeMaterialSource> Source;
  std::unique_ptr<TEditVariableFrame> Frame;
};

TEST_F(TEditVariableFrameTest, InternalInputsChooseTheirNameFromTheNineNames) {
  const auto EyePos = Input("EyePos", TInputVariableType::ivtInternal, TContextShaderVariableKind::Vector);
  Frame->LoadVariable(Source.get(), &EyePos);
  EXPECT_EQ(Frame->CmbBx_VarInternalName->currentIndex(), 4);
  EXPECT_TRUE(Frame->CmbBx_VarInternalName->isVisibleTo(Frame.get()));
  EXPECT_FALSE(Frame->Edt_VarName->isVisibleTo(Frame.get()));
  EXPECT_FALSE(Frame->Edt_VarValue->isVisibleTo(Frame.get()));
  EXPECT_EQ(Frame->CmbBx_VarType->currentIndex(), 1);
  EXPECT_EQ(Frame->CmbBx_VarDataType->currentIndex(), 3);

  // A name outside the nine selects none, and an input without a name is refused.
  const auto Odd = Input("Whatever", TInputVariableType::ivtInternal, TContextShaderVariableKind::Matrix);
  Store(Odd);
  Frame->LoadVariable(Source.get(), &Odd);
  EXPECT_EQ(Frame->CmbBx_VarInternalName->currentIndex(), -1);
  // With nothing selected the frame has no name to store, so it shows a message and changes
  // nothing.
  Frame->Btn_VarApply->click();
  EXPECT_EQ(Host.ScriptedDialogs.Messages, std::vector<std::string>{"An input needs a name."});
  EXPECT_TRUE(Source->GetInputs().ContainsKey("Whatever"));
  EXPECT_FALSE(Source->GetInputs().ContainsKey(""));
  EXPECT_EQ(Host.TreeLoads, 0);
}

TEST_F(TEditVariableFrameTest, ApplyStoresRenamesAndRefusesToOverwrite) {
  Store(Input("A", TInputVariableType::ivtDefault, TContextShaderVariableKind::Float3,
              TValue::From(TPoint3D{1, 2, 3})));
  Store(Input("C", TInputVariableType::ivtDefault, TContextShaderVariableKind::Float));
  const TInputVariable A = Source->GetInput("A");
  Frame->LoadVariable(Source.get(), &A);
  EXPECT_EQ(Frame->Edt_VarValue->text(), QStringLiteral("1.0000000 2.0000000 3.0000000"));

  Frame->Edt_VarName->setText(QStringLiteral("C"));
  // Renaming onto an existing key is refused before anything is stored.
  EXPECT_FALSE(Frame->SaveVariable());
  EXPECT_EQ(Host.ScriptedDialogs.Messages, std::vector<std::string>{"An input named \"C\" exists already."});
  EXPECT_EQ(Source->GetInputs().Keys(), (std::vector<std::string>{"A", "C"}));

  Frame->Edt_VarName->setText(QStringLiteral("B"));
  Frame->Edt_VarValue->setText(QStringLiteral("4 5.5 -6"));
  Frame->Edt_VarIndex->setValue(3);
  Frame->CmbBx_Shader->setCurrentIndex(1);
  Frame->ChkBx_VarEnabled->setChecked(false);
  Frame->Btn_VarApply->click();
  EXPECT_EQ(Host.TreeLoads, 1);
  EXPECT_EQ(Host.ActiveTab, "Project");
  // The rename removed key A and appended B after C, so the order shows that the old entry was
  // replaced, not edited in place.
  EXPECT_EQ(Source->GetInputs().Keys(), (std::vector<std::string>{"C", "B"}));
  const TInputVariable B = Source->GetInput("B");
  // The value text is parsed into a point: "4 5.5 -6" becomes {4, 5.5, -6}.
  EXPECT_EQ(B.Value.AsType<TPoint3D>(), (TPoint3D{4, 5.5f, -6}));
  EXPECT_EQ(B.Variable.Index, 3);
  EXPECT_EQ(B.Variable.ShaderKind, TContextShaderKind::PixelShader);
  EXPECT_FALSE(B.Enabled);
}

TEST_F(TEditVariableFrameTest, ReferenceInputsKeepTheirPathAndKindSwitchesRestoreTheName) {
  const auto Ref = Input("LightColour", TInputVariableType::ivtReference, TContextShaderVariableKind::Float3,
                         TValue::From(std::string("Light1.Color")));
  Store(Ref);
  Frame->LoadVariable(Source.get(), &Ref);
  EXPECT_EQ(Frame->Edt_VarValue->text(), QStringLiteral("Light1.Color"));

  Frame->Edt_VarName->setText(QStringLiteral("typed over"));
  // The kind at index 1 picks its name from the combo box and hides the free name edit.
  Frame->CmbBx_VarType->setCurrentIndex(1);
  EXPECT_FALSE(Frame->Edt_VarName->isVisibleTo(Frame.get()));
  Frame->CmbBx_VarType->setCurrentIndex(2);
  // Going back to a kind with a free name restores the stored name and drops the text typed over
  // it.
  EXPECT_EQ(Frame->Edt_VarName->text(), QStringLiteral("LightColour"));

  ASSERT_TRUE(Frame->SaveVariable());
  const TInputVariable Stored = Source->GetInput("LightColour");
  EXPECT_EQ(Stored.InputType, TInputVariableType::ivtReference);
  EXPECT_EQ(Stored.Value.AsString(), "Light1.Color");
}

class TEditTextureFrameTest : public ::testing::Test {
protected:
  void SetUp() override {
    EditorApplication();
    Host.AppDir = Folder.Path().string();
    Source = Create<TVorlaneRuntimeMaterialSource>(nullptr);
    Frame = std::make_unique<TEditTextureFrame>(Host, nullptr);
    // New entries are named after this number, so the tests can expect the key "texture_4711".
    Frame->RandomNumber = [] { return 4711; };
  }
  /// A PNG file of ASide x ASide pixels of one colour.
  std::string WriteImage(const std::string& AName, int ASide, QRgb AColour) {
    QImage Image(ASide, ASide, QImage::Format_ARGB32);
    Image.fill(AColour);
    const std::string Path = Folder / AName;
    EXPECT_TRUE(Image.save(ToQString(Path), "PNG"));
    return Path;
  }
  void StoreTexture(const std::string& AKey, int ASide, std::uint32_t AColour) {
    TTextureListEntry Entry;
    TTextureListEntry::Create(Entry, AKey);
    Entry.Image = std::make_unique<TTextureBitmap>(ASide, ASide);
    for (int Y = 0; Y < ASide; ++Y)
      for (int X = 0; X < ASide; ++X) Entry.Image->SetPixel(X, Y, AColour);
    // Only the in-memory bitmap exists, so the frame must show and copy Entry.Image and not reload
    // from disk.
    Entry.Filename = Folder / (AKey + ".png"); // never written: the frame must not read it
    Source->AddTexture(std::move(Entry));
  }

  TTempFolder Folder;
  TRecordingHost Host;
  std::unique_ptr<TVorlaneRuntimeMaterialSource> Source;
  std::unique_ptr<TEditTextureFrame> Frame;
};

TEST_F(TEditTextureFrameTest, ShowsTheEntrysOwnImageAndStoresACopy) {
  StoreTexture("first", 2, 0xFFFF0000);
  StoreTexture("second", 4, 0xFF0000FF);
  Frame->LoadTexture(Source.get(), Source->Textures().Find("second"));
  // Loading a second entry must replace the picture of the first: the 2×2 red image, not the 4×4
  // one.
  Frame->LoadTexture(Source.get(), Source->Textures().Find("first"));
  EXPECT_EQ(Frame->Picture().Width(), 2);
  EXPECT_EQ(Frame->Picture().GetPixel(1, 1), 0xFFFF0000u);

  Frame->Edt_TexName->setText(QStringLiteral("renamed"));
  Frame->Btn_TexApply->click();
  // The rename removes "first" and appends "renamed" after "second".
  EXPECT_EQ(Source->Textures().Keys(), (std::vector<std::string>{"second", "renamed"}));
  const auto* Stored = Source->Textures().Find("renamed");
  ASSERT_TRUE(Stored->Image);
  EXPECT_EQ(Stored->Image->GetPixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(Host.TreeLoads, 1);

  // A new entry shows no picture, whatever the view showed before; applying it
  // twice leaves one entry.
  Frame->LoadTexture(Source.get(), nullptr);
  EXPECT_EQ(Frame->Edt_TexName->text(), QStringLiteral("texture_4711"));
  EXPECT_TRUE(Frame->Picture().IsEmpty());
  ASSERT_TRUE(Frame->SaveTexture());
  // The second save loads the entry stored by the first and saves it under the same key, so the
  // count stays at three: second, renamed and texture_4711.
  Frame->LoadTexture(Source.get(), Source->Textures().Find("texture_4711"));
  ASSERT_TRUE(Frame->SaveTexture());
  EXPECT_EQ(Source->Textures().Count(), 3u);
  // The new entry never had a picture, so none is stored.
  EXPECT_EQ(Source->Textures().Find("texture_4711")->Image, nullptr);
}

TEST_F(TEditTextureFrameTest, RefusesEmptyAndTakenKeys) {
  StoreTexture("a", 1, 0xFF000000);
  StoreTexture("b", 1, 0xFFFFFFFF);
  Frame->LoadTexture(Source.get(), Source->Textures().Find("a"));
  Frame->Edt_TexName->setText(QStringLiteral("b"));
  EXPECT_FALSE(Frame->SaveTexture());
  Frame->Edt_TexName->setText(QString());
  EXPECT_FALSE(Frame->SaveTexture());
  // Messages arrive in the order of the two failed saves: taken key first, empty key second.
  EXPECT_EQ(Host.ScriptedDialogs.Messages,
            (std::vector<std::string>{"A texture named \"b\" exists already.", "A texture needs a key."}));
  // The refused rename left b's own image untouched.
  EXPECT_EQ(Source->Textures().Find("b")->Image->GetPixel(0, 0), 0xFFFFFFFFu);
}

TEST_F(TEditTextureFrameTest, LoadsAnImageFromTheChosenFile) {
  const std::string Image = WriteImage("green.png", 8, 0xFF00FF00);
  Frame->LoadTexture(Source.get(), nullptr);
  Host.ScriptedDialogs.Files = {Image};
  Frame->Btn_TexLoadClick();
  // Reads the options of the last file dialog. InitialDir is expected to be the host's application
  // folder, which SetUp points at the temp folder.
  const auto& Options = Host.ScriptedDialogs.FileOptions.back();
  EXPECT_EQ(Options.InitialDir, Folder.Path().string());
  EXPECT_EQ(Options.Title, "Please select an image ...");
  EXPECT_EQ(Options.Filter, "All Types (*.jpeg, *.jpg, *.png)|*.jpeg;*.jpg;*.png|JPEG-Image (*.jpeg, *.jpg)|*.jpeg;*.jpg|"
                            "PNG-Image (*.png)|*.png");
  EXPECT_TRUE(Options.MustExist);
  EXPECT_EQ(Frame->Edt_TexFilename->text(), ToQString(Image));
  ASSERT_TRUE(Frame->SaveTexture());
  const auto* Stored = Source->Textures().Find("texture_4711");
  ASSERT_TRUE(Stored->Image);
  EXPECT_EQ(Stored->Image->Width(), 8);
  EXPECT_EQ(Stored->Image->GetPixel(3, 3), 0xFF00FF00u);
  EXPECT_EQ(Stored->Filename, Image);

  // A file that is no image is reported, and the view keeps its picture.
  const std::string NotAnImage = Folder / "notes.png";
  // The file has a picture extension but holds text, so decoding it fails.
  std::ofstream(NotAnImage) << "plain text";
  Host.ScriptedDialogs.Files = {NotAnImage};
  Frame->Btn_TexLoadClick();
  EXPECT_EQ(Host.ScriptedDialogs.Messages,
            (std::vector<std::string>{"Cannot load the picture \"" + NotAnImage +
                                      "\": unsupported image format.\nThe editor reads JPEG, PNG, BMP, GIF and "
                                      "TIFF pictures."}));
  // After the failed load, the picture and file name from the earlier good load remain.
  EXPECT_EQ(Frame->Picture().Width(), 8);
  EXPECT_EQ(Frame->Edt_TexFilename->text(), ToQString(Image));
}

// The edit box shows a name as text; a folder whose name is no UTF-8 must not turn
// into another folder on Apply, whether the entry came from a project or the dialog.
TEST_F(TEditTextureFrameTest, ApplyKeepsTheBytesOfAPictureName) {
  const std::string Odd = Folder / "caf\xE9";
  std::filesystem::create_directories(Odd);
  StoreTexture("first", 2, 0xFFFF0000);
  // The stored file name keeps the folder's raw bytes; the file itself does not exist.
  Source->Textures().Find("first")->Filename = Odd + "/first.png";
  Frame->LoadTexture(Source.get(), Source->Textures().Find("first"));
  Frame->Edt_TexName->setText(QStringLiteral("renamed"));
  Frame->Btn_TexApply->click();
  ASSERT_NE(Source->Textures().Find("renamed"), nullptr);
  // Applying a rename writes back the original file name bytes, not the text shown in the edit
  // box.
  EXPECT_EQ(Source->Textures().Find("renamed")->Filename, Odd + "/first.png");

  const std::string Image = Odd + "/green.png";
  std::filesystem::copy_file(WriteImage("green.png", 8, 0xFF00FF00), Image);
  Frame->LoadTexture(Source.get(), nullptr);
  Host.ScriptedDialogs.Files = {Image};
  Frame->Btn_TexLoadClick();
  ASSERT_TRUE(Frame->SaveTexture());
  // A file picked through the dialog keeps its byte-exact path as well.
  EXPECT_EQ(Source->Textures().Find("texture_4711")->Filename, Image);
}

} // namespace

// The frames hold the material source they edit; the user may press Apply after
// its owner has freed it.
TEST_F(TEditVariableFrameTest, ApplyAfterTheSourceWasFreedStoresNothing) {
  Store(Input("Tint", TInputVariableType::ivtDefault, TContextShaderVariableKind::Vector));
  Frame->LoadVariable(Source.get(), Source->GetInputs().Find("Tint"));
  Frame->Edt_VarName->setText("Shade");
  // Frees the source while the frame still holds a pointer to it.
  Source.reset();
  Frame->Btn_VarApply->click();
  // Both the click and a direct save store nothing, and the host's tree is never reloaded.
  EXPECT_FALSE(Frame->SaveVariable());
  EXPECT_EQ(Host.TreeLoads, 0);
}

TEST_F(TEditTextureFrameTest, ApplyAfterTheSourceWasFreedStoresNothing) {
  StoreTexture("first", 2, 0xFFFF0000);
  Frame->LoadTexture(Source.get(), Source->Textures().Find("first"));
  Frame->Edt_TexName->setText("renamed");
  // Same case for textures: the source is gone before Apply is pressed.
  Source.reset();
  Frame->Btn_TexApply->click();
  EXPECT_FALSE(Frame->SaveTexture());
  EXPECT_EQ(Host.TreeLoads, 0);
}
