#pragma once
// The image-filter layer: a filter is a small GPU program over a bitmap with a
// table of named values (TFilterRec) and one or two pixel-shader passes; the
// filter manager keeps the registered filter classes by category and creates
// filters by name. A filter runs on a context of the default context class:
// the input goes into a texture, each pass draws a full-target quad, and the
// result is read back into a bitmap.

#include "Vorlane.Platform.Classes.h"
#include "Vorlane.Platform.Colors.h"
#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.Platform.Math.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Vorlane {

class TBitmap;
class TContext3D;
class TContextShader;
class TTexture;
struct TVector3D;

enum class TFilterValueType : std::uint8_t { Float, Point, Color, Bitmap };

/// One value of a filter: its type, default, range and description.
struct TFilterValueRec {
  std::string Name;
  std::string Desc;
  TFilterValueType ValueType = TFilterValueType::Float;
  float Default = 0, Min = 0, Max = 0;
  TPointF DefaultPoint, MinPoint, MaxPoint;
  TAlphaColor DefaultColor = 0;

  [[nodiscard]] static TFilterValueRec Float(std::string AName, std::string ADesc, float ADefault, float AMin, float AMax);
  [[nodiscard]] static TFilterValueRec Point(std::string AName, std::string ADesc, TPointF ADefault, TPointF AMin,
                                             TPointF AMax);
  [[nodiscard]] static TFilterValueRec Color(std::string AName, std::string ADesc, TAlphaColor ADefault);
  [[nodiscard]] static TFilterValueRec Bitmap(std::string AName, std::string ADesc);
};

/// A filter's name, description and values.
struct TFilterRec {
  std::string Name;
  std::string Desc;
  std::vector<TFilterValueRec> Values;
};

/// Base of every filter. Construction adds the values "Input" and "Output" and
/// registers the filter vertex shader; subclasses register their pixel shaders.
class TFilter : public TObject {
  VORLANE_CLASS(TFilter, TObject)
public:
  TFilter();
  ~TFilter() override;

  /// The filter's value table, made from the class's FilterAttr.
  const TFilterRec& Attr() const noexcept { return FAttr; }
  float ValuesAsFloat(const std::string& AName) const;
  TPointF ValuesAsPoint(const std::string& AName) const;
  TAlphaColor ValuesAsColor(const std::string& AName) const;
  const TBitmap* ValuesAsBitmap(const std::string& AName) const;
  /// EArgumentException for a name the filter does not have. A float or a point
  /// is clamped to the value's minimum and maximum (per coordinate for a point).
  void SetValue(const std::string& AName, float AValue);
  void SetValue(const std::string& AName, TPointF AValue);
  void SetValue(const std::string& AName, TAlphaColor AValue);
  /// The bitmap is not owned; it must outlive the next Apply.
  void SetValue(const std::string& AName, const TBitmap* AValue);

  int PassCount() const noexcept { return FPassCount; }
  TContextShader* Shader(int APass) const { return FShaders.at(static_cast<std::size_t>(APass)); }

  /// Runs the filter on AInput and returns the result; an empty input or a
  /// zero output size gives an empty bitmap. Needs a default context class
  /// that can draw (EContext3DException otherwise).
  [[nodiscard]] std::unique_ptr<TBitmap> Apply(const TBitmap& AInput);

  /// The output size for an input of W x H; the base keeps it.
  virtual void ComputeOutputSize(int& W, int& H) {}

protected:
  /// Makes the vertex shader and the current pass's pixel shader current and
  /// sets the values as uniforms: a float as (v, v, v, v), a point divided by
  /// the input size (y from the bottom when the targets are flipped), a colour
  /// as its components, a bitmap as a texture.
  virtual void PrepareShaders();
  /// Sets the vertex shader and FShaders[FPass] on the context.
  void SetPassShaders();
  void SetShaderVariable(const std::string& AName, const TVector3D& AValue);
  void SetShaderVariable(const std::string& AName, TTexture* ATexture);
  /// Adds the values of AAttr (after "Input" and "Output"); called by subclass constructors.
  void InitValues(const TFilterRec& AAttr);

  // Kept by the shader registry for the process.
  std::array<TContextShader*, 2> FShaders{};
  int FPassCount = 1;
  int FPass = 0;
  bool FAntiAlise = false;
  std::string FNeedInternalSecondTex;
  // Set and cleared by Apply, which owns the texture for the run.
  TGuardedPtr<TTexture> FInput;
  int FInputWidth = 0;
  int FInputHeight = 0;
  bool FRenderTargetsFlipped = false;
  // Kept by the shader registry for the process.
  TContextShader* FVertexShader = nullptr;

private:
  struct TValue {
    float F = 0;
    TPointF P;
    TAlphaColor C = 0;
    // The caller's bitmap; null once the caller frees it.
    TGuardedPtr<const TBitmap> B;
  };
  const TFilterValueRec& FindRec(const std::string& AName, TFilterValueType AType) const;
  TValue& FindValue(const std::string& AName, TFilterValueType AType);
  const TValue& FindValue(const std::string& AName, TFilterValueType AType) const;
  void RunPass(TContext3D& AContext);

  TFilterRec FAttr;
  // Set and cleared by Apply, which owns the texture for the run.
  TGuardedPtr<TTexture> FPassInput;
  std::map<std::string, TValue> FValues;
  // Set and cleared by Apply, which owns the context for the run.
  TGuardedPtr<TContext3D> FContext;
  std::vector<std::unique_ptr<TTexture>> FBitmapTextures;
};

/// A filter class as the manager keeps it.
struct TFilterClass {
  std::string ClassName;
  TFilterRec (*FilterAttr)() = nullptr;
  std::unique_ptr<TFilter> (*Make)() = nullptr;
};

/// The class entry of T, which has a static FilterAttr().
template <class T>
const TFilterClass* FilterClassOf() {
  static const TFilterClass Class{T::StaticClassInfo()->Name(), &T::FilterAttr,
                                  []() -> std::unique_ptr<TFilter> { return Create<T>(); }};
  return &Class;
}

/// The registry of filter classes by category, and the filter context's size.
class TFilterManager {
public:
  static void RegisterFilter(const std::string& ACategory, const TFilterClass* AClass);
  /// Forgets every registration and every filter context.
  static void UnInitialize();
  /// A new filter of the first registered class whose FilterAttr name equals
  /// AName without regard to case; null when there is none.
  [[nodiscard]] static std::unique_ptr<TFilter> FilterByName(const std::string& AName);
  /// The categories in registration order, each with its classes.
  static std::vector<std::pair<std::string, std::vector<const TFilterClass*>>> Categories();

  /// Forgets the filter contexts: no current context, none made.
  static void ResetFilterContexts();
  static int CurrentFilterContext();
  /// The size the next filter context is made for.
  static void ResizeFilterContext(int AWidth, int AHeight);
  static TPoint FilterContextSize();
};

} // namespace Vorlane
