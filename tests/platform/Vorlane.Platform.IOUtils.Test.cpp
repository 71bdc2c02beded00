#include "Vorlane.Platform.IOUtils.h"

#include "Vorlane.Platform.SysUtils.h"
#include "Vorlane.FaultInjection.h"
#include "Vorlane.FileSizeLimit.h"
#include "Vorlane.FileSystems.h"
#include "Vorlane.ScratchDir.h"
#include "Vorlane.TestSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/fsuid.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace Vorlane;
using Vorlane::Testing::kAtomicWays;
using Vorlane::Testing::TAtomicWay;
using Vorlane::Testing::AsUser;
using Vorlane::Testing::FillUp;
using Vorlane::Testing::InodeFlags;
using Vorlane::Testing::ReadFileText;
using Vorlane::Testing::TSmallDisk;

namespace {

class IOUtilsFiles : public Vorlane::Testing::TScratchDirTest {
protected:
  IOUtilsFiles() : TScratchDirTest("ioutils") {}
};

mode_t Umask() {
  const mode_t Mask = ::umask(022);
  ::umask(Mask);
  return Mask;
}


/// Runs AWrite while the folder ADir refuses new entries but the file AFile in it
/// may still be written. Root passes every permission check, so as root the
/// calling thread takes the file system identity of another user meanwhile.
template <class F> void InLockedFolder(const std::string& ADir, const std::string& AFile, F AWrite) {
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(AFile.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(ADir.c_str(), 0755), 0);
    ::setfsuid(65534);
    ::setfsgid(65534);
    ASSERT_EQ(static_cast<int>(::setfsuid(std::uint32_t(-1))), 65534);
    AWrite();
    ::setfsgid(0);
    ::setfsuid(0);
  } else {
    ASSERT_EQ(::chmod(ADir.c_str(), 0555), 0);
    AWrite();
    ::chmod(ADir.c_str(), 0755);
  }
}

/// Runs AWrite as another user (nobody): as root, the calling thread takes that
/// user's file system identity meanwhile, which the kernel checks like any
/// user's. False when the tests do not run as root and cannot do that.
template <class F> bool AsAnotherUser(F AWrite) {
  if (::geteuid() != 0)
    return false;
  ::setfsgid(65534);
  ::setfsuid(65534);
  EXPECT_EQ(static_cast<int>(::setfsuid(std::uint32_t(-1))), 65534);
  AWrite();
  ::setfsuid(0);
  ::setfsgid(0);
  return true;
}

/// A folder under the system's temporary folder, which every user may pass through.
std::filesystem::path SharedFolder(const char* AName, mode_t AMode) {
  const auto Dir = std::filesystem::temp_directory_path() / (std::string(AName) + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(Dir);
  std::filesystem::create_directories(Dir);
  ::chmod(Dir.c_str(), AMode);
  return Dir;
}

struct stat StatOf(const std::string& APath) {
  struct stat Info {};
  EXPECT_EQ(::stat(APath.c_str(), &Info), 0) << APath;
  return Info;
}

/// The bytes of an access control list as the kernel keeps it in the attribute
/// "system.posix_acl_access" (or "...default"): a version, then one entry per
/// tag, permission and id, in the order of the tags.
struct TAclEntry {
  std::uint16_t Tag; // 1 owner, 2 named user, 4 owning group, 8 named group, 16 mask, 32 others
  std::uint16_t Perm; // 4 read, 2 write, 1 execute
  std::uint32_t Id = std::uint32_t(-1);
};
std::string AclBytes(std::initializer_list<TAclEntry> AEntries) {
  std::string Bytes(4, '\0');
  const std::uint32_t Version = 2;
  std::memcpy(Bytes.data(), &Version, 4);
  for (const TAclEntry& E : AEntries)
    Bytes.append(reinterpret_cast<const char*>(&E), sizeof(E));
  return Bytes;
}

std::string Attribute(const std::string& APath, const char* AName) {
  char Value[256];
  const ssize_t Size = ::getxattr(APath.c_str(), AName, Value, sizeof(Value));
  return Size < 0 ? std::string() : std::string(Value, std::size_t(Size));
}

} // namespace

TEST(IOUtils, PathPartsSplitAtBothDelimiters) {
  struct TCase {
    const char* Path;
    const char* FilePath;
    const char* Dir;
    const char* Name;
    const char* Ext;
  };
  constexpr TCase kCases[] = {
      {"/home/u/proj.xml", "/home/u/", "/home/u", "proj.xml", ".xml"},
      {"C:\\Users\\u\\tex.png", "C:\\Users\\u\\", "C:\\Users\\u", "tex.png", ".png"},
      {"tex\\sub/a.b.jpg", "tex\\sub/", "tex\\sub", "a.b.jpg", ".jpg"},
      {"name", "", "", "name", ""},
      {"/", "/", "/", "", ""},
      {"dir.d/file", "dir.d/", "dir.d", "file", ""},
      {".bashrc", "", "", ".bashrc", ".bashrc"},
  };
  for (const auto& C : kCases) {
    SCOPED_TRACE(C.Path);
    EXPECT_EQ(ExtractFilePath(C.Path), C.FilePath);
    EXPECT_EQ(ExtractFileDir(C.Path), C.Dir);
    EXPECT_EQ(ExtractFileName(C.Path), C.Name);
    EXPECT_EQ(ExtractFileExt(C.Path), C.Ext);
  }
  EXPECT_EQ(ChangeFileExt("a/b.glsl", ".xml"), "a/b.xml");
  EXPECT_EQ(ChangeFileExt("a.d\\b", ".xml"), "a.d\\b.xml");
  EXPECT_EQ(ChangeFileExt("b.tar.gz", ""), "b.tar");
  EXPECT_EQ(IncludeTrailingPathDelimiter("a"), "a/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("a\\"), "a\\");
  EXPECT_EQ(IncludeTrailingPathDelimiter(""), "");
}

TEST(IOUtils, CombineAndRelativePathsRoundTrip) {
  EXPECT_EQ(TPath::Combine("/p", "t.png"), "/p/t.png");
  EXPECT_EQ(TPath::Combine("/p/", "t.png"), "/p/t.png");
  EXPECT_EQ(TPath::Combine("", "t.png"), "t.png");
  EXPECT_EQ(TPath::Combine("/p", ""), "/p");
  EXPECT_EQ(TPath::Combine("/p", "/abs/t.png"), "/abs/t.png");
  EXPECT_EQ(TPath::Combine("/p", "D:\\t.png"), "D:\\t.png");

  struct TCase {
    const char* Base;
    const char* Path;
    const char* Relative;
  };
  constexpr TCase kCases[] = {
      {"/home/u/proj", "/home/u/proj/tex/a.png", "tex/a.png"},
      {"/home/u/proj/", "/home/u/proj/a.png", "a.png"},
      {"/home/u/proj", "/home/u/shared/b.png", "../shared/b.png"},
      {"/home/u/proj/deep", "/etc/c.png", "../../../../etc/c.png"},
      {"/home/u/./proj/x/..", "/home/u/proj//tex\\a.png", "tex/a.png"},
      {"/home/u/proj", "/home/u/proj", "."},
      {"/home/u/proj", "tex/a.png", "tex/a.png"}, // already relative
      {"/home/u/proj", "/home/u/project/a.png", "../project/a.png"},
  };
  for (const auto& C : kCases) {
    SCOPED_TRACE(C.Path);
    EXPECT_EQ(ExtractRelativePath(C.Base, C.Path), C.Relative);
  }
  // Stored relative, resolved again against the project's folder.
  const std::string Stored = ExtractRelativePath("/home/u/proj", "/home/u/shared/b.png");
  EXPECT_EQ(ExtractRelativePath("/", TPath::Combine("/home/u/proj", Stored)), "home/u/shared/b.png");
}

TEST(IOUtils, Folders) {
  EXPECT_TRUE(DirectoryExists(ExecutableDir()));
  EXPECT_TRUE(FileExists(TPath::Combine(ExecutableDir(), "vorlane_tests_platform")));
  EXPECT_EQ(GetCurrentDir(), std::filesystem::current_path().string());

  const char* Saved = std::getenv("XDG_DATA_HOME");
  const std::string SavedValue = Saved ? Saved : "";
  const char* SavedHome = std::getenv("HOME");
  const std::string SavedHomeValue = SavedHome ? SavedHome : "";
  ::setenv("XDG_DATA_HOME", "/xdg/data/", 1);
  EXPECT_EQ(AppDataDir(), "/xdg/data");
  ::setenv("XDG_DATA_HOME", "relative", 1); // not absolute: ignored
  ::setenv("HOME", "/home/tester", 1);
  EXPECT_EQ(AppDataDir(), "/home/tester/.local/share");
  if (Saved)
    ::setenv("XDG_DATA_HOME", SavedValue.c_str(), 1);
  else
    ::unsetenv("XDG_DATA_HOME");
  if (SavedHome)
    ::setenv("HOME", SavedHomeValue.c_str(), 1);
  else
    ::unsetenv("HOME");
}

TEST_F(IOUtilsFiles, FileAndFolderOperations) {
  const std::string Deep = PathOf("a/b/c");
  EXPECT_TRUE(ForceDirectories(Deep));
  EXPECT_TRUE(DirectoryExists(Deep));
  EXPECT_FALSE(FileExists(Deep)); // a folder is no file
  const std::string File = TPath::Combine(Deep, "f.txt");
  WriteFileAtomically(File, std::string_view("x"));
  EXPECT_TRUE(FileExists(File));
  EXPECT_FALSE(DirectoryExists(File));
  EXPECT_TRUE(RenameFile(File, PathOf("g.txt")));
  EXPECT_FALSE(FileExists(File));
  EXPECT_TRUE(DeleteFile(PathOf("g.txt")));
  EXPECT_FALSE(DeleteFile(PathOf("g.txt")));
  EXPECT_FALSE(ForceDirectories(""));

  const std::string Temp = MakeUniqueTempFile(FDir.string());
  EXPECT_TRUE(FileExists(Temp));
  EXPECT_EQ(ExtractFileDir(Temp), FDir.string());
  EXPECT_NE(MakeUniqueTempFile(FDir.string()), Temp);
  EXPECT_THROW((void)MakeUniqueTempFile(PathOf("missing")), EFCreateError);
}

TEST_F(IOUtilsFiles, AtomicWriteReplacesAndKeepsTheMode) {
  const std::string Path = PathOf("project.xml");
  WriteFileAtomically(Path, std::string_view("first"));
  EXPECT_EQ(ReadFileText(Path), "first");
  ::chmod(Path.c_str(), 0640);
  WriteFileAtomically(Path, std::string_view("second, longer"));
  EXPECT_EQ(ReadFileText(Path), "second, longer");
  struct stat Info {};
  ASSERT_EQ(::stat(Path.c_str(), &Info), 0);
  EXPECT_EQ(Info.st_mode & 0777, 0640u);
  EXPECT_EQ(EntryCount(), 1u); // no temporary file left behind
}

TEST_F(IOUtilsFiles, FailedAtomicWriteKeepsTheOldFile) {
  const std::string Path = PathOf("project.xml");
  WriteFileAtomically(Path, std::string_view("old contents"));

  // Make the write itself fail: a file size limit turns the write into EFBIG.
  {
    const Testing::TFileSizeLimit FullDisk(64);
    ASSERT_TRUE(FullDisk.Active());
    const std::vector<std::uint8_t> Big(4096, 'n');
    EXPECT_THROW(WriteFileAtomically(Path, Big), EWriteError);
  }

  EXPECT_EQ(ReadFileText(Path), "old contents");
  EXPECT_EQ(EntryCount(), 1u);

  // A folder cannot be written, as a truncating open finds: nothing is made.
  const std::string Folder = PathOf("folder");
  ForceDirectories(TPath::Combine(Folder, "inside"));
  EXPECT_THROW(WriteFileAtomically(Folder, std::string_view("x")), EFCreateError);
  EXPECT_TRUE(DirectoryExists(TPath::Combine(Folder, "inside")));
  EXPECT_EQ(EntryCount(), 2u);

  EXPECT_THROW(WriteFileAtomically(PathOf("missing/file"), std::string_view("x")), EFCreateError);
}

TEST_F(IOUtilsFiles, AtomicWriteThroughLinksWritesTheLinkedFile) {
  for (const TAtomicWay& Way : kAtomicWays) {
    SCOPED_TRACE(Way.Name);
    std::filesystem::remove_all(FDir);
    std::filesystem::create_directories(FDir / "data");
    const std::string Real = PathOf("data/real.xml");
    WriteFileAtomically(Real, std::string_view("old"));
    ::chmod(Real.c_str(), 0600);
    // A relative link, a link to that link, and a link whose file does not exist yet.
    ASSERT_EQ(::symlink("data/real.xml", PathOf("link.xml").c_str()), 0);
    ASSERT_EQ(::symlink("link.xml", PathOf("chain.xml").c_str()), 0);
    ASSERT_EQ(::symlink("data/later.xml", PathOf("dangling.xml").c_str()), 0);
    ASSERT_EQ(::link(Real.c_str(), PathOf("hard.xml").c_str()), 0);

    Way.Write(PathOf("chain.xml"), "through two links");
    EXPECT_EQ(ReadFileText(Real), "through two links");
    Way.Write(PathOf("dangling.xml"), "new file");
    EXPECT_EQ(ReadFileText(PathOf("data/later.xml")), "new file");
    for (const char* Link : {"link.xml", "chain.xml", "dangling.xml"}) {
      struct stat Info {};
      ASSERT_EQ(::lstat(PathOf(Link).c_str(), &Info), 0);
      EXPECT_TRUE(S_ISLNK(Info.st_mode)) << Link << " was replaced";
    }
    // A file with a second name is written in place: both names show the new text.
    Way.Write(PathOf("hard.xml"), "both names");
    EXPECT_EQ(ReadFileText(Real), "both names");
    EXPECT_EQ(ReadFileText(PathOf("hard.xml")), "both names");
    Way.Write(Real, "short");
    EXPECT_EQ(ReadFileText(PathOf("hard.xml")), "short");
    struct stat Info {};
    ASSERT_EQ(::stat(Real.c_str(), &Info), 0);
    EXPECT_EQ(Info.st_nlink, 2u);
    EXPECT_EQ(Info.st_mode & 0777, 0600u);
    EXPECT_EQ(EntryCount(), 5u); // the folder and four names: no temporary file left
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FDir / "data"), {}), 2);
  }
}

TEST_F(IOUtilsFiles, AtomicWriteSavesAWritableFileInALockedFolder) {
  for (const TAtomicWay& Way : kAtomicWays) {
    SCOPED_TRACE(Way.Name);
    // Under the system's temporary folder, which every user may pass through.
    const std::filesystem::path Dir = std::filesystem::temp_directory_path() / ("vorlane-locked-" + std::to_string(::getpid()));
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir);
    const std::string File = (Dir / "project.xml").string();
    WriteFileAtomically(File, std::string_view("old contents"));
    InLockedFolder(Dir.string(), File, [&] {
      EXPECT_NO_THROW(Way.Write(File, "saved in place"));
      // A new file still needs the folder.
      EXPECT_THROW(Way.Write((Dir / "other.xml").string(), "x"), EFCreateError);
    });
    EXPECT_EQ(ReadFileText(File), "saved in place");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir), {}), 1);
    std::filesystem::remove_all(Dir);
  }
}

TEST_F(IOUtilsFiles, FailedSaveInPlaceKeepsTheOldFile) {
  for (const TAtomicWay& Way : kAtomicWays) {
    SCOPED_TRACE(Way.Name);
    const std::string Path = PathOf("project.xml");
    WriteFileAtomically(Path, std::string_view("old contents"));
    const std::string Second = PathOf("second-name.xml");
    ::unlink(Second.c_str());
    ASSERT_EQ(::link(Path.c_str(), Second.c_str()), 0);

    {
      const Testing::TFileSizeLimit FullDisk(64);
      ASSERT_TRUE(FullDisk.Active());
      const std::string Big(4096, 'n');
      EXPECT_THROW(Way.Write(Path, Big), EWriteError);
    }

    EXPECT_EQ(ReadFileText(Path), "old contents");
    EXPECT_EQ(ReadFileText(Second), "old contents");
    EXPECT_EQ(EntryCount(), 2u);
  }
}

TEST_F(IOUtilsFiles, AFileTheUserMayNotWriteIsRefusedBeforeAnything) {
  for (const TAtomicWay& Way : kAtomicWays) {
    SCOPED_TRACE(Way.Name);
    // The user's own read-only file in a folder the user may write. Root passes
    // the kernel's check; the file's mode decides for root as for anybody.
    std::filesystem::remove_all(FDir);
    std::filesystem::create_directories(FDir);
    const std::string Path = PathOf("picture.tga");
    WriteFileAtomically(Path, std::string_view("old contents"));
    ASSERT_EQ(::chmod(Path.c_str(), 0444), 0);
    const ino_t Inode = StatOf(Path).st_ino;
    Testing::ExpectThrowsWithMessage<EFCreateError>([&] { Way.Write(Path, "new"); },
                                                    "Cannot write file \"" + Path + "\". The file is read-only");
    EXPECT_EQ(ReadFileText(Path), "old contents");
    EXPECT_EQ(StatOf(Path).st_ino, Inode);
    EXPECT_EQ(StatOf(Path).st_mode & 07777, 0444u);
    EXPECT_EQ(EntryCount(), 1u); // no temporary file was made

    // Another user's file that the user may only read, in a folder everybody may
    // write (no sticky bit): the rename would be allowed, the file's mode is not.
    const auto Shared = SharedFolder("vorlane-open-folder", 0777);
    const std::string Theirs = (Shared / "theirs.tga").string();
    WriteFileAtomically(Theirs, std::string_view("their contents"));
    ::chmod(Theirs.c_str(), 0644);
    const bool Ran = AsAnotherUser([&] { EXPECT_THROW(Way.Write(Theirs, "mine"), EFCreateError); });
    EXPECT_EQ(ReadFileText(Theirs), "their contents");
    EXPECT_EQ(StatOf(Theirs).st_uid, ::geteuid());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Shared), {}), 1);
    std::filesystem::remove_all(Shared);
    if (!Ran)
      std::cout << "[ note ] not root: the other user's file was not tried\n";
  }
}

TEST_F(IOUtilsFiles, AWritableFileOfAnotherUserInAStickyFolderIsSavedInPlace) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to make a file of another user";
  for (const TAtomicWay& Way : kAtomicWays) {
    SCOPED_TRACE(Way.Name);
    // A team folder like /tmp: everybody may add files, only owners may replace them.
    const auto Shared = SharedFolder("vorlane-sticky", 01777);
    const std::string Theirs = (Shared / "picture.dds").string();
    WriteFileAtomically(Theirs, std::string_view("their old, long contents"));
    ASSERT_EQ(::chmod(Theirs.c_str(), 0666), 0);
    AsAnotherUser([&] {
      EXPECT_NO_THROW(Way.Write(Theirs, "saved by another user, longer than before"));
      EXPECT_EQ(ReadFileText(Theirs), "saved by another user, longer than before");
      EXPECT_NO_THROW(Way.Write(Theirs, "short"));
    });
    EXPECT_EQ(ReadFileText(Theirs), "short");
    const struct stat Info = StatOf(Theirs);
    EXPECT_EQ(Info.st_uid, 0u); // still the owner's file, with its mode
    EXPECT_EQ(Info.st_mode & 07777, 0666u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Shared), {}), 1); // no temporary file left
    std::filesystem::remove_all(Shared);
  }
}

TEST_F(IOUtilsFiles, AReplacedFileKeepsItsOwnerAndGroup) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to make files of other users";
  constexpr uid_t Owner = 61001, Member = 61002;
  constexpr gid_t Team = 61100;
  for (const TAtomicWay& Way : kAtomicWays) {
    SCOPED_TRACE(Way.Name);
    // A team folder: the team may add, replace and write files there.
    const auto Shared = SharedFolder("vorlane-team", 02775);
    ASSERT_EQ(::chown(Shared.c_str(), 0, Team), 0);
    ASSERT_EQ(::chmod(Shared.c_str(), 02775), 0);
    const std::string Picture = (Shared / "picture.tga").string();
    WriteFileAtomically(Picture, std::string_view("the owner's picture"));
    ASSERT_EQ(::chown(Picture.c_str(), Owner, Team), 0);
    ASSERT_EQ(::chmod(Picture.c_str(), 0664), 0);
    auto ExpectOwnersFile = [&](const char* AContents) {
      const struct stat Info = StatOf(Picture);
      EXPECT_EQ(Info.st_uid, Owner);
      EXPECT_EQ(Info.st_gid, Team);
      EXPECT_EQ(Info.st_mode & 07777, 0664u);
      EXPECT_EQ(ReadFileText(Picture), AContents);
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Shared), {}), 1); // no temporary file left
    };

    // Root's save leaves the user's file the user's.
    Way.Write(Picture, "saved by root");
    ExpectOwnersFile("saved by root");

    // Another member of the team may write the file but not give a file to its
    // owner: the file is saved in place and stays the owner's ...
    AsUser(Member, Team, [&] { EXPECT_NO_THROW(Way.Write(Picture, "saved by a member of the team")); });
    ExpectOwnersFile("saved by a member of the team");
    // ... so the owner may still save it.
    AsUser(Owner, Team, [&] { EXPECT_NO_THROW(Way.Write(Picture, "the owner's again")); });
    ExpectOwnersFile("the owner's again");
    std::filesystem::remove_all(Shared);
  }
}

TEST_F(IOUtilsFiles, NamesUpTo255BytesAreSaved) {
  for (const TAtomicWay& Way : kAtomicWays) {
    SCOPED_TRACE(Way.Name);
    std::filesystem::remove_all(FDir);
    std::filesystem::create_directories(FDir);
    for (const std::size_t Length : {249u, 250u, 255u}) {
      SCOPED_TRACE(Length);
      const std::string Path = (FDir / (std::string(Length - 4, 'n') + ".tga")).string();
      Way.Write(Path, "a new file");
      EXPECT_EQ(ReadFileText(Path), "a new file");
      EXPECT_EQ(StatOf(Path).st_mode & 0777, 0666u & ~Umask());
      ::chmod(Path.c_str(), 0640);
      Way.Write(Path, "replaced, and longer than before");
      EXPECT_EQ(ReadFileText(Path), "replaced, and longer than before");
      Way.Write(Path, "short");
      EXPECT_EQ(ReadFileText(Path), "short");
      EXPECT_EQ(StatOf(Path).st_mode & 0777, 0640u);
    }
    EXPECT_EQ(EntryCount(), 3u); // no temporary file left

    // A full disk (here a size limit) leaves the old contents of a long name whole.
    const std::string Long = (FDir / (std::string(251, 'n') + ".tga")).string();
    const std::string NewLong = (FDir / (std::string(250, 'm') + ".tga")).string();
    {
      const Testing::TFileSizeLimit FullDisk(64);
      ASSERT_TRUE(FullDisk.Active());
      EXPECT_THROW(Way.Write(Long, std::string(4096, 'x')), EWriteError);
      EXPECT_THROW(Way.Write(NewLong, std::string(4096, 'x')), EWriteError);
    }
    EXPECT_EQ(ReadFileText(Long), "short");
    EXPECT_FALSE(FileExists(NewLong)); // a new file that failed is not left half written
    EXPECT_EQ(EntryCount(), 3u);

    // A name beyond 255 bytes is no name.
    EXPECT_THROW(Way.Write((FDir / std::string(256, 'n')).string(), "x"), EFCreateError);
  }
}

TEST_F(IOUtilsFiles, AFullDiskLeavesASparseFileSavedInPlaceWhole) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to mount a small file system";
  for (const TAtomicWay& Way : kAtomicWays) {
    SCOPED_TRACE(Way.Name);
    const TSmallDisk Disk(FDir / "disk", 256 * 1024);
    ASSERT_TRUE(Disk.Mounted()) << "cannot mount a 256 KiB tmpfs on " << (FDir / "disk") << ": " << Disk.Error();
    // A picture of 128 KiB that holds data only in its first and last block; a
    // second name makes the save write it in place.
    const std::string Picture = (FDir / "disk/picture.dds").string();
    std::string Old(128 * 1024, '\0');
    std::fill_n(Old.begin(), 4096, 'o');
    std::fill_n(Old.end() - 4096, 4096, 'o');
    {
      const int Handle = ::open(Picture.c_str(), O_WRONLY | O_CREAT, 0644);
      ASSERT_GE(Handle, 0);
      ASSERT_EQ(::pwrite(Handle, Old.data(), 4096, 0), 4096);
      ASSERT_EQ(::pwrite(Handle, Old.data(), 4096, off_t(Old.size() - 4096)), 4096);
      ::close(Handle);
    }
    ASSERT_EQ(::link(Picture.c_str(), (FDir / "disk/second-name.dds").c_str()), 0);
    FillUp(FDir / "disk");

    const std::string New(Old.size(), 'n');
    EXPECT_THROW(Way.Write(Picture, New), EWriteError);
    const std::string Left = ReadFileText(Picture);
    EXPECT_TRUE(Left == Old) << "of " << Left.size() << " bytes, " << std::count(Left.begin(), Left.end(), 'n')
                             << " are new";
    // With room again, the same save goes through.
    std::filesystem::remove(FDir / "disk/filler");
    EXPECT_NO_THROW(Way.Write(Picture, New));
    EXPECT_EQ(ReadFileText(FDir / "disk/second-name.dds"), New);
  }
}

// A file kept out of backups or without access times stays so when saved.
TEST_F(IOUtilsFiles, ASavedFileKeepsItsInodeFlags) {
  constexpr int Kept = FS_NODUMP_FL | FS_NOATIME_FL;
  for (const TAtomicWay& Way : kAtomicWays) {
    SCOPED_TRACE(Way.Name);
    const std::string Path = PathOf("picture.tga");
    WriteFileAtomically(Path, std::string_view("old contents"));
    {
      const int Handle = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(Handle, 0);
      int Flags = 0;
      ASSERT_EQ(::ioctl(Handle, FS_IOC_GETFLAGS, &Flags), 0) << "the scratch folder keeps no inode flags";
      Flags |= Kept;
      ASSERT_EQ(::ioctl(Handle, FS_IOC_SETFLAGS, &Flags), 0) << std::strerror(errno);
      ::close(Handle);
    }
    Way.Write(Path, "new contents");
    EXPECT_EQ(ReadFileText(Path), "new contents");
    EXPECT_EQ(InodeFlags(Path) & Kept, Kept);
    ::unlink(Path.c_str());
    // A new file gets none of them.
    Way.Write(Path, "a new file");
    EXPECT_EQ(InodeFlags(Path) & Kept, 0);
    ::unlink(Path.c_str());
  }
}

// ramfs (like ext3, NFS version 3 and many FUSE mounts) cannot reserve space
// ahead, nor tell holes from data: every route that writes a file in place must
// still save there.
TEST_F(IOUtilsFiles, InPlaceSavesWorkOnAFileSystemWithoutFallocate) {
  ASSERT_EQ(::geteuid(), 0u) << "this test mounts a ramfs and needs root";
  const TSmallDisk Disk(FDir / "ram", 0, "ramfs");
  ASSERT_TRUE(Disk.Mounted()) << "cannot mount a ramfs on " << (FDir / "ram") << ": " << Disk.Error();
  const auto Ram = FDir / "ram";
  {
    const int Handle = ::open((Ram / "probe").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(Handle, 0);
    ASSERT_NE(::fallocate(Handle, 0, 0, 4096), 0) << "ramfs reserved space: the test shows nothing";
    ::close(Handle);
  }
  // A sparse old file: data at both ends, a hole of several blocks between.
  std::string Old(64 * 1024, '\0');
  std::fill_n(Old.begin(), 100, 'o');
  std::fill_n(Old.end() - 100, 100, 'o');
  for (const TAtomicWay& Way : kAtomicWays) {
    SCOPED_TRACE(Way.Name);
    const std::string Picture = (Ram / "picture.dds").string();
    const std::string Second = (Ram / "second-name.dds").string();
    const std::string Long = (Ram / (std::string(251, 'n') + ".tga")).string();
    ::unlink(Picture.c_str());
    ::unlink(Second.c_str());
    ::unlink(Long.c_str());
    {
      const int Handle = ::open(Picture.c_str(), O_WRONLY | O_CREAT, 0644);
      ASSERT_GE(Handle, 0);
      ASSERT_EQ(::pwrite(Handle, Old.data(), 100, 0), 100);
      ASSERT_EQ(::pwrite(Handle, Old.data(), 100, off_t(Old.size() - 100)), 100);
      ::close(Handle);
    }
    ASSERT_EQ(::link(Picture.c_str(), Second.c_str()), 0);
    // Several names: saved in place, longer and shorter than before.
    const std::string Longer(Old.size() + 20000, 'l');
    EXPECT_NO_THROW(Way.Write(Picture, Longer));
    EXPECT_TRUE(ReadFileText(Second) == Longer);
    EXPECT_NO_THROW(Way.Write(Picture, "short"));
    EXPECT_TRUE(ReadFileText(Second) == "short");
    // A name too long for a temporary name beside it: made and replaced in place.
    EXPECT_NO_THROW(Way.Write(Long, "a new picture"));
    EXPECT_NO_THROW(Way.Write(Long, std::string(30000, 'r')));
    EXPECT_TRUE(ReadFileText(Long) == std::string(30000, 'r'));
  }
}

TEST_F(IOUtilsFiles, ASavedFileKeepsItsAccessControlListAndAttributes) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to act as the users an access control list names";
  constexpr uid_t Owner = 61001, Colleague = 61002, Member = 61003;
  constexpr gid_t Team = 61100, Elsewhere = 61200;
  // The owner and a colleague may write; the owning group may only read.
  const std::string Acl = AclBytes({{1, 6}, {2, 6, Colleague}, {4, 4}, {16, 6}, {32, 4}});
  for (const TAtomicWay& Way : kAtomicWays) {
    SCOPED_TRACE(Way.Name);
    const auto Shared = SharedFolder("vorlane-acl", 0777);
    const std::string Picture = (Shared / "picture.tga").string();
    WriteFileAtomically(Picture, std::string_view("the owner's picture"));
    ASSERT_EQ(::chown(Picture.c_str(), Owner, Team), 0);
    if (::setxattr(Picture.c_str(), "system.posix_acl_access", Acl.data(), Acl.size(), 0) != 0)
      GTEST_SKIP() << "the file system under " << Shared << " keeps no access control lists: " << std::strerror(errno);
    ASSERT_EQ(::setxattr(Picture.c_str(), "user.origin", "scanned", 7, 0), 0) << std::strerror(errno);
    ASSERT_EQ(StatOf(Picture).st_mode & 0777, 0664u); // the group's bits show the mask

    auto ExpectRightsKept = [&] {
      EXPECT_EQ(Attribute(Picture, "system.posix_acl_access"), Acl);
      EXPECT_EQ(Attribute(Picture, "user.origin"), "scanned");
      EXPECT_EQ(StatOf(Picture).st_mode & 07777, 0664u);
      // The colleague may still save; a member of the owning group may not.
      AsUser(Colleague, Elsewhere, [&] { EXPECT_NO_THROW(Way.Write(Picture, "saved by the colleague")); });
      AsUser(Member, Team, [&] { EXPECT_THROW(Way.Write(Picture, "saved by the group"), EFCreateError); });
      EXPECT_EQ(ReadFileText(Picture), "saved by the colleague");
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Shared), {}), 1); // no temporary file left
    };
    Way.Write(Picture, "saved by root");
    EXPECT_EQ(ReadFileText(Picture), "saved by root");
    ExpectRightsKept();
    Way.Write(Picture, "saved by root, a second time");
    ExpectRightsKept();

    // A new file gets what the folder gives any new file: its default list, here
    // one that lets the colleague write, unlike the umask.
    const std::string Default = AclBytes({{1, 7}, {2, 6, Colleague}, {4, 5}, {16, 7}, {32, 5}});
    ASSERT_EQ(::setxattr(Shared.c_str(), "system.posix_acl_default", Default.data(), Default.size(), 0), 0);
    const std::string Plain = (Shared / "plain.tga").string();
    ::close(::open(Plain.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666));
    const std::string Fresh = (Shared / "new.tga").string();
    Way.Write(Fresh, "a new picture");
    EXPECT_EQ(StatOf(Fresh).st_mode & 07777, StatOf(Plain).st_mode & 07777);
    EXPECT_EQ(Attribute(Fresh, "system.posix_acl_access"), Attribute(Plain, "system.posix_acl_access"));
    AsUser(Colleague, Elsewhere, [&] { EXPECT_NO_THROW(Way.Write(Fresh, "saved by the colleague")); });
    // A file without a list of its own stays without one in that folder.
    ASSERT_EQ(::removexattr(Fresh.c_str(), "system.posix_acl_access"), 0);
    const mode_t Mode = StatOf(Fresh).st_mode & 07777;
    Way.Write(Fresh, "saved again");
    EXPECT_EQ(Attribute(Fresh, "system.posix_acl_access"), "");
    EXPECT_EQ(StatOf(Fresh).st_mode & 07777, Mode);
    std::filesystem::remove_all(Shared);
  }
}
