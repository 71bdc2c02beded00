/*
 * Tests the material type records and the bitmap pool without a GPU. The Create helpers must reset
 * an input variable or texture list entry to known defaults. The texture dictionary must free each
 * entry's image exactly once, whether the entry is replaced, removed, cleared or dropped with the
 * dictionary. Pool entries report changes through the pool's OnUpdate handler and pass wraps and
 * formats on to their bitmap. A counted image bumps a caller-owned int when destroyed, so every
 * ownership check is a plain count.
 */
#include "Vorlane.Material.Types.Pools.h"
#include "Vorlane.Material.Types.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Vorlane;

namespace {

/// An image that counts its destructions, to check who frees it and how often.
class TCountedImage : public TTextureBitmap {
public:
  // The image keeps a reference to the caller's int, so that int must outlive it; here every
  // counter lives in the test body, outside the dictionary's scope.
  explicit TCountedImage(int& ACounter) : FCounter(ACounter) {}
  // One increment per destruction, so a count of 2 for a single image would mean it was destroyed
  // twice.
  ~TCountedImage() override { ++FCounter; }

private:
  int& FCounter;
};

// The entry is created with the key first and only then given a counted image, so the counter
// stays at zero until the entry or its dictionary lets the image go (FreedC is still 0 after
// insertion).
TTextureListEntry EntryWithImage(const std::string& AKey, int& ACounter) {
  TTextureListEntry Entry;
  TTextureListEntry::Create(Entry, AKey);
  Entry.Image = std::make_unique<TCountedImage>(ACounter);
  return Entry;
}

} // namespace

// Every field is dirtied before Create, so each check proves Create overwrites it rather than
// leaving it alone.
TEST(TInputVariable, CreateGivesAnEnabledFloatOfTheVertexStageWithoutValue) {
  TInputVariable Input;
  Input.Variable.Name = "stale";
  Input.Value = TValue::From(2.0f);
  Input.Reference = "Light1.Color";
  TInputVariable::Create(Input);
  EXPECT_TRUE(Input.Enabled);
  EXPECT_EQ(Input.Variable.Name, "");
  EXPECT_EQ(Input.Variable.Kind, TContextShaderVariableKind::Float);
  EXPECT_EQ(Input.Variable.Index, 0);
  EXPECT_EQ(Input.Variable.Size, 1);
  EXPECT_EQ(Input.Variable.ShaderKind, TContextShaderKind::VertexShader);
  EXPECT_EQ(Input.Variable.TextureUnit, 0);
  EXPECT_EQ(Input.InputType, TInputVariableType::ivtDefault);
  EXPECT_TRUE(Input.Value.IsEmpty()); // empty, not zero
  EXPECT_EQ(Input.Reference, "");

  // Copying duplicates the variable record, so renaming the copy leaves the original's name empty.
  TInputVariable Copy = Input;
  Copy.Variable.Name = "Other";
  EXPECT_EQ(Input.Variable.Name, "");
}

// Create resets Enabled and Key and frees the old image (Freed goes from 0 to 1), but the file
// name set beforehand survives.
TEST(TTextureListEntry, CreateKeepsTheFileNameAndDropsTheImage) {
  int Freed = 0;
  TTextureListEntry Entry = EntryWithImage("old", Freed);
  Entry.Enabled = false;
  Entry.Filename = "/images/wood.png";
  TTextureListEntry::Create(Entry, "texture1");
  EXPECT_TRUE(Entry.Enabled);
  EXPECT_EQ(Entry.Key, "texture1");
  EXPECT_EQ(Entry.Image, nullptr);
  EXPECT_EQ(Freed, 1);
  EXPECT_EQ(Entry.Filename, "/images/wood.png");
}

// A second FreeImage on an entry whose image is already null frees nothing more, so the count
// stays at 1.
TEST(TTextureListEntry, FreeImageFreesOnceAndIsHarmlessAfterwards) {
  int Freed = 0;
  TTextureListEntry Entry = EntryWithImage("t", Freed);
  TTextureListEntry::FreeImage(Entry);
  EXPECT_EQ(Entry.Image, nullptr);
  EXPECT_EQ(Freed, 1);
  TTextureListEntry::FreeImage(Entry);
  EXPECT_EQ(Freed, 1);
}

// Trace: replacing "a" frees A but not C; Remove frees B; Clear frees C and D; the second D goes
// with the dictionary, so FreedD ends at 2 and A, B and C sum to 3.
TEST(TTextureListDictionary, FreesEachImageWhenItsEntryLeaves) {
  int FreedA = 0, FreedB = 0, FreedC = 0, FreedD = 0;
  {
    TTextureListDictionary Textures;
    Textures.AddOrSetValue("a", EntryWithImage("a", FreedA));
    Textures.AddOrSetValue("b", EntryWithImage("b", FreedB));
    Textures.AddOrSetValue("a", EntryWithImage("a", FreedC)); // replaces a
    EXPECT_EQ(FreedA, 1);
    EXPECT_EQ(FreedC, 0);
    std::vector<std::string> Keys;
    for (const auto& [Key, Entry] : Textures) Keys.push_back(Key);
    EXPECT_EQ(Keys, (std::vector<std::string>{"a", "b"})); // the replacement kept its place

    Textures.Remove("b");
    EXPECT_EQ(FreedB, 1);
    // Removing an absent key is expected to change nothing: no counter moves.
    Textures.Remove("missing");
    Textures.AddOrSetValue("d", EntryWithImage("d", FreedD));
    Textures.Clear();
    EXPECT_EQ(FreedC, 1);
    EXPECT_EQ(FreedD, 1);
    Textures.AddOrSetValue("d", EntryWithImage("d", FreedD));
  }
  EXPECT_EQ(FreedD, 2); // freed with the dictionary
  EXPECT_EQ(FreedA + FreedB + FreedC, 3);
}

namespace {

// A 2x2 bitmap with one pixel set, so the entry's bitmap holds a real picture rather than an empty
// one.
std::unique_ptr<TBitmap> Picture() {
  auto Bitmap = std::make_unique<TBitmap>(2, 2);
  Bitmap->SetPixel(0, 0, 0xFFFF0000);
  return Bitmap;
}

} // namespace

TEST(TVorlaneBitmapPool, ReportsANewEntryOnceAndAgainWhenNamed) {
  auto Pool = Create<TVorlaneBitmapPool>();
  std::vector<std::string> Reported;
  // The cast relies on the pool passing the changed entry itself as the sender.
  Pool->OnUpdate = [&](TObject* ASender) {
    Reported.push_back(static_cast<TVorlaneBitmapPoolEntry*>(ASender)->Name());
  };
  TVorlaneBitmapPoolEntry* Entry = Pool->Add();
  EXPECT_EQ(Reported, std::vector<std::string>{""});
  Entry->SetName("Detail");
  EXPECT_EQ(Reported, (std::vector<std::string>{"", "Detail"}));
}

// Only the one-wrap form reaches the R wrap of an array texture; the three-wrap
// form and the extended properties give R to 3D textures alone.
TEST(TVorlaneBitmapPool, RWrapOfAnArrayTextureFollowsTheOneWrapFormOnly) {
  auto Pool = Create<TVorlaneBitmapPool>();
  TVorlaneBitmapPoolEntry* Entry = Pool->Add();
  Entry->SetTextureKind(TVorlaneTextureKind::Array2D);
  using W = TVorlaneTextureWrap;
  // Before must differ from MirroredRepeat, or the later checks could not tell an ignored R wrap
  // from an applied one.
  const W Before = Entry->Bitmap()->WrapR();
  ASSERT_NE(Before, W::MirroredRepeat);
  Entry->SetTextureWrapping(W::Repeated, W::Repeated, W::MirroredRepeat);
  EXPECT_EQ(Entry->Bitmap()->WrapR(), Before);
  Entry->SetExtendedProperties(W::Repeated, W::Repeated, W::MirroredRepeat, TTextureFilter::Linear,
                               TTextureFilter::Linear, {}, {});
  EXPECT_EQ(Entry->Bitmap()->WrapR(), Before);
  EXPECT_EQ(Entry->WrapR(), W::MirroredRepeat); // the entry keeps what it was given
  // Only the one-argument form sets R on the bitmap itself.
  Entry->SetTextureWrapping(W::Repeated);
  EXPECT_EQ(Entry->Bitmap()->WrapR(), W::Repeated);
}

// An entry whose bitmap holds a picture of the same formats keeps everything,
// even the texture kind passed along, and reports nothing.
TEST(TVorlaneBitmapPool, SameFormatsOverAPictureChangeNothing) {
  auto Pool = Create<TVorlaneBitmapPool>();
  TVorlaneBitmapPoolEntry* Entry = Pool->Add();
  Entry->SetBitmap(Picture().get());
  int Reports = 0;
  Pool->OnUpdate = [&](TObject*) { ++Reports; };
  Entry->SetPixelFormat(TVorlaneTextureKind::Texture3D, Entry->InternalFormat(), Entry->Format(), Entry->DataType(),
                        true);
  EXPECT_EQ(Entry->TextureKind(), TVorlaneTextureKind::Texture2D);
  EXPECT_FALSE(Entry->ProtectFormatSettings());
  EXPECT_EQ(Reports, 0);
  // Changing the internal and external format away from the picture's own gives exactly one
  // report, and the entry takes RGBA.
  Entry->SetPixelFormat(TVorlaneTextureKind::Texture2D, TPixelFormatEx::RGBA8, TPixelFormatEx::RGBA,
                        Entry->DataType(), false);
  EXPECT_EQ(Entry->Format(), TPixelFormatEx::RGBA);
  EXPECT_EQ(Reports, 1);
}

