#pragma once
// File systems of a test's own, and the users and flags that saves meet there:
// a small tmpfs or ramfs, a loop-mounted ext2 or ext4 image, the file system
// identity of another user, the block size a file system reports, inode flags.
// Mounting needs root; each guard says why it could not be had.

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

/// A disk image of ABytes made with mkfs (AType "ext2", "ext4"; blocks of
/// ABlockSize bytes, nothing kept back for root) beside AMountPoint and
/// loop-mounted there for the guard's lifetime. ext2 has no fallocate, so space
/// is reserved there as on a network file system. Needs root, mkfs from
/// e2fsprogs and mount with loop devices.
class TLoopDisk {
public:
  TLoopDisk(const std::filesystem::path& AMountPoint, std::size_t ABytes, const char* AType, int ABlockSize = 1024)
      : FPath(AMountPoint), FImage(AMountPoint.string() + ".img") {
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
    const std::string Make = "mkfs." + std::string(AType) + " -q -F -m 0 -b " + std::to_string(ABlockSize) + " '" +
                             FImage.string() + "' >/dev/null 2>&1";
    if (std::system(Make.c_str()) != 0) {
      FError = "\"" + Make + "\" failed (is e2fsprogs installed?)";
      return;
    }
    const std::string Mount = "mount -o loop,nodev,nosuid -t " + std::string(AType) + " '" + FImage.string() + "' '" +
                              FPath.string() + "' >/dev/null 2>&1";
    if (std::system(Mount.c_str()) != 0) {
      FError = "\"" + Mount + "\" failed (no loop device?)";
      return;
    }
    FMounted = true;
  }
  ~TLoopDisk() {
    // The loop device goes with the mount (mount sets it to clear itself).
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
/// fits, then gives AFree bytes back.
inline void FillUp(const std::filesystem::path& AFolder, off_t AFree = 0) {
  const int Handle = ::open((AFolder / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(Handle, 0);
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
  ::close(Handle);
}

/// For its lifetime, saves see ABytes as the block size that file systems report.
class TReportedBlockSize {
public:
  explicit TReportedBlockSize(long ABytes) : FPrevious(SetReportedBlockSize(ABytes)) {}
  ~TReportedBlockSize() { SetReportedBlockSize(FPrevious); }
  TReportedBlockSize(const TReportedBlockSize&) = delete;
  TReportedBlockSize& operator=(const TReportedBlockSize&) = delete;

private:
  long FPrevious;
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

} // namespace Vorlane::Testing
