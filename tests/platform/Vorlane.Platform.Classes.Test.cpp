#include "Vorlane.Platform.Classes.h"

#include "Vorlane.TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Vorlane {

/// Records its own destruction and the removals it hears of; clears its link on removal.
class TProbe : public TComponent {
  VORLANE_CLASS(TProbe, TComponent)
  TProbe(TComponent* AOwner, std::string ALabel, std::vector<std::string>* ALog)
      : TComponent(AOwner), FLabel(std::move(ALabel)), FLog(ALog) {}
  ~TProbe() override { FLog->push_back("free " + FLabel); }

  TComponent* Link = nullptr;
  std::string LostClass; // the class the removed link reported while going
  void SetLink(TComponent* AComponent) {
    Link = AComponent;
    if (Link) Link->FreeNotification(this);
  }
  void Init() override { FLog->push_back("init " + FLabel); }
  void AfterConstruction() override { FLog->push_back("after " + FLabel); }

protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override {
    TComponent::Notification(AComponent, AOperation);
    if (AOperation == TOperation::opRemove && AComponent == Link) {
      Link = nullptr;
      LostClass = AComponent->ClassName();
      FLog->push_back(FLabel + " lost link");
    }
  }

private:
  std::string FLabel;
  std::vector<std::string>* FLog;
};

VORLANE_DEFINE_CLASS(TProbe, "Vorlane.Tests") {}

/// Handles assignment from a TProbe only.
class TCopyTarget : public TPersistent {
  VORLANE_CLASS(TCopyTarget, TPersistent)
  void Assign(const TPersistent* ASource) override {
    if (ASource && ASource->InheritsFrom<TProbe>()) {
      Copied = true;
      return;
    }
    TPersistent::Assign(ASource);
  }
  bool Copied = false;
};

VORLANE_DEFINE_CLASS(TCopyTarget, "Vorlane.Tests") {}

/// An owner with a member of its own that its children read while they are freed.
class TKeeper : public TComponent {
  VORLANE_CLASS(TKeeper, TComponent)
  using TComponent::TComponent;
  std::string Title = "keeper";
};

/// Reads its keeper's member from its destructor, as a child with a back-pointer does.
class TBackRef : public TComponent {
  VORLANE_CLASS(TBackRef, TComponent)
  TBackRef(TComponent* AOwner, TKeeper* AKeeper, std::string* ASeen)
      : TComponent(AOwner), FKeeper(AKeeper), FSeen(ASeen) {}
  ~TBackRef() override { *FSeen = FKeeper->Title; }

private:
  TKeeper* FKeeper;
  std::string* FSeen;
};

VORLANE_DEFINE_CLASS(TKeeper, "Vorlane.Tests") {}
VORLANE_DEFINE_CLASS(TBackRef, "Vorlane.Tests") {}

namespace {

TEST(Classes, CreationRunsInStepsAndOwnersFreeInReverseOrder) {
  std::vector<std::string> Log;
  {
    auto Root = Create<TProbe>(nullptr, "root", &Log);
    auto* A = CreateOwned<TProbe>(Root.get(), "a", &Log);
    CreateOwned<TProbe>(Root.get(), "b", &Log);
    CreateOwned<TProbe>(A, "a1", &Log);
    EXPECT_EQ(Root->ComponentCount(), 2);
    EXPECT_EQ(Root->Components(0), A);
    EXPECT_EQ(A->Owner(), Root.get());
    EXPECT_THROW((void)Root->Components(2), EListError);
    Log.clear();
  }
  // Owned components go while their owner is whole, the last inserted first.
  EXPECT_EQ(Log, (std::vector<std::string>{"free b", "free a1", "free a", "free root"}));
}

TEST(Classes, AnOwnerCannotJoinWhatItOwns) {
  std::vector<std::string> Log;
  {
    auto Root = Create<TProbe>(nullptr, "root", &Log);
    auto* Child = CreateOwned<TProbe>(Root.get(), "child", &Log);
    auto* Grandchild = CreateOwned<TProbe>(Child, "grandchild", &Log);
    EXPECT_THROW(Grandchild->InsertComponent(Root.get()), EComponentError);
    EXPECT_THROW(Child->InsertComponent(Root.get()), EComponentError);
    EXPECT_THROW(Child->InsertComponent(Child), EComponentError);
    EXPECT_EQ(Root->Owner(), nullptr);
    EXPECT_EQ(Child->Owner(), Root.get());
    EXPECT_EQ(Child->ComponentCount(), 1);
    // Handing a member down its own branch is no cycle.
    Child->InsertComponent(Grandchild); // already there: nothing changes
    Root->InsertComponent(Grandchild);
    EXPECT_EQ(Grandchild->Owner(), Root.get());
    Log.clear();
  }
  EXPECT_EQ(Log, (std::vector<std::string>{"free grandchild", "free child", "free root"}));
}

TEST(Classes, DestructionRunsWhileTheWholeObjectExists) {
  // A child with a back-pointer reaches its owner's own members while it is freed.
  std::string Seen;
  auto Keeper = Create<TKeeper>(nullptr);
  CreateOwned<TBackRef>(Keeper.get(), Keeper.get(), &Seen);
  Keeper.reset();
  EXPECT_EQ(Seen, "keeper");

  // A receiver of the free notification sees the real class of what goes.
  std::vector<std::string> Log;
  auto Watcher = Create<TProbe>(nullptr, "watcher", &Log);
  auto Target = Create<TProbe>(nullptr, "target", &Log);
  Watcher->SetLink(Target.get());
  Target.reset();
  EXPECT_EQ(Watcher->LostClass, "TProbe");

  // So does one that is freed by its owner.
  auto Owner = Create<TKeeper>(nullptr);
  Watcher->SetLink(CreateOwned<TProbe>(Owner.get(), "owned", &Log));
  Owner.reset();
  EXPECT_EQ(Watcher->Link, nullptr);
  EXPECT_EQ(Watcher->LostClass, "TProbe");
}

TEST(Classes, FreeNotificationClearsPointersBeforeTheComponentGoes) {
  std::vector<std::string> Log;
  auto Watcher = Create<TProbe>(nullptr, "watcher", &Log);
  auto Owner = Create<TProbe>(nullptr, "owner", &Log);
  auto* Sibling = CreateOwned<TProbe>(Owner.get(), "sibling", &Log);
  auto* Target = CreateOwned<TProbe>(Owner.get(), "target", &Log);
  Watcher->SetLink(Target);
  Sibling->Link = Target; // same owner: hears of removal through the owner
  Log.clear();

  auto Removed = Owner->RemoveComponent(Target);
  ASSERT_EQ(Removed.get(), Target);
  EXPECT_EQ(Sibling->Link, nullptr);
  EXPECT_EQ(Watcher->Link, Target); // still alive: only the owner's members heard
  Removed.reset();
  EXPECT_EQ(Watcher->Link, nullptr);
  EXPECT_EQ(Log, (std::vector<std::string>{"sibling lost link", "watcher lost link", "free target"}));

  // A registration can be withdrawn.
  auto Other = Create<TProbe>(nullptr, "other", &Log);
  Watcher->SetLink(Other.get());
  Other->RemoveFreeNotification(Watcher.get());
  Other.reset();
  EXPECT_NE(Watcher->Link, nullptr);
  Watcher->Link = nullptr;

  // A component destroyed while its watcher lives on: the watcher hears first, then the
  // owned components go.
  Log.clear();
  Watcher->SetLink(Owner.get());
  Owner.reset();
  EXPECT_EQ(Log, (std::vector<std::string>{"watcher lost link", "free sibling", "free owner"}));
}

TEST(Classes, NamesAreIdentifiersUniqueInTheOwnerIgnoringCase) {
  std::vector<std::string> Log;
  auto Owner = Create<TProbe>(nullptr, "owner", &Log);
  auto* Light = CreateOwned<TProbe>(Owner.get(), "light", &Log);
  auto* Other = CreateOwned<TProbe>(Owner.get(), "other", &Log);
  Light->SetName("Light1");
  Other->SetName("");
  EXPECT_EQ(Owner->FindComponent("LIGHT1"), Light);
  EXPECT_EQ(Owner->FindComponent(""), nullptr);
  EXPECT_EQ(Owner->FindComponent("Light2"), nullptr);
  Light->SetName("light1"); // a change of case is allowed
  EXPECT_EQ(Light->Name(), "light1");

  for (const char* Bad : {"1Light", "Light 1", "Light-1", "Licht\xC3\xA4", "."})
    EXPECT_THROW(Other->SetName(Bad), EComponentError) << Bad;
  EXPECT_THROW(Other->SetName("LIGHT1"), EComponentError);
  EXPECT_EQ(Other->Name(), "");
  Other->SetName("_Light_2");

  // Joining an owner that already has the name is refused too.
  auto Stranger = Create<TProbe>(nullptr, "stranger", &Log);
  Stranger->SetName("Light1");
  EXPECT_THROW(Owner->InsertComponent(Stranger.get()), EComponentError);
  EXPECT_EQ(Stranger->Owner(), nullptr);

  // Only directly owned components are found.
  auto* Deep = CreateOwned<TProbe>(Light, "deep", &Log);
  Deep->SetName("Deep");
  EXPECT_EQ(Owner->FindComponent("Deep"), nullptr);
  EXPECT_EQ(Light->FindComponent("deep"), Deep);
}

TEST(Classes, AssignFallsBackToAssignToAndReportsThePair) {
  std::vector<std::string> Log;
  TCopyTarget Target;
  auto Probe = Create<TProbe>(nullptr, "p", &Log);
  Target.Assign(Probe.get());
  EXPECT_TRUE(Target.Copied);
  TCopyTarget Other;
  Testing::ExpectThrowsWithMessage<EConvertError>([&] { Probe->Assign(&Other); },
                                                  "Cannot assign a TCopyTarget to a TProbe");
  Testing::ExpectThrowsWithMessage<EConvertError>([&] { Probe->Assign(nullptr); }, "Cannot assign a nil to a TProbe");
}

TEST(Classes, GlobalComponentsAndTheClassRegistry) {
  std::vector<std::string> Log;
  {
    auto Form = Create<TProbe>(nullptr, "form", &Log);
    Form->SetName("MainForm");
    RegisterGlobalComponent(Form.get());
    EXPECT_EQ(FindGlobalComponent("mainform"), Form.get());
  }
  EXPECT_EQ(FindGlobalComponent("MainForm"), nullptr); // destroyed components leave the list

  EXPECT_FALSE(GlobalNameCheckHook());
  SetGlobalNameCheckHook([](const std::string& AName) { return AName != "Taken"; });
  EXPECT_FALSE(GlobalNameCheckHook()("Taken"));
  SetGlobalNameCheckHook({});

  EXPECT_EQ(FindClass("TProbe"), nullptr);
  RegisterClasses({TProbe::StaticClassInfo(), TCopyTarget::StaticClassInfo()});
  EXPECT_EQ(FindClass("tprobe"), TProbe::StaticClassInfo());
  EXPECT_EQ(FindClass("Vorlane.Tests.TCopyTarget"), TCopyTarget::StaticClassInfo());
  EXPECT_EQ(FindClass("Vorlane.Other.TProbe"), nullptr);
  UnRegisterClass(TProbe::StaticClassInfo());
  UnRegisterClass(TCopyTarget::StaticClassInfo());
  EXPECT_EQ(FindClass("TProbe"), nullptr);
}

TEST(Classes, ObjectsKnowTheirClassAndADistinctHashCode) {
  std::vector<std::string> Log;
  TCopyTarget A, B;
  EXPECT_NE(A.GetHashCode(), B.GetHashCode());
  EXPECT_EQ(A.ClassName(), "TCopyTarget");
  EXPECT_EQ(A.QualifiedClassName(), "Vorlane.Tests.TCopyTarget");
  EXPECT_TRUE(A.InheritsFrom<TPersistent>());
  EXPECT_FALSE(A.InheritsFrom<TComponent>());
  auto Probe = Create<TProbe>(nullptr, "p", &Log);
  EXPECT_EQ(Log, (std::vector<std::string>{"init p", "after p"}));
}

} // namespace
} // namespace Vorlane
