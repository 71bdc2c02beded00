#pragma once
// ZIP archives over files or memory. Reads never write; changes are committed as
// a whole when the archive closes, through a temporary file that replaces the old
// one (or a new buffer for a memory archive), so a failure or a kill part-way
// leaves the previous archive intact.

#include "Vorlane.Platform.Streams.h"
#include "Vorlane.Platform.SysUtils.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Vorlane {

/// Raised for a file that is not a ZIP archive, a damaged entry, a missing entry,
/// a change to an archive opened for reading, and I/O failures.
class EZipException : public Exception {
public:
  using Exception::Exception;
};

enum class TZipMode { zmClosed, zmRead, zmReadWrite, zmWrite };

/// What the archive's directory tells of one entry.
struct TZipHeader {
  std::string FileName;
  std::uint16_t CompressionMethod = 0; ///< 0 stored, 8 deflated
  std::uint32_t CRC32 = 0;
  std::uint64_t CompressedSize = 0;
  std::uint64_t UncompressedSize = 0;
  std::int64_t ModifiedTime = 0; ///< seconds since 1970-01-01 UTC
};

/// One ZIP archive. Entry names are used exactly as stored; nothing here maps
/// them to paths, so a hostile name never reaches the file system.
///
/// Open and Close nest: an Open on an archive that is already open for the same
/// target counts up, and only the matching outermost Close commits.
class TZipFile {
public:
  TZipFile();
  TZipFile(const TZipFile&) = delete;
  TZipFile& operator=(const TZipFile&) = delete;
  /// Closes the archive; a failing commit is dropped here (call Close to see it).
  ~TZipFile();

  /// Opens a file. zmRead needs an existing archive and opens it read-only;
  /// zmReadWrite opens it or starts a new one when the file is missing or empty;
  /// zmWrite always starts a new, empty archive.
  void Open(const std::string& AFileName, TZipMode AMode);
  /// Opens the archive held in AStream (its whole contents; empty starts a new
  /// one). A commit replaces the stream's contents and leaves it at position 0.
  /// AStream stays the caller's: freed while the archive is open, the archive still
  /// reads what it holds, and a commit fails with EZipException.
  void Open(TStream& AStream, TZipMode AMode);
  /// Ends one Open. The outermost Close commits the changes (a new archive counts
  /// as changed, so it is written even without entries) or, with none, writes
  /// nothing. Every commit writes the whole archive anew; a memory archive whose
  /// new bytes would not open again with every entry counts as a failed commit.
  /// When the commit fails the archive closes unchanged and EZipException is
  /// raised.
  void Close();
  /// Ends the archive at once, whatever the nesting, dropping every change since it
  /// was opened: the target keeps its previous archive.
  void Abandon() noexcept;
  /// Whether the open archive has changes that the outermost Close would write.
  [[nodiscard]] bool HasChanges() const noexcept;

  TZipMode Mode() const { return FMode; }
  bool IsOpen() const { return FMode != TZipMode::zmClosed; }

  /// Live entries, in directory order; entries deleted in this session are gone
  /// and added ones follow the others.
  int FileCount() const { return int(FNames.size()); }
  const std::vector<std::string>& FileNames() const { return FNames; }
  /// Index of the entry named exactly AName; without one, of the first entry whose
  /// name equals AName without regard to the case of ASCII letters; -1 when there
  /// is none.
  [[nodiscard]] int IndexOf(std::string_view AName) const;
  [[nodiscard]] bool FileExists(std::string_view AName) const { return IndexOf(AName) >= 0; }
  /// Raises EZipException for an index out of range.
  [[nodiscard]] TZipHeader FileInfo(int AIndex) const;

  /// Appends the entry's uncompressed bytes to AStream in 1 MiB blocks and
  /// rewinds AStream to 0. Returns the entry's header. A missing entry, damaged
  /// data or a failed checksum raises EZipException.
  TZipHeader Read(std::string_view AName, TStream& AStream);
  TZipHeader Read(int AIndex, TStream& AStream);
  /// Adds a deflated entry holding the whole of AData (read from its start).
  /// An entry of exactly that name must not exist: callers delete first.
  void Add(TStream& AData, const std::string& AName);
  /// Removes the entry at AIndex; the removal reaches the archive on commit.
  void Delete(int AIndex);
  /// Removes the first entry IndexOf finds; nothing happens without one.
  void Delete(std::string_view AName);

  /// Copies the archive's committed bytes. An open archive with changes commits
  /// them first and stays open. Raises EZipException when no archive has been
  /// opened yet. A file target is replaced atomically.
  void SaveToStream(TStream& AStream);
  void SaveToFile(const std::string& AFileName);

private:
  struct TState;
  void OpenArchive();
  void Commit();
  void Discard() noexcept;
  void RequireOpen() const;
  void RequireWritable() const;
  void ReloadNames();
  [[nodiscard]] std::vector<std::uint8_t> CommittedBytes() const;

  std::unique_ptr<TState> FState;
  TZipMode FMode = TZipMode::zmClosed;
  int FOpenCount = 0;
  std::vector<std::string> FNames;
};

} // namespace Vorlane
