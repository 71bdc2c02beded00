// The shader project file: an XML tree holding the shader name, the inputs, the
// textures and both GLSL sources of a run-time material source.

#include "Vorlane.Material.Runtime.h"
#include "Vorlane.Material.Runtime.ProjectText.h"

#include "Vorlane.Editor.ShaderInfo.h"
#include "Vorlane.Platform.Format.h"
#include "Vorlane.Platform.FreeLater.h"
#include "Vorlane.Platform.IOUtils.h"
#include "Vorlane.Platform.Streams.h"
#include "Vorlane.Xml.Document.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string_view>

namespace Vorlane {

namespace {

namespace fs = std::filesystem;

// ---- writing ---------------------------------------------------------------

TKx_XmlElement* AddElement(TKx_XmlDocument& ADocument, TKx_XmlElement& AParent, std::string_view AName) {
  return TKx_XmlElement::Create(&ADocument, AParent, "", AName);
}

TKx_XmlElement* AddField(TKx_XmlDocument& ADocument, TKx_XmlElement& AParent, std::string_view AId,
                         std::string AText) {
  auto* Field = AddElement(ADocument, AParent, "p");
  Field->setAttribute("id", AId);
  Field->setRawValue(std::move(AText));
  return Field;
}

void AddField(TKx_XmlDocument& ADocument, TKx_XmlElement& AParent, std::string_view AId, int AValue) {
  AddField(ADocument, AParent, AId, IntToStr(AValue));
}

/// Whether ABytes hold only whole UTF-8 sequences: the document is declared
/// UTF-8, and the reader turns any other byte into U+FFFD.
bool IsUtf8(std::string_view ABytes) { return FirstNonUtf8Byte(ABytes) == std::string_view::npos; }

/// A picture name a plain text field cannot carry back: bytes that are no UTF-8, or
/// a "\", which older readers took for the separator of a name made on Windows.
bool NeedsEscape(std::string_view AName) {
  return AName.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos || !IsUtf8(AName);
}

/// The escaped form: "%", NUL (which ends the document's text) and every byte
/// outside whole UTF-8 sequences as "%XX".
std::string EscapeName(std::string_view AName) {
  std::string Result;
  std::size_t I = 0;
  while (I < AName.size()) {
    // The longest run of whole UTF-8 sequences from here stays as it is.
    std::size_t End = I;
    while (End < AName.size()) {
      const auto Lead = static_cast<unsigned char>(AName[End]);
      const std::size_t Length = Lead < 0x80 ? 1 : Lead >= 0xF0 ? 4 : Lead >= 0xE0 ? 3 : 2;
      if (AName[End] == '%' || AName[End] == '\0' || End + Length > AName.size() ||
          !IsUtf8(AName.substr(End, Length)))
        break;
      End += Length;
    }
    Result.append(AName.substr(I, End - I));
    if (End < AName.size()) Result += fmt::format("%{:02X}", static_cast<unsigned char>(AName[End++]));
    I = End;
  }
  return Result;
}

/// Undoes EscapeName; a "%" not followed by two hex digits stands for itself.
std::string UnescapeName(std::string_view AText) {
  auto Hex = [](char C) {
    return C >= '0' && C <= '9'   ? C - '0'
           : C >= 'A' && C <= 'F' ? C - 'A' + 10
           : C >= 'a' && C <= 'f' ? C - 'a' + 10
                                  : -1;
  };
  std::string Result;
  for (std::size_t I = 0; I < AText.size(); ++I) {
    if (AText[I] == '%' && I + 2 < AText.size() && Hex(AText[I + 1]) >= 0 && Hex(AText[I + 2]) >= 0) {
      Result += static_cast<char>(Hex(AText[I + 1]) * 16 + Hex(AText[I + 2]));
      I += 2;
    } else {
      Result += AText[I];
    }
  }
  return Result;
}

void AddSource(TKx_XmlDocument& ADocument, TKx_XmlElement& AParent, std::string_view AName, std::string AText) {
  auto* Stage = AddElement(ADocument, AParent, AName);
  auto* Data = AddElement(ADocument, *Stage, "");
  Data->SetKind(TKx_XmlNodeKind::kxData);
  Data->setRawValue(std::move(AText));
}

/// Where the relative picture names of a project file must read back from: the
/// folder of the name it is saved under (empty for a stream given no folder),
/// and the folder of the file written, its links resolved (empty for a stream).
/// A file with other names (hard links) may be opened from any folder, so it
/// holds full names only.
struct TSaveFolders {
  std::string Used;
  std::string Written;
  bool FullNamesOnly = false;
};

/// The directory entry APath names: the folders above it resolved (links, "."
/// and ".."), its last part as it stands, so that two routes to one entry compare
/// equal whatever links they pass through.
fs::path EntryOf(const fs::path& APath) {
  std::error_code Unresolved;
  const fs::path Folder = fs::weakly_canonical(APath.parent_path(), Unresolved);
  return Unresolved ? APath.lexically_normal() : (Folder / APath.filename()).lexically_normal();
}

/// AName relative to AFolder when it lies below that folder.
std::optional<fs::path> NameBelow(const fs::path& AName, const fs::path& AFolder) {
  fs::path Relative = AName.lexically_normal().lexically_relative(AFolder.lexically_normal());
  if (Relative.empty() || *Relative.begin() == "..") return std::nullopt;
  return Relative;
}

/// AFilename relative to the project's folder when the file lies below it, so
/// that a project moves with its images; otherwise its full name. A file saved
/// through a link (or into a folder reached through one) is read back both from
/// the folder of the name used and from the folder of the file itself: a
/// relative name is kept only where it names the same picture from both. A
/// relative name in memory names a file of the working folder, where reading
/// never looks: it is anchored there first, so that the project finds the same
/// file again.
std::string StoredTextureName(const std::string& AFilename, const TSaveFolders& AFolders) {
  if (AFilename.empty()) return AFilename;
  std::error_code NoWorkingFolder; // the working folder was removed: the name stays as it is
  const std::string Anchored =
      fs::path(AFilename).is_absolute()
          ? AFilename
          : fs::absolute(fs::path(AFilename), NoWorkingFolder).lexically_normal().generic_string();
  if (NoWorkingFolder) return AFilename;
  if (AFolders.Used.empty()) return Anchored;
  const std::optional<fs::path> Relative = NameBelow(Anchored, AFolders.Used);
  if (AFolders.Written.empty()) return Relative ? Relative->generic_string() : Anchored;
  if (AFolders.FullNamesOnly) return Anchored;
  const fs::path Picture = EntryOf(Anchored);
  auto ReadsBack = [&](const fs::path& AName) {
    return EntryOf(AFolders.Used / AName) == Picture && EntryOf(AFolders.Written / AName) == Picture;
  };
  if (Relative && ReadsBack(*Relative)) return Relative->generic_string();
  if (const auto BelowFile = NameBelow(Picture, AFolders.Written); BelowFile && ReadsBack(*BelowFile))
    return BelowFile->generic_string();
  return Anchored;
}

// ---- reading ---------------------------------------------------------------

/// The file as read, before it replaces anything of the open project.
struct TProjectData {
  std::string ShaderName;
  TInputVariableDictionary Inputs;
  TTextureListDictionary Textures;
  std::optional<std::string> VertexSource;
  std::optional<std::string> PixelSource;
  std::vector<std::string> Messages;
};

bool ReadBoolean(const TKx_XmlDocument& ADocument, const TKx_XmlElement& AField, std::string_view AId) {
  const auto Value = ADocument.StringToValue(AField.getRawValue());
  if (const auto* Flag = std::get_if<bool>(&Value)) return *Flag;
  throw EInvalidCast(fmt::format("invalid Boolean value of \"{}\": \"{}\"", AId, AField.getRawValue()));
}

int ReadInteger(const TKx_XmlDocument& ADocument, const TKx_XmlElement& AField, std::string_view AId) {
  const auto Value = ADocument.StringToValue(AField.getRawValue());
  if (const auto* Number = std::get_if<std::int32_t>(&Value)) return *Number;
  throw EInvalidCast(fmt::format("invalid integer value of \"{}\": \"{}\"", AId, AField.getRawValue()));
}

/// Reads an ordinal and refuses values the enumeration does not have.
template <class E>
E ReadOrdinal(const TKx_XmlDocument& ADocument, const TKx_XmlElement& AField, std::string_view AId, int AHigh) {
  const int Ordinal = ReadInteger(ADocument, AField, AId);
  if (Ordinal < 0 || Ordinal > AHigh)
    throw EVorlaneShaderProjectError(fmt::format("invalid value of \"{}\": {}", AId, Ordinal));
  return static_cast<E>(Ordinal);
}

void ReadVariable(const TKx_XmlDocument& ADocument, const TKx_XmlElement& AVar, TProjectData& AProject) {
  TInputVariable Input;
  TInputVariable::Create(Input);
  std::optional<std::string> ValueText;
  if (AVar.Nodes())
    for (const TKx_XmlElement* Field : *AVar.Nodes()) {
      // Names and texts are taken as written; only the flag and the numbers are typed.
      const std::string Id = Field->getAttributeRaw("id");
      if (Id == "name")
        Input.Variable.Name = Field->getRawValue();
      else if (Id == "enabled")
        Input.Enabled = ReadBoolean(ADocument, *Field, Id);
      else if (Id == "type")
        Input.InputType = ReadOrdinal<TInputVariableType>(ADocument, *Field, Id, 2);
      else if (Id == "value")
        ValueText = Field->getRawValue();
      else if (Id == "kind")
        Input.Variable.Kind = ReadOrdinal<TContextShaderVariableKind>(ADocument, *Field, Id, 5);
      else if (Id == "index")
        Input.Variable.Index = ReadInteger(ADocument, *Field, Id);
      else if (Id == "size")
        Input.Variable.Size = ReadInteger(ADocument, *Field, Id);
      else if (Id == "shader")
        Input.Variable.ShaderKind = ReadOrdinal<TContextShaderKind>(ADocument, *Field, Id, 1);
      else if (Id == "texture-unit")
        Input.Variable.TextureUnit = ReadInteger(ADocument, *Field, Id);
    }

  const TValue Kept = ValueText && !ValueText->empty() ? TValue::From(*ValueText) : TValue();
  try {
    switch (Input.InputType) {
      case TInputVariableType::ivtDefault:
        // A value that cannot be read (a hand-edited file) is said once on Open and
        // read as the type's zeros; the rest of the project opens.
        if (Kept.IsEmpty() || Input.Variable.Kind == TContextShaderVariableKind::Texture) {
          Input.Value = TVorlaneRuntimeMaterialSource::ValidateContextShaderVariable(Input.Variable.Kind, Kept);
        } else if (auto Value = TVorlaneRuntimeMaterialSource::TryStringToContextShaderVariableKind(
                       Input.Variable.Kind, *ValueText)) {
          Input.Value = std::move(*Value);
        } else {
          const std::size_t Count = TVorlaneRuntimeMaterialSource::ValueNumberCount(Input.Variable.Kind);
          AProject.Messages.push_back(fmt::format(
              "failed to convert variable value {} - \"{}\": a {} needs {}", Input.Variable.Name, *ValueText,
              DataTypeCaption(Input.Variable.Kind), Count == 1 ? std::string("one number") : fmt::format("{} numbers", Count)));
          Input.Value = TVorlaneRuntimeMaterialSource::ValidateContextShaderVariable(Input.Variable.Kind, TValue());
        }
        break;
      case TInputVariableType::ivtInternal: Input.Value = TValue(); break;
      case TInputVariableType::ivtReference: Input.Value = Kept; break;
    }
  } catch (const Exception&) {
    throw EVorlaneShaderProjectError(fmt::format("failed to convert variable value {} - \"{}\"",
                                                 Input.Variable.Name, ValueText.value_or("")));
  }
  std::string Name = Input.Variable.Name; // the key, before the record moves
  AProject.Inputs.AddOrSetValue(std::move(Name), std::move(Input));
}

/// A stored texture name as a path of this machine: a relative name lies below the
/// project's folder. Without that folder a relative name stays as it is and names no
/// file: the working folder is not the project's.
std::string AnchorTextureName(std::string AName, const std::string& AProjectDir) {
  if (AName.empty() || AProjectDir.empty() || fs::path(AName).is_absolute()) return AName;
  return (fs::path(AProjectDir) / AName).lexically_normal().generic_string();
}

/// The picture a "filename" field names. An escaped name is exact. A plain one may
/// come from a project made on Windows, where "\" separates folders: it is read so
/// unless a file of the name as written exists (a name made on Linux).
std::string ReadTextureName(const TKx_XmlElement& AField, const std::string& AProjectDir) {
  if (AField.getAttributeRaw("escaped") == "yes") return AnchorTextureName(UnescapeName(AField.getRawValue()), AProjectDir);
  std::string Name = AField.getRawValue();
  if (Name.find('\\') == std::string::npos) return AnchorTextureName(std::move(Name), AProjectDir);
  std::string AsWritten = AnchorTextureName(Name, AProjectDir);
  std::error_code NoFile;
  if (fs::path(AsWritten).is_absolute() && fs::exists(AsWritten, NoFile)) return AsWritten;
  std::replace(Name.begin(), Name.end(), '\\', '/');
  return AnchorTextureName(std::move(Name), AProjectDir);
}

void ReadTexture(const TKx_XmlDocument& ADocument, const TKx_XmlElement& ATexture, const std::string& AProjectDir,
                 TProjectData& AProject) {
  TTextureListEntry Entry;
  TTextureListEntry::Create(Entry, "");
  if (ATexture.Nodes())
    for (const TKx_XmlElement* Field : *ATexture.Nodes()) {
      const std::string Id = Field->getAttributeRaw("id");
      if (Id == "name")
        Entry.Key = Field->getRawValue();
      else if (Id == "enabled")
        Entry.Enabled = ReadBoolean(ADocument, *Field, Id);
      else if (Id == "filename")
        Entry.Filename = ReadTextureName(*Field, AProjectDir);
    }

  // A missing or broken image costs only that image: the entry stays, without it.
  if (!Entry.Filename.empty()) {
    if (!fs::path(Entry.Filename).is_absolute()) {
      AProject.Messages.push_back("failed to load texture: " + Entry.Filename +
                                  " - a relative name, and the project's folder is not known");
    } else if (!FileExists(Entry.Filename)) {
      AProject.Messages.push_back("failed to load texture: " + Entry.Filename);
    } else {
      auto Image = std::make_unique<TTextureBitmap>();
      try {
        Image->LoadFromFile(Entry.Filename);
        Entry.Image = std::move(Image);
      } catch (const Exception& Error) {
        AProject.Messages.push_back("failed to load texture: " + Entry.Filename + " - " + Error.Message());
      }
    }
  }
  std::string Key = Entry.Key; // the key, before the entry moves
  AProject.Textures.AddOrSetValue(std::move(Key), std::move(Entry));
}

std::string ReadSource(const TKx_XmlElement& AStage) {
  const auto* Nodes = AStage.Nodes();
  if (!Nodes || Nodes->Count() == 0) return {};
  const TKx_XmlElement* First = Nodes->Items(0);
  return First->Kind() == TKx_XmlNodeKind::kxData ? First->getRawValue() : std::string();
}

void ReadShader(const TKx_XmlDocument& ADocument, const TKx_XmlElement& AShader, const std::string& AProjectDir,
                TProjectData& AProject) {
  AProject.ShaderName = AShader.getAttributeRaw("id");
  if (!AShader.Nodes()) return;
  for (const TKx_XmlElement* Section : *AShader.Nodes()) {
    if (!Section->Nodes()) continue;
    for (const TKx_XmlElement* Item : *Section->Nodes()) {
      if (Section->Name() == "inputs" && Item->Name() == "var")
        ReadVariable(ADocument, *Item, AProject);
      else if (Section->Name() == "textures" && Item->Name() == "texture")
        ReadTexture(ADocument, *Item, AProjectDir, AProject);
      else if (Section->Name() == "code" && Item->Name() == "vertex")
        AProject.VertexSource = ReadSource(*Item);
      else if (Section->Name() == "code" && Item->Name() == "pixel")
        AProject.PixelSource = ReadSource(*Item);
    }
  }
}

/// Whether the text of AData, read in the encoding its byte-order mark names, up to
/// the first NUL (where the parser stops) holds no "<?xml" at all: a document the
/// parser refuses that holds none is no XML project, whatever tripped the parser.
bool HoldsNoXmlDeclaration(std::span<const std::uint8_t> AData) {
  std::string Converted;
  std::string_view Text = XmlTextOf(AData, Converted);
  Text = Text.substr(0, Text.find('\0'));
  return Text.find("<?xml") == std::string_view::npos;
}

TProjectData ReadProject(std::span<const std::uint8_t> AData, const std::string& AProjectDir) {
  TProjectData Project;
  std::vector<std::uint8_t> Converted;
  const std::span<const std::uint8_t> Text = ProjectFileText(AData, Converted, Project.Messages);
  // A file of another kind (an image, a shader's text) is named for what it is
  // rather than by the XML parser's complaint about its first odd character. The
  // parsed document decides: a mark (UTF-8 or UTF-16), blanks and comments may
  // stand before the declaration.
  constexpr const char* NoDeclaration = "the file is not a shader project: it holds no XML declaration";
  TKx_XmlDocument Document;
  try {
    Document.loadFromBytes(Text);
  } catch (const EKx_XmlParseError&) {
    if (HoldsNoXmlDeclaration(Text)) throw EVorlaneShaderProjectError(NoDeclaration);
    throw;
  }
  // The root is the declaration, or a stylesheet instruction standing in its place.
  const TKx_XmlElement* Root = Document.Root();
  if (!Root) throw EVorlaneShaderProjectError(NoDeclaration);
  bool HasShader = false;
  if (Root->Nodes())
    for (const TKx_XmlElement* Child : *Root->Nodes())
      if (Child->Name() == "shader" && Child->Kind() == TKx_XmlNodeKind::kxDefault) {
        HasShader = true;
        ReadShader(Document, *Child, AProjectDir, Project);
      }
  if (!HasShader) throw EVorlaneShaderProjectError("not a shader project: there is no \"shader\" element");
  return Project;
}

std::vector<std::uint8_t> ReadAll(TStream& AStream) {
  std::vector<std::uint8_t> Data(static_cast<std::size_t>(AStream.Size()));
  AStream.SetPosition(0);
  if (!Data.empty()) AStream.ReadBuffer(Data.data(), static_cast<std::int64_t>(Data.size()));
  return Data;
}

std::string FolderOf(const std::string& AFilename) {
  return fs::absolute(fs::path(AFilename)).parent_path().lexically_normal().generic_string();
}

/// The project's folder as given by a caller; empty when there is none.
std::string AbsoluteFolder(const std::string& AFolder) {
  return AFolder.empty() ? std::string() : fs::absolute(fs::path(AFolder)).lexically_normal().generic_string();
}

} // namespace

std::vector<std::uint8_t> TVorlaneRuntimeMaterialSource::BuildProjectFile(const std::string& AProjectDir,
                                                                         const std::string& ASavedAs) const {
  TSaveFolders Folders;
  Folders.Used = AProjectDir;
  if (!ASavedAs.empty()) {
    const fs::path Target = fs::absolute(fs::path(SaveTargetOf(ASavedAs)));
    Folders.Written = EntryOf(Target).parent_path().generic_string();
    std::error_code NoFile;
    Folders.FullNamesOnly = fs::is_regular_file(Target, NoFile) && fs::hard_link_count(Target, NoFile) > 1 && !NoFile;
  }
  const auto& Material = RuntimeMaterial();
  TKx_XmlDocument Document;
  auto Declaration = TKx_XmlElement::CreateDetached(&Document, nullptr, "", "xml");
  Declaration->SetKind(TKx_XmlNodeKind::kxDocument);
  Declaration->addAttribute("version", std::string_view(FormatFixed(1, 1)));
  Declaration->addAttribute("encoding", "UTF-8");
  Declaration->addAttribute("standalone", "yes");
  TKx_XmlElement& Root = *Declaration;
  Document.SetRoot(std::move(Declaration));

  auto* Shader = AddElement(Document, Root, "shader");
  Shader->addAttribute("id", std::string_view(Material.ShaderName()));

  auto* Inputs = AddElement(Document, *Shader, "inputs");
  for (const auto& [Name, Input] : Material.Inputs()) {
    auto* Var = AddElement(Document, *Inputs, "var");
    AddField(Document, *Var, "name", Input.Variable.Name);
    AddField(Document, *Var, "enabled", BoolToStr(Input.Enabled, true));
    AddField(Document, *Var, "type", static_cast<int>(Input.InputType));
    if (Input.InputType == TInputVariableType::ivtDefault)
      AddField(Document, *Var, "value", ContextShaderVariableKindToString(Input.Variable.Kind, Input.Value));
    else if (Input.InputType == TInputVariableType::ivtReference)
      // The property path, in the value's own text form.
      AddField(Document, *Var, "value",
               ContextShaderVariableKindToString(TContextShaderVariableKind::Texture, Input.Value));
    AddField(Document, *Var, "kind", static_cast<int>(Input.Variable.Kind));
    AddField(Document, *Var, "index", Input.Variable.Index);
    AddField(Document, *Var, "size", Input.Variable.Size);
    AddField(Document, *Var, "shader", static_cast<int>(Input.Variable.ShaderKind));
    AddField(Document, *Var, "texture-unit", Input.Variable.TextureUnit);
  }

  auto* Textures = AddElement(Document, *Shader, "textures");
  for (const auto& [Key, Entry] : Material.Textures()) {
    auto* Texture = AddElement(Document, *Textures, "texture");
    AddField(Document, *Texture, "name", Entry.Key);
    AddField(Document, *Texture, "enabled", BoolToStr(Entry.Enabled, true));
    // A name of any bytes Linux allows comes back byte for byte; names that need no
    // escape are written as before, so that older versions read them too.
    std::string Stored = StoredTextureName(Entry.Filename, Folders);
    const bool Escaped = NeedsEscape(Stored);
    auto* Field = AddField(Document, *Texture, "filename", Escaped ? EscapeName(Stored) : std::move(Stored));
    if (Escaped) Field->setAttribute("escaped", "yes");
  }

  auto* Code = AddElement(Document, *Shader, "code");
  AddSource(Document, *Code, "vertex", FVertexShaderCode->Text());
  AddSource(Document, *Code, "pixel", FPixelShaderCode->Text());
  return Document.saveToBytes(true);
}

void TVorlaneRuntimeMaterialSource::SaveToStream(TStream& AStream, const std::string& AProjectFolder) const {
  const auto Data = BuildProjectFile(AbsoluteFolder(AProjectFolder));
  AStream.SetPosition(0);
  AStream.WriteBuffer(Data.data(), static_cast<std::int64_t>(Data.size()));
  AStream.SetSize(static_cast<std::int64_t>(Data.size()));
}

void TVorlaneRuntimeMaterialSource::SaveToFile(const std::string& AFilename) const {
  WriteFileAtomically(AFilename, BuildProjectFile(FolderOf(AFilename), AFilename));
}

void TVorlaneRuntimeMaterialSource::ApplyProjectFile(std::span<const std::uint8_t> AData,
                                                     const std::string& AProjectDir) {
  TProjectData Project = ReadProject(AData, AProjectDir);
  // Everything read: only now does the file replace the open project.
  auto& Material = RuntimeMaterial();
  Material.KeepBoundProject();
  Material.SetShaderName(std::move(Project.ShaderName));
  Material.Inputs() = std::move(Project.Inputs);
  Material.Textures() = std::move(Project.Textures);
  if (Project.VertexSource) FVertexShaderCode->SetText(*Project.VertexSource);
  if (Project.PixelSource) FPixelShaderCode->SetText(*Project.PixelSource);
  for (const auto& Message : Project.Messages) ReportError(Message);
}

void TVorlaneRuntimeMaterialSource::LoadFromStream(TStream& AStream, const std::string& AProjectFolder) {
  ApplyProjectFile(ReadAll(AStream), AbsoluteFolder(AProjectFolder));
}

void TVorlaneRuntimeMaterialSource::LoadFromFile(const std::string& AFilename) {
  TFileStream File(AFilename, fmOpenRead);
  LoadFromStream(File, FolderOf(AFilename));
}

} // namespace Vorlane
