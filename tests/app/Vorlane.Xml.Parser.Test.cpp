/*
 * Tests TKx_StreamReader as it decodes a TBytesStream into characters. The reader picks the
 * encoding from a byte-order mark and leaves the mark out of its position. A character whose bytes
 * straddle the block boundary still decodes whole. Position, Peek, Current and revert move
 * together, and ReadBlock zero-pads the array it grows. Bad indexes throw, an owned stream is
 * freed with the reader, all three line breaks end a line, and empty or null streams are handled.
 */
#include "Vorlane.Xml.Parser.h"

#include "Vorlane.Platform.Streams.h"
#include "Vorlane.Platform.SysUtils.h"

#include "Vorlane.TestSupport.h"

using namespace Vorlane;

namespace {
TBytes BytesOf(std::string_view AText) { return TBytes(AText.begin(), AText.end()); }
} // namespace

TEST(TKx_StreamReader, Utf8BomIsNotCounted) {
  TBytesStream Stream(BytesOf("\xEF\xBB\xBF<a>"));
  TKx_StreamReader Reader(&Stream);
  EXPECT_EQ(Reader.Read(), '<');
  // Position 1 after one character shows that the three mark bytes are not counted.
  EXPECT_EQ(Reader.position(), 1);
  EXPECT_EQ(Reader.CurrentEncoding(), TKx_TextEncoding::UTF8);
}

TEST(TKx_StreamReader, Utf16LittleEndianByItsBom) {
  // After the FF FE mark, each pair is a low byte then a zero high byte: U+0068 and U+00E4.
  TBytesStream Stream(TBytes{0xFF, 0xFE, 'h', 0, 0xE4, 0});
  TKx_StreamReader Reader(&Stream);
  // ReadToEnd returns UTF-8, so U+00E4 comes back as the two bytes C3 A4.
  EXPECT_EQ(Reader.ReadToEnd(), "h\xC3\xA4");
  EXPECT_EQ(Reader.CurrentEncoding(), TKx_TextEncoding::UTF16LE);
}

TEST(TKx_StreamReader, CharacterAcrossTheBlockBoundaryDecodesWhole) {
  std::string Text(4095, 'a');
  Text += "\xE2\x82\xAC"; // the euro sign straddles bytes 4095..4097
  Text += "z";
  TBytesStream Stream(BytesOf(Text));
  TKx_StreamReader Reader(&Stream, false);
  std::vector<char16_t> Buffer;
  // The 4095 'a's come back first, and the next Read must join the euro sign's three bytes from
  // both sides of the boundary.
  EXPECT_EQ(Reader.ReadBlock(Buffer, 4095), 4095);
  EXPECT_EQ(Reader.Read(), 0x20AC);
  EXPECT_EQ(Reader.Read(), 'z');
}

TEST(TKx_StreamReader, PositionMovesPastTheEnd) {
  TBytesStream Stream(BytesOf("ab"));
  TKx_StreamReader Reader(&Stream);
  // Before any Read, Peek already looks one past the next character, while Current after one Read
  // gives the next one.
  EXPECT_EQ(Reader.Peek(), 'b');
  EXPECT_EQ(Reader.Read(), 'a');
  EXPECT_EQ(Reader.Current(), 'b');
  EXPECT_EQ(Reader.Read(), 'b');
  EXPECT_EQ(Reader.Read(), -1);
  // Three positions for two characters: the read that hit the end and returned -1 still advanced
  // the position.
  EXPECT_EQ(Reader.position(), 3);
  EXPECT_TRUE(Reader.eod());
  // Back three from position 3 is the start, so 'a' is read again; revert(2) from position 1 would
  // go below zero and throws.
  Reader.revert(3);
  EXPECT_EQ(Reader.Read(), 'a');
  Testing::ExpectThrowsWithMessage<Exception>([&] { Reader.revert(2); }, "invalid internal index revert");
  EXPECT_FALSE(Reader.EndOfStream());
}

TEST(TKx_StreamReader, ReadBlockGrowsTheArrayWithZeros) {
  TBytesStream Stream(BytesOf("0123456789"));
  TKx_StreamReader Reader(&Stream);
  // Skips "01234", so only five characters are left for the block.
  Reader.setPosition(5);
  std::vector<char16_t> Buffer;
  // It returns the 5 characters it read but still resizes the array to the 16 asked for, with
  // zeros after index 4.
  EXPECT_EQ(Reader.ReadBlock(Buffer, 16), 5);
  ASSERT_EQ(Buffer.size(), 16u);
  EXPECT_EQ(Buffer[4], '9');
  EXPECT_EQ(Buffer[5], 0);
  EXPECT_EQ(Buffer[15], 0);
}

TEST(TKx_StreamReader, NegativeIndexesAreRefusedAndAnOwnedStreamIsFreed) {
  TBytesStream Stream(BytesOf("0123456789"));
  TKx_StreamReader Reader(&Stream);
  std::vector<char16_t> Buffer(8, u'x');
  EXPECT_THROW(Reader.Read(Buffer, -1, 4), EArgumentOutOfRangeException);
  // A negative position is refused the same way as a negative index, and neither call writes into
  // Buffer.
  Reader.setPosition(-2);
  EXPECT_THROW(Reader.Read(Buffer, 0, 4), EArgumentOutOfRangeException);
  EXPECT_EQ(Buffer, std::vector<char16_t>(8, u'x'));

  // A stream handed over is freed with the reader (the sanitizer reports a leak otherwise).
  auto* Owned = new TBytesStream(BytesOf("ab"));
  {
    TKx_StreamReader OwningReader(Owned);
    // After OwnStream the reader frees Owned when it goes out of scope at the closing brace.
    OwningReader.OwnStream();
    EXPECT_EQ(OwningReader.Read(), 'a');
  }
}

TEST(TKx_StreamReader, LinesAndEmptyStreams) {
  // "\r\n", a lone "\r" and a lone "\n" each end one line, and the last line comes back without
  // any line break.
  TBytesStream Stream(BytesOf("a\r\nb\rc\nd"));
  TKx_StreamReader Reader(&Stream);
  EXPECT_EQ(Reader.ReadLine(), "a");
  EXPECT_EQ(Reader.ReadLine(), "b");
  EXPECT_EQ(Reader.ReadLine(), "c");
  EXPECT_EQ(Reader.ReadLine(), "d");
  TBytesStream Empty;
  TKx_StreamReader EmptyReader(&Empty);
  EXPECT_TRUE(EmptyReader.EndOfStream());
  EXPECT_EQ(EmptyReader.Read(), -1);
  // A null stream is refused at construction.
  EXPECT_THROW(TKx_StreamReader(static_cast<TStream*>(nullptr)), EArgumentException);
}
