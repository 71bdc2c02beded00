// The saves of IOUtils: a file written in full or not at all (WriteFileAtomically,
// TAtomicFileStream), over a temporary file renamed into place or, where that
// cannot keep what the file is, over the file itself once a copy of its old
// contents is kept to put back.

#include "Vorlane.Platform.IOUtils.h"

#include "Vorlane.Platform.FaultPoints.h"
#include "Vorlane.Platform.IOUtils.Quota.h"
#include "Vorlane.Platform.SysUtils.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace Vorlane {

namespace {

std::string ErrorText(int AError) {
  const char* Text = strerrordesc_np(AError);
  return Text ? Text : fmt::format("error {}", AError);
}

// A step that a test makes fail fails as the system call would (errno EIO), so the
// caller takes the exit of a real failure.
bool InjectedFailure(TFaultStep AStep) {
  try {
    FaultPoint(AStep);
    return false;
  } catch (const EInjectedFault&) {
    errno = EIO;
    return true;
  }
}

bool WriteAll(int AHandle, const std::uint8_t* AData, std::size_t ACount) {
  if (InjectedFailure(TFaultStep::FileWrite))
    return false;
  while (ACount > 0) {
    const ssize_t Put = ::write(AHandle, AData, ACount);
    if (Put < 0 && errno == EINTR)
      continue;
    if (Put <= 0)
      return false;
    AData += Put;
    ACount -= static_cast<std::size_t>(Put);
  }
  return true;
}

// A file with other names (hard links) is saved in place: a new file renamed over
// one name would leave the others with the old contents.
bool HasOtherNames(const struct stat& AInfo) { return S_ISREG(AInfo.st_mode) && AInfo.st_nlink > 1; }

// Whether a failure to make the temporary file is the folder refusing it, where
// an existing file may still be written in place.
bool FolderRefuses(int AError) { return AError == EACCES || AError == EPERM; }

// Whether a refused rename leaves the in-place save: a shared folder with the
// sticky bit lets only the owner replace a file that others may still write, a
// file mounted on its own cannot be replaced at all, and XFS renames no file into
// a folder that passes on another project than the file's.
bool RenameRefused(int AError) { return AError == EACCES || AError == EPERM || AError == EBUSY || AError == EXDEV; }

// Raises EFCreateError unless the user may write the existing regular file
// AInfo describes. The kernel lets root write any file; a file whose mode lets
// nobody write it is read-only for root too, as every other user finds it.
void RefuseUnwritable(const std::string& APath, const std::string& AName, const struct stat& AInfo) {
  if (!S_ISREG(AInfo.st_mode))
    return;
  int Error = 0;
  if (::faccessat(AT_FDCWD, APath.c_str(), W_OK, AT_EACCESS) != 0)
    Error = errno;
  else if ((AInfo.st_mode & 0222) == 0)
    Error = EACCES;
  if (Error == EACCES || Error == EPERM)
    throw EFCreateError(fmt::format("Cannot write file \"{}\". The file is read-only", AName));
  if (Error != 0)
    throw EFCreateError(fmt::format("Cannot create file \"{}\". {}", AName, ErrorText(Error)));
}

// Gives the temporary file AHandle, which is to replace the existing regular
// file AInfo describes, that file's owner and group, as saving over the file in
// place would keep them: a save by a member of a team or by root must not make
// the file the saver's. False when the user may not do that (only root may give
// a file away, and only to a group the user is in may a file move): the caller
// then saves in place.
bool TakeOverOwner(int AHandle, const struct stat& AInfo) {
  struct stat Temp {};
  if (::fstat(AHandle, &Temp) != 0)
    return false;
  if (Temp.st_uid == AInfo.st_uid && Temp.st_gid == AInfo.st_gid)
    return true;
  return ::fchown(AHandle, AInfo.st_uid, AInfo.st_gid) == 0;
}

// The extended attributes of APath (AHandle when APath is empty): name and value.
// A file system without them has none; false when they cannot be read.
bool ReadAttributes(const std::string& APath, int AHandle,
                    std::vector<std::pair<std::string, std::vector<char>>>& AResult) {
  AResult.clear();
  auto List = [&](char* ABuffer, std::size_t ASize) {
    return APath.empty() ? ::flistxattr(AHandle, ABuffer, ASize) : ::listxattr(APath.c_str(), ABuffer, ASize);
  };
  auto Get = [&](const char* AName, void* ABuffer, std::size_t ASize) {
    return APath.empty() ? ::fgetxattr(AHandle, AName, ABuffer, ASize) : ::getxattr(APath.c_str(), AName, ABuffer, ASize);
  };
  std::vector<char> Names;
  for (;;) {
    const ssize_t Size = List(nullptr, 0);
    if (Size < 0)
      return errno == ENOTSUP;
    Names.resize(static_cast<std::size_t>(Size));
    const ssize_t Got = List(Names.data(), Names.size());
    if (Got >= 0) {
      Names.resize(static_cast<std::size_t>(Got));
      break;
    }
    if (errno != ERANGE) // the list grew meanwhile: ask again
      return false;
  }
  for (std::size_t At = 0; At < Names.size();) {
    const std::string Name(Names.data() + At);
    At += Name.size() + 1;
    std::vector<char> Value;
    for (;;) {
      const ssize_t Size = Get(Name.c_str(), nullptr, 0);
      if (Size < 0)
        return false;
      Value.resize(static_cast<std::size_t>(Size));
      const ssize_t Got = Get(Name.c_str(), Value.data(), Value.size());
      if (Got >= 0) {
        Value.resize(static_cast<std::size_t>(Got));
        break;
      }
      if (errno != ERANGE)
        return false;
    }
    AResult.emplace_back(Name, std::move(Value));
  }
  return true;
}

// Gives the temporary file AHandle the extended attributes of the file APath it
// replaces, its access control list among them (a colleague whom the list lets
// write must still be let write, and a group it holds to reading must not gain
// writing), and takes away those the folder gave the new file. False when that
// cannot be done: the caller then saves in place, which keeps them all.
bool TakeOverAttributes(int AHandle, const std::string& APath) {
  std::vector<std::pair<std::string, std::vector<char>>> Wanted, Given;
  if (!ReadAttributes(APath, -1, Wanted) || !ReadAttributes({}, AHandle, Given))
    return false;
  for (const auto& Entry : Given) {
    const bool Kept =
        std::any_of(Wanted.begin(), Wanted.end(), [&](const auto& AEntry) { return AEntry.first == Entry.first; });
    if (!Kept && ::fremovexattr(AHandle, Entry.first.c_str()) != 0)
      return false;
  }
  for (const auto& [Name, Value] : Wanted)
    if (::fsetxattr(AHandle, Name.c_str(), Value.data(), Value.size(), 0) != 0)
      return false;
  return true;
}

// The inode flags that say how the file system stores a file (extents, inline
// data, encryption, verity, ...) or that belong to folders alone: the file system
// sets them itself. Every other flag is the user's (no dump, no access times,
// synchronous, compression, no copy on write, secure deletion, undeletable, no
// tail merging, DAX, data journalling, and any the file system adds later).
constexpr int kStorageInodeFlags = FS_DIRTY_FL | FS_COMPRBLK_FL | FS_ENCRYPT_FL | FS_INDEX_FL | FS_IMAGIC_FL |
                                   FS_HUGE_FILE_FL | FS_EXTENT_FL | FS_VERITY_FL | FS_EA_INODE_FL |
                                   FS_EOFBLOCKS_FL | FS_INLINE_DATA_FL | int(FS_RESERVED_FL) | FS_DIRSYNC_FL |
                                   FS_TOPDIR_FL | FS_PROJINHERIT_FL | FS_CASEFOLD_FL;
// A file no one may change or only append to cannot be written in full by a new
// file either: it stays where it is and meets what a truncating open meets.
constexpr int kLockingInodeFlags = FS_IMMUTABLE_FL | FS_APPEND_FL;

// The inode flags of TakeOverInodeFlags, from the old file's handle AOld.
bool TakeOverFlagsFrom(int AHandle, int AOld) {
  int Old = 0;
  if (::ioctl(AOld, FS_IOC_GETFLAGS, &Old) != 0)
    return errno == ENOTTY || errno == ENOTSUP || errno == EINVAL;
  if ((Old & kLockingInodeFlags) != 0)
    return false;
  int Given = 0;
  if (::ioctl(AHandle, FS_IOC_GETFLAGS, &Given) != 0)
    return (Old & ~kStorageInodeFlags) == 0;
  const int Wanted = (Given & kStorageInodeFlags) | (Old & ~kStorageInodeFlags);
  if (Wanted == Given)
    return true;
  int Set = Wanted;
  if (::ioctl(AHandle, FS_IOC_SETFLAGS, &Set) != 0)
    return false;
  // A file system may take a flag without an error and still not keep it.
  int Now = 0;
  return ::ioctl(AHandle, FS_IOC_GETFLAGS, &Now) == 0 && (Now & ~kStorageInodeFlags) == (Old & ~kStorageInodeFlags);
}

// The attributes beside the inode flags (FS_IOC_FSGETXATTR) that the file system
// sets itself, or that only folders use.
constexpr unsigned kStorageXFlags = FS_XFLAG_PREALLOC | FS_XFLAG_HASATTR | FS_XFLAG_RTINHERIT | FS_XFLAG_PROJINHERIT |
                                    FS_XFLAG_NOSYMLINKS | FS_XFLAG_EXTSZINHERIT;

// Gives the (still empty) temporary file AHandle what the file AOld keeps beside
// its inode flags: XFS's own flags (no defragmenting, file streams, real time,
// extent size hints, ...), its extent size hints and its project id, which a
// folder that passes on its project would give the new file in place of the old
// one's. A file system without them has none to keep. False when they cannot be
// made equal, and for a file of another project than the one its folder passes
// on, which XFS lets no file be renamed into (such a file is saved in place).
bool TakeOverFsAttributes(int AHandle, int AOld, const std::string& APath) {
  fsxattr Old {};
  if (::ioctl(AOld, FS_IOC_FSGETXATTR, &Old) != 0)
    return errno == ENOTTY || errno == ENOTSUP || errno == EINVAL;
  const std::string Dir = std::filesystem::path(APath).parent_path().string();
  const int Folder = ::open(Dir.empty() ? "." : Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  fsxattr Passed {};
  const bool Known = Folder >= 0 && ::ioctl(Folder, FS_IOC_FSGETXATTR, &Passed) == 0;
  if (Folder >= 0)
    ::close(Folder);
  if (Known && (Passed.fsx_xflags & FS_XFLAG_PROJINHERIT) && Passed.fsx_projid != Old.fsx_projid)
    return false;
  auto Same = [&](const fsxattr& AOther) {
    return (AOther.fsx_xflags & ~kStorageXFlags) == (Old.fsx_xflags & ~kStorageXFlags) &&
           AOther.fsx_projid == Old.fsx_projid && AOther.fsx_extsize == Old.fsx_extsize &&
           AOther.fsx_cowextsize == Old.fsx_cowextsize;
  };
  fsxattr Given {};
  if (::ioctl(AHandle, FS_IOC_FSGETXATTR, &Given) != 0)
    return false;
  if (Same(Given))
    return true;
  fsxattr Wanted = Given;
  Wanted.fsx_xflags = (Given.fsx_xflags & kStorageXFlags) | (Old.fsx_xflags & ~kStorageXFlags);
  Wanted.fsx_projid = Old.fsx_projid;
  Wanted.fsx_extsize = Old.fsx_extsize;
  Wanted.fsx_cowextsize = Old.fsx_cowextsize;
  if (::ioctl(AHandle, FS_IOC_FSSETXATTR, &Wanted) != 0)
    return false;
  fsxattr Now {};
  return ::ioctl(AHandle, FS_IOC_FSGETXATTR, &Now) == 0 && Same(Now);
}

// Gives the (still empty) temporary file AHandle the inode flags of the file APath
// it replaces, all the user's flags, and takes away those the folder gave it that
// the old file lacks (a folder with secure deletion or no tail merging passes them
// to new files; a truncating open keeps the old file's), and then the attributes
// beside them (TakeOverFsAttributes). A file system without inode flags has none
// to keep. False when the flags cannot be read or made equal: the caller then
// saves in place, which keeps them.
bool TakeOverInodeFlags(int AHandle, const std::string& APath) {
  const int OldHandle = ::open(APath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (OldHandle < 0)
    return errno != EACCES && errno != EPERM; // a file the user may only write keeps its flags in place
  const bool Taken = TakeOverFlagsFrom(AHandle, OldHandle) && TakeOverFsAttributes(AHandle, OldHandle, APath);
  ::close(OldHandle);
  return Taken;
}

// Makes the temporary file AHandle replace the existing regular file APath that
// AInfo describes as saving over it in place would: the same owner and group, the
// same inode flags, the same extended attributes and the same mode. False when the
// user may not carry one of them over.
bool TakeOverFile(int AHandle, const std::string& APath, const struct stat& AInfo) {
  // The owner first: a change of owner clears the set-user and set-group bits and
  // the file capabilities, and the mode last, so that it agrees with the access
  // control list as it did on the old file.
  return TakeOverOwner(AHandle, AInfo) && TakeOverInodeFlags(AHandle, APath) &&
         TakeOverAttributes(AHandle, APath) && ::fchmod(AHandle, AInfo.st_mode & 07777) == 0;
}

// Whether the folder of ATarget lets entries only be added (chattr +a): a
// temporary file could be made there but neither renamed nor removed again.
bool FolderAppendOnly(const std::string& ATarget) {
  const std::string Dir = std::filesystem::path(ATarget).parent_path().string();
  const char* Folder = Dir.empty() ? "." : Dir.c_str();
  struct statx Info {};
  if (::statx(AT_FDCWD, Folder, 0, STATX_BASIC_STATS, &Info) == 0 && (Info.stx_attributes_mask & STATX_ATTR_APPEND))
    return (Info.stx_attributes & STATX_ATTR_APPEND) != 0;
  // A file system that does not report it through statx may through the folder's flags.
  const int Handle = ::open(Folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Handle < 0)
    return false;
  int Flags = 0;
  const bool Got = ::ioctl(Handle, FS_IOC_GETFLAGS, &Flags) == 0;
  ::close(Handle);
  return Got && (Flags & FS_APPEND_FL) != 0;
}

// Removes a file the save made (its temporary file, a copy of old contents, or a
// new file that failed), while its handle is still open where the save has one:
// a user-space server (FUSE) learns of a close only after the close returned,
// and a file removed before the server learned of its close is only hidden,
// under a name of the server's own (".fuse_hidden..."), and may stay so for good.
// Removed while open, the file is hidden at once and goes as the server learns
// of the close. Should its folder refuse the removal after all (its flags
// changed meanwhile, or a new file in an append-only folder), the file at least
// holds none of the contents.
void RemoveMadeFile(const std::string& APath) {
  if (::unlink(APath.c_str()) != 0 && ::truncate(APath.c_str(), 0) != 0) {
    // Nothing more can be done with it.
  }
}

// Writes ABytes into an existing target that is not a regular file (a named pipe,
// a device) as a truncating open does: such a target has no contents to keep
// whole, and a file renamed over it would replace the pipe or device node itself.
// Opening a pipe waits for its reader, as it does for any writer.
void WriteIntoTarget(const std::string& APath, const std::string& AName, std::span<const std::uint8_t> ABytes) {
  const int Handle = ::open(APath.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
  if (Handle < 0)
    throw EFCreateError(fmt::format("Cannot create file \"{}\". {}", AName, ErrorText(errno)));
  if (!WriteAll(Handle, ABytes.data(), ABytes.size())) {
    const int Error = errno ? errno : EIO;
    ::close(Handle);
    throw EWriteError(fmt::format("Cannot write file \"{}\". {}", AName, ErrorText(Error)));
  }
  if (::close(Handle) != 0)
    throw EWriteError(fmt::format("Cannot write file \"{}\". {}", AName, ErrorText(errno)));
}

// Creates the temporary file beside ATarget, under a new unique name, and answers
// its handle (-1 and errno when the folder refuses it). A file that is to be new
// is opened with the mode 0666 like any new file, so that the folder's default
// access control list applies or else the umask; one that replaces an existing file
// starts private and takes the old file's attributes over (TakeOverFile).
int CreateTempBeside(const std::string& ATarget, bool AReplaces, std::string& ATemp) {
  static constexpr char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 Random{std::random_device{}()};
  for (int Attempt = 0; Attempt < 100; ++Attempt) {
    ATemp = ATarget + ".";
    for (int I = 0; I < 6; ++I)
      ATemp += Letters[Random() % (sizeof(Letters) - 1)];
    const int Handle = ::open(ATemp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, AReplaces ? 0600 : 0666);
    if (Handle >= 0 || errno != EEXIST)
      return Handle;
  }
  errno = EEXIST;
  return -1;
}

// The whole contents of APath (a temporary file that could not be renamed).
std::vector<std::uint8_t> ReadBack(const std::string& APath, const std::string& AName) {
  std::vector<std::uint8_t> Bytes;
  const int Handle = ::open(APath.c_str(), O_RDONLY | O_CLOEXEC);
  if (Handle >= 0) {
    std::uint8_t Chunk[65536];
    for (;;) {
      const ssize_t Got = ::read(Handle, Chunk, sizeof(Chunk));
      if (Got < 0 && errno == EINTR)
        continue;
      if (Got <= 0) {
        const int Error = Got < 0 ? errno : 0;
        ::close(Handle);
        if (Error == 0)
          return Bytes;
        errno = Error;
        break;
      }
      Bytes.insert(Bytes.end(), Chunk, Chunk + Got);
    }
  }
  throw EWriteError(fmt::format("Cannot write file \"{}\". {}", AName, ErrorText(errno)));
}

void SyncFolderOf(const std::string& AFileName) {
  // Makes a rename durable; a failure here leaves a complete file either way.
  const std::string Dir = std::filesystem::path(AFileName).parent_path().string();
  const int DirHandle = ::open(Dir.empty() ? "." : Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (DirHandle >= 0) {
    ::fsync(DirHandle);
    ::close(DirHandle);
  }
}

// The folder where a copy of a file's old contents is kept when it cannot lie
// beside the file: the user's temporary folder ($TMPDIR when it names a folder,
// else /tmp).
std::string TempFolder() {
  const char* Dir = std::getenv("TMPDIR");
  struct stat Info {};
  if (Dir && *Dir == '/' && ::stat(Dir, &Info) == 0 && S_ISDIR(Info.st_mode))
    return Dir;
  return "/tmp";
}

// Copies and overwrites go a chunk at a time, each chunk a step a test can make
// fail, so that a failure can strike part-way as a full disk does.
constexpr std::size_t kChunk = 64 * 1024;

// Writes ACount bytes of AData at AAt of AHandle. AReached, when given, grows to
// the end of what was written (a write that fails writes nothing). False with
// errno.
bool WriteAt(int AHandle, off_t AAt, const std::uint8_t* AData, std::size_t ACount, off_t* AReached = nullptr) {
  while (ACount > 0) {
    const std::size_t Step = std::min(ACount, kChunk);
    if (InjectedFailure(TFaultStep::FileWrite))
      return false;
    for (std::size_t Done = 0; Done < Step;) {
      const ssize_t Put = ::pwrite(AHandle, AData + Done, Step - Done, AAt + off_t(Done));
      if (Put < 0 && errno == EINTR)
        continue;
      if (Put < 0)
        return false;
      Done += static_cast<std::size_t>(Put);
      if (AReached)
        *AReached = std::max(*AReached, AAt + off_t(Done));
    }
    AData += Step;
    AAt += off_t(Step);
    ACount -= Step;
  }
  return true;
}

// Reads ACount bytes at AAt of AHandle; a file that ends early changed meanwhile
// and fails (EIO). False with errno.
bool ReadAt(int AHandle, off_t AAt, std::uint8_t* ABuffer, std::size_t ACount) {
  for (std::size_t Done = 0; Done < ACount;) {
    const ssize_t Got = ::pread(AHandle, ABuffer + Done, ACount - Done, AAt + off_t(Done));
    if (Got < 0 && errno == EINTR)
      continue;
    if (Got <= 0) {
      if (Got == 0)
        errno = EIO;
      return false;
    }
    Done += static_cast<std::size_t>(Got);
  }
  return true;
}

// The ranges [from, to) of the first ASize bytes of AHandle that hold data; the
// rest are holes. A file system that cannot tell holes gives one range for all.
std::vector<std::pair<off_t, off_t>> DataRanges(int AHandle, off_t ASize) {
  std::vector<std::pair<off_t, off_t>> Ranges;
  for (off_t At = 0; At < ASize;) {
    const off_t Data = ::lseek(AHandle, At, SEEK_DATA);
    if (Data < 0 && errno == ENXIO)
      break; // a hole up to the end
    if (Data < 0) {
      Ranges.emplace_back(At, ASize);
      break;
    }
    if (Data >= ASize)
      break;
    const off_t Hole = ::lseek(AHandle, Data, SEEK_HOLE);
    const off_t To = Hole < 0 ? ASize : std::min(Hole, ASize);
    Ranges.emplace_back(Data, To);
    At = To;
  }
  return Ranges;
}

// Copies the first ASize bytes of AFrom into the empty file ATo, holes as holes.
// False with errno.
bool CopyBytes(int AFrom, int ATo, off_t ASize) {
  std::vector<std::uint8_t> Buffer(kChunk);
  for (const auto& [From, To] : DataRanges(AFrom, ASize))
    for (off_t At = From; At < To;) {
      const std::size_t Count = static_cast<std::size_t>(std::min<off_t>(To - At, off_t(kChunk)));
      if (!ReadAt(AFrom, At, Buffer.data(), Count) || !WriteAt(ATo, At, Buffer.data(), Count))
        return false;
      At += off_t(Count);
    }
  return ::ftruncate(ATo, ASize) == 0;
}

// Whether an error making a copy is the place's own, which another place may not
// meet: no room, no rights, no such folder, a name too long for it.
bool PlaceRefuses(int AError) {
  return AError == ENOSPC || AError == EDQUOT || AError == EFBIG || AError == EACCES || AError == EPERM ||
         AError == EROFS || AError == ENOENT || AError == ENOTDIR || AError == ENAMETOOLONG || AError == EEXIST;
}

// A copy of a file's old contents, kept while the file is overwritten in place,
// to be put back should the overwrite fail. An empty file needs none.
struct TKeptCopy {
  std::string Path;
  int Handle = -1;
  bool Shared = false; // a clone sharing the file's blocks: put back the same way, at no cost in space
};

// Removes the copy, before its handle is closed (RemoveMadeFile).
void DropCopy(const TKeptCopy& ACopy) {
  if (!ACopy.Path.empty())
    RemoveMadeFile(ACopy.Path);
  if (ACopy.Handle >= 0)
    ::close(ACopy.Handle);
}

// Keeps a copy of the first ASize bytes of the file AHandle (at APath): first
// beside the file as a clone that shares its blocks, where the file system has
// such clones (btrfs, XFS). That copy takes no room, and it is the one that can
// be put back on a full disk where an overwrite takes new blocks for the old
// ones. Else a copy of the bytes, in the user's temporary folder first, which
// takes no room on the file's own disk, and then, when that folder refuses it,
// beside the file. Never beside a file in a folder marked append-only, where the
// copy could not be removed again.
// Raises EWriteError, before the file is touched, when no copy can be made.
TKeptCopy KeepCopy(int AHandle, const std::string& APath, off_t ASize, const std::string& AName) {
  if (ASize == 0)
    return {};
  int Error = 0;
  auto Attempt = [&](const std::string& ANear, bool AClone, TKeptCopy& ACopy) {
    ACopy.Handle = CreateTempBeside(ANear, true, ACopy.Path);
    if (ACopy.Handle < 0) {
      Error = errno;
      return false;
    }
    ACopy.Shared = AClone;
    if ((AClone ? ::ioctl(ACopy.Handle, FICLONE, AHandle) == 0 : CopyBytes(AHandle, ACopy.Handle, ASize)) &&
        ::fsync(ACopy.Handle) == 0)
      return true;
    if (!AClone) // a file system without clones is no reason to give
      Error = errno;
    DropCopy(ACopy);
    ACopy = {};
    return false;
  };
  const bool Beside = !FolderAppendOnly(APath);
  // A user-space file system (FUSE) has no clones: no trial file is made there.
  struct statfs Fs {};
  const bool Clones = ::fstatfs(AHandle, &Fs) != 0 || Fs.f_type != FUSE_SUPER_MAGIC;
  TKeptCopy Copy;
  if (Beside && Clones && Attempt(APath, true, Copy))
    return Copy;
  // Named after the file, so that a copy that must be kept shows whose it is.
  const std::string InTemp = TempFolder() + "/" + ExtractFileName(APath).substr(0, 200);
  if (Attempt(InTemp, false, Copy))
    return Copy;
  // Only a failure of the temporary folder itself (no room, no rights, no such
  // folder) is a reason to try beside the file; an input/output error is not.
  if (Beside && PlaceRefuses(Error) && Attempt(APath, false, Copy))
    return Copy;
  throw EWriteError(fmt::format("Cannot write file \"{}\". No copy of its old contents could be kept: {}", AName,
                                ErrorText(Error)));
}

// Whether a write over the file AHandle's own blocks may take new ones: a file
// system that writes every changed block anew (btrfs, and the log-structured
// ones), and a user-space or network server, which may ask for free blocks for
// every write. There, putting old contents back needs room as the overwrite does.
bool WritesTakeNewBlocks(const struct statfs& AFs) {
  switch (static_cast<unsigned long>(AFs.f_type)) {
  case BTRFS_SUPER_MAGIC:
  case NILFS_SUPER_MAGIC:
  case F2FS_SUPER_MAGIC:
  case FUSE_SUPER_MAGIC:
  case NFS_SUPER_MAGIC:
  case CIFS_SUPER_MAGIC:
  case SMB2_SUPER_MAGIC:
    return true;
  default:
    return false;
  }
}

// What a quota group must leave beyond the new and the old contents: the
// metadata that writing them and putting them back asks of it as they go.
constexpr std::uint64_t kQuotaMetadata = 256 * 1024;

// Raises EWriteError, before the file AHandle on btrfs (AFs) is touched, where a
// quota group with a limit holds its subvolume and may not leave room for the new
// contents and for the old ones written back over them. A quota group counts
// every block written until the file system commits, so that an overwrite it
// stops leaves no room to put the old contents back, not even by a clone: the
// room must be there before the first byte. Where the groups' room cannot be
// read the file is not written over in place at all.
void RefuseBeyondQuota(int AHandle, const struct statfs& AFs, off_t AOldSize, off_t ANewSize, const std::string& AName) {
  const TQuotaRoom Room = BtrfsQuotaRoom(AHandle);
  if (!Room.Unknown.empty())
    throw EWriteError(fmt::format("Cannot write file \"{}\". The room its quota group leaves cannot be read ({}), so "
                                  "it is not written over in place",
                                  AName, Room.Unknown));
  if (!Room.Limited)
    return;
  const std::uint64_t Unit = AFs.f_bsize ? std::uint64_t(AFs.f_bsize) : 4096;
  auto Blocks = [&](off_t ASize) { return (std::uint64_t(ASize) + Unit - 1) / Unit * Unit; };
  if (Room.Bytes >= Blocks(ANewSize) + Blocks(AOldSize) + kQuotaMetadata)
    return;
  throw EWriteError(fmt::format("Cannot write file \"{}\". {}: its quota group has no room to put its old contents "
                                "back should the overwrite fail",
                                AName, ErrorText(EDQUOT)));
}

// Raises EWriteError, before the file AHandle is touched, where the overwrite of
// its AOldSize bytes by ANewSize ones could fail for want of room and putting the
// old contents back, which would then take new blocks too, could fail as well: a
// file system that writes blocks anew with no clone in ACopy, which puts back at
// no cost in space. The disk must have room for the new contents and for the old
// ones, which a failed flush makes write back whole.
void RefuseWithoutRoomToPutBack(int AHandle, const TKeptCopy& ACopy, off_t AOldSize, off_t ANewSize,
                                const std::string& AName) {
  struct statfs Fs {};
  if (::fstatfs(AHandle, &Fs) != 0)
    return;
  if (static_cast<unsigned long>(Fs.f_type) == BTRFS_SUPER_MAGIC)
    RefuseBeyondQuota(AHandle, Fs, AOldSize, ANewSize, AName);
  if (AOldSize == 0 || ACopy.Shared || !WritesTakeNewBlocks(Fs))
    return;
  const unsigned long long Unit = Fs.f_frsize ? Fs.f_frsize : Fs.f_bsize;
  const unsigned long long Needed = static_cast<unsigned long long>(ANewSize) + static_cast<unsigned long long>(AOldSize);
  if (Fs.f_bavail >= (Needed + Unit - 1) / Unit)
    return;
  throw EWriteError(fmt::format("Cannot write file \"{}\". {} to put its old contents back should the overwrite fail",
                                AName, ErrorText(ENOSPC)));
}

// Puts the old contents kept in ACopy back over the file AHandle, whose first
// AReached bytes (at most) the overwrite changed, at its old size AOldSize, and
// flushes them. A clone is cloned back; bytes are written back only where the
// overwrite reached, holes as holes (or zeros, where holes cannot be punched),
// so that the blocks the file already has are all it needs. False with errno.
bool PutBack(int AHandle, const TKeptCopy& ACopy, off_t AOldSize, off_t AReached) {
  // What the file grew by goes first, so that its blocks are free again for a
  // file system that asks for free blocks for every write (a user-space server).
  struct stat Info {};
  if (::fstat(AHandle, &Info) == 0 && Info.st_size > AOldSize && ::ftruncate(AHandle, AOldSize) != 0)
    return false;
  const bool Cloned = ACopy.Shared && ::ioctl(AHandle, FICLONE, ACopy.Handle) == 0;
  if (!Cloned && ACopy.Handle >= 0) {
    const off_t End = std::min(AReached, AOldSize);
    std::vector<std::uint8_t> Buffer(kChunk);
    const std::vector<std::uint8_t> Zeros(kChunk, 0);
    // A server that asks for free blocks for a whole write (a user-space file
    // system) may still take it in pieces of a block.
    auto WriteBack = [&](off_t AAt, const std::uint8_t* AData, std::size_t ACount) {
      if (WriteAt(AHandle, AAt, AData, ACount))
        return true;
      if (errno != ENOSPC && errno != EDQUOT)
        return false;
      constexpr std::size_t kPiece = 4096;
      for (std::size_t Done = 0; Done < ACount; Done += kPiece)
        if (!WriteAt(AHandle, AAt + off_t(Done), AData + Done, std::min(kPiece, ACount - Done)))
          return false;
      return true;
    };
    // A hole of the old file, which the overwrite may have filled.
    auto Clear = [&](off_t AFrom, off_t ATo) {
      if (AFrom >= ATo || ::fallocate(AHandle, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, AFrom, ATo - AFrom) == 0)
        return true;
      for (off_t At = AFrom; At < ATo; At += off_t(kChunk))
        if (!WriteBack(At, Zeros.data(), static_cast<std::size_t>(std::min<off_t>(ATo - At, off_t(kChunk)))))
          return false;
      return true;
    };
    // The holes first, which may give blocks back, then the data.
    const std::vector<std::pair<off_t, off_t>> Data = DataRanges(ACopy.Handle, End);
    off_t At = 0;
    for (const auto& [From, To] : Data) {
      if (!Clear(At, From))
        return false;
      At = To;
    }
    if (!Clear(At, End))
      return false;
    for (const auto& [From, To] : Data)
      for (At = From; At < To;) {
        const std::size_t Count = static_cast<std::size_t>(std::min<off_t>(To - At, off_t(kChunk)));
        if (!ReadAt(ACopy.Handle, At, Buffer.data(), Count) || !WriteBack(At, Buffer.data(), Count))
          return false;
        At += off_t(Count);
      }
  }
  return ::ftruncate(AHandle, AOldSize) == 0 && ::fsync(AHandle) == 0;
}

// Makes the new file APath (a name too long for a temporary name beside it) with
// ABytes; a failure removes it again.
void CreateInPlace(const std::string& APath, const std::string& AName, std::span<const std::uint8_t> ABytes) {
  const int Handle = ::open(APath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (Handle < 0)
    throw EFCreateError(fmt::format("Cannot create file \"{}\". {}", AName, ErrorText(errno)));
  auto Fail = [&](const char* AStep, int AError) {
    RemoveMadeFile(APath);
    ::close(Handle);
    throw EWriteError(fmt::format("Cannot {} file \"{}\". {}", AStep, AName, ErrorText(AError)));
  };
  if (!WriteAt(Handle, 0, ABytes.data(), ABytes.size()))
    Fail("write", errno);
  if (::fsync(Handle) != 0)
    Fail("flush", errno);
  if (::close(Handle) != 0) {
    const int Error = errno;
    RemoveMadeFile(APath);
    throw EWriteError(fmt::format("Cannot write file \"{}\". {}", AName, ErrorText(Error)));
  }
  SyncFolderOf(APath);
}

// Writes ABytes over the contents of the existing file APath, which keeps its
// names, owner, mode and everything else it is. Its old contents are copied
// first (KeepCopy); should the overwrite fail part-way (a full disk, a size limit,
// an input/output error), they are put back from the copy, and should even that
// fail, the copy stays and the error names it. The copy goes once the new
// contents are whole and flushed. AName is the name that messages give. ACreate
// makes a new file instead (a name too long for a temporary name beside it).
void OverwriteInPlace(const std::string& APath, const std::string& AName, std::span<const std::uint8_t> ABytes,
                      bool ACreate = false) {
  if (ACreate)
    return CreateInPlace(APath, AName, ABytes);
  int Handle = ::open(APath.c_str(), O_RDWR | O_CLOEXEC);
  if (Handle < 0) {
    const int Error = errno;
    // A file the user may write but not read cannot be copied first.
    const int WriteOnly = Error == EACCES ? ::open(APath.c_str(), O_WRONLY | O_CLOEXEC) : -1;
    if (WriteOnly >= 0) {
      ::close(WriteOnly);
      throw EWriteError(fmt::format("Cannot write file \"{}\". No copy of its old contents could be kept: {}", AName,
                                    ErrorText(Error)));
    }
    throw EFCreateError(fmt::format("Cannot create file \"{}\". {}", AName, ErrorText(Error)));
  }
  struct stat Info {};
  if (::fstat(Handle, &Info) != 0) {
    const int Error = errno;
    ::close(Handle);
    throw EWriteError(fmt::format("Cannot write file \"{}\". {}", AName, ErrorText(Error)));
  }
  const off_t OldSize = Info.st_size;
  const off_t NewSize = static_cast<off_t>(ABytes.size());
  TKeptCopy Copy;
  try {
    Copy = KeepCopy(Handle, APath, OldSize, AName);
  } catch (...) {
    ::close(Handle);
    throw;
  }
  try {
    RefuseWithoutRoomToPutBack(Handle, Copy, OldSize, NewSize, AName);
  } catch (...) {
    ::close(Handle);
    DropCopy(Copy);
    throw;
  }
  off_t Reached = 0; // how far the overwrite may have changed the file
  auto Fail = [&](const char* AStep, int AError) {
    if (Handle < 0)
      Handle = ::open(APath.c_str(), O_RDWR | O_CLOEXEC);
    const bool Back = Handle >= 0 && PutBack(Handle, Copy, OldSize, Reached);
    const int BackError = errno;
    if (Handle >= 0)
      ::close(Handle);
    if (Back) {
      DropCopy(Copy);
      throw EWriteError(fmt::format("Cannot {} file \"{}\". {}", AStep, AName, ErrorText(AError)));
    }
    if (Copy.Path.empty()) // an empty file, which needs no copy
      throw EWriteError(fmt::format("Cannot {} file \"{}\". {}. It could not be made empty again ({})", AStep, AName,
                                    ErrorText(AError), ErrorText(BackError)));
    ::close(Copy.Handle);
    throw EWriteError(fmt::format("Cannot {} file \"{}\". {}. Its old contents could not be put back ({}) and are "
                                  "kept in \"{}\"",
                                  AStep, AName, ErrorText(AError), ErrorText(BackError), Copy.Path));
  };
  if (!WriteAt(Handle, 0, ABytes.data(), ABytes.size(), &Reached))
    Fail("write", errno);
  if (NewSize < OldSize) {
    Reached = OldSize; // the old tail goes
    if (::ftruncate(Handle, NewSize) != 0)
      Fail("write", errno);
  }
  // A failed flush may have lost any page written: all is put back.
  if (::fsync(Handle) != 0) {
    Reached = OldSize;
    Fail("flush", errno);
  }
  if (::close(Handle) != 0) {
    const int Error = errno;
    Handle = -1;
    Reached = OldSize;
    Fail("write", Error);
  }
  DropCopy(Copy);
}

} // namespace

std::string SaveTargetOf(const std::string& AFileName) {
  namespace fs = std::filesystem;
  fs::path Path = AFileName;
  for (int Hop = 0; Hop < 40; ++Hop) {
    std::error_code Error;
    if (!fs::is_symlink(fs::symlink_status(Path, Error)))
      return Path.string();
    const fs::path Target = fs::read_symlink(Path, Error);
    if (Error || Target.empty())
      return Path.string();
    Path = Target.is_absolute() ? Target : Path.parent_path() / Target;
  }
  throw EFCreateError(fmt::format("Cannot create file \"{}\". {}", AFileName, ErrorText(ELOOP)));
}

void WriteFileAtomically(const std::string& AFileName, std::span<const std::uint8_t> ABytes) {
  const std::string Target = SaveTargetOf(AFileName);
  struct stat Existing {};
  const bool Exists = ::stat(Target.c_str(), &Existing) == 0;
  if (Exists)
    RefuseUnwritable(Target, AFileName, Existing);
  if (Exists && !S_ISREG(Existing.st_mode))
    return WriteIntoTarget(Target, AFileName, ABytes);
  if (Exists && HasOtherNames(Existing))
    return OverwriteInPlace(Target, AFileName, ABytes);
  if (FolderAppendOnly(Target))
    return OverwriteInPlace(Target, AFileName, ABytes, !Exists);
  const bool Replaces = Exists;
  std::string Temp;
  const int Handle = CreateTempBeside(Target, Replaces, Temp);
  if (Handle < 0) {
    const int Error = errno;
    // A name of up to 255 bytes is valid, but the temporary name adds 7.
    if (Error == ENAMETOOLONG)
      return OverwriteInPlace(Target, AFileName, ABytes, !Exists);
    if (Replaces && FolderRefuses(Error))
      return OverwriteInPlace(Target, AFileName, ABytes);
    // The user's own name: the temporary name is none the user chose.
    throw EFCreateError(fmt::format("Cannot create file \"{}\". {}", AFileName, ErrorText(Error)));
  }

  if (Replaces && !TakeOverFile(Handle, Target, Existing)) {
    RemoveMadeFile(Temp);
    ::close(Handle);
    return OverwriteInPlace(Target, AFileName, ABytes);
  }
  auto Fail = [&](const char* AStep, int AError) {
    RemoveMadeFile(Temp);
    ::close(Handle);
    throw EWriteError(fmt::format("Cannot {} file \"{}\". {}", AStep, AFileName, ErrorText(AError)));
  };
  if (!WriteAll(Handle, ABytes.data(), ABytes.size()))
    Fail("write", errno ? errno : EIO);
  if (::fsync(Handle) != 0)
    Fail("flush", errno);
  if (::close(Handle) != 0) {
    const int Error = errno;
    RemoveMadeFile(Temp);
    throw EWriteError(fmt::format("Cannot write file \"{}\". {}", AFileName, ErrorText(Error)));
  }
  if (InjectedFailure(TFaultStep::FileRename) || std::rename(Temp.c_str(), Target.c_str()) != 0) {
    const int Error = errno;
    RemoveMadeFile(Temp);
    if (Exists && RenameRefused(Error))
      return OverwriteInPlace(Target, AFileName, ABytes);
    throw EWriteError(fmt::format("Cannot replace file \"{}\". {}", AFileName, ErrorText(Error)));
  }
  SyncFolderOf(Target);
}

void WriteFileAtomically(const std::string& AFileName, std::string_view AText) {
  WriteFileAtomically(AFileName, std::span(reinterpret_cast<const std::uint8_t*>(AText.data()), AText.size()));
}

TAtomicFileStream::TTarget TAtomicFileStream::OpenTarget(const std::string& AFileName) {
  TTarget Result;
  Result.Path = SaveTargetOf(AFileName);
  struct stat Existing {};
  const bool Exists = ::stat(Result.Path.c_str(), &Existing) == 0;
  if (Exists && !S_ISREG(Existing.st_mode)) {
    // A device or a pipe has no contents to protect, and renaming over it would
    // replace the device itself (as WriteIntoTarget).
    Result.Handle = ::open(Result.Path.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
    if (Result.Handle < 0)
      throw EFCreateError(fmt::format("Cannot create file \"{}\". {}", AFileName, ErrorText(errno)));
    return Result;
  }
  // Refused at once, before anything is made, not at Commit.
  if (Exists)
    RefuseUnwritable(Result.Path, AFileName, Existing);
  // A file saved in place collects its bytes in memory first: the old contents
  // are overwritten only by Commit, once the whole new contents are there.
  auto InMemory = [&](bool ACreate) {
    if (ACreate) {
      // A new file needs its folder; refused at once, as a temporary file would be.
      const std::string Dir = std::filesystem::path(Result.Path).parent_path().string();
      if (::faccessat(AT_FDCWD, Dir.empty() ? "." : Dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        throw EFCreateError(fmt::format("Cannot create file \"{}\". {}", AFileName, ErrorText(errno)));
    }
    Result.Handle = ::memfd_create("vorlane-save", MFD_CLOEXEC);
    if (Result.Handle < 0)
      throw EFCreateError(fmt::format("Cannot create file \"{}\". {}", AFileName, ErrorText(errno)));
    Result.InPlace = true;
    Result.Create = ACreate;
    return Result;
  };
  if (Exists && HasOtherNames(Existing))
    return InMemory(false);
  if (FolderAppendOnly(Result.Path))
    return InMemory(!Exists);
  std::string Temp;
  Result.Handle = CreateTempBeside(Result.Path, Exists, Temp);
  if (Result.Handle < 0) {
    const int Error = errno;
    // A name of up to 255 bytes is valid, but the temporary name adds 7.
    if (Error == ENAMETOOLONG)
      return InMemory(!Exists);
    if (Exists && FolderRefuses(Error))
      return InMemory(false);
    throw EFCreateError(fmt::format("Cannot create file \"{}\". {}", AFileName, ErrorText(Error)));
  }
  if (Exists && !TakeOverFile(Result.Handle, Result.Path, Existing)) {
    RemoveMadeFile(Temp);
    ::close(Result.Handle);
    return InMemory(false);
  }
  Result.Temp = std::move(Temp);
  return Result;
}

TAtomicFileStream::TAtomicFileStream(const std::string& AFileName) : TAtomicFileStream(AFileName, OpenTarget(AFileName)) {}

TAtomicFileStream::TAtomicFileStream(const std::string& AFileName, TTarget ATarget)
    : TFileStream(ATarget.Handle, AFileName), FPath(std::move(ATarget.Path)), FTemp(std::move(ATarget.Temp)),
      FInPlace(ATarget.InPlace), FCreate(ATarget.Create) {}

TAtomicFileStream::~TAtomicFileStream() {
  if (!FCommitted && !FTemp.empty())
    RemoveMadeFile(FTemp);
}

void TAtomicFileStream::Commit() {
  if (FCommitted)
    return;
  if (FInPlace) {
    std::vector<std::uint8_t> Bytes(static_cast<std::size_t>(Size()));
    Seek(0, soBeginning);
    ReadBuffer(Bytes.data(), std::int64_t(Bytes.size()));
    CloseHandle();
    OverwriteInPlace(FPath, FileName(), Bytes, FCreate);
    FCommitted = true;
    return;
  }
  if (FTemp.empty()) {
    CloseHandle();
    FCommitted = true;
    return;
  }
  FlushToDisk();
  CloseHandle();
  if (InjectedFailure(TFaultStep::FileRename) || std::rename(FTemp.c_str(), FPath.c_str()) != 0) {
    const int Error = errno;
    struct stat Existing {};
    if (!RenameRefused(Error) || ::stat(FPath.c_str(), &Existing) != 0 || !S_ISREG(Existing.st_mode))
      throw EWriteError(fmt::format("Cannot replace file \"{}\". {}", FileName(), ErrorText(Error)));
    // Written in place instead, from the complete temporary file.
    const std::vector<std::uint8_t> Bytes = ReadBack(FTemp, FileName());
    RemoveMadeFile(FTemp);
    FTemp.clear();
    OverwriteInPlace(FPath, FileName(), Bytes);
    FCommitted = true;
    return;
  }
  FCommitted = true;
  SyncFolderOf(FPath);
}

} // namespace Vorlane
