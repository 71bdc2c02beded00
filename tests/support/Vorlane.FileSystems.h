#pragma once
// File systems of a test's own, and the users and flags that saves meet there:
// a small tmpfs or ramfs, a loop-mounted ext2, ext4, XFS or btrfs image, an ext2
// image mounted in user space (FUSE), the file system identity of another user,
// the user's temporary folder, inode flags. Mounting needs root; each guard says
// why it could not be had.

#include "Vorlane.Platform.IOUtils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/fsuid.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace Vorlane::Testing {

/// The ways of writing a file in full or not at all, as the savers call them.
struct TAtomicWay {
  const char* Name;
  void (*Write)(const std::string& AFileName, std::string_view AText);
};
inline const TAtomicWay kAtomicWays[] = {
    {"WriteFileAtomically", [](const std::string& F, std::string_view T) { WriteFileAtomically(F, T); }},
    {"TAtomicFileStream",
     [](const std::string& F, std::string_view T) {
       TAtomicFileStream Stream(F);
       Stream.WriteBuffer(T.data(), std::int64_t(T.size()));
       Stream.Commit();
     }},
};

/// A file system of its own, of ABytes, mounted on AMountPoint for the guard's
/// lifetime: a disk that fills up. Only root may mount one. AType "ramfs" gives a
/// file system without a size limit and without fallocate of its own.
class TSmallDisk {
public:
  TSmallDisk(const std::filesystem::path& AMountPoint, std::size_t ABytes, const char* AType = "tmpfs")
      : FPath(AMountPoint) {
    std::filesystem::create_directories(FPath);
    const std::string Options =
        std::string(AType) == "tmpfs" ? "size=" + std::to_string(ABytes) + ",mode=0755" : std::string("mode=0755");
    if (::mount("vorlane-small-disk", FPath.c_str(), AType, MS_NOSUID | MS_NODEV, Options.c_str()) == 0)
      FMounted = true;
    else
      FError = std::strerror(errno);
  }
  ~TSmallDisk() {
    if (FMounted)
      ::umount2(FPath.c_str(), MNT_DETACH);
  }
  TSmallDisk(const TSmallDisk&) = delete;
  TSmallDisk& operator=(const TSmallDisk&) = delete;
  bool Mounted() const { return FMounted; }
  const std::string& Error() const { return FError; }

private:
  std::filesystem::path FPath;
  bool FMounted = false;
  std::string FError;
};

/// A disk image of ABytes made with mkfs beside AMountPoint and mounted there for
/// the guard's lifetime: AType "ext2", "ext4" (blocks of ABlockSize bytes,
/// nothing kept back for root), "xfs" (blocks of ABlockSize bytes, clones of
/// files sharing their blocks; at least 300 MiB), "btrfs" (at least 114 MiB)
/// through a loop device, or "fuse2fs", an ext2 image served in user space as a
/// network file system's server disk would be. ext2 has no fallocate, and neither
/// ext2 nor ext4 clones files; XFS and btrfs write a changed block of a cloned
/// file anew, as btrfs does every block. The user-space server has its default
/// options: a file removed while the server still counts it open is only hidden
/// (".fuse_hidden..."), and the server learns of a close only after the close
/// returned, so that a save leaving such a file behind shows. Needs root, the file
/// system's tools (e2fsprogs, xfsprogs, btrfs-progs, fuse2fs) and loop devices or
/// /dev/fuse.
class TLoopDisk {
public:
  TLoopDisk(const std::filesystem::path& AMountPoint, std::size_t ABytes, const char* AType, int ABlockSize = 1024)
      : FPath(AMountPoint), FImage(AMountPoint.string() + ".img") {
    const std::string Type = AType;
    std::filesystem::create_directories(FPath);
    std::filesystem::remove(FImage);
    {
      const int Handle = ::open(FImage.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (Handle < 0 || ::ftruncate(Handle, off_t(ABytes)) != 0) {
        FError = "cannot make the image " + FImage.string() + ": " + std::strerror(errno);
        if (Handle >= 0)
          ::close(Handle);
        return;
      }
      ::close(Handle);
    }
    const std::string Image = "'" + FImage.string() + "'";
    const std::string Block = std::to_string(ABlockSize);
    std::string Make, Package;
    if (Type == "xfs") {
      Make = "mkfs.xfs -q -f -b size=" + Block + " -m reflink=1 " + Image;
      Package = "xfsprogs";
    } else if (Type == "btrfs") {
      Make = "mkfs.btrfs -q -f " + Image;
      Package = "btrfs-progs";
    } else {
      Make = "mkfs." + (Type == "fuse2fs" ? std::string("ext2") : Type) + " -q -F -m 0 -b " + Block + " " + Image;
      Package = "e2fsprogs";
    }
    Make += " >/dev/null 2>&1";
    if (std::system(Make.c_str()) != 0) {
      FError = "\"" + Make + "\" failed (is " + Package + " installed?)";
      return;
    }
    const std::string Mount =
        (Type == "fuse2fs" ? "fuse2fs " + Image + " '" + FPath.string() + "' -o rw,nodev,nosuid"
                           : "mount -o loop,nodev,nosuid -t " + Type + " " + Image + " '" + FPath.string() + "'") +
        " >/dev/null 2>&1";
    if (std::system(Mount.c_str()) != 0) {
      FError = "\"" + Mount + "\" failed (" +
               (Type == "fuse2fs" ? "is fuse2fs installed, and /dev/fuse there?" : "no loop device?") + ")";
      return;
    }
    FMounted = true;
  }
  ~TLoopDisk() {
    // The loop device goes with the mount (mount sets it to clear itself), and
    // the user-space server with its mount.
    if (FMounted)
      ::umount2(FPath.c_str(), 0);
    std::error_code Error;
    std::filesystem::remove(FImage, Error);
  }
  TLoopDisk(const TLoopDisk&) = delete;
  TLoopDisk& operator=(const TLoopDisk&) = delete;
  bool Mounted() const { return FMounted; }
  const std::string& Error() const { return FError; }

private:
  std::filesystem::path FPath;
  std::filesystem::path FImage;
  bool FMounted = false;
  std::string FError;
};

/// Fills the file system of AFolder with one file ("filler") until no byte more
/// fits, then gives AFree bytes back. Most of the room is taken at once where
/// the file system reserves space ahead (fallocate), the rest byte by byte.
inline void FillUp(const std::filesystem::path& AFolder, off_t AFree = 0) {
  const int Handle = ::open((AFolder / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(Handle, 0);
  // Space freed a moment ago shows only once the file system has written it out.
  ::syncfs(Handle);
  struct statvfs Room {};
  constexpr off_t kMargin = 1024 * 1024;
  if (::fstatvfs(Handle, &Room) == 0 && off_t(Room.f_bavail * Room.f_frsize) > 2 * kMargin &&
      ::fallocate(Handle, 0, 0, off_t(Room.f_bavail * Room.f_frsize) - kMargin) == 0)
    ::lseek(Handle, 0, SEEK_END);
  const std::vector<char> Block(4096, 'f');
  while (::write(Handle, Block.data(), Block.size()) > 0) {
  }
  while (::write(Handle, Block.data(), 1) > 0) {
  }
  if (AFree > 0) {
    const off_t Size = ::lseek(Handle, 0, SEEK_END);
    ASSERT_GE(Size, AFree);
    ASSERT_EQ(::ftruncate(Handle, Size - AFree), 0);
  }
  ::fsync(Handle);
  ::syncfs(Handle);
  ::close(Handle);
}

/// For its lifetime, the user's temporary folder ($TMPDIR) is AFolder.
class TTempFolder {
public:
  explicit TTempFolder(const std::filesystem::path& AFolder) {
    if (const char* Previous = std::getenv("TMPDIR")) {
      FHad = true;
      FPrevious = Previous;
    }
    ::setenv("TMPDIR", AFolder.c_str(), 1);
  }
  ~TTempFolder() {
    if (FHad)
      ::setenv("TMPDIR", FPrevious.c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

private:
  bool FHad = false;
  std::string FPrevious;
};

/// Runs AWrite with the file system identity of the user AUid in the group AGid
/// (the calling thread only; the kernel checks that identity like any user's and
/// grants it none of root's rights).
template <class F> void AsUser(uid_t AUid, gid_t AGid, F AWrite) {
  ::setfsgid(AGid);
  ::setfsuid(AUid);
  EXPECT_EQ(static_cast<uid_t>(::setfsuid(std::uint32_t(-1))), AUid);
  AWrite();
  ::setfsuid(0);
  ::setfsgid(0);
}

/// The inode flags of APath (FS_IOC_GETFLAGS); -1 when the file system has none.
inline long InodeFlags(const std::string& APath) {
  const int Handle = ::open(APath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  int Flags = 0;
  const int Result = Handle >= 0 ? ::ioctl(Handle, FS_IOC_GETFLAGS, &Flags) : -1;
  if (Handle >= 0)
    ::close(Handle);
  return Result == 0 ? Flags : -1;
}

/// Sets the inode flags of APath (a file or a folder) to AFlags; false with errno
/// when the file system or the user may not.
inline bool SetInodeFlags(const std::string& APath, int AFlags) {
  const int Handle = ::open(APath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (Handle < 0)
    return false;
  int Flags = AFlags;
  const bool Done = ::ioctl(Handle, FS_IOC_SETFLAGS, &Flags) == 0;
  const int Error = errno;
  ::close(Handle);
  errno = Error;
  return Done;
}

/// The attributes beside the inode flags of APath (FS_IOC_FSGETXATTR: XFS's own
/// flags, extent size hints, project id); all zero when the file system has none.
inline fsxattr FsAttributes(const std::string& APath) {
  fsxattr Result {};
  const int Handle = ::open(APath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (Handle < 0 || ::ioctl(Handle, FS_IOC_FSGETXATTR, &Result) != 0)
    Result = {};
  if (Handle >= 0)
    ::close(Handle);
  return Result;
}

/// Sets them (FS_IOC_FSSETXATTR); false with errno when the file system or the
/// user may not.
inline bool SetFsAttributes(const std::string& APath, const fsxattr& AAttributes) {
  const int Handle = ::open(APath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (Handle < 0)
    return false;
  fsxattr Attributes = AAttributes;
  const bool Done = ::ioctl(Handle, FS_IOC_FSSETXATTR, &Attributes) == 0;
  const int Error = errno;
  ::close(Handle);
  errno = Error;
  return Done;
}

} // namespace Vorlane::Testing
