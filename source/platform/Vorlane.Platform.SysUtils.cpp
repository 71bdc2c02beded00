/*
 * Builds the assertion exception and the helpers that raise EAbort and EAssertionFailed.
 */
#include "Vorlane.Platform.SysUtils.h"

#include <fmt/format.h>

namespace Vorlane {

EAssertionFailed::EAssertionFailed(const std::string& AMessage, std::string AFile, int ALine)
    : Exception(fmt::format("{} ({}, line {})", AMessage, AFile, ALine)),
      FFile(std::move(AFile)), FLine(ALine) {}

void Abort(const std::string& AMessage) { throw EAbort(AMessage); }

void Assert(bool ACondition, const std::string& AMessage, const char* AFile, int ALine) {
  // An empty message becomes "Assertion failure", and the file and line are appended to the
  // message text.
  if (!ACondition)
    throw EAssertionFailed(AMessage.empty() ? std::string("Assertion failure") : AMessage, AFile, ALine);
}

} // namespace Vorlane
