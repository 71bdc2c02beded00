#pragma once
// The scene the handler tests and the handler harness free from: two plain
// sentinels whose pixels no pass changes, a ball with a metal that samples the
// surroundings and a floor with a mirror's reflection, both shadowed, a proxy of
// the ball, and the three passes each drawing the scene on its own renderer.
// Objects go by name, so that a scene can be built without any of them.

#include "Vorlane.Rendering.GLTestFixture.h"

#include "Vorlane.Platform.Graphics.h"
#include "Vorlane.Platform.Objects3D.h"
#include "Vorlane.Platform.Rtti.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Vorlane {
class TVorlaneContext;
class TVorlaneRenderPassController;
} // namespace Vorlane

namespace Vorlane::Testing {

/// A caller's own 3D object: its draw and its children's draw run the hooks set.
class THandlerProbe : public TControl3D {
  VORLANE_CLASS(THandlerProbe, TControl3D)
public:
  explicit THandlerProbe(TComponent* AOwner) : TControl3D(AOwner) {}
  std::function<void()> OnDraw;
  std::function<void()> OnDrawChildren;

protected:
  // Each hook runs from a copy: it may clear or replace itself.
  void Render() override {
    if (const auto Hook = OnDraw) Hook();
  }
  void RenderChildren() override {
    if (const auto Hook = OnDrawChildren) Hook();
  }
};

/// Where a draw happens: the viewport's own pass or one of the scene's passes.
enum class TPassKind { Main, Shadow, Mirror, Environment, Other };
inline constexpr TPassKind kAllPasses[] = {TPassKind::Main, TPassKind::Shadow, TPassKind::Mirror,
                                           TPassKind::Environment};
const char* PassName(TPassKind AKind);
/// The scene's name of the pass object drawing as AKind.
const char* PassObjectName(TPassKind AKind);

class THandlerSceneGLTest : public TViewportGLTest {
protected:
  /// A fresh scene without the objects named in AOmit; the first frame is drawn
  /// and its sentinels' pixel counts kept.
  void Build(const std::set<std::string>& AOmit);
  /// Six cubes in a row, cube1 to cube6, each of its own colour (RowColour),
  /// without the one of index AOmit.
  void BuildRow(bool AOpaque, int AOmit = -1);
  static std::uint32_t RowColour(int AIndex);

  bool Alive(const std::string& AName) const;
  TComponent* Object(const std::string& AName) const;
  /// The named 3D object.
  TControl3D& Control(const std::string& AName) const;
  /// Frees the named object through its owner, as a caller does.
  void Free(const std::string& AName);
  /// Which pass draws on AContext.
  TPassKind PassOf(const TContext3D* AContext) const;
  TVorlaneRenderPassController* Pass(TPassKind AKind) const;

  TVorlaneContext& MainContext() const;
  /// Nothing open, nothing on the main context's stacks, no GL error.
  void ExpectNothingLeftOpen();
  /// Each living sentinel but those in AExcept covers as many pixels of its
  /// colour as it did in the scene's first frame.
  void ExpectSentinelsDrawn(const std::set<std::string>& AExcept);
  /// The next frame equals, pixel for pixel, the scene built without AGone; the
  /// fixture holds that fresh scene afterwards.
  void ExpectNextFrameEqualsSceneWithout(const std::set<std::string>& AGone);

  std::unique_ptr<TBitmap> Picture() const;
  static int CountOf(const TBitmap& APicture, std::uint32_t AColour);
  static int CountOf(const std::unique_ptr<TBitmap>& APicture, std::uint32_t AColour) { return CountOf(*APicture, AColour); }

  std::map<std::string, TGuardedPtr<TComponent>> FObjects;
  std::map<std::string, int> FSentinelCounts;
};

} // namespace Vorlane::Testing
