// The OpenGL helpers, texture and texture bitmap.

#include "Vorlane.Context.Texturing.h"

#include "Vorlane.Context.GLState.h"
#include "Vorlane.Context.Types.OpenGL.h"
#include "Vorlane.Context.h"
#include "Vorlane.Platform.CallOut.h"
#include "Vorlane.Platform.FaultPoints.h"
#include "Vorlane.Platform.SysUtils.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace Vorlane {

namespace {

// Maps each TPixelFormatEx ordinal to a GL enum by position. The table must hold
// PixelFormatExCount entries in the enum's order, and several ordinals share one value.
constexpr std::array<GLenum, PixelFormatExCount> FormatValues = {
    0,          GL_RGB,       GL_RGBA,      GL_BGR,      GL_BGRA,     GL_RGBA16F,     GL_BGR,       GL_BGRA,
    GL_BGR,     GL_BGRA,      GL_BGR,       GL_BGRA,     GL_RGBA,     GL_LUMINANCE,   GL_LUMINANCE_ALPHA,
    GL_LUMINANCE_ALPHA,       GL_LUMINANCE, GL_ALPHA,    GL_R16F,     GL_RG16F,       GL_RGBA16F,   GL_R32F,
    GL_RG32F,   GL_RGBA32F,   GL_RED,       GL_R8,       GL_R8_SNORM, GL_RED_INTEGER, GL_R8UI,      GL_R8I,
    GL_R16UI,   GL_R16I,      GL_R32UI,     GL_R32I,     GL_RG,       GL_RG8,         GL_RG8_SNORM, GL_RG_INTEGER,
    GL_RG8UI,   GL_RG8I,      GL_RG16UI,    GL_RG16I,    GL_RG32UI,   GL_RG32I,       GL_RGB8,      GL_SRGB8,
    GL_RGB565,  GL_RGB8_SNORM, GL_R11F_G11F_B10F,        GL_RGB9_E5,  GL_RGB16F,      GL_RGB32F,    GL_RGB_INTEGER,
    GL_RGB8UI,  GL_RGB8I,     GL_RGB16UI,   GL_RGB16I,   GL_RGB32UI,  GL_RGB32I,      GL_RGBA8,     GL_SRGB8_ALPHA8,
    GL_RGBA8_SNORM, GL_RGB5_A1, GL_RGBA4,   GL_RGBA_INTEGER, GL_RGBA8UI, GL_RGBA8I,   GL_RGB10_A2UI, GL_RGBA16UI,
    GL_RGBA16I, GL_RGBA32I,   GL_RGBA32UI,  GL_STENCIL_INDEX, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT16,
    GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT32, GL_DEPTH24_STENCIL8, GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL};

class TOpenGLPixelFormatExHelper : public TPixelFormatExHelper {
public:
  // An ordinal past the table falls back to GL_BGRA instead of indexing out of range.
  std::intptr_t PlatformToValue(TPixelFormatEx AFormat) const override {
    const auto I = static_cast<std::size_t>(AFormat);
    return I < FormatValues.size() ? FormatValues[I] : GL_BGRA;
  }
  // This is a reverse lookup. Because several formats share one GL value, the result is true if
  // any format with this value counts as an integer texture.
  bool PlatformIsIntegerTexture(std::intptr_t AFormat) const override {
    for (std::size_t I = 0; I < FormatValues.size(); ++I) {
      if (static_cast<std::intptr_t>(FormatValues[I]) == AFormat &&
          TPixelFormatExHelper::IsIntegerTexture(static_cast<TPixelFormatEx>(I))) {
        return true;
      }
    }
    return false;
  }
};

class TOpenGLVorlaneTextureWrapHelper : public TVorlaneTextureWrapHelper {
public:
  // Listed wrap modes map one to one. Every other value, including repeat, becomes GL_REPEAT.
  std::intptr_t PlatformToValue(TVorlaneTextureWrap AType) const override {
    switch (AType) {
      case TVorlaneTextureWrap::Clamp: return GL_CLAMP;
      case TVorlaneTextureWrap::ClampToEdge: return GL_CLAMP_TO_EDGE;
      case TVorlaneTextureWrap::ClampToBorder: return GL_CLAMP_TO_BORDER;
      case TVorlaneTextureWrap::MirroredRepeat: return GL_MIRRORED_REPEAT;
      default: return GL_REPEAT;
    }
  }
};

class TOpenGLVorlaneTextureDataTypeHelper : public TVorlaneTextureDataTypeHelper {
public:
  // Indexed by the data type's ordinal in exactly this order. Out-of-range values become
  // GL_UNSIGNED_BYTE.
  std::intptr_t PlatformToValue(TVorlaneTextureDataType AType) const override {
    static constexpr GLenum Values[] = {GL_BYTE,    GL_UNSIGNED_BYTE, GL_SHORT,   GL_UNSIGNED_SHORT,
                                        GL_INT,     GL_UNSIGNED_INT,  GL_FLOAT,   GL_HALF_FLOAT,
                                        GL_2_BYTES, GL_3_BYTES,       GL_4_BYTES, GL_DOUBLE};
    const auto I = static_cast<std::size_t>(AType);
    return I < std::size(Values) ? Values[I] : GL_UNSIGNED_BYTE;
  }
};

// Fills the binding query name and the bind target for a kind. Every kind not listed, plain 2D
// included, is treated as a 2D texture.
void BindingAndKindOf(TVorlaneTextureKind AKind, std::uint32_t& ABinding, std::uint32_t& ATarget) {
  switch (AKind) {
    case TVorlaneTextureKind::Texture3D:
    case TVorlaneTextureKind::ImageTexture3D:
      ABinding = GL_TEXTURE_BINDING_3D;
      ATarget = GL_TEXTURE_3D;
      break;
    case TVorlaneTextureKind::CubeMap:
      ABinding = GL_TEXTURE_BINDING_CUBE_MAP;
      ATarget = GL_TEXTURE_CUBE_MAP;
      break;
    case TVorlaneTextureKind::Array2D:
      ABinding = GL_TEXTURE_BINDING_2D_ARRAY;
      ATarget = GL_TEXTURE_2D_ARRAY;
      break;
    default:
      ABinding = GL_TEXTURE_BINDING_2D;
      ATarget = GL_TEXTURE_2D;
      break;
  }
}

// These kinds are addressed with three coordinates. 2D arrays count too, since their layers take
// the depth slot in 3D uploads and use the R wrap.
bool IsVolume(TVorlaneTextureKind AKind) {
  return AKind == TVorlaneTextureKind::Texture3D || AKind == TVorlaneTextureKind::ImageTexture3D ||
         AKind == TVorlaneTextureKind::Array2D;
}

class TOpenGLVorlaneTexture : public TVorlaneTexture {
public:
  // The second output is filled with the bind target from BindingAndKindOf.
  void GetBindingAndKind(std::uint32_t& ABinding, std::uint32_t& AKind) const override {
    BindingAndKindOf(Kind(), ABinding, AKind);
  }

  // Zeroes the texture; a texture without a handle is left alone. With glClearTexImage, levels 0
  // to MipMapLevels() - 1 are cleared, a null data pointer meaning zero. Without it, zero-filled
  // blocks are uploaded instead: all six cube faces at level 0, or the current mip level for other
  // kinds.
  void Clear() override {
    if (Handle() == 0) return;
    std::uint32_t Comps = 0, Format = 0, Type = 0;
    GetFormatAndType(Comps, Format, Type);
    if (GL::glClearTexImage != nullptr) {
      GL::glClearTexImage(Handle(), 0, Format, Type, nullptr);
      for (int Level = 1; Level < MipMapLevels(); ++Level) GL::glClearTexImage(Handle(), Level, Format, Type, nullptr);
      return;
    }
    std::uint32_t Binding = 0, Target = 0;
    GetBindingAndKind(Binding, Target);
    TScopedTextureBinding Bound(Target, Handle());
    // GL reads the block in the transfer format and type, which can take more
    // bytes a texel than the internal format keeps, with rows packed tight.
    const std::int64_t PixelBytes = GLTransferBytesPerPixel(Format, Type);
    // This is the tightly packed size of one image, e.g. 4 bytes per texel at 256x256 gives 262144
    // bytes. Volume kinds multiply it by the depth, at least 1.
    const std::size_t Bytes =
        static_cast<std::size_t>(PixelBytes) * static_cast<std::size_t>(Width()) * static_cast<std::size_t>(Height());
    // The pixel state set for this upload is undone by the TUnset destructor on every exit,
    // exceptions included.
    TVorlaneContext::SetPixelState(Width(), Height(), 0, static_cast<int>(PixelBytes), 0);
    struct TUnset {
      ~TUnset() { TVorlaneContext::UnsetPixelState(); }
    } Unset;
    if (Kind() == TVorlaneTextureKind::CubeMap) {
      const std::vector<std::uint8_t> Zero(Bytes);
      for (GLenum Face = 0; Face < 6; ++Face) {
        glTexSubImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + Face, 0, 0, 0, Width(), Height(), Format, Type, Zero.data());
      }
    } else if (IsVolume(Kind())) {
      const std::vector<std::uint8_t> Zero(Bytes * static_cast<std::size_t>(std::max(Depth(), 1)));
      GL::glTexSubImage3D(Target, CurrentMipMapLevel(), 0, 0, 0, Width(), Height(), Depth(), Format, Type, Zero.data());
    } else {
      const std::vector<std::uint8_t> Zero(Bytes);
      glTexSubImage2D(Target, CurrentMipMapLevel(), 0, 0, Width(), Height(), Format, Type, Zero.data());
    }
  }

  // The binding is released in its own block before the error check, so a throw leaves the
  // previous binding restored.
  void GenerateMipMap() override {
    TGLErrorScope OwnErrors("GenerateMipMap");
    if (Handle() == 0) return;
    std::uint32_t Binding = 0, Target = 0;
    GetBindingAndKind(Binding, Target);
    {
      TScopedTextureBinding Bound(Target, Handle());
      GL::glGenerateMipmap(Target);
    }
    if (const auto Error = ReadGLErrors()) throw Exception(fmt::format("failed to generate mipmaps (Error = {})", Error));
  }

  // Pushes wrap modes, border colour and filtering from the texture's properties to GL; the R wrap
  // is set only for volume kinds. Style and StyleEx bits are merged, and mipmaps are rebuilt when
  // the merged set asks for them. Any GL error collected afterwards throws once the binding is
  // restored.
  void UpdateSampling() override {
    TGLErrorScope OwnErrors("UpdateSampling");
    if (Handle() == 0) return;
    std::uint32_t Binding = 0, Target = 0, Comps = 0, Format = 0, Type = 0;
    GetBindingAndKind(Binding, Target);
    GetFormatAndType(Comps, Format, Type);
    {
      TScopedTextureBinding Bound(Target, Handle());
      const auto Wrap = [](TVorlaneTextureWrap AWrap) {
        return static_cast<GLint>(TVorlaneTextureWrapHelper::ToValue(AWrap));
      };
      glTexParameteri(Target, GL_TEXTURE_WRAP_S, Wrap(WrapS()));
      glTexParameteri(Target, GL_TEXTURE_WRAP_T, Wrap(WrapT()));
      if (IsVolume(Kind())) glTexParameteri(Target, GL_TEXTURE_WRAP_R, Wrap(WrapR()));
      const float Border[4] = {BorderColor().R, BorderColor().G, BorderColor().B, BorderColor().A};
      glTexParameterfv(Target, GL_TEXTURE_BORDER_COLOR, Border);
      const TTextureStyles Styles = TTextureStyles::FromBits(Style().ToBits() | StyleEx().ToBits());
      TVorlaneContext::DoSetTextureFiltering(this, Styles, Target, Comps);
      if (Styles.Contains(TTextureStyle::MipMaps)) GL::glGenerateMipmap(Target);
    }
    if (const auto Error = ReadGLErrors()) {
      throw Exception(fmt::format("failed to update texture sampling (Error = {})", Error));
    }
  }

  // Reads level ALevel into ABytes and sets ASize to its byte count. No handle gives an empty
  // buffer and false, and kinds other than 2D, cube map or volume throw. A level with zero size
  // gives an empty buffer; a query error also throws after the binding is restored.
  bool RequestTextureData(std::vector<std::uint8_t>& ABytes, std::int64_t& ASize, int ALevel) override {
    TGLErrorScope OwnErrors("RequestTextureData");
    if (Handle() == 0) {
      ABytes.clear();
      ASize = 0;
      return false;
    }
    if (!IsVolume(Kind()) && Kind() != TVorlaneTextureKind::Texture2D && Kind() != TVorlaneTextureKind::CubeMap) {
      throw Exception("failed to request texture data - unsupported texture kind");
    }
    std::uint32_t Comps = 0, Format = 0, Type = 0;
    GetFormatAndType(Comps, Format, Type);
    std::uint32_t Binding = 0, Target = 0;
    GetBindingAndKind(Binding, Target);
    // A cube map is read face by face; this reads its first face.
    const GLenum ReadTarget = Kind() == TVorlaneTextureKind::CubeMap ? GL_TEXTURE_CUBE_MAP_POSITIVE_X : Target;
    std::uint32_t LevelError = 0;
    {
      TScopedTextureBinding Bound(Target, Handle());
      // The buffer holds what GL writes: the level's own size in the transfer
      // format and type, which can need more bytes per texel than the internal
      // format keeps (a depth texel read as unsigned int, RGB9_E5 as three floats).
      GLint W = 0, H = 0, D = 0;
      glGetTexLevelParameteriv(ReadTarget, ALevel, GL_TEXTURE_WIDTH, &W);
      glGetTexLevelParameteriv(ReadTarget, ALevel, GL_TEXTURE_HEIGHT, &H);
      glGetTexLevelParameteriv(ReadTarget, ALevel, GL_TEXTURE_DEPTH, &D);
      std::int64_t Count = 0;
      LevelError = ReadGLErrors();
      if (LevelError == 0 && W > 0 && H > 0) {
        // For example, a 64x32 level at 4 bytes per texel needs 4 * 64 * 32 = 8192 bytes. Depth
        // counts only for volume kinds, and never below 1.
        Count = GLTransferBytesPerPixel(Format, Type) * W * H * std::max<std::int64_t>(IsVolume(Kind()) ? D : 1, 1);
      }
      ABytes.assign(static_cast<std::size_t>(Count), 0);
      ASize = Count;
      if (Count > 0) {
        GLint OldPack = 4;
        glGetIntegerv(GL_PACK_ALIGNMENT, &OldPack);
        // Alignment 1 matches the tight rows the buffer size assumes. With alignment 4, a 3-byte
        // format at width 5 would pad its 15-byte rows to 16 and overrun the buffer.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // Into client memory, whatever pack buffer someone left bound.
        GLint PackBuffer = 0;
        glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &PackBuffer);
        if (PackBuffer != 0) GL::glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        glGetTexImage(ReadTarget, ALevel, Format, Type, ABytes.data());
        // The previous pack buffer and alignment are restored so callers find the state they left.
        if (PackBuffer != 0) GL::glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(PackBuffer));
        glPixelStorei(GL_PACK_ALIGNMENT, OldPack);
      }
    }
    // Errors from the size queries and from the read are combined, so one exception reports both.
    if (const std::uint32_t Error = LevelError | ReadGLErrors()) {
      throw Exception(fmt::format("failed to request texture data [error = {}]", Error));
    }
    return true;
  }
};

// Turns any pending GL error after an upload into a context exception naming AClassName.
void ReportUpload(const char* AClassName) {
  if (ReadGLErrors() != 0) RaiseContextException(nullptr, "Cannot upload texture for %s", {AClassName});
}

// A block of ASize bytes (when its size is given) must hold what GL reads.
void RequireBlock(std::int64_t ASize, std::int64_t ANeeded) {
  // A size of 0 or less means unknown and skips the check. For example, 1000 bytes for a 16x16
  // face at 4 bytes per texel, where 1024 are needed, is refused.
  if (ASize > 0 && ASize < ANeeded) {
    RaiseContextException(nullptr, "Cannot upload texture for %s", {"TOpenGLVorlaneTextureBitmap"});
  }
}

// What storage a format's texels can be written into: GL writes colours only into
// colour storage, integers only into integer storage, depth into depth storage (with
// or without stencil), and depth with stencil or stencil alone into their own.
enum class TTexelKind : std::uint8_t { Colour, Integer, Depth, DepthStencil, Stencil };

// Classifies by the corresponding base format and tests for integer first, so an integer format is
// never taken as colour.
TTexelKind TexelKindOf(TPixelFormatEx AFormat) noexcept {
  const TPixelFormatEx Base = TPixelFormatExHelper::GetCorrespondingFormat(AFormat);
  if (TPixelFormatExHelper::IsIntegerTexture(Base)) return TTexelKind::Integer;
  switch (Base) {
    case TPixelFormatEx::Depth: return TTexelKind::Depth;
    case TPixelFormatEx::DepthStencil: return TTexelKind::DepthStencil;
    case TPixelFormatEx::StencilIndex: return TTexelKind::Stencil;
    default: return TTexelKind::Colour;
  }
}

// Storage takes its own kind, and depth-with-stencil storage also takes plain depth. A depth face
// passes for a depth-stencil cube, but the reverse does not.
bool StorageTakes(TTexelKind AStorage, TTexelKind ATexels) noexcept {
  return AStorage == ATexels || (AStorage == TTexelKind::DepthStencil && ATexels == TTexelKind::Depth);
}

class TOpenGLVorlaneTextureBitmap : public TVorlaneTextureBitmap {
public:
  using TVorlaneTextureBitmap::UpdateCubeMapFace;

  // Uploads a face texture into level 0 of side ASide of this cube map, resizing the cube to the
  // face's size when they differ. Non-cube bitmaps and a null face are ignored.
  void UpdateCubeMapFace(TVorlaneCubeMapFace ASide, TTexture* ATexture, const void* ABits, int APitch) override {
    TGLErrorScope OwnErrors("UpdateCubeMapFace");
    if (Kind() != TVorlaneTextureKind::CubeMap || ATexture == nullptr) return;
    const int Side = ATexture->Width();
    // Side & (Side - 1) clears the lowest set bit, so it is zero only for powers of two: 256
    // passes, while 384 and 0 fail.
    const bool PowerOfTwo = Side > 0 && (Side & (Side - 1)) == 0;
    if (ATexture->Width() != ATexture->Height() || !PowerOfTwo) {
      throw Exception("Invalid cube map face texture size! Cubemap texture needs to be even and dimension must be a "
                      "power of 2 (2^x).");
    }
    // All the upload reads of the face is taken before the cube takes the
    // face's size: that change is announced to whoever holds the cube (a pool
    // rebuilds its material), which may drop the face's texture, as it does
    // the texture of another entry of its pool. A face's block is shared, so it
    // outlives its texture.
    const float Scale = ATexture->TextureScale();
    std::shared_ptr<std::vector<std::uint8_t>> Block;
    TPixelFormatEx FaceFormat = TPixelFormatEx::BGRA;
    if (ATexture->InheritsFrom<TVorlaneTexture>()) {
      const auto* Face = static_cast<TVorlaneTexture*>(ATexture);
      Block = Face->SharedBuffer();
      FaceFormat = TPixelFormatExHelper::CompatibleFormat(Face->Components(), Face->Format());
    }
    // A face with a shared block is read from that block. Otherwise ABits is read using the given
    // pitch.
    const void* Data = Block ? Block->data() : ABits;
    // The face is sent in its own format and type, which the cube's storage
    // converts: GL reads the face's bytes, not the cube's. A face the cube's
    // storage cannot take, or whose block (or rows of the pitch given) is shorter
    // than what GL reads, is refused before the cube changes.
    if (!StorageTakes(TexelKindOf(Components()), TexelKindOf(FaceFormat))) {
      RaiseContextException(nullptr, "Cannot upload a cube map face in %s to a cube map of %s",
                            {TPixelFormatExHelper::ToString(FaceFormat), TPixelFormatExHelper::ToString(Components())});
    }
    std::uint32_t FaceComps = 0, Format = 0, Type = 0;
    GetFormatAndType(ATexture, FaceComps, Format, Type);
    const std::int64_t PixelBytes = GLTransferBytesPerPixel(Format, Type);
    // A shared block is tightly packed, so its pitch is 0. For raw bits the available size is
    // pitch times side, e.g. side 128 with pitch 512 gives 65536 bytes, exactly the 4 * 128 * 128
    // that GL reads.
    const std::int64_t Pitch = Block ? 0 : std::max(APitch, 0);
    RequireBlock(Block ? static_cast<std::int64_t>(Block->size()) : Pitch * Side, PixelBytes * Side * Side);
    if (Width() != Side || Height() != Side) {
      // The resize runs inside CallOut as an OnChange event, only after all face data has been
      // captured and checked.
      CallOut({.Event = "OnChange", .Sender = this}, [&] { SetSize(Side, Side); });
    }
    // The cube's own texture is fetched only after the resize. If there is none, the upload ends
    // without error.
    TVorlaneTexture* Own = VorlaneTexture();
    if (Own == nullptr) return;
    if (Own->Handle() == 0) {
      Own->SetTextureScale(Scale);
      Own->SetSize(Width(), Height());
      Own->Initialize();
    }
    TScopedTextureBinding Bound(GL_TEXTURE_CUBE_MAP, Own->Handle());
    TVorlaneContext::SetPixelState(Side, Side, 0, static_cast<int>(PixelBytes), static_cast<int>(Pitch));
    struct TUnset {
      ~TUnset() { TVorlaneContext::UnsetPixelState(); }
    } Unset;
    FaultPoint(TFaultStep::TextureUpload);
    // Cube face targets are consecutive from POSITIVE_X, so the face ordinal is added to it.
    glTexSubImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(ASide), 0, 0, 0, Side, Side, Format, Type,
                    Data);
    ReportUpload("TOpenGLVorlaneTextureBitmap");
    GPUWritten(*Own);
  }

  // Uploads a full level-0 image from ABuffer. Cube maps are skipped here and go through
  // UpdateCubeMapFace. Volume kinds are reallocated with glTexImage3D while 2D kinds update in
  // place; then filtering is reapplied and mipmaps are rebuilt if the styles ask for them.
  void UpdateBuffer(const void* ABuffer, std::int64_t ASize) override {
    TGLErrorScope OwnErrors("UpdateBuffer");
    if (Kind() == TVorlaneTextureKind::CubeMap) return;
    TVorlaneTexture* Own = VorlaneTexture();
    if (Own == nullptr) return;
    if (Own->Handle() == 0) Own->Initialize();
    std::uint32_t Binding = 0, Target = 0;
    Own->GetBindingAndKind(Binding, Target);
    TGLState::ActiveTexture(
        static_cast<GLenum>(TVorlaneContext::PlatformClass().GetTextureByTextureIndex(std::max(Own->TextureUnit(), 0))));
    TScopedTextureBinding Bound(Target, Own->Handle());
    std::uint32_t Comps = 0, Format = 0, Type = 0;
    GetFormatAndType(Own, Comps, Format, Type);
    const bool Volume = IsVolume(Kind());
    const std::int64_t PixelBytes = GLTransferBytesPerPixel(Format, Type);
    // For example, a 32x32x8 volume at 4 bytes per texel needs 32768 bytes. Non-volume kinds count
    // the depth as 1.
    RequireBlock(ASize, PixelBytes * Own->Width() * Own->Height() * (Volume ? std::max(Own->Depth(), 1) : 1));
    TVorlaneContext::SetPixelState(Own->Width(), Own->Height(), Volume ? Own->Depth() : 0,
                                   static_cast<int>(PixelBytes), 0);
    struct TUnset {
      ~TUnset() { TVorlaneContext::UnsetPixelState(); }
    } Unset;
    FaultPoint(TFaultStep::TextureUpload);
    if (Volume) {
      GL::glTexImage3D(Target, 0, static_cast<GLint>(Comps), Own->Width(), Own->Height(), Own->Depth(), 0, Format, Type,
                       ABuffer);
    } else {
      glTexSubImage2D(Target, 0, 0, 0, Own->Width(), Own->Height(), Format, Type, ABuffer);
    }
    ReportUpload("TOpenGLVorlaneTextureBitmap");
    GPUWritten(*Own);
    const TTextureStyles Styles = TTextureStyles::FromBits(Own->Style().ToBits() | Own->StyleEx().ToBits());
    TVorlaneContext::DoSetTextureFiltering(Own, Styles, Target, Comps);
    if (Styles.Contains(TTextureStyle::MipMaps)) {
      GL::glGenerateMipmap(Target);
      if (const auto Error = ReadGLErrors()) {
        throw Exception(fmt::format("failed to generate mipmaps by UpdateBuffer (Error = {})", Error));
      }
    }
  }

  // Writes layer ASlice of a 3D texture or 2D array at level 0 from ABuffer, which must hold one
  // Width x Height image; other kinds are ignored. Filtering is not reapplied here; only mipmaps
  // are rebuilt when the styles ask for them.
  void Update3DSlice(int ASlice, const void* ABuffer, std::int64_t ASize) override {
    TGLErrorScope OwnErrors("Update3DSlice");
    if (!IsVolume(Kind())) return;
    TVorlaneTexture* Own = VorlaneTexture();
    if (Own == nullptr) return;
    if (Own->Handle() == 0) Own->Initialize();
    const GLenum Target = Kind() == TVorlaneTextureKind::Array2D ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_3D;
    std::uint32_t Comps = 0, Format = 0, Type = 0;
    GetFormatAndType(Own, Comps, Format, Type);
    const std::int64_t PixelBytes = GLTransferBytesPerPixel(Format, Type);
    RequireBlock(ASize, PixelBytes * Own->Width() * Own->Height());
    TScopedTextureBinding Bound(Target, Own->Handle());
    TVorlaneContext::SetPixelState(Own->Width(), Own->Height(), 0, static_cast<int>(PixelBytes), 0);
    struct TUnset {
      ~TUnset() { TVorlaneContext::UnsetPixelState(); }
    } Unset;
    // One slice: layer ASlice of the volume.
    FaultPoint(TFaultStep::TextureUpload);
    GL::glTexSubImage3D(Target, 0, 0, 0, ASlice, Own->Width(), Own->Height(), 1, Format, Type, ABuffer);
    ReportUpload("TOpenGLVorlaneTextureBitmap");
    GPUWritten(*Own);
    const TTextureStyles Styles = TTextureStyles::FromBits(Own->Style().ToBits() | Own->StyleEx().ToBits());
    if (Styles.Contains(TTextureStyle::MipMaps)) {
      GL::glGenerateMipmap(Target);
      if (const auto Error = ReadGLErrors()) {
        throw Exception(fmt::format("failed to generate mipmaps by Update3DSlice (Error = {})", Error));
      }
    }
  }
};

class TOpenGLVorlaneTextureClass : public TVorlaneTextureClass {
public:
  // Returns a new OpenGL texture owned by the caller.
  std::unique_ptr<TVorlaneTexture> Create() const override { return std::make_unique<TOpenGLVorlaneTexture>(); }
};
class TOpenGLVorlaneTextureBitmapClass : public TVorlaneTextureBitmapClass {
public:
  std::unique_ptr<TVorlaneTextureBitmap> Create() const override {
    return std::make_unique<TOpenGLVorlaneTextureBitmap>();
  }
};

} // namespace

// Each accessor returns a function-local instance, built on its first call and shared by every
// later caller.
const TPixelFormatExHelper& OpenGLPixelFormatExHelper() {
  static const TOpenGLPixelFormatExHelper Instance;
  return Instance;
}
const TVorlaneTextureWrapHelper& OpenGLTextureWrapHelper() {
  static const TOpenGLVorlaneTextureWrapHelper Instance;
  return Instance;
}
const TVorlaneTextureDataTypeHelper& OpenGLTextureDataTypeHelper() {
  static const TOpenGLVorlaneTextureDataTypeHelper Instance;
  return Instance;
}
const TVorlaneTextureClass& OpenGLVorlaneTextureClass() {
  static const TOpenGLVorlaneTextureClass Instance;
  return Instance;
}
const TVorlaneTextureBitmapClass& OpenGLVorlaneTextureBitmapClass() {
  static const TOpenGLVorlaneTextureBitmapClass Instance;
  return Instance;
}

} // namespace Vorlane
