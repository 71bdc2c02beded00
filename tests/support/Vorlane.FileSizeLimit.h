#pragma once
// Simulates a full disk: caps the size of files this process writes for the
// guard's lifetime, so a write past the cap fails with EFBIG instead of raising
// SIGXFSZ, and restores the old limit and signal handler afterwards, also when
// an assertion leaves the test early.

#include <sys/resource.h>

#include <csignal>

namespace Vorlane::Testing {

class TFileSizeLimit {
public:
  /// Caps files at ABytes; Active() tells whether the cap could be set.
  explicit TFileSizeLimit(rlim_t ABytes) {
    if (::getrlimit(RLIMIT_FSIZE, &FSaved) != 0) return;
    FSavedHandler = std::signal(SIGXFSZ, SIG_IGN);
    FHandlerSet = true;
    rlimit Small = FSaved;
    Small.rlim_cur = ABytes;
    FActive = ::setrlimit(RLIMIT_FSIZE, &Small) == 0;
  }
  ~TFileSizeLimit() {
    if (FActive) ::setrlimit(RLIMIT_FSIZE, &FSaved);
    if (FHandlerSet) std::signal(SIGXFSZ, FSavedHandler);
  }
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

  bool Active() const noexcept { return FActive; }

private:
  rlimit FSaved{};
  void (*FSavedHandler)(int) = SIG_DFL;
  bool FHandlerSet = false;
  bool FActive = false;
};

} // namespace Vorlane::Testing
