/*
 * Exercises the stream classes through their public behaviour: short reads against ReadBuffer's
 * error, seek origins and refused out-of-range offsets, zero-filled growth, CopyFrom's
 * whole-source and counted modes, file open modes and their errors, close-on-exec descriptors, and
 * an all-or-nothing save to file. The StreamFiles fixture gives each file test its own empty
 * folder named after the test. Sequence supplies byte patterns in which a misplaced byte shows up.
 */
#include "Vorlane.Platform.Streams.h"

#include "Vorlane.Platform.SysUtils.h"
#include "Vorlane.FileSizeLimit.h"
#include "Vorlane.TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <numeric>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

using namespace Vorlane;

namespace {

// A fresh folder per test under the build tree, removed afterwards.
class StreamFiles : public ::testing::Test {
protected:
  void SetUp() override {
    FDir = std::filesystem::path(VORLANE_TEST_BINARY_DIR) / "streams" /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Clearing first means files left by an earlier run of the same test cannot affect this one.
    std::filesystem::remove_all(FDir);
    std::filesystem::create_directories(FDir);
  }
  void TearDown() override { std::filesystem::remove_all(FDir); }
  std::string PathOf(const char* AName) const { return (FDir / AName).string(); }

  std::filesystem::path FDir;
};

TBytes Sequence(std::size_t ACount) {
  TBytes Bytes(ACount);
  for (std::size_t I = 0; I < ACount; ++I)
    Bytes[I] = static_cast<std::uint8_t>(I * 7 + 3);
  return Bytes;
}

} // namespace

// Read returns only what is available: from position 6 of 10 bytes an 8-byte read yields 4, and at
// the end 0. ReadBuffer raises EReadError when 6 + 5 would pass the end, and a negative absolute
// seek raises EStreamError.
TEST(TMemoryStream, ShortReadsReturnTheCountAndReadBufferRaises) {
  TMemoryStream Stream;
  const TBytes Data = Sequence(10);
  Stream.WriteBuffer(Data);
  EXPECT_EQ(Stream.Size(), 10);
  Stream.SetPosition(6);
  std::uint8_t Buffer[8] = {};
  EXPECT_EQ(Stream.Read(Buffer, 8), 4);
  EXPECT_EQ(Buffer[0], Data[6]);
  EXPECT_EQ(Stream.Read(Buffer, 8), 0);
  Stream.SetPosition(6);
  EXPECT_THROW(Stream.ReadBuffer(Buffer, 5), EReadError);
  EXPECT_THROW(Stream.Seek(-1, soBeginning), EStreamError);
}

// From size 4, soEnd -1 gives 3, then soCurrent -2 gives 1. Seeking to 8 past the end is allowed,
// and the one-byte write there grows the stream to 9.
TEST(TMemoryStream, SeekOriginsAndWritingPastTheEnd) {
  TMemoryStream Stream;
  Stream.SetSize(4);
  EXPECT_EQ(Stream.Seek(-1, soEnd), 3);
  EXPECT_EQ(Stream.Seek(-2, soCurrent), 1);
  EXPECT_EQ(Stream.Seek(8, soFromBeginning), 8);
  const std::uint8_t Tail = 0xAB;
  Stream.WriteBuffer(&Tail, 1);
  ASSERT_EQ(Stream.Size(), 9);
  // Bytes 0 to 3 come from SetSize and bytes 4 to 7 from the gap, so both kinds of growth read as
  // zeros.
  for (int I = 0; I < 8; ++I)
    EXPECT_EQ(Stream.Memory()[I], 0) << I; // the gap reads as zeros
  EXPECT_EQ(Stream.Memory()[8], 0xAB);
  // Shrinking below the position, here 9, pulls the position back to the new size.
  Stream.SetSize(2);
  EXPECT_EQ(Stream.Position(), 2);
  Stream.Clear();
  EXPECT_EQ(Stream.Size(), 0);
  EXPECT_EQ(Stream.Position(), 0);
}

// Both stream kinds refuse a seek whose target would overflow or go negative: 8 + Max and 16 + Max
// overflow, and 8 + Min is negative. The position stays at 8 after each refusal.
TEST_F(StreamFiles, OffsetsBeyondTheRangeAreRefusedAndChangeNothing) {
  constexpr std::int64_t Max = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t Min = std::numeric_limits<std::int64_t>::min();
  TMemoryStream Memory;
  Memory.SetSize(16);
  TFileStream File(PathOf("f"), fmCreate);
  File.WriteBuffer(Sequence(16));
  for (TStream* Stream : {static_cast<TStream*>(&Memory), static_cast<TStream*>(&File)}) {
    Stream->SetPosition(8);
    EXPECT_THROW(Stream->Seek(Max, soCurrent), EStreamError);
    EXPECT_THROW(Stream->Seek(Max, soEnd), EStreamError);
    EXPECT_THROW(Stream->Seek(Min, soCurrent), EStreamError);
    EXPECT_EQ(Stream->Position(), 8);
  }
  // A write at a position near the top of the range would overflow its end.
  Memory.Seek(Max - 1, soBeginning);
  const std::uint8_t Bytes[4] = {};
  // Max - 1 + 4 passes the top of the range, so the write is refused and the size stays 16.
  EXPECT_THROW(Memory.Write(Bytes, 4), EStreamError);
  EXPECT_EQ(Memory.Size(), 16);
}

// With count 0, CopyFrom copies the whole source from its start, ignoring position 500. With count
// 5 it copies 5 bytes from the current position, 10 to 14. Each call returns the number of bytes
// copied.
TEST(TStream, CopyFromWholeSourceOrCountFromPosition) {
  // More than one copy block, so the block loop is exercised.
  const TBytes Data = Sequence((1 << 20) * 2 + 123);
  TBytesStream Source(Data);
  Source.SetPosition(500);

  TBytesStream Whole;
  EXPECT_EQ(Whole.CopyFrom(Source, 0), std::int64_t(Data.size()));
  EXPECT_EQ(Whole.Bytes(), Data);

  TBytesStream Part;
  Source.SetPosition(10);
  EXPECT_EQ(Part.CopyFrom(Source, 5), 5);
  EXPECT_EQ(Part.Bytes(), TBytes(Data.begin() + 10, Data.begin() + 15));

  Source.Seek(-3, soEnd);
  // Only 3 bytes remain after the seek, so asking for 4 raises EReadError.
  EXPECT_THROW(Part.CopyFrom(Source, 4), EReadError);
}

// Each block closes its stream before the next one opens the same file.
TEST_F(StreamFiles, FileStreamWritesReadsAndResizes) {
  const std::string Path = PathOf("data.bin");
  const TBytes Data = Sequence(300);
  {
    TFileStream File(Path, fmCreate);
    File.WriteBuffer(Data);
    EXPECT_EQ(File.Size(), 300);
    // Truncating from 300 to 100 also pulls the position back to 100.
    File.SetSize(100);
    EXPECT_EQ(File.Position(), 100);
  }
  {
    TFileStream File(Path, fmOpenRead | fmShareDenyWrite);
    EXPECT_EQ(File.Size(), 100);
    File.Seek(-10, soEnd);
    std::uint8_t Buffer[20] = {};
    // The seek lands on 90, so only 10 of the 20 requested bytes exist, and the last of them is
    // byte 99.
    EXPECT_EQ(File.Read(Buffer, 20), 10);
    EXPECT_EQ(Buffer[9], Data[99]);
    EXPECT_THROW(File.ReadBuffer(Buffer, 1), EReadError);
  }
  {
    TFileStream File(Path, fmOpenReadWrite);
    File.Seek(0, soEnd);
    // fmOpenReadWrite keeps the 100 bytes, and writing at the end appends to 105.
    File.WriteBuffer(Data.data(), 5);
    EXPECT_EQ(File.Size(), 105);
  }
  {
    TFileStream File(Path, fmCreate); // truncates
    EXPECT_EQ(File.Size(), 0);
  }
}

// A failed open raises EFOpenError and a failed create raises EFCreateError. Each message contains
// the full path it was given.
TEST_F(StreamFiles, OpenFailuresNameThePath) {
  const std::string Missing = PathOf("missing.bin");
  try {
    TFileStream File(Missing, fmOpenRead);
    FAIL() << "opened a missing file";
  } catch (const EFOpenError& E) {
    EXPECT_NE(E.Message().find(Missing), std::string::npos) << E.Message();
  }
  const std::string NoFolder = PathOf("no/such/folder/file.bin");
  try {
    TFileStream File(NoFolder, fmCreate);
    FAIL() << "created a file in a missing folder";
  } catch (const EFCreateError& E) {
    EXPECT_NE(E.Message().find(NoFolder), std::string::npos) << E.Message();
  }
  EXPECT_THROW(TFileStream(FDir.string(), fmOpenRead), EFOpenError); // a folder is no file
  TMemoryStream Memory;
  EXPECT_THROW(Memory.LoadFromFile(Missing), EFOpenError);
}

TEST_F(StreamFiles, FileDescriptorsAreClosedOnExec) {
  const std::string Path = PathOf("cloexec.bin");
  TFileStream File(Path, fmCreate);
  // The descriptor is private; find it through the links in /proc.
  int Found = -1;
  std::error_code Error;
  // The error_code overloads keep the scan from throwing when an entry cannot be read; such an
  // entry simply yields an empty path that matches nothing.
  for (const auto& Entry : std::filesystem::directory_iterator("/proc/self/fd", Error))
    if (std::filesystem::read_symlink(Entry.path(), Error) == std::filesystem::path(Path))
      Found = std::atoi(Entry.path().filename().c_str());
  ASSERT_GE(Found, 0) << "no descriptor for " << Path;
  // FD_CLOEXEC means the descriptor is closed in any program started through exec.
  EXPECT_TRUE(fcntl(Found, F_GETFD) & FD_CLOEXEC);
}

TEST_F(StreamFiles, MemoryStreamLoadsAndSavesFiles) {
  const TBytes Data = Sequence(1000);
  TBytesStream Original(Data);
  Original.SaveToFile(PathOf("saved.bin"));

  TMemoryStream Loaded;
  Loaded.LoadFromFile(PathOf("saved.bin"));
  ASSERT_EQ(Loaded.Size(), 1000);
  EXPECT_TRUE(std::equal(Data.begin(), Data.end(), Loaded.Memory()));

  TMemoryStream Copy;
  Loaded.SetPosition(999);
  // Even from position 999, all 1000 bytes are copied.
  Copy.LoadFromStream(Loaded); // always the whole source
  EXPECT_EQ(Copy.Size(), 1000);
}

TEST_F(StreamFiles, AMemoryStreamSavedToAFileReplacesItWholeOrNotAtAll) {
  const std::string Path = PathOf("saved.bin");
  TBytesStream(Sequence(10)).SaveToFile(Path);
  auto Size = [&] { return std::filesystem::file_size(Path); };
  // A full disk (here a file size limit) fails the save and keeps the old file.
  {
    // ASSERT_TRUE stops here if the limit could not be set, since the failing save would then not
    // be provoked.
    const Testing::TFileSizeLimit FullDisk(64);
    ASSERT_TRUE(FullDisk.Active());
    EXPECT_THROW(TBytesStream(Sequence(4096)).SaveToFile(Path), EWriteError);
  }
  EXPECT_EQ(Size(), 10u);
  // A read-only file is refused, for root too.
  ::chmod(Path.c_str(), 0444);
  EXPECT_THROW(TBytesStream(Sequence(20)).SaveToFile(Path), EFCreateError);
  EXPECT_EQ(Size(), 10u);
  // Only saved.bin is left, so neither failed save leaves another file behind in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FDir), {}), 1);
}
