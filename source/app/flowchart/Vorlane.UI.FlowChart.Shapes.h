#pragma once
// The bodies of the patterns: the drawn elements (rectangle, circle, label, check
// box, icon, shadow) as plain descriptions that the view paints, and the four
// pattern classes built from them.

#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.UI.FlowChart.Frame.h"
#include "Vorlane.UI.FlowChart.Pattern.h"

#include <memory>
#include <string>
#include <vector>

namespace Vorlane {

class TBitmap;

enum class TFlowChartFillKind { None, Solid, Gradient };

struct TFlowChartFill {
  TFlowChartFillKind Kind = TFlowChartFillKind::Solid;
  TAlphaColor Color = 0xFFFFFFFF;
  TAlphaColor GradientStart = 0xFFFFFFFF; // top
  TAlphaColor GradientStop = 0xFF000000;  // bottom
  friend bool operator==(const TFlowChartFill&, const TFlowChartFill&) = default;
};

/// One drawn element of a pattern. Elements are never copied with a pattern: each
/// pattern builds its own in its setup. The pattern's properties find an element by
/// class and tag; one the caller frees is found no more, and a new one with the same
/// class and tag takes its place.
class TFlowChartControl : public TComponent {
  VORLANE_CLASS(TFlowChartControl, TComponent)
  explicit TFlowChartControl(TComponent* AOwner) : TComponent(AOwner) {}
  /// An element the caller frees leaves its pattern's look: the view is told.
  void BeforeDestruction() override;

  bool Visible() const noexcept { return FVisible; }
  void SetVisible(bool AValue);
  /// Whether the element takes mouse input itself; most leave it to the pattern.
  bool HitTest() const noexcept { return FHitTest; }
  void SetHitTest(bool AValue) noexcept { FHitTest = AValue; }
  TFlowChartMargins Margins() const noexcept { return FMargins; }
  void SetMargins(const TFlowChartMargins& AValue);
  float Width() const noexcept { return FWidth; }
  void SetWidth(float AValue);
  float Height() const noexcept { return FHeight; }
  void SetHeight(float AValue);
  /// The pattern this element belongs to (the nearest pattern among its owners).
  TFlowChartPattern* OwnerPattern() const;

protected:
  void Changed();

private:
  bool FVisible = true;
  bool FHitTest = false;
  TFlowChartMargins FMargins;
  float FWidth = 0;
  float FHeight = 0;
};

class TFlowChartShadowEffect : public TFlowChartControl {
  VORLANE_CLASS(TFlowChartShadowEffect, TFlowChartControl)
  using TFlowChartControl::TFlowChartControl;
  bool Enabled() const noexcept { return FEnabled; }
  void SetEnabled(bool AValue);

private:
  bool FEnabled = true;
};

class TFlowChartRectangle : public TFlowChartControl {
  VORLANE_CLASS(TFlowChartRectangle, TFlowChartControl)
  using TFlowChartControl::TFlowChartControl;
  const TFlowChartFill& Fill() const noexcept { return FFill; }
  void SetFill(const TFlowChartFill& AValue);
  bool Stroke() const noexcept { return FStroke; }
  void SetStroke(bool AValue);
  float XRadius() const noexcept { return FXRadius; }
  float YRadius() const noexcept { return FYRadius; }
  void SetRadii(float AX, float AY);

private:
  TFlowChartFill FFill;
  bool FStroke = true;
  float FXRadius = 0;
  float FYRadius = 0;
};

class TFlowChartCircle : public TFlowChartControl {
  VORLANE_CLASS(TFlowChartCircle, TFlowChartControl)
  using TFlowChartControl::TFlowChartControl;
  const TFlowChartFill& Fill() const noexcept { return FFill; }
  void SetFill(const TFlowChartFill& AValue);

private:
  TFlowChartFill FFill;
};

class TFlowChartLabel : public TFlowChartControl {
  VORLANE_CLASS(TFlowChartLabel, TFlowChartControl)
  using TFlowChartControl::TFlowChartControl;
  const std::string& Text() const noexcept { return FText; }
  void SetText(std::string AValue);

private:
  std::string FText;
};

class TFlowChartCheckBox : public TFlowChartControl {
  VORLANE_CLASS(TFlowChartCheckBox, TFlowChartControl)
  using TFlowChartControl::TFlowChartControl;
  bool IsChecked() const noexcept { return FIsChecked; }
  void SetIsChecked(bool AValue);

private:
  bool FIsChecked = false;
};

/// Number of pictures built into the editor: eighteen icons and the fallback.
inline constexpr int FlowChartBuiltInIconCount = 19;
/// The built-in picture an icon index selects: 0 to 14 and 22 to 24 have their own,
/// every other index the fallback, -1.
int FlowChartBuiltInIcon(int AIndex) noexcept;

class TFlowChartImage : public TFlowChartControl {
  VORLANE_CLASS(TFlowChartImage, TFlowChartControl)
  using TFlowChartControl::TFlowChartControl;
  /// The picture: an application bitmap, drawn at the image's size, when set...
  const std::shared_ptr<const TBitmap>& Bitmap() const noexcept { return FBitmap; }
  /// ... otherwise a built-in picture (see FlowChartBuiltInIcon) while HasBuiltInIcon.
  bool HasBuiltInIcon() const noexcept { return FHasBuiltInIcon; }
  int BuiltInIcon() const noexcept { return FBuiltInIcon; }
  void SetBitmap(std::shared_ptr<const TBitmap> AValue);
  void SetBuiltInIcon(int AIndex);
  void ClearPicture();

private:
  std::shared_ptr<const TBitmap> FBitmap;
  bool FHasBuiltInIcon = false;
  int FBuiltInIcon = -1;
};

// --- the pattern classes -------------------------------------------------------------------

/// A rounded rectangle with a grey gradient.
class TFlowChartRectanglePattern : public TFlowChartPattern {
  VORLANE_CLASS(TFlowChartRectanglePattern, TFlowChartPattern)
  using TFlowChartPattern::TFlowChartPattern;
  virtual TFlowChartRectangle* Rectangle() const;

protected:
  void DoSetup() override;
  void DoPlaceContained(TFlowChartPattern* APattern) override;

private:
  /// An element (component) of this pattern, made by its setup or found by tag.
  /// Guarded: reads null once the element is freed, and the property searches again.
  mutable TGuardedPtr<TFlowChartRectangle> FRectangle;
};

/// A white circle; contained patterns sit at its top-left corner.
class TFlowChartCirclePattern : public TFlowChartPattern {
  VORLANE_CLASS(TFlowChartCirclePattern, TFlowChartPattern)
  using TFlowChartPattern::TFlowChartPattern;
  virtual TFlowChartCircle* Circle() const;

protected:
  void DoSetup() override;
  void DoPlaceContained(TFlowChartPattern* APattern) override;

private:
  /// An element (component) of this pattern, made by its setup or found by tag.
  /// Guarded: reads null once the element is freed, and the property searches again.
  mutable TGuardedPtr<TFlowChartCircle> FCircle;
};

/// A rectangle with a title bar holding a check box, an icon and a caption.
class TFlowChartItemPattern : public TFlowChartRectanglePattern {
  VORLANE_CLASS(TFlowChartItemPattern, TFlowChartRectanglePattern)
  using TFlowChartRectanglePattern::TFlowChartRectanglePattern;
  void Init() override;

  TFlowChartRectangle* Header() const;
  TFlowChartLabel* Caption() const;
  TFlowChartCheckBox* CheckBox() const;
  TFlowChartImage* Icon() const;
  /// The icon shows AImages' bitmap AIndex, or without AImages a built-in picture.
  virtual void SetIconImage(const TFlowChartImageList* AImages, int AIndex);

protected:
  void DoSetup() override;

private:
  // Elements (components) of this pattern, made by its setup or found by tag.
  // Guarded: each reads null once its element is freed, and its property searches again.
  mutable TGuardedPtr<TFlowChartRectangle> FHeader;
  mutable TGuardedPtr<TFlowChartLabel> FCaption;
  mutable TGuardedPtr<TFlowChartCheckBox> FCheckBox;
  mutable TGuardedPtr<TFlowChartImage> FIcon;
};

/// An item with a text area, made to hold contained patterns.
class TFlowChartContainerPattern : public TFlowChartItemPattern {
  VORLANE_CLASS(TFlowChartContainerPattern, TFlowChartItemPattern)
  using TFlowChartItemPattern::TFlowChartItemPattern;
  void Init() override;
  TFlowChartLabel* Text() const;

protected:
  void DoSetup() override;

private:
  /// An element (component) of this pattern, made by its setup or found by tag.
  /// Guarded: reads null once the element is freed, and the property searches again.
  mutable TGuardedPtr<TFlowChartLabel> FText;
};

} // namespace Vorlane
