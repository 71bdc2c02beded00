#include "Vorlane.Platform.Zip.h"

#include "Vorlane.Platform.Streams.h"
#include "Vorlane.FileWatch.h"
#include "Vorlane.FileSizeLimit.h"
#include "Vorlane.TestSupport.h"
#include "Vorlane.ZipTestSupport.h"

#include <filesystem>
#include <random>
#include <string>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Vorlane;
using namespace Vorlane::Testing;

namespace {

class ZipFiles : public TZipTestDir {};

TBytes RandomBytes(std::size_t ACount, unsigned ASeed) {
  std::mt19937 Random(ASeed);
  TBytes Bytes(ACount);
  for (auto& B : Bytes)
    B = std::uint8_t(Random());
  return Bytes;
}

std::string ReadEntry(TZipFile& AZip, std::string_view AName) {
  TMemoryStream Out;
  AZip.Read(AName, Out);
  EXPECT_EQ(Out.Position(), 0);
  return std::string(reinterpret_cast<const char*>(Out.Memory()), std::size_t(Out.Size()));
}

} // namespace

TEST_F(ZipFiles, WritesAnArchiveThatReadsBackInOrderAndIgnoringAsciiCase) {
  const std::string Path = PathOf("three.zip");
  // Larger than two copy blocks and incompressible, so the block loop and stored
  // sizes both matter.
  const TBytes Big = RandomBytes(2 * 1048576 + 123, 7);
  {
    TZipFile Zip;
    Zip.Open(Path, TZipMode::zmWrite);
    AddText(Zip, "Texture/group.json", R"({"name":"Texture"})");
    TBytesStream BigStream(Big);
    BigStream.SetPosition(100); // the whole stream is added, whatever its position
    Zip.Add(BigStream, "Texture/big.bin");
    AddText(Zip, "empty.txt", "");
    Zip.Close();
  }
  ExpectUnzipTestPasses(Path);

  TZipFile Zip;
  Zip.Open(Path, TZipMode::zmRead);
  EXPECT_EQ(Zip.FileNames(), (std::vector<std::string>{"Texture/group.json", "Texture/big.bin", "empty.txt"}));
  EXPECT_EQ(Zip.IndexOf("TEXTURE/Group.JSON"), 0);
  EXPECT_EQ(Zip.IndexOf("Texture/group.jso"), -1);
  EXPECT_EQ(ReadEntry(Zip, "texture/GROUP.json"), R"({"name":"Texture"})");
  EXPECT_EQ(ReadEntry(Zip, "empty.txt"), "");

  TMemoryStream Out;
  Out.WriteBuffer("xy", 2); // Read appends, then rewinds
  const TZipHeader Header = Zip.Read(1, Out);
  ASSERT_EQ(Out.Size(), std::int64_t(Big.size()) + 2);
  EXPECT_TRUE(std::equal(Big.begin(), Big.end(), Out.Memory() + 2));
  EXPECT_EQ(Header.FileName, "Texture/big.bin");
  EXPECT_EQ(Header.UncompressedSize, Big.size());
  EXPECT_EQ(Zip.FileInfo(0).CompressionMethod, 8);
  EXPECT_NE(Header.CRC32, 0u);
}

TEST_F(ZipFiles, MemoryArchiveLivesInItsStream) {
  TMemoryStream Stream;
  TZipFile Zip;
  Zip.Open(Stream, TZipMode::zmReadWrite);
  Zip.Close();
  // A new archive is written even without entries: the empty archive record.
  ASSERT_EQ(Stream.Size(), 22);
  EXPECT_EQ(Stream.Memory()[0], 'P');

  Zip.Open(Stream, TZipMode::zmReadWrite);
  AddText(Zip, "a.txt", "alpha");
  AddText(Zip, "b.txt", "beta");
  Zip.Close();
  EXPECT_EQ(Stream.Position(), 0);
  Stream.SaveToFile(PathOf("memory.zip"));
  ExpectUnzipTestPasses(PathOf("memory.zip"));

  Zip.Open(Stream, TZipMode::zmRead);
  EXPECT_EQ(Zip.FileCount(), 2);
  EXPECT_EQ(ReadEntry(Zip, "b.txt"), "beta");
  TMemoryStream Copy;
  Zip.SaveToStream(Copy);
  EXPECT_EQ(Copy.Size(), Stream.Size());
  Zip.Close();
}

TEST_F(ZipFiles, ReadOnlyArchiveOpensForReadingAndIsNeverWritten) {
  const std::string Path = PathOf("ro.zip");
  WriteArchive(Path, {{"a.txt", "alpha"}, {"b.txt", "beta"}});
  ASSERT_EQ(::chmod(Path.c_str(), 0444), 0);
  const TBytes Before = FileBytes(Path);
  // Root may write a read-only file: the watch sees a write-open all the same.
  Testing::TFileWriteWatch Watch(Path);
  ASSERT_TRUE(Watch.Watching());

  TZipFile Zip;
  Zip.Open(Path, TZipMode::zmRead);
  EXPECT_EQ(ReadEntry(Zip, "a.txt"), "alpha");
  ExpectThrowsWithMessage<EZipException>([&] { AddText(Zip, "c.txt", "x"); },
                                         "zip archive is open for reading only");
  ExpectThrowsWithMessage<EZipException>([&] { Zip.Delete("a.txt"); }, "zip archive is open for reading only");
  // A nested open may not turn a read into a write.
  EXPECT_THROW(Zip.Open(Path, TZipMode::zmReadWrite), EZipException);
  Zip.Close();

  EXPECT_EQ(FileBytes(Path), Before);
  EXPECT_FALSE(Watch.Touched()) << "the archive was opened for writing";
  EXPECT_EQ(EntryCount(), 1u); // no temporary file left behind
}

TEST_F(ZipFiles, NestedOpensCommitOnceAtTheOutermostClose) {
  const std::string Path = PathOf("nested.zip");
  WriteArchive(Path, {{"a.txt", "alpha"}});
  const TBytes Before = FileBytes(Path);

  TZipFile Zip;
  Zip.Open(Path, TZipMode::zmReadWrite);
  Zip.Open(Path, TZipMode::zmRead);
  AddText(Zip, "b.txt", "beta");
  Zip.Close();
  EXPECT_TRUE(Zip.IsOpen());
  EXPECT_EQ(FileBytes(Path), Before);
  Zip.Close();
  EXPECT_FALSE(Zip.IsOpen());
  EXPECT_EQ(ReadArchive(Path), (TEntries{{"a.txt", "alpha"}, {"b.txt", "beta"}}));
}

TEST_F(ZipFiles, SaveToFileCommitsPendingChangesAndKeepsTheArchiveOpen) {
  const std::string Path = PathOf("source.zip");
  TZipFile Zip;
  Zip.Open(Path, TZipMode::zmReadWrite);
  AddText(Zip, "a.txt", "alpha");
  Zip.SaveToFile(PathOf("copy.zip"));
  EXPECT_TRUE(Zip.IsOpen());
  AddText(Zip, "b.txt", "beta");
  Zip.Close();
  EXPECT_EQ(ReadArchive(PathOf("copy.zip")), (TEntries{{"a.txt", "alpha"}}));
  EXPECT_EQ(ReadArchive(Path), (TEntries{{"a.txt", "alpha"}, {"b.txt", "beta"}}));
}

TEST_F(ZipFiles, RefusesBadArchivesMissingEntriesAndDuplicateNames) {
  const std::string NotZip = PathOf("not.zip");
  WriteFileBytes(NotZip, TBytes{'h', 'e', 'l', 'l', 'o'});
  TZipFile Zip;
  EXPECT_THROW(Zip.Open(NotZip, TZipMode::zmRead), EZipException);
  EXPECT_THROW(Zip.Open(NotZip, TZipMode::zmReadWrite), EZipException);
  EXPECT_THROW(Zip.Open(PathOf("missing.zip"), TZipMode::zmRead), EZipException);
  EXPECT_FALSE(Zip.IsOpen());
  EXPECT_EQ(FileBytes(NotZip), (TBytes{'h', 'e', 'l', 'l', 'o'}));
  TBytesStream Garbage(TBytes(100, 0xAB));
  EXPECT_THROW(Zip.Open(Garbage, TZipMode::zmRead), EZipException);

  const std::string Path = PathOf("two.zip");
  WriteArchive(Path, {{"a.txt", "alpha"}});
  Zip.Open(Path, TZipMode::zmReadWrite);
  TMemoryStream Out;
  ExpectThrowsWithMessage<EZipException>([&] { Zip.Read("b.txt", Out); }, "zip entry \"b.txt\" not found");
  EXPECT_THROW(AddText(Zip, "a.txt", "again"), EZipException);
  // Deleting first makes room for the new entry under the same name.
  Zip.Delete("A.TXT");
  AddText(Zip, "a.txt", "again");
  Zip.Close();
  EXPECT_EQ(ReadArchive(Path), (TEntries{{"a.txt", "again"}}));
}

TEST_F(ZipFiles, DamagedEntryDataFailsToRead) {
  const std::string Path = PathOf("damaged.zip");
  WriteArchive(Path, {{"a.txt", std::string(4000, 'a') + "tail"}});
  TBytes Bytes = FileBytes(Path);
  // Local header (30 bytes) and name (5): the compressed data start at 35.
  for (std::size_t I = 40; I < 48; ++I)
    Bytes[I] ^= 0x5A;
  WriteFileBytes(Path, Bytes);

  TZipFile Zip;
  Zip.Open(Path, TZipMode::zmRead);
  TMemoryStream Out;
  EXPECT_THROW(Zip.Read("a.txt", Out), EZipException);
}

// An archive that opens only because reading is tolerant: stray bytes inside,
// a directory 6 bytes too long, an entry with an unknown compression method and
// local names that differ from the directory's. Saving it must give an archive
// that opens again, whether it lives in memory or in a file.
TEST_F(ZipFiles, ArchiveWithInconsistentDirectoryOpensAgainAfterAnEntryIsAdded) {
  const TBytes Damaged = FileBytes(TestDataPath("platform/inconsistent-directory.zip"));
  ASSERT_EQ(Damaged.size(), 330u);
  const std::string Path = PathOf("inconsistent.zip");
  WriteFileBytes(Path, Damaged);
  TMemoryStream Stream;
  Stream.WriteBuffer(Damaged);
  for (const bool InMemory : {true, false}) {
    SCOPED_TRACE(InMemory ? "memory" : "file");
    TZipFile Zip;
    if (InMemory)
      Zip.Open(Stream, TZipMode::zmReadWrite);
    else
      Zip.Open(Path, TZipMode::zmReadWrite);
    std::vector<std::string> Before = Zip.FileNames();
    ASSERT_EQ(Before.size(), 2u);
    AddText(Zip, "added.txt", "added");
    Zip.Close();

    if (InMemory)
      Zip.Open(Stream, TZipMode::zmRead);
    else
      Zip.Open(Path, TZipMode::zmRead);
    Before.push_back("added.txt");
    EXPECT_EQ(Zip.FileNames(), Before);
    EXPECT_EQ(ReadEntry(Zip, "added.txt"), "added");
    Zip.Close();
  }
}

TEST_F(ZipFiles, ArchivesChangedInTheirFileAreSavedAsEveryOtherFile) {
  auto Change = [](const std::string& APath) {
    TZipFile Zip;
    Zip.Open(APath, TZipMode::zmReadWrite);
    AddText(Zip, "added.txt", "added");
    Zip.Close();
  };
  auto Entries = [](const std::string& APath) {
    TZipFile Zip;
    Zip.Open(APath, TZipMode::zmRead);
    return Zip.FileNames();
  };
  const std::vector<std::string> Changed{"a.txt", "added.txt"};

  // Through a link: the linked archive changes, the link stays.
  std::filesystem::create_directories(FDir / "real");
  const std::string Real = PathOf("real/package.zip");
  WriteArchive(Real, {{"a.txt", "alpha"}});
  ASSERT_EQ(::symlink("real/package.zip", PathOf("link.zip").c_str()), 0);
  Change(PathOf("link.zip"));
  struct stat Info {};
  ASSERT_EQ(::lstat(PathOf("link.zip").c_str(), &Info), 0);
  EXPECT_TRUE(S_ISLNK(Info.st_mode)) << "the link was replaced by a file";
  EXPECT_EQ(Entries(Real), Changed);

  // A read-only archive is refused, for root too, and stays as it was.
  const std::string ReadOnly = PathOf("read-only.zip");
  WriteArchive(ReadOnly, {{"a.txt", "alpha"}});
  ASSERT_EQ(::chmod(ReadOnly.c_str(), 0444), 0);
  const TBytes Before = FileBytes(ReadOnly);
  EXPECT_THROW(Change(ReadOnly), EZipException);
  EXPECT_EQ(FileBytes(ReadOnly), Before);

  // A name of 255 bytes.
  const std::string Long = (FDir / (std::string(251, 'z') + ".zip")).string();
  WriteArchive(Long, {{"a.txt", "alpha"}});
  Change(Long);
  EXPECT_EQ(Entries(Long), Changed);
  EXPECT_EQ(EntryCount(), 4u); // no temporary file left behind

  // Another user's writable archive in a shared folder with the sticky bit.
  if (::geteuid() != 0)
    return;
  const auto Shared = std::filesystem::temp_directory_path() / ("vorlane-sticky-zip-" + std::to_string(::getpid()));
  std::filesystem::remove_all(Shared);
  std::filesystem::create_directories(Shared);
  ::chmod(Shared.c_str(), 01777);
  const std::string Theirs = (Shared / "package.zip").string();
  WriteArchive(Theirs, {{"a.txt", "alpha"}});
  ::chmod(Theirs.c_str(), 0666);
  ::setfsgid(65534);
  ::setfsuid(65534);
  EXPECT_NO_THROW(Change(Theirs));
  ::setfsuid(0);
  ::setfsgid(0);
  EXPECT_EQ(Entries(Theirs), Changed);
  ASSERT_EQ(::stat(Theirs.c_str(), &Info), 0);
  EXPECT_EQ(Info.st_uid, 0u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Shared), {}), 1);
  std::filesystem::remove_all(Shared);
}

TEST_F(ZipFiles, AnArchiveThatCannotBeWrittenWholeKeepsItsOldBytes) {
  const std::string Path = PathOf("package.zip");
  WriteArchive(Path, {{"a.txt", "alpha"}});
  const TBytes Before = FileBytes(Path);
  const TBytes Big = RandomBytes(65536, 3);
  {
    const TFileSizeLimit FullDisk(4096);
    ASSERT_TRUE(FullDisk.Active());
    TZipFile Zip;
    Zip.Open(Path, TZipMode::zmReadWrite);
    TBytesStream Data(Big);
    Zip.Add(Data, "big.bin");
    EXPECT_THROW(Zip.Close(), EZipException);
  }
  EXPECT_EQ(FileBytes(Path), Before);
  EXPECT_EQ(EntryCount(), 1u);
}

// The stream of a memory archive belongs to the caller, who may free it while the
// archive is open: the archive still reads what it holds, and the commit that
// would write the stream fails instead of writing freed memory.
TEST_F(ZipFiles, MemoryArchiveWhoseStreamWasFreedFailsItsCommit) {
  auto Stream = std::make_unique<TMemoryStream>();
  TZipFile Zip;
  Zip.Open(*Stream, TZipMode::zmReadWrite);
  AddText(Zip, "a.txt", "alpha");
  Stream.reset();
  EXPECT_EQ(ReadEntry(Zip, "a.txt"), "alpha");
  TMemoryStream Copy;
  EXPECT_THROW(Zip.SaveToStream(Copy), EZipException);
  EXPECT_FALSE(Zip.IsOpen());

  Stream = std::make_unique<TMemoryStream>();
  Zip.Open(*Stream, TZipMode::zmReadWrite);
  AddText(Zip, "b.txt", "beta");
  Stream.reset();
  try {
    Zip.Close();
    FAIL();
  } catch (const EZipException& E) {
    EXPECT_EQ(E.Message(), "cannot write zip archive in memory: its stream is gone");
  }
  EXPECT_FALSE(Zip.IsOpen());
}
