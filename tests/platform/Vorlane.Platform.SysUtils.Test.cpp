/*
 * Checks that the platform exception classes derive from the expected bases, that Abort raises
 * EAbort carrying its message, and that a failed Assert raises EAssertionFailed holding the given
 * file and line.
 */
#include "Vorlane.Platform.SysUtils.h"

#include "Vorlane.TestSupport.h"

using namespace Vorlane;

TEST(Exceptions, PlatformErrorsAreDistinctClassesUnderException) {
  EXPECT_THROW(throw EArgumentOutOfRangeException("x"), EArgumentException);
  EXPECT_THROW(throw EFOpenError("x"), EStreamError);
  EXPECT_THROW(Abort("stop"), EAbort);
  Testing::ExpectThrowsWithMessage<EAbort>([] { Abort("failed to create skybox"); },
                                           "failed to create skybox");
}

TEST(Exceptions, AssertionNamesFileAndLineAndStaysOn) {
  // A true condition raises nothing, even with an empty message.
  EXPECT_NO_THROW(Assert(true, "", "f", 1));
  try {
    Assert(false, "row index", "source/lib/utils/Vorlane.Utils.Matrices", 141);
    FAIL();
  } catch (const EAssertionFailed& E) {
    EXPECT_EQ(E.LineNumber(), 141);
    EXPECT_EQ(E.FileName(), "source/lib/utils/Vorlane.Utils.Matrices");
  }
}
