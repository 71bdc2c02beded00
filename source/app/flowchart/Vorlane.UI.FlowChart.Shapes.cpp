/*
 * Registers the element and pattern classes with the class system, exposing Text and IsChecked as
 * properties and giving each pattern class a factory. Every element setter stores its value and
 * then calls Changed, which walks up the owner chain to the nearest pattern and tells it. Each
 * pattern's DoSetup runs its base setup first, then creates its elements as owned components and
 * caches them in guarded fields. An accessor refills its field by a depth-first search on class
 * and tag once the element has been freed. The pattern kinds differ in how they place a contained
 * pattern.
 */
#include "Vorlane.UI.FlowChart.Shapes.h"

#include "Vorlane.Platform.Graphics.h"

namespace Vorlane {

VORLANE_DEFINE_CLASS(TFlowChartControl, TComponent, "Vorlane.UI.FlowChart") {}
VORLANE_DEFINE_CLASS(TFlowChartShadowEffect, TFlowChartControl, "Vorlane.UI.FlowChart") {}
VORLANE_DEFINE_CLASS(TFlowChartRectangle, TFlowChartControl, "Vorlane.UI.FlowChart") {}
VORLANE_DEFINE_CLASS(TFlowChartCircle, TFlowChartControl, "Vorlane.UI.FlowChart") {}
VORLANE_DEFINE_CLASS(TFlowChartLabel, TFlowChartControl, "Vorlane.UI.FlowChart") {
  B.Property("Text", &TFlowChartLabel::Text, &TFlowChartLabel::SetText);
}
VORLANE_DEFINE_CLASS(TFlowChartCheckBox, TFlowChartControl, "Vorlane.UI.FlowChart") {
  B.Property("IsChecked", &TFlowChartCheckBox::IsChecked, &TFlowChartCheckBox::SetIsChecked);
}
VORLANE_DEFINE_CLASS(TFlowChartImage, TFlowChartControl, "Vorlane.UI.FlowChart") {}

VORLANE_DEFINE_CLASS(TFlowChartRectanglePattern, TFlowChartPattern, "Vorlane.UI.FlowChart") {
  // The factory lets the class system build this pattern for a given owner.
  B.Factory([](TComponent* AOwner) -> std::unique_ptr<TObject> { return Create<TFlowChartRectanglePattern>(AOwner); });
}
VORLANE_DEFINE_CLASS(TFlowChartCirclePattern, TFlowChartPattern, "Vorlane.UI.FlowChart") {
  B.Factory([](TComponent* AOwner) -> std::unique_ptr<TObject> { return Create<TFlowChartCirclePattern>(AOwner); });
}
VORLANE_DEFINE_CLASS(TFlowChartItemPattern, TFlowChartRectanglePattern, "Vorlane.UI.FlowChart") {
  B.Factory([](TComponent* AOwner) -> std::unique_ptr<TObject> { return Create<TFlowChartItemPattern>(AOwner); });
}
VORLANE_DEFINE_CLASS(TFlowChartContainerPattern, TFlowChartItemPattern, "Vorlane.UI.FlowChart") {
  B.Factory([](TComponent* AOwner) -> std::unique_ptr<TObject> { return Create<TFlowChartContainerPattern>(AOwner); });
}

namespace {

// Makes a grey from one brightness for all three channels plus an alpha, both on TAlphaColorF's 0
// to 1 scale.
TAlphaColor Grey(float AValue, float AAlpha) { return TAlphaColorF{AValue, AValue, AValue, AAlpha}.ToAlphaColor(); }

/// The first element of class T with tag ATag among AOwner's components, depth first.
template <class T>
T* FindElement(const TComponent* AOwner, std::intptr_t ATag) {
  for (int I = 0; I < AOwner->ComponentCount(); ++I) {
    TComponent* Child = AOwner->Components(I);
    // Skipping nested patterns keeps a search from returning an element of a contained pattern
    // that happens to share the class and tag.
    if (dynamic_cast<TFlowChartPattern*>(Child)) continue; // other patterns keep their own elements
    if (Child->ComponentState().Contains(TComponentStateFlag::csDestroying)) continue; // going away
    if (auto* Match = dynamic_cast<T*>(Child); Match && Match->Tag() == ATag) return Match;
    // The search is depth first, so a child's own elements are searched before the next sibling
    // and the earliest match wins.
    if (T* Deeper = FindElement<T>(Child, ATag)) return Deeper;
  }
  return nullptr;
}

template <class T>
T* Lazy(TGuardedPtr<T>& AField, const TComponent* AOwner, std::intptr_t ATag) {
  // Only an empty field triggers the search; a cached pointer is returned as is until its element
  // is freed.
  if (!AField) AField = FindElement<T>(AOwner, ATag);
  return AField;
}

} // namespace

// --- elements --------------------------------------------------------------------------------

TFlowChartPattern* TFlowChartControl::OwnerPattern() const {
  // Walks Owner() upward, so an element nested inside a header still reports the pattern that owns
  // that header.
  for (TComponent* C = Owner(); C; C = C->Owner())
    if (auto* Pattern = dynamic_cast<TFlowChartPattern*>(C)) return Pattern;
  return nullptr;
}

void TFlowChartControl::BeforeDestruction() {
  // Found before the element leaves its owner; an owner that is being freed itself
  // has already let go of it, and then there is no pattern to tell.
  TFlowChartPattern* Pattern = OwnerPattern();
  TComponent::BeforeDestruction();
  // Both checks keep a pattern that is itself being torn down from being told about each element
  // that goes.
  if (Pattern && !Pattern->IsDestroying() && !Pattern->ComponentState().Contains(TComponentStateFlag::csDestroying))
    Pattern->Changed();
}

void TFlowChartControl::Changed() {
  // An element with no pattern among its owners changes without notifying anyone.
  if (TFlowChartPattern* Pattern = OwnerPattern()) Pattern->Changed();
}

void TFlowChartControl::SetVisible(bool AValue) {
  FVisible = AValue;
  Changed();
}

void TFlowChartControl::SetMargins(const TFlowChartMargins& AValue) {
  FMargins = AValue;
  Changed();
}

void TFlowChartControl::SetWidth(float AValue) {
  FWidth = AValue;
  Changed();
}

void TFlowChartControl::SetHeight(float AValue) {
  FHeight = AValue;
  Changed();
}

void TFlowChartShadowEffect::SetEnabled(bool AValue) {
  FEnabled = AValue;
  Changed();
}

void TFlowChartRectangle::SetFill(const TFlowChartFill& AValue) {
  FFill = AValue;
  Changed();
}

void TFlowChartRectangle::SetStroke(bool AValue) {
  FStroke = AValue;
  Changed();
}

void TFlowChartRectangle::SetRadii(float AX, float AY) {
  FXRadius = AX;
  FYRadius = AY;
  Changed();
}

void TFlowChartCircle::SetFill(const TFlowChartFill& AValue) {
  FFill = AValue;
  Changed();
}

void TFlowChartLabel::SetText(std::string AValue) {
  FText = std::move(AValue);
  Changed();
}

void TFlowChartCheckBox::SetIsChecked(bool AValue) {
  FIsChecked = AValue;
  Changed();
}

int FlowChartBuiltInIcon(int AIndex) noexcept {
  // Example: 14 and 23 map to themselves, while 15 and 25 map to -1. Eighteen indices keep their
  // own picture.
  return (AIndex >= 0 && AIndex <= 14) || (AIndex >= 22 && AIndex <= 24) ? AIndex : -1;
}

void TFlowChartImage::SetBitmap(std::shared_ptr<const TBitmap> AValue) {
  FBitmap = std::move(AValue);
  // Setting a bitmap clears the built-in flag, and SetBuiltInIcon drops the bitmap, so at most one
  // picture source is active.
  FHasBuiltInIcon = false;
  Changed();
}

void TFlowChartImage::SetBuiltInIcon(int AIndex) {
  FBitmap.reset();
  FHasBuiltInIcon = true;
  FBuiltInIcon = FlowChartBuiltInIcon(AIndex);
  Changed();
}

void TFlowChartImage::ClearPicture() {
  FBitmap.reset();
  FHasBuiltInIcon = false;
  Changed();
}

// --- patterns --------------------------------------------------------------------------------

TFlowChartRectangle* TFlowChartRectanglePattern::Rectangle() const { return Lazy(FRectangle, this, 0); }

void TFlowChartRectanglePattern::DoSetup() {
  TFlowChartPattern::DoSetup();
  auto* R = CreateOwned<TFlowChartRectangle>(this);
  R->SetFill({TFlowChartFillKind::Gradient, 0xFFFFFFFF, Grey(0.4f, 0.75f), Grey(0.3f, 0.75f)});
  R->SetStroke(false);
  R->SetRadii(4, 4);
  FRectangle = R;
  // Subclasses run this first and then set their own minimum container height, which replaces this
  // 32.
  SetHeight(32);
  SetMinContainerHeight(32);
}

void TFlowChartRectanglePattern::DoPlaceContained(TFlowChartPattern* APattern) {
  // Inside the rectangle, which covers the whole pattern, stacked from the bottom.
  // Leaving its old container runs that one's hooks, which use APattern (the part
  // that leaves) to their end.
  APattern->SetParentPattern(this);
  APattern->SetAlign(TFlowChartAlign::MostBottom);
}

TFlowChartCircle* TFlowChartCirclePattern::Circle() const { return Lazy(FCircle, this, 0); }

void TFlowChartCirclePattern::DoSetup() {
  TFlowChartPattern::DoSetup();
  auto* C = CreateOwned<TFlowChartCircle>(this);
  C->SetFill({TFlowChartFillKind::Solid, 0xFFFFFFFF});
  FCircle = C;
  SetHeight(64);
  SetMinContainerHeight(64);
}

void TFlowChartCirclePattern::DoPlaceContained(TFlowChartPattern* APattern) {
  // Leaving its old container runs that one's hooks, which use APattern (the part
  // that leaves) to their end.
  APattern->SetParentPattern(this);
  APattern->SetAlign(TFlowChartAlign::None);
  APattern->SetPosition({0, 0});
}

void TFlowChartItemPattern::Init() {
  TFlowChartRectanglePattern::Init();
  SetHeight(32);
  SetWidth(240);
}

void TFlowChartItemPattern::DoSetup() {
  TFlowChartRectanglePattern::DoSetup();
  SetMinContainerHeight(32);
  TFlowChartRectangle* Body = Rectangle();
  auto* Header = CreateOwned<TFlowChartRectangle>(Body);
  Header->SetHeight(32);
  Header->SetFill({TFlowChartFillKind::Gradient, 0xFFADD8E6, Grey(0.5f, 1), Grey(0.4f, 1)});
  Header->SetStroke(false);
  // Tag 1 tells the header apart from the body rectangle in Header()'s search. The caption's tag 1
  // likewise separates it from the container's text label, which has tag 2.
  Header->SetTag(1);
  FHeader = Header;
  auto* Caption = CreateOwned<TFlowChartLabel>(Header);
  Caption->SetMargins({4, 4, 4, 4});
  Caption->SetText("<TITLE>");
  Caption->SetTag(1);
  FCaption = Caption;
  auto* Check = CreateOwned<TFlowChartCheckBox>(Header);
  Check->SetWidth(24);
  Check->SetMargins({4, 0, 0, 0});
  Check->SetHitTest(true); // the check box can be clicked
  FCheckBox = Check;
  auto* Icon = CreateOwned<TFlowChartImage>(Header);
  Icon->SetWidth(16);
  Icon->SetMargins({4, 4, 4, 4});
  FIcon = Icon;
}

TFlowChartRectangle* TFlowChartItemPattern::Header() const { return Lazy(FHeader, this, 1); }
TFlowChartLabel* TFlowChartItemPattern::Caption() const { return Lazy(FCaption, this, 1); }
TFlowChartCheckBox* TFlowChartItemPattern::CheckBox() const { return Lazy(FCheckBox, this, 0); }
TFlowChartImage* TFlowChartItemPattern::Icon() const { return Lazy(FIcon, this, 0); }

void TFlowChartItemPattern::SetIconImage(const TFlowChartImageList* AImages, int AIndex) {
  TFlowChartImage* Image = Icon();
  // With no icon element to be found, the call does nothing.
  if (!Image) return;
  if (!AImages) {
    Image->SetBuiltInIcon(AIndex);
    return;
  }
  // Example: with a three-entry list, index 3 or an empty entry at index 1 clears the picture,
  // while index 2 holding a bitmap shows it.
  if (AIndex >= 0 && static_cast<std::size_t>(AIndex) < AImages->size() && (*AImages)[static_cast<std::size_t>(AIndex)])
    Image->SetBitmap((*AImages)[static_cast<std::size_t>(AIndex)]);
  else
    Image->ClearPicture(); // the list has no picture there
}

void TFlowChartContainerPattern::Init() {
  TFlowChartItemPattern::Init();
  // Init and DoSetup both run the item's versions first, so the container's 88 replaces the item's
  // 32 for both height and minimum container height.
  SetHeight(88);
  SetWidth(240);
}

void TFlowChartContainerPattern::DoSetup() {
  TFlowChartItemPattern::DoSetup();
  SetMinContainerHeight(88);
  // The text label is owned by the body rectangle, next to the header rather than inside it.
  auto* Text = CreateOwned<TFlowChartLabel>(Rectangle());
  Text->SetMargins({4, 4, 4, 4});
  Text->SetText("<TEXT>");
  Text->SetTag(2);
  FText = Text;
}

TFlowChartLabel* TFlowChartContainerPattern::Text() const { return Lazy(FText, this, 2); }

} // namespace Vorlane
