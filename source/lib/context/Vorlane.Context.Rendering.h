#pragma once
// The context's side of render passes: a TRenderPass is one extra rendering of
// the scene (or of a rectangle) into an off-screen target before or after the
// main rendering; TRenderPasses is a context's dictionary of passes by id. Also
// the scene's fog settings and the record through which the viewport hands its
// rendering procedures to the passes.

#include "Vorlane.Context.Types.h"
#include "Vorlane.Platform.Classes.h"
#include "Vorlane.Platform.Colors.h"
#include "Vorlane.Platform.Context3D.h"
#include "Vorlane.Platform.Event.h"
#include "Vorlane.Platform.GuardedPtr.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Vorlane {

class TMaterial;
class TMaterialSource;
class TRenderPass;
class TVorlaneContext;
class TVorlaneRenderPassController;

enum class TRenderPassType : std::uint8_t { Pre, Intermediate, Post };
enum class TRenderPassMethod : std::uint8_t { RenderListToFBO, RectToFBO };
enum class TRenderPassRenderingProc : std::uint8_t { DefaultRendering, ListRendering };

struct TRenderContext;
using PRenderContext = TRenderContext*;

using TOnRenderingPass = TEvent<void(TContext3D* AContext, int ACount, TRenderPass* APass)>;
using TOnRenderPassApplyMaterial = TEvent<void(TMaterial* AOriginal, TMaterial* ANew)>;
using TRenderListProc = TEvent<void(PRenderContext ARenderContext)>;

/// The scene's fog, read by the materials.
struct TVorlaneFogSettings {
  bool Enabled = false;
  std::uint8_t Mode = 0;
  float Density = 0;
  float FogStart = 0;
  float FogEnd = 0;
  TAlphaColorF Color;

  static TVorlaneFogSettings Create(bool AEnabled, std::uint8_t AMode, float ADensity, float AFogStart,
                                    float AFogEnd) {
    return {AEnabled, AMode, ADensity, AFogStart, AFogEnd, {0, 0, 0, 1}};
  }
};

/// What a viewport hands to its passes for one rendering.
struct TRenderContext {
  // Weak: a pass's hook may free the viewport while the rendering runs.
  TGuardedPtr<TObject> Viewport;
  TRenderListProc DefaultRenderingProc;
  TRenderListProc ListRenderingProc;

  /// AContext is not kept.
  static TRenderContext Create(TContext3D* AContext, TObject* AViewport, TRenderListProc ADefaultRenderingProc,
                               TRenderListProc AListRenderingProc) {
    return {AViewport, std::move(ADefaultRenderingProc), std::move(AListRenderingProc)};
  }
};

/// One render pass registered with a context by its controller. The record is
/// its maker's (the controller that lists it, the renderer that runs it, or
/// whoever made it by hand): every list of a context names it weakly, so it
/// leaves them by going, whichever of record, controller, viewport or context
/// goes first.
class TRenderPass : public TObject {
public:
  /// A pass that renders on AContext. AController must be a
  /// TVorlaneRenderPassController whenever the pass is used.
  TRenderPass(TContext3D* AContext, TObject* AController);
  /// A pass that renders on its controller's renderer's context as it is at each
  /// use: a renderer makes its context anew when it is resized or rebuilt, and
  /// such a pass never draws through the one it freed.
  explicit TRenderPass(TVorlaneRenderPassController* AController);
  ~TRenderPass() override = default;
  TRenderPass(const TRenderPass&) = delete;
  TRenderPass& operator=(const TRenderPass&) = delete;

  const std::string& Id() const noexcept { return FId; }
  void SetId(std::string AId) { FId = std::move(AId); }
  TRenderPassType _Type() const noexcept { return FType; }
  void Set_Type(TRenderPassType AType) noexcept { FType = AType; }
  TRenderPassMethod Method() const noexcept { return FMethod; }
  void SetMethod(TRenderPassMethod AMethod) noexcept { FMethod = AMethod; }
  /// The context the pass renders on now; null when its controller has no
  /// renderer (a pass that follows its controller's renderer).
  TContext3D* Context() const;
  /// Null once the controller is gone.
  TObject* Controller() const noexcept { return FController.Get(); }

  /// The controller's Enabled; false without a controller. EInvalidCast for a foreign controller.
  bool Enabled() const;
  void SetEnabled(bool AValue);

  TOnRenderingPass OnBeginRendering;
  TOnRenderingPass OnEndRendering;
  TOnRenderPassApplyMaterial OnApplyMaterial;

  /// Starts the pass's scene; false when the pass does not render this time.
  bool BeginScene();
  /// Ends what a successful BeginScene started (also when the pass was
  /// disabled in between).
  void EndScene();
  /// True while the end step of an iteration that failed runs (its begin, its
  /// drawing or its end raised): the controller puts back what it set up, but
  /// takes nothing of the iteration as done.
  bool IterationFailed() const noexcept { return FIterationFailed; }
  void SetIterationFailed(bool AValue) noexcept { FIterationFailed = AValue; }
  bool IsPrimitivesKindSupported(TPrimitivesKind AKind) const;
  int GetIterations() const;
  TMaterialSource* GetControllerShader() const;

private:
  TVorlaneRenderPassController* RequireController() const;

  std::string FId;
  TRenderPassType FType = TRenderPassType::Pre;
  TRenderPassMethod FMethod = TRenderPassMethod::RenderListToFBO;
  // Only for a pass made for a given context (null for one that follows its
  // controller's renderer, read at each use instead). Weak: a renderer makes its
  // context anew through its own calls, and the pass then has none to draw on.
  TGuardedPtr<TContext3D> FContext;
  // Weak: whoever made the pass may keep it past its controller.
  TGuardedPtr<TObject> FController;
  bool FFollowsController = false;
  TVorlaneContextSize FOldViewport{};
  bool FSceneBegun = false;
  bool FIterationFailed = false;
};

/// A context's passes by id. The dictionary names its passes weakly: each stays
/// its maker's, and one that goes leaves it by going. A pass taken out (removal,
/// Clear) leaves the context's other lists of passes as well.
class TRenderPasses {
public:
  explicit TRenderPasses(TVorlaneContext* AContext) : FContext(AContext) {}
  // The context's lists go with it: nothing to take the passes out of.
  ~TRenderPasses() = default;
  TRenderPasses(const TRenderPasses&) = delete;
  TRenderPasses& operator=(const TRenderPasses&) = delete;

  /// Adds APass under AId; an id whose pass is still there raises EListError.
  void Add(const std::string& AId, TRenderPass* APass);
  /// The pass under AId; null when there is none, or it went.
  TRenderPass* Find(const std::string& AId) const;
  /// Takes the entry out; the pass stays its maker's.
  void Remove(const std::string& AId);
  void Clear();
  /// The passes listed that are still there.
  int Count() const noexcept;

  /// Enabled passes of type Pre (Post), in insertion order.
  std::vector<TRenderPass*> GetPreProcessingPasses() const;
  std::vector<TRenderPass*> GetPostProcessingPasses() const;

private:
  std::vector<TRenderPass*> PassesOf(TRenderPassType AType) const;
  void Release(TRenderPass* APass) noexcept;
  // The context that owns this dictionary.
  TVorlaneContext* FContext;
  // Weak: each pass is its maker's.
  std::vector<std::pair<std::string, TGuardedPtr<TRenderPass>>> FEntries;
};

} // namespace Vorlane
