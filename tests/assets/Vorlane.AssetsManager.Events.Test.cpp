// A package's events (OnModifyBefore, OnModifyAfter) under the contract for caller
// code: the package reads on after each, so a handler frees, removes or adds through
// FreeLater, and the change happens when the queue is drained; a direct free of what
// the call pins ends the program with a line that says so, and a removal or refresh
// called from an event is refused before anything changes.

#include "Vorlane.AssetsManager.Archive.h"
#include "Vorlane.AssetsManager.ModelAsset.h"
#include "Vorlane.AssetsManager.Package.h"
#include "Vorlane.AssetsTestSupport.h"
#include "Vorlane.ModelTestSupport.h"
#include "Vorlane.PackageStateSupport.h"
#include "Vorlane.ScratchDir.h"

#include "Vorlane.Platform.FreeLater.h"
#include "Vorlane.Platform.Streams.h"

#include "Vorlane.TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace Vorlane {
namespace {

using Testing::TextStream;

/// A description with every id written alike and a group's assets in the order of
/// their text: two packages built the same way hold assets of other ids, and the
/// description lists a group's assets by id.
std::string WithoutIds(const std::string& AText) {
  static const std::regex Id(R"(\{[0-9A-Fa-f-]{36}\})");
  std::istringstream Lines(std::regex_replace(AText, Id, "{id}"));
  std::string Out;
  std::vector<std::string> Assets; // each with the lines of its sub-groups
  const auto Flush = [&] {
    std::sort(Assets.begin(), Assets.end());
    for (const std::string& Asset : Assets)
      Out += Asset;
    Assets.clear();
  };
  for (std::string Line; std::getline(Lines, Line);) {
    if (Line.starts_with("   ") && !Assets.empty()) {
      Assets.back() += Line + "\n";
    } else if (Line.starts_with("  ")) {
      Assets.push_back(Line + "\n");
    } else {
      Flush();
      Out += Line + "\n";
    }
  }
  Flush();
  return Out;
}

std::string FileText(const std::string& APath) {
  std::ifstream In(APath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

class TPackageEventsTest : public Testing::TScratchDirTest {
protected:
  TPackageEventsTest() : TScratchDirTest("package-events") {}
  void SetUp() override {
    TScratchDirTest::SetUp();
    Testing::RegisterAssetFormats();
    std::filesystem::create_directories(FDir / "in");
    const TBytes Plate = Testing::N3MBytes(*Testing::PlateModel());
    std::ofstream(PathOf("in/plate.n3m"), std::ios::binary)
        .write(reinterpret_cast<const char*>(Plate.data()), std::streamsize(Plate.size()));
    std::ofstream(PathOf("in/tune.wav"), std::ios::binary) << "RIFF tune";
  }

  /// A package of a file holding one sound, in a manager of its own.
  TVorlaneAssetsPackage* PackageWithSound(TVorlaneAssetsManager& AManager, const char* AFile,
                                          const char* AName = "p") {
    const std::string File = PathOf(AFile);
    TVorlaneAssetsPackage* Package = AManager.AddEmptyPackage(AName);
    Package->SetFilename(File);
    auto Sound = TextStream("RIFF x");
    Package->GetAssetFromStream(2, "x.wav", &Sound);
    Package->SaveToFile(File);
    return Package;
  }

  /// Every package of the manager: its name and what it holds, and, when ASave, what
  /// its file holds once saved.
  static std::string Describe(TVorlaneAssetsManager& AManager, bool ASave) {
    std::string Text;
    for (int I = 0; I < AManager.PackageCount(); ++I) {
      TVorlaneAssetsPackage* Package = AManager.Packages(I);
      Text += "package " + Package->DisplayName() + "\n" + Testing::DescribePackage(*Package);
      if (ASave && !Package->GetFilename().empty()) {
        Package->SaveToFile(Package->GetFilename());
        Text += "saved:\n" + Testing::DescribeReopened(Package->GetFilename());
      }
    }
    return WithoutIds(Text);
  }
};

/// A package manager with "p" (the package whose event fires) and "q", each on a file.
struct TScene {
  TVorlaneAssetsManager Manager{nullptr};
  TVorlaneAssetsPackage* Package = nullptr;
  TVorlaneAssetsPackage* Other = nullptr;
  std::string In;
};

/// One route of a handler's change: the call that fires the event, the event the
/// handler acts on (once), how the handler hands the change to FreeLater, and the same
/// change made directly after the call, for the run without a handler.
struct TLaterRow {
  const char* Name;
  std::function<void(TScene&)> Call;
  bool After;
  TVorlanePackageEvent Event;
  std::function<void(TScene&)> Queue;
  std::function<void(TScene&)> Direct;
};

void RemoveGroupLater(TScene& S, int AId) {
  TVorlaneAssetsGroup* Group = S.Package->GetGroup(AId);
  FreeLater(Group, [Package = S.Package, Name = Group->DisplayName()] { Package->RemoveGroup(Name); });
}

void RemovePackageLater(TScene& S, TVorlaneAssetsPackage* APackage) {
  FreeLater(APackage, [&Manager = S.Manager, Guid = APackage->GUID()] { Manager.RemovePackage(Guid); });
}

TEST_F(TPackageEventsTest, AChangeAHandlerGivesToFreeLaterHappensAtTheDrain) {
  const auto ImportSound = [](TScene& S) {
    auto Sound = TextStream("RIFF y");
    S.Package->GetAssetFromStream(2, "y.wav", &Sound);
  };
  const auto ImportModel = [](TScene& S) { S.Package->GetAssetFromFile(0, S.In + "/plate.n3m"); };
  const TLaterRow Rows[] = {
      {"an import's before-event frees the import's group", ImportSound, false, TVorlanePackageEvent::AssetAdd,
       [](TScene& S) { RemoveGroupLater(S, 2); }, [](TScene& S) { S.Package->RemoveGroup("AUDIO"); }},
      {"AddAssetFromFile's before-event frees the package",
       [](TScene& S) { S.Package->AddAssetFromFile(S.In + "/tune.wav"); }, false, TVorlanePackageEvent::AssetAdd,
       [](TScene& S) { RemovePackageLater(S, S.Package); },
       [](TScene& S) { S.Manager.RemovePackage(S.Package->GUID()); }},
      {"a model import's before-event frees the model group", ImportModel, false, TVorlanePackageEvent::AssetAdd,
       [](TScene& S) { RemoveGroupLater(S, 0); }, [](TScene& S) { S.Package->RemoveGroup("MODEL"); }},
      {"a model import's after-event frees the package", ImportModel, true, TVorlanePackageEvent::AssetAdd,
       [](TScene& S) { RemovePackageLater(S, S.Package); },
       [](TScene& S) { S.Manager.RemovePackage(S.Package->GUID()); }},
      {"an event during the manager's Refresh frees another package", [](TScene& S) { S.Manager.Refresh(); }, true,
       TVorlanePackageEvent::PackageLoad, [](TScene& S) { RemovePackageLater(S, S.Other); },
       [](TScene& S) { S.Manager.RemovePackage(S.Other->GUID()); }},
      {"an event during the manager's Refresh adds a package", [](TScene& S) { S.Manager.Refresh(); }, true,
       TVorlanePackageEvent::PackageLoad,
       [](TScene& S) { FreeLater([&Manager = S.Manager] { Manager.AddEmptyPackage("added"); }); },
       [](TScene& S) { S.Manager.AddEmptyPackage("added"); }},
  };
  int Index = 0;
  for (const TLaterRow& Row : Rows) {
    SCOPED_TRACE(Row.Name);
    // Files of their own for each row: a package set on an existing file reads it.
    const std::string RowTag = std::to_string(Index++);
    const auto Build = [&](TScene& S, const char* ATag) {
      S.In = PathOf("in");
      S.Package = PackageWithSound(S.Manager, (std::string(ATag) + RowTag + "-p.zip").c_str());
      S.Other = PackageWithSound(S.Manager, (std::string(ATag) + RowTag + "-q.zip").c_str(), "q");
    };
    // Without a handler: the call, then the change.
    TScene Plain;
    Build(Plain, "plain");
    Row.Call(Plain);
    const std::string PlainBefore = Describe(Plain.Manager, true);
    Row.Direct(Plain);
    const std::string PlainAfter = Describe(Plain.Manager, true);
    ASSERT_NE(PlainBefore, PlainAfter);

    TScene Handled;
    Build(Handled, "handled");
    bool Acted = false;
    auto& Event = Row.After ? Handled.Package->OnModifyAfter : Handled.Package->OnModifyBefore;
    Event = [&](TObject*, TVorlanePackageEvent AEvent, TObject*) {
      if (AEvent != Row.Event || std::exchange(Acted, true))
        return;
      Row.Queue(Handled);
      EXPECT_FALSE(DrainFreeLater()); // inside the call: the work waits
    };
    Row.Call(Handled);
    ASSERT_TRUE(Acted);
    EXPECT_GT(FreeLaterPending(), 0);
    // Nothing changed before the drain: the call ran whole.
    EXPECT_EQ(Describe(Handled.Manager, true), PlainBefore);
    EXPECT_TRUE(DrainFreeLater());
    EXPECT_EQ(FreeLaterPending(), 0);
    EXPECT_EQ(Describe(Handled.Manager, true), PlainAfter);
  }
}

// The manager's release of a package, given to FreeLater from the package's own event,
// runs at the drain: on Refresh, and on the re-read a caller's Abandon runs to take its
// batch back.
TEST_F(TPackageEventsTest, AHandlerFreesItsOwnPackageThroughFreeLater) {
  for (const bool InAbandon : {false, true}) {
    SCOPED_TRACE(InAbandon ? "the take-back of an abandoned batch" : "Refresh");
    TVorlaneAssetsManager Manager(nullptr);
    TVorlaneAssetsPackage* Package = PackageWithSound(Manager, InAbandon ? "b.zip" : "a.zip");
    TVorlaneAssetsPackage* Spare = Manager.AddEmptyPackage("spare");
    TGuardedPtr<TVorlaneAssetsPackage> Watch = Package;
    TVorlaneArchiveReference* Batch = nullptr;
    if (InAbandon) {
      Batch = Package->GetArchive();
      Batch->Open(true);
      Package->Refresh(); // a read inside the batch: the take-back reads the file again
    }
    int Events = 0;
    Package->OnModifyAfter = [&, Guid = Package->GUID()](TObject* ASender, TVorlanePackageEvent, TObject*) {
      ++Events;
      EXPECT_EQ(ASender, Package); // still whole while the package works on
      FreeLater(Package, [&Manager, Guid] { Manager.RemovePackage(Guid); });
    };
    if (InAbandon)
      Batch->Abandon();
    else
      Package->Refresh();
    EXPECT_GT(Events, 0);
    EXPECT_NE(Watch, nullptr);
    EXPECT_TRUE(DrainFreeLater());
    EXPECT_EQ(Watch, nullptr);
    EXPECT_EQ(FreeLaterPending(), 0);
    ASSERT_EQ(Manager.PackageCount(), 1);
    EXPECT_EQ(Manager.Packages(0), Spare);
    // The file is as a package made without the handler left it.
    EXPECT_NE(Testing::DescribeReopened(PathOf(InAbandon ? "b.zip" : "a.zip")).find("x.wav"), std::string::npos);
  }
}

// A removal or refresh called directly from a package event is refused with its
// message before anything changes, the manager's all-or-nothing calls included.
TEST_F(TPackageEventsTest, RemovalsAndRefreshesFromAPackageEventAreRefusedBeforeAnyChange) {
  struct TRow {
    const char* Name;
    std::function<void(TScene&)> Call;
    const char* Message;
  };
  const TRow Rows[] = {
      {"RemoveGroup by index", [](TScene& S) { S.Package->RemoveGroup(2); },
       "the group AUDIO cannot be removed while one of the events of package p runs: do it with FreeLater"},
      {"RemoveGroup by name", [](TScene& S) { S.Package->RemoveGroup("AUDIO"); },
       "the group AUDIO cannot be removed while one of the events of package p runs"},
      {"RemoveAsset",
       [](TScene& S) {
         TVorlaneAssetsGroup* Audio = S.Package->GetGroup(2);
         Audio->RemoveAsset(Audio->Assets(0)->Id());
       },
       "the asset \"x.wav\" cannot be removed while one of the events of package p runs"},
      {"DiscardCreatedAsset", [](TScene& S) { DiscardCreatedAsset(*S.Package->GetGroup(2)->Assets(0)); },
       "the asset \"x.wav\" cannot be removed while one of the events of package p runs"},
      {"Refresh", [](TScene& S) { S.Package->Refresh(); },
       "the package cannot be refreshed while one of the events of package p runs"},
      {"the manager's Refresh", [](TScene& S) { S.Manager.Refresh(); },
       "the package cannot be refreshed while one of the events of package p runs"},
      {"RemovePackage", [](TScene& S) { S.Manager.RemovePackage(S.Package->GUID()); },
       "package p cannot be removed while one of its events runs: free it with FreeLater"},
      // The package whose event runs is the first: a clearing from the last would
      // remove the other before it met the refusal.
      {"ClearPackages", [](TScene& S) { S.Manager.ClearPackages(); },
       "package p cannot be removed while one of its events runs"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Name);
    TScene S;
    S.Package = PackageWithSound(S.Manager, "r-p.zip");
    S.Other = PackageWithSound(S.Manager, "r-q.zip", "q");
    const std::string Before = Describe(S.Manager, false);
    const std::string FileBefore = FileText(PathOf("r-p.zip"));
    std::string Refusal;
    S.Package->OnModifyBefore = [&](TObject*, TVorlanePackageEvent AEvent, TObject*) {
      if (AEvent != TVorlanePackageEvent::PackageName)
        return;
      try {
        Row.Call(S);
      } catch (const EInvalidOperation& E) {
        Refusal = E.what();
      }
    };
    S.Package->SetDisplayName("p");
    EXPECT_NE(Refusal.find(Row.Message), std::string::npos) << Refusal;
    EXPECT_EQ(Describe(S.Manager, false), Before);
    EXPECT_EQ(FileText(PathOf("r-p.zip")), FileBefore);
    EXPECT_EQ(FreeLaterPending(), 0);
  }
}

// A worker thread that loads a package while the main thread has work queued: each
// thread drains its own queue and never runs the other's.
TEST_F(TPackageEventsTest, AWorkerThreadsPackageLoadDrainsOnlyItsOwnQueue) {
  {
    TVorlaneAssetsManager Manager(nullptr);
    PackageWithSound(Manager, "w.zip");
  }
  bool MainRan = false;
  FreeLater([&] { MainRan = true; });
  std::thread::id WorkerRanOn;
  bool MainRanSeenByWorker = true;
  int PendingInWorker = -1;
  std::string WorkerHeld;
  std::thread Worker([&] {
    TVorlaneAssetsManager Manager(nullptr);
    TVorlaneAssetsPackage* Package = Manager.AddEmptyPackage("w");
    Package->OnModifyAfter = [&](TObject*, TVorlanePackageEvent AEvent, TObject*) {
      if (AEvent == TVorlanePackageEvent::PackageLoad)
        FreeLater([&] { WorkerRanOn = std::this_thread::get_id(); });
    };
    Package->LoadFromFile(PathOf("w.zip"));
    PendingInWorker = FreeLaterPending();
    DrainFreeLater();
    MainRanSeenByWorker = MainRan;
    WorkerHeld = Testing::DescribePackage(*Package);
  });
  const std::thread::id WorkerId = Worker.get_id();
  Worker.join();
  EXPECT_EQ(PendingInWorker, 1);
  EXPECT_EQ(WorkerRanOn, WorkerId);
  EXPECT_FALSE(MainRanSeenByWorker);
  EXPECT_NE(WorkerHeld.find("x.wav"), std::string::npos);
  EXPECT_FALSE(MainRan);
  EXPECT_EQ(FreeLaterPending(), 1);
  EXPECT_TRUE(DrainFreeLater());
  EXPECT_TRUE(MainRan);
}

using TPackageEventsDeathTest = TPackageEventsTest;

// A handler that frees directly what its call pins (the manager, the group the
// operation works on, the archive references a load holds) ends the program on one
// line, never a read of freed memory; so does a manager whose end meets a package
// whose event runs.
TEST_F(TPackageEventsDeathTest, FreeingWhatAPackageEventPinsEndsTheProgramWithOneLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct TRow {
    const char* Name;
    bool After;
    TVorlanePackageEvent Event;
    std::function<void(TVorlaneAssetsManager&, TVorlaneAssetsPackage*)> Setup;
    std::function<void(TVorlaneAssetsManager&, TVorlaneAssetsPackage*)> Free;
    std::function<void(TVorlaneAssetsManager&, TVorlaneAssetsPackage*)> Call;
    const char* Line;
  };
  const auto DeleteAudio = [](TVorlaneAssetsManager&, TVorlaneAssetsPackage* P) {
    P->Groups().Delete(P->GetGroupIndex(P->GetGroup(2)));
  };
  const auto Nothing = [](TVorlaneAssetsManager&, TVorlaneAssetsPackage*) {};
  const char* GroupLine =
      "TVorlaneAssetsGroup was freed during OnModifyBefore while that call still uses it: free it with FreeLater";
  const TRow Rows[] = {
      {"an import's before-event frees the import's group", false, TVorlanePackageEvent::AssetAdd, Nothing,
       DeleteAudio,
       [](TVorlaneAssetsManager&, TVorlaneAssetsPackage* P) {
         auto Sound = TextStream("RIFF y");
         P->GetAssetFromStream(2, "y.wav", &Sound);
       },
       GroupLine},
      {"RemoveAsset's before-event frees the asset's group", false, TVorlanePackageEvent::AssetRemove, Nothing,
       DeleteAudio,
       [](TVorlaneAssetsManager&, TVorlaneAssetsPackage* P) {
         P->GetGroup(2)->RemoveAsset(P->GetGroup(2)->Assets(0)->Id());
       },
       GroupLine},
      {"AddEmptyAsset's before-event frees the group", false, TVorlanePackageEvent::AssetAdd, Nothing, DeleteAudio,
       [](TVorlaneAssetsManager&, TVorlaneAssetsPackage* P) { P->GetGroup(2)->AddEmptyAsset("z.wav", true); },
       GroupLine},
      {"a take-back's before-event frees the group", false, TVorlanePackageEvent::AssetAdd,
       [](TVorlaneAssetsManager&, TVorlaneAssetsPackage* P) {
         P->GetArchive()->Open(true);
         P->GetGroup(2)->Clear(true);
       },
       DeleteAudio, [](TVorlaneAssetsManager&, TVorlaneAssetsPackage* P) { P->GetArchive()->Abandon(); }, GroupLine},
      {"a load's event empties the registry of archive references", false, TVorlanePackageEvent::PackageInitialize,
       Nothing, [](TVorlaneAssetsManager& M, TVorlaneAssetsPackage*) { M.ArchiveReferences()->ClearArchives(); },
       [this](TVorlaneAssetsManager&, TVorlaneAssetsPackage* P) { P->LoadFromFile(PathOf("d.zip")); },
       "TVorlaneFileArchiveReference was freed during OnModifyBefore while that call still uses it"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Name);
    EXPECT_DEATH(
        {
          TVorlaneAssetsManager Manager(nullptr);
          TVorlaneAssetsPackage* Package = PackageWithSound(Manager, "d.zip");
          Row.Setup(Manager, Package);
          bool Acted = false;
          (Row.After ? Package->OnModifyAfter : Package->OnModifyBefore) =
              [&](TObject*, TVorlanePackageEvent AEvent, TObject*) {
                if (AEvent == Row.Event && !std::exchange(Acted, true))
                  Row.Free(Manager, Package);
              };
          Row.Call(Manager, Package);
        },
        Row.Line);
  }
  EXPECT_DEATH(
      {
        auto Manager = std::make_unique<TVorlaneAssetsManager>(nullptr);
        Manager->SetName("Assets");
        TVorlaneAssetsPackage* Package = PackageWithSound(*Manager, "d.zip");
        Package->OnModifyAfter = [&](TObject*, TVorlanePackageEvent, TObject*) { Manager.reset(); };
        Package->Refresh();
      },
      "TVorlaneAssetsManager \"Assets\" was freed during OnModifyAfter while that call still uses it: free it "
      "with FreeLater");
  // A manager ended in place (not through delete) meets the package whose event runs
  // as it removes its packages: the line, not a refusal thrown from a destructor.
  EXPECT_DEATH(
      {
        std::optional<TVorlaneAssetsManager> Manager(std::in_place, nullptr);
        TVorlaneAssetsPackage* Package = PackageWithSound(*Manager, "d.zip");
        Package->OnModifyAfter = [&](TObject*, TVorlanePackageEvent, TObject*) { Manager.reset(); };
        Package->Refresh();
      },
      "TVorlaneAssetsPackage was freed during OnModifyAfter while that call still uses it: free it with FreeLater");
}

} // namespace
} // namespace Vorlane
