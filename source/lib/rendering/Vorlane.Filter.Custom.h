#pragma once
// The framework's image filters: GLSL versions of the platform's eight standard
// filters (affine and perspective transform, crop, Gaussian blur, glow, inner
// glow, reflection, swipe transition) under the same names, values and passes.
// ReregisterFilters puts them in the place of the standard ones.

#include "Vorlane.Platform.Filters.h"

#include <string_view>

namespace Vorlane {

/// A 3x3 matrix of the filters, fields in this order. A point (x, y) maps to
/// (x m11 + y m21 + m31, x m12 + y m22 + m32) with the weight x m13 + y m23 + 1.
struct TAffineMatrix {
  float m11 = 1, m12 = 0, m31 = 0;
  float m21 = 0, m22 = 1, m32 = 0;
  float m13 = 0, m23 = 0, m33 = 1;
  friend constexpr bool operator==(const TAffineMatrix&, const TAffineMatrix&) = default;
};

/// Rotation, scale and translation about a centre.
class TVorlaneAffineFilter : public TFilter {
  VORLANE_CLASS(TVorlaneAffineFilter, TFilter)
public:
  TVorlaneAffineFilter();
  static TFilterRec FilterAttr();
  /// The transformed image's bounding size; never negative.
  void ComputeOutputSize(int& W, int& H) override;
  virtual void UpdateMatrix(int W, int H);
  const TAffineMatrix& Matrix() const noexcept { return FMatrix; }
  const TAffineMatrix& InvMatrix() const noexcept { return FInvMatrix; }

protected:
  void PrepareShaders() override;
  TAffineMatrix FMatrix;
  TAffineMatrix FInvMatrix;
};

/// The unit square onto the quadrilateral of the four corner values.
class TVorlanePerspectiveFilter : public TFilter {
  VORLANE_CLASS(TVorlanePerspectiveFilter, TFilter)
public:
  TVorlanePerspectiveFilter();
  static TFilterRec FilterAttr();
  void ComputeOutputSize(int& W, int& H) override;
  virtual void UpdateMatrix(int W, int H);
  const TAffineMatrix& Matrix() const noexcept { return FMatrix; }
  const TAffineMatrix& InvMatrix() const noexcept { return FInvMatrix; }

protected:
  void PrepareShaders() override;
  TAffineMatrix FMatrix;
  TAffineMatrix FInvMatrix;
};

class TVorlaneCropFilter : public TFilter {
  VORLANE_CLASS(TVorlaneCropFilter, TFilter)
public:
  TVorlaneCropFilter();
  static TFilterRec FilterAttr();
  /// The rectangle's size whatever the input size; never negative.
  void ComputeOutputSize(int& W, int& H) override;
};

class TVorlaneGaussianBlurFilter : public TFilter {
  VORLANE_CLASS(TVorlaneGaussianBlurFilter, TFilter)
public:
  TVorlaneGaussianBlurFilter();
  static TFilterRec FilterAttr();

protected:
  void PrepareShaders() override;
};

class TVorlaneGlowFilter : public TFilter {
  VORLANE_CLASS(TVorlaneGlowFilter, TFilter)
public:
  TVorlaneGlowFilter();
  static TFilterRec FilterAttr();

protected:
  void PrepareShaders() override;
};

class TVorlaneInnerGlowFilter : public TFilter {
  VORLANE_CLASS(TVorlaneInnerGlowFilter, TFilter)
public:
  TVorlaneInnerGlowFilter();
  static TFilterRec FilterAttr();

protected:
  void PrepareShaders() override;
};

class TVorlaneReflectionFilter : public TFilter {
  VORLANE_CLASS(TVorlaneReflectionFilter, TFilter)
public:
  TVorlaneReflectionFilter();
  static TFilterRec FilterAttr();
};

/// A page turned from a corner towards the mouse point.
class TVorlaneSwipeFilter : public TFilter {
  VORLANE_CLASS(TVorlaneSwipeFilter, TFilter)
public:
  TVorlaneSwipeFilter();
  static TFilterRec FilterAttr();
  void ComputeOutputSize(int& W, int& H) override;

  TPointF APoint() const noexcept { return FAPoint; }
  TPointF A1Point() const noexcept { return FA1Point; }
  TPointF BPoint() const noexcept { return FBPoint; }
  TPointF CPoint() const noexcept { return FCPoint; }
  TPointF LineAB() const noexcept { return FLineAB; }
  TPointF LineAB1() const noexcept { return FLineAB1; }
  float K() const noexcept { return FK; }
  float Length() const noexcept { return FLength; }

protected:
  void PrepareShaders() override;

private:
  TPointF FAPoint, FA1Point, FBPoint, FCPoint, FLineAB, FLineAB1;
  float FK = 0;
  float FLength = 0;
};

class TFilterManagerHack {
public:
  /// Forgets the registered filters and registers the eight above in the
  /// categories and order of the standard ones.
  static void ReregisterFilters();
};

/// Puts the framework's filters in the place of the standard ones. The program
/// calls it once at start-up with its other registrations, before any effect looks
/// a filter up; a later call registers the same eight again.
void InitializeCustomFilters();

/// The GLSL text of a filter pixel shader by its registered name ("affine.fps");
/// "innerglowv.fps:Mac" is the inner glow's second pass for the Mac architecture.
[[nodiscard]] std::string_view FilterShaderText(std::string_view AName);

} // namespace Vorlane
