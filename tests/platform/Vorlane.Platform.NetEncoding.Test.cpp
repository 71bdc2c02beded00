/*
 * Checks TNetEncoding::URL against a table in both directions, with space written as '+' and other
 * reserved bytes as upper-case %XX. It then checks the decoding rules: "%%" reads as one percent
 * sign, lower-case hex is accepted, and bytes that are not valid or complete UTF-8 decode to a
 * fixed replacement sequence. Raw bytes pass through unchanged, and any incomplete or non-hex
 * escape throws EConvertError.
 */
#include "Vorlane.Platform.NetEncoding.h"

#include "Vorlane.Platform.SysUtils.h"
#include "Vorlane.TestSupport.h"

#include <string>

using namespace Vorlane;

TEST(TURLEncoding, EncodesAndDecodes) {
  struct TCase {
    const char* Plain;
    const char* Encoded;
  };
  constexpr TCase kCases[] = {
      {"AZaz09!$'()*-._@", "AZaz09!$'()*-._@"},
      {"a b", "a+b"},
      {"a+b&c=d/e?f%g", "a%2Bb%26c%3Dd%2Fe%3Ff%25g"},
      {"~#,;:", "%7E%23%2C%3B%3A"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf%C3%A9+%F0%9F%98%80"},
      {"\x01\x7F", "%01%7F"},
      {"", ""},
  };
  // Each case runs both ways, so every Encoded entry must be exactly what Encode produces and not
  // merely something Decode accepts.
  for (const auto& C : kCases) {
    SCOPED_TRACE(C.Plain);
    EXPECT_EQ(TNetEncoding::URL.Encode(C.Plain), C.Encoded);
    EXPECT_EQ(TNetEncoding::URL.Decode(C.Encoded), C.Plain);
  }
}

TEST(TURLEncoding, DecodeRules) {
  EXPECT_EQ(TNetEncoding::URL.Decode("100%%+sure"), "100% sure");
  EXPECT_EQ(TNetEncoding::URL.Decode("%c3%a9"), "\xC3\xA9"); // lower-case hex reads too
  EXPECT_EQ(TNetEncoding::URL.Decode("a%FFb"), "a\xEF\xBF\xBD" "b"); // not UTF-8
  EXPECT_EQ(TNetEncoding::URL.Decode("%C3"), "\xEF\xBF\xBD");       // cut-off sequence
  EXPECT_EQ(TNetEncoding::URL.Decode("caf\xC3\xA9"), "caf\xC3\xA9"); // raw UTF-8 passes
  // "%%%" fails because the first pair reads as a percent sign and the last '%' has nothing after
  // it.
  for (const char* Bad : {"%", "%4", "%G1", "a%1", "%-1", "%%%"}) {
    SCOPED_TRACE(Bad);
    EXPECT_THROW((void)TNetEncoding::URL.Decode(Bad), EConvertError);
  }
}
