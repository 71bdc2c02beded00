/*
 * A process-wide cache of GL vertex array objects, keyed by the whole layout value. Bind finds or
 * creates the object and remembers the last layout, so a repeated draw skips hashing. Drop,
 * ForgetBuffer and ReleaseAll delete objects; Forget only clears the entries.
 */
#include "Vorlane.Context.VertexArrays.h"

#include "Vorlane.Context.GLState.h"

#include <cstring>
#include <unordered_map>

namespace Vorlane {

namespace {

struct TLayoutHash {
  std::size_t operator()(const TVertexArrayLayout& A) const noexcept {
    // FNV-1a offset basis and prime. Hashing fewer fields than operator== compares keeps equal
    // layouts at equal hashes.
    std::uint64_t H = 1469598103934665603ull;
    auto Mix = [&H](std::uint64_t V) {
      H ^= V;
      H *= 1099511628211ull;
    };
    Mix(A.PositionBuffer);
    Mix(A.AttributeBuffer);
    Mix(A.IndexBuffer);
    Mix(static_cast<std::uint32_t>(A.PositionStride));
    Mix(static_cast<std::uint32_t>(A.PositionOffset));
    Mix(static_cast<std::uint32_t>(A.VertexSize));
    for (std::uint32_t I = 0; I < A.Count; ++I) Mix(A.Elements[I]);
    // Casting to uint8 first mixes -1 (not fed) as 255 rather than a sign-extended 64-bit value.
    for (const std::int8_t Location : A.Locations) Mix(static_cast<std::uint8_t>(Location));
    return static_cast<std::size_t>(H);
  }
};

struct TCache {
  std::unordered_map<TVertexArrayLayout, GLuint, TLayoutHash> Arrays;
  // The last layout bound: a mesh drawn again and again needs no hashing.
  bool LastValid = false;
  TVertexArrayLayout Last;
  GLuint LastArray = 0;
};

// Never destroyed, as the GL state's shadow: a buffer that ends during the process's
// exit still tells the cache.
TCache& C() {
  static TCache* const Instance = new TCache;
  return *Instance;
}

bool Reads(const TVertexArrayLayout& ALayout, GLuint ABuffer) {
  return ALayout.PositionBuffer == ABuffer || ALayout.AttributeBuffer == ABuffer || ALayout.IndexBuffer == ABuffer;
}

void Delete(GLuint AArray) noexcept {
  TGLState::ForgetVertexArray(AArray);
  GL::glDeleteVertexArrays(1, &AArray);
}

} // namespace

bool TVertexArrays::Bind(const TVertexArrayLayout& ALayout) {
  auto& Cache = C();
  // The last layout's object is already set up, so this path never reports it as made.
  if (Cache.LastValid && Cache.Last == ALayout) {
    TGLState::BindVertexArray(Cache.LastArray);
    return false;
  }
  GLuint Array = 0;
  bool Made = false;
  if (auto Found = Cache.Arrays.find(ALayout); Found != Cache.Arrays.end()) {
    Array = Found->second;
    TGLState::BindVertexArray(Array);
  } else {
    GL::glGenVertexArrays(1, &Array);
    Cache.Arrays.emplace(ALayout, Array);
    TGLState::BindVertexArray(Array);
    // The element buffer binding is stored in the vertex array object, so it is bound while the
    // new object is bound and before the caller sets attributes.
    TGLState::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, ALayout.IndexBuffer);
    Made = true;
  }
  Cache.Last = ALayout;
  Cache.LastArray = Array;
  Cache.LastValid = true;
  return Made;
}

void TVertexArrays::Drop(const TVertexArrayLayout& ALayout) noexcept {
  auto& Cache = C();
  if (auto Found = Cache.Arrays.find(ALayout); Found != Cache.Arrays.end()) {
    Delete(Found->second);
    Cache.Arrays.erase(Found);
  }
  // Without this, the next Bind of the same layout would bind the deleted name.
  if (Cache.LastValid && Cache.Last == ALayout) Cache.LastValid = false;
}

void TVertexArrays::ForgetBuffer(GLuint ABuffer) noexcept {
  // Unused buffer slots hold 0, so forgetting 0 would drop every layout that lacks one of its
  // buffers.
  if (ABuffer == 0) return;
  auto& Cache = C();
  for (auto It = Cache.Arrays.begin(); It != Cache.Arrays.end();) {
    if (Reads(It->first, ABuffer)) {
      Delete(It->second);
      It = Cache.Arrays.erase(It);
    } else {
      ++It;
    }
  }
  if (Cache.LastValid && Reads(Cache.Last, ABuffer)) Cache.LastValid = false;
}

void TVertexArrays::ReleaseAll() noexcept {
  auto& Cache = C();
  for (const auto& Entry : Cache.Arrays) Delete(Entry.second);
  Forget();
}

void TVertexArrays::Forget() noexcept {
  auto& Cache = C();
  Cache.Arrays.clear();
  Cache.LastValid = false;
}

std::size_t TVertexArrays::Count() noexcept { return C().Arrays.size(); }

} // namespace Vorlane
