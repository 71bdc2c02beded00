#include "Vorlane.Platform.Zip.h"

#include "Vorlane.Platform.FaultPoints.h"
#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.Platform.IOUtils.h"

#include <fmt/format.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>

namespace Vorlane {

namespace {

constexpr std::int64_t CopyBlockSize = 1048576;

// The end-of-central-directory record of an archive without entries. libzip
// deletes the file (or empties the buffer) when the last entry goes; an archive
// that lost its last entry must still open as an archive.
constexpr std::array<std::uint8_t, 22> EmptyArchive = {0x50, 0x4B, 0x05, 0x06};

std::string ErrorText(zip_error_t* AError) { return zip_error_strerror(AError); }

bool SameIgnoringAsciiCase(std::string_view A, std::string_view B) {
  auto Lower = [](unsigned char C) { return C >= 'A' && C <= 'Z' ? C + 32 : C; };
  return A.size() == B.size() &&
         std::equal(A.begin(), A.end(), B.begin(), [&](char X, char Y) { return Lower(X) == Lower(Y); });
}

TBytes ReadWholeStream(TStream& AStream) {
  TBytes Bytes(std::size_t(AStream.Size()));
  AStream.SetPosition(0);
  AStream.ReadBuffer(Bytes.data(), std::int64_t(Bytes.size()));
  return Bytes;
}

void ReplaceStreamContents(TStream& AStream, std::span<const std::uint8_t> ABytes) {
  AStream.SetSize(0);
  AStream.SetPosition(0);
  AStream.WriteBuffer(ABytes);
  AStream.SetPosition(0);
}

// libzip commits to a source that can clone by keeping the old bytes up to the
// end of the last unchanged entry and writing only what follows. It takes that
// end from the directory's offsets, which in an archive read tolerantly may lie
// past the old directory: the old directory and end record then stay in the new
// archive, and libzip refuses an archive with two end records that do not agree.
// This source passes everything through to the one below but cloning, so every
// commit writes the whole archive afresh.
//
// An archive in a file is written as every other save writes a file (a read-only
// file refused, links followed, a refused rename or a long name written in place,
// the old file kept on failure): the source writes through a TAtomicFileStream
// instead of the file source's own temporary file.
struct TSourceWithoutCloning {
  zip_source_t* Inner = nullptr;
  zip_error_t Error{}; // our own failures; the inner source's are passed on
  std::string Target;  // the archive's file; empty for an archive in memory
  std::unique_ptr<TAtomicFileStream> Writer;  // between the begin and the end of a write
  std::shared_ptr<std::string> WriteFailure;  // the message of a failed write, shared with the archive
  bool WriteStarted = false;                  // the present write has written its first bytes
};

// The write commands for an archive in a file.
zip_int64_t WriteToFile(TSourceWithoutCloning& AState, void* AData, zip_uint64_t ALength, zip_source_cmd_t ACommand) {
  try {
    switch (ACommand) {
    case ZIP_SOURCE_BEGIN_WRITE:
      AState.Writer = std::make_unique<TAtomicFileStream>(AState.Target);
      AState.WriteStarted = false;
      return 0;
    case ZIP_SOURCE_WRITE:
      if (!AState.Writer) break;
      // libzip writes in many small pieces; the file's write is one step.
      if (!AState.WriteStarted) {
        AState.WriteStarted = true;
        FaultPoint(TFaultStep::FileWrite);
      }
      AState.Writer->WriteBuffer(AData, std::int64_t(ALength));
      return zip_int64_t(ALength);
    case ZIP_SOURCE_SEEK_WRITE: {
      if (!AState.Writer || ALength < sizeof(zip_source_args_seek_t)) break;
      const auto* Args = static_cast<const zip_source_args_seek_t*>(AData);
      const TSeekOrigin Origin = Args->whence == SEEK_CUR ? soCurrent : Args->whence == SEEK_END ? soEnd : soBeginning;
      AState.Writer->Seek(Args->offset, Origin);
      return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
      if (!AState.Writer) break;
      return AState.Writer->Position();
    case ZIP_SOURCE_COMMIT_WRITE:
      if (!AState.Writer) break;
      AState.Writer->Commit();
      AState.Writer.reset();
      return 0;
    case ZIP_SOURCE_ROLLBACK_WRITE:
      AState.Writer.reset(); // the temporary file goes, the archive stays as it was
      return 0;
    default: break;
    }
    zip_error_set(&AState.Error, ZIP_ER_INTERNAL, 0);
  } catch (const Exception& E) {
    if (AState.WriteFailure) *AState.WriteFailure = E.Message();
    zip_error_set(&AState.Error, ZIP_ER_WRITE, 0);
  } catch (const std::bad_alloc&) {
    zip_error_set(&AState.Error, ZIP_ER_MEMORY, 0);
  }
  return -1;
}

zip_int64_t WithoutCloning(void* AState, void* AData, zip_uint64_t ALength, zip_source_cmd_t ACommand) {
  auto* State = static_cast<TSourceWithoutCloning*>(AState);
  zip_source_t* Inner = State->Inner;
  switch (ACommand) {
  case ZIP_SOURCE_OPEN:
    return zip_source_open(Inner);
  case ZIP_SOURCE_READ:
    return zip_source_read(Inner, AData, ALength);
  case ZIP_SOURCE_CLOSE:
    return zip_source_close(Inner);
  case ZIP_SOURCE_STAT:
    if (ALength < sizeof(zip_stat_t))
      return -1;
    return zip_source_stat(Inner, static_cast<zip_stat_t*>(AData)) == 0 ? zip_int64_t(sizeof(zip_stat_t)) : -1;
  case ZIP_SOURCE_ERROR:
    return zip_error_to_data(zip_error_code_zip(&State->Error) != ZIP_ER_OK ? &State->Error : zip_source_error(Inner),
                             AData, ALength);
  case ZIP_SOURCE_FREE: {
    const std::unique_ptr<TSourceWithoutCloning> Owned(State);
    zip_source_free(Inner);
    zip_error_fini(&Owned->Error);
    return 0;
  }
  case ZIP_SOURCE_REMOVE:
    // libzip removes the target only when the last entry goes, and the commit
    // writes an empty archive itself before that can happen.
    zip_error_set(&State->Error, ZIP_ER_OPNOTSUPP, 0);
    return -1;
  case ZIP_SOURCE_SEEK: {
    const auto* Args = static_cast<const zip_source_args_seek_t*>(AData);
    return ALength < sizeof(zip_source_args_seek_t) ? -1 : zip_source_seek(Inner, Args->offset, Args->whence);
  }
  case ZIP_SOURCE_TELL:
    return zip_source_tell(Inner);
  case ZIP_SOURCE_BEGIN_WRITE:
  case ZIP_SOURCE_WRITE:
  case ZIP_SOURCE_COMMIT_WRITE:
  case ZIP_SOURCE_ROLLBACK_WRITE:
  case ZIP_SOURCE_SEEK_WRITE:
  case ZIP_SOURCE_TELL_WRITE:
    if (!State->Target.empty())
      return WriteToFile(*State, AData, ALength, ACommand);
    switch (ACommand) {
    case ZIP_SOURCE_BEGIN_WRITE: return zip_source_begin_write(Inner);
    case ZIP_SOURCE_WRITE: return zip_source_write(Inner, AData, ALength);
    case ZIP_SOURCE_COMMIT_WRITE: return zip_source_commit_write(Inner);
    case ZIP_SOURCE_ROLLBACK_WRITE: zip_source_rollback_write(Inner); return 0;
    case ZIP_SOURCE_SEEK_WRITE: {
      const auto* Args = static_cast<const zip_source_args_seek_t*>(AData);
      return ALength < sizeof(zip_source_args_seek_t) ? -1 : zip_source_seek_write(Inner, Args->offset, Args->whence);
    }
    default: return zip_source_tell_write(Inner);
    }
  case ZIP_SOURCE_SUPPORTS:
    return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                           ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                           ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_COMMIT_WRITE,
                                           ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE,
                                           ZIP_SOURCE_REMOVE, ZIP_SOURCE_SUPPORTS, -1);
  default:
    return -1;
  }
}

/// Wraps AInner (taking it over, also when this fails) in a source that never clones.
zip_source_t* WrapWithoutCloning(zip_source_t* AInner, zip_error_t* AError, std::string ATarget = {},
                                 std::shared_ptr<std::string> AWriteFailure = nullptr) {
  auto State = std::make_unique<TSourceWithoutCloning>();
  State->Inner = AInner;
  State->Target = std::move(ATarget);
  State->WriteFailure = std::move(AWriteFailure);
  zip_error_init(&State->Error);
  zip_source_t* Outer = zip_source_function_create(WithoutCloning, State.get(), AError);
  if (!Outer) {
    zip_source_free(AInner);
    zip_error_fini(&State->Error);
    return nullptr;
  }
  State.release(); // the source frees it (ZIP_SOURCE_FREE)
  return Outer;
}

/// Whether ABytes open as an archive of exactly AEntryCount entries.
bool OpensWithEntries(const TBytes& ABytes, std::size_t AEntryCount) {
  zip_error_t Error;
  zip_error_init(&Error);
  zip_source_t* Source = zip_source_buffer_create(ABytes.data(), ABytes.size(), 0, &Error);
  zip_t* Archive = Source ? zip_open_from_source(Source, ZIP_RDONLY, &Error) : nullptr;
  zip_error_fini(&Error);
  if (!Archive) {
    if (Source)
      zip_source_free(Source);
    return false;
  }
  const bool Ok = zip_get_num_entries(Archive, 0) == zip_int64_t(AEntryCount);
  zip_discard(Archive);
  return Ok;
}

} // namespace

struct TZipFile::TState {
  zip_t* Archive = nullptr;
  zip_source_t* Source = nullptr; // memory archives: the buffer source, kept to read the result back
  std::string FileName;           // file archives
  bool InMemory = false;          // opened on a stream rather than a file
  TGuardedPtr<TStream> Stream;    // memory archives: the caller's, who may free it first
  TBytes Buffer;                  // memory archives: the committed bytes
  std::vector<TBytes> Pending;    // data of entries added in this session
  // Which of Pending an entry added in this session reads, by libzip index: libzip
  // reads such an entry only after the commit, the session's own reads need it before.
  std::map<zip_uint64_t, std::size_t> PendingOf;
  std::vector<zip_uint64_t> Live; // libzip index of each live entry, in directory order
  bool Changed = false;
  std::shared_ptr<std::string> WriteFailure; // file archives: why the last commit could not write the file
};

TZipFile::TZipFile() : FState(std::make_unique<TState>()) {}

TZipFile::~TZipFile() { Discard(); }

void TZipFile::Open(const std::string& AFileName, TZipMode AMode) {
  if (AMode == TZipMode::zmClosed)
    throw EZipException("cannot open a zip archive in closed mode");
  if (FOpenCount > 0) {
    if (FState->InMemory || FState->FileName != AFileName)
      throw EZipException("zip archive is already open on another target");
    if (AMode != TZipMode::zmRead && FMode == TZipMode::zmRead)
      throw EZipException("zip archive is open for reading only");
    ++FOpenCount;
    return;
  }
  *FState = TState{};
  FState->FileName = AFileName;
  FMode = AMode;
  OpenArchive();
  FOpenCount = 1;
}

void TZipFile::Open(TStream& AStream, TZipMode AMode) {
  if (AMode == TZipMode::zmClosed)
    throw EZipException("cannot open a zip archive in closed mode");
  if (FOpenCount > 0) {
    if (FState->Stream != &AStream)
      throw EZipException("zip archive is already open on another target");
    if (AMode != TZipMode::zmRead && FMode == TZipMode::zmRead)
      throw EZipException("zip archive is open for reading only");
    ++FOpenCount;
    return;
  }
  *FState = TState{};
  FState->InMemory = true;
  FState->Stream = &AStream;
  if (AMode != TZipMode::zmWrite)
    FState->Buffer = ReadWholeStream(AStream);
  FMode = AMode;
  OpenArchive();
  FOpenCount = 1;
}

void TZipFile::OpenArchive() {
  TState& S = *FState;
  int Flags = 0;
  if (FMode == TZipMode::zmRead)
    Flags = ZIP_RDONLY;
  else if (FMode == TZipMode::zmWrite)
    Flags = ZIP_CREATE | ZIP_TRUNCATE;
  else
    Flags = ZIP_CREATE;

  bool IsNew = FMode == TZipMode::zmWrite;
  if (S.InMemory) {
    IsNew = IsNew || S.Buffer.empty();
    zip_error_t Error;
    zip_error_init(&Error);
    // libzip gets a copy of its own, which it frees with the source: the source
    // outlives our buffer's contents, so it must not point into our memory.
    void* Copy = S.Buffer.empty() ? nullptr : std::malloc(S.Buffer.size());
    if (Copy)
      std::memcpy(Copy, S.Buffer.data(), S.Buffer.size());
    else if (!S.Buffer.empty())
      throw std::bad_alloc();
    zip_source_t* Buffer = zip_source_buffer_create(Copy, S.Buffer.size(), 1, &Error);
    if (!Buffer)
      std::free(Copy);
    S.Source = Buffer ? WrapWithoutCloning(Buffer, &Error) : nullptr;
    if (!S.Source) {
      const std::string Text = ErrorText(&Error);
      zip_error_fini(&Error);
      FMode = TZipMode::zmClosed;
      throw EZipException(fmt::format("cannot open zip archive in memory: {}", Text));
    }
    S.Archive = zip_open_from_source(S.Source, Flags, &Error);
    if (!S.Archive) {
      const std::string Text = ErrorText(&Error);
      zip_error_fini(&Error);
      zip_source_free(S.Source);
      S.Source = nullptr;
      FMode = TZipMode::zmClosed;
      throw EZipException(fmt::format("cannot open zip archive in memory: {}", Text));
    }
    zip_error_fini(&Error);
    // Keep the source beyond zip_close, which is where the committed bytes are read from.
    zip_source_keep(S.Source);
  } else {
    struct stat Info {};
    if (::stat(S.FileName.c_str(), &Info) != 0 || Info.st_size == 0)
      IsNew = true;
    zip_error_t Error;
    zip_error_init(&Error);
    zip_source_t* File = zip_source_file_create(S.FileName.c_str(), 0, -1, &Error);
    S.WriteFailure = std::make_shared<std::string>();
    zip_source_t* Source = File ? WrapWithoutCloning(File, &Error, S.FileName, S.WriteFailure) : nullptr;
    S.Archive = Source ? zip_open_from_source(Source, Flags, &Error) : nullptr;
    if (!S.Archive) {
      const std::string Text = ErrorText(&Error);
      zip_error_fini(&Error);
      if (Source)
        zip_source_free(Source);
      FMode = TZipMode::zmClosed;
      throw EZipException(fmt::format("cannot open zip archive \"{}\": {}", S.FileName, Text));
    }
    zip_error_fini(&Error);
  }
  // A new archive is written on close even without entries, so that the target
  // holds a valid empty archive afterwards.
  S.Changed = IsNew && FMode != TZipMode::zmRead;
  ReloadNames();
}

void TZipFile::ReloadNames() {
  TState& S = *FState;
  FNames.clear();
  S.Live.clear();
  const zip_int64_t Count = zip_get_num_entries(S.Archive, 0);
  for (zip_int64_t I = 0; I < Count; ++I) {
    // Deleted entries keep their index until the commit and answer no name.
    if (const char* Name = zip_get_name(S.Archive, zip_uint64_t(I), 0)) {
      FNames.emplace_back(Name);
      S.Live.push_back(zip_uint64_t(I));
    }
  }
}

void TZipFile::Close() {
  if (FOpenCount == 0)
    return;
  if (--FOpenCount > 0)
    return;
  try {
    Commit();
  } catch (...) {
    Discard();
    throw;
  }
  Discard();
}

void TZipFile::Abandon() noexcept { Discard(); }

bool TZipFile::HasChanges() const noexcept { return FMode != TZipMode::zmClosed && FState->Changed; }

void TZipFile::Commit() {
  TState& S = *FState;
  if (!S.Changed || FMode == TZipMode::zmRead)
    return;
  FaultPoint(TFaultStep::ZipCommit);
  if (S.InMemory && !S.Stream) throw EZipException("cannot write zip archive in memory: its stream is gone");
  if (S.Live.empty()) {
    // Left to libzip, a file would vanish; write the empty archive ourselves.
    if (S.InMemory) {
      FaultPoint(TFaultStep::ZipReplace);
      ReplaceStreamContents(*S.Stream, EmptyArchive);
      S.Buffer.assign(EmptyArchive.begin(), EmptyArchive.end());
    } else {
      try {
        WriteFileAtomically(S.FileName, std::span<const std::uint8_t>(EmptyArchive));
      } catch (const Exception& E) {
        throw EZipException(fmt::format("cannot write zip archive \"{}\": {}", S.FileName, E.Message()));
      }
    }
    S.Changed = false;
    return;
  }
  const std::size_t EntryCount = S.Live.size();
  if (S.WriteFailure) S.WriteFailure->clear();
  if (zip_close(S.Archive) != 0) {
    const std::string Text =
        S.WriteFailure && !S.WriteFailure->empty() ? *S.WriteFailure : std::string(zip_strerror(S.Archive));
    throw EZipException(S.InMemory ? fmt::format("cannot write zip archive in memory: {}", Text)
                                 : fmt::format("cannot write zip archive \"{}\": {}", S.FileName, Text));
  }
  S.Archive = nullptr;
  S.Pending.clear();
  S.PendingOf.clear();
  S.Changed = false;
  if (S.InMemory) {
    TBytes Result;
    zip_stat_t Info;
    zip_stat_init(&Info);
    bool Ok = zip_source_stat(S.Source, &Info) == 0 && (Info.valid & ZIP_STAT_SIZE) && zip_source_open(S.Source) == 0;
    if (Ok) {
      Result.resize(std::size_t(Info.size));
      Ok = zip_source_read(S.Source, Result.data(), Result.size()) == zip_int64_t(Result.size());
      zip_source_close(S.Source);
    }
    if (!Ok)
      throw EZipException("cannot read back zip archive in memory");
    // The stream keeps its previous archive unless the new one opens with every entry.
    if (!OpensWithEntries(Result, EntryCount))
      throw EZipException("cannot write zip archive in memory: the written archive does not open again");
    FaultPoint(TFaultStep::ZipReplace);
    ReplaceStreamContents(*S.Stream, Result);
    S.Buffer = std::move(Result);
  }
}

void TZipFile::Discard() noexcept {
  TState& S = *FState;
  if (S.Archive) {
    zip_discard(S.Archive);
    S.Archive = nullptr;
  }
  if (S.Source) {
    zip_source_free(S.Source);
    S.Source = nullptr;
  }
  S.Pending.clear();
  S.PendingOf.clear();
  S.Live.clear();
  FNames.clear();
  FMode = TZipMode::zmClosed;
  FOpenCount = 0;
}

void TZipFile::RequireOpen() const {
  if (FMode == TZipMode::zmClosed)
    throw EZipException("zip archive is not open");
}

void TZipFile::RequireWritable() const {
  RequireOpen();
  if (FMode == TZipMode::zmRead)
    throw EZipException("zip archive is open for reading only");
}

int TZipFile::IndexOf(std::string_view AName) const {
  // An archive may hold names that differ only in case; the one spelt exactly
  // as asked is meant, whatever stands before it.
  for (std::size_t I = 0; I < FNames.size(); ++I)
    if (FNames[I] == AName)
      return int(I);
  for (std::size_t I = 0; I < FNames.size(); ++I)
    if (SameIgnoringAsciiCase(FNames[I], AName))
      return int(I);
  return -1;
}

TZipHeader TZipFile::FileInfo(int AIndex) const {
  RequireOpen();
  if (AIndex < 0 || AIndex >= FileCount())
    throw EZipException(fmt::format("zip entry index {} out of range", AIndex));
  zip_stat_t Info;
  zip_stat_init(&Info);
  if (zip_stat_index(FState->Archive, FState->Live[std::size_t(AIndex)], 0, &Info) != 0)
    throw EZipException(fmt::format("cannot read zip entry \"{}\": {}", FNames[std::size_t(AIndex)],
                                    zip_strerror(FState->Archive)));
  TZipHeader Header;
  Header.FileName = FNames[std::size_t(AIndex)];
  if (Info.valid & ZIP_STAT_COMP_METHOD)
    Header.CompressionMethod = std::uint16_t(Info.comp_method);
  if (Info.valid & ZIP_STAT_CRC)
    Header.CRC32 = Info.crc;
  if (Info.valid & ZIP_STAT_COMP_SIZE)
    Header.CompressedSize = Info.comp_size;
  if (Info.valid & ZIP_STAT_SIZE)
    Header.UncompressedSize = Info.size;
  if (Info.valid & ZIP_STAT_MTIME)
    Header.ModifiedTime = Info.mtime;
  return Header;
}

TZipHeader TZipFile::Read(std::string_view AName, TStream& AStream) {
  RequireOpen();
  const int Index = IndexOf(AName);
  if (Index < 0)
    throw EZipException(fmt::format("zip entry \"{}\" not found", AName));
  return Read(Index, AStream);
}

TZipHeader TZipFile::Read(int AIndex, TStream& AStream) {
  TZipHeader Header = FileInfo(AIndex);
  if (const auto Added = FState->PendingOf.find(FState->Live[std::size_t(AIndex)]); Added != FState->PendingOf.end()) {
    const TBytes& Data = FState->Pending[Added->second];
    if (!Data.empty()) AStream.WriteBuffer(Data.data(), std::int64_t(Data.size()));
    AStream.SetPosition(0);
    return Header;
  }
  zip_file_t* File = zip_fopen_index(FState->Archive, FState->Live[std::size_t(AIndex)], 0);
  if (!File)
    throw EZipException(
        fmt::format("cannot read zip entry \"{}\": {}", Header.FileName, zip_strerror(FState->Archive)));
  std::vector<std::uint8_t> Block(std::size_t(std::min<std::uint64_t>(Header.UncompressedSize, CopyBlockSize)) + 1);
  try {
    for (;;) {
      const zip_int64_t Count = zip_fread(File, Block.data(), Block.size());
      if (Count < 0)
        throw EZipException(fmt::format("cannot read zip entry \"{}\": {}", Header.FileName,
                                        zip_error_strerror(zip_file_get_error(File))));
      if (Count == 0)
        break;
      AStream.WriteBuffer(Block.data(), Count);
    }
  } catch (...) {
    zip_fclose(File);
    throw;
  }
  zip_fclose(File);
  AStream.SetPosition(0);
  return Header;
}

void TZipFile::Add(TStream& AData, const std::string& AName) {
  RequireWritable();
  TState& S = *FState;
  TBytes Data = ReadWholeStream(AData);
  FaultPoint(TFaultStep::ZipAdd);
  zip_source_t* Source = zip_source_buffer(S.Archive, Data.data(), Data.size(), 0);
  if (!Source)
    throw EZipException(fmt::format("cannot add zip entry \"{}\": {}", AName, zip_strerror(S.Archive)));
  const zip_int64_t Index = zip_file_add(S.Archive, AName.c_str(), Source, ZIP_FL_ENC_UTF_8);
  if (Index < 0) {
    zip_source_free(Source);
    throw EZipException(fmt::format("cannot add zip entry \"{}\": {}", AName, zip_strerror(S.Archive)));
  }
  S.PendingOf[zip_uint64_t(Index)] = S.Pending.size();
  S.Pending.push_back(std::move(Data)); // the source reads these bytes at the commit
  S.Changed = true;
  if (zip_set_file_compression(S.Archive, zip_uint64_t(Index), ZIP_CM_DEFLATE, 0) != 0)
    throw EZipException(fmt::format("cannot add zip entry \"{}\": {}", AName, zip_strerror(S.Archive)));
  ReloadNames();
}

void TZipFile::Delete(int AIndex) {
  RequireWritable();
  if (AIndex < 0 || AIndex >= FileCount())
    throw EZipException(fmt::format("zip entry index {} out of range", AIndex));
  FaultPoint(TFaultStep::ZipDelete);
  if (zip_delete(FState->Archive, FState->Live[std::size_t(AIndex)]) != 0)
    throw EZipException(fmt::format("cannot delete zip entry \"{}\": {}", FNames[std::size_t(AIndex)],
                                    zip_strerror(FState->Archive)));
  FState->Changed = true;
  ReloadNames();
}

void TZipFile::Delete(std::string_view AName) {
  RequireWritable();
  if (const int Index = IndexOf(AName); Index >= 0)
    Delete(Index);
}

std::vector<std::uint8_t> TZipFile::CommittedBytes() const {
  if (FState->InMemory)
    return FState->Buffer;
  TMemoryStream Copy;
  try {
    Copy.LoadFromFile(FState->FileName);
  } catch (const Exception& E) {
    throw EZipException(fmt::format("cannot copy zip archive \"{}\": {}", FState->FileName, E.Message()));
  }
  return TBytes(Copy.Memory(), Copy.Memory() + Copy.Size());
}

void TZipFile::SaveToStream(TStream& AStream) {
  RequireOpen();
  if (FState->Changed) {
    // Commit, then go on with the committed archive; a new archive is no longer new.
    const int Count = FOpenCount;
    const TZipMode Mode = FMode == TZipMode::zmWrite ? TZipMode::zmReadWrite : FMode;
    const bool InMemory = FState->InMemory;
    TStream* Stream = FState->Stream;
    const std::string FileName = FState->FileName;
    try {
      Commit();
    } catch (...) {
      Discard();
      throw;
    }
    Discard();
    if (InMemory)
      Open(*Stream, Mode); // the commit wrote it, so it is still there
    else
      Open(FileName, Mode);
    FOpenCount = Count;
  }
  const TBytes Bytes = CommittedBytes();
  AStream.WriteBuffer(Bytes);
}

void TZipFile::SaveToFile(const std::string& AFileName) {
  TMemoryStream Bytes;
  SaveToStream(Bytes);
  if (!FState->InMemory && AFileName == FState->FileName)
    return;
  try {
    WriteFileAtomically(AFileName, std::span<const std::uint8_t>(Bytes.Memory(), std::size_t(Bytes.Size())));
  } catch (const Exception& E) {
    throw EZipException(fmt::format("cannot copy zip archive to \"{}\": {}", AFileName, E.Message()));
  }
}

} // namespace Vorlane
