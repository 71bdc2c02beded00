#pragma once
// Files, folders and path text. Path splitting treats both "/" and "\" as
// delimiters, so paths written on Windows still resolve; paths this layer
// builds use "/".

#include "Vorlane.Platform.Streams.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace Vorlane {

inline constexpr char PathDelim = '/';

/// True for an existing file that is not a folder (links are followed).
[[nodiscard]] bool FileExists(const std::string& AFileName);
[[nodiscard]] bool DirectoryExists(const std::string& ADirectory);
/// Creates the folder and any missing parents; true when the folder exists afterwards.
bool ForceDirectories(const std::string& ADirectory);
/// Removes a file; false when it could not be removed.
bool DeleteFile(const std::string& AFileName);
/// Renames (moves) a file, replacing an existing target; false on failure.
bool RenameFile(const std::string& AOldName, const std::string& ANewName);

[[nodiscard]] bool IsPathDelimiter(char C);
/// Everything up to and including the last delimiter ("" when there is none).
[[nodiscard]] std::string ExtractFilePath(std::string_view AFileName);
/// ExtractFilePath without the trailing delimiter, except for the root "/".
[[nodiscard]] std::string ExtractFileDir(std::string_view AFileName);
/// Everything after the last delimiter.
[[nodiscard]] std::string ExtractFileName(std::string_view AFileName);
/// The extension of the name part, with its dot ("" when there is none).
[[nodiscard]] std::string ExtractFileExt(std::string_view AFileName);
/// Replaces the extension of the name part (or appends AExtension).
[[nodiscard]] std::string ChangeFileExt(std::string_view AFileName, std::string_view AExtension);
/// Appends "/" unless the path already ends in a delimiter. An empty path stays
/// empty, so that a bare file name keeps meaning "in the current folder".
[[nodiscard]] std::string IncludeTrailingPathDelimiter(std::string_view APath);
[[nodiscard]] std::string ExcludeTrailingPathDelimiter(std::string_view APath);

/// Path of APath relative to the folder ABaseDir, with "/" and ".." as needed
/// ("tex/a.png", "../shared/b.png"). Both are compared after removing "." and
/// ".." segments. A relative APath is returned unchanged (as it is not known
/// what it is relative to); APath equal to ABaseDir gives ".".
[[nodiscard]] std::string ExtractRelativePath(std::string_view ABaseDir, std::string_view APath);

struct TPath {
  /// Joins two paths with one "/"; an empty part gives the other, and a rooted
  /// APath2 ("/x", "\x", "C:\x") is returned unchanged.
  [[nodiscard]] static std::string Combine(std::string_view APath1, std::string_view APath2);
  /// True for "/x", "\x" and drive paths such as "C:\x" or "C:/x".
  [[nodiscard]] static bool IsPathRooted(std::string_view APath);
};

/// The working folder, without a trailing delimiter.
[[nodiscard]] std::string GetCurrentDir();
/// The folder of the running program (from /proc/self/exe), without a trailing delimiter.
[[nodiscard]] std::string ExecutableDir();
/// $XDG_DATA_HOME when set to an absolute path, else ~/.local/share; no trailing delimiter.
[[nodiscard]] std::string AppDataDir();

/// The file a save of AFileName writes: a symbolic link is followed (a chain of
/// them too), so that the save writes the linked file and the link stays; a link
/// whose file does not exist yet names the file to create. Raises EFCreateError
/// for a loop of links.
[[nodiscard]] std::string SaveTargetOf(const std::string& AFileName);

/// Replaces the file's contents with ABytes so that a reader sees either the old
/// file or the whole new one: the bytes go to a temporary file beside the target,
/// which is flushed to the disk and then renamed over the target. On failure the
/// temporary file is removed, the old file stays as it was, and EFCreateError
/// (temporary file) or EWriteError (writing, flushing, renaming) names the path.
/// A new file gets what any new file of its folder gets (the folder's default
/// access control list, else the mode 0666 less the umask, and the inode flags the
/// folder passes on); a replaced one keeps its mode, owner, group, every inode flag
/// the user sets (no dump, no access time, no copy on write, synchronous,
/// compression, secure deletion, undeletable, no tail merging, DAX, ...) and none
/// the folder would give a new file, XFS's own flags (no defragmenting, file
/// streams, extent size hints, ...), extent size hints and project id (not the
/// project of a folder that passes its own on), and the extended attributes the user may read
/// (its access control list among them), as a file written over in place does.
/// Attributes the user cannot list are not kept: "trusted.*" ones, which only
/// root sees, are lost when another user saves the file.
/// A symbolic link is followed: the file it points to is written (created when
/// missing) and the link stays. An existing target that is no regular file (a
/// named pipe, a device) is written into as a truncating open writes it (a pipe
/// waits for its reader), never replaced; a folder fails with EFCreateError. An
/// existing file that the user may not write is refused before anything is made
/// (EFCreateError "Cannot write file "NAME". The file is read-only"); a file whose
/// mode lets nobody write it counts as read-only for root too. These are written
/// in place: a file with several names (hard links); a file whose owner, group,
/// inode flags or extended attributes the user may not give the temporary file
/// (only root may give a file away, a file moves only to a group the user is in,
/// and some flags and attributes need rights of their own); a file marked
/// append-only (which then fails as a truncating open does); an existing file
/// whose folder refuses the temporary file or its rename (a shared folder with the
/// sticky bit, where only the owner may replace a file that others may write); any
/// file, new or old, in a folder marked append-only, where a temporary file could
/// be neither renamed nor removed; and a file whose name leaves no room for the
/// temporary name's 7 more bytes. Before such a file is overwritten, a copy of
/// its old contents is kept: beside it as a clone that shares its blocks where
/// the file system has such clones (btrfs, XFS), else in the user's temporary
/// folder ($TMPDIR, else /tmp), else, when that folder has no room or no rights
/// for it, beside the file (never in an append-only folder). The copy is the
/// saver's alone (mode 0600), named after the file with a dot and six letters
/// more. When no copy can be made (a full disk, a file the user may write but not
/// read) the save is refused before it writes (EWriteError "Cannot write file
/// "NAME". No copy of its old contents could be kept: REASON"). Where putting
/// the old contents back takes new blocks as the overwrite does (btrfs with no
/// clone, nilfs2, f2fs, a user-space or network mount), the disk must have room
/// for the new contents and the old ones together, else the save is refused
/// before it writes (EWriteError "Cannot write file "NAME". No space left on
/// device to put its old contents back should the overwrite fail"). On btrfs with
/// quotas on, the file's quota groups must leave room for the new contents and
/// the old ones together (a clone does not help there: the groups count the
/// overwritten blocks until the file system commits), else the save is refused
/// before it writes (EWriteError "Cannot write file "NAME". Disk quota exceeded:
/// its quota group has no room to put its old contents back should the overwrite
/// fail"); where their room cannot be read, the file is not written over in place
/// at all. When the
/// overwrite fails part-way (a full disk, a size limit, an input/output error),
/// the old contents are put back from the copy;
/// when even that fails, the copy stays and the error names it ("... Its old
/// contents could not be put back (REASON) and are kept in "COPY""). The copy is
/// removed once the new contents are whole and flushed.
void WriteFileAtomically(const std::string& AFileName, std::span<const std::uint8_t> ABytes);
void WriteFileAtomically(const std::string& AFileName, std::string_view AText);

/// A file written in full or not at all. The bytes go to a temporary file beside
/// the target; Commit flushes it to the disk and renames it over the target.
/// Destroyed without Commit, the temporary file is removed and the target stays
/// as it was. A target that exists but is not a regular file (a device, a pipe)
/// cannot be replaced and is written into, as by WriteFileAtomically. Links,
/// read-only files, owners and groups, inode flags, files with several names,
/// writable files in folders that refuse new entries or their rename, append-only
/// folders, and names too long for a temporary name are treated as by
/// WriteFileAtomically: where the file is written in place, the bytes
/// collect in memory (or in the temporary file) and Commit writes them over the
/// file. Errors name the target: EFCreateError when the file may not be written
/// or the temporary file cannot be made (a read-only folder), EWriteError from
/// writing and from Commit.
class TAtomicFileStream : public TFileStream {
public:
  explicit TAtomicFileStream(const std::string& AFileName);
  ~TAtomicFileStream() override;

  void Commit();

private:
  struct TTarget {
    int Handle = -1;
    std::string Path;     // the file written: the target of a symbolic link
    std::string Temp;     // empty when the target is written in place
    bool InPlace = false; // the handle collects the bytes that Commit writes over the file
    bool Create = false;  // in place, as a new file (a name too long for a temporary name)
  };
  static TTarget OpenTarget(const std::string& AFileName);
  TAtomicFileStream(const std::string& AFileName, TTarget ATarget);

  std::string FPath;
  std::string FTemp;
  bool FInPlace = false;
  bool FCreate = false;
  bool FCommitted = false;
};

/// Creates a new, empty, uniquely named file in ADirectory and returns its path.
/// Raises EFCreateError when the folder does not allow it.
[[nodiscard]] std::string MakeUniqueTempFile(const std::string& ADirectory);

} // namespace Vorlane
