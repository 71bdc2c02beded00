/*
 * Implements the file and path helpers on POSIX calls and std::filesystem. The path-text functions
 * work only on strings and never touch the disk: LastDelimiter finds the split point for the
 * Extract and Change functions, and NormalSegments feeds ExtractRelativePath. File checks use
 * stat, which follows links. The folder lookups fall back from one source to the next.
 * MakeUniqueTempFile reports failure with ErrorText's description of errno.
 */
#include "Vorlane.Platform.IOUtils.h"

#include "Vorlane.Platform.SysUtils.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vorlane {

namespace {

std::string ErrorText(int AError) {
  // strerrordesc_np is a glibc function that returns null for an unknown error number; in that
  // case the text becomes "error N".
  const char* Text = strerrordesc_np(AError);
  return Text ? Text : fmt::format("error {}", AError);
}

std::size_t LastDelimiter(std::string_view APath) {
  // Scans backwards, so the result is the index of the last '/' or '\', or npos when the text has
  // neither.
  for (std::size_t I = APath.size(); I > 0; --I)
    if (IsPathDelimiter(APath[I - 1]))
      return I - 1;
  return std::string_view::npos;
}

// Splits at both delimiters and resolves "." and ".." lexically.
std::vector<std::string> NormalSegments(std::string_view APath) {
  std::vector<std::string> Segments;
  std::size_t Start = 0;
  for (std::size_t I = 0; I <= APath.size(); ++I) {
    if (I < APath.size() && !IsPathDelimiter(APath[I]))
      continue;
    const std::string_view Part = APath.substr(Start, I - Start);
    Start = I + 1;
    if (Part.empty() || Part == ".")
      continue;
    // A ".." removes the real segment before it. In a relative path, a ".." with nothing to remove
    // is kept: "../../a" gives ["..", "..", "a"]. In a rooted path it is dropped, since nothing
    // lies above the root: "/../a" gives ["a"].
    if (Part == ".." && !Segments.empty() && Segments.back() != "..")
      Segments.pop_back();
    else if (Part != ".." || !TPath::IsPathRooted(APath))
      Segments.emplace_back(Part);
  }
  return Segments;
}

} // namespace

bool FileExists(const std::string& AFileName) {
  struct stat Info {};
  return ::stat(AFileName.c_str(), &Info) == 0 && !S_ISDIR(Info.st_mode);
}

bool DirectoryExists(const std::string& ADirectory) {
  struct stat Info {};
  return ::stat(ADirectory.c_str(), &Info) == 0 && S_ISDIR(Info.st_mode);
}

bool ForceDirectories(const std::string& ADirectory) {
  if (ADirectory.empty())
    return false;
  std::error_code Error;
  // The error code is ignored. Success is judged by DirectoryExists alone, so a folder that
  // already exists counts as success, and a file of that name counts as failure.
  std::filesystem::create_directories(ADirectory, Error);
  return DirectoryExists(ADirectory);
}

bool DeleteFile(const std::string& AFileName) { return ::unlink(AFileName.c_str()) == 0; }

bool RenameFile(const std::string& AOldName, const std::string& ANewName) {
  return std::rename(AOldName.c_str(), ANewName.c_str()) == 0;
}

bool IsPathDelimiter(char C) { return C == '/' || C == '\\'; }

std::string ExtractFilePath(std::string_view AFileName) {
  const std::size_t Last = LastDelimiter(AFileName);
  return Last == std::string_view::npos ? std::string() : std::string(AFileName.substr(0, Last + 1));
}

std::string ExtractFileDir(std::string_view AFileName) {
  std::string Path = ExtractFilePath(AFileName);
  // The size check keeps a lone root intact: "/" stays "/", while "/a/" becomes "/a".
  if (Path.size() > 1)
    Path.pop_back();
  return Path;
}

std::string ExtractFileName(std::string_view AFileName) {
  const std::size_t Last = LastDelimiter(AFileName);
  return std::string(Last == std::string_view::npos ? AFileName : AFileName.substr(Last + 1));
}

std::string ExtractFileExt(std::string_view AFileName) {
  const std::string Name = ExtractFileName(AFileName);
  const std::size_t Dot = Name.rfind('.');
  return Dot == std::string::npos ? std::string() : Name.substr(Dot);
}

std::string ChangeFileExt(std::string_view AFileName, std::string_view AExtension) {
  const std::size_t Last = LastDelimiter(AFileName);
  const std::size_t NameStart = Last == std::string_view::npos ? 0 : Last + 1;
  std::size_t Dot = AFileName.rfind('.');
  // A dot before NameStart belongs to a folder name. For example, "dir.v2/file" with ".txt"
  // becomes "dir.v2/file.txt".
  if (Dot == std::string_view::npos || Dot < NameStart)
    Dot = AFileName.size();
  std::string Result(AFileName.substr(0, Dot));
  Result += AExtension;
  return Result;
}

std::string IncludeTrailingPathDelimiter(std::string_view APath) {
  std::string Result(APath);
  if (!Result.empty() && !IsPathDelimiter(Result.back()))
    Result += PathDelim;
  return Result;
}

std::string ExcludeTrailingPathDelimiter(std::string_view APath) {
  std::string Result(APath);
  if (Result.size() > 1 && IsPathDelimiter(Result.back()))
    Result.pop_back();
  return Result;
}

bool TPath::IsPathRooted(std::string_view APath) {
  if (!APath.empty() && IsPathDelimiter(APath.front()))
    return true;
  const bool DriveLetter = APath.size() >= 3 && APath[1] == ':' && IsPathDelimiter(APath[2]) &&
                           ((APath[0] >= 'A' && APath[0] <= 'Z') || (APath[0] >= 'a' && APath[0] <= 'z'));
  return DriveLetter;
}

std::string TPath::Combine(std::string_view APath1, std::string_view APath2) {
  if (APath2.empty())
    return std::string(APath1);
  if (APath1.empty() || IsPathRooted(APath2))
    return std::string(APath2);
  return IncludeTrailingPathDelimiter(APath1) + std::string(APath2);
}

std::string ExtractRelativePath(std::string_view ABaseDir, std::string_view APath) {
  if (!TPath::IsPathRooted(APath) || !TPath::IsPathRooted(ABaseDir))
    return std::string(APath);
  const std::vector<std::string> Base = NormalSegments(ABaseDir);
  const std::vector<std::string> Target = NormalSegments(APath);
  std::size_t Common = 0;
  // Segments compare exactly and case-sensitively. For example, base "/a/b" and path "/a/c/d"
  // share 1 segment, giving one "../" and then "c/d/". Dropping the trailing '/' yields "../c/d".
  while (Common < Base.size() && Common < Target.size() && Base[Common] == Target[Common])
    ++Common;
  std::string Result;
  for (std::size_t I = Common; I < Base.size(); ++I)
    Result += "../";
  for (std::size_t I = Common; I < Target.size(); ++I) {
    Result += Target[I];
    Result += '/';
  }
  if (Result.empty())
    return ".";
  Result.pop_back();
  return Result;
}

std::string GetCurrentDir() {
  std::error_code Error;
  return std::filesystem::current_path(Error).string();
}

std::string ExecutableDir() {
  std::error_code Error;
  const std::filesystem::path Exe = std::filesystem::read_symlink("/proc/self/exe", Error);
  // Without /proc, for instance in a restricted sandbox, the working folder is returned instead.
  return Error ? GetCurrentDir() : Exe.parent_path().string();
}

std::string AppDataDir() {
  // A relative XDG_DATA_HOME is ignored, and the lookup falls through to the home folder.
  if (const char* Xdg = std::getenv("XDG_DATA_HOME"); Xdg && Xdg[0] == '/')
    return ExcludeTrailingPathDelimiter(Xdg);
  std::string Home;
  if (const char* Env = std::getenv("HOME"); Env && Env[0])
    Home = Env;
  else if (const passwd* Entry = ::getpwuid(::getuid()); Entry && Entry->pw_dir)
    Home = Entry->pw_dir;
  // When neither HOME nor the password entry gives a folder, Home is empty and Combine returns the
  // relative ".local/share".
  return TPath::Combine(ExcludeTrailingPathDelimiter(Home), ".local/share");
}

std::string MakeUniqueTempFile(const std::string& ADirectory) {
  std::string Path = TPath::Combine(ADirectory, "vorlane-XXXXXX");
  // mkostemp replaces the six X's inside Path's own buffer, so Path ends up naming the created
  // file. O_CLOEXEC keeps the handle out of child processes.
  const int Handle = ::mkostemp(Path.data(), O_CLOEXEC);
  if (Handle < 0)
    throw EFCreateError(fmt::format("Cannot create a file in \"{}\". {}", ADirectory, ErrorText(errno)));
  ::close(Handle);
  // The handle is already closed, so the caller receives only the name of an empty file that now
  // exists.
  return Path;
}

} // namespace Vorlane
