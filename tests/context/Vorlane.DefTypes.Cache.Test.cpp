// Frame compression: attribute extraction and both codecs' round trips.

#include "Vorlane.DefTypes.Cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Vorlane;

TEST(TAnimationFrameCompression, ExtractsOneAttributeTightlyPacked) {
  // Ten vertices of 56 bytes each. Only the normal and the second colour are given values.
  TVertexBuffer Buffer({TVertexFormat::Vertex, TVertexFormat::Normal, TVertexFormat::ColorF0, TVertexFormat::ColorF1}, 10);
  ASSERT_EQ(Buffer.VertexSize(), 56);
  for (int I = 0; I < 10; ++I) {
    Buffer.SetNormals(I, {float(I), 1, 2});
    Buffer.SetColor1(I, 0x80402010);
  }
  TMemoryStream Normals;
  TAnimationFrameCompression::SetSourceStream(TVertexFormat::Normal, Buffer, Normals);
  // Extraction packs the normals tightly, 10 × 12 bytes, and leaves the stream rewound to 0.
  ASSERT_EQ(Normals.Size(), 120);
  EXPECT_EQ(Normals.Position(), 0);
  float Third[3];
  // Byte 24 starts the third normal, which was written as {2, 1, 2}.
  std::memcpy(Third, Normals.Memory() + 24, 12);
  EXPECT_EQ(Third[0], 2);
  EXPECT_EQ(Third[2], 2);
  auto Colors = TAnimationFrameCompression::GetSourceStream(TVertexFormat::ColorF1, Buffer);
  // The colour takes 4 bytes per vertex, so byte 4 is the second vertex's colour.
  ASSERT_EQ(Colors->Size(), 40);
  std::uint32_t Color = 0;
  std::memcpy(&Color, Colors->Memory() + 4, 4);
  EXPECT_EQ(Color, 0x80402010u);
  // A buffer of nothing but the attribute is written whole.
  TVertexBuffer Positions({TVertexFormat::Vertex}, 3);
  auto Whole = TAnimationFrameCompression::GetSourceStream(TVertexFormat::Vertex, Positions);
  // 3 vertices × 12 bytes each.
  EXPECT_EQ(Whole->Size(), 36);
}

TEST(TAnimationFrameCompression, RoundTripsAndStartsWithTheCodecsHeader) {
  std::vector<std::uint8_t> Data(300000);
  // The byte values repeat every 251 bytes across the 300000 bytes.
  for (std::size_t I = 0; I < Data.size(); ++I) Data[I] = static_cast<std::uint8_t>((I * 7) % 251);
  auto Compressed = TAnimationFrameCompression::Compress(Data.data(), static_cast<std::intptr_t>(Data.size()));
  ASSERT_GT(Compressed->Size(), 6);
  const std::uint8_t* Head = Compressed->Memory();
  // Which codec is built in decides which header bytes are checked.
  if (TAnimationFrameCompression::UsesLZ4()) {
    const std::uint8_t Expected[] = {0x04, 0x22, 0x4D, 0x18, 0x64, 0x70};
    EXPECT_EQ(std::memcmp(Head, Expected, sizeof(Expected)), 0);
  } else {
    EXPECT_EQ(Head[0], 0x78);
    EXPECT_EQ(Head[1], 0xDA);
  }
  // Rewound before decompressing, and the result is rewound again before it is compared.
  Compressed->SetPosition(0);
  auto Back = TAnimationFrameCompression::Decompress(*Compressed);
  Back->SetPosition(0);
  ASSERT_EQ(Back->Size(), static_cast<std::int64_t>(Data.size()));
  EXPECT_EQ(std::memcmp(Back->Memory(), Data.data(), Data.size()), 0);
}

TEST(TAnimationFrameCompression, CorruptDataRaises) {
  std::vector<std::uint8_t> Data(1000, 42);
  auto Compressed = TAnimationFrameCompression::Compress(Data.data(), 1000);
  // Cutting the compressed data in half must raise rather than return partial data.
  Compressed->SetSize(Compressed->Size() / 2);
  Compressed->SetPosition(0);
  EXPECT_THROW((void)TAnimationFrameCompression::Decompress(*Compressed), EStreamError);
}
