/*
 * Tests the block-buffered stream wrapped around a memory stream, using 16384-byte blocks. The
 * cases check that writes reach the inner stream as whole blocks, that partial writes keep
 * surrounding data, that reads cross block edges, and that gaps past the end are zero-filled. A
 * further case checks the memory IO handle's seek, read and write limits at the ends of a fixed
 * buffer.
 */
#include "Vorlane.Imaging.IO.h"

#include "Vorlane.Platform.Streams.h"
#include "Vorlane.Platform.SysUtils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

namespace Vorlane {
namespace {

/// A memory stream that counts the writes that reach it.
class TCountingStream : public TMemoryStream {
public:
  // Counts each call that reaches the inner stream, so tests can tell how many block flushes took
  // place.
  std::int64_t Write(const void* ABuffer, std::int64_t ACount) override {
    ++Writes;
    return TMemoryStream::Write(ABuffer, ACount);
  }
  int Writes = 0;
};

// Writing 20000 bytes flushes the first full 16384-byte block at once; Commit writes the remaining
// 3616. A count of two writes after the destructor runs shows nothing more is flushed once
// committed.
TEST(BufferedStream, WritesWholeBlocks) {
  TCountingStream Stream;
  std::vector<std::uint8_t> Data(20000);
  std::iota(Data.begin(), Data.end(), 0);
  {
    TBufferedStream Buffered(Stream);
    EXPECT_EQ(Buffered.Write(Data.data(), 20000), 20000);
    EXPECT_EQ(Stream.Size(), 16384);
    EXPECT_EQ(Buffered.Size(), 20000);
    Buffered.Commit();
    EXPECT_EQ(Stream.Size(), 20000);
  }
  EXPECT_EQ(Stream.Writes, 2);
  EXPECT_EQ(Stream.Position(), 20000);
}

TEST(BufferedStream, PatchesKeepTheRestOfTheBlock) {
  TMemoryStream Stream;
  std::vector<std::uint8_t> Data(50000);
  std::iota(Data.begin(), Data.end(), 0);
  Stream.WriteBuffer(Data.data(), 50000);
  {
    // Writing 10 bytes at 100 loads the whole first block first, so bytes 0..99 and 110..16383 go
    // back unchanged and the size stays 50000.
    TBufferedStream Buffered(Stream);
    Buffered.SetPosition(100);
    const std::uint8_t Patch[10] = {};
    Buffered.Write(Patch, 10);
  }
  const std::uint8_t* M = Stream.Memory();
  EXPECT_EQ(M[99], 99);
  EXPECT_EQ(M[100], 0);
  EXPECT_EQ(M[109], 0);
  EXPECT_EQ(M[110], 110);
  EXPECT_EQ(M[16383], std::uint8_t(16383));
  EXPECT_EQ(Stream.Size(), 50000);
}

TEST(BufferedStream, ReadsAcrossBlocks) {
  TMemoryStream Stream;
  std::vector<std::uint8_t> Data(40000);
  std::iota(Data.begin(), Data.end(), 0);
  Stream.WriteBuffer(Data.data(), 40000);
  TBufferedStream Buffered(Stream);
  EXPECT_EQ(Buffered.Seek(16384, IO_SEEK_SET), 16384);
  std::uint8_t Byte = 0;
  EXPECT_EQ(Buffered.Read(&Byte, 1), 1);
  EXPECT_EQ(Byte, std::uint8_t(16384));
  Buffered.SetPosition(0);
  std::vector<std::uint8_t> All(16384);
  EXPECT_EQ(Buffered.Read(All.data(), 16384), 16384);
  EXPECT_EQ(Buffered.Position(), 16384);
  std::vector<std::uint8_t> Rest(30000);
  // A 30000-byte read near the end returns only the 23616 bytes that remain, and the next read
  // returns 0.
  EXPECT_EQ(Buffered.Read(Rest.data(), 30000), 40000 - 16384);
  EXPECT_EQ(Rest[0], std::uint8_t(16384));
  EXPECT_EQ(Buffered.Read(&Byte, 1), 0);
  Buffered.SetPosition(5);
  EXPECT_EQ(Buffered.Position(), 5);
  // 3 is not one of the seek origins, so Seek throws instead of moving.
  EXPECT_THROW(Buffered.Seek(0, 3), Exception);
}

TEST(BufferedStream, GapsBehindTheEndReadAsZeros) {
  // The buffer first holds a full block of 0x33, then the short last block.
  TMemoryStream Stream;
  const std::vector<std::uint8_t> Data(16384 + 100, 0x33);
  Stream.WriteBuffer(Data.data(), std::int64_t(Data.size()));
  {
    TBufferedStream Buffered(Stream);
    std::vector<std::uint8_t> All(Data.size());
    ASSERT_EQ(Buffered.Read(All.data(), std::int64_t(All.size())), std::int64_t(All.size()));
    const std::uint8_t Byte = 0x7E;
    // Writing past the end in the loaded short block and in a block never loaded must fill the
    // skipped bytes with zeros, not with stale buffer contents.
    Buffered.SetPosition(16384 + 200); // a gap inside the loaded block
    Buffered.Write(&Byte, 1);
    Buffered.SetPosition(40000); // a gap in a block never loaded
    Buffered.Write(&Byte, 1);
  }
  ASSERT_EQ(Stream.Size(), 40001);
  const std::uint8_t* M = Stream.Memory();
  for (std::int64_t I = 16384 + 100; I < 40000; ++I) {
    if (I != 16384 + 200) {
      ASSERT_EQ(M[I], 0) << "at " << I;
    }
  }
  EXPECT_EQ(M[16384 + 200], 0x7E);
  EXPECT_EQ(M[40000], 0x7E);
}

TEST(MemoryIO, SeeksAndStopsAtTheEnd) {
  std::vector<std::uint8_t> Block(100, 1);
  TMemoryIOHandle Memory;
  // Seeking past the end is allowed and returns 110, but reading there returns 0. A seek to a
  // negative position returns -1 and leaves the position unchanged. A 4-byte write at 98 stores
  // only 2 bytes and sets Overflow.
  InitMemoryIOHandle(Memory, Block.data(), 100);
  const TImageIO IO{&MemoryIO(), MemoryIO().OpenRead(&Memory)};
  EXPECT_EQ(IO.Seek(10, IO_SEEK_END), 110);
  std::uint8_t Buffer[4];
  EXPECT_EQ(IO.Read(Buffer, 4), 0);
  EXPECT_EQ(IO.Seek(-200, IO_SEEK_CUR), -1);
  EXPECT_EQ(IO.Tell(), 110);
  IO.Seek(98, IO_SEEK_SET);
  EXPECT_EQ(IO.Write(Buffer, 4), 2);
  EXPECT_TRUE(Memory.Overflow);
  EXPECT_TRUE(IO.Eof());
}

} // namespace
} // namespace Vorlane
