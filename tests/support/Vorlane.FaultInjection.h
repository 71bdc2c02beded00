#pragma once
// Fault injection for tests, in the manner of a database's fault-injection tests: a
// counter makes the k-th step of chosen kinds fail, and a loop runs an operation with
// k = 1, 2, ... until it completes without reaching the fault. After each failed run
// the caller compares the state with the state before and uses it again.

#include "Vorlane.Platform.EnumSet.h"
#include "Vorlane.Platform.FaultPoints.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <utility>

namespace Vorlane::Testing {

using TFaultSteps = TEnumSet<TFaultStep>;

/// Every step kind of a frame, and every step kind of a file or archive operation.
inline constexpr TFaultSteps FrameFaultSteps{TFaultStep::Draw, TFaultStep::MaterialApply, TFaultStep::PassBegin,
                                            TFaultStep::PassEnd, TFaultStep::FrameBufferBind,
                                            TFaultStep::TextureUpload, TFaultStep::TranslucentBegin};
inline constexpr TFaultSteps FileFaultSteps{TFaultStep::FileWrite, TFaultStep::FileRename, TFaultStep::ZipAdd,
                                           TFaultStep::ZipReplace, TFaultStep::ZipDelete, TFaultStep::ZipCommit};

/// True when the long loops are asked for (VORLANE_FAULTS_FULL=1).
inline bool FullFaultRuns() {
  const char* Value = std::getenv("VORLANE_FAULTS_FULL");
  return Value && std::string(Value) == "1";
}

/// For its lifetime, counts the steps of ASteps and fails the AFailAt-th of them
/// (1-based; 0 only counts) by raising EInjectedFault. Restores what was installed
/// before, so a test leaves no injector behind.
class TFaultInjection {
public:
  TFaultInjection(TFaultSteps ASteps, int AFailAt) : FState(std::make_shared<TState>()) {
    FState->Steps = ASteps;
    FState->FailAt = AFailAt;
    FPrevious = SetFaultInjector([State = FState](TFaultStep AStep) {
      if (!State->Steps.Contains(AStep)) {
        // Steps of other kinds go to the injector installed before (a file system
        // that TNoFallocate stands for, say).
        if (State->Previous) State->Previous(AStep);
        return;
      }
      ++State->Count;
      if (State->Lifted || State->Fired || State->Count != State->FailAt) return;
      State->Fired = true;
      State->FiredStep = AStep;
      throw EInjectedFault("injected fault at " + std::string(FaultStepName(AStep)) + " #" +
                           std::to_string(State->Count));
    });
    FState->Previous = FPrevious;
  }
  ~TFaultInjection() { SetFaultInjector(std::move(FPrevious)); }
  TFaultInjection(const TFaultInjection&) = delete;
  TFaultInjection& operator=(const TFaultInjection&) = delete;

  /// Steps of the watched kinds seen so far.
  int Count() const { return FState->Count; }
  bool Fired() const { return FState->Fired; }
  TFaultStep FiredStep() const { return FState->FiredStep; }
  /// From now on nothing fails; steps are still counted.
  void Lift() { FState->Lifted = true; }

private:
  struct TState {
    TFaultSteps Steps;
    int FailAt = 0;
    int Count = 0;
    bool Fired = false;
    bool Lifted = false;
    TFaultStep FiredStep = TFaultStep::Draw;
    TFaultInjector Previous;
  };
  std::shared_ptr<TState> FState;
  TFaultInjector FPrevious;
};

/// For its lifetime, files are saved in place as on a file system without
/// fallocate of its own (ramfs, ext3, NFS version 3): space is reserved by writing
/// into each block. Fault injections made meanwhile keep it.
class TNoFallocate {
public:
  TNoFallocate()
      : FPrevious(SetFaultInjector([](TFaultStep AStep) {
          if (AStep == TFaultStep::FileAllocate) throw EInjectedFault("no fallocate on this file system");
        })) {}
  ~TNoFallocate() { SetFaultInjector(std::move(FPrevious)); }
  TNoFallocate(const TNoFallocate&) = delete;
  TNoFallocate& operator=(const TNoFallocate&) = delete;

private:
  TFaultInjector FPrevious;
};

/// What one run under a fault did.
struct TFaultRun {
  int FailAt = 0;
  bool Fired = false;                    // the AFailAt-th step was reached and failed
  TFaultStep Step = TFaultStep::Draw;    // which kind it was, when fired
  bool Raised = false;                   // the operation ended by an exception
  std::string Message;                   // its message
  /// "ZipAdd #3", for failure messages.
  std::string Describe() const {
    return Fired ? std::string(FaultStepName(Step)) + " #" + std::to_string(FailAt) : "no fault";
  }
};

/// Runs AOperation once with the AFailAt-th step of ASteps failing. The injector is
/// removed again before this returns; an exception of the operation is caught and
/// recorded (what it is, and whether the fault was reached, is the caller's to judge).
template <class TOperation>
TFaultRun RunWithFault(TFaultSteps ASteps, int AFailAt, TOperation&& AOperation) {
  TFaultRun Run;
  Run.FailAt = AFailAt;
  TFaultInjection Injection(ASteps, AFailAt);
  try {
    std::forward<TOperation>(AOperation)();
  } catch (const std::exception& E) {
    Run.Raised = true;
    Run.Message = E.what();
  }
  Run.Fired = Injection.Fired();
  Run.Step = Injection.FiredStep();
  return Run;
}

/// Calls ABody(k) for k = 1, 2, ... until it returns a run whose fault did not fire
/// (the operation completed before its k-th step), and returns how many steps the
/// operation has. ABody sets up a fresh state, calls RunWithFault and checks what is
/// left. Fails the test, and stops, past AMaxSteps.
template <class TBody>
int ForEachFault(TBody&& ABody, int AMaxSteps = 100000) {
  for (int K = 1; K <= AMaxSteps; ++K) {
    TFaultRun Run = ABody(K);
    if (!Run.Fired) return K - 1;
    if (::testing::Test::HasFatalFailure()) return K;
  }
  ADD_FAILURE() << "the operation still reached a fault after " << AMaxSteps << " steps";
  return AMaxSteps;
}

}  // namespace Vorlane::Testing
