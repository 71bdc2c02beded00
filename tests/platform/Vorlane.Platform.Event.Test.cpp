// The contract for caller code: one event type, pins, FreeLater (run only when the
// thread's loop drains it) and the line that ends a program that frees what a running
// call still uses.

#include "Vorlane.Platform.Event.h"
#include "Vorlane.Platform.FmxObject.h"
#include "Vorlane.Platform.FreeLater.h"
#include "Vorlane.Platform.SysUtils.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Vorlane {

/// A sender with an event, as the library's classes have them.
class TEventProbe : public TFmxObject {
  VORLANE_CLASS(TEventProbe, TFmxObject)
public:
  explicit TEventProbe(TComponent* AOwner) : TFmxObject(AOwner) {}
  TEvent<void(TObject* ASender, TComponent* AItem)> OnPoke;
  TEvent<int(int AValue)> OnAsk;
  /// Fires OnPoke; reads its name afterwards, as a running call goes on with what it
  /// pins.
  std::string Poke(TComponent* AItem) {
    OnPoke.Call({.Event = "OnPoke", .Sender = this}, this, AItem);
    return Name();
  }
};

VORLANE_DEFINE_CLASS(TEventProbe, "Vorlane.Tests") {}

namespace {

TEST(TEvent, IsSetClearedAndTestedAsAFunctionAndFiresOnlyThroughItsCall) {
  auto Probe = Create<TEventProbe>(nullptr);
  EXPECT_FALSE(Probe->OnPoke);
  EXPECT_TRUE(Probe->OnPoke == nullptr);
  Probe->OnPoke.Call({.Event = "OnPoke"}, nullptr, nullptr); // unset: nothing runs
  int Calls = 0;
  Probe->OnPoke = [&](TObject*, TComponent*) { ++Calls; };
  EXPECT_TRUE(Probe->OnPoke);
  EXPECT_EQ(Probe->Poke(nullptr), "");
  EXPECT_EQ(Calls, 1);
  Probe->OnPoke = nullptr;
  EXPECT_FALSE(Probe->OnPoke);

  int Answer = 0;
  Probe->OnAsk = [](int A) { return A * 2; };
  Probe->OnAsk.CallInto(Answer, {.Event = "OnAsk", .Sender = Probe.get()}, 21);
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

TEST(TEvent, FreeLaterRunsOnlyAtTheDrainNeverInsideOrAtTheEndOfACall) {
  auto Root = Create<TEventProbe>(nullptr);
  auto* Probe = CreateOwned<TEventProbe>(Root.get());
  Probe->SetName("Probe");
  auto* Item = CreateOwned<TComponent>(Root.get());
  TGuardedPtr<TEventProbe> RootWatch = Root.get(), ProbeWatch = Probe;
  TGuardedPtr<TComponent> ItemWatch = Item;
  std::vector<std::string> Order;
  bool DrainedInside = true;
  Probe->OnPoke = [&](TObject*, TComponent* AItem) {
    FreeLater(AItem);
    FreeLater(Probe);
    FreeLater([&] { Order.push_back("change"); });
    // Asked for inside a call, a drain runs nothing and leaves the work for the loop.
    DrainedInside = DrainFreeLater();
    EXPECT_NE(ItemWatch, nullptr); // still lives and works while the call runs
    EXPECT_EQ(FreeLaterPending(), 3);
  };
  // A call inside another call: its end runs nothing either.
  Root->OnPoke = [&](TObject*, TComponent*) { EXPECT_EQ(Probe->Poke(Item), "Probe"); };
  EXPECT_EQ(Root->Poke(nullptr), "");
  EXPECT_FALSE(DrainedInside);
  EXPECT_NE(ProbeWatch, nullptr);
  EXPECT_NE(ItemWatch, nullptr);
  EXPECT_EQ(FreeLaterPending(), 3);

  // Nor does FreeLater free at once with no call running: everything waits for the drain.
  std::unique_ptr<TComponent> Loose = Create<TComponent>(nullptr);
  TGuardedPtr<TComponent> LooseWatch = Loose.get();
  FreeLater(std::move(Loose));
  auto* Other = CreateOwned<TComponent>(Root.get());
  TGuardedPtr<TComponent> OtherWatch = Other;
  FreeLater(Other, [&] {
    Order.push_back("release");
    delete Other;
  });
  EXPECT_NE(LooseWatch, nullptr);
  EXPECT_NE(OtherWatch, nullptr);

  EXPECT_TRUE(DrainFreeLater());
  EXPECT_EQ(ProbeWatch, nullptr);
  EXPECT_EQ(ItemWatch, nullptr);
  EXPECT_EQ(LooseWatch, nullptr);
  EXPECT_EQ(OtherWatch, nullptr);
  EXPECT_EQ(Order, (std::vector<std::string>{"change", "release"}));
  EXPECT_EQ(FreeLaterPending(), 0);
  EXPECT_NE(RootWatch, nullptr);
}

TEST(TEvent, WhatADrainedFreeQueuesRunsInTheSameDrain) {
  auto Root = Create<TEventProbe>(nullptr);
  auto* First = CreateOwned<TComponent>(Root.get());
  auto* Second = CreateOwned<TComponent>(Root.get());
  TGuardedPtr<TComponent> SecondWatch = Second;
  FreeLater(First, [&] {
    delete First;
    FreeLater(Second);
  });
  EXPECT_TRUE(DrainFreeLater());
  EXPECT_EQ(SecondWatch, nullptr);
  EXPECT_EQ(Root->ComponentCount(), 0);
}

TEST(TEvent, EachThreadDrainsOnlyItsOwnQueue) {
  auto Root = Create<TEventProbe>(nullptr);
  auto* Mine = CreateOwned<TComponent>(Root.get());
  TGuardedPtr<TComponent> MineWatch = Mine;
  FreeLater(Mine);
  int WorkerRan = 0;
  int WorkerPendingBefore = -1;
  bool WorkerDrained = false;
  std::thread Worker([&] {
    WorkerPendingBefore = FreeLaterPending(); // the main thread's work is not here
    FreeLater([&] { ++WorkerRan; });
    WorkerDrained = DrainFreeLater();
  });
  Worker.join();
  EXPECT_EQ(WorkerPendingBefore, 0);
  EXPECT_TRUE(WorkerDrained);
  EXPECT_EQ(WorkerRan, 1);
  EXPECT_NE(MineWatch, nullptr); // the worker's drain ran none of the main thread's work
  EXPECT_EQ(FreeLaterPending(), 1);

  // A worker's work left undrained runs when the worker ends, on the worker.
  std::thread Leaver([&] { FreeLater([&] { ++WorkerRan; }); });
  Leaver.join();
  EXPECT_EQ(WorkerRan, 2);
  EXPECT_NE(MineWatch, nullptr);
  EXPECT_TRUE(DrainFreeLater());
  EXPECT_EQ(MineWatch, nullptr);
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
  EXPECT_TRUE(DrainFreeLater());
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
  // The sender, the sender's owner, an object handed to the handler, and an object held
  // across the call: each freed directly ends the program before anything reads freed
  // memory.
  EXPECT_DEATH(
      {
        auto Root = Create<TEventProbe>(nullptr);
        auto* Probe = CreateOwned<TEventProbe>(Root.get());
        Probe->SetName("Probe");
        Probe->OnPoke = [&](TObject* ASender, TComponent*) { delete ASender; };
        Probe->Poke(nullptr);
      },
      "TEventProbe \"Probe\" was freed during OnPoke while that call still uses it: free it with FreeLater");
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
        CallOut({.Event = "Render", .Sender = Root.get(), .Holds = {Held}}, [&] { delete Held; });
      },
      "TComponent \"Held\" was freed during Render while that call still uses it: free it with FreeLater");
}

TEST(TEventDeathTest, EveryOwnerOfADeepChainIsPinned) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // No cap on what a call pins: the top of a chain 30 owners deep is as pinned as the
  // sender's own owner.
  EXPECT_DEATH(
      {
        auto Top = Create<TEventProbe>(nullptr);
        Top->SetName("Top");
        TEventProbe* Deepest = Top.get();
        for (int I = 0; I < 30; ++I) Deepest = CreateOwned<TEventProbe>(Deepest);
        Deepest->OnPoke = [&](TObject*, TComponent*) { Top.reset(); };
        Deepest->Poke(nullptr);
      },
      "TEventProbe \"Top\" was freed during OnPoke while that call still uses it: free it with FreeLater");
}

} // namespace
} // namespace Vorlane
