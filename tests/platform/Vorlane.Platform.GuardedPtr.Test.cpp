#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.Platform.CallOut.h"
#include "Vorlane.Platform.SysUtils.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace Vorlane {

/// Counts the removals it hears of, and may take a guarded pointer to what it loses.
class TGuardProbe : public TComponent {
  VORLANE_CLASS(TGuardProbe, TComponent)
  explicit TGuardProbe(TComponent* AOwner) : TComponent(AOwner) {}
  int Removals = 0;
  TComponent* Watched = nullptr;
  TGuardedPtr<TComponent> TakenWhileGoing;

protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override {
    TComponent::Notification(AComponent, AOperation);
    if (AOperation != TOperation::opRemove) return;
    ++Removals;
    if (AComponent == Watched) TakenWhileGoing = AComponent;
  }
};

VORLANE_DEFINE_CLASS(TGuardProbe, "Vorlane.Tests") {}

/// A plain object, no component: it has no free notification, only its weak block.
/// Tells what a weak reference to itself reads while it is being torn down.
class TPlainProbe : public TObject {
  VORLANE_CLASS(TPlainProbe, TObject)
public:
  TPlainProbe() = default;
  TPlainProbe** SeenInBeforeDestruction = nullptr;
  TGuardedPtr<TPlainProbe>* Self = nullptr;
  void BeforeDestruction() override {
    TObject::BeforeDestruction();
    if (SeenInBeforeDestruction && Self) *SeenInBeforeDestruction = Self->Get();
  }
};

VORLANE_DEFINE_CLASS(TPlainProbe, "Vorlane.Tests") {}

namespace {

TEST(TGuardedPtr, ReadsNullOnceItsComponentIsFreedInEveryCopy) {
  auto Target = Create<TGuardProbe>(nullptr);
  TGuardedPtr<TGuardProbe> Guard = Target.get();
  TGuardedPtr<TGuardProbe> Copy = Guard;
  TGuardedPtr<TComponent> Other(Target.get()); // a second, independent listener
  std::vector<TGuardedPtr<TGuardProbe>> Many(3, Guard);
  EXPECT_EQ(Guard.Get(), Target.get());
  EXPECT_EQ(Copy->Removals, 0);

  Target.reset();
  EXPECT_EQ(Guard, nullptr);
  EXPECT_EQ(Copy.Get(), nullptr);
  EXPECT_EQ(Other.Get(), nullptr);
  for (const auto& Each : Many) EXPECT_FALSE(Each);
  TGuardedPtr<TGuardProbe> Late = Copy; // a copy of a cleared pointer is cleared too
  EXPECT_EQ(Late.Get(), nullptr);
}

TEST(TGuardedPtr, AComponentFreedByItsOwnerOrLeavingItsScopeReadsNull) {
  auto Owner = Create<TComponent>(nullptr);
  auto* Member = CreateOwned<TGuardProbe>(Owner.get());
  TGuardedPtr<TGuardProbe> ToMember = Member;
  TGuardedPtr<TGuardProbe> ToLocal;
  {
    TGuardProbe Local(nullptr); // never deleted: only its destructor runs
    ToLocal = &Local;
    EXPECT_EQ(ToLocal.Get(), &Local);
  }
  EXPECT_EQ(ToLocal.Get(), nullptr);
  Owner.reset();
  EXPECT_EQ(ToMember.Get(), nullptr);
}

TEST(TGuardedPtr, AHolderFreedFirstLeavesNothingBehindInItsComponent) {
  auto Target = Create<TGuardProbe>(nullptr);
  auto Listener = Create<TGuardProbe>(nullptr);
  Target->FreeNotification(Listener.get());
  {
    auto Holder = std::make_unique<TGuardedPtr<TGuardProbe>>(Target.get());
    TGuardedPtr<TGuardProbe> Copy = *Holder;
    Holder.reset();
    EXPECT_EQ(Copy.Get(), Target.get()); // the copy still listens
  }
  // The guards left without a word to the component, and its end reaches only the real listener.
  EXPECT_EQ(Target->Removals, 0);
  Target.reset();
  EXPECT_EQ(Listener->Removals, 1);
}

TEST(TGuardedPtr, MovesAndReassignmentsWatchOnlyTheComponentHeldNow) {
  auto First = Create<TGuardProbe>(nullptr);
  auto Second = Create<TGuardProbe>(nullptr);
  TGuardedPtr<TGuardProbe> Guard = First.get();
  TGuardedPtr<TGuardProbe> Moved = std::move(Guard);
  EXPECT_EQ(Guard.Get(), nullptr); // NOLINT(bugprone-use-after-move): a moved-from guard is empty
  EXPECT_EQ(Moved.Get(), First.get());

  Moved = Second.get();
  First.reset(); // no longer watched: the guard keeps the second
  EXPECT_EQ(Moved.Get(), Second.get());
  TGuardedPtr<TGuardProbe> Assigned;
  Assigned = Moved;
  Moved = nullptr;
  EXPECT_EQ(Moved.Get(), nullptr);
  EXPECT_EQ(Assigned.Get(), Second.get());
  const TGuardedPtr<TGuardProbe>& Same = Assigned;
  Assigned = Same; // assigning a guard to itself keeps the target
  EXPECT_EQ(Assigned.Get(), Second.get());
  Second.reset();
  EXPECT_EQ(Assigned.Get(), nullptr);
}

TEST(TGuardedPtr, AComponentAlreadyGoingIsNeverHeld) {
  auto Target = Create<TGuardProbe>(nullptr);
  auto Listener = Create<TGuardProbe>(nullptr);
  Listener->Watched = Target.get();
  Target->FreeNotification(Listener.get());
  Target.reset(); // the listener takes a guard to it while hearing of its end
  EXPECT_EQ(Listener->Removals, 1);
  EXPECT_EQ(Listener->TakenWhileGoing.Get(), nullptr);
}

TEST(TGuardedPtr, AnyObjectReadsNullFromTheMomentItsEndBegins) {
  // Deleted: null already while BeforeDestruction() runs, and in every copy after.
  auto Target = std::make_unique<TPlainProbe>();
  TGuardedPtr<TPlainProbe> Guard = Target.get();
  TGuardedPtr<TObject> AsBase(Target.get());
  TPlainProbe* Seen = Target.get();
  Target->Self = &Guard;
  Target->SeenInBeforeDestruction = &Seen;
  EXPECT_EQ(Guard.Get(), Target.get());
  Target.reset();
  EXPECT_EQ(Seen, nullptr);
  EXPECT_EQ(Guard.Get(), nullptr);
  EXPECT_EQ(AsBase.Get(), nullptr);

  // Never deleted (a local, a member of something else): its destructor closes it.
  TGuardedPtr<TPlainProbe> ToLocal;
  {
    TPlainProbe Local;
    ToLocal = &Local;
    EXPECT_EQ(ToLocal.Get(), &Local);
  }
  EXPECT_EQ(ToLocal.Get(), nullptr);
  TGuardedPtr<TPlainProbe> Late = ToLocal;
  EXPECT_EQ(Late.Get(), nullptr);
}

TEST(TGuardedPtr, AComponentIsNullToItsOwnListenersWhileTheyHearOfItsEnd) {
  // A listener that keeps a weak reference to what it watches never reaches it while
  // being told it goes: the reference reads null before the first notification.
  struct TListener : TGuardProbe {
    using TGuardProbe::TGuardProbe;
    TGuardedPtr<TComponent> Held;
    bool HeldWasNull = false;
    void Notification(TComponent* AComponent, TOperation AOperation) override {
      TGuardProbe::Notification(AComponent, AOperation);
      if (AOperation == TOperation::opRemove) HeldWasNull = Held.Get() == nullptr;
    }
  };
  auto Target = Create<TGuardProbe>(nullptr);
  TListener Listener(nullptr);
  Listener.Held = Target.get();
  Target->FreeNotification(&Listener);
  Target.reset();
  EXPECT_TRUE(Listener.HeldWasNull);
  EXPECT_EQ(Listener.Removals, 1);
}

TEST(CallOut, RunsTheCallAndLetsItsPinsGoOnEveryWayOut) {
  auto Kept = Create<TGuardProbe>(nullptr);
  int Runs = 0;
  CallOut({.Event = "Test", .Sender = Kept.get()}, [&] {
    ++Runs;
    EXPECT_TRUE(IsPinned(Kept.get()));
  });
  EXPECT_EQ(Runs, 1);
  EXPECT_FALSE(IsPinned(Kept.get()));
  EXPECT_THROW(CallOut({.Event = "Test", .Holds = {Kept.get()}}, [] { throw EAbort("stop"); }), EAbort);
  EXPECT_FALSE(IsPinned(Kept.get()));
  EXPECT_EQ(RunningCallOuts(), 0);
}

} // namespace
} // namespace Vorlane
