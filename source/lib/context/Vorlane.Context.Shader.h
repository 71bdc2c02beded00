#pragma once
// TShaderProgram: the platform-independent form of a linked GPU program, with
// the dictionary of its uniform variables and a registry of named uniform
// buffers that it uploads before each draw. Programs are made through the
// process-wide ShaderProgramClass, which holds the OpenGL program class once
// the OpenGL classes are registered.

#include "Vorlane.Platform.Shaders.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>

namespace Vorlane {

class TBufferObject;
class TContextClass;
class TShaderProgram;

/// One registered uniform block.
struct TUniformBufferStruct {
  std::string Name;
  int Binding = -1;
  // Not owned; refreshed at use: every user registers its block again before it
  // pushes, so a push reads the data of whoever draws now.
  const void* Data = nullptr;
  std::int64_t Size = 0;
  std::unique_ptr<TBufferObject> Buffer;

  TUniformBufferStruct();
  ~TUniformBufferStruct();
  TUniformBufferStruct(TUniformBufferStruct&&) noexcept;
  TUniformBufferStruct& operator=(TUniformBufferStruct&&) noexcept;
};
using PUniformBufferStruct = TUniformBufferStruct*;

/// Class operations of a program class.
class TShaderProgramClass {
public:
  virtual ~TShaderProgramClass() = default;
  /// A linked program; the link failure passes on and nothing is left behind.
  [[nodiscard]] virtual std::unique_ptr<TShaderProgram> Create(const TContextClass* AContextClass,
                                                               TContextShader* VS, TContextShader* GS,
                                                               TContextShader* PS) const;
  /// Compiles one stage and returns its GL handle, also after a failed compile.
  virtual std::uint32_t BuildShader(std::uint32_t AType, std::span<const std::uint8_t> ACode,
                                    bool AIsInDesignTime) const;
  /// No program in use.
  virtual void ActivateDefault() const;
};

/// The installed program class (the abstract class until the OpenGL classes are registered).
extern const TShaderProgramClass* ShaderProgramClass;
/// The abstract program class.
const TShaderProgramClass& AbstractShaderProgramClass();

/// A linked program. Main thread only, except for the uniform-buffer registry,
/// which is locked.
class TShaderProgram {
public:
  virtual ~TShaderProgram();
  TShaderProgram(const TShaderProgram&) = delete;
  TShaderProgram& operator=(const TShaderProgram&) = delete;

  const TContextClass* ContextClass() const noexcept { return FContextClass; }
  std::uint32_t VS() const noexcept { return FVS; }
  std::uint32_t GS() const noexcept { return FGS; }
  std::uint32_t PS() const noexcept { return FPS; }
  std::uint32_t Prog() const noexcept { return FProg; }
  /// Uniforms of all stages by their names in the sources (case-sensitive).
  const std::map<std::string, TContextShaderVariable>& Variables() const noexcept { return FVariables; }
  /// The variable named AName, or null.
  const TContextShaderVariable* FindVariable(const std::string& AName) const;

  virtual bool Available() const = 0;
  virtual void Use() = 0;

  /// Registers a uniform block; an existing name returns its entry, which takes
  /// AData and ASize (the block a push reads is the latest caller's).
  /// The entry's address stays valid until the entry is removed. Null when the
  /// driver allows one block or fewer per stage; raises when a limit is exceeded.
  PUniformBufferStruct RegisterUniformBuffer(const std::string& AName, const void* AData, std::int64_t ASize);
  void UnregisterUniformBufferByName(const std::string& AName);
  void UnregisterUniformBufferByIdx(int AIdx);
  void ClearUniformBuffers();
  int IndexOfUniformBuffer(const std::string& AName) const;
  PUniformBufferStruct GetUniformBufferByName(const std::string& AName);
  /// Uploads every registered block and ties it to the binding point of its position.
  void PushUniformBuffers();
  bool UniformBuffersModified() const noexcept { return FUniformBuffersModified; }
  int UniformBufferCount() const;

protected:
  explicit TShaderProgram(const TContextClass* AContextClass);
  /// Attaches, links and collects the variables (GS may be null).
  virtual void Link(TContextShader* VS, TContextShader* GS, TContextShader* PS) = 0;
  /// Gives up the GPU side of one registry entry.
  virtual void ReleaseUniformBuffer(TUniformBufferStruct& AEntry) = 0;
  /// Runs the abstract parts of destruction while the derived object still exists.
  void ReleaseAllUniformBuffers() noexcept;

  friend class TShaderProgramClass;
  // Not owned: a class object of the context registry, alive for the process.
  const TContextClass* FContextClass;
  std::uint32_t FVS = 0;
  std::uint32_t FGS = 0;
  std::uint32_t FPS = 0;
  std::uint32_t FProg = 0;
  std::map<std::string, TContextShaderVariable> FVariables;

private:
  void ReleaseEntry(TUniformBufferStruct& AEntry) noexcept;
  mutable std::recursive_mutex FLock;
  // A list keeps each entry at its address while others come and go.
  std::unique_ptr<std::list<TUniformBufferStruct>> FUniformBuffers;
  bool FUniformBuffersModified = false;
};

/// Appends AVariables to the source's variables, in order.
void AddVariables(TContextShaderSource& ASource, std::span<const TContextShaderVariable> AVariables);

} // namespace Vorlane
