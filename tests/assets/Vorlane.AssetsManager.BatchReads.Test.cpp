// A package that reads its archive while a caller's batch is open on it: what it read
// may be work the batch never commits. However the batch ends, memory must equal what
// the file (or the stream) holds afterwards, and a stream handed to the package inside
// the batch is the one it shows.

#include "Vorlane.AssetsManager.Archive.h"
#include "Vorlane.AssetsTestSupport.h"
#include "Vorlane.FaultInjection.h"
#include "Vorlane.PackageStateSupport.h"

#include "Vorlane.Platform.Streams.h"

#include "Vorlane.TestSupport.h"
#include "Vorlane.ZipTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace Vorlane {
namespace {

using Testing::TextStream;

class TBatchReadTest : public Testing::TScratchDirTest {
protected:
  TBatchReadTest() : TScratchDirTest("batch-reads") {}
  void SetUp() override {
    TScratchDirTest::SetUp();
    Testing::RegisterAssetFormats();
  }
};

/// Writes a package archive holding one sound of the given name into AOut.
void WritePackageWithSound(const std::string& AName, TMemoryStream& AOut) {
  TVorlaneAssetsManager Manager(nullptr);
  TVorlaneAssetsPackage* Package = Manager.AddEmptyPackage("maker");
  auto Sound = TextStream("RIFF " + AName);
  Package->GetAssetFromStream(2, AName, &Sound);
  Package->SaveToStream(AOut);
  AOut.SetPosition(0);
}

std::string SoundNames(TVorlaneAssetsPackage& APackage) {
  std::string Names;
  const TVorlaneAssetsGroup* Sounds = APackage.GetGroup(2);
  for (int I = 0; Sounds && I < Sounds->Count(); ++I)
    Names += (Names.empty() ? "" : " ") + Sounds->Assets(I)->Filename();
  return Names;
}

TEST_F(TBatchReadTest, AStreamReadInsideACallersBatchIsTheStreamShown) {
  for (const bool Commit : {true, false}) {
    SCOPED_TRACE(Commit ? "the caller closes" : "the caller abandons");
    TVorlaneAssetsManager Manager(nullptr);
    TVorlaneAssetsPackage* Package = Manager.AddEmptyPackage("s");
    TMemoryStream First;
    WritePackageWithSound("x.wav", First);
    Package->LoadFromStream(First);
    ASSERT_EQ(SoundNames(*Package), "x.wav");
    TVorlaneArchiveReference* Batch = Package->GetArchive();
    Batch->Open(true);
    auto Note = TextStream("the caller's note");
    Batch->AddFromStream(Note, "note.txt");
    TMemoryStream Second;
    WritePackageWithSound("y.wav", Second);
    Package->LoadFromStream(Second);
    EXPECT_EQ(SoundNames(*Package), "y.wav");
    EXPECT_FALSE(Package->GetArchive()->FileExists("note.txt"));
    EXPECT_TRUE(Batch->InSession());
    if (Commit)
      Batch->Close();
    else
      Batch->Abandon();
    EXPECT_EQ(SoundNames(*Package), "y.wav");
    TMemoryStream Saved;
    Package->SaveToStream(Saved);
    Saved.SetPosition(0);
    TVorlaneAssetsManager Reader(nullptr);
    TVorlaneAssetsPackage* Reopened = Reader.AddEmptyPackage("r");
    Reopened->LoadFromStream(Saved);
    EXPECT_EQ(SoundNames(*Reopened), "y.wav");
    // The batch's own reference went with its end; the package's stays.
    EXPECT_EQ(Manager.ArchiveReferences()->Count(), 1);
  }
}

// Every way a package reads its own file again inside the caller's batch, after each
// kind of change the batch makes, and every way the batch ends.
TEST_F(TBatchReadTest, AReadOfItsOwnFileInsideACallersBatchLeavesMemoryEqualToTheFile) {
  using TRead = void (*)(TVorlaneAssetsManager&, TVorlaneAssetsPackage*&, const std::string&, const std::string&);
  const struct {
    const char* Name;
    TRead Read;
  } Reads[] = {
      {"Refresh", [](TVorlaneAssetsManager&, TVorlaneAssetsPackage*& P, const std::string&,
                     const std::string&) { P->Refresh(); }},
      {"the same file name", [](TVorlaneAssetsManager&, TVorlaneAssetsPackage*& P, const std::string& F,
                                const std::string&) { P->SetFilename(F); }},
      {"LoadFromFile", [](TVorlaneAssetsManager&, TVorlaneAssetsPackage*& P, const std::string& F,
                          const std::string&) { P->LoadFromFile(F); }},
      {"a new name and back", [](TVorlaneAssetsManager&, TVorlaneAssetsPackage*& P, const std::string& F,
                                 const std::string& O) {
         P->SetFilename(O);
         P->SetFilename(F);
       }},
      {"the package removed and the file opened again",
       [](TVorlaneAssetsManager& M, TVorlaneAssetsPackage*& P, const std::string& F, const std::string&) {
         M.RemovePackage(P->DisplayName());
         P = M.LoadPackageFromFile(F);
       }},
  };
  const struct {
    const char* Name;
    void (*Change)(TVorlaneAssetsPackage&);
  } Changes[] = {
      {"import a.wav", [](TVorlaneAssetsPackage& P) {
         auto Sound = TextStream("RIFF new");
         P.GetAssetFromStream(2, "a.wav", &Sound);
       }},
      {"clear the sounds", [](TVorlaneAssetsPackage& P) { P.ClearGroup(2, true); }},
  };
  enum class TEnd { Commit, Abandon, FailedCommit };
  int Run = 0;
  for (const auto& Read : Reads)
    for (const auto& Change : Changes)
      for (const TEnd End : {TEnd::Commit, TEnd::Abandon, TEnd::FailedCommit}) {
        SCOPED_TRACE(Read.Name);
        SCOPED_TRACE(Change.Name);
        SCOPED_TRACE(End == TEnd::Commit ? "committed" : End == TEnd::Abandon ? "abandoned" : "commit failed");
        ++Run;
        const std::string File = PathOf(("own-" + std::to_string(Run) + ".zip").c_str());
        const std::string Other = PathOf(("other-" + std::to_string(Run) + ".zip").c_str());
        TVorlaneAssetsManager Manager(nullptr);
        TVorlaneAssetsPackage* Package = Testing::OpenSoundPackage(Manager, File);
        Package->SaveToFile(File);
        const auto Before = Testing::FileBytes(File);
        TVorlaneArchiveReference* Batch = Package->GetArchive();
        Batch->Open(true);
        Change.Change(*Package);
        Read.Read(Manager, Package, File, Other);
        ASSERT_NE(Package, nullptr);
        if (End == TEnd::Commit) {
          Batch->Close();
        } else if (End == TEnd::Abandon) {
          Batch->Abandon();
        } else {
          const Testing::TFaultInjection Fault(Testing::FileFaultSteps, 1);
          EXPECT_ANY_THROW(Batch->Close());
        }
        if (End != TEnd::Commit) {
          EXPECT_EQ(Testing::FileBytes(File), Before);
        }
        EXPECT_EQ(Testing::DescribePackage(*Package), Testing::DescribeReopened(File));
        // A whole save afterwards writes what memory shows, nothing the batch left.
        const std::string Shown = Testing::DescribePackage(*Package);
        Package->SaveToFile(File);
        EXPECT_EQ(Testing::DescribeReopened(File), Shown);
      }
}

// A copy made inside a caller's batch (another file, a stream) would hold the bytes
// last committed, not what memory shows: it is refused, and nothing is written.
TEST_F(TBatchReadTest, ACopyInsideACallersBatchIsRefusedAndWritesNothing) {
  for (const bool InMemory : {false, true}) {
    SCOPED_TRACE(InMemory ? "a package read from a stream" : "a package of a file");
    TVorlaneAssetsManager Manager(nullptr);
    TVorlaneAssetsPackage* Package = Manager.AddEmptyPackage("c");
    TMemoryStream Start;
    WritePackageWithSound("x.wav", Start);
    if (InMemory) {
      Package->LoadFromStream(Start);
    } else {
      const std::string Own = PathOf("own.zip");
      Start.SaveToFile(Own);
      Package->SetFilename(Own);
    }
    TVorlaneArchiveReference* Batch = Package->GetArchive();
    Batch->Open(true);
    auto Sound = TextStream("RIFF y");
    Package->GetAssetFromStream(2, "y.wav", &Sound);
    ASSERT_EQ(SoundNames(*Package), "x.wav y.wav");
    const std::string Copy = PathOf(InMemory ? "copy-of-stream.zip" : "copy-of-file.zip");
    try {
      Package->SaveToFile(Copy);
      ADD_FAILURE() << "a copy inside the batch was taken";
    } catch (const EZipException& E) {
      EXPECT_NE(std::string(E.what()).find("while a batch on it is open"), std::string::npos) << E.what();
    }
    EXPECT_FALSE(std::filesystem::exists(Copy));
    TMemoryStream Out;
    EXPECT_THROW(Package->SaveToStream(Out), EZipException);
    EXPECT_EQ(Out.Size(), 0);
    Batch->Close();
    // Once the batch has ended, the copy is what memory shows.
    Package->SaveToFile(Copy);
    EXPECT_EQ(Testing::DescribeReopened(Copy), Testing::DescribePackage(*Package));
  }
}

/// A stream whose every read fails.
class TFailingStream : public TMemoryStream {
public:
  std::int64_t Read(void*, std::int64_t) override { throw EReadError("the medium failed"); }
};

TEST_F(TBatchReadTest, AStreamThatFailsToReadLeavesNothingRegistered) {
  TVorlaneAssetsManager Manager(nullptr);
  TVorlaneArchiveReferences& References = *Manager.ArchiveReferences();
  const int Before = References.Count();
  TFailingStream Broken;
  Broken.SetSize(64);
  EXPECT_THROW(References.CreateArchiveByStream("broken", &Broken), EReadError);
  EXPECT_FALSE(References.ArchiveExists("broken"));
  EXPECT_EQ(References.GetArchive("broken"), nullptr);
  EXPECT_EQ(References.Count(), Before);
  // The id is free for a stream that reads.
  TMemoryStream Good;
  WritePackageWithSound("z.wav", Good);
  TVorlaneArchiveReference* Made = References.CreateArchiveByStream("broken", &Good);
  EXPECT_EQ(References.GetArchive("broken"), Made);
  Made->DecRef();
}

} // namespace
} // namespace Vorlane
