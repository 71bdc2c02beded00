#pragma once
// The small value types through which materials describe what a shader receives
// from the application: input variables, texture entries and the compile-error event.

#include "Vorlane.Platform.Collections.h"
#include "Vorlane.Platform.Graphics.h"
#include "Vorlane.Platform.Rtti.h"
#include "Vorlane.Platform.Math.h"
#include "Vorlane.Platform.Shaders.h"
#include "Vorlane.Platform.Vectors.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Vorlane {

class TObject;

/// Where an input's value comes from on each draw. The ordinals are stored in
/// project files, so the order is fixed.
enum class TInputVariableType : std::uint8_t {
  ivtDefault = 0,   ///< the constant held in Value
  ivtInternal = 1,  ///< a value the engine supplies by the variable's name
  ivtReference = 2, ///< the property named by a dotted path
};

/// One uniform of a user shader together with the source of its value.
struct TInputVariable {
  bool Enabled = false;
  TContextShaderVariable Variable;
  /// The kind of input (the record field "_Type"; names that start with an underscore and
  /// a capital are reserved in C++).
  TInputVariableType InputType = TInputVariableType::ivtDefault;
  /// The constant of a Default input; the path text of a Reference input.
  TValue Value;
  /// Not used by the editor: a Reference input keeps its path in Value.
  std::string Reference;

  /// Fills AVar with the defaults of a new input: an enabled Float of the vertex
  /// stage, index 0, size 1, texture unit 0, kind ivtDefault, no value.
  static void Create(TInputVariable& AVar);
};
using PInputVariable = TInputVariable*;

/// One named image bound to a sampler. The entry owns its image: replacing or
/// destroying the entry frees it.
struct TTextureListEntry {
  bool Enabled = false;
  /// The sampler name under which the image is bound; also the dictionary key.
  std::string Key;
  std::unique_ptr<TTextureBitmap> Image;
  /// The file the image was loaded from, kept so that a project can store it.
  std::string Filename;

  /// Enabled, keyed AKey, without image; Filename is left as it was.
  static void Create(TTextureListEntry& AEntry, std::string AKey);
  /// Frees the image; harmless when there is none.
  static void FreeImage(TTextureListEntry& AEntry) noexcept;
};
using PTextureListEntry = TTextureListEntry*;

/// The inputs of a material keyed by variable name, in the order they were added;
/// replacing an input keeps its place.
using TInputVariableDictionary = TOrderedDictionary<std::string, TInputVariable>;

/// The textures of a material keyed by sampler name, in the order they were added.
/// The dictionary owns each entry's image: it is freed when its entry is removed,
/// replaced or cleared, or when the dictionary goes.
using TTextureListDictionary = TOrderedDictionary<std::string, TTextureListEntry>;

/// Raised by a material source with the text of a failed shader build.
using TOnShaderCompileError = std::function<void(TObject* ASender, const std::string& AMessage)>;

/// The form in which shader variable lists are handed to a shader source.
using TContextShaderVariableDynArray = TContextShaderVariables;

/// Shadow technique of the default material.
enum class TVorlaneShadowMethod : std::uint8_t { ShadowMapping = 0, VarianceShadowMapping = 1 };

} // namespace Vorlane
