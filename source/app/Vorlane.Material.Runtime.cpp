/*
 * Registers the run-time material classes with the class registry and ties the source's project
 * (GLSL texts, inputs, textures) to its material. Compile adds a model-view-projection matrix
 * input when there are no inputs, resets the material's per-compile state and registers both
 * stages. Each stage is built from the ASCII form of its text and the enabled inputs of that
 * stage. Clear first has the material keep the inputs and textures the current pair was compiled
 * with, so the preview draws as before until the next compile. The source subscribes to
 * context-reset messages when built and unsubscribes when destroyed; each reset makes the material
 * signal a change.
 */
#include "Vorlane.Material.Runtime.h"

#include "Vorlane.Material.Snippets.h"
#include "Vorlane.Platform.CallOut.h"
#include "Vorlane.Platform.Messaging.h"

#include <string_view>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TVorlaneRuntimeMaterial, "Vorlane.Material.Runtime") {}
VORLANE_DEFINE_CLASS(TVorlaneRuntimeMaterialSource, "Vorlane.Material.Runtime") {
  // The constructor is protected, so the registry creates a source for an owner only through this
  // factory.
  B.Factory([](TComponent* AOwner) -> std::unique_ptr<TObject> {
    return Create<TVorlaneRuntimeMaterialSource>(AOwner);
  });
}

namespace {

/// The text as 7-bit bytes: every UTF-16 unit outside ASCII becomes "?", so a
/// character outside the basic plane becomes "??". The GLSL compiler takes ASCII.
std::vector<std::uint8_t> ToAsciiBytes(std::string_view AText) {
  std::vector<std::uint8_t> Result;
  Result.reserve(AText.size());
  for (std::size_t I = 0; I < AText.size();) {
    const auto Lead = static_cast<unsigned char>(AText[I]);
    if (Lead < 0x80) {
      Result.push_back(Lead);
      ++I;
      continue;
    }
    // Length of a UTF-8 sequence from its lead byte; a stray byte counts alone.
    std::size_t Length = Lead >= 0xF0 ? 4 : Lead >= 0xE0 ? 3 : Lead >= 0xC0 ? 2 : 1;
    std::size_t Taken = 1;
    while (Taken < Length && I + Taken < AText.size() &&
           (static_cast<unsigned char>(AText[I + Taken]) & 0xC0) == 0x80)
      ++Taken;
    // A four-byte sequence cut short counts as a single unit, so only a whole one becomes two
    // question marks.
    const bool OutsideBasicPlane = Length == 4 && Taken == 4;
    Result.push_back('?');
    if (OutsideBasicPlane) Result.push_back('?');
    I += Taken;
  }
  return Result;
}

// The Size each stage variable is registered with: 4 for a matrix, 0 for a texture and 1 for the
// other kinds.
int DeclaredSize(TContextShaderVariableKind AKind) {
  switch (AKind) {
    case TContextShaderVariableKind::Matrix: return 4;
    case TContextShaderVariableKind::Texture: return 0;
    default: return 1;
  }
}

} // namespace

// ---- TVorlaneRuntimeMaterial ------------------------------------------------

TVorlaneRuntimeMaterial::TVorlaneRuntimeMaterial(TVorlaneRuntimeMaterialSource* ASource) : FSource(ASource) {}

TContextShaderVariables TVorlaneRuntimeMaterial::CollectShaderVariables(TContextShaderKind AStage) const {
  // Grows as needed: a stage may declare any number of inputs.
  TContextShaderVariables Result;
  // Disabled inputs and inputs of the other stage are skipped; the rest keep the dictionary's
  // iteration order.
  for (const auto& [Name, Input] : FInputs) {
    if (!Input.Enabled || Input.Variable.ShaderKind != AStage) continue;
    TContextShaderVariable Variable = Input.Variable;
    // Replaces the stored Size, so an input added with another ASize still registers with the size
    // its kind takes.
    Variable.Size = DeclaredSize(Variable.Kind);
    Result.push_back(std::move(Variable));
  }
  return Result;
}

TContextShader* TVorlaneRuntimeMaterial::LoadStage(std::span<const std::uint8_t> ACode, TContextShaderKind AStage,
                                                   const char* ASuffix) {
  // One GLSL source holding this stage's variables is registered under the shader name plus the
  // suffix, "test.vs" or "test.ps" for the default name. The returned shader replaces the stored
  // pointer.
  std::vector<TContextShaderSource> Sources{
      TContextShaderSource::Create(TContextShaderArch::GLSL, ACode, CollectShaderVariables(AStage))};
  return TShaderManager::RegisterShaderFromData(FShaderName + ASuffix, AStage, "", std::move(Sources));
}

void TVorlaneRuntimeMaterial::LoadVertexShader(std::span<const std::uint8_t> ACode) {
  FVertexShader = LoadStage(ACode, TContextShaderKind::VertexShader, ".vs");
}

void TVorlaneRuntimeMaterial::LoadPixelShader(std::span<const std::uint8_t> ACode) {
  FPixelShader = LoadStage(ACode, TContextShaderKind::PixelShader, ".ps");
}

// ---- TVorlaneRuntimeMaterialSource ------------------------------------------

TVorlaneRuntimeMaterialSource::TVorlaneRuntimeMaterialSource(TComponent* AOwner)
    : TMaterialSource(AOwner), FVertexShaderCode(std::make_unique<TStringList>()),
      FPixelShaderCode(std::make_unique<TStringList>()) {
  // A new source starts from the same default stage texts that Clear restores.
  FVertexShaderCode->SetText(std::string(GLSLSnippet(TGLSLSnippet::RuntimeDefaultVertexShader)));
  FPixelShaderCode->SetText(std::string(GLSLSnippet(TGLSLSnippet::RuntimeDefaultPixelShader)));
  // On a context reset the current material, if any, signals a change. The handler captures this,
  // so the destructor must unsubscribe with the id kept here.
  FContextResetOvrId = TMessageManager::DefaultManager().SubscribeToMessage<TContextResetMessage>(
      [this](TObject*, const TMessageBase&) {
        if (auto* Current = Material()) Current->DoChange();
      });
}

TVorlaneRuntimeMaterialSource::~TVorlaneRuntimeMaterialSource() {
  TMessageManager::DefaultManager().Unsubscribe<TContextResetMessage>(FContextResetOvrId);
}

std::unique_ptr<TMaterial> TVorlaneRuntimeMaterialSource::CreateMaterial() {
  return std::make_unique<TVorlaneRuntimeMaterial>(this);
}

// Requires a material to exist; the static cast relies on CreateMaterial having made a
// TVorlaneRuntimeMaterial.
TVorlaneRuntimeMaterial& TVorlaneRuntimeMaterialSource::RuntimeMaterial() const {
  return static_cast<TVorlaneRuntimeMaterial&>(*Material());
}

const std::string& TVorlaneRuntimeMaterialSource::ShaderName() const { return RuntimeMaterial().ShaderName(); }

void TVorlaneRuntimeMaterialSource::SetShaderName(std::string AName) {
  RuntimeMaterial().SetShaderName(std::move(AName));
}

TTextureListDictionary& TVorlaneRuntimeMaterialSource::Textures() const { return RuntimeMaterial().Textures(); }

void TVorlaneRuntimeMaterialSource::SetVertexShaderCode(const TStrings& ALines) { FVertexShaderCode->Assign(ALines); }

void TVorlaneRuntimeMaterialSource::SetPixelShaderCode(const TStrings& ALines) { FPixelShaderCode->Assign(ALines); }

TInputVariableDictionary& TVorlaneRuntimeMaterialSource::GetInputs() const { return RuntimeMaterial().Inputs(); }

// Returns a copy, so a change to the result reaches the dictionary only when it is stored back
// with SetInput.
TInputVariable TVorlaneRuntimeMaterialSource::GetInput(const std::string& AIndex) const {
  const TInputVariable* Found = GetInputs().Find(AIndex);
  return Found ? *Found : TInputVariable();
}

void TVorlaneRuntimeMaterialSource::SetInput(const std::string& AIndex, const TInputVariable& AValue) {
  GetInputs().AddOrSetValue(AIndex, AValue);
}

void TVorlaneRuntimeMaterialSource::AddInputVariable(const TInputVariable& AVar) {
  // Keyed by the variable's name, so adding the same name again replaces the earlier input.
  GetInputs().AddOrSetValue(AVar.Variable.Name, AVar);
}

void TVorlaneRuntimeMaterialSource::AddInputVariable(const std::string& AName, TContextShaderVariableKind AKind,
                                                     int AIndex, int ASize, TContextShaderKind AShaderKind,
                                                     int ATextureUnit, TInputVariableType AType,
                                                     const TValue& AValue) {
  TInputVariable Input;
  Input.Enabled = true;
  Input.Variable = TContextShaderVariable::Create(AName, AKind, AIndex, ASize);
  Input.Variable.ShaderKind = AShaderKind;
  Input.Variable.TextureUnit = ATextureUnit;
  Input.InputType = AType;
  Input.Value = AValue;
  AddInputVariable(Input);
}

void TVorlaneRuntimeMaterialSource::RemoveInputVariable(const std::string& AName) { GetInputs().Remove(AName); }

void TVorlaneRuntimeMaterialSource::AddTexture(TTextureListEntry ATex) {
  // The key is copied before ATex is moved into the dictionary, because the move could leave
  // ATex.Key empty before it is read.
  std::string Key = ATex.Key;
  Textures().AddOrSetValue(std::move(Key), std::move(ATex));
}

void TVorlaneRuntimeMaterialSource::RemoveTexture(const std::string& AKey) { Textures().Remove(AKey); }

void TVorlaneRuntimeMaterial::KeepBoundProject() {
  // Kept once: after a second New before a compile the pair still belongs to the
  // project of the first.
  if (FKeptBound) return;
  FBoundInputs = std::move(FInputs);
  FBoundTextures = std::move(FTextures);
  // The moved-from dictionaries are cleared so that the project starts empty whatever state the
  // move leaves them in.
  FInputs.Clear();
  FTextures.Clear();
  FKeptBound = true;
}

void TVorlaneRuntimeMaterialSource::Clear() {
  // Must run before the clears below: it moves the inputs and textures aside for the compiled
  // pair, and the clears then act on the emptied dictionaries.
  RuntimeMaterial().KeepBoundProject();
  GetInputs().Clear();
  Textures().Clear();
  FVertexShaderCode->SetText(std::string(GLSLSnippet(TGLSLSnippet::RuntimeDefaultVertexShader)));
  FPixelShaderCode->SetText(std::string(GLSLSnippet(TGLSLSnippet::RuntimeDefaultPixelShader)));
}

void TVorlaneRuntimeMaterialSource::Compile() {
  auto& Material = RuntimeMaterial();
  // A compile started by a change handler while a compile runs returns at once.
  if (Material.FCompiling) return;
  // The change handlers run inside: the source and its material stay pinned until the
  // guard below has written its last flag, so a handler that frees either directly
  // ends on the one line instead of leaving the guard to write into freed memory.
  const TRunningCall Using({.Event = "Compile", .Sender = this, .Holds = {&Material}});
  Material.FCompiling = true;
  // Resets FCompiling on every way out of Compile, including an exception from a stage
  // registration, so a failed compile does not block later ones.
  struct TCompilingGuard {
    bool& Flag; // the material's, which outlives this local guard
    ~TCompilingGuard() { Flag = false; }
  } Guard{Material.FCompiling};

  // An empty project still gets the vertex-stage Matrix input of size 4, internal type and empty
  // value.
  if (GetInputs().IsEmpty())
    AddInputVariable("ModelViewProjMatrix", TContextShaderVariableKind::Matrix, 0, 4,
                     TContextShaderKind::VertexShader, 0, TInputVariableType::ivtInternal, TValue());
  Material.DoChange();
  // The new pair draws with the project as it is now.
  Material.FKeptBound = false;
  Material.FBoundInputs.Clear();
  Material.FBoundTextures.Clear();
  // Cleared so that the new pair's first shader failure is reported again, each input failure is
  // reported once more, and refused inputs are tried again.
  Material.FErrorHandled = false;
  Material.FPairChecked = false;
  Material.FReportedInputs.clear();
  Material.FRefusedInputs.clear();
  Material.FCanDraw = true;
  // The vertex stage registers first; if it throws, the pixel stage is not registered, and the
  // state reset above stays in place.
  Material.LoadVertexShader(ToAsciiBytes(FVertexShaderCode->Text()));
  Material.LoadPixelShader(ToAsciiBytes(FPixelShaderCode->Text()));
}

void TVorlaneRuntimeMaterialSource::ReportError(const std::string& AMessage) const {
  FOnCompileError.Call({.Event = "OnCompileError", .Sender = this}, Material(), AMessage);
}

void RegisterRuntimeMaterialClasses() { RegisterClass(TVorlaneRuntimeMaterialSource::StaticClassInfo()); }

} // namespace Vorlane
