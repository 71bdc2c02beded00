/*
 * Tests how TVorlaneRuntimeMaterialSource writes and reads shader project files. Covered are a
 * golden start-up save, byte-exact round trips through files and streams, and refusal of broken
 * input without touching the open project. Also covered are declared and undeclared text
 * encodings, locale independence, and how texture file names are stored relative to the project
 * folder and found again, including through symbolic and hard links. Helpers at the top make a
 * private temporary folder per test, turn a source into text and back through a TBytesStream, and
 * fill a project with every input kind and two textures. Load problems arrive through the
 * OnCompileError callback, which most tests collect into a vector and compare.
 */
#include "Vorlane.Material.Runtime.h"

#include "Vorlane.Platform.Encoding.h"
#include "Vorlane.Platform.Math.h"
#include "Vorlane.Platform.Streams.h"
#include "Vorlane.Platform.Vectors.h"
#include "Vorlane.Xml.Document.h"
#include "Vorlane.FileWatch.h"
#include "Vorlane.Golden.h"
#include "Vorlane.LocaleGuard.h"
#include "Vorlane.TestSupport.h"

#include <sys/fsuid.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace Vorlane;
using Vorlane::Testing::ExpectThrowsWithMessage;
using Vorlane::Testing::TestDataPath;
using Vorlane::Testing::ReadFileText;

namespace fs = std::filesystem;

namespace {

void WriteFile(const fs::path& APath, const std::string& AText) {
  // Binary mode writes the bytes exactly as given, so "\r\n" and non-UTF-8 bytes in test input
  // reach the disk unchanged.
  std::ofstream File(APath, std::ios::binary);
  File << AText;
}

/// A folder of its own below the system's temporary folder, removed afterwards.
class TTempFolder {
public:
  TTempFolder() {
    const auto* Info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The name joins the process id and the test name, for example
    // vorlane-project-4242-ProjectRoundTripsThroughAFileUnchanged. Separate processes and separate
    // tests therefore never share a folder, while one test always gets the same path.
    FPath = fs::temp_directory_path() / (std::string("vorlane-project-") + std::to_string(::getpid()) + "-" + Info->name());
    // Clears whatever an earlier run with the same process id and test name left behind, so each
    // test starts from an empty folder.
    fs::remove_all(FPath);
    fs::create_directories(FPath);
  }
  ~TTempFolder() {
    std::error_code Ignored;
    // Gives the owner full rights back before removing, because some tests narrow the folder's
    // permissions. The error_code overloads keep the destructor from throwing when cleanup fails.
    fs::permissions(FPath, fs::perms::owner_all, fs::perm_options::add, Ignored);
    fs::remove_all(FPath, Ignored);
  }
  const fs::path& Path() const { return FPath; }
  // Joins a relative name onto the folder and returns it as a string, so tests can write Folder /
  // "p.n3ms" where the API takes a string.
  std::string operator/(const std::string& AName) const { return (FPath / AName).string(); }

private:
  fs::path FPath;
};

std::string SaveToText(const TVorlaneRuntimeMaterialSource& ASource) {
  TBytesStream Stream;
  ASource.SaveToStream(Stream);
  // Only the first Size() bytes are taken as the saved text, not the whole byte buffer behind the
  // stream.
  return std::string(Stream.Bytes().begin(), Stream.Bytes().begin() + Stream.Size());
}

void LoadFromText(TVorlaneRuntimeMaterialSource& ASource, const std::string& AText) {
  TBytesStream Stream;
  // Puts the raw bytes into a memory stream, so any byte sequence, including UTF-16 and NUL bytes,
  // reaches LoadFromStream untouched.
  Stream.WriteBuffer(AText.data(), static_cast<std::int64_t>(AText.size()));
  ASource.LoadFromStream(Stream);
}

// Every test builds its sources through this call, so they all start from the same default state.
std::unique_ptr<TVorlaneRuntimeMaterialSource> NewSource() { return Create<TVorlaneRuntimeMaterialSource>(nullptr); }

/// A project file around the given "shader" content.
std::string ProjectText(const std::string& AShaderBody, const std::string& AId = "loaded") {
  // Wraps the body in the same UTF-8 declaration and CRLF line ends that a save writes, so loaded
  // fragments look like saved files.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<shader id=\"" + AId + "\">" +
         AShaderBody + "</shader>\r\n";
}

std::string VarText(const std::string& AFields) { return "<inputs><var>" + AFields + "</var></inputs>"; }

void AddInput(TVorlaneRuntimeMaterialSource& ASource, const std::string& AName, TContextShaderVariableKind AKind,
              TInputVariableType AType, TValue AValue, TContextShaderKind AStage = TContextShaderKind::PixelShader) {
  // Index 3, size 2 and texture unit 1 are fixed for every input added here, and the round-trip
  // test reads exactly these three values back.
  ASource.AddInputVariable(AName, AKind, 3, 2, AStage, 1, AType, AValue);
}

/// A project holding every kind of input, every data type, two textures and text
/// outside ASCII.
void FillProject(TVorlaneRuntimeMaterialSource& ASource, const TTempFolder& AFolder) {
  using K = TContextShaderVariableKind;
  using T = TInputVariableType;
  ASource.SetShaderName("Würfel-007");
  TMatrix3D Matrix = TMatrix3D::Identity();
  // An off-diagonal element set to a non-integral value shows whether the whole matrix, not just
  // its identity pattern, survives saving and loading.
  Matrix.m42 = 1.25f;
  AddInput(ASource, "Scale", K::Float, T::ivtDefault, TValue::From(0.5f));
  AddInput(ASource, "Offset", K::Float2, T::ivtDefault, TValue::From(TPointF{1, 2}));
  AddInput(ASource, "Tint", K::Float3, T::ivtDefault, TValue::From(TPoint3D{0.25f, -1, 3}));
  AddInput(ASource, "Plane", K::Vector, T::ivtDefault, TValue::From(TVector3D{1, 2, 3, 4}));
  AddInput(ASource, "Shift", K::Matrix, T::ivtDefault, TValue::From(Matrix), TContextShaderKind::VertexShader);
  AddInput(ASource, "wood", K::Texture, T::ivtDefault, TValue());
  AddInput(ASource, "EyePos", K::Vector, T::ivtInternal, TValue());
  // A reference input holds the text of what it refers to as its value, and the round trip expects
  // that text back unchanged.
  AddInput(ASource, "LightColour", K::Vector, T::ivtReference, TValue::From(std::string("Light1.Color")));
  // Takes a copy of the "Scale" input, renames and disables it, then adds the record itself. This
  // gives an input that exists only in disabled form, with a name outside ASCII.
  auto Disabled = ASource.GetInput("Scale");
  Disabled.Variable.Name = "Größe";
  Disabled.Enabled = false;
  ASource.AddInputVariable(Disabled);

  fs::create_directories(AFolder.Path() / "images");
  // Both pictures are real image files of known widths, 2 and 8, so later tests can tell which
  // file was loaded by checking Width().
  fs::copy_file(TestDataPath("app/textures/rgba2x2.png"), AFolder.Path() / "images/wood.png");
  fs::copy_file(TestDataPath("app/textures/blue8x8.jpg"), AFolder.Path() / "images/sky ü.jpg");
  const std::pair<const char*, const char*> Textures[] = {{"wood", "images/wood.png"}, {"sky", "images/sky ü.jpg"}};
  for (const auto& [Key, Name] : Textures) {
    TTextureListEntry Entry;
    TTextureListEntry::Create(Entry, Key);
    // Filenames are full paths below the temporary folder. The save is expected to write them
    // relative to the project's folder, for example images/wood.png.
    Entry.Filename = AFolder / Name;
    Entry.Image = std::make_unique<TTextureBitmap>();
    Entry.Image->LoadFromFile(Entry.Filename);
    ASource.AddTexture(std::move(Entry));
  }
  // Disabling after adding shows whether the Enabled flag of a texture is saved and read back.
  ASource.Textures().Find("sky")->Enabled = false;
  ASource.PixelShaderCode().SetText("// Farbe für Würfel\r\nvoid main(){ gl_FragColor = vec4(1.0); }");
}

} // namespace

TEST(TVorlaneRuntimeMaterialSource, SavesTheStartUpProject) {
  auto Source = NewSource();
  // The golden file holds the state after this first Compile, so the save must match what the
  // editor writes right after start-up.
  Source->Compile(); // the editor compiles once at start-up
  Testing::ExpectMatchesGolden(SaveToText(*Source),
                               "app/golden/TVorlaneRuntimeMaterialSource.SavesTheStartUpProject.n3ms");
}

TEST(TVorlaneRuntimeMaterialSource, ProjectRoundTripsThroughAFileUnchanged) {
  TTempFolder Folder;
  auto Source = NewSource();
  FillProject(*Source, Folder);
  const std::string FirstFile = Folder / "first.n3ms";
  Source->SaveToFile(FirstFile);
  const std::string Saved = ReadFileText(FirstFile);
  // Shows that a picture below the project's folder is stored by its name relative to that folder,
  // with forward slashes.
  EXPECT_NE(Saved.find("<p id=\"filename\">images/wood.png</p>"), std::string::npos) << Saved;

  auto Loaded = NewSource();
  std::vector<std::string> Messages;
  Loaded->SetOnCompileError([&](TObject*, const std::string& AMessage) { Messages.push_back(AMessage); });
  Loaded->LoadFromFile(FirstFile);
  // No message means every texture loaded and every value was read without a conversion report.
  EXPECT_TRUE(Messages.empty());
  const std::string SecondFile = Folder / "second.n3ms";
  Loaded->SaveToFile(SecondFile);
  // Saving the loaded project must give the very same bytes, so nothing is lost, reordered or
  // reformatted between load and save.
  EXPECT_EQ(ReadFileText(SecondFile), Saved);

  EXPECT_EQ(Loaded->ShaderName(), "Würfel-007");
  EXPECT_EQ(Loaded->PixelShaderCode().Text(), Source->PixelShaderCode().Text());
  EXPECT_EQ(Loaded->VertexShaderCode().Text(), Source->VertexShaderCode().Text());
  std::vector<std::string> Names;
  for (const auto& [Name, Input] : Loaded->GetInputs()) Names.push_back(Name);
  // Inputs come back in the order they were added, with the disabled copy last.
  EXPECT_EQ(Names, (std::vector<std::string>{"Scale", "Offset", "Tint", "Plane", "Shift", "wood", "EyePos",
                                             "LightColour", "Größe"}));
  EXPECT_EQ(Loaded->GetInput("Scale").Value.AsType<float>(), 0.5f);
  EXPECT_EQ(Loaded->GetInput("Offset").Value.AsType<TPointF>().Y, 2.0f);
  EXPECT_EQ(Loaded->GetInput("Shift").Value.AsType<TMatrix3D>().m42, 1.25f);
  EXPECT_EQ(Loaded->GetInput("Shift").Variable.ShaderKind, TContextShaderKind::VertexShader);
  EXPECT_EQ(Loaded->GetInput("Scale").Variable.TextureUnit, 1);
  EXPECT_EQ(Loaded->GetInput("Scale").Variable.Index, 3);
  EXPECT_EQ(Loaded->GetInput("Scale").Variable.Size, 2);
  // An internal input is written without a value and comes back empty.
  EXPECT_TRUE(Loaded->GetInput("EyePos").Value.IsEmpty());
  EXPECT_EQ(Loaded->GetInput("LightColour").Value.AsString(), "Light1.Color");
  EXPECT_FALSE(Loaded->GetInput("Größe").Enabled);
  const auto* Wood = Loaded->Textures().Find("wood");
  ASSERT_NE(Wood, nullptr);
  ASSERT_NE(Wood->Image, nullptr);
  EXPECT_EQ(Wood->Image->Width(), 2);
  const auto* Sky = Loaded->Textures().Find("sky");
  ASSERT_NE(Sky, nullptr);
  ASSERT_NE(Sky->Image, nullptr);
  EXPECT_EQ(Sky->Image->Width(), 8);
  EXPECT_FALSE(Sky->Enabled);
}

TEST(TVorlaneRuntimeMaterialSource, KeepsTheFullNameOfATextureOutsideTheProjectFolder) {
  TTempFolder Folder;
  fs::create_directories(Folder.Path() / "project");
  auto Source = NewSource();
  TTextureListEntry Entry;
  TTextureListEntry::Create(Entry, "outside");
  Entry.Filename = Folder / "outside.png";
  Source->AddTexture(std::move(Entry));
  Source->SaveToFile(Folder / "project/p.n3ms");
  // A picture that is not below the project's folder is written by its full name, even though no
  // image was ever loaded for this entry.
  EXPECT_NE(ReadFileText(Folder.Path() / "project/p.n3ms").find("<p id=\"filename\">" + (Folder / "outside.png") + "</p>"),
            std::string::npos);
}

TEST(TVorlaneRuntimeMaterialSource, APictureNamedRelativeToTheWorkingFolderIsFoundAgain) {
  TTempFolder Folder;
  fs::create_directories(Folder.Path() / "work/images");
  fs::create_directories(Folder.Path() / "projects");
  fs::copy_file(TestDataPath("app/textures/rgba2x2.png"), Folder.Path() / "work/images/wood.png");
  // The project's folder holds another picture of the same relative name.
  fs::create_directories(Folder.Path() / "projects/images");
  // A decoy of the same relative name but width 8 sits beside the project. Only a width of 2
  // proves that the name was resolved against the working folder.
  fs::copy_file(TestDataPath("app/textures/blue8x8.jpg"), Folder.Path() / "projects/images/wood.png");
  const fs::path WorkingBefore = fs::current_path();
  fs::current_path(Folder.Path() / "work");
  // Restores the working folder when the test leaves, even after a failed ASSERT returns early, so
  // later tests are not run from inside a removed folder.
  struct TBack {
    fs::path Dir;
    ~TBack() { fs::current_path(Dir); }
  } Back{WorkingBefore};

  // The picture is named as a user in the working folder types it.
  auto Source = NewSource();
  TTextureListEntry Entry;
  TTextureListEntry::Create(Entry, "wood");
  // A relative name with no project around it. The test shows that saving resolves it against the
  // current working folder at save time.
  Entry.Filename = "images/wood.png";
  Source->AddTexture(std::move(Entry));
  const std::string File = Folder / "projects/p.n3ms";
  Source->SaveToFile(File);
  TBytesStream Written;
  Source->SaveToStream(Written); // no project folder: the name stays a full one

  auto ExpectWood = [](TVorlaneRuntimeMaterialSource& ALoaded) {
    const auto* Wood = ALoaded.Textures().Find("wood");
    ASSERT_NE(Wood, nullptr);
    ASSERT_NE(Wood->Image, nullptr) << Wood->Filename;
    EXPECT_EQ(Wood->Image->Width(), 2); // the working folder's picture, not the project folder's
  };
  std::vector<std::string> Messages;
  auto Loaded = NewSource();
  Loaded->SetOnCompileError([&](TObject*, const std::string& AMessage) { Messages.push_back(AMessage); });
  // The file holds the full name, so loading finds the working folder's picture no matter which
  // folder is current.
  Loaded->LoadFromFile(File);
  ExpectWood(*Loaded);
  // Outside the project's folder, as any such picture: by its full name.
  const std::string Full = fs::absolute(Folder.Path() / "work/images/wood.png").lexically_normal().generic_string();
  // The stored name is absolute, normalized and uses forward slashes, the same form
  // fs::path::generic_string gives.
  EXPECT_NE(ReadFileText(File).find("<p id=\"filename\">" + Full + "</p>"), std::string::npos);
  Written.SetPosition(0);
  Loaded->LoadFromStream(Written);
  ExpectWood(*Loaded);
  EXPECT_TRUE(Messages.empty()) << Messages.front();
}

TEST(TVorlaneRuntimeMaterialSource, SavingIntoAStreamCutsWhatLayBehind) {
  auto Source = NewSource();
  TBytesStream Stream;
  const std::string Old(100000, 'x');
  // 100000 bytes of old content lie past where the much shorter project will end.
  Stream.WriteBuffer(Old.data(), static_cast<std::int64_t>(Old.size()));
  Source->SaveToStream(Stream);
  const std::string Text(Stream.Bytes().begin(), Stream.Bytes().begin() + Stream.Size());
  EXPECT_EQ(Text, SaveToText(*Source));
  // "</shader>\r\n" is 9 plus 2 characters, so the last 11 characters must be exactly the closing
  // tag and line end, with no trailing 'x' left behind.
  EXPECT_EQ(Text.substr(Text.size() - 11), "</shader>\r\n");
}

TEST(TVorlaneRuntimeMaterialSource, AFailedSaveLeavesTheOldFile) {
  TTempFolder Folder;
  const std::string File = Folder / "project.n3ms";
  WriteFile(File, "old project");
  auto Source = NewSource();
  // A Float2 input holding a point of three components cannot be written.
  Source->AddInputVariable("Broken", TContextShaderVariableKind::Float2, 0, 1, TContextShaderKind::PixelShader, 0,
                           TInputVariableType::ivtDefault, TValue::From(TPoint3D{1, 2, 3}));
  EXPECT_THROW(Source->SaveToFile(File), EInvalidCast);
  // The exception came after SaveToFile started, yet the old content is still there. Writing the
  // file must therefore only happen after the text has been built without error.
  EXPECT_EQ(ReadFileText(File), "old project");
}

TEST(TVorlaneRuntimeMaterialSource, ASaveTheFolderRefusesNamesTheUsersFile) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to act as another user";
  TTempFolder Folder;
  // Other users may list and enter the folder but not create files in it.
  fs::permissions(Folder.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
  const std::string File = Folder / "new.n3ms";
  auto Source = NewSource();
  // The calling thread takes the file system identity of another user (nobody),
  // whom the folder lets read but not write.
  ::setfsgid(65534);
  ::setfsuid(65534);
  ExpectThrowsWithMessage<EFCreateError>([&] { Source->SaveToFile(File); },
                                         "Cannot create file \"" + File + "\". Permission denied");
  ::setfsuid(0);
  ::setfsgid(0);
  // A refused save leaves nothing behind in the folder, not even a partly written or temporary
  // file.
  EXPECT_TRUE(fs::is_empty(Folder.Path()));
}

TEST(TVorlaneRuntimeMaterialSource, AFailedLoadLeavesTheOpenProject) {
  const struct {
    const char* Name;
    std::string Text;
    // Cases without a message only check that some Exception is thrown. Cases with a message also
    // check that it is an EVorlaneShaderProjectError and compare the text.
    const char* Message; // null: only the class of the failure is checked
  } Cases[] = {
      {"BadXml", ProjectText("<inputs>"), nullptr},
      {"NoDeclaration", "<shader id=\"x\"></shader>", "the file is not a shader project: it holds no XML declaration"},
      {"NotXml", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR<?xml", 20),
       "the file is not a shader project: it holds no XML declaration"},
      {"NoShader", "<?xml version=\"1.0\"?>\r\n<material/>",
       "not a shader project: there is no \"shader\" element"},
      {"TypeOutOfRange", ProjectText(VarText("<p id=\"name\">a</p><p id=\"type\">3</p>")),
       "invalid value of \"type\": 3"},
      {"KindOutOfRange", ProjectText(VarText("<p id=\"name\">a</p><p id=\"kind\">256</p>")),
       "invalid value of \"kind\": 256"},
      {"StageOutOfRange", ProjectText(VarText("<p id=\"name\">a</p><p id=\"shader\">-1</p>")),
       "invalid value of \"shader\": -1"},
      {"BadBoolean", ProjectText(VarText("<p id=\"enabled\">yes</p>")), nullptr},
      {"BadInteger", ProjectText(VarText("<p id=\"index\">1.5</p>")), nullptr},
  };
  // Each case builds a compiled project with a named shader, pixel code and a texture with an
  // image, then records its saved text as the reference.
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto Source = NewSource();
    Source->SetShaderName("kept");
    Source->Compile();
    TTextureListEntry Entry;
    TTextureListEntry::Create(Entry, "texture1");
    Entry.Image = std::make_unique<TTextureBitmap>(1, 1);
    Source->AddTexture(std::move(Entry));
    Source->PixelShaderCode().SetText("void main(){}");
    const std::string Before = SaveToText(*Source);

    if (C.Message)
      ExpectThrowsWithMessage<EVorlaneShaderProjectError>([&] { LoadFromText(*Source, C.Text); }, C.Message);
    else
      EXPECT_THROW(LoadFromText(*Source, C.Text), Exception);
    // The saved text equals the text from before the load, so name, inputs, textures and code are
    // all unchanged.
    EXPECT_EQ(SaveToText(*Source), Before);
    // The texture's image object is still there, not just its entry in the list.
    EXPECT_NE(Source->Textures().Find("texture1")->Image, nullptr);
  }
}

TEST(TVorlaneRuntimeMaterialSource, ProjectsInUtf16OrWithWordsBeforeTheDeclarationOpen) {
  TTempFolder Folder;
  auto Saved = NewSource();
  Saved->SetShaderName("gr\xC3\xBC\xC3\x9F");
  Saved->AddInputVariable("Tint", TContextShaderVariableKind::Vector, 0, 1, TContextShaderKind::PixelShader, 0,
                          TInputVariableType::ivtDefault, TValue::From(TVector3D{1, 0.5f, 0, 1}));
  Saved->PixelShaderCode().SetText("// \xE2\x82\xAC gr\xC3\xB6\xC3\x9F" "e\nvoid main(){}");
  const std::string Text = SaveToText(*Saved);
  auto Utf16 = [](const TEncoding& AEncoding, const std::string& AText) {
    // The preamble is the byte-order mark of the encoding, so each UTF-16 case starts with a mark
    // followed by the encoded text.
    TEncoding::TBytes Bytes = AEncoding.GetPreamble();
    const TEncoding::TBytes Body = AEncoding.GetBytes(AText);
    Bytes.insert(Bytes.end(), Body.begin(), Body.end());
    return std::string(Bytes.begin(), Bytes.end());
  };
  const std::string Comment = "<!-- written by hand -->\r\n";
  const struct {
    const char* Name;
    std::string Bytes;
  } Cases[] = {
      {"Utf8", Text},
      {"Utf8WithMark", "\xEF\xBB\xBF" + Text},
      {"Utf16LE", Utf16(TEncoding::Unicode(), Text)},
      {"Utf16BE", Utf16(TEncoding::BigEndianUnicode(), Text)},
      {"CommentFirst", Comment + Text},
      {"BlankLinesFirst", "\r\n\r\n\t " + Text},
      {"Utf16LECommentFirst", Utf16(TEncoding::Unicode(), Comment + Text)},
      {"Utf8MarkCommentFirst", "\xEF\xBB\xBF" + Comment + Text},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string File = Folder / (std::string(C.Name) + ".n3ms");
    WriteFile(File, C.Bytes);
    auto Loaded = NewSource();
    ASSERT_NO_THROW(Loaded->LoadFromFile(File));
    EXPECT_EQ(Loaded->ShaderName(), "gr\xC3\xBC\xC3\x9F");
    // Whatever the input encoding or leading comment, the loaded project saves back to the same
    // UTF-8 text. Neither the encoding nor the text before the declaration is kept.
    EXPECT_EQ(SaveToText(*Loaded), Text);
  }

  // The refusal says what is true of the file: UTF-16 without a declaration holds
  // none; a declaration after a comment, followed by broken XML, is broken XML.
  auto Loaded = NewSource();
  // UTF-16 with a byte-order mark but no declaration is refused as holding none, just as UTF-8
  // would be.
  ExpectThrowsWithMessage<EVorlaneShaderProjectError>(
      [&] { LoadFromText(*Loaded, Utf16(TEncoding::Unicode(), "<shader id=\"x\"></shader>")); },
      "the file is not a shader project: it holds no XML declaration");
  ExpectThrowsWithMessage<EVorlaneShaderProjectError>(
      [&] { LoadFromText(*Loaded, Utf16(TEncoding::Unicode(), "void main(){}")); },
      "the file is not a shader project: it holds no XML declaration");
  // Once a declaration is found after a comment, the failure is reported as an XML parse error
  // rather than as a missing declaration.
  EXPECT_THROW(LoadFromText(*Loaded, Comment + "<?xml version=\"1.0\"?><shader id=\"x\"><inputs></shader>"),
               EKx_XmlParseError);
}

TEST(TVorlaneRuntimeMaterialSource, ReadsNamesAndTextsAsWritten) {
  auto Source = NewSource();
  // Digit-only and decimal-looking texts are given as a shader id, an input name, a value and a
  // texture name.
  LoadFromText(*Source, ProjectText(VarText("<p id=\"name\">007</p><p id=\"type\">2</p>"
                                            "<p id=\"value\">true</p><p id=\"kind\">1</p>") +
                                        "<textures><texture><p id=\"name\">1.50</p></texture></textures>",
                                    "007"));
  // Names and texts stay the strings written in the file: "007" keeps its zeros and "1.50" is not
  // turned into a number.
  EXPECT_EQ(Source->ShaderName(), "007");
  ASSERT_EQ(Source->GetInputs().Count(), 1u);
  EXPECT_EQ(Source->GetInputs().begin()->first, "007");
  // This input's stored value is still the text "true", not a boolean.
  EXPECT_EQ(Source->GetInput("007").Value.AsString(), "true");
  EXPECT_NE(Source->Textures().Find("1.50"), nullptr);
}

TEST(TVorlaneRuntimeMaterialSource, LoadingReplacesEverythingTheFileHolds) {
  auto Source = NewSource();
  Source->Compile();
  const std::string VertexBefore = Source->VertexShaderCode().Text();
  // The file has no id, no inputs, no vertex code, and pixel code that is not in a CDATA section.
  LoadFromText(*Source, "<?xml version=\"1.0\"?>\r\n<shader><code><pixel>void main(){}</pixel></code></shader>");
  // An absent id clears the shader name, and an absent inputs element leaves no inputs.
  EXPECT_EQ(Source->ShaderName(), "");
  EXPECT_EQ(Source->GetInputs().Count(), 0u);
  EXPECT_EQ(Source->VertexShaderCode().Text(), VertexBefore); // no "vertex": kept
  // Pixel text outside CDATA is not taken, so the pixel code ends up with zero lines.
  EXPECT_EQ(Source->PixelShaderCode().Count(), 0);              // not in CDATA: empty

  // A stylesheet instruction may stand in place of the declaration.
  LoadFromText(*Source, "<?xml-stylesheet href=\"s.xsl\"?>\r\n<shader id=\"styled\"></shader>");
  EXPECT_EQ(Source->ShaderName(), "styled");

  // With type 1 this input is loaded without a value, even though the file gives one.
  LoadFromText(*Source, ProjectText(VarText("<p id=\"name\">Internal</p><p id=\"type\">1</p>"
                                            "<p id=\"value\">1.5</p><p id=\"kind\">4</p>")));
  EXPECT_TRUE(Source->GetInput("Internal").Value.IsEmpty());
  EXPECT_EQ(Source->VertexShaderCode().Text(), VertexBefore);
}

TEST(TVorlaneRuntimeMaterialSource, ReadsDefaultValuesThroughTheirTextForms) {
  auto Source = NewSource();
  std::vector<std::string> Reported;
  Source->SetOnCompileError([&](TObject*, const std::string& AMessage) { Reported.push_back(AMessage); });
  // Each input tests one text form: a decimal comma, a word, too few numbers, enough numbers, and
  // no value at all.
  LoadFromText(*Source, ProjectText("<inputs>"
                                    "<var><p id=\"name\">f</p><p id=\"value\">0,5</p></var>"
                                    "<var><p id=\"name\">g</p><p id=\"value\">nothing</p></var>"
                                    "<var><p id=\"name\">h</p><p id=\"kind\">2</p><p id=\"value\">1 2</p></var>"
                                    "<var><p id=\"name\">k</p><p id=\"kind\">2</p><p id=\"value\">1 2 3</p></var>"
                                    "<var><p id=\"name\">m</p><p id=\"kind\">4</p></var>"
                                    "</inputs>"));
  // A comma is accepted as the decimal separator when reading.
  EXPECT_EQ(Source->GetInput("f").Value.AsType<float>(), 0.5f);
  EXPECT_EQ(Source->GetInput("g").Value.AsType<float>(), 0.0f);
  // Too few numbers is no value of the type: it reads as zeros and is said, as any
  // value that cannot be read.
  EXPECT_EQ(Source->GetInput("h").Value.AsType<TPoint3D>(), (TPoint3D{0, 0, 0}));
  // Kind 2 is read as a three-component point, so "1 2 3" is accepted as given.
  EXPECT_EQ(Source->GetInput("k").Value.AsType<TPoint3D>(), (TPoint3D{1, 2, 3}));
  EXPECT_EQ(Source->GetInput("m").Value.AsType<TMatrix3D>().m11, 1.0f); // no text: identity
  // Only the two texts that cannot be read are reported, one message each, in file order. The
  // missing matrix value is not reported.
  EXPECT_EQ(Reported, (std::vector<std::string>{
                          "failed to convert variable value g - \"nothing\": a Float needs one number",
                          "failed to convert variable value h - \"1 2\": a Vector3f needs 3 numbers"}));
}

TEST(TVorlaneRuntimeMaterialSource, ATextureThatCannotBeLoadedIsReportedAndKept) {
  TTempFolder Folder;
  fs::create_directories(Folder.Path() / "tex");
  fs::copy_file(TestDataPath("app/textures/rgba2x2.png"), Folder.Path() / "tex/ok.png");
  fs::copy_file(TestDataPath("app/textures/broken.png"), Folder.Path() / "tex/broken.png");
  const std::string File = Folder / "project.n3ms";
  // The names use both forward slashes and backslashes, and one names a file that does not exist.
  WriteFile(File, ProjectText("<textures>"
                              "<texture><p id=\"name\">missing</p><p id=\"filename\">tex/none.png</p></texture>"
                              "<texture><p id=\"name\">broken</p><p id=\"filename\">tex\\broken.png</p></texture>"
                              "<texture><p id=\"name\">ok</p><p id=\"filename\">tex\\ok.png</p></texture>"
                              "</textures>"));
  auto Source = NewSource();
  std::vector<std::string> Messages;
  TObject* Sender = nullptr;
  Source->SetOnCompileError([&](TObject* ASender, const std::string& AMessage) {
    Sender = ASender;
    Messages.push_back(AMessage);
  });
  Source->LoadFromFile(File);

  // The expected names use the project folder in absolute, normalized, forward-slash form, which
  // the loader also uses for resolved names.
  const std::string Folded = fs::absolute(Folder.Path()).lexically_normal().generic_string();
  ASSERT_EQ(Messages.size(), 2u);
  // A missing file gives the bare message. An unreadable file adds " - " and a reason, and only
  // that prefix is checked.
  EXPECT_EQ(Messages[0], "failed to load texture: " + Folded + "/tex/none.png");
  EXPECT_EQ(Messages[1].rfind("failed to load texture: " + Folded + "/tex/broken.png - ", 0), 0u) << Messages[1];
  // The callback's sender is the material object, not the source itself.
  EXPECT_EQ(Sender, Source->Material());
  // Entries whose pictures failed stay in the list with no image, so a later save keeps all three.
  ASSERT_EQ(Source->Textures().Count(), 3u);
  EXPECT_EQ(Source->Textures().Find("missing")->Image, nullptr);
  EXPECT_EQ(Source->Textures().Find("broken")->Image, nullptr);
  ASSERT_NE(Source->Textures().Find("ok")->Image, nullptr);
  EXPECT_EQ(Source->Textures().Find("ok")->Image->GetPixel(1, 1), 0x80FFFFFFu);
  // The backslash in tex\ok.png is read as a separator here, and the stored name is the full
  // resolved path.
  EXPECT_EQ(Source->Textures().Find("ok")->Filename, Folded + "/tex/ok.png");
}

TEST(TVorlaneRuntimeMaterialSource, AProjectReadThroughAStreamFindsItsPicturesOnlyBesideIt) {
  TTempFolder Folder;
  auto Saved = NewSource();
  FillProject(*Saved, Folder); // images/wood.png, 2 x 2, below the project's folder
  const std::string File = Folder / "project.n3ms";
  Saved->SaveToFile(File);

  // The working folder holds a picture of the same relative name, but another one.
  const fs::path Elsewhere = Folder.Path() / "elsewhere";
  fs::create_directories(Elsewhere / "images");
  // A decoy of width 8 under the same relative name, in the folder made current next.
  fs::copy_file(TestDataPath("app/textures/blue8x8.jpg"), Elsewhere / "images/wood.png");
  const fs::path WorkingBefore = fs::current_path();
  fs::current_path(Elsewhere);
  struct TBack {
    fs::path Dir;
    ~TBack() { fs::current_path(Dir); }
  } Back{WorkingBefore};

  // Without the project's folder a relative name names no file: never one of the
  // working folder.
  auto Loaded = NewSource();
  std::vector<std::string> Messages;
  Loaded->SetOnCompileError([&](TObject*, const std::string& AMessage) { Messages.push_back(AMessage); });
  {
    TFileStream Stream(File, fmOpenRead);
    // Streamed without a folder, relative names are not resolved against the working folder. Each
    // relative texture gets a message, and its entry keeps the relative name.
    Loaded->LoadFromStream(Stream);
  }
  ASSERT_NE(Loaded->Textures().Find("wood"), nullptr);
  EXPECT_EQ(Loaded->Textures().Find("wood")->Image, nullptr);
  EXPECT_EQ(Loaded->Textures().Find("wood")->Filename, "images/wood.png");
  EXPECT_EQ(Messages, (std::vector<std::string>{
                          "failed to load texture: images/wood.png - a relative name, and the project's folder is "
                          "not known",
                          "failed to load texture: images/sky \xC3\xBC.jpg - a relative name, and the project's folder "
                          "is not known"}));

  // Given the project's folder, the stream reads the file as LoadFromFile does,
  // and writes it as SaveToFile does.
  Messages.clear();
  {
    TFileStream Stream(File, fmOpenRead);
    // The second argument supplies the project's folder. Relative names then resolve as in
    // LoadFromFile, and no messages are raised.
    Loaded->LoadFromStream(Stream, Folder.Path().string());
  }
  EXPECT_TRUE(Messages.empty());
  const auto* Wood = Loaded->Textures().Find("wood");
  ASSERT_NE(Wood->Image, nullptr);
  EXPECT_EQ(Wood->Image->Width(), 2);
  TBytesStream Written;
  Loaded->SaveToStream(Written, Folder.Path().string());
  // Saving with the same folder gives back the file's exact bytes, so relative names are written
  // as SaveToFile would write them.
  EXPECT_EQ(std::string(Written.Bytes().begin(), Written.Bytes().begin() + Written.Size()), ReadFileText(File));
}

TEST(TVorlaneRuntimeMaterialSource, OpensAReadOnlyProjectFile) {
  TTempFolder Folder;
  const std::string File = Folder / "readonly.n3ms";
  NewSource()->SaveToFile(File);
  fs::permissions(File, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Root may write a read-only file: the watch sees a write-open all the same.
  Testing::TFileWriteWatch Watch(File);
  ASSERT_TRUE(Watch.Watching());
  auto Source = NewSource();
  Source->SetShaderName("other");
  // The loaded name replaces the name set just before, which shows the load took effect.
  Source->LoadFromFile(File);
  EXPECT_EQ(Source->ShaderName(), "test");
  EXPECT_FALSE(Watch.Touched()) << "the project file was opened for writing";
}

TEST(TVorlaneRuntimeMaterialSource, ProjectFileDoesNotDependOnTheLocale) {
  std::string Text;
  std::unique_ptr<TVorlaneRuntimeMaterialSource> Loaded;
  {
    // A locale with a decimal comma stays active only inside this block, and both the save and the
    // load run under it.
    const Testing::TLocaleGuard German(Testing::DecimalCommaLocale);
    ASSERT_TRUE(German.Active()) << Testing::MissingLocaleMessage;
    auto Source = NewSource();
    Source->AddInputVariable("f", TContextShaderVariableKind::Float, 0, 1, TContextShaderKind::PixelShader, 0,
                             TInputVariableType::ivtDefault, TValue::From(1.5f));
    Source->AddInputVariable("v", TContextShaderVariableKind::Float2, 0, 1, TContextShaderKind::PixelShader, 0,
                             TInputVariableType::ivtDefault, TValue::From(TPointF{0.25f, 2}));
    Text = SaveToText(*Source);
    Loaded = NewSource();
    LoadFromText(*Loaded, Text);
  }
  // A Float is written with a decimal point and no padding, despite the comma locale.
  EXPECT_NE(Text.find("<p id=\"value\">1.5</p>"), std::string::npos);
  // A Float2 is written as two numbers with seven decimals each, separated by a blank.
  EXPECT_NE(Text.find("<p id=\"value\">0.2500000 2.0000000</p>"), std::string::npos);
  EXPECT_EQ(Loaded->GetInput("f").Value.AsType<float>(), 1.5f);
}


// Linux allows any byte but "/" and NUL in a file name; a project must find each such
// picture again, byte for byte, without touching plain names.
TEST(TVorlaneRuntimeMaterialSource, APictureOfAnyNameLinuxAllowsIsFoundAgain) {
  TTempFolder Folder;
  fs::create_directories(Folder.Path() / "images");
  // Each name is a valid Linux file name that a plain XML text or a plain path reading could
  // alter.
  const std::string Names[] = {
      "images/back\\slash.png",      // a backslash is part of the name, not a separator
      "images/\xE9t\xE9.png",        // Latin-1 bytes, no UTF-8
      "images/<odd> & \"q\".png",    // what the XML text cannot hold as it stands
      "images/100%41 \t\r\n.png",    // a percent sign beside controls
      "images/ edge .png",           // blanks at either end
      "images/sky ü.png",            // plain UTF-8 stays plain
  };
  auto Source = NewSource();
  int Key = 0;
  for (const auto& Name : Names) {
    // Each picture is the same 2 x 2 image, so only the name decides whether it is found.
    fs::copy_file(TestDataPath("app/textures/rgba2x2.png"), Folder.Path() / Name);
    TTextureListEntry Entry;
    TTextureListEntry::Create(Entry, "t" + std::to_string(Key++));
    Entry.Filename = Folder / Name;
    Source->AddTexture(std::move(Entry));
  }
  const std::string File = Folder / "p.n3ms";
  Source->SaveToFile(File);
  // A name that is plain UTF-8 and safe in XML is written as it stands, relative to the project.
  EXPECT_NE(ReadFileText(File).find("<p id=\"filename\">images/sky ü.png</p>"), std::string::npos);

  std::vector<std::string> Messages;
  auto Loaded = NewSource();
  Loaded->SetOnCompileError([&](TObject*, const std::string& AMessage) { Messages.push_back(AMessage); });
  Loaded->LoadFromFile(File);
  // Keys were given as t0, t1 and onward in name order, so restarting the counter pairs each
  // loaded entry with its name.
  Key = 0;
  for (const auto& Name : Names) {
    SCOPED_TRACE(Name);
    const auto* Entry = Loaded->Textures().Find("t" + std::to_string(Key++));
    ASSERT_NE(Entry, nullptr);
    // The loaded name is the absolute path in generic form, byte for byte, including backslashes,
    // blanks and control characters.
    EXPECT_EQ(Entry->Filename, (Folder.Path() / Name).generic_string());
    EXPECT_NE(Entry->Image, nullptr);
  }
  EXPECT_TRUE(Messages.empty()) << Messages.front();
}

// Files written before names were escaped hold them as they stood: a "\" there is
// the separator of a project made on Windows, unless the file of the name as written
// exists; a "%" is part of the name.
TEST(TVorlaneRuntimeMaterialSource, OlderProjectsFindTheirPicturesAsBefore) {
  TTempFolder Folder;
  fs::create_directories(Folder.Path() / "images");
  // All three exist on disk under the literal names, with the backslash and percent as characters
  // of the name.
  for (const char* Name : {"images/wood.png", "images/a\\b.png", "images/100%41.png"})
    fs::copy_file(TestDataPath("app/textures/rgba2x2.png"), Folder.Path() / Name);
  const std::string File = Folder / "old.n3ms";
  // The stored names are not escaped. images\wood.png exists only with a forward slash, while
  // images/a\b.png exists as written.
  WriteFile(File, ProjectText("<textures>"
                              "<texture><p id=\"name\">windows</p><p id=\"filename\">images\\wood.png</p></texture>"
                              "<texture><p id=\"name\">linux</p><p id=\"filename\">images/a\\b.png</p></texture>"
                              "<texture><p id=\"name\">percent</p><p id=\"filename\">images/100%41.png</p></texture>"
                              "</textures>"));
  auto Loaded = NewSource();
  Loaded->LoadFromFile(File);
  const std::pair<const char*, const char*> Expected[] = {
      {"windows", "images/wood.png"}, {"linux", "images/a\\b.png"}, {"percent", "images/100%41.png"}};
  for (const auto& [Key, Name] : Expected) {
    SCOPED_TRACE(Key);
    const auto* Entry = Loaded->Textures().Find(Key);
    ASSERT_NE(Entry, nullptr);
    // Backslash becomes a separator only for "windows", whose literal name names no file. "%41" is
    // not decoded.
    EXPECT_EQ(Entry->Filename, (Folder.Path() / Name).generic_string());
    EXPECT_NE(Entry->Image, nullptr);
  }
}

// A project saved under a name whose folder is not the folder of the file written
// (a symbolic link to a file elsewhere, a chain of them, a link to a file not yet
// made, a file with a second name in another folder) opens with every picture both
// by the name it was saved under and by the file's other names. A relative name
// stays where it reads back from both; a folder reached through a link keeps its
// relative names as before.
TEST(TVorlaneRuntimeMaterialSource, AProjectSavedThroughALinkFindsItsPicturesByEveryName) {
  struct TCase {
    const char* Name;
    // Real is the physical file, Saved the name given to SaveToFile, and Picture the picture's
    // place. Others are further names the file opens by. Stored, when set, is the relative name
    // the file must hold.
    const char* Real;          // the file written
    const char* Saved;         // the name saved under
    const char* Picture;       // where the picture lies
    std::vector<const char*> Others; // the other names the file opens by
    const char* Stored;        // the name the file holds, when it must be relative
  };
  const TCase Cases[] = {
      {"a link in the folder above", "game/shaders/water.n3ms", "game/water.n3ms", "game/textures/land.png",
       {"game/shaders/water.n3ms"}, nullptr},
      {"a link, the picture below the file", "game/shaders/water.n3ms", "game/water.n3ms",
       "game/shaders/tex/land.png", {"game/shaders/water.n3ms"}, nullptr},
      {"a link, the picture below the link", "game/shaders/water.n3ms", "game/water.n3ms", "game/tex/land.png",
       {"game/shaders/water.n3ms"}, nullptr},
      {"a link, an escaped picture name", "game/shaders/water.n3ms", "game/water.n3ms",
       "game/textures/l\xE4nd\\1.png", {"game/shaders/water.n3ms"}, nullptr},
      {"a chain of links", "game/shaders/water.n3ms", "game/chain.n3ms", "game/textures/land.png",
       {"game/shaders/water.n3ms", "game/water.n3ms"}, nullptr},
      {"a link to a file not yet made", "game/shaders/new.n3ms", "game/new.n3ms", "game/textures/land.png",
       {"game/shaders/new.n3ms"}, nullptr},
      {"a second name in another folder", "game/shaders/water.n3ms", "game/water.n3ms", "game/textures/land.png",
       {"game/shaders/water.n3ms"}, nullptr},
      {"a link beside the file", "game/shaders/water.n3ms", "game/shaders/alias.n3ms",
       "game/shaders/tex/land.png", {"game/shaders/water.n3ms"}, "tex/land.png"},
      {"a folder reached through a link", "game/shaders/water.n3ms", "game/linked/water.n3ms",
       "game/linked/tex/land.png", {"game/shaders/water.n3ms"}, "tex/land.png"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // TTempFolder's path depends only on the process and test name, so each iteration reuses the
    // same folder. The previous one is removed when its iteration ends.
    TTempFolder Folder;
    const fs::path Root = Folder.Path();
    fs::create_directories((Root / C.Real).parent_path());
    const std::string Case = C.Name;
    if (Case == "a folder reached through a link") {
      // game/linked points at game/shaders, so game/linked/water.n3ms and game/linked/tex/land.png
      // are the files under shaders.
      fs::create_directory_symlink("shaders", Root / "game/linked");
    } else if (Case == "a second name in another folder") {
      NewSource()->SaveToFile((Root / C.Real).string());
      // A hard link gives the already written file a second name in game/, with no link involved.
      fs::create_hard_link(Root / C.Real, Root / C.Saved);
    } else if (Case == "a chain of links") {
      fs::create_symlink("shaders/water.n3ms", Root / "game/water.n3ms");
      fs::create_symlink("water.n3ms", Root / C.Saved);
    } else if (Case == "a link beside the file") {
      fs::create_symlink("water.n3ms", Root / C.Saved);
    } else {
      // The link target is relative to the link's folder. For Real game/shaders/water.n3ms and
      // Saved game/water.n3ms, the target is shaders/water.n3ms.
      fs::create_symlink(fs::path(C.Real).lexically_relative(fs::path(C.Saved).parent_path()), Root / C.Saved);
    }
    // The file is written here only when it must exist before the save. The dangling-link case
    // must stay unmade, and the other two cases made theirs above or need none.
    if (Case != "a link to a file not yet made" && Case != "a second name in another folder" &&
        Case != "a folder reached through a link")
      NewSource()->SaveToFile((Root / C.Real).string());
    fs::create_directories((Root / C.Picture).parent_path());
    fs::copy_file(TestDataPath("app/textures/rgba2x2.png"), Root / C.Picture);

    auto Source = NewSource();
    TTextureListEntry Entry;
    TTextureListEntry::Create(Entry, "land");
    Entry.Filename = (Root / C.Picture).string();
    Source->AddTexture(std::move(Entry));
    // Every case saves through the Saved name, whatever that name points to.
    Source->SaveToFile((Root / C.Saved).string());
    // The save must write through the link to the file it names, not replace the link with a
    // regular file.
    EXPECT_TRUE(fs::is_symlink(Root / C.Saved) || Case == "a second name in another folder" ||
                Case == "a folder reached through a link")
        << "the link was replaced";
    // The physical file is read, since that is where a save through a link lands.
    const std::string Text = ReadFileText(Root / C.Real);
    if (C.Stored) {
      EXPECT_NE(Text.find(std::string("<p id=\"filename\">") + C.Stored + "</p>"), std::string::npos) << Text;
    }

    // The project is opened by each of its other names, then by the saved name last.
    std::vector<const char*> Names = C.Others;
    Names.push_back(C.Saved);
    for (const char* Name : Names) {
      SCOPED_TRACE(std::string("opened as ") + Name);
      std::vector<std::string> Messages;
      auto Loaded = NewSource();
      Loaded->SetOnCompileError([&](TObject*, const std::string& AMessage) { Messages.push_back(AMessage); });
      Loaded->LoadFromFile((Root / Name).string());
      const auto* Land = Loaded->Textures().Find("land");
      ASSERT_NE(Land, nullptr);
      // The picture must load by every name. A stored relative name must therefore resolve from
      // each folder the file is reached through.
      EXPECT_NE(Land->Image, nullptr) << Land->Filename;
      EXPECT_TRUE(Messages.empty()) << Messages.front();
    }
  }
}

// Reading stays as it was: a project saved through a link by an older version holds
// names relative to the link's folder, and opens with its pictures through the link.
TEST(TVorlaneRuntimeMaterialSource, AnOlderProjectSavedThroughALinkOpensThroughTheLink) {
  TTempFolder Folder;
  const fs::path Root = Folder.Path();
  fs::create_directories(Root / "game/shaders");
  fs::create_directories(Root / "game/textures");
  fs::copy_file(TestDataPath("app/textures/rgba2x2.png"), Root / "game/textures/land.png");
  // The stored name is relative to game/, the link's folder: game/shaders has no textures folder.
  WriteFile((Root / "game/shaders/water.n3ms").string(),
            ProjectText("<textures><texture><p id=\"name\">land</p><p id=\"filename\">textures/land.png</p>"
                        "</texture></textures>"));
  fs::create_symlink("shaders/water.n3ms", Root / "game/water.n3ms");
  auto Loaded = NewSource();
  // Opened through the link, the relative name resolves against the link's folder, where the
  // picture lies.
  Loaded->LoadFromFile((Root / "game/water.n3ms").string());
  ASSERT_NE(Loaded->Textures().Find("land"), nullptr);
  EXPECT_NE(Loaded->Textures().Find("land")->Image, nullptr);
}

// A project file read in the encoding its declaration names: ISO-8859-1 (and its
// other names), windows-1252 and US-ASCII keep every letter, and a save writes them
// as UTF-8 under encoding="UTF-8". An encoding the reader does not know is refused
// by name and the open project stays.
TEST(TVorlaneRuntimeMaterialSource, AProjectInTheEncodingItDeclaresKeepsItsLetters) {
  TTempFolder Folder;
  // Builds a project with a given declaration text, shader id and pixel comment, with the code
  // kept in CDATA.
  auto Project = [](const std::string& ADeclaration, const std::string& AId, const std::string& AComment) {
    return "<?xml version=\"1.0\" " + ADeclaration + " standalone=\"yes\"?>\r\n<shader id=\"" + AId +
           "\"><code><pixel><![CDATA[" + AComment + "\r\nvoid main(){}]]></pixel></code></shader>\r\n";
  };
  // The id and comment are given in single-byte form. The UTF-8 forms beside them are what loading
  // must produce.
  const std::string Latin1Id = "openmsx \xDCn\xEF" "code";
  const std::string Latin1Comment = "// Gr\xF6\xDF" "e: 5 \xB5m, \xA9 M\xFCller";
  const std::string Id = "openmsx \xC3\x9Cn\xC3\xAF" "code";
  const std::string Comment = "// Gr\xC3\xB6\xC3\x9F" "e: 5 \xC2\xB5m, \xC2\xA9 M\xC3\xBCller";
  const struct {
    const char* Name;
    std::string Bytes;
    std::string Id, Comment; // as UTF-8
  } Cases[] = {
      {"ISO-8859-1", Project("encoding=\"ISO-8859-1\"", Latin1Id, Latin1Comment), Id, Comment},
      {"latin1, single quotes", Project("encoding='latin1'", Latin1Id, Latin1Comment), Id, Comment},
      {"iso-8859-1 after a comment", "<!-- by hand -->\r\n" + Project("encoding = \"iso-8859-1\"", Latin1Id,
                                                                        Latin1Comment), Id, Comment},
      {"windows-1252", Project("encoding=\"windows-1252\"", "\x80 \x93q\x94", Latin1Comment + " \x85"),
       "\xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D", Comment + " \xE2\x80\xA6"},
      {"US-ASCII", Project("encoding=\"US-ASCII\"", "plain", "// plain"), "plain", "// plain"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string File = Folder / "declared.n3ms";
    WriteFile(File, C.Bytes);
    std::vector<std::string> Messages;
    auto Loaded = NewSource();
    Loaded->SetOnCompileError([&](TObject*, const std::string& AMessage) { Messages.push_back(AMessage); });
    Loaded->LoadFromFile(File);
    EXPECT_EQ(Loaded->ShaderName(), C.Id);
    // Text() returns the lines with a CRLF after the last one, so the expected code ends in
    // "\r\n".
    EXPECT_EQ(Loaded->PixelShaderCode().Text(), C.Comment + "\r\nvoid main(){}\r\n");
    EXPECT_TRUE(Messages.empty()) << Messages.front();

    Loaded->SaveToFile(File);
    const std::string Saved = ReadFileText(File);
    // Whatever was declared, a save writes a UTF-8 declaration at the very start.
    EXPECT_EQ(Saved.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>", 0), 0u) << Saved;
    EXPECT_NE(Saved.find("<shader id=\"" + C.Id + "\">"), std::string::npos) << Saved;
    auto Again = NewSource();
    // Reloading the UTF-8 save gives the same id and code, so converting once loses nothing.
    Again->LoadFromFile(File);
    EXPECT_EQ(Again->ShaderName(), C.Id);
    EXPECT_EQ(Again->PixelShaderCode().Text(), C.Comment + "\r\nvoid main(){}\r\n");
  }

  // Each listed encoding name, including an empty one, must be refused by name.
  for (const char* Encoding : {"KOI8-R", "Shift_JIS", "UTF-16", ""}) {
    SCOPED_TRACE(Encoding);
    auto Source = NewSource();
    Source->SetShaderName("kept");
    Source->PixelShaderCode().SetText("// kept");
    const std::string Before = SaveToText(*Source);
    const std::string File = Folder / "refused.n3ms";
    // The refused file carries a different id and code, so an unchanged project proves nothing
    // from it was taken.
    WriteFile(File, Project(std::string("encoding=\"") + Encoding + "\"", "other", "// other \xF0"));
    ExpectThrowsWithMessage<EVorlaneShaderProjectError>(
        [&] { Source->LoadFromFile(File); },
        std::string("the file declares encoding \"") + Encoding + "\", which is not read");
    // After the refusal the open project saves exactly as before.
    EXPECT_EQ(SaveToText(*Source), Before);
  }
}

// A file that declares UTF-8, or no encoding, and holds bytes that are not UTF-8
// still opens, and Output names the first such byte's place and says what a save
// writes there: the user's text never changes without a word.
TEST(TVorlaneRuntimeMaterialSource, BytesThatAreNotUtf8AreNamedOnOpen) {
  TTempFolder Folder;
  const struct {
    const char* Name;
    std::string Bytes;
    const char* Message;
  } Cases[] = {
      {"declared UTF-8",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<shader id=\"a\">\n<code><pixel><![CDATA[// f\xC3\xBCr \xE9t\xE9\n"
       "void main(){}]]></pixel></code></shader>\n",
       "the file holds bytes that are not UTF-8, the first (0xE9) at line 3, column 30: a save writes U+FFFD in "
       "their place"},
      {"no encoding declared, a cut sequence", "<?xml version=\"1.0\"?><shader id=\"\xC3\"></shader>",
       "the file holds bytes that are not UTF-8, the first (0xC3) at line 1, column 34: a save writes U+FFFD in "
       "their place"},
      {"after a byte-order mark", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<shader id=\"\xFF\"></shader>",
       "the file holds bytes that are not UTF-8, the first (0xFF) at line 2, column 13: a save writes U+FFFD in "
       "their place"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string File = Folder / "bytes.n3ms";
    WriteFile(File, C.Bytes);
    std::vector<std::string> Messages;
    auto Loaded = NewSource();
    Loaded->SetOnCompileError([&](TObject*, const std::string& AMessage) { Messages.push_back(AMessage); });
    // Bytes that are not UTF-8 never stop the load.
    ASSERT_NO_THROW(Loaded->LoadFromFile(File));
    // Exactly one message per file names the first bad byte, its place and what a save writes
    // there.
    EXPECT_EQ(Messages, std::vector<std::string>{C.Message});
  }
}
