// main() of every test executable without GL: the thread that runs the tests is
// the main thread, recorded by InitPlatform() as the program does at start-up.

#include "Vorlane.Platform.Threads.h"
#include "Vorlane.RegistryCheck.h"
#include "Vorlane.SanitizerDefaults.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  Vorlane::InitPlatform();
  ::testing::InitGoogleTest(&argc, argv);
  Vorlane::Testing::TRegistryCheck::Install();
  return RUN_ALL_TESTS();
}
