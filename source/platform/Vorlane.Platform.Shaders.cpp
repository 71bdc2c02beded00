/*
 * Builds the shader value types and keeps a process-wide registry that owns each shader, keyed by
 * name and stage, until the process ends, so returned pointers stay valid. Registering a known key
 * with different sources or original text releases the compiled handle, replaces the data in place
 * and bumps the revision. The rendering context sets handles and installs the finalizer.
 * FinalizeShader is the only path here that clears a handle, and it calls the finalizer only for a
 * nonzero handle.
 */
#include "Vorlane.Platform.Shaders.h"

#include <map>
#include <utility>

namespace Vorlane {

TContextShaderVariable TContextShaderVariable::Create(std::string AName, TContextShaderVariableKind AKind,
                                                      int AIndex, int ASize) {
  TContextShaderVariable Result;
  Result.Name = std::move(AName);
  Result.Kind = AKind;
  Result.Index = AIndex;
  Result.Size = ASize;
  return Result;
}

TContextShaderSource TContextShaderSource::Create(TContextShaderArch AArch, std::span<const std::uint8_t> ACode,
                                                  TContextShaderVariables AVariables) {
  TContextShaderSource Result;
  Result.Arch = AArch;
  Result.Code.assign(ACode.begin(), ACode.end());
  Result.Variables = std::move(AVariables);
  return Result;
}

TContextShader::TContextShader(std::string AName, TContextShaderKind AKind, std::string AOriginalSource,
                               std::vector<TContextShaderSource> ASources)
    : FName(std::move(AName)), FKind(AKind), FOriginalSource(std::move(AOriginalSource)),
      FSources(std::move(ASources)) {}

// Returns the first source whose arch matches exactly. Otherwise it returns the first GLSL source
// it saw. For example, with sources [GLSL, Mac], asking for Mac remembers the GLSL entry and then
// returns the Mac one.
const TContextShaderSource* TContextShader::GetSourceByArch(TContextShaderArch AArch) const noexcept {
  const TContextShaderSource* Glsl = nullptr;
  for (const auto& Source : FSources) {
    if (Source.Arch == AArch) return &Source;
    // The loop keeps going after finding GLSL, because an exact match may come later. A second
    // GLSL source never replaces the first.
    if (Source.Arch == TContextShaderArch::GLSL && Glsl == nullptr) Glsl = &Source;
  }
  return Glsl;
}

namespace {

using TShaderKey = std::pair<std::string, int>;

struct TShaderRegistry {
  std::map<TShaderKey, std::unique_ptr<TContextShader>> Shaders;
  TShaderManager::TShaderFinalizer Finalizer;
};

TShaderRegistry& Registry() {
  // Shaders stay registered until the process ends; users hold raw pointers.
  static TShaderRegistry Instance;
  return Instance;
}

// The stage is part of the key, so one name can hold a vertex shader and a pixel shader as
// separate entries.
TShaderKey KeyOf(const std::string& AName, TContextShaderKind AKind) {
  return {AName, static_cast<int>(AKind)};
}

} // namespace

TContextShader* TShaderManager::RegisterShaderFromData(const std::string& AName, TContextShaderKind AKind,
                                                       const std::string& AOriginalSource,
                                                       std::vector<TContextShaderSource> ASources) {
  auto& Shaders = Registry().Shaders;
  const auto Key = KeyOf(AName, AKind);
  auto Found = Shaders.find(Key);
  if (Found == Shaders.end()) {
    auto Shader = std::make_unique<TContextShader>(AName, AKind, AOriginalSource, std::move(ASources));
    auto* Result = Shader.get();
    Shaders.emplace(Key, std::move(Shader));
    return Result;
  }
  TContextShader& Shader = *Found->second;
  // The defaulted equality compares arch, code bytes and every variable field, including texture
  // unit and stage.
  if (Shader.FSources != ASources || Shader.FOriginalSource != AOriginalSource) {
    // An edit must reach the next draw: the stale handle goes, the object stays,
    // so materials holding this shader pick up the new code.
    FinalizeShader(Shader);
    Shader.FSources = std::move(ASources);
    Shader.FOriginalSource = AOriginalSource;
    ++Shader.FRevision;
  }
  return &Shader;
}

TContextShader* TShaderManager::FindShader(const std::string& AName, TContextShaderKind AKind) {
  auto& Shaders = Registry().Shaders;
  auto Found = Shaders.find(KeyOf(AName, AKind));
  return Found == Shaders.end() ? nullptr : Found->second.get();
}

void TShaderManager::FinalizeAll() {
  // Shaders that were never compiled are included but skipped by FinalizeShader.
  for (auto& Entry : Registry().Shaders) FinalizeShader(*Entry.second);
}

void TShaderManager::ReleaseShader(TContextShader* AShader) {
  if (AShader != nullptr) FinalizeShader(*AShader);
}

void TShaderManager::SetShaderFinalizer(TShaderFinalizer AFinalizer) {
  Registry().Finalizer = std::move(AFinalizer);
}

void TShaderManager::FinalizeShader(TContextShader& AShader) {
  // A zero handle means nothing is compiled, so the finalizer is not called twice for one handle.
  if (AShader.Handle() == 0) return;
  if (Registry().Finalizer) Registry().Finalizer(AShader);
  // The handle is cleared even when no finalizer is installed.
  AShader.SetHandle(0);
}

} // namespace Vorlane
