/*
 * Checks TGUID's braced and plain text forms, its 16-byte form and their round trips, that NewGuid
 * gives distinct version-4 values, and that malformed text is refused by both TryStringToGUID and
 * StringToGUID.
 */
#include "Vorlane.Platform.Guid.h"

#include "Vorlane.Platform.SysUtils.h"
#include "Vorlane.TestSupport.h"

#include <set>
#include <string>

using namespace Vorlane;

namespace {

constexpr TGUID kSample{0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

} // namespace

TEST(TGUID, TextAndByteForms) {
  EXPECT_EQ(kSample.ToString(), "{01234567-89AB-CDEF-0123-456789ABCDEF}");
  EXPECT_EQ(kSample.ToPlainLower(), "0123456789abcdef0123456789abcdef");
  // The first three fields come least significant byte first and D4 in order: D1 0x01234567
  // becomes 67 45 23 01.
  const std::array<std::uint8_t, 16> Bytes = {0x67, 0x45, 0x23, 0x01, 0xAB, 0x89, 0xEF, 0xCD,
                                              0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  EXPECT_EQ(kSample.ToBytes(), Bytes);
  EXPECT_EQ(TGUID::FromBytes(Bytes), kSample);
  // Fifteen bytes are one short of a GUID.
  EXPECT_THROW((void)TGUID::FromBytes(std::span(Bytes).first(15)), EArgumentException);
  // Hex digits are read in either case.
  EXPECT_EQ(StringToGUID("{01234567-89ab-cdef-0123-456789AbCdEf}"), kSample);
  EXPECT_TRUE(TGUID::Empty().IsEmpty());
  EXPECT_FALSE(kSample.IsEmpty());
  EXPECT_EQ(TGUID::Empty().ToString(), "{00000000-0000-0000-0000-000000000000}");
}

TEST(TGUID, NewGuidsAreVersion4AndRoundTrip) {
  std::set<std::string> Seen;
  for (int I = 0; I < 100; ++I) {
    const TGUID Guid = TGUID::NewGuid();
    // The top nibble of D3 is the version, 4, and the top two bits of D4[0] are binary 10, the RFC
    // 4122 variant.
    EXPECT_EQ(Guid.D3 >> 12, 4);
    EXPECT_EQ(Guid.D4[0] >> 6, 2);
    const std::string Text = Guid.ToString();
    // 32 hex digits, four dashes and two braces.
    EXPECT_EQ(Text.size(), 38u);
    EXPECT_EQ(StringToGUID(Text), Guid);
    EXPECT_EQ(TGUID::FromBytes(Guid.ToBytes()), Guid);
    Seen.insert(Guid.ToPlainLower());
  }
  EXPECT_EQ(Seen.size(), 100u);
}

TEST(TGUID, MalformedTextIsRejected) {
  const char* kBad[] = {
      "",
      "01234567-89AB-CDEF-0123-456789ABCDEF",    // no braces
      "{01234567-89AB-CDEF-0123-456789ABCDEF",   // one brace
      "{01234567-89AB-CDEF-0123-456789ABCDEF}x", // trailing text
      "{0123456789AB-CDEF-0123-456789ABCDEF-}",  // dashes misplaced
      "{01234567-89AB-CDEF-0123-456789ABCDEG}",  // not hex
      "{+1234567-89AB-CDEF-0123-456789ABCDEF}",
      "{01234567-89AB-CDEF-0123-456789ABCDE}",   // short
      "(01234567-89AB-CDEF-0123-456789ABCDEF)",
  };
  for (const char* Text : kBad) {
    SCOPED_TRACE(Text);
    // Starting from kSample shows that a refused parse leaves the output untouched.
    TGUID Guid = kSample;
    EXPECT_FALSE(TryStringToGUID(Text, Guid));
    EXPECT_EQ(Guid, kSample);
    EXPECT_THROW((void)StringToGUID(Text), EConvertError);
  }
}
