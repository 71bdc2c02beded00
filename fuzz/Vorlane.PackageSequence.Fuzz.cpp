// Fuzzes sequences of public calls on an asset package kept in a file: imports of
// models, textures and sounds from files and streams, a model shown from a folder,
// removals, cleared and deleted groups, sub-assets of an owner asset, batches of
// calls in one archive session, saves, saves under another name, refreshes and new
// file names (inside a caller's batch too, and back to the batch's own file), models
// with materials whose textures come along, their texture groups cleared in the
// archive, package groups given an owner asset, packages read from streams, the
// package removed and its file opened again, and batches that end by Abandon. Any call may meet a failing file step (the k-th write, rename or
// archive step), a full disk or a read-only package file; the package file may have
// a second name (it is then saved in place) on a file system without fallocate.
//
// After every call: a call that raised left the package in memory as it was before
// the call, never half done (a batch is one operation: when its end raises or it is
// abandoned, memory is as it was when the batch began, less what the batch removed
// from memory alone, or, when the package read its own archive inside the batch, what
// the file holds); a package read from a stream shows that stream; and, outside a
// batch, the package file (or the stream a package was read from) reopens in a
// fresh manager to what memory holds (with a removal in memory pending, every asset
// in memory is in the file: the archive keeps a removed asset until it is deleted
// there, and a model in memory may name no picture where the file's model still
// names the one removed). A violation aborts with the sequence so far.
//
// The package's events have a handler, as the editor's have: chosen by the step's
// argument, it hands a structural change to FreeLater once per step (the asset just
// added removed in memory, its group cleared in memory, the package removed and its
// file opened again after a load), and the sequence drains the queue after each step,
// as the editor's loop does. The drain is checked as a step of its own.

#include "Vorlane.AssetsManager.Archive.h"
#include "Vorlane.AssetsManager.ModelAsset.h"
#include "Vorlane.AssetsManager.Package.h"
#include "Vorlane.Model.h"
#include "Vorlane.ModelTestSupport.h"
#include "Vorlane.N3M.h"
#include "Vorlane.PackageStateSupport.h"

#include "Vorlane.Platform.FaultPoints.h"
#include "Vorlane.Platform.FreeLater.h"
#include "Vorlane.Platform.Streams.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Vorlane;
namespace fs = std::filesystem;

/// The input, read a byte at a time; zeros once it is used up.
class TReader {
public:
  TReader(const std::uint8_t* AData, std::size_t ASize) : FData(AData), FSize(ASize) {}
  bool Done() const { return FAt >= FSize; }
  std::uint8_t Byte() { return FAt < FSize ? FData[FAt++] : 0; }

private:
  const std::uint8_t* FData;
  std::size_t FSize;
  std::size_t FAt = 0;
};

/// A folder of this process's own, on a memory file system where there is one
/// (saves flush to the disk, which a memory file system does at no cost).
const fs::path& WorkFolder() {
  // Kept for the whole process (never destroyed), so that the clean-up at exit can
  // still read it.
  static const fs::path* const Folder = [] {
    const fs::path Base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    const auto* Path = new fs::path(Base / ("vorlane-package-sequence-" + std::to_string(::getpid())));
    std::atexit([] {
      std::error_code Ignored;
      fs::remove_all(WorkFolder(), Ignored);
    });
    return Path;
  }();
  return *Folder;
}

void WriteBytes(const fs::path& APath, const TBytes& ABytes) {
  fs::create_directories(APath.parent_path());
  std::ofstream(APath, std::ios::binary)
      .write(reinterpret_cast<const char*>(ABytes.data()), std::streamsize(ABytes.size()));
}

const TBytes& PlateBytes() {
  static const TBytes Bytes = Testing::N3MBytes(*Testing::PlateModel());
  return Bytes;
}

/// A model with a material whose texture names the picture "wood.png" beside it.
const TBytes& TexturedModelBytes() {
  static const TBytes Bytes = Testing::N3MJsonBytes(
      R"({"Id":"car","Materials":[{"Type":"Vorlane.DefTypes.TMaterialDef","Id":"m","Textures":[)"
      R"({"Asset":{"Type":"TVorlaneTextureAsset","Id":"{00000000-0000-0000-0000-0000000000A1}",)"
      R"("Filename":"wood.png"}}]}],)"
      R"("Children":[{"Type":"Vorlane.DefTypes.TMeshDef","Id":"body","Material":"m"}]})");
  return Bytes;
}

/// A 2 x 2 picture in PNG (the test fixture rgba2x2.png).
const TBytes& PictureBytes() {
  static const TBytes Bytes{
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00,
      0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x72, 0xB6, 0x0D, 0x24, 0x00,
      0x00, 0x00, 0x13, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x0C, 0x81,
      0x34, 0x08, 0x34, 0x00, 0x00, 0x49, 0x49, 0x09, 0x78, 0x28, 0xA0, 0xDB, 0x77, 0x00, 0x00, 0x00, 0x00,
      0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  return Bytes;
}

/// The names files get: plain ones, Latin-1 (not UTF-8), a control character, and
/// the longest a file name may be.
std::string Stem(std::uint8_t AChoice) {
  switch (AChoice % 8) {
    case 0: return "item";
    case 1: return "other";
    case 2: return "caf\xE9";
    case 3: return "item\x01";
    case 4: return std::string(251, 'n');
    case 5: return "Item";
    case 6: return "dir/item";
    default: return "item" + std::to_string(AChoice);
  }
}

/// What a call meets.
enum class TTrouble : std::uint8_t { None, FailingStep, FullDisk, ReadOnlyFile };

/// For its lifetime, the k-th file step fails, files may not grow past their size
/// now (a full disk), or the package file may not be written.
class TTroubleGuard {
public:
  /// ANoFallocate: space is reserved as on a file system without fallocate.
  TTroubleGuard(TTrouble ATrouble, int AStep, const std::string& AFile, bool ANoFallocate) : FFile(AFile) {
    if (ATrouble == TTrouble::FailingStep || ANoFallocate) {
      FInjected = true;
      const bool Failing = ATrouble == TTrouble::FailingStep;
      SetFaultInjector([this, AStep, Failing, ANoFallocate](TFaultStep AKind) {
        if (AKind == TFaultStep::FileAllocate) {
          if (ANoFallocate) throw EInjectedFault("no fallocate on this file system");
          return;
        }
        if (!Failing || AKind < TFaultStep::FileWrite || FFired || ++FCount != AStep) return;
        FFired = true;
        throw EInjectedFault("injected fault at file step " + std::to_string(AStep));
      });
    }
    switch (ATrouble) {
      case TTrouble::None: break;
      case TTrouble::FailingStep: break;
      case TTrouble::FullDisk: {
        std::error_code Error;
        const auto Size = fs::file_size(AFile, Error);
        if (::getrlimit(RLIMIT_FSIZE, &FSavedLimit) != 0) break;
        FSavedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit Small = FSavedLimit;
        Small.rlim_cur = Error ? 0 : Size;
        FLimited = ::setrlimit(RLIMIT_FSIZE, &Small) == 0;
        break;
      }
      case TTrouble::ReadOnlyFile: {
        struct stat Info {};
        if (::stat(AFile.c_str(), &Info) == 0 && ::chmod(AFile.c_str(), 0444) == 0) {
          FSavedMode = Info.st_mode & 07777;
          FReadOnly = true;
        }
        break;
      }
    }
  }
  ~TTroubleGuard() {
    if (FInjected) SetFaultInjector({});
    if (FLimited) {
      ::setrlimit(RLIMIT_FSIZE, &FSavedLimit);
      std::signal(SIGXFSZ, FSavedHandler);
    }
    if (FReadOnly) ::chmod(FFile.c_str(), FSavedMode);
  }
  TTroubleGuard(const TTroubleGuard&) = delete;
  TTroubleGuard& operator=(const TTroubleGuard&) = delete;

private:
  std::string FFile;
  bool FInjected = false;
  int FCount = 0;
  bool FFired = false;
  bool FLimited = false;
  rlimit FSavedLimit{};
  void (*FSavedHandler)(int) = SIG_DFL;
  bool FReadOnly = false;
  mode_t FSavedMode = 0;
};

/// Every asset of the package as one line each (with its group path), for the
/// check that what memory holds is in the file.
std::set<std::string> AssetLines(const std::string& ADescription) {
  std::set<std::string> Lines;
  std::istringstream In(ADescription);
  std::vector<std::string> Path;
  for (std::string Line; std::getline(In, Line);) {
    const std::size_t Depth = Line.find_first_not_of(' ') / 2;
    Path.resize(Depth);
    Path.push_back(Line.substr(Depth * 2));
    std::string Whole;
    for (const std::string& Part : Path) Whole += Part + " / ";
    Lines.insert(Whole);
  }
  return Lines;
}

/// Whether the memory line AMemory is the line AFile but for textures whose pictures
/// memory no longer holds: a model's material names its picture, so a removal from
/// memory alone (a model's texture group cleared there) leaves the model naming none,
/// while the file keeps the picture and the model naming it until the archive loses
/// it too.
bool SameButForGonePictures(const std::string& AMemory, const std::string& AFile) {
  static const std::string Gone = ": none]";
  std::size_t M = 0;
  std::size_t F = 0;
  while (M < AMemory.size() && F < AFile.size()) {
    if (AMemory.compare(M, Gone.size(), Gone) == 0 && AFile.compare(F, 3, ": {") == 0) {
      // The file names a picture here: "{id} \"name\"]".
      const std::size_t End = AFile.find("\"]", F);
      if (End == std::string::npos) return false;
      M += Gone.size();
      F = End + 2;
      continue;
    }
    if (AMemory[M] != AFile[F]) return false;
    ++M;
    ++F;
  }
  return M == AMemory.size() && F == AFile.size();
}

/// Whether ALine of memory is among ALines of the file, as it is or but for pictures
/// gone from memory alone.
bool HasLine(const std::set<std::string>& ALines, const std::string& ALine) {
  return ALines.count(ALine) || std::any_of(ALines.begin(), ALines.end(), [&](const std::string& AOther) {
           return SameButForGonePictures(ALine, AOther);
         });
}

/// The call an operation byte selects. The calls added last take the top bytes, so
/// that the committed inputs keep meaning mostly what they meant.
int CallOf(std::uint8_t AOp) {
  if (AOp >= 240) return 20 + (AOp - 240) % 4;
  if (AOp >= 228) return 24 + (AOp - 228) % 4;
  return AOp % 20;
}

/// A package read in a fresh manager from the bytes of an archive, described; the
/// load's message when it does not open.
std::string DescribeArchiveBytes(const TBytes& ABytes) {
  TVorlaneAssetsManager Fresh(nullptr);
  try {
    TBytesStream Stream(ABytes);
    TVorlaneAssetsPackage* Package = Fresh.AddEmptyPackage("read");
    Package->LoadFromStream(Stream);
    return Testing::DescribePackage(*Package);
  } catch (const std::exception& E) {
    return std::string("does not open: ") + E.what();
  }
}

TBytes FileBytes(const std::string& AFile) {
  std::ifstream In(AFile, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

class TSequence {
public:
  TSequence() {
    std::error_code Ignored;
    fs::remove_all(WorkFolder(), Ignored);
    fs::create_directories(WorkFolder() / "in" / "dir");
    FFile = (WorkFolder() / "p.zip").string();
    FManager = std::make_unique<TVorlaneAssetsManager>(nullptr);
    FPackage = FManager->AddEmptyPackage("p");
    Listen();
    FPackage->LoadFromFile(FFile);
    TBytesStream Sound(TBytes{'R', 'I', 'F', 'F', ' ', 's'});
    FPackage->GetAssetFromStream(2, "old.wav", &Sound);
    FPackage->SaveToFile(FFile);
    FShown = Create<TVorlaneModel>(nullptr);
    Trace("start");
  }

  ~TSequence() {
    // What the handlers queued names this sequence: it runs while it lives.
    DrainFreeLater();
    FShown.reset();
    while (FDepth > 0) {
      try {
        FBatchArchive->Close();
      } catch (const Exception&) {
      }
      --FDepth;
    }
  }

  void Step(TReader& AIn) {
    const std::uint8_t Op = AIn.Byte();
    const std::uint8_t Arg = AIn.Byte();
    FHandler = static_cast<THandler>(Arg >> 5);
    FHandled = false;
    CheckedCall(Op, Arg, AIn);
    Drain();
  }

private:
  /// What the package's handler gives to FreeLater in this step: the three top values
  /// of the argument's top bits; the others leave the package to the call.
  enum class THandler : std::uint8_t { RemoveAdded = 5, ClearAddedsGroup = 6, ReopenAfterLoad = 7 };

  void Listen() {
    FPackage->OnModifyAfter = [this](TObject*, TVorlanePackageEvent AEvent, TObject* AItem) {
      if (FHandled) return;
      auto* Asset = dynamic_cast<TVorlaneAsset*>(AItem);
      if (AEvent == TVorlanePackageEvent::AssetAdd && Asset && Asset->Group()) {
        if (FHandler == THandler::RemoveAdded) {
          FHandled = true;
          FreeLater(Asset, [Asset] {
            if (TVorlaneAssetsGroup* Group = Asset->Group()) Group->RemoveAsset(Asset->Id());
          });
          FLaterRemoves = true;
        } else if (FHandler == THandler::ClearAddedsGroup) {
          FHandled = true;
          TVorlaneAssetsGroup* Group = Asset->Group();
          FreeLater(Group, [Group] { Group->Clear(false); });
          FLaterRemoves = true;
        }
      } else if (AEvent == TVorlanePackageEvent::PackageLoad && FHandler == THandler::ReopenAfterLoad) {
        FHandled = true;
        FreeLater(FPackage, [this] { RemoveAndReopen(); });
      }
    };
  }

  /// Removes the package and opens its file again in a new one; answers what happened.
  std::string RemoveAndReopen() {
    const std::string File = FPackage->GetFilename().empty() ? FFile : FPackage->GetFilename();
    FReadInBatch = FReadInBatch || FDepth > 0;
    FManager->RemovePackage("p");
    FPackage = FManager->AddEmptyPackage("p");
    Listen();
    FPendingRemoval = false;
    try {
      FPackage->LoadFromFile(File);
    } catch (const Exception& E) {
      // The removal stands; the new package is as it was before its load.
      return "remove the package; opening its file again raised: " + std::string(E.what());
    }
    return "remove the package and open its file again";
  }

  /// The queue drained as the editor's loop drains it: a removal in memory is pending
  /// in the file as a removal by a call is; a package opened again shows its file.
  void Drain() {
    if (FreeLaterPending() == 0) return;
    const std::string Before = Testing::DescribePackage(*FPackage);
    const bool Removes = std::exchange(FLaterRemoves, false);
    if (!DrainFreeLater()) Fail("the queue was not drained outside any call");
    if (FreeLaterPending() != 0) Fail("the drain left work queued");
    const std::string After = Testing::DescribePackage(*FPackage);
    Trace("drain the queue");
    if (Removes && After != Before) NoteRemoval(Before, After);
    if (FDepth == 0) CheckFile(After);
  }

  /// A removal from memory alone: the file keeps what went until the archive loses it.
  void NoteRemoval(const std::string& ABefore, const std::string& AAfter) {
    FPendingRemoval = true;
    if (FDepth == 0) return;
    const std::set<std::string> Kept = AssetLines(AAfter);
    // A model that now names none of the pictures removed is still there.
    const auto StillThere = [&](const std::string& ALine) {
      return Kept.count(ALine) || std::any_of(Kept.begin(), Kept.end(), [&](const std::string& AKept) {
               return SameButForGonePictures(AKept, ALine);
             });
    };
    for (const std::string& Line : AssetLines(ABefore))
      if (!StillThere(Line)) FRemovedInBatch.insert(Line);
  }

  /// Runs the call AOp selects under the trouble the next byte chooses, and checks what
  /// it left.
  void CheckedCall(std::uint8_t Op, std::uint8_t Arg, TReader& AIn) {
    const std::uint8_t TroubleByte = AIn.Byte();
    const TTrouble Trouble = static_cast<TTrouble>((TroubleByte >> 6) % 4);
    const int FailAt = (TroubleByte & 0x3F) + 1;

    // The files a call reads are written before any trouble starts: a full disk is
    // the package's, not the source file's.
    WriteInputs(Stem(Arg));
    const std::string Before = Testing::DescribePackage(*FPackage);
    const int DepthBefore = FDepth;
    // The package turned to another file inside the batch: the batch's end is no
    // longer the package's business.
    const bool Detached = FDepth > 0 && FPackage->GetArchive() != FBatchArchive;
    std::string What = "call " + std::to_string(CallOf(Op)) + " with " + std::to_string(Arg);
    bool Raised = false;
    std::string Message;
    bool KeepsFile = true; // whether a success keeps the file showing memory
    {
      TTroubleGuard Guard(Trouble, FailAt, FPackage->GetFilename(), FNoFallocate);
      try {
        What = RunCall(Op, Arg, KeepsFile);
      } catch (const Exception& E) {
        Raised = true;
        Message = E.what();
      }
    }
    static const char* const TroubleNames[] = {"", " with a failing file step ", " on a full disk",
                                               " on a read-only file"};
    Trace(What + TroubleNames[static_cast<int>(Trouble)] +
          (Trouble == TTrouble::FailingStep ? std::to_string(FailAt) : std::string()) +
          (Raised ? " raised: " + Message : std::string()));
    const std::string After = Testing::DescribePackage(*FPackage);
    const bool Abandoned = CallOf(Op) == 24 && DepthBefore == 1;
    const bool EndedBatch = (CallOf(Op) == 13 || Abandoned) && DepthBefore == 1;
    const bool Uncommitted = EndedBatch && (Raised || Abandoned);
    if (EndedBatch) {
      const bool ReadInBatch = FReadInBatch;
      FReadInBatch = false;
      if (Uncommitted && ReadInBatch && !Detached) {
        // What the package read inside the batch went with it: memory is read again
        // and shows what the file holds (checked below, as after any call).
        FPendingRemoval = false;
        if (FDepth == 0) CheckFile(After);
        return;
      }
    }
    if (Uncommitted && Detached) {
      if (After != Before)
        Fail("a batch on a file the package left changed the package:\n--- before\n" + Before + "--- after\n" + After);
    } else if (Uncommitted) {
      // The outermost Close ends the batch as one operation: a batch that commits
      // nothing leaves memory as it was when the batch began, less what the batch
      // removed from memory alone (the file keeps that, as outside a batch).
      bool Same = After == FBatchStart;
      if (!Same && !FRemovedInBatch.empty()) {
        // Assets only: a group shows while it holds one.
        const auto Assets = [](const std::string& ADescription) {
          std::set<std::string> Lines = AssetLines(ADescription);
          std::erase_if(Lines, [](const std::string& ALine) {
            const std::size_t Last = ALine.rfind(" / ", ALine.size() - 4);
            return ALine.compare(Last == std::string::npos ? 0 : Last + 3, 6, "group ") == 0;
          });
          return Lines;
        };
        std::set<std::string> Expected = Assets(FBatchStart);
        for (const std::string& Line : FRemovedInBatch) Expected.erase(Line);
        const std::set<std::string> Now = Assets(After);
        Same = Now.size() == Expected.size() &&
               std::all_of(Now.begin(), Now.end(), [&](const std::string& ALine) { return HasLine(Expected, ALine); });
      }
      if (!Same)
        Fail("a batch that committed nothing left memory otherwise than it began:\n--- before the batch\n" + FBatchStart +
             "--- after\n" + After);
    } else if (Raised && After != Before)
      Fail("a call that raised changed the package in memory:\n--- before\n" + Before + "--- after\n" + After);
    if (!Raised && !KeepsFile) NoteRemoval(Before, After);
    if (FDepth == 0) CheckFile(After);
  }

  /// Runs one call; answers what it was.
  std::string RunCall(std::uint8_t AOp, std::uint8_t AArg, bool& AKeepsFile) {
    const std::string Name = Stem(AArg);
    const fs::path In = WorkFolder() / "in";
    switch (CallOf(AOp)) {
      case 0: {
        const fs::path File = In / (Name + ".n3m");
        FPackage->GetAssetFromFile(0, File.string());
        return "import the model file " + Name + ".n3m";
      }
      case 1: {
        TBytesStream Stream(PlateBytes());
        FPackage->GetAssetFromStream(0, Name + ".n3m", &Stream);
        return "import a model stream as " + Name + ".n3m";
      }
      case 2: {
        const fs::path File = In / (Name + ".png");
        FPackage->GetAssetFromFile(1, File.string());
        return "import the picture file " + Name + ".png";
      }
      case 3: {
        TBytesStream Stream(PictureBytes());
        FPackage->GetAssetFromStream(1, Name + ".png", &Stream);
        return "import a picture stream as " + Name + ".png";
      }
      case 4: {
        TBytesStream Stream(TBytes{'R', 'I', 'F', 'F', AArg});
        FPackage->GetAssetFromStream(2, Name + ".wav", &Stream);
        return "import a sound stream as " + Name + ".wav";
      }
      case 5: {
        const fs::path File = In / "models" / (Name + ".n3m");
        FShown = Create<TVorlaneModel>(nullptr);
        FShown->SetAssetsManager(FManager.get());
        FShown->SetPackageName("p");
        FShown->SetSource(File.string());
        if (!FShown->Def()) throw Exception("the model shows nothing: " + FShown->LastError());
        return "show the model " + Name + ".n3m from a folder";
      }
      case 6: {
        TVorlaneAsset* Asset = PickAsset(AArg);
        if (!Asset) return "remove no asset";
        const std::string Text = "remove the asset " + Asset->Filename();
        Asset->Group()->RemoveAsset(TGUID(Asset->Id()));
        AKeepsFile = false;
        return Text;
      }
      case 7: {
        const int Index = AArg % std::max(1, FPackage->Groups().Count());
        const bool InArchive = (AArg & 0x80) != 0;
        FPackage->ClearGroup(Index, InArchive);
        AKeepsFile = InArchive;
        return "clear the group " + std::to_string(Index) + (InArchive ? " in the archive" : " in memory");
      }
      case 8: {
        const int Index = AArg % std::max(1, FPackage->Groups().Count());
        FPackage->RemoveGroup(Index);
        AKeepsFile = false;
        return "remove the group " + std::to_string(Index);
      }
      case 9:
        FPackage->Delete();
        return "delete the package's groups";
      case 10: {
        TVorlaneAsset* Owner = PickAsset(AArg);
        if (!Owner) return "no owner asset";
        TBytesStream Stream(PictureBytes());
        FPackage->GetOwnerAssetFromStream(Owner, 1, Name + ".png", &Stream);
        return "give " + Owner->Filename() + " the picture stream " + Name + ".png";
      }
      case 11: {
        TVorlaneAsset* Owner = PickAsset(AArg);
        if (!Owner) return "no owner asset";
        const fs::path File = In / (Name + ".wav");
        FPackage->GetOwnerAssetFromFile(Owner, 2, File.string());
        return "give " + Owner->Filename() + " the sound file " + Name + ".wav";
      }
      case 12: {
        if (FDepth >= 3) return "no deeper batch";
        // The caller's batch stays on the archive it began on, whatever file the
        // package turns to meanwhile.
        TVorlaneArchiveReference* Archive = FDepth == 0 ? FPackage->GetArchive() : FBatchArchive;
        Archive->Open(true);
        if (FDepth == 0) {
          FBatchArchive = Archive;
          FBatchStart = Testing::DescribePackage(*FPackage);
          FRemovedInBatch.clear();
        }
        ++FDepth;
        return "begin a batch";
      }
      case 13:
        if (FDepth == 0) return "no batch to end";
        --FDepth; // ended also when its commit fails
        FBatchArchive->Close();
        return "end a batch";
      case 14:
        FPackage->SaveToFile(FPackage->GetFilename());
        return "save";
      case 15: {
        const std::string Other = (WorkFolder() / "q.zip").string();
        if (FPackage->HasArchive() && FPackage->GetArchive()->InSession()) {
          // Inside a caller's batch a copy would hold what was last committed, not what
          // memory shows: both copies are refused and write nothing.
          const TBytes Before = FileBytes(Other);
          bool Taken = false;
          try {
            FPackage->SaveToFile(Other);
            Taken = true;
          } catch (const Exception&) {
          }
          TMemoryStream Out;
          try {
            FPackage->SaveToStream(Out);
            Taken = true;
          } catch (const Exception&) {
          }
          if (Taken || Out.Size() != 0) Fail("a copy of the package was taken inside a caller's batch");
          if (FileBytes(Other) != Before) Fail("a copy refused inside a caller's batch changed its target");
          return "save as q.zip inside a batch (refused)";
        }
        FPackage->SaveToFile(Other);
        if (FDepth == 0) {
          const std::string Now = Testing::DescribePackage(*FPackage);
          const std::string There = Testing::DescribeReopened(Other);
          if (!FPendingRemoval && There != Now)
            Fail("a package saved under another name reopens otherwise:\n--- memory\n" + Now + "--- file\n" + There);
        }
        return "save as q.zip";
      }
      case 16:
        FReadInBatch = FReadInBatch || FDepth > 0;
        FPackage->Refresh();
        FPendingRemoval = false;
        return "refresh";
      case 17: {
        const std::string Named = (WorkFolder() / "named" / (Name + ".zip")).string();
        fs::create_directories(WorkFolder() / "named");
        FReadInBatch = FReadInBatch || FDepth > 0;
        FPackage->SetFilename(Named);
        FPendingRemoval = false;
        return "name the package file " + Name + ".zip";
      }
      case 18: {
        TVorlaneAsset* Owner = PickAsset(AArg);
        if (!Owner || Owner->SubGroups().Count() == 0) return "no sub-group to clear";
        const int Index = (AArg >> 4) % Owner->SubGroups().Count();
        Owner->ClearSubGroup(Index);
        AKeepsFile = false;
        return "clear the sub-group " + std::to_string(Index) + " of " + Owner->Filename();
      }
      case 19: {
        TVorlaneAsset* Asset = PickAsset(AArg);
        if (!Asset) return "rewrite no asset";
        Asset->UpdateInArchive();
        return "rewrite the asset " + Asset->Filename() + " in the archive";
      }
      case 20: {
        const fs::path File = In / "cars" / (Name + ".n3m");
        FPackage->GetAssetFromFile(0, File.string());
        return "import the textured model file " + Name + ".n3m";
      }
      case 21: {
        TVorlaneAsset* Owner = (AArg & 0x80) ? nullptr : PickAsset(AArg);
        const int Index = (AArg >> 3) % std::max(1, FPackage->Groups().Count());
        TVorlaneAssetsGroup* Group = FPackage->GetGroup(Index);
        if (!Group) return "no group to give an owner";
        Group->SetOwnerAsset(Owner);
        return "give the group " + std::to_string(Index) + " the owner asset " +
               (Owner ? Owner->Filename() : std::string("none"));
      }
      case 22: {
        TVorlaneAsset* Owner = PickAsset(AArg);
        TVorlaneAssetsGroup* Pictures = Owner ? Owner->GetSubGroup(1) : nullptr;
        if (!Pictures) return "no texture group to clear";
        Pictures->Clear(true);
        return "clear the textures of " + Owner->Filename() + " in the archive";
      }
      case 24:
        if (FDepth == 0) return "no batch to abandon";
        --FDepth;
        FBatchArchive->Abandon();
        return "abandon a batch";
      case 25: {
        // The bytes of the package's file as a stream: inside a batch, what the file
        // holds, never the batch's work.
        const std::string File = FPackage->GetFilename();
        if (File.empty() || !fs::exists(File)) return "no file to read as a stream";
        const TBytes Bytes = FileBytes(File);
        TBytesStream Stream(Bytes);
        FPackage->LoadFromStream(Stream);
        FPendingRemoval = false;
        const std::string Shown = Testing::DescribePackage(*FPackage);
        const std::string Given = DescribeArchiveBytes(Bytes);
        if (Shown != Given)
          Fail("a package read from a stream shows otherwise than the stream holds:\n--- memory\n" + Shown +
               "--- stream\n" + Given);
        return "read the package from a stream of its file";
      }
      case 26:
        FReadInBatch = FReadInBatch || FDepth > 0;
        FPackage->SetFilename(FFile);
        FPendingRemoval = false;
        return "name the package file p.zip again";
      case 27: return RemoveAndReopen();
      default: {
        // A second name makes every save of the package file one in place.
        const std::string File = FPackage->GetFilename();
        // Beside the file, and short: the file's own name may be the longest there is.
        const fs::path Second = fs::path(File).parent_path() / "second-name.zip";
        std::error_code Ignored;
        if (AArg & 1) {
          FNoFallocate = !FNoFallocate;
          return FNoFallocate ? "take fallocate away" : "give fallocate back";
        }
        if (fs::exists(Second, Ignored)) {
          fs::remove(Second, Ignored);
          return "take the second name away";
        }
        if (!fs::exists(File, Ignored)) return "no file to give a second name";
        fs::create_hard_link(File, Second, Ignored);
        return "give the package file a second name";
      }
    }
  }

  static void WriteInputs(const std::string& AName) {
    const fs::path In = WorkFolder() / "in";
    WriteBytes(In / (AName + ".n3m"), PlateBytes());
    WriteBytes(In / (AName + ".png"), PictureBytes());
    WriteBytes(In / "models" / (AName + ".n3m"), PlateBytes());
    WriteBytes(In / (AName + ".wav"), TBytes{'R', 'I', 'F', 'F', 'o'});
    const fs::path Car = In / "cars" / (AName + ".n3m");
    WriteBytes(Car, TexturedModelBytes());
    WriteBytes(Car.parent_path() / "wood.png", PictureBytes());
  }

  /// An asset of the package's groups, AArg-th in their order; null when there is none.
  TVorlaneAsset* PickAsset(std::uint8_t AArg) const {
    std::vector<TVorlaneAsset*> All;
    for (int G = 0; G < FPackage->Groups().Count(); ++G) {
      TVorlaneAssetsGroup* Group = FPackage->Groups().Items(G);
      for (int I = 0; I < Group->Count(); ++I) All.push_back(Group->Assets(I));
    }
    return All.empty() ? nullptr : All[AArg % All.size()];
  }

  void CheckFile(const std::string& AMemory) {
    auto* Stream =
        FPackage->HasArchive() ? dynamic_cast<TVorlaneInMemoryArchiveReference*>(FPackage->GetArchive()) : nullptr;
    if (Stream) {
      // A package read from a stream keeps its archive in memory: that is its file.
      const TMemoryStream& Bytes = Stream->Stream();
      const std::string Held = DescribeArchiveBytes(TBytes(Bytes.Memory(), Bytes.Memory() + Bytes.Size()));
      if (!FPendingRemoval && Held != AMemory)
        Fail("the package's stream reopens otherwise than memory holds:\n--- memory\n" + AMemory + "--- stream\n" +
             Held);
      return;
    }
    const std::string File = FPackage->GetFilename();
    if (!fs::exists(File)) return; // a package whose file was never written
    const std::string Reopened = Testing::DescribeReopened(File);
    if (!FPendingRemoval) {
      if (Reopened != AMemory)
        Fail("the package file reopens otherwise than memory holds:\n--- memory\n" + AMemory + "--- file\n" +
             Reopened);
      return;
    }
    const std::set<std::string> Kept = AssetLines(Reopened);
    for (const std::string& Line : AssetLines(AMemory))
      if (!HasLine(Kept, Line))
        Fail("the package file lacks what memory holds: " + Line + "\n--- memory\n" + AMemory + "--- file\n" +
             Reopened);
  }

  void Trace(const std::string& AText) {
    FTrace += AText + "\n";
    if (std::getenv("VORLANE_FUZZ_TRACE")) std::fprintf(stderr, "%s\n", AText.c_str());
  }

  [[noreturn]] void Fail(const std::string& AText) {
    std::fprintf(stderr, "%s--- %s\n", FTrace.c_str(), AText.c_str());
    std::abort();
  }

  std::string FFile;
  std::unique_ptr<TVorlaneAssetsManager> FManager;
  TVorlaneAssetsPackage* FPackage = nullptr;
  std::unique_ptr<TVorlaneModel> FShown;
  int FDepth = 0;
  TVorlaneArchiveReference* FBatchArchive = nullptr; // the archive the outermost batch began on
  bool FNoFallocate = false;
  bool FPendingRemoval = false;
  bool FReadInBatch = false; // the package read an archive again inside the outermost batch
  std::string FBatchStart; // memory as the outermost batch began
  std::set<std::string> FRemovedInBatch; // asset lines the batch removed from memory alone
  std::string FTrace;
  THandler FHandler{};
  bool FHandled = false; // the handler gave its change to FreeLater in this step
  bool FLaterRemoves = false; // what it gave removes from memory alone
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  static const bool Registered = [] {
    RegisterAssetClasses();
    RegisterN3MFormat();
    RegisterModelClasses();
    return true;
  }();
  (void)Registered;
  TReader In(AData, ASize);
  TSequence Sequence;
  for (int Calls = 0; Calls < 16 && !In.Done(); ++Calls) Sequence.Step(In);
  return 0;
}
