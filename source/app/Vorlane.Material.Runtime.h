#pragma once
// The editor's run-time material: the user's GLSL vertex and fragment sources,
// the shader's named inputs and textures, registration of both stages with the
// shader registry, and the shader project file.

#include "Vorlane.Material.Types.h"
#include "Vorlane.Platform.Event.h"
#include "Vorlane.Platform.Materials.h"
#include "Vorlane.Platform.Rtti.h"
#include "Vorlane.Platform.Shaders.h"
#include "Vorlane.Platform.StringList.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace Vorlane {

class IShaderInputTarget;
class TComponent;
class TStream;
class TVorlaneRuntimeMaterialSource;

/// A shader project file that cannot be taken over: not a project, or a value
/// outside what the file format allows.
class EVorlaneShaderProjectError : public Exception {
public:
  using Exception::Exception;
};

/// The material object of a run-time material source: shader name, inputs,
/// textures (owning their images) and the latest registered shader pair.
class TVorlaneRuntimeMaterial : public TCustomMaterial {
  VORLANE_CLASS(TVorlaneRuntimeMaterial, TCustomMaterial)
public:
  explicit TVorlaneRuntimeMaterial(TVorlaneRuntimeMaterialSource* ASource);

  const std::string& ShaderName() const noexcept { return FShaderName; }
  void SetShaderName(std::string AName) { FShaderName = std::move(AName); }
  TInputVariableDictionary& Inputs() noexcept { return FInputs; }
  const TInputVariableDictionary& Inputs() const noexcept { return FInputs; }
  TTextureListDictionary& Textures() noexcept { return FTextures; }
  const TTextureListDictionary& Textures() const noexcept { return FTextures; }

  TVorlaneRuntimeMaterialSource* Source() const noexcept { return FSource; }
  bool Compiling() const noexcept { return FCompiling; }
  bool ErrorHandled() const noexcept { return FErrorHandled; }
  TContextShader* VertexShader() const noexcept { return FVertexShader; }
  TContextShader* PixelShader() const noexcept { return FPixelShader; }

  /// Registers the vertex, resp. fragment, stage from ACode (ASCII bytes) with the
  /// variables of that stage; a registration failure propagates.
  void LoadVertexShader(std::span<const std::uint8_t> ACode);
  void LoadPixelShader(std::span<const std::uint8_t> ACode);

  /// The enabled inputs of AStage, each with the size its data type takes.
  TContextShaderVariables CollectShaderVariables(TContextShaderKind AStage) const;

  /// Per draw: activates the shader pair and sets every input. The first shader
  /// failure after a compile is reported and the pair is not tried again until the
  /// next compile; an input that cannot be read is reported once per compile and
  /// stays unset (a Default value draws as zeros).
  void BindShaderInputs(IShaderInputTarget& AContext);
  /// Reads the property that the dotted path names below AComponent: each segment
  /// but the last is a class-typed property or a named child of the object reached
  /// so far; the last one may continue into the fields of a record. Ignores case.
  static bool ResolvePropertyPath(TComponent* AComponent, const std::string& APath, TValue& AValue);
  /// Hands AMessage to the source's OnCompileError; the draw goes on with the source
  /// and this material, which the handler frees only through FreeLater.
  void ReportShaderError(const std::string& AMessage);
  /// False when neither the user's pair nor the plain stand-in could be made current.
  bool CanDraw() const override { return FCanDraw; }

protected:
  /// Per draw on a framework context: the shader pair and every input.
  void DoApply(TContext3D& AContext) override;

private:
  friend class TVorlaneRuntimeMaterialSource;
  TContextShader* LoadStage(std::span<const std::uint8_t> ACode, TContextShaderKind AStage, const char* ASuffix);
  void BindDefault(IShaderInputTarget& AContext, const TInputVariable& AInput);
  void BindReference(IShaderInputTarget& AContext, const TInputVariable& AInput);
  void ReportInputOnce(const std::string& AName, const std::string& AMessage);
  bool RestoreLastGoodPair(IShaderInputTarget& AContext);
  /// Draws with a plain grey pair of the editor's own while the user's pair fails
  /// and no earlier pair worked: the object stays in the picture.
  void UseStandIn(IShaderInputTarget& AContext);
  /// The project's inputs and textures are about to be replaced wholesale (New,
  /// Open): the compiled pair keeps drawing with the ones it was compiled for until
  /// the next compile.
  void KeepBoundProject();
  const TInputVariableDictionary& BoundInputs() const noexcept { return FKeptBound ? FBoundInputs : FInputs; }
  const TTextureListDictionary& BoundTextures() const noexcept { return FKeptBound ? FBoundTextures : FTextures; }
  void BindInput(IShaderInputTarget& AContext, const TInputVariable& AInput, const TMatrix3D& AModelViewProj,
                 const TMatrix3D& AModel, const TMatrix3D& ACamera, const TMatrix3D& ACameraInv);

  /// The source that owns this material (CreateMaterial): it outlives it.
  TVorlaneRuntimeMaterialSource* FSource;
  bool FCompiling = false;
  bool FErrorHandled = false;
  /// The pair of the latest compile has been made current once.
  bool FPairChecked = false;
  /// The stage sources of the last pair that could be made current: a broken
  /// compile puts them back, so the preview keeps its last good picture.
  std::vector<TContextShaderSource> FGoodVertexSources;
  std::vector<TContextShaderSource> FGoodPixelSources;
  /// Inputs whose failure was reported since the last compile.
  std::set<std::string> FReportedInputs;
  /// Inputs the context refused since the last compile (their declaration in the
  /// shader does not match the project): skipped until the next compile.
  std::set<std::string> FRefusedInputs;
  bool FCanDraw = true;
  std::string FShaderName = "test";
  TInputVariableDictionary FInputs;
  TTextureListDictionary FTextures;
  /// What the compiled pair draws with after New or Open, until the next compile.
  bool FKeptBound = false;
  TInputVariableDictionary FBoundInputs;
  TTextureListDictionary FBoundTextures;
};

/// The material source the preview object wears; holds the user's shader project.
class TVorlaneRuntimeMaterialSource : public TMaterialSource {
  VORLANE_CLASS(TVorlaneRuntimeMaterialSource, TMaterialSource)
  VORLANE_CREATE_ONLY
protected:
  explicit TVorlaneRuntimeMaterialSource(TComponent* AOwner);

public:
  ~TVorlaneRuntimeMaterialSource() override;

  TVorlaneRuntimeMaterial& RuntimeMaterial() const;

  const std::string& ShaderName() const;
  void SetShaderName(std::string AName);
  TTextureListDictionary& Textures() const;
  TStrings& VertexShaderCode() const noexcept { return *FVertexShaderCode; }
  void SetVertexShaderCode(const TStrings& ALines);
  TStrings& PixelShaderCode() const noexcept { return *FPixelShaderCode; }
  void SetPixelShaderCode(const TStrings& ALines);
  /// Shader failures and what a load could not read. A handler frees the source only
  /// through FreeLater.
  TOnShaderCompileError OnCompileError() const { return FOnCompileError.Handler(); }
  void SetOnCompileError(TOnShaderCompileError AHandler) { FOnCompileError = std::move(AHandler); }

  TInputVariableDictionary& GetInputs() const;
  /// A copy of the input stored under AIndex; the zero record when there is none.
  TInputVariable GetInput(const std::string& AIndex) const;
  /// Stores AValue under AIndex, whatever AValue's own name.
  void SetInput(const std::string& AIndex, const TInputVariable& AValue);
  void AddInputVariable(const TInputVariable& AVar);
  void AddInputVariable(const std::string& AName, TContextShaderVariableKind AKind, int AIndex, int ASize,
                        TContextShaderKind AShaderKind, int ATextureUnit, TInputVariableType AType,
                        const TValue& AValue);
  void RemoveInputVariable(const std::string& AName);
  /// Stores ATex under its key; the dictionary takes its image. An entry stored
  /// under the same key before is replaced and its image freed.
  void AddTexture(TTextureListEntry ATex);
  void RemoveTexture(const std::string& AKey);
  /// Empties inputs and textures and restores the default sources; the shader name
  /// and the registered shaders stay, and the preview draws as before until the
  /// next compile.
  void Clear();

  /// Registers both stages under the shader name. Does nothing while a compile runs.
  virtual void Compile();

  /// The project file. Loading takes nothing over unless the whole file applied;
  /// saving to a file replaces it only once the new text is complete. Texture
  /// names below the project's folder are stored relative to it, so a project
  /// moves with its images: the file variants take the file's folder, and the
  /// stream variants the folder given (none: names are stored as they stand, and
  /// a relative name read names no file, whatever the working folder holds).
  void SaveToStream(TStream& AStream, const std::string& AProjectFolder = {}) const;
  void SaveToFile(const std::string& AFilename) const;
  void LoadFromStream(TStream& AStream, const std::string& AProjectFolder = {});
  void LoadFromFile(const std::string& AFilename);

  static std::string ContextShaderVariableKindToString(TContextShaderVariableKind AKind, const TValue& AValue);
  static TValue StringToContextShaderVariableKind(TContextShaderVariableKind AKind, const std::string& AText);
  /// How many numbers the text of a value of AKind holds (none for a Texture).
  static std::size_t ValueNumberCount(TContextShaderVariableKind AKind);
  /// Reads AText as a value of AKind the way a user types it: numbers separated by
  /// blanks (or commas followed by blanks, or commas alone when the count fits), a
  /// decimal comma taken for a point, exactly as many numbers as the type has; an
  /// empty text is the type's empty value. Nothing when the text cannot be read.
  static std::optional<TValue> TryStringToContextShaderVariableKind(TContextShaderVariableKind AKind,
                                                                    const std::string& AText);
  static TValue ValidateContextShaderVariable(TContextShaderVariableKind AKind, const TValue& AValue);

  /// Raises OnCompileError with the material as sender, when a handler is set. The
  /// source and its material are pinned across the call.
  void ReportError(const std::string& AMessage) const;

protected:
  std::unique_ptr<TMaterial> CreateMaterial() override;

private:
  /// The project file's bytes. ASavedAs, for a save into a file, is the name the
  /// save writes under: where that file lies elsewhere (a link), relative picture
  /// names are kept only where they read back from both folders.
  std::vector<std::uint8_t> BuildProjectFile(const std::string& AProjectDir, const std::string& ASavedAs = {}) const;
  void ApplyProjectFile(std::span<const std::uint8_t> AData, const std::string& AProjectDir);

  int FContextResetOvrId = 0;
  std::unique_ptr<TStringList> FVertexShaderCode;
  std::unique_ptr<TStringList> FPixelShaderCode;
  TEvent<void(TObject* ASender, const std::string& AMessage)> FOnCompileError;
};

/// Registers the run-time material source with the class registry.
void RegisterRuntimeMaterialClasses();

} // namespace Vorlane
