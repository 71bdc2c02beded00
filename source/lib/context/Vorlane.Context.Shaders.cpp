// Shaders, the process-wide program cache and the typed uniform setters of the
// framework context.

#include "Vorlane.Context.h"

#include "Vorlane.Context.Shader.h"
#include "Vorlane.Context.Types.OpenGL.h"
#include "Vorlane.Platform.FaultPoints.h"
#include "Vorlane.Platform.Format.h"
#include "Vorlane.Platform.Graphics.h"
#include "Vorlane.Platform.Log.h"
#include "Vorlane.Platform.Materials.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <vector>

namespace Vorlane {

namespace {

// The process-wide program cache, keyed by (vertex handle, fragment handle).
std::vector<std::unique_ptr<TShaderProgram>> GPrograms;
// Either null or an entry owned by GPrograms. Each removal path in this file clears it first when
// its program is about to be dropped, so it does not point at a destroyed program.
TShaderProgram* GCurrentProgram = nullptr;

// A shader is usable only when it exists and has a nonzero handle. Zero is the unbuilt state that
// SetShaders builds on demand.
bool HasHandle(const TContextShader* AShader) { return AShader != nullptr && AShader->Handle() != 0; }

void RaiseStructError(const std::string& AText) { throw Exception(AText); }

} // namespace

// Builds one shader stage through ShaderProgramClass and returns its handle. A missing or invalid
// default context class throws. A context that is only unavailable returns 0 without building
// anything.
std::uint32_t TVorlaneContext::CompileShaderCode(std::uint32_t AType, std::span<const std::uint8_t> ACode) {
  TGLErrorScope OwnErrors("CompileShaderCode");
  const TContextClass* Class = TContextManager::DefaultContextClass();
  if (Class == nullptr || !Class->Valid()) throw Exception("TVorlaneContext.CompileShaderCode failed - invalid context");
  if (!IsContextAvailable()) return 0;
  const std::uint32_t Handle = ShaderProgramClass->BuildShader(AType, ACode, ContextDesignTime);
  std::int64_t Error = 0;
  if (HasAnyErrors(Error)) {
    // The source text for the error report leaves out the last byte of ACode, which is the
    // terminating zero when the code carries one. Empty code gives an empty string instead of
    // reading before the start.
    const std::string Source(reinterpret_cast<const char*>(ACode.data()), ACode.empty() ? 0 : ACode.size() - 1);
    RaiseShaderCompileException(nullptr, ContextDesignTime, "Schattierer für '%s' kann nicht erstellt werden.",
                                "TVorlaneContext", "", Source);
  }
  return Handle;
}

// Returns the program for the pair by checking the current program, then the cache, and otherwise
// creating and caching a new one. Only the vertex and fragment handles form the key: GS is passed
// to creation, but a later call with another geometry shader finds the same program.
TShaderProgram* TVorlaneContext::FindOrCreateProgram(TContextShader* VS, TContextShader* GS, TContextShader* PS) {
  TGLErrorScope OwnErrors("FindOrCreateProgram");
  if (!IsContextAvailable() || !HasHandle(VS) || !HasHandle(PS)) return nullptr;
  // Draw after draw asks for the pair that is current already.
  if (GCurrentProgram != nullptr && GCurrentProgram->VS() == VS->Handle() && GCurrentProgram->PS() == PS->Handle()) {
    return GCurrentProgram;
  }
  for (const auto& Program : GPrograms) {
    if (Program->VS() == VS->Handle() && Program->PS() == PS->Handle()) return Program.get();
  }
  auto Program = ShaderProgramClass->Create(TContextManager::DefaultContextClass(), VS, GS, PS);
  TShaderProgram* Result = Program.get();
  // Ownership moves into the cache, and the returned raw pointer stays valid until FreePrograms or
  // one of the Remove calls drops the entry.
  GPrograms.push_back(std::move(Program));
  std::int64_t Error = 0;
  if (HasAnyErrors(Error)) {
    RaiseContextException(nullptr, "Schattiererprogramm für '%s' kann nicht aktiviert werden.", {"TVorlaneContext"});
  }
  return Result;
}

// If no program comes back, the current pointer is cleared and the default program is activated,
// so GCurrentProgram stays in step with what GL was told to use.
void TVorlaneContext::ActivateShaders(TContextShader* VS, TContextShader* GS, TContextShader* PS) {
  if (!IsContextAvailable() || !HasHandle(VS) || !HasHandle(PS)) return;
  if (TShaderProgram* Program = FindOrCreateProgram(VS, GS, PS)) {
    GCurrentProgram = Program;
    Program->Use();
  } else {
    GCurrentProgram = nullptr;
    ShaderProgramClass->ActivateDefault();
  }
}

// The current pointer is cleared before the entries are destroyed so that it does not outlive its
// program.
void TVorlaneContext::FreePrograms() {
  GCurrentProgram = nullptr;
  while (!GPrograms.empty()) GPrograms.pop_back();
}

TShaderProgram* TVorlaneContext::GetCurrentProgram() { return GCurrentProgram; }

int TVorlaneContext::ProgramCount() { return static_cast<int>(GPrograms.size()); }

// Drops every cached program that uses AHandle in any stage, geometry included; for example,
// removing a fragment shader shared by three programs drops all three. Handle 0 is ignored because
// every unbuilt shader has it.
void TVorlaneContext::RemoveProgramsOfShader(std::uint32_t AHandle) {
  if (AHandle == 0) return;
  std::erase_if(GPrograms, [AHandle](const std::unique_ptr<TShaderProgram>& P) {
    const bool Uses = P->VS() == AHandle || P->PS() == AHandle || P->GS() == AHandle;
    if (Uses && P.get() == GCurrentProgram) GCurrentProgram = nullptr;
    return Uses;
  });
}

// Looks up without creating. Unlike FindOrCreateProgram, it skips the current-program shortcut and
// returns null when nothing matches.
TShaderProgram* TVorlaneContext::GetProgram(TContextShader* VS, TContextShader* PS) const {
  if (!HasHandle(VS) || !HasHandle(PS) || !IsContextAvailable()) return nullptr;
  for (const auto& Program : GPrograms) {
    if (Program->VS() == VS->Handle() && Program->PS() == PS->Handle()) return Program.get();
  }
  return nullptr;
}

void TVorlaneContext::RemoveProgram(TShaderProgram* AShaderProgram) {
  if (AShaderProgram == nullptr) return;
  if (AShaderProgram == GCurrentProgram) GCurrentProgram = nullptr;
  std::erase_if(GPrograms, [AShaderProgram](const auto& P) { return P.get() == AShaderProgram; });
}

// Removes only the program for this exact vertex and fragment pair. A null lookup result makes it
// a no-op.
void TVorlaneContext::RemoveProgram(TContextShader* VS, TContextShader* PS) { RemoveProgram(GetProgram(VS, PS)); }

// Builds any stage whose handle is still 0 before activating, so shaders can be handed over before
// their first use. Building happens even without an available context, while activation waits for
// one.
void TVorlaneContext::SetShaders(TContextShader* AVertexShader, TContextShader* AGeometryShader,
                                 TContextShader* APixelShader) {
  if (AVertexShader == nullptr || APixelShader == nullptr) return;
  if (AVertexShader->Handle() == 0) TContextManager::InitializeShader(*AVertexShader);
  if (APixelShader->Handle() == 0) TContextManager::InitializeShader(*APixelShader);
  if (AGeometryShader != nullptr && AGeometryShader->Handle() == 0) TContextManager::InitializeShader(*AGeometryShader);
  if (IsContextAvailable()) ActivateShaders(AVertexShader, AGeometryShader, APixelShader);
}

// Builds nothing and uses no geometry stage: shaders that still have handle 0 make ActivateShaders
// return without activating anything.
void TVorlaneContext::DoSetShaders(TContextShader* AVertexShader, TContextShader* APixelShader) {
  if (IsContextAvailable()) ActivateShaders(AVertexShader, nullptr, APixelShader);
}

void TVorlaneContext::SetShaderVariable(const std::string& AName, const TMatrix3D& AMatrix, bool AAsMat4) {
  if (AAsMat4) DoSetShaderVariableMat4(AName, AMatrix);
  else DoSetShaderVariable(AName, AMatrix);
}

// Uploads ACount packed records of type AType from AData to the current program, one uniform per
// field named "AName[element].field", e.g. "Lights[1].Color". Element E starts E * Record->Size
// bytes in. Scalars go as one int or one float vector; known vector-like records go as four
// components padded with zeros; any other field type throws. Nothing is sent without a current
// program or with ACount of 0 or less.
void TVorlaneContext::DoSetShaderVariableArrayOfStruct(const std::string& AName, const TTypeInfo* AType, int ACount,
                                                       const void* AData) {
  TGLErrorScope OwnErrors("DoSetShaderVariableArrayOfStruct");
  if (!IsContextAvailable() || GCurrentProgram == nullptr || ACount <= 0) return;
  const TRecordInfo* Record = AType != nullptr ? AType->RecordInfo() : nullptr;
  if (Record == nullptr) {
    RaiseStructError("TVorlaneContext.DoSetShaderVariableArrayOfStruct - structure type not found by RTTI!");
  }
  if (Record->Fields.empty()) {
    RaiseStructError("TVorlaneContext.DoSetShaderVariableArrayOfStruct - structure fields missing");
  }
  const auto* Base = static_cast<const std::uint8_t*>(AData);
  for (int E = 0; E < ACount; ++E) {
    const std::uint8_t* Element = Base + static_cast<std::size_t>(E) * Record->Size;
    for (const TRecordField& Field : Record->Fields) {
      const std::string Name = FormatResString("%s[%d].%s", {AName, E, Field.Name});
      const std::uint8_t* At = Element + Field.Offset;
      const TTypeInfo* Type = Field.Type->Base();
      // A field with several elements recurses under its indexed name with the field's type as the
      // record type, so a field type that has no record info throws there.
      if (Field.Count > 1) {
        DoSetShaderVariableArrayOfStruct(Name, Field.Type, Field.Count, At);
        continue;
      }
      auto SetVec = [&](float X, float Y, float Z, float W) {
        const TVector3D V{X, Y, Z, W};
        DoSetShaderVariable(Name, std::span<const TVector3D>(&V, 1));
      };
      // memcpy reads the field at its offset whatever the alignment of AData.
      auto Read = [At](auto& AValue) { std::memcpy(&AValue, At, sizeof(AValue)); };
      switch (Type->Kind()) {
        case TTypeKind::tkInteger: {
          std::int64_t Value = 0;
          // Sizes 1 and 2 are sign- or zero-extended according to the type's signedness. Any other
          // size is read as 4 bytes, and every integer goes out as one 32-bit int.
          if (Type->Size() == 1) {
            std::int8_t V8 = 0;
            std::uint8_t U8 = 0;
            if (Type->IsSigned()) { Read(V8); Value = V8; } else { Read(U8); Value = U8; }
          } else if (Type->Size() == 2) {
            std::int16_t V16 = 0;
            std::uint16_t U16 = 0;
            if (Type->IsSigned()) { Read(V16); Value = V16; } else { Read(U16); Value = U16; }
          } else {
            std::int32_t V32 = 0;
            std::uint32_t U32 = 0;
            if (Type->IsSigned()) { Read(V32); Value = V32; } else { Read(U32); Value = U32; }
          }
          const std::int32_t I = static_cast<std::int32_t>(Value);
          DoSetShaderVariableInt(Name, std::span<const std::int32_t>(&I, 1));
          break;
        }
        case TTypeKind::tkEnumeration: {
          std::int32_t Ordinal = 0;
          if (Type->Size() == 1) {
            std::uint8_t V = 0;
            Read(V);
            Ordinal = V;
          } else if (Type->Size() == 2) {
            std::uint16_t V = 0;
            Read(V);
            Ordinal = V;
          } else {
            std::int32_t V = 0;
            Read(V);
            Ordinal = V;
          }
          // Booleans are folded to 0 or 1, so a stored 255 arrives as 1. Other enumerations keep
          // their ordinal.
          if (Type->IsBoolean()) Ordinal = Ordinal != 0 ? 1 : 0;
          DoSetShaderVariableInt(Name, std::span<const std::int32_t>(&Ordinal, 1));
          break;
        }
        // Doubles are narrowed to float. The scalar fills only the first component, e.g. 2.5 is
        // sent as (2.5, 0, 0, 0).
        case TTypeKind::tkFloat: {
          float F = 0;
          if (Type->FloatType() == TFloatType::ftSingle) {
            Read(F);
          } else {
            double D = 0;
            Read(D);
            F = static_cast<float>(D);
          }
          SetVec(F, 0, 0, 0);
          break;
        }
        case TTypeKind::tkRecord:
          // Records are matched by exact type identity. A point goes as (X, Y, 0, 0), a 3D point
          // with W set to 0, and a matrix as a 4x4 upload.
          if (Type == TypeInfo<TPointF>()) {
            TPointF P;
            Read(P);
            SetVec(P.X, P.Y, 0, 0);
          } else if (Type == TypeInfo<TPoint3D>()) {
            TPoint3D P;
            Read(P);
            SetVec(P.X, P.Y, P.Z, 0);
          } else if (Type == TypeInfo<TVector3D>()) {
            TVector3D V;
            Read(V);
            SetVec(V.X, V.Y, V.Z, V.W);
          } else if (Type == TypeInfo<TAlphaColorF>()) {
            TAlphaColorF C;
            Read(C);
            SetVec(C.R, C.G, C.B, C.A);
          } else if (Type == TypeInfo<TMatrix3D>()) {
            TMatrix3D M;
            Read(M);
            DoSetShaderVariableMat4(Name, M);
          } else {
            RaiseStructError("structure field \"" + Name + "\" - type not supported in shader language!");
          }
          break;
        default: RaiseStructError("structure field \"" + Name + "\" - type not supported in shader language!");
      }
    }
  }
  // GL errors are checked once after all elements, so a uniform the program lacks surfaces as a
  // single exception naming AName, not the field.
  std::int64_t Error = 0;
  if (HasAnyErrors(Error)) RaiseContextException(nullptr, "Schattierervariable \"%s\" nicht gefunden.", {AName});
}

// The material sets its own state first. Then each of the three standard matrices is sent under
// the uniform name the material gives for it.
void TVorlaneContext::ApplyMaterial(TMaterial* AMaterial) {
  if (AMaterial == nullptr) return;
  FaultPoint(TFaultStep::MaterialApply);
  AMaterial->Apply(*this);
  // Each matrix is formed only for a material that names it.
  for (const TMaterialProperty Property : {TMaterialProperty::ModelViewProjection, TMaterialProperty::ModelView,
                                           TMaterialProperty::ModelViewInverseTranspose}) {
    const std::string Name = AMaterial->GetMaterialProperty(Property);
    if (Name.empty()) continue;
    // The inverse transpose is taken of the model-view matrix. All three matrices go through the
    // plain setter, not the 4x4 one.
    SetShaderVariable(Name,
                      Property == TMaterialProperty::ModelViewProjection ? CurrentModelViewProjectionMatrix()
                      : Property == TMaterialProperty::ModelView         ? CurrentMatrix()
                                                                         : CurrentMatrix().Inverse().Transpose(),
                      false);
  }
}

void TVorlaneContext::ResetMaterial(TMaterial* AMaterial) {
  if (AMaterial != nullptr) AMaterial->Reset(*this);
}

// Logs at debug level, writing ? in place of the hash code of a null program or texture.
void TVorlaneContext::LogTextureBinding(const std::string& AName, const TObject* AProgram, const TObject* ATexture,
                                        int AIndex) {
  if (AProgram != nullptr && ATexture != nullptr) {
    Log::d(FormatResString("%s - Program = %d, Texture = %d, Index = %d",
                           {AName, AProgram->GetHashCode(), ATexture->GetHashCode(), AIndex}));
  } else if (AProgram == nullptr && ATexture != nullptr) {
    Log::d(FormatResString("%s - Program = ?, Texture = %d, Index = %d", {AName, ATexture->GetHashCode(), AIndex}));
  } else if (AProgram != nullptr) {
    Log::d(FormatResString("%s - Program = %d, Texture = ?, Index = %d", {AName, AProgram->GetHashCode(), AIndex}));
  } else {
    Log::d(FormatResString("%s - Program = ?, Texture = ?, Index = %d", {AName, AIndex}));
  }
}

// Returns the number after a "texture" prefix in any case: "Texture3" gives 3. "diffuse", or any
// suffix TryStrToInt rejects, gives 0.
int TVorlaneContext::TextureIndexFromName(const std::string& AName) {
  // ASCII lower-casing: a locale's own rules must not change what "TEXTURE3" means.
  const std::string Lower = LowerCase(AName);
  if (Lower.rfind("texture", 0) != 0) return 0;
  std::int32_t Index = 0;
  return TryStrToInt(std::string_view(Lower).substr(7), Index) ? Index : 0;
}

// Writes ABitmap to a file named APrefix plus a random name and returns that name. A null bitmap
// writes nothing and returns an empty string. A failed write throws.
std::string TVorlaneContext::SaveDebugBitmap(const TBitmap* ABitmap, const std::string& APrefix) {
  if (ABitmap == nullptr) return {};
  static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device Device;
  std::uniform_int_distribution<int> Pick(0, 35);
  std::string Name;
  // Eight random letters or digits, a dot, then three more, e.g. APrefix "dbg_" could give
  // "dbg_k3f9a0zq.m2x" before ".bmp" is added.
  for (int I = 0; I < 12; ++I) Name += I == 8 ? '.' : Letters[Pick(Device)];
  const std::string FileName = APrefix + Name + ".bmp";
  // A 32-bit bitmap file, rows bottom up: the bitmap's BGRA bytes go out as they
  // are, alpha included, so the dump shows exactly what the frame held.
  const std::uint32_t Width = static_cast<std::uint32_t>(std::max(ABitmap->Width(), 0));
  const std::uint32_t Height = static_cast<std::uint32_t>(std::max(ABitmap->Height(), 0));
  // Four bytes per pixel keep every row a multiple of four, so no row padding is needed. A 3x2
  // bitmap gives 12-byte rows and a 54 + 24 = 78 byte file.
  const std::uint32_t Row = Width * 4;
  const std::uint32_t HeaderSize = 14 + 40;
  std::vector<std::uint8_t> Header(HeaderSize, 0);
  // Little-endian writers into the 54-byte header. Put32 is two Put16 calls, low half first.
  auto Put16 = [&Header](std::size_t AAt, std::uint32_t AValue) {
    Header[AAt] = static_cast<std::uint8_t>(AValue);
    Header[AAt + 1] = static_cast<std::uint8_t>(AValue >> 8);
  };
  auto Put32 = [&Put16](std::size_t AAt, std::uint32_t AValue) {
    Put16(AAt, AValue & 0xFFFFu);
    Put16(AAt + 2, AValue >> 16);
  };
  Header[0] = 'B';
  Header[1] = 'M';
  Put32(2, HeaderSize + Row * Height); // file size
  Put32(10, HeaderSize);               // where the pixels start
  Put32(14, 40);                       // info header size
  Put32(18, Width);
  // A positive height means rows are stored bottom up, which is why the loop below writes the last
  // bitmap row first.
  Put32(22, Height);
  Put16(26, 1);  // planes
  Put16(28, 32); // bits per pixel; compression 0: plain BGRA
  Put32(34, Row * Height);
  std::ofstream File(FileName, std::ios::binary | std::ios::trunc);
  File.write(reinterpret_cast<const char*>(Header.data()), static_cast<std::streamsize>(Header.size()));
  const auto Bits = ABitmap->Bits();
  // Y runs from Height - 1 down to 0 because the test decrements first, so the unsigned counter
  // never wraps. Rows start Pitch bytes apart, which may exceed Row, so only Row bytes are taken
  // from each.
  for (std::uint32_t Y = Height; Y-- > 0;) {
    File.write(reinterpret_cast<const char*>(Bits.data() + static_cast<std::size_t>(Y) * ABitmap->Pitch()),
               static_cast<std::streamsize>(Row));
  }
  File.close();
  // The stream state is checked only after close, so a failure in any write or in the final flush
  // is caught here.
  if (!File) throw Exception("SaveDebugBitmap: cannot write " + FileName);
  Log::d("SaveDebugBitmap: {} ({}x{}) written", FileName, Width, Height);
  return FileName;
}

} // namespace Vorlane
