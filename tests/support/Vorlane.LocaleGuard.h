#pragma once
// Switches the C and the C++ global locale for the guard's lifetime and restores
// both afterwards, also when the test fails or throws.

#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <stdexcept>
#include <string>

namespace Vorlane::Testing {

class TLocaleGuard {
public:
  /// Switches to AName; Active() tells whether the machine has that locale.
  explicit TLocaleGuard(const char* AName) {
    const char* Saved = std::setlocale(LC_ALL, nullptr);
    FSavedC = Saved ? Saved : "C";
    if (std::setlocale(LC_ALL, AName) == nullptr) return;
    try {
      std::locale::global(std::locale(AName));
      FActive = true;
    } catch (const std::runtime_error&) {
      std::setlocale(LC_ALL, FSavedC.c_str());
    }
  }
  ~TLocaleGuard() {
    std::locale::global(FSavedGlobal);
    std::setlocale(LC_ALL, FSavedC.c_str());
  }
  TLocaleGuard(const TLocaleGuard&) = delete;
  TLocaleGuard& operator=(const TLocaleGuard&) = delete;

  bool Active() const noexcept { return FActive; }

private:
  std::string FSavedC;
  std::locale FSavedGlobal;
  bool FActive = false;
};

/// The locale with a decimal comma that the locale tests switch to; the install
/// script generates it.
inline constexpr const char* DecimalCommaLocale = "de_DE.UTF-8";
inline constexpr const char* MissingLocaleMessage =
    "the locale de_DE.UTF-8 is missing; scripts/install-deps generates it";

} // namespace Vorlane::Testing
