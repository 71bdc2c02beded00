/*
 * Checks our BSON writer and reader against exact bytes and against expected token sequences. Hex
 * turns spaced hex text into bytes, and BsonOf writes a parsed JSON object through the tree
 * writer. Tokens reads bytes back with TBsonReader into one line of token names and values, so
 * most tests compare a single string or byte vector. The writer tests cover byte layouts, size
 * patching at a stream offset, Flush, refused input and dates. The reader tests cover round trips,
 * root arrays, Skip, malformed and truncated documents, and the nesting limit.
 */
#include "Vorlane.JSON.BSON.h"

#include "Vorlane.BSON.Writer.h"
#include "Vorlane.JsonTreeTestSupport.h"
#include "Vorlane.Platform.Guid.h"
#include "Vorlane.Platform.Json.h"
#include "Vorlane.TestSupport.h"

#include <cstring>

using namespace Vorlane;
using namespace Vorlane::Testing;

namespace {

// Reads two hex digits every three characters, so bytes must be separated by exactly one
// character: "0A FF" gives {10, 255}. A lone trailing digit is dropped, empty text gives no bytes,
// and a non-hex pair makes std::stoi throw.
TBytes Hex(std::string_view AText) {
  TBytes Bytes;
  for (std::size_t I = 0; I + 1 < AText.size(); I += 3)
    Bytes.push_back(std::uint8_t(std::stoi(std::string(AText.substr(I, 2)), nullptr, 16)));
  return Bytes;
}

// Copies the whole stream from its start, whatever the current position.
TBytes StreamBytes(const TMemoryStream& AStream) {
  return TBytes(AStream.Memory(), AStream.Memory() + AStream.Size());
}

// The JSON root must be an object, as AsObject requires. The bytes are taken while Writer is still
// alive.
TBytes BsonOf(const char* AJson) {
  const auto Value = ParseJSON(AJson);
  TMemoryStream Stream;
  TVorlaneBSONWriter Writer(Stream);
  Writer.WriteJsonObject(Value->AsObject());
  return StreamBytes(Stream);
}

// The tokens of a whole document, one line each: "Name" or "Name:value".
std::string Tokens(const TBytes& ABytes, bool AAsArray = false) {
  TBytesStream Stream(ABytes);
  // AAsArray makes the reader treat the root document as an array, as the root-array test shows.
  TBsonReader Reader(Stream, AAsArray);
  std::string Out;
  while (Reader.Read()) {
    Out += JsonTokenName(Reader.TokenType());
    switch (Reader.TokenType()) {
    case TJsonToken::PropertyName:
    // Property names and strings both show their text; tokens without a case here show only their
    // name.
    case TJsonToken::String: Out += ":" + Reader.StringValue(); break;
    case TJsonToken::Integer: Out += ":" + std::to_string(Reader.IntegerValue()); break;
    case TJsonToken::Float: Out += ":" + JsonFloatText(Reader.FloatValue()); break;
    case TJsonToken::Boolean: Out += Reader.BooleanValue() ? ":true" : ":false"; break;
    default: break;
    }
    Out += ' ';
  }
  return Out;
}

} // namespace

TEST(TVorlaneBSONWriter, WritesTheKnownByteLayouts) {
  struct TCase {
    const char* Name;
    const char* Json;
    const char* Bytes;
  };
  // Each case pairs a JSON object with the exact bytes expected for it. BeyondInt64 holds 2^64,
  // one past the largest unsigned 64-bit integer.
  constexpr TCase kCases[] = {
      {"OneDouble", R"({"a":1.0})", "10 00 00 00 01 61 00 00 00 00 00 00 00 F0 3F 00"},
      // Integers keep their kind: a float 1.0 and an integer 1 must read back apart.
      {"Int32", R"({"a":1})", "0C 00 00 00 10 61 00 01 00 00 00 00"},
      {"Int64", R"({"a":5000000000})", "10 00 00 00 12 61 00 00 F2 05 2A 01 00 00 00 00"},
      {"BeyondInt64", R"({"a":18446744073709551616})", "10 00 00 00 01 61 00 00 00 00 00 00 00 F0 43 00"},
      {"Empty", "{}", "05 00 00 00 00"},
      // The array's size counts its own elements; the document's includes the array.
      {"ArrayKeys", R"({"l":[true,"x"]})",
       "1A 00 00 00 04 6C 00 12 00 00 00 08 30 00 01 02 31 00 02 00 00 00 78 00 00 00"},
      {"NullFalseNested", R"({"n":null,"o":{"f":false}})",
       "14 00 00 00 0A 6E 00 03 6F 00 09 00 00 00 08 66 00 00 00 00"},
  };
  // SCOPED_TRACE tags any failure with the case name.
  for (const auto& C : kCases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(BsonOf(C.Json), Hex(C.Bytes));
  }
}

// The writer starts at offset 32 of a stream that already holds data. The sizes it fills in must
// land at that offset, leaving the 0xEE prefix untouched, so the document matches the one written
// at offset 0.
TEST(TBsonWriter, PatchesSizesWhereTheDocumentStartsInTheStream) {
  TMemoryStream Stream;
  const TBytes Prefix(32, 0xEE);
  Stream.WriteBuffer(Prefix);
  {
    TBsonWriter Writer(Stream);
    Writer.WriteStartObject();
    Writer.WritePropertyName("a");
    Writer.WriteValue(1.0);
    Writer.WriteEndObject();
  }
  TBytes Expected = Prefix;
  const TBytes Document = Hex("10 00 00 00 01 61 00 00 00 00 00 00 00 F0 3F 00");
  Expected.insert(Expected.end(), Document.begin(), Document.end());
  EXPECT_EQ(StreamBytes(Stream), Expected);
}

// Flush turns the bytes written so far into a complete document, and the writer then carries on
// over them.
TEST(TBsonWriter, FlushWritesOpenContainersProvisionallyAndTheDocumentGoesOn) {
  TMemoryStream Stream;
  TBsonWriter Writer(Stream);
  Writer.WriteStartObject();
  Writer.WritePropertyName("a");
  Writer.Flush();
  // The pending key reads as null and the document as ended.
  EXPECT_EQ(StreamBytes(Stream), Hex("08 00 00 00 0A 61 00 00"));
  // Position 4 is just after the size field, where the provisional null element starts, so the
  // next write replaces it and the final bytes match an uninterrupted write.
  EXPECT_EQ(Stream.Position(), 4);
  Writer.WriteValue(1.0);
  Writer.WriteEndObject();
  EXPECT_EQ(StreamBytes(Stream), Hex("10 00 00 00 01 61 00 00 00 00 00 00 00 F0 3F 00"));
}

TEST(TBsonWriter, RefusesWhatBsonCannotHold) {
  TMemoryStream Stream;
  TBsonWriter Writer(Stream);
  // A comment is refused even before any container is open.
  ExpectThrowsWithMessage<EJsonWriterException>([&] { Writer.WriteComment("c"); },
                                                "JSON-Kommentar kann nicht als BSON geschrieben werden");
  Writer.WriteStartObject();
  ExpectThrowsWithMessage<EJsonWriterException>([&] { Writer.WriteComment("c"); },
                                                "JSON-Kommentar kann nicht als BSON geschrieben werden");
  ExpectThrowsWithMessage<EJsonWriterException>([&] { Writer.WriteStartConstructor("Date"); },
                                                "JSON-Konstruktor kann nicht als BSON geschrieben werden");
  ExpectThrowsWithMessage<EJsonWriterException>([&] { Writer.WriteRawValue("1"); },
                                                "Roh-JSON kann nicht als BSON geschrieben werden");
  // A key is a zero-terminated text: a zero inside would corrupt the document.
  ExpectThrowsWithMessage<EJsonWriterException>([&] { Writer.WritePropertyName(std::string_view("a\0b", 3)); },
                                                "bson key must not hold a zero character");
  // After the refused key the writer still expects a name, so "r" is accepted.
  Writer.WritePropertyName("r");
  // A regex pattern is stored zero-terminated like a key, so an inner zero is refused here too.
  EXPECT_THROW(Writer.WriteValue(TJsonRegEx{std::string("a\0b", 3), ""}), EJsonWriterException);
  // The failed regex left "r" waiting for a value; the null fills it, as the tokens below show.
  Writer.WriteNull();
  // A value without a name is out of place in a document.
  EXPECT_THROW(Writer.WriteValue(1.0), EJsonWriterException);
  Writer.WritePropertyName("s");
  Writer.WriteValue(std::string_view("zero\0inside", 11)); // fine in a value: strings carry their length
  Writer.WriteEndObject();
  // The expected text embeds the zero byte, so the reader must return all eleven bytes of the
  // string.
  EXPECT_EQ(Tokens(StreamBytes(Stream)), std::string("StartObject PropertyName:r Null PropertyName:s String:zero") + '\0' +
                                             "inside EndObject ");

  TMemoryStream Other;
  TVorlaneBSONWriter Tree(Other);
  auto Object = std::make_unique<TJSONObject>();
  // The tree writer applies the same key rule to pair names held in an object.
  Object->AddPair(std::string("k\0", 2), 1);
  EXPECT_THROW(Tree.WriteJsonObject(*Object), EJsonWriterException);
  // The tree writer refuses raw output of containers, each with its own message.
  ExpectThrowsWithMessage<Exception>([&] { Tree.WriteRawJsonValue(*Object); },
                                     "raw bson for json-object not supported");
  ExpectThrowsWithMessage<Exception>([&] { Tree.WriteRawJsonValue(TJSONArray()); },
                                     "raw bson for json-array not supported");
}

TEST(TBsonWriter, DatesKeepTheirMilliseconds) {
  // 1970-01-01 00:00:01.500 is stored as 1500 ms; a stored 1000 reads back as
  // exactly one second.
  const TDateTime OneAndAHalf = UnixDateDelta + 1.5 / 86400.0;
  TMemoryStream Stream;
  {
    TBsonWriter Writer(Stream);
    Writer.WriteStartObject();
    Writer.WritePropertyName("d");
    Writer.WriteDateTime(OneAndAHalf);
    Writer.WriteEndObject();
  }
  EXPECT_EQ(StreamBytes(Stream), Hex("10 00 00 00 09 64 00 DC 05 00 00 00 00 00 00 00"));

  // Each pair holds document bytes and the milliseconds they must read back as: the bytes just
  // written with 1500, and a hand-built document with 1000.
  for (const auto& [Bytes, Millis] :
       {std::pair{StreamBytes(Stream), 1500}, std::pair{Hex("10 00 00 00 09 64 00 E8 03 00 00 00 00 00 00 00"), 1000}}) {
    TBytesStream In(Bytes);
    TBsonReader Reader(In);
    // Three reads reach the value: StartObject, PropertyName, then the Date.
    ASSERT_TRUE(Reader.Read() && Reader.Read() && Reader.Read());
    ASSERT_EQ(Reader.TokenType(), TJsonToken::Date);
    // The converted DateValue must give back the stored count exactly, with no rounding loss.
    EXPECT_EQ(DateTimeToUnixMilliseconds(Reader.DateValue()), Millis);
  }
}

TEST(TBsonReader, RoundTripsATreeOfEveryValueKind) {
  const auto Tree = ParseJSON(kEveryKindJson);
  TMemoryStream Stream;
  {
    TVorlaneBSONWriter Writer(Stream);
    Writer.WriteJsonObject(Tree->AsObject());
  }
  // Bytes are added after the document to check that the reader stops at the document's end.
  Stream.WriteBuffer("tail", 4); // whatever follows the document stays unread
  // Rewinds so the reader starts at the document.
  Stream.SetPosition(0);
  const auto Back = ReadBsonTree(Stream);
  ASSERT_NE(Back, nullptr);
  ExpectSameTree(*Back, *Tree);
  // The reader leaves the stream just past the document, before the four tail bytes.
  EXPECT_EQ(Stream.Position(), Stream.Size() - 4);
}

TEST(TBsonReader, ReadsRootArraysAndSkipsValuesWithoutDecodingThem) {
  // A root read as an array yields its values with no PropertyName tokens; the element keys are
  // not reported.
  EXPECT_EQ(Tokens(Hex("0F 00 00 00 10 30 00 07 00 00 00 0A 31 00 00"), true),
            "StartArray Integer:7 Null EndArray ");

  // {"s":"text","b":<3 bytes>,"o":{"x":1},"n":5}
  TMemoryStream Stream;
  {
    TBsonWriter Writer(Stream);
    Writer.WriteStartObject();
    Writer.WritePropertyName("s");
    Writer.WriteValue("text");
    Writer.WritePropertyName("b");
    const std::uint8_t Data[] = {1, 2, 3};
    Writer.WriteValue(std::span<const std::uint8_t>(Data), TJsonBinaryType::Generic);
    Writer.WritePropertyName("o");
    Writer.WriteStartObject();
    Writer.WritePropertyName("x");
    Writer.WriteValue(std::int32_t(1));
    Writer.WriteEndObject();
    Writer.WritePropertyName("n");
    Writer.WriteValue(std::int64_t(5));
    Writer.WriteEndObject();
  }
  Stream.SetPosition(0);
  TBsonReader Reader(Stream);
  std::string Seen;
  while (Reader.Read()) {
    Seen += JsonTokenName(Reader.TokenType());
    Seen += ' ';
    // Every value except the one under "n" is skipped right after its name is read.
    if (Reader.TokenType() == TJsonToken::PropertyName && Reader.StringValue() != "n") {
      // Skip leaves the reader on the skipped value's token without its content. The string shows
      // empty text, the bytes show zero length, and the child object ends on its EndObject, so the
      // next Read reaches the following name.
      Reader.Skip();
      Seen += JsonTokenName(Reader.TokenType());
      if (Reader.TokenType() == TJsonToken::String)
        Seen += "(" + Reader.StringValue() + ")";
      if (Reader.TokenType() == TJsonToken::Bytes)
        Seen += "(" + std::to_string(Reader.BytesValue().size()) + ")";
      Seen += ' ';
    }
  }
  EXPECT_EQ(Seen, "StartObject PropertyName String() PropertyName Bytes(0) PropertyName StartObject "
                  "EndObject PropertyName Integer EndObject ");
}

TEST(TBsonReader, RefusesMalformedDocuments) {
  struct TCase {
    const char* Name;
    const char* Bytes;
    const char* Message; // start of the message
  };
  // Each case names the flaw, and Message is the prefix the error must start with. A string length
  // counts its terminator, so zero is refused. Containers must be at least five bytes and fit
  // inside their parent. The date case lies beyond year 9999, and a code-with-scope whose scope
  // holds a nested document is refused.
  constexpr TCase kCases[] = {
      {"SizeBelowFive", "04 00 00 00 00", "invalid bson document size 4"},
      {"SizeBeyondStream", "10 00 00 00 0A 61 00 00", "bson document truncated"},
      {"NoSize", "05 00", "bson document truncated"},
      {"UnknownType", "0C 00 00 00 13 61 00 00 00 00 00 00", "unknown bson element type 0x13"},
      {"ZeroTypeBeforeEnd", "08 00 00 00 00 61 00 00", "unexpected end of an object's byte value"},
      {"NoTerminator", "08 00 00 00 0A 61 00 01", "unexpected end of an object's byte value"},
      {"StringLengthZero", "0D 00 00 00 02 61 00 00 00 00 00 00 00", "invalid bson string length 0"},
      {"StringLengthNegative", "0D 00 00 00 02 61 00 FF FF FF FF 00 00", "invalid bson string length -1"},
      {"StringLengthHuge", "0E 00 00 00 02 61 00 FF FF FF 7F 78 00 00", "invalid bson string length 2147483647"},
      {"StringNotTerminated", "0E 00 00 00 02 61 00 02 00 00 00 78 79 00", "bson string not terminated"},
      {"BinaryLengthNegative", "0E 00 00 00 05 61 00 FE FF FF FF 00 00 00", "invalid bson binary length -2"},
      {"BinaryLengthBeyond", "0E 00 00 00 05 61 00 09 00 00 00 00 00 00", "invalid bson binary length 9"},
      {"OldBinaryInnerLength", "12 00 00 00 05 61 00 05 00 00 00 02 09 00 00 00 41 00",
       "invalid bson binary length 9"},
      {"ChildBelowFive", "0C 00 00 00 03 61 00 04 00 00 00 00", "invalid bson container size 4"},
      {"ChildBeyondParent", "0D 00 00 00 03 61 00 07 00 00 00 00 00", "invalid bson container size 7"},
      {"KeyNotTerminated", "07 00 00 00 0A 61 00", "bson key not terminated"},
      {"DoubleCutShort", "0B 00 00 00 01 61 00 00 00 F0 00", "read past the end"},
      {"InvalidUtf8Key", "08 00 00 00 0A C3 00 00", "invalid UTF-8"},
      {"DateBeyondYear9999", "10 00 00 00 09 64 00 00 00 00 00 00 00 00 80 00",
       "bson date -9223372036854775808 out of range"},
      {"InvalidUtf8String", "0E 00 00 00 02 61 00 02 00 00 00 C0 00 00", "invalid UTF-8"},
      {"ScopeWithDocument", "1E 00 00 00 0F 63 00 16 00 00 00 01 00 00 00 00 0D 00 00 00 03 73 00 05 00 00 00 00 00 00",
       "error reading code with scope"},
  };
  for (const auto& C : kCases) {
    SCOPED_TRACE(C.Name);
    try {
      // Tokens reads the whole document, so an error anywhere in it counts.
      Tokens(Hex(C.Bytes));
      ADD_FAILURE() << "no error";
    } catch (const EJsonReaderException& Error) {
      // rfind at position 0 tests that the message starts with the expected text. Any other
      // exception type leaves the loop and fails the test.
      EXPECT_EQ(std::string(Error.what()).rfind(C.Message, 0), 0u) << Error.what();
    }
  }
}

TEST(TBsonReader, EveryTruncationOfADocumentIsAnError) {
  // Every kind of value is present, so the cuts land inside each element type.
  const TBytes Whole = BsonOf(kEveryKindJson);
  // The size field still claims the full length, so every cut, from empty upward, runs out of
  // stream.
  for (std::size_t Size = 0; Size < Whole.size(); ++Size) {
    SCOPED_TRACE(Size);
    TBytesStream Stream(TBytes(Whole.begin(), Whole.begin() + std::ptrdiff_t(Size)));
    EXPECT_THROW(ReadBsonTree(Stream), EJsonReaderException);
  }
  // The same bytes with a size field that admits the cut are caught inside.
  for (std::size_t Size = 5; Size < Whole.size(); ++Size) {
    TBytes Cut(Whole.begin(), Whole.begin() + std::ptrdiff_t(Size));
    const auto Length = std::int32_t(Size);
    // The cut length is copied over the first four bytes, the document's size field.
    std::memcpy(Cut.data(), &Length, 4);
    TBytesStream Stream(Cut);
    EXPECT_THROW(ReadBsonTree(Stream), EJsonReaderException) << Size;
  }
}

TEST(TBsonReader, RefusesNestingDeeperThanAThousandLevels) {
  // Documents nested 1000 deep read; one more level is refused before the tree
  // grows deep enough to hurt.
  auto Nested = [](int ADepth) {
    TMemoryStream Stream;
    TBsonWriter Writer(Stream);
    // ADepth levels are opened and none is closed here. The root takes no name, and every inner
    // level goes under key "a".
    for (int I = 0; I < ADepth; ++I) {
      if (I > 0)
        Writer.WritePropertyName("a");
      Writer.WriteStartObject();
    }
    // Close ends every open level, so each level's size is filled in.
    Writer.Close();
    Stream.SetPosition(0);
    return ReadBsonTree(Stream);
  };
  EXPECT_NE(Nested(1000), nullptr);
  // Each inner level adds seven bytes (type byte, key "a" with its zero, four-byte size) after the
  // root's four-byte size. So 4 + 1000 × 7 = 7004 is the offset just after the 1001st level's
  // size.
  ExpectThrowsWithMessage<EJsonReaderException>([&] { Nested(1001); },
                                                "bson nesting deeper than 1000 levels (bson offset 7004)");
}
