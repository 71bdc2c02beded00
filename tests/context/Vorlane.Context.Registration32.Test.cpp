// The x86 variant's registration wrapper and its version helpers.

#include "Vorlane.Context.GLES.EGL.h"
#include "Vorlane.Context.Registration32.h"
#include "Vorlane.Platform.Context3D.h"
#include "Vorlane.Platform.IOUtils.h"
#include "Vorlane.Platform.Log.h"
#include "Vorlane.TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace Vorlane;

TEST(Registration32, RegistersAtRuntimeWithTwoLogLinesPerCall) {
  // Starts from an uninitialized manager so that the count checked below holds only this test's
  // three registrations.
  TContextManager::UnInitialize();
  std::vector<std::string> Lines;
  // The sink captures Lines by reference, so it is removed before the checks and before Lines goes
  // out of scope.
  const int Sink = Log::AddSink([&](std::string_view L) { Lines.emplace_back(L); });
  for (int I = 0; I < 3; ++I) RegisterContextOpenGLEGL();
  Log::RemoveSink(Sink);
  EXPECT_FALSE(IsRunningInIDE());
  // Three calls giving six lines means each call logs a start line and a done line, even when the
  // class is already registered.
  ASSERT_EQ(Lines.size(), 6u);
  EXPECT_EQ(Lines[0], "Registering Vorlane3D TContextOpenGLEGL context [at runtime]...");
  EXPECT_EQ(Lines[1], "Vorlane3D TContextOpenGLEGL context registered [at runtime]");
  EXPECT_EQ(TContextManager::DefaultContextClass(), &ContextOpenGLEGLClass());
  EXPECT_EQ(TContextManager::RegistrationCount(), 3);
  TContextManager::UnInitialize();
  // Three unregistrations balance the three registrations above.
  for (int I = 0; I < 3; ++I) UnregisterContextOpenGLEGL();
}

TEST(Registration32, OffsetTableByVersion) {
  std::array<std::int32_t, 4> Version{};
  // These are the same numbers that a folder, which is no file, yields further down.
  VersionStringToArray("fmx280.bpl", Version);
  EXPECT_EQ(Version, (std::array<std::int32_t, 4>{28, 0, 42190, 6121}));
  std::int32_t Offset = 0, Addend = 0, Size = 0;
  // Major version 28 selects offset 384, addend 28 and size 4. Within major version 27 the last
  // number decides: build 2000 gives 380, while 1460 raises and leaves the offset at -1. Major
  // version 29 is rejected outright.
  GetDefaultContextClassOffset(Version, Offset, Addend, Size);
  EXPECT_EQ(Offset, 384);
  EXPECT_EQ(Addend, 28);
  EXPECT_EQ(Size, 4);
  GetDefaultContextClassOffset({27, 0, 0, 2000}, Offset, Addend, Size);
  EXPECT_EQ(Offset, 380);
  Testing::ExpectThrowsWithMessage<Exception>([&] { GetDefaultContextClassOffset({27, 0, 0, 1460}, Offset, Addend, Size); },
                                              "TODO: Missing compiler settings for Vorlane3D registration in v10.4.0");
  EXPECT_EQ(Offset, -1);
  Testing::ExpectThrowsWithMessage<Exception>([&] { GetDefaultContextClassOffset({29, 0, 0, 0}, Offset, Addend, Size); },
                                              "unsupported rtl version while registering Vorlane3D context");
  // The leading letter is skipped and the missing fourth part becomes 0.
  ParseVersionText("V12.3.4", Version);
  EXPECT_EQ(Version, (std::array<std::int32_t, 4>{12, 3, 4, 0}));
  // A file without version resource reads as 0.0.0.0, whatever its name looks like.
  VersionStringToArray(Testing::TestDataPath(""), Version); // a folder: no file
  EXPECT_EQ(Version, (std::array<std::int32_t, 4>{28, 0, 42190, 6121}));
  EXPECT_EQ(GetFileVersionString("12.3.4"), DefaultIDEVersion);
}

TEST(Registration32, APackageBesideTheExecutableIsFoundByItsName) {
  // A name that is no file from the working folder, but lies beside the program.
  const std::string Name = "vorlane-package-" + std::to_string(::getpid()) + ".bpl";
  const std::filesystem::path Beside = std::filesystem::path(ExecutableDir()) / Name;
  std::ofstream(Beside) << "package";
  const std::filesystem::path WorkingBefore = std::filesystem::current_path();
  // Moving to the temporary folder makes the bare name resolve to nothing there, so a hit can only
  // come from the program's own folder.
  std::filesystem::current_path(std::filesystem::temp_directory_path());
  ASSERT_FALSE(std::filesystem::exists(Name));
  const std::string Found = GetFileVersionString(Name);
  std::array<std::int32_t, 4> Version{};
  VersionStringToArray(Name, Version);
  std::filesystem::current_path(WorkingBefore);
  std::filesystem::remove(Beside);
  // Shared objects carry no version resource: the file found reads as 0.0.0.0.
  EXPECT_EQ(Found, "0.0.0.0");
  EXPECT_EQ(Version, (std::array<std::int32_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(GetFileVersionString(Name), DefaultIDEVersion); // gone: the default again
}
