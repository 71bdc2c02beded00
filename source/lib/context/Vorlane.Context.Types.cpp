/*
 * Builds the std140 light and material records that shaders read, formats resource texts with %s
 * and %d arguments, and raises context errors. Each raiser formats its text, logs it with a
 * kind-specific prefix, passes it to ContextErrorCallback if one is set, and then throws. Shader
 * compile errors also get the compiler log annotated with the source lines it names, and they
 * throw only when both the caller and RaiseShaderErrors allow it.
 */
#include "Vorlane.Context.Types.h"

#include "Vorlane.Platform.Format.h"
#include "Vorlane.Platform.Log.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace Vorlane {

// These asserts pin the C++ layout to the std140 offsets the shader expects. For example,
// Reserved1 pads the leading int so that Position starts at 16.
static_assert(sizeof(TVorlaneShaderLight) == 144);
static_assert(offsetof(TVorlaneShaderLight, Position) == 16);
static_assert(offsetof(TVorlaneShaderLight, Direction) == 32);
static_assert(offsetof(TVorlaneShaderLight, Ambient) == 48);
static_assert(offsetof(TVorlaneShaderLight, Diffuse) == 64);
static_assert(offsetof(TVorlaneShaderLight, Specular) == 80);
static_assert(offsetof(TVorlaneShaderLight, Scattering) == 96);
static_assert(offsetof(TVorlaneShaderLight, SpotCutoff) == 112);
static_assert(offsetof(TVorlaneShaderLight, QuadraticAttenuation) == 132);
static_assert(offsetof(TVorlaneShaderLight, Intensity) == 136);
static_assert(offsetof(TVorlaneShaderLight, Enabled) == 140);
static_assert(sizeof(TVorlaneShaderTexture) == 32);
static_assert(offsetof(TVorlaneShaderTexture, Tiling) == 16);
static_assert(sizeof(TVorlaneShaderMaterial) == 656);
static_assert(offsetof(TVorlaneShaderMaterial, Clipping) == 64);
static_assert(offsetof(TVorlaneShaderMaterial, AlphaCutoff) == 80);
static_assert(offsetof(TVorlaneShaderMaterial, Displacement) == 96);
static_assert(offsetof(TVorlaneShaderMaterial, Features) == 112);
static_assert(offsetof(TVorlaneShaderMaterial, Shininess) == 128);
static_assert(offsetof(TVorlaneShaderMaterial, Textures) == 132);
static_assert(offsetof(TVorlaneShaderMaterial, PoolTextures) == 140);
// The sixteen 32-byte texture slots start at 144, so the material totals 144 + 16 * 32 = 656.
static_assert(offsetof(TVorlaneShaderMaterial, Texture) == 144);

TContextErrorCallback ContextErrorCallback = nullptr;
bool RaiseShaderErrors = true;

TVorlaneShaderLight TVorlaneShaderLight::Create(const TLightDescription& ALight) {
  TVorlaneShaderLight L{};
  L.LightType = static_cast<std::int32_t>(ALight.LightType);
  L.Position = {ALight.Position.X, ALight.Position.Y, ALight.Position.Z, 1};
  L.Direction = {ALight.Direction.X, ALight.Direction.Y, ALight.Direction.Z, 1};
  // Color is unpacked as ARGB, with bits 16-23 red, 8-15 green, 0-7 blue and 24-31 alpha. For
  // example, 0xFF804000 gives about (0.502, 0.251, 0, 1).
  L.Diffuse = {static_cast<float>((ALight.Color >> 16) & 0xFF) / 255.0f,
               static_cast<float>((ALight.Color >> 8) & 0xFF) / 255.0f, static_cast<float>(ALight.Color & 0xFF) / 255.0f,
               static_cast<float>((ALight.Color >> 24) & 0xFF) / 255.0f};
  L.Ambient = {0, 0, 0, 1};
  L.Specular = {1, 1, 1, 1};
  L.Scattering = {0.1f, 0.0034f, 1.0f, 0.84f};
  L.SpotCutoff = ALight.SpotCutOff;
  // The cutoff is in degrees, and the factor converts it to radians, so 30 gives a cosine of about
  // 0.866.
  L.SpotCosCutoff = static_cast<float>(std::cos(static_cast<double>(ALight.SpotCutOff) * 0.017453292519943295));
  L.SpotExponent = ALight.SpotExponent;
  L.ConstantAttenuation = 1;
  L.LinearAttenuation = 0;
  L.QuadraticAttenuation = 0;
  L.Intensity = 1;
  L.Enabled = ALight.Enabled ? 1 : 0;
  return L;
}

namespace {
TPoint3D VectorToPoint(const TVector3D& V) {
  // A W near zero is treated as a direction and left undivided. Otherwise the point is divided by
  // W, so the W of 1 written by Create returns X, Y and Z unchanged.
  if (std::fabs(V.W) <= 1e-4f) return {V.X, V.Y, V.Z};
  return {V.X / V.W, V.Y / V.W, V.Z / V.W};
}
} // namespace

TLightDescription TVorlaneShaderLight::ToLightDescription() const {
  TLightDescription D;
  D.Enabled = Enabled > 0;
  D.Color = Diffuse.ToAlphaColor();
  D.LightType = static_cast<TLightType>(LightType);
  D.SpotCutOff = SpotCutoff;
  D.SpotExponent = SpotExponent;
  D.Position = VectorToPoint(Position);
  D.Direction = VectorToPoint(Direction);
  return D;
}

TVorlaneShaderMaterial TVorlaneShaderMaterial::Create() {
  // Value-initialising with {} zeroes every field and padding byte before the defaults are set.
  TVorlaneShaderMaterial M{};
  M.Emissive = {0, 0, 0, 1};
  M.Ambient = {0.5f, 0.5f, 0.5f, 1};
  M.Diffuse = {1, 1, 1, 1};
  M.Specular = {0.75f, 0.75f, 0.75f, 1};
  M.Displacement = {0.1f, 0.1f, 0.1f, 1};
  M.Features = {1, 0, 0, 0};
  M.Shininess = 32;
  M.Textures = 1;
  // All 16 slots get a tiling of 1 by 1, not only the first Textures slots.
  for (auto& T : M.Texture) {
    T.Tiling[0] = 1;
    T.Tiling[1] = 1;
  }
  return M;
}

std::string TResArg::Text() const {
  if (const auto* S = std::get_if<std::string>(&FValue)) return *S;
  return IntToStr(std::get<std::int64_t>(FValue));
}

std::string FormatResString(std::string_view AFormat, std::initializer_list<TResArg> AArgs) {
  std::string Result;
  auto Arg = AArgs.begin();
  for (std::size_t I = 0; I < AFormat.size(); ++I) {
    const char C = AFormat[I];
    // A lone trailing '%' and any specifier other than s, d or % are copied literally. For
    // example, "%s at %d%%" with {"x", 3} gives "x at 3%".
    if (C == '%' && I + 1 < AFormat.size()) {
      const char Spec = AFormat[I + 1];
      if (Spec == '%') {
        Result += '%';
        ++I;
        continue;
      }
      // Arguments are consumed in order whatever the letter, so %d also accepts a string and %s a
      // number.
      if ((Spec == 's' || Spec == 'd') && Arg != AArgs.end()) {
        Result += Arg->Text();
        ++Arg;
        ++I;
        continue;
      }
    }
    Result += C;
  }
  return Result;
}

namespace {
void Report(TObject* ASender, int AKind, const std::string& ALogged) {
  Log::d(ALogged);
  // The log is written before the callback runs, so the message is logged even if the callback
  // throws.
  if (ContextErrorCallback != nullptr) ContextErrorCallback(ASender, AKind, ALogged);
}
} // namespace

void RaiseInitializationException(TObject* ASender, std::string_view AResString,
                                  std::initializer_list<TResArg> AArgs) {
  std::string Text = FormatResString(AResString, AArgs);
  Report(ASender, ContextErrorKindInitialization, "[Initialization Exception]: " + Text);
  // The logged and reported text carries the prefix, while the exception carries only the
  // formatted text.
  throw Exception(std::move(Text));
}

void RaiseContextException(TObject* ASender, std::string_view AResString, std::initializer_list<TResArg> AArgs) {
  std::string Text = FormatResString(AResString, AArgs);
  Report(ASender, ContextErrorKindContext, "[Context Exception]: " + Text);
  throw EContext3DException(std::move(Text));
}

namespace {
std::vector<std::string> SplitLogLines(const std::string& AText) {
  std::vector<std::string> Lines;
  std::size_t Start = 0;
  for (;;) {
    const std::size_t End = AText.find('\n', Start);
    // Every newline yields a line, including an empty last one after a trailing newline; for
    // example, "a\nb\n" gives "a", "b" and "".
    Lines.push_back(AText.substr(Start, End == std::string::npos ? std::string::npos : End - Start));
    if (End == std::string::npos) break;
    Start = End + 1;
  }
  return Lines;
}

std::vector<std::string> SplitSourceLines(const std::string& AText) {
  std::vector<std::string> Lines;
  std::string Line;
  for (std::size_t I = 0; I < AText.size(); ++I) {
    const char C = AText[I];
    if (C == '\r' || C == '\n') {
      Lines.push_back(Line);
      Line.clear();
      // A \r\n pair counts as a single break, as do \r and \n alone. A trailing break adds no
      // empty line, so "a\r\nb\n" gives "a" and "b".
      if (C == '\r' && I + 1 < AText.size() && AText[I + 1] == '\n') ++I;
    } else {
      Line += C;
    }
  }
  if (!Line.empty()) Lines.push_back(Line);
  return Lines;
}
} // namespace

std::string AnnotateShaderLog(const std::string& ALog, const std::string& ASource) {
  const auto LogLines = SplitLogLines(ALog);
  const auto SourceLines = SplitSourceLines(ASource);
  std::vector<std::string> Items;
  for (const auto& Line : LogLines) {
    if (Line.empty()) continue;
    Items.push_back("\r\n" + Line + "\r\n");
    // "ERROR: 0:12: message" names source line 12 in its third part.
    std::vector<std::string> Parts;
    std::size_t Start = 0;
    for (;;) {
      const std::size_t End = Line.find(':', Start);
      Parts.push_back(Line.substr(Start, End == std::string::npos ? std::string::npos : End - Start));
      if (End == std::string::npos) break;
      Start = End + 1;
    }
    std::int32_t N = 0;
    // Splitting "ERROR: 0:12: msg" on ':' gives "ERROR", " 0", "12" and " msg", so Parts[2] holds
    // 12. A number above the source's line count adds no source line.
    if (Parts.size() > 2 && !Parts[2].empty() && TryStrToInt(Trim(Parts[2]), N) &&
        N <= static_cast<std::int32_t>(SourceLines.size()) && !SourceLines.empty()) {
      // Log numbers are 1-based, so 12 picks index 11; zero or a negative number is clamped to the
      // first line.
      Items.push_back("\t" + SourceLines[static_cast<std::size_t>(std::max(N - 1, 0))] + "\r\n");
    }
  }
  std::string Result;
  // Each item already ends in \r\n, and another one is added here, so entries are separated by
  // blank lines.
  for (const auto& Item : Items) Result += Item + "\r\n";
  return Result;
}

void RaiseShaderCompileException(TObject* ASender, bool ARaise, std::string_view AResString,
                                 const std::string& AClassName, const std::string& ALog, const std::string& ASource) {
  // The resource text gets the class name as its first argument and the annotated log as its
  // second.
  std::string Message = FormatResString(AResString, {AClassName, AnnotateShaderLog(ALog, ASource)});
  Report(ASender, ContextErrorKindShaderCompile, "[Shader Compile Exception]: " + Message);
  // The error is always logged and reported; it is thrown only when both flags allow it, and
  // otherwise the call returns normally.
  if (ARaise && RaiseShaderErrors) throw EContext3DException(std::move(Message));
}

} // namespace Vorlane
