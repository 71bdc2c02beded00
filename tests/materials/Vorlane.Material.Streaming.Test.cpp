// Material sources stored with their component and read back: every source class
// is creatable by name, and what its published properties hold (the settings, the
// pass references and the bitmap pool with its pictures) comes back unchanged.

#include "Vorlane.Material.Layered.h"
#include "Vorlane.Material.Variants.h"
#include "Vorlane.Rendering.PassController.h"

#include "Vorlane.Platform.Graphics.h"
#include "Vorlane.Platform.Rtti.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace Vorlane;

namespace {

// A property counts as stored only if it is published and writable. Anything else is neither
// copied by ReadBack nor compared by StoredValues.
bool IsStored(const TPropertyInfo* AProperty) {
  return AProperty->Visibility() == TMemberVisibility::mvPublished && AProperty->Writable();
}

/// Reads AObject back the way a stored component is read: created by its class
/// name, its published properties written in table order while it loads, then
/// Loaded. The copy gets its own owner, as a second form would.
template <class T>
std::unique_ptr<T> ReadBack(const T& AObject, TComponent* AOwner) {
  // The class is looked up by name, as a stream read does. An unregistered class records a
  // non-fatal failure and returns null, which callers ASSERT against.
  const TClassInfo* Class = FindClass(AObject.ClassName());
  if (!Class) {
    ADD_FAILURE() << AObject.ClassName() << " is not registered";
    return nullptr;
  }
  std::unique_ptr<TObject> Object = Class->CreateInstance(AOwner);
  // dynamic_cast checks that the factory built a T or a subclass of it. Otherwise the test records
  // a failure naming what was made.
  auto* Copy = dynamic_cast<T*>(Object.get());
  if (!Copy) {
    ADD_FAILURE() << "the factory of " << AObject.ClassName() << " made " << (Object ? Object->ClassName() : "nothing");
    return nullptr;
  }
  // Each stored property is written between SetLoading(true) and SetLoading(false). Loaded is
  // called only after the last write, so it sees the complete state.
  Copy->SetLoading(true);
  for (const TPropertyInfo* Property : Class->GetProperties())
    if (IsStored(Property)) Property->SetValue(Copy, Property->GetValue(&AObject));
  Copy->SetLoading(false);
  Copy->Loaded();
  // Ownership passes from the TObject pointer to a T pointer. Releasing it first keeps the object
  // from being deleted twice.
  Object.release();
  return std::unique_ptr<T>(Copy);
}

/// The stored values of a source or entry as text, to compare two objects.
std::vector<std::string> StoredValues(const TObject& AObject) {
  std::vector<std::string> Values;
  for (const TPropertyInfo* Property : AObject.ClassType()->GetProperties()) {
    // The pool and an entry's picture are skipped, since the copy holds its own objects; the tests
    // compare those separately.
    if (!IsStored(Property) || Property->Name() == "Bitmaps" || Property->Name() == "Bitmap") continue;
    const TValue Value = Property->GetValue(&AObject);
    std::string Text = Property->Name() + "=";
    switch (Value.Kind()) {
    case TTypeKind::tkString: Text += Value.AsString(); break;
    case TTypeKind::tkFloat: Text += std::to_string(Value.AsExtended()); break;
    // Object-valued properties are compared by address. A reference such as DepthPass matches only
    // if the copy points at the very same object.
    case TTypeKind::tkClass: Text += std::to_string(reinterpret_cast<std::uintptr_t>(Value.AsObject())); break;
    case TTypeKind::tkEnumeration: Text += std::to_string(Value.AsOrdinal()); break;
    // Integer, boolean and other kinds fall through to AsInt64.
    default: Text += std::to_string(Value.AsInt64()); break;
    }
    Values.push_back(Text);
  }
  return Values;
}

// A 2×1 picture: pixel (0,0) takes the given color and pixel (1,0) is opaque black. Reading pixel
// (0,0) identifies the picture after the round trip.
std::unique_ptr<TBitmap> Picture(std::uint32_t AColor) {
  auto Bitmap = std::make_unique<TBitmap>(2, 1);
  Bitmap->SetPixel(0, 0, AColor);
  Bitmap->SetPixel(1, 0, 0xFF000000);
  return Bitmap;
}

class MaterialStreamingTest : public ::testing::Test {
protected:
  // Source classes are registered before each test and unregistered after it, so FindClass results
  // inside a test depend on this fixture.
  void SetUp() override { RegisterMaterialSourceClasses(); }
  void TearDown() override { UnRegisterMaterialSourceClasses(); }
  // Originals are created on FForm and read-back copies on FOther, giving each its own owner.
  std::unique_ptr<TComponent> FForm = std::make_unique<TComponent>(nullptr);
  std::unique_ptr<TComponent> FOther = std::make_unique<TComponent>(nullptr);
};

} // namespace

TEST_F(MaterialStreamingTest, EverySourceClassIsCreatableByName) {
  for (const char* Name : {"TVorlaneDefaultMaterialSource", "TVorlaneVertexColorMaterialSource",
                           "TVorlaneLambertMaterialSource", "TVorlanePhongMaterialSource",
                           "TVorlaneBlinnMaterialSource", "TVorlaneNormalMapMaterialSource",
                           "TVorlaneBumpMapMaterialSource", "TVorlanePOMMaterialSource",
                           "TVorlanePBRMaterialSource"}) {
    const TClassInfo* Class = FindClass(Name);
    ASSERT_NE(Class, nullptr) << Name;
    auto Object = Class->CreateInstance(FForm.get());
    // Every listed class must cast to TVorlaneDefaultMaterialSource, and each must already have
    // its default material right after construction.
    auto* Source = dynamic_cast<TVorlaneDefaultMaterialSource*>(Object.get());
    ASSERT_NE(Source, nullptr) << Name;
    EXPECT_EQ(Source->ClassName(), Name);
    EXPECT_NE(Source->DefaultMaterial(), nullptr) << Name;
  }
  // The layered source keeps its layers in code and is not stored.
  EXPECT_EQ(FindClass("TVorlaneLayeredMaterialSource"), nullptr);
  // Once the classes are unregistered, name lookups fail. This shows that registration is what
  // makes the names creatable.
  UnRegisterMaterialSourceClasses();
  EXPECT_EQ(FindClass("TVorlanePBRMaterialSource"), nullptr);
}

TEST_F(MaterialStreamingTest, DefaultSourceComesBackWithItsSettingsPassesAndPictures) {
  auto* Source = CreateOwned<TVorlaneDefaultMaterialSource>(FForm.get());
  auto* Depth = CreateOwned<TVorlaneRenderPassController>(FForm.get());
  Source->SetName("Material1");
  Source->SetShadingModel(TVorlaneShadingModel::smPhong);
  Source->SetShadingIntensity(2.5f);
  Source->SetColor(0xFF336699);
  Source->SetSpecular(0x80102030);
  Source->SetShininess(7);
  Source->SetParallaxLevels(40);
  Source->SetNearLimit(0.5f);
  Source->SetShadowMethod(TVorlaneShadowMethod::VarianceShadowMapping);
  Source->SetShadows(true);
  Source->SetReflections(true);
  Source->SetReflectionPower(0.25f);
  Source->SetUseLighting(false);
  Source->SetUseAlphaCutoff(true);
  Source->SetAlphaCutoff(0.3f);
  // The depth pass is a separate controller on the same form. The copy must reference this same
  // object, not a new one.
  Source->SetDepthPass(Depth);
  Source->SetSurfaceShaderText("void SurfaceShader(inout TLocals L)\r\n{\r\n  L.BaseColor.r = 1.0;\r\n}");
  Source->SetUseTexture0(true);
  const auto Red = Picture(0xFFFF0000);
  Source->SetTexture(Red.get());
  Source->SetTextureTiling(0, {2, 3});
  // Only the source's pool gets DeclareAsArray, to check that the pool's own flag is stored with
  // it.
  Source->Bitmaps()->SetDeclareAsArray(true);

  auto Copy = ReadBack(*Source, FOther.get());
  ASSERT_NE(Copy, nullptr);
  // Compares every stored property except the pool as text, in table order.
  EXPECT_EQ(StoredValues(*Copy), StoredValues(*Source));
  EXPECT_EQ(Copy->DepthPass(), Depth);
  // The DEPTH define on the copy's fragment shader shows that assigning DepthPass during load
  // reaches the generated material.
  EXPECT_TRUE(Copy->DefaultMaterial()->FragmentShaderNode()->Defined("DEPTH"));
  EXPECT_EQ(Copy->SurfaceShader(), Source->SurfaceShader());

  // The pool: the same entries in the same order, each with its settings and picture.
  ASSERT_EQ(Copy->Bitmaps()->Count(), Source->Bitmaps()->Count());
  for (int I = 0; I < Source->Bitmaps()->Count(); ++I) {
    const auto* From = Source->Bitmaps()->Items(I);
    const auto* To = Copy->Bitmaps()->Items(I);
    // Entries are compared by stored values and picture width. The entry name labels any failure.
    EXPECT_EQ(StoredValues(*To), StoredValues(*From)) << From->Name();
    EXPECT_EQ(To->Bitmap()->Width(), From->Bitmap()->Width()) << From->Name();
  }
  ASSERT_NE(Copy->Texture(), nullptr);
  // A red pixel (0,0) shows that the picture content arrived, not just a bitmap of the same size.
  EXPECT_EQ(Copy->Texture()->GetPixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(Copy->GetTextureTiling(0), (TPointF{2, 3}));
  // The bitmap pool's flag is stored with it; the material's own pool keeps its
  // setting, which copying the bitmaps does not carry over.
  EXPECT_TRUE(Copy->Bitmaps()->DeclareAsArray());
  EXPECT_FALSE(Copy->DefaultMaterial()->Textures()->DeclareAsArray());
  // The material's texture pool follows the copied entries, not the original's.
  ASSERT_EQ(Copy->DefaultMaterial()->Textures()->Count(), Copy->Bitmaps()->Count());
  // The material's first texture must be the very texture of the copy's first pool entry.
  EXPECT_EQ(Copy->DefaultMaterial()->Textures()->Items(0)->Texture(), Copy->Bitmaps()->Items(0)->Bitmap()->Texture());
}

TEST_F(MaterialStreamingTest, VariantsComeBackWithTheirOwnSettingsAndSlots) {
  auto* PBR = CreateOwned<TVorlanePBRMaterialSource>(FForm.get());
  PBR->SetUseParallaxOcclusion(false);
  PBR->SetParallaxDiscardEdges(false);
  PBR->SetDisplacementY(0.75f);
  PBR->SetDisplacementDir(-1);
  PBR->SetUsePBRAlbedoTexture(true);
  const auto Rough = Picture(0xFF404040);
  PBR->SetRoughnessTexture(Rough.get());
  auto Copy = ReadBack(*PBR, FOther.get());
  ASSERT_NE(Copy, nullptr);
  EXPECT_EQ(StoredValues(*Copy), StoredValues(*PBR));
  EXPECT_FALSE(Copy->UseParallaxOcclusion());
  EXPECT_FALSE(Copy->ParallaxDiscardEdges());
  EXPECT_EQ(Copy->Displacement().Y, 0.75f);
  // SetDisplacementDir(-1) reads back as W = -1.0 of Displacement(), and DisplacementY reads back
  // as its Y.
  EXPECT_EQ(Copy->Displacement().W, -1.0f);
  EXPECT_EQ(Copy->RoughnessTexture()->GetPixel(0, 0), 0xFF404040u);

  auto* VertexColor = CreateOwned<TVorlaneVertexColorMaterialSource>(FForm.get());
  VertexColor->SetDiffuse(0xFF00FF00);
  auto VCCopy = ReadBack(*VertexColor, FOther.get());
  ASSERT_NE(VCCopy, nullptr);
  EXPECT_EQ(StoredValues(*VCCopy), StoredValues(*VertexColor));
  // The USE_VERTEXCOLOR define on the copy's fragment shader shows that the vertex-colour variant
  // sets up its material after reading.
  EXPECT_TRUE(VCCopy->DefaultMaterial()->FragmentShaderNode()->Defined("USE_VERTEXCOLOR"));
}

// Each variant stores the common set of settings and its own, nothing else, and
// reads back what it stored; the vertex-colour variant, whose material sets its
// texturing switches itself, stores neither them nor a pool.
TEST_F(MaterialStreamingTest, EachVariantStoresItsOwnSettingsAndReadsThemBack) {
  using TNames = std::set<std::string>;
  // The names every variant is expected to store beyond those that TMaterialSource itself has.
  const TNames Common{"UseLighting",   "UseSpecular",   "UseTexturing",    "UseTexture0",  "UseVertexColor",
                      "UseColorClipping", "ShadingModel", "Diffuse",       "Emissive",     "Ambient",
                      "Specular",      "Shininess",     "ClippingColor",   "NearLimit",    "FarLimit",
                      "Shadows",       "ShadowMethod",  "DepthPass",       "Reflections",  "ReflectionPass",
                      "ReflectionPower", "Refractions", "RefractionPass",  "RefractionPower", "Bitmaps"};
  // Works on a copy of the set, removing ARemoved before inserting AAdded. For example,
  // With(Common, {"DisplacementX"}, {"ClippingColor"}) is Common without ClippingColor but with
  // DisplacementX.
  const auto With = [](TNames ANames, std::initializer_list<const char*> AAdded,
                       std::initializer_list<const char*> ARemoved = {}) {
    for (const char* Name : ARemoved) ANames.erase(Name);
    ANames.insert(AAdded.begin(), AAdded.end());
    return ANames;
  };
  const TNames NormalMap =
      With(Common, {"DisplacementX", "DisplacementY", "DisplacementZ", "DisplacementDir"}, {"ClippingColor"});
  const TNames POM = With(Common,
                          {"NormalIntensity", "ParallaxLevels", "ParallaxDiscardEdges", "DisplacementX",
                           "DisplacementY", "DisplacementZ", "DisplacementDir"},
                          {"UseVertexColor", "UseColorClipping"});
  // PBR is built from POM, so it inherits POM's removal of UseVertexColor and UseColorClipping.
  const TNames PBR = With(POM, {"UseParallaxOcclusion", "UsePBRAlbedoTexture", "UsePBRMetallicTexture",
                                "UsePBRRoughnessTexture", "UsePBRAOTexture", "UsePBREmissiveTexture",
                                "UsePBRSpecularTexture"});
  const std::vector<std::pair<TVorlaneDefaultMaterialSource*, TNames>> Cases{
      {CreateOwned<TVorlaneVertexColorMaterialSource>(FForm.get()),
       With(Common, {}, {"UseTexturing", "UseTexture0", "Bitmaps"})},
      {CreateOwned<TVorlaneLambertMaterialSource>(FForm.get()), Common},
      {CreateOwned<TVorlanePhongMaterialSource>(FForm.get()), Common},
      {CreateOwned<TVorlaneBlinnMaterialSource>(FForm.get()), Common},
      {CreateOwned<TVorlaneNormalMapMaterialSource>(FForm.get()), NormalMap},
      {CreateOwned<TVorlaneBumpMapMaterialSource>(FForm.get()), NormalMap},
      {CreateOwned<TVorlanePOMMaterialSource>(FForm.get()), POM},
      {CreateOwned<TVorlanePBRMaterialSource>(FForm.get()), PBR}};
  for (const auto& [Source, Expected] : Cases) {
    SCOPED_TRACE(Source->ClassName());
    TNames Stored; // past those of every component (its name, tag)
    // Names that TMaterialSource also has are excluded, leaving only what the variant class adds.
    for (const TPropertyInfo* Property : Source->ClassType()->GetProperties())
      if (IsStored(Property) && !TMaterialSource::StaticClassInfo()->FindProperty(Property->Name()))
        Stored.insert(Property->Name());
    EXPECT_EQ(Stored, Expected);

    // Non-default values are set first, so the comparison does not pass on defaults alone.
    Source->SetDiffuse(0xFF336699);
    Source->SetShininess(12);
    Source->SetUseTexturing(true);
    auto Copy = ReadBack(*Source, FOther.get());
    ASSERT_NE(Copy, nullptr);
    EXPECT_EQ(StoredValues(*Copy), StoredValues(*Source));
  }
}

// A layered source's layers are reached through its properties: "Materials"
// gives the source's collection, each layer publishes its name and material, and
// writing the property copies another source's layers.
TEST_F(MaterialStreamingTest, LayeredSourceLayersAreReachedThroughItsProperties) {
  auto* Layered = CreateOwned<TVorlaneLayeredMaterialSource>(FForm.get());
  auto* Lambert = CreateOwned<TVorlaneLambertMaterialSource>(FForm.get());
  Layered->AddLayer("base", Lambert);
  const TPropertyInfo* Materials = Layered->ClassType()->FindProperty("Materials");
  ASSERT_NE(Materials, nullptr);
  EXPECT_TRUE(IsStored(Materials));
  // The property's object value must be the source's own collection, not a copy.
  auto* Layers = dynamic_cast<TVorlaneLayeredMaterialCollection*>(Materials->GetValue(Layered).AsObject());
  ASSERT_EQ(Layers, &Layered->Materials());
  TVorlaneLayeredMaterialItem* Item = Layers->Items(0);
  const TPropertyInfo* Name = Item->ClassType()->FindProperty("DisplayName");
  const TPropertyInfo* Material = Item->ClassType()->FindProperty("Material");
  ASSERT_NE(Name, nullptr);
  ASSERT_NE(Material, nullptr);
  EXPECT_EQ(Name->GetValue(Item).AsString(), "base");
  EXPECT_EQ(Material->GetValue(Item).AsObject(), Lambert);

  auto* Other = CreateOwned<TVorlaneLayeredMaterialSource>(FForm.get());
  // Writing Layered's collection into Other copies its layers. Other then has one layer named base
  // that refers to the same Lambert object.
  Materials->SetValue(Other, Materials->GetValue(Layered));
  ASSERT_EQ(Other->Materials().Count(), 1);
  EXPECT_EQ(Other->Materials().Items(0)->DisplayName(), "base");
  EXPECT_EQ(Other->Materials().Items(0)->Material, Lambert);
}

TEST_F(MaterialStreamingTest, TheTextureAccessorsAreNotStored) {
  // They raise for a missing slot; the pool carries the pictures instead.
  for (const TClassInfo* Class :
       {TVorlaneDefaultMaterialSource::StaticClassInfo(), TVorlaneBumpMapMaterialSource::StaticClassInfo(),
        TVorlanePBRMaterialSource::StaticClassInfo()})
    for (const char* Name : {"Texture", "NormalMap", "DisplacementMap", "SpecularMap", "ParallaxOcclusionMap",
                             "MetalnessTexture", "RoughnessTexture", "AmbientOcclusionTexture", "EmissiveTexture"}) {
      // Only properties the class actually has are checked; absent names are passed over without a
      // failure.
      if (const TPropertyInfo* Property = Class->FindProperty(Name)) {
        EXPECT_FALSE(IsStored(Property)) << Class->Name() << "." << Name;
      }
    }
  const TPropertyInfo* Bitmaps = TVorlaneDefaultMaterialSource::StaticClassInfo()->FindProperty("Bitmaps");
  ASSERT_NE(Bitmaps, nullptr);
  // Bitmaps must be stored, because the pictures travel with the pool.
  EXPECT_TRUE(IsStored(Bitmaps));
}

TEST_F(MaterialStreamingTest, ReadBackNamesAreCheckedAndAnEmptyPoolClearsTheTextures) {
  auto* Source = CreateOwned<TVorlaneDefaultMaterialSource>(FForm.get());
  Source->SetUseTexture0(true);
  const TPropertyInfo* Name = TVorlaneBitmapPoolEntry::StaticClassInfo()->FindProperty("Name");
  ASSERT_NE(Name, nullptr);
  // A stored name goes into the generated GLSL: only identifiers get through.
  EXPECT_THROW(Name->SetValue(Source->Bitmaps()->Items(0), TValue::From(std::string("x;}"))), EArgumentException);
  EXPECT_EQ(Source->Bitmaps()->Items(0)->Name(), "Texture0");

  TVorlaneBitmapPool Empty;
  // Assigning a pool with zero entries empties the source's pool, and the material's texture list
  // drops to zero with it.
  Source->SetBitmaps(&Empty);
  EXPECT_EQ(Source->Bitmaps()->Count(), 0);
  EXPECT_EQ(Source->DefaultMaterial()->Textures()->Count(), 0);
}
