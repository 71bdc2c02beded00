#pragma once
// The room a btrfs quota group leaves a file: what a save that writes over the
// file in place checks before its first byte, since a quota group runs out long
// before the disk does and free disk space says nothing of it.

#include <cstdint>
#include <string>

namespace Vorlane {

struct TQuotaRoom {
  bool Limited = false;   // a quota group with a limit holds the file's subvolume
  std::uint64_t Bytes = 0; // the least room any such group leaves, when Limited
  std::string Unknown;    // why the room cannot be read; empty when it was read
};

/// The room the quota groups of the file AHandle, which lies on btrfs, leave it:
/// its subvolume's own group and every group above the subvolumes that has a
/// limit (which subvolumes a group holds takes rights to read, so each is taken to
/// hold this one). The groups' counts are brought up to date first (the file
/// system's pending changes are committed). Read through /sys/fs/btrfs, which
/// every user may read; where that cannot be read, Unknown says why.
[[nodiscard]] TQuotaRoom BtrfsQuotaRoom(int AHandle);

} // namespace Vorlane
