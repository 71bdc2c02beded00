#pragma once
// TGuardable: what a TGuardedPtr can watch. Every TObject is one; a class outside the
// object model (a stream, a node of a generated tree, an interface a caller
// implements) derives from it to be held weakly the same way.

#include <cstdint>

namespace Vorlane {

namespace Detail {
/// What the weak references to one object share: whether the object still lives,
/// false from the moment its destruction begins. Made on the first weak reference;
/// freed by whichever goes last, the object or its last weak reference. Main thread only.
struct TWeakBlock {
  bool Alive;
  std::uint32_t Refs;
};
} // namespace Detail

/// A base that hands out the block its weak references share and clears it when the
/// object ends. Costs one pointer until the first weak reference.
///
/// The block is cleared when destruction reaches this base, after the destructors of
/// the classes above it; a class whose destruction calls out to others calls
/// ForgetWeakReferences() first (TObject does so before BeforeDestruction()).
class TGuardable {
public:
  TGuardable() noexcept = default;
  TGuardable(const TGuardable&) noexcept {}
  TGuardable& operator=(const TGuardable&) noexcept { return *this; }

  /// The block a new weak reference to this object shares, with one more reference
  /// counted; null once the object's destruction has begun. See TGuardedPtr.
  Detail::TWeakBlock* AcquireWeakBlock() const;
  /// Gives back a reference taken by AcquireWeakBlock().
  static void ReleaseWeakBlock(Detail::TWeakBlock* ABlock) noexcept;

protected:
  ~TGuardable() { ForgetWeakReferences(); }
  /// Every weak reference reads null from here on, and no new one is handed out.
  void ForgetWeakReferences() noexcept;

private:
  bool FWeakClosed = false;
  mutable Detail::TWeakBlock* FWeakBlock = nullptr;
};

} // namespace Vorlane
