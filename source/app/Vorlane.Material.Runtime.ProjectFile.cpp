// The shader project file: an XML tree holding the shader name, the inputs, the
// textures and both GLSL sources of a run-time material source.

#include "Vorlane.Material.Runtime.h"

#include "Vorlane.Platform.Format.h"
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

void AddField(TKx_XmlDocument& ADocument, TKx_XmlElement& AParent, std::string_view AId, std::string AText) {
  auto* Field = AddElement(ADocument, AParent, "p");
  Field->setAttribute("id", AId);
  Field->setRawValue(std::move(AText));
}

void AddField(TKx_XmlDocument& ADocument, TKx_XmlElement& AParent, std::string_view AId, int AValue) {
  AddField(ADocument, AParent, AId, IntToStr(AValue));
}

void AddSource(TKx_XmlDocument& ADocument, TKx_XmlElement& AParent, std::string_view AName, std::string AText) {
  auto* Stage = AddElement(ADocument, AParent, AName);
  auto* Data = AddElement(ADocument, *Stage, "");
  Data->SetKind(TKx_XmlNodeKind::kxData);
  Data->setRawValue(std::move(AText));
}

/// AFilename relative to AProjectDir when the file lies below that folder, so
/// that a project moves with its images; otherwise its full name. A relative name
/// in memory names a file of the working folder, where reading never looks: it is
/// anchored there first, so that the project finds the same file again.
std::string StoredTextureName(const std::string& AFilename, const std::string& AProjectDir) {
  if (AFilename.empty()) return AFilename;
  std::error_code NoWorkingFolder; // the working folder was removed: the name stays as it is
  const std::string Anchored =
      fs::path(AFilename).is_absolute()
          ? AFilename
          : fs::absolute(fs::path(AFilename), NoWorkingFolder).lexically_normal().generic_string();
  if (NoWorkingFolder) return AFilename;
  if (AProjectDir.empty()) return Anchored;
  const fs::path Relative = fs::path(Anchored).lexically_normal().lexically_relative(
      fs::path(AProjectDir).lexically_normal());
  if (Relative.empty() || *Relative.begin() == "..") return Anchored;
  return Relative.generic_string();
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
          AProject.Messages.push_back(
              fmt::format("failed to convert variable value {} - \"{}\"", Input.Variable.Name, *ValueText));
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

/// A stored texture name as a path of this machine: "\" separates folders, and a
/// relative name lies below the project's folder. Without that folder a relative
/// name stays as it is and names no file: the working folder is not the project's.
std::string ResolveTextureName(std::string AName, const std::string& AProjectDir) {
  std::replace(AName.begin(), AName.end(), '\\', '/');
  if (AName.empty() || AProjectDir.empty() || fs::path(AName).is_absolute()) return AName;
  return (fs::path(AProjectDir) / AName).lexically_normal().generic_string();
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
        Entry.Filename = ResolveTextureName(Field->getRawValue(), AProjectDir);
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
  // A file of another kind (an image, a shader's text) is named for what it is
  // rather than by the XML parser's complaint about its first odd character. The
  // parsed document decides: a mark (UTF-8 or UTF-16), blanks and comments may
  // stand before the declaration.
  constexpr const char* NoDeclaration = "the file is not a shader project: it holds no XML declaration";
  TKx_XmlDocument Document;
  try {
    Document.loadFromBytes(AData);
  } catch (const EKx_XmlParseError&) {
    if (HoldsNoXmlDeclaration(AData)) throw EVorlaneShaderProjectError(NoDeclaration);
    throw;
  }
  // The root is the declaration, or a stylesheet instruction standing in its place.
  const TKx_XmlElement* Root = Document.Root();
  if (!Root) throw EVorlaneShaderProjectError(NoDeclaration);
  TProjectData Project;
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

std::vector<std::uint8_t> TVorlaneRuntimeMaterialSource::BuildProjectFile(const std::string& AProjectDir) const {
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
    AddField(Document, *Texture, "filename", StoredTextureName(Entry.Filename, AProjectDir));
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
  WriteFileAtomically(AFilename, BuildProjectFile(FolderOf(AFilename)));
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
