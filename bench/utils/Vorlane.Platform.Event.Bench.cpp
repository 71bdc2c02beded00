// What the contract for caller code costs a call out: one event fired through its
// contract (a copy of the handler, the sender pinned with its owners) against the same
// handler called as a plain std::function.

#include "Vorlane.Platform.Event.h"
#include "Vorlane.Platform.FmxObject.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

namespace {

using namespace Vorlane;

struct TBenchScene {
  std::unique_ptr<TFmxObject> Root = Create<TFmxObject>(nullptr);
  TFmxObject* Group = CreateOwned<TFmxObject>(Root.get());
  TFmxObject* Sender = CreateOwned<TFmxObject>(Root.get());
  TBenchScene() {
    Group->SetParent(Root.get());
    Sender->SetParent(Group);
  }
};

void BM_PlainFunctionCall(benchmark::State& AState) {
  TBenchScene Scene;
  int Count = 0;
  const std::function<void(TObject*, int)> Handler = [&Count](TObject*, int AValue) { Count += AValue; };
  for (auto _ : AState) {
    if (Handler) Handler(Scene.Sender, 1);
    benchmark::DoNotOptimize(Count);
  }
}
BENCHMARK(BM_PlainFunctionCall);

void BM_EventCallWithPins(benchmark::State& AState) {
  TBenchScene Scene;
  int Count = 0;
  TEvent<void(TObject*, int)> OnPoke = [&Count](TObject*, int AValue) { Count += AValue; };
  for (auto _ : AState) {
    OnPoke.Call({.Event = "OnPoke", .Sender = Scene.Sender}, Scene.Sender, 1);
    benchmark::DoNotOptimize(Count);
  }
}
BENCHMARK(BM_EventCallWithPins);

void BM_EventCallUnset(benchmark::State& AState) {
  TBenchScene Scene;
  TEvent<void(TObject*, int)> OnPoke;
  for (auto _ : AState) {
    OnPoke.Call({.Event = "OnPoke", .Sender = Scene.Sender}, Scene.Sender, 1);
    benchmark::DoNotOptimize(OnPoke);
  }
}
BENCHMARK(BM_EventCallUnset);

} // namespace
