/*
 * Runs image filters on the GPU. A filter uploads its input bitmap as a texture, then renders one
 * full-target quad per pass into a fresh render-target texture, feeding each pass's result to the
 * next as "Input" and reading the last pass back into a bitmap. Named values (floats, points,
 * colours, bitmaps) are declared as TFilterValueRec records, stored in FValues, clamped when set,
 * and turned into shader variables by PrepareShaders, which a throwaway material calls while the
 * draw applies it. TFilterManager keeps a process-wide registry of filter classes grouped by
 * category and looked up by case-insensitive name.
 */
#include "Vorlane.Platform.Filters.h"

#include "Vorlane.Platform.Context3D.h"
#include "Vorlane.Platform.Graphics.h"
#include "Vorlane.Platform.Materials.h"
#include "Vorlane.Platform.MeshData.h"
#include "Vorlane.Platform.Shaders.h"
#include "Vorlane.Platform.SysUtils.h"
#include "Vorlane.Platform.Textures.h"
#include "Vorlane.Platform.Vectors.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TFilter, "Vorlane.Platform.Filters") {}

namespace {

// Every filter draws one quad over the whole target; the texture coordinate
// runs from (0, 0) at the target's bottom left to (1, 1) at its top right.
constexpr std::string_view kFilterVertexShader =
    "#version 430\r\n"
    "in vec3 a_Position;\r\n"
    "in vec2 a_TexCoord0;\r\n"
    "out vec2 v_TexCoord0;\r\n"
    "void main()\r\n"
    "{\r\n"
    "  v_TexCoord0 = a_TexCoord0;\r\n"
    "  gl_Position = vec4(a_Position.xy, 0.0, 1.0);\r\n"
    "}\r\n";

// Called by every TFilter constructor, always registering under the name "filter.fvs" with the
// same GLSL source.
TContextShader* FilterVertexShader() {
  const std::span<const std::uint8_t> Code(reinterpret_cast<const std::uint8_t*>(kFilterVertexShader.data()),
                                           kFilterVertexShader.size());
  return TShaderManager::RegisterShaderFromData("filter.fvs", TContextShaderKind::VertexShader, {},
                                                {TContextShaderSource::Create(TContextShaderArch::GLSL, Code, {})});
}

std::string Lower(std::string AText) {
  // Casts each char to unsigned char before std::tolower, because a negative char value would be
  // outside its allowed range.
  std::transform(AText.begin(), AText.end(), AText.begin(),
                 [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
  return AText;
}

/// Draws the filter through the context: DrawPrimitives applies it as material.
class TFilterMaterial : public TMaterial {
  VORLANE_CLASS(TFilterMaterial, TMaterial)
public:
  explicit TFilterMaterial(std::function<void()> APrepare) : FPrepare(std::move(APrepare)) {}

protected:
  // Runs when the context applies this material during DrawTriangles, so the shader variables are
  // set for exactly that draw.
  void DoApply(TContext3D&) override { FPrepare(); }

private:
  std::function<void()> FPrepare;
};

// The filter layer keeps its textures with the bottom row first, as the GPU
// addresses them, so that the texture coordinate (0, 0) is the image's bottom
// left: the bitmap goes up flipped and comes back flipped by the read-back.
std::unique_ptr<TTexture> UploadFlipped(const TBitmap& ABitmap) {
  TBitmap Flipped;
  Flipped.Assign(&ABitmap);
  // Flipped so that texture coordinate (0, 0) lands on the image's bottom left. CopyToBitmap later
  // returns rows in the original order.
  Flipped.FlipVertical();
  const TContextClass* Class = TContextManager::DefaultContextClass();
  // Throws when no context class is registered, since a texture cannot be made without one.
  if (Class == nullptr) throw EContext3DException("no context class registered for filters");
  std::unique_ptr<TTexture> Texture = Class->DoBitmapToTexture(&Flipped);
  // The comma expression sets both filters only when a texture came back; a null result is
  // returned unchanged.
  if (Texture) Texture->SetMinFilter(TTextureFilter::Linear), Texture->SetMagFilter(TTextureFilter::Linear);
  return Texture;
}

// Categories keep first-registration order, and each category's classes keep registration order,
// which decides which class FilterByName finds first. CurrentContext and ContextSize are only
// changed by the manager's reset and resize calls.
struct TRegistry {
  std::vector<std::pair<std::string, std::vector<const TFilterClass*>>> Categories;
  int CurrentContext = 0;
  TPoint ContextSize;
};

TRegistry& Registry() {
  static TRegistry R;
  return R;
}

} // namespace

VORLANE_DEFINE_CLASS(TFilterMaterial, "Vorlane.Platform.Filters") {}

// ---- Value records --------------------------------------------------------------------------

TFilterValueRec TFilterValueRec::Float(std::string AName, std::string ADesc, float ADefault, float AMin, float AMax) {
  // Only name, description, type, default and range are filled in; the point, colour and bitmap
  // fields keep their member defaults.
  TFilterValueRec R;
  R.Name = std::move(AName);
  R.Desc = std::move(ADesc);
  R.ValueType = TFilterValueType::Float;
  R.Default = ADefault;
  R.Min = AMin;
  R.Max = AMax;
  return R;
}

TFilterValueRec TFilterValueRec::Point(std::string AName, std::string ADesc, TPointF ADefault, TPointF AMin,
                                       TPointF AMax) {
  TFilterValueRec R;
  R.Name = std::move(AName);
  R.Desc = std::move(ADesc);
  R.ValueType = TFilterValueType::Point;
  R.DefaultPoint = ADefault;
  R.MinPoint = AMin;
  R.MaxPoint = AMax;
  return R;
}

TFilterValueRec TFilterValueRec::Color(std::string AName, std::string ADesc, TAlphaColor ADefault) {
  TFilterValueRec R;
  R.Name = std::move(AName);
  R.Desc = std::move(ADesc);
  R.ValueType = TFilterValueType::Color;
  R.DefaultColor = ADefault;
  return R;
}

TFilterValueRec TFilterValueRec::Bitmap(std::string AName, std::string ADesc) {
  TFilterValueRec R;
  R.Name = std::move(AName);
  R.Desc = std::move(ADesc);
  R.ValueType = TFilterValueType::Bitmap;
  return R;
}

// ---- TFilter --------------------------------------------------------------------------------

TFilter::TFilter() : FVertexShader(FilterVertexShader()) {
  // "Input" and "Output" are always the first two records, and their FValues slots are made here
  // with default values. PrepareShaders skips both by name.
  FAttr.Values.push_back(TFilterValueRec::Bitmap("Input", "Input"));
  FAttr.Values.push_back(TFilterValueRec::Bitmap("Output", "Output"));
  FValues["Input"];
  FValues["Output"];
}

TFilter::~TFilter() = default;

// Appends after "Input" and "Output", and gives every value all three defaults whatever its type.
// A repeated name adds a second record but shares one FValues slot, and FindRec returns the first
// record.
void TFilter::InitValues(const TFilterRec& AAttr) {
  FAttr.Name = AAttr.Name;
  FAttr.Desc = AAttr.Desc;
  for (const TFilterValueRec& V : AAttr.Values) {
    FAttr.Values.push_back(V);
    TValue& Value = FValues[V.Name];
    Value.F = V.Default;
    Value.P = V.DefaultPoint;
    Value.C = V.DefaultColor;
  }
}

TFilter::TValue& TFilter::FindValue(const std::string& AName, TFilterValueType AType) {
  // Reuses the const lookup. Casting the constness away is valid here because this overload runs
  // only on a non-const filter.
  return const_cast<TValue&>(std::as_const(*this).FindValue(AName, AType));
}

const TFilter::TValue& TFilter::FindValue(const std::string& AName, TFilterValueType AType) const {
  // FindRec throws EArgumentException for an unknown name or a wrong type. Every record has an
  // FValues slot from the constructor or InitValues.
  return FValues.at(FindRec(AName, AType).Name);
}

float TFilter::ValuesAsFloat(const std::string& AName) const { return FindValue(AName, TFilterValueType::Float).F; }
TPointF TFilter::ValuesAsPoint(const std::string& AName) const { return FindValue(AName, TFilterValueType::Point).P; }
TAlphaColor TFilter::ValuesAsColor(const std::string& AName) const {
  return FindValue(AName, TFilterValueType::Color).C;
}
const TBitmap* TFilter::ValuesAsBitmap(const std::string& AName) const {
  return FindValue(AName, TFilterValueType::Bitmap).B;
}
const TFilterValueRec& TFilter::FindRec(const std::string& AName, TFilterValueType AType) const {
  // Both name and type must match, so asking for "Input" as a Float throws.
  for (const TFilterValueRec& V : FAttr.Values) {
    if (V.Name == AName && V.ValueType == AType) return V;
  }
  throw EArgumentException("filter " + FAttr.Name + " has no value " + AName + " of that type");
}

namespace {

// A value outside its range is pulled back into it; a range whose maximum does
// not exceed its minimum means "unbounded". NaN takes the default, since it
// would pass any comparison and reach the shader as it is.
float ClampToRange(float AValue, float ADefault, float AMin, float AMax) {
  if (std::isnan(AValue)) return ADefault;
  // Range 0..1: 3 becomes 1 and -2 becomes 0. Range 0..0 (max not above min): 3 is kept. NaN with
  // default 0.5 gives 0.5.
  return AMax > AMin ? std::clamp(AValue, AMin, AMax) : AValue;
}

} // namespace

void TFilter::SetValue(const std::string& AName, float AValue) {
  const TFilterValueRec& Rec = FindRec(AName, TFilterValueType::Float);
  FValues.at(Rec.Name).F = ClampToRange(AValue, Rec.Default, Rec.Min, Rec.Max);
}
void TFilter::SetValue(const std::string& AName, TPointF AValue) {
  const TFilterValueRec& Rec = FindRec(AName, TFilterValueType::Point);
  // Each axis is clamped on its own against its own range and default.
  FValues.at(Rec.Name).P = {ClampToRange(AValue.X, Rec.DefaultPoint.X, Rec.MinPoint.X, Rec.MaxPoint.X),
                            ClampToRange(AValue.Y, Rec.DefaultPoint.Y, Rec.MinPoint.Y, Rec.MaxPoint.Y)};
}
void TFilter::SetValue(const std::string& AName, TAlphaColor AValue) {
  // Colours take any value; there is no range to clamp against.
  FindValue(AName, TFilterValueType::Color).C = AValue;
}
void TFilter::SetValue(const std::string& AName, const TBitmap* AValue) {
  // Only the pointer is stored. PrepareShaders reads the bitmap during Apply, so it must still be
  // alive then.
  FindValue(AName, TFilterValueType::Bitmap).B = AValue;
}

void TFilter::SetShaderVariable(const std::string& AName, const TVector3D& AValue) {
  // Does nothing outside a pass: FContext is set only while Apply runs a pass.
  if (FContext != nullptr) FContext->SetShaderVariable(AName, std::span<const TVector3D>(&AValue, 1));
}

void TFilter::SetShaderVariable(const std::string& AName, TTexture* ATexture) {
  if (FContext != nullptr) FContext->SetShaderVariable(AName, ATexture);
}

void TFilter::SetPassShaders() {
  // Picks the fragment shader at index FPass, so FShaders needs an entry for every pass below
  // FPassCount.
  if (FContext != nullptr) FContext->SetShaders(FVertexShader, FShaders[static_cast<std::size_t>(FPass)]);
}

void TFilter::PrepareShaders() {
  SetPassShaders();
  // A size of 0 falls back to 1, so point values below never divide by zero.
  const float W = FInputWidth > 0 ? static_cast<float>(FInputWidth) : 1.0f;
  const float H = FInputHeight > 0 ? static_cast<float>(FInputHeight) : 1.0f;
  std::size_t BitmapIndex = 0;
  for (const TFilterValueRec& V : FAttr.Values) {
    if (V.Name == "Input" || V.Name == "Output") continue;
    const TValue& Value = FValues.at(V.Name);
    switch (V.ValueType) {
      case TFilterValueType::Float: SetShaderVariable(V.Name, TVector3D{Value.F, Value.F, Value.F, Value.F}); break;
      case TFilterValueType::Point: {
        // Points are in input pixels and are normalised by the input size. For a 100×50 input,
        // (25, 10) gives (0.25, 0.2), or (0.25, 0.8) when render targets are flipped, since 50 -
        // 10 = 40.
        const float Y = FRenderTargetsFlipped ? H - Value.P.Y : Value.P.Y;
        SetShaderVariable(V.Name, TVector3D{Value.P.X / W, Y / H, 0, 0});
        break;
      }
      case TFilterValueType::Color: {
        const TAlphaColorF C = TAlphaColorF::Create(Value.C);
        SetShaderVariable(V.Name, TVector3D{C.R, C.G, C.B, C.A});
        break;
      }
      case TFilterValueType::Bitmap:
        if (Value.B != nullptr && !Value.B->IsEmpty()) {
          // FBitmapTextures is cleared by Apply, so each bitmap is uploaded in the first pass and
          // reused by index in later passes. The index counts only non-empty bitmaps, in record
          // order.
          if (BitmapIndex >= FBitmapTextures.size()) FBitmapTextures.push_back(UploadFlipped(*Value.B));
          // A null or empty bitmap leaves its shader variable unset.
          SetShaderVariable(V.Name, FBitmapTextures[BitmapIndex++].get());
        }
        break;
    }
  }
}

void TFilter::RunPass(TContext3D& AContext) {
  TVertexBuffer Vertices(TVertexFormats{TVertexFormat::Vertex, TVertexFormat::TexCoord0}, 4);
  TIndexBuffer Indices(6, TIndexFormat::UInt16);
  const TPointF Corners[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int I = 0; I < 4; ++I) {
    // Maps the unit square to clip space, so corner (1, 0) becomes (1, -1) and the quad covers the
    // whole target.
    Vertices.SetVertices(I, {Corners[I].X * 2 - 1, Corners[I].Y * 2 - 1, 0});
    Vertices.SetTexCoord0(I, Corners[I]);
  }
  // Two triangles, 0-1-2 and 0-2-3, share the diagonal from corner 0 to corner 2.
  const int Order[] = {0, 1, 2, 0, 2, 3};
  for (int I = 0; I < 6; ++I) Indices.SetIndices(I, Order[I]);
  // "Input" is the filter's input in the first pass and the previous pass's
  // result after it; FInput stays the filter's own input throughout.
  std::unique_ptr<TMaterial> Material = Create<TFilterMaterial>([this] {
    // PrepareShaders skips "Input", so the line after it is the only place this pass's input is
    // bound.
    PrepareShaders();
    SetShaderVariable("Input", FPassInput);
  });
  // Switches off depth test and writes, blending, face culling and scissoring so every pixel of
  // the quad is written as the shader produces it.
  for (TContextState S : {TContextState::cs2DScene, TContextState::csZTestOff, TContextState::csZWriteOff,
                          TContextState::csAlphaBlendOff, TContextState::csAllFace, TContextState::csScissorOff}) {
    AContext.SetContextState(S);
  }
  // Clears to colour 0 first, so no content from an earlier use of the target shows through.
  AContext.Clear({TClearTarget::Color}, 0, 1, 0);
  AContext.DrawTriangles(Vertices, Indices, Material.get(), 1);
}

std::unique_ptr<TBitmap> TFilter::Apply(const TBitmap& AInput) {
  auto Result = std::make_unique<TBitmap>();
  // An empty input returns an empty bitmap without touching any GPU state.
  if (AInput.IsEmpty()) return Result;
  int W = AInput.Width(), H = AInput.Height();
  FInputWidth = W;
  FInputHeight = H;
  // ComputeOutputSize is given W and H after the input size is recorded; a non-positive result
  // returns an empty bitmap.
  ComputeOutputSize(W, H);
  if (W <= 0 || H <= 0) return Result;
  std::unique_ptr<TTexture> Input = UploadFlipped(AInput);
  FBitmapTextures.clear();
  std::unique_ptr<TTexture> Previous;
  // Resets the per-run state on every exit, including throws. It is declared after Input and
  // Previous, so it runs before those textures are freed.
  struct TClear {
    TFilter& F;
    ~TClear() {
      F.FInput = nullptr;
      F.FPassInput = nullptr;
      F.FContext = nullptr;
      F.FPass = 0;
      F.FBitmapTextures.clear();
    }
  } Clear{*this};
  FInput = Input.get();
  // With FPassCount at 0 the loop never runs and the empty Result is returned.
  for (FPass = 0; FPass < FPassCount; ++FPass) {
    auto Target = std::make_unique<TTexture>();
    Target->SetSize(W, H);
    Target->SetPixelFormat(TPixelFormat::BGRA);
    Target->SetStyle({TTextureStyle::RenderTarget});
    Target->SetMinFilter(TTextureFilter::Linear);
    Target->SetMagFilter(TTextureFilter::Linear);
    std::unique_ptr<TContext3D> Context = TContextManager::CreateFromTexture(Target.get(), TMultisample::None, false);
    FContext = Context.get();
    // A refused scene throws; the TClear guard still resets the filter.
    if (!Context->BeginScene()) throw EContext3DException("filter " + FAttr.Name + ": the context refused a scene");
    // Declared after Context, so EndScene runs before the context is destroyed, even when RunPass
    // throws.
    struct TEnd {
      TContext3D& C;
      ~TEnd() { C.EndScene(); }
    } End{*Context};
    // The first pass reads the filter's input; each later pass reads the previous pass's target.
    FPassInput = Previous ? Previous.get() : FInput.Get();
    RunPass(*Context);
    // Only the last pass is read back, at the output size W × H.
    if (FPass == FPassCount - 1) {
      Result->SetSize(W, H);
      Context->CopyToBitmap(*Result, TRect{0, 0, W, H});
    }
    FContext = nullptr;
    // Keeps this target alive as the next pass's input after this pass's context is destroyed.
    Previous = std::move(Target);
  }
  return Result;
}

// ---- TFilterManager -------------------------------------------------------------------------

void TFilterManager::RegisterFilter(const std::string& ACategory, const TFilterClass* AClass) {
  // A null class is ignored; a duplicate class is added again.
  if (AClass == nullptr) return;
  auto& Categories = Registry().Categories;
  auto It = std::find_if(Categories.begin(), Categories.end(), [&](const auto& C) { return C.first == ACategory; });
  // An unknown category is created at the end, keeping first-registration order.
  if (It == Categories.end()) It = Categories.insert(Categories.end(), {ACategory, {}});
  It->second.push_back(AClass);
}

// Clears every category and resets the filter-context counter and size.
void TFilterManager::UnInitialize() {
  Registry().Categories.clear();
  ResetFilterContexts();
}

std::unique_ptr<TFilter> TFilterManager::FilterByName(const std::string& AName) {
  // The match ignores case on both sides, so "Blur" finds a class named "BLUR". The first match in
  // category and registration order wins, and each hit returns a new instance from Make.
  const std::string Wanted = Lower(AName);
  for (const auto& [Category, Classes] : Registry().Categories) {
    for (const TFilterClass* Class : Classes) {
      if (Lower(Class->FilterAttr().Name) == Wanted) return Class->Make();
    }
  }
  return nullptr;
}

std::vector<std::pair<std::string, std::vector<const TFilterClass*>>> TFilterManager::Categories() {
  // Returns a copy, so callers cannot change the registry through it.
  return Registry().Categories;
}

void TFilterManager::ResetFilterContexts() {
  Registry().CurrentContext = 0;
  Registry().ContextSize = {};
}

int TFilterManager::CurrentFilterContext() { return Registry().CurrentContext; }

void TFilterManager::ResizeFilterContext(int AWidth, int AHeight) {
  // Negative sizes are clamped to 0: (-5, 10) is stored as (0, 10).
  Registry().ContextSize = {std::max(AWidth, 0), std::max(AHeight, 0)};
}

TPoint TFilterManager::FilterContextSize() { return Registry().ContextSize; }

} // namespace Vorlane
