// The default material's per-draw apply: registration of changed sources, the
// shader pair, the uniform block and the textures of the pool and the passes.

#include "Vorlane.Material.Default.Apply.h"

#include "Vorlane.Context.Shader.h"
#include "Vorlane.Context.h"
#include "Vorlane.Material.Default.Source.h"
#include "Vorlane.Platform.ColorMaterial.h"
#include "Vorlane.Context.PassController.h"
#include "Vorlane.Utils.LogWindow.h"
#include "Vorlane.Utils.Math.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <fmt/format.h>

namespace Vorlane {

namespace {

TVector3D Corner(float AX, float AY, float AZ) { return {AX, AY, AZ, 1}; }

// Whether APass is of the pass class named AClassName or derives from it. The
// pass classes live with the render passes; asking by name keeps the material
// free of them.
bool IsPassOf(const TObject* APass, const char* AClassName) {
  if (!APass) return false;
  for (const TClassInfo* Class = APass->ClassType(); Class; Class = Class->Parent())
    if (Class->Name() == AClassName) return true;
  return false;
}

} // namespace

TMatrix3D ModelNormalMatrix(const TMatrix3D& AModel) {
  const TMatrix3D& M = AModel;
  // Model matrices are affine (rotation, scale, then translation in the last
  // row): their inverse is the 3x3 block's inverse and a moved translation, a
  // fraction of the work of the general 4x4 inverse that every draw would pay.
  if (M.m14 != 0 || M.m24 != 0 || M.m34 != 0 || M.m44 != 1) return M.Inverse().Transpose();
  const double A[3][3] = {{M.m11, M.m12, M.m13}, {M.m21, M.m22, M.m23}, {M.m31, M.m32, M.m33}};
  double C[3][3]; // cofactors of the 3x3 block
  for (int I = 0; I < 3; ++I)
    for (int J = 0; J < 3; ++J) {
      const int R0 = (I + 1) % 3, R1 = (I + 2) % 3, C0 = (J + 1) % 3, C1 = (J + 2) % 3;
      C[I][J] = A[R0][C0] * A[R1][C1] - A[R0][C1] * A[R1][C0];
    }
  const double Det = A[0][0] * C[0][0] + A[0][1] * C[0][1] + A[0][2] * C[0][2];
  // The same threshold as the general inverse, in single precision.
  if (std::fabs(static_cast<float>(Det)) < 1E-40f) return TMatrix3D::Identity();
  // Inverse(i, j) = C[j][i] / Det; the normal matrix is its transpose: C[i][j] / Det.
  TMatrix3D N = TMatrix3D::Identity();
  double Inv[3][3];
  for (int I = 0; I < 3; ++I)
    for (int J = 0; J < 3; ++J) {
      Inv[J][I] = C[I][J] / Det;
      N.Set(I, J, static_cast<float>(C[I][J] / Det));
    }
  // The inverse's last row is -t . Inverse(3x3); in the transpose it is the last column.
  const double T[3] = {M.m41, M.m42, M.m43};
  for (int J = 0; J < 3; ++J) N.Set(J, 3, static_cast<float>(-(T[0] * Inv[0][J] + T[1] * Inv[1][J] + T[2] * Inv[2][J])));
  return N;
}

TMatrix3D BiasMatrix() { return {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, 0.5f, 0.5f, 0.5f, 1}; }

void FillShaderDataMatrices(TVorlaneShaderData& AData, const TVorlaneFrameInputs& AInputs) {
  AData.ModelMatrix = AInputs.Model;
  AData.ViewMatrix = AInputs.View;
  AData.ProjectionMatrix = AInputs.Projection;
  AData.ModelViewProjectionMatrix = AInputs.ModelViewProjection;
  AData.ModelNormalMatrix = ModelNormalMatrix(AInputs.Model);

  // Boundaries: the scene box, the frustum box and their intersection.
  const TBoundingBox& S = AInputs.Scene;
  const TBoundingBox& F = AInputs.Frustum;
  AData.SceneMin = Corner(S.Left, S.Top, S.Near);
  AData.SceneMax = Corner(S.Right, S.Bottom, S.Far);
  AData.FrustumMin = Corner(F.Left, F.Top, F.Near);
  AData.FrustumMax = Corner(F.Right, F.Bottom, F.Far);
  AData.BoundaryMin = Corner(std::max(S.Left, F.Left), std::max(S.Top, F.Top), std::max(S.Near, F.Near));
  AData.BoundaryMax = Corner(std::min(S.Right, F.Right), std::min(S.Bottom, F.Bottom), std::min(S.Far, F.Far));

  AData.ViewSize.X = static_cast<float>(AInputs.Width);
  AData.ViewSize.Y = static_cast<float>(AInputs.Height);

  AData.Options = 0;
  if (AInputs.ClippingPlane) {
    AData.ClippingPlane = *AInputs.ClippingPlane;
    AData.Options |= 0x01;
  } else {
    AData.ClippingPlane = {0, 0, 0, 0};
  }
  if (AInputs.Translucent) AData.Options |= 0x02;
  if (AInputs.Translucent && AInputs.PlainGlass) AData.Options |= 0x04;

  // The eye weighs translucent fragments too: it is the one every material of
  // the translucent phase takes, so glasses of different materials weigh alike.
  const TMatrix3D& V = AInputs.View;
  AData.EyePos = WeightedBlendEyePosition(V);
  AData.ViewDir[0] = -V.m13;
  AData.ViewDir[1] = -V.m23;
  AData.ViewDir[2] = -V.m33;

  AData.PassData.NormalIntensity = AInputs.InverseNormalMapping ? -AInputs.NormalIntensity : AInputs.NormalIntensity;
}

void FillShaderDataPool(TVorlaneShaderData& AData, const TVorlaneFrameInputs& AInputs) {
  AData.Material.Features.X = AInputs.Opacity;
  AData.PassData.TranslucentDistance = AInputs.TranslucentDistance;
  if (AInputs.PoolTilings) {
    const auto& Tilings = *AInputs.PoolTilings;
    AData.Material.Textures = static_cast<std::int32_t>(Tilings.size());
    for (std::size_t I = 0; I < Tilings.size() && I < 16; ++I) {
      AData.Material.Texture[I].Tiling[0] = Tilings[I].X;
      AData.Material.Texture[I].Tiling[1] = Tilings[I].Y;
    }
  }

}

void FillShaderDataLights(TVorlaneShaderData& AData, const TVorlaneFrameInputs& AInputs) {
  int N = 0;
  for (const auto& Light : AInputs.Lights) {
    if (N >= 32) break;
    if (Light.IsEnabled()) AData.Lights[N++] = Light;
  }
  AData.LightsCount = N;
}

void FillShaderDataFog(TVorlaneShaderData& AData, const TVorlaneFrameInputs& AInputs) {
  const TVorlaneFogSettings& Fog = AInputs.Fog;
  AData.FogMode = (Fog.Enabled ? 1 : 0) | Fog.Mode;
  AData.FogDensity = Fog.Density;
  AData.FogStart = std::max(std::min(Fog.FogStart, 1000.0f), 0.1f);
  AData.FogEnd = std::max(std::min(Fog.FogEnd, 1000.0f), 0.1f);
  AData.FogColor = Fog.Color;
}

void FillShaderData(TVorlaneShaderData& AData, const TVorlaneFrameInputs& AInputs) {
  FillShaderDataMatrices(AData, AInputs);
  FillShaderDataPool(AData, AInputs);
  FillShaderDataLights(AData, AInputs);
  FillShaderDataFog(AData, AInputs);
}

// ---- The material's steps ------------------------------------------------------------------

void TVorlaneDefaultMaterial::BindShaderData(TShaderProgram* AProgram) {
  if (AProgram) AProgram->RegisterUniformBuffer("ShaderData", &FShaderData, sizeof(FShaderData));
}

namespace {

const char* TextureKindText(TVorlaneTextureKind AKind) {
  switch (AKind) {
    case TVorlaneTextureKind::Texture2D: return "a 2D texture";
    case TVorlaneTextureKind::Texture3D: return "a 3D texture";
    case TVorlaneTextureKind::CubeMap: return "a cube map";
    case TVorlaneTextureKind::ImageTexture3D: return "a 3D image";
    case TVorlaneTextureKind::Array2D: return "a 2D texture array";
  }
  return "a texture";
}

} // namespace

void TVorlaneDefaultMaterial::CheckSamplerArrayKinds() const {
  // The array is declared of one sampler type: a member of another kind would
  // be bound to an element that cannot sample it.
  if (!FTextures || !FTextures->DeclareAsArray()) return;
  const TVorlaneTexturePoolEntry* First = nullptr;
  for (const auto& Entry : *FTextures) {
    if (Entry->IsDynamic() || Entry->IgnoreInArray()) continue;
    if (First == nullptr) {
      First = Entry.get();
    } else if (Entry->TextureKind() != First->TextureKind()) {
      throw Exception(fmt::format(
          "the textures of a pool declared as a sampler array must be of one kind: \"{}\" is {}, \"{}\" {}",
          First->Name(), TextureKindText(First->TextureKind()), Entry->Name(), TextureKindText(Entry->TextureKind())));
    }
  }
}

void TVorlaneDefaultMaterial::DoApply(TContext3D& AContext) {
  if (FUpdateShaderProgram) RegisterShaders();
  if (FErrorOnBuildingShader) return;
  TShaderProgram* Program = nullptr;
  auto* Context = dynamic_cast<TVorlaneContext*>(&AContext);
  try {
    CheckSamplerArrayKinds();
    // A draw whose lights and fog leave branches of the general program unused
    // gets a program without them: the same colours for less work per fragment.
    const std::uint32_t Variant = Context ? FragmentVariant(*Context) : 0;
    if (Variant == 0)
      TCustomMaterial::DoApply(AContext);
    else
      AContext.SetShaders(FVertexShader, FragmentShaderFor(Variant));
    Program = TVorlaneContext::GetCurrentProgram();
    // Registration is idempotent, and a program linked anew (after another
    // material dropped the cached one) must learn the block's address again.
    BindShaderData(Program);
  } catch (const std::exception& E) {
    // A failing pair is reported once; the material then draws nothing until its
    // sources change and are registered again.
    FErrorOnBuildingShader = true;
    if (FSource && FSource->ComponentState().Contains(TComponentStateFlag::csDesigning)) {
      const std::string Caption =
          fmt::format("{} ({})", FSource->Name().empty() ? std::string("?") : FSource->Name(), FSource->ClassName());
      OpenLogWindow(fmt::format("{} - failed to compile shader ...", Caption), E.what(), true);
      return;
    }
    throw;
  }
  if (!Context) return;
  if (FMeasureTime) ApplyTime(*Context);
  ApplyMatrices(*Context);
  ApplyPoolTextures(*Context);
  ApplyInputPassTextures(*Context);
  ApplyShadowMaps(*Context);
  ApplyReflection(*Context);
  ApplyRefraction(*Context);
  ApplyDepthMap(*Context);
  ApplyEnvironment(*Context);
  ApplyLights(*Context);
  ApplyFog(*Context);
  if (!Program) return;
  // A reflection, refraction or environment whose pass gives no picture would
  // blend the unbound texture (black) into the surface by its power; until the
  // picture is there the draw blends in nothing. The powers themselves stay.
  const float ReflectionPower = FShaderData.PassData.ReflectionPower;
  const float RefractionPower = FShaderData.PassData.RefractionPower;
  if (FEnvironment || FReflections || FRefractions) {
    const auto HasPicture = [](TVorlaneRenderPassController* APass) {
      return APass != nullptr && APass->GetOutputTexture() != nullptr;
    };
    if (FEnvironment) {
      if (!HasPicture(FSource ? FSource->EnvironmentPass() : nullptr))
        FShaderData.PassData.ReflectionPower = FShaderData.PassData.RefractionPower = 0;
    } else {
      if (FReflections && !HasPicture(FSource ? FSource->ReflectionPass() : nullptr))
        FShaderData.PassData.ReflectionPower = 0;
      if (FRefractions && !HasPicture(FSource ? FSource->RefractionPass() : nullptr))
        FShaderData.PassData.RefractionPower = 0;
    }
  }
  const auto Restore = [&] {
    FShaderData.PassData.ReflectionPower = ReflectionPower;
    FShaderData.PassData.RefractionPower = RefractionPower;
  };
  try {
    Program->PushUniformBuffers();
  } catch (...) {
    Restore();
    throw;
  }
  Restore();
}

void TVorlaneDefaultMaterial::ApplyTime(TVorlaneContext&) {
  FShaderData.TimeInfo.Z = FShaderData.TimeInfo.Y;
  const double Seconds = Now();
  FShaderData.TimeInfo.Y = static_cast<float>(Seconds);
  FShaderData.TimeInfo.W = static_cast<float>(Seconds - FStopWatchStart);
}

void TVorlaneDefaultMaterial::ApplyMatrices(TVorlaneContext& AContext) {
  TVorlaneFrameInputs Inputs;
  Inputs.Model = AContext.CurrentMatrix();
  Inputs.View = AContext.CurrentCameraMatrix();
  Inputs.Projection = AContext.CurrentProjectionMatrix();
  Inputs.ModelViewProjection = AContext.CurrentModelViewProjectionMatrix();
  Inputs.Scene = AContext.GetSceneBoundary();
  Inputs.Frustum = AContext.GetFrustumBoundary();
  Inputs.Width = AContext.Width();
  Inputs.Height = AContext.Height();
  if (PClipPlaneF Plane = AContext.GetClippingPlane(0); Plane && Plane->Enabled)
    Inputs.ClippingPlane = TVector3D{Plane->Plane.Values[0], Plane->Plane.Values[1], Plane->Plane.Values[2],
                                     Plane->Plane.Values[3]};
  Inputs.Translucent = AContext.IsTranslucentRendering();
  Inputs.PlainGlass = Inputs.Translucent && !AContext.IsTranslucencyComposed();
  Inputs.NormalIntensity = FNormalIntensity;
  Inputs.InverseNormalMapping = FInverseNormalMapping;
  FillShaderDataMatrices(FShaderData, Inputs);
  // Instanced vertex input sees the object's own matrix when nothing else is set.
  if (AContext.InstanceCount() == 0) AContext.SetInstances(1, &FShaderData.ModelMatrix);
}

void TVorlaneDefaultMaterial::ApplyPoolTextures(TVorlaneContext& AContext) {
  FShaderData.Material.Features.X = AContext.CurrentOpacity();
  FShaderData.PassData.TranslucentDistance = AContext.TranslucentDistance();
  if (!FTextures) return;
  TVorlaneFrameInputs Inputs;
  Inputs.Opacity = FShaderData.Material.Features.X;
  Inputs.TranslucentDistance = FShaderData.PassData.TranslucentDistance;
  std::array<TPointF, 16> Tilings{};
  const std::size_t Count = std::min<std::size_t>(static_cast<std::size_t>(FTextures->Count()), Tilings.size());
  for (std::size_t I = 0; I < Count; ++I) Tilings[I] = FTextures->Items(static_cast<int>(I))->Tiling();
  Inputs.PoolTilings = std::span<const TPointF>(Tilings.data(), Count);
  FillShaderDataPool(FShaderData, Inputs);
  FShaderData.Material.Textures = FTextures->Count();
  int ArrayIndex = 0;
  for (const auto& Entry : *FTextures) {
    if (Entry->IsDynamic()) continue; // a render pass supplies it
    std::string Name = Entry->Name();
    if (FTextures->DeclareAsArray() && !Entry->IgnoreInArray()) Name = fmt::format("PoolTexture[{}]", ArrayIndex++);
    if (!Name.empty()) AContext.SetShaderVariable(Name, Entry->Texture());
  }
}

void TVorlaneDefaultMaterial::ApplyInputPassTextures(TVorlaneContext& AContext) {
  if (!FSource) return;
  for (const auto& [Key, Pass] : FSource->Inputs()) {
    if (!Pass || Key.rfind("ShadowMapTexture", 0) == 0) continue;
    AContext.SetShaderVariable(Key, Pass->GetOutputTexture());
  }
}

void TVorlaneDefaultMaterial::ApplyShadowMaps(TVorlaneContext& AContext) {
  if (!FSource || !FShadows) return;
  static const std::string Prefix = "ShadowMapTexture";
  // A slot without a picture (no pass, one freed, or one that has not drawn
  // yet) shadows nothing, as with no pass: its zero matrix puts every point at
  // depth 0, in front of whatever the unbound sampler reads.
  std::array<bool, 8> Given{};
  for (const auto& [Key, Pass] : FSource->Inputs()) {
    if (!Pass || Key.rfind(Prefix, 0) != 0) continue;
    int Index = -1;
    const char* First = Key.data() + Prefix.size();
    const char* Last = Key.data() + Key.size();
    const auto Parsed = std::from_chars(First, Last, Index);
    if (Parsed.ec != std::errc() || Parsed.ptr != Last || Index < 0 || Index > 7) continue;
    TMatrix3D Matrix;
    if (IsPassOf(Pass, "TVorlaneRenderPassSMStoreDepth") || IsPassOf(Pass, "TVorlaneRenderPassVSMStoreDepth")) {
      Matrix = Pass->GetTextureMatrix(&AContext, true);
    } else if (IsPassOf(Pass, "TVorlaneRenderPassVSMBlur") &&
               IsPassOf(Pass->GetInputPass(), "TVorlaneRenderPassVSMStoreDepth")) {
      Matrix = Pass->GetInputPass()->GetTextureMatrix(&AContext, true);
    } else {
      continue;
    }
    TTexture* Picture = Pass->GetOutputTexture();
    if (Picture == nullptr) continue;
    FShaderData.PassData.ShadowMapMatrix[Index] = Matrix;
    AContext.SetShaderVariable(Key, Picture);
    Given[static_cast<std::size_t>(Index)] = true;
  }
  for (std::size_t I = 0; I < Given.size(); ++I) {
    if (!Given[I]) FShaderData.PassData.ShadowMapMatrix[I] = TMatrix3D{};
  }
}

void TVorlaneDefaultMaterial::ApplyReflection(TVorlaneContext& AContext) {
  // The cheap switches first: the define lookup is a search by name.
  if (!FSource || !FReflections || !FFSNode || !FFSNode->Defined("REFLECTION")) return;
  TVorlaneRenderPassController* Pass = FSource->ReflectionPass();
  if (!Pass || !Pass->GetEnabled() || FShaderData.PassData.ReflectionPower <= 0) return;
  if (IsPassOf(Pass, "TVorlaneRenderPassReflection"))
    FShaderData.PassData.ReflectTextureMatrix = Pass->GetTextureMatrix(&AContext, true);
  else if (IsPassOf(Pass->GetInputPass(), "TVorlaneRenderPassReflection"))
    FShaderData.PassData.ReflectTextureMatrix = Pass->GetInputPass()->GetTextureMatrix(&AContext, true);
}

void TVorlaneDefaultMaterial::ApplyRefraction(TVorlaneContext& AContext) {
  if (!FSource || !FRefractions || !FFSNode || !FFSNode->Defined("REFRACTION")) return;
  TVorlaneRenderPassController* Pass = FSource->RefractionPass();
  if (!Pass || !Pass->GetEnabled() || !IsPassOf(Pass, "TVorlaneRenderPassRefraction") ||
      FShaderData.PassData.RefractionPower <= 0)
    return;
  // The refraction is sampled projectively, like the reflection, so its matrix
  // carries the bias that maps clip space to texture space.
  FShaderData.PassData.RefractTextureMatrix = Pass->GetTextureMatrix(&AContext, true);
}

void TVorlaneDefaultMaterial::ApplyDepthMap(TVorlaneContext& AContext) {
  if (!FSource || FSource->Inputs().Count() == 0 || !FFSNode || !FFSNode->Defined("DEPTH")) return;
  TVorlaneRenderPassController* Pass = FSource->DepthPass();
  if (Pass && Pass->GetEnabled() && IsPassOf(Pass, "TVorlaneRenderPassCustomDepth") && Pass->GetOutputTexture())
    AContext.SetShaderVariable("DepthTexture", Pass->GetOutputTexture());
}

void TVorlaneDefaultMaterial::ApplyEnvironment(TVorlaneContext&) {
  if (!FSource || !FEnvironment || !FFSNode || !FFSNode->Defined("ENVIRONMENT")) return;
  TVorlaneRenderPassController* Pass = FSource->EnvironmentPass();
  if (Pass && Pass->GetEnabled() && IsPassOf(Pass, "TVorlaneRenderPassEnvironment"))
    FShaderData.PassData.ReflectTextureMatrix = BiasMatrix();
}

void TVorlaneDefaultMaterial::ApplyLights(TVorlaneContext& AContext) {
  TVorlaneFrameInputs Inputs;
  Inputs.Lights = AContext.ShaderLights();
  FillShaderDataLights(FShaderData, Inputs);
}

void TVorlaneDefaultMaterial::ApplyFog(TVorlaneContext& AContext) {
  TVorlaneFrameInputs Inputs;
  Inputs.Fog = AContext.Fog();
  FillShaderDataFog(FShaderData, Inputs);
}

} // namespace Vorlane
