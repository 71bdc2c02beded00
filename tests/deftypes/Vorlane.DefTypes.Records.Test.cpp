/*
 * Tests for the records a model read works with: vertex keys and hashes, vertex records with their
 * JSON form and tolerant equality, the vertex index map, load options and the bitmap cache. Each
 * test builds its record directly and checks the values, messages or pointers that come back, so
 * no test depends on another; the load-options tests use a test data fixture and in-memory
 * streams.
 */
#include "Vorlane.DefTypes.BitmapCache.h"
#include "Vorlane.DefTypes.LoadOptions.h"
#include "Vorlane.DefTypes.TestHelpers.h"
#include "Vorlane.DefTypes.Vertex.h"

#include "Vorlane.Platform.Graphics.h"
#include "Vorlane.Platform.Streams.h"

#include "Vorlane.TestSupport.h"

#include <gtest/gtest.h>

namespace Vorlane {
namespace {

TEST(TVertexID, KeyAndHash) {
  TVertexID Id;
  Id.Position = 3;
  Id.Normal = 4;
  Id.Binormal = Id.Tangent = -1;
  Id.Textures.Count = 2;
  Id.Textures.Indices = {5, 6, 99};
  // The key lists the four indices, a 0, then only the first Count texture indices, so the 99 in
  // slot 2 is left out.
  EXPECT_EQ(Id.GetKey(), "3;4;-1;-1;0;5;6;");
  TVertexID Other = Id;
  Other.Textures.Indices[2] = 7; // beyond Count
  // Equal hashes show that the hash, like the key, ignores texture slots past Count.
  EXPECT_EQ(Other.GetHash(), Id.GetHash());
  EXPECT_EQ(TVertexID::HashText(""), 0u);
  EXPECT_EQ(TVertexID::HashText("a"), 3104u);
  // The text hash ignores letter case.
  EXPECT_EQ(TVertexID::HashText("ABC"), TVertexID::HashText("abc"));
  // A Count of 33 is refused, so GetKey throws instead of writing the slots.
  Id.Textures.Count = 33;
  EXPECT_THROW((void)Id.GetKey(), EArgumentOutOfRangeException);
}

TEST(TVertexData, JsonKeyAndTolerantEquality) {
  TVertexData V = TVertexData::Create();
  // A fresh record writes its four vectors as text with seven decimals and no texture coordinates
  // or colours.
  EXPECT_EQ(V.ToJSON()->ToString(),
            R"({"Position":"0.0000000 0.0000000 0.0000000","Normal":"0.0000000 0.0000000 0.0000000",)"
            R"("Binormal":"0.0000000 0.0000000 0.0000000","Tangent":"0.0000000 0.0000000 0.0000000","SmoothGroup":0})");
  V.Position = {1, 2, 3};
  V.TexCoords = {{0.5f, 0.25f}};
  V.Colors = {TAlphaColorF{1, 0, 0, 1}, TAlphaColorF{0, 1, 0, 1}, TAlphaColorF{0, 0, 1, 1}};
  V.SmoothGroup = 2;
  TVertexData Back;
  // The two stale coordinates must be replaced by the single one read, or Equals would fail.
  Back.TexCoords = {{9, 9}, {9, 9}};
  Back.FromJSON(*Testing::ParseObject(V.ToJSON()->ToString()));
  EXPECT_TRUE(Back.Equals(V));
  EXPECT_EQ(Back.GetHash(), V.GetHash());
  TVertexData Near = V;
  // A shift of 0.00005 lies within the tolerance Equals allows.
  Near.Position.X += 0.00005f;
  EXPECT_TRUE(Near.Equals(V));
  TVertexData ThirdColour = V;
  ThirdColour.Colors[2] = TAlphaColorF{1, 1, 1, 1};
  // The hash leaves out the third colour while Equals compares it, so equal hashes do not mean
  // equal records.
  EXPECT_EQ(ThirdColour.GetHash(), V.GetHash());
  EXPECT_FALSE(ThirdColour.Equals(V));
  // Empty vector strings are accepted, and a read without texture coordinates clears the ones held
  // before.
  Back.FromJSON(*Testing::ParseObject(R"({"Position":"","Normal":"","Binormal":"","Tangent":"","SmoothGroup":1})"));
  EXPECT_TRUE(Back.TexCoords.empty());
  struct TCase {
    const char* Json;
    const char* Message;
  } Cases[] = {{R"({})", "failed to load vertexdata from json - position not found"},
               {R"({"Position":"","Normal":"","Binormal":""})", "failed to load vertexdata from json - tangent not found"},
               {R"({"Position":"","Normal":"","Binormal":"","Tangent":""})",
                "failed to load vertexdata from json - smoothgroup not found"},
               {R"({"Position":"","Normal":"","Binormal":"","Tangent":"","SmoothGroup":"1"})",
                "failed to load vertexdata from json - smoothgroup contains invalid value"}};
  // Each missing key or wrong type fails with a message naming the key; with Tangent and
  // SmoothGroup both absent, Tangent is the one reported.
  for (const auto& C : Cases)
    Testing::ExpectThrowsWithMessage<Exception>([&] { Back.FromJSON(*Testing::ParseObject(C.Json)); }, C.Message);
}

TEST(TVertexIndexMap, AddIndexKeepsDistinctIndicesInOrder) {
  TVertexIndexMap Map;
  Map.AddIndex(5, 7);
  // A pair already present is not added again, so 7 appears once.
  Map.AddIndex(5, 7);
  EXPECT_EQ(Map.Items(5), (TVertexIndexMap::TIndices{7}));
  Map.AddIndex(5, 9);
  EXPECT_EQ(Map.Items(5), (TVertexIndexMap::TIndices{7, 9}));
}

TEST(TVorlaneLoadOptions, ExtensionAnimationsAndStorage) {
  auto Options = TVorlaneLoadOptions::Create("/models/car.n3m", nullptr, nullptr);
  EXPECT_TRUE(Options.ImportLights && Options.ImportCameras && Options.ImportAnimations);
  EXPECT_EQ(Options.GetExtension(), ".n3m");
  // An extension passed to Create wins over the one in the path.
  EXPECT_EQ(TVorlaneLoadOptions::Create("/models/car.n3m", ".json", nullptr, nullptr).GetExtension(), ".json");
  Options.ImportAnimations = false;
  // A file that cannot be found gives -1 and leaves animations off; a found one gets index 0 and
  // turns them on.
  EXPECT_EQ(Options.AddAnimation("/no/such/file.n3a"), -1);
  EXPECT_FALSE(Options.ImportAnimations);
  EXPECT_EQ(Options.AddAnimation(Testing::TestDataPath("deftypes/forward-references.json")), 0);
  EXPECT_TRUE(Options.ImportAnimations);
  TMemoryStream First, Second;
  EXPECT_EQ(Options.GetStorage("a"), nullptr);
  // A null stream is refused; each stream under a name gets the next index, and GetStorage returns
  // the first, matching the name with case.
  EXPECT_EQ(Options.AddStorage("a", nullptr), -1);
  EXPECT_EQ(Options.AddStorage("a", &First), 0);
  EXPECT_EQ(Options.AddStorage("a", &Second), 1);
  EXPECT_EQ(Options.GetStorage("a"), &First);
  EXPECT_EQ(Options.GetStorage("A"), nullptr);
}

// Options are kept (a package's user options, a loader's), so what they name may go
// first: each reads null then, and a stream stored under a name gives way to the next.
TEST(TVorlaneLoadOptions, WhatTheOptionsNameMayGoFirst) {
  auto Package = std::make_unique<TCustomDef>(); // any object stands for the package
  auto Cache = std::make_unique<TVorlaneBitmapCache>();
  auto Stream = std::make_unique<TMemoryStream>();
  TMemoryStream Other;
  auto Options = TVorlaneLoadOptions::Create("/models/car.n3m", Package.get(), nullptr);
  Options.BitmapCache = Cache.get();
  Options.AddStorage("a", Stream.get());
  Options.AddStorage("a", &Other);
  // The copy is checked too, so kept options see the same loss as the originals.
  const TVorlaneLoadOptions Kept = Options;
  Package.reset();
  Cache.reset();
  Stream.reset();
  for (const TVorlaneLoadOptions* Each : {static_cast<const TVorlaneLoadOptions*>(&Options), &Kept}) {
    EXPECT_EQ(Each->Package.Get(), nullptr);
    EXPECT_EQ(Each->BitmapCache.Get(), nullptr);
    // With the first stream gone, the name falls to the second.
    EXPECT_EQ(Each->GetStorage("a"), &Other);
  }
}

TEST(TVorlaneBitmapCache, FindsByPathThenNameAndNeverOverwritesBorrowedBitmaps) {
  TVorlaneBitmapCache Cache;
  auto Borrowed = std::make_shared<TBitmap>(2, 2);
  // This entry only borrows its bitmap, which the cache must not change or free.
  Cache.Add()->SetBitmapReference("/full/path/wood.png", Borrowed);
  TVorlaneBitmapCacheEntry* Own = Cache.Add();
  Own->SetFilename("tex/wood.png");
  Own->SetBitmap(TBitmap(3, 3).IsEmpty() ? nullptr : std::make_unique<TBitmap>(3, 3).get());
  EXPECT_EQ(Cache.FindBitmap("tex/wood.png"), Own);
  // With no path match, the lookup falls back to an entry with the same file name, here the
  // borrowing one.
  EXPECT_EQ(Cache.FindBitmap("other/wood.png"), Cache.Items(0));
  EXPECT_EQ(Cache.FindBitmap("stone.png"), nullptr);
  TBitmap Big(5, 5);
  // Setting a bitmap on the borrowing entry leaves the borrowed one at width 2.
  Cache.Items(0)->SetBitmap(&Big);
  EXPECT_EQ(Borrowed->Width(), 2);
  Cache.Items(0)->Assign(Own); // into a borrowing entry: the borrowed bitmap stays
  EXPECT_EQ(Borrowed->Width(), 2);
  // Assigning from the borrowing entry hands Own a bitmap of the borrowed size.
  Own->Assign(Cache.Items(0));
  EXPECT_EQ(Own->Bitmap()->Width(), 2);
  Cache.Clear();
  EXPECT_EQ(Borrowed->Width(), 2); // freeing the cache leaves borrowed bitmaps alone
}

} // namespace
} // namespace Vorlane
