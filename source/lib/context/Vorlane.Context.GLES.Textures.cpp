// Texture and shader set-up of the OpenGL context: creating, uploading and
// releasing textures, filtering and pixel-store state, compiling and releasing
// shaders, setting uniforms, reading the picture back, and the report file
// written when a texture cannot be created.

#include "Vorlane.Context.GLES.h"

#include "Vorlane.Context.Buffers.h"
#include "Vorlane.Context.Extension.h"
#include "Vorlane.Context.GLState.h"
#include "Vorlane.Context.Shader.h"
#include "Vorlane.Context.Texturing.h"
#include "Vorlane.Context.Types.OpenGL.h"
#include "Vorlane.Platform.FaultPoints.h"
#include "Vorlane.Platform.Format.h"
#include "Vorlane.Platform.Graphics.h"
#include "Vorlane.Platform.Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace Vorlane {

namespace {

// Message formats with one %s argument each, passed to RaiseContextException; GLESClassName opens
// the failure details built below.
constexpr const char* ContextMethodRes = "Fehler im Kontext: Methode='%s'.";
constexpr const char* TextureCreateRes = "Textur für '%s' kann nicht erstellt werden.";
constexpr const char* TextureUploadRes = "Pixel-Daten können nicht für '%s' zu Textur hochgeladen werden.";
constexpr const char* VariableRes = "Schattierervariable \"%s\" nicht gefunden.";
constexpr const char* GLESClassName = "TVorlaneContextOpenGLES";

// Target, parameters and formats of a texture, as initialisation and update use them.
struct TTextureSetup {
  // Texture unit index; SetupOf keeps it at zero or above, and ClassGetTextureByTextureIndex turns
  // it into a GL unit enum.
  int Unit = 0;
  GLenum Target = GL_TEXTURE_2D;
  TVorlaneTextureKind Kind = TVorlaneTextureKind::Texture2D;
  // Wrap modes for S, T and R in that order; SetWraps sends the R entry only for kinds that Is3D
  // accepts.
  TVorlaneTextureWrap Wraps[3] = {TVorlaneTextureWrap::Repeated, TVorlaneTextureWrap::Repeated,
                                  TVorlaneTextureWrap::Repeated};
  // Union of the texture's style and extended style bits; SetupOf may remove MipMaps from it.
  TTextureStyles Styles;
  // The three values handed to the glTexImage calls; for a texture that is not a TVorlaneTexture,
  // SetupOf fills in fixed RGBA8 storage with BGRA unsigned-byte transfer.
  std::uint32_t InternalFormat = 0;
  std::uint32_t Format = 0;
  std::uint32_t DataType = 0;
  // Passed to SetPixelState to lay out the rows of the upload.
  int BytesPerPixel = 4;
  // Null when the texture is not a TVorlaneTexture; depth, border colour, levels and format names
  // are only read after testing it.
  TGuardedPtr<TVorlaneTexture> Framework; // the texture being set up
};

// Reads what initialisation and update need from the texture in one pass. A TVorlaneTexture
// supplies its own unit, target, kind, wraps and formats. Any other texture keeps the 2D target
// and repeated wraps and gets fixed formats, with its pixel size taken from its own pixel format.
TTextureSetup SetupOf(TTexture& ATexture) {
  TTextureSetup S;
  if (ATexture.InheritsFrom<TVorlaneTexture>()) {
    auto& T = static_cast<TVorlaneTexture&>(ATexture);
    S.Framework = &T;
    // A negative unit becomes unit 0.
    S.Unit = std::max(T.TextureUnit(), 0);
    std::uint32_t Binding = 0;
    std::uint32_t Kind = 0;
    // Only the second output is kept: it becomes the target the texture is bound to and created
    // on.
    T.GetBindingAndKind(Binding, Kind);
    S.Target = Kind;
    S.Kind = T.Kind();
    S.Wraps[0] = T.WrapS();
    S.Wraps[1] = T.WrapT();
    S.Wraps[2] = T.WrapR();
    // The bits are merged so a flag set in either style counts.
    S.Styles = TTextureStyles::FromBits(T.Style().ToBits() | T.StyleEx().ToBits());
    T.GetFormatAndType(S.InternalFormat, S.Format, S.DataType);
    // Rows are laid out by the transfer format and type, not the internal format.
    S.BytesPerPixel = static_cast<int>(GLTransferBytesPerPixel(S.Format, S.DataType));
  } else {
    S.Styles = ATexture.Style();
    S.InternalFormat = static_cast<std::uint32_t>(TPixelFormatExHelper::ToValue(TPixelFormatEx::RGBA8));
    S.Format = static_cast<std::uint32_t>(TPixelFormatExHelper::ToValue(TPixelFormatEx::BGRA));
    S.DataType = static_cast<std::uint32_t>(TVorlaneTextureDataTypeHelper::ToValue(TVorlaneTextureDataType::dtUnsignedByte));
    // The pixel size follows the texture's own pixel format while the transfer format stays fixed
    // at BGRA.
    S.BytesPerPixel = PixelFormatExByteCount(static_cast<TPixelFormatEx>(ATexture.PixelFormat()));
  }
  // A render target that is not a cube map loses MipMaps, so neither filtering nor
  // glGenerateMipmap treats it as mipmapped; a cube-map render target keeps the flag.
  if (S.Kind != TVorlaneTextureKind::CubeMap && S.Styles.Contains(TTextureStyle::RenderTarget) &&
      S.Styles.Contains(TTextureStyle::MipMaps)) {
    S.Styles.Exclude(TTextureStyle::MipMaps);
  }
  return S;
}

// Kinds created with glTexImage3D that also get an R wrap; Array2D counts with them.
bool Is3D(TVorlaneTextureKind AKind) {
  return AKind == TVorlaneTextureKind::Texture3D || AKind == TVorlaneTextureKind::ImageTexture3D ||
         AKind == TVorlaneTextureKind::Array2D;
}


// Builds the detail text for a failed creation or upload: a framework texture has its formats
// named by the helper strings, otherwise the raw internal and transfer values are printed as
// numbers, with no type.
std::string FailureDetail(const TTextureSetup& S, std::uint32_t AError) {
  if (S.Framework != nullptr) {
    return FormatResString("%s (Error = %d) internal-format=%s, format=%s, type=%s",
                           {GLESClassName, AError, TPixelFormatExHelper::ToString(S.Framework->Components()),
                            TPixelFormatExHelper::ToString(S.Framework->Format()),
                            TVorlaneTextureDataTypeHelper::ToString(S.Framework->DataType())});
  }
  return FormatResString("%s (Error = %d) internal-format=%d, format=%d", {GLESClassName, AError, S.InternalFormat, S.Format});
}

// Acts on the texture bound at S.Target on the active unit, so callers bind first.
void SetWraps(const TTextureSetup& S) {
  glTexParameteri(S.Target, GL_TEXTURE_WRAP_S, static_cast<GLint>(TVorlaneTextureWrapHelper::ToValue(S.Wraps[0])));
  glTexParameteri(S.Target, GL_TEXTURE_WRAP_T, static_cast<GLint>(TVorlaneTextureWrapHelper::ToValue(S.Wraps[1])));
  if (Is3D(S.Kind)) {
    glTexParameteri(S.Target, GL_TEXTURE_WRAP_R, static_cast<GLint>(TVorlaneTextureWrapHelper::ToValue(S.Wraps[2])));
  }
}

// AName is the texture's GL name, also a new one not yet stored in the texture.
void SetCubeLevels(GLuint AName) {
  // Fixes the level range of the bound cube map to 0..9; both initialisation and update call this
  // after setting the filtering.
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_BASE_LEVEL, 0);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAX_LEVEL, 9);
  // Errors are read at once, so a failure here is reported against AName and not mixed into the
  // later image calls.
  if (const auto Error = ReadGLErrors()) {
    throw Exception(
        FormatResString("failed to create texture storage for cubemap @%d (error = %d)", {AName, Error}));
  }
}

} // namespace

// ---- Report file ------------------------------------------------------------------------

std::string ContextReportFolder() {
  // XDG_DATA_HOME is used only when it is set and absolute. Otherwise the folder is HOME plus
  // /.local/share; with HOME unset this becomes /.local/share.
  if (const char* Data = std::getenv("XDG_DATA_HOME"); Data != nullptr && Data[0] == '/') return Data;
  const char* Home = std::getenv("HOME");
  return std::string(Home != nullptr ? Home : "") + "/.local/share";
}

// Each label and its value make one line ending in CRLF.
std::string ContextReportText(const std::string& AMessage) {
  using C = TVorlaneContextOpenGLES;
  // The texture size and unit queries read 0 without a context; the queries from
  // MaxTextureImageUnits on are made regardless.
  const std::pair<const char*, std::string> Lines[] = {
      {"Error: ", AMessage},
      {"Vendor-Name: ", C::ClassGetString(GL_VENDOR)},
      {"Renderer-Name: ", C::ClassGetString(GL_RENDERER)},
      {"Version: ", C::ClassGetString(GL_VERSION)},
      {"Extensions: ", C::ClassGetString(GL_EXTENSIONS)},
      {"MaxTextureSize: ", IntToStr(TVorlaneContext::IsContextAvailable() ? C::ClassGetInteger(GL_MAX_TEXTURE_SIZE) : 0)},
      {"MaxTexture3DSize: ", IntToStr(TVorlaneContext::IsContextAvailable() ? C::ClassGetInteger(GL_MAX_3D_TEXTURE_SIZE) : 0)},
      {"TextureUnitCount: ",
       IntToStr(TVorlaneContext::IsContextAvailable() ? C::ClassGetInteger(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS) : 0)},
      {"MaxTextureImageUnits: ", IntToStr(C::ClassGetInteger(GL_MAX_TEXTURE_IMAGE_UNITS))},
      {"MaxVertexShaderUniformBlocks: ", IntToStr(C::ClassGetInteger(GL_MAX_VERTEX_UNIFORM_BLOCKS))},
      {"MaxFragmentShaderUniformBlocks: ", IntToStr(C::ClassGetInteger(GL_MAX_FRAGMENT_UNIFORM_BLOCKS))},
      {"MaxUniformBlockSize: ", IntToStr(C::ClassGetInteger(GL_MAX_UNIFORM_BLOCK_SIZE))},
      {"MaxDrawBuffers: ", IntToStr(C::ClassGetInteger(GL_MAX_DRAW_BUFFERS))},
  };
  std::string Text;
  for (const auto& [Label, Value] : Lines) Text += std::string(Label) + Value + "\r\n";
  return Text;
}

// Creates the folder, rewrites the report from scratch and returns its path. A failure to create
// the folder is ignored here and shows up as the open failing, and that open failure or a short
// write throws EFCreateError.
std::string WriteContextReport(const std::string& AMessage) {
  const std::string Folder = ContextReportFolder();
  std::error_code Ignored;
  std::filesystem::create_directories(Folder, Ignored);
  const std::string Path = Folder + "/vorlane3d.context.log";
  const std::string Text = ContextReportText(AMessage);
  // A planted symbolic link must not redirect the write.
  const int File = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (File < 0) throw EFCreateError("Cannot create file \"" + Path + "\". " + std::strerror(errno));
  // Only one write is made, so a short write counts as failure; the descriptor is closed before
  // the check, so it is closed on both paths.
  const ssize_t Written = ::write(File, Text.data(), Text.size());
  ::close(File);
  if (Written != static_cast<ssize_t>(Text.size())) throw EFCreateError("Cannot write file \"" + Path + "\"");
  return Path;
}

// ---- Textures ----------------------------------------------------------------------------

void TVorlaneContextOpenGLES::ClassInitializeTexture(TTexture& ATexture) {
  // Creates GL storage without pixel data; ClassUpdateTexture sends the pixels later. Any
  // std::exception on the way writes the context report and is then rethrown.
  TGLErrorScope OwnErrors("DoInitializeTexture");
  // Holds only a name generated here; Release at the end hands it over to the texture, so an exit
  // before that leaves the name with NewName.
  TGLTexture NewName;
  try {
    // Without a context or a pixel format nothing is created and the handle stays as it was.
    if (!IsContextAvailable()) return;
    if (ATexture.PixelFormat() == TPixelFormat::None) return;
    TTextureSetup S = SetupOf(ATexture);
    TGLState::ActiveTexture(static_cast<GLenum>(ClassGetTextureByTextureIndex(S.Unit)));
    // The texture bound at this target on the active unit is remembered so that TRestore can bind
    // it again.
    const GLuint Previous = TGLState::BoundTexture(S.Target);
    GLuint Name = ATexture.Handle();
    // A texture that already has a handle gets its storage re-specified under that same name.
    if (Name == 0) {
      NewName = TGLTexture::Generate();
      Name = NewName.Id();
    }
    // Rebinds the previous texture when the scope ends, also when a throw leaves it.
    struct TRestore {
      GLenum Target;
      GLuint Previous;
      ~TRestore() { TGLState::BindTexture(Target, Previous); }
    } Restore{S.Target, Previous};
    TGLState::BindTexture(S.Target, Name);
    SetWraps(S);
    // Only framework textures have a border colour.
    if (S.Framework != nullptr) {
      const TAlphaColorF& B = S.Framework->BorderColor();
      const float Border[4] = {B.R, B.G, B.B, B.A};
      glTexParameterfv(S.Target, GL_TEXTURE_BORDER_COLOR, Border);
    }
    // Filtering is set before storage is made, so an integer format starts out with nearest
    // filtering.
    ClassSetTextureFiltering(&ATexture, S.Styles, S.Target, S.InternalFormat);
    if (S.Kind == TVorlaneTextureKind::CubeMap) SetCubeLevels(Name);
    // Non-framework textures get depth 0; initialisation passes pitch 0 where ClassUpdateTexture
    // passes the caller's pitch.
    SetPixelState(ATexture.Width(), ATexture.Height(), S.Framework ? S.Framework->Depth() : 0, S.BytesPerPixel, 0);
    // UnsetPixelState runs on both the throwing and the normal path, so the pixel-store state set
    // above never outlives this call.
    try {
      const GLint Internal = static_cast<GLint>(S.InternalFormat);
      if (S.Kind == TVorlaneTextureKind::CubeMap) {
        // Each of the six faces gets its own empty level-0 image, starting at positive X.
        for (GLenum Face = 0; Face < 6; ++Face) {
          glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + Face, 0, Internal, ATexture.Width(), ATexture.Height(), 0,
                       S.Format, S.DataType, nullptr);
        }
      } else if (Is3D(S.Kind)) {
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        const int Depth = S.Framework->Depth();
        const int Levels = S.Framework->MipMapLevels();
        if (S.Kind == TVorlaneTextureKind::ImageTexture3D && Levels > 1) {
          // Each level halves every side, so the chain is complete.
          glTexParameteri(S.Target, GL_TEXTURE_BASE_LEVEL, 0);
          glTexParameteri(S.Target, GL_TEXTURE_MAX_LEVEL, Levels - 1);
          // Example: width 64, height 32, depth 16 and 4 levels give 64x32x16, 32x16x8, 16x8x4 and
          // 8x4x2; std::max keeps every side at 1 or more.
          for (int Level = 0; Level < Levels; ++Level) {
            GL::glTexImage3D(S.Target, Level, Internal, std::max(1, ATexture.Width() >> Level),
                             std::max(1, ATexture.Height() >> Level), std::max(1, Depth >> Level), 0, S.Format,
                             S.DataType, nullptr);
          }
        } else {
          GL::glTexImage3D(S.Target, 0, Internal, ATexture.Width(), ATexture.Height(), Depth, 0, S.Format, S.DataType,
                           nullptr);
        }
      } else {
        glTexImage2D(S.Target, 0, Internal, ATexture.Width(), ATexture.Height(), 0, S.Format, S.DataType, nullptr);
      }
      // Errors from all the image calls are read once, after the loop, so a failing face raises
      // only one exception.
      if (const auto Error = ReadGLErrors()) {
        RaiseContextException(nullptr, TextureCreateRes, {FailureDetail(S, Error)});
      }
    } catch (...) {
      UnsetPixelState();
      throw;
    }
    UnsetPixelState();
    // Mipmaps are generated only after the storage exists.
    if (S.Styles.Contains(TTextureStyle::MipMaps)) GL::glGenerateMipmap(S.Target);
    if (const auto Error = ReadGLErrors()) {
      RaiseContextException(nullptr, TextureCreateRes, {FormatResString("%s (Error = %d)", {GLESClassName, Error})});
    }
    // The handle is stored only after every check has passed, so a failed creation never leaves a
    // name in the texture.
    ATexture.SetHandle(Name);
    (void)NewName.Release();
  } catch (const std::exception& E) {
    // The report must not hide the failure it reports.
    try {
      WriteContextReport(E.what());
    } catch (const std::exception& ReportError) {
      Log::d("cannot write the context report: {}", ReportError.what());
    }
    throw;
  }
}

void TVorlaneContextOpenGLES::ClassUpdateTexture(TTexture& ATexture, const void* ABits, int APitch) {
  // Sends pixel data to a texture that already has storage, re-applying wraps and filtering first.
  // The pixels come from the framework texture's own buffer when it has one, and from ABits
  // otherwise.
  TGLErrorScope OwnErrors("DoUpdateTexture");
  if (!IsContextAvailable()) return;
  TTextureSetup S = SetupOf(ATexture);
  TGLState::ActiveTexture(static_cast<GLenum>(ClassGetTextureByTextureIndex(S.Unit)));
  TScopedTextureBinding Binding(S.Target, ATexture.Handle());
  SetWraps(S);
  const void* Data = ABits;
  int Depth = 0;
  // Bytes the data holds, when known: GL must not be sent to read past them.
  std::int64_t Available = APitch > 0 ? std::int64_t{APitch} * ATexture.Height() : -1;
  // A framework buffer replaces both ABits and the pitch-based size. Example: pitch 256 and height
  // 64 give 16384 bytes, but a shared buffer of 8192 bytes makes 8192 the limit.
  if (S.Framework != nullptr) {
    if (S.Framework->Buffer() != nullptr) {
      Data = S.Framework->Buffer();
      Available = static_cast<std::int64_t>(S.Framework->SharedBuffer()->size());
    }
    Depth = S.Framework->Depth();
  }
  // Render targets, calls without data and the 3D, array and image-3D kinds send no pixel data, so
  // only the other cases are size-checked.
  const bool Uploads = !S.Styles.Contains(TTextureStyle::RenderTarget) && Data != nullptr &&
                       S.Kind != TVorlaneTextureKind::Texture3D && S.Kind != TVorlaneTextureKind::Array2D &&
                       S.Kind != TVorlaneTextureKind::ImageTexture3D;
  // Example: with a 4-byte transfer format at 64x64, 16384 bytes are needed; with only 8192
  // available the call raises before GL reads anything. Available -1 skips the check.
  if (Uploads && Available >= 0 &&
      GLTransferBytesPerPixel(S.Format, S.DataType) * ATexture.Width() * ATexture.Height() > Available) {
    // GL_INVALID_VALUE is only passed into the detail text; GL itself reported nothing here.
    RaiseContextException(nullptr, TextureUploadRes, {FailureDetail(S, GL_INVALID_VALUE)});
  }
  ClassSetTextureFiltering(&ATexture, S.Styles, S.Target, S.InternalFormat);
  // The cube-map level range is applied again on every update, with the current handle.
  if (S.Kind == TVorlaneTextureKind::CubeMap) SetCubeLevels(ATexture.Handle());
  if (!S.Styles.Contains(TTextureStyle::RenderTarget)) {
    SetPixelState(ATexture.Width(), ATexture.Height(), Depth, S.BytesPerPixel, APitch);
    try {
      // Anything thrown from here on is caught below, so the pixel state is reset on that path
      // too.
      FaultPoint(TFaultStep::TextureUpload);
      if (S.Kind == TVorlaneTextureKind::CubeMap) {
        for (GLenum Face = 0; Face < 6; ++Face) {
          glTexSubImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + Face, 0, 0, 0, ATexture.Width(), ATexture.Height(),
                          S.Format, S.DataType, Data);
        }
      } else if (S.Kind == TVorlaneTextureKind::Texture3D || S.Kind == TVorlaneTextureKind::Array2D) {
        // Texture3D and Array2D storage is re-specified without data; ImageTexture3D gets no call
        // at all.
        GL::glTexImage3D(S.Target, 0, static_cast<GLint>(S.InternalFormat), ATexture.Width(), ATexture.Height(), Depth,
                         0, S.Format, S.DataType, nullptr);
      } else if (S.Kind != TVorlaneTextureKind::ImageTexture3D) {
        glTexSubImage2D(S.Target, 0, 0, 0, ATexture.Width(), ATexture.Height(), S.Format, S.DataType, Data);
      }
    } catch (...) {
      UnsetPixelState();
      throw;
    }
    UnsetPixelState();
  }
  // Upload errors are checked before mipmap generation, so a failed upload is reported with its
  // format details; the check after the mipmaps names only the class.
  if (const auto Error = ReadGLErrors()) RaiseContextException(nullptr, TextureUploadRes, {FailureDetail(S, Error)});
  if (S.Styles.Contains(TTextureStyle::MipMaps)) GL::glGenerateMipmap(S.Target);
  if (ReadGLErrors() != 0) RaiseContextException(nullptr, TextureUploadRes, {GLESClassName});
}

void TVorlaneContextOpenGLES::ClassFinalizeTexture(TTexture& ATexture) {
  // Deletes the GL name when a context exists. The texture is left with handle 0 in every case,
  // and without a context the name is only forgotten.
  TGLErrorScope OwnErrors("DoFinalizeTexture");
  if (IsContextAvailable() && ATexture.Handle() != 0) {
    // Once deleted, the name is GL's to hand out again, so the texture never keeps it.
    TGLTextureTraits::Delete(ATexture.Handle());
    ATexture.SetHandle(0);
    // The handle is already 0 when this raises.
    if (ReadGLErrors() != 0) RaiseContextException(nullptr, ContextMethodRes, {"DoFinalizeTexture"});
  }
  ATexture.SetHandle(0);
}

// Sets the magnification and minification filters on the texture bound at ATextureKind, and the
// mip level range when MipMaps is set.
void TVorlaneContextOpenGLES::ClassSetTextureFiltering(TTexture* ATexture, TTextureStyles AStyles,
                                                      std::uint32_t ATextureKind, std::uint32_t AInternalFormat) {
  const bool MipMaps = AStyles.Contains(TTextureStyle::MipMaps);
  // Integer formats always get nearest filtering, whatever filters the texture asks for and even
  // with a null texture.
  if (TPixelFormatExHelper::IsIntegerTexture(static_cast<std::intptr_t>(AInternalFormat))) {
    glTexParameteri(ATextureKind, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(ATextureKind, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  } else if (ATexture != nullptr) {
    glTexParameteri(ATextureKind, GL_TEXTURE_MAG_FILTER,
                    ATexture->MagFilter() == TTextureFilter::Nearest ? GL_NEAREST : GL_LINEAR);
    const bool Nearest = ATexture->MinFilter() == TTextureFilter::Nearest;
    // Example: MinFilter Nearest with MipMaps gives GL_NEAREST_MIPMAP_NEAREST, any other MinFilter
    // with MipMaps gives GL_LINEAR_MIPMAP_LINEAR, and without MipMaps the choice is plain nearest
    // or linear. A null non-integer texture leaves both filters untouched.
    glTexParameteri(ATextureKind, GL_TEXTURE_MIN_FILTER,
                    MipMaps ? (Nearest ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR)
                            : (Nearest ? GL_NEAREST : GL_LINEAR));
  }
  if (MipMaps) {
    // Levels 0..16 are set for any mipmapped texture; both texture callers run SetCubeLevels after
    // this, which narrows a cube map to 0..9.
    glTexParameteri(ATextureKind, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(ATextureKind, GL_TEXTURE_MAX_LEVEL, 16);
  }
}

// Saves the client pixel-store state, using the extension entry point when it was loaded, which
// also resets the state to defaults. ClassPopPixelState must follow to restore the saved state.
void TVorlaneContextOpenGLES::ClassPushPixelState() {
  if (GL::glPushClientAttribDefaultEXT != nullptr) GL::glPushClientAttribDefaultEXT(GL_CLIENT_PIXEL_STORE_BIT);
  else glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
}

void TVorlaneContextOpenGLES::ClassPopPixelState() { glPopClientAttrib(); }

// ---- Shaders --------------------------------------------------------------------------------

void TVorlaneContextOpenGLES::ClassInitializeShader(TContextShader& AShader) {
  // Compiles the source for the current shader architecture and stores the resulting handle.
  // Without a context or a defined source for that architecture, the handle stays unchanged.
  if (!IsContextAvailable()) return;
  const auto KindValue = static_cast<int>(AShader.Kind());
  // Kind value 0 gives a vertex shader and 2 a geometry shader; every other value gives a fragment
  // shader.
  const GLenum Type = KindValue == 0 ? GL_VERTEX_SHADER : KindValue == 2 ? GL_GEOMETRY_SHADER : GL_FRAGMENT_SHADER;
  const TContextShaderSource* Source = AShader.GetSourceByArch(GetShaderArch());
  if (Source == nullptr || !Source->IsDefined()) return;
  AShader.SetHandle(CompileShaderCode(Type, Source->Code));
}

void TVorlaneContextOpenGLES::ClassFinalizeShader(TContextShader& AShader) {
  // Like ClassFinalizeTexture, the handle ends at 0 whether or not a context exists.
  TGLErrorScope OwnErrors("DoFinalizeShader");
  if (IsContextAvailable() && AShader.Handle() != 0) {
    // Programs linked from this shader go with it: GL may hand its name out
    // again, and a cached program must never answer for a different shader.
    RemoveProgramsOfShader(AShader.Handle());
    // As for textures: the name goes at once.
    TGLShaderTraits::Delete(AShader.Handle());
    AShader.SetHandle(0);
    if (ReadGLErrors() != 0) RaiseContextException(nullptr, ContextMethodRes, {"DoFinalizeShader"});
  }
  AShader.SetHandle(0);
}

// ---- Shader variables ---------------------------------------------------------------------------

namespace {
// Wraps one uniform call: it syncs the program, runs AWork and turns any GL error into an
// exception naming the variable. Any exception is swallowed only while ContextDesignTime is set.
template <class F>
void GuardVariable(const std::string& AName, F&& AWork) {
  TGLErrorScope OwnErrors("SetShaderVariable");
  try {
    // Uniforms go to the program GL has in use: one released after a draw is released now.
    TGLState::SyncProgram();
    AWork();
    if (ReadGLErrors() != 0) RaiseContextException(nullptr, VariableRes, {AName});
  } catch (...) {
    if (!ContextDesignTime) throw;
  }
}
} // namespace

// Sends vector data to a named uniform of the current program. A missing context, program, data or
// variable makes the call do nothing, without an error.
void TVorlaneContextOpenGLES::DoSetShaderVariable(const std::string& AName, std::span<const TVector3D> AData) {
  if (!IsContextAvailable()) return;
  TShaderProgram* Program = GetCurrentProgram();
  if (Program == nullptr || AData.empty()) return;
  const TContextShaderVariable* V = Program->FindVariable(AName);
  if (V == nullptr) return;
  GuardVariable(AName, [&] {
    const TVector3D& First = AData.front();
    switch (V->Kind) {
      // Scalar, 2- and 3-component kinds take only the leading components of the first vector.
      case TContextShaderVariableKind::Float: GL::glUniform1f(V->Index, First.X); break;
      case TContextShaderVariableKind::Float2: GL::glUniform2f(V->Index, First.X, First.Y); break;
      case TContextShaderVariableKind::Float3: GL::glUniform3f(V->Index, First.X, First.Y, First.Z); break;
      default: {
        // N is the smaller of the vector count and V->Size, with Size taken as at least 1.
        // Example: 5 vectors for a Size-3 uniform send 3, and Size 0 still sends 1.
        const auto N = static_cast<GLsizei>(std::min<std::size_t>(AData.size(), static_cast<std::size_t>(std::max(V->Size, 1))));
        GL::glUniform4fv(V->Index, N, &First.X);
        break;
      }
    }
  });
}

// Binds the texture to the unit the sampler variable names and points the sampler at that unit. A
// texture without a handle is initialised first.
void TVorlaneContextOpenGLES::DoSetShaderVariable(const std::string& AName, TTexture* ATexture) {
  if (!IsContextAvailable() || ATexture == nullptr) return;
  TShaderProgram* Program = GetCurrentProgram();
  if (Program == nullptr) return;
  const TContextShaderVariable* V = Program->FindVariable(AName);
  if (V == nullptr) return;
  GuardVariable(AName, [&] {
    try {
      const int Unit = V->TextureUnit;
      GLenum Target = GL_TEXTURE_2D;
      TVorlaneTexture* Framework = nullptr;
      if (ATexture->InheritsFrom<TVorlaneTexture>()) {
        Framework = static_cast<TVorlaneTexture*>(ATexture);
        // The texture keeps this unit, and SetupOf reads it back, so later initialisation and
        // updates use the same unit.
        Framework->SetTextureUnit(Unit);
        // The target of the texture's own kind: GL refuses to bind a texture to
        // another (an array texture is no 3D texture).
        std::uint32_t Binding = 0, KindTarget = 0;
        Framework->GetBindingAndKind(Binding, KindTarget);
        Target = KindTarget;
      }
      // Exceptions thrown from here to the end of the block are raised again below as a texture
      // initialisation failure with the original text.
      if (ATexture->Handle() == 0) ATexture->Initialize();
      TGLState::ActiveTexture(static_cast<GLenum>(ClassGetTextureByTextureIndex(Unit)));
      TGLState::BindTexture(Target, ATexture->Handle());
      GL::glUniform1i(V->Index, Unit);
      // Image 3D textures not marked ImageAccessable are also bound to image unit 0 at their
      // current mip level, layered, for reading and writing as RGBA8.
      if (Framework != nullptr && Framework->Kind() == TVorlaneTextureKind::ImageTexture3D &&
          !Framework->ImageAccessable()) {
        GL::glBindImageTexture(0, ATexture->Handle(), Framework->CurrentMipMapLevel(), GL_TRUE, 0, GL_READ_WRITE,
                               GL_RGBA8);
      }
    } catch (const std::exception& E) {
      RaiseContextException(nullptr, "Failed to initialize texture: %s", {E.what()});
    }
  });
}

void TVorlaneContextOpenGLES::DoSetShaderVariableMat4(const std::string& AName, const TMatrix3D& AMatrix) {
  if (!IsContextAvailable()) return;
  TShaderProgram* Program = GetCurrentProgram();
  if (Program == nullptr) return;
  const TContextShaderVariable* V = Program->FindVariable(AName);
  if (V == nullptr) return;
  // One matrix is given, so one is uploaded, whatever size the uniform array has.
  GuardVariable(AName, [&] { GL::glUniformMatrix4fv(V->Index, 1, GL_FALSE, &AMatrix.m11); });
}

void TVorlaneContextOpenGLES::DoSetShaderVariableInt(const std::string& AName, std::span<const std::int32_t> AValues) {
  if (!IsContextAvailable()) return;
  TShaderProgram* Program = GetCurrentProgram();
  if (Program == nullptr || AValues.empty()) return;
  const TContextShaderVariable* V = Program->FindVariable(AName);
  if (V == nullptr) return;
  GuardVariable(AName, [&] {
    // Kind 6 takes only the first value and kind 7 sends the whole span as an array; any other
    // kind sends nothing.
    const int Kind = static_cast<int>(V->Kind);
    if (Kind == 6) GL::glUniform1i(V->Index, AValues.front());
    else if (Kind == 7) GL::glUniform1iv(V->Index, static_cast<GLsizei>(AValues.size()), AValues.data());
  });
}

// ---- Read-back ------------------------------------------------------------------------------------

bool TVorlaneContextOpenGLES::CopyToBitsChecked(void* ABits, int APitch, const TRect& ARect) {
  // Read-back that does not throw: it returns false without a context or on any std::exception,
  // which is logged.
  try {
    if (!IsContextAvailable()) return false;
    ReadBack(ABits, APitch, ARect);
    return true;
  } catch (const std::exception& E) {
    Log::d("TVorlaneContextOpenGLES.DoCopyToBits: {}", E.what());
    return false;
  }
}

void TVorlaneContextOpenGLES::DoCopyToBits(void* ABits, int APitch, const TRect& ARect) {
  // Without GL nothing renders either, so there is no newer frame to miss.
  if (!IsContextAvailable()) return;
  try {
    ReadBack(ABits, APitch, ARect);
  } catch (const std::exception& E) {
    // The destination still holds the previous frame: the caller must not show
    // it as this one.
    const std::string Text = "TVorlaneContextOpenGLES.DoCopyToBits: " + std::string(E.what());
    Log::d(Text);
    throw EContext3DException(Text);
  }
}

void TVorlaneContextOpenGLES::ReadBack(void* ABits, int APitch, const TRect& ARect) {
  // Copies the default framebuffer into ABits as top-down rows of BGRA bytes. It first checks that
  // the framebuffer, context and destination sizes all match and that APitch holds a full row.
  TGLErrorScope OwnErrors("ReadBack");
  if (!FDefaultFrameBuf) throw EContext3DException("context has no default framebuffer to read from");
  const TPoint Size = FDefaultFrameBuf->Size();
  if (Size.X != Width() || Size.Y != Height()) {
    throw EAbort(FormatResString(
        "context default framebuffer size is not equal to context size: width=%d<>%d, height=%d<>%d",
        {Size.X, Width(), Size.Y, Height()}));
  }
  // Only the size of ARect is compared; its position is not used.
  if (Size.X != ARect.Width() || Size.Y != ARect.Height()) {
    throw EAbort(FormatResString(
        "context default framebuffer size is not equal to destination render size: width=%d<>%d, height=%d<>%d",
        {Size.X, ARect.Width(), Size.Y, ARect.Height()}));
  }
  const int B = PixelFormatExByteCount(TPixelFormatEx::RGBA8);
  // Example: if B is 4, width 800 gives a 3200-byte row, so a pitch of 3200 or more passes and
  // 3199 throws.
  const std::size_t Row = static_cast<std::size_t>(Size.X) * static_cast<std::size_t>(B);
  // Rows closer together than a row is long would run over one another and
  // past the end of the destination.
  if (APitch < 0 || static_cast<std::size_t>(APitch) < Row) {
    throw EAbort(FormatResString("destination pitch is smaller than a row: pitch=%d<%d",
                                 {APitch, static_cast<int>(Row)}));
  }
  const GLenum Format = static_cast<GLenum>(TPixelFormatExHelper::ToValue(TPixelFormatEx::BGRA));
  // GL hands the rows bottom up. Where it can write them top down, a
  // destination with rows back to back takes them directly (no frame-sized
  // buffer, no second copy).
  const bool PackInvert = Extensions().GetExtension("GL_MESA_pack_invert");
  // Reading straight into ABits needs both the extension and a pitch of exactly one row; any
  // padding between rows sends the data through Buffer.
  const bool Direct = PackInvert && static_cast<std::size_t>(APitch) == Row;
  // glReadPixels fills every byte: no need to zero a frame-sized buffer each frame.
  std::unique_ptr<std::uint8_t[]> Buffer;
  if (!Direct) Buffer = std::make_unique_for_overwrite<std::uint8_t[]>(Row * static_cast<std::size_t>(Size.Y));
  // Another context may be drawing: GL gets back the frame buffer it had.
  const GLuint Previous = TGLState::BoundFramebuffer();
  FDefaultFrameBuf->Bind(this);
  // Pack alignment 1 puts the rows GL writes exactly Row bytes apart, as the copy loop expects;
  // the old value is restored afterwards.
  GLint OldPack = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &OldPack);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  if (Direct) {
    // Inversion is switched off again right after the read, so later reads are not flipped.
    glPixelStorei(GL_PACK_INVERT_MESA, GL_TRUE);
    glReadPixels(0, 0, Size.X, Size.Y, Format, GL_UNSIGNED_BYTE, ABits);
    glPixelStorei(GL_PACK_INVERT_MESA, GL_FALSE);
  } else {
    glReadPixels(0, 0, Size.X, Size.Y, Format, GL_UNSIGNED_BYTE, Buffer.get());
  }
  glPixelStorei(GL_PACK_ALIGNMENT, OldPack);
  // Unbinding and then binding Previous returns GL to the framebuffer that was bound before.
  FDefaultFrameBuf->Unbind(this);
  TGLState::BindFramebuffer(Previous);
  if (ReadGLErrors() != 0) RaiseContextException(nullptr, ContextMethodRes, {"DoCopyToBits"});
  // Errors are checked before the copy, so on the buffered path ABits is untouched when this
  // raises.
  if (Direct) return;
  auto* Dest = static_cast<std::uint8_t*>(ABits);
  const std::size_t Copy = static_cast<std::size_t>(ARect.Width()) * static_cast<std::size_t>(B);
  // Buffer row I, counted from the bottom, goes to destination row Size.Y-1-I. Example: with
  // height 600, buffer row 0 lands in destination row 599. Copy equals Row because the widths were
  // matched above.
  for (int I = 0; I < Size.Y; ++I) {
    std::memcpy(Dest + static_cast<std::ptrdiff_t>(APitch) * (Size.Y - I - 1), Buffer.get() + Row * static_cast<std::size_t>(I), Copy);
  }
}

void TVorlaneContextOpenGLES::DoCopyToBitmap(TBitmap& ADest, const TRect& ARect) {
  // Without a context nothing is copied and the bitmap keeps its contents.
  if (!IsContextAvailable()) return;
  TVorlaneContext::DoCopyToBitmap(ADest, ARect);
}

} // namespace Vorlane
