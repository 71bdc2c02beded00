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

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Vorlane {

class TMaterial;
class TMaterialSource;
class TRenderPass;
class TVorlaneRenderPassController;

enum class TRenderPassType : std::uint8_t { Pre, Intermediate, Post };
enum class TRenderPassMethod : std::uint8_t { RenderListToFBO, RectToFBO };
enum class TRenderPassRenderingProc : std::uint8_t { DefaultRendering, ListRendering };

struct TRenderContext;
using PRenderContext = TRenderContext*;

using TOnRenderingPass = std::function<void(TContext3D* AContext, int ACount, TRenderPass* APass)>;
using TOnRenderPassApplyMaterial = std::function<void(TMaterial* AOriginal, TMaterial* ANew)>;
using TRenderListProc = std::function<void(PRenderContext ARenderContext)>;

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
  // Not owned; lives for one rendering, during which the viewport exists.
  TObject* Viewport = nullptr;
  TRenderListProc DefaultRenderingProc;
  TRenderListProc ListRenderingProc;

  /// AContext is not kept.
  static TRenderContext Create(TContext3D* AContext, TObject* AViewport, TRenderListProc ADefaultRenderingProc,
                               TRenderListProc AListRenderingProc) {
    return {AViewport, std::move(ADefaultRenderingProc), std::move(AListRenderingProc)};
  }
};

/// One render pass registered with a context by its controller.
class TRenderPass {
public:
  /// A pass that renders on AContext. AController must be a
  /// TVorlaneRenderPassController whenever the pass is used.
  TRenderPass(TContext3D* AContext, TObject* AController);
  /// A pass that renders on its controller's renderer's context as it is at each
  /// use: a renderer makes its context anew when it is resized or rebuilt, and
  /// such a pass never draws through the one it freed.
  explicit TRenderPass(TVorlaneRenderPassController* AController);
  virtual ~TRenderPass() = default;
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
  TObject* Controller() const noexcept { return FController; }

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
  // Not owned; only for a pass made for a given context (null for one that
  // follows its controller's renderer, read at each use instead). Its maker
  // keeps the context for the pass's life.
  TContext3D* FContext;
  // Not owned: the controller takes the pass off the dictionary (its teardown
  // unregisters it) or frees the pass it made before it goes.
  TObject* FController;
  bool FFollowsController = false;
  TVorlaneContextSize FOldViewport{};
  bool FSceneBegun = false;
  bool FIterationFailed = false;
};

/// A context's passes by id. A pass that leaves the dictionary (removal, Clear,
/// destruction) leaves the context's other lists of passes as well, and is freed
/// unless its id is empty; such a pass stays its creator's.
class TRenderPasses {
public:
  explicit TRenderPasses(TContext3D* AContext) : FContext(AContext) {}
  ~TRenderPasses() { Clear(); }
  TRenderPasses(const TRenderPasses&) = delete;
  TRenderPasses& operator=(const TRenderPasses&) = delete;

  /// The context the pass renders on now; null when its controller has no
  /// renderer (a pass that follows its controller's renderer).
  TContext3D* Context() const;
  /// Adds APass under AId; an id already present raises EListError.
  void Add(const std::string& AId, TRenderPass* APass);
  TRenderPass* Find(const std::string& AId) const;
  /// Removes the entry (freeing the pass unless its id is empty).
  void Remove(const std::string& AId);
  void Clear();
  int Count() const noexcept { return static_cast<int>(FEntries.size()); }

  /// Enabled passes of type Pre (Post), in insertion order.
  std::vector<TRenderPass*> GetPreProcessingPasses() const;
  std::vector<TRenderPass*> GetPostProcessingPasses() const;

private:
  std::vector<TRenderPass*> PassesOf(TRenderPassType AType) const;
  // The context owns this dictionary, so it outlives it.
  TContext3D* FContext;
  void Release(TRenderPass* APass) noexcept;
  // Owned, except a pass under the empty id, which stays its creator's and is
  // taken off by it before it goes.
  std::vector<std::pair<std::string, TRenderPass*>> FEntries;
};

} // namespace Vorlane
