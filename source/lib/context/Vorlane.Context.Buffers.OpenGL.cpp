// The OpenGL buffer objects, frame buffer objects and attachment maps.

#include "Vorlane.Context.Buffers.h"

#include "Vorlane.Context.GLState.h"
#include "Vorlane.Context.OpenGLClasses.h"
#include "Vorlane.Context.Shader.h"
#include "Vorlane.Context.Texturing.h"
#include "Vorlane.Context.Types.OpenGL.h"
#include "Vorlane.Context.h"
#include "Vorlane.Platform.FaultPoints.h"
#include "Vorlane.Platform.SysUtils.h"

#include <fmt/format.h>

#include <vector>

namespace Vorlane {

namespace {

// Every buffer-object failure message names the failing method and carries the numeric GL error
// that ReadGLErrors returned.
void RaiseBufferError(const char* AOperation, std::uint32_t AError) {
  throw Exception(fmt::format("TBufferObject.{} failed: {} (Error = {})", AOperation, "TOpenGLBufferObject", AError));
}

// A GL buffer object for one binding target; FHandle mirrors FName's id so the base class and the
// uniform-block calls can use it.
class TOpenGLBufferObject : public TBufferObject {
public:
  TOpenGLBufferObject(TBufferUsage AUsage, TBufferBindingTarget ATarget) : TBufferObject(AUsage, ATarget) {
    FName = TGLBuffer::Generate();
    FHandle = FName.Id();
  }
  // The store's contents are invalidated only when the driver exposes glInvalidateBufferData;
  // FName's own destructor runs after this body.
  ~TOpenGLBufferObject() override {
    if (FName && GL::glInvalidateBufferData != nullptr) GL::glInvalidateBufferData(FName.Id());
  }

  // Binding is not reentrant: a second Bind without an Unbind in between raises. The result is the
  // size of the last store created, or 0 before any Push.
  std::intptr_t Bind() override {
    if (FBinded) throw Exception("failed to bind - buffer object already bound");
    TGLState::BindBuffer(GLTarget(), FHandle);
    FBinded = true;
    return FSize;
  }
  // Binds 0 to the same target, so whatever was bound there before Bind is not brought back.
  void Unbind() override {
    if (!FBinded) throw Exception("failed to unbind - buffer object not bound");
    TGLState::BindBuffer(GLTarget(), 0);
    FBinded = false;
  }
  // The store is rewritten in place only when all of these hold: storage exists, the size matches,
  // the data is non-null and the size is positive. Otherwise glBufferData creates a new store;
  // with null data its contents are left undefined. Example: pushing 64 bytes twice reallocates
  // once, then copies.
  void Push(const void* AData, std::intptr_t ASize) override {
    // A store of the same size is rewritten in place: a block pushed before every
    // draw then costs one copy, with no new storage for the driver to allocate.
    if (FHasStorage && ASize == FSize && AData != nullptr && ASize > 0) {
      GL::glBufferSubData(GLTarget(), 0, ASize, AData);
      return;
    }
    GL::glBufferData(GLTarget(), ASize, AData, BufferUsageToGL(FUsage));
    FSize = ASize;
    FHasStorage = true;
  }
  // Maps the buffer currently bound to this object's target, so it needs a prior Bind; the result
  // is whatever glMapBuffer returns, null on failure.
  void* SynchronizedMap(TBufferAccessMode AMode) override {
    return GL::glMapBuffer(GLTarget(), BufferAccessModeToGL(AMode));
  }
  void SynchronizedUnmap() override { GL::glUnmapBuffer(GLTarget()); }
  // The recorded size drops to 0 while FHasStorage stays set, so the next Push of any positive
  // size reallocates rather than rewriting. A null data pointer makes GL fill the store with
  // zeros.
  void Clear() override {
    FSize = 0;
    Unlink();
    GL::glClearBufferData(GLTarget(), GL_R8, GL_RED, GL_UNSIGNED_BYTE, nullptr);
  }
  // Remembers the binding point before binding, because LinkWithShaderProgram later points the
  // program's block at FBindingPoint. Errors are read and raised only when AErrorCheck is set.
  void LinkWithBindingPoint(std::uint32_t ABindingPoint, bool AErrorCheck) override {
    TGLErrorScope OwnErrors("LinkWithBindingPoint");
    FBindingPoint = ABindingPoint;
    TGLState::BindBufferBase(GL_UNIFORM_BUFFER, ABindingPoint, FHandle);
    if (AErrorCheck) {
      if (const auto Error = ReadGLErrors()) RaiseBufferError("LinkWithBindingPoint", Error);
    }
  }
  // A null program is treated as program 0. The block index is looked up only on the first call,
  // and later calls reuse FBlockIndex even for another program or block name. The block binding is
  // set on every call.
  void LinkWithShaderProgram(const TShaderProgram* AProgram, const std::string& ABlockName, const void* AData,
                             std::uint32_t ASize, bool AErrorCheck) override {
    const GLuint Prog = AProgram != nullptr ? AProgram->Prog() : 0;
    if (!FLinked) {
      FBlockIndex = GL::glGetUniformBlockIndex(Prog, ABlockName.c_str());
      // GL_INVALID_INDEX has no useful signed value, so the message shows -1 in its place. FLinked
      // stays false, so the next call looks the index up again.
      if (FBlockIndex == GL_INVALID_INDEX) {
        throw Exception(fmt::format("TBufferObject.LinkWithShaderProgram failed: invalid uniform block index "
                                    "(program={}, index={}, name={})",
                                    Prog, -1, ABlockName));
      }
      if (AErrorCheck) {
        if (const auto Error = ReadGLErrors()) RaiseBufferError("LinkWithShaderProgram", Error);
      }
      FLinked = true;
    }
    GL::glUniformBlockBinding(Prog, FBlockIndex, FBindingPoint);
    if (AErrorCheck) {
      if (const auto Error = ReadGLErrors()) RaiseBufferError("LinkWithShaderProgram", Error);
    }
    // Data is uploaded only while this object is bound, and always into the uniform target with
    // dynamic usage, replacing any earlier store.
    if (FBinded) {
      GL::glBufferData(GL_UNIFORM_BUFFER, ASize, AData, GL_DYNAMIC_DRAW);
      FSize = static_cast<std::intptr_t>(ASize);
      FHasStorage = true;
      if (AErrorCheck) {
        if (const auto Error = ReadGLErrors()) RaiseBufferError("LinkWithShaderProgram", Error);
      }
    }
  }

private:
  // Converts the stored abstract target at each call, so every GL call in this class uses the
  // target the object was created with.
  GLenum GLTarget() const noexcept { return BufferBindingTargetToGL(FTarget); }
  TGLBuffer FName;
  bool FHasStorage = false;
};

// The texture target a frame buffer attaches ATexture with.
GLenum AttachTarget(const TTexture* ATexture) {
  if (ATexture == nullptr || !ATexture->InheritsFrom<TVorlaneTexture>()) return GL_TEXTURE_2D;
  const auto* T = static_cast<const TVorlaneTexture*>(ATexture);
  if (T->Kind() == TVorlaneTextureKind::CubeMap) {
    return GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(T->AttachedCubeMapFace());
  }
  std::uint32_t Binding = 0;
  std::uint32_t Kind = 0;
  T->GetBindingAndKind(Binding, Kind);
  return Kind;
}

// Layered targets need glFramebufferTextureLayer; every other target goes through
// glFramebufferTexture2D.
bool IsLayered(GLenum ATarget) {
  return ATarget == GL_TEXTURE_3D || ATarget == GL_TEXTURE_2D_ARRAY;
}

class TOpenGLFBOTextureMap : public TFBOTextureMap {
public:
  // Works on whichever frame buffer GL has bound, so callers run it inside Scoped. Depth and
  // stencil slots are only cleared in the map here; their GL attachment is left as it is.
  void RemoveTexture(TRenderTarget ATarget) override {
    const std::size_t I = Slot(ATarget);
    if (ATarget != TRenderTarget::Depth && ATarget != TRenderTarget::Stencil) {
      // The map does not own its textures: one freed while attached must not
      // be read to learn how it was attached.
      const GLenum Target = FApiTargets[I] != 0 ? FApiTargets[I] : AttachTarget(FTargets[I].Get());
      const GLenum Attachment = TFrameBufferObject::RenderTargetToValue(ATarget);
      // A layered attachment is detached with the layer call and texture 0, matching the way
      // AttachTexture made it.
      if (IsLayered(Target)) {
        GL::glFramebufferTextureLayer(GL_FRAMEBUFFER, Attachment, 0, 0, 0);
      } else {
        GL::glFramebufferTexture2D(GL_FRAMEBUFFER, Attachment, Target, 0, 0);
      }
    }
    // The slot is emptied even when no texture was attached there, so removing twice is harmless.
    FTargets[I] = nullptr;
    FApiTargets[I] = 0;
    FAttached[I] = false;
  }
  using TFBOTextureMap::RemoveTexture;
};

// A GL frame buffer that attaches textures or owned render buffers. Every GL change goes through
// Scoped, so the frame buffer bound on entry is bound again afterwards.
class TOpenGLFrameBufferObject : public TFrameBufferObject {
public:
  TOpenGLFrameBufferObject(TContext3D* AContext, bool AIsMultisampleBuffer, TMultisample AMultisample)
      : TFrameBufferObject(AContext, AIsMultisampleBuffer, AMultisample) {
    FName = TGLFramebuffer::Generate();
    FHandle = FName.Id();
  }
  ~TOpenGLFrameBufferObject() override {
    // Freed while bound in GL (so the context whose stack it tops is the one
    // drawing): what was bound below it is bound again, before its own name goes
    // (deleting a bound frame buffer would leave 0 bound). Freed while another
    // context draws, it only leaves the stacks: binding the buffer below it
    // would take that drawing away from the other context's own buffer, and the
    // context whose stack it topped binds its new top when it draws next.
    if (FHandle != 0 && TGLState::BoundFramebuffer() == FHandle) {
      LeaveContextStacks([](TFrameBufferObject* ANewTop) {
        TGLState::BindFramebuffer(ANewTop != nullptr ? ANewTop->Handle() : 0);
      });
    } else {
      LeaveContextStacks(nullptr);
    }
    // Only render buffers this object created are deleted; a depth buffer given through
    // AttachDepthBuffer is never recorded, so it is not.
    DestroyRenderBuffer();
    DestroyDepthBuffer();
  }

  // With no GL name nothing happens, the push included. Only a TVorlaneContext keeps a stack; for
  // any other context the buffer is bound but not tracked.
  void Bind(TContext3D* AContext) override {
    if (FHandle == 0) return;
    FaultPoint(TFaultStep::FrameBufferBind);
    TGLState::BindFramebuffer(FHandle);
    if (auto* Context = dynamic_cast<TVorlaneContext*>(AContext)) Context->PushFBO(this);
  }
  void Unbind(TContext3D* AContext) override {
    if (auto* Context = dynamic_cast<TVorlaneContext*>(AContext)) {
      // A context whose scene is not the one drawing (ended, or an outer one) gives
      // GL to the scene that draws, not to what its own stack had below.
      Context->PopFBO();
      TGLState::BindFramebuffer(Context->FrameBufferNameToBind());
    } else {
      TGLState::BindFramebuffer(0);
    }
  }

  // Reads the status of the frame buffer bound in GL, not necessarily this one, so callers bind
  // first. Without any attached texture, an incomplete or missing attachment is reported as false
  // rather than raised; an unsupported combination and any other status always raise.
  bool CheckStatus() override {
    const GLenum Status = GL::glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (Status == GL_FRAMEBUFFER_COMPLETE) return true;
    const bool HasTexture = FTextures->Count() > 0;
    constexpr const char* A =
        "error #%d: failed to use framebuffer-object #%d\r\nNot all framebuffer attachment points are framebuffer "
        "attachment complete. This means that at least one attachment point with a renderbuffer or texture "
        "attached has its attached object no longer in existence or has an attached image with a width or height "
        "of zero, or the color attachment point has a non-color-renderable image attached, or the depth "
        "attachment point has a non-depth-renderable image attached, or the stencil attachment point has a "
        "non-stencil-renderable image attached.";
    constexpr const char* C =
        "error #%d: failed to use framebuffer-object #%d\r\nThe combination of internal formats of the attached "
        "images violates an implementation-dependent set of restrictions.";
    constexpr const char* D = "error #%d: failed to use framebuffer-object #%d\r\nunexpected error";
    constexpr const char* B =
        "error #%d: failed to use framebuffer-object #%d\r\nNo images are attached to the framebuffer.";
    const char* Message = nullptr;
    if (HasTexture) {
      Message = Status == GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT           ? A
                : Status == GL_FRAMEBUFFER_UNSUPPORTED                   ? C
                : Status == GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT ? B
                                                                         : D;
    } else {
      Message = Status == GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT || Status == GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT
                    ? nullptr
                : Status == GL_FRAMEBUFFER_UNSUPPORTED ? C
                                                       : D;
    }
    // The message formats take the status and this frame buffer's GL name, in that order.
    if (Message != nullptr) throw Exception(FormatResString(Message, {Status, FHandle}));
    return false;
  }

  // RemoveAll leaves depth and stencil attached in GL (RemoveTexture skips them), so both are
  // detached explicitly before the map is cleared.
  void Reset() override {
    if (FHandle == 0 || FTextures->Count() == 0) return;
    Scoped([&] {
      FTextures->RemoveAll();
      GL::glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
      GL::glFramebufferTexture2D(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
      FTextures->Clear();
    });
  }

  // Color_0, depth and stencil are always available. Other targets use their ordinal minus two as
  // the color index: an ordinal of 5 gives N = 3, which needs GL_MAX_COLOR_ATTACHMENTS of at least
  // 4.
  void CheckMaxAttachments(TRenderTarget ATarget) override {
    if (ATarget == TRenderTarget::Color_0 || ATarget == TRenderTarget::Depth || ATarget == TRenderTarget::Stencil) {
      return;
    }
    const int N = static_cast<int>(ATarget) - 2;
    GLint Max = 0;
    glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &Max);
    if (Max < N + 1) throw Exception("failed to attach texture to FBO - not enough attachments available");
  }

  // A null texture is ignored; a target past Color_15 raises before anything changes. A texture
  // without a GL name is initialized first, and the same texture on the same target returns early.
  // The first context given is remembered for later Scoped calls.
  void AttachTexture(TContext3D* AContext, TTexture* ATexture, TRenderTarget ATarget) override {
    if (ATexture == nullptr) return;
    if (static_cast<int>(ATarget) > static_cast<int>(TRenderTarget::Color_15)) {
      throw Exception("TFrameBufferObject.AttachTexture() - unsupported target");
    }
    CheckMaxAttachments(ATarget);
    if (ATexture->Handle() == 0) ATexture->Initialize();
    if (FTextures->TextureExists(ATarget, ATexture)) return;
    if (FContext.Get() == nullptr) FContext = AContext;
    const GLenum Target = AttachTarget(ATexture);
    const bool Cube = Target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && Target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
    // A cube face's texture is bound through the cube-map target, because the face constants are
    // not valid binding targets.
    TScopedTextureBinding Texture(Cube ? GL_TEXTURE_CUBE_MAP : Target, ATexture->Handle());
    Scoped([&] {
      const GLenum Attachment = RenderTargetToValue(ATarget);
      if (IsLayered(Target)) {
        // 3D and array textures attach one layer; a 2D attach would be invalid.
        GL::glFramebufferTextureLayer(GL_FRAMEBUFFER, Attachment, ATexture->Handle(), 0, 0);
      } else {
        GL::glFramebufferTexture2D(GL_FRAMEBUFFER, Attachment, Target, ATexture->Handle(), 0);
      }
      // The map records the GL target used here, so RemoveTexture can detach without reading the
      // texture again. The frame buffer's size becomes this texture's size, and a status failure
      // raises from inside Scoped, which still restores the binding.
      FTextures->AddTexture(ATexture, ATarget, Target);
      FSize = {ATexture->Width(), ATexture->Height()};
      CheckStatus();
    });
  }

  void DetachTexture(TTexture* ATexture) override {
    Scoped([&] {
      if (ATexture != nullptr) FTextures->RemoveTexture(ATexture);
    });
  }

  // The color buffer always uses FMSValue samples, whatever FIsMultisampleBuffer says; a sample
  // count of 0 gives single-sampled storage in GL. Ownership passes to FRenderBuf only once it is
  // attached.
  void CreateRenderBuffer(int AWidth, int AHeight) override {
    Scoped([&] {
      // A buffer made before is replaced, not left behind.
      DestroyRenderBuffer();
      TGLRenderbuffer Buffer = TGLRenderbuffer::Generate();
      TGLState::BindRenderbuffer(Buffer.Id());
      GL::glRenderbufferStorageMultisample(GL_RENDERBUFFER, FMSValue, GL_RGBA, AWidth, AHeight);
      GL::glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, Buffer.Id());
      FRenderBuf = Buffer.Release();
      FOwnsRenderBuf = true;
      FSize = {AWidth, AHeight};
      CheckStatus();
    });
  }

  void DestroyRenderBuffer() noexcept override {
    if (FOwnsRenderBuf && FRenderBuf != 0) TGLRenderbufferTraits::Delete(FRenderBuf);
    FRenderBuf = 0;
    FOwnsRenderBuf = false;
  }

  // Depth and stencil share one combined GL_DEPTH24_STENCIL8 render buffer, attached at both
  // points. It is multisampled only for a multisample frame buffer.
  void CreateDepthBuffer(int AWidth, int AHeight) override {
    Scoped([&] {
      DestroyDepthBuffer();
      TGLRenderbuffer Buffer = TGLRenderbuffer::Generate();
      TGLState::BindRenderbuffer(Buffer.Id());
      if (FIsMultisampleBuffer) {
        GL::glRenderbufferStorageMultisample(GL_RENDERBUFFER, FMSValue, GL_DEPTH24_STENCIL8, AWidth, AHeight);
      } else {
        GL::glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, AWidth, AHeight);
      }
      GL::glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, Buffer.Id());
      GL::glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, Buffer.Id());
      TGLState::BindRenderbuffer(0);
      FDepthBuf = Buffer.Release();
      FOwnsDepthBuf = true;
      FSize = {AWidth, AHeight};
      CheckStatus();
    });
  }

  void DestroyDepthBuffer() noexcept override {
    if (FOwnsDepthBuf && FDepthBuf != 0) TGLRenderbufferTraits::Delete(FDepthBuf);
    FDepthBuf = 0;
    FOwnsDepthBuf = false;
  }

  // The caller keeps ABufId: it gets storage of ASize and is attached, but neither FDepthBuf nor
  // ownership records it.
  void AttachDepthBuffer(std::uint32_t ABufId, TPoint ASize) override {
    // Render buffer 0 is no buffer: giving it storage is an error GL keeps for
    // the next caller.
    if (ABufId == 0) return;
    Scoped([&] {
      TGLState::BindRenderbuffer(ABufId);
      GL::glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, ASize.X, ASize.Y);
      GL::glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, ABufId);
      GL::glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, ABufId);
      TGLState::BindRenderbuffer(0);
      CheckStatus();
    });
  }

  // Existing buffers get new storage in place. A missing color buffer is created only for a
  // non-multisample frame buffer, while a missing depth buffer is always created. The nested
  // Create calls run their own Scoped, and that one binds this same buffer back when it ends.
  void Resize(int AWidth, int AHeight) override {
    FSize = {AWidth, AHeight};
    Scoped([&] {
      if (FRenderBuf != 0) {
        TGLState::BindRenderbuffer(FRenderBuf);
        GL::glRenderbufferStorageMultisample(GL_RENDERBUFFER, FIsMultisampleBuffer ? FMSValue : 0, GL_RGBA, AWidth,
                                             AHeight);
      } else if (!FIsMultisampleBuffer) {
        CreateRenderBuffer(AWidth, AHeight);
      }
      if (FDepthBuf != 0) {
        TGLState::BindRenderbuffer(FDepthBuf);
        GL::glRenderbufferStorageMultisample(GL_RENDERBUFFER, FIsMultisampleBuffer ? FMSValue : 0,
                                             GL_DEPTH24_STENCIL8, AWidth, AHeight);
      } else {
        CreateDepthBuffer(AWidth, AHeight);
      }
      TGLState::BindRenderbuffer(0);
      CheckStatus();
    });
  }

  // An incomplete frame buffer without textures is skipped silently. Depth and stencil are left
  // out of the draw-buffer list. Example: targets {Color_0, Color_2} select two draw buffers, and
  // Color_2 becomes draw-buffer index 1 for Clear.
  void Prepare(TRenderTargets ATargets) override {
    TGLErrorScope OwnErrors("Prepare");
    if (!CheckStatus()) return;
    std::vector<GLenum> Buffers;
    FDrawBufferOrder.clear();
    for (TRenderTarget Target : ATargets) {
      if (Target == TRenderTarget::Depth || Target == TRenderTarget::Stencil) continue;
      Buffers.push_back(RenderTargetToValue(Target));
      FDrawBufferOrder.push_back(Target);
    }
    if (!Buffers.empty()) GL::glDrawBuffers(static_cast<GLsizei>(Buffers.size()), Buffers.data());
    if (ReadGLErrors() != 0) {
      RaiseContextException(nullptr, "Error in context method \"%s\".", {"TFrameBufferObject.Prepare()"});
    }
  }

  // AForceDraw narrows the draw buffers to the one target being cleared, so its index becomes 0
  // and the list Prepare made is replaced.
  void Clear(TRenderTargets ATargets, const TAlphaColorF& AColor, float ADepth, std::uint32_t AStencil,
             bool AForceDraw) override {
    if (!CheckStatus()) return;
    const float Color[4] = {AColor.R, AColor.G, AColor.B, AColor.A};
    for (TRenderTarget Target : ATargets) {
      switch (Target) {
        case TRenderTarget::Color_0:
          if (AForceDraw) {
            const GLenum Only = GL_COLOR_ATTACHMENT0;
            GL::glDrawBuffers(1, &Only);
            FDrawBufferOrder = {TRenderTarget::Color_0};
          }
          GL::glClearBufferfv(GL_COLOR, DrawBufferIndex(Target), Color);
          CheckClear("TFrameBufferObject.Clear() - activating render target");
          break;
        case TRenderTarget::Depth:
          GL::glClearBufferfv(GL_DEPTH, 0, &ADepth);
          CheckClear("TFrameBufferObject.Clear() - clearing depth");
          break;
        case TRenderTarget::Stencil: {
          const GLint Stencil = static_cast<GLint>(AStencil);
          GL::glClearBufferiv(GL_STENCIL, 0, &Stencil);
          CheckClear("TFrameBufferObject.Clear() - clearing stencil");
          break;
        }
        default:
          if (AForceDraw) {
            const GLenum Only = RenderTargetToValue(Target);
            GL::glDrawBuffers(1, &Only);
            FDrawBufferOrder = {Target};
          }
          GL::glClearBufferfv(GL_COLOR, DrawBufferIndex(Target), Color);
          CheckClear("TFrameBufferObject.Clear() - activating render target");
          break;
      }
    }
  }

private:
  // The draw-buffer index that writes ATarget: its position in the list Prepare
  // selected (GL clears draw buffers, not attachments).
  GLint DrawBufferIndex(TRenderTarget ATarget) const {
    // The position in the last selected order wins. Without one, Color_0 maps to 0 and other
    // targets to their ordinal minus two, as in CheckMaxAttachments.
    for (std::size_t I = 0; I < FDrawBufferOrder.size(); ++I) {
      if (FDrawBufferOrder[I] == ATarget) return static_cast<GLint>(I);
    }
    return ATarget == TRenderTarget::Color_0 ? 0 : static_cast<GLint>(ATarget) - 2;
  }

  // Any GL error pending after a clear raises a context exception naming the step that failed.
  static void CheckClear(const char* ADetail) {
    if (ReadGLErrors() != 0) RaiseContextException(nullptr, "Error in context method \"%s\".", {ADetail});
  }

  // Runs AWork with this frame buffer bound (on its context's stack while that
  // context lives), then gives GL back the frame buffer it had, also on
  // failure: another context may be drawing, and its target stays its own.
  template <class F>
  void Scoped(F&& AWork) {
    // Captured before Bind, so the binding restored at the end is the caller's, not this frame
    // buffer's.
    const GLuint Previous = TGLState::BoundFramebuffer();
    TContext3D* Context = FContext.Get();
    Bind(Context);
    struct TLeave {
      TOpenGLFrameBufferObject& Self;
      TContext3D* Context;
      GLuint Previous;
      ~TLeave() {
        // Pops only when this object still tops the context's stack, so work that already popped
        // it is not popped a second time.
        if (auto* V = dynamic_cast<TVorlaneContext*>(Context); V != nullptr && V->GetCurrentlyBoundBuffer() == &Self) {
          V->PopFBO();
        }
        TGLState::BindFramebuffer(Previous);
      }
    } Leave{*this, Context, Previous};
    AWork();
  }

  TGLFramebuffer FName;
  std::vector<TRenderTarget> FDrawBufferOrder;
};

class TOpenGLBufferObjectClass : public TBufferObjectClass {
public:
  // The factory objects below are function-local statics, created on first use and shared by every
  // caller.
  std::unique_ptr<TBufferObject> Create(TBufferUsage AUsage, TBufferBindingTarget ATarget) const override {
    return std::make_unique<TOpenGLBufferObject>(AUsage, ATarget);
  }
};
class TOpenGLFrameBufferObjectClass : public TFrameBufferObjectClass {
public:
  std::unique_ptr<TFrameBufferObject> Create(TContext3D* AContext, bool AIsMultisampleBuffer,
                                             TMultisample AMultisample) const override {
    return std::make_unique<TOpenGLFrameBufferObject>(AContext, AIsMultisampleBuffer, AMultisample);
  }
};
class TOpenGLFBOTextureMapClass : public TFBOTextureMapClass {
public:
  std::unique_ptr<TFBOTextureMap> Create() const override { return std::make_unique<TOpenGLFBOTextureMap>(); }
};

} // namespace

// Returns the same factory instance on every call.
const TBufferObjectClass& OpenGLBufferObjectClass() {
  static const TOpenGLBufferObjectClass Instance;
  return Instance;
}
const TFrameBufferObjectClass& OpenGLFrameBufferObjectClass() {
  static const TOpenGLFrameBufferObjectClass Instance;
  return Instance;
}
const TFBOTextureMapClass& OpenGLFBOTextureMapClass() {
  static const TOpenGLFBOTextureMapClass Instance;
  return Instance;
}

} // namespace Vorlane
