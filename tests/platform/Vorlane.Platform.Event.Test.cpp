// The contract for caller code: one event type, pins, names, FreeLater and the line
// that ends a program that frees what a running call still uses.

#include "Vorlane.Platform.Event.h"
#include "Vorlane.Platform.FmxObject.h"
#include "Vorlane.Platform.FreeLater.h"
#include "Vorlane.Platform.SysUtils.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Vorlane {

/// A sender with an event, as the library's classes have them.
class TEventProbe : public TFmxObject {
  VORLANE_CLASS(TEventProbe, TFmxObject)
public:
  explicit TEventProbe(TComponent* AOwner) : TFmxObject(AOwner) {}
  TEvent<void(TObject* ASender, TComponent* AItem)> OnPoke;
  TEvent<int(int AValue)> OnAsk;
  /// Fires OnPoke, prepared to lose only itself; reads its name afterwards, as a
  /// running call goes on with what it pins.
  std::string Poke(TComponent* AItem) {
    TFreeLaterHold Hold;
    if (!OnPoke.Call({.Event = "OnPoke", .Sender = this, .MayLose = {this}}, this, AItem)) return "gone";
    return Name();
  }
};

VORLANE_DEFINE_CLASS(TEventProbe, "Vorlane.Tests") {}

namespace {

TEST(TEvent, IsSetClearedAndTestedAsAFunctionAndFiresOnlyThroughItsCall) {
  auto Probe = Create<TEventProbe>(nullptr);
  EXPECT_FALSE(Probe->OnPoke);
  EXPECT_TRUE(Probe->OnPoke == nullptr);
  EXPECT_TRUE(Probe->OnPoke.Call({.Event = "OnPoke"}, nullptr, nullptr)); // unset: nothing runs
  int Calls = 0;
  Probe->OnPoke = [&](TObject*, TComponent*) { ++Calls; };
  EXPECT_TRUE(Probe->OnPoke);
  EXPECT_EQ(Probe->Poke(nullptr), "");
  EXPECT_EQ(Calls, 1);
  Probe->OnPoke = nullptr;
  EXPECT_FALSE(Probe->OnPoke);

  int Answer = 0;
  Probe->OnAsk = [](int A) { return A * 2; };
  EXPECT_TRUE(Probe->OnAsk.CallInto(Answer, {.Event = "OnAsk", .Sender = Probe.get()}, 21));
  EXPECT_EQ(Answer, 42);
}

TEST(TEvent, AOneShotHandlerThatClearsOrReplacesItselfRunsToItsEnd) {
  auto Probe = Create<TEventProbe>(nullptr);
  std::vector<std::string> Seen;
  Probe->OnPoke = [&, Text = std::string("captured text")](TObject*, TComponent*) {
    Probe->OnPoke = [&](TObject*, TComponent*) { Seen.push_back("replacement"); };
    Seen.push_back(Text); // the first handler's captures still live
  };
  Probe->Poke(nullptr);
  Probe->Poke(nullptr);
  EXPECT_EQ(Seen, (std::vector<std::string>{"captured text", "replacement"}));
}

TEST(TEvent, ANamedObjectFreedDirectlyStopsTheCallCleanly) {
  auto Owner = Create<TComponent>(nullptr);
  auto* Probe = CreateOwned<TEventProbe>(Owner.get());
  TGuardedPtr<TEventProbe> Watch = Probe;
  Probe->OnPoke = [&](TObject* ASender, TComponent*) { delete ASender; };
  EXPECT_EQ(Probe->Poke(nullptr), "gone");
  EXPECT_EQ(Watch, nullptr);
  EXPECT_EQ(Owner->ComponentCount(), 0);
}

TEST(TEvent, FreeLaterKeepsThePinnedObjectsUntilTheOutermostCallReturns) {
  auto Root = Create<TEventProbe>(nullptr);
  auto* Probe = CreateOwned<TEventProbe>(Root.get());
  Probe->SetName("Probe");
  auto* Item = CreateOwned<TComponent>(Root.get());
  TGuardedPtr<TEventProbe> RootWatch = Root.get(), ProbeWatch = Probe;
  TGuardedPtr<TComponent> ItemWatch = Item;
  Probe->OnPoke = [&](TObject*, TComponent* AItem) {
    FreeLater(AItem);
    FreeLater(Probe);
    EXPECT_NE(ItemWatch, nullptr); // still lives and works while the call runs
    EXPECT_EQ(FreeLaterPending(), 2);
  };
  EXPECT_EQ(Probe->Poke(Item), "Probe");
  EXPECT_EQ(ProbeWatch, nullptr);
  EXPECT_EQ(ItemWatch, nullptr);
  EXPECT_EQ(FreeLaterPending(), 0);

  // Without a running call FreeLater frees at once; the owner's release form too.
  auto* Other = CreateOwned<TComponent>(Root.get());
  TGuardedPtr<TComponent> OtherWatch = Other;
  FreeLater(Other);
  EXPECT_EQ(OtherWatch, nullptr);
  std::unique_ptr<TComponent> Loose = Create<TComponent>(nullptr);
  TGuardedPtr<TComponent> LooseWatch = Loose.get();
  FreeLater(std::move(Loose));
  EXPECT_EQ(LooseWatch, nullptr);
  EXPECT_NE(RootWatch, nullptr);
}

TEST(TEvent, AnObjectFreedDirectlyAndThroughFreeLaterGoesOnce) {
  auto Root = Create<TEventProbe>(nullptr);
  auto* Probe = CreateOwned<TEventProbe>(Root.get());
  auto* Spare = CreateOwned<TComponent>(Root.get());
  Probe->OnPoke = [&](TObject*, TComponent*) {
    FreeLater(Spare);
    delete Spare; // not used by the call: a direct free is allowed
  };
  Probe->Poke(nullptr);
  EXPECT_EQ(Root->ComponentCount(), 1);
}

TEST(TEvent, APublicCallThatWouldFreeAPinnedObjectIsRefused) {
  auto Root = Create<TEventProbe>(nullptr);
  auto* Probe = CreateOwned<TEventProbe>(Root.get());
  bool Refused = false;
  Probe->OnPoke = [&](TObject*, TComponent*) {
    try {
      RefuseWhilePinned(Root.get(), "cannot clear the root while it is in use");
    } catch (const EInvalidOperation& E) {
      Refused = std::string(E.what()) == "cannot clear the root while it is in use";
    }
  };
  Probe->Poke(nullptr);
  EXPECT_TRUE(Refused);
  EXPECT_FALSE(IsPinned(Root.get()));
  EXPECT_NO_THROW(RefuseWhilePinned(Root.get(), "not pinned now"));
}

TEST(TEvent, ALoopOfOwnersAndParentsIsPinnedOnce) {
  auto Root = Create<TEventProbe>(nullptr);
  auto* A = CreateOwned<TEventProbe>(Root.get());
  auto* B = CreateOwned<TEventProbe>(Root.get());
  B->SetParent(A);
  A->SetParent(Root.get());
  int Calls = 0;
  B->OnPoke = [&](TObject*, TComponent*) {
    ++Calls;
    EXPECT_TRUE(IsPinned(A));
    EXPECT_TRUE(IsPinned(Root.get()));
  };
  B->Poke(nullptr);
  EXPECT_EQ(Calls, 1);
}

using TEventDeathTest = ::testing::Test;

TEST(TEventDeathTest, FreeingWhatTheCallUsesEndsTheProgramWithOneLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The sender's owner, an object handed to the handler, and an object held across the
  // call: each freed directly ends the program before anything reads freed memory.
  EXPECT_DEATH(
      {
        auto Root = Create<TEventProbe>(nullptr);
        Root->SetName("Root");
        auto* Probe = CreateOwned<TEventProbe>(Root.get());
        Probe->OnPoke = [&](TObject*, TComponent*) { Root.reset(); };
        Probe->Poke(nullptr);
      },
      "TEventProbe \"Root\" was freed during OnPoke while that call still uses it: free it with FreeLater");
  EXPECT_DEATH(
      {
        auto Root = Create<TEventProbe>(nullptr);
        auto* Probe = CreateOwned<TEventProbe>(Root.get());
        auto* Item = CreateOwned<TComponent>(Root.get());
        Item->SetName("Item");
        Probe->OnPoke = [&](TObject*, TComponent* AItem) { delete AItem; };
        Probe->Poke(Item);
      },
      "TComponent \"Item\" was freed during OnPoke while that call still uses it: free it with FreeLater");
  EXPECT_DEATH(
      {
        auto Root = Create<TEventProbe>(nullptr);
        auto* Held = CreateOwned<TComponent>(Root.get());
        Held->SetName("Held");
        bool Answer = CallOut({.Event = "Render", .Sender = Root.get(), .Holds = {Held}}, [&] { delete Held; });
        (void)Answer;
      },
      "TComponent \"Held\" was freed during Render while that call still uses it: free it with FreeLater");
}

} // namespace
} // namespace Vorlane
