#pragma once
// The flow-chart canvas: the content box that holds the top-level patterns and
// the lines, the template collection, pattern building and drops on empty canvas.
// It is toolkit-free; a view mirrors it through IFlowChartObserver.

#include "Vorlane.Platform.Classes.h"
#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.UI.FlowChart.Template.h"
#include "Vorlane.UI.FlowChart.Types.h"
#include "Vorlane.UI.FlowChart.WeakList.h"

#include <memory>
#include <string_view>
#include <vector>

namespace Vorlane {

class TBitmap;
/// Bitmaps an application hands to the canvas and to SetIconImage, by index.
using TFlowChartImageList = std::vector<std::shared_ptr<const TBitmap>>;

/// The side panel the canvas asks to rebuild its structure tree.
///
/// A manager keeps the list of the canvases that name it, whichever canvas it shows
/// itself: when it goes, each of them forgets it, so that no canvas calls a freed
/// manager after a drop or an unlink.
class IFlowChartManager {
public:
  IFlowChartManager() = default;
  IFlowChartManager(const IFlowChartManager&) = delete;
  IFlowChartManager& operator=(const IFlowChartManager&) = delete;
  /// Every canvas that still names this manager forgets it.
  virtual ~IFlowChartManager();
  virtual void UpdateTreeView() = 0;
  /// The canvas the manager shows is going away.
  virtual void FlowChartDestroyed(TFlowChartFrame* AFlowChart) = 0;

protected:
  /// Makes every canvas naming this manager forget it. A manager whose teardown can
  /// reach a canvas calls it first; the base destructor calls it again regardless.
  void ReleaseFlowCharts() noexcept;

private:
  friend class TFlowChartFrame;
  /// The canvases whose Manager is this one; each leaves the list when it is
  /// re-pointed or freed.
  TFlowChartWeakList<TFlowChartFrame> FNamedBy;
};

/// What a view of the canvas hears. Removals arrive before the object is freed.
///
/// An observer keeps the list of the canvases it observes: when it goes, each of them
/// forgets it.
class IFlowChartObserver {
public:
  IFlowChartObserver() = default;
  IFlowChartObserver(const IFlowChartObserver&) = delete;
  IFlowChartObserver& operator=(const IFlowChartObserver&) = delete;
  /// Every canvas that still reports to this observer forgets it.
  virtual ~IFlowChartObserver();
  /// A pattern was put on the canvas, top-level or inside another pattern.
  virtual void PatternShown(TFlowChartPattern* APattern) = 0;
  /// Position, size, parent or look changed.
  virtual void PatternChanged(TFlowChartPattern* APattern) = 0;
  /// The pattern leaves the canvas or is freed.
  virtual void PatternHidden(TFlowChartPattern* APattern) = 0;
  /// A line was created or routed again.
  virtual void LineChanged(TFlowChartLine* ALine) = 0;
  virtual void LineRemoved(TFlowChartLine* ALine) = 0;

private:
  friend class TFlowChartFrame;
  /// The canvases whose Observer is this one; each leaves the list when it is
  /// re-pointed or freed.
  TFlowChartWeakList<TFlowChartFrame> FObserved;
};

/// The content box: owner of the top-level patterns.
class TFlowChartBox : public TComponent {
  VORLANE_CLASS(TFlowChartBox, TComponent)
  using TComponent::TComponent;
};

/// The canvas of the node-graph editor.
class TFlowChartFrame : public TComponent {
  VORLANE_CLASS(TFlowChartFrame, TComponent)
  explicit TFlowChartFrame(TComponent* AOwner);
  ~TFlowChartFrame() override;
  /// Frees the patterns and unhooks the links while the whole object exists.
  void BeforeDestruction() override;

  /// The content box. One the caller freed (with the patterns it owned) is replaced
  /// by an empty one here, so that the canvas keeps building.
  TFlowChartBox* FlowChartBox();
  TFlowChartTemplates& Templates();
  bool IsDragging() const noexcept { return FIsDragging; }
  void SetIsDragging(bool AValue) noexcept { FIsDragging = AValue; }
  /// Where the current drag started, in content coordinates.
  TPointF MouseDownPos() const noexcept { return FMouseDownPos; }
  void SetMouseDownPos(TPointF AValue) noexcept { FMouseDownPos = AValue; }
  TAlphaColor DefaultLineColor() const noexcept { return FDefaultLineColor; }
  void SetDefaultLineColor(TAlphaColor AValue) noexcept { FDefaultLineColor = AValue; }
  IFlowChartManager* Manager() const noexcept { return FManager; }
  /// Null clears the manager; a manager clears itself here when it goes away.
  void SetManager(IFlowChartManager* AValue);
  /// Pictures kept for the canvas's users; the canvas itself does not read them.
  const TFlowChartImageList& Images() const noexcept { return FImages; }
  void SetImages(TFlowChartImageList AValue) { FImages = std::move(AValue); }
  /// Rebuilds the manager's tree, when there is a manager.
  void RefreshManager();
  /// Rebuilds the manager's tree at the next drain of FreeLater's queue, once however
  /// often it is asked before then (each pattern that goes asks).
  void RefreshManagerLater();

  /// Registers APatternTemplate as the prototype of a new template. The canvas does
  /// not take the prototype.
  TFlowChartTemplate* AddTemplate(std::string AID, TFlowChartPattern* APatternTemplate, const TClassInfo* AOwnerClass);

  /// Each returns the new pattern, owned by AParent, or null when there is no template.
  TFlowChartPattern* BuildPattern(TComponent* AParent, TObject* AInstance);
  TFlowChartPattern* BuildPattern(TComponent* AParent, std::string_view AID, TObject* AInstance);
  TFlowChartPattern* BuildPattern(TComponent* AParent, const TClassInfo* AOwnerClass, TObject* AInstance);
  TFlowChartPattern* BuildPattern(TComponent* AParent, TFlowChartTemplate* ATemplate, TObject* AInstance);

  /// Frees the top-level patterns (and with them what they own and their lines).
  /// Raises EInvalidOperation, before anything went, while a running call out (a
  /// pattern's handler) still uses one of them.
  virtual void Clear();
  /// The first top-level pattern standing for AInstance, or null.
  virtual TFlowChartPattern* FindPattern(const TObject* AInstance) const;
  /// How far the view has scrolled the content box.
  virtual TPointF GetScrollOffset() const { return FScrollOffset; }
  void SetScrollOffset(TPointF AValue) noexcept { FScrollOffset = AValue; }
  /// The visible height of the content box; where a freshly built pattern starts.
  float BoxHeight() const noexcept { return FBoxHeight; }
  void SetBoxHeight(float AValue) noexcept { FBoxHeight = AValue; }

  /// The drag machinery: ASource dragged over or dropped on empty canvas at APoint,
  /// in the content box's visible coordinates.
  /// Asks the step DoDragOver: an override answers and frees nothing.
  TDragOperation DragOver(TObject* ASource, TPointF APoint);
  void DragDrop(TObject* ASource, TPointF APoint) { DoDragDrop(ASource, APoint); }

  /// The patterns drawn directly on the content box, in the order they were put there.
  std::vector<TFlowChartPattern*> TopLevelPatterns() const { return FTopLevel.Live(); }
  IFlowChartObserver* Observer() const noexcept { return FObserver; }
  /// Null clears the observer; an observer clears itself here when it goes away.
  void SetObserver(IFlowChartObserver* AValue);

protected:
  friend class TFlowChartPattern;
  friend class TFlowChartLine;
  friend class IFlowChartManager;
  friend class IFlowChartObserver;
  virtual TFlowChartPattern* DoBuildPattern(TComponent* AParent, TFlowChartTemplate* ATemplate, TObject* AInstance);
  virtual TDragOperation DoDragOver(TObject* ASource, TPointF APoint);
  virtual void DoDragDrop(TObject* ASource, TPointF APoint);

private:
  void ReleaseCanvas();
  /// Frees the top-level patterns, without asking whether a running call uses them.
  void ClearPatterns();
  /// A component of the canvas. Guarded: reads null once the caller frees it.
  TGuardedPtr<TFlowChartBox> FFlowChartBox;
  std::unique_ptr<TFlowChartTemplates> FTemplates;
  bool FIsDragging = false;
  TPointF FMouseDownPos;
  TAlphaColor FDefaultLineColor = 0xFFFFFFFF;
  /// The manager lists this canvas (FNamedBy) and clears this (SetManager) when it goes.
  IFlowChartManager* FManager = nullptr;
  /// A rebuild of the manager's tree waits in FreeLater's queue.
  bool FRefreshQueued = false;
  TPointF FScrollOffset;
  float FBoxHeight = 480;
  /// Patterns drawn on the box: one that is freed or moved off takes itself out.
  TFlowChartWeakList<TFlowChartPattern> FTopLevel;
  /// The observer lists this canvas (FObserved) and clears this (SetObserver) when it goes.
  IFlowChartObserver* FObserver = nullptr;
  TFlowChartImageList FImages;
  /// The lines drawn on this canvas: a line takes itself out when freed, and the
  /// canvas makes those left forget it when it goes (their pattern may outlive it).
  std::vector<TGuardedPtr<TFlowChartLine>> FLines;
};

/// The number the last pattern built from a template received, process-wide.
int FlowChartPatternCounter() noexcept;

} // namespace Vorlane
