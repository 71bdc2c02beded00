// Our BSON against an independent codec: libbson reads what we write, and we
// read what libbson writes.

#include "Vorlane.BSON.Writer.h"
#include "Vorlane.JSON.BSON.h"
#include "Vorlane.JsonTreeTestSupport.h"
#include "Vorlane.Platform.Guid.h"
#include "Vorlane.Platform.Json.h"

#include <bson/bson.h>

#include <cstring>
#include <memory>

using namespace Vorlane;
using namespace Vorlane::Testing;

namespace {

// Owns a document that libbson allocated.
class TBsonPtr {
public:
  // Takes ownership of a document from bson_new, BCON_NEW or bson_new_from_json. A null pointer is
  // held as is, so a failed bson_new_from_json can still be checked with == nullptr.
  explicit TBsonPtr(bson_t* ADoc) : FDoc(ADoc) {}
  // Copying is deleted so that exactly one owner calls bson_destroy.
  TBsonPtr(const TBsonPtr&) = delete;
  TBsonPtr& operator=(const TBsonPtr&) = delete;
  ~TBsonPtr() {
    // The null check lets a failed parse result be held without being destroyed.
    if (FDoc)
      bson_destroy(FDoc);
  }
  bson_t* get() const { return FDoc; }
  bson_t* operator->() const { return FDoc; }
  // Only the null comparison is offered, for the check after bson_new_from_json.
  bool operator==(std::nullptr_t) const { return FDoc == nullptr; }

private:
  bson_t* FDoc;
};

// Twelve-byte object id used in both directions: written under 'id' and 'ref' and matched against
// libbson's reading, and copied into libbson's own document in the second test.
const TJsonOid kOid{{0x5F, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
// The 'g' check expects this GUID's fields, taken in order and most significant byte first, as its
// sixteen bytes.
const TGUID kGuid{0x00112233, 0x4455, 0x6677, {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}};

// Writes one document with the low-level writer that holds each element type it can emit, in a
// fixed key order that the first test walks element by element. It returns a copy of the stream's
// bytes.
TBytes WriteEveryElementType() {
  TMemoryStream Stream;
  TBsonWriter W(Stream);
  W.WriteStartObject();
  W.WritePropertyName("d");
  W.WriteValue(1.5);
  W.WritePropertyName("s");
  // Holds a two-byte UTF-8 sequence, so libbson's UTF-8 validation passes only if the text is
  // written unchanged.
  W.WriteValue("t\xC3\xA4xt");
  W.WritePropertyName("o");
  W.WriteStartObject();
  W.WritePropertyName("x");
  W.WriteValue(std::int32_t(1));
  W.WriteEndObject();
  W.WritePropertyName("a");
  W.WriteStartArray();
  W.WriteValue(std::int64_t(2));
  W.WriteValue(true);
  W.WriteEndArray();
  const std::uint8_t Data[] = {1, 2, 3};
  W.WritePropertyName("b");
  // The same three bytes are written as Generic here and as BinaryOld below, so only the subtype
  // differs between 'b' and 'old'.
  W.WriteValue(std::span<const std::uint8_t>(Data), TJsonBinaryType::Generic);
  W.WritePropertyName("old");
  W.WriteValue(std::span<const std::uint8_t>(Data), TJsonBinaryType::BinaryOld);
  W.WritePropertyName("g");
  W.WriteValue(kGuid);
  W.WritePropertyName("u");
  W.WriteUndefined();
  W.WritePropertyName("id");
  W.WriteValue(kOid);
  W.WritePropertyName("dt");
  // TDateTime counts days, so 1.5/86400 is one and a half seconds after the Unix epoch, which
  // libbson must read as 1500 ms.
  W.WriteDateTime(UnixDateDelta + 1.5 / 86400.0);
  W.WritePropertyName("n");
  W.WriteNull();
  W.WritePropertyName("re");
  W.WriteValue(TJsonRegEx{"a.*b", "i"});
  W.WritePropertyName("ref");
  // A DBRef is expected as BSON's DBPointer type, holding the collection name and the same object
  // id.
  W.WriteValue(TJsonDBRef{"coll", kOid});
  W.WritePropertyName("code");
  W.WriteCode("x()");
  W.WritePropertyName("cws");
  // The scope's value is given as text, so libbson finds it as the UTF-8 string "1".
  W.WriteValue(TJsonCodeWScope{"f(v)", {{"v", "1"}}});
  W.WritePropertyName("u32");
  // Unsigned values keep their bits: 0xFFFFFFFF goes out as an int32 that reads as -1, and the
  // 64-bit maximum as an int64 -1.
  W.WriteValue(std::uint32_t(0xFFFFFFFF));
  W.WritePropertyName("u64");
  W.WriteValue(std::uint64_t(0xFFFFFFFFFFFFFFFF));
  W.WritePropertyName("c");
  // A char is written as a one-character string.
  W.WriteValue('c');
  W.WritePropertyName("max");
  W.WriteMaxKey();
  W.WritePropertyName("min");
  W.WriteMinKey();
  W.WriteEndObject();
  // The copy is taken from the start of the stream, whatever its current position.
  return TBytes(Stream.Memory(), Stream.Memory() + Stream.Size());
}

} // namespace

TEST(BsonInterop, LibbsonReadsEveryElementTypeWeWrite) {
  const TBytes Bytes = WriteEveryElementType();
  bson_t Doc;
  // bson_init_static only views Bytes, so Bytes must outlive Doc. It fails when the size field
  // disagrees with the buffer length.
  ASSERT_TRUE(bson_init_static(&Doc, Bytes.data(), Bytes.size()));
  std::size_t ErrorOffset = 0;
  // BSON_VALIDATE_UTF8 also checks that every key and string is valid UTF-8; ErrorOffset reports
  // the failing byte.
  ASSERT_TRUE(bson_validate(&Doc, BSON_VALIDATE_UTF8, &ErrorOffset)) << "at " << ErrorOffset;

  bson_iter_t It;
  ASSERT_TRUE(bson_iter_init(&It, &Doc));
  // Advances to the next element and checks its key and type. The calls below follow the write
  // order of WriteEveryElementType.
  auto Next = [&](const char* AKey, bson_type_t AType) {
    ASSERT_TRUE(bson_iter_next(&It)) << AKey;
    EXPECT_STREQ(bson_iter_key(&It), AKey);
    EXPECT_EQ(bson_iter_type(&It), AType) << AKey;
  };
  Next("d", BSON_TYPE_DOUBLE);
  EXPECT_EQ(bson_iter_double(&It), 1.5);
  Next("s", BSON_TYPE_UTF8);
  EXPECT_STREQ(bson_iter_utf8(&It, nullptr), "t\xC3\xA4xt");
  Next("o", BSON_TYPE_DOCUMENT);
  bson_iter_t Child;
  // Enters 'o' and moves to its only member.
  ASSERT_TRUE(bson_iter_recurse(&It, &Child) && bson_iter_next(&Child));
  EXPECT_EQ(bson_iter_int32(&Child), 1);
  Next("a", BSON_TYPE_ARRAY);
  // Child is reused for the array, whose keys are the decimal indices "0" and "1".
  ASSERT_TRUE(bson_iter_recurse(&It, &Child) && bson_iter_next(&Child));
  EXPECT_STREQ(bson_iter_key(&Child), "0");
  EXPECT_EQ(bson_iter_int64(&Child), 2);
  ASSERT_TRUE(bson_iter_next(&Child));
  EXPECT_STREQ(bson_iter_key(&Child), "1");
  EXPECT_TRUE(bson_iter_bool(&Child));

  bson_subtype_t Subtype;
  std::uint32_t Length = 0;
  const std::uint8_t* Binary = nullptr;
  Next("b", BSON_TYPE_BINARY);
  // Subtype, Length and Binary are reused, so each call overwrites the values read for the
  // previous element.
  bson_iter_binary(&It, &Subtype, &Length, &Binary);
  EXPECT_EQ(Subtype, BSON_SUBTYPE_BINARY);
  ASSERT_EQ(Length, 3u);
  EXPECT_EQ(Binary[2], 3);
  Next("old", BSON_TYPE_BINARY);
  bson_iter_binary(&It, &Subtype, &Length, &Binary);
  // BinaryOld maps to the deprecated subtype; the payload is still the same three bytes.
  EXPECT_EQ(Subtype, BSON_SUBTYPE_BINARY_DEPRECATED);
  ASSERT_EQ(Length, 3u);
  EXPECT_EQ(Binary[0], 1);
  Next("g", BSON_TYPE_BINARY);
  bson_iter_binary(&It, &Subtype, &Length, &Binary);
  // A GUID becomes a 16-byte binary of the UUID subtype, not a string.
  EXPECT_EQ(Subtype, BSON_SUBTYPE_UUID);
  ASSERT_EQ(Length, 16u);
  const std::uint8_t Uuid[] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                               0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  EXPECT_EQ(std::memcmp(Binary, Uuid, 16), 0);
  Next("u", BSON_TYPE_UNDEFINED);
  Next("id", BSON_TYPE_OID);
  EXPECT_EQ(std::memcmp(bson_iter_oid(&It)->bytes, kOid.Bytes.data(), 12), 0);
  Next("dt", BSON_TYPE_DATE_TIME);
  // 1500 is the millisecond count of the DateTime written above.
  EXPECT_EQ(bson_iter_date_time(&It), 1500);
  Next("n", BSON_TYPE_NULL);
  Next("re", BSON_TYPE_REGEX);
  const char* Options = nullptr;
  EXPECT_STREQ(bson_iter_regex(&It, &Options), "a.*b");
  EXPECT_STREQ(Options, "i");
  Next("ref", BSON_TYPE_DBPOINTER);
  const char* Collection = nullptr;
  const bson_oid_t* RefOid = nullptr;
  std::uint32_t CollectionLength = 0;
  bson_iter_dbpointer(&It, &CollectionLength, &Collection, &RefOid);
  EXPECT_STREQ(Collection, "coll");
  EXPECT_EQ(std::memcmp(RefOid->bytes, kOid.Bytes.data(), 12), 0);
  Next("code", BSON_TYPE_CODE);
  EXPECT_STREQ(bson_iter_code(&It, nullptr), "x()");
  Next("cws", BSON_TYPE_CODEWSCOPE);
  std::uint32_t ScopeLength = 0;
  const std::uint8_t* Scope = nullptr;
  // The code string is returned directly; the scope comes back as the raw bytes of an embedded
  // document.
  EXPECT_STREQ(bson_iter_codewscope(&It, nullptr, &ScopeLength, &Scope), "f(v)");
  bson_t ScopeDoc;
  // The scope bytes are wrapped as a document so that its 'v' member can be looked up.
  ASSERT_TRUE(bson_init_static(&ScopeDoc, Scope, ScopeLength));
  bson_iter_t ScopeIt;
  ASSERT_TRUE(bson_iter_init_find(&ScopeIt, &ScopeDoc, "v"));
  EXPECT_STREQ(bson_iter_utf8(&ScopeIt, nullptr), "1");
  Next("u32", BSON_TYPE_INT32);
  // -1 is 0xFFFFFFFF read as a signed value.
  EXPECT_EQ(bson_iter_int32(&It), -1);
  Next("u64", BSON_TYPE_INT64);
  EXPECT_EQ(bson_iter_int64(&It), -1);
  Next("c", BSON_TYPE_UTF8);
  EXPECT_STREQ(bson_iter_utf8(&It, nullptr), "c");
  Next("max", BSON_TYPE_MAXKEY);
  Next("min", BSON_TYPE_MINKEY);
  // Nothing follows 'min', so the writer added no elements beyond those written.
  EXPECT_FALSE(bson_iter_next(&It));
}

TEST(BsonInterop, WeReadEveryElementTypeLibbsonWrites) {
  // libbson builds the source document here; TBsonPtr frees it, and Scope, when the test ends.
  TBsonPtr Doc(bson_new());
  bson_oid_t Oid;
  std::memcpy(Oid.bytes, kOid.Bytes.data(), 12);
  const std::uint8_t Data[] = {7, 8};
  // Scope for the code-with-scope element, holding the int32 member v = 4.
  TBsonPtr Scope(BCON_NEW("v", BCON_INT32(4)));
  // Child is filled between each _BEGIN call and its matching _end call; the parent takes no other
  // appends while a child is open.
  bson_t Child;
  BSON_APPEND_DOUBLE(Doc.get(), "d", -0.25);
  BSON_APPEND_UTF8(Doc.get(), "s", "text");
  BSON_APPEND_DOCUMENT_BEGIN(Doc.get(), "o", &Child);
  BSON_APPEND_BOOL(&Child, "t", true);
  bson_append_document_end(Doc.get(), &Child);
  BSON_APPEND_ARRAY_BEGIN(Doc.get(), "a", &Child);
  BSON_APPEND_INT32(&Child, "0", 1);
  BSON_APPEND_NULL(&Child, "1");
  bson_append_array_end(Doc.get(), &Child);
  BSON_APPEND_BINARY(Doc.get(), "b", BSON_SUBTYPE_BINARY, Data, 2);
  BSON_APPEND_BINARY(Doc.get(), "old", BSON_SUBTYPE_BINARY_DEPRECATED, Data, 2);
  BSON_APPEND_UNDEFINED(Doc.get(), "u");
  BSON_APPEND_OID(Doc.get(), "id", &Oid);
  BSON_APPEND_DATE_TIME(Doc.get(), "dt", 1234567);
  BSON_APPEND_REGEX(Doc.get(), "re", "^x", "m");
  BSON_APPEND_DBPOINTER(Doc.get(), "ref", "coll", &Oid);
  BSON_APPEND_CODE(Doc.get(), "code", "y()");
  // Symbol is an element type our writer never emits; the reader must deliver it as a String.
  BSON_APPEND_SYMBOL(Doc.get(), "sym", "S");
  BSON_APPEND_CODE_WITH_SCOPE(Doc.get(), "cws", "g(v)", Scope.get());
  // Timestamp 3 with increment 4. The reader delivers it as one integer, 3 × 2^32 + 4 =
  // 12884901892.
  BSON_APPEND_TIMESTAMP(Doc.get(), "ts", 3, 4);
  BSON_APPEND_INT64(Doc.get(), "i64", -9000000000);
  BSON_APPEND_MAXKEY(Doc.get(), "max");
  BSON_APPEND_MINKEY(Doc.get(), "min");

  // Doc->len is the whole document's length, so the stream holds exactly the document.
  TBytesStream Stream(TBytes(bson_get_data(Doc.get()), bson_get_data(Doc.get()) + Doc->len));
  TBsonReader R(Stream);
  std::string Seen;
  // Each token is added as its name plus, for value tokens, a short text of its value, so a single
  // string comparison checks the whole sequence.
  while (R.Read()) {
    Seen += JsonTokenName(R.TokenType());
    switch (R.TokenType()) {
    case TJsonToken::PropertyName:
    case TJsonToken::String: Seen += ":" + R.StringValue(); break;
    case TJsonToken::Integer: Seen += ":" + std::to_string(R.IntegerValue()); break;
    case TJsonToken::Float: Seen += ":" + JsonFloatText(R.FloatValue()); break;
    case TJsonToken::Boolean: Seen += R.BooleanValue() ? ":true" : ":false"; break;
    // Bytes are shown as payload length and binary-type number: 2/0 for 'b' and 2/2 for 'old'.
    case TJsonToken::Bytes: Seen += ":" + std::to_string(R.BytesValue().size()) + "/" + std::to_string(int(R.BinaryType())); break;
    // An Oid token adds no text; its bytes are checked here against kOid instead.
    case TJsonToken::Oid: EXPECT_EQ(R.OidValue(), kOid); break;
    case TJsonToken::Date: Seen += ":" + std::to_string(DateTimeToUnixMilliseconds(R.DateValue())); break;
    case TJsonToken::RegEx: Seen += ":" + R.RegExValue().RegEx + "/" + R.RegExValue().Options; break;
    // Only the collection of a DBRef is shown.
    case TJsonToken::DBRef: Seen += ":" + R.DBRefValue().Ref; break;
    case TJsonToken::CodeWScope:
      Seen += ":" + R.CodeWScopeValue().Code;
      // Scope members are added as name=value pairs; the int32 4 arrives as the text "4".
      for (const auto& [Name, Value] : R.CodeWScopeValue().Scope)
        Seen += "," + Name + "=" + Value;
      break;
    default: break;
    }
    Seen += ' ';
  }
  // Code and symbol both read as String, undefined and the two key bounds as bare tokens, and the
  // array's null as Null.
  EXPECT_EQ(Seen,
            "StartObject PropertyName:d Float:-0.25 PropertyName:s String:text PropertyName:o StartObject "
            "PropertyName:t Boolean:true EndObject PropertyName:a StartArray Integer:1 Null EndArray "
            "PropertyName:b Bytes:2/0 PropertyName:old Bytes:2/2 PropertyName:u Undefined PropertyName:id Oid "
            "PropertyName:dt Date:1234567 PropertyName:re RegEx:^x/m PropertyName:ref DBRef:coll "
            "PropertyName:code String:y() PropertyName:sym String:S PropertyName:cws CodeWScope:g(v),v=4 "
            "PropertyName:ts Integer:12884901892 PropertyName:i64 Integer:-9000000000 PropertyName:max MaxKey "
            "PropertyName:min MinKey EndObject ");
}

TEST(BsonInterop, TreesCrossBothWays) {
  // The tree is parsed from the shared text, which holds two "dup" members inside "obj".
  const auto Tree = ParseJSON(kEveryKindJson);

  // Ours to libbson: its extended JSON reads back as the same tree.
  TMemoryStream Stream;
  {
    // The writer lives only in this block, so it is destroyed before Stream is read.
    TVorlaneBSONWriter Writer(Stream);
    Writer.WriteJsonObject(Tree->AsObject());
  }
  bson_t Doc;
  ASSERT_TRUE(bson_init_static(&Doc, Stream.Memory(), std::size_t(Stream.Size())));
  ASSERT_TRUE(bson_validate(&Doc, BSON_VALIDATE_UTF8, nullptr));
  // Relaxed extended JSON writes int32, int64 and double as plain JSON numbers, so the text parses
  // into an ordinary tree. libbson allocates the string, and it must be freed with bson_free.
  char* Json = bson_as_relaxed_extended_json(&Doc, nullptr);
  ASSERT_NE(Json, nullptr);
  const auto FromLibbson = ParseJSON(Json);
  bson_free(Json);
  // ExpectSameTree demands the same member count and order, so both "dup" members must survive the
  // trip through libbson.
  ExpectSameTree(*FromLibbson, *Tree);

  // libbson to ours: the document it builds from the same text.
  bson_error_t Error;
  // A length of -1 tells libbson the text is zero-terminated. On failure the result is null and
  // Error holds the message.
  TBsonPtr Theirs(bson_new_from_json(reinterpret_cast<const std::uint8_t*>(kEveryKindJson), -1, &Error));
  ASSERT_FALSE(Theirs == nullptr) << Error.message;
  TBytesStream In(TBytes(bson_get_data(Theirs.get()), bson_get_data(Theirs.get()) + Theirs->len));
  // Our reader turns libbson's document back into a tree, which must match the original.
  const auto Back = ReadBsonTree(In);
  ASSERT_NE(Back, nullptr);
  ExpectSameTree(*Back, *Tree);
}
