#include "Vorlane.Material.Default.Source.h"

#include "Vorlane.Context.PassController.h"
#include "Vorlane.Platform.CallOut.h"
#include "Vorlane.Platform.FaultPoints.h"
#include "Vorlane.Platform.Messaging.h"

#include <cmath>
#include <functional>
#include <utility>
#include <fmt/format.h>

namespace Vorlane {

// The published properties are what a stored source keeps. The bitmap pool
// carries the pictures; the texture accessors only reach into it.
VORLANE_DEFINE_CLASS(TVorlaneDefaultMaterialSource, TMaterialSource, "Vorlane.Material.Default") {
  using P = TMemberVisibility;
  VORLANE_PROPERTY(ShadingModel);
  VORLANE_PROPERTY(ShadingIntensity);
  VORLANE_PROPERTY(Brightness);
  VORLANE_PROPERTY(MeasureTime);
  VORLANE_PROPERTY(Color, P::mvPublished, AlphaColorTypeInfo());
  VORLANE_PROPERTY(Diffuse, P::mvPublished, AlphaColorTypeInfo());
  VORLANE_PROPERTY(Emissive, P::mvPublished, AlphaColorTypeInfo());
  VORLANE_PROPERTY(Ambient, P::mvPublished, AlphaColorTypeInfo());
  VORLANE_PROPERTY(Specular, P::mvPublished, AlphaColorTypeInfo());
  VORLANE_PROPERTY(Shininess);
  VORLANE_PROPERTY(ClippingColor, P::mvPublished, AlphaColorTypeInfo());
  VORLANE_PROPERTY(NormalIntensity);
  VORLANE_PROPERTY(InverseNormalMapping);
  VORLANE_PROPERTY(ParallaxLevels);
  VORLANE_PROPERTY(MetallicBias);
  VORLANE_PROPERTY(RoughnessBias);
  VORLANE_PROPERTY(AOBias);
  VORLANE_PROPERTY(NearLimit);
  VORLANE_PROPERTY(FarLimit);
  VORLANE_PROPERTY(Shadows);
  VORLANE_PROPERTY(ShadowMethod);
  VORLANE_PROPERTY(MainShadowMapPass);
  VORLANE_PROPERTY(DepthPass);
  VORLANE_PROPERTY(Reflections);
  VORLANE_PROPERTY(Refractions);
  VORLANE_PROPERTY(Environment);
  VORLANE_PROPERTY(ReflectionPass);
  VORLANE_PROPERTY(RefractionPass);
  VORLANE_PROPERTY(EnvironmentPass);
  VORLANE_PROPERTY(ReflectionPower);
  VORLANE_PROPERTY(RefractionPower);
  B.Property("VertexShader", &TVorlaneDefaultMaterialSource::VertexShaderText,
             &TVorlaneDefaultMaterialSource::SetVertexShaderText);
  B.Property("SurfaceShader", &TVorlaneDefaultMaterialSource::SurfaceShaderText,
             &TVorlaneDefaultMaterialSource::SetSurfaceShaderText);
  // The switches are stored as well: a source read back without them would drop
  // its texture slots (and the pictures in them) in Loaded.
  VORLANE_PROPERTY(UseLighting);
  VORLANE_PROPERTY(UseSpecular);
  VORLANE_PROPERTY(UseTexturing);
  VORLANE_PROPERTY(UseTexture0);
  VORLANE_PROPERTY(UsePBRAlbedoTexture);
  VORLANE_PROPERTY(UsePBRMetallicTexture);
  VORLANE_PROPERTY(UsePBRRoughnessTexture);
  VORLANE_PROPERTY(UsePBRAOTexture);
  VORLANE_PROPERTY(UsePBREmissiveTexture);
  VORLANE_PROPERTY(UsePBRSpecularTexture);
  VORLANE_PROPERTY(UseVertexColor);
  VORLANE_PROPERTY(UseColorClipping);
  VORLANE_PROPERTY(UseAlphaCutoff);
  VORLANE_PROPERTY(AlphaCutoff);
  // Last, once the switches have settled which slots exist.
  VORLANE_PROPERTY(Bitmaps);

  VORLANE_PROPERTY(EmissiveF, P::mvPublic);
  VORLANE_PROPERTY(AmbientF, P::mvPublic);
  VORLANE_PROPERTY(DiffuseF, P::mvPublic);
  VORLANE_PROPERTY(SpecularF, P::mvPublic);
  VORLANE_PROPERTY(ClippingColorF, P::mvPublic);
  VORLANE_PROPERTY(Displacement, P::mvPublic);
  VORLANE_PROPERTY(Texture, P::mvPublic);
  B.Factory([](TComponent* AOwner) -> std::unique_ptr<TObject> {
    return Create<TVorlaneDefaultMaterialSource>(AOwner);
  });
}

namespace {

std::uint32_t Channel(float AValue) {
  return static_cast<std::uint32_t>(std::nearbyint(std::clamp(AValue, 0.0f, 1.0f) * 255.0f));
}

TAlphaColor ToColor(const TAlphaColorF& AColor) {
  return (Channel(AColor.A) << 24) | (Channel(AColor.R) << 16) | (Channel(AColor.G) << 8) | Channel(AColor.B);
}

TAlphaColorF ToColorF(TAlphaColor AColor) {
  return {((AColor >> 16) & 0xFF) / 255.0f, ((AColor >> 8) & 0xFF) / 255.0f, (AColor & 0xFF) / 255.0f,
          ((AColor >> 24) & 0xFF) / 255.0f};
}

constexpr const char* kShadowMapKey = "ShadowMapTexture";

} // namespace

TVorlaneDefaultMaterialSource::TVorlaneDefaultMaterialSource(TComponent* AOwner) : TMaterialSource(AOwner) {}

TVorlaneDefaultMaterialSource::~TVorlaneDefaultMaterialSource() {
  if (FContextResetOvrId >= 0)
    TMessageManager::DefaultManager().Unsubscribe<TContextResetMessage>(FContextResetOvrId);
  FBitmaps.reset();
  FInputs.Clear();
}

void TVorlaneDefaultMaterialSource::Init() {
  TMaterialSource::Init(); // creates the material and its first sources
  CreateBitmapPool();
  if (!ComponentState().Contains(TComponentStateFlag::csLoading)) RefreshMaterialState();
  FContextResetOvrId = TMessageManager::DefaultManager().SubscribeToMessage<TContextResetMessage>(
      [this](TObject*, const TMessageBase&) { DoContextReset(); });
}

void TVorlaneDefaultMaterialSource::Loaded() {
  TMaterialSource::Loaded();
  RefreshMaterialState();
}

std::unique_ptr<TMaterial> TVorlaneDefaultMaterialSource::CreateMaterial() {
  return std::make_unique<TVorlaneDefaultMaterial>(this);
}

TVorlaneDefaultMaterial* TVorlaneDefaultMaterialSource::DefaultMaterial() const noexcept {
  return static_cast<TVorlaneDefaultMaterial*>(Material());
}

void TVorlaneDefaultMaterialSource::CreateBitmapPool() {
  if (!FBitmaps) FBitmaps = std::make_unique<TVorlaneBitmapPool>();
  FBitmaps->OnUpdate = [this](TObject* ASender) { DoBitmapsUpdate(ASender); };
}

void TVorlaneDefaultMaterialSource::SetBitmaps(const TVorlaneBitmapPool* AValue) {
  CreateBitmapPool();
  if (!AValue || AValue == FBitmaps.get()) return;
  FBitmaps->Assign(*AValue);
  // Also when the new pool is empty: the material's texture pool must not keep
  // the textures of the entries just freed.
  DoBitmapsUpdate(this);
}

TVorlaneBitmapPoolEntry* TVorlaneDefaultMaterialSource::FindBitmapEntryByName(const std::string& AName) const {
  return FBitmaps ? FBitmaps->Find(AName) : nullptr;
}

TBitmap* TVorlaneDefaultMaterialSource::FindBitmapByName(const std::string& AName) const {
  auto* Entry = FindBitmapEntryByName(AName);
  return Entry ? Entry->Bitmap() : nullptr;
}

// ---- Colours ------------------------------------------------------------------------------

TAlphaColor TVorlaneDefaultMaterialSource::Emissive() const { return ToColor(EmissiveF()); }
void TVorlaneDefaultMaterialSource::SetEmissive(TAlphaColor AValue) { SetEmissiveF(ToColorF(AValue)); }
TAlphaColor TVorlaneDefaultMaterialSource::Ambient() const { return ToColor(AmbientF()); }
void TVorlaneDefaultMaterialSource::SetAmbient(TAlphaColor AValue) { SetAmbientF(ToColorF(AValue)); }
TAlphaColor TVorlaneDefaultMaterialSource::Color() const { return ToColor(DiffuseF()); }
void TVorlaneDefaultMaterialSource::SetColor(TAlphaColor AValue) { SetDiffuseF(ToColorF(AValue)); }
TAlphaColor TVorlaneDefaultMaterialSource::Specular() const { return ToColor(SpecularF()); }
void TVorlaneDefaultMaterialSource::SetSpecular(TAlphaColor AValue) { SetSpecularF(ToColorF(AValue)); }
TAlphaColor TVorlaneDefaultMaterialSource::ClippingColor() const { return ToColor(ClippingColorF()); }
void TVorlaneDefaultMaterialSource::SetClippingColor(TAlphaColor AValue) { SetClippingColorF(ToColorF(AValue)); }

void TVorlaneDefaultMaterialSource::SetUseTexture0(bool AValue) {
  DefaultMaterial()->SetUseTexture0(AValue);
  UpdateDefaultBitmaps();
}

void TVorlaneDefaultMaterialSource::SetShadows(bool AValue) {
  DefaultMaterial()->SetShadows(AValue);
  UpdateDefaultBitmaps();
}

void TVorlaneDefaultMaterialSource::SetShadowMethod(TVorlaneShadowMethod AValue) {
  DefaultMaterial()->SetShadowMethod(AValue);
  UpdateDefaultBitmaps();
}

// ---- Pass inputs --------------------------------------------------------------------------

TVorlaneRenderPassController* TVorlaneDefaultMaterialSource::GetInput(const std::string& AKey) const {
  auto* const* Found = FInputs.Find(AKey);
  return Found ? *Found : nullptr;
}

void TVorlaneDefaultMaterialSource::SetInput(const std::string& AKey, TVorlaneRenderPassController* AValue) {
  TVorlaneRenderPassController* Old = GetInput(AKey);
  if (Old == AValue) return;
  FInputs.AddOrSetValue(AKey, AValue);
  // A pass that another component owns tells this source when it goes.
  if (AValue) AValue->FreeNotification(this);
  if (Old) {
    bool StillUsed = false;
    for (const auto& [Key, Pass] : FInputs) StillUsed = StillUsed || Pass == Old;
    if (!StillUsed) Old->RemoveFreeNotification(this);
  }
}

void TVorlaneDefaultMaterialSource::SetDepthPass(TVorlaneRenderPassController* AValue) {
  SetInput("DepthTexture", AValue);
  DefaultMaterial()->SetDepthMapping(AValue != nullptr);
}

TVorlaneRenderPassController* TVorlaneDefaultMaterialSource::GetShadowMapPass(int AIndex) const {
  return GetInput(fmt::format("{}{}", kShadowMapKey, AIndex));
}

void TVorlaneDefaultMaterialSource::SetShadowMapPass(int AIndex, TVorlaneRenderPassController* AValue) {
  SetInput(fmt::format("{}{}", kShadowMapKey, AIndex), AValue);
}

void TVorlaneDefaultMaterialSource::Notification(TComponent* AComponent, TOperation AOperation) {
  TMaterialSource::Notification(AComponent, AOperation);
  if (AOperation != TOperation::opRemove || !AComponent) return;
  // Every input that names the removed pass is cleared, not only the common ones.
  for (const auto& Key : FInputs.Keys()) {
    auto* const* Pass = FInputs.Find(Key);
    if (!Pass || static_cast<TComponent*>(*Pass) != AComponent) continue;
    if (Key == "DepthTexture")
      SetDepthPass(nullptr);
    else
      FInputs.AddOrSetValue(Key, nullptr);
  }
}

// ---- User functions ------------------------------------------------------------------------

std::vector<std::string> TVorlaneDefaultMaterialSource::VertexShader() const {
  auto* Node = DefaultMaterial()->VertexShaderNode() ? DefaultMaterial()->VertexShaderNode()->VertexShaderFunction()
                                                     : nullptr;
  return Node ? Node->SourceCode() : std::vector<std::string>{};
}

void TVorlaneDefaultMaterialSource::SetVertexShader(const std::vector<std::string>& ALines) {
  auto* Node = DefaultMaterial()->VertexShaderNode() ? DefaultMaterial()->VertexShaderNode()->VertexShaderFunction()
                                                     : nullptr;
  if (!Node) return;
  Node->SourceCode() = ALines;
  DefaultMaterial()->DoChange();
}

std::vector<std::string> TVorlaneDefaultMaterialSource::SurfaceShader() const {
  auto* Node = DefaultMaterial()->FragmentShaderNode()
                   ? DefaultMaterial()->FragmentShaderNode()->SurfaceShaderFunction()
                   : nullptr;
  return Node ? Node->SourceCode() : std::vector<std::string>{};
}

void TVorlaneDefaultMaterialSource::SetSurfaceShader(const std::vector<std::string>& ALines) {
  auto* Node = DefaultMaterial()->FragmentShaderNode()
                   ? DefaultMaterial()->FragmentShaderNode()->SurfaceShaderFunction()
                   : nullptr;
  if (!Node) return;
  Node->SourceCode() = ALines;
  DefaultMaterial()->DoChange();
}

namespace {

std::string JoinLines(const std::vector<std::string>& ALines) {
  std::string Text;
  for (std::size_t I = 0; I < ALines.size(); ++I) {
    if (I > 0) Text += "\r\n";
    Text += ALines[I];
  }
  return Text;
}

std::vector<std::string> SplitLines(const std::string& AText) {
  std::vector<std::string> Lines;
  if (AText.empty()) return Lines;
  std::size_t Start = 0;
  for (;;) {
    const std::size_t End = AText.find('\n', Start);
    std::string Line = AText.substr(Start, End == std::string::npos ? std::string::npos : End - Start);
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    Lines.push_back(std::move(Line));
    if (End == std::string::npos) break;
    Start = End + 1;
  }
  return Lines;
}

} // namespace

std::string TVorlaneDefaultMaterialSource::VertexShaderText() const { return JoinLines(VertexShader()); }
void TVorlaneDefaultMaterialSource::SetVertexShaderText(const std::string& AText) {
  SetVertexShader(SplitLines(AText));
}
std::string TVorlaneDefaultMaterialSource::SurfaceShaderText() const { return JoinLines(SurfaceShader()); }
void TVorlaneDefaultMaterialSource::SetSurfaceShaderText(const std::string& AText) {
  SetSurfaceShader(SplitLines(AText));
}

// ---- Texture slots --------------------------------------------------------------------------

TBitmap* TVorlaneDefaultMaterialSource::SlotBitmap(const std::string& AName, const std::string& AMessage) const {
  if (TBitmap* Bitmap = FindBitmapByName(AName)) return Bitmap;
  if (ComponentState().Contains(TComponentStateFlag::csDesigning)) return nullptr;
  throw Exception(AMessage);
}

void TVorlaneDefaultMaterialSource::SetSlotBitmap(const std::string& AName, const std::string& AMessage,
                                                  const TBitmap* AValue) {
  SlotBitmap(AName, AMessage)->Assign(AValue);
}

TBitmap* TVorlaneDefaultMaterialSource::Texture() const {
  return SlotBitmap("Texture0", "Texture0 not activated in material");
}

void TVorlaneDefaultMaterialSource::SetTexture(const TBitmap* AValue) {
  TBitmap* Bitmap = Texture();
  if (!Bitmap && AValue) {
    DefaultMaterial()->UpdateAllowFlags();
    DoUpdateDefaultBitmaps();
    Bitmap = FindBitmapByName("Texture0");
  }
  if (Bitmap) Bitmap->Assign(AValue);
}

TBitmap* TVorlaneDefaultMaterialSource::NormalMap() const {
  return SlotBitmap("NormalMapTexture", "NormalMapTexture not activated in material");
}

void TVorlaneDefaultMaterialSource::SetNormalMap(const TBitmap* AValue) {
  if (TBitmap* Bitmap = NormalMap()) Bitmap->Assign(AValue);
}

TBitmap* TVorlaneDefaultMaterialSource::DisplacementMap() const {
  return SlotBitmap("DisplacementMapTexture", "DisplacementMapTexture not activated in material");
}

void TVorlaneDefaultMaterialSource::SetDisplacementMap(const TBitmap* AValue) {
  if (TBitmap* Bitmap = DisplacementMap()) Bitmap->Assign(AValue);
}

TPointF TVorlaneDefaultMaterialSource::GetTextureTiling(int AIndex) const {
  if (!FBitmaps) return {0, 0};
  return FBitmaps->Items(AIndex)->Tiling();
}

void TVorlaneDefaultMaterialSource::SetTextureTiling(int AIndex, TPointF AValue) {
  if (!FBitmaps) return;
  // The entry reports its change to the pool, whose update is this source's
  // rebuild: one rebuild, which either takes the tiling or leaves it as it was.
  FBitmaps->Items(AIndex)->SetTiling(AValue);
  if (!FBitmaps->OnUpdate) DoBitmapsUpdate(this);
}

// ---- The pool ---------------------------------------------------------------------------------

TVorlaneBitmapPoolEntry* TVorlaneDefaultMaterialSource::AddBitmap(
    const std::string& AName, TPixelFormatEx AComps, TPixelFormatEx AFormat, TVorlaneTextureDataType ADataType,
    bool AIsDynamic, bool AIgnoreInArray, bool AProtectFormatSettings, TContextShaderKind AShaderKind,
    TVorlaneTextureKind ATextureKind) {
  if (!FBitmaps) FBitmaps = std::make_unique<TVorlaneBitmapPool>();
  if (AName.empty()) throw Exception("failed to add bitmap to pool - no entry name supplied!");
  TVorlaneBitmapPoolEntry* Entry = FBitmaps->Find(AName);
  if (Entry && Entry->TextureKind() == ATextureKind) {
    // The entry stays; a change of its formats that the material cannot take
    // leaves the entry as it was, its flags included.
    const TVorlanePoolEntrySettings Old = Entry->Settings();
    Entry->SetIsDynamic(AIsDynamic);
    Entry->SetIgnoreInArray(AIgnoreInArray);
    Entry->SetShaderKind(AShaderKind);
    try {
      Entry->SetPixelFormat(ATextureKind, AComps, AFormat, ADataType, AProtectFormatSettings);
    } catch (...) {
      Entry->SetIsDynamic(Old.IsDynamic);
      Entry->SetIgnoreInArray(Old.IgnoreInArray);
      Entry->SetShaderKind(Old.ShaderKind);
      throw;
    }
    return Entry;
  }
  // A new entry (in place of one of another kind, which leaves) is one change of
  // the pool: it is made whole with the pool's reports held back, then the
  // material's list is rebuilt once. When the name or the rebuild fails, the new
  // entry goes and the one it replaced comes back, so the pool and the list stay
  // as they were; an entry left without a name would count against the limit
  // and be saved with the source.
  TVorlaneBitmapPool::RefuseWhileEntryInUse(Entry);
  std::unique_ptr<TVorlaneBitmapPoolEntry> Replaced;
  int ReplacedAt = -1;
  auto Report = std::exchange(FBitmaps->OnUpdate, nullptr);
  // The pool gets its report back however the add ends.
  struct TRestoreReport {
    TEvent<void(TObject*)>& Slot;
    TEvent<void(TObject*)>& Report;
    ~TRestoreReport() { Slot = std::move(Report); }
  } RestoreReport{FBitmaps->OnUpdate, Report};
  if (Entry) {
    ReplacedAt = FBitmaps->IndexOf(Entry);
    Replaced = FBitmaps->Extract(ReplacedAt);
  }
  // The limit applies to new entries only: refreshing a full pool must keep working.
  if (FBitmaps->Count() >= MaxPoolEntries) {
    if (Replaced) FBitmaps->Insert(ReplacedAt, std::move(Replaced));
    throw Exception(fmt::format("failed to add bitmap to pool - maximum number of textures in pool reached = {}",
                                MaxPoolEntries));
  }
  Entry = FBitmaps->Add();
  try {
    Entry->SetName(AName);
    Entry->SetIsDynamic(AIsDynamic);
    Entry->SetIgnoreInArray(AIgnoreInArray);
    Entry->SetShaderKind(AShaderKind);
    Entry->SetPixelFormat(ATextureKind, AComps, AFormat, ADataType, AProtectFormatSettings);
    if (Report) Report.Call({.Event = "OnUpdate", .Sender = FBitmaps.get(), .Holds = {this, Entry}}, Entry);
  } catch (...) {
    FBitmaps->Delete(FBitmaps->IndexOf(Entry));
    if (Replaced) FBitmaps->Insert(ReplacedAt, std::move(Replaced));
    throw;
  }
  // The replaced entry's texture left the material's list with the rebuild;
  // without one it is taken out of the list here.
  if (Replaced && !Report && DefaultMaterial() && DefaultMaterial()->Textures() && Replaced->Bitmap())
    if (TTexture* Texture = Replaced->Bitmap()->CurrentTexture())
      if (const int Index = DefaultMaterial()->Textures()->IndexOfTexture(Texture); Index >= 0)
        DefaultMaterial()->Textures()->Delete(Index);
  return Entry;
}

void TVorlaneDefaultMaterialSource::RemoveBitmap(const std::string& AName) {
  if (!FBitmaps) return;
  TVorlaneBitmapPoolEntry* Entry = FBitmaps->Find(AName);
  if (!Entry) return;
  TVorlaneBitmapPool::RefuseWhileEntryInUse(Entry);
  if (auto* Textures = DefaultMaterial() ? DefaultMaterial()->Textures() : nullptr) {
    TTexture* Texture = Entry->Bitmap() ? Entry->Bitmap()->CurrentTexture() : nullptr;
    if (Texture) {
      const int Index = Textures->IndexOfTexture(Texture);
      if (Index >= 0) Textures->Delete(Index);
    }
  }
  FBitmaps->Delete(FBitmaps->IndexOf(Entry));
}

void TVorlaneDefaultMaterialSource::DoBitmapsUpdate(TObject*) {
  TVorlaneDefaultMaterial* Material = DefaultMaterial();
  if (!Material) return;
  if (auto* Textures = Material->Textures()) {
    // The new list is made aside and takes the old one's place only once every
    // step went through: a rebuild that fails leaves the material's list as it
    // was. Only the entries change: whether they form a sampler array is the
    // material's own setting and survives every bitmap change.
    TVorlaneTexturePool Next;
    if (FBitmaps) {
      for (const auto& Entry : *FBitmaps) {
        FaultPoint(TFaultStep::PoolRebuild);
        Next.Add()->Assign(Entry.get());
      }
      // A texture holding texels written only to the GPU is kept while it still
      // fits its bitmap; any other is made anew from the bitmap's picture at its
      // next use, so that a picture edited in place is drawn as it is now. The
      // entries read the bitmap's texture at each draw.
      for (const auto& Entry : *FBitmaps)
        if (Entry->Bitmap()) Entry->Bitmap()->KeepOrUnsetTextureReference();
    }
    Textures->SwapEntries(Next);
  }
  Material->DoChange();
}

void TVorlaneDefaultMaterialSource::DoContextReset() {
  // The textures of the old context are gone with it, kept ones included.
  if (FBitmaps)
    for (const auto& Entry : *FBitmaps)
      if (Entry->Bitmap()) Entry->Bitmap()->UnsetTextureReference();
  DoBitmapsUpdate(this);
}

void TVorlaneDefaultMaterialSource::RefreshMaterialState() {
  if (auto* Material = DefaultMaterial()) {
    Material->UpdateAllowFlags();
    DoUpdateDefaultBitmaps();
  }
}

void TVorlaneDefaultMaterialSource::DoUpdateDefaultBitmaps() {
  TVorlaneDefaultMaterial* M = DefaultMaterial();
  using PF = TPixelFormatEx;
  const auto UB = TVorlaneTextureDataType::dtUnsignedByte;
  const auto PS = TContextShaderKind::PixelShader;
  const auto T2D = TVorlaneTextureKind::Texture2D;
  struct TSlot {
    const char* Name;
    bool Allowed;
    PF Format;
    bool Dynamic;
    bool Ignored;
    bool Protect;
    TContextShaderKind Stage;
    TVorlaneTextureKind Kind;
  };
  // Bitmaps hold their pixels as B, G, R, A bytes. The maps whose channels are
  // vector components upload in that order too: read as R, G, B, A, a normal
  // map's x and z would trade places.
  const TSlot Slots[] = {
      {"Texture0", M->AllowTexture0(), PF::BGRA, false, true, false, PS, T2D},
      {"NormalMapTexture", M->AllowNormalMapTexture(), PF::BGRA, false, true, true, PS, T2D},
      {"DisplacementMapTexture", M->AllowDisplacementMapTexture(), PF::BGRA, false, true, true,
       TContextShaderKind::VertexShader, T2D},
      {"DepthTexture", M->AllowDepthTexture(), PF::BGRA, true, false, true, PS, T2D},
      {"ReflectionTexture", M->AllowReflectionTexture(), PF::RGBA, true, false, true, PS, T2D},
      {"RefractionTexture", M->AllowRefractionTexture(), PF::RGBA, true, false, true, PS, T2D},
      {"EnvironmentTexture", M->AllowEnvironmentTexture(), PF::RGBA, true, false, true, PS,
       TVorlaneTextureKind::CubeMap},
  };
  for (const auto& Slot : Slots) {
    if (Slot.Allowed)
      AddBitmap(Slot.Name, PF::RGBA8, Slot.Format, UB, Slot.Dynamic, Slot.Ignored, Slot.Protect, Slot.Stage,
                Slot.Kind);
    else
      RemoveBitmap(Slot.Name);
  }
  // The generated shaders sample shadow map 0 only, so only that slot is declared;
  // eight slots would crowd a pool of at most 16 entries.
  if (M->AllowShadowMapTexture())
    AddBitmap(fmt::format("{}0", kShadowMapKey), PF::RGBA8, PF::RGBA, UB, true, false, true, PS, T2D);
  else
    RemoveBitmap(fmt::format("{}0", kShadowMapKey));
  for (int I = 1; I < 8; ++I) {
    RemoveBitmap(fmt::format("{}{}", kShadowMapKey, I));
  }
  DoBitmapsUpdate(this);
}

} // namespace Vorlane
