// expect: TPass::FTarget (std::uint32_t FTarget): GL name its class does not make and delete
#include <cstdint>
class TFrameBuffer {
public:
  std::uint32_t Id() const;
};
class TPass {
public:
  void Use(const TFrameBuffer& ABuffer) { FTarget = ABuffer.Id(); }
  void Draw() { GL::glBindFramebuffer(GL_FRAMEBUFFER, FTarget); }
private:
  std::uint32_t FTarget = 0;
};
