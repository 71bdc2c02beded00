/*
 * Defines the eight ready-made materials and their sources, and registers them by class name. Each
 * material's Init runs the default Init and then fixes its shading model and switches. Its shader
 * node builders get fixed defines, either when the nodes are created or, for vertex colour, before
 * every build. Each source creates its matching material and publishes the default source's
 * settings, choosing which are stored. It also adds its own texture slots to the bitmap pool in
 * DoUpdateDefaultBitmaps, and its accessors reach those slots by name.
 */
#include "Vorlane.Material.Variants.h"

#include "Vorlane.Context.PassController.h"
#include "Vorlane.Platform.GuardedPtr.h"

#include <array>

namespace Vorlane {

// The material classes register nothing of their own: their bodies are empty, so each carries only
// what its registered parent gives.
VORLANE_DEFINE_CLASS(TVorlaneVertexColorMaterial, TVorlaneDefaultMaterial, "Vorlane.Material.VertexColor") {}
VORLANE_DEFINE_CLASS(TVorlaneLambertMaterial, TVorlaneDefaultMaterial, "Vorlane.Material.Lambert") {}
VORLANE_DEFINE_CLASS(TVorlanePhongMaterial, TVorlaneDefaultMaterial, "Vorlane.Material.Phong") {}
VORLANE_DEFINE_CLASS(TVorlaneBlinnMaterial, TVorlaneDefaultMaterial, "Vorlane.Material.Blinn") {}
VORLANE_DEFINE_CLASS(TVorlaneNormalMapMaterial, TVorlaneDefaultMaterial, "Vorlane.Material.NormalMap") {}
VORLANE_DEFINE_CLASS(TVorlaneBumpMapMaterial, TVorlaneNormalMapMaterial, "Vorlane.Material.BumpMap") {}
VORLANE_DEFINE_CLASS(TVorlanePOMMaterial, TVorlaneDefaultMaterial, "Vorlane.Material.POM") {}
VORLANE_DEFINE_CLASS(TVorlanePBRMaterial, TVorlanePOMMaterial, "Vorlane.Material.PBR") {}
namespace {

// One instantiation per source class, so each registered factory builds its own type and hands it
// back as a TObject owned by AOwner.
template <class T>
std::unique_ptr<TObject> MakeSource(TComponent* AOwner) {
  return Create<T>(AOwner);
}

} // namespace

// A variant stores the settings that make sense for it: the common set of the
// lit variants plus its own. The default source's other settings stay public,
// unstored, so a stored variant reads back as it was written (the vertex-colour
// material, for one, resets its texturing switches at every build). The texture
// accessors reach into the bitmap pool, which carries the pictures, so they are
// not stored themselves.
#define VORLANE_UNSTORED(Name) VORLANE_PROPERTY(Name, TMemberVisibility::mvPublic)
// Outside the common set and outside every variant's own set.
#define VORLANE_VARIANT_UNSTORED_SETTINGS()                                                       \
  VORLANE_UNSTORED(ShadingIntensity);                                                             \
  VORLANE_UNSTORED(Brightness);                                                                   \
  VORLANE_UNSTORED(MeasureTime);                                                                  \
  VORLANE_PROPERTY(Color, TMemberVisibility::mvPublic, AlphaColorTypeInfo());                     \
  VORLANE_UNSTORED(InverseNormalMapping);                                                         \
  VORLANE_UNSTORED(MetallicBias);                                                                 \
  VORLANE_UNSTORED(RoughnessBias);                                                                \
  VORLANE_UNSTORED(AOBias);                                                                       \
  VORLANE_UNSTORED(MainShadowMapPass);                                                            \
  VORLANE_UNSTORED(Environment);                                                                  \
  VORLANE_UNSTORED(EnvironmentPass);                                                              \
  B.Property("VertexShader", &TVorlaneDefaultMaterialSource::VertexShaderText,                    \
             &TVorlaneDefaultMaterialSource::SetVertexShaderText, TMemberVisibility::mvPublic);   \
  B.Property("SurfaceShader", &TVorlaneDefaultMaterialSource::SurfaceShaderText,                  \
             &TVorlaneDefaultMaterialSource::SetSurfaceShaderText, TMemberVisibility::mvPublic); \
  VORLANE_UNSTORED(UseAlphaCutoff);                                                               \
  VORLANE_UNSTORED(AlphaCutoff)
// Stored by the parallax variants only.
#define VORLANE_VARIANT_UNSTORED_PARALLAX() \
  VORLANE_UNSTORED(NormalIntensity);        \
  VORLANE_UNSTORED(ParallaxLevels)
// Stored by the PBR variant only.
#define VORLANE_VARIANT_PBR_SWITCHES(...)                    \
  VORLANE_PROPERTY(UsePBRAlbedoTexture __VA_OPT__(, ) __VA_ARGS__);    \
  VORLANE_PROPERTY(UsePBRMetallicTexture __VA_OPT__(, ) __VA_ARGS__);  \
  VORLANE_PROPERTY(UsePBRRoughnessTexture __VA_OPT__(, ) __VA_ARGS__); \
  VORLANE_PROPERTY(UsePBRAOTexture __VA_OPT__(, ) __VA_ARGS__);        \
  VORLANE_PROPERTY(UsePBREmissiveTexture __VA_OPT__(, ) __VA_ARGS__);  \
  VORLANE_PROPERTY(UsePBRSpecularTexture __VA_OPT__(, ) __VA_ARGS__)
// The full public, unstored set used by the four simple variants and the normal-map variant: the
// shared settings, the parallax settings and the six PBR switches.
#define VORLANE_VARIANT_COMMON()              \
  VORLANE_VARIANT_UNSTORED_SETTINGS();        \
  VORLANE_VARIANT_UNSTORED_PARALLAX();        \
  VORLANE_VARIANT_PBR_SWITCHES(TMemberVisibility::mvPublic)

// The four numbers use the default visibility and so are stored. The two maps are public only,
// because their pictures live in the bitmap pool.
#define VORLANE_VARIANT_DISPLACEMENT()                      \
  VORLANE_PROPERTY(DisplacementX);                          \
  VORLANE_PROPERTY(DisplacementY);                          \
  VORLANE_PROPERTY(DisplacementZ);                          \
  VORLANE_PROPERTY(DisplacementDir);                        \
  VORLANE_PROPERTY(NormalMap, TMemberVisibility::mvPublic); \
  VORLANE_PROPERTY(DisplacementMap, TMemberVisibility::mvPublic)

// Vertex colour republishes the common set and also leaves the texturing switches and the pool
// unstored, since FixDefines overrides texturing at every build.
VORLANE_DEFINE_CLASS(TVorlaneVertexColorMaterialSource, TVorlaneDefaultMaterialSource, "Vorlane.Material.VertexColor") {
  VORLANE_VARIANT_COMMON();
  // Its material decides texturing itself at every build: the switches and the
  // pool are not stored.
  VORLANE_UNSTORED(UseTexturing);
  VORLANE_UNSTORED(UseTexture0);
  VORLANE_UNSTORED(Bitmaps);
  B.Factory(&MakeSource<TVorlaneVertexColorMaterialSource>);
}
VORLANE_DEFINE_CLASS(TVorlaneLambertMaterialSource, TVorlaneDefaultMaterialSource, "Vorlane.Material.Lambert") {
  VORLANE_VARIANT_COMMON();
  B.Factory(&MakeSource<TVorlaneLambertMaterialSource>);
}
VORLANE_DEFINE_CLASS(TVorlanePhongMaterialSource, TVorlaneDefaultMaterialSource, "Vorlane.Material.Phong") {
  VORLANE_VARIANT_COMMON();
  B.Factory(&MakeSource<TVorlanePhongMaterialSource>);
}
VORLANE_DEFINE_CLASS(TVorlaneBlinnMaterialSource, TVorlaneDefaultMaterialSource, "Vorlane.Material.Blinn") {
  VORLANE_VARIANT_COMMON();
  B.Factory(&MakeSource<TVorlaneBlinnMaterialSource>);
}
// Normal map adds the clipping colour with the alpha-aware colour type and the stored displacement
// numbers.
VORLANE_DEFINE_CLASS(TVorlaneNormalMapMaterialSource, TVorlaneDefaultMaterialSource, "Vorlane.Material.NormalMap") {
  VORLANE_VARIANT_COMMON();
  VORLANE_PROPERTY(ClippingColor, TMemberVisibility::mvPublic, AlphaColorTypeInfo());
  VORLANE_VARIANT_DISPLACEMENT();
  B.Factory(&MakeSource<TVorlaneNormalMapMaterialSource>);
}
// Its registered parent is the normal-map source, so it takes that class's settings and adds only
// the specular map, which is public and unstored.
VORLANE_DEFINE_CLASS(TVorlaneBumpMapMaterialSource, TVorlaneNormalMapMaterialSource, "Vorlane.Material.BumpMap") {
  VORLANE_PROPERTY(SpecularMap, TMemberVisibility::mvPublic);
  B.Factory(&MakeSource<TVorlaneBumpMapMaterialSource>);
}
// The POM source does not use VORLANE_VARIANT_COMMON. Its registrations leave out
// VORLANE_VARIANT_UNSTORED_PARALLAX, so NormalIntensity and ParallaxLevels are not set public
// here. It makes vertex colour and colour clipping unstored, and stores ParallaxDiscardEdges.
VORLANE_DEFINE_CLASS(TVorlanePOMMaterialSource, TVorlaneDefaultMaterialSource, "Vorlane.Material.POM") {
  VORLANE_VARIANT_UNSTORED_SETTINGS();
  VORLANE_VARIANT_PBR_SWITCHES(TMemberVisibility::mvPublic);
  VORLANE_UNSTORED(UseVertexColor);
  VORLANE_UNSTORED(UseColorClipping);
  VORLANE_PROPERTY(ParallaxDiscardEdges);
  VORLANE_VARIANT_DISPLACEMENT();
  VORLANE_PROPERTY(ParallaxOcclusionMap, TMemberVisibility::mvPublic);
  B.Factory(&MakeSource<TVorlanePOMMaterialSource>);
}
// With no argument, __VA_OPT__ drops the comma, so for example
// VORLANE_PROPERTY(UsePBRAlbedoTexture) is produced. The six switches then take the default
// visibility and are stored, unlike the public copies registered by the POM parent.
VORLANE_DEFINE_CLASS(TVorlanePBRMaterialSource, TVorlanePOMMaterialSource, "Vorlane.Material.PBR") {
  VORLANE_VARIANT_PBR_SWITCHES();
  VORLANE_PROPERTY(UseParallaxOcclusion);
  VORLANE_PROPERTY(MetalnessTexture, TMemberVisibility::mvPublic);
  VORLANE_PROPERTY(RoughnessTexture, TMemberVisibility::mvPublic);
  VORLANE_PROPERTY(AmbientOcclusionTexture, TMemberVisibility::mvPublic);
  VORLANE_PROPERTY(EmissiveTexture, TMemberVisibility::mvPublic);
  VORLANE_PROPERTY(SpecularMap, TMemberVisibility::mvPublic);
  B.Factory(&MakeSource<TVorlanePBRMaterialSource>);
}

#undef VORLANE_VARIANT_DISPLACEMENT
#undef VORLANE_VARIANT_COMMON
#undef VORLANE_VARIANT_PBR_SWITCHES
#undef VORLANE_VARIANT_UNSTORED_PARALLAX
#undef VORLANE_VARIANT_UNSTORED_SETTINGS
#undef VORLANE_UNSTORED

namespace {

// The array size must match the list: the default source plus its eight variants make 9. Adding a
// variant means growing both.
std::array<const TClassInfo*, 9> MaterialSourceClasses() {
  return {TVorlaneDefaultMaterialSource::StaticClassInfo(),     TVorlaneVertexColorMaterialSource::StaticClassInfo(),
          TVorlaneLambertMaterialSource::StaticClassInfo(),     TVorlanePhongMaterialSource::StaticClassInfo(),
          TVorlaneBlinnMaterialSource::StaticClassInfo(),       TVorlaneNormalMapMaterialSource::StaticClassInfo(),
          TVorlaneBumpMapMaterialSource::StaticClassInfo(),     TVorlanePOMMaterialSource::StaticClassInfo(),
          TVorlanePBRMaterialSource::StaticClassInfo()};
}

} // namespace

// Registration and unregistration walk the same list, so every class added here is also removed.
void RegisterMaterialSourceClasses() {
  for (const TClassInfo* Class : MaterialSourceClasses()) RegisterClass(Class);
}

void UnRegisterMaterialSourceClasses() {
  for (const TClassInfo* Class : MaterialSourceClasses()) UnRegisterClass(Class);
}

namespace {

// Adds every name in turn; a name already present goes to AddDefine again as it stands.
void AddAll(TVorlaneNodeBuilder& ABuilder, std::initializer_list<const char*> ANames) {
  for (const char* Name : ANames) ABuilder.AddDefine(Name);
}

} // namespace

// ---- Materials ---------------------------------------------------------------------------------

void TVorlaneVertexColorMaterial::Init() {
  // The base Init runs first so that the switches set after it override the defaults it sets.
  TVorlaneDefaultMaterial::Init();
  SetUseLighting(true);
  SetUseSpecular(true);
  SetUseTexturing(false);
  SetUseTexture0(false);
  SetUseVertexColor(true);
}

// Forces vertex colour and lighting on and both texture defines off, whatever the switches say at
// the time.
void TVorlaneVertexColorMaterial::FixDefines(TVorlaneNodeBuilder& ABuilder) {
  ABuilder.AddDefine("USE_VERTEXCOLOR");
  ABuilder.AddDefine("LIGHTING");
  ABuilder.RemoveDefine("USE_TEXTURE");
  ABuilder.RemoveDefine("USE_TEXTURE0");
}

// The fixed defines go in before the text is generated, so the text and the
// material's switches always agree.
void TVorlaneVertexColorMaterial::BuildVertexShader() {
  // A node not yet created is skipped; the base build then produces text from the fixed defines.
  if (FVSNode) FixDefines(*FVSNode);
  TVorlaneDefaultMaterial::BuildVertexShader();
}

void TVorlaneVertexColorMaterial::BuildFragmentShader() {
  if (FFSNode) FixDefines(*FFSNode);
  TVorlaneDefaultMaterial::BuildFragmentShader();
}

void TVorlaneLambertMaterial::Init() {
  TVorlaneDefaultMaterial::Init();
  // The ordinal is written straight into the shader data as an int32 rather than through
  // SetShadingModel.
  FShaderData.ShadingModel = static_cast<std::int32_t>(TVorlaneShadingModel::smLambert);
  SetUseLighting(true);
  SetUseSpecular(false);
  SetUseTexturing(true);
  SetUseTexture0(true);
}

void TVorlanePhongMaterial::Init() {
  TVorlaneDefaultMaterial::Init();
  FShaderData.ShadingModel = static_cast<std::int32_t>(TVorlaneShadingModel::smPhong);
  // Phong and Blinn both start with shininess 50.
  SetShininess(50);
  SetUseLighting(true);
  SetUseSpecular(true);
  SetUseTexturing(true);
  SetUseTexture0(true);
}

void TVorlaneBlinnMaterial::Init() {
  TVorlaneDefaultMaterial::Init();
  FShaderData.ShadingModel = static_cast<std::int32_t>(TVorlaneShadingModel::smBlinnPhong);
  SetShininess(50);
  SetUseLighting(true);
  SetUseSpecular(true);
  SetUseTexturing(true);
  SetUseTexture0(true);
}

void TVorlaneNormalMapMaterial::Init() {
  TVorlaneDefaultMaterial::Init();
  // Unlike Lambert, Phong and Blinn, this variant sets the model through the setter.
  SetShadingModel(TVorlaneShadingModel::smBlinnPhong);
  SetUseLighting(true);
  SetUseSpecular(true);
  SetUseTexturing(true);
  SetUseTexture0(true);
}

// The stage flag is ignored: both stages get the same six defines.
void TVorlaneNormalMapMaterial::AddFixedDefines(TVorlaneNodeBuilder& ABuilder, bool) {
  AddAll(ABuilder, {"LIGHTING", "USE_TEXTURE", "USE_TEXTURE0", "DISPLACEMENT", "NORMALMAP", "BUMP"});
}

// The base call creates FVSNode, so the defines can only be added after it.
void TVorlaneNormalMapMaterial::CreateVertexShaderNode() {
  TVorlaneDefaultMaterial::CreateVertexShaderNode();
  AddFixedDefines(*FVSNode, false);
}

void TVorlaneNormalMapMaterial::CreateFragmentShaderNode() {
  TVorlaneDefaultMaterial::CreateFragmentShaderNode();
  AddFixedDefines(*FFSNode, true);
}

// The parent's six defines plus SPECULARMAP, on both stages.
void TVorlaneBumpMapMaterial::AddFixedDefines(TVorlaneNodeBuilder& ABuilder, bool AFragment) {
  TVorlaneNormalMapMaterial::AddFixedDefines(ABuilder, AFragment);
  ABuilder.AddDefine("SPECULARMAP");
}

void TVorlanePOMMaterial::Init() {
  TVorlaneDefaultMaterial::Init();
  SetUseLighting(true);
  SetUseSpecular(true);
  SetUseTexturing(true);
  SetUseTexture0(true);
}

// POM_DISCARD is on from the start; SetParallaxDiscardEdges can later remove it from both stages.
void TVorlanePOMMaterial::AddFixedDefines(TVorlaneNodeBuilder& ABuilder, bool) {
  AddAll(ABuilder,
         {"LIGHTING", "USE_TEXTURE", "USE_TEXTURE0", "DISPLACEMENT", "NORMALMAP", "BUMP", "POM", "POM_DISCARD"});
}

void TVorlanePOMMaterial::CreateVertexShaderNode() {
  TVorlaneDefaultMaterial::CreateVertexShaderNode();
  AddFixedDefines(*FVSNode, false);
}

void TVorlanePOMMaterial::CreateFragmentShaderNode() {
  TVorlaneDefaultMaterial::CreateFragmentShaderNode();
  AddFixedDefines(*FFSNode, true);
}

// Both stages are changed so they stay in agreement, while the getter reads only the fragment
// node. DoChange then signals the change.
void TVorlanePOMMaterial::SetParallaxDiscardEdges(bool AValue) {
  SetBothDefine("POM_DISCARD", AValue);
  DoChange();
}

// The POM Init runs first, which in turn runs the default Init.
void TVorlanePBRMaterial::Init() {
  TVorlanePOMMaterial::Init();
  // Sets a low ambient of 0.03 per colour channel, with alpha 1.
  FShaderData.Material.Ambient = {0.03f, 0.03f, 0.03f, 1};
  auto& D = FShaderData.Material.Displacement;
  // Halves every displacement component that the earlier Init left, so an X of 0.2 becomes 0.1.
  D = {D.X * 0.5f, D.Y * 0.5f, D.Z * 0.5f, D.W * 0.5f};
  FShaderData.ShadingModel = static_cast<std::int32_t>(TVorlaneShadingModel::smPBR);
  SetNormalIntensity(0.1f);
  SetUseLighting(true);
  SetUseSpecular(true);
  SetUseTexturing(true);
  SetUseTexture0(true);
  // Four of the six PBR texture switches are turned on; the emissive and specular switches stay as
  // the base left them.
  SetUsePBRAlbedoTexture(true);
  SetUsePBRMetallicTexture(true);
  SetUsePBRRoughnessTexture(true);
  SetUsePBRAOTexture(true);
}

// Both stages get POM's eight defines plus PBR. Only the fragment stage also gets the five PBR_TEX
// defines.
void TVorlanePBRMaterial::AddFixedDefines(TVorlaneNodeBuilder& ABuilder, bool AFragment) {
  TVorlanePOMMaterial::AddFixedDefines(ABuilder, AFragment);
  ABuilder.AddDefine("PBR");
  if (AFragment) AddAll(ABuilder, {"PBR_TEX", "PBR_TEX_ALBEDO", "PBR_TEX_METALLIC", "PBR_TEX_ROUGHNESS", "PBR_TEX_AO"});
}

// Turns the POM define on or off on both stages; UseParallaxOcclusion reads it back from the
// fragment node.
void TVorlanePBRMaterial::SetUseParallaxOcclusion(bool AValue) {
  SetBothDefine("POM", AValue);
  DoChange();
}

// ---- Sources -------------------------------------------------------------------------------------

std::unique_ptr<TMaterial> TVorlaneVertexColorMaterialSource::CreateMaterial() {
  // Each source builds the material of its own kind with itself as the source. The casts in the
  // POM and PBR accessors rely on this pairing.
  return std::make_unique<TVorlaneVertexColorMaterial>(this);
}
std::unique_ptr<TMaterial> TVorlaneLambertMaterialSource::CreateMaterial() {
  return std::make_unique<TVorlaneLambertMaterial>(this);
}
std::unique_ptr<TMaterial> TVorlanePhongMaterialSource::CreateMaterial() {
  return std::make_unique<TVorlanePhongMaterial>(this);
}
std::unique_ptr<TMaterial> TVorlaneBlinnMaterialSource::CreateMaterial() {
  return std::make_unique<TVorlaneBlinnMaterial>(this);
}
std::unique_ptr<TMaterial> TVorlaneNormalMapMaterialSource::CreateMaterial() {
  return std::make_unique<TVorlaneNormalMapMaterial>(this);
}
std::unique_ptr<TMaterial> TVorlaneBumpMapMaterialSource::CreateMaterial() {
  return std::make_unique<TVorlaneBumpMapMaterial>(this);
}
std::unique_ptr<TMaterial> TVorlanePOMMaterialSource::CreateMaterial() {
  return std::make_unique<TVorlanePOMMaterial>(this);
}
std::unique_ptr<TMaterial> TVorlanePBRMaterialSource::CreateMaterial() {
  return std::make_unique<TVorlanePBRMaterial>(this);
}

// Index 0 gives X, 1 gives Y and 2 gives Z. Any other index gives W, so 3, 7 and -1 all read W.
float DisplacementComponent(const TVorlaneDefaultMaterialSource& ASource, int AIndex) {
  const TVector3D D = ASource.Displacement();
  return AIndex == 0 ? D.X : AIndex == 1 ? D.Y : AIndex == 2 ? D.Z : D.W;
}

// The whole vector is copied, one component is changed and the vector is set back. Setting index 1
// to 0.5 on (1, 2, 3, 4) therefore stores (1, 0.5, 3, 4) in a single SetDisplacement call.
void SetDisplacementComponent(TVorlaneDefaultMaterialSource& ASource, int AIndex, float AValue) {
  TVector3D D = ASource.Displacement();
  (AIndex == 0 ? D.X : AIndex == 1 ? D.Y : AIndex == 2 ? D.Z : D.W) = AValue;
  ASource.SetDisplacement(D);
}

namespace {

// Every variant slot is a 2D pixel-shader texture of unsigned bytes with source format RGBA8. Only
// the target format and the protect flag vary between callers.
void AddSlot(TVorlaneDefaultMaterialSource& ASource, const char* AName, TPixelFormatEx AFormat, bool AProtect) {
  ASource.AddBitmap(AName, TPixelFormatEx::RGBA8, AFormat, TVorlaneTextureDataType::dtUnsignedByte, false, true,
                    AProtect, TContextShaderKind::PixelShader, TVorlaneTextureKind::Texture2D);
}

} // namespace

// SlotBitmap looks the slot up by its pool name; the text goes with a slot that is not active.
TBitmap* TVorlaneBumpMapMaterialSource::SpecularMap() const {
  return SlotBitmap("SpecularMapTexture", "TVorlaneBumpMapMaterialSource.GetSpecularMap not activated in material");
}
void TVorlaneBumpMapMaterialSource::SetSpecularMap(const TBitmap* AValue) {
  // When the getter yields no bitmap the value is dropped silently. Otherwise the picture is
  // copied into the pool's bitmap, and AValue stays with the caller.
  if (TBitmap* Bitmap = SpecularMap()) Bitmap->Assign(AValue);
}
void TVorlaneBumpMapMaterialSource::DoUpdateDefaultBitmaps() {
  // The specular slot is added before the parent's slots, and this override does not call
  // DoBitmapsUpdate itself.
  AddSlot(*this, "SpecularMapTexture", TPixelFormatEx::BGRA, true);
  TVorlaneNormalMapMaterialSource::DoUpdateDefaultBitmaps();
}

TBitmap* TVorlanePOMMaterialSource::ParallaxOcclusionMap() const {
  return SlotBitmap("POMTexture", "TVorlanePOMMaterialSource.ParallaxOcclusionMap not activated in material");
}
void TVorlanePOMMaterialSource::SetParallaxOcclusionMap(const TBitmap* AValue) {
  if (TBitmap* Bitmap = ParallaxOcclusionMap()) Bitmap->Assign(AValue);
}
bool TVorlanePOMMaterialSource::ParallaxDiscardEdges() const {
  // The cast holds because the POM source and the PBR source both create materials derived from
  // TVorlanePOMMaterial.
  return static_cast<const TVorlanePOMMaterial*>(DefaultMaterial())->ParallaxDiscardEdges();
}
void TVorlanePOMMaterialSource::SetParallaxDiscardEdges(bool AValue) {
  static_cast<TVorlanePOMMaterial*>(DefaultMaterial())->SetParallaxDiscardEdges(AValue);
}
void TVorlanePOMMaterialSource::DoUpdateDefaultBitmaps() {
  // The base slots are added first, then the height slot, and DoBitmapsUpdate then announces the
  // changed pool.
  TVorlaneDefaultMaterialSource::DoUpdateDefaultBitmaps();
  // The height is read from the red channel: uploaded in the bitmap's own B, G,
  // R, A order, red arrives as red (read as R, G, B, A it would be blue).
  AddSlot(*this, "POMTexture", TPixelFormatEx::BGRA, true);
  DoBitmapsUpdate(this);
}

TBitmap* TVorlanePBRMaterialSource::MetalnessTexture() const {
  return SlotBitmap("MetalnessTexture", "TVorlanePBRMaterialSource.MetalnessTexture not activated in material");
}
void TVorlanePBRMaterialSource::SetMetalnessTexture(const TBitmap* AValue) {
  if (TBitmap* Bitmap = MetalnessTexture()) Bitmap->Assign(AValue);
}
TBitmap* TVorlanePBRMaterialSource::RoughnessTexture() const {
  return SlotBitmap("RoughnessTexture", "TVorlanePBRMaterialSource.RoughnessTexture not activated in material");
}
void TVorlanePBRMaterialSource::SetRoughnessTexture(const TBitmap* AValue) {
  if (TBitmap* Bitmap = RoughnessTexture()) Bitmap->Assign(AValue);
}
TBitmap* TVorlanePBRMaterialSource::AmbientOcclusionTexture() const {
  return SlotBitmap("AmbientOcclusionTexture",
                    "TVorlanePBRMaterialSource.AmbientOcclusionTexture not activated in material");
}
void TVorlanePBRMaterialSource::SetAmbientOcclusionTexture(const TBitmap* AValue) {
  if (TBitmap* Bitmap = AmbientOcclusionTexture()) Bitmap->Assign(AValue);
}
TBitmap* TVorlanePBRMaterialSource::EmissiveTexture() const {
  return SlotBitmap("EmissiveTexture", "TVorlanePBRMaterialSource.EmissiveTexture not activated in material");
}
void TVorlanePBRMaterialSource::SetEmissiveTexture(const TBitmap* AValue) {
  if (TBitmap* Bitmap = EmissiveTexture()) Bitmap->Assign(AValue);
}
TBitmap* TVorlanePBRMaterialSource::SpecularMap() const {
  return SlotBitmap("SpecularMapTexture", "TVorlanePBRMaterialSource.GetSpecularMap not activated in material");
}
void TVorlanePBRMaterialSource::SetSpecularMap(const TBitmap* AValue) {
  if (TBitmap* Bitmap = SpecularMap()) Bitmap->Assign(AValue);
}
bool TVorlanePBRMaterialSource::UseParallaxOcclusion() const {
  return static_cast<const TVorlanePBRMaterial*>(DefaultMaterial())->UseParallaxOcclusion();
}
void TVorlanePBRMaterialSource::SetUseParallaxOcclusion(bool AValue) {
  static_cast<TVorlanePBRMaterial*>(DefaultMaterial())->SetUseParallaxOcclusion(AValue);
}
void TVorlanePBRMaterialSource::DoUpdateDefaultBitmaps() {
  // The POM slots come first; the five PBR slots are then added unprotected, unlike the protected
  // POM and specular-map slots. DoBitmapsUpdate then runs a second time, now with the PBR slots
  // added.
  TVorlanePOMMaterialSource::DoUpdateDefaultBitmaps();
  for (const char* Name :
       {"MetalnessTexture", "RoughnessTexture", "AmbientOcclusionTexture", "EmissiveTexture", "SpecularMapTexture"}) {
    AddSlot(*this, Name, TPixelFormatEx::BGRA, false);
  }
  DoBitmapsUpdate(this);
}

} // namespace Vorlane
