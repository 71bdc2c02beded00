// The saves of IOUtils: a file written in full or not at all (WriteFileAtomically,
// TAtomicFileStream), over a temporary file renamed into place or, where that
// cannot keep what the file is, over the file itself after its space is reserved.

#include "Vorlane.Platform.IOUtils.h"

#include "Vorlane.Platform.FaultPoints.h"
#include "Vorlane.Platform.SysUtils.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace Vorlane {

namespace {

// What SetReportedBlockSize put in the file system's place; 0 when nothing.
long GReportedBlockSize = 0;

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

// The file a save writes: a symbolic link is followed (a chain of them too) so
// that the save writes the linked file and the link stays; a link whose file does
// not exist yet names the file to create.
std::string ResolveLinks(const std::string& AFileName) {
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

// A file with other names (hard links) is saved in place: a new file renamed over
// one name would leave the others with the old contents.
bool HasOtherNames(const struct stat& AInfo) { return S_ISREG(AInfo.st_mode) && AInfo.st_nlink > 1; }

// Whether a failure to make the temporary file is the folder refusing it, where
// an existing file may still be written in place.
bool FolderRefuses(int AError) { return AError == EACCES || AError == EPERM; }

// Whether a refused rename leaves the in-place save: a shared folder with the
// sticky bit lets only the owner replace a file that others may still write, and
// a file mounted on its own cannot be replaced at all.
bool RenameRefused(int AError) { return AError == EACCES || AError == EPERM || AError == EBUSY; }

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

// Gives the (still empty) temporary file AHandle the inode flags of the file APath
// it replaces, all the user's flags, and takes away those the folder gave it that
// the old file lacks (a folder with secure deletion or no tail merging passes them
// to new files; a truncating open keeps the old file's). A file system without
// inode flags has none to keep. False when the flags cannot be read or made equal:
// the caller then saves in place, which keeps them.
bool TakeOverInodeFlags(int AHandle, const std::string& APath) {
  int Old = 0;
  const int OldHandle = ::open(APath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (OldHandle < 0)
    return errno != EACCES && errno != EPERM; // a file the user may only write keeps its flags in place
  const int Got = ::ioctl(OldHandle, FS_IOC_GETFLAGS, &Old);
  const int GetError = errno;
  ::close(OldHandle);
  if (Got != 0)
    return GetError == ENOTTY || GetError == ENOTSUP || GetError == EINVAL;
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

// Removes a file the save made (its temporary file, or a new file that failed).
// Should its folder refuse that after all (its flags changed meanwhile, or a new
// file in an append-only folder), the file at least holds none of the contents.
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

// The step of a reserve made block by block: the file system's allocation unit,
// at most 4 KiB, as the C library's own stand-in steps. A network or user-space
// file system reports its transfer size as the block size (an NFS mount its write
// size, 128 KiB to 1 MiB): a byte written per such "block" would reserve one real
// block in 32 or 256. The smaller of the two sizes a file system reports is taken.
off_t ReserveStep(int AHandle) {
  long Unit = GReportedBlockSize;
  if (Unit <= 0) {
    struct statfs Fs {};
    if (::fstatfs(AHandle, &Fs) == 0 && Fs.f_bsize > 0)
      Unit = static_cast<long>(Fs.f_bsize);
    struct stat Info {};
    if (::fstat(AHandle, &Info) == 0 && Info.st_blksize > 0 && (Unit <= 0 || Info.st_blksize < Unit))
      Unit = static_cast<long>(Info.st_blksize);
  }
  return std::clamp<off_t>(Unit, 512, 4096);
}

// The ranges of the file AHandle below AEnd that hold data (offset, length), from
// the file system's map of the file, which needs no read access. False when the
// file system keeps no such map.
bool DataExtents(int AHandle, off_t AEnd, std::vector<std::pair<off_t, off_t>>& AExtents) {
  AExtents.clear();
  constexpr std::size_t kBatch = 64;
  // 8-byte words, so that the map and its extents are aligned.
  std::vector<std::uint64_t> Buffer((sizeof(fiemap) + kBatch * sizeof(fiemap_extent)) / sizeof(std::uint64_t) + 1);
  auto* Map = reinterpret_cast<fiemap*>(Buffer.data());
  off_t At = 0;
  while (At < AEnd) {
    std::fill(Buffer.begin(), Buffer.end(), 0);
    Map->fm_start = static_cast<std::uint64_t>(At);
    Map->fm_length = static_cast<std::uint64_t>(AEnd - At);
    Map->fm_flags = FIEMAP_FLAG_SYNC; // delayed allocations are mapped first
    Map->fm_extent_count = kBatch;
    if (::ioctl(AHandle, FS_IOC_FIEMAP, Map) != 0)
      return false;
    if (Map->fm_mapped_extents == 0)
      return true;
    for (std::uint32_t I = 0; I < Map->fm_mapped_extents; ++I) {
      const fiemap_extent& Extent = Map->fm_extents[I];
      AExtents.emplace_back(static_cast<off_t>(Extent.fe_logical), static_cast<off_t>(Extent.fe_length));
      At = static_cast<off_t>(Extent.fe_logical + Extent.fe_length);
      if (Extent.fe_flags & FIEMAP_EXTENT_LAST)
        return true;
    }
  }
  return true;
}

// Gives the file AHandle (of AOldSize bytes) room for ANewSize bytes from its
// start, holes included, so that a full disk fails before an old byte changes.
// Answers 0 or the error. A file system without fallocate of its own (ramfs,
// ext2, ext3, NFS version 3, many FUSE mounts) gets a zero byte written into every
// block that may not hold data yet: past the old end, and where the old contents
// read zero (a hole, or zeros that stay zeros). A handle that may not read (a file
// the user may only write) learns the holes from the file system's map of the
// file; where there is no such map the save is refused before it writes (EACCES),
// as the old contents could not be kept whole on a full disk. Each byte written is
// a step a test can make fail; the bytes are flushed at the end, so that a file
// system that allocates late (NFS) reports a full disk here too.
int ReserveSpace(int AHandle, off_t AOldSize, off_t ANewSize) {
  // A test makes this step stand for a file system without fallocate.
  bool Unsupported = false;
  try {
    FaultPoint(TFaultStep::FileAllocate);
  } catch (const EInjectedFault&) {
    Unsupported = true;
  }
  if (!Unsupported) {
    if (::fallocate(AHandle, 0, 0, ANewSize) == 0)
      return 0;
    if (errno != EOPNOTSUPP && errno != ENOSYS)
      return errno;
  }
  const off_t Block = ReserveStep(AHandle);
  bool Readable = true;
  std::vector<std::pair<off_t, off_t>> Data; // when not Readable
  bool Wrote = false;
  // One byte in each block; the last one is the file's last byte, which sets the size.
  for (off_t At = (ANewSize - 1) % Block; At < ANewSize; At += Block) {
    if (At < AOldSize) {
      bool Hole = false;
      if (Readable) {
        std::uint8_t Byte = 0;
        const ssize_t Got = ::pread(AHandle, &Byte, 1, At);
        if (Got < 0 && errno == EINTR) {
          At -= Block;
          continue;
        }
        if (Got < 0 && errno != EBADF)
          return errno;
        if (Got < 0) {
          Readable = false;
          if (!DataExtents(AHandle, std::min(AOldSize, ANewSize), Data))
            return EACCES;
        } else {
          Hole = Got == 1 && Byte == 0;
        }
      }
      if (!Readable)
        Hole = std::none_of(Data.begin(), Data.end(), [At](const auto& AExtent) {
          return At >= AExtent.first && At - AExtent.first < AExtent.second;
        });
      if (!Hole)
        continue;
    }
    if (InjectedFailure(TFaultStep::FileWrite))
      return errno;
    ssize_t Put;
    do
      Put = ::pwrite(AHandle, "", 1, At);
    while (Put < 0 && errno == EINTR);
    if (Put != 1)
      return Put < 0 ? errno : EIO;
    Wrote = true;
  }
  if (Wrote && ::fdatasync(AHandle) != 0)
    return errno;
  return 0;
}

// Writes ABytes over the contents of the existing file APath, which keeps its
// names, owner and mode. A longer file first reserves the space it grows by, so
// a full disk or a size limit fails before an old byte is overwritten and leaves
// the old contents whole. An input/output error while overwriting is the one
// failure that can leave the file mixed: the folder (or the other names) allows
// no second copy to rename over it. AName is the name that messages give.
// ACreate makes a new file instead (a name too long for a temporary name beside
// it); a failure removes that file again.
void OverwriteInPlace(const std::string& APath, const std::string& AName, std::span<const std::uint8_t> ABytes,
                      bool ACreate = false) {
  // Read access too where the user has it: reserving space on a file system
  // without fallocate of its own reads the old blocks (see ReserveSpace).
  const int Flags = O_CLOEXEC | (ACreate ? O_CREAT | O_EXCL : 0);
  int Handle = ::open(APath.c_str(), O_RDWR | Flags, 0666);
  if (Handle < 0 && errno == EACCES && !ACreate)
    Handle = ::open(APath.c_str(), O_WRONLY | Flags, 0666);
  if (Handle < 0)
    throw EFCreateError(fmt::format("Cannot create file \"{}\". {}", AName, ErrorText(errno)));
  auto Fail = [&](const char* AStep, int AError) {
    ::close(Handle);
    if (ACreate)
      RemoveMadeFile(APath);
    throw EWriteError(fmt::format("Cannot {} file \"{}\". {}", AStep, AName, ErrorText(AError)));
  };
  struct stat Info {};
  if (::fstat(Handle, &Info) != 0)
    Fail("write", errno);
  const off_t OldSize = Info.st_size;
  const off_t NewSize = static_cast<off_t>(ABytes.size());
  // From the start, not only past the old end: a file with holes needs new space
  // in the middle too, and a full disk must fail before the first byte is changed.
  if (NewSize > 0) {
    const int Error = ReserveSpace(Handle, OldSize, NewSize);
    if (Error != 0) {
      if (::ftruncate(Handle, OldSize) != 0) {
        // The file keeps its old bytes; only zeros past them may remain.
      }
      Fail("write", Error);
    }
  }
  if (!WriteAll(Handle, ABytes.data(), ABytes.size())) {
    const int Error = errno ? errno : EIO;
    // A failure before the first byte leaves the old contents, at their old size.
    if (NewSize > OldSize && ::ftruncate(Handle, OldSize) != 0) {
      // Only zeros past the old bytes remain.
    }
    Fail("write", Error);
  }
  if (::ftruncate(Handle, NewSize) != 0)
    Fail("write", errno);
  if (::fsync(Handle) != 0)
    Fail("flush", errno);
  if (::close(Handle) != 0) {
    const int Error = errno;
    if (ACreate)
      RemoveMadeFile(APath);
    throw EWriteError(fmt::format("Cannot write file \"{}\". {}", AName, ErrorText(Error)));
  }
  if (ACreate)
    SyncFolderOf(APath);
}

} // namespace

void WriteFileAtomically(const std::string& AFileName, std::span<const std::uint8_t> ABytes) {
  const std::string Target = ResolveLinks(AFileName);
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
    ::close(Handle);
    RemoveMadeFile(Temp);
    return OverwriteInPlace(Target, AFileName, ABytes);
  }
  auto Fail = [&](const char* AStep, int AError) {
    ::close(Handle);
    RemoveMadeFile(Temp);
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
  Result.Path = ResolveLinks(AFileName);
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
    ::close(Result.Handle);
    RemoveMadeFile(Temp);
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

long SetReportedBlockSize(long ABytes) { return std::exchange(GReportedBlockSize, ABytes); }

} // namespace Vorlane
