#pragma once
// The pattern: one box of the flow chart. It stands for an application object,
// knows its template, and links to other patterns by attachment (a separate box
// joined by a line) or containment (stacked inside its container's shape).
//
// Lifetime follows component ownership (a pattern frees the patterns it owns);
// where a pattern is drawn follows its visual parent, which is the canvas's
// content box or the pattern that contains it. The two are kept apart on purpose.

#include "Vorlane.Platform.Classes.h"
#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.UI.FlowChart.Types.h"
#include "Vorlane.UI.FlowChart.WeakList.h"

#include <memory>
#include <string>
#include <vector>

namespace Vorlane {

class TFlowChartShadowEffect;

/// Base of every pattern class; gives a pattern its behaviour but no body.
class TFlowChartPattern : public TComponent {
  VORLANE_CLASS(TFlowChartPattern, TComponent)
  explicit TFlowChartPattern(TComponent* AOwner);
  ~TFlowChartPattern() override;
  /// Frees the patterns and unhooks the links while the whole object exists.
  void BeforeDestruction() override;
  /// A call whose sender this pattern is also uses its containers and its canvas,
  /// which need not be its owners.
  void AddPinOwners(TCallPins& APins) const override;
  /// Builds the visuals through Setup; runs once, right after construction.
  void Init() override;
  void Setup() { DoSetup(); }

  /// A new pattern of this one's class with its streamed properties (flags, size,
  /// margins, anchors), owned by AOwner. Handlers and visuals are not copied: the
  /// clone builds its own visuals.
  [[nodiscard]] std::unique_ptr<TFlowChartPattern> Clone(TComponent* AOwner) const;

  // --- geometry: position in the visual parent's coordinates ------------------------
  TPointF Position() const noexcept { return FPosition; }
  void SetPosition(TPointF AValue);
  float Width() const noexcept { return FWidth; }
  float Height() const noexcept { return FHeight; }
  void SetWidth(float AValue);
  void SetHeight(float AValue);
  TFlowChartMargins Margins() const noexcept { return FMargins; }
  void SetMargins(const TFlowChartMargins& AValue);
  TFlowChartAlign Align() const noexcept { return FAlign; }
  void SetAlign(TFlowChartAlign AValue);
  TRectF BoundsRect() const { return {FPosition.X, FPosition.Y, FPosition.X + FWidth, FPosition.Y + FHeight}; }

  /// The canvas whose content box holds this pattern directly, or null.
  TFlowChartFrame* ParentBox() const noexcept { return FParentBox.Get(); }
  /// The pattern whose shape holds this one, or null.
  TFlowChartPattern* ParentPattern() const noexcept { return FParentPattern.Get(); }
  /// Puts the pattern on AFrame's content box (null takes it off any canvas).
  void SetParentBox(TFlowChartFrame* AFrame);
  /// Puts the pattern inside AParent's shape. Raises EFlowChartException when this
  /// pattern holds AParent (or is AParent): it would be drawn inside itself.
  void SetParentPattern(TFlowChartPattern* AParent);
  /// The patterns drawn inside this one, in the order they were put there.
  std::vector<TFlowChartPattern*> VisualChildren() const { return FVisualChildren.Live(); }

  // --- properties ---------------------------------------------------------------------
  int Index() const noexcept { return FIndex; }
  /// Null once the template is freed with its canvas.
  TFlowChartTemplate* Template() const noexcept { return FTemplate.Get(); }
  void SetTemplate(TFlowChartTemplate* AValue);
  /// The object the pattern stands for; null once it is freed.
  TObject* Instance() const noexcept { return FInstance; }
  void SetInstance(TObject* AValue);

  virtual bool IsMoveable() const { return FIsMoveable; }
  virtual void SetIsMoveable(bool AValue) { FIsMoveable = AValue; }
  virtual bool IsDraggable() const { return FIsDraggable; }
  virtual void SetIsDraggable(bool AValue) { FIsDraggable = AValue; }
  virtual bool CanPostLink() const { return FCanPostLink; }
  virtual void SetCanPostLink(bool AValue) { FCanPostLink = AValue; }
  virtual bool IsRoot() const { return FIsRoot; }
  virtual void SetIsRoot(bool AValue) { FIsRoot = AValue; }
  virtual bool Bidirectional() const { return FBidirectional; }
  virtual void SetBidirectional(bool AValue) { FBidirectional = AValue; }
  virtual bool MultipleOwners() const { return FMultipleOwners; }
  /// Turning it off is ignored while more than one pattern links to this one.
  virtual void SetMultipleOwners(bool AValue);
  virtual bool OwnerSwapping() const { return FOwnerSwapping; }
  virtual void SetOwnerSwapping(bool AValue) { FOwnerSwapping = AValue; }
  virtual bool MultipleAttachments() const { return FMultipleAttachments; }
  /// Turning it off is ignored while more than one pattern is attached.
  virtual void SetMultipleAttachments(bool AValue);
  virtual bool AttachmentsAllowed() const { return FAttachmentsAllowed; }
  /// Turning it off is ignored while anything is attached.
  virtual void SetAttachmentsAllowed(bool AValue);
  virtual bool MultipleContainments() const { return FMultipleContainments; }
  virtual void SetMultipleContainments(bool AValue);
  virtual bool ContainmentsAllowed() const { return FContainmentsAllowed; }
  virtual void SetContainmentsAllowed(bool AValue);
  virtual float MinContainerHeight() const { return FMinContainerHeight; }
  virtual void SetMinContainerHeight(float AValue) { FMinContainerHeight = AValue; }
  bool UseDefaultAnchors() const noexcept { return FUseDefaultAnchors; }
  void SetUseDefaultAnchors(bool AValue) noexcept { FUseDefaultAnchors = AValue; }
  std::vector<TFlowChartPatternAnchor>& Anchors() noexcept { return FAnchors; }
  const std::vector<TFlowChartPatternAnchor>& Anchors() const noexcept { return FAnchors; }
  /// The drop shadow drawn under the pattern; null once the caller freed it.
  TFlowChartShadowEffect* Shadow() const noexcept { return FShadow; }

  // --- derived properties ---------------------------------------------------------------
  /// The canvas the pattern is drawn on, through its visual parents; null when none.
  virtual TFlowChartFrame* FlowChart() const;
  /// The number the template collection gave this pattern's template; -1 without one.
  virtual int TagIndex() const;
  /// The canvas's line colour; white off canvas.
  virtual TAlphaColor LineColor() const;
  /// The top-left corner in content coordinates.
  virtual TPointF AbsolutePosition() const;
  virtual std::string DisplayName() const;

  // --- lists ----------------------------------------------------------------------------
  // The lists as they stand, without patterns freed since.
  std::vector<TFlowChartPattern*> LineOwners() const { return FLineOwners.Live(); }
  std::vector<TFlowChartPattern*> Attached() const { return FAttached.Live(); }
  std::vector<TFlowChartPattern*> Contained() const { return FContained.Live(); }
  /// The lines leaving this pattern; the list owns its pairs and their lines.
  const std::vector<std::unique_ptr<TLinePair>>& Lines() const noexcept { return FLines; }

  // --- positions ------------------------------------------------------------------------
  void TranslatePosition(TPointF AOffset) { DoTranslatePosition(AOffset); }
  /// APoint is the new top-left in the parent's coordinates (content coordinates
  /// for a pattern on the content box).
  void UpdateAbsolutePosition(TPointF APoint) { DoUpdatePosition(APoint); }
  void AdjustHeight() { DoAdjustHeight(); }
  void UpdateLines() { DoUpdateLines(); }

  // --- queries --------------------------------------------------------------------------
  /// Whether this pattern is its template's prototype; false without template.
  virtual bool IsTemplatePattern() const;
  bool IsAttachable(const TFlowChartTemplate* ATemplate) const;
  bool IsAttachable(const TFlowChartPattern* APattern) const;
  bool IsContainable(const TFlowChartTemplate* ATemplate) const;
  bool IsContainable(const TFlowChartPattern* APattern) const;
  bool IsAttached(const TFlowChartPattern* APattern) const;
  bool IsContained(const TFlowChartPattern* APattern) const;
  virtual bool IsLineOwner(const TFlowChartPattern* APattern) const;
  TFlowChartPattern* GetAttachedByInstance(const TObject* AInstance) const;
  TFlowChartPattern* GetContainedByInstance(const TObject* AInstance) const;
  virtual int CountAttached() const { return FAttached.Count(); }
  virtual int CountContained() const { return FContained.Count(); }
  virtual int CountLineOwners() const { return FLineOwners.Count(); }
  virtual bool HasMultipleOwners() const { return FLineOwners.Count() > 1; }
  virtual PLinePair GetLinePair(const TFlowChartPattern* AChild) const;
  /// Where a line meets this pattern on side AKind, in content coordinates.
  TPointF GetLineAnchor(TFlowChartPatternAnchorKind AKind) const;

  // --- linking --------------------------------------------------------------------------
  /// Makes AValue the owner, unless a pattern owns this one already.
  virtual void SetPatternOwner(TComponent* AValue);
  virtual void AttachPattern(TFlowChartPattern* ASource);
  /// As AttachPattern, after cutting every existing link to ASource.
  virtual void ReattachPattern(TFlowChartPattern* ASource);
  virtual void RemoveAttached(TFlowChartPattern* ASource);
  /// Removes the link to ASource as its line's unlink control does (asks OnCanUnlink).
  virtual void Detach(TFlowChartPattern* ASource);
  virtual void RemoveFromLineOwners();
  virtual void ClearAttached();
  virtual void ClearContained();
  /// Raises EFlowChartException when ASource is attached to this pattern, and when
  /// ASource holds this pattern or is this pattern.
  virtual void ContainPattern(TFlowChartPattern* ASource);
  virtual void RemoveContained(TFlowChartPattern* ASource);
  virtual void AddLineOwner(TFlowChartPattern* APattern);
  virtual void RemoveLineOwner(TFlowChartPattern* APattern);

  // --- drag and drop (the canvas's drag machinery calls these) --------------------------
  /// ASource dragged over this pattern at APoint (in this pattern's coordinates).
  /// Asks the step DoDragOver: an override answers and frees nothing.
  TDragOperation DragOver(TObject* ASource, TPointF APoint);
  void DragDrop(TObject* ASource, TPointF APoint) { DoDragDrop(ASource, APoint); }

  /// Tells the canvas's view that the pattern's look changed.
  void Changed();
  bool IsDestroying() const noexcept { return FDestroying; }

  // --- events ---------------------------------------------------------------------------
  TOnFlowChartPatternNotifyEvent OnMoved;
  TOnFlowChartPatternCanCreate OnCanCreate;
  TOnFlowChartPatternAllowed OnCanLink;
  TOnFlowChartPatternAllowed OnCanUnlink;
  TOnFlowChartPatternLinkEvent OnEditLink;
  TOnFlowChartPatternLinkEvent OnBuilt;
  TOnFlowChartPatternLinkEvent OnAttached;
  TOnFlowChartPatternLinkEvent OnContained;
  TOnFlowChartPatternLinkEvent OnUnattached;
  TOnFlowChartPatternLinkEvent OnUncontained;
  TOnFlowChartPatternNotifyEvent OnAdjustHeight;
  TOnFlowChartPatternGetDisplayName OnGetDisplayName;

protected:
  friend class TFlowChartFrame;
  friend class TFlowChartLine;
  friend class TFlowChartTemplate;

  virtual void DoSetup();
  /// Copies the streamed properties of ASource into this new pattern.
  virtual void AssignPattern(const TFlowChartPattern& ASource);
  virtual void DoDragDrop(TObject* ASource, TPointF APoint);
  virtual TDragOperation DoDragOver(TObject* ASource, TPointF APoint);
  virtual void DoTranslateChildren(TPointF AOffset);
  virtual void DoTranslatePosition(TPointF AOffset);
  virtual void DoUpdatePosition(TPointF APoint);
  virtual void DoUpdateLines();
  virtual void DoAdjustHeight();
  virtual void DoPlaceContained(TFlowChartPattern* APattern);
  virtual PLinePair AddLine(TFlowChartPattern* AFrom, TAlphaColor AColor);
  virtual int IndexOfLinePair(const TFlowChartPattern* AChild) const;
  virtual void RemoveLinePair(const TFlowChartPattern* AChild);
  virtual void DrawLine(TFlowChartLine* ALine, TFlowChartPattern* AFrom, TFlowChartPattern* ATo, TAlphaColor AColor);
  virtual void UpdateOwnerLines();
  virtual void UpdateOwnLines();

  /// Lays out the visual children aligned to the bottom.
  void Realign();
  void SetIndex(int AValue) noexcept { FIndex = AValue; }

private:
  void ReleasePattern();
  void SetParents(TFlowChartFrame* ABox, TFlowChartPattern* APattern);
  void PlaceAligned(TPointF APosition, float AWidth);
  void ParentRealign();
  void MoveAfterRefusedLink(TFlowChartPattern* ASource, TPointF APoint);

  // The link lists name patterns that are not owned through them: a pattern that
  // is freed takes itself out of the lists of the others (ReleasePattern), and an
  // entry nobody took out reads null.
  TFlowChartWeakList<TFlowChartPattern> FLineOwners;
  int FIndex = 0;
  /// Reads null once the template goes with its canvas.
  TGuardedPtr<TFlowChartTemplate> FTemplate;
  /// The application's object; not owned.
  TGuardedPtr<TObject> FInstance;
  TFlowChartWeakList<TFlowChartPattern> FAttached;  // a link list (see FLineOwners)
  TFlowChartWeakList<TFlowChartPattern> FContained; // a link list; a pattern drawn elsewhere leaves it
  bool FIsMoveable = true;
  bool FIsDraggable = true;
  bool FCanPostLink = true;
  bool FIsRoot = false;
  std::vector<std::unique_ptr<TLinePair>> FLines;
  bool FBidirectional = true;
  bool FMultipleOwners = true;
  bool FOwnerSwapping = false;
  bool FMultipleAttachments = true;
  bool FAttachmentsAllowed = true;
  bool FMultipleContainments = true;
  bool FContainmentsAllowed = true;
  float FMinContainerHeight = 32;
  bool FUseDefaultAnchors = true;
  std::vector<TFlowChartPatternAnchor> FAnchors;
  /// A component of this pattern, made by its setup. Guarded: reads null once the
  /// caller frees it.
  TGuardedPtr<TFlowChartShadowEffect> FShadow;

  TPointF FPosition;
  float FWidth = 240;
  float FHeight = 32;
  TFlowChartMargins FMargins;
  TFlowChartAlign FAlign = TFlowChartAlign::None;
  /// Cleared by the canvas's own teardown (it takes every pattern off its box), and
  /// reads null from the start of the canvas's end.
  TGuardedPtr<TFlowChartFrame> FParentBox;
  /// Cleared by the parent's teardown (ReleasePattern takes its visual children out);
  /// a child that goes leaves FVisualChildren of its parent. Guarded: the parent is
  /// whatever the caller named, and reads null from the start of its end.
  TGuardedPtr<TFlowChartPattern> FParentPattern;
  TFlowChartWeakList<TFlowChartPattern> FVisualChildren;
  bool FRealigning = false;
  bool FAdjustingHeight = false;
  bool FDestroying = false;
};

/// Whether AOwner is AComponent or owns it, directly or further up its owners.
bool OwnsOrIs(const TComponent* AOwner, const TComponent* AComponent) noexcept;
/// Whether AHolder is APattern or holds it: APattern is drawn inside AHolder's
/// shape, directly or inside patterns that AHolder holds.
bool HoldsOrIs(const TFlowChartPattern* AHolder, const TFlowChartPattern* APattern) noexcept;

/// Registers the five pattern classes with the class registry; Unregister removes them.
void RegisterFlowChartClasses();
void UnregisterFlowChartClasses();

} // namespace Vorlane
