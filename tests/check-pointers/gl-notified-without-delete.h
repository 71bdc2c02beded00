// expect: TCache::FTexture (std::uint32_t FTexture): table row 1: no body that deletes a GL name calls TCache::Forget
// row: TCache::FTexture notified TCache::Forget -- a deleted texture leaves the cache
#include <cstdint>
class TRegistry {
public:
  // Not a GL delete: only drops the entry, the name stays alive.
  static void Delete(std::uint32_t AName) { Names.erase_if(AName); }
};
class TCache {
public:
  void Bind() { GL::glBindTexture(GL_TEXTURE_2D, FTexture); }
  void Forget(std::uint32_t AName) {
    if (FTexture == AName) FTexture = 0;
  }
  void Release(std::uint32_t AName) {
    Forget(AName);
    TRegistry::Delete(AName);
  }
private:
  std::uint32_t FTexture = 0;
};
