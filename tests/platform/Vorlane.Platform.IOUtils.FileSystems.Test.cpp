// Saves on the file systems and targets they meet beyond a plain local disk: a
// file system that reports a large block size and has no fallocate, a file the
// saver may only write, pipes and devices, inode flags of every kind, a folder
// where entries may only be added.

#include "Vorlane.Platform.IOUtils.h"

#include "Vorlane.Platform.SysUtils.h"
#include "Vorlane.FaultInjection.h"
#include "Vorlane.FileSizeLimit.h"
#include "Vorlane.FileSystems.h"
#include "Vorlane.ScratchDir.h"
#include "Vorlane.TestSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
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
  return "of " + std::to_string(ALeft.size()) + " bytes (" + std::to_string(AOld.size()) + " before), " +
         std::to_string(std::count(ALeft.begin(), ALeft.end(), 'n')) + " are new";
}

} // namespace

// A network or user-space file system reports its transfer size as the block size
// (up to 1 MiB) and reserves no space ahead: a save in place that reserves a byte
// per reported block reserves one block in 32 or 256, and a full disk then stops
// the overwrite part-way. Here on a tmpfs without its fallocate and on ext2, which
// has none, with 1 KiB blocks.
TEST_F(IOUtilsFileSystems, AFullDiskThatReportsALargeBlockSizeLeavesTheOldContentsWhole) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to mount small file systems";
  for (const char* Type : {"tmpfs", "ext2"})
  for (const long Reported : {128L * 1024, 1024L * 1024})
  for (const TAtomicWay& Way : kAtomicWays) {
    SCOPED_TRACE(std::string(Way.Name) + " on " + Type + " reporting blocks of " + std::to_string(Reported));
    const auto Mount = FDir / "disk";
    std::optional<TSmallDisk> Tmpfs;
    std::optional<TLoopDisk> Ext2;
    std::optional<TNoFallocate> NoFallocate;
    if (std::string(Type) == "tmpfs") {
      Tmpfs.emplace(Mount, 512 * 1024);
      NoFallocate.emplace();
      ASSERT_TRUE(Tmpfs->Mounted()) << "cannot mount a tmpfs on " << Mount << ": " << Tmpfs->Error();
    } else {
      Ext2.emplace(Mount, 1024 * 1024, "ext2");
      ASSERT_TRUE(Ext2->Mounted()) << Ext2->Error();
    }
    // A picture with a second name, so that it is saved in place, and a disk with
    // 20 KiB to spare: the new picture needs 96 KiB more.
    const std::string Picture = (Mount / "picture.dds").string();
    const std::string Old(64 * 1024, 'o');
    MakeSparseFile(Picture, off_t(Old.size()), {{0, Old}});
    ASSERT_EQ(::link(Picture.c_str(), (Mount / "second-name.dds").c_str()), 0);
    FillUp(Mount, 20 * 1024);
    const std::string New(160 * 1024, 'n');
    {
      const TReportedBlockSize Large(Reported);
      EXPECT_THROW(Way.Write(Picture, New), EWriteError);
      const std::string Left = ReadFileText(Picture);
      EXPECT_TRUE(Left == Old) << Describe(Left, Old);
      // With room again, the same save goes through.
      std::filesystem::remove(Mount / "filler");
      EXPECT_NO_THROW(Way.Write(Picture, New));
    }
    EXPECT_TRUE(ReadFileText(Mount / "second-name.dds") == New);
    EXPECT_EQ(EntriesOf(Mount), Ext2 ? 3u : 2u); // ext2 keeps its lost+found
  }
}

// A file whose mode lets others write but not read it (0602), saved by one of
// them: the save cannot read which of its blocks are holes, and on a file system
// without fallocate a full disk must still stop it before the first old byte
// changes. ext2 maps the file's blocks for the save; ramfs keeps no such map, so
// there the save is refused before it writes.
TEST_F(IOUtilsFileSystems, AFileItsSaverMayOnlyWriteIsSavedWholeOrNotAtAll) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to mount an ext2 image and to act as another user";
  constexpr uid_t Owner = 61001, Other = 61002;
  constexpr gid_t Team = 61100, Elsewhere = 61200;
  for (const TAtomicWay& Way : kAtomicWays) {
    SCOPED_TRACE(Way.Name);
    const auto Mount = FDir / "disk";
    const TLoopDisk Ext2(Mount, 1024 * 1024, "ext2");
    ASSERT_TRUE(Ext2.Mounted()) << Ext2.Error();
    ASSERT_EQ(::chmod(Mount.c_str(), 0777), 0);
    // 4 KiB of data, a hole of 64 KiB, 4 KiB of data; 20 KiB free.
    const std::string Picture = (Mount / "picture.dds").string();
    std::string Old(72 * 1024, '\0');
    std::fill_n(Old.begin(), 4096, 'o');
    std::fill_n(Old.end() - 4096, 4096, 'o');
    const std::string Data = Old.substr(0, 4096);
    MakeSparseFile(Picture, off_t(Old.size()), {{0, Data}, {off_t(Old.size() - 4096), Data}});
    ASSERT_EQ(::chown(Picture.c_str(), Owner, Team), 0);
    ASSERT_EQ(::chmod(Picture.c_str(), 0602), 0);
    FillUp(Mount, 20 * 1024);

    const std::string New(Old.size(), 'n');
    AsUser(Other, Elsewhere, [&] { EXPECT_THROW(Way.Write(Picture, New), EWriteError); });
    const std::string Left = ReadFileText(Picture);
    EXPECT_TRUE(Left == Old) << Describe(Left, Old);
    std::filesystem::remove(Mount / "filler");
    AsUser(Other, Elsewhere, [&] { EXPECT_NO_THROW(Way.Write(Picture, New)); });
    EXPECT_TRUE(ReadFileText(Picture) == New);
    struct stat Info {};
    ASSERT_EQ(::stat(Picture.c_str(), &Info), 0);
    EXPECT_EQ(Info.st_uid, Owner);
    EXPECT_EQ(Info.st_mode & 07777, 0602u);
    EXPECT_EQ(EntriesOf(Mount), 2u); // the picture and lost+found: nothing left beside it

    const auto RamMount = FDir / "ram";
    const TSmallDisk Ram(RamMount, 0, "ramfs");
    ASSERT_TRUE(Ram.Mounted()) << "cannot mount a ramfs on " << RamMount << ": " << Ram.Error();
    ASSERT_EQ(::chmod(RamMount.c_str(), 0777), 0);
    const std::string OnRam = (RamMount / "picture.dds").string();
    MakeSparseFile(OnRam, off_t(Old.size()), {{0, Data}, {off_t(Old.size() - 4096), Data}});
    ASSERT_EQ(::chown(OnRam.c_str(), Owner, Team), 0);
    ASSERT_EQ(::chmod(OnRam.c_str(), 0602), 0);
    AsUser(Other, Elsewhere, [&] {
      ExpectThrowsWithMessage<EWriteError>([&] { Way.Write(OnRam, New); },
                                           "Cannot write file \"" + OnRam + "\". Permission denied");
    });
    EXPECT_TRUE(ReadFileText(OnRam) == Old);
    EXPECT_EQ(EntriesOf(RamMount), 1u);
  }
}

// Every write of a reserve made block by block fails in turn, with the reported
// block size large: each failure leaves the old contents and names whole, and
// the next save works.
TEST_F(IOUtilsFileSystems, EveryWriteOfAReserveFailsCleanly) {
  const TNoFallocate NoFallocate;
  const TReportedBlockSize Large(1024 * 1024);
  for (const TAtomicWay& Way : kAtomicWays) {
    SCOPED_TRACE(Way.Name);
    const std::string Picture = PathOf("picture.dds");
    const std::string Second = PathOf("second-name.dds");
    std::string Old(64 * 1024, '\0');
    std::fill_n(Old.begin(), 4096, 'o');
    std::fill_n(Old.end() - 4096, 4096, 'o');
    const std::string New(96 * 1024, 'n');
    auto Reset = [&] {
      const std::string Data = Old.substr(0, 4096);
      MakeSparseFile(Picture, off_t(Old.size()), {{0, Data}, {off_t(Old.size() - 4096), Data}});
      ::unlink(Second.c_str());
      ASSERT_EQ(::link(Picture.c_str(), Second.c_str()), 0);
    };
    const int Steps = ForEachFault([&](int K) {
      Reset();
      const TFaultRun Run = RunWithFault(FileFaultSteps, K, [&] { Way.Write(Picture, New); });
      if (!Run.Fired) {
        EXPECT_FALSE(Run.Raised) << Run.Message;
        EXPECT_TRUE(ReadFileText(Second) == New);
        return Run;
      }
      SCOPED_TRACE("a fault at " + Run.Describe());
      EXPECT_TRUE(Run.Raised);
      const std::string Left = ReadFileText(Second);
      EXPECT_TRUE(Left == Old) << Describe(Left, Old);
      EXPECT_EQ(EntryCount(), 2u);
      EXPECT_NO_THROW(Way.Write(Picture, New));
      EXPECT_TRUE(ReadFileText(Second) == New);
      return Run;
    }, 1000);
    // 14 blocks of hole and 8 past the old end, at 4 KiB a block, and the
    // overwrite itself.
    EXPECT_GE(Steps, 23);
  }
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
