#pragma once
// The exception hierarchy of the platform layer. Every failure the system raises
// derives from Exception; the platform's own failures have one class each so that
// callers and tests can tell them apart by type.

#include <exception>
#include <string>

namespace Vorlane {

/// Base of everything the system throws. Carries a UTF-8 message.
class Exception : public std::exception {
public:
  explicit Exception(std::string AMessage) : FMessage(std::move(AMessage)) {}
  const std::string& Message() const noexcept { return FMessage; }
  void SetMessage(std::string AMessage) { FMessage = std::move(AMessage); }
  const char* what() const noexcept override { return FMessage.c_str(); }

private:
  std::string FMessage;
};

#define VORLANE_DECLARE_EXCEPTION(Name, Base) \
  class Name : public Base {                  \
  public:                                     \
    using Base::Base;                         \
  };

/// Silent abort: unwinds to the outermost handler, which reports the message.
VORLANE_DECLARE_EXCEPTION(EAbort, Exception)
VORLANE_DECLARE_EXCEPTION(EConvertError, Exception)
VORLANE_DECLARE_EXCEPTION(EInvalidCast, Exception)
VORLANE_DECLARE_EXCEPTION(EInvalidOperation, Exception)
VORLANE_DECLARE_EXCEPTION(EArgumentException, Exception)
VORLANE_DECLARE_EXCEPTION(EArgumentOutOfRangeException, EArgumentException)
VORLANE_DECLARE_EXCEPTION(EListError, Exception)
VORLANE_DECLARE_EXCEPTION(EAbstractError, Exception)
VORLANE_DECLARE_EXCEPTION(EStreamError, Exception)
VORLANE_DECLARE_EXCEPTION(EReadError, EStreamError)
VORLANE_DECLARE_EXCEPTION(EWriteError, EStreamError)
VORLANE_DECLARE_EXCEPTION(EFOpenError, EStreamError)
VORLANE_DECLARE_EXCEPTION(EFCreateError, EStreamError)
VORLANE_DECLARE_EXCEPTION(EComponentError, Exception)
VORLANE_DECLARE_EXCEPTION(EBitmapError, Exception)
VORLANE_DECLARE_EXCEPTION(EJsonException, Exception)

#undef VORLANE_DECLARE_EXCEPTION

/// An assertion that stays on in release builds; names the file and line.
class EAssertionFailed : public Exception {
public:
  EAssertionFailed(const std::string& AMessage, std::string AFile, int ALine);
  const std::string& FileName() const noexcept { return FFile; }
  int LineNumber() const noexcept { return FLine; }

private:
  std::string FFile;
  int FLine;
};

/// Raises EAbort with the given message.
[[noreturn]] void Abort(const std::string& AMessage = "Operation aborted");

/// Raises EAssertionFailed unless ACondition holds.
void Assert(bool ACondition, const std::string& AMessage, const char* AFile, int ALine);

} // namespace Vorlane
