/*
 * Gives the program-class operations and the registry of named uniform buffers that every concrete
 * program shares. The base class operations only raise EAbstractError, and ShaderProgramClass
 * starts out pointing at that abstract instance. A program keeps its variables and a list of
 * uniform-buffer entries guarded by one recursive lock. RegisterUniformBuffer makes and uploads a
 * buffer for each new name, and PushUniformBuffers ties each buffer to the binding point of its
 * list position and uploads it again. Unregistering, clearing and the derived destructor's
 * ReleaseAllUniformBuffers free each entry through the derived ReleaseUniformBuffer.
 */
#include "Vorlane.Context.Shader.h"

#include "Vorlane.Context.Buffers.h"
#include "Vorlane.Context.h"
#include "Vorlane.Platform.SysUtils.h"

#include <iterator>

namespace Vorlane {

TUniformBufferStruct::TUniformBufferStruct() = default;
TUniformBufferStruct::~TUniformBufferStruct() = default;
TUniformBufferStruct::TUniformBufferStruct(TUniformBufferStruct&&) noexcept = default;
TUniformBufferStruct& TUniformBufferStruct::operator=(TUniformBufferStruct&&) noexcept = default;

namespace {
// Each base operation lands here and names itself, e.g. "Abstract error: TShaderProgram.Create".
[[noreturn]] void Abstract(const char* AName) {
  throw EAbstractError(std::string("Abstract error: TShaderProgram.") + AName);
}
} // namespace

std::unique_ptr<TShaderProgram> TShaderProgramClass::Create(const TContextClass*, TContextShader*, TContextShader*,
                                                            TContextShader*) const {
  Abstract("Create");
}
std::uint32_t TShaderProgramClass::BuildShader(std::uint32_t, std::span<const std::uint8_t>, bool) const {
  Abstract("BuildShader");
}
void TShaderProgramClass::ActivateDefault() const { Abstract("ActivateDefault"); }

const TShaderProgramClass& AbstractShaderProgramClass() {
  static const TShaderProgramClass Instance;
  return Instance;
}

// Taken from the function-local static, so the instance exists by the time this pointer is
// initialized.
const TShaderProgramClass* ShaderProgramClass = &AbstractShaderProgramClass();

TShaderProgram::TShaderProgram(const TContextClass* AContextClass) : FContextClass(AContextClass) {}

TShaderProgram::~TShaderProgram() = default;

const TContextShaderVariable* TShaderProgram::FindVariable(const std::string& AName) const {
  auto Found = FVariables.find(AName);
  return Found == FVariables.end() ? nullptr : &Found->second;
}

// Swallows whatever the derived release raises, so the noexcept callers go on to the remaining
// entries instead of reaching std::terminate.
void TShaderProgram::ReleaseEntry(TUniformBufferStruct& AEntry) noexcept {
  try {
    ReleaseUniformBuffer(AEntry);
  } catch (...) {
    // Releasing GPU memory of a block cannot be undone; nothing is left to do.
  }
}

void TShaderProgram::ReleaseAllUniformBuffers() noexcept {
  std::lock_guard Lock(FLock);
  if (!FUniformBuffers) return;
  for (auto& Entry : *FUniformBuffers) ReleaseEntry(Entry);
  FUniformBuffers.reset();
}

PUniformBufferStruct TShaderProgram::RegisterUniformBuffer(const std::string& AName, const void* AData,
                                                           std::int64_t ASize) {
  std::lock_guard Lock(FLock);
  // A cached program serves every material with the same shaders: the block's
  // data is the latest registrant's, which registers again before it pushes, so
  // a push never reads a block its first registrant has freed.
  if (auto* Existing = GetUniformBufferByName(AName)) {
    // Binding and Buffer stay as they were; nothing is uploaded until the next PushUniformBuffers.
    Existing->Data = AData;
    Existing->Size = ASize;
    return Existing;
  }
  if (!FUniformBuffers) FUniformBuffers = std::make_unique<std::list<TUniformBufferStruct>>();
  // Count is the position the new entry takes, and becomes its Binding.
  const int Count = static_cast<int>(FUniformBuffers->size());
  const int MaxVertex = TVorlaneContext::MaxVertexShaderUniformBlocks();
  // A driver limit of 0 or 1 returns null without adding an entry, though the list is already
  // made; otherwise with a limit of 12 and 12 entries, the 13th registration raises.
  if (MaxVertex <= 1) return nullptr;
  if (Count >= MaxVertex) {
    throw Exception("failed to register uniform buffer - maximum number of vertex uniform blocks exceeded");
  }
  const int MaxFragment = TVorlaneContext::MaxFragmentShaderUniformBlocks();
  if (MaxFragment <= 1) return nullptr;
  if (Count >= MaxFragment) {
    throw Exception("failed to register uniform buffer - maximum number of fragment uniform blocks exceeded");
  }
  if (ASize > TVorlaneContext::MaxUniformBlockSize()) {
    throw Exception("failed to register uniform buffer - maximum uniform block size exceeded");
  }
  TUniformBufferStruct Entry;
  Entry.Name = AName;
  Entry.Data = AData;
  Entry.Size = ASize;
  Entry.Buffer = BufferObjectClass->Create(TBufferUsage::DynamicDraw, TBufferBindingTarget::Uniform);
  FUniformBuffers->push_back(std::move(Entry));
  TUniformBufferStruct& Stored = FUniformBuffers->back();
  Stored.Binding = Count;
  // Makes the next push unlink every buffer before linking it again.
  FUniformBuffersModified = true;
  Stored.Buffer->Bind();
  // On a failed upload the buffer is unbound and the error passes on; the entry stays listed with
  // its buffer.
  try {
    Stored.Buffer->Push(AData, static_cast<std::intptr_t>(ASize));
  } catch (...) {
    Stored.Buffer->Unbind();
    throw;
  }
  Stored.Buffer->Unbind();
  return &Stored;
}

void TShaderProgram::UnregisterUniformBufferByName(const std::string& AName) {
  std::lock_guard Lock(FLock);
  // The lock is recursive because UnregisterUniformBufferByIdx takes it again inside this one.
  const int I = IndexOfUniformBuffer(AName);
  if (I >= 0) UnregisterUniformBufferByIdx(I);
}

void TShaderProgram::UnregisterUniformBufferByIdx(int AIdx) {
  std::lock_guard Lock(FLock);
  // No list or an index out of range is ignored.
  if (!FUniformBuffers || AIdx < 0 || AIdx >= static_cast<int>(FUniformBuffers->size())) return;
  auto It = std::next(FUniformBuffers->begin(), AIdx);
  ReleaseEntry(*It);
  // Later entries move down one position; their binding points change at the next push, which the
  // flag below forces.
  FUniformBuffers->erase(It);
  FUniformBuffersModified = true;
}

void TShaderProgram::ClearUniformBuffers() {
  std::lock_guard Lock(FLock);
  if (!FUniformBuffers) return;
  for (auto& Entry : *FUniformBuffers) ReleaseEntry(Entry);
  // With the list gone, UniformBufferCount gives 0 and IndexOfUniformBuffer gives -1.
  FUniformBuffers.reset();
  FUniformBuffersModified = true;
}

int TShaderProgram::IndexOfUniformBuffer(const std::string& AName) const {
  if (!FUniformBuffers) return -1;
  int I = 0;
  for (const auto& Entry : *FUniformBuffers) {
    // Names compare exactly, case included.
    if (Entry.Name == AName) return I;
    ++I;
  }
  return -1;
}

PUniformBufferStruct TShaderProgram::GetUniformBufferByName(const std::string& AName) {
  if (!FUniformBuffers) return nullptr;
  for (auto& Entry : *FUniformBuffers) {
    if (Entry.Name == AName) return &Entry;
  }
  return nullptr;
}

int TShaderProgram::UniformBufferCount() const {
  return FUniformBuffers ? static_cast<int>(FUniformBuffers->size()) : 0;
}

void TShaderProgram::PushUniformBuffers() {
  std::lock_guard Lock(FLock);
  if (!FUniformBuffers) return;
  // The binding point is the entry's current position, not its Binding field: after the first of
  // three entries is removed, the former third takes point 1.
  std::uint32_t Position = 0;
  for (auto& Entry : *FUniformBuffers) {
    if (Entry.Buffer) {
      if (FUniformBuffersModified) Entry.Buffer->Unlink();
      Entry.Buffer->LinkWithBindingPoint(Position, false);
      // The block's binding is program state: set once, it holds until the
      // registry changes.
      if (!Entry.Buffer->Linked()) Entry.Buffer->LinkWithShaderProgram(this, Entry.Name, nullptr, 0, false);
      Entry.Buffer->Bind();
      try {
        Entry.Buffer->Push(Entry.Data, static_cast<std::intptr_t>(Entry.Size));
      } catch (...) {
        Entry.Buffer->Unbind();
        throw;
      }
      Entry.Buffer->Unbind();
    }
    ++Position;
  }
  // Cleared only after every entry was pushed; a failing push leaves it set, so the next push
  // unlinks again.
  FUniformBuffersModified = false;
}

// Duplicates are not checked here; Link rejects them when it collects the variables.
void AddVariables(TContextShaderSource& ASource, std::span<const TContextShaderVariable> AVariables) {
  ASource.Variables.insert(ASource.Variables.end(), AVariables.begin(), AVariables.end());
}

} // namespace Vorlane
