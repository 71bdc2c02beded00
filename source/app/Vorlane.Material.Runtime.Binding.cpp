// The run-time material's per-draw binding: the shader pair, the engine's matrices
// by name, the user's constants, values read from scene objects by dotted path, and
// the textures by name.

#include "Vorlane.Material.Runtime.Binding.h"
#include "Vorlane.Material.Runtime.h"

#include "Vorlane.Editor.ShaderInfo.h"

#include "Vorlane.Platform.Classes.h"
#include "Vorlane.Platform.FmxObject.h"
#include "Vorlane.Platform.FreeLater.h"
#include "Vorlane.Platform.Graphics.h"
#include "Vorlane.Platform.SysUtils.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace Vorlane {

namespace {

TVector3D Colour(std::uint32_t AColour, bool AWithAlpha) {
  auto Channel = [AColour](int AShift) {
    return static_cast<float>(static_cast<double>((AColour >> AShift) & 0xFFu) / 255.0);
  };
  return {Channel(16), Channel(8), Channel(0), AWithAlpha ? Channel(24) : 1.0f};
}

bool IsIntegerValue(const TValue& AValue) {
  return AValue.Kind() == TTypeKind::tkInteger || AValue.Kind() == TTypeKind::tkInt64;
}

/// A Default input's stored value as the four components its data type sends;
/// nothing when the value is of another type.
std::optional<TVector3D> DefaultVector(TContextShaderVariableKind AKind, const TValue& AValue) {
  if (AValue.IsEmpty()) return TVector3D{0, 0, 0, AKind == TContextShaderVariableKind::Float3 ? 1.0f : 0.0f};
  switch (AKind) {
  case TContextShaderVariableKind::Float:
    // A whole number is a Float all the same (a caller may store 1 for 1.0).
    if (AValue.Kind() != TTypeKind::tkFloat && !IsIntegerValue(AValue)) return std::nullopt;
    return TVector3D{static_cast<float>(AValue.AsExtended()), 0, 0, 0};
  case TContextShaderVariableKind::Float2: {
    if (!AValue.IsType<TPointF>()) return std::nullopt;
    const auto P = AValue.AsType<TPointF>();
    return TVector3D{P.X, P.Y, 0, 0};
  }
  case TContextShaderVariableKind::Float3: {
    if (!AValue.IsType<TPoint3D>()) return std::nullopt;
    return TVector3D::Create(AValue.AsType<TPoint3D>(), 1.0f);
  }
  case TContextShaderVariableKind::Vector:
    if (!AValue.IsType<TVector3D>()) return std::nullopt;
    return AValue.AsType<TVector3D>();
  default: return std::nullopt;
  }
}

/// Whether a uniform of the GLSL type ADeclared takes a value of AKind: when it
/// does, a refusal has another cause than the type.
bool DeclaredAs(TContextShaderVariableKind AKind, std::string_view ADeclared) {
  switch (AKind) {
  case TContextShaderVariableKind::Float: return ADeclared == "float";
  case TContextShaderVariableKind::Float2: return ADeclared == "vec2";
  case TContextShaderVariableKind::Float3: return ADeclared == "vec3";
  case TContextShaderVariableKind::Vector: return ADeclared == "vec4";
  case TContextShaderVariableKind::Matrix: return ADeclared == "mat4";
  case TContextShaderVariableKind::Texture: return ADeclared.starts_with("sampler");
  default: return false;
  }
}

/// The first component named AName among AObject's children.
TFmxObject* ChildNamed(TObject* AObject, std::string_view AName) {
  auto* Parent = dynamic_cast<TFmxObject*>(AObject);
  if (!Parent) return nullptr;
  for (int I = 0; I < Parent->ChildrenCount(); ++I) {
    TFmxObject* Child = Parent->Children(I);
    if (Child && SameTextAscii(Child->Name(), AName)) return Child;
  }
  return nullptr;
}

} // namespace

void TVorlaneRuntimeMaterial::ReportShaderError(const std::string& AMessage) {
  // The draw goes on with the source and this material: both stay pinned.
  if (FSource) FSource->ReportError(AMessage);
}

void TVorlaneRuntimeMaterial::ReportInputOnce(const std::string& AName, const std::string& AMessage) {
  if (FReportedInputs.insert(AName).second) ReportShaderError(AMessage);
}

bool TVorlaneRuntimeMaterial::ResolvePropertyPath(TComponent* AComponent, const std::string& APath, TValue& AValue) {
  AValue = TValue();
  if (!AComponent || APath.empty()) return false;
  TObject* Current = AComponent;
  std::string_view Rest = APath;
  // A property path (class-typed properties, then record fields) is tried first;
  // when it does not resolve, the head may name a child of the current object.
  // Nothing is skipped: a segment that names neither leaves the input unset.
  while (true) {
    if (const auto Path = Vorlane::ResolvePropertyPath(Current, Rest)) {
      AValue = Path->GetValue();
      return true;
    }
    const std::size_t Dot = Rest.find('.');
    if (Dot == std::string_view::npos) return false;
    Current = ChildNamed(Current, Rest.substr(0, Dot));
    if (!Current) return false;
    Rest.remove_prefix(Dot + 1);
  }
}

bool TVorlaneRuntimeMaterial::RestoreLastGoodPair(IShaderInputTarget& AContext) {
  if (FGoodVertexSources.empty() || FGoodPixelSources.empty()) return false;
  // The broken code leaves the registry, so it is not compiled again on the next
  // frame; the user's sources stay as they are until the next compile.
  FVertexShader = TShaderManager::RegisterShaderFromData(FVertexShader->Name(), TContextShaderKind::VertexShader, "",
                                                         FGoodVertexSources);
  FPixelShader = TShaderManager::RegisterShaderFromData(FPixelShader->Name(), TContextShaderKind::PixelShader, "",
                                                        FGoodPixelSources);
  FPairChecked = true;
  try {
    AContext.SetShaders(FVertexShader, FPixelShader);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

void TVorlaneRuntimeMaterial::UseStandIn(IShaderInputTarget& AContext) {
  // Registered once for the process; the registry hands the same pair back.
  static const std::vector<std::uint8_t> VertexCode = [] {
    constexpr std::string_view Text = "uniform mat4 _ModelViewProjMatrix;\n"
                                      "attribute vec3 a_Position;\n"
                                      "void main(){ gl_Position = _ModelViewProjMatrix * vec4(a_Position, 1.0); }\n";
    return std::vector<std::uint8_t>(Text.begin(), Text.end());
  }();
  static const std::vector<std::uint8_t> PixelCode = [] {
    constexpr std::string_view Text = "void main(){ gl_FragColor = vec4(0.5, 0.5, 0.5, 1.0); }\n";
    return std::vector<std::uint8_t>(Text.begin(), Text.end());
  }();
  std::vector<TContextShaderSource> VertexSources{TContextShaderSource::Create(
      TContextShaderArch::GLSL, VertexCode,
      {TContextShaderVariable::Create("ModelViewProjMatrix", TContextShaderVariableKind::Matrix, 0, 4)})};
  std::vector<TContextShaderSource> PixelSources{
      TContextShaderSource::Create(TContextShaderArch::GLSL, PixelCode, {})};
  TContextShader* Vertex = TShaderManager::RegisterShaderFromData("Vorlane.Editor.StandIn.vs",
                                                                  TContextShaderKind::VertexShader, "", VertexSources);
  TContextShader* Pixel = TShaderManager::RegisterShaderFromData("Vorlane.Editor.StandIn.ps",
                                                                 TContextShaderKind::PixelShader, "", PixelSources);
  try {
    AContext.SetShaders(Vertex, Pixel);
    if (AContext.AcceptsInputs()) AContext.SetShaderMatrix("ModelViewProjMatrix", AContext.CurrentModelViewProjectionMatrix());
  } catch (const std::exception&) {
    // Not even the stand-in draws: the object is left out of the picture rather
    // than drawn with whatever program another object left current.
    FCanDraw = false;
  }
}

void TVorlaneRuntimeMaterial::BindShaderInputs(IShaderInputTarget& AContext) {
  if (FCompiling) return;
  if (FVertexShader && FPixelShader) {
    // A pair that failed is not tried again before the next compile: every attempt
    // would compile, fail and log again on each frame.
    if (FErrorHandled) {
      UseStandIn(AContext);
      return;
    }
    try {
      AContext.SetShaders(FVertexShader, FPixelShader);
      if (!FPairChecked) {
        FGoodVertexSources = FVertexShader->Sources();
        FGoodPixelSources = FPixelShader->Sources();
        FPairChecked = true;
        // An input that feeds nothing reads zero in the shader: say which and why,
        // once for each compile.
        for (const std::string& Line : AContext.UnfedReport()) ReportShaderError(Line);
      }
    } catch (const std::exception& E) {
      ReportShaderError(E.what());
      if (!RestoreLastGoodPair(AContext)) {
        FErrorHandled = true;
        UseStandIn(AContext);
        return;
      }
    }
  }
  const TInputVariableDictionary& Inputs = BoundInputs();
  if (!AContext.AcceptsInputs() || Inputs.IsEmpty()) return;

  const TMatrix3D ModelViewProj = AContext.CurrentModelViewProjectionMatrix();
  const TMatrix3D Model = AContext.CurrentMatrix();
  const TMatrix3D Camera = AContext.CurrentCameraMatrix();
  const TMatrix3D CameraInv = AContext.CurrentCameraInvMatrix();

  for (const auto& [Name, Input] : Inputs) {
    if (FRefusedInputs.contains(Name)) continue;
    try {
      BindInput(AContext, Input, ModelViewProj, Model, Camera, CameraInv);
    } catch (const std::exception& E) {
      // The context refuses a value whose type differs from the shader's
      // declaration. That input is left out until the next compile; the rest of
      // the frame is drawn.
      FRefusedInputs.insert(Name);
      const std::string Declared = AContext.DeclaredType(Name);
      ReportInputOnce(Name, Declared.empty() || DeclaredAs(Input.Variable.Kind, Declared)
                                ? fmt::format("input \"{}\" cannot be set and is left out: {}", Name, E.what())
                                : fmt::format("input \"{}\" is a {} in the project but a {} in the shader; it is left "
                                              "out until the next compile",
                                              Name, DataTypeCaption(Input.Variable.Kind), Declared));
    }
  }
}

void TVorlaneRuntimeMaterial::BindInput(IShaderInputTarget& AContext, const TInputVariable& AInput,
                                        const TMatrix3D& AModelViewProj, const TMatrix3D& AModel,
                                        const TMatrix3D& ACamera, const TMatrix3D& ACameraInv) {
  const std::string& Name = AInput.Variable.Name;
  switch (AInput.InputType) {
  case TInputVariableType::ivtInternal:
    if (Name == "ModelViewProjMatrix") AContext.SetShaderMatrix(Name, AModelViewProj);
    else if (Name == "ModelViewProjMatrixIT") AContext.SetShaderMatrix(Name, AModelViewProj.Inverse().Transpose());
    else if (Name == "ModelMatrix") AContext.SetShaderMatrix(Name, AModel);
    else if (Name == "ModelMatrixIT") AContext.SetShaderMatrix(Name, AModel.Inverse().Transpose());
    // The eye's world position: the translation row of the inverse camera
    // matrix (the camera matrix's own fourth row is the view translation).
    else if (Name == "EyePos") AContext.SetShaderVariable(Name, {ACameraInv.m41, ACameraInv.m42, ACameraInv.m43, ACameraInv.m44});
    else if (Name == "CameraMatrix") AContext.SetShaderMatrix(Name, ACamera);
    else if (Name == "CameraMatrixInv") AContext.SetShaderMatrix(Name, ACameraInv);
    else if (Name == "ProjectionMatrix") AContext.SetShaderMatrix(Name, AContext.CurrentProjectionMatrix());
    else if (Name == "ScreenMatrix") AContext.SetShaderMatrix(Name, AContext.CurrentScreenMatrix());
    break;
  case TInputVariableType::ivtReference: BindReference(AContext, AInput); break;
  default: BindDefault(AContext, AInput); break;
  }
}

void TVorlaneRuntimeMaterial::BindDefault(IShaderInputTarget& AContext, const TInputVariable& AInput) {
  const std::string& Name = AInput.Variable.Name;
  switch (AInput.Variable.Kind) {
  case TContextShaderVariableKind::Matrix:
    if (AInput.Value.IsEmpty()) AContext.SetShaderMatrix(Name, TMatrix3D{});
    else if (AInput.Value.IsType<TMatrix3D>()) AContext.SetShaderMatrix(Name, AInput.Value.AsType<TMatrix3D>());
    else {
      ReportInputOnce(Name, fmt::format("input \"{}\": the stored value is no Matrix4x4", Name));
      AContext.SetShaderMatrix(Name, TMatrix3D{});
    }
    return;
  case TContextShaderVariableKind::Texture: {
    // A disabled texture is not bound, so the check box in the texture frame means what it says.
    const TTextureListEntry* Entry = BoundTextures().Find(Name);
    if (!Entry || !Entry->Enabled || !Entry->Image) {
      AContext.ClearShaderTexture(Name);
      return;
    }
    // A picture larger than the GPU takes cannot be uploaded: the unit is left
    // empty, so that no other texture shows in its place.
    const int Largest = AContext.MaxTextureSize();
    const TTextureBitmap& Image = *Entry->Image;
    if (Largest > 0 && (Image.Width() > Largest || Image.Height() > Largest)) {
      ReportInputOnce(Name, fmt::format("texture \"{}\" is {} \u00d7 {} pixels, larger than this GPU takes ({} on a "
                                        "side at most): it is left out",
                                        Name, Image.Width(), Image.Height(), Largest));
      AContext.ClearShaderTexture(Name);
      return;
    }
    AContext.SetShaderTexture(Name, *Entry->Image);
    return;
  }
  default: break;
  }
  if (const auto Vector = DefaultVector(AInput.Variable.Kind, AInput.Value)) {
    AContext.SetShaderVariable(Name, *Vector);
    return;
  }
  // A value that does not fit its data type (a hand-edited project, say) draws as
  // zeros instead of breaking every frame.
  ReportInputOnce(Name, fmt::format("input \"{}\": the stored value does not fit its data type", Name));
  AContext.SetShaderVariable(Name, TVector3D{});
}

void TVorlaneRuntimeMaterial::BindReference(IShaderInputTarget& AContext, const TInputVariable& AInput) {
  const std::string& Name = AInput.Variable.Name;
  if (AInput.Value.IsEmpty() || AInput.Value.Kind() != TTypeKind::tkString) return;
  const std::string& Path = AInput.Value.AsString();
  if (Path.empty()) return;
  TVector3D Vector{};
  std::optional<TMatrix3D> Matrix;
  try {
    const std::size_t Dot = Path.find('.');
    TComponent* Owner = FSource ? FSource->Owner() : nullptr;
    TComponent* Root = Dot == std::string::npos || !Owner ? nullptr : Owner->FindComponent(Path.substr(0, Dot));
    TValue Value;
    if (!Root || !ResolvePropertyPath(Root, Path.substr(Dot + 1), Value)) {
      ReportInputOnce(Name, fmt::format("input \"{}\": the path \"{}\" names no property", Name, Path));
      return;
    }
    switch (AInput.Variable.Kind) {
    case TContextShaderVariableKind::Float:
      if (Value.Kind() != TTypeKind::tkFloat && !IsIntegerValue(Value)) return;
      Vector = {static_cast<float>(Value.AsExtended()), 0, 0, 0};
      break;
    case TContextShaderVariableKind::Float2:
      if (Value.IsType<TPointF>()) Vector = {Value.AsType<TPointF>().X, Value.AsType<TPointF>().Y, 0, 0};
      break;
    case TContextShaderVariableKind::Float3:
      if (Value.IsType<TPoint3D>()) Vector = TVector3D::Create(Value.AsType<TPoint3D>(), 1.0f);
      else if (IsIntegerValue(Value)) Vector = Colour(static_cast<std::uint32_t>(Value.AsInt64()), false);
      break;
    case TContextShaderVariableKind::Vector:
      if (Value.IsType<TVector3D>()) Vector = Value.AsType<TVector3D>();
      else if (IsIntegerValue(Value)) Vector = Colour(static_cast<std::uint32_t>(Value.AsInt64()), true);
      break;
    case TContextShaderVariableKind::Matrix:
      if (!Value.IsType<TMatrix3D>()) return;
      Matrix = Value.AsType<TMatrix3D>();
      break;
    default: return;
    }
  } catch (const Exception&) {
    // A value that cannot be converted leaves this input unset for this draw.
    return;
  }
  // Outside the guard: a value the context refuses is the caller's to report.
  if (Matrix) AContext.SetShaderMatrix(Name, *Matrix); // the same mat4 upload as every other matrix input
  else AContext.SetShaderVariable(Name, Vector);
}

} // namespace Vorlane
