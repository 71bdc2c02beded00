#include "Vorlane.Platform.IOUtils.h"

#include "Vorlane.Platform.SysUtils.h"
#include "Vorlane.ScratchDir.h"
#include "Vorlane.TestSupport.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace Vorlane;

namespace {

class IOUtilsFiles : public Vorlane::Testing::TScratchDirTest {
protected:
  IOUtilsFiles() : TScratchDirTest("ioutils") {}
};

std::string ReadText(const std::string& APath) {
  std::ifstream File(APath, std::ios::binary);
  std::stringstream Text;
  Text << File.rdbuf();
  return Text.str();
}

} // namespace

TEST(IOUtils, PathPartsSplitAtBothDelimiters) {
  struct TCase {
    const char* Path;
    const char* FilePath;
    const char* Dir;
    const char* Name;
    const char* Ext;
  };
  constexpr TCase kCases[] = {
      {"/home/u/proj.xml", "/home/u/", "/home/u", "proj.xml", ".xml"},
      {"C:\\Users\\u\\tex.png", "C:\\Users\\u\\", "C:\\Users\\u", "tex.png", ".png"},
      {"tex\\sub/a.b.jpg", "tex\\sub/", "tex\\sub", "a.b.jpg", ".jpg"},
      {"name", "", "", "name", ""},
      {"/", "/", "/", "", ""},
      {"dir.d/file", "dir.d/", "dir.d", "file", ""},
      {".bashrc", "", "", ".bashrc", ".bashrc"},
  };
  for (const auto& C : kCases) {
    SCOPED_TRACE(C.Path);
    EXPECT_EQ(ExtractFilePath(C.Path), C.FilePath);
    EXPECT_EQ(ExtractFileDir(C.Path), C.Dir);
    EXPECT_EQ(ExtractFileName(C.Path), C.Name);
    EXPECT_EQ(ExtractFileExt(C.Path), C.Ext);
  }
  EXPECT_EQ(ChangeFileExt("a/b.glsl", ".xml"), "a/b.xml");
  EXPECT_EQ(ChangeFileExt("a.d\\b", ".xml"), "a.d\\b.xml");
  EXPECT_EQ(ChangeFileExt("b.tar.gz", ""), "b.tar");
  EXPECT_EQ(IncludeTrailingPathDelimiter("a"), "a/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("a\\"), "a\\");
  EXPECT_EQ(IncludeTrailingPathDelimiter(""), "");
}

TEST(IOUtils, CombineAndRelativePathsRoundTrip) {
  EXPECT_EQ(TPath::Combine("/p", "t.png"), "/p/t.png");
  EXPECT_EQ(TPath::Combine("/p/", "t.png"), "/p/t.png");
  EXPECT_EQ(TPath::Combine("", "t.png"), "t.png");
  EXPECT_EQ(TPath::Combine("/p", ""), "/p");
  EXPECT_EQ(TPath::Combine("/p", "/abs/t.png"), "/abs/t.png");
  EXPECT_EQ(TPath::Combine("/p", "D:\\t.png"), "D:\\t.png");

  struct TCase {
    const char* Base;
    const char* Path;
    const char* Relative;
  };
  constexpr TCase kCases[] = {
      {"/home/u/proj", "/home/u/proj/tex/a.png", "tex/a.png"},
      {"/home/u/proj/", "/home/u/proj/a.png", "a.png"},
      {"/home/u/proj", "/home/u/shared/b.png", "../shared/b.png"},
      {"/home/u/proj/deep", "/etc/c.png", "../../../../etc/c.png"},
      {"/home/u/./proj/x/..", "/home/u/proj//tex\\a.png", "tex/a.png"},
      {"/home/u/proj", "/home/u/proj", "."},
      {"/home/u/proj", "tex/a.png", "tex/a.png"}, // already relative
      {"/home/u/proj", "/home/u/project/a.png", "../project/a.png"},
  };
  for (const auto& C : kCases) {
    SCOPED_TRACE(C.Path);
    EXPECT_EQ(ExtractRelativePath(C.Base, C.Path), C.Relative);
  }
  // Stored relative, resolved again against the project's folder.
  const std::string Stored = ExtractRelativePath("/home/u/proj", "/home/u/shared/b.png");
  EXPECT_EQ(ExtractRelativePath("/", TPath::Combine("/home/u/proj", Stored)), "home/u/shared/b.png");
}

TEST(IOUtils, Folders) {
  EXPECT_TRUE(DirectoryExists(ExecutableDir()));
  EXPECT_TRUE(FileExists(TPath::Combine(ExecutableDir(), "vorlane_tests_platform")));
  EXPECT_EQ(GetCurrentDir(), std::filesystem::current_path().string());

  const char* Saved = std::getenv("XDG_DATA_HOME");
  const std::string SavedValue = Saved ? Saved : "";
  const char* SavedHome = std::getenv("HOME");
  const std::string SavedHomeValue = SavedHome ? SavedHome : "";
  ::setenv("XDG_DATA_HOME", "/xdg/data/", 1);
  EXPECT_EQ(AppDataDir(), "/xdg/data");
  ::setenv("XDG_DATA_HOME", "relative", 1); // not absolute: ignored
  ::setenv("HOME", "/home/tester", 1);
  EXPECT_EQ(AppDataDir(), "/home/tester/.local/share");
  if (Saved)
    ::setenv("XDG_DATA_HOME", SavedValue.c_str(), 1);
  else
    ::unsetenv("XDG_DATA_HOME");
  if (SavedHome)
    ::setenv("HOME", SavedHomeValue.c_str(), 1);
  else
    ::unsetenv("HOME");
}

TEST_F(IOUtilsFiles, FileAndFolderOperations) {
  const std::string Deep = PathOf("a/b/c");
  EXPECT_TRUE(ForceDirectories(Deep));
  EXPECT_TRUE(DirectoryExists(Deep));
  EXPECT_FALSE(FileExists(Deep)); // a folder is no file
  const std::string File = TPath::Combine(Deep, "f.txt");
  WriteFileAtomically(File, std::string_view("x"));
  EXPECT_TRUE(FileExists(File));
  EXPECT_FALSE(DirectoryExists(File));
  EXPECT_TRUE(RenameFile(File, PathOf("g.txt")));
  EXPECT_FALSE(FileExists(File));
  EXPECT_TRUE(DeleteFile(PathOf("g.txt")));
  EXPECT_FALSE(DeleteFile(PathOf("g.txt")));
  EXPECT_FALSE(ForceDirectories(""));

  const std::string Temp = MakeUniqueTempFile(FDir.string());
  EXPECT_TRUE(FileExists(Temp));
  EXPECT_EQ(ExtractFileDir(Temp), FDir.string());
  EXPECT_NE(MakeUniqueTempFile(FDir.string()), Temp);
  EXPECT_THROW((void)MakeUniqueTempFile(PathOf("missing")), EFCreateError);
}

TEST_F(IOUtilsFiles, AtomicWriteReplacesAndKeepsTheMode) {
  const std::string Path = PathOf("project.xml");
  WriteFileAtomically(Path, std::string_view("first"));
  EXPECT_EQ(ReadText(Path), "first");
  ::chmod(Path.c_str(), 0640);
  WriteFileAtomically(Path, std::string_view("second, longer"));
  EXPECT_EQ(ReadText(Path), "second, longer");
  struct stat Info {};
  ASSERT_EQ(::stat(Path.c_str(), &Info), 0);
  EXPECT_EQ(Info.st_mode & 0777, 0640u);
  EXPECT_EQ(EntryCount(), 1u); // no temporary file left behind
}

TEST_F(IOUtilsFiles, FailedAtomicWriteKeepsTheOldFile) {
  const std::string Path = PathOf("project.xml");
  WriteFileAtomically(Path, std::string_view("old contents"));

  // Make the write itself fail: a file size limit turns the write into EFBIG.
  rlimit Saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &Saved), 0);
  auto* const SavedHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit Small = Saved;
  Small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &Small), 0);
  const std::vector<std::uint8_t> Big(4096, 'n');
  EXPECT_THROW(WriteFileAtomically(Path, Big), EWriteError);
  ::setrlimit(RLIMIT_FSIZE, &Saved);
  std::signal(SIGXFSZ, SavedHandler);

  EXPECT_EQ(ReadText(Path), "old contents");
  EXPECT_EQ(EntryCount(), 1u);

  // A target that cannot be replaced (a non-empty folder) fails at the rename.
  const std::string Folder = PathOf("folder");
  ForceDirectories(TPath::Combine(Folder, "inside"));
  EXPECT_THROW(WriteFileAtomically(Folder, std::string_view("x")), EWriteError);
  EXPECT_TRUE(DirectoryExists(TPath::Combine(Folder, "inside")));
  EXPECT_EQ(EntryCount(), 2u);

  EXPECT_THROW(WriteFileAtomically(PathOf("missing/file"), std::string_view("x")), EFCreateError);
}
