// A loaded model's saved state: what a scene file keeps of a model so that it can be
// rebuilt without its source file. Layout (little endian):
//   "VMST", version u16 (1)
//   Source, PackageName: u32 length + UTF-8 bytes each
//   texture bitmaps: u32 count, then per bitmap its file name (as above), width u32,
//     height u32, u32 length + zlib-compressed BGRA rows
//   n3m bytes: u64 length + bytes (BSON, zipped; empty without a loaded model)

#include "Vorlane.Model.h"

#include "Vorlane.DefTypes.BitmapCache.h"

#include "Vorlane.Platform.Graphics.h"
#include "Vorlane.Platform.Streams.h"
#include "Vorlane.Platform.SysUtils.h"

#include <fmt/format.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <vector>

namespace Vorlane {

namespace {

constexpr std::array<char, 4> kMagic = {'V', 'M', 'S', 'T'};
constexpr std::uint16_t kVersion = 1;
constexpr std::uint32_t kMaxSide = 32768;
// zlib never compresses better than about 1:1032; a declared size beyond that is a
// lie, and is refused before anything is allocated for it.
constexpr std::uint64_t kMaxRatio = 1032;

[[noreturn]] void Damaged(const std::string& AWhat) { throw EReadError("model state: " + AWhat); }

class TStateWriter {
public:
  explicit TStateWriter(TStream& AStream) : FStream(AStream) {}
  template <class T>
  void Number(T AValue) {
    std::uint8_t Bytes[sizeof(T)];
    for (std::size_t I = 0; I < sizeof(T); ++I)
      Bytes[I] = std::uint8_t(std::uint64_t(AValue) >> (8 * I));
    FStream.WriteBuffer(Bytes, sizeof(T));
  }
  void Text(const std::string& AText) {
    Number(std::uint32_t(AText.size()));
    FStream.WriteBuffer(AText.data(), std::int64_t(AText.size()));
  }

private:
  TStream& FStream;
};

class TStateReader {
public:
  explicit TStateReader(TStream& AStream) : FStream(AStream) {}
  std::int64_t Left() const { return FStream.Size() - FStream.Position(); }
  void Bytes(void* ABuffer, std::uint64_t ACount) {
    if (ACount > std::uint64_t(Left()))
      Damaged("truncated");
    FStream.ReadBuffer(ABuffer, std::int64_t(ACount));
  }
  template <class T>
  T Number() {
    std::uint8_t Raw[sizeof(T)];
    Bytes(Raw, sizeof(T));
    std::uint64_t Value = 0;
    for (std::size_t I = 0; I < sizeof(T); ++I)
      Value |= std::uint64_t(Raw[I]) << (8 * I);
    return T(Value);
  }
  std::string Text() {
    const std::uint32_t Length = Number<std::uint32_t>();
    if (Length > std::uint64_t(Left()))
      Damaged("truncated");
    std::string Result(Length, '\0');
    Bytes(Result.data(), Length);
    return Result;
  }

private:
  TStream& FStream;
};

void WriteBitmap(TStateWriter& AWriter, TStream& AStream, const std::string& AFilename, const TBitmap* ABitmap) {
  AWriter.Text(AFilename);
  const int Width = ABitmap ? ABitmap->Width() : 0;
  const int Height = ABitmap ? ABitmap->Height() : 0;
  AWriter.Number(std::uint32_t(Width));
  AWriter.Number(std::uint32_t(Height));
  std::vector<std::uint8_t> Packed;
  if (ABitmap && !ABitmap->IsEmpty()) {
    const auto Bits = ABitmap->Bits();
    uLongf Length = compressBound(uLong(Bits.size()));
    Packed.resize(Length);
    if (compress2(Packed.data(), &Length, Bits.data(), uLong(Bits.size()), Z_BEST_SPEED) != Z_OK)
      throw EWriteError("model state: cannot compress the bitmap of " + AFilename);
    Packed.resize(Length);
  }
  AWriter.Number(std::uint32_t(Packed.size()));
  AStream.WriteBuffer(Packed.data(), std::int64_t(Packed.size()));
}

/// One bitmap of the texture cache; the pixels must fill the declared size exactly.
std::shared_ptr<TBitmap> ReadBitmap(TStateReader& AReader) {
  const std::uint32_t Width = AReader.Number<std::uint32_t>();
  const std::uint32_t Height = AReader.Number<std::uint32_t>();
  const std::uint32_t Packed = AReader.Number<std::uint32_t>();
  if (Width > kMaxSide || Height > kMaxSide)
    Damaged(fmt::format("bitmap of {} x {} pixels is too large", Width, Height));
  const std::uint64_t Size = std::uint64_t(Width) * Height * TBitmap::BytesPerPixel;
  if (Packed > std::uint64_t(AReader.Left()))
    Damaged("truncated");
  if (Size > std::uint64_t(Packed) * kMaxRatio + 64)
    Damaged("bitmap data does not match its size");
  std::vector<std::uint8_t> Compressed(Packed);
  AReader.Bytes(Compressed.data(), Packed);
  auto Bitmap = std::make_shared<TBitmap>();
  if (Size == 0) {
    if (Packed != 0)
      Damaged("bitmap data does not match its size");
    return Bitmap;
  }
  Bitmap->SetSize(int(Width), int(Height));
  uLongf Length = uLongf(Size);
  if (uncompress(Bitmap->Bits().data(), &Length, Compressed.data(), uLong(Packed)) != Z_OK || Length != Size)
    Damaged("bitmap data does not match its size");
  return Bitmap;
}

} // namespace

void TVorlaneModel::SaveState(TStream& AStream) const {
  TStateWriter Writer(AStream);
  AStream.WriteBuffer(kMagic.data(), std::int64_t(kMagic.size()));
  Writer.Number(kVersion);
  Writer.Text(FSource);
  Writer.Text(FPackageName);
  const int Count = FTextureCache ? FTextureCache->Count() : 0;
  Writer.Number(std::uint32_t(Count));
  for (int I = 0; I < Count; ++I) {
    const TVorlaneBitmapCacheEntry* Entry = FTextureCache->Items(I);
    WriteBitmap(Writer, AStream, Entry->Filename(), Entry->Bitmap().get());
  }
  const std::int64_t Size = FBinaryData ? FBinaryData->Size() : 0;
  Writer.Number(std::uint64_t(Size));
  if (Size > 0)
    AStream.WriteBuffer(FBinaryData->Bytes().data(), Size);
}

void TVorlaneModel::LoadState(TStream& AStream) {
  // Everything is read and checked before the model changes: a damaged state
  // leaves the model as it was.
  TStateReader Reader(AStream);
  std::array<char, 4> Magic{};
  Reader.Bytes(Magic.data(), Magic.size());
  if (Magic != kMagic)
    Damaged("not a model state");
  if (const std::uint16_t Version = Reader.Number<std::uint16_t>(); Version != kVersion)
    Damaged(fmt::format("unsupported version {}", Version));
  std::string Source = Reader.Text();
  std::string PackageName = Reader.Text();
  const std::uint32_t Count = Reader.Number<std::uint32_t>();
  // Every entry takes at least its four lengths.
  if (Count > std::uint64_t(Reader.Left()) / 16)
    Damaged("truncated");
  auto Cache = std::make_unique<TVorlaneBitmapCache>();
  for (std::uint32_t I = 0; I < Count; ++I) {
    std::string Filename = Reader.Text();
    std::shared_ptr<TBitmap> Bitmap = ReadBitmap(Reader);
    TVorlaneBitmapCacheEntry* Entry = Cache->Add();
    Entry->SetFilename(std::move(Filename));
    Entry->SetBitmap(Bitmap.get());
  }
  const std::uint64_t Size = Reader.Number<std::uint64_t>();
  if (Size > std::uint64_t(Reader.Left()))
    Damaged("truncated");
  auto Binary = std::make_unique<TBytesStream>();
  if (Size > 0)
    Binary->CopyFrom(AStream, std::int64_t(Size));
  Binary->SetPosition(0);

  Clear();
  FLastError.clear();
  FSource = std::move(Source);
  FPackageName = std::move(PackageName);
  FPackage = nullptr;
  FTextureCache = std::move(Cache);
  FBinaryData = std::move(Binary);
  if (FBinaryData->Size() > 0)
    LoadFromBinaryData();
  else if (!FPackageName.empty() && FAssetsManager && !FSource.empty() && GetPackage())
    SetSource(FSource);
}

} // namespace Vorlane
