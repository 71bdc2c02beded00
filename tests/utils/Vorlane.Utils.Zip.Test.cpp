/*
 * Checks DeleteZipEntry on a TZipFile opened for reading and writing. Each test opens an archive,
 * deletes by name, then closes it, and Close writes out the archive without the deleted entry. The
 * result is checked with ReadArchive, the raw bytes and an unzip integrity test. Cases cover the
 * entry's position, ASCII case-insensitive matching and case twins, absent names, emptying the
 * archive, further use before Close, a commit that fails part-way, and archives not open for
 * writing.
 */
#include "Vorlane.Utils.Zip.h"

#include "Vorlane.Platform.Zip.h"
#include "Vorlane.FileSizeLimit.h"
#include "Vorlane.TestSupport.h"
#include "Vorlane.ZipTestSupport.h"

#include <random>


using namespace Vorlane;
using namespace Vorlane::Testing;

namespace {

class DeleteZipEntryTest : public TZipTestDir {};

// The middle entry is 3000 bytes, so removing any entry must visibly shrink the file.
const TEntries kThree = {{"Model/asset.json", "{\"id\":1}"}, {"Model/data.n3m", std::string(3000, 'm')},
                         {"Model/group.json", "{\"name\":\"Model\"}"}};
// Two names that differ only in case: the lower-case one comes first.
const TEntries kTwins = {{"Textures/wood.png", "lower"}, {"Textures/Wood.png", "UPPER"}};

} // namespace

TEST_F(DeleteZipEntryTest, RemovesOneEntryAndKeepsTheOthersReadable) {
  struct TCase {
    const char* Name;
    TEntries Before;
    const char* Remove;
    TEntries After;
  };
  // The list order matters: the after-state also checks that the surviving entries keep their
  // order.
  const TCase kCases[] = {
      {"First", kThree, "Model/asset.json", {kThree[1], kThree[2]}},
      {"Middle", kThree, "Model/data.n3m", {kThree[0], kThree[2]}},
      {"Last", kThree, "Model/group.json", {kThree[0], kThree[1]}},
      {"IgnoringAsciiCase", kThree, "MODEL/Data.N3M", {kThree[0], kThree[2]}},
      // An exact name wins over an earlier case twin; without one the first
      // entry equal but for case goes.
      {"ExactBeforeTwin", kTwins, "Textures/Wood.png", {kTwins[0]}},
      {"ExactFirstTwin", kTwins, "Textures/wood.png", {kTwins[1]}},
      {"TwinIgnoringCase", kTwins, "TEXTURES/WOOD.PNG", {kTwins[1]}},
  };
  for (const auto& C : kCases) {
    SCOPED_TRACE(C.Name);
    // Every case rewrites the same path, so nothing carries over from one case to the next.
    const std::string Path = PathOf("package.zip");
    WriteArchive(Path, C.Before);
    const auto SizeBefore = FileBytes(Path).size();

    TZipFile Zip;
    Zip.Open(Path, TZipMode::zmReadWrite);
    DeleteZipEntry(Zip, C.Remove);
    Zip.Close();

    ExpectUnzipTestPasses(Path);
    EXPECT_EQ(ReadArchive(Path), C.After);
    // A smaller file shows the deleted entry's data is really gone, not just dropped from the
    // listing.
    EXPECT_LT(FileBytes(Path).size(), SizeBefore);
  }
}

TEST_F(DeleteZipEntryTest, MissingNameChangesNothing) {
  const std::string Path = PathOf("package.zip");
  WriteArchive(Path, kThree);
  const TBytes Before = FileBytes(Path);
  TZipFile Zip;
  Zip.Open(Path, TZipMode::zmReadWrite);
  // Neither name matches an entry; "Model/" is only a prefix of existing names.
  DeleteZipEntry(Zip, "Model/missing.json");
  DeleteZipEntry(Zip, "Model/");
  EXPECT_EQ(Zip.FileCount(), 3);
  Zip.Close();
  // Identical bytes show that Close left the file as it was when nothing was deleted.
  EXPECT_EQ(FileBytes(Path), Before);
}

TEST_F(DeleteZipEntryTest, RemovingTheOnlyEntryLeavesAnEmptyArchive) {
  const std::string Path = PathOf("one.zip");
  WriteArchive(Path, {{"only.txt", "x"}});
  TZipFile Zip;
  Zip.Open(Path, TZipMode::zmReadWrite);
  DeleteZipEntry(Zip, "only.txt");
  Zip.Close();

  // Just the end record: no entries and no file data, and it still opens.
  EXPECT_EQ(FileBytes(Path).size(), 22u);
  EXPECT_EQ(ReadArchive(Path), TEntries{});

  // The same emptying is repeated on an in-memory stream, built and edited through the one
  // TZipFile.
  TMemoryStream Stream;
  Zip.Open(Stream, TZipMode::zmWrite);
  AddText(Zip, "only.txt", "x");
  Zip.Close();
  Zip.Open(Stream, TZipMode::zmReadWrite);
  DeleteZipEntry(Zip, "only.txt");
  Zip.Close();
  EXPECT_EQ(Stream.Size(), 22);
}

TEST_F(DeleteZipEntryTest, ArchiveStaysUsableUntilTheCallersClose) {
  TMemoryStream Stream;
  TZipFile Zip;
  Zip.Open(Stream, TZipMode::zmWrite);
  for (const auto& [Name, Text] : kThree)
    AddText(Zip, Name, Text);
  Zip.Close();

  Zip.Open(Stream, TZipMode::zmReadWrite);
  DeleteZipEntry(Zip, "Model/asset.json");
  // The open archive already reflects the deletion, and the remaining entries can still be read.
  EXPECT_FALSE(Zip.FileExists("Model/asset.json"));
  EXPECT_EQ(Zip.FileNames(), (std::vector<std::string>{"Model/data.n3m", "Model/group.json"}));
  TMemoryStream Out;
  Zip.Read("Model/group.json", Out);
  EXPECT_EQ(Out.Size(), std::int64_t(kThree[2].second.size()));
  // The usual update: remove, then add the new version under the same name.
  AddText(Zip, "Model/asset.json", "{\"id\":2}");
  Zip.Close();

  Stream.SaveToFile(PathOf("updated.zip"));
  ExpectUnzipTestPasses(PathOf("updated.zip"));
  // The re-added entry comes last, after the entries that survived.
  EXPECT_EQ(ReadArchive(PathOf("updated.zip")),
            (TEntries{kThree[1], kThree[2], {"Model/asset.json", "{\"id\":2}"}}));
}

TEST_F(DeleteZipEntryTest, FailedCommitLosesNothing) {
  // An incompressible entry larger than the file-size limit below, so that
  // writing the new archive fails part-way.
  std::mt19937 Random(3);
  std::string Big(200000, '\0');
  for (auto& C : Big)
    C = char(Random());
  const TEntries Entries = {{"a.txt", "alpha"}, {"big.bin", Big}, {"c.txt", "gamma"}};
  const std::string Path = PathOf("package.zip");
  WriteArchive(Path, Entries);
  const TBytes Before = FileBytes(Path);

  TZipFile Zip;
  Zip.Open(Path, TZipMode::zmReadWrite);
  DeleteZipEntry(Zip, "a.txt");

  {
    // The limit holds only within this block; the test stops if Active reports that it could not
    // be set.
    const TFileSizeLimit FullDisk(65536);
    ASSERT_TRUE(FullDisk.Active());
    EXPECT_THROW(Zip.Close(), EZipException);
  }

  // After the failed commit the archive is closed, the original file is byte-for-byte intact and
  // still reads in full.
  EXPECT_FALSE(Zip.IsOpen());
  EXPECT_EQ(FileBytes(Path), Before);
  EXPECT_EQ(EntryCount(), 1u); // the partial temporary file is gone
  ExpectUnzipTestPasses(Path);
  EXPECT_EQ(ReadArchive(Path), Entries);
}

TEST_F(DeleteZipEntryTest, NeedsAnArchiveOpenForWriting) {
  const std::string Path = PathOf("package.zip");
  WriteArchive(Path, kThree);
  TZipFile Zip;
  // An archive that was never opened must be refused with the same message as one opened
  // read-only.
  ExpectThrowsWithMessage<EZipException>([&] { DeleteZipEntry(Zip, "Model/data.n3m"); },
                                         "zip archive is not open for writing");
  Zip.Open(Path, TZipMode::zmRead);
  ExpectThrowsWithMessage<EZipException>([&] { DeleteZipEntry(Zip, "Model/missing"); },
                                         "zip archive is not open for writing");
  Zip.Close();
  // Neither refused call touched the file.
  EXPECT_EQ(ReadArchive(Path), kThree);
}
