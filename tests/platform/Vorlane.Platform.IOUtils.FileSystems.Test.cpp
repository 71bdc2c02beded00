// Saves on the file systems and targets they meet beyond a plain local disk:
// nearly full disks of every kind (tmpfs, ext2, ext4, XFS, btrfs, an ext2 image
// served in user space), a file the saver may only write, pipes and devices,
// inode flags of every kind and XFS's own, a folder where entries may only be
// added.

#include "Vorlane.Platform.IOUtils.h"

#include "Vorlane.Platform.SysUtils.h"
#include "Vorlane.FaultInjection.h"
#include "Vorlane.FileSizeLimit.h"
#include "Vorlane.FileSystems.h"
#include "Vorlane.ScratchDir.h"
#include "Vorlane.TestSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace Vorlane;
using Vorlane::Testing::kAtomicWays;
using Vorlane::Testing::TAtomicWay;
using namespace Vorlane::Testing;

namespace {

class IOUtilsFileSystems : public TScratchDirTest {
protected:
  IOUtilsFileSystems() : TScratchDirTest("ioutils-fs") {}
};


std::size_t EntriesOf(const std::filesystem::path& AFolder) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(AFolder), {}));
}

/// The whole contents of APath, read at once: the pictures here are MiB large.
std::string Contents(const std::filesystem::path& APath) {
  std::string Bytes;
  const int Handle = ::open(APath.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(Handle, 0) << APath << ": " << std::strerror(errno);
  if (Handle < 0)
    return Bytes;
  struct stat Info {};
  ::fstat(Handle, &Info);
  Bytes.resize(std::size_t(Info.st_size));
  std::size_t Done = 0;
  while (Done < Bytes.size()) {
    const ssize_t Got = ::read(Handle, Bytes.data() + Done, Bytes.size() - Done);
    if (Got <= 0)
      break;
    Done += std::size_t(Got);
  }
  Bytes.resize(Done);
  ::close(Handle);
  return Bytes;
}

std::string NamesIn(const std::filesystem::path& AFolder) {
  std::string Names;
  for (const auto& Entry : std::filesystem::directory_iterator(AFolder))
    Names += " " + Entry.path().filename().string();
  return Names;
}

/// Writes APieces (offset, bytes) into a new file APath of ASize bytes; what lies
/// between them is a hole.
void MakeSparseFile(const std::string& APath, off_t ASize, std::initializer_list<std::pair<off_t, std::string>> APieces,
                    mode_t AMode = 0644) {
  ::unlink(APath.c_str());
  const int Handle = ::open(APath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, AMode);
  ASSERT_GE(Handle, 0) << APath << ": " << std::strerror(errno);
  for (const auto& [At, Bytes] : APieces)
    ASSERT_EQ(::pwrite(Handle, Bytes.data(), Bytes.size(), At), ssize_t(Bytes.size()));
  ASSERT_EQ(::ftruncate(Handle, ASize), 0);
  ::close(Handle);
}

ino_t InodeOf(const std::string& APath) {
  struct stat Info {};
  EXPECT_EQ(::stat(APath.c_str(), &Info), 0) << APath;
  return Info.st_ino;
}

std::string Describe(const std::string& ALeft, const std::string& AOld) {
  std::size_t Same = 0;
  for (std::size_t I = 0; I < std::min(ALeft.size(), AOld.size()); ++I)
    Same += ALeft[I] == AOld[I];
  return "of " + std::to_string(ALeft.size()) + " bytes (" + std::to_string(AOld.size()) + " before), " +
         std::to_string(Same) + " as before";
}

struct stat StatOf(const std::string& APath) {
  struct stat Info {};
  EXPECT_EQ(::stat(APath.c_str(), &Info), 0) << APath;
  return Info;
}

std::string Describe(const std::string& ALeft, const std::string& AOld, const std::string& ANew) {
  return Describe(ALeft, AOld) + ", " + std::to_string(ANew.size()) + " new bytes";
}

/// Bytes that differ from block to block, so that a block out of place shows.
std::string Pattern(std::size_t ASize, char ASeed) {
  std::string Bytes(ASize, '\0');
  for (std::size_t I = 0; I < ASize; ++I)
    Bytes[I] = char(ASeed + (I / 1024 + I) % 23);
  return Bytes;
}

/// The one message of a save whose old contents could not be put back: the path
/// of the copy that keeps them ("" when the message is another).
std::string KeptCopyOf(const std::string& AMessage) {
  const std::string Mark = "are kept in \"";
  const std::size_t At = AMessage.find(Mark);
  if (At == std::string::npos || AMessage.back() != '"')
    return {};
  return AMessage.substr(At + Mark.size(), AMessage.size() - At - Mark.size() - 1);
}

/// A file system of a kind the saves meet, of its own, for the tests below.
struct TDiskKind {
  const char* Type;      // "tmpfs", or a TLoopDisk type
  std::size_t Bytes;     // the smallest its tools make, or a few MiB
  bool SharedBlocks;     // a changed block of a cloned file is written anew
  bool WritesTakeRoom;   // every write may take new blocks, also one over the file's own
};
constexpr TDiskKind kDiskKinds[] = {
    {"tmpfs", 8u << 20, false, false},    {"ext2", 8u << 20, false, false},  {"ext4", 8u << 20, false, false},
    {"xfs", 300u << 20, true, false},     {"btrfs", 128u << 20, true, true}, {"fuse2fs", 8u << 20, false, true},
};

/// Mounts a disk of AKind on AMountPoint for its lifetime.
class TDisk {
public:
  TDisk(const TDiskKind& AKind, const std::filesystem::path& AMountPoint) {
    if (std::string(AKind.Type) == "tmpfs")
      FTmpfs.emplace(AMountPoint, AKind.Bytes);
    else
      FLoop.emplace(AMountPoint, AKind.Bytes, AKind.Type);
  }
  bool Mounted() const { return FTmpfs ? FTmpfs->Mounted() : FLoop->Mounted(); }
  const std::string& Error() const { return FTmpfs ? FTmpfs->Error() : FLoop->Error(); }

private:
  std::optional<TSmallDisk> FTmpfs;
  std::optional<TLoopDisk> FLoop;
};

/// Why a file is saved in place, and so how the copy of its old contents is made.
/// A file with a second name gets a clone beside it where the file system has
/// them; a name too long for another name beside it, a folder that lets entries
/// only be added and a folder the saver may not add to (a colleague's file that
/// the group may write) get none, and the copy is the bytes, in the temporary
/// folder.
enum class TInPlace { SecondName, LongName, AppendOnlyFolder, ClosedFolder };

/// The colleague whose file a save in place meets, the saver, and their team.
constexpr uid_t kOwner = 61001, kOther = 61002;
constexpr gid_t kTeam = 61100;

/// Gives the file APicture in AWork what makes a save write it in place for
/// AWhy: a second name ASecond, a colleague as owner, an append-only folder (the
/// caller takes the flag away again). A long name needs nothing more.
void MakeSavedInPlace(TInPlace AWhy, const std::string& APicture, const std::string& ASecond,
                      const std::filesystem::path& AWork) {
  if (AWhy == TInPlace::SecondName) {
    ASSERT_EQ(::link(APicture.c_str(), ASecond.c_str()), 0);
  }
  if (AWhy == TInPlace::ClosedFolder) {
    ASSERT_EQ(::chown(APicture.c_str(), kOwner, kTeam), 0);
    ASSERT_EQ(::chmod(APicture.c_str(), 0664), 0);
  }
  if (AWhy == TInPlace::AppendOnlyFolder) {
    ASSERT_TRUE(SetInodeFlags(AWork.string(), FS_APPEND_FL)) << std::strerror(errno);
  }
}

/// Checks that a save of ANew over ABefore left APicture with its old contents (the
/// save threw, AThrew) or its new ones, never a mix: a message naming a kept copy
/// of the old contents fails, and the copy goes. Returns what the file holds.
std::string ExpectOldOrNew(const std::string& APicture, bool AThrew, const std::string& AMessage,
                           const std::string& ABefore, const std::string& ANew) {
  const std::string Left = Contents(APicture);
  if (const std::string Copy = KeptCopyOf(AMessage); !Copy.empty()) {
    // A full disk or a full quota group is no reason to leave the file mixed: what
    // putting the old contents back needs is made sure of before the first byte.
    ADD_FAILURE() << AMessage << "; the file is left " << Describe(Left, ABefore, ANew);
    std::filesystem::remove(Copy);
  } else if (AThrew) {
    EXPECT_TRUE(Left == ABefore) << AMessage << "; the file is left " << Describe(Left, ABefore, ANew);
  } else {
    EXPECT_TRUE(Left == ANew) << Describe(Left, ABefore, ANew);
  }
  return Left;
}

} // namespace

// A file saved in place on a nearly full disk of every kind, with the room left
// stepping from none to enough, so that the disk fills up at every step of the
// save: while the old contents are copied (the user's temporary folder on the
// same disk), while they are overwritten, as the file grows, and, on btrfs and
// XFS, where an overwritten block takes a new one (a same-size save of 1 MiB with
// 400 KiB free); on btrfs also where no clone can keep the old contents, so that
// putting them back takes new blocks too (a picture of 4 MiB with 1.25 MiB free).
// The file holds its old contents or its new ones, never a mix, and nothing is
// left beside it or in the temporary folder.
TEST_F(IOUtilsFileSystems, ASaveInPlaceOnANearlyFullDiskLeavesTheOldContentsOrTheNew) {
  ASSERT_EQ(::geteuid(), 0u) << "this test mounts file systems of every kind and needs root";
  const std::string Old = Pattern(1024 * 1024, 'a');
  std::string SparseOld(1024 * 1024, '\0');
  std::copy_n(Old.begin(), 64 * 1024, SparseOld.begin());
  std::copy_n(Old.begin(), 64 * 1024, SparseOld.end() - 64 * 1024);
  const std::string Large = Pattern(4 * Old.size(), 'a');
  struct TCase {
    const char* Name;
    const std::string* Old;
    std::string New;
  };
  const std::vector<TCase> kCases = {
      {"same size", &Old, Pattern(Old.size(), 'A')},
      {"longer", &Old, Pattern(Old.size() * 3 / 2, 'A')},
      {"shorter", &Old, Pattern(Old.size() / 2, 'A')},
      {"over a sparse file", &SparseOld, Pattern(Old.size(), 'A')},
  };
  const TCase kLarger = {"a larger picture", &Large, Pattern(Large.size(), 'A')};
  const std::vector<TCase> kLargerCases = {kCases[0], kCases[1], kLarger};
  const std::vector<TCase> kLarge = {kLarger};
  const off_t kFree[] = {0, 128 << 10, 400 << 10, 768 << 10, 1280 << 10, 2048 << 10, 4096 << 10};
  const auto Mount = FDir / "disk";
  const auto Roomy = FDir / "tmp";
  const auto Work = Mount / "work";
  const auto OnDisk = Mount / "tmp";
  const char* const kWhy[] = {"a second name", "a long name", "an append-only folder",
                              "a folder the saver may not add to"};
  for (const TDiskKind& Kind : kDiskKinds) {
    SCOPED_TRACE(Kind.Type);
    const TDisk Disk(Kind, Mount);
    ASSERT_TRUE(Disk.Mounted()) << "cannot mount " << Kind.Type << " on " << Mount << ": " << Disk.Error();
    const std::size_t Own = EntriesOf(Mount); // lost+found
    for (const auto& Temp : {Roomy, OnDisk}) {
      std::filesystem::create_directories(Temp);
      ASSERT_EQ(::chmod(Temp.c_str(), 01777), 0);
    }
    std::filesystem::create_directories(Work);
    // Every file system saves a file with a second name; where every write takes
    // new blocks and a clone would keep the old contents, the saves that can have
    // no clone are tried too, their copies in the temporary folder elsewhere (one
    // of them with a same-size, a longer and a larger picture, the others with the
    // larger picture).
    std::vector<std::pair<TInPlace, std::filesystem::path>> Rows = {{TInPlace::SecondName, Roomy},
                                                                    {TInPlace::SecondName, OnDisk}};
    if (Kind.SharedBlocks && Kind.WritesTakeRoom)
      for (const TInPlace Why : {TInPlace::LongName, TInPlace::AppendOnlyFolder, TInPlace::ClosedFolder})
        Rows.emplace_back(Why, Roomy);
    int Refused = 0, PutBack = 0, Saved = 0, Round = 0;
    const auto Start = std::chrono::steady_clock::now();
    for (const auto& [Why, Temp] : Rows)
    for (const auto& Case : Why == TInPlace::SecondName ? kCases : Why == TInPlace::LongName ? kLargerCases : kLarge)
    for (const off_t Free : kFree) {
      const TAtomicWay& Way = kAtomicWays[Round++ % 2];
      const int Parts = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
      SCOPED_TRACE(std::string(Way.Name) + ", " + kWhy[int(Why)] + ", " + Case.Name + ", " + std::to_string(Free) +
                   " bytes free, copies in " + Temp.string());
      const TTempFolder InTemp(Temp);
      const std::string Picture =
          (Work / (Why == TInPlace::LongName ? std::string(245, 'p') + ".dds" : std::string("picture.dds"))).string();
      const std::string Second = (Work / "second-name.dds").string();
      std::filesystem::remove_all(Work);
      ::unlink((Mount / "filler").c_str());
      std::filesystem::create_directories(Work);
      const std::string& Before = *Case.Old;
      if (Before == SparseOld)
        MakeSparseFile(Picture, off_t(Before.size()), {{0, Old.substr(0, 64 * 1024)},
                                                       {off_t(Before.size() - 64 * 1024), Old.substr(0, 64 * 1024)}});
      else
        MakeSparseFile(Picture, off_t(Before.size()), {{0, Before}});
      MakeSavedInPlace(Why, Picture, Second, Work);
      if (HasFatalFailure())
        return;
      FillUp(Mount, Free);
      std::string Message;
      bool Threw = false;
      auto Save = [&] {
        try {
          Way.Write(Picture, Case.New);
        } catch (const EWriteError& E) {
          Threw = true;
          Message = E.what();
        }
      };
      if (Why == TInPlace::ClosedFolder)
        AsUser(kOther, kTeam, Save);
      else
        Save();
      if (Why == TInPlace::AppendOnlyFolder) {
        ASSERT_TRUE(SetInodeFlags(Work.string(), 0)) << std::strerror(errno);
      }
      const std::string Left = ExpectOldOrNew(Picture, Threw, Message, Before, Case.New);
      if (Threw && KeptCopyOf(Message).empty()) {
        const bool NoCopy = Message.find("No copy of its old contents could be kept") != std::string::npos;
        const bool NoRoom = Message.find("No space left on device to put its old contents back") != std::string::npos;
        ++(NoCopy || NoRoom ? Refused : PutBack);
      } else if (!Threw) {
        ++Saved;
      }
      if (Why == TInPlace::SecondName) {
        EXPECT_TRUE(Contents(Second) == Left) << "the second name shows other contents";
      }
      EXPECT_EQ(EntriesOf(Work), Why == TInPlace::SecondName ? 2u : 1u)
          << "something was left beside the file:" << NamesIn(Work) << "; " << Message;
      EXPECT_EQ(EntriesOf(Mount), Own + 3) << "something was left on the disk:" << NamesIn(Mount) << "; " << Message;
      EXPECT_EQ(EntriesOf(OnDisk), 0u) << "a copy was left in the temporary folder:" << NamesIn(OnDisk) << "; " << Message;
      EXPECT_EQ(EntriesOf(Roomy), 0u) << "a copy was left in the temporary folder";
      // Room for the new contents and for the old ones written back over them.
      if (Free == kFree[std::size(kFree) - 1] && off_t(2 * std::max(Before.size(), Case.New.size())) <= Free) {
        EXPECT_FALSE(Threw) << "with room enough: " << Message;
      }
      if (::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() > Parts)
        return; // one case's failure tells all
    }
    std::printf("[ note ] %s: %d saved, %d refused before writing, %d put back (%lld ms)\n", Kind.Type, Saved,
                Refused, PutBack,
                (long long)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Start).count());
    // Each way of failing was met: with no room the copy cannot be made on the
    // disk itself (a clone takes none), and an overwrite fails part-way, but not
    // where writes take room and no clone keeps the old contents: the room for
    // putting them back is made sure of first.
    if (Kind.SharedBlocks || !Kind.WritesTakeRoom) {
      EXPECT_GT(PutBack, 0);
    }
    if (!Kind.SharedBlocks) {
      EXPECT_GT(Refused, 0);
    }
    std::filesystem::remove_all(OnDisk);
    std::filesystem::remove_all(Work);
  }
}

// Every write of a save in place fails in turn (the copy of the old contents,
// the overwrite): each failure leaves the old contents and names whole, nothing
// beside them or in the temporary folder, and the next save works.
TEST_F(IOUtilsFileSystems, EveryWriteOfASaveInPlaceFailsCleanly) {
  const auto Work = FDir / "work";
  const auto Temp = FDir / "tmp";
  std::filesystem::create_directories(Work);
  std::filesystem::create_directories(Temp);
  const TTempFolder InTemp(Temp);
  const std::string Picture = (Work / "picture.dds").string();
  const std::string Second = (Work / "second-name.dds").string();
  // Data in the first and last 64 KiB of 256 KiB, a hole between.
  const std::string Data = Pattern(64 * 1024, 'a');
  std::string Old(256 * 1024, '\0');
  std::copy(Data.begin(), Data.end(), Old.begin());
  std::copy(Data.begin(), Data.end(), Old.end() - 64 * 1024);
  for (const std::string& New : {Pattern(320 * 1024, 'A'), Pattern(100 * 1024, 'A')})
  for (const TAtomicWay& Way : kAtomicWays) {
    SCOPED_TRACE(std::string(Way.Name) + ", " + std::to_string(New.size()) + " new bytes");
    auto Reset = [&] {
      MakeSparseFile(Picture, off_t(Old.size()), {{0, Data}, {off_t(Old.size() - Data.size()), Data}});
      ::unlink(Second.c_str());
      ASSERT_EQ(::link(Picture.c_str(), Second.c_str()), 0);
    };
    const int Steps = ForEachFault([&](int K) {
      Reset();
      const TFaultRun Run = RunWithFault(FileFaultSteps, K, [&] { Way.Write(Picture, New); });
      if (!Run.Fired) {
        EXPECT_FALSE(Run.Raised) << Run.Message;
        EXPECT_TRUE(Contents(Second) == New);
        return Run;
      }
      SCOPED_TRACE("a fault at " + Run.Describe());
      EXPECT_TRUE(Run.Raised);
      const std::string Left = Contents(Second);
      EXPECT_TRUE(Left == Old) << Run.Message << "; the file is left " << Describe(Left, Old);
      EXPECT_EQ(EntriesOf(Work), 2u);
      EXPECT_EQ(EntriesOf(Temp), 0u);
      EXPECT_NO_THROW(Way.Write(Picture, New));
      EXPECT_TRUE(Contents(Second) == New);
      return Run;
    }, 1000);
    // Two chunks of the copy, and the overwrite's chunks of 64 KiB.
    EXPECT_EQ(Steps, 2 + int((New.size() + 65535) / 65536));
  }
}

// An overwrite that fails, and then the putting back of the old contents: the
// copy stays, the error names it, and it holds the old contents whole. It lies
// in the user's temporary folder, or, when that is full, beside the file.
TEST_F(IOUtilsFileSystems, AnOverwriteThatCannotBePutBackKeepsTheCopyAndNamesIt) {
  const auto Work = FDir / "work";
  std::filesystem::create_directories(Work);
  const std::string Picture = (Work / "picture.dds").string();
  const std::string Second = (Work / "second-name.dds").string();
  const std::string Old = Pattern(200 * 1024, 'a');
  const std::string New = Pattern(300 * 1024, 'A');
  for (const bool FullTemp : {false, true}) {
    SCOPED_TRACE(FullTemp ? "a full temporary folder" : "a temporary folder with room");
    const auto Temp = FDir / "tmp";
    std::filesystem::create_directories(Temp);
    std::optional<TSmallDisk> Full;
    if (FullTemp) {
      if (::geteuid() != 0) {
        std::cout << "[ note ] not root: no full temporary folder was mounted\n";
        continue;
      }
      Full.emplace(Temp, 64 * 1024);
      ASSERT_TRUE(Full->Mounted()) << "cannot mount a tmpfs on " << Temp << ": " << Full->Error();
      FillUp(Temp);
      ::unlink((Temp / "filler").c_str()); // and then filled by a file the test can leave there
      FillUp(Temp);
      std::filesystem::rename(Temp / "filler", Temp / "taken");
    }
    const TTempFolder InTemp(Temp);
    for (const TAtomicWay& Way : kAtomicWays) {
      SCOPED_TRACE(Way.Name);
      int Kept = 0;
      // Every write from the K-th on fails.
      for (int K = 1;; ++K) {
        ASSERT_LT(K, 100) << "the save never went through";
        MakeSparseFile(Picture, off_t(Old.size()), {{0, Old}});
        ::unlink(Second.c_str());
        ASSERT_EQ(::link(Picture.c_str(), Second.c_str()), 0);
        int Count = 0;
        bool Fired = false;
        const TFaultInjector Previous = SetFaultInjector([&](TFaultStep AStep) {
          if (AStep == TFaultStep::FileWrite && ++Count >= K) {
            Fired = true;
            throw EInjectedFault("injected fault");
          }
        });
        std::string Message;
        try {
          Way.Write(Picture, New);
        } catch (const EWriteError& E) {
          Message = E.what();
        }
        SetFaultInjector(Previous);
        if (!Fired) {
          EXPECT_EQ(Message, "");
          break;
        }
        SCOPED_TRACE("writes fail from the " + std::to_string(K) + "th on: " + Message);
        const std::string Copy = KeptCopyOf(Message);
        if (Copy.empty()) {
          // Failed while copying: refused. Or failed before the overwrite wrote a
          // byte: nothing to put back. Nothing changed, nothing left.
          const std::string Start = "Cannot write file \"" + Picture + "\". ";
          EXPECT_TRUE(Message == Start + "No copy of its old contents could be kept: Input/output error" ||
                      Message == Start + "Input/output error");
          EXPECT_TRUE(Contents(Picture) == Old);
          EXPECT_EQ(EntriesOf(Work), 2u);
          EXPECT_EQ(EntriesOf(Temp), FullTemp ? 1u : 0u);
          continue;
        }
        ++Kept;
        EXPECT_EQ(Message, "Cannot write file \"" + Picture +
                               "\". Input/output error. Its old contents could not be put back (Input/output error) "
                               "and are kept in \"" + Copy + "\"");
        EXPECT_EQ(std::filesystem::path(Copy).parent_path(), FullTemp ? Work : Temp);
        EXPECT_EQ(std::filesystem::path(Copy).filename().string().rfind("picture.dds.", 0), 0u) << Copy;
        EXPECT_TRUE(Contents(Copy) == Old);
        EXPECT_EQ(StatOf(Copy).st_mode & 07777, 0600u) << "the copy is the saver's alone";
        std::filesystem::remove(Copy);
        EXPECT_EQ(EntriesOf(Work), 2u);
        EXPECT_EQ(EntriesOf(Temp), FullTemp ? 1u : 0u);
      }
      EXPECT_GT(Kept, 0);
    }
  }
}

// A user-space server mounted with its default options only hides a file removed
// while it still counts the file open (".fuse_hidden..."), and learns of a close
// only after the close returned. Saves in place there whose copies of the old
// contents lie beside the file (the temporary folder is full), and saves through
// a temporary file beside it, some of them failing part-way, leave nothing beside
// the file.
TEST_F(IOUtilsFileSystems, CopiesBesideAFileOnAUserSpaceMountLeaveNothingBehind) {
  ASSERT_EQ(::geteuid(), 0u) << "this test mounts an ext2 image in user space and a full tmpfs, and needs root";
  const auto Mount = FDir / "disk";
  const auto Temp = FDir / "tmp";
  const TLoopDisk Disk(Mount, 8u << 20, "fuse2fs");
  ASSERT_TRUE(Disk.Mounted()) << Disk.Error();
  const TSmallDisk Full(Temp, 64 * 1024);
  ASSERT_TRUE(Full.Mounted()) << Full.Error();
  FillUp(Temp);
  const TTempFolder InTemp(Temp);
  const std::string Picture = (Mount / "picture.dds").string();
  const std::string Second = (Mount / "second-name.dds").string();
  std::string Old = Pattern(200 * 1024, 'a');
  MakeSparseFile(Picture, off_t(Old.size()), {{0, Old}});
  ASSERT_EQ(::link(Picture.c_str(), Second.c_str()), 0);
  std::string Expected = NamesIn(Mount);
  for (int Save = 0; Save < 18; ++Save) {
    // The last six through a temporary file, once the second name is gone.
    if (Save == 12) {
      ASSERT_EQ(::unlink(Second.c_str()), 0);
      Expected = NamesIn(Mount);
    }
    // A stream's writes into its temporary file fail nowhere the test can reach.
    const TAtomicWay& Way = kAtomicWays[Save < 12 ? Save % 2 : 0];
    const bool Fails = Save % 3 == 2;
    SCOPED_TRACE(std::string(Way.Name) + ", save " + std::to_string(Save) + (Fails ? ", failing part-way" : ""));
    const std::string New = Pattern(Old.size() + 4096 * std::size_t(Save % 4), char('A' + Save));
    // The copy takes four writes of 64 KiB; the overwrite's second write fails.
    // A temporary file's one write fails.
    const TFaultRun Run = RunWithFault(TFaultSteps{TFaultStep::FileWrite}, !Fails ? 0 : Save < 12 ? 6 : 1,
                                       [&] { Way.Write(Picture, New); });
    EXPECT_EQ(Run.Raised, Fails) << Run.Message;
    if (Fails) {
      EXPECT_EQ(Run.Message, "Cannot write file \"" + Picture + "\". Input/output error");
    } else {
      Old = New;
    }
    // Read through the name saved: the server gives each name its own node, whose
    // pages the kernel may still hold from before.
    EXPECT_TRUE(Contents(Picture) == Old) << Run.Message;
    EXPECT_EQ(NamesIn(Mount), Expected) << Run.Message;
  }
}

// A file whose mode lets others write but not read it (0602), saved by one of
// them: no copy of its old contents can be made, so the save is refused before it
// writes a byte, and nothing is left anywhere.
TEST_F(IOUtilsFileSystems, AFileItsSaverMayOnlyWriteIsRefusedBeforeItIsWritten) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to act as another user";
  constexpr uid_t Owner = 61001, Other = 61002;
  constexpr gid_t Team = 61100, Elsewhere = 61200;
  ASSERT_EQ(::chmod(FDir.c_str(), 0777), 0);
  const auto Temp = FDir / "tmp";
  std::filesystem::create_directories(Temp);
  ASSERT_EQ(::chmod(Temp.c_str(), 01777), 0);
  const TTempFolder InTemp(Temp);
  for (const TAtomicWay& Way : kAtomicWays) {
    SCOPED_TRACE(Way.Name);
    const std::string Picture = PathOf("picture.dds");
    const std::string Old = Pattern(72 * 1024, 'a');
    MakeSparseFile(Picture, off_t(Old.size()), {{0, Old}});
    ASSERT_EQ(::chown(Picture.c_str(), Owner, Team), 0);
    ASSERT_EQ(::chmod(Picture.c_str(), 0602), 0);
    AsUser(Other, Elsewhere, [&] {
      ExpectThrowsWithMessage<EWriteError>(
          [&] { Way.Write(Picture, Pattern(Old.size(), 'A')); },
          "Cannot write file \"" + Picture + "\". No copy of its old contents could be kept: Permission denied");
    });
    EXPECT_TRUE(Contents(Picture) == Old);
    const struct stat Info = StatOf(Picture);
    EXPECT_EQ(Info.st_uid, Owner);
    EXPECT_EQ(Info.st_mode & 07777, 0602u);
    EXPECT_EQ(EntryCount(), 2u); // the picture and the temporary folder
    EXPECT_EQ(EntriesOf(Temp), 0u);
  }
}

// XFS keeps flags of its own beside the inode flags (no defragmenting, file
// streams, an extent size hint) and a project id: a saved file keeps them all,
// saved by root or by its owner. A file of the project its folder passes on, and
// one of another project in a folder that passes on none, are replaced; one of
// another project than its folder passes on cannot be renamed there (XFS refuses
// it) and is saved in place.
TEST_F(IOUtilsFileSystems, ASavedFileKeepsXfsFlagsAndProjectId) {
  ASSERT_EQ(::geteuid(), 0u) << "this test mounts an XFS image and needs root";
  constexpr uid_t Owner = 61001;
  constexpr gid_t Team = 61100;
  const auto Mount = FDir / "xfs";
  const TLoopDisk Xfs(Mount, 300u << 20, "xfs", 4096);
  ASSERT_TRUE(Xfs.Mounted()) << Xfs.Error();
  const std::string Plain = (Mount / "plain").string();
  const std::string Project = (Mount / "project").string();
  for (const std::string& Folder : {Plain, Project}) {
    std::filesystem::create_directories(Folder);
    ASSERT_EQ(::chmod(Folder.c_str(), 0777), 0);
  }
  // This folder gives new files its project, 7.
  fsxattr Passing = FsAttributes(Project);
  Passing.fsx_xflags |= FS_XFLAG_PROJINHERIT;
  Passing.fsx_projid = 7;
  ASSERT_TRUE(SetFsAttributes(Project, Passing)) << std::strerror(errno);
  const struct {
    const std::string* Folder;
    std::uint32_t ProjectId;
    bool Replaced;
  } kCases[] = {{&Project, 7, true}, {&Plain, 42, true}, {&Project, 42, false}};
  for (const auto& Case : kCases)
  for (const TAtomicWay& Way : kAtomicWays) {
    SCOPED_TRACE(std::string(Way.Name) + ", project " + std::to_string(Case.ProjectId) + " in " + *Case.Folder);
    const std::string Picture = *Case.Folder + "/picture.dds";
    ::unlink(Picture.c_str());
    {
      // An extent size hint can only be given to a file without data.
      const int Handle = ::open(Picture.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      ASSERT_GE(Handle, 0);
      ::close(Handle);
    }
    fsxattr Wanted = FsAttributes(Picture);
    Wanted.fsx_xflags |= FS_XFLAG_NODEFRAG | FS_XFLAG_FILESTREAM | FS_XFLAG_EXTSIZE | FS_XFLAG_NODUMP;
    Wanted.fsx_extsize = 256 * 1024;
    Wanted.fsx_projid = Case.ProjectId;
    ASSERT_TRUE(SetFsAttributes(Picture, Wanted)) << std::strerror(errno);
    {
      const int Handle = ::open(Picture.c_str(), O_WRONLY | O_CLOEXEC);
      ASSERT_EQ(::write(Handle, "old contents", 12), 12);
      ::close(Handle);
    }
    ASSERT_EQ(::chown(Picture.c_str(), Owner, Team), 0);
    const fsxattr Before = FsAttributes(Picture);
    ASSERT_EQ(Before.fsx_projid, Case.ProjectId);
    ASSERT_EQ(Before.fsx_extsize, 256u * 1024);

    auto ExpectKept = [&](const char* ASaver, const char* AContents) {
      SCOPED_TRACE(ASaver);
      EXPECT_EQ(Contents(Picture), AContents);
      const fsxattr After = FsAttributes(Picture);
      EXPECT_EQ(After.fsx_xflags & ~FS_XFLAG_HASATTR, Before.fsx_xflags & ~FS_XFLAG_HASATTR);
      EXPECT_EQ(After.fsx_extsize, Before.fsx_extsize);
      EXPECT_EQ(After.fsx_cowextsize, Before.fsx_cowextsize);
      EXPECT_EQ(After.fsx_projid, Before.fsx_projid);
      EXPECT_EQ(StatOf(Picture).st_uid, Owner);
      EXPECT_EQ(EntriesOf(*Case.Folder), 1u) << "something was left beside the file";
    };
    const ino_t Inode = InodeOf(Picture);
    EXPECT_NO_THROW(Way.Write(Picture, "saved by root"));
    EXPECT_EQ(InodeOf(Picture) != Inode, Case.Replaced);
    ExpectKept("root", "saved by root");
    AsUser(Owner, Team, [&] { EXPECT_NO_THROW(Way.Write(Picture, "saved by the owner")); });
    ExpectKept("the owner", "saved by the owner");
    ::unlink(Picture.c_str());
  }
  // A new file gets its folder's project, and none of the flags.
  const std::string Fresh = Project + "/new.dds";
  WriteFileAtomically(Fresh, std::string_view("a new picture"));
  EXPECT_EQ(FsAttributes(Fresh).fsx_projid, 7u);
  EXPECT_EQ(FsAttributes(Fresh).fsx_xflags & (FS_XFLAG_NODEFRAG | FS_XFLAG_EXTSIZE), 0u);
}

// A truncating open writes into a named pipe or a device; a save does the same
// and never puts a regular file in its place.
TEST_F(IOUtilsFileSystems, APipeOrADeviceIsWrittenIntoNotReplaced) {
  for (const TAtomicWay& Way : kAtomicWays) {
    SCOPED_TRACE(Way.Name);
    const std::string Pipe = PathOf("preview.pipe");
    ::unlink(Pipe.c_str());
    ASSERT_EQ(::mkfifo(Pipe.c_str(), 0666), 0) << std::strerror(errno);
    // The reader is there first, so that the writer's open does not wait.
    const int Reader = ::open(Pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(Reader, 0);
    EXPECT_NO_THROW(Way.Write(Pipe, "a frame"));
    char Got[64] = {};
    const ssize_t Count = ::read(Reader, Got, sizeof(Got));
    ::close(Reader);
    EXPECT_EQ(std::string(Got, std::size_t(std::max<ssize_t>(Count, 0))), "a frame") << "the reader got nothing";
    struct stat Info {};
    ASSERT_EQ(::lstat(Pipe.c_str(), &Info), 0);
    EXPECT_TRUE(S_ISFIFO(Info.st_mode)) << "the pipe was replaced";
    EXPECT_EQ(EntryCount(), 1u);

    if (::geteuid() != 0) {
      std::cout << "[ note ] not root: no device node was made to save to\n";
      continue;
    }
    // A null device of the test's own.
    const std::string Null = PathOf("null");
    ::unlink(Null.c_str());
    ASSERT_EQ(::mknod(Null.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0) << std::strerror(errno);
    EXPECT_NO_THROW(Way.Write(Null, "discarded"));
    ASSERT_EQ(::lstat(Null.c_str(), &Info), 0);
    EXPECT_TRUE(S_ISCHR(Info.st_mode) && Info.st_rdev == ::makedev(1, 3)) << "the device was replaced";
    EXPECT_EQ(EntryCount(), 2u);
    ::unlink(Null.c_str());
    ::unlink(Pipe.c_str());
  }
}

// The saved file carries the old file's inode flags, all of them, and none that
// its folder gives new files: as a truncating open leaves them.
TEST_F(IOUtilsFileSystems, ASavedFileKeepsEveryInodeFlagAndTakesNoneFromItsFolder) {
  constexpr int Flags = FS_SECRM_FL | FS_UNRM_FL | FS_NOTAIL_FL | FS_DAX_FL | FS_NODUMP_FL | FS_NOATIME_FL;
  constexpr int FolderFlags = FS_SECRM_FL | FS_UNRM_FL | FS_NOTAIL_FL;
  constexpr uid_t Owner = 61001;
  constexpr gid_t Team = 61100;
  for (const TAtomicWay& Way : kAtomicWays) {
    SCOPED_TRACE(Way.Name);
    std::filesystem::remove_all(FDir);
    std::filesystem::create_directories(FDir);
    ASSERT_EQ(::chmod(FDir.c_str(), 0777), 0);
    const std::string Path = PathOf("picture.tga");
    WriteFileAtomically(Path, std::string_view("old contents"));
    const long Plain = InodeFlags(Path);
    if (Plain < 0 || !SetInodeFlags(Path, int(Plain) | Flags))
      GTEST_SKIP() << "the file system under " << FDir << " does not keep the flags s, u, t, x: "
                   << std::strerror(errno);
    const long Before = InodeFlags(Path);
    ASSERT_EQ(Before & Flags, Flags);
    const ino_t Inode = InodeOf(Path);
    Way.Write(Path, "saved by its owner");
    EXPECT_EQ(ReadFileText(Path), "saved by its owner");
    EXPECT_EQ(InodeFlags(Path), Before);
    EXPECT_NE(InodeOf(Path), Inode) << "not replaced: the flags need not be carried over in place";
    if (::geteuid() == 0) {
      // Root saves a user's file, and the user saves it again.
      ASSERT_EQ(::chown(Path.c_str(), Owner, Team), 0);
      Way.Write(Path, "saved by root");
      EXPECT_EQ(InodeFlags(Path), Before);
      AsUser(Owner, Team, [&] { EXPECT_NO_THROW(Way.Write(Path, "saved by the owner")); });
      EXPECT_EQ(ReadFileText(Path), "saved by the owner");
      EXPECT_EQ(InodeFlags(Path), Before);
    }

    // A folder that gives new files s, u and t, and a file in it without them.
    const std::string Folder = PathOf("flagged");
    std::filesystem::create_directories(Folder);
    ASSERT_TRUE(SetInodeFlags(Folder, int(InodeFlags(Folder)) | FolderFlags)) << std::strerror(errno);
    const std::string Inside = Folder + "/picture.tga";
    WriteFileAtomically(Inside, std::string_view("old contents"));
    ASSERT_EQ(InodeFlags(Inside) & FolderFlags, FolderFlags); // what a new file gets there
    ASSERT_TRUE(SetInodeFlags(Inside, int(InodeFlags(Inside)) & ~FolderFlags));
    const long Without = InodeFlags(Inside);
    const ino_t InsideInode = InodeOf(Inside);
    Way.Write(Inside, "saved in the flagged folder");
    EXPECT_NE(InodeOf(Inside), InsideInode) << "not replaced: the folder's flags were not met";
    EXPECT_EQ(ReadFileText(Inside), "saved in the flagged folder");
    EXPECT_EQ(InodeFlags(Inside), Without);
    // A new file there gets what any new file of the folder gets.
    Way.Write(Folder + "/new.tga", "a new picture");
    EXPECT_EQ(InodeFlags(Folder + "/new.tga") & FolderFlags, FolderFlags);
    EXPECT_EQ(EntriesOf(Folder), 2u);
  }
}

// In a folder where entries may only be added (chattr +a) nothing can be renamed
// or removed: the save goes in place and leaves no temporary file behind.
TEST_F(IOUtilsFileSystems, AnAppendOnlyFolderIsSavedInPlaceWithoutATemporaryFile) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to mark a folder append-only";
  for (const TAtomicWay& Way : kAtomicWays) {
    SCOPED_TRACE(Way.Name);
    const std::string Folder = PathOf("append-only");
    std::filesystem::remove_all(Folder);
    std::filesystem::create_directories(Folder);
    const std::string Picture = Folder + "/pic.dds";
    WriteFileAtomically(Picture, std::string_view("old contents"));
    const long Plain = InodeFlags(Folder);
    if (Plain < 0 || !SetInodeFlags(Folder, int(Plain) | FS_APPEND_FL))
      GTEST_SKIP() << "the file system under " << FDir << " has no append-only folders: " << std::strerror(errno);
    struct TClear {
      std::string Folder;
      long Flags;
      ~TClear() { SetInodeFlags(Folder, int(Flags)); }
    } const Clear{Folder, Plain};

    EXPECT_NO_THROW(Way.Write(Picture, "saved in an append-only folder, longer than before"));
    EXPECT_EQ(ReadFileText(Picture), "saved in an append-only folder, longer than before");
    EXPECT_NO_THROW(Way.Write(Picture, "short"));
    EXPECT_EQ(ReadFileText(Picture), "short");
    EXPECT_EQ(EntriesOf(Folder), 1u) << "a temporary file was left behind";
    // A new file may still be added there.
    EXPECT_NO_THROW(Way.Write(Folder + "/new.dds", "a new picture"));
    EXPECT_EQ(ReadFileText(Folder + "/new.dds"), "a new picture");
    EXPECT_EQ(EntriesOf(Folder), 2u) << "a temporary file was left behind";
    // A save that fails leaves the old contents, and nothing beside them.
    {
      const TFileSizeLimit FullDisk(64);
      ASSERT_TRUE(FullDisk.Active());
      EXPECT_THROW(Way.Write(Picture, std::string(4096, 'n')), EWriteError);
    }
    EXPECT_EQ(ReadFileText(Picture), "short");
    EXPECT_EQ(EntriesOf(Folder), 2u) << "a temporary file was left behind";
  }
}

// A file that may only be appended to, or not changed at all, cannot be written
// in full: the save fails as a truncating open does, and leaves nothing beside it.
TEST_F(IOUtilsFileSystems, AnAppendOnlyOrImmutableFileIsNotSaved) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to mark a file append-only or immutable";
  const struct {
    int Flag;
    const char* Message;
  } kCases[] = {{FS_APPEND_FL, "Cannot create file \"{}\". Operation not permitted"},
                {FS_IMMUTABLE_FL, "Cannot write file \"{}\". The file is read-only"}};
  for (const TAtomicWay& Way : kAtomicWays)
  for (const auto& Case : kCases) {
    SCOPED_TRACE(std::string(Way.Name) + (Case.Flag == FS_APPEND_FL ? ", append-only" : ", immutable"));
    const std::string Log = PathOf("render.log");
    WriteFileAtomically(Log, std::string_view("old lines"));
    const long Plain = InodeFlags(Log);
    if (Plain < 0 || !SetInodeFlags(Log, int(Plain) | Case.Flag))
      GTEST_SKIP() << "the file system under " << FDir << " has no such files: " << std::strerror(errno);
    std::string Message = Case.Message;
    Message.replace(Message.find("{}"), 2, Log);
    ExpectThrowsWithMessage<EFCreateError>([&] { Way.Write(Log, "new lines"); }, Message);
    SetInodeFlags(Log, int(Plain));
    EXPECT_EQ(ReadFileText(Log), "old lines");
    EXPECT_EQ(EntryCount(), 1u);
  }
}

/// Fills the quota group of AFolder's subvolume with one file ("filler") until no
/// byte more fits, leaving AFree bytes: a quota group that is full refuses even to
/// shorten a file, so the room left is a file of its own, written first and
/// removed last.
void FillQuota(const std::filesystem::path& AFolder, off_t AFree) {
  const std::string Spare = (AFolder / "spare").string();
  if (AFree > 0)
    MakeSparseFile(Spare, AFree, {{0, std::string(std::size_t(AFree), 's')}}, 0600);
  const int Handle = ::open((AFolder / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(Handle, 0) << std::strerror(errno);
  const std::vector<char> Block(4096, 'f');
  while (::write(Handle, Block.data(), Block.size()) > 0) {
  }
  ::fsync(Handle);
  ::close(Handle);
  ::unlink(Spare.c_str());
  ::sync();
}

// A save in place on btrfs with quotas on, the quota group's limit nearly reached:
// the room left steps from none to enough, on every in-place route (a second
// name, whose old contents a clone keeps, a long name, an append-only folder, a
// colleague's file), with the limit on the subvolume's own group and on a group
// above it. A disk with room to spare does not help: the overwrite and putting the
// old contents back both meet "Disk quota exceeded". The file holds its old
// contents or its new ones, never a mix, nothing is left behind, and once the
// group has room again the same save works.
TEST_F(IOUtilsFileSystems, ASaveInPlaceUnderAQuotaLeavesTheOldContentsOrTheNew) {
  ASSERT_EQ(::geteuid(), 0u) << "this test mounts btrfs and sets quota limits, and needs root";
  const std::string Old = Pattern(1024 * 1024, 'a');
  const std::string Large = Pattern(4 * Old.size(), 'a');
  struct TCase {
    const char* Name;
    const std::string* Old;
    std::string New;
  };
  const TCase kCases[] = {
      {"same size", &Old, Pattern(Old.size(), 'A')},
      {"longer", &Old, Pattern(Old.size() * 3 / 2, 'A')},
      {"a larger picture", &Large, Pattern(Large.size(), 'A')},
  };
  const off_t kFree[] = {0, 512 << 10, 1536 << 10, 3 << 20, 6 << 20, 9 << 20, 24 << 20};
  const char* const kWhy[] = {"a second name", "a long name", "an append-only folder",
                              "a folder the saver may not add to"};
  const auto Mount = FDir / "disk";
  const auto Roomy = FDir / "tmp";
  const auto Work = Mount / "work";
  std::filesystem::create_directories(Roomy);
  ASSERT_EQ(::chmod(Roomy.c_str(), 01777), 0);
  const TTempFolder InTemp(Roomy);
  auto Run = [](const std::string& ACommand) {
    const std::string Quiet = ACommand + " >/dev/null 2>&1";
    return std::system(Quiet.c_str()) == 0;
  };
  for (const bool Parent : {false, true}) {
    SCOPED_TRACE(Parent ? "the limit on a group above the subvolume's" : "the limit on the subvolume's group");
    const TLoopDisk Disk(Mount, 256u << 20, "btrfs");
    ASSERT_TRUE(Disk.Mounted()) << "cannot mount btrfs on " << Mount << ": " << Disk.Error();
    const std::string At = "'" + Mount.string() + "'";
    ASSERT_TRUE(Run("btrfs quota enable " + At)) << "btrfs quota enable failed";
    if (Parent) {
      ASSERT_TRUE(Run("btrfs qgroup create 1/100 " + At));
      ASSERT_TRUE(Run("btrfs qgroup assign 0/5 1/100 " + At));
      ASSERT_TRUE(Run("btrfs quota rescan -w " + At));
    }
    ASSERT_TRUE(Run(std::string("btrfs qgroup limit 40M ") + (Parent ? "1/100 " : "0/5 ") + At));
    const std::size_t Own = EntriesOf(Mount);
    int Refused = 0, Saved = 0, Round = 0;
    for (const TInPlace Why : {TInPlace::SecondName, TInPlace::LongName, TInPlace::AppendOnlyFolder,
                               TInPlace::ClosedFolder})
    for (const TCase& Case : kCases)
    for (const off_t Free : kFree) {
      const TAtomicWay& Way = kAtomicWays[Round++ % 2];
      const int Parts = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
      SCOPED_TRACE(std::string(Way.Name) + ", " + kWhy[int(Why)] + ", " + Case.Name + ", " + std::to_string(Free) +
                   " bytes free");
      const std::string Picture =
          (Work / (Why == TInPlace::LongName ? std::string(245, 'p') + ".dds" : std::string("picture.dds"))).string();
      const std::string Second = (Work / "second-name.dds").string();
      std::filesystem::remove_all(Work);
      ::unlink((Mount / "filler").c_str());
      std::filesystem::create_directories(Work);
      const std::string& Before = *Case.Old;
      MakeSparseFile(Picture, off_t(Before.size()), {{0, Before}});
      MakeSavedInPlace(Why, Picture, Second, Work);
      if (HasFatalFailure())
        return;
      FillQuota(Mount, Free);
      std::string Message;
      bool Threw = false;
      auto Save = [&] {
        Threw = false;
        Message.clear();
        try {
          Way.Write(Picture, Case.New);
        } catch (const EWriteError& E) {
          Threw = true;
          Message = E.what();
        }
      };
      auto SaveAs = [&] {
        if (Why == TInPlace::ClosedFolder)
          AsUser(kOther, kTeam, Save);
        else
          Save();
      };
      SaveAs();
      const std::string Left = ExpectOldOrNew(Picture, Threw, Message, Before, Case.New);
      Refused += Threw && Message.find("Disk quota exceeded") != std::string::npos;
      Saved += !Threw;
      if (Why == TInPlace::SecondName) {
        EXPECT_TRUE(Contents(Second) == Left) << "the second name shows other contents";
      }
      EXPECT_EQ(EntriesOf(Work), Why == TInPlace::SecondName ? 2u : 1u)
          << "something was left beside the file:" << NamesIn(Work) << "; " << Message;
      EXPECT_EQ(EntriesOf(Mount), Own + 2) << "something was left on the disk:" << NamesIn(Mount) << "; " << Message;
      EXPECT_EQ(EntriesOf(Roomy), 0u) << "a copy was left in the temporary folder:" << NamesIn(Roomy);
      if (Free == kFree[std::size(kFree) - 1]) {
        EXPECT_FALSE(Threw) << "with room enough: " << Message;
      }
      // With room again, the save that was refused or put back works.
      ::unlink((Mount / "filler").c_str());
      if (Threw) {
        SaveAs();
        EXPECT_FALSE(Threw) << "with the group's room back: " << Message;
        EXPECT_TRUE(Contents(Picture) == Case.New);
      }
      if (Why == TInPlace::AppendOnlyFolder) {
        ASSERT_TRUE(SetInodeFlags(Work.string(), 0)) << std::strerror(errno);
      }
      if (::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() > Parts)
        return; // one case's failure tells all
    }
    std::printf("[ note ] %s: %d saved, %d refused for the quota\n", Parent ? "a group above" : "the subvolume's group",
                Saved, Refused);
    EXPECT_GT(Refused, 0);
    EXPECT_GT(Saved, 0);
  }
}

// Where the room of the quota groups cannot be read (no /sys/fs/btrfs, as in a
// container that hides it), a file on btrfs is not written over in place: the
// save is refused before the first byte and the file keeps its old contents.
TEST_F(IOUtilsFileSystems, ASaveInPlaceWhoseQuotaCannotBeReadIsRefused) {
  ASSERT_EQ(::geteuid(), 0u) << "this test mounts btrfs and hides /sys/fs/btrfs, and needs root";
  const auto Mount = FDir / "disk";
  const TLoopDisk Disk(Mount, 256u << 20, "btrfs");
  ASSERT_TRUE(Disk.Mounted()) << "cannot mount btrfs on " << Mount << ": " << Disk.Error();
  ASSERT_EQ(std::system(("btrfs quota enable '" + Mount.string() + "' >/dev/null 2>&1").c_str()), 0);
  const auto Work = Mount / "work";
  std::filesystem::create_directories(Work);
  const std::string Picture = (Work / "picture.dds").string();
  const std::string Second = (Work / "second-name.dds").string();
  const std::string Old = Pattern(64 * 1024, 'a');
  for (const TAtomicWay& Way : kAtomicWays) {
    SCOPED_TRACE(Way.Name);
    MakeSparseFile(Picture, off_t(Old.size()), {{0, Old}});
    ::unlink(Second.c_str());
    ASSERT_EQ(::link(Picture.c_str(), Second.c_str()), 0);
    // The save runs in a child of its own, where a file system of nothing hides
    // /sys/fs/btrfs from it alone.
    int Pipe[2];
    ASSERT_EQ(::pipe(Pipe), 0);
    const pid_t Child = ::fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
      ::close(Pipe[0]);
      std::string Message = "saved";
      if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount("vorlane-no-btrfs", "/sys/fs/btrfs", "tmpfs", 0, nullptr) != 0) {
        Message = std::string("cannot hide /sys/fs/btrfs: ") + std::strerror(errno);
      } else {
        try {
          Way.Write(Picture, Pattern(Old.size(), 'A'));
        } catch (const Exception& E) {
          Message = E.what();
        }
      }
      [[maybe_unused]] const ssize_t Put = ::write(Pipe[1], Message.data(), Message.size());
      ::_exit(0);
    }
    ::close(Pipe[1]);
    std::string Message;
    char Buffer[512];
    for (ssize_t Got; (Got = ::read(Pipe[0], Buffer, sizeof(Buffer))) > 0;)
      Message.append(Buffer, std::size_t(Got));
    ::close(Pipe[0]);
    int Status = 0;
    ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
    EXPECT_EQ(Message.rfind("Cannot write file \"" + Picture + "\". The room its quota group leaves cannot be read (",
                            0), 0u) << Message;
    EXPECT_NE(Message.find("), so it is not written over in place"), std::string::npos) << Message;
    EXPECT_TRUE(Contents(Picture) == Old);
    EXPECT_EQ(EntriesOf(Work), 2u) << "something was left beside the file:" << NamesIn(Work);
    // Where the room can be read, the same save works.
    EXPECT_NO_THROW(Way.Write(Picture, Pattern(Old.size(), 'A')));
    EXPECT_TRUE(Contents(Second) == Pattern(Old.size(), 'A'));
  }
}
