#pragma once
// For tests that register classes themselves: the classes registered while the guard
// lives are unregistered when it goes, so the test leaves the class registry as it
// found it (classes registered before stay).

#include "Vorlane.Platform.Classes.h"

#include <algorithm>
#include <vector>

namespace Vorlane::Testing {

class TClassRegistrationGuard {
public:
  TClassRegistrationGuard() : FBefore(RegisteredClasses()) {}
  TClassRegistrationGuard(const TClassRegistrationGuard&) = delete;
  TClassRegistrationGuard& operator=(const TClassRegistrationGuard&) = delete;
  ~TClassRegistrationGuard() {
    for (const TClassInfo* Class : RegisteredClasses())
      if (std::find(FBefore.begin(), FBefore.end(), Class) == FBefore.end()) UnRegisterClass(Class);
  }

private:
  std::vector<const TClassInfo*> FBefore;
};

} // namespace Vorlane::Testing
