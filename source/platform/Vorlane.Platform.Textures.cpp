#include "Vorlane.Platform.Textures.h"

#include "Vorlane.Platform.Context3D.h"
#include "Vorlane.Platform.Graphics.h"
#include "Vorlane.Platform.Log.h"

#include <exception>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TTexture, "Vorlane.Platform.Textures") {}

int PixelFormatBytes(TPixelFormat AFormat) noexcept {
  static constexpr int Bytes[] = {0, 3, 4, 3, 4, 8, 2, 2, 2, 2, 2, 4, 4, 1, 2, 1, 2, 1, 2, 4, 8, 4, 8, 16};
  const auto I = static_cast<std::size_t>(AFormat);
  return I < std::size(Bytes) ? Bytes[I] : 0;
}

TTexture::TTexture() = default;

TTexture::~TTexture() {
  // Destructors never throw: a failing release is only logged.
  try {
    Finalize();
  } catch (const std::exception& E) {
    Log::d("TTexture: releasing the GPU texture failed: {}", E.what());
  }
}

void TTexture::SetSize(int AWidth, int AHeight) {
  if (AWidth == FWidth && AHeight == FHeight) return;
  Finalize();
  FWidth = AWidth;
  FHeight = AHeight;
  // Pixels waiting for the upload came at the old size: uploaded at the new one,
  // they would be read as more than they are.
  FBits.clear();
}

void TTexture::SetPixelFormat(TPixelFormat AValue) noexcept {
  // Waiting pixels of another width would be read as more, or fewer, than they are.
  if (PixelFormatBytes(AValue) != PixelFormatBytes(FPixelFormat)) FBits.clear();
  FPixelFormat = AValue;
}

void TTexture::Initialize() {
  if (FHandle != 0) return;
  TContextManager::InitializeTexture(*this);
  if (FHandle != 0 && !FBits.empty()) {
    std::vector<std::uint8_t> Pending;
    Pending.swap(FBits);
    try {
      TContextManager::UpdateTexture(*this, Pending.data(), FWidth * BytesPerPixel());
    } catch (const std::exception&) {
      // A GPU side whose pixels never arrived would be drawn empty from now on:
      // it goes, and the pixels wait again, so the next use uploads them.
      FBits.swap(Pending);
      try {
        Finalize();
      } catch (const std::exception&) {
        FHandle = 0;
      }
      throw;
    }
  }
}

void TTexture::Finalize() {
  if (FHandle != 0) TContextManager::FinalizeTexture(*this);
  FHandle = 0;
}

void TTexture::UpdateTexture(const void* ABits, int APitch) {
  if (FHandle == 0) Initialize();
  if (FHandle != 0) TContextManager::UpdateTexture(*this, ABits, APitch);
}

void TTexture::Assign(const TPersistent* ASource) {
  const auto* Bitmap = ASource != nullptr && ASource->InheritsFrom<TBitmap>() ? static_cast<const TBitmap*>(ASource)
                                                                            : nullptr;
  if (Bitmap == nullptr) {
    TPersistent::Assign(ASource);
    return;
  }
  Finalize();
  FWidth = Bitmap->Width();
  FHeight = Bitmap->Height();
  FPixelFormat = TPixelFormat::BGRA;
  FStyle = {TTextureStyle::Dynamic};
  FBits.assign(Bitmap->Bits().begin(), Bitmap->Bits().end());
}

} // namespace Vorlane
