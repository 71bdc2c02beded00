// Drawing one batch of primitives: from client memory, or from a mesh buffer
// object (GPU buffers or decompressed streams), plain, instanced or layered.

#include "Vorlane.Context.GLES.h"

#include "Vorlane.Context.Buffers.h"
#include "Vorlane.Context.GLState.h"
#include "Vorlane.Context.Types.OpenGL.h"
#include "Vorlane.Context.VertexArrays.h"
#include "Vorlane.Context.Layered.h"
#include "Vorlane.Context.Shader.OpenGL.h"
#include "Vorlane.Platform.FaultPoints.h"
#include "Vorlane.Platform.Streams.h"

#include <cstdint>
#include <memory>

namespace Vorlane {

namespace {

struct TAttribute {
  GLuint Location;
  GLint Components;
  GLenum Type;
  GLboolean Normalized;
};

TAttribute AttributeOf(TVertexFormat AFormat) {
  switch (AFormat) {
    case TVertexFormat::Vertex: return {0, 3, GL_FLOAT, GL_FALSE};
    case TVertexFormat::Normal: return {1, 3, GL_FLOAT, GL_FALSE};
    case TVertexFormat::Color0: return {2, 4, GL_UNSIGNED_BYTE, GL_TRUE};
    case TVertexFormat::Color1: return {3, 4, GL_UNSIGNED_BYTE, GL_TRUE};
    case TVertexFormat::Color2: return {4, 4, GL_UNSIGNED_BYTE, GL_TRUE};
    case TVertexFormat::Color3: return {5, 4, GL_UNSIGNED_BYTE, GL_TRUE};
    case TVertexFormat::ColorF0: return {2, 4, GL_FLOAT, GL_FALSE};
    case TVertexFormat::ColorF1: return {3, 4, GL_FLOAT, GL_FALSE};
    case TVertexFormat::ColorF2: return {4, 4, GL_FLOAT, GL_FALSE};
    case TVertexFormat::ColorF3: return {5, 4, GL_FLOAT, GL_FALSE};
    case TVertexFormat::TexCoord0: return {6, 2, GL_FLOAT, GL_FALSE};
    case TVertexFormat::TexCoord1: return {7, 2, GL_FLOAT, GL_FALSE};
    case TVertexFormat::TexCoord2: return {8, 2, GL_FLOAT, GL_FALSE};
    case TVertexFormat::TexCoord3: return {9, 2, GL_FLOAT, GL_FALSE};
    case TVertexFormat::BiNormal: return {10, 3, GL_FLOAT, GL_FALSE};
    case TVertexFormat::Tangent: return {11, 3, GL_FLOAT, GL_FALSE};
  }
  return {0, 3, GL_FLOAT, GL_FALSE};
}

GLenum ModeOf(TVorlanePrimitivesKind AKind) {
  switch (AKind) {
    case TVorlanePrimitivesKind::Points: return GL_POINTS;
    case TVorlanePrimitivesKind::Lines: return GL_LINES;
    case TVorlanePrimitivesKind::LineLoop: return GL_LINE_LOOP;
    case TVorlanePrimitivesKind::LineStrip: return GL_LINE_STRIP;
    case TVorlanePrimitivesKind::TriangleStrip: return GL_TRIANGLE_STRIP;
    case TVorlanePrimitivesKind::TriangleFan: return GL_TRIANGLE_FAN;
    default: return GL_TRIANGLES;
  }
}

bool IsLineMode(GLenum AMode) { return AMode == GL_LINES || AMode == GL_LINE_LOOP || AMode == GL_LINE_STRIP; }

const std::uint8_t* Offset(const void* ABase, std::intptr_t AOffset) {
  return static_cast<const std::uint8_t*>(ABase) + AOffset;
}

constexpr const char* BatchPrefix = "Exception in TVorlaneContextOpenGLES.DoDrawPrimitivesBatch(): ";

// The buffers of a mesh drawn entirely from GPU buffers, and the layout its
// vertex array object captures. Anything else (compressed streams, client
// memory, a buffer bound by its owner, an index size the draw rejects) takes
// the general path, which also reports the failures.
struct TCachedSource {
  TVertexArrayLayout Layout;
  std::intptr_t IndexBytes = 0; // the index buffer's size when the layout was taken
};

bool CachedSourceOf(TMeshBufferObject& ACache, const TVertexDeclaration& ADeclaration, int AVertexSize,
                    int AIndexSize, const TAttributeLocations& ALocations, TCachedSource& AResult) {
  if (AIndexSize != 2 && AIndexSize != 4) return false;
  if (ADeclaration.size() > TVertexArrayLayout::MaxAttributes) return false;
  if (ACache.GetIsCompressed(TMeshBufferComponent::Vertex) || ACache.GetIsCompressed(TMeshBufferComponent::All)) {
    return false;
  }
  TMeshBufferObject* Static = ACache.IsStaticBufferAvailable() ? ACache.StaticBuffer() : &ACache;
  if (!Static->ComponentAvailable(TMeshBufferComponent::All) ||
      !Static->ComponentAvailable(TMeshBufferComponent::Indices)) {
    return false;
  }
  TBufferObject* Attributes = Static->GetComponent(TMeshBufferComponent::All);
  TBufferObject* Indices = Static->GetComponent(TMeshBufferComponent::Indices);
  if (Attributes->Binded() || Indices->Binded()) return false;
  auto& L = AResult.Layout;
  L = {};
  if (ACache.ComponentAvailable(TMeshBufferComponent::Vertex)) {
    TBufferObject* Positions = ACache.GetComponent(TMeshBufferComponent::Vertex);
    if (Positions->Binded() || Positions->Size() < 1) return false;
    // Tightly packed positions of their own.
    L.PositionBuffer = Positions->Handle();
    L.PositionStride = 12;
    L.PositionOffset = 0;
  } else if (ACache.ComponentAvailable(TMeshBufferComponent::All)) {
    L.PositionBuffer = Attributes->Handle();
    L.PositionStride = AVertexSize;
    L.PositionOffset = -1; // the declaration's
  } else {
    return false;
  }
  L.AttributeBuffer = Attributes->Handle();
  L.IndexBuffer = Indices->Handle();
  L.VertexSize = AVertexSize;
  for (const auto& Element : ADeclaration) {
    L.Elements[L.Count++] = (static_cast<std::uint32_t>(Element.Format) << 24) |
                            (static_cast<std::uint32_t>(Element.Offset) & 0xFFFFFFu);
  }
  L.Locations = ALocations;
  AResult.IndexBytes = Indices->Size();
  return true;
}

// Sets the attributes of ADeclaration into the bound (new) vertex array object.
void SetUpVertexArray(const TVertexArrayLayout& ALayout, const TVertexDeclaration& ADeclaration) {
  for (const auto& Element : ADeclaration) {
    if (Element.Format == TVertexFormat::Vertex) {
      const std::intptr_t Off = ALayout.PositionOffset >= 0 ? ALayout.PositionOffset : Element.Offset;
      if (ALayout.Locations[0] < 0) continue;
      TGLState::BindBuffer(GL_ARRAY_BUFFER, ALayout.PositionBuffer);
      GL::glVertexAttribPointer(ALayout.Locations[0], 3, GL_FLOAT, GL_FALSE, ALayout.PositionStride,
                                reinterpret_cast<const void*>(Off));
      GL::glEnableVertexAttribArray(ALayout.Locations[0]);
      continue;
    }
    const TAttribute A = AttributeOf(Element.Format);
    const GLint Location = ALayout.Locations[A.Location];
    if (Location < 0) continue;
    TGLState::BindBuffer(GL_ARRAY_BUFFER, ALayout.AttributeBuffer);
    GL::glVertexAttribPointer(Location, A.Components, A.Type, A.Normalized, ALayout.VertexSize,
                              reinterpret_cast<const void*>(static_cast<std::intptr_t>(Element.Offset)));
    GL::glEnableVertexAttribArray(Location);
  }
  // Positions of their own are read even when the declaration names none.
  if (ALayout.PositionOffset == 0 && ALayout.PositionBuffer != ALayout.AttributeBuffer && ALayout.Locations[0] >= 0) {
    TGLState::BindBuffer(GL_ARRAY_BUFFER, ALayout.PositionBuffer);
    GL::glVertexAttribPointer(ALayout.Locations[0], 3, GL_FLOAT, GL_FALSE, ALayout.PositionStride, nullptr);
    GL::glEnableVertexAttribArray(ALayout.Locations[0]);
  }
  TGLState::BindBuffer(GL_ARRAY_BUFFER, 0);
}

} // namespace

void TVorlaneContextOpenGLES::DoDrawPrimitivesBatch(TPrimitivesKind AKind, const void* AVertices, const void* AIndices,
                                                    const TVertexDeclaration& ADeclaration, int AVertexSize,
                                                    int AVertexCount, int AIndexSize, int AIndexCount) {
  try {
    DrawBatch(AKind, AVertices, AIndices, ADeclaration, AVertexSize, AVertexCount, AIndexSize, AIndexCount);
  } catch (const std::exception& E) {
    throw Exception(BatchPrefix + std::string(E.what()));
  }
}

void TVorlaneContextOpenGLES::DrawBatch(TPrimitivesKind AKind, const void* AVertices, const void* AIndices,
                                        const TVertexDeclaration& ADeclaration, int AVertexSize, int AVertexCount,
                                        int AIndexSize, int AIndexCount) {
  TGLErrorScope OwnErrors("DoDrawPrimitivesBatch");
  auto* Layered = dynamic_cast<IVorlaneLayeredMaterial*>(FCurrentLayeredMaterial.Get());
  TMeshBufferObject* Cache = FCurrentCache;
  // Whatever happens below, the next batch starts clean: no cache, no layered
  // material, no enabled attribute arrays, no instancing, no bound buffers, and
  // the blendings as they were.
  TBlendSettings Saved{};
  bool BlendingsChanged = false;
  bool StaticVerticesBound = false;
  TBufferObject* VertexComponent = nullptr;
  TMeshBufferObject* StaticSource = nullptr;
  std::unique_ptr<TMemoryStream> Decompressed;
  GLenum Mode = GL_TRIANGLES;
  // After the batch the default vertex array is current again, with no array
  // enabled; a mesh's own vertex array object is released lazily.
  struct TCleanup {
    TVorlaneContextOpenGLES& C;
    TBlendSettings& Saved;
    bool& BlendingsChanged;
    bool& StaticVerticesBound;
    TBufferObject*& VertexComponent;
    TMeshBufferObject*& StaticSource;
    GLenum& Mode;
    ~TCleanup() {
      try {
        if (IsLineMode(Mode)) glLineWidth(1.0f);
        TGLState::ReleaseVertexArray();
        TGLState::DisableVertexAttribArrays();
        if (StaticVerticesBound && StaticSource != nullptr) {
          StaticSource->GetComponent(TMeshBufferComponent::All)->Unbind();
        }
        if (VertexComponent != nullptr && VertexComponent->Binded()) VertexComponent->Unbind();
        if (BlendingsChanged) C.SetBlendings(Saved);
      } catch (...) {
        // Cleanup must not mask the failure that brought us here.
      }
      C.FCurrentCache = nullptr;
      C.FCurrentLayeredMaterial = nullptr;
      C.UnsetInstances();
    }
  } Cleanup{*this, Saved, BlendingsChanged, StaticVerticesBound, VertexComponent, StaticSource, Mode};
  FaultPoint(TFaultStep::Draw);

  TVorlanePrimitivesKind Kind = static_cast<TVorlanePrimitivesKind>(AKind);
  float LineWidth = 1.0f;
  if (!IsContextAvailable()) return;
  if (Layered != nullptr) Saved = GetBlendings();

  const void* PositionBase = nullptr;
  std::intptr_t PositionOffset = -1; // -1: take the declaration's offset
  bool PositionDone = false;
  GLsizei PositionStride = AVertexSize;
  const void* OtherBase = AVertices;

  // The mesh's attributes go where the program reads them (a layered material's
  // coats are the framework's own programs, which read them where they are bound).
  const auto* Program = Layered == nullptr ? dynamic_cast<const TOpenGLShaderProgram*>(GetCurrentProgram()) : nullptr;
  const TAttributeLocations& Locations = Program != nullptr ? Program->AttributeLocations() : FixedAttributeLocations;
  const GLint PositionLocation = Locations[0];

  TCachedSource CachedSource;
  const bool Cached = Cache != nullptr &&
                      CachedSourceOf(*Cache, ADeclaration, AVertexSize, AIndexSize, Locations, CachedSource);

  auto BindStatic = [&]() {
    // A mesh buffer without a companion carries its own static data.
    StaticSource = Cache->IsStaticBufferAvailable() ? Cache->StaticBuffer() : Cache;
    if (StaticSource->ComponentAvailable(TMeshBufferComponent::All)) {
      StaticSource->GetComponent(TMeshBufferComponent::All)->Bind();
      StaticVerticesBound = true;
      OtherBase = nullptr; // offsets inside the bound buffer
    } else {
      TGLState::BindBuffer(GL_ARRAY_BUFFER, 0);
      OtherBase = AVertices;
    }
  };

  // Binds the mesh's vertex array object, setting it up when it is new.
  auto BindCachedArray = [&]() {
    if (!TVertexArrays::Bind(CachedSource.Layout)) return;
    try {
      SetUpVertexArray(CachedSource.Layout, ADeclaration);
    } catch (...) {
      TVertexArrays::Drop(CachedSource.Layout);
      throw;
    }
  };

  if (Cached) {
    Kind = Cache->Kind();
    LineWidth = Cache->LineWidth();
    BindCachedArray();
  } else if (Cache != nullptr) {
    // Client memory and compressed streams are read through the default vertex array.
    TGLState::BindVertexArray(0);
    Kind = Cache->Kind();
    LineWidth = Cache->LineWidth();
    // A frame compressed for a mesh since replaced by a larger one holds fewer
    // vertices than the draw reads: GL must not read past its end.
    auto RequireVertices = [&](std::int64_t AVertexBytes) {
      if (Decompressed->Size() < AVertexBytes * std::max(AVertexCount, 0)) {
        throw Exception("failed to draw buffer - decompressed data shorter than the mesh");
      }
    };
    if (Cache->GetIsCompressed(TMeshBufferComponent::Vertex)) {
      Decompressed = Cache->Decompress(TMeshBufferComponent::Vertex);
      RequireVertices(12);
      TGLState::BindBuffer(GL_ARRAY_BUFFER, 0);
      PositionBase = Decompressed->Memory();
      PositionOffset = 0;
      PositionStride = 12;
      if (PositionLocation >= 0) {
        GL::glVertexAttribPointer(PositionLocation, 3, GL_FLOAT, GL_FALSE, PositionStride, PositionBase);
        TGLState::EnableVertexAttribArray(PositionLocation);
      }
      PositionDone = true;
      BindStatic();
    } else if (Cache->GetIsCompressed(TMeshBufferComponent::All)) {
      Decompressed = Cache->Decompress(TMeshBufferComponent::All);
      RequireVertices(AVertexSize);
      TGLState::BindBuffer(GL_ARRAY_BUFFER, 0);
      PositionBase = Decompressed->Memory();
      OtherBase = Decompressed->Memory();
    } else if (Cache->ComponentAvailable(TMeshBufferComponent::Vertex)) {
      VertexComponent = Cache->GetComponent(TMeshBufferComponent::Vertex);
      if (VertexComponent->Bind() < 1) throw Exception("failed to draw buffer - buffer object empty");
      // The component holds tightly packed positions.
      PositionOffset = 0;
      PositionStride = 12;
      if (PositionLocation >= 0) {
        GL::glVertexAttribPointer(PositionLocation, 3, GL_FLOAT, GL_FALSE, PositionStride, nullptr);
        TGLState::EnableVertexAttribArray(PositionLocation);
      }
      PositionDone = true;
      BindStatic();
    } else if (Cache->ComponentAvailable(TMeshBufferComponent::All) ||
               (Cache->IsStaticBufferAvailable() &&
                Cache->StaticBuffer()->ComponentAvailable(TMeshBufferComponent::All))) {
      BindStatic();
      PositionBase = OtherBase;
    } else {
      throw Exception("cache used, but no meshbuffer object found ...");
    }
  } else {
    if (AVertices == nullptr) return;
    TGLState::BindVertexArray(0);
    TGLState::BindBuffer(GL_ARRAY_BUFFER, 0);
    PositionBase = AVertices;
  }

  // Attributes: positions (unless set above), then every other element.
  if (!Cached) {
    for (const auto& Element : ADeclaration) {
      if (Element.Format == TVertexFormat::Vertex) {
        if (!PositionDone && PositionLocation >= 0) {
          const std::intptr_t Off = PositionOffset >= 0 ? PositionOffset : Element.Offset;
          GL::glVertexAttribPointer(PositionLocation, 3, GL_FLOAT, GL_FALSE, PositionStride,
                                    Offset(PositionBase, Off));
          TGLState::EnableVertexAttribArray(PositionLocation);
        }
        continue;
      }
      const TAttribute A = AttributeOf(Element.Format);
      const GLint Location = Locations[A.Location];
      if (Location < 0) continue;
      GL::glVertexAttribPointer(Location, A.Components, A.Type, A.Normalized, AVertexSize,
                                Offset(OtherBase, Element.Offset));
      TGLState::EnableVertexAttribArray(Location);
    }
  }

  Mode = ModeOf(Kind);
  if (IsLineMode(Mode)) glLineWidth(LineWidth);

  const int Passes = Layered != nullptr ? 1 + Layered->GetMaterialsCount() : 1;
  // While translucent objects are drawn, a layered object is one glass: its
  // coats are first stacked in a target of their own with the layering blend,
  // each drawn as on an opaque object (plain colour, the object's opacity left
  // out), and the stacked colour is then weighed as one glass of the object's
  // opacity into the phase's own sums, at the mesh's depth and behind nearer
  // objects as any glass. Drawn as glasses of their own, N coats would average
  // instead of stacking and cover 1 - (1 - opacity)^N of what lies behind.
  const bool TranslucentLayers = Layered != nullptr && IsTranslucentRendering();
  bool BlendWasOn = true;
  if (Layered != nullptr && !TranslucentLayers) {
    BlendWasOn = CurrentStates().Contains(TContextState::csAlphaBlendOn);
    if (!BlendWasOn) SetContextState(TContextState::csAlphaBlendOff);
    SetBlendings(TBlendSettings{});
    BlendingsChanged = true;
  }
  // Each coat adds to what lies under it what it does not already hold.
  TBlendSettings Layering{};
  Layering.fill(TBlendSetting::Create(true, TBlendEquationFunc::befAdd, TBlendFactor::bfOne,
                                      TBlendFactor::bfOneMinusSrcColor, TBlendFactor::bfOne,
                                      TBlendFactor::bfOneMinusSrcAlpha));

  // What the stacking changes is the draw's only: the phase's target, its
  // translucent output (composed by a resolve or plain, as the renderer set it)
  // and the object's opacity come back on every exit.
  struct TStacking {
    TVorlaneContextOpenGLES& C;
    bool Active = false;
    GLuint PhaseTarget = 0;
    float Opacity = 1;
    bool Composed = true;
    void End() {
      if (!Active) return;
      Active = false;
      C.EndLayerStack();
      TGLState::BindFramebuffer(PhaseTarget);
      C.SetTranslucentRendering(true, Composed);
      C.SetCurrentOpacity(Opacity);
    }
    ~TStacking() {
      try {
        End();
      } catch (...) {
      }
    }
  } Stacking{*this};

  // The coats of an opaque object are laid over its base as it is seen: they
  // keep the depth test against what was drawn before the mesh (a nearer
  // object hides them as it hides the base), but not against the mesh's own
  // depth, which the base lays only after them. A coat's fragments need not
  // fall at the base's depth (another program, a coat that moves the surface,
  // lines and points), so no window around it keeps every coat; where the
  // mesh lies over itself, the coats of every surface at a pixel are laid there.
  struct TCoatDepth {
    bool Active = false;
    GLboolean Mask = GL_TRUE;
    void Begin() {
      glGetBooleanv(GL_DEPTH_WRITEMASK, &Mask);
      Active = true;
      glDepthMask(GL_FALSE);
    }
    void End() {
      if (!Active) return;
      Active = false;
      glDepthMask(Mask);
    }
    ~TCoatDepth() {
      try {
        End();
      } catch (...) {
      }
    }
  } CoatDepth;
  bool BaseDepthAfter = false;

  // One draw of the mesh with whatever program is current.
  auto DrawMesh = [&](bool ARebindArray) {
    const void* IndexPointer = AIndices;
    int Count = AIndexCount;
    bool IndicesBound = false;
    TMeshBufferObject* IndexSource = nullptr;
    if (Cached) {
      // A layer's material may have touched the attribute state: bind again (free when unchanged).
      if (ARebindArray) BindCachedArray();
      // The element buffer is part of the vertex array object.
      Count = static_cast<int>(CachedSource.IndexBytes / AIndexSize);
      IndexPointer = nullptr;
    } else if (Cache != nullptr) {
      IndexSource = Cache->IsStaticBufferAvailable() ? Cache->StaticBuffer() : Cache;
      const std::intptr_t Size = IndexSource->GetComponent(TMeshBufferComponent::Indices)->Bind();
      IndicesBound = true;
      Count = AIndexSize > 0 ? static_cast<int>(Size / AIndexSize) : 0;
      IndexPointer = nullptr;
    } else {
      TGLState::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    struct TUnbindIndices {
      TMeshBufferObject* Source;
      bool Bound;
      ~TUnbindIndices() {
        if (Bound && Source != nullptr) {
          try {
            Source->GetComponent(TMeshBufferComponent::Indices)->Unbind();
          } catch (...) {
          }
        }
      }
    } UnbindIndices{IndexSource, IndicesBound};

    if (Cache != nullptr && Count <= 0) return;
    // A program released after the previous draw is released in GL now.
    TGLState::SyncProgram();
    if (FInstanceCount == 1) {
      // The matrix attribute's four columns as constants; gl_InstanceID is 0 as
      // in an instanced draw of one.
      const float* Rows = &FSingleInstance.m11;
      for (GLuint K = 0; K < 4; ++K) GL::glVertexAttrib4fv(12 + K, Rows + 4 * K);
    }
    if (FInstanceCount > 1) {
      if (!FInstanceVAO) CreateInstanceBuffer();
      FInstanceVAO->Bind();
      struct TUnbindInstances {
        TBufferObject* Buffer;
        ~TUnbindInstances() {
          try {
            Buffer->Unbind();
          } catch (...) {
          }
        }
      } UnbindInstances{FInstanceVAO.get()};
      for (GLuint K = 0; K < 4; ++K) {
        // A mesh's vertex array object must not keep the instance columns.
        if (Cached) GL::glEnableVertexAttribArray(12 + K);
        else TGLState::EnableVertexAttribArray(12 + K);
        GL::glVertexAttribPointer(12 + K, 4, GL_FLOAT, GL_FALSE, 64, reinterpret_cast<const void*>(16 * K));
        GL::glVertexAttribDivisor(12 + K, 1);
      }
      struct TResetDivisors {
        bool Cached;
        ~TResetDivisors() {
          for (GLuint K = 0; K < 4; ++K) {
            GL::glVertexAttribDivisor(12 + K, 0);
            if (Cached) GL::glDisableVertexAttribArray(12 + K);
          }
        }
      } ResetDivisors{Cached};
      GLenum Type = 0;
      if (AIndexSize == 2) Type = GL_UNSIGNED_SHORT;
      else if (AIndexSize == 4) Type = GL_UNSIGNED_INT;
      else throw Exception("DrawElements(1): invalid index size");
      GL::glDrawElementsInstanced(Mode, Count, Type, IndexPointer, FInstanceCount);
    } else if (AIndexSize == 2 && Count > 0) {
      glDrawElements(Mode, Count, GL_UNSIGNED_SHORT, IndexPointer);
    } else if (AIndexSize == 2) {
      glDrawArrays(Mode, 0, AVertexCount);
    } else if (AIndexSize == 4) {
      glDrawElements(Mode, Count, GL_UNSIGNED_INT, IndexPointer);
    } else {
      throw Exception("DrawElements(2): invalid index size");
    }
  };

  // One coat: on an opaque object over its base, on a glass on the stack.
  const auto DrawCoat = [&](int ACoat, bool AStacked) {
    TVorlaneLayeredMaterialItem* Item = Layered->GetMaterialItem(this, ACoat);
    if (Item == nullptr || Item->Material == nullptr) return false;
    TMaterial* Applied = TMaterialSource::ValidMaterial(Item->Material);
    if (Applied == nullptr) return false;
    ApplyMaterial(Applied);
    struct TResetCoat {
      TVorlaneContextOpenGLES& C;
      TMaterial* M;
      ~TResetCoat() {
        try {
          C.ResetMaterial(M);
        } catch (...) {
        }
      }
    } ResetCoat{*this, Applied};
    // A coat whose material refuses to draw (its shaders failed to build) is
    // left out: drawn anyway, it would repeat the coat before it, whose program
    // is still current.
    if (!Applied->CanDraw()) return false;
    if (AStacked) {
      BeginLayerStackCoatDepth();
      DrawMesh(true);
      BeginLayerStackCoatColour();
      SetBlendings(Layering);
    }
    DrawMesh(true);
    return true;
  };

  if (TranslucentLayers) {
    // The coats are stacked over every surface of the mesh as on an opaque
    // object, and the stack is one glass at each pixel, at the depth of the
    // nearest coat fragment there. The base pass belongs to the opaque picture.
    Stacking.PhaseTarget = TGLState::BoundFramebuffer();
    Stacking.Opacity = CurrentOpacity();
    Stacking.Composed = IsTranslucencyComposed();
    const int Coats = Layered->GetMaterialsCount();
    int StackedCoats = 0;
    if (Coats > 0) {
      Stacking.Active = true; // a stack that fails to begin gives back what it changed too
      BeginLayerStack();
      SetTranslucentRendering(false);
      SetCurrentOpacity(1);
      BlendingsChanged = true;
      for (int Coat = 0; Coat < Coats; ++Coat)
        if (DrawCoat(Coat, true)) ++StackedCoats;
    }
    Stacking.End();
    SetBlendings(Saved);
    BlendingsChanged = false;
    // No coat drawn: nothing to weigh.
    if (StackedCoats > 0) DrawLayerStackGlass();
  } else {
    for (int Pass = 0; Pass < Passes; ++Pass) {
      if (Pass == 0) {
        if (Layered != nullptr && Passes > 1) {
          CoatDepth.Begin();
          BaseDepthAfter = CoatDepth.Mask == GL_TRUE;
        }
        // The layered material's base places the mesh by its one matrix; drawn
        // in instances (one alone too, which need not lie at the mesh's own
        // place), the coats of every instance elsewhere would lie over whatever
        // is behind them instead of over the base, and the base would cut a
        // hole where no instance is.
        if (Layered != nullptr && FInstanceCount > 0) UseLayeredBase(true);
        DrawMesh(false);
        continue;
      }
      if (!BlendWasOn) SetContextState(TContextState::csAlphaBlendOn);
      if (Pass == 1) SetBlendings(Layering);
      DrawCoat(Pass - 1, false);
    }
  }
  if (Layered != nullptr && !TranslucentLayers) {
    if (!BlendWasOn) SetContextState(TContextState::csAlphaBlendOff);
    CoatDepth.End();
    SetBlendings(Saved);
    BlendingsChanged = false;
    // The base's depth, after its coats, where the draw writes depth at all.
    if (BaseDepthAfter) {
      GLboolean Colours[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
      glGetBooleanv(GL_COLOR_WRITEMASK, Colours);
      glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
      struct TColoursBack {
        const GLboolean* Mask;
        ~TColoursBack() { glColorMask(Mask[0], Mask[1], Mask[2], Mask[3]); }
      } ColoursBack{Colours};
      UseLayeredBase(FInstanceCount > 0);
      DrawMesh(true);
    }
  }

  Decompressed.reset();
  if (StaticVerticesBound) {
    StaticSource->GetComponent(TMeshBufferComponent::All)->Unbind();
    StaticVerticesBound = false;
  }
  if (VertexComponent != nullptr) {
    VertexComponent->Unbind();
    VertexComponent = nullptr;
  }
  // One drain per batch, in every build: a draw that GL refused is reported
  // here under its own name, not later by an unrelated call or the scene end.
  if (const auto Error = ReadGLErrors()) {
    RaiseContextException(nullptr, "Fehler im Kontext: Methode='%s'.",
                          {FormatResString("DoDrawPrimitivesBatch: Error = %d", {Error})});
  }
}

} // namespace Vorlane
