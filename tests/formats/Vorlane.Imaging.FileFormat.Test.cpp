/*
 * Exercises the image file format layer with the DDS and Targa formats: loading and saving through
 * streams, files and memory blocks, the EImagingError text each entry point wraps around an inner
 * failure, how global image options bind to a format object, and how file saves behave against a
 * full device, a size limit, read-only folders, foreign ownership, links and long names. The
 * file-save tests share a fixture built on TScratchDirTest that gives them PathOf, FDir and
 * EntryCount. TRefusingStream and TWithoutOverride create failing conditions: one refuses every
 * write, the other removes capabilities only for the length of a scope. A bitmap test checks that
 * the formats it tries arrive as 32-bit BGRA, and a last test compares parallel loads against a
 * serial run.
 */
#include "Vorlane.Imaging.FileFormat.h"

#include "Vorlane.Imaging.DDS.h"
#include "Vorlane.Imaging.Import.h"
#include "Vorlane.Imaging.Targa.h"
#include "Vorlane.ImagingTestHelpers.h"

#include "Vorlane.FileSizeLimit.h"
#include "Vorlane.ScratchDir.h"

#include "Vorlane.Platform.Graphics.h"
#include "Vorlane.Platform.IOUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <fmt/format.h>

#include <linux/capability.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Vorlane {
namespace {

using namespace Testing;

TEST(ImageFileFormat, StreamWithOtherContent) {
  // Stream of 300 bytes of 0x42 with its position at 7. The messages name the stream by its
  // address as 16 upper-case hex digits, built the same way here.
  TBytesStream Stream(TBytes(300, 0x42));
  Stream.SetPosition(7);
  TDDSFileFormat Format;
  TDynImageDataArray Images = {PatternImage(ifGray8, 2, 2)};
  const std::string Address = fmt::format("{:016X}", reinterpret_cast<std::uintptr_t>(&Stream));
  ExpectThrowsWithMessage<EImagingError>(
      [&] { Format.LoadFromStream(Stream, Images); },
      "Error while loading images from stream " + Address + " (file format: dds). Exception Message: Stream " +
          Address + " does not contain valid image in \"DirectDraw Surface\" format.");
  // A failed load puts the stream back where it started.
  EXPECT_EQ(Stream.Position(), 7);
  EXPECT_EQ(Images.size(), 1u); // the content test failed before the array was touched
}

// The base class has no reader or writer, so load and save return false instead of throwing, and
// the array is left as it was.
TEST(ImageFileFormat, BaseFormatHasNoReaderOrWriter) {
  TImageFileFormat Base;
  TBytesStream Stream(TBytes(10, 0));
  TDynImageDataArray Images = {PatternImage(ifGray8, 2, 2)};
  EXPECT_FALSE(Base.LoadFromStream(Stream, Images));
  EXPECT_EQ(Images.size(), 1u);
  EXPECT_FALSE(Base.SaveToStream(Stream, Images));
  EXPECT_EQ(Base.Name(), "Unknown and unsupported format");
}

TEST(ImageFileFormat, NamesAndMasks) {
  TTargaFileFormat Tga;
  EXPECT_EQ(Tga.Extensions(), std::vector<std::string>{"tga"});
  // The extension match ignores case and the directory part.
  EXPECT_TRUE(Tga.TestFileName("/some/dir/Picture.TGA"));
  // Only the last extension counts, so ".bak" does not match.
  EXPECT_FALSE(Tga.TestFileName("picture.tga.bak"));
  // The registry lists DDS first and Targa second.
  const std::vector<TImageFileFormat*> List = ImageFileFormats();
  ASSERT_GE(List.size(), 2u);
  EXPECT_EQ(List[0]->Name(), "DirectDraw Surface");
  EXPECT_EQ(List[1]->Name(), "Truevision Targa Image");
}

// Targa holds one image per file, so saving three images under a.tga writes a000.tga, a001.tga and
// a002.tga, with a three-digit index before the extension, and never a.tga itself.
TEST(ImageFileFormat, SingleImageFormatsSplitSaves) {
  const std::filesystem::path Dir = std::filesystem::path(VORLANE_TEST_BINARY_DIR) / "split-saves";
  std::filesystem::remove_all(Dir);
  std::filesystem::create_directories(Dir);
  const TDynImageDataArray Images = {PatternImage(ifGray8, 2, 2, 1), PatternImage(ifGray8, 3, 1, 2),
                                     PatternImage(ifR8G8B8, 1, 1, 3)};
  TTargaFileFormat Tga;
  ASSERT_TRUE(Tga.SaveToFile((Dir / "a.tga").string(), Images));
  for (const char* Name : {"a000.tga", "a001.tga", "a002.tga"})
    EXPECT_TRUE(std::filesystem::exists(Dir / Name)) << Name;
  EXPECT_FALSE(std::filesystem::exists(Dir / "a.tga"));
  // With the third argument true, b.tga itself is written and loads back as the first image.
  ASSERT_TRUE(Tga.SaveToFile((Dir / "b.tga").string(), Images, true));
  TDynImageDataArray Back;
  ASSERT_TRUE(Tga.LoadFromFile((Dir / "b.tga").string(), Back));
  EXPECT_EQ(BytesOf(Back[0]), BytesOf(Images[0]));

  // Into one stream the three files go back to back.
  TBytesStream Stream;
  // Each LoadFromStream reads one image and leaves the position at the next, so three loads end
  // exactly at the stream's size.
  ASSERT_TRUE(Tga.SaveToStream(Stream, Images));
  Stream.SetPosition(0);
  for (const TImageData& Image : Images) {
    ASSERT_TRUE(Tga.LoadFromStream(Stream, Back));
    EXPECT_EQ(BytesOf(Back[0]), BytesOf(Image));
  }
  EXPECT_EQ(Stream.Position(), Stream.Size());
}

// Gray8 needs no conversion for Targa, so the same Bits come back and MustBeFreed is false. R5G6B5
// is converted to A1R5G5B5 in a new buffer, which the caller must free.
TEST(ImageFileFormat, MakeCompatible) {
  TTargaFileFormat Tga;
  const TImageData Gray = PatternImage(ifGray8, 2, 2);
  TImageData Compatible;
  bool MustBeFreed = true;
  ASSERT_TRUE(Tga.MakeCompatible(Gray, Compatible, MustBeFreed));
  EXPECT_FALSE(MustBeFreed);
  EXPECT_EQ(Compatible.Bits, Gray.Bits);
  ASSERT_TRUE(Tga.MakeCompatible(PatternImage(ifR5G6B5, 2, 2), Compatible, MustBeFreed));
  EXPECT_TRUE(MustBeFreed);
  EXPECT_EQ(Compatible.Format, ifA1R5G5B5);

  // The global save-override option forces R8G8B8 even for a format Targa could take as it is.
  ASSERT_TRUE(SetImageOption(ImagingSaveOverrideFormat, ifR8G8B8));
  ASSERT_TRUE(Tga.MakeCompatible(Gray, Compatible, MustBeFreed));
  EXPECT_EQ(Compatible.Format, ifR8G8B8);
  // The option is global, so it is reset to 0 to keep later tests unaffected.
  SetImageOption(ImagingSaveOverrideFormat, 0);
}

TEST(ImageFileFormat, LoadOverrideConverts) {
  TTargaFileFormat Tga;
  TBytesStream Stream;
  ASSERT_TRUE(Tga.SaveToStream(Stream, {PatternImage(ifGray8, 2, 2)}));
  Stream.SetPosition(0);
  ASSERT_TRUE(SetImageOption(ImagingLoadOverrideFormat, ifA8R8G8B8));
  TDynImageDataArray Back;
  const bool Loaded = Tga.LoadFromStream(Stream, Back);
  // Reset before the assertion, so a failed load cannot leave the override set for other tests.
  SetImageOption(ImagingLoadOverrideFormat, 0);
  ASSERT_TRUE(Loaded);
  EXPECT_EQ(Back[0].Format, ifA8R8G8B8);
}

// An 8x8 A8R8G8B8 picture is 256 bytes of pixels; with the 128 bytes the size here allows for the
// header, that makes 384.
TEST(ImageFileFormat, MemorySavesMustFit) {
  TDDSFileFormat Dds;
  const TDynImageDataArray Images = {PatternImage(ifA8R8G8B8, 8, 8)};
  std::vector<std::uint8_t> Block(128 + 256);
  std::int64_t Size = 100;
  // A 100-byte block is too small, so the save fails and Size keeps its input value.
  EXPECT_FALSE(Dds.SaveToMemory(Block.data(), Size, Images));
  EXPECT_EQ(Size, 100);
  Size = std::int64_t(Block.size());
  ASSERT_TRUE(Dds.SaveToMemory(Block.data(), Size, Images));
  // On success Size is set to the number of bytes written.
  EXPECT_EQ(Size, 128 + 256);
  TDynImageDataArray Back;
  ASSERT_TRUE(Dds.LoadFromMemory(Block.data(), Size, Back));
  EXPECT_EQ(BytesOf(Back[0]), BytesOf(Images[0]));
}

// Setting a value through the object shows up in the global option, and setting the global option
// shows up in the object.
TEST(ImageFileFormat, OptionsFollowTheNewestObject) {
  {
    TDDSFileFormat Dds;
    Dds.SetSaveMipMapCount(4);
    EXPECT_EQ(GetImageOption(ImagingDDSSaveMipMapCount), 4);
    ASSERT_TRUE(SetImageOption(ImagingDDSSaveDepth, 3));
    EXPECT_EQ(Dds.SaveDepth(), 3);
  }
  // A freed object leaves no binding behind.
  EXPECT_EQ(GetImageOption(ImagingDDSSaveMipMapCount), InvalidOption);
}

// Formats a pointer as 16 upper-case hex digits, as the error messages print it.
std::string AddressOf(const void* APointer) {
  return fmt::format("{:016X}", reinterpret_cast<std::uintptr_t>(APointer));
}

/// A stream that refuses every write, as a full disk behind it would.
class TRefusingStream : public TMemoryStream {
public:
  // Every write throws, so the error tests can expect "Disk full" after "Exception Message:".
  std::int64_t Write(const void*, std::int64_t) override { throw EWriteError("Disk full"); }
};

// Each entry point wraps the inner error in EImagingError naming the source (a file in quotes, a
// stream by address, a memory block by address and byte count) and the format's extension, then
// appends the inner message.
TEST(ImageFileFormat, ErrorTextsOfTheEntryPoints) {
  TTargaFileFormat Tga;
  TDDSFileFormat Dds;
  TDynImageDataArray Images;
  const std::string Png = FormatsFixture("source16x8.png");
  ExpectThrowsWithMessage<EImagingError>(
      [&] { Tga.LoadFromFile(Png, Images); },
      "Error while loading images from file \"" + Png + "\" (file format: tga). Exception Message: File \"" + Png +
          "\" is not valid image in \"Truevision Targa Image\" format.");
  // A missing file yields "Cannot open file" followed by the system's error text.
  const std::string Missing = FormatsFixture("missing.dds");
  ExpectThrowsWithMessage<EImagingError>(
      [&] { Dds.LoadFromFile(Missing, Images); },
      "Error while loading images from file \"" + Missing + "\" (file format: dds). Exception Message: Cannot open file \"" +
          Missing + "\". No such file or directory");
  const TBytes Bytes(200, 7);
  const std::string Block = AddressOf(Bytes.data());
  ExpectThrowsWithMessage<EImagingError>(
      [&] { Dds.LoadFromMemory(Bytes.data(), 200, Images); },
      "Error while loading images from memory " + Block + " (200 Bytes) (file format: dds). Exception Message: Memory " +
          Block + " (200 Bytes) does not contain valid image in \"DirectDraw Surface\" format.");

  const TDynImageDataArray Picture = {PatternImage(ifR8G8B8, 4, 4)};
  TRefusingStream Refusing;
  ExpectThrowsWithMessage<EImagingError>(
      [&] { Tga.SaveToStream(Refusing, Picture); },
      "Error while saving images to stream " + AddressOf(&Refusing) +
          " (file format: tga). Exception Message: Disk full");
  // A null block with Size 10 is refused as unassigned, and its address prints as sixteen zeros.
  std::int64_t Size = 10;
  ExpectThrowsWithMessage<EImagingError>(
      [&] { Tga.SaveToMemory(nullptr, Size, Picture); },
      "Error while saving images to memory 0000000000000000 (10 Bytes) (file format: tga). Exception Message: Memory "
      "block not assigned");
}

/// Takes away the power of root to write into folders without write permission,
/// for the calling thread, so that a read-only folder refuses as it would refuse
/// any user. Does nothing for other users.
class TWithoutOverride {
public:
  // Version 3 of the header takes two data structs, since capabilities span two 32-bit words. If
  // capget fails, nothing is changed and FChanged stays false.
  TWithoutOverride() {
    FHeader.version = _LINUX_CAPABILITY_VERSION_3;
    if (::syscall(SYS_capget, &FHeader, FSaved) != 0)
      return;
    __user_cap_data_struct Reduced[2] = {FSaved[0], FSaved[1]};
    // Both capabilities have numbers below 32, so they sit in word 0. Only the effective set is
    // cleared, so the permitted set still allows raising them again in the destructor.
    Reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    FChanged = ::syscall(SYS_capset, &FHeader, Reduced) == 0;
  }
  // Restores the saved capabilities only if the reduction took effect.
  ~TWithoutOverride() {
    if (FChanged)
      ::syscall(SYS_capset, &FHeader, FSaved);
  }
  // Copying is deleted so that the restore runs exactly once.
  TWithoutOverride(const TWithoutOverride&) = delete;
  TWithoutOverride& operator=(const TWithoutOverride&) = delete;

private:
  // Header and saved data are kept for the restoring capset.
  __user_cap_header_struct FHeader{};
  __user_cap_data_struct FSaved[2]{};
  bool FChanged = false;
};

// Each test here works in the fixture's folder named "image-file-saves".
class ImageFileSaves : public TScratchDirTest {
protected:
  ImageFileSaves() : TScratchDirTest("image-file-saves") {}

  // 80 x 80 x 3 = 19200 bytes of pixels.
  const TDynImageDataArray FPicture = {PatternImage(ifR8G8B8, 80, 80)}; // more than one 16 KiB block
  const TDynImageDataArray FSmall = {PatternImage(ifGray8, 4, 4)};      // written back only when closed
};

// Every write to /dev/full fails with ENOSPC. The loop covers both the small picture, which fails
// on close, and the large one, which fails while writing blocks.
TEST_F(ImageFileSaves, AFullDiskIsAnErrorOfTheSave) {
  struct stat Before {};
  ASSERT_EQ(::stat("/dev/full", &Before), 0) << "the test needs the always-full device /dev/full";
  TTargaFileFormat Tga;
  for (const TDynImageDataArray* Images : {&FSmall, &FPicture}) {
    ExpectThrowsWithMessage<EImagingError>(
        [&] { Tga.SaveToFile("/dev/full", *Images); },
        "Error while saving images to file \"/dev/full\" (file format: tga). Exception Message: Cannot write file "
        "\"/dev/full\". No space left on device");
  }
  // The device is written in place, never replaced.
  struct stat After {};
  // Still a character device with the same device number, so the save did not rename a new file
  // over the device.
  ASSERT_EQ(::stat("/dev/full", &After), 0);
  EXPECT_TRUE(S_ISCHR(After.st_mode));
  EXPECT_EQ(After.st_rdev, Before.st_rdev);
}

TEST_F(ImageFileSaves, AFailedSaveKeepsTheOldFile) {
  const std::string Path = PathOf("picture.tga");
  TTargaFileFormat Tga;
  ASSERT_TRUE(Tga.SaveToFile(Path, FSmall));
  const TBytes Old = ReadFile(Path);

  // A file size limit makes the write-back fail half way (EFBIG).
  {
    // 17000 bytes lets the small picture through, but the 19200-byte one breaks the limit part
    // way.
    const TFileSizeLimit FullDisk(17000);
    ASSERT_TRUE(FullDisk.Active());
    EXPECT_THROW(Tga.SaveToFile(Path, FPicture), EImagingError);
  }

  // The old content survives a failed save.
  EXPECT_EQ(ReadFile(Path), Old);
  EXPECT_EQ(EntryCount(), 1u); // nothing half-written left beside it

  // A save that succeeds replaces the file whole.
  ASSERT_TRUE(Tga.SaveToFile(Path, FPicture));
  TDynImageDataArray Back;
  ASSERT_TRUE(Tga.LoadFromFile(Path, Back));
  EXPECT_EQ(BytesOf(Back[0]), BytesOf(FPicture[0]));
  EXPECT_EQ(EntryCount(), 1u);
}

// Mode 0555 forbids creating entries in the folder but leaves the existing file writable.
TEST_F(ImageFileSaves, AReadOnlyFolderTakesSavesOfItsWritableFilesOnly) {
  const std::string Path = PathOf("picture.dds");
  TDDSFileFormat Dds;
  ASSERT_TRUE(Dds.SaveToFile(Path, FSmall));
  ASSERT_EQ(::chmod(FDir.c_str(), 0555), 0);
  {
    // Without DAC override even root is refused by the folder's mode.
    TWithoutOverride ReadOnly;
    // The file may be written, so it is saved in place.
    EXPECT_TRUE(Dds.SaveToFile(Path, FPicture));
    // A new file needs the folder.
    const std::string Target = PathOf("new.dds");
    ExpectThrowsWithMessage<EImagingError>(
        [&] { Dds.SaveToFile(Target, FPicture); },
        "Error while saving images to file \"" + Target +
            "\" (file format: dds). Exception Message: Cannot create file \"" + Target + "\". Permission denied");
  }
  ::chmod(FDir.c_str(), 0755);
  TDynImageDataArray Back;
  ASSERT_TRUE(Dds.LoadFromFile(Path, Back));
  EXPECT_EQ(BytesOf(Back[0]), BytesOf(FPicture[0]));
  // Neither new.dds nor any temporary file was left behind.
  EXPECT_EQ(EntryCount(), 1u);
}

// Only root can hand the file to another owner.
TEST_F(ImageFileSaves, ASavedPictureStaysItsOwnersFile) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to make a picture of another user";
  const std::string Path = PathOf("picture.dds");
  TDDSFileFormat Dds;
  ASSERT_TRUE(Dds.SaveToFile(Path, FSmall));
  // The owner, group and mode are set to values the save must keep.
  ASSERT_EQ(::chown(Path.c_str(), 61001, 61100), 0);
  ASSERT_EQ(::chmod(Path.c_str(), 0664), 0);
  ASSERT_TRUE(Dds.SaveToFile(Path, FPicture));
  struct stat Info {};
  ASSERT_EQ(::stat(Path.c_str(), &Info), 0);
  // The save kept the file's owner, group and mode.
  EXPECT_EQ(Info.st_uid, 61001u);
  EXPECT_EQ(Info.st_gid, 61100u);
  EXPECT_EQ(Info.st_mode & 07777, 0664u);
  TDynImageDataArray Back;
  ASSERT_TRUE(Dds.LoadFromFile(Path, Back));
  EXPECT_EQ(BytesOf(Back[0]), BytesOf(FPicture[0]));
  EXPECT_EQ(EntryCount(), 1u);
}

// The symlink uses a relative target, and the hard link gives the same file a second name.
TEST_F(ImageFileSaves, SavesThroughLinksWriteTheLinkedFile) {
  std::filesystem::create_directories(FDir / "textures");
  const std::string Real = PathOf("textures/wall.tga");
  TTargaFileFormat Tga;
  ASSERT_TRUE(Tga.SaveToFile(Real, FSmall));
  ASSERT_EQ(::symlink("textures/wall.tga", PathOf("link.tga").c_str()), 0);
  ASSERT_EQ(::link(Real.c_str(), PathOf("second-name.tga").c_str()), 0);

  ASSERT_TRUE(Tga.SaveToFile(PathOf("link.tga"), FPicture));
  struct stat Info {};
  // lstat checks the link itself, not its target.
  ASSERT_EQ(::lstat(PathOf("link.tga").c_str(), &Info), 0);
  EXPECT_TRUE(S_ISLNK(Info.st_mode)) << "the link was replaced by a file";
  // All three names show the new picture, so the save wrote the shared file instead of replacing
  // any of the names.
  for (const char* Name : {"textures/wall.tga", "second-name.tga", "link.tga"}) {
    SCOPED_TRACE(Name);
    TDynImageDataArray Back;
    ASSERT_TRUE(Tga.LoadFromFile(PathOf(Name), Back));
    EXPECT_EQ(BytesOf(Back[0]), BytesOf(FPicture[0]));
  }
}

TEST_F(ImageFileSaves, ReadOnlyPicturesSharedFoldersAndTheLongestNames) {
  TDDSFileFormat Dds;
  TTargaFileFormat Tga;
  // A read-only picture is refused before anything, for root too (by its mode).
  const std::string ReadOnly = PathOf("read-only.tga");
  ASSERT_TRUE(Tga.SaveToFile(ReadOnly, FSmall));
  const TBytes Old = ReadFile(ReadOnly);
  ASSERT_EQ(::chmod(ReadOnly.c_str(), 0444), 0);
  // The read-only mode is checked before writing, so the old bytes stay.
  ExpectThrowsWithMessage<EImagingError>(
      [&] { Tga.SaveToFile(ReadOnly, FPicture); },
      "Error while saving images to file \"" + ReadOnly + "\" (file format: tga). Exception Message: Cannot write file \"" +
          ReadOnly + "\". The file is read-only");
  EXPECT_EQ(ReadFile(ReadOnly), Old);

  // Names of 255 bytes, new and replaced, a picture of more than one buffer block.
  const std::string Long = (FDir / (std::string(251, 'p') + ".dds")).string();
  ASSERT_TRUE(Dds.SaveToFile(Long, FSmall));
  ASSERT_TRUE(Dds.SaveToFile(Long, FPicture));
  TDynImageDataArray Back;
  ASSERT_TRUE(Dds.LoadFromFile(Long, Back));
  EXPECT_EQ(BytesOf(Back[0]), BytesOf(FPicture[0]));
  // Two entries remain, read-only.tga and the long name, so no temporary file was left.
  EXPECT_EQ(EntryCount(), 2u);

  // Another user's writable picture in a shared folder with the sticky bit.
  if (::geteuid() != 0)
    return;
  // The folder's name carries the process id, so parallel runs do not collide. Mode 01777 adds the
  // sticky bit, which lets only an entry's owner delete or rename it.
  const auto Shared = std::filesystem::temp_directory_path() / ("vorlane-sticky-images-" + std::to_string(::getpid()));
  std::filesystem::remove_all(Shared);
  std::filesystem::create_directories(Shared);
  ::chmod(Shared.c_str(), 01777);
  const std::string Theirs = (Shared / "theirs.dds").string();
  ASSERT_TRUE(Dds.SaveToFile(Theirs, FSmall));
  ::chmod(Theirs.c_str(), 0666);
  ::setfsgid(65534);
  ::setfsuid(65534);
  // Saved under filesystem ids 65534, which may write the 0666 file but, because of the sticky
  // bit, cannot replace it. The result is checked only after root's ids are back.
  const bool Saved = Dds.SaveToFile(Theirs, FPicture);
  ::setfsuid(0);
  ::setfsgid(0);
  EXPECT_TRUE(Saved);
  ASSERT_TRUE(Dds.LoadFromFile(Theirs, Back));
  EXPECT_EQ(BytesOf(Back[0]), BytesOf(FPicture[0]));
  struct stat Info {};
  ASSERT_EQ(::stat(Theirs.c_str(), &Info), 0);
  // The file is still root's, and it remains the folder's only entry.
  EXPECT_EQ(Info.st_uid, 0u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Shared), {}), 1);
  std::filesystem::remove_all(Shared);
}

// ImageDataToBitmap turns each source format into 4-byte BGRA pixels.
TEST(BitmapImport, EveryFormatArrivesAsBGRA) {
  TBitmap Bitmap;
  TImageData Argb = PatternImage(ifA8R8G8B8, 2, 2);
  ImageDataToBitmap(Argb, Bitmap);
  EXPECT_EQ(Bitmap.Width(), 2);
  // A8R8G8B8 already has the bitmap's memory layout, so the bytes match one for one.
  EXPECT_EQ(TBytes(Bitmap.Bits().begin(), Bitmap.Bits().end()), BytesOf(Argb));

  TImageData Gray;
  ASSERT_TRUE(CreateImageData(1, 1, ifGray8, Gray));
  Gray.Bits[0] = 77;
  ImageDataToBitmap(Gray, Bitmap);
  // The gray value 77 (0x4D) is copied into each colour channel, and alpha is set to 0xFF.
  EXPECT_EQ(Bitmap.GetPixel(0, 0), 0xFF4D4D4Du);

  TImageData Wide;
  ASSERT_TRUE(CreateImageData(1, 1, ifA16B16G16R16, Wide));
  // Only the high byte of each 16-bit word is kept: R 0xFF, G 0x80, B 0x00 and A 0xFF give
  // 0xFFFF8000.
  const std::uint16_t Words[4] = {0xFFFF, 0x8080, 0x0000, 0xFFFF}; // R, G, B, A
  std::memcpy(Wide.Bits.get(), Words, 8);
  ImageDataToBitmap(Wide, Bitmap);
  EXPECT_EQ(Bitmap.GetPixel(0, 0), 0xFFFF8000u);

  // The 1-, 2- and 3-byte formats are widened to 4 bytes too.
  TImageData Rgb;
  ASSERT_TRUE(CreateImageData(1, 1, ifR8G8B8, Rgb));
  Rgb.Bits[0] = 1, Rgb.Bits[1] = 2, Rgb.Bits[2] = 3;
  ImageDataToBitmap(Rgb, Bitmap);
  // The bytes 1, 2 and 3 stay in memory order, and 0xFF is added as alpha.
  EXPECT_EQ(Bitmap.GetPixel(0, 0), 0xFF030201u);
  TImageData Indexed = PatternImage(ifIndex8, 1, 1, 9);
  ImageDataToBitmap(Indexed, Bitmap);
  EXPECT_EQ(Bitmap.GetPixel(0, 0), 0xFF090909u);

  // An empty image makes the bitmap empty.
  ImageDataToBitmap(TImageData{}, Bitmap);
  EXPECT_TRUE(Bitmap.IsEmpty());
  EXPECT_EQ(ImageFormatToPixelFormat(ifR5G6B5), TBitmapPixelFormat::BGR5);
}

} // namespace
} // namespace Vorlane

namespace Vorlane {
namespace {

using namespace Testing;

TEST(ImageFileFormat, LoadsOnSeveralThreadsAtOnce) {
  // Each format object carries its own options and every call its own IO, so
  // parallel loads give the results of loads one after another.
  const TBytes Dds = ReadFile(FormatsFixture("dxt1-mips.dds"));
  const TBytes Tga = ReadFile(FormatsFixture("rle-topleft.tga"));
  // Each run builds its own format objects and loads both files 20 times. Any failure returns an
  // empty vector, which the serial check catches.
  auto LoadAll = [&] {
    std::vector<TBytes> Result;
    TDDSFileFormat DdsFormat;
    TTargaFileFormat TgaFormat;
    for (int I = 0; I < 20; ++I) {
      TDynImageDataArray Images;
      // The DDS file must report three mip levels. The third image is converted to A8R8G8B8 before
      // its bytes are kept.
      if (!DdsFormat.LoadFromMemory(Dds.data(), std::int64_t(Dds.size()), Images) ||
          !ConvertImageData(Images[2], ifA8R8G8B8) || DdsFormat.LoadedMipMapCount() != 3)
        return std::vector<TBytes>{};
      Result.push_back(BytesOf(Images[2]));
      // The Targa load reuses the same array, and its first image is kept.
      if (!TgaFormat.LoadFromMemory(Tga.data(), std::int64_t(Tga.size()), Images))
        return std::vector<TBytes>{};
      Result.push_back(BytesOf(Images[0]));
    }
    return Result;
  };
  const std::vector<TBytes> Expected = LoadAll();
  ASSERT_FALSE(Expected.empty());
  std::vector<std::future<std::vector<TBytes>>> Runs;
  // Four threads run at once, and each must match the serial result exactly.
  for (int T = 0; T < 4; ++T)
    Runs.push_back(std::async(std::launch::async, LoadAll));
  for (auto& Run : Runs)
    EXPECT_EQ(Run.get(), Expected);
}

} // namespace
} // namespace Vorlane
