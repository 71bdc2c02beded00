// Caller code that a bitmap's change or a bitmap pool's update calls: a direct free
// of what the call still uses ends the program on one line; the same free through
// FreeLater happens at the drain, and what the call made equals what it makes
// without the handler. A pool refuses, before it changes anything, to take out an
// entry that a running change still uses.

#include "Vorlane.Imaging.Import.h"
#include "Vorlane.Imaging.h"
#include "Vorlane.Loader.h"
#include "Vorlane.Material.Default.Source.h"
#include "Vorlane.Material.Default.h"
#include "Vorlane.Material.Types.Pools.h"
#include "Vorlane.Platform.FreeLater.h"
#include "Vorlane.Platform.Graphics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Vorlane;

namespace {

// A 4 x 2 picture whose pixel (X, Y) is 0xFF00XXYY.
void Paint(TBitmap& ABitmap) {
  ABitmap.SetSize(4, 2);
  for (int Y = 0; Y < 2; ++Y)
    for (int X = 0; X < 4; ++X) ABitmap.SetPixel(X, Y, 0xFF000000u | std::uint32_t(X) << 8 | std::uint32_t(Y));
}

// Every route that changes a bitmap as a whole and writes into it around its change.
struct TBitmapRoute {
  const char* Name;
  std::function<void(TBitmap&)> Run;
};

const std::vector<TBitmapRoute>& BitmapRoutes() {
  static const std::vector<TBitmapRoute> Routes = {
      {"SetSize", [](TBitmap& B) { B.SetSize(3, 5); }},
      {"ImageDataToBitmap",
       [](TBitmap& B) {
         TImageData Image;
         CreateImageData(3, 2, ifR8G8B8, Image);
         for (std::int32_t I = 0; I < Image.Size; ++I) Image.Bits.get()[I] = static_cast<std::uint8_t>(I * 7);
         ImageDataToBitmap(Image, B);
         FreeImageData(Image);
       }},
      {"LimitTextureSize", [](TBitmap& B) { TVorlaneLoader::LimitTextureSize(B, {2, 0}); }},
      {"Assign",
       [](TBitmap& B) {
         TBitmap Other(2, 2);
         Other.SetPixel(1, 1, 0xFF123456u);
         B.Assign(&Other);
       }},
      {"FlipVertical", [](TBitmap& B) { B.FlipVertical(); }},
  };
  return Routes;
}

std::vector<std::uint8_t> Pixels(const TBitmap& ABitmap) {
  const auto Bits = ABitmap.Bits();
  std::vector<std::uint8_t> Result(Bits.begin(), Bits.end());
  Result.push_back(static_cast<std::uint8_t>(ABitmap.Width()));
  Result.push_back(static_cast<std::uint8_t>(ABitmap.Height()));
  return Result;
}

// Every route that reports through a pool's OnUpdate.
struct TPoolRoute {
  const char* Name;
  std::function<void(TVorlaneBitmapPool&)> Run;
};

const std::vector<TPoolRoute>& PoolRoutes() {
  static const std::vector<TPoolRoute> Routes = {
      {"Add", [](TVorlaneBitmapPool& P) { P.Add(); }},
      {"entry's bitmap resized", [](TVorlaneBitmapPool& P) { P.Items(0)->Bitmap()->SetSize(4, 4); }},
      {"entry's tiling", [](TVorlaneBitmapPool& P) { P.Items(0)->SetTiling({2, 2}); }},
      {"Delete", [](TVorlaneBitmapPool& P) { P.Delete(0); }},
      {"Clear", [](TVorlaneBitmapPool& P) { P.Clear(); }},
  };
  return Routes;
}

std::unique_ptr<TVorlaneBitmapPool> NewPool() {
  auto Pool = std::make_unique<TVorlaneBitmapPool>();
  Pool->Add()->SetName("First");
  return Pool;
}

} // namespace

TEST(BitmapHandlerDeathTest, ABitmapFreedByItsOwnChangeEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const TBitmapRoute& Route : BitmapRoutes()) {
    SCOPED_TRACE(Route.Name);
    EXPECT_DEATH(
        {
          auto* Bitmap = new TBitmap();
          Paint(*Bitmap);
          Bitmap->OnChange = [](TBitmap* ASender) { delete ASender; };
          Route.Run(*Bitmap);
        },
        "TBitmap was freed during OnChange while that call still uses it: free it with FreeLater");
  }
}

TEST(BitmapHandlerTest, ABitmapGivenToFreeLaterByItsChangeGoesAtTheDrainAfterAWholeChange) {
  for (const TBitmapRoute& Route : BitmapRoutes()) {
    SCOPED_TRACE(Route.Name);
    TBitmap Plain;
    Paint(Plain);
    Route.Run(Plain);

    auto* Bitmap = new TBitmap();
    Paint(*Bitmap);
    const TGuardedPtr<TBitmap> Watched(Bitmap);
    int Calls = 0;
    Bitmap->OnChange = [&](TBitmap* ASender) {
      ++Calls;
      FreeLater(ASender);
    };
    Route.Run(*Bitmap);
    EXPECT_GE(Calls, 1);
    ASSERT_NE(Watched.Get(), nullptr);
    EXPECT_EQ(Pixels(*Bitmap), Pixels(Plain));
    EXPECT_TRUE(DrainFreeLater());
    EXPECT_EQ(Watched.Get(), nullptr);
    EXPECT_EQ(FreeLaterPending(), 0);
  }
}

TEST(BitmapPoolHandlerDeathTest, APoolFreedByItsOwnUpdateEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const TPoolRoute& Route : PoolRoutes()) {
    SCOPED_TRACE(Route.Name);
    EXPECT_DEATH(
        {
          TVorlaneBitmapPool* Pool = NewPool().release();
          Pool->OnUpdate = [Pool](TObject*) { delete Pool; };
          Route.Run(*Pool);
        },
        "TVorlaneBitmapPool was freed during OnUpdate while that call still uses it: free it with FreeLater");
  }
}

TEST(BitmapPoolHandlerTest, APoolGivenToFreeLaterByItsUpdateGoesAtTheDrainAfterAWholeChange) {
  for (const TPoolRoute& Route : PoolRoutes()) {
    SCOPED_TRACE(Route.Name);
    auto Plain = NewPool();
    Route.Run(*Plain);

    TVorlaneBitmapPool* Pool = NewPool().release();
    const TGuardedPtr<TVorlaneBitmapPool> Watched(Pool);
    Pool->OnUpdate = [Pool](TObject*) { FreeLater(Pool); };
    Route.Run(*Pool);
    ASSERT_NE(Watched.Get(), nullptr);
    ASSERT_EQ(Pool->Count(), Plain->Count());
    for (int I = 0; I < Pool->Count(); ++I) {
      EXPECT_EQ(Pool->Items(I)->Name(), Plain->Items(I)->Name());
      EXPECT_EQ(Pool->Items(I)->Tiling(), Plain->Items(I)->Tiling());
      EXPECT_EQ(Pixels(*Pool->Items(I)->Bitmap()), Pixels(*Plain->Items(I)->Bitmap()));
    }
    EXPECT_TRUE(DrainFreeLater());
    EXPECT_EQ(Watched.Get(), nullptr);
  }
}

// A change of a source's Texture0 entry (its bitmap resized) runs the pool's update,
// the material's rebuild and the source's change: a handler there that takes the
// entry out by any route is refused before anything changed, and the change it
// interrupted leaves the pool and the material's list as they were.
TEST(BitmapPoolHandlerTest, APoolRefusesToTakeOutAnEntryARunningChangeUses) {
  struct TRemoval {
    const char* Name;
    std::function<void(TVorlaneDefaultMaterialSource&)> Run;
  };
  const TRemoval Removals[] = {
      {"RemoveBitmap", [](auto& S) { S.RemoveBitmap("Texture0"); }},
      {"pool Delete", [](auto& S) { S.Bitmaps()->Delete(S.Bitmaps()->IndexOf(S.FindBitmapEntryByName("Texture0"))); }},
      {"pool Clear", [](auto& S) { S.Bitmaps()->Clear(); }},
      {"SetBitmaps", [](auto& S) {
         TVorlaneBitmapPool Empty;
         S.SetBitmaps(&Empty);
       }},
      {"AddBitmap of another kind",
       [](auto& S) {
         S.AddBitmap("Texture0", TPixelFormatEx::RGBA8, TPixelFormatEx::RGBA, TVorlaneTextureDataType::dtUnsignedByte,
                     true, false, true, TContextShaderKind::PixelShader, TVorlaneTextureKind::CubeMap);
       }},
  };
  for (const TRemoval& Removal : Removals) {
    SCOPED_TRACE(Removal.Name);
    TComponent Owner(nullptr);
    auto* Source = CreateOwned<TVorlaneDefaultMaterialSource>(&Owner);
    Source->SetUseTexture0(true);
    TVorlaneBitmapPoolEntry* Entry = Source->FindBitmapEntryByName("Texture0");
    ASSERT_NE(Entry, nullptr);
    const int Entries = Source->Bitmaps()->Count();
    const int Textures = Source->DefaultMaterial()->Textures()->Count();
    std::string Refusal;
    Source->OnChange = [&](TMaterialSource*) {
      try {
        Removal.Run(*Source);
      } catch (const EInvalidOperation& E) {
        Refusal = E.Message();
      }
    };
    Entry->Bitmap()->SetSize(4, 4);
    EXPECT_EQ(Refusal, "failed to remove bitmap \"Texture0\" from pool - a running change still uses it");
    EXPECT_EQ(Source->FindBitmapEntryByName("Texture0"), Entry);
    EXPECT_EQ(Source->Bitmaps()->Count(), Entries);
    EXPECT_EQ(Source->DefaultMaterial()->Textures()->Count(), Textures);
    EXPECT_EQ(Entry->Bitmap()->Width(), 4);
    EXPECT_EQ(Entry->TextureKind(), TVorlaneTextureKind::Texture2D);
    // Outside the change the same removal goes through.
    Source->OnChange = nullptr;
    Source->RemoveBitmap("Texture0");
    EXPECT_EQ(Source->FindBitmapEntryByName("Texture0"), nullptr);
  }
}
