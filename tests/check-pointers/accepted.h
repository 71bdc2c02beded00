// expect: ok
// A back-pointer its owner alone writes, and a GL name its class makes and deletes.
#include <cstdint>
#include <memory>
#include <vector>
class TOwner;
class TPart {
  friend class TOwner;
  TOwner* FOwner = nullptr;
};
class TOwner {
public:
  void Add(std::unique_ptr<TPart> APart) {
    APart->FOwner = this;
    FParts.push_back(std::move(APart));
  }
  std::unique_ptr<TPart> Take(std::size_t AIndex) {
    auto Part = std::move(FParts[AIndex]);
    Part->FOwner = nullptr;
    return Part;
  }
private:
  std::vector<std::unique_ptr<TPart>> FParts;
};
class TTarget {
public:
  TTarget() { GL::glGenFramebuffers(1, &FFrameBuffer); }
  ~TTarget() { GL::glDeleteFramebuffers(1, &FFrameBuffer); }
  void Bind() { GL::glBindFramebuffer(GL_FRAMEBUFFER, FFrameBuffer); }
private:
  std::uint32_t FFrameBuffer = 0;
};
