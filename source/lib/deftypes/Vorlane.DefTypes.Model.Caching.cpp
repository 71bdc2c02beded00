// Precomputing the frames of a model's animations.

#include "Vorlane.DefTypes.Model.h"

#include "Vorlane.DefTypes.Cache.Animation.h"

#include "Vorlane.Platform.Format.h"
#include "Vorlane.Platform.Log.h"
#include "Vorlane.Platform.Rtti.h"

#include <algorithm>
#include <chrono>

namespace Vorlane {

// Caches each selected animation whose buffering state is None. A single caching object, created
// on the first such animation, serves all of them, so none is created when nothing qualifies.
void TModelDef::CacheAnimations(const std::vector<TValue>& ASelected, TAnimationCachingFlags AFlags, TObject* AModel) {
  const auto Start = std::chrono::steady_clock::now();
  int Count = 0;
  if (FHasAnimations) {
    // An empty selection selects every animation; otherwise only string values equal to the
    // animation's id count, so non-string values select nothing.
    auto Selected = [&ASelected](const TAnimationDef& AAnimation) {
      if (ASelected.empty())
        return true;
      return std::any_of(ASelected.begin(), ASelected.end(), [&](const TValue& AValue) {
        return AValue.Kind() == TTypeKind::tkString && AValue.AsString() == AAnimation.Id();
      });
    };
    std::unique_ptr<TAnimationCaching> Caching;
    for (const auto& Animation : FAnimations)
      if (Selected(*Animation) && Animation->BufferingState() == TAnimationBufferingState::None) {
        if (!Caching)
          Caching = std::make_unique<TAnimationCaching>(this, AFlags, AModel);
        Animation->Cache(Caching.get());
        // Only animations that really have frames now are counted.
        if (Animation->BufferingState() == TAnimationBufferingState::Ready)
          ++Count;
      }
  }
  // Timing covers the whole call, so a model without animations still logs, with a count of 0.
  const double Elapsed =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count();
  Log::d("Caching {} animations: elapsed time {} ms", Count, FormatNumber(Elapsed, 2));
}

} // namespace Vorlane
