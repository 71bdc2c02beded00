// The room btrfs quota groups leave a file, read from what the file system shows
// every user in /sys/fs/btrfs/FSID/qgroups (a folder there only while quotas are on).

#include "Vorlane.Platform.IOUtils.Quota.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include <linux/btrfs.h>
#include <linux/btrfs_tree.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace Vorlane {

namespace {

namespace fs = std::filesystem;

// The file system's id as the name of its folder below /sys/fs/btrfs.
std::string FolderName(const std::uint8_t (&AFsid)[BTRFS_FSID_SIZE]) {
  std::string Name;
  for (int I = 0; I < 16; ++I) {
    if (I == 4 || I == 6 || I == 8 || I == 10)
      Name += '-';
    Name += fmt::format("{:02x}", AFsid[I]);
  }
  return Name;
}

std::optional<std::uint64_t> ReadCount(const fs::path& AFile) {
  std::ifstream In(AFile);
  std::string Text;
  if (!(In >> Text))
    return std::nullopt;
  std::uint64_t Value = 0;
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  if (Error != std::errc() || End != Text.data() + Text.size())
    return std::nullopt;
  return Value;
}

// "LEVEL_ID", the name of a quota group's folder.
bool ParseGroup(const std::string& AName, std::uint64_t& ALevel, std::uint64_t& AId) {
  const char* const End = AName.data() + AName.size();
  const auto [Mid, Error] = std::from_chars(AName.data(), End, ALevel);
  if (Error != std::errc() || Mid == End || *Mid != '_')
    return false;
  const auto [Last, Error2] = std::from_chars(Mid + 1, End, AId);
  return Error2 == std::errc() && Last == End;
}

} // namespace

TQuotaRoom BtrfsQuotaRoom(int AHandle) {
  TQuotaRoom Result;
  btrfs_ioctl_fs_info_args Info {};
  if (::ioctl(AHandle, BTRFS_IOC_FS_INFO, &Info) != 0) {
    Result.Unknown = fmt::format("the file system's id: {}", std::strerror(errno));
    return Result;
  }
  const fs::path Folder = fs::path("/sys/fs/btrfs") / FolderName(Info.fsid);
  std::error_code Error;
  if (!fs::is_directory(Folder, Error)) {
    Result.Unknown = fmt::format("{} is not there", Folder.string());
    return Result;
  }
  const fs::path Groups = Folder / "qgroups";
  if (!fs::is_directory(Groups, Error))
    return Result; // quotas are off
  // The subvolume the file lies in: a question every user may ask.
  btrfs_ioctl_ino_lookup_args Lookup {};
  Lookup.objectid = BTRFS_FIRST_FREE_OBJECTID;
  if (::ioctl(AHandle, BTRFS_IOC_INO_LOOKUP, &Lookup) != 0) {
    Result.Unknown = fmt::format("the file's subvolume: {}", std::strerror(errno));
    return Result;
  }
  // The counts change only as the file system commits what was written (a copy
  // just made, blocks just freed): commit it, so that they count all of it.
  ::syncfs(AHandle);
  for (fs::directory_iterator Entry(Groups, Error), End; !Error && Entry != End; Entry.increment(Error)) {
    std::uint64_t Level = 0, Id = 0;
    if (!ParseGroup(Entry->path().filename().string(), Level, Id) || (Level == 0 && Id != Lookup.treeid))
      continue;
    const fs::path Group = Entry->path();
    const auto Flags = ReadCount(Group / "limit_flags");
    if (Flags && (*Flags & (BTRFS_QGROUP_LIMIT_MAX_RFER | BTRFS_QGROUP_LIMIT_MAX_EXCL)) == 0)
      continue;
    // What the group holds, what writes under way have asked of it, and its limits.
    const auto Referenced = ReadCount(Group / "referenced"), Exclusive = ReadCount(Group / "exclusive");
    const auto MaxReferenced = ReadCount(Group / "max_referenced"), MaxExclusive = ReadCount(Group / "max_exclusive");
    const auto Data = ReadCount(Group / "rsv_data"), PerTransaction = ReadCount(Group / "rsv_meta_pertrans"),
               Prealloc = ReadCount(Group / "rsv_meta_prealloc");
    if (!Flags || !Referenced || !Exclusive || !MaxReferenced || !MaxExclusive || !Data || !PerTransaction ||
        !Prealloc) {
      Result.Unknown = fmt::format("{} cannot be read", Group.string());
      return Result;
    }
    const std::uint64_t Reserved = *Data + *PerTransaction + *Prealloc;
    auto Left = [&](std::uint64_t AUsed, std::uint64_t AMax) { return AMax > AUsed + Reserved ? AMax - AUsed - Reserved : 0; };
    std::uint64_t Room = UINT64_MAX;
    if (*Flags & BTRFS_QGROUP_LIMIT_MAX_RFER)
      Room = std::min(Room, Left(*Referenced, *MaxReferenced));
    if (*Flags & BTRFS_QGROUP_LIMIT_MAX_EXCL)
      Room = std::min(Room, Left(*Exclusive, *MaxExclusive));
    Result.Bytes = Result.Limited ? std::min(Result.Bytes, Room) : Room;
    Result.Limited = true;
  }
  if (Error) {
    Result.Limited = false;
    Result.Unknown = fmt::format("{}: {}", Groups.string(), Error.message());
  }
  return Result;
}

} // namespace Vorlane
